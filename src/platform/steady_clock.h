#pragma once
// A seam for elapsed time: a clock that only moves forward, so that a wall
// clock set back (by hand, by a time server) neither stretches nor cuts
// short a wait measured on it.

#include <QtGlobal>

#include <atomic>

namespace mv {

class SteadyClock {
 public:
  virtual ~SteadyClock() = default;
  // Milliseconds since a fixed point of the clock's own.
  virtual qint64 nowMs() const = 0;
};

// The process-wide instance: std::chrono::steady_clock unless a test
// installed another (nullptr restores it). The caller keeps ownership and
// must restore before the replacement dies.
SteadyClock& steadyClock();
void setSteadyClock(SteadyClock* clock);

// Test double: moves on only when told (by the test's sleeper, say).
class ManualSteadyClock : public SteadyClock {
 public:
  qint64 nowMs() const override { return ms_.load(std::memory_order_acquire); }
  void advanceMs(qint64 ms) { ms_.fetch_add(ms, std::memory_order_acq_rel); }

 private:
  std::atomic<qint64> ms_{0};
};

}  // namespace mv
