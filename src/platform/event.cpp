#include "platform/event.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace mv {
namespace {

// One lock and one condition for every event of the process: a waiter on
// several events then needs no per-event registration, and a set() wakes
// every waiter, each of which re-checks its own events under the lock.
//
// Both live as long as the process and are never destroyed: a thread still
// waiting when the process exits (a worker a failed test left running) would
// otherwise hold the exit in the condition's destructor for good.
std::mutex& eventMutex() {
  static auto* m = new std::mutex;
  return *m;
}

std::condition_variable& eventCondition() {
  static auto* c = new std::condition_variable;
  return *c;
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

// Waiters that also poll a descriptor cannot sleep on the condition: each
// registers an eventfd here while it polls, and set() writes to every one.
// Guarded by eventMutex().
std::vector<int>& descriptorWaiters() {
  static std::vector<int> waiters;
  return waiters;
}

// One wake-up descriptor per thread, made on the thread's first descriptor
// wait and closed when the thread ends.
class ThreadWaker {
 public:
  ThreadWaker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ThreadWaker() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  void drain() const {
    eventfd_t value = 0;
    ::eventfd_read(fd_, &value);
  }

 private:
  int fd_;
};

}  // namespace

Event::Event(bool manualReset, bool initiallySet)
    : manualReset_(manualReset), signalled_(initiallySet) {}

void Event::set() {
  {
    std::lock_guard<std::mutex> lock(eventMutex());
    signalled_ = true;
    for (int fd : descriptorWaiters()) ::eventfd_write(fd, 1);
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

int WaitAny(std::span<Event* const> events, Readable readable, int timeoutMs) {
  auto takeSignalled = [&]() {
    return takeFirstSignalled(
        events, [](Event* e) { return e->signalled_; },
        [](Event* e) {
          if (!e->manualReset_) e->signalled_ = false;
        });
  };
  thread_local ThreadWaker waker;
  if (waker.fd() < 0) return -1;
  const bool unlimited = timeoutMs < 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(unlimited ? 0 : timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(eventMutex());
      const int index = takeSignalled();
      if (index >= 0) return index;
      // Registered under the lock: a set() after this check wakes the poll.
      descriptorWaiters().push_back(waker.fd());
    }
    int waitMs = -1;
    if (!unlimited) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      waitMs = static_cast<int>(std::max<long long>(0, left.count()));
    }
    pollfd fds[2] = {{readable.fd, POLLIN, 0}, {waker.fd(), POLLIN, 0}};
    int polled = ::poll(fds, 2, waitMs);
    const int pollErrno = errno;
    {
      std::lock_guard<std::mutex> lock(eventMutex());
      auto& waiters = descriptorWaiters();
      waiters.erase(std::find(waiters.begin(), waiters.end(), waker.fd()));
      waker.drain();
      const int index = takeSignalled();
      if (index >= 0) return index;
    }
    if (polled < 0) {
      if (pollErrno == EINTR) continue;
      return -1;
    }
    if (fds[0].revents & POLLIN) return static_cast<int>(events.size());
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return -1;
    if (!unlimited && std::chrono::steady_clock::now() >= deadline) return kWaitTimeout;
  }
}

int WaitAny(std::initializer_list<Event*> events, Readable readable, int timeoutMs) {
  return WaitAny(std::span<Event* const>(events.begin(), events.size()), readable, timeoutMs);
}

}  // namespace mv
