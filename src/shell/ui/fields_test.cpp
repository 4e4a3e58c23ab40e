/*
 * Drives the edit, combo and list widgets with simulated mouse and key events and checks where the
 * focus goes, what text is selected and which rows are painted in which colour. The widgets are
 * children of a Dialog that records the commands sent to it, so a test acts on a widget and then
 * compares the whole record. Tests that look at one step clear the record first, since earlier
 * focus or selection changes may have added to it.
 */
#include "shell/ui/kr_edit.h"
#include "shell/ui/kr_list_box.h"
#include "shell/ui/kr_wnd.h"

#include "shell/ui/ui_test_support.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Stands in for the owning window. Commands are kept in arrival order as id and code, so a
// comparison fails on a missing, extra or reordered one.
class Dialog : public QWidget, public KRCommandTarget {
 public:
  Dialog() { resize(600, 400); }
  void OnCommand(int id, int code) override { commands.emplace_back(id, code); }
  std::vector<std::pair<int, int>> commands;
};

struct FieldFixture : mv::WithTestApp, ::testing::Test {
  FieldFixture() {
    dialog.show();
    dialog.activateWindow();
    // Qt gives a widget the keyboard focus only in an active window, so the focus checks depend on
    // this wait.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
  }
  CKREdit* AddEdit(int id, const QString& text) {
    auto* e = new CKREdit(&dialog);
    e->SetDlgCtrlID(id);
    e->setText(text);
    // The id also sets the position: id 1 starts at y 50 and id 2 at y 90, so fields with
    // different ids do not overlap and a click hits the one meant.
    e->setGeometry(10, 10 + 40 * id, 200, 30);
    e->m_bSelectAll = 1;
    e->show();
    return e;
  }
  Dialog dialog;
};

TEST_F(FieldFixture, ATapThatGivesTheFocusSelectsAllAndOneInAFocusedFieldKeepsTheCaret) {
  CKREdit* a = AddEdit(1, QStringLiteral("12345"));
  CKREdit* b = AddEdit(2, QStringLiteral("67890"));
  a->setFocus();
  ASSERT_TRUE(a->hasFocus());
  dialog.commands.clear();

  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 15));
  EXPECT_TRUE(b->hasFocus());
  EXPECT_EQ(b->selectedText(), QStringLiteral("67890"));
  // Focus lost by a, gained by b, with their ids.
  EXPECT_EQ(dialog.commands, (std::vector<std::pair<int, int>>{{1, KR_EN_KILLFOCUS}, {2, KR_EN_SETFOCUS}}));

  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 15));
  EXPECT_TRUE(b->selectedText().isEmpty());

  // The focus moves away first, so the next click gives it to b again, this time with the flag
  // off.
  b->m_bSelectAll = 0;
  a->setFocus();
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 15));
  EXPECT_TRUE(b->selectedText().isEmpty());
}

TEST_F(FieldFixture, TabAndEnterWalkTheFieldsOfTheSameKindAndWrap) {
  CKREdit* first = AddEdit(1, QStringLiteral("one"));
  auto* button = new QPushButton(&dialog);
  button->show();
  auto* combo = new CKRComboBox(&dialog);
  combo->show();
  CKREdit* hidden = AddEdit(2, QStringLiteral("hidden"));
  hidden->hide();
  CKREdit* last = AddEdit(3, QStringLiteral("three"));

  last->setFocus();
  // The button, the combo and the hidden edit were created between these two edits, so reaching
  // the first shows that the walk both wraps and skips them.
  QTest::keyClick(last, Qt::Key_Return);
  EXPECT_TRUE(first->hasFocus());
  EXPECT_EQ(first->selectedText(), QStringLiteral("one"));
  QTest::keyClick(first, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(last->hasFocus());
  QTest::keyClick(last, Qt::Key_Tab);
  EXPECT_TRUE(first->hasFocus());
  QTest::keyClick(first, Qt::Key_Enter, Qt::ShiftModifier);
  EXPECT_TRUE(last->hasFocus());

  // A field alone of its kind keeps the focus and selects its own text.
  combo->addItem(QStringLiteral("combo text"));
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Tab);
  EXPECT_TRUE(combo->hasFocus());
  EXPECT_EQ(combo->lineEdit()->selectedText(), QStringLiteral("combo text"));
  EXPECT_EQ(combo->count(), 1);  // Enter does not add the text as an entry
}

TEST_F(FieldFixture, ATapIntoAComboSelectsItsText) {
  CKREdit* edit = AddEdit(1, QStringLiteral("x"));
  auto* combo = new CKRComboBox(&dialog);
  combo->setGeometry(10, 200, 200, 30);
  combo->setEditText(QStringLiteral("abc"));
  combo->m_bSelectAll = 1;
  combo->show();
  edit->setFocus();
  QTest::mouseClick(combo->lineEdit(), Qt::LeftButton, {}, QPoint(5, 10));
  EXPECT_EQ(combo->lineEdit()->selectedText(), QStringLiteral("abc"));
}

CKRItem Item(const QString& code, int enabled) {
  CKRItem item;
  item.SetItemCode(code);
  item.SetItemName(code);
  item.m_nEnableFlag = enabled;
  return item;
}

struct ListFixture : mv::WithTestApp, ::testing::Test {
  ListFixture() {
    // Rows 0 and 1 get flag 1, rows 2 to 5 get flag 0. Six rows of 40 pixels fill 240 of the 300,
    // which leaves y 290 below the last row.
    for (int i = 0; i < 6; ++i) items.push_back(Item(QString::number(i), i < 2 ? 1 : 0));
    list.SetDlgCtrlID(50);
    list.setGeometry(0, 0, 300, 300);
    list.SetItemHeight(40);
    list.SetItemList(&items);
    dialog.show();
  }
  QPoint RowCentre(int row) { return list.visualItemRect(list.item(row)).center(); }
  Dialog dialog;
  CKRItemList items;
  // Declared last, so destroyed first: it leaves the dialog before the dialog deletes its
  // children, and the items it was given by pointer outlive it.
  CItemListBox list{&dialog};
};

TEST_F(ListFixture, RightPressSelectsAndRightReleaseOnTheSelectionClicks) {
  ASSERT_EQ(list.count(), 6);
  QTest::mousePress(list.viewport(), Qt::RightButton, {}, RowCentre(2));
  EXPECT_EQ(list.currentRow(), 2);
  QTest::mouseRelease(list.viewport(), Qt::RightButton, {}, RowCentre(2));
  EXPECT_EQ(dialog.commands, (std::vector<std::pair<int, int>>{{50, LBN_SELCHANGE}, {50, LBN_KR_RCLICK}}));

  dialog.commands.clear();
  // Row 2 is already current, so this click reports no selection change.
  QTest::mouseClick(list.viewport(), Qt::RightButton, {}, RowCentre(2));
  EXPECT_EQ(dialog.commands, (std::vector<std::pair<int, int>>{{50, LBN_KR_RCLICK}}));

  // Released over another row: nothing; below the rows: nothing.
  dialog.commands.clear();
  QTest::mousePress(list.viewport(), Qt::RightButton, {}, RowCentre(4));
  QTest::mouseRelease(list.viewport(), Qt::RightButton, {}, RowCentre(5));
  QTest::mouseClick(list.viewport(), Qt::RightButton, {}, QPoint(10, 290));
  EXPECT_EQ(dialog.commands, (std::vector<std::pair<int, int>>{{50, LBN_SELCHANGE}}));
  EXPECT_EQ(list.currentRow(), 4);
}

TEST_F(ListFixture, RowsAreStripedAndNonTargetsLightRed) {
  // A selected row is painted in the highlight colour, which would hide the stripes sampled below.
  list.setCurrentRow(-1);
  list.clearSelection();
  const QImage shot = list.viewport()->grab().toImage();
  // Subtracting (3, -2) moves the sample 3 pixels left and 2 down from the corner, inside the row.
  auto background = [&](int row) { return QColor(shot.pixel(list.visualItemRect(list.item(row)).topRight() - QPoint(3, -2))); };
  const QColor base = list.palette().color(QPalette::Base);
  EXPECT_EQ(background(0), base);
  EXPECT_EQ(background(1), QColor(245, 245, 245));
  EXPECT_EQ(background(2), QColor(255, 160, 160));
  EXPECT_EQ(background(3), QColor(255, 153, 153));

  // Row 3 is odd and has flag 0, yet the highlight replaces both its stripe and its red.
  list.setCurrentRow(3);
  const QImage selected = list.viewport()->grab().toImage();
  EXPECT_EQ(QColor(selected.pixel(list.visualItemRect(list.item(3)).topRight() - QPoint(3, -2))),
            list.palette().color(QPalette::Highlight));
}

TEST(ClassListBoxTest, ASelectedEvenRowIsALighterHighlight) {
  // A widget needs the application object first, and this test has no fixture to provide it.
  mv::TestApp();
  CKRItemList items;
  for (int i = 0; i < 3; ++i) items.push_back(Item(QString::number(i), 1));
  CClassListBox list;
  list.SetItemList(&items);
  QPalette p = list.palette();
  p.setColor(QPalette::Highlight, QColor(40, 240, 100));
  list.setPalette(p);
  // Each channel rises by 10 on an even row: 40, 240, 100 becomes 50, 250, 110. Odd rows keep the
  // plain highlight.
  EXPECT_EQ(list.RowColor(0, true), QColor(50, 250, 110));
  EXPECT_EQ(list.RowColor(1, true), QColor(40, 240, 100));
  EXPECT_EQ(list.RowColor(5, false), list.palette().color(QPalette::Base));  // beyond the data
}

}  // namespace
