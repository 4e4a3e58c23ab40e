/*
 * Drives the Basler dialog against the simulated camera and checks the controls, the camera's
 * write log, the settings with their file, and the recorded message boxes. The fixture opens a
 * capture and gives the settings the same parameter set, so a dialog starts with nothing to save.
 * Values meant for the dialog go into the capture's set before open(), which copies them, and an
 * answer is queued before the action that asks.
 */
#include "camera/ui/dlg_basler_camera_setup.h"

#include "camera/basler_sim.h"
#include "camera/ui/camera_ui_test_support.h"
#include "foundation/camera_node_map.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace {

// dlg is declared after capture and so is destroyed first, while the capture it was given still
// exists. The logs are cleared last in the constructor, so that opening the camera does not count
// as a write of the dialog.
class BaslerSetup : public camuitest::DialogFixture {
 protected:
  BaslerSetup() {
    capture = openSmallBasler();
    settings.CAMERA_TYPE = KR_CAMERA_TYPE_BASLER;
    settings.m_baslerParam = *capture->BaslerParam();
    sim.devices.Basler().ClearWriteLog();
    sim.sleeper.clear();
  }
  CCapParamBasler* p() { return capture->BaslerParam(); }
  void open() {
    dlg.SetCapture(capture.get());
    dlg.m_pSettings = &settings;
    dlg.OnInitDialog();
    dlg.show();
  }
  void click(int id) { QTest::mouseClick(dlg.findChild<QPushButton*>(QString::number(id)), Qt::LeftButton); }
  QString edit(int id) { return dlg.findChild<QLineEdit*>(QString::number(id))->text(); }
  QSlider* slider(int id) { return dlg.findChild<QSlider*>(QString::number(id)); }
  QStringList writes() { return sim.devices.Basler().WriteLog(); }

  std::unique_ptr<CKRCapture> capture;
  CDlgBaslerCameraSetup dlg;
};

// Each case runs into a bound: 22.9 up stops at 23.00, 1.01 down at 1.00, and the exposures 500
// and 900 both drop to 35. The second shot's row must leave the write log empty.
TEST_F(BaslerSetup, ButtonsStepWithinTheirBoundsAndWriteTheCamera) {
  p()->m_dGain = 22.9;
  p()->m_dBalanceRatioR = 1.01;
  p()->m_dExposureTime = 500;
  p()->m_dDualShotExposureTime = 900;
  open();
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("BaslerCameraSetup"));
  EXPECT_EQ(slider(1065)->value(), 2290);
  EXPECT_EQ(slider(1328)->maximum(), 8000000);
  struct Case {
    int button;
    int edit;
    QString text;
    QStringList written;
  };
  const Case cases[] = {
      {1356, 1069, "23.00", {"Gain=23"}},
      {1357, 1325, "1.00", {"BalanceRatioSelector=Red", "BalanceRatio=1"}},
      {1363, 1329, "35", {"ExposureTime=35"}},
      {1366, 1334, "35", {}},
  };
  for (const Case& c : cases) {
    sim.devices.Basler().ClearWriteLog();
    click(c.button);
    EXPECT_EQ(edit(c.edit), c.text) << c.button;
    EXPECT_EQ(writes(), c.written) << c.button;
  }
  EXPECT_DOUBLE_EQ(dlg.WorkingCopy().m_dDualShotExposureTime, 35.0);
  EXPECT_EQ(slider(1322)->value(), 100000);
}

// The selector turns read-only after open(), which takes effect because the dialog asks for access
// at each ratio change. Slider and button of G must both leave copy, text and camera alone, while
// gain needs no selector and still writes.
TEST_F(BaslerSetup, ARatioNeedsAWritableSelector) {
  open();
  mv::BaslerSimDevice device;
  device.selectorAccess = mv::NodeAccess::ReadOnly;
  sim.devices.Basler().SetDevice(device);
  const double before = dlg.WorkingCopy().m_dBalanceRatioG;
  const QString text = edit(1326);
  slider(1323)->setValue(slider(1323)->value() + 5000);
  click(1360);
  EXPECT_DOUBLE_EQ(dlg.WorkingCopy().m_dBalanceRatioG, before);
  EXPECT_EQ(edit(1326), text);
  EXPECT_TRUE(writes().isEmpty());
  slider(1065)->setValue(1000);
  EXPECT_EQ(edit(1069), QStringLiteral("10.00"));
  EXPECT_EQ(writes(), QStringList{QStringLiteral("Gain=10")});
}

// The second-shot exposure serves as the change because it stays in the working copy until saved.
// A Yes also puts it into the capture's set, so each case copies *p() into the settings again to
// start equal. The file is removed first; its existence then shows whether this case stored.
TEST_F(BaslerSetup, ClosingAsksOnlyWhenTheSettingsDifferFromTheCopy) {
  struct Case {
    bool changeDual;
    int answer;  // 0: no box expected
    bool endsDialog;
    bool stored;
  };
  const Case cases[] = {
      {false, 0, true, false},
      {true, IDYES, true, true},
      {true, IDNO, true, false},
      {true, IDCANCEL, false, false},
  };
  for (const Case& c : cases) {
    QFile::remove(settings.GetIniPath());
    settings.m_baslerParam = *p();
    box.shown.clear();
    CDlgBaslerCameraSetup d;
    d.SetCapture(capture.get());
    d.m_pSettings = &settings;
    d.OnInitDialog();
    d.show();
    if (c.changeDual) d.OnStep(CDlgBaslerCameraSetup::kDualExposure, +1);
    if (c.answer != 0) box.QueueAnswer(c.answer);
    d.OnOK();
    ASSERT_EQ(box.shown.size(), c.answer != 0 ? 1u : 0u) << c.answer;
    if (c.answer != 0) {
      EXPECT_EQ(box.shown[0].text, QStringLiteral("カメラパラメータを保存しますか？"));
      EXPECT_EQ(box.shown[0].type, MB_YESNOCANCEL | MB_ICONQUESTION);
    }
    EXPECT_EQ(d.isVisible(), !c.endsDialog) << c.answer;
    EXPECT_EQ(iniExists(), c.stored) << c.answer;
    if (c.stored) {
      EXPECT_DOUBLE_EQ(saved(QStringLiteral("BASLER"), QStringLiteral("DUAL_SHOT_EXPOSURE_TIME")).toDouble(),
                       d.WorkingCopy().m_dDualShotExposureTime);
    }
    // The Cancel case is still open here; hide() takes it away without a close event, which would
    // ask again.
    d.hide();
  }
}

TEST_F(BaslerSetup, OneShotWhiteBalanceRunsOffTheUserInterfaceThreadAndReadsTheRatios) {
  open();
  click(1331);
  EXPECT_FALSE(dlg.isEnabled());
  ASSERT_TRUE(dlg.WaitIdle());
  EXPECT_TRUE(dlg.isEnabled());
  EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("オートホワイトバランスを完了しました")});
  EXPECT_EQ(sim.sleeper.pauses(), (std::vector<int>{1000, 1000}));
  // BalanceRatio reads the selected channel, so Red is selected before the value is compared.
  auto nodes = capture->NodeMap();
  double red = 0;
  ASSERT_TRUE(nodes->setEnum(QStringLiteral("BalanceRatioSelector"), QStringLiteral("Red")));
  ASSERT_TRUE(nodes->getFloat(QStringLiteral("BalanceRatio"), red));
  EXPECT_DOUBLE_EQ(dlg.WorkingCopy().m_dBalanceRatioR, red);
  EXPECT_EQ(edit(1325), QString::number(red, 'f', 2));
}

// The order matters: the slider puts gain 12 into the camera before writes are refused, and as
// OnSave reads the camera, the second try stores 12.0.
TEST_F(BaslerSetup, AFailedCameraWriteStoresNothingAndSaysSo) {
  open();
  slider(1065)->setValue(1200);
  const CCapParamBasler before = settings.m_baslerParam;
  sim.devices.Basler().RefuseWrites(QStringLiteral("Gain"));
  click(1330);
  EXPECT_TRUE(settings.m_baslerParam == before);
  EXPECT_FALSE(iniExists());
  ASSERT_EQ(box.shown.size(), 1u);
  EXPECT_EQ(box.shown[0].type, MB_OK | MB_ICONERROR);

  sim.devices.Basler().RefuseWrites(QStringLiteral("Gain"), false);
  box.shown.clear();
  click(1330);
  EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("カメラパラメータを保存しました")});
  EXPECT_DOUBLE_EQ(saved(QStringLiteral("BASLER"), QStringLiteral("GAIN")).toDouble(), 12.0);
}

// Cancel must leave the 2.0 and write no file; OK must bring 1.0 to the settings, the file and the
// capture's set.
TEST_F(BaslerSetup, ResettingTheColourNormalisationAsksFirst) {
  open();
  settings.m_baslerParam.m_dNormalizeImageColorParamAR = 2.0;
  box.QueueAnswer(IDCANCEL);
  click(1365);
  EXPECT_DOUBLE_EQ(settings.m_baslerParam.m_dNormalizeImageColorParamAR, 2.0);
  EXPECT_FALSE(iniExists());
  box.QueueAnswer(IDOK);
  click(1365);
  EXPECT_EQ(box.shown.back().text, QStringLiteral("画像の補正パラメータを初期化しますか？"));
  EXPECT_DOUBLE_EQ(settings.m_baslerParam.m_dNormalizeImageColorParamAR, 1.0);
  EXPECT_DOUBLE_EQ(saved(QStringLiteral("BASLER"), QStringLiteral("NORMALIZE_IMAGE_COLOR_PARAM_A_R")).toDouble(), 1.0);
  EXPECT_DOUBLE_EQ(p()->m_dNormalizeImageColorParamAR, 1.0);
}

// The fixture's capture exists but is not handed to the dialog. OnStep and OnAutoWhiteBalance
// return early, and SaveOnClose skips its comparison, so no box appears.
TEST_F(BaslerSetup, WithoutACaptureNothingActsAndClosingDoesNotAsk) {
  dlg.m_pSettings = &settings;
  dlg.OnInitDialog();
  dlg.show();
  click(1356);
  click(1331);
  EXPECT_FALSE(dlg.IsBusy());
  dlg.OnOK();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(box.shown.empty());
  EXPECT_TRUE(writes().isEmpty());
}

}  // namespace
