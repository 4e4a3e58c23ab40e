/*
 * Drives the rotation screen by its command ids and by a real mouse click, then checks the
 * settings, the capture's raw frame and the ini file. The fixture starts from the unturned state,
 * and a test that needs frames opens its camera before it makes the view. With a camera the turn
 * reaches the settings only as the camera starts again, so the test pumps events until it does;
 * without one the choice is in force at once. Direct grabs are made under the capture lock.
 */
#include "calibration/calib_test_support.h"
#include "calibration/rotation_view.h"

#include "foundation/kr_utility.h"
#include "shell/ui/kr_button.h"
#include "camera/capture_image_thread.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <opencv2/core.hpp>

namespace mv::calib::test {
namespace {

QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A scene no turn maps onto itself: a gradient across and a block in one
// corner.
cv::Mat Scene(int w, int h) {
  // For 160 x 120 the white block covers x 0..39 and y 0..29. The integer division keeps both
  // ramps below 255: the last column gives 159 * 255 / 160 = 253, so the cast to uchar never
  // wraps.
  cv::Mat scene(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) scene.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x * 255 / w), uchar(y * 255 / h), 60);
  }
  scene(cv::Rect(0, 0, w / 4, h / 4)).setTo(cv::Scalar(255, 255, 255));
  return scene;
}

class Rotation : public CalibFixture {
 protected:
  Rotation() { S().IMAGE_ROTATE_TYPE = 0; }
  CKRRotationSettingView* view = nullptr;
};

TEST_F(Rotation, TurningByNinetyTurnsTheNextRawFrameAndResetsTheInputArea) {
  OpenCamera(160, 120, Scene(160, 120));
  view = Make<CKRRotationSettingView>(KR_VIEW_ROTATION_SETTING);
  ASSERT_TRUE(Enter(nav, *view));
  EXPECT_EQ(view->CheckedType(), 0);
  cv::Mat upright;
  {
    // Cloned, because a plain cv::Mat copy shares its pixels with the capture's image, which a
    // later grab may overwrite.
    auto lock = capture->LockCapture();
    ASSERT_TRUE(capture->CapCamera(0));
    upright = capture->m_pImgRaw.clone();
  }
  // The radio ids follow the rotation types, so 1136 + 1 is the 90 degree button.
  view->OnCommand(CKRRotationSettingView::IDC_RADIO_FIRST + 1, 0);
  EXPECT_EQ(view->CheckedType(), 1);
  // Applied as the camera starts again, once the live worker has ended.
  ASSERT_TRUE(PumpUntil([&] { return S().IMAGE_ROTATE_TYPE == 1; }));
  // Width and height change places: 160 x 120 becomes 120 wide and 160 high.
  EXPECT_EQ(S().m_baslerParam.m_rcInputImage, QRect(0, 0, 120, 160));
  cv::Mat turned;
  {
    auto lock = capture->LockCapture();
    ASSERT_TRUE(capture->CapCamera(0));
    turned = capture->m_pImgRaw.clone();
  }
  cv::Mat expected;
  cv::rotate(upright, expected, cv::ROTATE_90_CLOCKWISE);
  ASSERT_EQ(turned.size(), expected.size());
  // NORM_INF is the largest difference in any channel, so 0.0 demands pixel-exact equality.
  EXPECT_EQ(cv::norm(turned, expected, cv::NORM_INF), 0.0);
  // The live worker runs again on the turned frame.
  EXPECT_TRUE(PumpUntil([&] { return !view->IsStartingCamera() && view->ShownImage().cols == 120; }));
  EXPECT_TRUE(WorkerUnderWay(view->LiveWorker()));
}

TEST_F(Rotation, TheRotationInForceSavesNothing) {
  OpenCamera(160, 120, Scene(160, 120));
  view = Make<CKRRotationSettingView>(KR_VIEW_ROTATION_SETTING);
  nav.Switch(KR_VIEW_ROTATION_SETTING);
  // Read after the switch, so whatever entering the screen writes is already part of the baseline.
  const QByteArray settings = FileBytes(S().GetIniPath());
  const bool calibration = QFileInfo::exists(CKRUtility::GetCalibrationFile());
  view->OnCommand(CKRRotationSettingView::IDC_RADIO_FIRST, 0);
  EXPECT_EQ(view->CheckedType(), 0);
  EXPECT_EQ(FileBytes(S().GetIniPath()), settings);
  EXPECT_EQ(QFileInfo::exists(CKRUtility::GetCalibrationFile()), calibration);
}

TEST_F(Rotation, ALabelTapActsAsItsRadioAlsoWithoutCamera) {
  view = Make<CKRRotationSettingView>(KR_VIEW_ROTATION_SETTING);
  view->show();
  nav.Switch(KR_VIEW_ROTATION_SETTING);
  EXPECT_EQ(view->CheckedType(), -1);  // no camera: nothing checked
  CKRStatic* label = view->Label(2);
  QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
  EXPECT_EQ(view->CheckedType(), 2);
  EXPECT_EQ(view->Radio(2)->GetCheck(), 1);
  EXPECT_EQ(view->Radio(0)->GetCheck(), 0);
  // Without a camera the choice is still kept and saved.
  EXPECT_EQ(S().IMAGE_ROTATE_TYPE, 2);
  view->hide();
}

TEST_F(Rotation, LeavingPutsTheConfiguredCorrectionSwitches) {
  OpenCamera(160, 120, Scene(160, 120));
  view = Make<CKRRotationSettingView>(KR_VIEW_ROTATION_SETTING);
  // The capture's switches start as the opposite of the configured ones, so both have to move for
  // the test to pass.
  S().APPLY_DISTORTION_CORRECTION = 1;
  S().APPLY_BIRDS_EYES_VIEW = 0;
  capture->m_bDistortion = false;
  capture->m_bBirdsEye = true;
  nav.Switch(KR_VIEW_ROTATION_SETTING);
  nav.Switch(KR_VIEW_CAMERA_SETTING);
  EXPECT_TRUE(capture->m_bDistortion);
  EXPECT_FALSE(capture->m_bBirdsEye);
}

}  // namespace
}  // namespace mv::calib::test
