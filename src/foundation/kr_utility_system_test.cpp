/*
 * Checks the parts of CKRUtility that reach outside the program: starting commands, power-off,
 * processor affinity, network shares, ejecting drives and the monitor table. A test typically
 * builds a fake, installs it through an mv::set... function, calls CKRUtility and then reads back
 * what the fake recorded. Those installed pointers are shared by the whole test process, so the
 * fixture's TearDown clears them before the next test runs. The clock, the share root and the
 * default monitor geometry are not among the things it clears, so a test that changes one of these
 * puts it back itself. A few tests leave the fakes out and use real processes, threads and mounts.
 */
#include "foundation/calc_thread.h"
#include "foundation/kr_ping.h"
#include "foundation/kr_utility.h"
#include "foundation/share_test_support.h"
#include "foundation/system_services.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <numeric>
#include <thread>

namespace {

// Points the program's folder at a temporary folder whose KRData.ini puts
// the data root there too, and installs a recording sleeper.
class SystemServicesTest : public ::testing::Test {
 protected:
  // The ini file is closed, and so flushed to disk, before SetModuleDir points the program at its
  // folder. An ASSERT that fails here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    root_ = tmp_.path() + "/root";
    ASSERT_TRUE(QDir().mkpath(root_));
    QFile ini(tmp_.path() + "/KRData.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[DIRECTORY]\r\nROOT_DIR=" + root_ + "\r\n").toUtf8());
    ini.close();
    CKRUtility::SetModuleDir(tmp_.path());
    mv::setSleeper(&sleeper_);
  }
  // The fakes are usually locals of a test body and are already destroyed when this runs, so their
  // pointers may only be overwritten here, not used. Clearing the launcher is also what lets
  // RealLauncherWaitsInTheWorkingFolder start real programs.
  void TearDown() override {
    mv::setSleeper(nullptr);
    CKRUtility::SetModuleDir(QString());
    mv::setProcessLauncher(nullptr);
    mv::setPowerControl(nullptr);
    mv::setCpuAffinity(nullptr);
    mv::setShareAccess(nullptr);
    mv::setRemovableMedia(nullptr);
    mv::setMonitorSource(nullptr);
    mv::setPinger(nullptr);
    // "onboard" is also what an absent SCREEN_KEYBOARD setting gives.
    // CommandsStartWithArgumentListsInTheDataRoot counts on it for its first keyboard call.
    CKRUtility::SetScreenKeyboardProgram("onboard");
    CKRUtility::SetSettingsEditorProgram(QString());
  }

  QTemporaryDir tmp_;
  QString root_;
  // Keeps the requested pauses in milliseconds, so the eject tests can check the retry rhythm
  // without spending the time.
  mv::RecordingSleeper sleeper_;
};

TEST_F(SystemServicesTest, CommandsStartWithArgumentListsInTheDataRoot) {
  mv::FakeProcessLauncher launcher;
  mv::setProcessLauncher(&launcher);
  EXPECT_TRUE(CKRUtility::RunCommand("mousepad", {"/tmp/a b.ini"}, false, true));
  EXPECT_TRUE(CKRUtility::ShowScreenKeyboard());
  CKRUtility::SetScreenKeyboardProgram("florence");
  EXPECT_TRUE(CKRUtility::ShowScreenKeyboard());
  // From here the fake reports failure but still records the call, which is why the rsync command
  // counts as the fourth one below.
  launcher.setResult(false);
  EXPECT_FALSE(CKRUtility::RunCommand("rsync", {"-a", "src/", "dst/"}, true, false));

  const std::vector<mv::LaunchCall> calls = launcher.calls();
  // An ASSERT, because the lines below index calls[0] to calls[3] and would read past the end of a
  // shorter list.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].program, "mousepad");
  EXPECT_EQ(calls[0].args, QStringList({"/tmp/a b.ini"}));
  EXPECT_FALSE(calls[0].wait);
  EXPECT_EQ(calls[1].program, "onboard");
  EXPECT_TRUE(calls[1].args.isEmpty());
  EXPECT_FALSE(calls[1].wait);
  EXPECT_EQ(calls[2].program, "florence");
  EXPECT_EQ(calls[3].args, QStringList({"-a", "src/", "dst/"}));
  EXPECT_TRUE(calls[3].wait);
  for (const mv::LaunchCall& c : calls) EXPECT_EQ(c.workDir, root_);
}

// The keyboard and editor come from KRData.ini [SYSTEM]; each is a program
// line split into an argument list, never handed to a shell.
TEST_F(SystemServicesTest, KeyboardAndEditorProgramsAreSettings) {
  struct Case {
    const char* system;  // [SYSTEM] lines
    const char* visual;  // $VISUAL, $EDITOR (nullptr: unset)
    const char* editorEnv;
    QStringList keyboard;  // program and arguments started
    QStringList editor;    // program and arguments, the file last
  };
  const QString file = "/data/KR Settings.ini";
  // The editor is looked for in the order SETTINGS_EDITOR, $VISUAL, $EDITOR, xdg-open, and an
  // empty value counts as not set: in the third row the empty $VISUAL gives way to nano. A
  // keyboard setting of blanks falls back to onboard in the same way. Double quotes keep words
  // together, so "Full Keyboard" arrives as one argument, while the semicolon in "-n;" is an
  // ordinary character and the words after it are plain arguments.
  const Case cases[] = {
      {"", nullptr, nullptr, {"onboard"}, {"xdg-open", file}},
      {"", "gvim -f", "nano", {"onboard"}, {"gvim", "-f", file}},
      {"", "", "nano", {"onboard"}, {"nano", file}},
      {"SCREEN_KEYBOARD=florence\r\nSETTINGS_EDITOR=mousepad\r\n", "gvim", nullptr,
       {"florence"}, {"mousepad", file}},
      {"SCREEN_KEYBOARD=onboard --layout \"Full Keyboard\"\r\nSETTINGS_EDITOR=\"/opt/my editor/ed\" -n; rm -rf /\r\n",
       nullptr, nullptr, {"onboard", "--layout", "Full Keyboard"}, {"/opt/my editor/ed", "-n;", "rm", "-rf", "/", file}},
      {"SCREEN_KEYBOARD=   \r\nSETTINGS_EDITOR=\r\n", nullptr, "nano", {"onboard"}, {"nano", file}},
  };
  const QByteArray savedVisual = qgetenv("VISUAL");
  const QByteArray savedEditor = qgetenv("EDITOR");
  // qgetenv returns an empty array both for an unset variable and for an empty one, so the flags
  // are needed to restore the right state at the end.
  const bool hadVisual = qEnvironmentVariableIsSet("VISUAL");
  const bool hadEditor = qEnvironmentVariableIsSet("EDITOR");
  const auto setEnv = [](const char* name, const char* value) {
    if (value != nullptr) qputenv(name, value);
    else qunsetenv(name);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    QFile ini(tmp_.path() + "/KRData.ini");
    // WriteOnly truncates the file, so no setting of the previous row survives. The [SYSTEM]
    // header is written last so that the row's lines fall under it.
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[DIRECTORY]\r\nROOT_DIR=" + root_ + "\r\n[SYSTEM]\r\n").toUtf8() + c.system);
    ini.close();
    setEnv("VISUAL", c.visual);
    setEnv("EDITOR", c.editorEnv);
    mv::FakeProcessLauncher launcher;
    mv::setProcessLauncher(&launcher);
    // Loaded anew for each row, once its file and environment are in place and before either
    // program is started.
    CKRUtility::LoadProgramSettings();
    EXPECT_TRUE(CKRUtility::ShowScreenKeyboard());
    EXPECT_TRUE(CKRUtility::EditFile(file));
    const std::vector<mv::LaunchCall> calls = launcher.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(QStringList(calls[0].program) + calls[0].args, c.keyboard);
    EXPECT_EQ(QStringList(calls[1].program) + calls[1].args, c.editor);
    for (const mv::LaunchCall& call : calls) EXPECT_FALSE(call.wait);
    // The launcher lives only for this pass of the loop, so it must be taken out before it is
    // destroyed.
    mv::setProcessLauncher(nullptr);
  }
  // A line that names no program starts nothing.
  mv::FakeProcessLauncher launcher;
  mv::setProcessLauncher(&launcher);
  // The value is two quote marks with nothing between them. Unlike the empty setting in the table,
  // it does not lead to another editor: EditFile fails without reaching the launcher.
  CKRUtility::SetSettingsEditorProgram("\"\"");
  EXPECT_FALSE(CKRUtility::EditFile(file));
  EXPECT_TRUE(launcher.calls().empty());
  if (hadVisual) qputenv("VISUAL", savedVisual); else qunsetenv("VISUAL");
  if (hadEditor) qputenv("EDITOR", savedEditor); else qunsetenv("EDITOR");
}

TEST_F(SystemServicesTest, RealLauncherWaitsInTheWorkingFolder) {
#if defined(__SANITIZE_THREAD__)
  // QProcess starts its child sharing the parent's memory until exec; the
  // sanitizer's fork hooks then wipe its lock bookkeeping and every later
  // test of the same process reports false races.
  GTEST_SKIP() << "not under the thread sanitizer";
#endif
  // An argument with blanks and shell characters reaches the program as one
  // argument: no shell is involved.
  const QString name = "a b;$(x)";
  // The relative name lands in root_ only because the command runs in the data root. Waiting for
  // touch to end makes the file certain to exist when the next line looks for it.
  EXPECT_TRUE(CKRUtility::RunCommand("touch", {name}, true, false));
  EXPECT_TRUE(QFileInfo::exists(root_ + "/" + name));
  // A program that cannot be started is reported as a failure whether or not the caller waits.
  EXPECT_FALSE(CKRUtility::RunCommand("/nonexistent/program", {}, true, false));
  EXPECT_FALSE(CKRUtility::RunCommand("/nonexistent/program", {}, false, false));
  EXPECT_TRUE(CKRUtility::RunCommand("true", {}, false, false));
}

// The type is handed to the power control unchanged and its answer is returned. The last 0 in the
// expected list is the refused call, which is recorded too.
TEST_F(SystemServicesTest, EveryShutdownTypeAsksForPowerOff) {
  mv::FakePowerControl power;
  mv::setPowerControl(&power);
  for (int type : {0, 1, 2, 3}) EXPECT_TRUE(CKRUtility::ExitWindowsMV(type));
  power.setResult(false);
  EXPECT_FALSE(CKRUtility::ExitWindowsMV(0));
  EXPECT_EQ(power.calls(), std::vector<int>({0, 1, 2, 3, 0}));
}

TEST_F(SystemServicesTest, CpuListWidensToTheSystemProcessorsBeyond32) {
  // Forty processors, numbered 0 to 39, so that numbers which do not fit a 32-bit mask are
  // covered.
  std::vector<int> all(40);
  std::iota(all.begin(), all.end(), 0);

  // The first list holds the processors the process may use, the second those of the system. With
  // both empty there is nothing to pin to, so the thread call fails before it reaches the affinity
  // object.
  mv::FakeCpuAffinity none({}, {});
  mv::setCpuAffinity(&none);
  CKRUtility::InitCpuList();
  EXPECT_TRUE(CKRUtility::GetCpuList().empty());
  EXPECT_FALSE(CKRUtility::SetThreadAffinityAllCpus(pthread_self()));
  EXPECT_TRUE(none.threadSets().empty());

  // A process limited to processors 1 and 3 is widened once to the full 40, and a thread set to
  // all processors then gets the same 40.
  mv::FakeCpuAffinity narrowed({1, 3}, all);
  mv::setCpuAffinity(&narrowed);
  CKRUtility::InitCpuList();
  EXPECT_EQ(narrowed.processSets(), std::vector<std::vector<int>>({all}));
  EXPECT_EQ(CKRUtility::GetCpuList(), all);
  EXPECT_TRUE(CKRUtility::SetThreadAffinityAllCpus(pthread_self()));
  EXPECT_EQ(narrowed.threadSets(), std::vector<std::vector<int>>({all}));

  // The same processors in another order are no reason to set the process affinity again, and the
  // list comes back in ascending order.
  mv::FakeCpuAffinity same({2, 0, 1}, {0, 1, 2});
  mv::setCpuAffinity(&same);
  CKRUtility::InitCpuList();
  EXPECT_TRUE(same.processSets().empty());
  EXPECT_EQ(CKRUtility::GetCpuList(), std::vector<int>({0, 1, 2}));
}

TEST_F(SystemServicesTest, RealCpuListMatchesTheProcessAffinity) {
  CKRUtility::InitCpuList();
  const std::vector<int> cpus = CKRUtility::GetCpuList();
  ASSERT_FALSE(cpus.empty());
  cpu_set_t set;
  CPU_ZERO(&set);
  // Read after InitCpuList, because that call may itself widen the process's processor set.
  ASSERT_EQ(sched_getaffinity(getpid(), sizeof(set), &set), 0);
  // Equal counts, together with the membership check of each listed processor, show that the list
  // and the kernel's set agree.
  EXPECT_EQ(static_cast<int>(cpus.size()), CPU_COUNT(&set));
  for (int c : cpus) EXPECT_TRUE(CPU_ISSET(c, &set)) << c;

  CKRCalcThread worker;
  worker.m_nPriority = THREAD_PRIORITY_NORMAL;
  ASSERT_TRUE(worker.Start());
  // The thread's start-up makes the image library's thread pool, whose
  // set-up puts the creating thread's processor mask back when it is done:
  // a pin made meanwhile would be undone.
  // (The fixture's sleeper does not sleep: the test waits itself.)
  for (int ms = 0; ms < 10000 && !worker.WaitUntilWaiting(0); ++ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The loop ends either when the worker is waiting or after 10000 tries, so this call tells the
  // two apart before the thread is pinned.
  ASSERT_TRUE(worker.WaitUntilWaiting(0));
  EXPECT_TRUE(CKRUtility::SetThreadAffinityAllCpus(worker.GetThreadHandle()));

  // Pinned to one processor, the thread runs only there.
  ASSERT_TRUE(CKRUtility::SetThreadAffinityCpu(worker.GetThreadHandle(), cpus.back()));
  CPU_ZERO(&set);
  // Reads the mask back from the system instead of relying on the return value of the pinning
  // call.
  ASSERT_EQ(pthread_getaffinity_np(worker.GetThreadHandle(), sizeof(set), &set), 0);
  EXPECT_EQ(CPU_COUNT(&set), 1);
  EXPECT_TRUE(CPU_ISSET(cpus.back(), &set));
  EXPECT_FALSE(CKRUtility::SetThreadAffinityCpu(worker.GetThreadHandle(), -1));
}

TEST_F(SystemServicesTest, ShareConnectReportsTheSystemTextAndNeverThePassword) {
  mv::FakeShareAccess shares;
  mv::setShareAccess(&shares);
  // Only this share is set to be refused; the other one connects.
  shares.setConnectResult("\\\\nas\\backup", EACCES);

  QString error = "previous\n";
  EXPECT_TRUE(CKRUtility::ConnectNetworkPath(error, "\\\\nas\\ok", "user", "s3cret"));
  // A successful connect leaves the text alone, and a failed one appends to it, so a caller can
  // collect several messages in one string.
  EXPECT_EQ(error, "previous\n");
  EXPECT_FALSE(CKRUtility::ConnectNetworkPath(error, "\\\\nas\\backup", "user", "s3cret"));
  QString expected;
  // The expected text comes from the same lookup for EACCES, so the test does not depend on the
  // wording or language of the system's messages.
  ASSERT_TRUE(CKRUtility::GetErrorMessage(expected, EACCES));
  EXPECT_EQ(error, "previous\n" + expected);
  EXPECT_FALSE(error.contains("s3cret"));

  QString cancelError;
  EXPECT_TRUE(CKRUtility::CancelNetworkPath(cancelError, "\\\\nas\\ok"));
  EXPECT_FALSE(CKRUtility::CancelNetworkPath(cancelError, ""));
  EXPECT_FALSE(cancelError.isEmpty());
  // The refused share is listed as well: the fake records the attempt, not the outcome.
  EXPECT_EQ(shares.connected(), QStringList({"\\\\nas\\ok", "\\\\nas\\backup"}));
}

TEST_F(SystemServicesTest, ShareMountPointCheck) {
  // Shares mount at <share root>/<host>/<share>. "sys" leads to the system's
  // root, where /proc is a file system of its own: a real mount to check
  // against. "nas" is an ordinary folder: nothing is mounted there.
  const QString shareRoot = tmp_.path() + "/shares";
  ASSERT_TRUE(QDir().mkpath(shareRoot + "/nas/backup/day1"));
  ASSERT_TRUE(QDir().mkpath(shareRoot + "/nas/empty"));
  ASSERT_TRUE(QFile::link("/", shareRoot + "/sys"));
  CKRUtility::SetShareRoot(shareRoot);
  mv::FakePinger pinger;
  mv::setPinger(&pinger);

  struct Case {
    const char* path;
    int expected;
  };
  // The mount is tested before the folder below it: \\nas\gone\day1 does not exist, yet gives
  // ENOTCONN and not ENOENT. Once the share is mounted, a missing folder gives ENOENT and a file
  // in place of a folder gives ENOTDIR. A path without a share name gives ENOENT. Backslashes and
  // slashes are both accepted.
  const Case cases[] = {
      {"\\\\sys\\proc\\self", 0},
      {"//sys/proc", 0},
      {"\\\\sys\\proc\\self\\missing", ENOENT},
      {"\\\\sys\\proc\\self\\status", ENOTDIR},
      // An empty folder where a share should be mounted is not the share.
      {"\\\\nas\\empty", ENOTCONN},
      {"\\\\nas\\backup\\day1", ENOTCONN},
      {"\\\\nas\\gone\\day1", ENOTCONN},
      {"\\\\nas", ENOENT},
      {"", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(mv::CheckShareMountPoint(c.path, 5000), c.expected);
  }
  EXPECT_TRUE(mv::IsMountPoint(shareRoot + "/sys/proc"));
  EXPECT_FALSE(mv::IsMountPoint(shareRoot + "/nas/empty"));
  EXPECT_TRUE(pinger.requests().isEmpty());  // the check itself pings nobody

  // Connecting pings a numeric host first and goes no further when it is silent.
  ASSERT_TRUE(QFile::link("/", shareRoot + "/192.0.2.7"));
  QString error;
  EXPECT_FALSE(CKRUtility::ConnectNetworkPath(error, "\\\\192.0.2.7\\proc", "u", "p"));
  QString unreachable;
  ASSERT_TRUE(CKRUtility::GetErrorMessage(unreachable, EHOSTUNREACH));
  EXPECT_EQ(error, unreachable);
  // The fake treats a host as silent until told otherwise, so the same connect now gets past the
  // ping and succeeds.
  pinger.setReachable("192.0.2.7", true);
  EXPECT_TRUE(CKRUtility::ConnectNetworkPath(error, "\\\\192.0.2.7\\proc", "u", "p"));
  EXPECT_FALSE(CKRUtility::ConnectNetworkPath(error, "\\\\nas\\empty", "u", "p"));
  // Two requests for three connects: "nas" is a name and not a numeric address, so it is not
  // pinged and fails at the mount check.
  EXPECT_EQ(pinger.requests(), QStringList({"192.0.2.7", "192.0.2.7"}));
  CKRUtility::SetShareRoot(QString());
}

TEST(BoundedCheck, AShareThatHangsTiesUpOneThreadNotOnePerCall) {
  share_test::HangingCheck hanging;
  const QString share = "/mnt/test-shares/nas/data";
  // Five calls time out, yet the check is started once: while it still hangs, later calls for the
  // same share wait on it instead of starting another thread.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(mv::RunBoundedCheck(share, 20, hanging.check()), ETIMEDOUT);
  EXPECT_EQ(hanging.started.load(), 1);
  // Other shares are checked as usual.
  EXPECT_EQ(mv::RunBoundedCheck("/mnt/test-shares/nas/other", 5000, [] { return EACCES; }), EACCES);

  // The blocked check has to end first; until then a new call for this share would not run its own
  // check.
  ASSERT_TRUE(hanging.release());
  // Once the hanging check has ended, the share is checked again.
  EXPECT_EQ(mv::RunBoundedCheck(share, 5000, [] { return 0; }), 0);
}

class RemovableTest : public SystemServicesTest {
 protected:
  void SetUp() override {
    // This override replaces the base SetUp, so it has to call it. The inherited TearDown takes
    // media_ out again.
    SystemServicesTest::SetUp();
    media_.addMount("/dev/sda2", "/", false);
    media_.addMount("/dev/sda1", "/boot", false);
    // STICK and STICK2 differ in the removable flag while one name begins with the other, which
    // would expose a plain prefix comparison of paths.
    media_.addMount("/dev/sdb1", "/media/kr/STICK", true);
    media_.addMount("/dev/sdc1", "/media/kr/STICK2", false);
    media_.addMount("/dev/sr0", "/media/kr/CDROM", true);
    mv::setRemovableMedia(&media_);
  }
  mv::FakeRemovableMedia media_;
};

TEST_F(RemovableTest, RemovableDrivesByMountPointOrPathOnThem) {
  // A path belongs to a mount only at a folder boundary: /media/kr/STICK2/a.csv begins with
  // /media/kr/STICK but lies on the fixed drive, and /media/kr/STICKY is no mount at all. A
  // trailing slash makes no difference.
  const std::pair<const char*, bool> cases[] = {
      {"/media/kr/STICK", true},         {"/media/kr/STICK/", true},
      {"/media/kr/STICK/dir/a.csv", true}, {"/media/kr/STICK2/a.csv", false},
      {"/media/kr/STICKY", false},       {"/home/kr", false},
      {"/boot/grub", false},             {"/media/kr/CDROM", true},
      {"", false},
  };
  for (const auto& [path, removable] : cases) {
    EXPECT_EQ(CKRUtility::IsRemovableDrive(path), removable) << path;
  }
  // The old entry must disappear, since the list is replaced and not added to. The result is
  // sorted: CDROM was added last but comes before STICK.
  QStringList drives = {"stale"};
  CKRUtility::GetDriveLetters(drives);
  EXPECT_EQ(drives, QStringList({"/", "/boot", "/media/kr/CDROM", "/media/kr/STICK",
                                 "/media/kr/STICK2"}));
  EXPECT_EQ(CKRUtility::OpenVolume("/media/kr/STICK").device, "/dev/sdb1");
  // A fixed drive yields an invalid handle, and locking an invalid handle fails.
  EXPECT_FALSE(CKRUtility::OpenVolume("/media/kr/STICK2").IsValid());
  EXPECT_FALSE(CKRUtility::LockVolume(CKRUtility::VolumeHandle{}));
}

TEST_F(RemovableTest, EjectRetriesTheLockAndPowersTheDriveOff) {
  // Three refusals and then success make four unmount calls with a 500 ms pause after each
  // refusal. Power-off is asked for by device, not by mount point.
  media_.setUnmountFailures(3);
  EXPECT_TRUE(CKRUtility::EjectVolume("/media/kr/STICK"));
  EXPECT_EQ(media_.unmountCalls(), 4);
  EXPECT_EQ(sleeper_.pauses(), std::vector<int>({500, 500, 500}));
  EXPECT_EQ(media_.poweredOff(), QStringList({"/dev/sdb1"}));
  EXPECT_FALSE(CKRUtility::IsRemovableDrive("/media/kr/STICK"));  // gone from the table
}

TEST_F(RemovableTest, EjectFailures) {
  // A file system that stays busy: 20 attempts, then failure, nothing powered off.
  media_.setUnmountFailures(-1);
  EXPECT_FALSE(CKRUtility::EjectVolume("/media/kr/STICK"));
  EXPECT_EQ(media_.unmountCalls(), 20);
  EXPECT_EQ(sleeper_.pauses().size(), 19u);
  EXPECT_TRUE(media_.poweredOff().isEmpty());

  // A fixed drive is not touched.
  EXPECT_FALSE(CKRUtility::EjectVolume("/media/kr/STICK2"));
  // The count is still 20, so the fixed drive was turned away before any unmount was tried.
  EXPECT_EQ(media_.unmountCalls(), 20);
}

// Each unmount attempt takes the system ten seconds to refuse.
class SlowMedia : public mv::FakeRemovableMedia {
 public:
  explicit SlowMedia(mv::ManualClock& clock) : clock_(clock) {}
  bool unmount(const QString& device) override {
    // The time passes before the refusal is returned, so the caller already sees it on the clock
    // when it decides whether to try again.
    clock_.advanceMs(10000);
    return FakeRemovableMedia::unmount(device);
  }

 private:
  mv::ManualClock& clock_;
};

TEST_F(SystemServicesTest, LockGivesUpAfterHalfAMinuteOfSlowAttempts) {
  mv::ManualClock clock(QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
  mv::RecordingSleeper sleeper(&clock);
  mv::setClock(&clock);
  // Takes the place of the fixture's sleeper and is tied to the manual clock.
  mv::setSleeper(&sleeper);
  SlowMedia media(clock);
  media.addMount("/dev/sdb1", "/media/kr/STICK", true);
  media.setUnmountFailures(-1);
  mv::setRemovableMedia(&media);
  EXPECT_FALSE(CKRUtility::EjectVolume("/media/kr/STICK"));
  // The attempts alone bring the clock to 10, 20 and 30 seconds, so the half-minute limit ends the
  // retries after the third, long before the limit of 20 attempts.
  EXPECT_EQ(media.unmountCalls(), 3);
  // TearDown does not reset the clock, and this one is destroyed when the test returns.
  mv::setClock(nullptr);
}

TEST_F(RemovableTest, UnmountedDriveCountsAsEjectedWhenPowerOffFails) {
  media_.setPowerOffResult(false);
  EXPECT_TRUE(CKRUtility::EjectVolume("/media/kr/CDROM"));
  // The power-off was attempted and recorded; its failure does not undo the success of the
  // unmount.
  EXPECT_EQ(media_.poweredOff(), QStringList({"/dev/sr0"}));
}

// Builds a monitor whose top edge is at 0 and whose work area is 40 pixels lower in height than
// the screen, so that tests can tell the two rectangles apart.
CKRUtility::MonitorInfo Monitor(int x, int w, int h, bool primary) {
  CKRUtility::MonitorInfo m;
  m.rcMonitor = QRect(x, 0, w, h);
  m.rcWork = QRect(x, 0, w, h - 40);
  m.dwFlags = primary ? CKRUtility::MONITORINFOF_PRIMARY : 0;
  return m;
}

TEST_F(SystemServicesTest, MonitorTable) {
  // The primary monitor comes second, so it has to be found by its flag and not by its position.
  mv::FakeMonitorSource two({Monitor(0, 1024, 768, false), Monitor(1024, 1920, 1080, true)});
  mv::setMonitorSource(&two);
  EXPECT_EQ(CKRUtility::EnumMonitors(), 2);
  CKRUtility::MonitorInfo info;
  ASSERT_TRUE(CKRUtility::GetPrimaryMonitorInfo(info));
  EXPECT_EQ(info.rcMonitor, QRect(1024, 0, 1920, 1080));
  EXPECT_EQ(info.rcWork, QRect(1024, 0, 1920, 1040));
  EXPECT_EQ(info.cbSize, static_cast<int>(sizeof(CKRUtility::MonitorInfo)));

  // More monitors than the table holds: the first four are kept.
  std::vector<CKRUtility::MonitorInfo> six;
  // The left edges are 0, 100, up to 500, so index 3 is the monitor at 300. The primary has index
  // 5 and is lost when the table stops at four.
  for (int i = 0; i < 6; ++i) six.push_back(Monitor(i * 100, 100, 100, i == 5));
  mv::FakeMonitorSource many(six);
  mv::setMonitorSource(&many);
  EXPECT_EQ(CKRUtility::EnumMonitors(), 4);
  ASSERT_TRUE(CKRUtility::GetMonitorInfo(3, info));
  EXPECT_EQ(info.rcMonitor.x(), 300);
  EXPECT_FALSE(CKRUtility::GetMonitorInfo(4, info));
  EXPECT_FALSE(CKRUtility::GetPrimaryMonitorInfo(info));  // the primary was the sixth

  CKRUtility::ResetMonitorTable();
  EXPECT_FALSE(CKRUtility::GetPrimaryMonitorInfo(info));

  // The default source: one primary monitor of the configured size, or none.
  mv::setMonitorSource(nullptr);
  EXPECT_EQ(CKRUtility::EnumMonitors(), 0);
  mv::setDefaultMonitorGeometry(QRect(0, 0, 1280, 1024));
  EXPECT_EQ(CKRUtility::EnumMonitors(), 1);
  ASSERT_TRUE(CKRUtility::GetPrimaryMonitorInfo(info));
  EXPECT_EQ(info.rcMonitor, QRect(0, 0, 1280, 1024));
  // An empty rectangle brings back the state without a default monitor, which TearDown does not
  // do.
  mv::setDefaultMonitorGeometry(QRect());
}

}  // namespace
