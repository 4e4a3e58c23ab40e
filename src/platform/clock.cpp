/*
 * Code that needs the time or a pause asks clock() and sleeper(), which return an installed
 * replacement or else the real instance. Real pauses wait on the caller's events together with
 * those that scopes have put on a per-thread list.
 */
#include "platform/clock.h"

#include "platform/event.h"

#include <chrono>
#include <thread>

namespace mv {
namespace {

// The wake events of the current thread's PauseWakeScopes.
thread_local std::vector<Event*> t_wake;

// Both event lists count: with neither, a plain sleep is enough; otherwise the wait ends at the
// first set event or after ms.
void pauseUnless(int ms, std::span<Event* const> wake) {
  if (ms <= 0) return;
  if (wake.empty() && t_wake.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  std::vector<Event*> all(t_wake.begin(), t_wake.end());
  all.insert(all.end(), wake.begin(), wake.end());
  WaitAnyUnconsumed(all, ms);
}

class SystemClock : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime(); }
};

class ThreadSleeper : public Sleeper {
 public:
  void sleepMs(int ms) override { pauseUnless(ms, {}); }
  void sleepMsUnless(int ms, std::span<Event* const> wake) override { pauseUnless(ms, wake); }
};

SystemClock g_systemClock;
ThreadSleeper g_threadSleeper;
std::atomic<Clock*> g_clock{nullptr};
std::atomic<Sleeper*> g_sleeper{nullptr};

}  // namespace

PauseWakeScope::PauseWakeScope(std::initializer_list<Event*> wake) : restoreSize_(t_wake.size()) {
  t_wake.insert(t_wake.end(), wake.begin(), wake.end());
}

// Cuts the list back to its length before this scope: with 1 outer event and 2 added here, 3
// becomes 1. Scopes must therefore end in reverse order, on the thread that made them.
PauseWakeScope::~PauseWakeScope() { t_wake.resize(restoreSize_); }

// Only the scopes' list is emptied; events passed directly to a pause still end it.
PauseWakeSuspend::PauseWakeSuspend() { saved_.swap(t_wake); }

PauseWakeSuspend::~PauseWakeSuspend() { t_wake.swap(saved_); }

void Sleeper::sleepMsUnless(int ms, std::span<Event* const> /*wake*/) { sleepMs(ms); }

// The acquire load pairs with the release store in setClock, so a thread that sees a replacement
// also sees it fully built.
Clock& clock() {
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : g_systemClock;
}

Sleeper& sleeper() {
  Sleeper* s = g_sleeper.load(std::memory_order_acquire);
  return s ? *s : g_threadSleeper;
}

void setClock(Clock* clock) { g_clock.store(clock, std::memory_order_release); }
void setSleeper(Sleeper* sleeper) { g_sleeper.store(sleeper, std::memory_order_release); }

ManualClock::ManualClock(const QDateTime& start) : msecs_(start.toMSecsSinceEpoch()) {}

QDateTime ManualClock::now() const {
  return QDateTime::fromMSecsSinceEpoch(msecs_.load(std::memory_order_acquire));
}

void ManualClock::set(const QDateTime& t) {
  msecs_.store(t.toMSecsSinceEpoch(), std::memory_order_release);
}

void ManualClock::advanceMs(qint64 ms) { msecs_.fetch_add(ms, std::memory_order_acq_rel); }

void RecordingSleeper::sleepMs(int ms) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pauses_.push_back(ms);
  }
  // Zero and negative pauses are recorded too, but never move the clock back.
  if (clock_ && ms > 0) clock_->advanceMs(ms);
}

std::vector<int> RecordingSleeper::pauses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pauses_;
}

void RecordingSleeper::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  pauses_.clear();
}

}  // namespace mv
