/*
 * Checks both pick lists without entering their modal loop: the tests call OnInitDialog and show,
 * then press OK or Escape and read result() and m_nIndex. The fixture's box records the error
 * messages instead of waiting for a user.
 */
#include "camera/ui/dlg_dpi.h"

#include "camera/ui/camera_ui_test_support.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

namespace {

class PickLists : public camuitest::DialogFixture {};

QStringList lines(const QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  return out;
}

TEST_F(PickLists, LinesMarkAndSelectTheCurrentEntry) {
  struct Case {
    int current;
    QStringList lines;
  };
  // With -1 no line carries the mark and nothing is selected, although the combo would select its
  // first line by itself.
  const Case cases[] = {
      {1, {"W:640 x H:480", "W:1600 x H:1200  ※"}},
      {-1, {"W:640 x H:480", "W:1600 x H:1200"}},
  };
  for (const Case& c : cases) {
    CDlgDPI dlg;
    dlg.m_arrResolution = {{640, 480}, {1600, 1200}};
    dlg.m_nIndex = c.current;
    dlg.OnInitDialog();
    auto* combo = dlg.findChild<QComboBox*>(QStringLiteral("1238"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(lines(combo), c.lines);
    EXPECT_EQ(combo->currentIndex(), c.current);
  }
  CDlgCamera cam;
  // The empty name in the middle shows that a nameless camera keeps its line and number, so the
  // later indices do not shift.
  cam.m_arrDeviceName = {QStringLiteral("MCM4302"), QString(), QStringLiteral("USB Camera")};
  cam.m_nIndex = 2;
  cam.OnInitDialog();
  EXPECT_EQ(lines(cam.Combo()), (QStringList{"0 : MCM4302", "1 : ×", "2 : USB Camera  ※"}));
  EXPECT_EQ(cam.windowTitle(), QStringLiteral("カメラの選択"));
}

TEST_F(PickLists, OkWithoutAChoiceShowsTheErrorAndStaysOpen) {
  struct Case {
    CDlgPickList* dlg;
    QString text;
  };
  CDlgDPI dpi;
  dpi.m_arrResolution = {{640, 480}};
  CDlgCamera cam;
  cam.m_arrDeviceName = {QStringLiteral("a")};
  // Both dialogs keep the initial index -1, so OK finds no choice. The cases hold pointers because
  // dialogs cannot be copied.
  for (const Case& c : {Case{&dpi, QStringLiteral("解像度を選択してください。")},
                        Case{&cam, QStringLiteral("カメラを選択してください。")}}) {
    // The recorder is shared by both cases; without clearing it the second would count two
    // messages.
    box.shown.clear();
    c.dlg->OnInitDialog();
    c.dlg->show();
    // The OK button is named after IDOK, which is 1.
    QTest::mouseClick(c.dlg->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, c.text);
    EXPECT_EQ(box.shown[0].type, MB_OK | MB_ICONERROR);
    EXPECT_TRUE(c.dlg->isVisible());
    EXPECT_EQ(c.dlg->m_nIndex, -1);
    c.dlg->hide();
  }
}

TEST_F(PickLists, PickingAnEntryReturnsItsIndexAndCancelKeepsIt) {
  CDlgDPI dlg;
  dlg.m_arrResolution = {{640, 480}, {800, 600}, {1600, 1200}};
  dlg.m_nIndex = 1;
  dlg.OnInitDialog();
  dlg.show();
  dlg.OnOK();
  EXPECT_EQ(dlg.result(), IDOK);
  EXPECT_EQ(dlg.m_nIndex, 1) << "the current entry again";

  // The second opening starts from the index stored by the first. Moving the combo to 2 changes
  // the selection alone; Escape never copies it, so m_nIndex stays 1.
  dlg.OnInitDialog();
  dlg.show();
  dlg.Combo()->setCurrentIndex(2);
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_EQ(dlg.result(), IDCANCEL);
  EXPECT_EQ(dlg.m_nIndex, 1);
  EXPECT_TRUE(box.shown.empty());
}

}  // namespace
