/*
 * Runs one recognition test on several workers at once and waits for them. KRRunRecogTest fills in
 * each worker's fields, starts them all and polls their run-end events, while Calc hands the
 * worker's index to the shared test's RunWorker. Only index 0 gets the sink and the bar, so the
 * controls are locked and released once per run.
 */
#include "learningtools/recog_test_thread.h"

#include "learningtools/recog_rate.h"
#include "learningtools/worker_owner_sink.h"

#include <memory>

const std::vector<int>& CKRRecogTestThread::LockedControls() {
  static const std::vector<int> ids = {1025, 1031, 1027, 1029, 1,    1157, 1158, 1204, 1159, 1160,
                                       1039, 1044, 1040, 1045, 1041, 1043, 1192, 1203, 1195, 1196,
                                       1197, 1198, 1193, 1199, 1202, 1200, 1201, 1042, 1178};
  return ids;
}

CKRRecogTestThread::CKRRecogTestThread() = default;

CKRRecogTestThread::~CKRRecogTestThread() { QuitAndWait(); }

int CKRRecogTestThread::Calc(int count, mv::Event* const* handles) {
  // Declared first, so it is destroyed last on either return path; KRRunRecogTest waits on this
  // event.
  KRRunEndSignal runEnd(m_evRunEnd);
  if (m_pTest == nullptr) return KRWorkerPoll(count, handles);
  const bool reports = m_nIndex == 0;
  KRWorkerOwnerSink* sink = reports ? m_pSink : nullptr;
  KRWorkerProgressBar* bar = reports ? m_pProgress : nullptr;
  if (sink != nullptr) {
    for (int id : LockedControls()) sink->EnableControl(id, false);
    sink->EnableControl(kParameterList, true);
    sink->SetText(QStringLiteral("テストを開始します ... "));
  }
  const int result = m_pTest->RunWorker(m_nIndex, count, handles, sink, bar);
  if (sink != nullptr) {
    for (int id : LockedControls()) sink->EnableControl(id, true);
    sink->SetText(QStringLiteral("終了しました ..."));
  }
  if (bar != nullptr) bar->setPosition(0);
  return result;
}

int KRRunRecogTest(KRRecogTest& test, KRWorkerOwnerSink* sink, KRWorkerProgressBar* bar,
                   const std::atomic<bool>* cancel) {
  constexpr int kWaitStepMs = 10;
  std::vector<std::unique_ptr<CKRRecogTestThread>> workers;
  for (int k = 0; k < test.m_nWorkers; ++k) {
    auto worker = std::make_unique<CKRRecogTestThread>();
    worker->m_nIndex = k;
    worker->m_pTest = &test;
    worker->m_pSink = sink;
    worker->m_pProgress = bar;
    worker->m_nPriority = THREAD_PRIORITY_NORMAL;
    workers.push_back(std::move(worker));
  }
  // The vector is complete before the first start, so it no longer grows while workers run.
  for (auto& worker : workers) KRStartRun(*worker, worker->m_evRunEnd);
  bool cancelled = false;
  for (auto& worker : workers) {
    while (!KRWaitRunEnd(*worker, worker->m_evRunEnd, kWaitStepMs)) {
      // Cancel is looked at between waits of 10 ms, and the local flag sends the stop events once.
      // Waiting then goes on, because the workers are destroyed on return.
      if (cancel != nullptr && cancel->load() && !cancelled) {
        cancelled = true;
        for (auto& w : workers) w->m_evStop.set();
      }
    }
  }
  return cancelled ? 0 : mv::kWaitTimeout;
}
