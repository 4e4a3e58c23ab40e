#pragma once
// Seams for "now" and for pauses, so that tests control time.

#include <QDateTime>

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <span>
#include <vector>

namespace mv {

class Event;

class Clock {
 public:
  virtual ~Clock() = default;
  // Local wall-clock time.
  virtual QDateTime now() const = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleepMs(int ms) = 0;
  // A pause that ends early when one of the events is set (a worker asked to
  // stop); the events stay set. The default pauses the whole time through
  // sleepMs, which is what the test doubles want.
  virtual void sleepMsUnless(int ms, std::span<Event* const> wake);
  void sleepMsUnless(int ms, std::initializer_list<Event*> wake) {
    sleepMsUnless(ms, std::span<Event* const>(wake.begin(), wake.size()));
  }
};

// Events that end every pause of the real sleeper on the current thread early
// while the scope lives (a worker being stopped: its own pauses, and those of
// the code it calls, return at once). Scopes nest; the events stay set.
class PauseWakeScope {
 public:
  explicit PauseWakeScope(std::initializer_list<Event*> wake);
  ~PauseWakeScope();
  PauseWakeScope(const PauseWakeScope&) = delete;
  PauseWakeScope& operator=(const PauseWakeScope&) = delete;

 private:
  size_t restoreSize_;
};

// Suspends the current thread's PauseWakeScopes while it lives: pauses that
// stand for time spent inside a device library (a simulated camera waiting
// out its grab time-out), which no event of ours can end.
class PauseWakeSuspend {
 public:
  PauseWakeSuspend();
  ~PauseWakeSuspend();
  PauseWakeSuspend(const PauseWakeSuspend&) = delete;
  PauseWakeSuspend& operator=(const PauseWakeSuspend&) = delete;

 private:
  std::vector<Event*> saved_;
};

// The process-wide instances; the real ones unless a test installed others.
Clock& clock();
Sleeper& sleeper();
// Installs a replacement (nullptr restores the real one). The caller keeps
// ownership and must restore before the replacement dies.
void setClock(Clock* clock);
void setSleeper(Sleeper* sleeper);

// Test doubles. ManualClock holds a settable local time; RecordingSleeper
// returns at once, records every pause and, when given a ManualClock, moves it
// on by the pause.
class ManualClock : public Clock {
 public:
  explicit ManualClock(const QDateTime& start);
  QDateTime now() const override;
  void set(const QDateTime& t);
  void advanceMs(qint64 ms);

 private:
  std::atomic<qint64> msecs_;
};

class RecordingSleeper : public Sleeper {
 public:
  explicit RecordingSleeper(ManualClock* clock = nullptr) : clock_(clock) {}
  void sleepMs(int ms) override;
  std::vector<int> pauses() const;
  void clear();

 private:
  ManualClock* clock_;
  mutable std::mutex mutex_;
  std::vector<int> pauses_;
};

}  // namespace mv
