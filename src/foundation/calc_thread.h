#pragma once
// CKRCalcThread: the base of every worker thread. The owner starts jobs,
// stops the current one or ends the thread through five auto-reset events;
// the worker thread calls the overridable step Calc once per job (one-shot)
// or again and again while it reports "not finished" (repeating).
//
// Contract of Calc(count, handles): handles are { m_evStop, m_evQuit }.
// Poll them between your own steps (mv::WaitAny(..., 0)) and return
//   0            the job is finished (also after seeing stop, index 0),
//   1            quit (after seeing quit, index 1),
//   kWaitTimeout the job is not finished (nothing was signalled).
// Any other result makes the loop call Calc again at once.
//
// A subclass whose Calc uses its own members must call QuitAndWait() first
// in its destructor: the base destructor runs after the subclass's members
// are gone. Owners start jobs with Start(), never by signalling m_evStart
// themselves.

#include "platform/event.h"

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

// States of the worker loop.
inline constexpr int CALC_STATE_NEW = 0;   // constructed, thread not waiting yet
inline constexpr int CALC_STATE_WAIT = 1;  // waiting for start, stop or quit
inline constexpr int CALC_STATE_RUN = 2;   // inside Calc
inline constexpr int CALC_STATE_POLL = 3;  // between two Calc calls of a repeating job
inline constexpr int CALC_STATE_DONE = 4;  // job finished

// Thread priorities a worker can be created with (the values of the
// original platform, mapped to nice values when the thread starts).
inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

class CKRCalcThread {
 public:
  CKRCalcThread();
  // Ends the thread (quit, then waits until it has returned) when it was
  // started; returns at once otherwise.
  virtual ~CKRCalcThread();
  CKRCalcThread(const CKRCalcThread&) = delete;
  CKRCalcThread& operator=(const CKRCalcThread&) = delete;

  // The calculation step; see the contract above. The base returns 0.
  virtual int Calc(int count, mv::Event* const* handles);

  // Creates the thread on the first call (then pauses until it reaches its
  // wait, at most 50 ms) and starts a job by signalling m_evStart. A start while a job is
  // under way (started and not yet ended: waiting to be taken, in Calc or
  // between two Calc calls) is ignored, as is one after the thread has ended;
  // both return false. A start that is taken clears a done signal left over
  // from an earlier job, and a job's done signal is given only while no later
  // start has been taken, so that the m_evDone the owner waits for after a
  // true Start is that of this job. False also when the thread cannot be
  // created.
  bool Start();

  // Signals quit and waits until the thread function has returned. Safe to
  // call more than once and when the thread was never started.
  void QuitAndWait();

  int GetState() const { return m_nState.load(); }
  // A job was started and has not ended: also while its start still waits
  // to be taken (the state then still says the thread waits).
  bool IsJobActive() const;
  // Pauses (through the sleeper) until the thread waits for its next start,
  // stop or quit, at most boundMs: an owner that has seen the done signal
  // and wants the thread back at its wait does not wait out a fixed pause.
  // True when the thread is at its wait (false without a thread).
  bool WaitUntilWaiting(int boundMs);
  // The system handle of the worker's thread (for processor affinity); a
  // default handle before the first Start.
  std::thread::native_handle_type GetThreadHandle();
  bool IsThreadCreated() const { return m_bThreadCreated.load(); }

  // Error text of a failed job, set by subclasses for their owner.
  QString GetErrorText() const;
  void SetErrorText(const QString& text);

  // Repeat flags: the job repeats while either is non-zero.
  std::atomic<int> m_bRepeat{0};
  std::atomic<int> m_bRepeat2{0};
  // Priority the thread is created with; set before the first Start.
  std::atomic<int> m_nPriority{THREAD_PRIORITY_IDLE};

  // References kept for the owner and the subclass (for example the window
  // that receives the worker's posted messages); the base never reads them.
  void* m_pOwner = nullptr;
  void* m_pNotify = nullptr;
  void* m_pData = nullptr;

  mv::Event m_evStart;
  mv::Event m_evStop;
  mv::Event m_evQuit;
  mv::Event m_evDone;
  mv::Event m_evExited;

 private:
  void ThreadMain();
  int Loop();
  // Calls Calc, turning an escaping exception into the error text and a
  // finished job.
  int CallCalc();
  static void ApplyPriority(int priority);
  // Has the image library make its helper threads (once per process) while
  // the calling thread still runs at the normal priority.
  static void EnsureImageThreadsAtNormalPriority();

  // Ends the current job: the state, the job flag and (with signalDone) the
  // done signal change together, under the hand-over lock.
  void EndJob(bool signalDone, int state);

  std::atomic<int> m_nState{CALC_STATE_NEW};
  // Set (manual reset) while the thread loop waits for start, stop or quit.
  mv::Event m_evWaiting{true};
  std::atomic<bool> m_bThreadCreated{false};
  // The hand-over between Start and the loop: whether a job is under way
  // and whether the thread has ended.
  mutable std::mutex m_handoverMutex;
  bool m_bJobActive = false;
  bool m_bEnded = false;
  std::mutex m_threadMutex;  // guards m_thread's creation and join
  std::thread m_thread;
  mutable std::mutex m_errorMutex;
  QString m_strError;
};
