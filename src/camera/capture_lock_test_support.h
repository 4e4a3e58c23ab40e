#pragma once
// For tests: a grab that holds the capture lock on a thread of its own, as
// the grab of a camera whose grabs time out does, until Release (at most
// 5 s, so that a test that fails never hangs).

#include "camera/capture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace camtest {

class CaptureLockHolder {
 public:
  // Returns once the lock is held.
  explicit CaptureLockHolder(CKRCapture& capture)
      : m_thread([this, &capture] {
          CKRCapture::CaptureLock lock = capture.LockCapture();
          std::unique_lock<std::mutex> wait(m_mutex);
          m_held = true;
          m_cv.notify_all();
          m_cv.wait_for(wait, std::chrono::seconds(5), [this] { return m_release; });
        }) {
    std::unique_lock<std::mutex> wait(m_mutex);
    m_cv.wait(wait, [this] { return m_held; });
  }
  ~CaptureLockHolder() { Release(); }
  CaptureLockHolder(const CaptureLockHolder&) = delete;
  CaptureLockHolder& operator=(const CaptureLockHolder&) = delete;

  // Frees the lock; returns once it is free.
  void Release() {
    {
      std::lock_guard<std::mutex> wait(m_mutex);
      m_release = true;
      m_cv.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_held = false, m_release = false;
  std::thread m_thread;  // last: started once the members above exist
};

}  // namespace camtest
