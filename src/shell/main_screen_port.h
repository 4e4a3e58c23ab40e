#pragma once
// MainScreenPort: what the shell's logic and other screens need of the main
// screen (CKRMainView): its capture object, its workers, its capture-mode
// state and its recognise action. The main screen of the checkout screens
// implements it; tests use mv::RecordingMainScreenPort (shell/seam_doubles.h).
// Every operation is called on the UI thread only. Workers reach the main
// screen by posting to DispatcherId() (for example WM_KR_START_THREAD).

#include <QString>

class CKRCapture;
class CKRItem;

namespace mv {

// The capture-mode fields of the main screen (CKRCaptureMode and
// CKRItemMasterMode).
struct CaptureModeRequest {
  int captureMode = 0;   // 0 checkout, 1 learning capture, 2 item-image capture
  int masterMode = -1;   // item-master mode to set; -1 leaves it as it is
  int exitScreen = 0;    // screen to go to when the capture mode ends
  int backScreen = 0;    // screen of the back button
  // The item of a learning capture, or null. It may point into the item
  // master: the main screen copies it before SetCaptureMode returns and
  // never keeps the pointer.
  const CKRItem* item = nullptr;
};

class MainScreenPort {
 public:
  virtual ~MainScreenPort() = default;

  // The UiDispatcher id of the main screen; 0 while its window does not exist.
  virtual int DispatcherId() const = 0;

  // The capture object (owned by the main screen), or null.
  virtual CKRCapture* GetCapture() = 0;
  // GetCapture() is not null.
  virtual bool HasCapture() const = 0;
  // A Basler camera (capture type 1) whose camera is not open.
  virtual bool IsBaslerCameraClosed() = 0;
  // CKRCapture::InitCamera; false without a capture object.
  virtual bool InitCamera() = 0;
  // LARGE_LOOP_SLEEP_TIME of the capture object's current parameter set in
  // ms; -1 without a capture object or a current set.
  virtual int GetLargeLoopSleepTime() = 0;
  // CKRCapture::IsCameraAvailable; false without a capture object.
  virtual bool IsCameraAvailable() = 0;

  // CKRMainView::StartThread / StopThread with the worker bits.
  virtual void StartThread(int bits) = 0;
  virtual void StopThread(int bits, bool wait) = 0;

  // Sets the capture-mode state; the caller has stopped the workers that
  // read it (0x103) first.
  virtual void SetCaptureMode(const CaptureModeRequest& request) = 0;

  // The recognise button (CKRMainView::OnBnClickBtnRecognizeCamera).
  virtual void RecognizeCamera() = 0;

  // The main screen's sale worker is handing a sale over or finishing it
  // (from the account press until it lets go).
  virtual bool IsSaleBeingFinished() const { return false; }
  // A tray capture that was dropped still ends its grabs: a recognise press
  // now would only be asked to wait.
  virtual bool IsTrayCaptureEnding() const { return false; }
  // Drops the tray capture under way, as the screen's 取消 does: its picture
  // never lands in the trays, and its grabs are aborted (it is ending until
  // they have). Nothing without one.
  virtual void DropTrayCapture() {}
  // Shows a notice in the screen's message label for a while.
  virtual void ShowNotice(const QString& text) { (void)text; }
};

}  // namespace mv
