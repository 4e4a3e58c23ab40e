/*
 * Runs the backup and three kinds of sample deletion on worker threads. Each worker refuses to be
 * set up while it is running and takes its own copy of the settings, which its Calc then reads.
 * The two list workers also move the document's pending entries into a list of their own, whereas
 * the count worker works out its entries from the loaded sample archive. In Calc the thread's
 * event handles become a stop set that is polled between steps, and the result tells the thread
 * which event, if any, ended the cycle.
 */
#include "housekeeping/housekeeping_workers.h"

#include "housekeeping/backup.h"
#include "housekeeping/cleanup.h"
#include "housekeeping/recog_deletion.h"

#include "foundation/log_manager.h"
#include "model/kr_database.h"
#include "model/progress.h"
#include "model/result_list_map.h"
#include "shell/client_doc.h"

#include <exception>
#include <vector>

namespace {

// A null handle array gives an empty set. The events keep their order, which matters because Calc
// compares a poll result with 1 to detect quitting.
mv::EventStopSet StopSetOf(int count, mv::Event* const* handles) {
  std::vector<mv::Event*> events;
  for (int i = 0; i < count && handles != nullptr; ++i) events.push_back(handles[i]);
  return mv::EventStopSet(std::move(events));
}

// Polling counts as busy as well as running. The setup methods test this before they overwrite
// settings or lists that a cycle may be reading.
bool IsRunning(const CKRCalcThread& worker) {
  const int state = worker.GetState();
  return state == CALC_STATE_RUN || state == CALC_STATE_POLL;
}

// The result holds pointers to both arguments, so the settings and the stop set must outlive it.
mv::DeletionInputs InputsOf(const CKRSettings& settings, mv::StopEventSet& stop) {
  mv::DeletionInputs in;
  in.settings = &settings;
  in.database = KRDatabase::FromSettings(settings);
  in.stop = &stop;
  return in;
}

}  // namespace

// ----- Backup -----

CKRBackupThread::~CKRBackupThread() { QuitAndWait(); }

bool CKRBackupThread::StartBackup(const CKRSettings& settings) {
  if (IsRunning(*this)) return false;
  m_settings = settings;
  return Start();
}

int CKRBackupThread::Calc(int count, mv::Event* const* handles) {
  const QString context = QStringLiteral("CKRBackupThread::Calc");
  KRLogScope scope(KR_LOG_INFO, context);
  mv::EventStopSet stop = StopSetOf(count, handles);
  // A stop that is already signalled ends the cycle before the backup touches anything.
  if (const int index = stop.poll(); index != mv::kWaitTimeout) return index;
  try {
    mv::BackupEnv env;
    env.stop = &stop;
    const mv::BackupResult r = mv::RunBackup(m_settings, env);
    // A stopped backup is not a failure, so its text is cleared like that of a successful one.
    SetErrorText(r.ok || r.stopped() ? QString() : r.errorText);
    // Finished (the done event tells the owner), unless told to quit.
    return r.stopped() ? r.waitResult : (stop.poll() == 1 ? 1 : 0);
  } catch (const std::exception& e) {
    SetErrorText(QString::fromUtf8(e.what()).left(255));
  } catch (...) {
    SetErrorText(KR_DB_GENERIC_ERROR);
  }
  // Only the two handlers lead here, since the try block returns on its own.
  CKRLogManager::Write(KR_LOG_ERROR, context, GetErrorText());
  return stop.poll() == 1 ? 1 : 0;
}

// ----- Deletion by item and by sample -----

namespace {

// The starter's hand-over: the pending entries appended to the worker's list
// (its lock first), the pending list emptied.
template <typename List>
bool TakeInto(List& own, std::recursive_mutex& ownLock, List& pending, std::recursive_mutex& pendingLock) {
  // The worker's lock is taken before the pending one; code that needs both must keep this order
  // or risk a deadlock. With 2 entries left in the worker's list and 3 pending, the worker ends up
  // with 5 and the pending list with none.
  std::lock_guard<std::recursive_mutex> a(ownLock);
  {
    std::lock_guard<std::recursive_mutex> b(pendingLock);
    own.insert(own.end(), pending.begin(), pending.end());
    pending.clear();
  }
  // Tests the whole list, not just what was added: entries left from an earlier cycle are reason
  // enough to start, even with nothing pending.
  return !own.empty();
}

// One cycle of a list worker on its settings copy; step runs one try.
int ListWorkerCycle(CKRCalcThread& worker, const CKRSettings* settings, int count, mv::Event* const* handles,
                    const char* context,
                    const std::function<int(const mv::DeletionInputs&, mv::StopEventSet&, QString&)>& step) {
  mv::EventStopSet stop = StopSetOf(count, handles);
  if (settings == nullptr) return stop.poll();
  const mv::DeletionInputs in = InputsOf(*settings, stop);
  QString error;
  // The lambda refers to locals of this function, which is sound because the cycle finishes before
  // they go out of scope.
  const int result = mv::RunDeletionWorkerCycle(
      stop, QString::fromLatin1(context), [&](QString& e) { return step(in, stop, e); }, error);
  // Set after every cycle, so an empty text clears the error of the one before.
  worker.SetErrorText(error);
  return result;
}

}  // namespace

CKRDeleteRecogDataItemThread::~CKRDeleteRecogDataItemThread() { QuitAndWait(); }

bool CKRDeleteRecogDataItemThread::TakePending(CKRClientDoc& doc) {
  if (IsRunning(*this)) return false;
  if (!TakeInto(m_ItemList, m_ItemList.m_lock, doc.m_ItemListToDelete, doc.m_ItemListToDelete.m_lock)) return false;
  m_settings = doc.Settings();
  m_pDoc = &doc;
  // Points at the worker's copy, so a later change to the document's settings does not reach a
  // running deletion.
  m_pSettings = &m_settings;
  return true;
}

int CKRDeleteRecogDataItemThread::Calc(int count, mv::Event* const* handles) {
  return ListWorkerCycle(*this, m_pSettings, count, handles, "CKRDeleteRecogDataItemThread::Calc",
                         [this](const mv::DeletionInputs& in, mv::StopEventSet& stop, QString& e) {
                           return mv::DeleteRecogDataItemStep(
                               m_ItemList, stop,
                               [&](const QStringList& codes) { return mv::DeleteRecogDataItems(in, codes); }, e);
                         });
}

CKRDeleteRecogDataResultListThread::~CKRDeleteRecogDataResultListThread() { QuitAndWait(); }

bool CKRDeleteRecogDataResultListThread::TakePending(CKRClientDoc& doc) {
  if (IsRunning(*this)) return false;
  // The two lists are guarded by different mutexes: m_csResults for the worker's, m_csDisplay for
  // the document's pending one.
  if (!TakeInto(m_ResultList, m_ResultList.m_csResults, doc.m_ResultListToDelete,
                doc.m_ResultListToDelete.m_csDisplay)) {
    return false;
  }
  m_settings = doc.Settings();
  m_pDoc = &doc;
  m_pSettings = &m_settings;
  return true;
}

int CKRDeleteRecogDataResultListThread::Calc(int count, mv::Event* const* handles) {
  return ListWorkerCycle(*this, m_pSettings, count, handles, "CKRDeleteRecogDataResultListThread::Calc",
                         [this](const mv::DeletionInputs& in, mv::StopEventSet& stop, QString& e) {
                           return mv::DeleteRecogDataResultListStep(
                               m_ResultList, stop,
                               [&](const CKRResultList& list) { return mv::DeleteRecogDataResults(in, list); }, e);
                         });
}

// ----- Deletion by count -----

CKRDeleteRecogDataCountThread::~CKRDeleteRecogDataCountThread() { QuitAndWait(); }

// Refused when the database is in use. There is no list to hand over, so success does not mean
// that anything will be deleted.
bool CKRDeleteRecogDataCountThread::Prepare(CKRClientDoc& doc) {
  if (IsRunning(*this) || doc.Settings().DB_USED != 0) return false;
  m_settings = doc.Settings();
  m_pDoc = &doc;
  m_pSettings = &m_settings;
  return true;
}

int CKRDeleteRecogDataCountThread::Calc(int count, mv::Event* const* handles) {
  mv::EventStopSet stop = StopSetOf(count, handles);
  if (m_pDoc == nullptr || m_pSettings == nullptr) return stop.poll();
  const CKRSettings& s = *m_pSettings;
  const mv::DeletionInputs in = InputsOf(s, stop);
  const QString context = QStringLiteral("CKRDeleteRecogDataCountThread::DeleteRecogDataCount");
  QString error;
  const int result = mv::RunDeletionWorkerCycle(stop, QStringLiteral("CKRDeleteRecogDataCountThread::Calc"),
                                                [&](QString& e) {
    if (const int index = stop.poll(); index != mv::kWaitTimeout) return index;
    const int keep = s.RECOG_ITEM_BACKUP_DATA_COUNT;
    // A count of zero or less turns this deletion off; it does not mean "keep none".
    if (s.DB_USED != 0 || keep <= 0) return mv::kWaitTimeout;
    mv::DeletionTiming timing(context);
    timing.Line(QStringLiteral("識別結果削除（個数指定） 開始"));
    // Each try collects afresh, so entries from a previous try are not carried into this one.
    m_ResultList.clear();
    {
      // What is loaded now; the worker never loads the archive itself.
      std::lock_guard<std::recursive_mutex> lock(m_pDoc->m_csSampleArchive);
      if (m_pDoc->IsSampleArchiveLoaded()) {
        const int index = mv::CollectSurplusSamples(m_pDoc->GetSampleArchive(), keep, stop, m_ResultList);
        // Leaves with the archive still loaded; the block after the cycle releases it.
        if (index != mv::kWaitTimeout) return index;
      }
      m_pDoc->ReleaseSampleArchive();
    }
    timing.Line(QStringLiteral("識別結果削除（個数指定） 削除データ取得"));
    timing.Mark();
    // Last chance to stop before stored samples are deleted.
    if (const int index = stop.poll(); index != mv::kWaitTimeout) return index;
    if (!m_ResultList.empty()) {
      const mv::DeletionResult r = mv::DeleteRecogDataResults(in, m_ResultList);
      if (!r.ok) {
        // A stop during the deletion passes on its wait result and leaves the error text empty;
        // only a real failure sets it.
        if (r.stopped()) return r.waitResult;
        e = QStringLiteral("識別結果の削除に失敗しました。");
        return stop.poll();
      }
      timing.Line(QStringLiteral("識別結果削除（個数指定） データ削除"), true);
    }
    return stop.poll();
  }, error);
  {
    // Covers the tries that returned before their own release, such as a stop while collecting or
    // a count of zero. The loaded check skips an archive that is already released.
    std::lock_guard<std::recursive_mutex> lock(m_pDoc->m_csSampleArchive);
    if (m_pDoc->IsSampleArchiveLoaded()) m_pDoc->ReleaseSampleArchive();
  }
  m_ResultList.clear();
  SetErrorText(error);
  return result;
}
