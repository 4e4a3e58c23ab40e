/*
 * Checks the rotation table, its reverse lookup from a capture's switches, and the full change of
 * rotation on simulated cameras. The change is followed into each place it must reach: settings in
 * memory, the ini file, the calibration file, the capture's record and the pixels of the next
 * frame. The fixture writes a real calibration first, so that finding none afterwards proves it
 * was dropped.
 */
#include "camera/calib_rotation.h"

#include "camera/calib_test_support.h"
#include "foundation/cap_param_mcm4302.h"
#include "platform/ini_file.h"

namespace {

TEST(Rotation, TableAndTheCapturesSwitches) {
  struct Case {
    int type, angle, flip;
    bool transpose;
  };
  for (const Case& c : {Case{0, 0, -2, false}, Case{1, 90, 1, true}, Case{2, 180, -1, false}, Case{3, 270, 0, true}}) {
    const KRRotationRow row = KRRotationOfTypeRow(c.type);
    EXPECT_EQ(row.angle, c.angle);
    EXPECT_EQ(row.flipMode, c.flip);
    EXPECT_EQ(row.transpose, c.transpose);
  }
  camtest::LogCapture log;
  camtest::SimScope sim(&log.clock());
  CKRCapture capture(KR_CAMERA_TYPE_BASLER, 0, 0);
  // A round trip: each type is set as switches and must be found again from them.
  for (int type = 0; type < 4; ++type) {
    capture.SetRotateType(type);
    EXPECT_EQ(KRRotationTypeOfCapture(capture), type);
  }
  // Flip 1 belongs to the 90 degree row, which needs transpose on; with it off the pair matches
  // nothing.
  capture.m_nFlipMode = 1;
  capture.m_bTranspose = false;
  EXPECT_EQ(KRRotationTypeOfCapture(capture), -1) << "no row: no radio button";
}

class RotationChange : public calibtest::CaptureFixture {
 protected:
  // A calibration in the record and in the file.
  void calibrate(CKRCapture& capture) {
    CKRCameraCalib& calib = capture.m_calib;
    calib.m_pIntrinsic = (cv::Mat_<float>(3, 3) << 900, 0, 640, 0, 900, 480, 0, 0, 1);
    calib.m_pDistortion = cv::Mat::zeros(5, 1, CV_32F);
    calib.m_pPerspective = cv::Mat::eye(3, 3, CV_32F);
    calib.BuildUndistortMaps(1280, 960);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(calib.Save(calibrationFile()));
  }
  // A file that cannot be opened gives an empty matrix, just as a missing entry does, so an empty
  // result alone does not prove that the file was rewritten.
  cv::Mat matrixInFile(const char* name) const {
    cv::FileStorage fs(QFile::encodeName(calibrationFile()).toStdString(), cv::FileStorage::READ);
    cv::Mat m;
    if (fs.isOpened()) fs[name] >> m;
    return m;
  }
};

// 0 -> 90 degrees at 1280 x 960: the turned whole frame with margins 20, the
// calibrations gone from file and record, the next raw frame turned; the
// rotation in force changes nothing.
TEST_F(RotationChange, QuarterTurnOfABaslerCamera) {
  std::unique_ptr<CKRCapture> capture = open(1280, 960);
  cv::Mat scene(960, 1280, CV_8UC3);
  // Random pixels make a wrong turn or mirror image show up in the comparison below.
  cv::randu(scene, cv::Scalar::all(0), cv::Scalar::all(255));
  show(scene);
  calibrate(*capture);
  settings.CAMERA_TYPE = KR_CAMERA_TYPE_BASLER;
  // Must differ from the type requested below, or the call returns at once and changes nothing.
  settings.IMAGE_ROTATE_TYPE = 0;

  const KRRotationChange change = KRApplyRotation(capture.get(), settings, 1, calibrationFile());
  EXPECT_TRUE(change.changed);
  EXPECT_TRUE(change.saved);
  EXPECT_TRUE(change.calibrationSaved);
  EXPECT_EQ(settings.IMAGE_ROTATE_TYPE, 1);
  // Read back from disk, so the checks cover what was written and not just the settings in memory.
  mv::IniFile ini(settings.GetIniPath());
  ASSERT_TRUE(ini.load());
  // The 1280 x 960 frame on its side: width 960, height 1280.
  EXPECT_EQ(ini.readString("BASLER", "INPUT_IMAGE_RECT"), QStringLiteral("0, 0, 960, 1280"));
  EXPECT_EQ(ini.readString("BASLER", "INPUT_IMAGE_MARGIN"), QStringLiteral("20, 20, 20, 20"));
  EXPECT_EQ(ini.readInt("IMAGE", "IMAGE_ROTATE_TYPE", -1), 1);
  for (const char* name : {"intrinsic", "distortion", "perspective"}) EXPECT_TRUE(matrixInFile(name).empty()) << name;
  EXPECT_TRUE(capture->m_calib.m_pIntrinsic.empty());
  EXPECT_TRUE(capture->m_calib.m_pPerspective.empty());
  EXPECT_EQ(KRRotationTypeOfCapture(*capture), 1);

  ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
  cv::Mat turned;
  cv::rotate(scene, turned, cv::ROTATE_90_CLOCKWISE);
  // The largest difference of any pixel value must be 0, so the frames have to be identical.
  EXPECT_EQ(cv::norm(capture->CloneImages().raw, turned, cv::NORM_INF), 0.0);

  // With the file removed, any save by the second call would bring it back.
  QFile::remove(settings.GetIniPath());
  EXPECT_FALSE(KRApplyRotation(capture.get(), settings, 1, calibrationFile()).changed);
  EXPECT_FALSE(QFileInfo::exists(settings.GetIniPath())) << "the rotation in force saves nothing";
}

// Camera type 0 chooses the set as the input-area screen does: a plain
// camera's own web entry, not the MCM4302 set. Without a capture object the
// configured set and the file are reset all the same.
TEST_F(RotationChange, WebCameraAndNoCamera) {
  for (int b = 0; b < 4; ++b) sim.devices.Boards().SetPresent(b, false);
  CKRCapture web(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
  web.m_pCapParam->m_strCameraName = QStringLiteral("Counter Cam");
  web.m_pCapParam->m_nWidth = 800;
  web.m_pCapParam->m_nHeight = 600;
  // The web entry takes the 800 x 600 size here, which type 3 turns into 600 x 800 below.
  settings.FindWebCameraParam(QStringLiteral("Counter Cam"))->Copy(*web.m_pCapParam);
  settings.CAMERA_TYPE = KR_CAMERA_TYPE_DIRECTSHOW;
  // Kept to show that the change to the web entry leaves this set alone.
  const QRect mcmBefore = settings.m_mcm4302Param.m_rcInputImage;
  EXPECT_TRUE(KRApplyRotation(&web, settings, 3, calibrationFile()).changed);
  EXPECT_EQ(settings.FindWebCameraParam(QStringLiteral("Counter Cam"))->m_rcInputImage, QRect(0, 0, 600, 800));
  EXPECT_EQ(web.m_pCapParam->m_rcInputImage, QRect(0, 0, 600, 800));
  EXPECT_EQ(settings.m_mcm4302Param.m_rcInputImage, mcmBefore);

  CKRCameraCalib calib;
  calib.m_pIntrinsic = cv::Mat::eye(3, 3, CV_32F);
  calib.m_pDistortion = cv::Mat::zeros(5, 1, CV_32F);
  // The change above has already rewritten the file, so a new calibration is stored for the next
  // call to remove.
  ASSERT_TRUE(calib.Save(calibrationFile()));
  settings.m_mcm4302Param.m_nWidth = 1280;
  settings.m_mcm4302Param.m_nHeight = 960;
  // Type 3 is in force from the call above, so 2 is a real change. With no capture, the camera
  // type alone picks the MCM4302 set.
  const KRRotationChange change = KRApplyRotation(nullptr, settings, 2, calibrationFile());
  EXPECT_TRUE(change.changed && change.saved && change.calibrationSaved);
  EXPECT_TRUE(matrixInFile("intrinsic").empty());
  // A half turn keeps the sides: 1280 x 960 stays 1280 x 960.
  EXPECT_EQ(settings.m_mcm4302Param.m_rcInputImage, QRect(0, 0, 1280, 960));
  EXPECT_EQ(settings.m_mcm4302Param.m_nMarginLeft, 20);
}

}  // namespace
