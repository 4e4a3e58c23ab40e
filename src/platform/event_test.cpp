#include "platform/event.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <chrono>
#include <thread>
#include <vector>

namespace mv {
namespace {

using namespace std::chrono_literals;

// A process whose worker still waits on an event when it exits (a test
// that failed with its workers running, a worker left behind at the end)
// ends all the same rather than hanging in its exit.
TEST(Event, AProcessEndsWhileAThreadStillWaits) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* never = new Event;
    std::atomic<bool> waiting{false};
    std::thread([&] {
      waiting = true;
      never->wait();
    }).detach();
    while (!waiting) std::this_thread::yield();
    std::this_thread::sleep_for(50ms);  // well inside its wait
    std::exit(0);
  }
  // Only a guard against the hang itself: a child that ends does so at once.
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 600 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++i) std::this_thread::sleep_for(100ms);
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  EXPECT_EQ(ended, child) << "the exit hung on the thread's wait";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Event, AutoResetIsConsumedByOneWaitManualResetIsNot) {
  Event autoEv;
  Event manualEv(true);
  EXPECT_EQ(autoEv.wait(0), kWaitTimeout);
  autoEv.set();
  manualEv.set();
  EXPECT_EQ(autoEv.wait(0), 0);
  EXPECT_EQ(autoEv.wait(0), kWaitTimeout) << "auto-reset: the wait consumed it";
  EXPECT_EQ(manualEv.wait(0), 0);
  EXPECT_EQ(manualEv.wait(0), 0) << "manual-reset: stays set";
  EXPECT_TRUE(manualEv.isSet());
  manualEv.reset();
  EXPECT_FALSE(manualEv.isSet());
  EXPECT_EQ(manualEv.wait(0), kWaitTimeout);

  Event initially(false, true);
  EXPECT_TRUE(initially.isSet());
  EXPECT_EQ(initially.wait(0), 0);
  EXPECT_FALSE(initially.isSet());
}

// The lowest signalled index wins and only that event is consumed.
TEST(Event, WaitAnyPriorityAndConsumption) {
  Event stop;
  Event work;
  Event manual(true);
  work.set();
  stop.set();
  manual.set();
  EXPECT_EQ(WaitAny({&stop, &work, &manual}, 0), 0);
  EXPECT_FALSE(stop.isSet());
  EXPECT_TRUE(work.isSet()) << "a lower index won; this one must stay signalled";
  EXPECT_EQ(WaitAny({&stop, &work, &manual}, 0), 1);
  EXPECT_EQ(WaitAny({&stop, &work, &manual}, 0), 2);
  EXPECT_EQ(WaitAny({&stop, &work, &manual}, 0), 2) << "manual-reset is not consumed";
  manual.reset();
  EXPECT_EQ(WaitAny({&stop, &work, &manual}, 0), kWaitTimeout);

  // Span form, and edge cases that must neither hang nor crash.
  std::vector<Event*> list{nullptr, &work};
  work.set();
  EXPECT_EQ(WaitAny(std::span<Event* const>(list), 0), 1);
  EXPECT_EQ(WaitAny(std::span<Event* const>(), kInfinite), kWaitTimeout);
}

TEST(Event, TimeoutElapsesWhenNothingIsSet) {
  Event e;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitAny({&e}, 30), kWaitTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

// A set from another thread wakes a waiter that waits without time limit,
// and a waiter on several events gets the one that was set.
TEST(Event, SetFromAnotherThreadWakesWaiter) {
  Event a;
  Event b;
  std::atomic<int> got{-1};
  std::thread waiter([&] { got = WaitAny({&a, &b}, kInfinite); });
  std::this_thread::sleep_for(10ms);
  b.set();
  waiter.join();
  EXPECT_EQ(got.load(), 1);
  EXPECT_FALSE(b.isSet());
}

// Every signal of an auto-reset event wakes exactly one of many waiters.
TEST(Event, AutoResetSignalsAreHandedOutOnceEach) {
  constexpr int kThreads = 4;
  constexpr int kSignals = 2000;
  Event item;
  Event stop(true);
  std::atomic<int> consumed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (;;) {
        const int r = WaitAny({&stop, &item}, kInfinite);
        if (r == 0) return;
        consumed.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < kSignals; ++i) {
    // Wait until the previous signal was taken so that none merge.
    while (item.isSet()) std::this_thread::yield();
    item.set();
  }
  while (item.isSet()) std::this_thread::yield();
  // Let the last waiter finish counting before stopping.
  for (int i = 0; i < 1000 && consumed.load() < kSignals; ++i) std::this_thread::sleep_for(1ms);
  stop.set();
  for (auto& t : threads) t.join();
  EXPECT_EQ(consumed.load(), kSignals);
}

// The descriptor form: data on the descriptor wakes the waiter with the
// index after the events, a set event wakes it too and wins over data, and
// a broken descriptor is reported instead of hanging.
TEST(Event, WaitAnyWakesOnAReadableDescriptor) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  Event stop;
  Event quit;
  EXPECT_EQ(WaitAny({&stop, &quit}, Readable{p[0]}, 0), kWaitTimeout);
  EXPECT_EQ(WaitAny({&stop, &quit}, Readable{p[0]}, 20), kWaitTimeout);

  std::atomic<int> got{-2};
  std::thread waiter([&] { got = WaitAny({&stop, &quit}, Readable{p[0]}, kInfinite); });
  std::this_thread::sleep_for(10ms);
  ASSERT_EQ(::write(p[1], "x", 1), 1);
  waiter.join();
  EXPECT_EQ(got.load(), 2);

  // Still readable (nobody read the byte), but a set event comes first.
  quit.set();
  EXPECT_EQ(WaitAny({&stop, &quit}, Readable{p[0]}, kInfinite), 1);
  char c;
  ASSERT_EQ(::read(p[0], &c, 1), 1);

  got = -2;
  std::thread waiter2([&] { got = WaitAny({&stop, &quit}, Readable{p[0]}, kInfinite); });
  std::this_thread::sleep_for(10ms);
  stop.set();
  waiter2.join();
  EXPECT_EQ(got.load(), 0) << "an event set during the poll wakes it";
  EXPECT_FALSE(stop.isSet()) << "and is consumed";

  ::close(p[1]);
  EXPECT_EQ(WaitAny({&stop, &quit}, Readable{p[0]}, kInfinite), -1) << "hang-up without data";
  ::close(p[0]);
  EXPECT_EQ(WaitAny({&stop, &quit}, Readable{p[0]}, kInfinite), -1) << "closed descriptor";
}

}  // namespace
}  // namespace mv
