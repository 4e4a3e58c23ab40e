// The lens and angle screens over the simulated camera: the lens series
// through the screen with the package's chessboard photos.

#include "calibration/birds_view_view.h"
#include "calibration/calib_test_support.h"
#include "calibration/distortion_view.h"

#include "camera/capture_setup.h"
#include "platform/clock.h"
#include "shell/string_table.h"

#include <QFileInfo>

#include <opencv2/imgcodecs.hpp>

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
    ASSERT_TRUE(Enter(nav, *view));
    Show(Photo(1));
    if (c.series) {
      ASSERT_TRUE(Shoot(*view));
      ASSERT_EQ(view->MessageText(), Text(40082, 2, 2));
      Show(Photo(2));
    }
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

}  // namespace
}  // namespace mv::calib::test
