/*
 * Runs the whole application object through start-up, use and exit in one process, against fakes
 * for the process table, message box, monitors, sleeper and folder watchers. A test first writes a
 * settings file or alters the wiring, then builds the application with App() and calls
 * InitInstance, which does the start-up work. What happened is read back afterwards from the log
 * files on disk, the message box's record and the journals of screens and watchers. Those fakes
 * and the screen factories are process-wide, so the fixture installs or clears them around each
 * test, and the application has to be gone before they are.
 */
#include "shell/ui/client_app.h"

#include "shell/ui/app_test_support.h"
#include "shell/ui/dlg_progress.h"
#include "shell/ui/dlg_splash.h"
#include "shell/ui/exit_guard.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/message_box.h"
#include "shell/ui/single_instance.h"

#include "shell/client_doc.h"
#include "shell/process_table.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"

#include "foundation/app_context.h"
#include "foundation/kr_messages.h"
#include "foundation/log_manager.h"
#include "foundation/system_services.h"
#include "platform/clock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include <opencv2/core.hpp>
#include <signal.h>
#include <unistd.h>

namespace {

// A process table with no other copy of the program; counts the walks.
class EmptyProcessTable : public mv::ProcessTable {
 public:
  // An empty list means that no other copy is ever found. The count tells whether the start-up
  // looked at the processes at all: 0 on a plain start, 1 in link mode.
  std::vector<mv::ProcessInfo> Snapshot() override {
    ++walks;
    return {};
  }
  bool Signal(long long, int) override { return false; }
  // Each process counts as ended, so code that waits for one to go has nothing to wait for.
  bool IsGone(long long) override { return true; }
  long long OwnPid() override { return 1; }
  long long OwnUid() override { return 0; }
  int walks = 0;
};

// A watcher that notes how it was stopped, and whether the settings store
// was still there.
class JournalWatcher : public mv::FakeLinkFolderWatcher {
 public:
  // The list is borrowed, so it has to outlive the watcher; the fixture's list does, since the
  // application is destroyed first.
  explicit JournalWatcher(QStringList* journal) : journal_(journal) {}
  // The entry is written before the stuck branch, so a watcher that never ends still shows up as
  // asked to stop. "stop 5000 settings 1" reads as a bound of 5000 ms with the settings store
  // still there.
  bool StopAndWait(int timeoutMs) override {
    journal_->append(QStringLiteral("stop %1 settings %2").arg(timeoutMs).arg(KRSettings() != nullptr ? 1 : 0));
    if (stuck) {
      // A thread that never ends: its join waits the whole bound.
      QThread::msleep(static_cast<unsigned long>(timeoutMs));
      // False tells the caller that the bound ran out; the fake's own stop is not reached on this
      // path.
      return false;
    }
    return FakeLinkFolderWatcher::StopAndWait(timeoutMs);
  }
  // Noting the folder lets a test tell which folder is watched, and how many watchers were
  // started.
  bool Start() override {
    journal_->append(QStringLiteral("start %1").arg(watch.folder));
    return FakeLinkFolderWatcher::Start();
  }
  bool stuck = false;

 private:
  QStringList* journal_;
};

// One monitor whose work area is the whole screen. A full-screen frame must come out at exactly
// this rectangle, 1280 by 1024 from the origin.
CKRUtility::MonitorInfo Primary() {
  CKRUtility::MonitorInfo m;
  m.rcMonitor = QRect(0, 0, 1280, 1024);
  m.rcWork = m.rcMonitor;
  m.dwFlags = CKRUtility::MONITORINFOF_PRIMARY;
  return m;
}

// Gives each test its own program, data root and link folders below one temporary directory, and
// one set of fakes. App() builds the application only when the test asks for it, so settings,
// wiring and screen factories can be arranged first.
class AppTest : public mv::WithTestApp, public ::testing::Test {
 protected:
  AppTest() : monitors({Primary()}) {
    // Screens register for messages in their constructor only when a dispatcher is installed, so
    // it has to be there before any screen is made.
    mv::EnsureDispatcher();
    program = dir.path() + QStringLiteral("/bin");
    root = dir.path() + QStringLiteral("/root");
    link = dir.path() + QStringLiteral("/link");
    // Only the program and link folders are made here. The data root is just a path so far, which
    // lets a test start on a fresh one.
    QDir().mkpath(program);
    QDir().mkpath(link);
    WriteBootstrap({});
    CKRUtility::SetModuleDir(program);
    // The bootstrap values are cached, so the cache is dropped once the module folder points at
    // this test's file; otherwise an earlier test's root could still be in use.
    CKRUtility::ResetBootstrapCacheForTest();
    mv::setSleeper(&sleeper);
    mv::setMessageBox(&messages);
    mv::setMonitorSource(&monitors);
    mv::setProcessTable(&processes);
    // The lock lies in the test's own folder and the server name carries the process id, so test
    // processes running side by side do not take each other for a first instance.
    wiring.instanceLockPath = dir.path() + QStringLiteral("/Miravel.lock");
    wiring.instanceServerName = QStringLiteral("mv-app-test-%1").arg(::getpid());
    // Each watcher made writes to the same list, so the entries of the POS watcher and the parent
    // watcher appear in the order of their calls.
    wiring.makeWatcher = [this]() -> std::unique_ptr<mv::LinkFolderWatcher> {
      return std::make_unique<JournalWatcher>(&watchers);
    };
  }
  // The application goes first, while the fakes it may still call are in place. The seams are then
  // set back to null, because they point at members that are about to be destroyed.
  ~AppTest() override {
    app.reset();
    KRClearScreenFactories();
    mv::setProcessTable(nullptr);
    mv::setMonitorSource(nullptr);
    mv::setMessageBox(nullptr);
    mv::setSleeper(nullptr);
    CKRLogManager::ResetForTest();
    CKRUtility::SetModuleDir(QString());
    CKRUtility::ResetBootstrapCacheForTest();
  }

  // The caller's lines go straight under [SYSTEM] and the next section header follows them
  // directly, so each line must bring its own line end, as "IS_SHUTDOWN_TEST=1\r\n" does. The file
  // is replaced as a whole; a test that has already caused it to be read must also reset the
  // cache.
  void WriteBootstrap(const QByteArray& systemLines) {
    shelltest::WriteBytes(program + QStringLiteral("/KRData.ini"),
                          "[SYSTEM]\r\n" + systemLines + "[DIRECTORY]\r\nROOT_DIR=" + root.toUtf8() + "\r\n");
  }
  // Writes the settings file the start-up will read.
  void Configure(const std::function<void(CKRSettings&)>& change) {
    // The callback sets only the values that matter to the test; the others stay as the
    // constructor left them. A failed save returns from this helper alone: the test is marked as
    // failed but its body goes on.
    CKRSettings s(1);
    change(s);
    ASSERT_TRUE(s.Save());
  }
  // A child terminal under the shut-down test: both watchers run.
  void WatchBothFolders() {
    // The shut-down test flag brings up the POS watcher without link mode, and IS_PARENT 0 brings
    // up the parent watcher. Together they make the two starts that the exit tests count.
    WriteBootstrap("IS_SHUTDOWN_TEST=1\r\n");
    Configure([&](CKRSettings& s) {
      s.IS_PARENT = 0;
      s.IS_BACKUP = 0;
      s.LINK_PATH = link;
    });
  }
  // Only builds the application; the test calls InitInstance itself. The new object is constructed
  // before the assignment destroys an old one, so a test that loops must call app.reset() first,
  // or two applications would exist at once. The reference is good until the next App() or reset.
  CKRClientApp& App(const QStringList& arguments = {}) {
    app = std::make_unique<CKRClientApp>(arguments, wiring);
    return *app;
  }
  // Joins the log files in name order into one list, without blank lines. The files are read anew
  // on each call, so the result shows the log as it is at that moment.
  QStringList LogLines() const {
    QStringList lines;
    const QDir logDir(root + QStringLiteral("/Log"));
    for (const QString& name : logDir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
      const QByteArray bytes = shelltest::ReadBytes(logDir.filePath(name));
      QString text;
      // Starts behind the two bytes of the byte-order mark and builds each UTF-16 unit from its
      // low byte first: 1D 52 becomes 0x521D. A single byte left over at the end is ignored.
      for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
        text.append(QChar(static_cast<char16_t>(static_cast<uchar>(bytes[i]) | (static_cast<uchar>(bytes[i + 1]) << 8))));
      }
      lines.append(text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts));
    }
    return lines;
  }
  // Where each part first appears in the log (-1: not there).
  std::vector<int> Positions(const QStringList& parts) const {
    // The log is read once for all the parts, so the positions index the same list and can be
    // compared.
    const QStringList lines = LogLines();
    std::vector<int> at;
    for (const QString& part : parts) {
      int found = -1;
      // The loop stops at the first hit, so a line that is logged again later does not move the
      // position.
      for (int i = 0; i < lines.size() && found < 0; ++i) {
        if (lines[i].contains(part)) found = i;
      }
      at.push_back(found);
    }
    return at;
  }
  bool LogHas(const QString& part) const { return Positions({part})[0] >= 0; }

  // Declared first and therefore destroyed last, so the folder is still on disk while the other
  // members go.
  QTemporaryDir dir;
  QString program, root, link;
  mv::RecordingSleeper sleeper;
  mv::RecordingMessageBox messages;
  mv::FakeMonitorSource monitors;
  EmptyProcessTable processes;
  mv::RecordingCursor cursor;
  mv::ScreenFactories screens;
  QStringList watchers;
  // A test that needs another watcher or document step changes this before App(), which hands it
  // to the constructor.
  KRAppWiring wiring;
  std::unique_ptr<CKRClientApp> app;
};

// The order is part of the check: each text must first appear on a later log line than the one
// before it. A new start-up step that logs a line belongs here at its place in the sequence.
const QStringList kStartLines = {
    QStringLiteral("Miravel 初期化"),         QStringLiteral("process check done."),
    QStringLiteral("create window done."),   QStringLiteral("init data done."),
    QStringLiteral("init camera done."),     QStringLiteral("backup start."),
    QStringLiteral("realtime learning start."), QStringLiteral("link done."),
    QStringLiteral("all initialize process done."), QStringLiteral("Miravel start")};

// A plain start with a backup folder set: no link mode, no other copy, and nothing to report to
// the user.
TEST_F(AppTest, StartUpRunsItsStepsInOrderAndFillsTheBar) {
  const QString backup = dir.path() + QStringLiteral("/backup");
  Configure([&](CKRSettings& s) {
    s.IS_BACKUP = 1;
    s.BACKUP_PATH = backup;
  });
  screens.Register({KR_VIEW_MAIN, KR_VIEW_MAINTENANCE});
  bool splashShown = false;
  bool progressShown = false;
  int barAtCamera = 0;
  // Registered after Register(), so that this factory is the one used for the main screen. It must
  // set screens.main itself, since the calls are read from there below.
  KRRegisterScreen(KR_VIEW_MAIN, [&](CKRClientDoc& doc) -> CKRClientView* {
    auto* screen = new mv::TestMainScreen(&doc, &screens.journal);
    screens.main = screen;
    // The hook runs in the middle of InitInstance, while the splash and the progress dialog are
    // still up. Both are hidden again when InitInstance returns, so this is where they can be
    // seen.
    screen->onInitCamera = [&] {
      splashShown = app->m_pDlgSplash->isVisible();
      progressShown = app->m_pDlgProgress->isVisible();
      barAtCamera = app->m_pDlgProgress->GetPos();
    };
    return screen;
  });
  CKRClientApp& a = App();
  ASSERT_TRUE(a.InitInstance());

  std::vector<int> at = Positions(kStartLines);
  // A missing line gives -1, which any found line would exceed, so presence is checked as well as
  // order.
  for (size_t i = 0; i < at.size(); ++i) {
    EXPECT_GE(at[i], 0) << kStartLines[static_cast<int>(i)].toStdString();
    if (i > 0) EXPECT_GT(at[i], at[i - 1]) << kStartLines[static_cast<int>(i)].toStdString();
  }
  // The bar stands at 28 during the camera step and moves on by three more until the start-up is
  // complete.
  EXPECT_EQ(barAtCamera, 28);  // 27 after the document's data
  EXPECT_EQ(a.GetDlgProgress()->GetPos(), 31);
  // Nothing waits a fixed time on the way to the live picture.
  EXPECT_TRUE(sleeper.pauses().empty());
  EXPECT_TRUE(splashShown);
  EXPECT_TRUE(progressShown);
  EXPECT_FALSE(a.m_pDlgSplash->isVisible());
  EXPECT_FALSE(a.m_pDlgProgress->isVisible());
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(QDir(backup).exists());
  // Filtering and then comparing with a list of one proves that the camera was opened once, not
  // merely that it was opened.
  EXPECT_EQ(screens.main->Calls().filter(QStringLiteral("InitCamera(")), (QStringList{QStringLiteral("InitCamera(0)")}));
  EXPECT_TRUE(screens.main->Calls().contains(QStringLiteral("StartThread 0x400")));
  EXPECT_TRUE(screens.main->Calls().contains(QStringLiteral("StartThread 0x20")));
  EXPECT_TRUE(a.MainWnd()->m_bFullScreen);
  EXPECT_EQ(a.MainWnd()->ActiveViewIndex(), KR_VIEW_MAIN);
  EXPECT_EQ(a.MainWnd()->geometry(), QRect(0, 0, 1280, 1024));
  EXPECT_EQ(KRAppData(), &a);
  // Not in link mode and not a test: no POS watcher; this terminal is a
  // parent by default: no parent watcher either.
  EXPECT_TRUE(watchers.isEmpty());
  EXPECT_EQ(processes.walks, 0);
}

// The screen reports that its camera did not open. The failure is logged, the step still counts as
// done, and InitInstance succeeds.
TEST_F(AppTest, ACameraThatDoesNotOpenDoesNotStopTheStart) {
  screens.Register({KR_VIEW_MAIN});
  KRRegisterScreen(KR_VIEW_MAIN, [&](CKRClientDoc& doc) -> CKRClientView* {
    auto* screen = new mv::TestMainScreen(&doc);
    screen->cameraOpens = false;
    return screen;
  });
  ASSERT_TRUE(App().InitInstance());
  const std::vector<int> at = Positions({LoadKRString(40339), QStringLiteral("init camera done.")});
  // Without this check a missing failure line, position -1, would let the order check below pass.
  EXPECT_GE(at[0], 0);
  EXPECT_GT(at[1], at[0]);
}

// The nri argument puts the program in link mode: the start stays out of sight, other copies are
// looked for, and the link-wait screen comes up in place of the main one.
TEST_F(AppTest, LinkModeShowsNoSplashAndNriNoProgress) {
  const QString initFile = link + QStringLiteral("/init.txt");
  // A leftover init.txt lies in the link folder before the start; the start-up has to remove it.
  shelltest::WriteBytes(initFile, "x");
  Configure([](CKRSettings& s) { s.IS_BACKUP = 0; });
  screens.Register({KR_VIEW_MAIN, KR_VIEW_LINK_WAIT});
  // Both flags begin as true, so the test also fails when the camera hook never runs and leaves
  // them untouched.
  bool splashShown = true;
  bool progressShown = true;
  KRRegisterScreen(KR_VIEW_MAIN, [&](CKRClientDoc& doc) -> CKRClientView* {
    auto* screen = new mv::TestMainScreen(&doc);
    screen->onInitCamera = [&] {
      splashShown = app->m_pDlgSplash->isVisible();
      progressShown = app->m_pDlgProgress->isVisible();
    };
    return screen;
  });
  // The folder is passed with a backslash at its end. The watcher's entry below must equal the
  // bare path, which shows that the backslash was taken off.
  CKRClientApp& a = App({QStringLiteral("nri"), link + QStringLiteral("\\")});
  ASSERT_TRUE(a.InitInstance());
  EXPECT_FALSE(splashShown);
  EXPECT_FALSE(progressShown);
  EXPECT_TRUE(LogHas(QStringLiteral("link type : NRI, path : ") + link));
  EXPECT_EQ(processes.walks, 1);  // link mode always closes other copies
  EXPECT_FALSE(a.MainWnd()->m_bFullScreen);
  EXPECT_EQ(a.MainWnd()->ActiveViewIndex(), KR_VIEW_LINK_WAIT);
  EXPECT_FALSE(QFile::exists(initFile));
  EXPECT_EQ(watchers.filter(QStringLiteral("start")), (QStringList{QStringLiteral("start ") + link}));
  // The steps are counted although the dialog was never shown.
  EXPECT_EQ(a.GetDlgProgress()->GetPos(), 31);
}

// A missing backup path brings up exactly one box, and the backup worker is started after it all
// the same.
TEST_F(AppTest, ABackupFolderThatIsNotSetIsReportedAndTheWorkerStartsAnyway) {
  Configure([](CKRSettings& s) {
    s.IS_BACKUP = 2;
    s.BACKUP_PATH.clear();
  });
  screens.Register({KR_VIEW_MAIN});
  ASSERT_TRUE(App().InitInstance());
  const QString text = LoadKRString(40252) + QStringLiteral("\n\n") + LoadKRString(40241);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, text);
  // Only the text before the first line break is looked for, so the search does not depend on how
  // the log writes the rest of the message.
  const std::vector<int> at = Positions({text.section(QLatin1Char('\n'), 0, 0), QStringLiteral("backup start.")});
  EXPECT_GE(at[0], 0);
  EXPECT_GT(at[1], at[0]);
  EXPECT_TRUE(screens.main->Calls().contains(QStringLiteral("StartThread 0x400")));
}

// Covers three kinds of thrown value: an OpenCV exception, another standard exception, and a value
// that is no exception object at all. The last has no text to offer, so its box ends after the two
// fixed strings.
TEST_F(AppTest, AThrowingStepEndsTheStartWithItsMessage) {
  struct Case {
    std::function<void()> thrower;
    QString detail;
  } cases[] = {
      {[] { throw cv::Exception(-2, "camera pipe broke", "InitCamera", "capture.cpp", 1); },
       QStringLiteral("\n\ncamera pipe broke")},
      {[] { throw std::runtime_error("disk gone"); }, QStringLiteral("\n\ndisk gone")},
      {[] { throw 42; }, QString()},
  };
  for (const Case& c : cases) {
    messages.shown.clear();
    // The cases share one fixture, so the factory holding the previous case's thrower is removed
    // before the next one is registered.
    KRClearScreenFactories();
    KRRegisterScreen(KR_VIEW_MAIN, [&](CKRClientDoc& doc) -> CKRClientView* {
      auto* screen = new mv::TestMainScreen(&doc);
      screen->onInitCamera = c.thrower;
      return screen;
    });
    CKRClientApp& a = App();
    EXPECT_FALSE(a.InitInstance());
    // Code 1 marks a start that failed. A start that ends on purpose, as for a second instance,
    // gives false with code 0.
    EXPECT_EQ(a.InitFailureCode(), 1);
    const QString text = LoadKRString(40359) + QLatin1Char('\n') + LoadKRString(40241) + c.detail;
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, text);
    // The mask keeps the icon bits of the box type and drops the button bits, so the check holds
    // whichever buttons the box has.
    EXPECT_EQ(messages.shown[0].type & 0xF0, MB_ICONERROR);
    EXPECT_TRUE(LogHas(LoadKRString(40359)));
    // ExitInstance has to cope with a start that broke off half way, here in the camera step.
    a.ExitInstance();
    app.reset();
  }
}

TEST_F(AppTest, WithoutScreensTheStartSkipsTheirStepsAndTheFrameShowsItsBackground) {
  // The backup is switched on, so the skipped line can only come from the missing main screen and
  // not from the setting.
  Configure([](CKRSettings& s) { s.IS_BACKUP = 1; });
  CKRClientApp& a = App();
  ASSERT_TRUE(a.InitInstance());
  EXPECT_TRUE(LogHas(QStringLiteral("no main screen in this build: camera skipped")));
  EXPECT_FALSE(LogHas(LoadKRString(40339)));  // skipped, not failed
  EXPECT_TRUE(LogHas(QStringLiteral("no main screen in this build: backup skipped")));
  EXPECT_TRUE(LogHas(QStringLiteral("no main screen in this build: realtime learning skipped")));
  EXPECT_TRUE(LogHas(QStringLiteral("all initialize process done.")));
  EXPECT_FALSE(LogHas(QStringLiteral("backup start.")));
  EXPECT_TRUE(messages.shown.empty());
  // With no screen registered there is no active view, which is reported as -1.
  EXPECT_EQ(a.MainWnd()->ActiveViewIndex(), -1);
  EXPECT_EQ(a.GetDlgProgress()->GetPos(), 31);
}

// Checks the order of the shut-down, and that a second call does no further work.
TEST_F(AppTest, ExitInstanceStopsWatchersFirstAndMayRunTwice) {
  WatchBothFolders();
  screens.Register({KR_VIEW_MAIN});
  CKRClientApp& a = App();
  ASSERT_TRUE(a.InitInstance());
  EXPECT_EQ(watchers.filter(QStringLiteral("start")).size(), 2);
  // A QPointer turns null when its object is deleted, so it can prove below that the frame is gone
  // without touching it.
  QPointer<CMainFrame> frame = a.MainWnd();
  EXPECT_EQ(a.ExitInstance(), 0);
  // Both watchers are stopped while the settings store still exists; were the store freed first,
  // the entries would end in "settings 0".
  EXPECT_EQ(watchers.filter(QStringLiteral("stop")),
            (QStringList{QStringLiteral("stop 5000 settings 1"), QStringLiteral("stop 5000 settings 1")}));
  EXPECT_TRUE(frame.isNull());
  EXPECT_EQ(KRSettings(), nullptr);
  EXPECT_EQ(KRAppData(), nullptr);
  EXPECT_FALSE(mv::progressDialog().Exists());
  EXPECT_EQ(a.ExitInstance(), 0);  // the second run finds nothing left
  EXPECT_EQ(watchers.filter(QStringLiteral("stop")).size(), 2);
}

// Runs in real time: the stuck watcher sleeps for its whole bound, so this test takes at least
// five seconds.
TEST_F(AppTest, AStuckWatcherIsLeftBehindWithinTheExitBound) {
  WatchBothFolders();
  bool first = true;
  wiring.makeWatcher = [&]() -> std::unique_ptr<mv::LinkFolderWatcher> {
    auto watcher = std::make_unique<JournalWatcher>(&watchers);
    // The exchange hands out the old value and stores false, so the first watcher made is the
    // stuck one and the second stops normally.
    watcher->stuck = std::exchange(first, false);
    return watcher;
  };
  CKRClientApp& a = App();
  ASSERT_TRUE(a.InitInstance());
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(a.ExitInstance(), 0);
  EXPECT_GE(timer.elapsed(), CKRClientApp::kWatcherStopTimeoutMs) << "the stuck watcher was waited for";
  // The other watcher was still asked to stop; the program ends without
  // joining the stuck thread (still stuck: the end came at the bound).
  EXPECT_EQ(watchers.filter(QStringLiteral("stop")).size(), 2);
  EXPECT_TRUE(KRIsThreadLeftRunning());
  EXPECT_TRUE(LogHas(QStringLiteral("the link folder watcher did not end within 5000 ms")));
}

TEST_F(AppTest, ASecondStartWhileTheFirstRunsEndsAndBringsTheFirstForward) {
  // Uses the same lock file and server name as the application's wiring, so the application finds
  // this object already in the first place.
  KRSingleInstance first(wiring.instanceLockPath, wiring.instanceServerName);
  int activated = 0;
  first.m_onActivate = [&] { ++activated; };
  // False means that nobody was there before, so this object now holds the first place.
  ASSERT_FALSE(first.OpenFirstInstance());
  CKRClientApp& a = App();
  EXPECT_FALSE(a.InitInstance());
  // Giving way to a running program is no error: the code is 0 and no box is shown.
  EXPECT_EQ(a.InitFailureCode(), 0);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_FALSE(LogHas(QStringLiteral("process check done.")));
  // The request to come forward travels through the local server and is delivered by the event
  // loop, so the test has to pump until it arrives.
  EXPECT_TRUE(mv::PumpUntil([&] { return activated == 1; }));
}

TEST_F(AppTest, ModeCommandsOnlyOnTheMainScreen) {
  Configure([](CKRSettings& s) { s.IS_BACKUP = 0; });
  screens.Register({KR_VIEW_MAIN, KR_VIEW_MAINTENANCE});
  CKRClientApp& a = App();
  ASSERT_TRUE(a.InitInstance());
  CMainFrame& frame = *a.MainWnd();
  EXPECT_TRUE(frame.CommandState(ID_TRAINING_MODE).enabled);
  EXPECT_FALSE(frame.CommandState(ID_MAINTENANCE_MODE).enabled);
  // The start-up's calls are dropped, so the list compared below holds only what the command
  // caused.
  screens.main->ClearCalls();
  EXPECT_TRUE(frame.ExecuteCommand(ID_TRAINING_MODE));
  EXPECT_EQ(a.m_bTrainingMode.load(), 1);
  EXPECT_TRUE(frame.CommandState(ID_TRAINING_MODE).checked);
  EXPECT_EQ(screens.main->Calls(), (QStringList{QStringLiteral("OnSwitchView 1")}));
  // Away from the main screen the command is shown as disabled and is also refused when executed,
  // so the mode flag stays 0.
  frame.SwitchView(frame.GetView(KR_VIEW_MAINTENANCE));
  EXPECT_FALSE(frame.CommandState(ID_LEARNING_MODE).enabled);
  EXPECT_FALSE(frame.ExecuteCommand(ID_LEARNING_MODE));
  EXPECT_EQ(a.m_bLearningMode.load(), 0);
}

// The system going down (SIGTERM, SIGHUP) and an interrupt from the terminal
// the program was started from (SIGINT) end the session alike.
TEST_F(AppTest, ASignalEndsTheSessionWithoutTheDocumentsCleanUp) {
  Configure([](CKRSettings& s) { s.IS_BACKUP = 0; });
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    // The journal is shared by the passes; without this an entry from the previous signal would
    // satisfy the check.
    screens.journal.clear();
    screens.Register({KR_VIEW_MAIN});
    CKRClientApp& a = App();
    ASSERT_TRUE(a.InitInstance());
    QPointer<CMainFrame> frame = a.MainWnd();
    // raise() returns once the handler has run, but the closing itself is left to the event loop,
    // hence the pumping below.
    std::raise(signal);
    EXPECT_TRUE(mv::PumpUntil([&] { return !frame->isVisible(); }));
    EXPECT_TRUE(screens.journal.contains(QStringLiteral("0 port StopThread 0x103 1")));
    const QString served = QStringLiteral("[CKRClientApp::OnEndSession] signal %1").arg(signal);
    const QStringList lines = LogLines();
    // The whole end of the line is compared, because "signal 1" for SIGHUP is also the beginning
    // of "signal 15" for SIGTERM.
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.endsWith(served); }));
    EXPECT_TRUE(LogHas(QStringLiteral("Ending")));
    EXPECT_FALSE(LogHas(QStringLiteral("CKRClientDoc::ExitDoc")));
    a.ExitInstance();
    app.reset();
  }
}

// A second signal while the session ends, as the frame closes and while the
// shut-down finishes the held sales, is noted and ignored: the end goes on
// to its last write. (The default action would end the program there with
// code 143, a held sale unfinished.)
TEST_F(AppTest, ASecondSignalWhileTheSessionEndsIsNotedAndIgnored) {
  Configure([](CKRSettings& s) { s.IS_BACKUP = 0; });
  screens.Register({KR_VIEW_MAIN});
  bool heldSalesFinished = false;
  // Replaces the document's step for held sales, so the test can send a signal from inside the
  // shut-down.
  wiring.wireDocument = [&](CKRClientDoc& doc) {
    doc.m_steps.FinishHeldSales = [&](CKRClientDoc&) {
      // With a null new action, sigaction only reads the current one. The test looks before it
      // raises, because under the default action SIGTERM would end the test program itself.
      struct sigaction action {};
      ::sigaction(SIGTERM, nullptr, &action);
      if (action.sa_handler == SIG_DFL) {
        ADD_FAILURE() << "a SIGTERM now would end the program before the held sales are finished";
        return;
      }
      std::raise(SIGTERM);
      heldSalesFinished = true;
    };
  };
  CKRClientApp& a = App();
  ASSERT_TRUE(a.InitInstance());
  QPointer<CMainFrame> frame = a.MainWnd();
  std::raise(SIGTERM);
  ASSERT_TRUE(mv::PumpUntil([&] { return !frame->isVisible(); }));
  std::raise(SIGHUP);
  // The condition is never true, so the loop is served for the full 100 ms and the SIGHUP can be
  // noted.
  mv::PumpUntil([] { return false; }, 100);
  EXPECT_EQ(a.ExitInstance(), 0);
  EXPECT_TRUE(heldSalesFinished);
  const QStringList lines = LogLines();
  // Only the first SIGTERM is served as the end of the session. The SIGHUP and the SIGTERM from
  // the held-sales step each leave one "ignored" line instead.
  EXPECT_EQ(std::count_if(lines.cbegin(), lines.cend(),
                          [](const QString& l) { return l.endsWith(QStringLiteral("[CKRClientApp::OnEndSession] signal 15")); }),
            1);
  EXPECT_EQ(lines.filter(QStringLiteral("signal 1 while the session ends: ignored")).size(), 1);
  EXPECT_EQ(lines.filter(QStringLiteral("signal 15 while the session ends: ignored")).size(), 1);
  EXPECT_EQ(lines.filter(QStringLiteral("Ending")).size(), 1);
  // The end's last write done, the signals are the system's again.
  struct sigaction after {};
  ::sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
}

// SIGTERM while the start-up's head-office download waits on the network
// presses the progress dialog's cancel, so the download ends at once
// instead of holding the end for minutes.
TEST_F(AppTest, SigtermDuringTheStartUpDownloadPressesTheProgressDialogsCancel) {
  Configure([](CKRSettings& s) {
    s.IS_BACKUP = 0;
    s.IS_PARENT = 1;
    s.PROVIDE_SERVICE_TYPE = 0x11;
  });
  screens.Register({KR_VIEW_MAIN});
  bool cancelled = false;
  wiring.wireDocument = [&](CKRClientDoc& doc) {
    doc.m_steps.InitDocProvideService = [&](CKRClientDoc&) {
      // A download that serves the user-interface thread while it waits.
      mv::progressDialog().OfferCancel([&] { cancelled = true; });
      // The timer fires inside the pumping below, so the signal arrives while the download is
      // waiting and its cancel is already on offer.
      QTimer::singleShot(50, [] { std::raise(SIGTERM); });
      mv::PumpUntil([&] { return cancelled; });
      // Withdraws the cancel before the step returns, as the callback refers to a variable of this
      // test.
      mv::progressDialog().OfferCancel({});
      return false;
    };
  };
  CKRClientApp& a = App();
  const bool started = a.InitInstance();
  EXPECT_TRUE(cancelled) << "the download's wait ended by its cancel";
  // Whether the start counts as complete after the cancelled download is left open, so the exit is
  // run only if it did.
  if (started) a.ExitInstance();
}

TEST_F(AppTest, AFirstStartOnAFreshDataRootBacksUpBesideItWithoutABox) {
  // No settings file: every value is the built-in one, the start-up backup on.
  screens.Register({KR_VIEW_MAIN});
  CKRClientApp& a = App();
  ASSERT_TRUE(a.InitInstance());
  EXPECT_EQ(a.m_pSettings->IS_BACKUP, 1);
  EXPECT_TRUE(messages.shown.empty()) << (messages.shown.empty() ? "" : messages.shown[0].text.toStdString());
  EXPECT_TRUE(LogHas(QStringLiteral("backup start.")));
  const QString backup = a.m_pSettings->GetBackupPath();
  // The default backup folder is the root's path with "-Backup" added, so it lies next to the data
  // root and not inside it.
  EXPECT_EQ(backup, root + QStringLiteral("-Backup"));
  EXPECT_TRUE(QDir(backup).exists());
  EXPECT_EQ(a.MainWnd()->ActiveViewIndex(), KR_VIEW_MAIN);
}

// The session ends while a start-up box waits for a person, asked for by a
// signal or by the POS's exit.txt: the box is answered as declined, no
// later step begins, and the program ends as a closed one does, with code 0.
TEST_F(AppTest, AnEndOfTheSessionUnderAStartUpBoxAnswersItAndSkipsTheRest) {
  // The program's own box, on which the end comes once its loop runs; one
  // that nobody answers is closed after a bound with -1.
  class EndingBox : public mv::MessageBoxSeam {
   public:
    int ShowMessage(const QString& text, int type) override { return ShowMessageWith(text, type, {}); }
    int ShowMessageWith(const QString& text, int type, const mv::MessageBoxCaptions& captions) override {
      CKRMessageBox box(nullptr, static_cast<unsigned>(type), text);
      box.SetCaptions(captions);
      // The exchange empties the member, so the end is sent only under the first box. A second box
      // would get none and would be closed by the bound below.
      if (end) QTimer::singleShot(0, &box, std::exchange(end, nullptr));
      QTimer::singleShot(3000, &box, [&box] { box.done(-1); });
      const int answer = box.DoModal();
      // The answer is compared with the one this box gives when declined, as that depends on its
      // buttons.
      shown.append(QStringLiteral("%1 -> %2").arg(text).arg(answer == box.DeclineAnswer() ? "declined" : "other"));
      return answer;
    }
    std::function<void()> end;
    QStringList shown;
  } box;
  mv::setMessageBox(&box);
  // A frame closed by an earlier test asked the program's loop to end while
  // none ran, which ends every later loop (a box's too) at once until the
  // program's loop has run again.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QApplication::exec();

  // The recognition mode selects which learning result file is read, so the damaged file must be
  // written for the mode the default settings use.
  const int mode = CKRSettings(1).m_learnParam.LEARNING_RECOGNIZE_MODE;
  // One box and one way of ending the session. The start is arranged so that exactly the expected
  // box comes up, and the end is sent from inside that box's loop.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    QStringList arguments;
    QString boxText;
    std::function<void(CKRClientApp&)> end;
    QString firstSkipped;  // the log line of the step after the box's
    bool exitHousekeeping;  // exit.txt's own work, which a signal skips
    bool framed = true;     // the log and the frame exist when the box opens
  };
  const auto raise = [](int signal) { return [signal](CKRClientApp&) { std::raise(signal); }; };
  const Case cases[] = {
      // The first box of all: the default action would end the program.
      {"SIGTERM under the language bundle's box",
       [&] {
         WriteBootstrap("LANGUAGE=1\r\n");
         CKRUtility::ResetBootstrapCacheForTest();
       },
       {}, mv::LanguageBundleFailureText(QStringLiteral("Eng")), raise(SIGTERM), QStringLiteral("Miravel 初期化"), false,
       false},
      {"SIGTERM under the damaged model's box",
       [&] {
         Configure([](CKRSettings& s) { s.IS_BACKUP = 0; });
         ASSERT_TRUE(shelltest::WriteBytes(CKRUtility::GetLearningResultFile(mode),
                                           "<?xml version=\"1.0\"?>\n<opencv_storage><broken"));
       },
       {}, LoadKRString(40018), raise(SIGTERM), QStringLiteral("init data done."), false},
      {"SIGHUP under the backup folder's box",
       [&] {
         // The backup path runs through a plain file, so the folder cannot be created and the box
         // must appear.
         const QString plain = dir.path() + QStringLiteral("/plain");
         ASSERT_TRUE(shelltest::WriteBytes(plain, "x"));
         Configure([&](CKRSettings& s) {
           s.IS_BACKUP = 1;
           s.BACKUP_PATH = plain + QStringLiteral("/backup");
         });
       },
       {}, LoadKRErrorText(40254), raise(SIGHUP), QStringLiteral("backup start."), false},
      {"exit.txt under the parent folder's box",
       [&] {
         Configure([](CKRSettings& s) {
           s.IS_BACKUP = 0;
           s.IS_PARENT = 0;
         });
         // The parent's folder is a plain file: the child's watch cannot start.
         const QString parent = CKRUtility::GetLinkParentDir();
         ASSERT_TRUE(QDir(parent).removeRecursively());
         ASSERT_TRUE(shelltest::WriteBytes(parent, "x"));
       },
       {QStringLiteral("mvpos"), link}, LoadKRErrorText(40251),
       [&](CKRClientApp& a) {
         shelltest::WriteBytes(link + QStringLiteral("/exit.txt"), shelltest::PosFile({}));
         // Does what a real watcher would: the file is written first, then the message is posted
         // to the id of the watcher's owner. The cast holds because the wiring makes only watchers
         // derived from this fake.
         mv::UiDispatcher::Post(static_cast<mv::FakeLinkFolderWatcher*>(a.PosWatcher())->watch.ownerId, WM_KR_LINK_EXIT);
       },
       QStringLiteral("link done."), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's settings, model and log, so LogHas can find only lines of this
    // pass. The case's own arrangement has to come after it.
    QDir(root).removeRecursively();
    WriteBootstrap({});
    CKRUtility::ResetBootstrapCacheForTest();
    c.arrange();
    screens.journal.clear();
    screens.Register({KR_VIEW_MAIN, KR_VIEW_LINK_WAIT});
    CKRClientApp& a = App(c.arguments);
    box.shown.clear();
    box.end = [&a, &c] { c.end(a); };

    EXPECT_FALSE(a.InitInstance());
    // Ended on request, not failed, so the program's exit code is 0.
    EXPECT_EQ(a.InitFailureCode(), 0);
    // Answered by the end, and no other box after it.
    EXPECT_EQ(box.shown, QStringList{c.boxText + QStringLiteral(" -> declined")});
    // The language box comes before the log exists, so in that case the line must be missing.
    EXPECT_EQ(LogHas(QStringLiteral("the rest of the start-up is skipped")), c.framed);
    for (const QString& later : {c.firstSkipped, QStringLiteral("all initialize process done.")}) {
      EXPECT_FALSE(LogHas(later)) << later.toStdString();
    }
    ASSERT_EQ(a.MainWnd() != nullptr, c.framed);
    if (c.framed) EXPECT_FALSE(a.MainWnd()->isVisible());
    EXPECT_EQ(LogHas(QStringLiteral("CKRClientDoc::ExitDoc")), c.exitHousekeeping);
    EXPECT_FALSE(QFile::exists(link + QStringLiteral("/exit.txt")));
    a.ExitInstance();
    // Screens are destroyed only where a frame had been built; without one there was nothing to
    // destroy.
    EXPECT_EQ(screens.journal.filter(QStringLiteral("destroyed")).isEmpty(), !c.framed);
    app.reset();
    CKRLogManager::ResetForTest();
  }
  // The box is local to this test, so the seam must stop pointing at it before the test returns.
  mv::setMessageBox(&messages);
}

// exit.txt with start.txt queued behind it, while the link-wait screen's box
// is open and while nothing is open: the exit is served, the start is not,
// and the screens go only after the handler under the box has returned.
TEST_F(AppTest, ExitTxtThenStartTxtServesOnlyTheExit) {
  KRDialogMessageBox dialogs;
  for (bool boxOpen : {true, false}) {
    SCOPED_TRACE(boxOpen ? "box open" : "no box");
    mv::setMessageBox(boxOpen ? static_cast<mv::MessageBoxSeam*>(&dialogs) : &messages);
    Configure([](CKRSettings& s) { s.IS_BACKUP = 0; });
    screens.journal.clear();
    screens.Register({KR_VIEW_MAIN, KR_VIEW_LINK_WAIT});
    CKRClientApp& a = App({QStringLiteral("mvpos"), link});
    ASSERT_TRUE(a.InitInstance());
    ASSERT_EQ(a.MainWnd()->ActiveViewIndex(), KR_VIEW_LINK_WAIT);
    // The id under which the watcher's messages are delivered. Posting to it directly takes the
    // place of a real change in the folder.
    const int owner = static_cast<mv::FakeLinkFolderWatcher*>(a.PosWatcher())->watch.ownerId;
    ASSERT_NE(owner, 0);
    const QString startFile = link + QStringLiteral("/start.txt");
    // Both messages are queued before either is served, with the exit first. The start behind it
    // then meets a program that is already closing.
    const auto posCommands = [&] {
      shelltest::WriteBytes(link + QStringLiteral("/exit.txt"), shelltest::PosFile({}));
      shelltest::WriteBytes(startFile, shelltest::PosFile({link + QStringLiteral("/tray.jpg")}));
      mv::UiDispatcher::Post(owner, WM_KR_LINK_EXIT);
      mv::UiDispatcher::Post(owner, WM_KR_LINK_START);
    };
    auto* wait = static_cast<mv::RecordingScreen*>(a.MainWnd()->GetView(KR_VIEW_LINK_WAIT));
    QPointer<CMainFrame> frame = a.MainWnd();
    wait->onCommand = [&, wait](int) {
      posCommands();
      const int answer = CKRClientView::KRMessageBox(QStringLiteral("question"), MB_YESNOCANCEL | MB_ICONQUESTION);
      // Touches the screen after the box has returned. Were the screens deleted while the box is
      // still open, this would write to freed memory.
      wait->layouts += 1;  // the handler goes on with its screen
      screens.journal.append(QStringLiteral("answered %1 listed %2")
                                 .arg(answer)
                                 .arg(frame->GetView(KR_VIEW_LINK_WAIT) == wait ? 1 : 0));
    };
    // A guard against hanging: after ten seconds the loop ends with 1, and the check for 0 fails.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    bound.start(10000);
    // Queued so that it runs inside the program's loop, as a command from the user would.
    QTimer::singleShot(0, wait, [&, wait] {
      if (boxOpen) wait->OnCommand(1, 0);
      else posCommands();
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(LogHas(QStringLiteral("link start : exit")));
    EXPECT_FALSE(LogHas(QStringLiteral("start link : recognize")));
    EXPECT_TRUE(LogHas(QStringLiteral("link message %1 dropped: the program is closing").arg(WM_KR_LINK_START)));
    EXPECT_TRUE(QFile::exists(startFile)) << "the unserved start.txt stays for the POS";
    EXPECT_FALSE(screens.journal.contains(QStringLiteral("0 port RecognizeCamera")));
    EXPECT_TRUE(screens.journal.contains(QStringLiteral("18 destroyed")));
    if (boxOpen) {
      // The open box is answered with cancel, and the screen is still listed in the frame at that
      // moment; its destruction must come later in the journal.
      const qsizetype answered = screens.journal.indexOf(QStringLiteral("answered %1 listed 1").arg(IDCANCEL));
      EXPECT_GE(answered, 0) << screens.journal.join(u',').toStdString();
      EXPECT_GT(screens.journal.indexOf(QStringLiteral("18 destroyed")), answered);
    }
    a.ExitInstance();
    app.reset();
    CKRLogManager::ResetForTest();
    // Clears the log and the unserved start.txt, which would otherwise count as evidence in the
    // second pass.
    QDir(root + QStringLiteral("/Log")).removeRecursively();
    QFile::remove(startFile);
  }
  mv::setMessageBox(&messages);
}

}  // namespace
