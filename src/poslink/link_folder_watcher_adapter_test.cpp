#include "poslink/link_folder_watcher_adapter.h"

#include "foundation/kr_messages.h"
#include "platform/durable_file.h"
#include "shell/client_app_data.h"
#include "shell/shell_test_support.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The application's link folder operations with the real watcher: start.txt
// written by a POS reaches the link-command target on the UI thread, once.
TEST(LinkFolderWatcherAdapter, WatchStartDeliversTheLinkMessagesToTheirTarget) {
  shelltest::Terminal terminal;
  terminal.LinkMode();
  QList<int> received;
  const int target = mv::UiDispatcher::Register([&](int msg, qintptr, qintptr) { received.append(msg); });

  KRLinkFolderWatcher posWatcher(CKRFileChangeNotifyThread::WatchMode::Poll);
  posWatcher.Thread().m_nPollIntervalMs = 20;
  CKRClientAppData app;
  app.m_pSettings = terminal.settings.get();
  app.SetLinkCommandTarget(target);
  app.SetWatchers(&posWatcher, nullptr);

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
  mv::UiDispatcher::Unregister(target);
}

}  // namespace
