#pragma once
// CKRExtractFeatureThread: one of the recognition screen's feature workers.
// Each handles its own share of the current tray's regions (m_arrIndex), one
// after the other: feature vector (stage 2), candidates (stage 3), the tray
// total after each region (at the prices the tray is sold at now, not at a
// copy taken when the worker started). The worker whose stage update raises the whole list
// to stage 3 is the one that finished the tray: it alone calls the screen's
// after-tray hook.
//
// The owner fills the members before every start, with every worker stopped;
// KRFeatureWorkerPool does the recognition screen's part (how many workers,
// which regions, which processor, starting them).

#include "foundation/calc_thread.h"
#include "learningtools/learners.h"

#include <QString>

#include <memory>
#include <vector>

class CKRClientData;
class CKRItemList;
class CKRResultList;

// What the recognition screen does once a tray is recognised. Called once
// per tray, on the worker's thread, holding the list's image lock: the undo
// step (CEditHistMan::AddHist with a snapshot of the list), the buttons
// (UpdateButtonVisible(0)), the recognition-finished flag, the capture-test
// lap ("特徴量抽出 終了") and the repaint of the screen and the customer
// sub-window; whatever touches a widget is posted. Implemented by the
// recognition screen.
class KRRecognizedTrayHook {
 public:
  virtual ~KRRecognizedTrayHook() = default;
  virtual void OnTrayRecognized(CKRResultList& list) = 0;
};

// Most workers one tray gets when the setting asks for one per region.
inline constexpr int KR_MAX_FEATURE_WORKERS = 64;

// The number of feature workers for a tray: EXTRACT_FEATURE_THREAD_NUM
// (negative read as 0) capped by the usable processors (at least 1); 0 means
// one worker per region, at most KR_MAX_FEATURE_WORKERS (a cut is logged).
int KRFeatureWorkerCount(int regions, int setting, int cpus);
// The index lists of those workers: region v goes to worker v mod m.
std::vector<std::vector<int>> KRDealRegions(int regions, int setting, int cpus);

class CKRExtractFeatureThread : public CKRCalcThread {
 public:
  CKRExtractFeatureThread();
  ~CKRExtractFeatureThread() override;

  // Stop and quit are polled before and after each step of each region: 0
  // stop, 1 quit, else 258 after the last region.
  int Calc(int count, mv::Event* const* handles) override;

  // ----- Set by the owner before each start -----
  CKRResultList* m_pResultList = nullptr;      // the current tray; not owned
  const CKRItemList* m_pItemList = nullptr;    // the screen's copy of the items on sale; not owned
  // The document's data: the tray is priced at its SalePrices. Not owned;
  // null: no total.
  const CKRClientData* m_pData = nullptr;
  KRLearnerSet m_learners;                     // handed over before the start
  KRRecognizedTrayHook* m_pHook = nullptr;     // not owned; null: nothing after the tray
  std::vector<int> m_arrIndex;                 // this worker's regions, ascending
  // Values of the settings, copied by the owner (the store has no lock).
  int m_nItemListCount = 100;  // ITEM_LIST_COUNT: candidates kept per region
  int m_nTaxType = 0;          // TAX_TYPE
  double m_dTaxRate = 0.0;     // TAX_RATE
  // The owner's capture mode: 0 checkout, 1 learning the item
  // m_strCurrentItemCode (empty: no current item), 2 item-image capture.
  int m_nCaptureMode = 0;
  QString m_strCurrentItemCode;
  // UiDispatcher ids of the owner screen and of the customer sub-window
  // (0: none); each gets WM_KR_UPDATE_IMAGE after every feature vector.
  int m_nOwnerId = 0;
  int m_nNotifyId = 0;
  // The processor the worker runs on from its next run (-1: any); the worker
  // pins its own thread.
  int m_nCpu = -1;

 private:
  // One region; the poll result that ended it, or 258.
  int HandleRegion(int r, int count, mv::Event* const* handles);
  int m_nPinnedCpu = -1;
};

// Everything a tray's workers share; the pool copies it into each worker.
struct KRFeatureTrayJob {
  CKRResultList* resultList = nullptr;
  const CKRItemList* itemList = nullptr;
  const CKRClientData* data = nullptr;
  KRLearnerSet learners;
  KRRecognizedTrayHook* hook = nullptr;
  int itemListCount = 100;
  int taxType = 0;
  double taxRate = 0.0;
  int captureMode = 0;
  QString currentItemCode;
  int ownerId = 0;
  int notifyId = 0;
};

// The recognition screen's array of feature workers and its way of running
// them on a tray.
class KRFeatureWorkerPool {
 public:
  KRFeatureWorkerPool() = default;
  // Ends every worker's thread.
  ~KRFeatureWorkerPool();
  KRFeatureWorkerPool(const KRFeatureWorkerPool&) = delete;
  KRFeatureWorkerPool& operator=(const KRFeatureWorkerPool&) = delete;

  // Sets every worker's stop event and waits for its done event (at most
  // timeoutMs each; a worker that does not answer is logged). True when all
  // answered.
  bool StopAll(int timeoutMs = 5000);
  // Stops the workers (false, and nothing handed over, when one does not
  // stop), then: the worker count from the setting
  // (EXTRACT_FEATURE_THREAD_NUM) and the usable processors (the processor
  // list refreshed), the array resized to it, the regions of the job's list
  // dealt out, and every worker with regions given the job, pinned to
  // processor k mod P and started. False when a worker could not be started.
  bool Start(const KRFeatureTrayJob& job, int setting);

  size_t Size() const { return m_workers.size(); }
  // The priority new workers' threads are created with (the workers' own
  // default: idle).
  int m_nPriority = THREAD_PRIORITY_IDLE;
  CKRExtractFeatureThread& Worker(size_t k) { return *m_workers[k]; }

 private:
  // Pauses until every worker's thread is back at its wait, at most boundMs
  // in all.
  void PauseUntilWaiting(int boundMs);

  std::vector<std::unique_ptr<CKRExtractFeatureThread>> m_workers;
};
