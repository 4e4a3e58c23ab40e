/*
 * Presses the panel's buttons by id and checks its public fields and labels. No main screen is
 * involved, so the tests fill the means and call UpdateControlDisp themselves.
 */
#include "camera/ui/dlg_color.h"

#include "camera/ui/camera_ui_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

class ColourPanel : public camuitest::DialogFixture {
 protected:
  void click(int id) { QTest::mouseClick(dlg.findChild<QPushButton*>(QString::number(id)), Qt::LeftButton); }
  QString label(int id) { return dlg.findChild<QLabel*>(QString::number(id))->text(); }
  CDlgColor dlg{nullptr};
};

TEST_F(ColourPanel, TheBoxSizeStaysWithinItsBounds) {
  dlg.show();
  // Six presses take the half size from 40 down to the lower limit of 10.
  for (int i = 0; i < 6; ++i) click(1287);
  EXPECT_EQ(dlg.m_nCursorSize, 10);
  click(1287);
  EXPECT_EQ(dlg.m_nCursorSize, 10) << "a seventh press changes nothing";
  // More presses than the way from 10 to 200 needs, so the upper limit is tested as well.
  for (int i = 0; i < 60; ++i) click(1286);
  EXPECT_EQ(dlg.m_nCursorSize, 200);
  // Two moves left give -20, so one move is 10 pixels.
  click(1282);
  click(1282);
  click(1284);
  EXPECT_EQ(dlg.m_nCursorOffsetX, -20);
  EXPECT_EQ(dlg.m_nCursorOffsetY, 10) << "down is plus";
  click(1306);
  EXPECT_EQ(dlg.m_nCursorSize, 40);
  EXPECT_EQ(dlg.m_nCursorOffsetX, 0);
}

TEST_F(ColourPanel, TheColourSpaceCycleRelabelsAtOnce) {
  // Channels 0 and 2 get different means, so the label of the first row reveals which channel it
  // reads: 3.0 in RGB, 1.0 in HSV.
  dlg.m_dMean[0] = 1.0;
  dlg.m_dMean[2] = 3.0;
  dlg.UpdateControlDisp();
  EXPECT_EQ(label(1288), QStringLiteral("3.0")) << "the R row shows the image's channel 2";
  click(1295);
  EXPECT_EQ(dlg.m_nColorType, 0);
  EXPECT_EQ(dlg.findChild<QPushButton*>(QStringLiteral("1295"))->text(), QStringLiteral("HSV"));
  EXPECT_EQ(label(1334) + label(1335) + label(1336), QStringLiteral("HSV"));
  EXPECT_EQ(label(1288), QStringLiteral("3.0")) << "the numbers wait for the next computation";
  dlg.UpdateControlDisp();
  EXPECT_EQ(label(1288), QStringLiteral("1.0"));
  // The type runs 2, 0, 1 and back to 2 with the three presses.
  click(1295);
  EXPECT_EQ(label(1334) + label(1335) + label(1336), QStringLiteral("Lab"));
  click(1295);
  EXPECT_EQ(dlg.findChild<QPushButton*>(QStringLiteral("1295"))->text(), QStringLiteral("RGB"));
}

TEST_F(ColourPanel, EnterKeepsThePanelAndEscHidesIt) {
  dlg.show();
  // Return ends in OnOK, which closes nothing; Escape ends in OnCancel, which hides the panel.
  QTest::keyClick(&dlg, Qt::Key_Return);
  EXPECT_TRUE(dlg.isVisible());
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_FALSE(dlg.isVisible());
}

}  // namespace
