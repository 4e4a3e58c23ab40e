/*
 * Polls a worker's stop and quit events, starts a run and waits for its end, and lets worker
 * threads move a progress bar that is applied on the user-interface thread. The bar's values live
 * in a block shared with the queued call: a change updates them under a lock and queues a call
 * only when none is pending, and that call reads the newest values when it runs.
 */
#include "learningtools/worker_owner_sink.h"

#include "foundation/calc_thread.h"
#include "shell/ui_dispatcher.h"

#include <chrono>
#include <span>
#include <thread>

int KRWorkerPoll(int count, mv::Event* const* handles) {
  if (count <= 0 || handles == nullptr) return mv::kWaitTimeout;
  return mv::WaitAny(std::span<mv::Event* const>(handles, static_cast<size_t>(count)), 0);
}

// The reset comes before Start: the other way round, a short run could set the event first and
// have its end wiped, and KRWaitRunEnd would then time out.
bool KRStartRun(CKRCalcThread& worker, mv::Event& runEnd) {
  runEnd.reset();
  return worker.Start();
}

bool KRWaitRunEnd(CKRCalcThread& worker, mv::Event& runEnd, int timeoutMs) {
  // One deadline covers both waits: with timeoutMs 1000 and the end event set after 900 ms, about
  // 100 ms remain for the worker to leave CALC_STATE_RUN.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  if (runEnd.wait(timeoutMs) != 0) return false;
  // The step has returned; the loop leaves its run state at once.
  while (worker.GetState() == CALC_STATE_RUN) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// ----- KRDispatchedProgressBar -----

struct KRDispatchedProgressBar::Shared {
  std::mutex mutex;
  KRProgressBarState state;
  bool pending = false;
  // Cleared by the bar's destructor: a call still queued then does nothing.
  std::function<void(const KRProgressBarState&)> apply;
};

KRDispatchedProgressBar::KRDispatchedProgressBar(int dispatcherId,
                                                 std::function<void(const KRProgressBarState&)> apply,
                                                 const KRProgressBarState& initial)
    : m_nDispatcherId(dispatcherId), m_shared(std::make_shared<Shared>()) {
  m_shared->state = initial;
  m_shared->apply = std::move(apply);
}

// Takes the lock because a queued call copies apply under it. That call holds its own reference to
// the block, so it can still run after the bar is gone and then finds apply empty.
KRDispatchedProgressBar::~KRDispatchedProgressBar() {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  m_shared->apply = nullptr;
}

bool KRDispatchedProgressBar::usable() const { return mv::UiDispatcher::IsRegistered(m_nDispatcherId); }

int KRDispatchedProgressBar::position() const {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  return m_shared->state.position;
}

int KRDispatchedProgressBar::upper() const {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  return m_shared->state.upper;
}

int KRDispatchedProgressBar::lower() const {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  return m_shared->state.lower;
}

void KRDispatchedProgressBar::setPosition(int position) {
  Changed([position](KRProgressBarState& s) { s.position = position; });
}

void KRDispatchedProgressBar::SetRange(int lower, int upper) {
  Changed([lower, upper](KRProgressBarState& s) {
    s.lower = lower;
    s.upper = upper;
  });
}

void KRDispatchedProgressBar::StepIt() {
  // A bar wraps round to its lower end when a step passes the upper end.
  Changed([](KRProgressBarState& s) {
    s.position = s.position + 1 > s.upper ? s.lower : s.position + 1;
  });
}

void KRDispatchedProgressBar::Show(bool show) {
  Changed([show](KRProgressBarState& s) { s.visible = show; });
}

void KRDispatchedProgressBar::Changed(const std::function<void(KRProgressBarState&)>& change) {
  std::shared_ptr<Shared> shared = m_shared;
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    change(shared->state);
    if (shared->pending) return;  // the call in flight carries this change too
    shared->pending = true;
  }
  auto deliver = [shared] {
    std::function<void(const KRProgressBarState&)> apply;
    KRProgressBarState state;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      // Cleared under the same lock that copies the state, so a change made after the copy posts a
      // new call and is not lost.
      shared->pending = false;
      apply = shared->apply;
      state = shared->state;
    }
    // Called outside the lock, because apply may read the bar and the mutex is not recursive.
    if (apply) apply(state);
  };
  if (mv::UiDispatcher::IsUiThread()) {
    deliver();
    return;
  }
  if (!mv::UiDispatcher::RunOnUi(m_nDispatcherId, deliver)) {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->pending = false;  // the owner is gone: nothing is in flight
  }
}
