/*
 * Tests the single-instance rule with real processes, because the lock's owner is judged by its
 * process. SecondProcess starts this same test binary with the lock path, server name and role in
 * environment variables, and a filter that runs only the role test. The role test prints markers
 * on standard output, which the parent waits for while it keeps serving its own events.
 */
#include "shell/ui/single_instance.h"

#include "shell/ui/app_test_support.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace {

const char* kLockVar = "MV_SINGLE_INSTANCE_LOCK";
const char* kServerVar = "MV_SINGLE_INSTANCE_SERVER";
const char* kRoleVar = "MV_SINGLE_INSTANCE_ROLE";

// This test program started again in one of the roles below.
class SecondProcess {
 public:
  SecondProcess(const QString& lock, const QString& server, const char* role) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kLockVar), lock);
    env.insert(QString::fromLatin1(kServerVar), server);
    env.insert(QString::fromLatin1(kRoleVar), QString::fromLatin1(role));
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SingleInstanceRole.*")});
  }
  // Runs the first instance's events while waiting for a line or the end.
  QString WaitForOutput(const QString& marker) {
    // Each round waits up to 10 ms for output and adds it to what came before, so a marker split
    // over two reads is still found. The end of the process also stops the wait, so callers check
    // the returned text.
    mv::PumpUntil([&] {
      process.waitForReadyRead(10);
      output += QString::fromUtf8(process.readAllStandardOutput());
      return output.contains(marker) || process.state() == QProcess::NotRunning;
    }, 20000);
    return output;
  }
  QProcess process;
  QString output;
};

class SingleInstanceTest : public mv::WithTestApp, public ::testing::Test {
 protected:
  // The process id and a counter keep server names apart between parallel runs and between tests.
  // dir must stay declared before lock, whose path is built from it.
  SingleInstanceTest()
      : lock(dir.filePath(QStringLiteral("Miravel.lock"))),
        server(QStringLiteral("mv-test-%1-%2").arg(::getpid()).arg(++counter)) {}
  QTemporaryDir dir;
  QString lock;
  QString server;
  static inline int counter = 0;
};

TEST_F(SingleInstanceTest, ASecondStartAsksTheFirstForwardAndEnds) {
  KRSingleInstance first(lock, server);
  int activated = 0;
  first.m_onActivate = [&] { ++activated; };
  ASSERT_FALSE(first.OpenFirstInstance());
  EXPECT_TRUE(first.IsHeld());

  SecondProcess second(lock, server, "open");
  EXPECT_TRUE(second.WaitForOutput(QStringLiteral("ROLE-DONE")).contains(QStringLiteral("another instance runs")));
  // The second process may end before the first has read its request, so events are served until
  // the callback has run.
  EXPECT_TRUE(mv::PumpUntil([&] { return activated == 1; }));

  // Once the first has given the lock up, a later start is the first.
  first.Release();
  SecondProcess third(lock, server, "open");
  EXPECT_TRUE(third.WaitForOutput(QStringLiteral("ROLE-DONE")).contains(QStringLiteral("this is the first")));
  EXPECT_EQ(activated, 1);
}

TEST_F(SingleInstanceTest, ALockLeftByAKilledInstanceIsTakenOver) {
  SecondProcess holder(lock, server, "hold");
  ASSERT_TRUE(holder.WaitForOutput(QStringLiteral("HELD")).contains(QStringLiteral("HELD")));
  KRSingleInstance mine(lock, server);
  EXPECT_TRUE(mine.OpenFirstInstance());  // it runs: refused
  ::kill(static_cast<pid_t>(holder.process.processId()), SIGKILL);
  // A killed child keeps its process id until it is reaped, and the lock would still seem to have
  // a living owner. Waiting here lets the next attempt see it as stale.
  holder.process.waitForFinished(5000);
  EXPECT_FALSE(mine.OpenFirstInstance());
  EXPECT_TRUE(mine.IsHeld());
}

// The roles of the second process; skipped in a normal run.
TEST(SingleInstanceRole, Run) {
  const QByteArray role = qgetenv(kRoleVar);
  if (role.isEmpty()) GTEST_SKIP() << "runs only as the second process of the single-instance tests";
  mv::TestApp();
  KRSingleInstance instance(QString::fromLocal8Bit(qgetenv(kLockVar)), QString::fromLocal8Bit(qgetenv(kServerVar)));
  const bool other = instance.OpenFirstInstance();
  if (role == "hold") {
    std::printf("HELD\n");
    // Standard output to a pipe is buffered in blocks; without the flush the parent would not see
    // HELD during the sleep.
    std::fflush(stdout);
    // Keeps the lock long enough for the parent to kill this process, yet ends by itself if the
    // parent never does.
    std::this_thread::sleep_for(std::chrono::seconds(30));
  }
  std::printf("%s\nROLE-DONE\n", other ? "another instance runs" : "this is the first");
  std::fflush(stdout);
}

}  // namespace
