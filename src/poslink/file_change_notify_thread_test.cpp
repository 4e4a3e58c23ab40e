#include "poslink/file_change_notify_thread.h"

#include "poslink/link_order_test_support.h"
#include "poslink/pos_messages.h"
#include "poslink/poslink_test_support.h"
#include "poslink/watcher_test_support.h"

#include "foundation/kr_messages.h"
#include "foundation/kr_ping.h"
#include "foundation/log_manager.h"

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <thread>

namespace {

using namespace poslink_test;
using namespace watcher_test;
using Mode = CKRFileChangeNotifyThread::WatchMode;

class WatcherTest : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    folder = dir.filePath("link");
    ASSERT_TRUE(QDir().mkpath(folder));
    watcher.m_nPollIntervalMs = 20;
    watcher.m_nBackoffFirstMs = 30;
    watcher.m_nBackoffMaxMs = 60;
  }
  void TearDown() override { watcher.QuitAndWait(); }

  // Starts a pass and waits until its watch is set up: the first change
  // after that counts.
  void start(MessagePoster poster) {
    watcher.SetWatch(folder, kLinkFiles, kLinkMessages, std::move(poster), GetParam());
    const int arms = watcher.ArmCount();
    ASSERT_TRUE(watcher.Start());
    ASSERT_TRUE(waitUntil([&] { return watcher.ArmCount() > arms; }));
  }
  void touch(const QString& name) { ASSERT_TRUE(writeBytes(folder + "/" + name, "1")); }
  void remove(const QString& name) { ASSERT_TRUE(QFile::remove(folder + "/" + name)); }
  // Makes a change of the folder's names and waits until the watcher looked.
  void changeAndWait(const std::function<void()>& change) {
    const int looks = watcher.LookCount();
    change();
    ASSERT_TRUE(waitUntil([&] { return watcher.LookCount() > looks; }));
  }

  QTemporaryDir dir;
  QString folder;
  std::optional<ShareTimes> share;  // outlives the watcher's pass (TearDown)
  CKRFileChangeNotifyThread watcher;
  Inbox inbox;
};

// Files one look finds are posted in the order they were put in place, not
// in the order of the list: the POS's cancel.txt before the next customer's
// start.txt, which it wrote aside first and renamed into place after.
TEST_P(WatcherTest, OncePerAppearanceInTheOrderWrittenPreExistingOnceTheyStood) {
  // Apart by more than a tick of a file system's coarse clock.
  const auto later = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  // There before the watch: reported at the first change.
  touch("shutdown.txt");
  later();
  touch(".start.pos");
  later();
  touch("cancel.txt");
  later();
  ASSERT_EQ(::rename(QFile::encodeName(folder + "/.start.pos").constData(),
                     QFile::encodeName(folder + "/start.txt").constData()),
            0);
  // There before the watch: the first look reports them, once they stood
  // a poll interval (no notification told they were complete).
  start(inbox.poster());
  EXPECT_EQ(inbox.waitFor(3), (std::vector<int>{WM_KR_LINK_SHUTDOWN, WM_KR_LINK_CANCEL, WM_KR_LINK_START}));
  changeAndWait([&] { touch("unrelated.dat"); });
  EXPECT_EQ(inbox.now().size(), 3u);

  touch("master.txt");
  EXPECT_EQ(inbox.waitFor(4).back(), WM_KR_LINK_MASTER);
  // More changes while master.txt stays: no second message.
  changeAndWait([&] { touch("other.dat"); });
  changeAndWait([&] { remove("unrelated.dat"); });
  EXPECT_EQ(inbox.now().size(), 4u);

  changeAndWait([&] { remove("master.txt"); });  // handled, deleted, then a new command
  touch("master.txt");
  EXPECT_EQ(inbox.waitFor(5).back(), WM_KR_LINK_MASTER);
  EXPECT_EQ(watcher.IsPolling(), GetParam() == Mode::Poll);
}

// Two commands put in place within one tick of the file times (a share's
// 2 s here) and found by one look: a notified look posts them in the order
// of their notifications, whatever the order of the list or the times their
// texts were written; a polled look cannot tell their order, and the cancel
// goes first.
TEST_P(WatcherTest, CommandsOfOneTickFollowTheirNotificationsOrPutTheCancelFirst) {
  share.emplace(2);
  watcher.m_nFirstWhenUnordered = static_cast<int>(kLinkFiles.indexOf("cancel.txt"));
  const struct {
    const char* name;
    QStringList put;  // in this order, each text written before the one put in place before it
    std::vector<int> notified;
    std::vector<int> polled;
  } cases[] = {
      {"the next customer's start, then a cancel", {"start.txt", "cancel.txt"},
       {WM_KR_LINK_START, WM_KR_LINK_CANCEL}, {WM_KR_LINK_CANCEL, WM_KR_LINK_START}},
      {"a cancel, then the next customer's start", {"cancel.txt", "start.txt"},
       {WM_KR_LINK_CANCEL, WM_KR_LINK_START}, {WM_KR_LINK_CANCEL, WM_KR_LINK_START}},
      {"shutdown, then master", {"shutdown.txt", "master.txt"},
       {WM_KR_LINK_SHUTDOWN, WM_KR_LINK_MASTER}, {WM_KR_LINK_MASTER, WM_KR_LINK_SHUTDOWN}},
  };
  start(inbox.poster());
  size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The watcher is held in the post of the exit.txt before; meanwhile the
    // POS puts both in place, and the next look finds both.
    inbox.holdAt(WM_KR_LINK_EXIT);
    changeAndWait([&] { touch("exit.txt"); });
    seen += 1;
    ASSERT_EQ(inbox.waitFor(seen).size(), seen);
    const long long now = static_cast<long long>(std::time(nullptr));
    for (int i = 0; i < c.put.size(); ++i) {
      PosPrepares(folder + "/." + c.put[i], "1", now - 10 * (i + 1));
    }
    for (const QString& name : c.put) PosPutsInPlace(folder + "/." + name, folder + "/" + name);
    inbox.open();
    seen += 2;
    const std::vector<int> posted = inbox.waitFor(seen);
    ASSERT_EQ(posted.size(), seen);
    EXPECT_EQ(std::vector<int>(posted.end() - 2, posted.end()), GetParam() == Mode::Notify ? c.notified : c.polled);
    for (const QString& name : c.put + QStringList{"exit.txt"}) changeAndWait([&] { remove(name); });
  }
}

// The handler deletes the command and the POS writes the next one at once,
// between two looks: a new appearance all the same, reported once. A file
// written again in place with another text is posted again: the handlers
// tell whether it is the same command or the next one.
TEST_P(WatcherTest, ACommandRemovedAndWrittenAgainBetweenTwoLooksIsReportedOnce) {
  watcher.m_nPollIntervalMs = 250;
  start(inbox.poster());
  touch("start.txt");
  EXPECT_EQ(inbox.waitFor(1), std::vector<int>{WM_KR_LINK_START});
  remove("start.txt");
  touch("start.txt");
  EXPECT_EQ(inbox.waitFor(2), (std::vector<int>{WM_KR_LINK_START, WM_KR_LINK_START}));
  ASSERT_TRUE(writeBytes(folder + "/start.txt", "another text"));
  EXPECT_EQ(inbox.waitFor(3).size(), 3u);
  changeAndWait([&] { touch("other.dat"); });
  changeAndWait([&] { remove("other.dat"); });
  EXPECT_EQ(inbox.now().size(), 3u);
}

// The POS renames its next command into place over one the terminal still
// keeps (the last start.txt after a failed hand-over): another file, so a
// new appearance, reported once, whether the folder is polled or notified.
TEST_P(WatcherTest, ACommandRenamedOverOneStillThereIsReportedOnce) {
  start(inbox.poster());
  touch("start.txt");
  EXPECT_EQ(inbox.waitFor(1), std::vector<int>{WM_KR_LINK_START});
  changeAndWait([&] { touch(".start.pos"); });
  changeAndWait([&] {
    ASSERT_EQ(::rename(QFile::encodeName(folder + "/.start.pos").constData(),
                       QFile::encodeName(folder + "/start.txt").constData()),
              0);
  });
  EXPECT_EQ(inbox.waitFor(2), (std::vector<int>{WM_KR_LINK_START, WM_KR_LINK_START}));
  changeAndWait([&] { touch("other.dat"); });
  EXPECT_EQ(inbox.now().size(), 2u);
}

// A POS that makes its command file and writes the text a moment later (on
// a share the two reach the terminal 3-300 ms apart), the terminal looking
// in between: the command is posted once, when its text is complete, as the
// handler reads it then. Written again in place after that, it is posted
// again with its new text.
TEST_P(WatcherTest, ACommandWrittenInPlaceIsPostedOnceItsTextIsComplete) {
  // Longer than any pause of a writer the watcher waits for.
  watcher.m_nPollIntervalMs = 1000;
  start(inbox.poster(folder));
  const QString path = folder + "/start.txt";
  std::vector<QByteArray> written;
  const auto posWrites = [&](const QByteArray& text, int pauseMs) {
    const int looks = watcher.LookCount();
    PosWritesInPlace(path, text, [&] {
      ASSERT_TRUE(waitUntil([&] { return watcher.LookCount() > looks; })) << "the terminal looks in between";
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    });
    written.push_back(text);
    ASSERT_EQ(inbox.waitFor(written.size()).size(), written.size());
    EXPECT_EQ(inbox.texts().back(), text) << "the text as the handler read it at the post";
  };
  for (const int pauseMs : {3, 10, 50, 300}) {
    SCOPED_TRACE(pauseMs);
    ASSERT_NO_FATAL_FAILURE(posWrites("C:\\tray\\" + QByteArray::number(pauseMs) + ".jpg\r\n", pauseMs));
    if (pauseMs == 300) ASSERT_NO_FATAL_FAILURE(posWrites("C:\\tray\\the next customer.jpg\r\n", pauseMs));
    changeAndWait([&] { remove("start.txt"); });  // served
  }
  changeAndWait([&] { touch("other.dat"); });
  EXPECT_EQ(inbox.now(), std::vector<int>(written.size(), WM_KR_LINK_START)) << "once each";
}

// The POS asks for a customer, cancels it and asks for the next one at once:
// start.txt, cancel.txt, then start.txt again (written again in place, or
// another renamed over it), all within one tick of a share's file times and
// read by one wake. The cancel goes before the second start, whose text the
// handler reads.
TEST_P(WatcherTest, StartCancelStartInOneBurstComeOutInThePosOrder) {
  share.emplace(2);
  watcher.m_nFirstWhenUnordered = static_cast<int>(kLinkFiles.indexOf("cancel.txt"));
  const struct {
    const char* name;
    bool renamedOver;
  } cases[] = {{"written again in place", false}, {"another renamed over it", true}};
  start(inbox.poster(folder));
  size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The watcher is held in the post of the exit.txt before; meanwhile the
    // POS writes its burst.
    inbox.holdAt(WM_KR_LINK_EXIT);
    touch("exit.txt");
    seen += 1;
    ASSERT_EQ(inbox.waitFor(seen).size(), seen);
    const auto nothingBetween = [] {};
    PosWritesInPlace(folder + "/start.txt", "C:\\tray\\1.jpg\r\n", nothingBetween);
    PosWritesInPlace(folder + "/cancel.txt", "", nothingBetween);
    const QByteArray next = "C:\\tray\\the next customer.jpg\r\n";
    if (c.renamedOver) {
      PosPrepares(folder + "/.start.txt", next);
      PosPutsInPlace(folder + "/.start.txt", folder + "/start.txt");
    } else {
      PosWritesInPlace(folder + "/start.txt", next, nothingBetween);
    }
    inbox.open();
    seen += 2;
    const std::vector<int> posted = inbox.waitFor(seen);
    ASSERT_EQ(posted.size(), seen);
    EXPECT_EQ(std::vector<int>(posted.end() - 2, posted.end()),
              (std::vector<int>{WM_KR_LINK_CANCEL, WM_KR_LINK_START}));
    EXPECT_EQ(inbox.texts().back(), next);
    for (const QString name : {"start.txt", "cancel.txt", "exit.txt"}) changeAndWait([&] { remove(name); });
  }
  changeAndWait([&] { touch("other.dat"); });
  EXPECT_EQ(inbox.now().size(), seen);
}

TEST_P(WatcherTest, StopEndsThePassWithZeroQuitEndsTheThread) {
  start(inbox.poster());
  EXPECT_EQ(watcher.GetState(), CALC_STATE_RUN);
  EXPECT_TRUE(watcher.Stop(2000)) << "result 0: the done signal";
  EXPECT_NE(watcher.m_evExited.wait(100), 0) << "the thread waits for the next start";
  EXPECT_TRUE(watcher.Stop(2000)) << "stopping an idle watcher returns at once";

  const int arms = watcher.ArmCount();
  ASSERT_TRUE(watcher.Start());
  ASSERT_TRUE(waitUntil([&] { return watcher.ArmCount() > arms; }));
  watcher.m_evQuit.set();
  EXPECT_EQ(watcher.m_evExited.wait(2000), 0) << "result 1: the thread ends";
}

// A folder that is simply not there is looked for every poll interval,
// not after the back-off of failures; its absence is a warning in the log
// (once), its return information, and neither is an error.
TEST_P(WatcherTest, ARemovedFolderIsWatchedAgainOnceItIsBack) {
  QTemporaryDir logs;
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_INFO, logs.path(), 0));
  watcher.m_nBackoffFirstMs = watcher.m_nBackoffMaxMs = 600000;  // longer than any wait here
  start(inbox.poster());
  touch("start.txt");
  EXPECT_EQ(inbox.waitFor(1), std::vector<int>{WM_KR_LINK_START});
  changeAndWait([&] { remove("start.txt"); });
  ASSERT_TRUE(QDir(folder).removeRecursively());
  EXPECT_TRUE(waitUntil([&] { return watcher.GetErrorText().startsWith(PosLinkText(KR_MSG_WATCH_FAILED)); }))
      << "the failure is kept";
  EXPECT_EQ(watcher.GetState(), CALC_STATE_RUN) << "it keeps trying";

  const int arms = watcher.ArmCount();
  ASSERT_TRUE(QDir().mkpath(folder));
  touch("master.txt");  // made while the folder was not watched yet
  EXPECT_EQ(inbox.waitFor(2).back(), WM_KR_LINK_MASTER);
  ASSERT_TRUE(waitUntil([&] { return watcher.ArmCount() > arms; }));
  touch("start.txt");
  EXPECT_EQ(inbox.waitFor(3).back(), WM_KR_LINK_START);
  EXPECT_TRUE(watcher.GetErrorText().isEmpty()) << "back in sight";
  EXPECT_TRUE(watcher.Stop(2000));
  const QString log = logText(logs.path());
  CKRLogManager::ResetForTest();
  EXPECT_EQ(log.count(QStringLiteral("Warning")), 1) << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("the link folder is back")), 1) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Error"))) << log.toStdString();
}

// Away long enough that the POS's commands wait on it, the folder is an
// error the technician sees, once per outage.
TEST_P(WatcherTest, AFolderAwayLongIsAnErrorOnce) {
  QTemporaryDir logs;
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_INFO, logs.path(), 0));
  watcher.m_nBackoffFirstMs = watcher.m_nBackoffMaxMs = 600000;
  watcher.m_nOutOfSightErrorMs = 100;
  start(inbox.poster());
  ASSERT_TRUE(QDir(folder).removeRecursively());
  const auto errors = [&] { return logText(logs.path()).count(QStringLiteral("has been out of sight")); };
  ASSERT_TRUE(waitUntil([&] { return errors() == 1; }));
  // It goes on looking for it, and says it no more.
  std::this_thread::sleep_for(std::chrono::milliseconds(5 * watcher.m_nPollIntervalMs));
  EXPECT_EQ(errors(), 1);
  ASSERT_TRUE(QDir().mkpath(folder));
  touch("start.txt");
  EXPECT_EQ(inbox.waitFor(1), std::vector<int>{WM_KR_LINK_START});
  EXPECT_TRUE(watcher.Stop(2000));
  const QString log = logText(logs.path());
  CKRLogManager::ResetForTest();
  EXPECT_EQ(log.count(QStringLiteral("Error")), 1) << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("the link folder is back")), 1) << log.toStdString();
}

TEST_P(WatcherTest, WithoutAnOwnerTheFlagsStillFollowTheFolder) {
  start(MessagePoster());
  changeAndWait([&] { touch("cancel.txt"); });
  ASSERT_TRUE(watcher.Stop(2000));
  EXPECT_EQ(watcher.m_arrPresent, (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(BothModes, WatcherTest, ::testing::Values(Mode::Notify, Mode::Poll),
                         [](const auto& info) { return info.param == Mode::Notify ? "Inotify" : "Polling"; });

// A link folder on a share with a numeric host: one ping per wake (one look
// each), and a look while the host does not answer changes no flag, so the command still
// lying in the folder is not posted again when the host is back.
TEST(WatcherOnAShare, OnePingPerWakeAndNoRepostAfterAnOutage) {
  QTemporaryDir dir;
  CKRUtility::SetShareRoot(dir.path());
  const QString mapped = dir.filePath("192.0.2.7/pos/link");
  ASSERT_TRUE(QDir().mkpath(mapped));
  mv::FakePinger pinger;
  pinger.setReachable("192.0.2.7", true);
  mv::setPinger(&pinger);
  Inbox inbox;
  {
    CKRFileChangeNotifyThread watcher;
    watcher.SetWatch("\\\\192.0.2.7\\pos\\link", kLinkFiles, kLinkMessages, inbox.poster(), Mode::Notify);
    ASSERT_TRUE(watcher.Start());
    ASSERT_TRUE(waitUntil([&] { return watcher.ArmCount() > 0; }));
    auto changeAndWait = [&](const QString& name) {
      const int looks = watcher.LookCount();
      ASSERT_TRUE(writeBytes(mapped + "/" + name, "1"));
      ASSERT_TRUE(waitUntil([&] { return watcher.LookCount() > looks; }));
    };
    // Making the file and closing it may wake the watcher once or twice.
    const qsizetype pingsBefore = pinger.requests().size();
    const int looksBefore = watcher.LookCount();
    changeAndWait("start.txt");
    EXPECT_EQ(inbox.waitFor(1), std::vector<int>{WM_KR_LINK_START});
    EXPECT_EQ(pinger.requests().size() - pingsBefore, watcher.LookCount() - looksBefore) << "one ping per wake";

    pinger.setReachable("192.0.2.7", false);
    changeAndWait("x.dat");
    pinger.setReachable("192.0.2.7", true);
    changeAndWait("y.dat");
    EXPECT_EQ(inbox.now().size(), 1u) << "start.txt was not posted again";
    ASSERT_TRUE(writeBytes(mapped + "/master.txt", "1"));
    EXPECT_EQ(inbox.waitFor(2).back(), WM_KR_LINK_MASTER);
    EXPECT_TRUE(watcher.Stop(2000));
  }
  mv::setPinger(nullptr);
  CKRUtility::SetShareRoot(QString());
}

TEST(WatcherChoice, LocalFoldersAreNotNetworkFileSystems) {
  QTemporaryDir dir;
  EXPECT_FALSE(IsNetworkFileSystem(dir.path()));
  EXPECT_FALSE(IsNetworkFileSystem(dir.filePath("missing")));
}

}  // namespace
