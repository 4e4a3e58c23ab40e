// The main screen's capture object as the customer sub-window's frame
// source: the colour-normalised input area, copied under the capture lock.

#include "shell/ui/dlg_sub_window.h"
#include "shell/ui/main_frame.h"

#include "shell/main_screen_port.h"

#include "camera/capture.h"

namespace {

// A paint waits this long at most for a grab in progress; a miss keeps the
// last copied frame on screen.
constexpr int kCaptureLockMs = 50;

class MainScreenCapture : public KRLiveFrameSource {
 public:
  CMainFrame* frame = nullptr;

  bool IsCameraAvailable() override {
    CKRCapture* capture = Capture();
    return capture != nullptr && capture->IsCameraAvailable();
  }

  cv::Size FrameSize() override {
    CKRCapture* capture = Capture();
    if (capture == nullptr) return {};
    CKRCapture::CaptureLock lock = capture->TryLockCapture(kCaptureLockMs);
    if (!lock.owns_lock()) return {};
    return capture->m_pImgNormalize.size();
  }

  bool CopyFrame(cv::Mat& into) override {
    CKRCapture* capture = Capture();
    return capture != nullptr && KRCopyCaptureFrame(*capture, into);
  }

 private:
  CKRCapture* Capture() const {
    if (frame == nullptr || frame->MainScreenView() == nullptr) return nullptr;
    return frame->MainScreen().GetCapture();
  }
};

}  // namespace

bool KRCopyCaptureFrame(CKRCapture& capture, cv::Mat& into) {
  CKRCapture::CaptureLock lock = capture.TryLockCapture(kCaptureLockMs);
  if (!lock.owns_lock() || capture.m_pImgNormalize.empty()) return false;
  // copyTo reuses into's buffer while size and type stay.
  capture.m_pImgNormalize.copyTo(into);
  return true;
}

KRLiveFrameSource& KRMainScreenFrameSource(CMainFrame& frame) {
  // The sub-window asks on the UI thread only, for its one frame.
  static MainScreenCapture source;
  source.frame = &frame;
  return source;
}
