/*
 * Deletes a list of files, then the result file of the configured main kind, and last empties
 * learner 0, reporting to an optional sink and progress bar. Calc wraps Delete: it signals the end
 * of the run and may hide the bar. Each stage runs only if the earlier ones succeeded, so a file
 * that cannot be deleted leaves the rest of the list, the result file and the learner as they
 * were. A stop or quit ends the run early, and files deleted by then stay deleted.
 */
#include "learningtools/delete_learning_thread.h"

#include "engine/learning.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "learningtools/worker_owner_sink.h"
#include "shell/client_data.h"
#include "shell/string_table.h"

namespace {

const QString kContext = QStringLiteral("CKRDeleteLearningThread::Calc");
constexpr int kIdsDeleted = 40047;       // "学習結果を削除しました。"
constexpr int kIdsDeleteFailed = 40048;  // "学習結果の削除に失敗しました。"
constexpr int kIdsDeleting = 40302;      // "学習データを削除しています ..."

}  // namespace

CKRDeleteLearningThread::CKRDeleteLearningThread() = default;

// The thread must end here, while the members that Calc uses still exist; the base destructor
// would be too late.
CKRDeleteLearningThread::~CKRDeleteLearningThread() { QuitAndWait(); }

int CKRDeleteLearningThread::Calc(int count, mv::Event* const* handles) {
  KRRunEndSignal runEnd(m_evRunEnd);
  const int result = Delete(count, handles);
  if (m_pProgress != nullptr && m_bKeepProgress == 0) {
    // Polled afresh, so a stop that is set by now leaves the bar visible and becomes the result.
    const int polled = KRWorkerPoll(count, handles);
    if (polled == mv::kWaitTimeout && m_pProgress->usable()) m_pProgress->Show(false);
    return polled;
  }
  return result;
}

int CKRDeleteLearningThread::Delete(int count, mv::Event* const* handles) {
  KRLogScope scope(KR_LOG_INFO, kContext);
  auto poll = [count, handles] { return KRWorkerPoll(count, handles); };

  KRWorkerOwnerSink* const sink = m_pSink;
  KRWorkerProgressBar* const bar = m_pProgress != nullptr && m_pProgress->usable() ? m_pProgress : nullptr;
  KR_RETURN_IF_STOPPED(count, handles);
  if (sink != nullptr) {
    KR_RETURN_IF_STOPPED(count, handles);
    sink->ShowButton(KROwnerButton::Back, false);
    sink->ShowButton(KROwnerButton::Delete, false);
    sink->ShowButton(KROwnerButton::Reflect, false);
  }
  if (bar != nullptr) {
    KR_RETURN_IF_STOPPED(count, handles);
    // One step per listed file and one for the result file and learner together: four files give 0
    // to 5.
    bar->SetRange(0, static_cast<int>(m_arrFile.size()) + 1);
    bar->setPosition(0);
  }
  if (sink != nullptr) {
    KR_RETURN_IF_STOPPED(count, handles);
    sink->SetText(LoadKRString(kIdsDeleting));
  }
  KR_RETURN_IF_STOPPED(count, handles);

  bool ok = true;
  for (const QString& path : m_arrFile) {
    // A file that is already missing counts as done and still moves the bar.
    if (CKRUtility::IsFileExist(path) && !CKRUtility::DeleteFileRetry(path)) {
      CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("cannot delete %1").arg(path));
      ok = false;
      break;
    }
    if (bar != nullptr) {
      KR_RETURN_IF_STOPPED(count, handles);
      bar->StepIt();
    }
  }
  if (ok) {
    const int kind = m_pSettings != nullptr ? m_pSettings->m_learnParam.LEARNING_RECOGNIZE_MODE : 0;
    const QString result = CKRUtility::GetLearningResultFile(kind);
    if (!result.isEmpty() && CKRUtility::IsFileExist(result) && !CKRUtility::DeleteFileRetry(result)) {
      CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("cannot delete %1").arg(result));
      ok = false;
    }
  }
  if (ok) {
    // The learner handed out to every worker stays the same object: it is
    // emptied in place, under its own lock.
    const std::shared_ptr<CKRLearning> learner = m_pClientData != nullptr ? m_pClientData->GetLearner(0) : nullptr;
    if (learner) {
      std::lock_guard<std::recursive_mutex> lock(learner->GetLock());
      learner->Clear();
    }
    if (bar != nullptr) {
      KR_RETURN_IF_STOPPED(count, handles);
      bar->StepIt();
    }
  }

  KR_RETURN_IF_STOPPED(count, handles);
  if (sink != nullptr) {
    KR_RETURN_IF_STOPPED(count, handles);
    sink->SetText(LoadKRString(ok ? kIdsDeleted : kIdsDeleteFailed));
    sink->ShowButton(KROwnerButton::Back, true);
    sink->ShowButton(KROwnerButton::Delete, !ok);
    sink->ShowButton(KROwnerButton::Reflect, !ok);
  }
  // A failed deletion also ends with the timeout value; only the text, the buttons and the log
  // tell of it.
  return poll();
}
