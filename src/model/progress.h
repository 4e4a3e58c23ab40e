#pragma once
// The progress and stop protocols of long operations (archive loaders and
// writers, training). The caller hands over an optional progress sink (the
// UI adapter moves the real bar on the UI thread) and an optional set of stop
// events; the operation moves the bar only when the position changes and
// polls the stop events with a zero time-out between its steps.

#include "platform/event.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace mv {

// A progress bar as a long operation sees it. Implementations are
// thread-safe: an operation on a worker thread calls them.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // False when the bar is gone (its window closed): nothing is sent then.
  virtual bool usable() const = 0;
  virtual int position() const = 0;
  // Upper limit of the bar's range.
  virtual int upper() const = 0;
  virtual void setPosition(int position) = 0;
  // True once the person asked to cancel the operation from the bar's
  // window; an operation that can end early polls it between and during its
  // waits.
  virtual bool cancelled() const { return false; }
};

// Stop events handed to a long operation; never signalled, reset or closed
// by the operation.
class StopEventSet {
 public:
  virtual ~StopEventSet() = default;
  // Polls every event with a zero time-out: the index of a signalled one,
  // or kWaitTimeout (258) when none is.
  virtual int poll() = 0;
};

// The real set: WaitAny over the caller's events.
class EventStopSet : public StopEventSet {
 public:
  explicit EventStopSet(std::vector<Event*> events) : events_(std::move(events)) {}
  int poll() override;

 private:
  std::vector<Event*> events_;
};

// One long operation's use of the progress protocol: start position and span
// taken once, then one step per finished unit of work.
class ProgressRun {
 public:
  // span < 1 means up to the bar's upper limit; total is the operation's
  // own count of units.
  ProgressRun(ProgressSink* sink, int span, long long total);
  void step();
  // Sends start + span.
  void finish();

 private:
  void send(int position);
  ProgressSink* sink_;
  int start_ = 0;
  int span_ = 0;
  long long total_ = 0;
  long long done_ = 0;
  int last_ = -1;
  bool hasLast_ = false;
};

// ----- Test doubles -----

// Records every position sent, in order.
class RecordingProgress : public ProgressSink {
 public:
  RecordingProgress(int lower = 0, int upper = 100, int position = 0, bool usable = true)
      : upper_(upper), position_(position), usable_(usable) {
    (void)lower;
  }
  bool usable() const override { return usable_; }
  int position() const override;
  int upper() const override { return upper_; }
  void setPosition(int position) override;
  std::vector<int> positions() const;

 private:
  int upper_;
  int position_;
  bool usable_;
  mutable std::mutex mutex_;
  std::vector<int> positions_;
};

// Reports a stop from its n-th poll on (n >= 1; 0 never) and counts polls.
class CountingStopSet : public StopEventSet {
 public:
  explicit CountingStopSet(int stopAtPoll = 0) : stopAt_(stopAtPoll) {}
  int poll() override;
  int polls() const { return polls_.load(); }

 private:
  int stopAt_;
  std::atomic<int> polls_{0};
};

}  // namespace mv
