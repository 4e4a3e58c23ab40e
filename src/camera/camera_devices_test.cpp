/*
 * Checks how the camera devices are chosen and how a capture takes its configuration from the
 * settings. The device tests cover the bootstrap file, the environment's override and the
 * installing of a set. The capture tests run against simulated devices and follow the settings
 * through to the rectangle, the calibration tables, a colour-corrected picture and the chosen
 * board.
 */
#include "camera/camera_devices.h"

#include "camera/camera_test_support.h"
#include "camera/capture.h"
#include "camera/capture_setup.h"
#include "foundation/cap_param_basler.h"
#include "foundation/cap_param_mcm4302.h"
#include "foundation/kr_utility.h"
#include "foundation/settings.h"
#include "platform/ini_file.h"

#include <cstdlib>

namespace {

// Module directory and environment variable are process-wide, so the test puts both back at its
// end to keep later tests independent of the temporary folder.
TEST(CameraDevices, TheBootstrapChoosesAndTheEnvironmentOverrides) {
  QTemporaryDir dir;
  CKRUtility::SetModuleDir(dir.path());
  qunsetenv("MIRAVEL_SIMULATED_DEVICES");
  EXPECT_FALSE(mv::CameraSimulationSettings::FromBootstrap().simulated) << "real devices by default";

  mv::IniFile ini(dir.filePath(QStringLiteral("KRData.ini")));
  ini.writeString(QStringLiteral("SYSTEM"), QStringLiteral("SIMULATED_DEVICES"), QStringLiteral("1"));
  ini.writeString(QStringLiteral("SYSTEM"), QStringLiteral("SIM_SCENE_DIR"), QStringLiteral("/srv/trays"));
  ini.writeString(QStringLiteral("SYSTEM"), QStringLiteral("SIM_CHESSBOARD"), QStringLiteral("1"));
  ASSERT_TRUE(ini.save());
  mv::CameraSimulationSettings s = mv::CameraSimulationSettings::FromBootstrap();
  EXPECT_TRUE(s.simulated);
  EXPECT_EQ(s.sceneDir, QStringLiteral("/srv/trays"));
  EXPECT_TRUE(s.chessboard);

  // Both directions are tried: 0 beats a file that says 1, then 1 beats a file that says 0.
  qputenv("MIRAVEL_SIMULATED_DEVICES", "0");
  EXPECT_FALSE(mv::CameraSimulationSettings::FromBootstrap().simulated);
  qputenv("MIRAVEL_SIMULATED_DEVICES", "1");
  ini.writeString(QStringLiteral("SYSTEM"), QStringLiteral("SIMULATED_DEVICES"), QStringLiteral("0"));
  ASSERT_TRUE(ini.save());
  EXPECT_TRUE(mv::CameraSimulationSettings::FromBootstrap().simulated);
  qunsetenv("MIRAVEL_SIMULATED_DEVICES");
  CKRUtility::SetModuleDir(QString());
}

TEST(CameraDevices, InstalledDevicesBringTheirControlLibrary) {
  mv::SimulatedCameraDevices devices;
  mv::setCameraDevices(&devices);
  EXPECT_EQ(&mv::cameraDevices(), &devices);
  EXPECT_EQ(&mv::mcm4302u(), &devices.Mcm());
  // Must happen before the local devices go out of scope, since installing does not transfer
  // ownership.
  mv::setCameraDevices(nullptr);
  // With nothing installed, this call falls back to the bootstrap set and builds it if needed.
  EXPECT_NE(&mv::cameraDevices(), &devices);
}

// The camera start's steps configure a capture from the settings.
TEST(CaptureSetup, SwitchesSetAndCalibrationFromTheSettings) {
  // Declared first so that it is destroyed last, after the capture that uses its devices.
  camtest::SimScope sim;
  QTemporaryDir dir;
  CKRSettings settings(0);
  settings.APPLY_DISTORTION_CORRECTION = 1;
  settings.APPLY_BIRDS_EYES_VIEW = 0;
  settings.IMAGE_ROTATE_TYPE = 3;
  settings.CHESSBOARD_COLUMN_COUNT = 9;
  settings.IS_NORMALIZE_IMAGE_COLOR = 1;
  settings.m_baslerParam.m_nWidth = 640;
  settings.m_baslerParam.m_nHeight = 480;
  // Deliberately sticks out on the left and overruns the turned frame. The clamp below cuts the
  // left edge from -10 to 0, the width to 480 and the height to 640 - 20 = 620.
  settings.m_baslerParam.m_rcInputImage = QRect(-10, 20, 700, 900);
  settings.m_baslerParam.m_dNormalizeImageColorParamAR = 2.0;

  CKRCapture capture(KR_CAMERA_TYPE_BASLER, 0, 0);
  KRConfigureCapture(capture, settings);
  EXPECT_TRUE(capture.m_bDistortion);
  EXPECT_FALSE(capture.m_bBirdsEye);
  EXPECT_TRUE(capture.m_bTranspose);
  EXPECT_EQ(capture.m_nFlipMode, 0);
  EXPECT_EQ(capture.BaslerParam()->m_nWidth, 640);

  KRClampInputImageRect(capture);
  EXPECT_EQ(capture.m_pCapParam->m_rcInputImage, QRect(0, 20, 480, 620)) << "against the turned frame, 480 x 640";

  CKRCameraCalib written;
  // The principal point (240, 320) is the middle of the turned 480 x 640 frame.
  written.m_pIntrinsic = (cv::Mat_<float>(3, 3) << 500, 0, 240, 0, 500, 320, 0, 0, 1);
  written.m_pDistortion = cv::Mat::zeros(5, 1, CV_32F);
  const QString file = dir.filePath(QStringLiteral("Calibration.xml"));
  ASSERT_TRUE(written.Save(file));
  KRLoadCaptureCalibration(capture, settings, file);
  EXPECT_EQ(capture.m_calib.m_nColumnCount, 9);
  EXPECT_EQ(capture.m_calib.m_pMapX.size(), cv::Size(480, 640)) << "tables for the turned frame";

  // The colour table came with the set's values: red doubled.
  sim.devices.Scene().SetPictures({cv::Mat(480, 640, CV_8UC3, cv::Scalar(50, 50, 50))});
  ASSERT_TRUE(capture.InitCamera());
  ASSERT_TRUE(capture.CapCamera(KR_SHOT_NORMAL));
  // Pixels are in blue, green, red order, so only the last value changes: 50 * 2.0 = 100.
  EXPECT_EQ(capture.CloneImages().normalize.at<cv::Vec3b>(100, 100), cv::Vec3b(50, 50, 100));
}

TEST(CaptureSetup, TypeZeroTakesTheBoardsSetAndWritesTheChosenBoardBack) {
  camtest::SimScope sim;
  sim.devices.Boards().SetPresent(0, false);
  sim.devices.Boards().SetPresent(2, true);
  CKRSettings settings(0);
  settings.m_mcm4302Param.m_nDeviceNo = 1;
  settings.m_mcm4302Param.m_nGain = 300;
  // The settings name board 1 while the capture is given 2. The configuration must leave 2 in both
  // the settings and the capture's own parameters, and still carry over the gain of 300.
  CKRCapture capture(KR_CAMERA_TYPE_DIRECTSHOW, 2, settings.m_mcm4302Param.m_nDeviceNo);
  KRConfigureCapture(capture, settings);
  EXPECT_EQ(settings.m_mcm4302Param.m_nDeviceNo, 2);
  ASSERT_TRUE(capture.Mcm4302Param());
  EXPECT_EQ(capture.Mcm4302Param()->m_nGain, 300);
  EXPECT_EQ(capture.Mcm4302Param()->m_nDeviceNo, 2);
}

}  // namespace
