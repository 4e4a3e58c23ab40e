#include "platform/clock.h"

#include "platform/event.h"

#include <chrono>
#include <thread>

namespace mv {
namespace {

class SystemClock : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime(); }
};

class ThreadSleeper : public Sleeper {
 public:
  void sleepMs(int ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  void sleepMsUnless(int ms, std::span<Event* const> wake) override {
    if (ms <= 0) return;
    if (wake.empty()) {
      sleepMs(ms);
      return;
    }
    WaitAnyUnconsumed(wake, ms);
  }
};

SystemClock g_systemClock;
ThreadSleeper g_threadSleeper;
std::atomic<Clock*> g_clock{nullptr};
std::atomic<Sleeper*> g_sleeper{nullptr};

}  // namespace

void Sleeper::sleepMsUnless(int ms, std::span<Event* const> /*wake*/) { sleepMs(ms); }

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
