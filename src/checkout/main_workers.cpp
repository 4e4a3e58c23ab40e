#include "checkout/main_workers.h"

#include "camera/capture.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "learningtools/learners.h"
#include "shell/client_app_data.h"
#include "shell/client_doc.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

const QString kStartContext = QStringLiteral("CKRMainView::StartThread");
const QString kStopContext = QStringLiteral("CKRMainView::StopThread");
// Longest pause after a stopped worker's done signal for its thread to be
// back at its wait.
constexpr int kBackAtWaitMs = 50;

bool UnderWay(const CKRCalcThread& worker) {
  const int state = worker.GetState();
  return state == CALC_STATE_RUN || state == CALC_STATE_POLL;
}

// Waits for a worker's done signal (taking it) until deadline; false when
// the deadline came first. The wait goes in short steps of KRGrabWaitStep,
// so that a test sees how long the user-interface thread waited for a grab.
bool WaitDone(CKRCalcThread& worker, std::chrono::steady_clock::time_point deadline) {
  constexpr std::chrono::milliseconds kStep(10);
  while (worker.m_evDone.wait(0) != 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    KRGrabWaitStep(static_cast<int>(std::min(kStep, left).count()), {&worker.m_evDone});
  }
  return true;
}

}  // namespace

KRMainWorkers::KRMainWorkers(KRMainWorkersEnv env) : m_env(std::move(env)) {
  if (!m_env.later) {
    m_env.later = [](int ms, std::function<void()> work) { QTimer::singleShot(ms, std::move(work)); };
  }
  if (!m_env.today) m_env.today = [] { return CKRUtility::GetTodayString(); };
  m_thCapture.m_bRepeat.store(1);
}

KRMainWorkers::~KRMainWorkers() {
  *m_alive = false;
  EndThreads();
}

CKRCalcThread& KRMainWorkers::Worker(KRMainWorker worker) {
  return const_cast<CKRCalcThread&>(static_cast<const KRMainWorkers*>(this)->Worker(worker));
}

const CKRCalcThread& KRMainWorkers::Worker(KRMainWorker worker) const {
  switch (worker) {
    case KRMainWorker::Capture: return m_thCapture;
    case KRMainWorker::ExtractRegion: return m_thExtractRegion;
    case KRMainWorker::Learning: return m_thCreateLearning;
    case KRMainWorker::DeleteCount: return m_thDeleteRecogDataCount;
    case KRMainWorker::DeleteItem: return m_thDeleteRecogDataItem;
    case KRMainWorker::DeleteResultList: return m_thDeleteRecogDataResultList;
    case KRMainWorker::Export: return m_thExportRecogItem;
    case KRMainWorker::Backup: return m_thBackup;
    case KRMainWorker::AutoCameraProperty: return m_thAutoCameraProperty;
  }
  return m_thCapture;
}

bool KRMainWorkers::IsUnderWay(KRMainWorker worker) const {
  if (worker == KRMainWorker::Export) return m_thExportRecogItem.IsRunBusy() || UnderWay(m_thExportRecogItem);
  return UnderWay(Worker(worker));
}

KRWorkerStartState KRMainWorkers::StateFor(KRMainWorker worker) const {
  KRWorkerStartState s;
  CKRCapture* capture = m_env.capture ? m_env.capture() : nullptr;
  s.hasCapture = capture != nullptr;
  s.cameraAvailable = capture != nullptr && capture->IsCameraAvailable();
  if (m_env.settings != nullptr) {
    s.cameraType = m_env.settings->CAMERA_TYPE;
    s.realtimeRecogType = m_env.settings->REAL_TIME_RECOG_TYPE;
    s.dbUsed = m_env.settings->DB_USED;
  }
  s.running = IsUnderWay(worker);
  return s;
}

void KRMainWorkers::StartThread(unsigned flags) {
  KRLogScope scope(4, kStartContext);
  for (KRMainWorker worker : KRStartOrder(flags)) {
    if (!KRWorkerMayStart(worker, StateFor(worker))) continue;
    StartOne(worker, flags);
  }
}

void KRMainWorkers::StartOne(KRMainWorker worker, unsigned flags) {
  CKRCapture* capture = m_env.capture ? m_env.capture() : nullptr;
  switch (worker) {
    case KRMainWorker::Capture:
      if (UnderWay(m_thCapture)) {
        // Fields are written only while it waits. A worker still ending
        // its aborted grab after a stop is started once it has ended.
        if ((m_nLateGrabbers & KR_THREAD_CAPTURE) != 0) {
          m_nStartWhenEnded |= KR_THREAD_CAPTURE;
          PollLateGrabbers();
        }
        return;
      }
      ReleaseGrabAbort(capture);
      m_thCapture.m_pCapture.store(capture);
      m_thCapture.m_pOwnerSink = m_env.cameraOwner;
      m_thCapture.m_pFrameRateOwner = m_env.frameRate;
      m_thCapture.ResetTick();
      m_thCapture.Start();
      return;
    case KRMainWorker::ExtractRegion: {
      if (UnderWay(m_thExtractRegion) || capture == nullptr || m_env.doc == nullptr) return;
      if (m_pFrameSourceCapture != capture) {
        m_frameSource = std::make_unique<KRCaptureFrameSource>(*capture);
        m_pFrameSourceCapture = capture;
      }
      m_thExtractRegion.m_pCapture = m_frameSource.get();
      m_thExtractRegion.m_pClientData = m_env.doc;
      m_thExtractRegion.m_pSettings = m_env.settings;
      m_thExtractRegion.m_learners = KRTakeLearners(*m_env.doc, m_env.settings->m_learnParam);
      const QRect extract = capture->m_pCapParam ? capture->m_pCapParam->GetExtractRect(capture->m_bTranspose.load())
                                                 : QRect();
      m_thExtractRegion.m_rcExtract = cv::Rect(extract.x(), extract.y(), extract.width(), extract.height());
      m_thExtractRegion.m_pLiveList = m_env.liveList;
      m_thExtractRegion.m_pLiveSession = m_env.liveSession;
      if (m_env.liveList != nullptr && m_env.liveSession != nullptr) {
        std::lock_guard<std::recursive_mutex> lock(m_env.liveList->m_csDisplay);
        m_thExtractRegion.m_nSession = *m_env.liveSession;
      }
      m_thExtractRegion.m_nOwnerId = m_env.ownerId;
      m_thExtractRegion.Start();
      return;
    }
    case KRMainWorker::Learning:
      StartLearning(flags);
      return;
    case KRMainWorker::DeleteCount:
      if (m_env.doc != nullptr && m_thDeleteRecogDataCount.Prepare(*m_env.doc)) m_thDeleteRecogDataCount.Start();
      return;
    case KRMainWorker::DeleteItem:
    case KRMainWorker::DeleteResultList:
      StartDeletion(worker);
      return;
    case KRMainWorker::Export:
      // A running hand-over absorbs the request without its fields changing.
      if (IsUnderWay(KRMainWorker::Export)) return;
      m_thExportRecogItem.m_pDoc = m_env.doc;
      m_thExportRecogItem.m_pSettings = m_env.settings;
      m_thExportRecogItem.m_pApp = m_env.app;
      m_thExportRecogItem.m_pSink = m_env.exportSink;
      m_thExportRecogItem.m_pCleanup = &m_dailyCleanup;
      m_thExportRecogItem.m_nOwnerKind = 0;
      m_thExportRecogItem.m_bSubWindow = m_env.hasSubWindow && m_env.hasSubWindow();
      m_thExportRecogItem.m_isRealtimeLearningRunning = [this] { return UnderWay(m_thCreateLearning); };
      m_thExportRecogItem.Start();
      return;
    case KRMainWorker::Backup:
      if (UnderWay(m_thBackup) || m_env.settings == nullptr) return;
      m_thBackup.m_pDoc = m_env.doc;
      m_thBackup.StartBackup(*m_env.settings);
      return;
    case KRMainWorker::AutoCameraProperty:
      ReleaseGrabAbort(capture);
      m_thAutoCameraProperty.m_pSettings = m_env.settings;
      m_thAutoCameraProperty.m_pCapture = capture;
      m_thAutoCameraProperty.m_pClientData = m_env.doc;
      m_thAutoCameraProperty.m_bInitCamera = 0;
      m_thAutoCameraProperty.m_nMessageTime = 3000;
      m_thAutoCameraProperty.m_pOwnerSink = m_env.cameraOwner;
      m_thAutoCameraProperty.m_pColorFit = m_env.colorFit;
      m_thAutoCameraProperty.Start();
      return;
  }
}

void KRMainWorkers::StartLearning(unsigned flags) {
  if (m_env.doc == nullptr || m_env.settings == nullptr) return;
  const CKRSettings& s = *m_env.settings;
  const KRLearningStart plan =
      KRPlanLearningStart(flags, s.m_learnParam.SECOND_RECOG_TYPE, m_strLastLearningDate, m_env.today());
  CKRCreateLearningThread& w = m_thCreateLearning;
  // The run reads its settings on its own thread while a tool dialog may be
  // writing the store: it gets a copy, made here on the user-interface
  // thread (the store's writer). No run is under way (the start rules), so
  // none reads the copy being replaced.
  if (!m_pLearningSettings) m_pLearningSettings = std::make_unique<CKRSettings>(0);
  *m_pLearningSettings = s;
  w.m_pClientData = m_env.doc;
  w.m_pSettings = m_pLearningSettings.get();
  w.m_bMain = 1;
  w.m_bSub1 = plan.extra[0];
  w.m_bSub2 = plan.extra[1];
  w.m_bAutoGroup = plan.extra[2];
  w.m_bUserGroup = plan.extra[3];
  w.m_bLoadData = 1;
  w.m_bSave = 1;
  w.m_arrDataFile.clear();
  if (s.DB_USED == 0) CKRUtility::FindRecogItemFiles(w.m_arrDataFile, QStringLiteral("*"), QStringLiteral("*"));
  w.m_nOwnerId = m_env.ownerId;
  w.m_pProgress = m_env.learningProgress;
  w.m_bKeepProgress = 0;
  const bool app = m_env.app != nullptr && m_env.app->m_bMaintenanceMode.load() != 0;
  if (m_env.showLearningProgress) m_env.showLearningProgress(s.SHOW_REALTIME_PROGRESS != 0 || app);
  m_bLastLearningFirstOfDay = plan.firstRunOfDay;
  m_strLastLearningDate = plan.lastLearningDate;
  // The worker installs into learners of the kinds the settings name: a
  // changed learning method or a sub learner switched on gets its learner
  // here, on the UI thread, before the run.
  KRTakeLearners(*m_env.doc, s.m_learnParam);
  if (w.Start()) {
    CKRUtility::InitCpuList();
    CKRUtility::SetThreadAffinityAllCpus(w.GetThreadHandle());
  }
}

// ----- Deletion hand-over -----

bool KRMainWorkers::HandOverDeletion(KRMainWorker worker) {
  if (m_env.doc == nullptr) return false;
  if (worker == KRMainWorker::DeleteItem) {
    if (!m_thDeleteRecogDataItem.TakePending(*m_env.doc)) {
      CKRLogManager::Write(KR_LOG_ERROR, kStartContext, QStringLiteral("※ 商品未指定 ※"));
      return false;
    }
    return m_thDeleteRecogDataItem.Start();
  }
  if (!m_thDeleteRecogDataResultList.TakePending(*m_env.doc)) {
    CKRLogManager::Write(KR_LOG_ERROR, kStartContext, QStringLiteral("※ 識別結果未指定 ※"));
    return false;
  }
  return m_thDeleteRecogDataResultList.Start();
}

void KRMainWorkers::StartDeletion(KRMainWorker worker) {
  const int slot = worker == KRMainWorker::DeleteItem ? 0 : 1;
  if (m_bPolling[slot]) return;  // a poll is already waiting to hand the list over
  if (!UnderWay(Worker(worker))) {
    HandOverDeletion(worker);
    return;
  }
  // Stop the running job and hand over once it has ended, asking again by
  // timer so the screen stays responsive meanwhile.
  Worker(worker).m_evStop.set();
  m_bPolling[slot] = true;
  ++m_nPendingPolls;
  PollDeletion(worker, kDeletionPolls);
}

void KRMainWorkers::PollDeletion(KRMainWorker worker, int pollsLeft) {
  std::weak_ptr<bool> alive = m_alive;
  m_env.later(kDeletionPollMs, [this, alive, worker, pollsLeft] {
    if (alive.expired() || !*alive.lock()) return;
    const int slot = worker == KRMainWorker::DeleteItem ? 0 : 1;
    if (UnderWay(Worker(worker)) && pollsLeft > 1) {
      PollDeletion(worker, pollsLeft - 1);
      return;
    }
    m_bPolling[slot] = false;
    --m_nPendingPolls;
    if (UnderWay(Worker(worker))) {
      // The list stays pending in the document for the next request.
      CKRLogManager::Write(KR_LOG_ERROR, kStartContext,
                           QStringLiteral("%1 worker still running: request dropped.")
                               .arg(QString::fromLatin1(KRWorkerName(worker))));
      return;
    }
    HandOverDeletion(worker);
  });
}

// ----- Stopping -----

void KRMainWorkers::ReleaseGrabAbort() { ReleaseGrabAbort(m_env.capture ? m_env.capture() : nullptr); }

void KRMainWorkers::ReleaseGrabAbort(CKRCapture* capture) {
  // Taken back only once nothing told to stop still grabs: a grab of a late
  // worker, or of the tray capture (which every stop aborts too), keeps
  // ending at its next try. A worker started since its stop is not late.
  if (!UnderWay(m_thCapture)) m_nLateGrabbers &= ~KRWorkerBit(KRMainWorker::Capture);
  if (!UnderWay(m_thAutoCameraProperty)) m_nLateGrabbers &= ~KRWorkerBit(KRMainWorker::AutoCameraProperty);
  const bool trayGrabbing = m_env.trayCaptureUnderWay && m_env.trayCaptureUnderWay();
  if (capture != nullptr && m_nLateGrabbers == 0 && !trayGrabbing) capture->SetAbort(this, false);
}

void KRMainWorkers::PollLateGrabbers() {
  // Another screen may grab next: the abort is taken back as soon as the
  // late grabbers have ended, not only at this screen's next start or stop.
  if (m_bLatePoll) return;
  m_bLatePoll = true;
  std::weak_ptr<bool> alive = m_alive;
  m_env.later(kLateGrabberPollMs, [this, alive] {
    if (alive.expired() || !*alive.lock()) return;
    m_bLatePoll = false;
    ReleaseGrabAbort();
    const unsigned due = m_nStartWhenEnded & ~m_nLateGrabbers;
    m_nStartWhenEnded &= ~due;
    if (due != 0) StartThread(due);
    if (m_nLateGrabbers != 0) PollLateGrabbers();
  });
}

namespace {

// A caller that waits only briefly on the user-interface thread (leaving the
// screen) leaves a late grabber to the poll that restarts or releases it once
// it has ended: on a busy machine that is expected, a warning. A worker that
// misses the full bound is an error.
int LateStopLevel(int boundMs) { return boundMs < kWorkerStopBoundMs ? KR_LOG_WARNING : KR_LOG_ERROR; }

}  // namespace

unsigned KRMainWorkers::StopThread(unsigned flags, bool wait, int boundMs) {
  KRLogScope scope(4, kStopContext);
  unsigned late = 0;
  // A stop now cancels a start still waiting for a late worker's end.
  m_nStartWhenEnded &= ~flags;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, boundMs));
  // A Basler camera that does not answer keeps a grab retrying and
  // reconnecting for two passes of time-outs, under the capture lock: the
  // grabbing workers' grab, and the tray capture's, ends at its next try.
  CKRCapture* capture = m_env.capture ? m_env.capture() : nullptr;
  const bool grabbing = (flags & (KR_THREAD_CAPTURE | KR_THREAD_AUTO_CAMERA_PROPERTY)) != 0;
  if (capture != nullptr && grabbing) capture->SetAbort(this, true);
  for (KRMainWorker worker : KRStopOrder(flags)) {
    CKRCalcThread& w = Worker(worker);
    if (!w.IsThreadCreated()) continue;
    w.m_evStop.set();
    const bool grabber = worker == KRMainWorker::Capture || worker == KRMainWorker::AutoCameraProperty;
    if (!wait) {
      if (grabber && UnderWay(w)) m_nLateGrabbers |= KRWorkerBit(worker);
      continue;
    }
    if (!UnderWay(w)) {
      // Idle (a hand-over that has left its thread is settled here, on the
      // UI thread): the stop is consumed by the worker's wait.
      continue;
    }
    if (!WaitDone(w, deadline)) {
      late |= KRWorkerBit(worker);
      if (grabber) m_nLateGrabbers |= KRWorkerBit(worker);
      CKRLogManager::Write(LateStopLevel(boundMs), kStopContext,
                           QStringLiteral("%1 worker did not stop within %2 ms.")
                               .arg(QString::fromLatin1(KRWorkerName(worker)))
                               .arg(boundMs));
      continue;
    }
    // Back at its wait before the caller touches what the worker used; a
    // worker that is there at once costs no pause.
    w.WaitUntilWaiting(kBackAtWaitMs);
  }
  if (wait && grabbing) ReleaseGrabAbort(capture);
  if (m_nLateGrabbers != 0) PollLateGrabbers();
  return late;
}

bool KRMainWorkers::IsAnyUnderWay(unsigned flags) const {
  for (KRMainWorker worker : KRStopOrder(flags)) {
    if (IsUnderWay(worker)) return true;
  }
  return false;
}

bool KRMainWorkers::WaitThreadsStopped(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const KRMainWorker all[] = {KRMainWorker::Capture,   KRMainWorker::ExtractRegion, KRMainWorker::Learning,
                              KRMainWorker::DeleteCount, KRMainWorker::DeleteItem, KRMainWorker::DeleteResultList,
                              KRMainWorker::Export,    KRMainWorker::Backup,        KRMainWorker::AutoCameraProperty};
  for (;;) {
    bool busy = m_dailyCleanup.IsRunning();
    for (KRMainWorker worker : all) busy = busy || IsUnderWay(worker);
    if (!busy) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool KRMainWorkers::EndThreads(int boundMs) {
  StopThread(KR_THREAD_ALL, false);
  bool ok = true;
  // The hand-over and the backup may be writing files: they get a bounded
  // time to finish; the others stop at their next poll.
  if (!WaitThreadsStopped(boundMs)) {
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRMainView::OnDestroy"),
                         QStringLiteral("workers still running after %1 ms: the program ends without them.").arg(boundMs));
    ok = false;
  }
  if (!ok) return false;
  m_thCapture.QuitAndWait();
  m_thExtractRegion.QuitAndWait();
  m_thExportRecogItem.QuitAndWait();
  m_thBackup.QuitAndWait();
  m_thAutoCameraProperty.QuitAndWait();
  m_thCreateLearning.QuitAndWait();
  m_thDeleteRecogDataCount.QuitAndWait();
  m_thDeleteRecogDataItem.QuitAndWait();
  m_thDeleteRecogDataResultList.QuitAndWait();
  m_dailyCleanup.Wait();
  return true;
}
