#pragma once
// CKRMainView: the screen at view 0. It shows the live camera picture and
// the recognise buttons, owns the capture object and the program's
// long-lived workers (KRMainWorkers), and carries the recognise,
// maintenance, tool-dialog and restore commands of the main menu.
//
// Workers reach the screen only through the UiDispatcher: the export owner
// sink and the camera owner below post to the screen's id, and what a
// worker wants done on the screen runs on the UI thread.

#include "checkout/checkout_ids.h"
#include "checkout/main_rules.h"
#include "checkout/main_workers.h"

#include "camera/camera_owner.h"
#include "model/result_list.h"
#include "model/tray_picture_file.h"
#include "poslink/export_owner_sink.h"
#include "shell/main_screen_port.h"
#include "shell/ui/client_view.h"
#include "shell/ui/recognize_ports.h"
#include "shell/ui/screen_ports.h"

#include <QImage>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class CDlgColor;
class CDlgGainSetup;
class CDlgGainSetupSub;
class CKRButton;
class CKRCapture;
class CKRStatic;
class QProgressBar;


class CKRMainView : public CKRClientView,
                    public CKRCaptureMode,
                    public KRMainScreen,
                    public KRRecognizeTraySource,
                    public ExportOwnerControls {
 public:
  explicit CKRMainView(CKRClientDoc* doc, QWidget* parent = nullptr);
  ~CKRMainView() override;

  // False when a control could not be made (reported; the screen is then
  // not usable).
  bool Created() const { return m_bCreated; }

  // ----- Screen hooks -----
  void StartThread(unsigned flags) override;
  void StopThread(unsigned flags, bool wait) override;
  bool WaitThreadsStopped(int timeoutMs) override;
  void UpdateMessage(QString text) override { UpdateMessage(text, 0); }
  void UpdateMessage(const QString& text, int timeMs);
  void LayoutControls(int cx, int cy) override;
  void DrawContents(QPainter& painter, const mv::Rect& rect) override;
  void RBtnUp(unsigned keys, int x, int y) override;
  void UpdateImage(int flag) override;
  void InitCamera() override;
  void OnSwitchView(bool activated) override;
  void OnCommand(int id, int code) override;
  bool OnMenuCommand(int id) override;
  bool UpdateMenuCommand(int id, KRCommandUI& ui) override;

  // ----- Camera and tray capture -----
  bool InitCamera(bool recreate) override;
  bool SetImageCapture(CKRResultList* list);
  bool SetImageFile(CKRResultList& list, const QString& path);
  bool CheckChessboardAtRecognize() override;
  bool IsCameraOpen();

  // ----- KRRecognizeTraySource (the recognition screen's retry) -----
  // A new picture (on the capture worker) or the kept file into the
  // document's current tray list.
  void StartImageCapture(std::function<bool()> wanted, std::function<void(CaptureEnd)> done) override;
  bool SetImageFile(const QString& path) override;
  QRect ExtractRect() override;

  // ----- Commands -----
  void OnBnClickBtnRecognizeCamera();
  void OnBnClickBtnRecognizeFile();
  void OnBnClickBtnExitLearning();
  void OnBnClickBtnBack();
  void OnBnClickBtnCancel();
  void OnBnClickBtnReconnectCamera();
  void OnBnClickBtnAccount(int variant);
  void OnToolDialog(int commandId);
  void OnCameraProperty();
  void OnShowColor();
  void OnDeleteLearningResult();
  void OnLoadInifile();
  void OnSaveInifile();
  void OnEditInifile();
  void OnBackup();
  void OnRestore();
  void OnSelectDpi();
  void OnReconnectCamera();
  void OnCheckChessboard();

  // ----- KRMainScreen -----
  mv::MainScreenPort& Port() override;
  DailyCleanupHook* DailyCleanup() override;
  bool IsRealtimeLearningRunning() const override;
  bool IsBaslerCameraClosed();
  int GetLargeLoopSleepTime();
  bool IsCameraAvailable() override;
  void SetCaptureMode(const mv::CaptureModeRequest& request);

  // ----- ExportOwnerControls (UI thread, through the sink) -----
  void UpdateWindowTitle() override { CKRClientView::UpdateWindowTitle(); }
  void ShowMessage(const QString& text, int picture) override;
  void HideMessage() override;
  void ShowMessageFor(const QString& text, int picture, int ms) override;
  void ShowProgress(bool show) override;
  void SetProgressPos(int position) override;
  void Beep(int type) override;
  void RestoreButtons() override;
  void StartSubWindowLiveTimer(int ms) override;
  // After a failed sale: the live picture again, in link mode only while a
  // POS customer waits (ShowLiveWhileCustomerWaits).
  void ResumeLive() override;

  KRMainWorkers& Workers() { return *m_workers; }
  // The number of the grab the live picture shows (0 before the first).
  std::uint64_t LiveFrameNumber() const { return m_nLiveFrame; }
  bool IsRestored() const { return m_bRestored; }
  // A tray capture (or the end of a dropped one) is still under way.
  bool IsTrayCaptureUnderWay() const { return m_bCapturing || m_bCaptureGrabbing.load(); }
  // How long a camera re-open waits for a tray capture's grabs to end (ms);
  // a camera command waits this long beyond one grab time-out.
  int m_nCaptureStopBoundMs = kWorkerStopBoundMs;

  // Members other screens read.
  std::unique_ptr<CKRCapture> m_pCapture;
  CKRResultList m_resultRealtime;
  QString m_strLastLearningDate;

  QPointer<CKRButton> m_btnRecognizeCamera, m_btnRecognizeFile, m_btnLearningCamera, m_btnLearningFile, m_btnCapture,
      m_btnMaintenance, m_btnAccount1, m_btnAccount2, m_btnReconnectCamera;
  QPointer<CKRStatic> m_stcGuide, m_stcMessage, m_stcCameraState;
  QPointer<CKRImgWnd> m_wndImage;
  QPointer<QProgressBar> m_progress;

 private:
  bool CreateControls();
  void LoadPictures();
  std::vector<CKRButton*> MainButtons() const;
  // The capture-mode mix-in's controls.
  std::vector<CKRWnd*> ModeControls() const;
  // The item image window shrunk to the learnt item's picture fitted in it.
  void PlaceItemImage();
  CKRSettings& S() const;
  CKRClientData* Data() const;
  // Stops bits with the bounded wait; on a hit bound restarts what it
  // stopped and answers false (the command then ends).
  bool StopForCommand(unsigned bits, const char* command);
  // A camera command: the camera's workers and a tray capture are stopped
  // (their grabs aborted), then run follows at once, or, when a grab still
  // ends, with the wait text shown once it has ended (polled, at most
  // CameraCommandBoundMs; past it the command ends, logged, the live picture
  // comes back and the technician is told that the camera was not opened
  // again). Leaving the screen or another camera command drops a command
  // still waiting.
  void WhenCameraStopped(const char* command, std::function<void()> run);
  void PollCameraStopped(const char* command, std::uint64_t token, int msLeft, std::function<void()> run);
  // One grab time-out of the camera (an aborted grab still waits it out)
  // and m_nCaptureStopBoundMs more.
  int CameraCommandBoundMs();
  void RestartLive();
  // In link mode the screen takes no live picture (a start.txt's tray is
  // taken at once). Left on show for the clerk while the POS's customer
  // waits (the next tray of gathered trays, the way back from the
  // maintenance menu), it shows the camera live as outside link mode: the
  // last picture it took shows a tray that is no longer there.
  void ShowLiveWhileCustomerWaits();
  // The screen is left: its live regions are not a tray a press may take.
  void ForgetLiveRegions();
  // The recognition screen for the current tray, whose recognition starts
  // now.
  void GoRecognize(bool fromCamera);
  // The recognition screen for the current tray as it is, in this screen's
  // capture mode and for its item.
  void ShowRecognitionScreen(bool fromCamera);
  bool IsCurrentTrayRecognised() const;
  // Shows the recognition screen for the current tray once this screen's
  // activation has ended, unless the tray went meanwhile.
  void ReturnToRecognitionScreen();
  void SaveRecognizePictures();
  void SetSubWindowLive(bool live);
  void SetSubWindowTray(const cv::Mat& picture);
  void ShowMainButtons(bool show);
  // Shows and hides the controls by the activation's rules.
  void UpdateControls();
  void MissingDialog(const char* command, const char* dialog, unsigned restart);
  // The live picture copied under the capture lock into a reused buffer.
  // True when a new frame came.
  bool CopyLivePicture();
  // In capture-test mode the first live picture painted logs how long the
  // program took from its launch to it.
  static void NoteFirstLivePicture();
  // The colour cursor over the live picture while the colour window shows,
  // measured at most every two seconds.
  void DrawColorCursor(QPainter& painter);
  bool IsColorWindowVisible() const;
  // A fresh shot for a tool dialog: input-area and normalised pictures.
  bool ToolDialogShot(cv::Mat& input, cv::Mat& normalised);

  // ----- Tray capture in two halves -----
  // What one tray capture took: the grabs and the kept files (any thread).
  struct TrayShots {
    bool ok = false;
    cv::Mat regular, shown, dualFirst;
    cv::Rect input;
    bool chessboard = false;  // the board search found one on the regular picture
    // The tray picture's own file (the shown picture), written by the
    // picture writer once the tray is on the screens; null when none is.
    std::shared_ptr<KRTrayPictureFile> pictureFile;
  };
  // searchBoard: also search the regular picture for the chessboard.
  TrayShots TakeTrayShots(bool searchBoard);
  // Worker: EXPOSURE_TIME written again when a dual shot could not put it
  // back; false when it still cannot be (the tray fails).
  bool RestoreTrayExposure(CKRCapture& cap);
  // UI thread: the pictures into the list and the customer's window.
  bool HandTrayShots(CKRResultList* list, TrayShots& shots);
  // Any thread: the chessboard search on the capture's regular picture and,
  // when a board lies there, a fresh picture for the chessboard screen.
  bool FindChessboard(cv::Mat& picture);
  // Its two halves: the search on a regular picture (fitting the colour
  // normalisation to a board it finds) and the fresh picture.
  bool SearchChessboard(const cv::Mat& regular);
  void GrabChessboardPicture(cv::Mat& picture);
  // UI thread: the chessboard screen with that picture.
  void OpenChessboardScreen(const cv::Mat& picture);
  // The recognise press's capture and chessboard search on a worker; the
  // outcome returns through the dispatcher to OnTrayCaptured.
  void StartTrayCapture(bool grab);
  // A recognise press that failed: logged (an image-library error also
  // shown in a box) and the live picture restarted.
  void FailTrayCapture(const QString& context, const QString& text, bool imageLibrary);
  // Refuses (with the reason shown) a tray taken beside a held sale's trays:
  // that sale is sold as it was recorded, so the new tray would be totalled
  // with it on the screen yet sold alone.
  bool RefuseTrayBesideHeldSale(const QString& context);
  struct TrayCaptureOutcome;
  using CaptureWork = std::function<void(TrayCaptureOutcome&)>;
  using CaptureFinish = std::function<void(const std::shared_ptr<TrayCaptureOutcome>&)>;
  // Worker: the tray shots with the board search, and the board's picture.
  void TakeTrayAndBoard(TrayCaptureOutcome& outcome);
  // Runs work on the capture worker; finish follows on the UI thread unless
  // the run was dropped or the program is closing.
  void StartCaptureWorker(CaptureWork work, CaptureFinish finish);
  void OnTrayCaptured(const std::shared_ptr<TrayCaptureOutcome>& outcome);
  // Drops the outcome of a capture still running (the screen is left, the
  // tray cancelled) and aborts its grabs.
  void DropTrayCapture();
  // Drops and aborts a capture still grabbing and waits for its grabs to
  // end, at most m_nCaptureStopBoundMs; false when they did not.
  bool EndTrayCapture();
  // Takes back the abort a drop set, once no capture worker grabs.
  void ReleaseTrayAbort();

  class PortImpl;
  class CameraOwner;
  std::unique_ptr<PortImpl> m_port;
  std::unique_ptr<CameraOwner> m_cameraOwner;
  bool m_bCreated = false;
  bool m_bRestored = false;
  std::unique_ptr<ExportOwnerSink> m_exportSink;
  std::unique_ptr<KRWorkerProgressBar> m_learningProgress;
  std::unique_ptr<KRMainWorkers> m_workers;
  std::unique_ptr<CDlgGainSetup> m_dlgGainSetup;
  std::unique_ptr<CDlgColor> m_pDlgColor;
  std::unique_ptr<CDlgGainSetupSub> m_pDlgGainSetupSub;
  qint64 m_tickColorStat = 0;  // ms of the last colour measurement
  std::vector<std::vector<QImage>> m_arrButtonImage;
  QImage m_imgIcon[4];
  cv::Mat m_imgLive;  // what m_wndImage shows (taken from the capture's newest grab)
  std::uint64_t m_nLiveFrame = 0;  // the number of that grab
  // The screen session the live list belongs to: moved on, under the list's
  // display lock, whenever the screen is left.
  std::uint64_t m_nLiveSession = 0;
  QTimer m_messageTimer;
  // The capture worker (the recognise press's, the retry's): joined before
  // the next starts and at the end; a dropped run finishes its grabs and its
  // outcome is ignored. It ends once it has posted its outcome: joining it
  // never waits for a disk.
  std::thread m_captureThread;
  // Writes the pictures of the trays handed to the screens to their files.
  KRTrayPictureWriter m_pictureWriter;
  std::uint64_t m_nCaptureRun = 0;  // UI thread
  std::uint64_t m_nCameraCommand = 0;  // UI thread: counts the camera commands and leaves
  bool m_bCapturing = false;        // UI thread
  // The capture worker is still in its grabs (set by the UI thread at the
  // start, cleared by the worker when its work is done).
  std::atomic<bool> m_bCaptureGrabbing{false};
};

// Registers the main screen's factory at view 0.
void KRRegisterMainView();
