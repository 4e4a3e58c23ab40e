#include "poslink/link_folder_watcher_adapter.h"

#include "foundation/kr_messages.h"
#include "platform/durable_file.h"
#include "shell/client_app_data.h"
#include "shell/shell_test_support.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// A link-mode terminal whose application data use the real POS watcher,
// polling, and deliver the link messages to a recording target.
class LinkFolderWatcherAdapter : public ::testing::Test {
 protected:
  LinkFolderWatcherAdapter() {
    terminal.LinkMode();
    target = mv::UiDispatcher::Register([this](int msg, qintptr, qintptr) { received.append(msg); });
    posWatcher.Thread().m_nPollIntervalMs = 20;
    app.m_pSettings = terminal.settings.get();
    app.SetLinkCommandTarget(target);
    app.SetWatchers(&posWatcher, nullptr);
  }
  ~LinkFolderWatcherAdapter() override {
    app.StopWatchers(5000);
    mv::UiDispatcher::Unregister(target);
  }

  shelltest::Terminal terminal;
  QList<int> received;
  int target = 0;
  KRLinkFolderWatcher posWatcher{CKRFileChangeNotifyThread::WatchMode::Poll};
  CKRClientAppData app;
};

// The application's link folder operations with the real watcher: start.txt
// written by a POS reaches the link-command target on the UI thread, once.
TEST_F(LinkFolderWatcherAdapter, WatchStartDeliversTheLinkMessagesToTheirTarget) {
  ASSERT_TRUE(app.StartWatchFilePos(true));
  ASSERT_TRUE(shelltest::PumpUntil([&] { return posWatcher.Thread().ArmCount() > 0; }));
  EXPECT_TRUE(posWatcher.IsRunning());

  ASSERT_TRUE(mv::writeFileDurably(terminal.InLink(QStringLiteral("master.txt")), shelltest::PosFile({"100"})));
  ASSERT_TRUE(shelltest::PumpUntil([&] { return !received.isEmpty(); }));
  EXPECT_EQ(received, QList<int>{WM_KR_LINK_MASTER});

  // A file that stays is not reported again; a restart leaves a running watcher alone.
  const int looks = posWatcher.Thread().LookCount();
  ASSERT_TRUE(shelltest::WriteBytes(terminal.InLink(QStringLiteral("other.dat")), "x"));
  ASSERT_TRUE(shelltest::PumpUntil([&] { return posWatcher.Thread().LookCount() > looks; }));
  EXPECT_TRUE(app.ReStartWatchFilePos());
  shelltest::Pump();
  EXPECT_EQ(received, QList<int>{WM_KR_LINK_MASTER});

  EXPECT_TRUE(app.StopWatchers(5000));
  EXPECT_FALSE(posWatcher.IsRunning());
}

// The link-wait screen restarts a watcher that is not running as soon as it
// is shown, which at start-up is right after the watch was started. The
// watch just started counts as running: the restart neither clears the link
// folder again (a result.txt the POS has not taken yet stays) nor disturbs
// the watch.
TEST_F(LinkFolderWatcherAdapter, ARestartRightAfterTheStartLeavesTheWatchAndTheFolderAlone) {
  mv::RecordingSleeper sleeper;  // no pause after creating the thread
  mv::setSleeper(&sleeper);
  ASSERT_TRUE(app.StartWatchFilePos(true));
  EXPECT_TRUE(posWatcher.IsRunning());
  ASSERT_TRUE(shelltest::WriteBytes(terminal.InLink(QStringLiteral("result.txt")), "1001\r\n"));
  EXPECT_TRUE(app.ReStartWatchFilePos());
  EXPECT_TRUE(QFile::exists(terminal.InLink(QStringLiteral("result.txt"))));
  ASSERT_TRUE(shelltest::PumpUntil([&] { return posWatcher.Thread().ArmCount() > 0; }));
  ASSERT_TRUE(mv::writeFileDurably(terminal.InLink(QStringLiteral("start.txt")), shelltest::PosFile({""})));
  ASSERT_TRUE(shelltest::PumpUntil([&] { return !received.isEmpty(); }));
  EXPECT_EQ(received, QList<int>{WM_KR_LINK_START});

  EXPECT_TRUE(app.StopWatchers(5000));
  mv::setSleeper(nullptr);
}

}  // namespace
