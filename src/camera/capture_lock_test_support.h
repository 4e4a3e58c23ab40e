#pragma once
// For tests: a grab that holds the capture lock on a thread of its own, as
// the grab of a camera whose grabs time out does, until Release (at most
// a minute, so that a test that fails never hangs; a loaded machine never
// reaches it); and grab time-outs of the simulated camera that last until
// the test ends them (or a call on the user-interface thread waits for them
// longer than a moment), so that what must happen before a grab ends is
// seen to, however slow the machine.

#include "camera/capture.h"
#include "platform/clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <span>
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
          m_gaveUp = !m_cv.wait_for(wait, std::chrono::seconds(60), [this] { return m_release; });
        }) {
    std::unique_lock<std::mutex> wait(m_mutex);
    m_cv.wait(wait, [this] { return m_held; });
  }
  ~CaptureLockHolder() { Release(); }
  CaptureLockHolder(const CaptureLockHolder&) = delete;
  CaptureLockHolder& operator=(const CaptureLockHolder&) = delete;

  // True when the hold ended at its guard, not at Release: whatever waited
  // for the lock got it only then.
  bool GaveUp() {
    std::lock_guard<std::mutex> wait(m_mutex);
    return m_gaveUp;
  }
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
  bool m_held = false, m_release = false, m_gaveUp = false;
  std::thread m_thread;  // last: started once the members above exist
};

// Installed as the sleeper for its lifetime, for the simulated camera's
// grab time-outs: a pause of exactly heldMs taken on another thread than the
// one that made it (the simulated grab waiting out its time-out) lasts until
// End, at most a minute; after End such pauses are real ones. A pause of
// heldMs on the maker's thread (the user-interface thread waiting out a
// grab) is real and noted. Every other pause is real.
//
// Call makes a call on the maker's thread that must not wait for a held
// grab. Its pauses while a time-out is held (its waits for a worker or the
// capture lock go in steps of the sleeper) count: past momentMs in all it is
// waiting for the grab, and the held time-outs end there, so that the call
// comes back only after the grab has ended, whatever bound its wait had. A
// call that waited at most a moment (a worker's start, a short bounded wait
// for a late worker) comes back with the grab still held, however slow the
// machine: it is the pauses asked for that count, not the time they took.
class GrabTimeOutHold : public mv::Sleeper {
 public:
  // What a call may wait in all while a grab is held (ms): half a second.
  static constexpr int kMomentMs = 500;

  explicit GrabTimeOutHold(int heldMs, int momentMs = kMomentMs)
      : m_heldMs(heldMs), m_momentMs(momentMs), m_previous(mv::sleeper()), m_real(RealSleeper()) {
    mv::setSleeper(this);
  }
  ~GrabTimeOutHold() override {
    mv::setSleeper(&m_previous);
    End();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_holding == 0; });
  }
  GrabTimeOutHold(const GrabTimeOutHold&) = delete;
  GrabTimeOutHold& operator=(const GrabTimeOutHold&) = delete;

  void sleepMs(int ms) override {
    if (!Hold(ms)) m_real.sleepMs(ms);
  }
  void sleepMsUnless(int ms, std::span<mv::Event* const> wake) override {
    if (!Hold(ms)) m_real.sleepMsUnless(ms, wake);
  }
  // Makes call on the maker's thread, its waits for a held grab counted.
  template <class Fn>
  void Call(Fn&& call) {
    SetCounting(true);
    call();
    SetCounting(false);
  }
  // True while a grab waits in a held time-out.
  bool Holding() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_holding > 0;
  }
  // True once the maker's thread has waited out a grab time-out.
  bool TimeOutOnMakersThread() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_onMaker;
  }
  // Ends the held time-outs; later ones take their real time.
  void End() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_cv.notify_all();
  }

 private:
  static mv::Sleeper& RealSleeper() {
    mv::setSleeper(nullptr);
    return mv::sleeper();
  }
  void SetCounting(bool counting) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_counting = counting;
    m_callWaitMs = 0;
  }
  // Called with the lock held: a pause of the maker's thread.
  void NoteMakersPause(int ms) {
    if (ms == m_heldMs) m_onMaker = true;
    if (!m_counting || m_holding == 0) return;
    m_callWaitMs += ms;
    if (m_callWaitMs <= m_momentMs) return;
    m_ended = true;
    m_cv.notify_all();
  }
  bool Hold(int ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (std::this_thread::get_id() == m_maker) {
      NoteMakersPause(ms);
      return false;
    }
    if (ms != m_heldMs || m_ended) return false;
    ++m_holding;
    m_cv.wait_for(lock, std::chrono::seconds(60), [this] { return m_ended; });
    --m_holding;
    m_cv.notify_all();
    return true;
  }

  const int m_heldMs;
  const int m_momentMs;
  mv::Sleeper& m_previous;
  mv::Sleeper& m_real;
  const std::thread::id m_maker = std::this_thread::get_id();
  std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_holding = 0;
  bool m_ended = false, m_onMaker = false;
  bool m_counting = false;
  long long m_callWaitMs = 0;
};

}  // namespace camtest
