/*
 * Drives the two gain panels through their sliders, buttons and keys, and checks the result in
 * four places: the recorded library calls, the parameter set, the text and state of the controls,
 * and the settings file. A slider move is checked right after setValue, while a click that starts
 * a sequence is followed by WaitIdle before its results are read. The call log accumulates, so
 * tests clear it after their preparation and compare just the calls of the step that follows.
 */
#include "camera/ui/dlg_gain_setup.h"
#include "camera/ui/dlg_gain_setup_sub.h"

#include "camera/ui/camera_ui_test_support.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

namespace {

using camuitest::McmPanels;

TEST_F(McmPanels, SlidersApplyAtOnceAndTheCurrentPositionSendsNothing) {
  p()->m_nShutterSpeed = 150;
  p()->m_nGain = 128;
  CDlgGainSetupSub dlg(nullptr);
  open(dlg);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("GainSetup"));
  EXPECT_EQ(ctrl<QLineEdit>(dlg, 1068)->text(), QStringLiteral("7.32"));
  EXPECT_EQ(ctrl<QSlider>(dlg, 1064)->value(), 150);

  // QSlider emits no change signal for a value it already has, so a plain setValue(150) could not
  // show what the panel does. The handler is therefore called directly with 150, past the slider's
  // own filter.
  ctrl<QSlider>(dlg, 1064)->setValue(151);
  ctrl<QSlider>(dlg, 1064)->setValue(150);
  boards().ClearCallLog();
  sim.sleeper.clear();
  dlg.OnSliderChanged(kr_camdlg::McmSlider::Shutter, 150);
  EXPECT_TRUE(boards().CallLog().isEmpty()) << "the value it already has";

  ctrl<QSlider>(dlg, 1065)->setValue(200);
  EXPECT_EQ(boards().CallLog(), QStringList{QStringLiteral("SetGain(0, 200)")});
  // The sleeper was cleared above, so this list proves one pause for the one call, with none left
  // over from the moves to 151 and back.
  EXPECT_EQ(sim.sleeper.pauses(), std::vector<int>{50});
  EXPECT_EQ(p()->m_nGain, 200);
  EXPECT_EQ(boards().Values(0)[mv::McmProperty::Gain], 200);
}

TEST_F(McmPanels, ALibraryErrorShowsOneBoxAndTheFieldKeepsTheTriedValue) {
  CDlgGainSetupSub dlg(nullptr);
  open(dlg);
  boards().InjectFailure(QStringLiteral("SetWhiteBalanceRed"), 55);
  ctrl<QSlider>(dlg, 1039)->setValue(77);
  // The failed call is not rolled back: 77 stays in the parameter set and in the edit field, and
  // the injected code 55 is looked up once for the message.
  ASSERT_EQ(box.shown.size(), 1u);
  EXPECT_EQ(box.shown[0].type, MB_OK | MB_ICONERROR);
  EXPECT_EQ(boards().CallLog().filter(QStringLiteral("ErrMsg")), QStringList{QStringLiteral("ErrMsg(55)")});
  EXPECT_EQ(p()->m_nWhiteBalanceR, 77);
  EXPECT_EQ(ctrl<QLineEdit>(dlg, 1058)->text(), QStringLiteral("77"));
}

TEST_F(McmPanels, ALargerShutterFromTheAdjustmentSitsAtTheSlidersEnd) {
  p()->m_nShutterSpeed = 6144;
  CDlgGainSetupSub dlg(nullptr);
  open(dlg);
  // The slider clamps 6144 to its maximum, 1248. The empty call log below shows that this clamped
  // position is not sent to the camera as if the user had moved the slider.
  EXPECT_EQ(ctrl<QSlider>(dlg, 1064)->value(), 1248);
  EXPECT_EQ(ctrl<QLineEdit>(dlg, 1068)->text(), QStringLiteral("299.83"));
  EXPECT_TRUE(boards().CallLog().isEmpty());
}

TEST_F(McmPanels, EscKeepsTheCameraAndCloseStoresTheCamerasSet) {
  CDlgGainSetupSub dlg(nullptr);
  open(dlg);
  ctrl<QSlider>(dlg, 1065)->setValue(300);
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(boards().Values(0)[mv::McmProperty::Gain], 300) << "the camera keeps the change";
  EXPECT_FALSE(iniExists()) << "nothing stored";

  // The same dialog is shown again, so the gain of 300 left on the camera by the Esc path is what
  // the close button then reads back and stores.
  dlg.Create();
  click(dlg, 1);
  ASSERT_TRUE(dlg.WaitIdle());
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_FALSE(boards().CallLog().filter(QStringLiteral("GetGain")).isEmpty()) << "read from the camera";
  EXPECT_EQ(saved(QStringLiteral("CAMERA_MCM4302"), QStringLiteral("GAIN")), QStringLiteral("300"));
}

TEST_F(McmPanels, ACaptureDeletedUnderThePanelMakesNoCall) {
  CDlgGainSetup full(nullptr);
  CDlgGainSetupSub sub(nullptr);
  open(full);
  open(sub);
  // Both panels are still open when the capture object goes. The log is cleared only afterwards,
  // so calls made during its destruction do not count against the panels.
  capture.reset();
  boards().ClearCallLog();
  ctrl<QSlider>(sub, 1065)->setValue(10);
  ctrl<QSlider>(full, 1055)->setValue(10);
  click(full, 1090);
  click(full, 1099);
  click(sub, 1108);
  EXPECT_FALSE(full.IsBusy());
  EXPECT_TRUE(boards().CallLog().isEmpty());
  // No expectation follows: the test passes if a refresh without a capture object simply returns.
  full.Refresh();
}

TEST_F(McmPanels, SwitchesRunTheirChainsOffTheUserInterfaceThread) {
  p()->m_nWhiteBalanceAuto = 1;
  p()->m_nWhiteBalanceLock = 0;
  // Three different gains, so that a swapped channel would show up in the SetWhiteBalanceRGB entry
  // below.
  p()->m_nWhiteBalanceR = 10;
  p()->m_nWhiteBalanceG = 20;
  p()->m_nWhiteBalanceB = 30;
  CDlgGainSetup dlg(nullptr);
  dlg.m_nBoardNo = 0;
  open(dlg);
  EXPECT_EQ(ctrl<QLabel>(dlg, 1067)->text(), QStringLiteral("Device No. 1"));
  EXPECT_FALSE(ctrl<QSlider>(dlg, 1039)->isEnabled());
  click(dlg, 1053);
  ASSERT_TRUE(dlg.WaitIdle());
  EXPECT_TRUE(dlg.isEnabled());
  // The whole list is compared, so the order counts too: lock on, automatic off, pattern, and the
  // three gains last.
  EXPECT_EQ(boards().CallLog(),
            (QStringList{"SetWhiteBalanceLock(0, 1)", "SetWhiteBalanceAuto(0, 0)", "SetWhiteBalancePattern(0, 0)",
                         "SetWhiteBalanceRGB(0, 10, 20, 30)"}));
  EXPECT_TRUE(ctrl<QSlider>(dlg, 1039)->isEnabled()) << "refreshed: the manual gains are enabled";
  EXPECT_TRUE(ctrl<QRadioButton>(dlg, 1048)->isChecked());

  // A preset whose call fails still shows its gains.
  boards().ClearCallLog();
  boards().InjectFailure(QStringLiteral("SetWhiteBalancePattern"), 60);
  click(dlg, 1050);
  ASSERT_TRUE(dlg.WaitIdle());
  // The count covers the whole test, so it also shows that the earlier switch to manual raised no
  // box.
  EXPECT_EQ(box.shown.size(), 1u);
  EXPECT_EQ(ctrl<QLineEdit>(dlg, 1058)->text(), QStringLiteral("128"));
  EXPECT_EQ(ctrl<QLineEdit>(dlg, 1060)->text(), QStringLiteral("58"));

  // Frame auto off turns automatic exposure on.
  p()->m_nExposureFpsFix = 1;
  p()->m_nExposureAuto = 0;
  p()->m_nExposureLock = 0;
  // The fields were written behind the panel's back; the refresh brings the controls in line with
  // them before the click.
  dlg.Refresh();
  boards().ClearCallLog();
  click(dlg, 1062);
  ASSERT_TRUE(dlg.WaitIdle());
  EXPECT_EQ(boards().CallLog(), (QStringList{"SetFrameRateFix(0, 0)", "SetAutoExposure(0, 1)"}));
  EXPECT_TRUE(ctrl<QCheckBox>(dlg, 1061)->isChecked());
  EXPECT_FALSE(ctrl<QSlider>(dlg, 1064)->isEnabled()) << "shutter follows automatic exposure";

  boards().ClearCallLog();
  click(dlg, 1088);
  ASSERT_TRUE(dlg.WaitIdle());
  EXPECT_EQ(boards().CallLog(), QStringList{QStringLiteral("SetFrameRateCtrl(0, 2, 3)")});
  EXPECT_EQ(p()->m_nFpsC, 3);
}

TEST_F(McmPanels, CloseStoresTheReferenceValueWithTheSet) {
  CDlgGainSetup dlg(nullptr);
  dlg.m_nReferenceValue = 73;
  open(dlg);
  EXPECT_EQ(ctrl<QLineEdit>(dlg, 1098)->text(), QStringLiteral("73"));
  ctrl<QSlider>(dlg, 1066)->setValue(80);
  EXPECT_TRUE(boards().CallLog().isEmpty()) << "the reference value has no camera call";
  ctrl<QSlider>(dlg, 1055)->setValue(99);
  // Esc stores nothing, yet the moved reference value of 80 survives in the dialog object, and the
  // close after the second Create writes it along with the camera's saturation of 99.
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_FALSE(iniExists());
  EXPECT_EQ(boards().Values(0)[mv::McmProperty::Saturation], 99);
  dlg.Create();
  click(dlg, 1);
  ASSERT_TRUE(dlg.WaitIdle());
  EXPECT_EQ(saved(QStringLiteral("IMAGE"), QStringLiteral("TARGET_CHESSBOARD_COLOR")), QStringLiteral("80"));
  EXPECT_EQ(saved(QStringLiteral("CAMERA_MCM4302"), QStringLiteral("SATURATION")), QStringLiteral("99"));
}

}  // namespace
