/*
 * Deletes stored recognition samples, chosen by item code or by exact key, from the database when
 * DB_USED is set and otherwise by rewriting sample files one at a time. The two delete functions
 * check for an empty request, poll the stop events and then take one of those routes; the outcome
 * comes back in a DeletionResult, where a stop, a failure and a success are kept apart. The file
 * route goes through this terminal's own files and then the reachable children's files of today.
 * The worker steps wrap these deletions, empty their list only after success and report failure by
 * leaving an error text, which is what makes the worker cycle run them again.
 */
#include "housekeeping/recog_deletion.h"

#include "housekeeping/sample_rewrite.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "model/item.h"
#include "model/progress.h"
#include "model/recog_statements.h"
#include "model/result_list_map.h"
#include "platform/clock.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <set>

namespace mv {
namespace {

const QString kItemContext = QStringLiteral("CKRClientDoc::DeleteRecogDataItem");
const QString kResultContext = QStringLiteral("CKRClientDoc::DeleteRecogDataResultList");
// Bounds the length of the IN list: 250 codes become three statements of 100, 100 and 50 codes.
constexpr int kCodesPerStatement = 100;
constexpr int kWorkerRuns = 6;
constexpr int kWorkerPauseMs = 100;

// Without a stop set the answer is the same as "nothing signalled", so callers that cannot be
// stopped need no branch of their own.
int pollStop(StopEventSet* stop) { return stop ? stop->poll() : kWaitTimeout; }

// Leaves waitResult at kWaitTimeout, so stopped() is false and a worker step takes this for a
// failure to retry, not for a stop.
DeletionResult failed(const QString& context, const QString& text) {
  CKRLogManager::Write(KR_LOG_ERROR, context, text);
  DeletionResult r;
  r.errorText = text;
  return r;
}

// Writes no log line and sets no text: ok stays false, and the index alone tells the caller that
// the run was stopped.
DeletionResult stoppedAt(int index) {
  DeletionResult r;
  r.waitResult = index;
  return r;
}

QString ownFolder(const DeletionInputs& in) {
  return in.recogDataDir.isEmpty() ? CKRUtility::GetRecogDataDir() : in.recogDataDir;
}

// The texts of a failed rewrite, own or a child's.
QString rewriteError(const RewriteResult& r, const QString& path, bool child) {
  // Statuses other than ReadFailed share the save text, so a file whose lock was not granted in
  // time is reported as not saved.
  const QString base = r.status == RewriteStatus::ReadFailed
                           ? (child ? QStringLiteral("子機の識別結果の読み込みに失敗しました。%1")
                                    : QStringLiteral("識別結果の読み込みに失敗しました。%1"))
                           : (child ? QStringLiteral("子機の識別結果の保存に失敗しました。%1")
                                    : QStringLiteral("識別結果の保存に失敗しました。%1"));
  return base.arg(path);
}

DeletionResult deleteItemsInDb(const DeletionInputs& in, const QStringList& codes) {
  KRDbSession session(in.database);
  int count = 0;
  // The chain ends at the first step that fails, so Commit is reached only when every batch was
  // deleted. The count is used only after the commit, because until then no row is really gone.
  const bool ok = session.Open() && session.Begin() && DeleteItemRows(session, codes, &count) && session.Commit();
  if (!ok) return failed(kItemContext, session.LastError());
  CKRLogManager::Write(KR_LOG_INFO, kItemContext,
                       QStringLiteral("deleted recog item feature record. %1 rows").arg(count));
  DeletionResult r;
  r.ok = true;
  r.deleted = count;
  return r;
}

// One sample whose key the database refuses (a date-time that does not
// read, a terminal code too long for its column) is logged and passed over:
// a statement that fails leaves the transaction's other deletions standing,
// and the list the sample came from must not block every later deletion.
// A session that fails (connection, commit) fails the whole deletion.
DeletionResult deleteResultsInDb(const DeletionInputs& in, const CKRResultList& results) {
  KRDbSession session(in.database);
  if (!session.Open() || !session.Begin()) return failed(kResultContext, session.LastError());
  int count = 0;
  int skipped = 0;
  int notFound = 0;
  {
    // The statements live in this inner block so that they are destroyed before the session
    // commits.
    KRRecogStatements statements(session);
    for (const CKRResult& r : results) {
      // results is const, so the call that writes into its object gets a copy, and only the five
      // key fields need to be filled in.
      CKRResult copy;  // DeleteRecogItemFeature records its error in the result
      copy.m_strTerminalCode = r.m_strTerminalCode;
      copy.m_strRecogDateTime = r.m_strRecogDateTime;
      copy.m_nRecogNumber = r.m_nRecogNumber;
      copy.m_nItemNumber = r.m_nItemNumber;
      copy.m_nSubNumber = r.m_nSubNumber;
      int rows = 0;
      if (copy.DeleteRecogItemFeature(statements, &rows)) {
        count += rows;
        // A statement that ran but matched no row is not an error: the sample counts as not found,
        // while a refused key counts as skipped.
        if (rows == 0) ++notFound;
        continue;
      }
      ++skipped;
      CKRLogManager::Write(KR_LOG_ERROR, kResultContext,
                           QStringLiteral("cannot delete the sample %1 %2 %3 %4 %5: %6")
                               .arg(r.m_strTerminalCode.left(80), r.m_strRecogDateTime.left(40))
                               .arg(r.m_nRecogNumber)
                               .arg(r.m_nItemNumber)
                               .arg(r.m_nSubNumber)
                               .arg(copy.m_strDbError.isEmpty() ? session.LastError() : copy.m_strDbError));
    }
  }
  // The counts gathered so far are dropped when the commit fails, since the caller would otherwise
  // report deletions that did not take effect.
  if (!session.Commit()) return failed(kResultContext, session.LastError());
  CKRLogManager::Write(KR_LOG_INFO, kResultContext,
                       QStringLiteral("deleted recog item feature record. %1 rows").arg(count));
  DeletionResult r;
  r.ok = true;
  r.deleted = count;
  r.skipped = skipped;
  r.notFound = notFound;
  return r;
}

}  // namespace

// Works batch by batch and neither begins nor commits. When a later batch fails, *count already
// holds the rows of the earlier ones, so the caller must commit and use the count only when true
// is returned. An empty list runs no statement and succeeds.
bool DeleteItemRows(KRDbSession& session, const QStringList& codes, int* count) {
  for (qsizetype from = 0; from < codes.size(); from += kCodesPerStatement) {
    const qsizetype n = std::min<qsizetype>(kCodesPerStatement, codes.size() - from);
    QStringList markers;
    // One marker for each code of this batch; the binding loop below must run over the same n
    // codes, or markers and values no longer match.
    for (qsizetype i = 0; i < n; ++i) markers << KRDbSql::Text;
    QSqlQuery q;
    if (!session.Prepare(q, QStringLiteral("DELETE FROM MV_RECOG_ITEM_FEATURE WHERE ITEM_CODE IN (%1)")
                                .arg(markers.join(QStringLiteral(", "))))) {
      return false;
    }
    KRDbBinder binder(session, q);
    for (qsizetype i = 0; i < n; ++i) binder.Text(codes[from + i]);
    if (!binder.Ok() || !session.Exec(q)) return false;
    // Qt gives -1 when the number of affected rows is unknown; the lower bound of 0 keeps that
    // from reducing the total.
    if (count) *count += std::max(q.numRowsAffected(), 0);
  }
  return true;
}

std::vector<std::pair<QString, QString>> ChildSampleFilesOfToday(
    const CKRSettings& s, const std::function<bool(std::vector<int>&, std::vector<int>&)>& checkChildren) {
  std::vector<std::pair<QString, QString>> files;
  if (!s.IS_PARENT || s.CHILD_COUNT < 1) return files;
  std::vector<int> pathOk, hostOk;
  // A check supplied by the caller takes the place of the settings' own; a false verdict gives an
  // empty list, so no child file is touched.
  const bool verdict = checkChildren ? checkChildren(pathOk, hostOk) : s.CheckChildTerminals(pathOk, hostOk);
  if (!verdict) return files;
  const QString today = clock().now().toString(QStringLiteral("yyyyMMdd"));
  for (int i = 0; i < s.CHILD_COUNT && i < static_cast<int>(pathOk.size()); ++i) {
    // CHILD_COUNT and the lists come from settings and may differ in length, so each index is
    // checked before use: with a count of 3 but two paths, the third child is passed over.
    if (!pathOk[i] || i >= s.CHILD_PATH.size() || i >= s.CHILD_TERMINAL_CODE.size()) continue;
    const QString folder = CKRUtility::MapSharePath(s.CHILD_PATH[i]);
    if (folder.isEmpty()) continue;
    const QString path = CKRResultListMap::SampleFilePath(folder + KR_DIR_RECOG_DATA, s.CHILD_TERMINAL_CODE[i], today);
    if (QFileInfo::exists(path)) files.emplace_back(s.CHILD_TERMINAL_CODE[i], path);
  }
  return files;
}

// The file route ends at the first file that cannot be rewritten, unlike the deletion of named
// samples. Files finished before that stay rewritten although the returned count is 0; running
// again with the same codes is harmless, as those files no longer hold matching rows.
DeletionResult DeleteRecogDataItems(const DeletionInputs& in, const QStringList& itemCodes) {
  if (itemCodes.isEmpty()) return failed(kItemContext, QStringLiteral("商品コードを指定してください。"));
  if (const int index = pollStop(in.stop); index != kWaitTimeout) return stoppedAt(index);
  if (in.settings->DB_USED) return deleteItemsInDb(in, itemCodes);

  const std::set<QString> codes(itemCodes.begin(), itemCodes.end());
  // Only the item code decides, so rows of the code go whatever their terminal, day or number.
  auto drop = [&](const SampleRowKey& key) { return codes.count(key.itemCode) != 0; };
  QStringList files;
  CKRUtility::FindRecogItemFilesIn(files, QString(), QString(), ownFolder(in));
  ProgressRun progress(in.progress, in.progressSpan, files.size());
  DeletionResult result;
  for (const QString& path : files) {
    // The stop is polled between files, not within one, so a stop leaves each file either
    // untouched or completely rewritten.
    if (const int index = pollStop(in.stop); index != kWaitTimeout) return stoppedAt(index);
    const RewriteResult r = RewriteSampleFile(path, drop);
    if (!r.ok()) return failed(kItemContext, rewriteError(r, path, false) + u'\n' + r.detail);
    result.deleted += r.removed;
    progress.step();
  }
  // The progress was sized by the own files alone, so the child files take no step of it; finish()
  // closes the span after them.
  for (const auto& [code, path] : ChildSampleFilesOfToday(*in.settings, in.checkChildren)) {
    if (const int index = pollStop(in.stop); index != kWaitTimeout) return stoppedAt(index);
    const RewriteResult r = RewriteSampleFile(path, drop);
    if (!r.ok()) return failed(kItemContext, rewriteError(r, path, true) + u'\n' + r.detail);
    result.deleted += r.removed;
  }
  progress.finish();
  result.ok = true;
  return result;
}

namespace {

using KeySet = std::multiset<SampleRowKey>;

// The samples of one deletion still to find, and those whose file failed.
struct SampleSearch {
  KeySet listed;     // the samples of the deletion
  KeySet remaining;  // listed samples not removed from any file yet
  KeySet inFailed;   // listed samples whose file could not be rewritten
  KeySet inLocked;   // of those, the ones whose file another program kept locked
  DeletionResult result;

  // Rewrites path without keys. A file that cannot be rewritten is logged
  // and passed over: one bad file must not keep every other sample (and the
  // worker's whole list) from being deleted.
  void RemoveFrom(const QString& path, const KeySet& keys, bool child) {
    KeySet notFound;
    const RewriteResult r = RewriteSampleFile(path, keys, &notFound);
    if (!r.ok()) {
      CKRLogManager::Write(KR_LOG_ERROR, kResultContext, rewriteError(r, path, child) + u'\n' + r.detail);
      // The keys stay in remaining as well, so the later search of other day files can still
      // remove a copy, but Finish looks at inFailed first and counts the sample as skipped.
      inFailed.insert(keys.begin(), keys.end());
      if (r.locked) inLocked.insert(keys.begin(), keys.end());
      return;
    }
    result.deleted += r.removed;
    // What the file held of keys is removed; each counts once however many
    // files held a copy of it.
    KeySet removed;
    // Both sets share one ordering, which set_difference needs, and duplicates are subtracted one
    // by one: keys {a, a, b} with notFound {a} gives removed {a, b}.
    std::set_difference(keys.begin(), keys.end(), notFound.begin(), notFound.end(),
                        std::inserter(removed, removed.end()));
    for (const SampleRowKey& key : removed) {
      // Erasing through the iterator takes out a single entry; erasing by key would drop every
      // duplicate of a sample listed twice.
      if (const auto it = remaining.find(key); it != remaining.end()) remaining.erase(it);
    }
  }

  // Each listed sample: not deleted when a file that may hold it failed,
  // even if another copy went (a parent's gathered copy of a child's row
  // comes back from the child's own file at the next gathering); stored
  // nowhere when no file held it.
  void Finish() {
    for (const SampleRowKey& key : listed) {
      // The loop runs over the listed samples, so a sample listed once whose key two failed files
      // put into inFailed still adds just 1 to skipped. Each match is erased so that a sample
      // listed twice uses up two entries.
      if (const auto it = inFailed.find(key); it != inFailed.end()) {
        inFailed.erase(it);
        ++result.skipped;
        // Looked up only for a sample already counted as skipped, which keeps inLockedFiles from
        // exceeding skipped.
        if (const auto locked = inLocked.find(key); locked != inLocked.end()) {
          inLocked.erase(locked);
          ++result.inLockedFiles;
        }
      } else if (const auto left = remaining.find(key); left != remaining.end()) {
        remaining.erase(left);
        ++result.notFound;
      }
    }
    result.ok = true;
  }
};

}  // namespace

// Searches in three passes: the own file named by terminal and day, the children's files of today,
// then the remaining own files for what is still missing. Files that fail do not make the result a
// failure: ok is true and the caller must read skipped, inLockedFiles and notFound.
DeletionResult DeleteRecogDataResults(const DeletionInputs& in, const CKRResultList& results) {
  if (results.empty()) return failed(kResultContext, QStringLiteral("識別結果を指定してください。"));
  if (const int index = pollStop(in.stop); index != kWaitTimeout) return stoppedAt(index);
  if (in.settings->DB_USED) return deleteResultsInDb(in, results);

  SampleSearch search;
  // The samples by the file of their terminal and day, so each file is read
  // and written once; a key listed twice removes two rows.
  std::map<QString, KeySet> byFile;
  const QString folder = ownFolder(in);
  for (const CKRResult& r : results) {
    const SampleRowKey key = SampleRowKey::Of(r);
    search.listed.insert(key);
    search.remaining.insert(key);
    // The first eight characters of the date-time are the day: "20240301-090000" gives "20240301".
    const QString path = CKRResultListMap::SampleFilePath(folder, r.m_strTerminalCode, r.m_strRecogDateTime.left(8));
    // A sample without such a file is not given up: it stays in remaining and is looked for in the
    // last pass.
    if (QFileInfo::exists(path)) byFile[path].insert(key);
  }
  ProgressRun progress(in.progress, in.progressSpan, static_cast<long long>(byFile.size()));
  for (const auto& [path, keys] : byFile) {
    // A stop returns before Finish, so the counts collected so far are not reported, though the
    // files already rewritten keep their changes.
    if (const int index = pollStop(in.stop); index != kWaitTimeout) return stoppedAt(index);
    search.RemoveFrom(path, keys, false);
    progress.step();
  }
  const QString today = clock().now().toString(QStringLiteral("yyyyMMdd"));
  for (const auto& [code, path] : ChildSampleFilesOfToday(*in.settings, in.checkChildren)) {
    KeySet keys;
    // Goes through the full request, not remaining: a sample whose gathered copy was just removed
    // from an own file must leave the child's file too.
    for (const CKRResult& r : results) {
      if (r.m_strTerminalCode == code && r.m_strRecogDateTime.left(8) == today) keys.insert(SampleRowKey::Of(r));
    }
    if (keys.empty()) continue;
    if (const int index = pollStop(in.stop); index != kWaitTimeout) return stoppedAt(index);
    search.RemoveFrom(path, keys, true);
  }
  // A sample may be stored under another day's file name (a row written
  // just after midnight, gathered from a child): the other own day files
  // are searched for what is left.
  if (!search.remaining.empty()) {
    QStringList files;
    CKRUtility::FindRecogItemFilesIn(files, QString(), QString(), folder);
    for (const QString& path : files) {
      if (search.remaining.empty()) break;
      // Files of the first pass were already searched for their own samples or have failed, so
      // they are not opened again.
      if (byFile.count(path) != 0) continue;
      if (const int index = pollStop(in.stop); index != kWaitTimeout) return stoppedAt(index);
      // A snapshot, because RemoveFrom takes keys by reference and erases from remaining during
      // the call. If this file fails, every sample still missing counts as skipped, since it might
      // be the one holding them.
      const KeySet keys = search.remaining;
      search.RemoveFrom(path, keys, false);
    }
  }
  progress.finish();
  // Has to come after the last pass: it uses up the sets and settles what is skipped or not found.
  search.Finish();
  if (search.result.skipped > 0 || search.result.notFound > 0) {
    CKRLogManager::Write(KR_LOG_WARNING, kResultContext,
                         QStringLiteral("%1 samples not deleted, %2 not found")
                             .arg(search.result.skipped)
                             .arg(search.result.notFound));
  }
  return search.result;
}

// ----- Workers -----

int RunDeletionWorkerCycle(StopEventSet& stop, const QString& context, const std::function<int(QString&)>& step,
                           QString& errorText) {
  if (const int index = stop.poll(); index != kWaitTimeout) return index;
  int result = kWaitTimeout;
  try {
    for (int run = 1; run <= kWorkerRuns; ++run) {
      // An empty text is the sign of success, so a text left by the run before must not survive
      // into this one.
      errorText.clear();
      result = step(errorText);
      // A stop index ends the cycle even when the step also left a text.
      if (result != kWaitTimeout || errorText.isEmpty()) return result;
      CKRLogManager::Write(KR_LOG_ERROR, context, errorText);
      // No pause follows the last run: six failing runs wait five times, 500 ms in all.
      if (run < kWorkerRuns) sleeper().sleepMs(kWorkerPauseMs);
    }
  } catch (...) {
    // An exception ends the retries. result is still kWaitTimeout here, because a run follows
    // another only after that value, so the caller learns of the failure from the text alone.
    errorText = KR_DB_GENERIC_ERROR;
    CKRLogManager::Write(KR_LOG_ERROR, context, errorText);
  }
  return result;
}

DeletionTiming::DeletionTiming(QString context) : context_(std::move(context)) {
  // The steady clock keeps the figures right when the system time is changed. Both marks start
  // equal, so a line since the mark, with no Mark() before it, counts from the beginning.
  startMs_ = markMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
}

void DeletionTiming::Mark() {
  markMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
}

void DeletionTiming::Line(const QString& stage, bool sinceMark) {
  const qint64 now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  // Dividing by 1000.0 keeps the fraction: 1234 ms is logged as 1.23.
  const double seconds = static_cast<double>(now - (sinceMark ? markMs_ : startMs_)) / 1000.0;
  CKRLogManager::Write(KR_LOG_DEBUG, context_,
                       QStringLiteral("■%1■:%2[s]").arg(stage, QString::number(seconds, 'f', 2)));
}

int DeleteRecogDataItemStep(CKRItemList& list, StopEventSet& stop,
                            const std::function<DeletionResult(const QStringList&)>& deleteItems, QString& errorText) {
  if (const int index = stop.poll(); index != kWaitTimeout) return index;
  DeletionTiming timing(QStringLiteral("CKRDeleteRecogDataItemThread::DeleteRecogDataItem"));
  timing.Line(QStringLiteral("識別結果削除（商品指定） 開始"));
  QStringList codes;
  {
    // The lock covers only the copying, not the deletion, so other users of the list do not wait
    // while files or the database are worked on.
    std::lock_guard<std::recursive_mutex> guard(list.m_lock);
    for (const CKRItem& item : list) codes << item.GetItemCode();
  }
  if (codes.isEmpty()) {
    // Counts as a failed run for the cycle, which looks at the text; the step still goes on to its
    // normal end.
    errorText = QStringLiteral("商品が指定されていません。");
  } else {
    const DeletionResult r = deleteItems(codes);
    if (!r.ok) {
      if (!r.stopped()) {
        errorText = QStringLiteral("識別結果の削除に失敗しました。");
        // Polling here lets a stop signalled during the failed deletion win over the retry;
        // otherwise kWaitTimeout together with the text asks for another run.
        return stop.poll();
      }
      timing.Line(QStringLiteral("識別結果削除（商品指定） 処理中止"));
      return r.waitResult;
    }
  }
  timing.Line(QStringLiteral("識別結果削除（商品指定） データ削除"));
  {
    std::lock_guard<std::recursive_mutex> guard(list.m_lock);
    list.Clear();
  }
  return stop.poll();
}

int DeleteRecogDataResultListStep(CKRResultList& list, StopEventSet& stop,
                                  const std::function<DeletionResult(const CKRResultList&)>& deleteResults,
                                  QString& errorText) {
  if (const int index = stop.poll(); index != kWaitTimeout) return index;
  DeletionTiming timing(QStringLiteral("CKRDeleteRecogDataResultListThread::DeleteRecogDataResultList"));
  timing.Line(QStringLiteral("識別結果削除（識別結果指定） 開始"));
  CKRResultList copy;
  {
    std::lock_guard<std::recursive_mutex> guard(list.m_csResults);
    list.Copy(copy);
  }
  if (copy.empty()) {
    errorText = QStringLiteral("識別結果が指定されていません。");
  } else {
    const DeletionResult r = deleteResults(copy);
    if (!r.ok) {
      if (!r.stopped()) {
        errorText = QStringLiteral("識別結果の削除に失敗しました。");
        return stop.poll();
      }
      timing.Line(QStringLiteral("識別結果削除（識別結果指定） 処理中止"));
      return r.waitResult;
    }
    // Deleted from every other file, they are still in one another program
    // kept locked: the run says so and is retried with the same list.
    if (r.inLockedFiles > 0) {
      // On the retry, samples already removed from the files are merely counted as not found,
      // which does not fail the run, so the list can be handed over again unchanged.
      errorText = QStringLiteral("識別結果の削除に失敗しました。（削除できなかった学習結果：%1件）").arg(r.inLockedFiles);
      return stop.poll();
    }
  }
  timing.Line(QStringLiteral("識別結果削除（識別結果指定） データ削除"));
  {
    std::lock_guard<std::recursive_mutex> guard(list.m_csResults);
    list.clear();
  }
  return stop.poll();
}

// Counts first and copies second, so an archive without surplus is neither sorted nor copied. With
// keep at 300, a list of 305 samples gives its 5 oldest. surplus is complete only when
// kWaitTimeout is returned; a stop in the second loop leaves it partly filled.
int CollectSurplusSamples(CKRResultListMap& archive, int keep, StopEventSet& stop, CKRResultList& surplus) {
  surplus.clear();
  // A limit of zero or less means no limit here, not that everything is surplus.
  if (keep <= 0) return stop.poll();
  size_t total = 0;
  for (const auto& [code, list] : archive) {
    if (const int index = stop.poll(); index != kWaitTimeout) return index;
    // The sizes are unsigned, so the comparison must come before the subtraction: 10 - 300 would
    // wrap to a huge number.
    if (list.size() > static_cast<size_t>(keep)) total += list.size() - static_cast<size_t>(keep);
  }
  if (total == 0) return kWaitTimeout;
  surplus.reserve(total);
  for (auto& [code, list] : archive) {
    if (const int index = stop.poll(); index != kWaitTimeout) return index;
    if (list.size() <= static_cast<size_t>(keep)) continue;
    // Sorts the archive's own list in place, newest first. Comparing text orders by time because
    // the date-time runs from year to second in fixed width. The stable sort keeps samples of the
    // same time in their archive order, so among equals the later ones become surplus.
    std::stable_sort(list.begin(), list.end(), [](const CKRResult& a, const CKRResult& b) {
      return b.m_strRecogDateTime < a.m_strRecogDateTime;
    });
    for (size_t i = static_cast<size_t>(keep); i < list.size(); ++i) surplus.push_back(list[i]);
  }
  return kWaitTimeout;
}

}  // namespace mv
