#include "poslink/link_folder_watcher_adapter.h"

#include "foundation/kr_messages.h"
#include "foundation/kr_ping.h"
#include "foundation/kr_utility.h"
#include "platform/durable_file.h"
#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/link_commands.h"
#include "shell/seam_doubles.h"
#include "shell/shell_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

// A share's host that answers its first echo only once the test lets it: a
// watch set up on the share is held until then.
class HeldHost : public mv::Pinger {
 public:
  mv::EchoResult echo(const QString&, const QByteArray&, int) override {
    std::unique_lock<std::mutex> lock(mutex_);
    asked_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return answers_; });
    mv::EchoResult result;
    result.replied = true;
    return result;
  }
  void WaitUntilAsked() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return asked_; });
  }
  void Answer() {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;
  bool answers_ = false;
};

// The terminal says it watches once Start() returns, and a POS may write its
// command at once: Start() returns only once the watch is set up, else the
// command would wait for the folder's next change. A watch that cannot be
// set up does not hold it.
TEST(LinkFolderWatcherStart, ReturnsOnceTheWatchIsSetUp) {
  QTemporaryDir dir;
  CKRUtility::SetShareRoot(dir.path());
  HeldHost host;
  mv::setPinger(&host);
  const QString share = QStringLiteral("\\\\192.0.2.7\\pos\\link");
  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("192.0.2.7/pos/link"))));
  mv::LinkWatch watch;
  watch.folder = share;
  watch.files = QStringList{share + QStringLiteral("/start.txt")};
  watch.states = {0};
  watch.messages = {WM_KR_LINK_START};
  {
    KRLinkFolderWatcher watcher{CKRFileChangeNotifyThread::WatchMode::Poll};
    watcher.SetWatch(watch);
    // The host answers a while after it was asked: long enough for a
    // Start() that does not wait to have returned.
    std::thread answer([&] {
      host.WaitUntilAsked();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      host.Answer();
    });
    const bool started = watcher.Start();
    const int arms = watcher.Thread().ArmCount();
    answer.join();
    EXPECT_TRUE(started);
    EXPECT_EQ(arms, 1) << "Start() returned before the watch was set up";
    EXPECT_TRUE(watcher.StopAndWait(5000));
  }
  {
    // A folder that is not there: the pass logs it and tries again later.
    KRLinkFolderWatcher watcher{CKRFileChangeNotifyThread::WatchMode::Poll};
    watch.folder = dir.filePath(QStringLiteral("missing"));
    watch.files = QStringList{watch.folder + QStringLiteral("/start.txt")};
    watcher.SetWatch(watch);
    EXPECT_TRUE(watcher.Start());
    EXPECT_EQ(watcher.Thread().ArmCount(), 0);
    EXPECT_EQ(watcher.Thread().FailureCount(), 1);
    EXPECT_TRUE(watcher.StopAndWait(5000));
  }
  mv::setPinger(nullptr);
  CKRUtility::SetShareRoot(QString());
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

// The POS cancels the customer on the screen and asks for the next one at
// once (cancel.txt, then start.txt renamed over the customer's start.txt),
// through the real watcher, notified and polled, to the link-command
// handlers of a terminal at rest: the cancel is served first and the next
// customer's start after it, whether one look of the watcher finds both
// files or each its own.
TEST(LinkCommandsThroughTheWatcher, ACancelThenTheNextStartServesTheNextCustomer) {
  using Mode = CKRFileChangeNotifyThread::WatchMode;
  const struct {
    const char* name;
    Mode mode;
    int gapMs;
  } cases[] = {{"notified, back to back", Mode::Notify, 0},
               {"notified, 200 ms apart", Mode::Notify, 200},
               {"polled, back to back", Mode::Poll, 0},
               {"polled, 200 ms apart", Mode::Poll, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shelltest::Terminal terminal;
    terminal.LinkMode();
    KRLinkFolderWatcher watcher{c.mode};
    watcher.Thread().m_nPollIntervalMs = 20;
    CKRClientAppData app;
    app.m_pSettings = terminal.settings.get();
    app.SetWatchers(&watcher, nullptr);
    mv::RecordingFramePort frame;
    app.SetFrame(&frame, 0);
    mv::RecordingMainScreenPort mainScreen;
    CKRClientDoc doc{nullptr};
    doc.m_pApp = &app;
    doc.m_pFrame = &frame;
    doc.m_pMainScreen = &mainScreen;
    mv::LinkCommandHandlers handlers(app, doc, frame, mainScreen);
    handlers.Register();
    ASSERT_TRUE(app.StartWatchFilePos(false));
    ASSERT_TRUE(shelltest::PumpUntil([&] { return watcher.Thread().ArmCount() > 0; }));
    const auto posWrites = [&](const char* name) {
      ASSERT_TRUE(shelltest::PosWrites(terminal.InLink(QString::fromLatin1(name)), shelltest::PosFile({""})));
    };
    const auto trays = [&] { return mainScreen.calls.count(QStringLiteral("RecognizeCamera")); };

    // The customer on the screen.
    ASSERT_NO_FATAL_FAILURE(posWrites("start.txt"));
    ASSERT_TRUE(shelltest::PumpUntil([&] { return trays() == 1; }));
    frame.calls.clear();

    ASSERT_NO_FATAL_FAILURE(posWrites("cancel.txt"));
    if (c.gapMs > 0) shelltest::PumpUntil([] { return false; }, c.gapMs);
    ASSERT_NO_FATAL_FAILURE(posWrites("start.txt"));
    shelltest::PumpUntil([&] { return trays() == 2 && !QFile::exists(terminal.InLink("cancel.txt")); });
    shelltest::PumpUntil([] { return false; }, 100);  // anything more the watcher had to say

    EXPECT_EQ(trays(), 2) << "the next customer's tray is taken";
    EXPECT_FALSE(QFile::exists(terminal.InLink("cancel.txt")));
    EXPECT_TRUE(QFile::exists(terminal.InLink("start.txt"))) << "the next customer's start stays until settled";
    EXPECT_EQ(app.m_nLinkState.load(), KR_LINK_STATE_RECOGNIZE);
    EXPECT_GT(frame.calls.lastIndexOf(QStringLiteral("SwitchView 0")), frame.calls.indexOf(QStringLiteral("SwitchView 18")))
        << "the cancel first, then the start: " << frame.calls.join(u',').toStdString();
    EXPECT_TRUE(app.StopWatchers(5000));
  }
}

}  // namespace
