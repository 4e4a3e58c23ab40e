// The main screen's capture object as the customer sub-window's frame
// source.

#include "shell/ui/dlg_sub_window.h"
#include "shell/ui/main_frame.h"

#include "shell/main_screen_port.h"

namespace {

class NoCamera : public KRLiveFrameSource {
 public:
  bool IsCameraAvailable() override { return false; }
  cv::Size FrameSize() override { return {}; }
  bool CopyFrame(cv::Mat&) override { return false; }
};

}  // namespace

KRLiveFrameSource& KRMainScreenFrameSource(CMainFrame&) {
  static NoCamera none;
  return none;
}
