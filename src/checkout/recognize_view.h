#pragma once
// CKRRecognizeView: the checkout screen on which a tray is recognised (view
// 1). On activation it cuts the current tray image into bread regions (UI
// thread, with the optional re-split pass), hands the regions to its feature
// workers, and shows the tray with each region's outline, name and price and
// the commands of the tray: retry, account, learning, split, combine, undo,
// next tray, back, cancel and exit learning. Taps open the correction screen
// (checkout), mark learning samples (learning capture) or cut an item
// picture (item-picture capture). A tray of a sale already recorded (held by
// the sale journal after a failed hand-over) is shown as recorded: taps,
// undo, the pens, retry and the tuning dialogs are refused with the reason.
//
// Threads: every call of a worker into the screen is posted to the UI thread
// (UiDispatcher); the flags the workers and the UI thread share are atomics.
// Each tray is recognised under the undo history's generation: a worker that
// finishes after back, cancel, retry or cancel.txt cleared the history finds
// another generation, and neither its undo step nor its follow-up lands.

#include "checkout/checkout_ids.h"
#include "checkout/pens.h"
#include "checkout/sale_handover.h"

#include "learningtools/extract_feature_thread.h"
#include "model/item.h"
#include "shell/ui/client_view.h"
#include "shell/ui/screen_ports.h"

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class CKRButton;
class CKRClientAppData;
class KRRecognizeTraySource;
class KRTrayUndoHook;
class QProgressBar;

// The longest the UI thread waits for the workers it stops before it goes on
// (the stop is logged and the command gives up).
inline constexpr int KR_RECOGNIZE_STOP_WAIT_MS = 5000;

class CKRRecognizeView : public CKRClientView,
                         public CKRCaptureMode,
                         public KRPenScreen,
                         public KRRecognitionScreen,
                         public ExportOwnerControls {
 public:
  explicit CKRRecognizeView(CKRClientDoc* doc, QWidget* parent = nullptr);
  ~CKRRecognizeView() override;

  // ----- CKRClientView -----
  void StartThread(unsigned flags) override;
  void StopThread(unsigned flags, bool wait) override;
  bool WaitThreadsStopped(int timeoutMs) override;
  void LayoutControls(int cx, int cy) override;
  void DrawContents(QPainter& painter, const mv::Rect& rect) override;
  void PreLBtnUp(unsigned keys, int x, int y) override;
  // Inside a visible, enabled control of the control list or the image
  // window.
  bool IsTapOnControl(int x, int y) const override;
  void LBtnUp(unsigned keys, int x, int y) override;
  void RBtnUp(unsigned keys, int x, int y) override;
  void MBtnUp(unsigned keys, int x, int y) override;
  void OnSwitchView(bool activated) override;
  void OnCommand(int id, int code) override;
  bool OnMenuCommand(int id) override;
  bool UpdateMenuCommand(int id, KRCommandUI& ui) override;

  // ----- KRPenScreen and KRRecognitionScreen -----
  bool IsCalculating() const override;
  bool IsSaleBeingFinished() const override;
  CKRResultList& PenTray() override;
  QPoint ImageToScreen(const cv::Point& p) const override;
  cv::Point ScreenToImage(const QPoint& p) const override;
  bool HasMouseCapture() const override;
  void SetMouseCapture(bool on) override;
  void Invalidate() override;
  void Reactivate() override;
  QString TrayEditRefusal() const override;
  void ShowRefusal(const QString& text) override;

  // ----- ExportOwnerControls (the sale worker's posted calls) -----
  void UpdateWindowTitle() override { CKRClientView::UpdateWindowTitle(); }
  void ShowMessage(const QString& text, int picture) override;
  void HideMessage() override;
  void ShowMessageFor(const QString& text, int picture, int ms) override;
  void ShowProgress(bool show) override;
  void SetProgressPos(int position) override;
  void Beep(int type) override;
  void RestoreButtons() override;
  void StartSubWindowLiveTimer(int ms) override;

  // ----- Operations -----
  void UpdateButtonVisible(bool busy);
  void UpdateSplitCombineButtonImage();
  // The main screen tells whether the next tray came from the camera.
  void SetCaptureImage(bool fromCamera);

  // Commands (also reachable through OnCommand).
  void OnBnClickBtnRetry();
  void OnBnClickBtnAccount1();
  void OnBnClickBtnAccount2();
  void OnBnClickBtnLearning();
  void OnBnClickBtnNewTray();
  void OnBnClickBtnBack();
  void OnBnClickBtnCancel();
  void OnBnClickBtnExitLearning();
  void OnBnClickBtnSplit();
  void OnBnClickBtnCombine();
  void OnBnClickBtnUndo();
  // A tap on the tray image at a client point.
  void OnStnClickImage(const QPoint& point);
  void OnExtractRegion();
  void OnSplitRegion();
  void OnRecog();
  // Draws the tray area as the clerk sees it into path (one JPEG at
  // RECOG_CHECKOUT_IMAGE_QUALITY, never over an existing file: a name in
  // use gets "_1", "_2", ...). True when written; *saved names the file.
  bool SaveCheckoutImage(const QString& path, QString* saved = nullptr);

  // ----- Seams -----
  // Replaces the sale hand-over worker (tests); the screen owns it.
  void SetSaleHandOver(std::unique_ptr<KRSaleHandOver> handOver);
  // Where screen switches go (default: the frame).
  std::function<void(int index)> m_switchView;
  // Where other screens are found (default: the frame's view table).
  std::function<CKRClientView*(int index)> m_getView;
  // The application's link state and link files (default: the application).
  CKRClientAppData* m_pApp = nullptr;

  // ----- State -----
  std::atomic<int> m_bFromCamera{1};
  std::atomic<int> m_bResultReady{0};
  std::atomic<int> m_bShowControls{1};
  // Trays whose features the workers were started on (tests and bench).
  std::atomic<int> m_nWorkerStarts{0};

  // The region step of a new tray: extraction (and the re-split when the
  // settings ask for it), run on a worker over a copy of the tray that
  // shares its pictures, so the screen keeps painting meanwhile; the copy
  // comes back through the UiDispatcher. A test may hold the step.
  using RegionStep = std::function<void(CKRResultList& tray)>;
  void SetRegionStep(RegionStep step) { m_regionStep = std::move(step); }

  QPointer<CKRButton> m_btnRetry, m_btnAccount1, m_btnAccount2, m_btnLearning;
  QPointer<CKRButton> m_btnSplit, m_btnCombine, m_btnUndo, m_btnNewTray;
  QPointer<CKRImgWnd> m_wndImage;
  QPointer<CKRStatic> m_stcMessage;
  QPointer<QProgressBar> m_progress;
  std::vector<QPointer<CKRWnd>> m_arrControl;  // the clickable controls, in creation order

  std::unique_ptr<CSplitPen> m_pSplitPen;
  std::unique_ptr<CCombinePen> m_pCombinePen;
  std::unique_ptr<CSplitCombinePen> m_pSplitCombinePen;

  KRFeatureWorkerPool m_featureWorkers;
  CKRItemList m_ItemListForSale;  // working copy the workers price with

 private:
  CKRClientDoc* Doc() const;
  CKRSettings& S() const;
  bool IsClosing() const;
  bool IsLinkMode() const;
  int LinkState() const;
  void GoToView(int index);
  // The current tray is a sale already recorded, sold as recorded: nothing
  // may change what it shows. True (the clerk told why) when refused.
  bool RefuseTrayChange();
  CKRClientView* ViewAt(int index) const;
  // This screen and the customer's window repainted by the event loop.
  void RefreshBothWindows();
  // The customer sub-window: which picture it shows for this tray, and its
  // repaint (at once or later).
  void ShowTrayOnSubWindow();
  void RefreshSubWindow(bool now);
  // The end of an activation: the screen and the sub-window invalidated,
  // the sub-window full screen.
  void ShowSubWindowFull();
  // After an item picture was cut: the item list's selected item takes it,
  // or the item master screen's edited item.
  void HandPictureToItemScreens();
  void HideAllButtons();
  void ActivateTray();
  // ActivateTray after the region step: the workers started on the regions.
  void ContinueTray(CKRResultList& list);
  bool NeedsRegionStep(const CKRResultList& list) const;
  void StartRegionStep(CKRResultList& list);
  void OnRegionsReady(std::uint64_t generation, std::uint64_t run, const std::shared_ptr<CKRResultList>& tray,
                      const QString& error);
  RegionStep DefaultRegionStep();
  bool StartFeatureWorkers();
  void OnTrayFinished(std::uint64_t generation, std::uint64_t run);
  void RecognizedWithoutWorkers(CKRResultList& list);
  void Account();
  // True when a tray holds regions whose recognition did not complete (its
  // workers did not start, or were stopped before the end).
  bool HasUnrecognisedTray() const;
  void StampAndSavePicture();
  void DropTrays();
  void ReturnAfterDrop(bool linkStateAllowsReturn);
  void CutItemPicture(CKRResultList& list, int index);
  // Writes the cut item picture to target (checked first when a POS named
  // it); false, logged, when it was not written.
  bool SaveItemPicture(const cv::Mat& picture, const QString& target, bool fromPos);
  bool StopWorkersFor(const char* command);
  // The retry's camera path: the capture on the main screen's worker, then
  // FinishRetry on the UI thread.
  void StartRetryCapture(KRRecognizeTraySource& source);
  // The rest of a retry once its tray came (recognised anew) or did not (the
  // trays dropped, back to the link-wait or the previous screen).
  void FinishRetry(bool captured);
  void RunDebugDialog(int which);
  void RedispatchTap(int x, int y);
  mv::Rect ImageRect() const;
  // The scaled size of the button whose pictures have layout key key.
  QSize ButtonSize(int key) const;
  // What the boxes at the bottom leave for the buttons there: left of the
  // tray-number and count boxes (retry and the button beside it), right of
  // the totals (the account buttons), below the learned count (retry).
  struct BoxReserves {
    int left = 0;
    int right = 0;
    int bottom = 0;
  };
  BoxReserves Reserves() const;
  // The frame's fonts, scaled, and the painter's metrics on the controls.
  void ApplyFonts();
  void PlaceImageWindow();
  void DrawPenFeedback(QPainter& painter, const CKRResultList& list);
  // The tray's outlines, labels and totals (the results lock held);
  // gathered: what every gathered tray sells, summed.
  void DrawResults(QPainter& painter, CKRResultList& list, const KRTrayPrice& gathered, const mv::Rect& rect);
  // The total drawn at rect (or none): one that appears or changes is new
  // to the clerk, and a tap on it counts only once it can have been seen.
  void NoteTotalDrawn(const KRTrayPrice* total, const mv::Rect& rect);
  bool m_bTotalDrawn = false;
  KRTrayPrice m_totalDrawn;
  mv::Rect m_rcTotalDrawn;

  std::unique_ptr<KRSaleHandOver> m_pHandOver;
  // Hooks of earlier trays stay until their workers are known to have
  // stopped; a worker may still be finishing with one.
  std::vector<std::unique_ptr<KRTrayUndoHook>> m_hooks;
  bool m_bMouseCapture = false;
  // Workers were started on the tray and have not reported its end.
  std::atomic<int> m_bWorkersPending{0};
  // The current worker run (UI thread); a finish of another run is dropped.
  std::uint64_t m_nRun = 0;
  RegionStep m_regionStep;
  // The region step's worker: joined before the next starts and at the end
  // (a stopped run finishes its step and is dropped).
  std::thread m_regionThread;
  QImage m_pictures[9][3];
  // A loaded picture of a set, or null, so a button without pictures paints
  // its face and caption instead of nothing.
  const QImage* Picture(int set, int state) const;
  bool HasPictures(int set) const { return !m_pictures[set][0].isNull(); }
};
