#include "shell/process_table.h"

#include "shell/shell_test_support.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <map>
#include <set>

#include <signal.h>
#include <unistd.h>

namespace {

// A process table in memory: each process ends after the signals it is
// scripted to take.
class FakeTable : public mv::ProcessTable {
 public:
  std::vector<mv::ProcessInfo> Snapshot() override { return processes; }
  bool Signal(long long pid, int signal) override {
    sent.push_back({pid, signal});
    if (endsOn.count(pid) && endsOn[pid] == signal) gone.insert(pid);
    return true;
  }
  bool IsGone(long long pid) override { return gone.count(pid) != 0; }
  long long OwnPid() override { return 10; }
  long long OwnUid() override { return 1000; }

  std::vector<mv::ProcessInfo> processes;
  std::map<long long, int> endsOn;  // pid -> the signal that ends it (none: never ends)
  std::set<long long> gone;
  std::vector<std::pair<long long, int>> sent;
};

TEST(ProcessTableTest, OnlyTheSameUsersCopiesOfTheProgramAreClosed) {
  shelltest::EnsureApp();
  mv::RecordingSleeper sleeper;
  mv::setSleeper(&sleeper);
  FakeTable table;
  table.processes = {
      {10, 1000, QStringLiteral("Miravel")},   // this program
      {11, 1000, QStringLiteral("Miravel")},   // ends on SIGTERM
      {12, 65534, QStringLiteral("Miravel")},  // another user's
      {13, 1000, QStringLiteral("Miravel2")},
      {14, 1000, QStringLiteral("miravel")},
      {15, 1000, QStringLiteral("Miravel")},   // ignores SIGTERM, ends on SIGKILL
      {16, 1000, QStringLiteral("Miravel")},   // never ends
  };
  table.endsOn = {{11, SIGTERM}, {15, SIGKILL}};
  const mv::CloseProcessTimes times{100, 50, 10, 1000};
  const std::vector<long long> closed = mv::CloseOtherProcesses(QStringLiteral("Miravel"), table, times);
  EXPECT_EQ(closed, (std::vector<long long>{11, 15, 16}));
  EXPECT_EQ(table.sent, (std::vector<std::pair<long long, int>>{
                               {11, SIGTERM}, {15, SIGTERM}, {15, SIGKILL}, {16, SIGTERM}, {16, SIGKILL}}));
  // Each closed copy is followed by the pause; the waits are bounded.
  const std::vector<int> pauses = sleeper.pauses();
  EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 1000), 3);
  EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 10), 10 + 10 + 5);
  mv::setSleeper(nullptr);
}

TEST(ProcessTableTest, DeletedProgramFilesStillNameTheProgram) {
  EXPECT_EQ(mv::ExeBaseName(QStringLiteral("/opt/miravel/Miravel (deleted)")), QStringLiteral("Miravel"));
  EXPECT_EQ(mv::ExeBaseName(QStringLiteral("/opt/miravel/Miravel")), QStringLiteral("Miravel"));
}

// Real processes: a copy of sleep under a name of its own, once as this
// user and once as "nobody".
TEST(ProcessTableTest, ClosesADummyOfThisUserAndSparesOneOfAnother) {
  shelltest::EnsureApp();
  if (::getuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                        QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
  const QString name = QStringLiteral("mv-dummy-%1").arg(::getpid());
  const QString program = dir.filePath(name);
  ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
  QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther |
                                     QFile::ReadGroup | QFile::ExeGroup);

  QProcess mine;
  mine.start(program, {QStringLiteral("60")});
  QProcess other;
  other.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                          QStringLiteral("--clear-groups"), program, QStringLiteral("60")});
  ASSERT_TRUE(mine.waitForStarted(5000));
  ASSERT_TRUE(other.waitForStarted(5000));
  const long long otherPid = other.processId();
  // Both run the dummy before the walk (setpriv replaces itself with it).
  ASSERT_TRUE(shelltest::PumpUntil([&] {
    return mv::ExeBaseName(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(otherPid))) == name;
  }));

  const std::vector<long long> closed =
      mv::CloseOtherProcesses(name, mv::processTable(), mv::CloseProcessTimes{3000, 2000, 20, 0});
  EXPECT_EQ(closed, (std::vector<long long>{mine.processId()}));
  EXPECT_TRUE(mine.waitForFinished(5000));
  EXPECT_FALSE(mv::processTable().IsGone(otherPid));
  EXPECT_EQ(other.state(), QProcess::Running);

  ::kill(static_cast<pid_t>(otherPid), SIGKILL);
  other.waitForFinished(5000);
}

}  // namespace
