#pragma once
// A check of a share that hangs until the test lets it go, as a check on a
// share whose server has gone away does (tests of mv::RunBoundedCheck).

#include "foundation/system_services.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace share_test {

class HangingCheck {
 public:
  ~HangingCheck() { release(); }
  // The check to hand to RunBoundedCheck: blocks until release().
  std::function<int()> check() {
    return [this] {
      ++started;
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return released_; });
      return 0;
    };
  }
  // Lets every hanging check end and waits (at most 5 s) until the checks
  // RunBoundedCheck gave up on have ended; false when they did not.
  bool release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    cv_.notify_all();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (mv::PendingBoundedChecks() > 0 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return mv::PendingBoundedChecks() == 0;
  }
  std::atomic<int> started{0};

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
};

}  // namespace share_test
