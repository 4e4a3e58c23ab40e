#pragma once
// Win32-style events: auto-reset (one waiter consumes a signal) or
// manual-reset, and WaitAny over several of them.

#include <chrono>
#include <initializer_list>
#include <span>

namespace mv {

// The time-out result of WaitAny and Event::wait (WAIT_TIMEOUT).
inline constexpr int kWaitTimeout = 258;
// Wait without a time limit.
inline constexpr int kInfinite = -1;

// A file descriptor WaitAny also wakes on when it becomes readable (an
// inotify descriptor, a pipe, a socket).
struct Readable {
  int fd = -1;
};

class Event {
 public:
  explicit Event(bool manualReset = false, bool initiallySet = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  bool isSet() const;
  // 0 when signalled (consuming it if auto-reset), kWaitTimeout otherwise.
  int wait(int timeoutMs = kInfinite);

 private:
  friend int WaitAny(std::span<Event* const>, int);
  friend int WaitAnyUnconsumed(std::span<Event* const>, int);
  friend int WaitAny(std::span<Event* const>, Readable, int);
  bool manualReset_;
  bool signalled_;
};

// Waits until one of the events is signalled; returns the lowest signalled
// index and consumes only that event (when auto-reset), or kWaitTimeout.
// A timeout of 0 polls; any negative timeout waits without limit. Null entries
// are skipped; an empty list returns kWaitTimeout at once. All events share
// one process-wide lock, so waits and sets are cheap but not for hot loops.
int WaitAny(std::span<Event* const> events, int timeoutMs);
int WaitAny(std::initializer_list<Event*> events, int timeoutMs);

// As above, and also wakes when the descriptor is readable: then the result
// is events.size() (the index after the last event). A signalled event wins
// over a readable descriptor. -1 when polling the descriptor failed or it
// reports an error or hang-up without data (it is invalid, closed or broken).
int WaitAny(std::span<Event* const> events, Readable readable, int timeoutMs);
int WaitAny(std::initializer_list<Event*> events, Readable readable, int timeoutMs);

// Like WaitAny, but consumes nothing: the signalled event stays set for the
// code that polls it afterwards (a pause that ends early on a stop request).
int WaitAnyUnconsumed(std::span<Event* const> events, int timeoutMs);

}  // namespace mv
