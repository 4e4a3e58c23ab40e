/*
 * Moves item master, pictures, samples and shape match files between a parent terminal and its
 * children, as files or as database rows. Both entry points start in begin, which turns the
 * settings and the folder check into a list of Child records; the copying steps then walk that
 * list and skip children whose takes() refuses their bit. In SyncChildren the counted steps fold
 * their results into Child::ok, from which the closing loop decides who gets a start file and a
 * new sync date. Samples go up from the children before any go down, so the order of the loops
 * matters. GatherChildData does the upward half only and leaves the settings unchanged.
 */
#include "housekeeping/parent_sync.h"

#include "housekeeping/folder_copy.h"
#include "housekeeping/progress_steps.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "model/item.h"
#include "model/progress.h"
#include "model/result_list_map.h"
#include "platform/clock.h"
#include "platform/durable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mv {
namespace {

const QString kSyncContext = QStringLiteral("CKRClientDoc::InitDocSyncParent");
const QString kGatherContext = QStringLiteral("CKRRecogEditView::SyncGetChildData");
// Used both to write the sync dates into the settings and to read them back, so the two must stay
// in step: a stored date that does not fit this format parses as invalid and makes
// parentRowsToChild send all rows.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The format needs %1 for the outcome and %2 for the child's number, which the callers count from
// 1.
void logStep(const QString& context, const QString& format, bool ok, int child) {
  CKRLogManager::Write(ok ? KR_LOG_INFO : KR_LOG_ERROR, context,
                       format.arg(ok ? QStringLiteral("success") : QStringLiteral("failed")).arg(child));
}

// One child as the run sees it.
struct Child {
  int index = 0;  // 0-based
  QString code;
  QString folder;  // mapped
  int syncType = 0;
  bool taking = false;  // its folder check passed
  // Starts equal to taking, so a child to which no step applies is still handed over.
  bool ok = false;      // every counted step so far succeeded
  // Stays invalid when no sample step towards the child ran; the closing loop then uses the run's
  // own time.
  QDateTime handOver;   // its new last sync time
  // The steps ask for bit 1 (item master and item images), 2 (samples) or 4 (shape match files).
  // The parent's SYNC_TYPE is tested apart from this, so both sides need the bit: parent 31 with
  // child type 1 gives that child master and pictures but no samples.
  bool takes(int bit) const { return taking && (syncType & bit) != 0; }
};

// Lists shorter than CHILD_COUNT are tolerated: a missing code comes out empty and a missing sync
// type as 0, which takes nothing.
std::vector<Child> childrenOf(const CKRSettings& s, const std::vector<int>& pathOk) {
  std::vector<Child> children;
  for (int i = 0; i < s.CHILD_COUNT; ++i) {
    Child c;
    c.index = i;
    c.code = s.CHILD_TERMINAL_CODE.value(i);
    c.folder = CKRUtility::MapSharePath(s.CHILD_PATH.value(i));
    c.syncType = i < s.CHILD_SYNC_TYPE.size() ? s.CHILD_SYNC_TYPE[i] : 0;
    // A child without an entry in pathOk counts as not passed. An empty folder is refused as well,
    // because target paths are made by appending to it and would no longer lie in a child's
    // folder.
    c.taking = i < static_cast<int>(pathOk.size()) && pathOk[static_cast<size_t>(i)] != 0 && !c.folder.isEmpty();
    c.ok = c.taking;
    children.push_back(c);
  }
  return children;
}

KRDatabase childDatabase(const SyncInputs& in, int index) {
  return in.childDatabase ? in.childDatabase(index) : KRDatabase::ForChildTerminal(*in.settings, index);
}

// The child's unsynced rows (of its own terminal, recognised from..to when
// given) into the parent, then marked synced in the child. The rows are
// stamped with the time the parent takes them: the parent hands each child
// the rows changed since that child's last run, and a row that kept its
// old time would never reach a child synchronised while this one was away.
bool childRowsToParent(const SyncInputs& in, const Child& c, const QDateTime* from, const QDateTime* to,
                       const QString& context) {
  CKRResultListMap rows;
  int updated = 0, inserted = 0;
  bool ok = rows.LoadFromDB(from, to, childDatabase(in, c.index), in.settings->m_learnParam.GetFeatureLength(), c.code,
                            0, true, nullptr, nullptr, QString());
  if (ok) {
    const qint64 takenAt = clock().now().toSecsSinceEpoch();
    for (auto& [code, list] : rows) {
      for (CKRResult& r : list) {
        r.m_nSynced = 1;
        r.m_tUpdate = takenAt;
      }
    }
    // The && keeps the order: the child's rows are marked synced only after the parent has saved
    // them. If the save fails they stay unsynced in the child, and a later run loads them again.
    ok = rows.SaveToDB(&inserted, in.database, &updated, false) &&
         rows.UpdateDB(childDatabase(in, c.index), nullptr, true);
  }
  CKRLogManager::Write(ok ? KR_LOG_INFO : KR_LOG_ERROR, context,
                       QStringLiteral("sync recog data %1：parent (update %2, insert %3)")
                           .arg(ok ? QStringLiteral("success") : QStringLiteral("failed"))
                           .arg(updated)
                           .arg(inserted));
  return ok;
}

FolderCopyOptions logged(FolderCopyOptions o) {
  o.logFile = DayLogPath(CKRUtility::GetLogSyncParentDir());
  return o;
}

// The child's own sample files, newer ones only, into the parent.
bool childSampleFilesToParent(const Child& c) {
  FolderCopyOptions o;
  o.newerOnly = o.topLevelOnly = true;
  // The child's code in the pattern leaves out files of other terminals, which an earlier
  // synchronisation may have put into the same folder.
  o.pattern = QStringLiteral("RecogItem_%1_*.csv").arg(c.code);
  return CopyFolder(c.folder + KR_DIR_RECOG_DATA, CKRUtility::GetRecogDataDir(), logged(o)).ok();
}

// Region images lie in subfolders, so topLevelOnly stays off here, unlike for the sample files.
bool childRegionImagesToParent(const Child& c) {
  FolderCopyOptions o;
  o.newerOnly = true;
  return CopyFolder(c.folder + KR_DIR_RECOG_DATA + KR_DIR_RECOG_ITEM_IMAGES, CKRUtility::GetRecogItemImagesDir(),
                    logged(o))
      .ok();
}

// Makes the child's subfolder match the source, which also deletes files the source does not have.
// The marker is looked for in the child's root rather than in the subfolder, so a folder that is
// not a child's is refused and keeps its files.
bool mirrorToChild(const QString& source, const Child& c, const QString& sub) {
  FolderCopyOptions o;
  o.mirror = true;
  o.markerRoot = c.folder;
  return CopyFolder(source, c.folder + sub, logged(o)).ok();
}

// With DB_USED the master is read from the parent's database and written as CSV straight into the
// child's link folder. A failed load returns before the write, so the child's former file stays.
bool itemMasterToChild(const SyncInputs& in, const Child& c) {
  const QString target = c.folder + KR_DIR_LINK + u'/' + KR_FILE_ITEM_MASTER;
  if (!in.settings->DB_USED) {
    FolderCopyOptions o;
    o.skipSame = false;
    return CopyOneFile(CKRUtility::GetItemMasterFile(), target, logged(o)).ok();
  }
  CKRItemList master;
  if (!master.LoadFromDB(in.database)) return false;
  QDir().mkpath(c.folder + KR_DIR_LINK);
  return master.SaveCsv(target);
}

// Every row the parent changed since the child's last sync (all rows on the
// first one), written into the child's database row by row.
bool parentRowsToChild(const SyncInputs& in, Child& c) {
  const QString last = in.settings->CHILD_LAST_RECOG_SYNC_DATE.value(c.index);
  const QDateTime since = QDateTime::fromString(last, kTimeFormat);
  // Has to come before the load. Taken afterwards, the new date could lie past a row that was
  // written in between and never read, and the next run would skip it.
  c.handOver = clock().now();
  CKRResultListMap rows;
  int updated = 0, inserted = 0;
  bool ok = rows.LoadFromDB(nullptr, nullptr, in.database, in.settings->m_learnParam.GetFeatureLength(), QString(), 0,
                            false, since.isValid() ? &since : nullptr, nullptr, QString());
  if (ok) {
    for (auto& [code, list] : rows) {
      // The child's own rows come back from the parent too; left unsynced, they would be sent up
      // again at its next run.
      for (CKRResult& r : list) r.m_nSynced = 1;
    }
    ok = rows.SaveToDB(&inserted, childDatabase(in, c.index), &updated, true);
  }
  CKRLogManager::Write(ok ? KR_LOG_INFO : KR_LOG_ERROR, kSyncContext,
                       QStringLiteral("sync recog data %1：child %2 (update %3, insert %4)")
                           .arg(ok ? QStringLiteral("success") : QStringLiteral("failed"))
                           .arg(c.index + 1)
                           .arg(updated)
                           .arg(inserted));
  return ok;
}

// Sends the files of every terminal the parent holds, including those the other children have just
// delivered.
bool parentSampleFilesToChild(Child& c) {
  c.handOver = clock().now();
  FolderCopyOptions o;
  o.newerOnly = o.topLevelOnly = true;
  o.pattern = QStringLiteral("RecogItem_*_*.csv");
  return CopyFolder(CKRUtility::GetRecogDataDir(), c.folder + KR_DIR_RECOG_DATA, logged(o)).ok();
}

// Runs the children check; false (with the result filled) when it fails.
bool checkChildren(const SyncInputs& in, std::vector<int>& pathOk, SyncResult& result) {
  std::vector<int> hostOk;
  const bool verdict =
      in.checkChildren ? in.checkChildren(pathOk, hostOk) : in.settings->CheckChildTerminals(pathOk, hostOk);
  if (!verdict) {
    result.checkFailed = true;
    result.errorText = QStringLiteral("子機の接続を確認できませんでした。");
  }
  return verdict;
}

// The common start of both runs: the logs pruned, then the children
// checked. False when the run ends here: not a parent or no child (done, five
// steps for no child), or a failed check.
bool begin(const SyncInputs& in, ProgressSteps& steps, SyncResult& result, std::vector<Child>& children) {
  const CKRSettings& s = *in.settings;
  // Stands before the parent test, so the logs are pruned on a terminal without children too.
  PruneDayLogs(CKRUtility::GetLogSyncParentDir(), s.MAX_LOG_SIZE);
  if (!s.IS_PARENT || s.CHILD_COUNT <= 0) {
    if (s.IS_PARENT) steps.Step(5);
    // Tells the early ends apart for the caller: ok is true when there was nothing to do and stays
    // false after a failed check.
    result.ok = true;
    return false;
  }
  std::vector<int> pathOk;
  if (!checkChildren(in, pathOk, result)) return false;
  children = childrenOf(s, pathOk);
  return true;
}

}  // namespace

SyncResult SyncChildren(const SyncInputs& in) {
  KRLogScope scope(KR_LOG_INFO, kSyncContext);
  CKRSettings& s = *in.settings;
  SyncResult result;
  ProgressSteps steps(in.progress);
  std::vector<Child> children;
  if (!begin(in, steps, result, children)) return result;

  // With link type MVPOS no child gets master or pictures, whatever the sync bits say.
  const bool master = (s.SYNC_TYPE & 1) && !s.IsLinkTypeMVPOS();
  if (master) {
    for (Child& c : children) {
      if (!c.takes(1)) continue;
      const bool ok = itemMasterToChild(in, c);
      c.ok = c.ok && ok;
      logStep(kSyncContext, QStringLiteral("sync item master %1：parent to child %2"), ok, c.index + 1);
    }
  }
  // Outside the condition, so the progress still reaches five when a step is switched off.
  steps.Step();
  if (master) {
    for (Child& c : children) {
      if (!c.takes(1)) continue;
      const bool ok = mirrorToChild(CKRUtility::GetItemImagesDir(), c, KR_DIR_ITEM_IMAGES);
      // The result is folded in after the call, so a child whose master failed still gets its
      // pictures.
      c.ok = c.ok && ok;
      logStep(kSyncContext, QStringLiteral("sync item images %1：parent to child %2"), ok, c.index + 1);
    }
  }
  steps.Step();
  if (s.SYNC_TYPE & 2) {
    // Two loops, not one: all children deliver first, so child 1 receives child 2's new samples in
    // this same run instead of the next.
    for (Child& c : children) {
      if (!c.takes(2)) continue;
      const bool ok = s.DB_USED ? childRowsToParent(in, c, nullptr, nullptr, kSyncContext) : childSampleFilesToParent(c);
      // The database branch has already written its own log line.
      if (!s.DB_USED) logStep(kSyncContext, QStringLiteral("load recog data %1：child %2 → parent"), ok, c.index + 1);
      c.ok = c.ok && ok;
    }
    for (Child& c : children) {
      if (!c.takes(2)) continue;
      if (s.DB_USED) {
        // The call must stand left of &&; the other way round, a child that had failed earlier
        // would get no rows.
        c.ok = parentRowsToChild(in, c) && c.ok;
      } else {
        // Not counted: the child keeps its own samples either way.
        logStep(kSyncContext, QStringLiteral("sync recog data %1：parent to child %2"), parentSampleFilesToChild(c),
                c.index + 1);
      }
    }
  }
  steps.Step();
  if (s.SYNC_TYPE & 4) {
    for (Child& c : children) {
      if (!c.takes(4)) continue;
      // Logged but not folded into c.ok: a failed mirror here does not hold back the hand-over.
      logStep(kSyncContext, QStringLiteral("sync shape match files %1：parent to child %2"),
              mirrorToChild(CKRUtility::GetShapeMatchDir(), c, KR_DIR_SHAPE_MATCH), c.index + 1);
    }
  }
  steps.Step();

  const QDateTime now = clock().now();
  for (Child& c : children) {
    if (!c.ok) {
      // A child whose folder check did not pass is not listed, since no step was tried for it.
      if (c.taking) result.failedChildren.push_back(c.index + 1);
      continue;
    }
    const QString start = c.folder + KR_DIR_LINK + u'/' + KR_FILE_LINK_START;
    // The old file goes first, so that a failed write does not leave an earlier run's start file
    // standing as a new hand-over.
    QFile::remove(start);
    QDir().mkpath(c.folder + KR_DIR_LINK);
    QString error;
    const bool created = writeFileDurably(start, QByteArray(), {}, &error);
    logStep(kSyncContext, QStringLiteral("create sync-finish file %1：child %2"), created, c.index + 1);
    if (!created) {
      result.errorText = error;
      result.failedChildren.push_back(c.index + 1);
      continue;
    }
    while (s.CHILD_LAST_RECOG_SYNC_DATE.size() <= c.index) s.CHILD_LAST_RECOG_SYNC_DATE.append(QString());
    // The list was padded with empty dates up to this index: for child 3 with one stored date, two
    // are appended and index 2 is set. An empty date later means all rows.
    s.CHILD_LAST_RECOG_SYNC_DATE[c.index] = (c.handOver.isValid() ? c.handOver : now).toString(kTimeFormat);
    result.handedOver.push_back(c.index + 1);
  }
  // Moves on even when some children failed; what a child is sent depends on its own date.
  if (s.SYNC_TYPE & 2) s.LAST_RECOG_SYNC_DATE = now.toString(kTimeFormat);
  s.SaveSync();
  steps.Step();
  // Means that the run reached its end, not that every child succeeded; callers have to read
  // failedChildren and errorText as well.
  result.ok = true;
  return result;
}

// The dates limit the database load only; in the file case the child's newer sample files come
// over whatever their day.
SyncResult GatherChildData(const SyncInputs& in, const QDate& from, const QDate& to) {
  KRLogScope scope(KR_LOG_INFO, kGatherContext);
  const CKRSettings& s = *in.settings;
  SyncResult result;
  ProgressSteps steps(in.progress);
  std::vector<Child> children;
  if (!begin(in, steps, result, children)) return result;
  if (s.SYNC_TYPE & 2) {
    const QDateTime first(from, QTime(0, 0));
    const QDateTime last(to, QTime(0, 0));
    for (Child& c : children) {
      if (!c.takes(2)) continue;
      bool ok;
      if (s.DB_USED) {
        ok = childRowsToParent(in, c, &first, &last, kGatherContext);
      } else {
        ok = childSampleFilesToParent(c);
        logStep(kGatherContext, QStringLiteral("load recog data %1：child %2 → parent"), ok, c.index + 1);
      }
      // Fetched even when the samples failed; the child is listed once, whichever of the two went
      // wrong.
      const bool images = childRegionImagesToParent(c);
      logStep(kGatherContext, QStringLiteral("load recog item images %1：child %2 → parent"), images, c.index + 1);
      if (!ok || !images) result.failedChildren.push_back(c.index + 1);
    }
  }
  steps.Step();
  result.ok = true;
  return result;
}

}  // namespace mv
