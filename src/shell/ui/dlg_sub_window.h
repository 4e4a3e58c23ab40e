#pragma once
// CDlgSubWindow: the customer display on a second monitor. While a tray is
// recognised and settled it shows the tray picture with the same outlines,
// labels and total the clerk sees (turned by 180 degrees for a customer
// opposite the clerk when CUSTOMER_DISPLAY_TYPE is 2); between checkouts it
// shows the wallpaper. Three flags, set by the screens, the frame's timers
// and the sale export worker (from its thread), decide what it shows; the
// window itself only paints.
//
// The live frame is copied under the capture lock into a buffer kept from
// paint to paint (no allocation once its size is known) and drawn after the
// lock is released.

#include "shell/ui/kr_wnd.h"
#include "shell/ui/view_data.h"

#include <QImage>
#include <QWidget>

#include <atomic>

#include <opencv2/core.hpp>

class CKRCapture;
class CMainFrame;

// The camera as the sub-window sees it.
class KRLiveFrameSource {
 public:
  virtual ~KRLiveFrameSource() = default;
  virtual bool IsCameraAvailable() = 0;
  // The size of the colour-normalised input-area frame; empty when there is
  // none.
  virtual cv::Size FrameSize() = 0;
  // Copies that frame into `into` under the capture lock, reusing its
  // buffer when size and type match; false when there is no frame (or the
  // lock was not had in time).
  virtual bool CopyFrame(cv::Mat& into) = 0;
};

// The main screen's capture object as a frame source (no camera while there
// is no main screen or no capture object).
KRLiveFrameSource& KRMainScreenFrameSource(CMainFrame& frame);
// Copies the capture object's colour-normalised input area into `into`
// under the capture lock (waiting briefly for a grab in progress), reusing
// its buffer; false when there is no frame or the lock was not had.
bool KRCopyCaptureFrame(CKRCapture& capture, cv::Mat& into);

inline constexpr int IDC_SUB_TRAY_IMAGE = 1226;
inline constexpr int IDC_SUB_WALLPAPER = 1227;
// Taps closer than this to the edge do not move the window.
inline constexpr int KR_SUB_WINDOW_TAP_MARGIN = 16;

class CDlgSubWindow : public QWidget, public CKRViewData {
 public:
  explicit CDlgSubWindow(CMainFrame* frame);
  ~CDlgSubWindow() override;

  // The window's initialisation: the two image windows, the wallpaper file,
  // the settings. Hidden until the frame places it.
  bool Create();
  virtual void LayoutControls(int cx, int cy);
  // WM_KR_UPDATE_IMAGE: repaint when refreshing.
  void OnUpdateImage();
  int DispatcherId() const { return m_nDispatcherId; }
  // Tests give a source of their own (null: the main screen's camera).
  void SetFrameSource(KRLiveFrameSource* source) { m_pSource = source; }
  // Draws what the window shows into painter (the paint routine's content).
  void DrawWindow(QPainter& painter);

  CKRImgWnd m_wndTrayImage;
  CKRImgWnd m_wndWallPaper;
  cv::Mat m_pTrayImage;  // the last copied frame
  cv::Mat m_pWallPaper;
  QImage m_fallback;     // shown when there is no wallpaper file
  std::atomic<int> m_bShowTray{0};
  std::atomic<int> m_bCopyLive{0};
  std::atomic<int> m_bRefresh{1};
  int m_bInitialized = 0;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  KRLiveFrameSource& Source();
  void DrawContent(QPainter& painter, const mv::Rect& client);
  void DrawTray(QPainter& painter, const mv::Rect& client);
  void DrawWallPaper(QPainter& painter, const mv::Rect& client);
  void LayoutTrayImage(int cx, int cy, const cv::Size& frame);

  CMainFrame* m_pFrame;
  KRLiveFrameSource* m_pSource = nullptr;
  int m_nDispatcherId = 0;
  cv::Size m_laidOutFrame;  // the frame size the tray window was placed for
};
