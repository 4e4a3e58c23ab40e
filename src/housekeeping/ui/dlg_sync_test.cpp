/*
 * Checks the sync-type dialog's mapping between bits and boxes, its saving and its restart
 * messages, and then the parent's wait dialog. The type dialogs are worked without being shown,
 * and their messages arrive in posts_ through a target registered with the dispatcher. The wait
 * dialog is really opened, since its test depends on queued mouse events, nested calls and the
 * Escape key.
 */
#include "housekeeping/ui/dlg_sync_parent.h"
#include "housekeeping/ui/dlg_sync_type.h"

#include "foundation/kr_messages.h"
#include "foundation/settings.h"
#include "housekeeping/test_support.h"
#include "platform/ini_file.h"
#include "shell/ui/ui_test_support.h"
#include "shell/ui_dispatcher.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class SyncDialogs : public ::testing::Test, public mv::WithTestApp {
 protected:
  void SetUp() override {
    mv::UiDispatcher::Install();
    // Keeps the message and its first parameter, the worker bits, and ignores the second.
    target_ = mv::UiDispatcher::Register([this](int msg, qintptr w, qintptr) { posts_.push_back({msg, int(w)}); });
  }
  void TearDown() override { mv::UiDispatcher::Unregister(target_); }
  static QList<int> Ticked(const CDlgSyncType& dlg) {
    QList<int> ids;
    for (int id : {IDC_SYNC_ITEM_MASTER, IDC_SYNC_RECOG_RESULT, IDC_SYNC_SHAPE_MATCH, IDC_SYNC_AT_START,
                   IDC_SYNC_IGNORE_DOWN}) {
      // The tick of a hidden box does not count: the dialog sets the check state of both mode
      // boxes from the bits, whichever is on show. isHidden also works while the dialog has not
      // been shown.
      if (dlg.Box(id)->isChecked() && !dlg.Box(id)->isHidden()) ids << id;
    }
    return ids;
  }

  int target_ = 0;
  std::vector<std::pair<int, int>> posts_;
};

TEST_F(SyncDialogs, ChildTypeFifteenGivesSeven) {
  CDlgSyncType dlg;
  dlg.m_nMode = 0;
  // 15 is 1 + 2 + 4 + 8. No box stands for 8, so OK rebuilds the value as 1 + 2 + 4 = 7.
  dlg.m_nSyncType = 15;
  dlg.OnInitDialog();
  EXPECT_EQ(Ticked(dlg), QList<int>({IDC_SYNC_ITEM_MASTER, IDC_SYNC_RECOG_RESULT, IDC_SYNC_SHAPE_MATCH}));
  EXPECT_TRUE(dlg.Box(IDC_SYNC_AT_START)->isHidden());
  EXPECT_FALSE(dlg.Box(IDC_SYNC_IGNORE_DOWN)->isHidden());
  dlg.OnOK();
  EXPECT_EQ(dlg.m_nSyncType, 7);
  EXPECT_TRUE(posts_.empty());  // no notify target
}

TEST_F(SyncDialogs, OwnTypeStoredAndSavedAndBothButtonsRestartTheWorkers) {
  mvtest::DataRoot root;
  CKRSettings settings(0);
  settings.SYNC_TYPE = 31;
  CDlgSyncType dlg;
  dlg.m_nNotifyTarget = target_;
  dlg.m_nNotifyParam = 3;
  dlg.SetIniFile(&settings);  // before the window: only the value
  EXPECT_EQ(dlg.m_nSyncType, 31);
  dlg.OnInitDialog();
  EXPECT_EQ(Ticked(dlg),
            QList<int>({IDC_SYNC_ITEM_MASTER, IDC_SYNC_RECOG_RESULT, IDC_SYNC_SHAPE_MATCH, IDC_SYNC_AT_START}));
  // 31 is 1 + 2 + 4 + 8 + 16. Unticking 16 and losing 8, which has no box, leaves 7.
  dlg.Box(IDC_SYNC_AT_START)->setChecked(false);
  dlg.OnOK();
  EXPECT_EQ(settings.SYNC_TYPE, 7);
  EXPECT_EQ(mv::IniFile::getString(settings.GetIniPath(), "DATA", "SYNC_TYPE"), "7");

  CDlgSyncType again;
  again.m_nNotifyTarget = target_;
  again.m_nNotifyParam = 3;
  again.SetIniFile(&settings);
  again.OnInitDialog();
  again.Box(IDC_SYNC_ITEM_MASTER)->setChecked(false);
  again.OnCancel();
  EXPECT_EQ(settings.SYNC_TYPE, 7);  // Cancel stores nothing
  // The restart messages are posted, not called directly, so they reach posts_ when events are
  // handled.
  QCoreApplication::processEvents();
  // One message from the OK of the first dialog and one from the Cancel of the second.
  const std::vector<std::pair<int, int>> expected = {{WM_KR_START_THREAD, 3}, {WM_KR_START_THREAD, 3}};
  EXPECT_EQ(posts_, expected);
}

TEST_F(SyncDialogs, WaitDialogButtonsAnswerWhileTheMessageIsSet) {
  CDlgSyncParent dlg;
  dlg.Open("商品マスタの配信に失敗しました。");
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.WaitForButton(0), mv::ChildWaitButton::None);

  // A click waiting in the queue is handled by SetMessage itself.
  const QPoint centre = dlg.RetryButton()->rect().center();
  // Posted rather than sent, so the click stays in the queue until SetMessage pumps; a call to
  // click() would set the flag right here.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QCoreApplication::postEvent(dlg.RetryButton(), new QMouseEvent(type, centre, dlg.RetryButton()->mapToGlobal(centre),
                                                                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  }
  // A handler asking again from inside the pumping neither pumps nor takes
  // the press from the outer wait.
  mv::ChildWaitButton nested = mv::ChildWaitButton::Start;
  // Stays negative if the handler below never runs, which the check for at least 0 would catch.
  qint64 nestedMs = -1;
  // Connected after the dialog's own handler, so m_nRetry is already 1 when this runs. The nested
  // wait must still give None and leave the flag alone.
  QObject::connect(dlg.RetryButton(), &QPushButton::clicked, &dlg, [&] {
    QElapsedTimer t;
    t.start();
    dlg.SetMessage("nested");
    nested = dlg.WaitForButton(60000);
    nestedMs = t.elapsed();
  });
  dlg.SetMessage("5 秒後に再試行します。");
  EXPECT_EQ(dlg.m_nRetry, 1);
  EXPECT_EQ(nested, mv::ChildWaitButton::None);
  EXPECT_GE(nestedMs, 0);
  // Far below the 60000 ms asked for, so the nested wait returned without waiting.
  EXPECT_LT(nestedMs, 30000);
  EXPECT_EQ(dlg.WaitForButton(60000), mv::ChildWaitButton::Retry);
  EXPECT_EQ(dlg.m_nRetry, 0);

  // Pressed before the wait begins; the flag keeps it, and the wait returns it at once.
  dlg.StartButton()->click();
  EXPECT_EQ(dlg.WaitForButton(60000), mv::ChildWaitButton::Start);
  QTest::keyClick(&dlg, Qt::Key_Escape);  // closing the box is no answer
  EXPECT_TRUE(dlg.isVisible());
  dlg.Close();
  EXPECT_FALSE(dlg.isVisible());
}

}  // namespace
