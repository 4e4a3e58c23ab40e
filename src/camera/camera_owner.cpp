/*
 * Lets a worker thread wait for a yes or no given on another thread: Answer stores it, WaitForOk
 * polls for it, and one mutex guards both.
 */
#include "camera/camera_owner.h"

#include "platform/clock.h"
#include "platform/event.h"

namespace {

constexpr int kAnswerPollMs = 100;

}  // namespace

void KRQuestion::Answer(bool ok) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!answer_) answer_ = ok;
}

bool KRQuestion::IsWithdrawn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return withdrawn_;
}

bool KRQuestion::WaitForOk(int timeoutMs, std::span<mv::Event* const> wake) {
  for (int waited = 0;; waited += kAnswerPollMs) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (answer_) return *answer_;
    }
    bool woken = false;
    for (mv::Event* e : wake) woken = woken || (e && e->isSet());
    if (woken || waited >= timeoutMs) break;
    mv::sleeper().sleepMsUnless(kAnswerPollMs, wake);
  }
  // An answer may arrive between the last check and here, so it is looked for once more before
  // withdrawing.
  std::lock_guard<std::mutex> lock(mutex_);
  if (answer_) return *answer_;
  withdrawn_ = true;
  return false;
}
