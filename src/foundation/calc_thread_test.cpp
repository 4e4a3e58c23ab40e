#include "foundation/calc_thread.h"

#include "foundation/parallel_for.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Every wait of these tests is bounded; a hang shows up as a failure.
constexpr int kBoundMs = 5000;

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = kBoundMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Installs a recording sleeper so that the first-start pause takes no time.
class CalcThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { mv::setSleeper(&sleeper_); }
  void TearDown() override { mv::setSleeper(nullptr); }
  mv::RecordingSleeper sleeper_;
};

// Returns the scripted results one per call (the last one repeats) without
// polling its handles.
class ScriptedWorker : public CKRCalcThread {
 public:
  explicit ScriptedWorker(std::vector<int> results) : results_(std::move(results)) {
    m_nPriority = THREAD_PRIORITY_NORMAL;
  }
  ~ScriptedWorker() override { QuitAndWait(); }
  int Calc(int, mv::Event* const*) override {
    const int n = calls.fetch_add(1);
    return results_[std::min<size_t>(n, results_.size() - 1)];
  }
  std::atomic<int> calls{0};

 private:
  std::vector<int> results_;
};

// Signals `entered` on each call, then blocks until the test opens `gate`,
// and returns `result`.
class GatedWorker : public CKRCalcThread {
 public:
  explicit GatedWorker(int result) : result_(result) { m_nPriority = THREAD_PRIORITY_NORMAL; }
  ~GatedWorker() override { QuitAndWait(); }
  int Calc(int, mv::Event* const*) override {
    calls.fetch_add(1);
    entered.set();
    gate.wait(kBoundMs);
    return result_;
  }
  std::atomic<int> calls{0};
  mv::Event entered;
  mv::Event gate;

 private:
  int result_;
};

struct LoopCase {
  const char* name;
  std::vector<int> results;
  int repeat;
  int repeat2;
  int expectCalls;
  enum { kDone, kExited, kIdle } outcome;
};

TEST_F(CalcThreadTest, LoopDispatchesEachCalcResult) {
  const LoopCase cases[] = {
      {"finished job signals done", {0}, 0, 0, 1, LoopCase::kDone},
      {"one-shot not finished waits again without done", {mv::kWaitTimeout}, 0, 0, 1,
       LoopCase::kIdle},
      {"first repeat flag repeats until finished", {258, 258, 0}, 1, 0, 3, LoopCase::kDone},
      {"second repeat flag repeats as well", {258, 258, 0}, 0, 1, 3, LoopCase::kDone},
      {"quit ends the thread", {1}, 0, 0, 1, LoopCase::kExited},
      {"repeating job that quits ends the thread", {258, 258, 1}, 1, 1, 3, LoopCase::kExited},
      {"undefined result calls again at once", {7, 7, 0}, 0, 0, 3, LoopCase::kDone},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedWorker w(c.results);
    w.m_bRepeat = c.repeat;
    w.m_bRepeat2 = c.repeat2;
    ASSERT_TRUE(w.Start());
    switch (c.outcome) {
      case LoopCase::kDone:
        ASSERT_EQ(w.m_evDone.wait(kBoundMs), 0);
        EXPECT_FALSE(w.m_evExited.isSet());
        break;
      case LoopCase::kExited:
        ASSERT_EQ(w.m_evExited.wait(kBoundMs), 0);
        EXPECT_FALSE(w.m_evDone.isSet());
        break;
      case LoopCase::kIdle:
        // Calc has returned once the count is reached and the loop waits again.
        ASSERT_TRUE(WaitUntil([&] { return w.calls == c.expectCalls && w.GetState() == CALC_STATE_WAIT; }));
        EXPECT_FALSE(w.m_evDone.isSet());
        EXPECT_FALSE(w.m_evExited.isSet());
        break;
    }
    EXPECT_EQ(w.calls.load(), c.expectCalls);
  }
}

TEST_F(CalcThreadTest, BaseCalcFinishesEveryJobOnOneThread) {
  CKRCalcThread w;
  w.m_nPriority = THREAD_PRIORITY_NORMAL;
  EXPECT_EQ(w.GetState(), CALC_STATE_NEW);
  ASSERT_TRUE(w.Start());
  ASSERT_EQ(w.m_evDone.wait(kBoundMs), 0);
  ASSERT_TRUE(WaitUntil([&] { return w.GetState() == CALC_STATE_WAIT; }));
  ASSERT_TRUE(w.Start());
  ASSERT_EQ(w.m_evDone.wait(kBoundMs), 0);
  // Only the first start created the thread and paused for it.
  EXPECT_EQ(sleeper_.pauses(), std::vector<int>({50}));
}

TEST_F(CalcThreadTest, StartDuringCalcIsIgnoredAndSaysSo) {
  GatedWorker w(0);
  ASSERT_TRUE(w.Start());
  ASSERT_EQ(w.entered.wait(kBoundMs), 0);
  EXPECT_EQ(w.GetState(), CALC_STATE_RUN);
  EXPECT_FALSE(w.Start());
  EXPECT_FALSE(w.m_evStart.isSet());
  w.gate.set();
  ASSERT_EQ(w.m_evDone.wait(kBoundMs), 0);
  // A pending start would be taken before this stop and run Calc again.
  w.m_evStop.set();
  ASSERT_EQ(w.m_evDone.wait(kBoundMs), 0);
  EXPECT_EQ(w.calls.load(), 1);
}

TEST_F(CalcThreadTest, StopWhileWaitingSignalsDoneWithoutCalc) {
  ScriptedWorker w({0});
  ASSERT_TRUE(w.Start());
  ASSERT_EQ(w.m_evDone.wait(kBoundMs), 0);
  w.m_evStop.set();
  ASSERT_EQ(w.m_evDone.wait(kBoundMs), 0);
  EXPECT_EQ(w.calls.load(), 1);
}

TEST_F(CalcThreadTest, StopBetweenRepeatsEndsTheJob) {
  GatedWorker w(mv::kWaitTimeout);
  w.m_bRepeat = 1;
  ASSERT_TRUE(w.Start());
  ASSERT_EQ(w.entered.wait(kBoundMs), 0);
  // Calc does not poll, so the stop is seen by the loop's poll after it.
  w.m_evStop.set();
  w.gate.set();
  ASSERT_EQ(w.m_evDone.wait(kBoundMs), 0);
  ASSERT_TRUE(WaitUntil([&] { return w.GetState() == CALC_STATE_WAIT; }));
  EXPECT_EQ(w.calls.load(), 1);
}

// The pause for a thread to be back at its wait is bounded and ends as soon
// as the thread is there (the real sleeper: these waits take real time).
TEST(CalcThreadWaiting, ThePauseForTheWaitEndsAsSoonAsTheThreadWaits) {
  GatedWorker w(0);
  EXPECT_FALSE(w.WaitUntilWaiting(kBoundMs)) << "no thread: nothing to wait for";
  ASSERT_TRUE(w.Start());
  ASSERT_EQ(w.entered.wait(kBoundMs), 0);
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(w.WaitUntilWaiting(20)) << "inside Calc the bound ends the pause";
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(20));
  w.gate.set();
  ASSERT_EQ(w.m_evDone.wait(kBoundMs), 0);
  started = std::chrono::steady_clock::now();
  EXPECT_TRUE(w.WaitUntilWaiting(kBoundMs));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kBoundMs / 2))
      << "the pause ended when the thread reached its wait, not at its bound";
  EXPECT_EQ(w.GetState(), CALC_STATE_WAIT);
  // A second job after the pause runs as the first did.
  ASSERT_TRUE(w.Start());
  ASSERT_EQ(w.entered.wait(kBoundMs), 0);
  w.gate.set();
  ASSERT_EQ(w.m_evDone.wait(kBoundMs), 0);
  EXPECT_EQ(w.calls.load(), 2);
}

TEST_F(CalcThreadTest, StaleDoneDoesNotEndTheWaitForANewJob) {
  GatedWorker w(0);
  w.gate.set();  // the first job runs through
  ASSERT_TRUE(w.Start());
  ASSERT_EQ(w.entered.wait(kBoundMs), 0);
  ASSERT_TRUE(WaitUntil([&] { return w.m_evDone.isSet() && w.GetState() == CALC_STATE_WAIT; }));
  // The owner never waited for that job; its done signal is still pending.

  ASSERT_TRUE(w.Start());
  ASSERT_EQ(w.entered.wait(kBoundMs), 0);
  EXPECT_EQ(w.m_evDone.wait(0), mv::kWaitTimeout);  // the new job is still in Calc
  w.gate.set();
  EXPECT_EQ(w.m_evDone.wait(kBoundMs), 0);
}

// Records whether its job found a stop pending at its start.
class StopProbe : public CKRCalcThread {
 public:
  StopProbe() { m_nPriority = THREAD_PRIORITY_NORMAL; }
  ~StopProbe() override { QuitAndWait(); }
  int Calc(int, mv::Event* const* handles) override {
    if (handles[0]->isSet()) stoppedAtStart.fetch_add(1);
    return 0;
  }
  std::atomic<int> stoppedAtStart{0};
};

// An owner stops an idle worker without waiting and starts the next job at
// once: the stop, still pending when the worker wakes, is not the new job's.
TEST_F(CalcThreadTest, AStopGivenWhileIdleDoesNotEndTheNextJob) {
  StopProbe w;
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(WaitUntil([&] { return w.Start(); })) << "at job " << i;
    ASSERT_EQ(w.m_evDone.wait(kBoundMs), 0);
    ASSERT_TRUE(WaitUntil([&] { return w.GetState() == CALC_STATE_WAIT; }));
    w.m_evStop.set();
  }
  EXPECT_EQ(w.stoppedAtStart.load(), 0);
}

// Runs through at once and counts its jobs.
class CountingWorker : public CKRCalcThread {
 public:
  CountingWorker() { m_nPriority = THREAD_PRIORITY_NORMAL; }
  ~CountingWorker() override { QuitAndWait(); }
  int Calc(int, mv::Event* const*) override {
    calls.fetch_add(1);
    return 0;
  }
  std::atomic<int> calls{0};
};

// Jobs started back to back, a second start following each first one at
// once: a start is taken only when no job is under way, and the done signal
// the owner waits for after it is that job's, never the one before.
TEST_F(CalcThreadTest, BackToBackStartsEachGetTheirOwnDone) {
  CountingWorker w;
  int accepted = 0;
  for (int i = 0; i < 300; ++i) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (!w.Start()) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "no start taken at job " << i;
      std::this_thread::yield();
    }
    ++accepted;
    if (w.Start()) ++accepted;  // taken only when the first job has ended
    ASSERT_EQ(w.m_evDone.wait(kBoundMs), 0);
    ASSERT_EQ(w.calls.load(), accepted) << "at job " << i;
  }
  EXPECT_FALSE(w.m_evDone.isSet());
}

TEST_F(CalcThreadTest, StartAfterTheThreadEndedIsRefused) {
  ScriptedWorker w({1});  // the first job ends the thread
  ASSERT_TRUE(w.Start());
  ASSERT_EQ(w.m_evExited.wait(kBoundMs), 0);
  EXPECT_FALSE(w.Start());
  EXPECT_EQ(w.calls.load(), 1);
}

TEST_F(CalcThreadTest, UndefinedResultsDoNotBlockQuit) {
  ScriptedWorker w({7});
  ASSERT_TRUE(w.Start());
  ASSERT_TRUE(WaitUntil([&] { return w.calls > 10; }));
  w.m_evQuit.set();
  EXPECT_EQ(w.m_evExited.wait(kBoundMs), 0);
}

TEST_F(CalcThreadTest, OwnerQuitThenDestroyDoesNotWaitAgain) {
  auto w = std::make_unique<ScriptedWorker>(std::vector<int>{0});
  ASSERT_TRUE(w->Start());
  w->m_evQuit.set();
  ASSERT_EQ(w->m_evExited.wait(kBoundMs), 0);  // the owner consumed the exit signal
  w.reset();                                   // and the destructor still returns
}

TEST_F(CalcThreadTest, DestroyWithoutStartCreatesNoThread) {
  {
    CKRCalcThread w;
    EXPECT_FALSE(w.IsThreadCreated());
  }
  EXPECT_TRUE(sleeper_.pauses().empty());
}

// Polls its handles like a well-behaved Calc until the quit request arrives.
class PollingWorker : public CKRCalcThread {
 public:
  explicit PollingWorker(std::atomic<bool>& sawQuit) : sawQuit_(sawQuit) {
    m_nPriority = THREAD_PRIORITY_NORMAL;
  }
  ~PollingWorker() override { QuitAndWait(); }
  int Calc(int count, mv::Event* const* handles) override {
    entered.set();
    for (;;) {
      const int r = mv::WaitAny(std::span<mv::Event* const>(handles, count), 10);
      if (r == 1) sawQuit_ = true;
      if (r != mv::kWaitTimeout) return r;
    }
  }
  mv::Event entered;

 private:
  std::atomic<bool>& sawQuit_;
};

TEST_F(CalcThreadTest, DestroyWhileCalcRunsQuitsAndWaits) {
  std::atomic<bool> sawQuit{false};
  {
    PollingWorker w(sawQuit);
    ASSERT_TRUE(w.Start());
    ASSERT_EQ(w.entered.wait(kBoundMs), 0);
  }
  EXPECT_TRUE(sawQuit.load());
}

TEST_F(CalcThreadTest, StopSeenByCalcEndsTheJobWithDone) {
  std::atomic<bool> sawQuit{false};
  PollingWorker w(sawQuit);
  ASSERT_TRUE(w.Start());
  ASSERT_EQ(w.entered.wait(kBoundMs), 0);
  w.m_evStop.set();
  EXPECT_EQ(w.m_evDone.wait(kBoundMs), 0);
  EXPECT_FALSE(sawQuit.load());
}

class ThrowingWorker : public CKRCalcThread {
 public:
  ThrowingWorker() { m_nPriority = THREAD_PRIORITY_NORMAL; }
  ~ThrowingWorker() override { QuitAndWait(); }
  int Calc(int, mv::Event* const*) override { throw std::runtime_error("disk full"); }
};

TEST_F(CalcThreadTest, ExceptionInCalcBecomesErrorTextAndEndsTheJob) {
  ThrowingWorker w;
  ASSERT_TRUE(w.Start());
  ASSERT_EQ(w.m_evDone.wait(kBoundMs), 0);
  EXPECT_EQ(w.GetErrorText(), QStringLiteral("disk full"));
  w.m_evStop.set();  // the thread is still alive and answers
  EXPECT_EQ(w.m_evDone.wait(kBoundMs), 0);
}

class NiceProbe : public CKRCalcThread {
 public:
  ~NiceProbe() override { QuitAndWait(); }
  int Calc(int, mv::Event* const*) override {
    errno = 0;
    nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return 0;
  }
  std::atomic<int> nice{-100};
};

TEST_F(CalcThreadTest, WorkersRunAtIdlePriorityByDefault) {
  NiceProbe w;
  ASSERT_TRUE(w.Start());
  ASSERT_EQ(w.m_evDone.wait(kBoundMs), 0);
  EXPECT_EQ(w.nice.load(), 19);
}

// A parallel image step of an idle worker: the worker's own share runs at
// its priority, the image library's helper threads at the normal one (made
// by a worker of low priority, they would slow every later image step of
// the program).
class ParallelProbe : public CKRCalcThread {
 public:
  ~ParallelProbe() override { QuitAndWait(); }
  int Calc(int, mv::Event* const*) override {
    own = gettid();
    const int stripes = 4 * std::max(cv::getNumThreads(), 2);
    // Through the annotated hand-off: the thread checker cannot see the one
    // of the image library's thread pool.
    KRParallelFor(cv::Range(0, stripes), [this](const cv::Range&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard<std::mutex> lock(mutex);
      nices[gettid()] = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    }, stripes);
    return 0;
  }
  std::mutex mutex;
  std::map<pid_t, int> nices;
  pid_t own = 0;
};

TEST_F(CalcThreadTest, TheImageLibrarysHelperThreadsKeepTheNormalPriority) {
  if (cv::getNumThreads() < 2) GTEST_SKIP() << "the image library runs without helper threads here";
  // The normal priority is the process's own: a suite started under nice
  // runs every thread from that value up.
  errno = 0;
  const int normal = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  ASSERT_EQ(errno, 0);
  ParallelProbe w;
  ASSERT_TRUE(w.Start());
  ASSERT_EQ(w.m_evDone.wait(kBoundMs), 0);
  std::lock_guard<std::mutex> lock(w.mutex);
  int helpers = 0;
  for (const auto& [tid, nice] : w.nices) {
    if (tid == w.own) {
      EXPECT_EQ(nice, 19) << "the worker's own share";
    } else {
      ++helpers;
      EXPECT_EQ(nice, normal) << "helper thread " << tid;
    }
  }
  EXPECT_GT(helpers, 0);
}

}  // namespace
