#pragma once
// CKRRecogTestThread: one worker of the recognition-rate test. The dialog
// runs 1 to 8 of them on one KRRecogTest; each does its share of the
// parameter sets. Worker 0 alone reports: it locks the dialog's controls
// while the test runs, writes the status line and moves the progress bar.

#include "foundation/calc_thread.h"

#include <atomic>
#include <vector>

class KRRecogTest;
class KRWorkerOwnerSink;
class KRWorkerProgressBar;

class CKRRecogTestThread : public CKRCalcThread {
 public:
  // The dialog's controls worker 0 disables while the test runs (and enables
  // again afterwards), and its parameter list, which stays usable.
  static const std::vector<int>& LockedControls();
  static constexpr int kParameterList = 1194;

  CKRRecogTestThread();
  ~CKRRecogTestThread() override;

  // 258 after a complete run (also after a failure the test reports), 0 when
  // the stop event ended it, 1 at quit.
  int Calc(int count, mv::Event* const* handles) override;

  // ----- Set by the owner before the start -----
  int m_nIndex = 0;
  KRRecogTest* m_pTest = nullptr;             // not owned
  KRWorkerOwnerSink* m_pSink = nullptr;       // the dialog; used by worker 0 only
  KRWorkerProgressBar* m_pProgress = nullptr; // the dialog's bar; used by worker 0 only

  // Set when a run ends, whatever the way (KRStartRun, KRWaitRunEnd).
  mv::Event m_evRunEnd{true, false};
};

// The whole test on test.m_nWorkers workers of this class, waiting for their
// end. When cancel (optional) turns true, every worker's stop event is set.
// 258 when the workers ran through (test.Failed() tells whether the test
// did), 0 when cancelled.
int KRRunRecogTest(KRRecogTest& test, KRWorkerOwnerSink* sink, KRWorkerProgressBar* bar,
                   const std::atomic<bool>* cancel = nullptr);
