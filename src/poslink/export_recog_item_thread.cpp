#include "poslink/export_recog_item_thread.h"

#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "shell/client_app_data.h"

#include <opencv2/core.hpp>

namespace {

const QString kCalcContext = QStringLiteral("CKRExportRecogItemThread::Calc");

// Frees the worker for the next tray; a POS start that had to wait for this
// sale is handled now.
std::function<void()> ReleaseStartOf(std::shared_ptr<std::atomic<bool>> busy, CKRClientAppData* app) {
  return [busy = std::move(busy), app] {
    busy->store(false);
    if (app != nullptr) app->ResumeDeferredLinkCommand();
  };
}

}  // namespace

CKRExportRecogItemThread::CKRExportRecogItemThread() {
  // The clerk and the POS's customer wait for the sale (its pictures, its
  // records, the POS's answer): at the lowest priority it would wait behind
  // every other process of a busy machine.
  m_nPriority = THREAD_PRIORITY_NORMAL;
}

CKRExportRecogItemThread::~CKRExportRecogItemThread() { QuitAndWait(); }

bool CKRExportRecogItemThread::Start() {
  if (m_pDoc == nullptr || m_pSettings == nullptr || m_pSink == nullptr) return false;
  bool idle = false;
  if (!m_busy->compare_exchange_strong(idle, true)) return false;
  RunInput input;
  input.settings = std::make_shared<CKRSettings>(0);
  *input.settings = *m_pSettings;
  input.request.ownerKind = m_nOwnerKind;
  input.request.captureMode = m_nCaptureMode;
  input.request.trainingMode = m_pApp != nullptr && m_pApp->m_bTrainingMode.load() != 0;
  input.request.learningMode = m_pApp != nullptr && m_pApp->m_bLearningMode.load() != 0;
  input.request.imageSourceFlag = m_nImageSourceFlag;
  input.request.hasSubWindow = m_bSubWindow;
  if (m_pApp != nullptr) input.request.served = m_pApp->ServedLinkCommands();
  m_input = std::move(input);
  if (!IsThreadCreated()) {
    if (CKRCalcThread::Start()) return true;
    ReleaseStartOf(m_busy, m_pApp)();
    return false;
  }
  // The previous run may still be returning from Calc (its owner has
  // already settled it): the start event waits for the loop instead of being
  // ignored as a start during Calc would be.
  m_evDone.reset();
  m_evStart.set();
  return true;
}

int CKRExportRecogItemThread::Calc(int count, mv::Event* const* handles) {
  mv::EventStopSet stop({handles[0], count > 1 ? handles[1] : nullptr});
  const RunInput input = m_input;
  std::shared_ptr<std::atomic<bool>> busy = m_busy;
  ExportRunServices services(input.settings.get(), m_pDoc, m_pSink);
  services.liveSettings = m_pSettings;
  services.app = m_pApp;
  services.cleanup = m_pCleanup;
  services.journal = m_pJournal;
  services.writers = m_pWriters;
  services.share = m_pShare;
  services.isRealtimeLearningRunning = m_isRealtimeLearningRunning;
  services.releaseStart = ReleaseStartOf(busy, m_pApp);

  const int polled = stop.poll();
  if (polled != mv::kWaitTimeout) {
    services.releaseStart();
    return polled;
  }
  KRExportRun run(input.request, services, stop);
  QString error;
  try {
    const int result = run.Run();
    SetErrorText(run.ErrorText());
    return result;
  } catch (const cv::Exception& e) {
    error = QString::fromStdString(e.msg);
  } catch (const std::exception& e) {
    error = QString::fromLocal8Bit(e.what()).left(255);
  } catch (...) {
    error = QStringLiteral("エラー");
  }
  SetErrorText(error);
  CKRLogManager::Write(KR_LOG_ERROR, kCalcContext, error);
  run.UpdateDispError(error);
  return stop.poll();
}

void CKRExportRecogItemThread::UpdateDispError() {
  if (m_pSink == nullptr || m_input.settings == nullptr) return;
  ExportRunServices services(m_input.settings.get(), m_pDoc, m_pSink);
  std::shared_ptr<std::atomic<bool>> busy = m_busy;
  services.releaseStart = ReleaseStartOf(busy, m_pApp);
  mv::EventStopSet none(std::vector<mv::Event*>{});
  KRExportRun(m_input.request, services, none).UpdateDispError(GetErrorText());
}
