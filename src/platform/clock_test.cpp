/*
 * Checks the real clock and sleeper against a steady clock, then the test doubles and the two ways
 * of ending a pause early. Lower bounds on elapsed time are exact, as a pause may not end too
 * soon. Upper bounds are loose, 5 seconds against a 10-second pause, so a slow machine does not
 * fail them.
 */
#include "platform/clock.h"

#include "platform/event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace mv {
namespace {

TEST(Clock, RealClockAndSleeperByDefault) {
  const QDateTime before = QDateTime::currentDateTime();
  const QDateTime now = clock().now();
  EXPECT_LE(before, now);
  EXPECT_LE(now, QDateTime::currentDateTime());

  const auto start = std::chrono::steady_clock::now();
  sleeper().sleepMs(20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  sleeper().sleepMs(-5);  // a negative pause returns at once
}

// The start lies half a second before midnight at a month's end: 50 + 700 ms carry 23:59:59.500 to
// 00:00:00.250 on 1 April, so the day and month must roll over as well.
TEST(Clock, DoublesReplaceTheRealOnesAndMoveTimeTogether) {
  const QDateTime start(QDate(2024, 3, 31), QTime(23, 59, 59, 500));
  ManualClock manual(start);
  RecordingSleeper recorder(&manual);
  setClock(&manual);
  setSleeper(&recorder);

  EXPECT_EQ(clock().now(), start);
  const auto t0 = std::chrono::steady_clock::now();
  sleeper().sleepMs(50);
  sleeper().sleepMs(700);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50)) << "no real pause";
  EXPECT_EQ(recorder.pauses(), (std::vector<int>{50, 700}));
  EXPECT_EQ(clock().now(), QDateTime(QDate(2024, 4, 1), QTime(0, 0, 0, 250)));

  manual.advanceMs(-250);
  EXPECT_EQ(clock().now(), QDateTime(QDate(2024, 4, 1), QTime(0, 0, 0, 0)));
  manual.set(start);
  EXPECT_EQ(clock().now(), start);
  recorder.clear();
  EXPECT_TRUE(recorder.pauses().empty());

  // The doubles are locals, so the real instances must be back before they go out of scope. EXPECT
  // checks let the test run on after a failure, so this is still reached.
  setClock(nullptr);
  setSleeper(nullptr);
  EXPECT_NE(&clock(), &manual);
  EXPECT_NE(&sleeper(), &recorder);
}

TEST(Clock, PauseUnlessEndsEarlyOnASetEventAndLeavesItSet) {
  Event stop;
  Event quit;
  const auto start = std::chrono::steady_clock::now();
  sleeper().sleepMsUnless(30, {&stop, &quit});
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

  // The event is set from another thread about 20 ms on, normally while the pause is already
  // waiting.
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    quit.set();
  });
  const auto t0 = std::chrono::steady_clock::now();
  sleeper().sleepMsUnless(10000, {&stop, &quit});
  setter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_TRUE(quit.isSet()) << "the pause consumed nothing";
  EXPECT_FALSE(stop.isSet());

  // The test double records the whole pause whatever the events say.
  RecordingSleeper recorder;
  recorder.sleepMsUnless(700, {&stop, &quit});
  EXPECT_EQ(recorder.pauses(), (std::vector<int>{700}));
}

// The event is set before the scope begins, so a plain sleepMs with no events of its own must
// return at once. The wake list is per thread, which is why the second thread sleeps its full 30
// ms.
TEST(Clock, AWakeScopeEndsEveryPauseOfItsThreadOnly) {
  Event stop;
  stop.set();
  {
    PauseWakeScope scope({&stop});
    const auto t0 = std::chrono::steady_clock::now();
    sleeper().sleepMs(10000);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // Another thread's pauses are not affected.
    std::thread other([] {
      const auto t1 = std::chrono::steady_clock::now();
      sleeper().sleepMs(30);
      EXPECT_GE(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(30));
    });
    other.join();
  }
  // The event is still set here, so a full pause shows that the scope took it off the list.
  const auto t2 = std::chrono::steady_clock::now();
  sleeper().sleepMs(30);
  EXPECT_GE(std::chrono::steady_clock::now() - t2, std::chrono::milliseconds(30)) << "the scope has ended";
  EXPECT_TRUE(stop.isSet());
}

}  // namespace
}  // namespace mv
