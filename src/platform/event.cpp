#include "platform/event.h"

#include <condition_variable>
#include <mutex>

namespace mv {
namespace {

// One lock and one condition for every event of the process: a waiter on
// several events then needs no per-event registration, and a set() wakes
// every waiter, each of which re-checks its own events under the lock.
std::mutex& eventMutex() {
  static std::mutex m;
  return m;
}

std::condition_variable& eventCondition() {
  static std::condition_variable c;
  return c;
}

// Returns the lowest signalled index (consuming an auto-reset event) or -1.
int takeFirstSignalled(std::span<Event* const> events, bool (*isSignalled)(Event*),
                       void (*consume)(Event*)) {
  for (size_t i = 0; i < events.size(); ++i) {
    Event* e = events[i];
    if (e && isSignalled(e)) {
      consume(e);
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

Event::Event(bool manualReset, bool initiallySet)
    : manualReset_(manualReset), signalled_(initiallySet) {}

void Event::set() {
  {
    std::lock_guard<std::mutex> lock(eventMutex());
    signalled_ = true;
  }
  eventCondition().notify_all();
}

void Event::reset() {
  std::lock_guard<std::mutex> lock(eventMutex());
  signalled_ = false;
}

bool Event::isSet() const {
  std::lock_guard<std::mutex> lock(eventMutex());
  return signalled_;
}

int Event::wait(int timeoutMs) {
  Event* self = this;
  return WaitAny(std::span<Event* const>(&self, 1), timeoutMs);
}

namespace {

// The wait of WaitAny and WaitAnyUnconsumed; take returns the lowest
// signalled index (consuming it or not) or -1.
template <typename Take>
int WaitFor(std::span<Event* const> events, int timeoutMs, Take take) {
  std::unique_lock<std::mutex> lock(eventMutex());
  int index = take();
  if (index >= 0) return index;
  if (timeoutMs == 0 || events.empty()) return kWaitTimeout;
  if (timeoutMs < 0) {
    for (;;) {
      eventCondition().wait(lock);
      index = take();
      if (index >= 0) return index;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const bool timedOut = eventCondition().wait_until(lock, deadline) == std::cv_status::timeout;
    index = take();
    if (index >= 0) return index;
    if (timedOut) return kWaitTimeout;
  }
}

}  // namespace

int WaitAny(std::span<Event* const> events, int timeoutMs) {
  auto isSignalled = [](Event* e) { return e->signalled_; };
  auto consume = [](Event* e) {
    if (!e->manualReset_) e->signalled_ = false;
  };
  // The lambdas reach private members through this friend function's scope.
  bool (*isSig)(Event*) = isSignalled;
  void (*take)(Event*) = consume;
  return WaitFor(events, timeoutMs, [&] { return takeFirstSignalled(events, isSig, take); });
}

int WaitAnyUnconsumed(std::span<Event* const> events, int timeoutMs) {
  bool (*isSig)(Event*) = [](Event* e) { return e->signalled_; };
  void (*keep)(Event*) = [](Event*) {};
  return WaitFor(events, timeoutMs, [&] { return takeFirstSignalled(events, isSig, keep); });
}

int WaitAny(std::initializer_list<Event*> events, int timeoutMs) {
  return WaitAny(std::span<Event* const>(events.begin(), events.size()), timeoutMs);
}

}  // namespace mv
