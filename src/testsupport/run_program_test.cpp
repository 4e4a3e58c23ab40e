#include "testsupport/run_program.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(RunProgramToFile, GivesTheExitCodeAndKeepsBothOutputs) {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("out.log"));
  EXPECT_EQ(mv::RunProgramToFile(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2; exit 3")},
                                 log, 10000),
            3);
  EXPECT_EQ(ReadAll(log), QByteArray("out\nerr\n"));
}

TEST(RunProgramToFile, AProgramThatCannotRunOrRunsTooLongGivesMinusOne) {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("out.log"));
  EXPECT_EQ(mv::RunProgramToFile(dir.filePath(QStringLiteral("no-such-program")), {}, log, 1000), -1);
  // Waited out, sleep would end with 0: -1 is the kill at the time limit.
  EXPECT_EQ(mv::RunProgramToFile(QStringLiteral("sleep"), {QStringLiteral("10")}, log, 200), -1)
      << "the program is killed at its time limit";
}

// Meaningful under ThreadSanitizer: after a program started with QProcess the
// checker no longer sees this thread's locks and reports the two writes below
// as a race, although the mutex orders them.
TEST(RunProgramToFile, TheCallersLocksStillOrderItsWritesAfterTheRun) {
  QTemporaryDir dir;
  ASSERT_EQ(mv::RunProgramToFile(QStringLiteral("true"), {}, dir.filePath(QStringLiteral("out.log")), 10000), 0);
  std::mutex m;
  int value = 0;
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::lock_guard<std::mutex> lock(m);
    value = 2;
  });
  {
    std::lock_guard<std::mutex> lock(m);
    value = 1;
  }
  later.join();
  EXPECT_NE(value, 0);
}

}  // namespace
