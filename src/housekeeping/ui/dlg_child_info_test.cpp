/*
 * Drives the child dialogs mostly without showing them: a test fills the table, calls OnInitDialog
 * by hand, then clicks buttons or moves the list row and compares widgets with the table. Message
 * boxes go to a recorder that also supplies queued answers, and sub-dialogs are answered by
 * overriding the virtual methods that run them. One test runs the real modal loop to check what
 * the caller gets back.
 */
#include "housekeeping/ui/dlg_child_info.h"
#include "housekeeping/ui/dlg_sync_type.h"

#include "shell/seam_doubles.h"
#include "shell/ui/ui_test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The child count dialog answered with a chosen entry (-1: Cancel).
class ScriptedChildInfo : public CDlgChildInfo {
 public:
  int countChoice = -1;

 protected:
  // Goes through the dialog's own steps without a modal loop: fill the combo, note what it
  // preselects, then choose and confirm. The index chosen is the count, as the entries start at 0.
  int RunChildCountDialog(CDlgChildCount& dialog) override {
    dialog.OnInitDialog();
    shownCount = dialog.Combo()->currentText();
    if (countChoice < 0) return QDialog::Rejected;
    dialog.Combo()->setCurrentIndex(countChoice);
    dialog.OnOK();
    return dialog.result();
  }

 public:
  // What the combo showed on opening, before the scripted choice.
  QString shownCount;
};

// Builds each child's values from its code, so a test can tell whose data it sees: code 3 gets
// //child3/KRClientData, pw3 and the date 20240303. One-digit codes keep the date at eight digits.
KRChildTable Children(const QStringList& codes) {
  KRChildTable t;
  for (const QString& code : codes) {
    KRChildEntry e;
    e.terminalCode = code;
    e.path = "//child" + code + "/KRClientData";
    e.password = "pw" + code;
    e.lastRecogSyncDate = "2024030" + code;
    t.children.push_back(e);
  }
  return t;
}

// Installs the recording message box for each test and takes it out in TearDown, before the member
// boxes_ is destroyed.
class ChildInfoDialog : public ::testing::Test, public mv::WithTestApp {
 protected:
  void SetUp() override { mv::setMessageBox(&boxes_); }
  void TearDown() override { mv::setMessageBox(nullptr); }
  // The dialog is never shown here, so the work its first show would do is started directly.
  void Open(const QStringList& codes) {
    dlg_.m_children = Children(codes);
    dlg_.OnInitDialog();
  }
  QStringList Entries() const {
    QStringList texts;
    for (int i = 0; i < dlg_.List()->count(); ++i) texts << dlg_.List()->item(i)->text();
    return texts;
  }
  QString Code() const { return dlg_.Edit(IDC_CHILD_CODE)->text(); }

  mv::RecordingMessageBox boxes_;
  ScriptedChildInfo dlg_;
};

TEST_F(ChildInfoDialog, OpensOnTheFirstChildOrEmptyAndDisabled) {
  Open({"3", "7"});
  EXPECT_EQ(Entries(), QStringList({"子機[3]", "子機[7]"}));
  EXPECT_EQ(dlg_.List()->currentRow(), 0);
  EXPECT_EQ(Code(), "3");
  EXPECT_EQ(dlg_.Edit(IDC_CHILD_FOLDER)->text(), "//child3/KRClientData");
  EXPECT_EQ(dlg_.Edit(IDC_CHILD_PASSWORD)->echoMode(), QLineEdit::Password);
  // isHidden tells an explicitly hidden widget from one whose dialog is merely not shown yet;
  // isVisible would be false for both.
  EXPECT_TRUE(dlg_.Edit(IDC_CHILD_PASSWORD)->isHidden());
  EXPECT_TRUE(dlg_.Button(IDC_CHILD_COUNT_BUTTON)->isHidden());
  EXPECT_FALSE(dlg_.Button(IDC_CHILD_CHECK)->isHidden());

  ScriptedChildInfo none;
  none.OnInitDialog();
  EXPECT_EQ(none.List()->count(), 0);
  EXPECT_FALSE(none.Edit(IDC_CHILD_CODE)->isEnabled());
  EXPECT_FALSE(none.Edit(IDC_CHILD_FOLDER)->isEnabled());
  EXPECT_TRUE(none.Edit(IDC_CHILD_CODE)->text().isEmpty());
}

TEST_F(ChildInfoDialog, AddTakesTheNextCodeAndTheDefaultDataRoot) {
  const struct {
    QStringList codes;
    // With 3 and 7 the new code is one above the highest, 8; an empty table starts at 2.
    QString added;
  } cases[] = {{{"3", "7"}, "8"}, {{}, "2"}};
  for (const auto& c : cases) {
    ScriptedChildInfo dlg;
    dlg.m_children = Children(c.codes);
    dlg.OnInitDialog();
    dlg.Button(IDC_CHILD_ADD)->click();
    ASSERT_EQ(dlg.List()->count(), c.codes.size() + 1);
    EXPECT_EQ(dlg.List()->currentItem()->text(), "子機[" + c.added + "]");
    EXPECT_EQ(dlg.Edit(IDC_CHILD_CODE)->text(), c.added);
    EXPECT_TRUE(dlg.Edit(IDC_CHILD_CODE)->isEnabled());
    EXPECT_EQ(dlg.Edit(IDC_CHILD_LOCAL_FOLDER)->text(), KRDefaultChildLocalPath());
    const KRChildEntry& e = dlg.m_children.children.back();
    EXPECT_EQ(e.syncType, 15);
    EXPECT_TRUE(e.lastRecogSyncDate.isEmpty());
  }
}

TEST_F(ChildInfoDialog, TerminalCodeTakesDigitsAndAnEmptyOneGetsTheNextNumber) {
  Open({"3", "7"});
  QLineEdit* code = dlg_.Edit(IDC_CHILD_CODE);
  code->clear();
  // The validator drops the letters, signs and the space, and the 6 is refused because five digits
  // are already in.
  QTest::keyClicks(code, "1a2/b3-4.5 6");
  EXPECT_EQ(code->text(), "12345");
  code->clear();
  // Called directly, since an unshown dialog has no focus to lose. The empty code becomes 8, one
  // above the 7 of the other child.
  dlg_.OnEnKillfocusEditTm();
  EXPECT_EQ(code->text(), "8");
  EXPECT_EQ(Entries(), QStringList({"子機[8]", "子機[7]"}));
}

TEST_F(ChildInfoDialog, EditsFollowTheSelectionAndKeepWhatWasTyped) {
  Open({"1", "2"});
  dlg_.Edit(IDC_CHILD_FOLDER)->setText("//nas/one");
  // setCurrentRow sends the list's real signal: this move stores the typed folder in child 1, and
  // the move back loads it again.
  dlg_.List()->setCurrentRow(1);
  EXPECT_EQ(Code(), "2");
  dlg_.List()->setCurrentRow(0);
  EXPECT_EQ(dlg_.Edit(IDC_CHILD_FOLDER)->text(), "//nas/one");
}

TEST_F(ChildInfoDialog, DuplicateCodeWarnsAndSelectsTheSecond) {
  Open({"3", "5", "3"});
  dlg_.OnOK();
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, "端末コード[3]が重複しています");
  // The mask keeps the icon bits of the message box type and drops the button bits.
  EXPECT_EQ(boxes_.shown[0].type & 0xF0, MB_ICONWARNING);
  EXPECT_EQ(dlg_.List()->currentRow(), 2);
  EXPECT_EQ(dlg_.m_children.current, 2);
  EXPECT_NE(dlg_.result(), QDialog::Accepted);
}

TEST_F(ChildInfoDialog, DeleteAsksAndMovesTheSelectionWithTheDates) {
  Open({"1", "2", "3"});
  // Answers are queued before the click, as the box is answered while the click is still being
  // handled.
  boxes_.QueueAnswer(IDCANCEL);
  dlg_.List()->setCurrentRow(2);
  dlg_.Button(IDC_CHILD_DELETE)->click();
  EXPECT_EQ(dlg_.List()->count(), 3);  // Cancel keeps the child
  EXPECT_EQ(boxes_.shown.back().text, "子機を削除します\nよろしいですか？");

  boxes_.QueueAnswer(IDOK);
  dlg_.Button(IDC_CHILD_DELETE)->click();
  EXPECT_EQ(Entries(), QStringList({"子機[1]", "子機[2]"}));
  EXPECT_EQ(dlg_.List()->currentRow(), 1);  // the new last
  EXPECT_EQ(Code(), "2");

  dlg_.List()->setCurrentRow(0);
  boxes_.QueueAnswer(IDOK);
  // Removes child 1 from row 0; the survivor must be child 2 with its own date, not with the date
  // of the row it moved into.
  dlg_.Button(IDC_CHILD_DELETE)->click();
  ASSERT_EQ(dlg_.m_children.Count(), 1);
  EXPECT_EQ(dlg_.m_children.children[0].lastRecogSyncDate, "20240302");  // child 2 keeps its own date
  boxes_.QueueAnswer(IDOK);
  dlg_.Button(IDC_CHILD_DELETE)->click();
  EXPECT_EQ(dlg_.List()->count(), 0);
  EXPECT_FALSE(dlg_.Edit(IDC_CHILD_CODE)->isEnabled());
}

TEST_F(ChildInfoDialog, CountDialogShowsTheCountAndZeroRemovesEveryChild) {
  Open({"1", "2", "3", "4", "5", "6", "7", "8", "9"});
  dlg_.countChoice = 0;
  dlg_.OnBnClickedButtonChildCount();
  EXPECT_EQ(dlg_.shownCount, "9");
  EXPECT_EQ(dlg_.List()->count(), 0);
  EXPECT_EQ(dlg_.m_children.Count(), 0);

  // Growing from an empty table adds children without a code, hence the empty brackets.
  dlg_.countChoice = 2;
  dlg_.OnBnClickedButtonChildCount();
  EXPECT_EQ(Entries(), QStringList({"子機[]", "子機[]"}));

  CDlgChildCount count;
  count.m_nCount = 12;  // no entry for it: nothing selected
  count.OnInitDialog();
  count.OnOK();
  EXPECT_EQ(boxes_.shown.back().text, "子機を選択してください。");
  EXPECT_NE(count.result(), QDialog::Accepted);
}

TEST_F(ChildInfoDialog, CancelLeavesTheCallersTableAndOkHandsItBack) {
  KRChildTable table = Children({"1", "2"});
  const auto answer = [](bool ok) {
    // The timer is set before exec() blocks and fires inside the modal loop, where the dialog can
    // be found as the active modal widget. Buttons 1 and 2 are OK and Cancel.
    QTimer::singleShot(0, [ok] {
      auto* dlg = dynamic_cast<CDlgChildInfo*>(QApplication::activeModalWidget());
      ASSERT_NE(dlg, nullptr);
      dlg->Button(IDC_CHILD_ADD)->click();
      dlg->Edit(IDC_CHILD_FOLDER)->setText("//nas/new");
      dlg->Button(ok ? 1 : 2)->click();
    });
  };
  answer(false);
  EXPECT_FALSE(RunChildInfoDialog(nullptr, table));
  EXPECT_EQ(table.Count(), 2);
  // The cancelled run left two children, so this run adds the third one again, with code 3. Its
  // folder arrives because OK stores the edits under the child just added.
  answer(true);
  EXPECT_TRUE(RunChildInfoDialog(nullptr, table));
  ASSERT_EQ(table.Count(), 3);
  EXPECT_EQ(table.children[2].terminalCode, "3");
  EXPECT_EQ(table.children[2].path, "//nas/new");
}

TEST_F(ChildInfoDialog, SyncTypeOfTheCurrentChildFromTheModeZeroDialog) {
  class Scripted : public ScriptedChildInfo {
   protected:
    int RunSyncTypeDialog(CDlgSyncType& dialog) override {
      mode = dialog.m_nMode;
      // Confirms the dialog as it opens, without touching a choice.
      dialog.OnInitDialog();
      dialog.OnOK();
      return dialog.result();
    }

   public:
    // Starts at a value other than 0, so the check also proves that the override ran.
    int mode = -1;
  } dlg;
  dlg.m_children = Children({"1"});
  dlg.OnInitDialog();
  dlg.OnBnClickedButtonSyncType();
  EXPECT_EQ(dlg.mode, 0);
  EXPECT_EQ(dlg.m_children.children[0].syncType, 7);  // 15 without bit 8
}

}  // namespace
