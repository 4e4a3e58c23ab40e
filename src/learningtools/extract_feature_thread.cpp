#include "learningtools/extract_feature_thread.h"

#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "learningtools/worker_owner_sink.h"
#include "model/result_list.h"
#include "shell/client_data.h"
#include "shell/ui_dispatcher.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace {

const QString kContext = QStringLiteral("CKRExtractFeatureThread::Calc");

// Longest pause of the recognition screen after stopping the workers for
// their threads to be back at their wait (it ends as soon as they are).
constexpr int kPauseAfterStopMs = 50;

bool EveryResultAtLeast(const CKRResultList& list, int stage) {
  return std::all_of(list.begin(), list.end(), [stage](const CKRResult& r) { return r.m_nStage >= stage; });
}

// Raises the list to stage when every result has reached it; true when this
// call raised it. The caller holds the results lock.
bool RaiseListStage(CKRResultList& list, int stage) {
  if (list.m_nStage >= stage || !EveryResultAtLeast(list, stage)) return false;
  list.m_nStage = stage;
  return true;
}

}  // namespace

int KRFeatureWorkerCount(int regions, int setting, int cpus) {
  const int n = std::min(std::max(setting, 0), std::max(cpus, 1));
  if (n >= 1) return n;
  if (regions > KR_MAX_FEATURE_WORKERS) {
    CKRLogManager::Write(KR_LOG_WARNING, QStringLiteral("KRFeatureWorkerCount"),
                         QStringLiteral("%1 regions share %2 feature workers").arg(regions).arg(KR_MAX_FEATURE_WORKERS));
    return KR_MAX_FEATURE_WORKERS;
  }
  return std::max(regions, 0);
}

std::vector<std::vector<int>> KRDealRegions(int regions, int setting, int cpus) {
  std::vector<std::vector<int>> lists(static_cast<size_t>(KRFeatureWorkerCount(regions, setting, cpus)));
  if (lists.empty()) return lists;
  for (int v = 0; v < regions; ++v) lists[static_cast<size_t>(v) % lists.size()].push_back(v);
  return lists;
}

// ----- CKRExtractFeatureThread -----

CKRExtractFeatureThread::CKRExtractFeatureThread() = default;

CKRExtractFeatureThread::~CKRExtractFeatureThread() { QuitAndWait(); }

int CKRExtractFeatureThread::Calc(int count, mv::Event* const* handles) {
  if (m_nCpu >= 0 && m_nCpu != m_nPinnedCpu) {
    CKRUtility::SetThreadAffinityCpu(pthread_self(), m_nCpu);
    m_nPinnedCpu = m_nCpu;
  }
  const int first = KRWorkerPoll(count, handles);
  if (first != mv::kWaitTimeout || m_arrIndex.empty() || m_pResultList == nullptr) return first;
  for (int r : m_arrIndex) {
    const int result = HandleRegion(r, count, handles);
    if (result != mv::kWaitTimeout) return result;
  }
  return KRWorkerPoll(count, handles);
}

int CKRExtractFeatureThread::HandleRegion(int r, int count, mv::Event* const* handles) {
  CKRResultList& list = *m_pResultList;
  if (r < 0 || static_cast<size_t>(r) >= list.size()) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("no region %1 of %2").arg(r).arg(list.size()));
    return mv::kWaitTimeout;
  }
  // The region is this worker's alone; the results lock guards what the
  // others read of it (stages, the chosen item for the total).
  CKRResult& region = list[static_cast<size_t>(r)];
  int poll = KRWorkerPoll(count, handles);
  if (poll != mv::kWaitTimeout) return poll;

  if (region.m_nStage < RESULT_STAGE_FEATURE) list.ExtractFeature(r);
  {
    std::lock_guard<std::recursive_mutex> lock(list.m_csResults);
    region.MarkFeatureExtracted();
    RaiseListStage(list, RESULT_STAGE_FEATURE);
  }
  if (m_nOwnerId != 0) mv::UiDispatcher::Post(m_nOwnerId, WM_KR_UPDATE_IMAGE, 0, 0);
  if (m_nNotifyId != 0) mv::UiDispatcher::Post(m_nNotifyId, WM_KR_UPDATE_IMAGE, 0, 0);

  poll = KRWorkerPoll(count, handles);
  if (poll != mv::kWaitTimeout) return poll;
  {
    std::lock_guard<std::recursive_mutex> lock(list.m_csResults);
    if (m_nCaptureMode == 0) {
      if (region.m_nStage < RESULT_STAGE_RECOGNIZED) {
        KRRecognizeWithLearners(list, r, m_nItemListCount, m_learners, m_pItemList);
      }
    } else if (m_nCaptureMode == 1 && !m_strCurrentItemCode.isEmpty()) {
      region.m_resultData = CKRResultData(m_strCurrentItemCode, -1.0);
    }
  }

  poll = KRWorkerPoll(count, handles);
  if (poll != mv::kWaitTimeout) return poll;
  bool finishedTray = false;
  {
    std::lock_guard<std::recursive_mutex> lock(list.m_csResults);
    region.MarkRecognized();
    finishedTray = RaiseListStage(list, RESULT_STAGE_RECOGNIZED);
    // Read under this lock: a price change meanwhile re-prices the tray
    // after this (CKRClientData::RepriceTrays takes the lock) or is in the
    // prices read here. A tray being recognised has no sale recorded yet.
    if (m_pData != nullptr) list.CalcAmount(m_pData->SalePrices().get(), m_nTaxType, m_dTaxRate);
  }
  // Every other worker has priced the tray in an earlier section: nothing
  // writes the list after the update that raised it.
  if (finishedTray && m_pHook != nullptr) {
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    m_pHook->OnTrayRecognized(list);
  }
  return mv::kWaitTimeout;
}

// ----- KRFeatureWorkerPool -----

KRFeatureWorkerPool::~KRFeatureWorkerPool() {
  for (auto& worker : m_workers) worker->QuitAndWait();
}

bool KRFeatureWorkerPool::StopAll(int timeoutMs) {
  bool all = true;
  for (size_t k = 0; k < m_workers.size(); ++k) {
    CKRExtractFeatureThread& worker = *m_workers[k];
    if (!worker.IsThreadCreated()) continue;
    worker.m_evStop.set();
    if (worker.m_evDone.wait(timeoutMs) != 0) {
      CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("KRFeatureWorkerPool::StopAll"),
                           QStringLiteral("feature worker %1 did not stop within %2 ms").arg(k).arg(timeoutMs));
      all = false;
    }
  }
  return all;
}

void KRFeatureWorkerPool::PauseUntilWaiting(int boundMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  for (auto& worker : m_workers) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    worker->WaitUntilWaiting(static_cast<int>(left.count()));
  }
}

bool KRFeatureWorkerPool::Start(const KRFeatureTrayJob& job, int setting) {
  // A worker still in an earlier run keeps its fields: nothing is handed over.
  if (!StopAll()) return false;
  PauseUntilWaiting(kPauseAfterStopMs);
  CKRUtility::InitCpuList();
  const std::vector<int> cpus = CKRUtility::GetCpuList();
  const int regions = job.resultList != nullptr ? static_cast<int>(job.resultList->size()) : 0;
  const std::vector<std::vector<int>> lists = KRDealRegions(regions, setting, static_cast<int>(cpus.size()));
  if (lists.size() != m_workers.size()) {
    while (m_workers.size() > lists.size()) m_workers.pop_back();  // ends the worker's thread
    // A new worker's thread is created by its first start, which waits until
    // the thread is at its wait: no further pause here.
    while (m_workers.size() < lists.size()) {
      m_workers.push_back(std::make_unique<CKRExtractFeatureThread>());
      m_workers.back()->m_nPriority = m_nPriority;
    }
  }
  bool ok = true;
  for (size_t k = 0; k < m_workers.size(); ++k) {
    CKRExtractFeatureThread& worker = *m_workers[k];
    worker.m_arrIndex = lists[k];
    if (worker.m_arrIndex.empty()) continue;
    worker.m_pResultList = job.resultList;
    worker.m_pItemList = job.itemList;
    worker.m_pData = job.data;
    worker.m_learners = job.learners;
    worker.m_pHook = job.hook;
    worker.m_nItemListCount = job.itemListCount;
    worker.m_nTaxType = job.taxType;
    worker.m_dTaxRate = job.taxRate;
    worker.m_nCaptureMode = job.captureMode;
    worker.m_strCurrentItemCode = job.currentItemCode;
    worker.m_nOwnerId = job.ownerId;
    worker.m_nNotifyId = job.notifyId;
    worker.m_nCpu = cpus.empty() ? -1 : cpus[k % cpus.size()];
    if (!worker.Start()) ok = false;
  }
  return ok;
}
