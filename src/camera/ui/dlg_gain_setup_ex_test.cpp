/*
 * Drives the brightness dialog through its real widgets and checks the value, the text and the
 * result code. One case covers opening and closing without a move, the other covers both ends of
 * the scale and Esc.
 */
#include "camera/ui/dlg_gain_setup_ex.h"

#include "camera/ui/camera_ui_test_support.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace {

class BrightnessDialog : public camuitest::DialogFixture {};

TEST_F(BrightnessDialog, OpensAtTheStepAndOkKeepsAnUnmovedValue) {
  CDlgGainSetupEx dlg;
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("明るさの調整"));
  // Deliberately off the scale of fives: it opens at position 10, yet must not be rounded to 70.
  dlg.m_nValue = 73;
  dlg.OnInitDialog();
  EXPECT_EQ(dlg.Slider()->value(), 10);
  EXPECT_EQ(dlg.Edit()->text(), QStringLiteral("+0"));
  dlg.show();
  QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), IDOK);
  EXPECT_EQ(dlg.m_nValue, 73);
}

TEST_F(BrightnessDialog, TheScaleRunsFrom20To120AndEscCancels) {
  CDlgGainSetupEx dlg;
  dlg.m_nValue = 70;
  dlg.OnInitDialog();
  dlg.show();
  // Moving from 10 to 0 emits valueChanged, so this runs OnHScroll.
  dlg.findChild<QSlider*>(QStringLiteral("1066"))->setValue(0);
  EXPECT_EQ(dlg.m_nValue, 20);
  EXPECT_EQ(dlg.findChild<QLineEdit*>(QStringLiteral("1098"))->text(), QStringLiteral("-10"));
  dlg.Slider()->setValue(20);
  EXPECT_EQ(dlg.m_nValue, 120);
  EXPECT_EQ(dlg.Edit()->text(), QStringLiteral("+10"));
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_EQ(dlg.result(), IDCANCEL) << "the opener stores nothing";
}

}  // namespace
