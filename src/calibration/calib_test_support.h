#pragma once
// A terminal for the calibration screens: a document, the application's
// link state, a main screen that hands out a capture object of the
// simulated camera (or none), a navigation double, the screens made as the
// frame makes them at 1024 x 768 offscreen, and the log of the terminal.

#include "calibration/calib_view.h"

#include "camera/camera_devices.h"
#include "camera/capture.h"
#include "foundation/cap_param_basler.h"
#include "foundation/cap_param_mcm4302.h"
#include "foundation/kr_messages.h"
#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/main_screen_port.h"
#include "shell/seam_doubles.h"
#include "shell/shell_test_support.h"
#include "shell/ui/screen_nav_test_support.h"
#include "shell/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace mv::calib::test {

// Sanitizer builds run several times slower: real-time bounds stretch.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr int kTimeScale = 5;
#else
inline constexpr int kTimeScale = 1;
#endif

using FakeNav = mv::test::FakeScreenNav;

// The main screen as the calibration screens see it: its capture object.
class CapturePort : public MainScreenPort {
 public:
  int DispatcherId() const override { return 0; }
  CKRCapture* GetCapture() override { return capture; }
  bool HasCapture() const override { return capture != nullptr; }
  bool IsBaslerCameraClosed() override { return false; }
  bool InitCamera() override { return capture != nullptr && capture->InitCamera(); }
  int GetLargeLoopSleepTime() override { return -1; }
  bool IsCameraAvailable() override { return capture != nullptr && capture->IsCameraAvailable(); }
  void StartThread(int) override {}
  void StopThread(int, bool) override {}
  void SetCaptureMode(const CaptureModeRequest&) override {}
  void RecognizeCamera() override {}
  CKRCapture* capture = nullptr;
};

class CalibFixture : public ::testing::Test {
 protected:
  CalibFixture() : app_((TestApp(), 0)) {
    terminal = std::make_unique<shelltest::Terminal>();
    sim = std::make_unique<SimulatedCameraDevices>(CameraSimulationSettings{});
    setCameraDevices(sim.get());
    doc = std::make_unique<CKRClientDoc>(terminal->settings.get());
    appData.m_pSettings = terminal->settings.get();
    doc->m_pApp = &appData;
    doc->m_pMainScreen = &port;
    SetKRAppData(&appData);
    setNav(&nav);
  }
  ~CalibFixture() override {
    for (auto& [index, view] : nav.views) delete view;
    nav.views.clear();
    setNav(nullptr);
    SetKRAppData(nullptr);
    port.capture = nullptr;
    capture.reset();
    doc.reset();
    setCameraDevices(nullptr);
    sim.reset();
    terminal.reset();
  }

  template <class Screen>
  Screen* Make(int index) {
    auto* screen = new Screen(doc.get());
    EXPECT_TRUE(screen->OnCreate());
    screen->resize(1024, 768);
    screen->OnInitialUpdate();
    screen->CalcLayout(1024, 768);
    screen->LayoutControls(1024, 768);
    nav.views[index] = screen;
    return screen;
  }

  // An open Basler camera of the simulated devices showing scene pictures
  // of w x h; the main screen hands it out.
  CKRCapture* OpenCamera(int w, int h, const cv::Mat& scene) {
    sim->Scene().SetPictures({scene});
    // The settings' Basler set and the camera's current set agree, as after
    // a camera start.
    CCapParamBasler& p = S().m_baslerParam;
    p.m_nWidth = w;
    p.m_nHeight = h;
    p.m_nOffsetX = 0;
    p.m_nOffsetY = 0;
    p.m_rcInputImage = QRect(0, 0, w, h);
    capture = std::make_unique<CKRCapture>(KR_CAMERA_TYPE_BASLER, 0, 0);
    *capture->BaslerParam() = p;
    EXPECT_TRUE(capture->InitCamera());
    S().CAMERA_TYPE = KR_CAMERA_TYPE_BASLER;
    port.capture = capture.get();
    return capture.get();
  }

  // An open MCM4302 camera (type 0) of the simulated devices at 640 x 480,
  // its device pauses zero; the main screen hands it out.
  CKRCapture* OpenMcmCamera(const cv::Mat& scene) {
    sim->Scene().SetPictures({scene});
    capture = std::make_unique<CKRCapture>(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
    {
      std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
      CCapParamMCM4302* p = capture->Mcm4302Param();
      p->m_nWaitTime = 0;
      p->m_nWidth = 640;
      p->m_nHeight = 480;
      p->m_rcInputImage = QRect(0, 0, 640, 480);
      S().m_mcm4302Param = *p;
    }
    EXPECT_TRUE(capture->InitCamera());
    S().CAMERA_TYPE = KR_CAMERA_TYPE_DIRECTSHOW;
    port.capture = capture.get();
    return capture.get();
  }

  // Delivers posted events until done() or ms have passed (by default only
  // a fault's hang).
  static bool PumpUntil(const std::function<bool()>& done, int ms = shelltest::kHangGuardMs) {
    return shelltest::PumpUntil(done, ms);
  }
  // Shows a screen and waits until its camera, if there is one, has started
  // (its first live frame taken) and the screen shows a frame.
  static bool Enter(FakeNav& nav, CKRCalibView& view) {
    nav.Switch(view.ViewIndex());
    return PumpUntil([&] { return !view.IsStartingCamera(); }) && (!view.IsCameraAvailable() || ShowsAFrame(view));
  }
  // Waits until the screen shows a frame of the camera, as the technician
  // sees one before pressing: the first frame's copy gives way to a grab
  // that holds the capture lock (on a loaded machine it may), and a screen
  // that copies frames only as it paints (the input area) is painted.
  static bool ShowsAFrame(CKRCalibView& view) {
    view.show();
    return PumpUntil([&] {
      view.repaint();
      return !view.ShownImage().empty();
    });
  }
  // Presses the screen's shot button and waits until the shot's outcome is
  // shown (the shot runs on the screen's shot worker).
  static bool Shoot(CKRCalibView& view) {
    view.OnCommand(IDC_CALIB_SHOT, 0);
    return PumpUntil([&] { return !view.IsShooting(); });
  }

  CKRSettings& S() { return *terminal->settings; }
  QStringList BoxTexts() const {
    QStringList out;
    for (const auto& shown : terminal->messages.shown) out << shown.text;
    return out;
  }

  int app_;
  std::unique_ptr<shelltest::Terminal> terminal;
  std::unique_ptr<SimulatedCameraDevices> sim;
  std::unique_ptr<CKRClientDoc> doc;
  CKRClientAppData appData;
  CapturePort port;
  FakeNav nav;
  std::unique_ptr<CKRCapture> capture;
};

}  // namespace mv::calib::test
