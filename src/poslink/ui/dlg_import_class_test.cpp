/*
 * Drives the class selection dialog with simulated mouse clicks and checks the selection, the
 * caption and the result. The fixture shows the dialog over three departments, of which the second
 * comes chosen, and puts a recorder in place of the global message box while a test runs.
 * Selected() reads the list widget as it stands, whereas m_arrSelectedItem is the result that OK
 * hands over, so the tests can tell the two apart. The last test builds its own dialog with no
 * list at all.
 */
#include "poslink/ui/dlg_import_class.h"

#include "shell/ui/kr_list_box.h"
#include "shell/ui/ui_test_support.h"

#include "model/item.h"
#include "shell/seam_doubles.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

CKRItem Department(const char* code, const char* name, int chosen) {
  CKRItem item;
  item.m_strItemCode = QString::fromUtf8(code);
  item.m_strItemName = QString::fromUtf8(name);
  item.m_nEnableFlag = chosen;
  return item;
}

class ImportClassDialogTest : public ::testing::Test, public mv::WithTestApp {
 protected:
  // The list pointer and the row height are set before show(), because the first show fills the
  // rows and does so just once.
  void SetUp() override {
    mv::setMessageBox(&box_);
    classes_.push_back(Department("10", "食パン", 0));
    classes_.push_back(Department("20", "菓子&パン", 1));
    classes_.push_back(Department("30", "惣菜", 0));
    dialog_.m_pClassList = &classes_;
    dialog_.m_lstItems->SetItemHeight(32);
    dialog_.show();
  }
  void TearDown() override { mv::setMessageBox(nullptr); }

  // Walks the rows from top to bottom, so the result is ascending whatever order the clicks came
  // in.
  std::vector<int> Selected() const {
    std::vector<int> rows;
    for (int row = 0; row < dialog_.m_lstItems->count(); ++row) {
      if (dialog_.m_lstItems->item(row)->isSelected()) rows.push_back(row);
    }
    return rows;
  }
  QString Caption(int selected, int all) const {
    return QStringLiteral("対象とする部門を選択してください （選択：%1 / 全体：%2）").arg(selected).arg(all);
  }
  // visualItemRect() gives viewport coordinates, so the click must go to the viewport and not to
  // the list widget itself.
  void ClickRow(int row) {
    const QRect rect = dialog_.m_lstItems->visualItemRect(dialog_.m_lstItems->item(row));
    QTest::mouseClick(dialog_.m_lstItems->viewport(), Qt::LeftButton, {}, rect.center());
  }
  void Click(int id) { QTest::mouseClick(dialog_.findChild<QPushButton*>(QString::number(id)), Qt::LeftButton); }

  mv::RecordingMessageBox box_;
  // Declared before dialog_ and so destroyed after it: the dialog holds a plain pointer to this
  // list.
  CKRItemList classes_;
  CDlgImportClass dialog_;
};

TEST_F(ImportClassDialogTest, OpensWithTheChosenRowsAndCountsThem) {
  EXPECT_EQ(dialog_.windowTitle(), QStringLiteral("対象とする部門を選択してください （選択：1 / 全体：3）"));
  EXPECT_EQ(Selected(), std::vector<int>{1});
  // Names as they are: Qt shows "&" itself, so nothing is doubled.
  EXPECT_EQ(dialog_.m_lstItems->item(1)->text(), QStringLiteral("20 菓子&パン"));
  EXPECT_EQ(dialog_.m_lstItems->sizeHintForRow(0), 32);
  EXPECT_EQ(dialog_.m_lstItems->objectName(), QStringLiteral("1020"));

  // Clicks add and remove single rows; the caption follows.
  ClickRow(2);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 2}));
  EXPECT_EQ(dialog_.windowTitle(), Caption(2, 3));
  ClickRow(1);
  EXPECT_EQ(Selected(), std::vector<int>{2});
  EXPECT_EQ(dialog_.windowTitle(), Caption(1, 3));
}

TEST_F(ImportClassDialogTest, SelectAllSelectsThenClearsWhateverWasChosen) {
  Click(IDC_IMPORT_CLASS_SELECT_ALL);
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(dialog_.windowTitle(), Caption(3, 3));
  ClickRow(0);  // the user's choice in between does not change the next click
  Click(IDC_IMPORT_CLASS_SELECT_ALL);
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(dialog_.windowTitle(), Caption(0, 3));
  Click(IDC_IMPORT_CLASS_SELECT_ALL);
  EXPECT_EQ(Selected().size(), 3u);
}

TEST_F(ImportClassDialogTest, OkNeedsASelection) {
  // The first click selects all three rows and the second clears them, including row 1 that came
  // chosen, so OK meets an empty selection.
  Click(IDC_IMPORT_CLASS_SELECT_ALL);
  Click(IDC_IMPORT_CLASS_SELECT_ALL);
  Click(1);
  ASSERT_EQ(box_.shown.size(), 1u);
  EXPECT_EQ(box_.shown[0].text, QStringLiteral("部門を選択してください。"));
  EXPECT_EQ(box_.shown[0].type, MB_OK | MB_ICONINFORMATION);
  EXPECT_TRUE(dialog_.isVisible());
  EXPECT_TRUE(dialog_.m_arrSelectedItem.empty());

  // Row 2 is clicked before row 0, yet the result below is {0, 2}: it follows the list, not the
  // clicks.
  ClickRow(2);
  ClickRow(0);
  Click(1);
  EXPECT_FALSE(dialog_.isVisible());
  EXPECT_EQ(dialog_.result(), QDialog::Accepted);
  EXPECT_EQ(dialog_.m_arrSelectedItem, (std::vector<int>{0, 2}));
  EXPECT_EQ(box_.shown.size(), 1u);
}

TEST_F(ImportClassDialogTest, CancelReturnsNoSelection) {
  // Row 0 joins the preselected row 1, so two rows are selected when Cancel is clicked, and still
  // none may reach the result.
  ClickRow(0);
  Click(2);
  EXPECT_EQ(dialog_.result(), QDialog::Rejected);
  EXPECT_TRUE(dialog_.m_arrSelectedItem.empty());
  EXPECT_TRUE(box_.shown.empty());
}

TEST(ImportClassDialog, WithoutAListShowsNoRows) {
  mv::TestApp();
  CDlgImportClass dialog;
  EXPECT_EQ(dialog.m_lstItems->GetItemHeight(), 100);
  dialog.show();
  EXPECT_EQ(dialog.m_lstItems->count(), 0);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("対象とする部門を選択してください （選択：0 / 全体：0）"));
}

}  // namespace
