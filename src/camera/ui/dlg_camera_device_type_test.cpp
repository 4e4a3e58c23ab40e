/*
 * Works the imaging device dialog the way its opener does. The fixture fills the settings, a small
 * capture and the dialog's public fields, then opens the dialog. The tests move its controls by
 * numeric id and compare the shown text, the dialog's fields and the saved settings. Requests to
 * restart the camera come back through a dispatcher callback that counts them. Length sliders
 * count tenths of a millimetre, ROI sliders whole pixels.
 */
#include "camera/ui/dlg_camera_device_type.h"

#include "camera/ui/camera_ui_test_support.h"
#include "foundation/kr_messages.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace {

class DeviceType : public camuitest::DialogFixture {
 protected:
  DeviceType() {
    capture = openSmallBasler();
    settings.CAMERA_TYPE = KR_CAMERA_TYPE_BASLER;
    // The basis of the pixel values expected below: ten columns span nine intervals of 25 mm, so
    // 630 px / 225 mm gives 2.8 px per mm, and 380 mm becomes 1064 px.
    settings.CHESSBOARD_IMG_WIDTH = 630;
    settings.CHESSBOARD_COLUMN_COUNT = 10;
    settings.CHESS_WIDTH_MM = 25.0;
    settings.CHESSBOARD_IMG_HEIGHT = 350;
    settings.CHESSBOARD_ROW_COUNT = 7;
    settings.CHESS_HEIGHT_MM = 25.0;
    settings.IMAGE_ROTATE_TYPE = 2;
    settings.IMAGING_DEVICE_TYPE = 4;
    settings.DEVICE_CENTER_FROM_CAMERA_MM = 200.0;
    settings.DEVICE_CENTER_OFFSET_Y_MM = 0.0;
    settings.DEVICE_WIDTH_MM = 380.0;
    settings.DEVICE_HEIGHT_MM = 400.0;
    CCapParamBasler& b = settings.m_baslerParam;
    // The ROI starts 1124 wide, not the 1064 that the millimetres give, so a recalculated width
    // can be told from an untouched one.
    b.m_nWidth = 1124;
    b.m_nHeight = 1390;
    b.m_nOffsetX = 830;
    b.m_nOffsetY = 260;
    viewId = mv::UiDispatcher::Register([this](int msg, qintptr w, qintptr l) {
      if (msg == WM_KR_INIT_CAMERA && w == 0 && l == 0) ++initCamera;
    });
    // The dialog starts with the same values as the settings, so Apply finds a difference only
    // after a test has changed something. The fields must be filled before OnInitDialog.
    dlg.m_nDeviceType = settings.IMAGING_DEVICE_TYPE;
    dlg.m_dCenterFromCameraMm = settings.DEVICE_CENTER_FROM_CAMERA_MM;
    dlg.m_dCenterOffsetYMm = settings.DEVICE_CENTER_OFFSET_Y_MM;
    dlg.m_dDeviceWidthMm = settings.DEVICE_WIDTH_MM;
    dlg.m_dDeviceHeightMm = settings.DEVICE_HEIGHT_MM;
    dlg.m_nWidthMax = 2592;
    dlg.m_nHeightMax = 1944;
    dlg.m_nWidth = b.m_nWidth;
    dlg.m_nHeight = b.m_nHeight;
    dlg.m_nOffsetX = b.m_nOffsetX;
    dlg.m_nOffsetY = b.m_nOffsetY;
    dlg.m_pBaslerParam = &b;
    dlg.m_pSettings = &settings;
    dlg.m_nMainViewId = viewId;
    dlg.SetCapture(capture.get());
    dlg.OnInitDialog();
    dlg.show();
  }
  // The callback captures this, so it has to be unregistered before the counter it increments goes
  // away.
  ~DeviceType() override { mv::UiDispatcher::Unregister(viewId); }

  // The id must belong to a control of the requested class, because findChild returns null
  // otherwise.
  QString edit(int id) { return dlg.findChild<QLineEdit*>(QString::number(id))->text(); }
  QSlider* slider(int id) { return dlg.findChild<QSlider*>(QString::number(id)); }
  void click(int id) { QTest::mouseClick(dlg.findChild<QPushButton*>(QString::number(id)), Qt::LeftButton); }
  // Several rounds, so that a message queued while an earlier one is handled also arrives before
  // the counters are checked.
  void deliver() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  QString calibrationFile() const { return CKRUtility::GetCalibrationFile(); }

  // Declared before dlg and therefore destroyed after it, since the dialog is given the raw
  // pointer.
  std::unique_ptr<CKRCapture> capture;
  CDlgCameraDeviceType dlg;
  int viewId = 0;
  int initCamera = 0;
};

TEST_F(DeviceType, MillimetresShowAsPixelsAndTheRoiFollowsTheWidth) {
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("撮影装置の設定"));
  EXPECT_EQ(edit(1339), QStringLiteral("380.0"));
  EXPECT_EQ(slider(1338)->value(), 3800);
  EXPECT_EQ(edit(1343), QStringLiteral("1064"));
  EXPECT_EQ(slider(1346)->value(), 5000) << "the centre offset's zero";
  // One step adds 0.1 mm: 380.1 x 2.8 = 1064.28, shown rounded up as 1065. The ROI then takes the
  // even number below, 1064, replacing the 1124 it had until this step.
  click(1320);
  EXPECT_EQ(edit(1339), QStringLiteral("380.1"));
  EXPECT_EQ(edit(1343), QStringLiteral("1065"));
  EXPECT_EQ(dlg.m_nWidth, 1064) << "the ROI from the pixels, even";
  EXPECT_EQ(edit(1333), QStringLiteral("1064"));
}

TEST_F(DeviceType, DraggingPastTheLimitShowsTheLimitAndStoresItAtTheEnd) {
  // With the offset at 830, the sensor leaves 2592 - 830 = 1762 px. The slider snaps back to that
  // limit at once, but the field keeps 1124 until the position is reported again.
  slider(1332)->setValue(2000);
  EXPECT_EQ(slider(1332)->value(), 2592 - 830);
  EXPECT_EQ(edit(1333), QStringLiteral("1124")) << "the last accepted value";
  EXPECT_EQ(dlg.m_nWidth, 1124);
  dlg.OnHScroll(CDlgCameraDeviceType::kRoiWidth, slider(1332)->value());  // the end of the drag
  EXPECT_EQ(dlg.m_nWidth, 1762);
  EXPECT_EQ(edit(1333), QStringLiteral("1762"));
  // Below the minimum it works the same way: the slider goes to 100 while the stored width stays
  // 1762.
  slider(1332)->setValue(51);
  EXPECT_EQ(slider(1332)->value(), 100);
  EXPECT_EQ(dlg.m_nWidth, 1762);
  // The width is now 1762, so the largest offset is 830 and 1333 is refused. The odd 601 is within
  // range and is stored as 600.
  slider(1067)->setValue(1333);
  EXPECT_EQ(dlg.m_nOffsetX, 830) << "beyond maximum - width";
  slider(1067)->setValue(601);
  EXPECT_EQ(dlg.m_nOffsetX, 600);
}

TEST_F(DeviceType, PresetsFillInTheGeometryAndOnlyTheOtherTypeEnablesTheMillimetres) {
  EXPECT_TRUE(slider(1336)->isEnabled());
  EXPECT_TRUE(dlg.findChild<QPushButton*>(QStringLiteral("1307"))->isEnabled());
  auto* combo = dlg.findChild<QComboBox*>(QStringLiteral("1349"));
  EXPECT_EQ(combo->itemText(0), QStringLiteral("長方形 縦型（長辺カメラタイプ）"));
  // Changing the index is enough to run the selection handler. Type 0 locks the millimetre sliders
  // and the centring button but leaves the ROI sliders usable.
  combo->setCurrentIndex(0);
  EXPECT_FALSE(slider(1336)->isEnabled());
  EXPECT_FALSE(dlg.findChild<QPushButton*>(QStringLiteral("1307"))->isEnabled());
  EXPECT_TRUE(slider(1332)->isEnabled()) << "the ROI is always enabled";
  EXPECT_EQ(edit(1337), QStringLiteral("190.0"));
  EXPECT_EQ(edit(1343), QStringLiteral("1124")) << "px + 60";
  EXPECT_EQ(dlg.m_nWidth, 1124);
  EXPECT_EQ(dlg.m_nOffsetX, 830);
  EXPECT_EQ(dlg.m_nOffsetY, 260);
  combo->setCurrentIndex(4);
  EXPECT_TRUE(slider(1336)->isEnabled());
  EXPECT_EQ(dlg.m_nWidth, 1124) << "type 4 changes no value";
}

TEST_F(DeviceType, CentringUsesEvenOffsets) {
  // Horizontally (2592 - 1125) / 2 = 733.5, which goes down to the even 732. The height of 2000
  // exceeds the sensor's 1944, so the vertical offset becomes 0 rather than negative.
  dlg.m_nWidth = 1125;
  dlg.m_nHeight = 2000;
  click(1307);
  EXPECT_EQ(dlg.m_nOffsetX, 732);
  EXPECT_EQ(dlg.m_nOffsetY, 0);
  EXPECT_EQ(edit(1071), QStringLiteral("732"));
}

TEST_F(DeviceType, ApplyWithNothingChangedTouchesNothing) {
  // The dialog still equals the settings, so neither the settings file nor the calibration file is
  // created, no restart is requested and the rotation type 2 survives.
  click(1308);
  deliver();
  EXPECT_FALSE(iniExists());
  EXPECT_FALSE(QFile::exists(calibrationFile()));
  EXPECT_EQ(initCamera, 0);
  EXPECT_EQ(settings.IMAGE_ROTATE_TYPE, 2);
}

TEST_F(DeviceType, ApplyStoresTheGeometryDropsTheCalibrationAndRestartsTheCamera) {
  capture->m_bDistortion = true;
  // Type 1 differs from the stored type 4, so the Apply below has something to store. It also sets
  // the rotation type from 2 back to 0.
  dlg.findChild<QComboBox*>(QStringLiteral("1349"))->setCurrentIndex(1);
  click(1308);
  deliver();
  EXPECT_EQ(initCamera, 1);
  EXPECT_EQ(saved(QStringLiteral("IMAGE"), QStringLiteral("IMAGE_ROTATE_TYPE")), QStringLiteral("0"));
  EXPECT_EQ(saved(QStringLiteral("IMAGE"), QStringLiteral("IMAGING_DEVICE_TYPE")), QStringLiteral("1"));
  EXPECT_EQ(saved(QStringLiteral("BASLER"), QStringLiteral("WIDTH")), QString::number(dlg.m_nWidth));
  EXPECT_EQ(saved(QStringLiteral("BASLER"), QStringLiteral("OFFSET_X")), QStringLiteral("630"));
  EXPECT_EQ(settings.m_baslerParam.m_rcInputImage, QRect(0, 0, dlg.m_nWidth, dlg.m_nHeight));
  EXPECT_EQ(settings.m_baslerParam.m_nMarginLeft, 20);
  QFile calib(calibrationFile());
  ASSERT_TRUE(calib.open(QIODevice::ReadOnly));
  const QByteArray xml = calib.readAll();
  // The calibration file is still written, but without the results of an earlier calibration,
  // which belonged to the old geometry.
  for (const char* node : {"intrinsic", "distortion", "perspective"}) EXPECT_FALSE(xml.contains(node)) << node;
  EXPECT_EQ(capture->m_nFlipMode.load(), -2);
  EXPECT_FALSE(capture->m_bTranspose.load());

  // Applied again unchanged: nothing more.
  click(1308);
  deliver();
  EXPECT_EQ(initCamera, 1);
}

}  // namespace
