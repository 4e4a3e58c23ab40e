// The lens and angle screens over the simulated camera: the lens series
// through the screen with the package's chessboard photos.

#include "calibration/birds_view_view.h"
#include "calibration/calib_test_support.h"
#include "calibration/distortion_view.h"

#include "camera/capture_image_thread.h"
#include "camera/capture_setup.h"
#include "platform/clock.h"
#include "shell/string_table.h"

#include <QFileInfo>

#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace mv::calib::test {
namespace {

const QString kPhotoDir = QStringLiteral("/usr/share/doc/opencv-doc/examples/data");

cv::Mat Photo(int n) {
  const QString path = kPhotoDir + QStringLiteral("/left%1.jpg").arg(n, 2, 10, QLatin1Char('0'));
  return cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_COLOR);
}

QString Text(int id, int a = -1, int b = -1, int lead = 0) {
  return KRFormatCalibMessage({lead, id, a, b, {}}, [](int i) { return LoadKRString(i); });
}

// A screen as the frame makes it, the gate of its last shot in reach.
template <class Screen>
class GateInReach : public Screen {
 public:
  using Screen::Screen;
  std::shared_ptr<KRShotGate> ShotGate() const { return this->m_shotGate; }
};

// Holds a gate from another thread, as a change under way does, until it is
// released (at the latest when it goes).
class GateHolder {
 public:
  explicit GateHolder(std::shared_ptr<KRShotGate> gate)
      : m_thread([this, gate = std::move(gate)] {
          const KRShotGate::Change change = KRShotGate::Begin(gate.get());
          m_bHeld = true;
          while (!m_bRelease) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }) {
    while (!m_bHeld) std::this_thread::yield();
  }
  ~GateHolder() { Release(); }
  void Release() {
    m_bRelease = true;
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  std::atomic<bool> m_bHeld{false};
  std::atomic<bool> m_bRelease{false};
  std::thread m_thread;
};

class LensScreens : public CalibFixture {
 protected:
  void SetUp() override {
    for (int n = 1; n <= 5; ++n) {
      ASSERT_FALSE(Photo(n).empty()) << "left0" << n << ".jpg of the opencv-doc package is missing "
                                        "(scripts/install-deps installs it)";
    }
    OpenCamera(640, 480, cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 100, 110)));
    S().CHESSBOARD_COLUMN_COUNT = 9;
    S().CHESSBOARD_ROW_COUNT = 6;
    KRLoadCaptureCalibration(*capture, S(), QString());
  }
  // The scene shows the picture from the next grab on; one grab makes sure.
  void Show(const cv::Mat& picture) {
    sim->Scene().SetPictures({picture});
    auto lock = capture->LockCapture();
    ASSERT_TRUE(capture->CapCamera(0));
  }
  // Enters the screen with photo 1 on show; for a lens series of two, takes
  // it as the first shot and shows photo 2: the next shot takes a board.
  ::testing::AssertionResult ReadyForATakingShot(CKRCalibView& view, bool series) {
    if (!Enter(nav, view)) return ::testing::AssertionFailure() << "the camera did not start";
    Show(Photo(1));
    if (series) {
      if (!Shoot(view)) return ::testing::AssertionFailure() << "the first shot did not end";
      if (view.MessageText() != Text(40082, 2, 2)) {
        return ::testing::AssertionFailure() << "the first shot was not counted: " << view.MessageText().toStdString();
      }
      Show(Photo(2));
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(LensScreens, TheSeriesCountsItsShotsThenCalibratesAndSaves) {
  S().CHESSBOARD_IMAGE_COUNT = 5;
  auto* view = Make<CKRDistortionParamSettingView>(KR_VIEW_DISTORTION_PARAM_SETTING);
  ASSERT_TRUE(Enter(nav, *view));
  EXPECT_EQ(view->MessageText(), Text(40081, 1, 5));
  EXPECT_FALSE(capture->m_bDistortion);  // the raw frame while collecting
  for (int n = 1; n <= 5; ++n) {
    if (n == 3) {
      Show(cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 100, 110)));
      ASSERT_TRUE(Shoot(*view));
      EXPECT_EQ(view->MessageText(), Text(40082, 3, 5, 40069)) << "a board-free frame repeats the number";
    }
    Show(Photo(n));
    ASSERT_TRUE(Shoot(*view));
    if (n < 5) {
      EXPECT_EQ(view->MessageText(), Text(40082, n + 1, 5)) << n;
    }
  }
  EXPECT_EQ(view->MessageText(), Text(40083));
  EXPECT_FALSE(view->ShotButton()->isVisibleTo(view));
  EXPECT_TRUE(QFileInfo::exists(CKRUtility::GetCalibrationFile()));
  const double fx = capture->m_calib.m_pIntrinsic.at<float>(0, 0);
  EXPECT_NEAR(fx, 535.9, 535.9 * 0.03);
  // Leaving puts the switches of the settings.
  S().APPLY_DISTORTION_CORRECTION = 1;
  S().APPLY_BIRDS_EYES_VIEW = 0;
  nav.Switch(KR_VIEW_CAMERA_SETTING);
  EXPECT_TRUE(capture->m_bDistortion);
  EXPECT_FALSE(capture->m_bBirdsEye);
}

TEST_F(LensScreens, TheAngleScreenGuidesAndShowsTheLensCorrectedFrame) {
  auto* view = Make<CKRBirdsViewParamSettingView>(KR_VIEW_BIRDS_VIEW_PARAM_SETTING);
  capture->m_bBirdsEye = true;
  ASSERT_TRUE(Enter(nav, *view));
  EXPECT_EQ(view->MessageText(), Text(capture->m_calib.m_nDeviceType == 4 ? 40417 : 40067));
  EXPECT_TRUE(capture->m_bDistortion);
  EXPECT_FALSE(capture->m_bBirdsEye);
  // A frame without a board changes nothing.
  ASSERT_TRUE(Shoot(*view));
  EXPECT_TRUE(view->MessageText().startsWith(LoadKRString(40069)));
  EXPECT_TRUE(view->ShotButton()->isVisibleTo(view));
  EXPECT_FALSE(capture->m_bBirdsEye);
  S().APPLY_DISTORTION_CORRECTION = 0;
  S().APPLY_BIRDS_EYES_VIEW = 1;
  nav.Switch(KR_VIEW_CAMERA_SETTING);
  EXPECT_FALSE(capture->m_bDistortion);
  EXPECT_TRUE(capture->m_bBirdsEye);
}

// 戻る while a shot still waits for the live worker's aborted grab (a
// camera whose grabs time out): the leave puts the settings' switches back,
// and the shot, which would have completed the lens series or found the
// angle's board, ends after the leave and changes nothing: neither the
// switches nor the lens model or perspective in force, nor the calibration
// file.
TEST_F(LensScreens, AShotEndingAfterTheLeaveChangesNothing) {
  struct Case {
    const char* what;
    int view;
    bool series;  // a first shot of a series of two before
  };
  mv::setSleeper(nullptr);  // real time: the camera waits out its time-outs
  {
    std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
    capture->BaslerParam()->m_nMaxExposureTime = 1000;  // the grab's time-out (ms)
  }
  S().CHESSBOARD_IMAGE_COUNT = 2;
  S().APPLY_DISTORTION_CORRECTION = 1;
  S().APPLY_BIRDS_EYES_VIEW = 1;
  Make<CKRDistortionParamSettingView>(KR_VIEW_DISTORTION_PARAM_SETTING);
  Make<CKRBirdsViewParamSettingView>(KR_VIEW_BIRDS_VIEW_PARAM_SETTING);
  const QString file = CKRUtility::GetCalibrationFile();
  for (const Case& c : {Case{"the lens series' last shot", KR_VIEW_DISTORTION_PARAM_SETTING, true},
                        Case{"the angle's shot", KR_VIEW_BIRDS_VIEW_PARAM_SETTING, false}}) {
    SCOPED_TRACE(c.what);
    auto* view = static_cast<CKRCalibView*>(nav.views[c.view]);
    ASSERT_TRUE(ReadyForATakingShot(*view, c.series));
    const int grabs = sim->Basler().GrabCount();
    sim->Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 100000);
    ASSERT_TRUE(PumpUntil([&] { return sim->Basler().GrabCount() >= grabs + 2; })) << "inside a grab's time-out";
    view->OnCommand(IDC_CALIB_SHOT, 0);
    ASSERT_TRUE(view->IsShooting());
    view->OnCommand(IDC_CALIB_BACK, 0);
    ASSERT_EQ(nav.active, KR_VIEW_CAMERA_SETTING);
    EXPECT_TRUE(capture->m_bDistortion && capture->m_bBirdsEye) << "the settings' switches at the leave";
    sim->Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 0);
    ASSERT_TRUE(PumpUntil([&] { return view->WaitThreadsStopped(0) && !capture->IsAborted(); })) << "the shot ended";
    EXPECT_TRUE(capture->m_bDistortion) << "still the settings' switches";
    EXPECT_TRUE(capture->m_bBirdsEye);
    EXPECT_TRUE(capture->m_calib.m_pIntrinsic.empty()) << "no lens model";
    EXPECT_TRUE(capture->m_calib.m_pPerspective.empty()) << "no perspective";
    EXPECT_FALSE(QFileInfo::exists(file)) << "no calibration file";
  }
}

// 戻る while a shot is under way: the shot already holds the capture and
// works on a board it would take, and each change it is about to make meets
// the gate its screen closed at the leave. The lens series' last shot and
// the angle's shot change neither the lens model or perspective in force
// nor the calibration file, and the switches stay the settings' ones. The
// gate is held by another change from before the shot can begin until after
// the leave, so the shot reaches it only once the screen is left; a screen
// that handed its core no gate would let the changes through.
TEST_F(LensScreens, AShotUnderWayAtTheLeaveChangesNothing) {
  struct Case {
    const char* what;
    bool series;  // the lens screen, a first shot of a series of two before; else the angle's
  };
  S().CHESSBOARD_IMAGE_COUNT = 2;
  S().IMAGING_DEVICE_TYPE = 4;  // the board anywhere: the angle's shot takes photo 1
  S().CHESSBOARD_IMG_WIDTH = 320;
  S().CHESSBOARD_IMG_HEIGHT = 180;
  S().APPLY_DISTORTION_CORRECTION = 1;
  S().APPLY_BIRDS_EYES_VIEW = 1;
  auto* lens = Make<GateInReach<CKRDistortionParamSettingView>>(KR_VIEW_DISTORTION_PARAM_SETTING);
  auto* angle = Make<GateInReach<CKRBirdsViewParamSettingView>>(KR_VIEW_BIRDS_VIEW_PARAM_SETTING);
  const QString file = CKRUtility::GetCalibrationFile();
  for (const Case& c : {Case{"the lens series' last shot", true}, Case{"the angle's shot", false}}) {
    SCOPED_TRACE(c.what);
    {
      CKRCapture::CaptureLock lock = capture->LockCapture();
      capture->m_calib.Release();
    }
    QFile::remove(file);
    KRLoadCaptureCalibration(*capture, S(), QString());
    CKRCalibView* view = c.series ? static_cast<CKRCalibView*>(lens) : angle;
    ASSERT_TRUE(ReadyForATakingShot(*view, c.series));
    std::unique_ptr<GateHolder> holder;
    {
      // The capture held, so that the shot cannot begin before its gate is.
      CKRCapture::CaptureLock lock = capture->LockCapture();
      view->OnCommand(IDC_CALIB_SHOT, 0);
      ASSERT_TRUE(view->IsShooting());
      holder = std::make_unique<GateHolder>(c.series ? lens->ShotGate() : angle->ShotGate());
    }
    ASSERT_TRUE(PumpUntil([&] {
      if (WorkerUnderWay(view->LiveWorker())) return false;
      std::unique_lock<std::recursive_mutex> probe(capture->m_csCapture, std::try_to_lock);
      return !probe.owns_lock();
    })) << "the shot holds the capture";
    PumpUntil([] { return false; }, 100);  // well into its work
    view->OnCommand(IDC_CALIB_BACK, 0);
    ASSERT_EQ(nav.active, KR_VIEW_CAMERA_SETTING);
    holder->Release();
    ASSERT_TRUE(PumpUntil([&] { return view->WaitThreadsStopped(0) && !capture->IsAborted(); })) << "the shot ended";
    EXPECT_TRUE(capture->m_calib.m_pIntrinsic.empty()) << "no lens model";
    EXPECT_TRUE(capture->m_calib.m_pPerspective.empty()) << "no perspective";
    EXPECT_FALSE(QFileInfo::exists(file)) << "no calibration file";
    EXPECT_TRUE(capture->m_bDistortion) << "the settings' switches";
    EXPECT_TRUE(capture->m_bBirdsEye);
  }
}

}  // namespace
}  // namespace mv::calib::test
