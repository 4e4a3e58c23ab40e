#include "foundation/calc_thread.h"

#include "foundation/parallel_for.h"
#include "platform/clock.h"

#include <opencv2/core/utility.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <system_error>

namespace {

// The pause after creating the thread, so that it reaches its first wait
// before the first start is signalled.
constexpr int kFirstStartPauseMs = 50;

int NiceForPriority(int priority) {
  if (priority <= THREAD_PRIORITY_IDLE) return 19;
  if (priority <= THREAD_PRIORITY_LOWEST) return 10;
  if (priority == THREAD_PRIORITY_BELOW_NORMAL) return 5;
  if (priority == THREAD_PRIORITY_NORMAL) return 0;
  if (priority == THREAD_PRIORITY_ABOVE_NORMAL) return -5;
  if (priority < THREAD_PRIORITY_TIME_CRITICAL) return -10;
  return -20;
}

}  // namespace

CKRCalcThread::CKRCalcThread() = default;

CKRCalcThread::~CKRCalcThread() { QuitAndWait(); }

int CKRCalcThread::Calc(int /*count*/, mv::Event* const* /*handles*/) { return 0; }

bool CKRCalcThread::Start() {
  bool created = false;
  {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (!m_bThreadCreated.load()) {
      try {
        m_thread = std::thread(&CKRCalcThread::ThreadMain, this);
      } catch (const std::system_error& e) {
        SetErrorText(QString::fromLocal8Bit(e.what()));
        return false;
      }
      m_bThreadCreated.store(true);
      created = true;
    }
  }
  if (created) WaitUntilWaiting(kFirstStartPauseMs);
  std::lock_guard<std::mutex> lock(m_handoverMutex);
  if (m_bJobActive || m_bEnded) return false;
  m_bJobActive = true;
  // A done signal still pending from an earlier job (for example a stop the
  // owner never waited for) would otherwise end the owner's wait for this one.
  m_evDone.reset();
  // A stop given while no job ran (an owner that stopped without waiting, or
  // stopped twice) was meant for an earlier job; left pending, the new job
  // would see it at its first poll and end with its work undone.
  m_evStop.reset();
  m_evStart.set();
  return true;
}

bool CKRCalcThread::IsJobActive() const {
  std::lock_guard<std::mutex> lock(m_handoverMutex);
  return m_bJobActive;
}

bool CKRCalcThread::WaitUntilWaiting(int boundMs) {
  if (!m_bThreadCreated.load()) return false;
  mv::Event* const waiting[1] = {&m_evWaiting};
  mv::sleeper().sleepMsUnless(boundMs, std::span<mv::Event* const>(waiting, 1));
  return m_evWaiting.isSet();
}

void CKRCalcThread::EndJob(bool signalDone, int state) {
  std::lock_guard<std::mutex> lock(m_handoverMutex);
  m_nState.store(state);
  m_bJobActive = false;
  if (signalDone) m_evDone.set();
}

void CKRCalcThread::QuitAndWait() {
  std::lock_guard<std::mutex> lock(m_threadMutex);
  if (!m_thread.joinable()) return;
  m_evQuit.set();
  if (m_thread.get_id() == std::this_thread::get_id()) {
    // Called from the worker itself: it cannot wait for its own end.
    m_thread.detach();
    return;
  }
  // Joining instead of waiting on m_evExited also returns when the owner has
  // already consumed that signal itself.
  m_thread.join();
}

std::thread::native_handle_type CKRCalcThread::GetThreadHandle() {
  std::lock_guard<std::mutex> lock(m_threadMutex);
  return m_thread.joinable() ? m_thread.native_handle() : std::thread::native_handle_type{};
}

QString CKRCalcThread::GetErrorText() const {
  std::lock_guard<std::mutex> lock(m_errorMutex);
  return m_strError;
}

void CKRCalcThread::SetErrorText(const QString& text) {
  std::lock_guard<std::mutex> lock(m_errorMutex);
  m_strError = text;
}

void CKRCalcThread::EnsureImageThreadsAtNormalPriority() {
  static std::once_flag once;
  std::call_once(once, [] {
    const int threads = std::max(cv::getNumThreads(), 2);
    KRParallelFor(cv::Range(0, threads), [](const cv::Range&) {}, threads);
  });
}

void CKRCalcThread::ApplyPriority(int priority) {
  // Per-thread nice value; a raise without the privilege fails and the
  // thread keeps the normal priority.
  const int nice = NiceForPriority(priority);
  if (nice != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}

void CKRCalcThread::ThreadMain() {
  // The image library's helper threads take the priority of the thread that
  // makes them: made by a worker of low priority, every later parallel
  // image step of the program (the clerk's tray among them) would run at it.
  EnsureImageThreadsAtNormalPriority();
  ApplyPriority(m_nPriority.load());
  try {
    Loop();
  } catch (...) {
    // Nothing may escape the thread; the loop itself throws only on a fault
    // of the event layer, and ending the thread is the sound answer.
  }
  {
    std::lock_guard<std::mutex> lock(m_handoverMutex);
    m_bEnded = true;
    m_bJobActive = false;
  }
  m_evExited.set();
}

int CKRCalcThread::CallCalc() {
  mv::Event* const handles[2] = {&m_evStop, &m_evQuit};
  try {
    return Calc(2, handles);
  } catch (const std::exception& e) {
    SetErrorText(QString::fromUtf8(e.what()));
  } catch (...) {
    SetErrorText(QStringLiteral("unknown exception"));
  }
  return 0;  // a job that threw has ended
}

int CKRCalcThread::Loop() {
  mv::Event* const waitSet[3] = {&m_evStart, &m_evStop, &m_evQuit};
  for (;;) {
    m_nState.store(CALC_STATE_WAIT);
    m_evWaiting.set();
    const int taken = mv::WaitAny(std::span<mv::Event* const>(waitSet, 3), mv::kInfinite);
    m_evWaiting.reset();
    if (taken == 1) {  // stop while waiting
      // A start taken meanwhile has its job ahead, and that job's end gives
      // the done signal.
      std::lock_guard<std::mutex> lock(m_handoverMutex);
      if (!m_bJobActive) m_evDone.set();
      continue;
    }
    if (taken != 0) return 0;  // quit, or a wait that failed: end rather than spin

    for (;;) {  // one job
      m_nState.store(CALC_STATE_RUN);
      const int result = CallCalc();
      if (result == 0) {
        EndJob(true, CALC_STATE_DONE);
        break;
      }
      if (result == 1) return 0;
      if (result == mv::kWaitTimeout) {
        if (m_bRepeat.load() == 0 && m_bRepeat2.load() == 0) {
          EndJob(false, CALC_STATE_RUN);  // a one-shot job that did not finish: no done
          break;
        }
        m_nState.store(CALC_STATE_POLL);
        const int polled = mv::WaitAny(std::span<mv::Event* const>(waitSet, 3), 0);
        if (polled == 1) {
          EndJob(true, CALC_STATE_POLL);
          break;
        }
        if (polled == 2) return 0;
        continue;  // time-out or start: the job goes on
      }
      // Not a defined result: call Calc again at once, but a Calc that keeps
      // answering this way must not keep the thread from ending.
      if (m_evQuit.wait(0) == 0) return 0;
    }
  }
}
