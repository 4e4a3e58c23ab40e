/*
 * Drives the recognition, learning and feature string dialogs by calling their methods directly
 * and finding widgets by id. The fixture saves a fresh store and keeps the bytes of its ini file,
 * so that a test can tell whether a dialog wrote to it. Message boxes are checked through box and
 * closing notices through posted.
 */
#include "learningtools/ui/dlg_learning.h"
#include "learningtools/ui/dlg_recog.h"
#include "learningtools/ui/lt_ui_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>

namespace {

class RecogLearningDialogs : public lttest::DialogFixture {
 protected:
  void SetUp() override {
    settings = std::make_unique<CKRSettings>(0);
    ASSERT_TRUE(settings->Save());
    iniBefore = lttest::ReadAll(settings->GetIniPath());
  }
  std::unique_ptr<CKRSettings> settings;
  QByteArray iniBefore;
};

TEST_F(RecogLearningDialogs, RecogInitThenCancelLeavesTheIniAndPosts) {
  settings->m_learnParam.HIGH_RELIABILITY_RATE = 2.3;
  settings->m_learnParam.LEARNING_DATA_TYPE = 31;
  ASSERT_TRUE(settings->Save());
  // Read again because the Save above changed the file that SetUp had read.
  iniBefore = lttest::ReadAll(settings->GetIniPath());
  // The cancel pass runs first, so the OK pass starts from an unchanged store and finds the slider
  // at 23 again.
  for (bool ok : {false, true}) {
    CDlgRecog dlg;
    dlg.m_nNotifyTarget = receiver;
    dlg.m_nNotifyFlags = 3;
    dlg.SetIniFile(settings.get());
    // The slider counts in tenths: 2.3 shows as 23, the default set gives 15, and 18 is stored as
    // 1.8.
    EXPECT_EQ(dlg.findChild<QSlider*>("1069")->value(), 23);
    EXPECT_EQ(dlg.findChild<QLabel*>("1070")->text(), "2.3");
    EXPECT_TRUE(dlg.TypeBox(1196)->isChecked());
    EXPECT_FALSE(dlg.TypeBox(IDC_RECOG_TYPE_ALL)->isChecked());
    if (!ok) {
      dlg.OnBnClickedBtnInit();
      EXPECT_EQ(dlg.findChild<QSlider*>("1069")->value(), 15);
      dlg.OnCancel();
      EXPECT_EQ(lttest::ReadAll(settings->GetIniPath()), iniBefore);
    } else {
      dlg.findChild<QSlider*>("1069")->setValue(18);
      dlg.TypeBox(IDC_RECOG_TYPE_ALL)->setChecked(true);
      dlg.OnOK();
      EXPECT_DOUBLE_EQ(settings->m_learnParam.HIGH_RELIABILITY_RATE, 1.8);
      EXPECT_EQ(settings->m_learnParam.LEARNING_DATA_TYPE, 255);
      EXPECT_NE(lttest::ReadAll(settings->GetIniPath()), iniBefore);
    }
  }
  Pump();
  // Both passes post their flags value 3 once, whether they end by cancel or by OK.
  EXPECT_EQ(posted, (std::vector<int>{3, 3}));
}

TEST_F(RecogLearningDialogs, LearningRefusesNoMarkAndModalUseWritesNoIni) {
  CDlgLearning dlg;
  dlg.m_param = settings->m_learnParam;
  dlg.UpdateFeatureCountEach();
  dlg.UpdateControlDisp();
  for (int i = 0; i < dlg.FeatureList()->count(); ++i) dlg.FeatureList()->item(i)->setCheckState(Qt::Unchecked);
  dlg.OnOK();
  // The refused OK never reaches done, so the result is still 0.
  EXPECT_EQ(dlg.result(), 0);
  ASSERT_EQ(box.shown.size(), 1u);
  EXPECT_EQ(box.shown[0].text, "学習する特徴量を設定してください。");
  dlg.OnBnClickedBtnSetup();
  EXPECT_EQ(box.shown.size(), 2u);

  dlg.FeatureList()->item(0)->setCheckState(Qt::Checked);
  dlg.Combo(1039)->setCurrentIndex(2);  // region count 5: texts change, marks stay
  EXPECT_EQ(dlg.m_param.REGION_COUNT, 5);
  EXPECT_TRUE(dlg.FeatureList()->item(FEATURE_KIND_AVE_SDV_REGION)->text().endsWith("(30)"));
  EXPECT_EQ(dlg.FeatureList()->item(0)->checkState(), Qt::Checked);
  // Only kind 0 is marked, so the total must equal its dimension count alone.
  EXPECT_EQ(dlg.TotalText()->text(), QStringLiteral("合計 %1").arg(dlg.m_param.m_featureKinds[0].dims));
  dlg.OnOK();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.m_param.GetFeatureSwitchText(), "10000000000000");
  EXPECT_EQ(lttest::ReadAll(settings->GetIniPath()), iniBefore);  // modal use: no store
}

TEST_F(RecogLearningDialogs, FeatureStringDialog) {
  CDlgLearningFeature dlg;
  dlg.OnInitDialog();
  EXPECT_EQ(dlg.Edit()->text().size(), 14);
  dlg.Edit()->setText("11a");
  dlg.OnOK();
  EXPECT_EQ(box.shown.back().text, "特徴量は 14 桁で入力してください。");
  // The length decides, not the characters: three are refused, fourteen pass, and the letter in
  // third place comes out as a switch that is on.
  dlg.Edit()->setText("11a00000000000");
  dlg.OnOK();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.m_param.GetFeatureSwitchText(), "11100000000000");
}

}  // namespace
