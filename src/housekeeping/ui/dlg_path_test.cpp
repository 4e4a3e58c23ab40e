/*
 * Runs the folder and restore dialogs without showing them. Each test fills a dialog's public
 * fields, calls OnInitDialog to carry them into the widgets, works the edits and buttons, then
 * reads back the fields, the result code and the recorded message boxes. Message boxes, the folder
 * picker and share connections go to doubles held by the fixture, so answers and results have to
 * be queued before the call that uses them.
 */
#include "housekeeping/ui/dlg_path.h"

#include "foundation/system_services.h"
#include "shell/seam_doubles.h"
#include "shell/ui/ui_test_support.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

class PathDialogs : public ::testing::Test, public mv::WithTestApp {
 protected:
  void SetUp() override {
    mv::setMessageBox(&boxes_);
    mv::setFileDialog(&files_);
    mv::setShareAccess(&shares_);
  }
  void TearDown() override {
    // The seams were given pointers to members of this fixture, so they are reset before those
    // members are destroyed.
    mv::setMessageBox(nullptr);
    mv::setFileDialog(nullptr);
    mv::setShareAccess(nullptr);
  }
  mv::RecordingMessageBox boxes_;
  mv::ScriptedFileDialog files_;
  mv::FakeShareAccess shares_;
  QTemporaryDir tmp_;
};

TEST_F(PathDialogs, PathDialogTitleFlagAndTexts) {
  CDlgPath dlg;
  dlg.m_strTitle = "バックアップフォルダを選択してください。";
  dlg.m_strPath = "//nas/backup";
  dlg.m_strUser = "clerk";
  dlg.m_strPassword = "s3cret";
  dlg.m_nShowConnect = 0;
  dlg.OnInitDialog();
  EXPECT_EQ(dlg.windowTitle(), "バックアップフォルダを選択してください。");
  // isHidden rather than isVisible, because the dialog itself is never shown and isVisible would
  // be false for each button whatever the flag.
  EXPECT_TRUE(dlg.Button(IDC_PATH_CHECK)->isHidden());
  EXPECT_TRUE(dlg.Button(IDC_PATH_CANCEL_CONNECTION)->isHidden());
  EXPECT_EQ(dlg.PasswordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dlg.FolderEdit()->text(), "//nas/backup");
  dlg.FolderEdit()->setText("//nas/other");
  dlg.PasswordEdit()->setText("changed");
  dlg.OnOK();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.m_strPath, "//nas/other");
  // The user edit was not touched, so its text has to come back unchanged through the edit.
  EXPECT_EQ(dlg.m_strUser, "clerk");
  EXPECT_EQ(dlg.m_strPassword, "changed");

  CDlgPath plain;
  plain.OnInitDialog();
  EXPECT_EQ(plain.windowTitle(), "フォルダの選択");
  EXPECT_FALSE(plain.Button(IDC_PATH_CHECK)->isHidden());
  EXPECT_FALSE(plain.Button(IDC_PATH_CANCEL_CONNECTION)->isHidden());
}

TEST_F(PathDialogs, ConnectionTestShowsTheVerdictAndSelectsTheFaultyEdit) {
  // Not a name a temporary folder could have: the local case shows such a folder's path.
  const QString kPassword = "p#w!";
  shares_.setConnectResult("//nas/locked", EACCES);
  const struct {
    const char* name;
    QString folder, user, password;
    QString start;
    int icon;
    const char* selected;  // the edit whose text is selected afterwards
  } cases[] = {
      {"no folder", "", "", "", "フォルダを入力してください。", MB_ICONWARNING, "folder"},
      {"user alone", "//nas/backup", "clerk", "", "ユーザーとパスワードを正しく入力してください。", MB_ICONWARNING,
       "user"},
      {"local folder", tmp_.path(), "", "", "接続に成功しました。\nPath : " + tmp_.path(), MB_ICONINFORMATION, ""},
      {"share refused", "//nas/locked", "clerk", kPassword, "接続に失敗しました。\nPath : //nas/locked\n\n", MB_ICONERROR,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDlgPath dlg;
    dlg.m_strPath = c.folder;
    dlg.m_strUser = c.user;
    dlg.m_strPassword = c.password;
    dlg.OnInitDialog();
    dlg.Button(IDC_PATH_CHECK)->click();
    ASSERT_FALSE(boxes_.shown.empty());
    EXPECT_TRUE(boxes_.shown.back().text.startsWith(c.start)) << boxes_.shown.back().text.toStdString();
    // The mask keeps the icon part of the type and drops the button set: MB_YESNO (0x04) with
    // MB_ICONERROR (0x10) is 0x14, and 0x14 & 0xF0 gives 0x10.
    EXPECT_EQ(boxes_.shown.back().type & 0xF0, c.icon);
    EXPECT_EQ(dlg.UserEdit()->hasSelectedText(), QString(c.selected) == "user");
    EXPECT_FALSE(boxes_.shown.back().text.contains(kPassword));
  }
  // The double gathers connections over the whole loop. One entry shows that the two rows with
  // incomplete input and the local folder row made no share connection.
  EXPECT_EQ(shares_.connected(), QStringList{"//nas/locked"});
}

TEST_F(PathDialogs, ReferenceOpensTheFolderDialogAtTheEditsFolder) {
  CDlgPath dlg;
  dlg.m_strPath = tmp_.path();
  dlg.OnInitDialog();
  dlg.Button(IDC_PATH_REFERENCE)->click();  // cancelled: the edit stays
  EXPECT_EQ(dlg.FolderEdit()->text(), tmp_.path());
  // The first click found no queued selection and counted as cancelled; this path answers the
  // second one.
  files_.QueueSelection({tmp_.path() + "/Backup"});
  dlg.Button(IDC_PATH_REFERENCE)->click();
  EXPECT_EQ(dlg.FolderEdit()->text(), tmp_.path() + "/Backup");
  // The cancelled request is recorded too, so requests[0] below is the first click, made while the
  // edit still held the temporary folder.
  ASSERT_EQ(files_.requests.size(), 2u);
  EXPECT_TRUE(files_.requests[0].folder);
  EXPECT_EQ(files_.requests[0].title, "フォルダを選択してください。");
  EXPECT_EQ(files_.requests[0].initialDir, tmp_.path());
}

TEST_F(PathDialogs, RestoreNeedsASelectionAndAYes) {
  CDlgRestore dlg;
  dlg.m_arrEntry = {"2024/03/01", "2024/03/02"};
  dlg.OnInitDialog();
  ASSERT_EQ(dlg.List()->count(), 2);
  EXPECT_TRUE(dlg.List()->selectedItems().isEmpty());
  dlg.OnOK();
  EXPECT_EQ(boxes_.shown.back().text, "リストアする日付を選択してください。");
  EXPECT_EQ(boxes_.shown.back().type & 0xF0, MB_ICONERROR);
  // A dialog that has not finished has result 0, which is Rejected, so this holds until OnOK
  // really accepts.
  EXPECT_NE(dlg.result(), QDialog::Accepted);

  dlg.List()->setCurrentRow(1);
  // The answer is queued first because OnOK asks its question and acts on the reply within the one
  // call.
  boxes_.QueueAnswer(IDNO);
  dlg.OnOK();
  EXPECT_EQ(boxes_.shown.back().text, "リストアします。\nよろしいですか？");
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  // Answering No leaves the index at -1 although row 1 is current; it is set once the answer is
  // Yes.
  EXPECT_EQ(dlg.m_nIndex, -1);

  boxes_.QueueAnswer(IDYES);
  dlg.OnOK();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  // The index counts from 0, so 1 stands for "2024/03/02".
  EXPECT_EQ(dlg.m_nIndex, 1);
}

}  // namespace
