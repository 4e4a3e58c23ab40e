/*
 * Deletes recognition data that is too old or too numerous, and prunes dated run folders and
 * backup generations. The three DeleteOld functions take their cut-offs from the clock and run
 * their work inside guarded, which logs failures and stops exceptions. DeleteOldRecogData works on
 * database rows or on sample files depending on DB_USED, by age first and then by count per item.
 * Folder and file deletions first test the name for its dated form, since the comparisons that
 * follow rely on fixed-width digits.
 */
#include "housekeeping/cleanup.h"

#include "housekeeping/progress_steps.h"
#include "housekeeping/sample_rewrite.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "model/kr_database.h"
#include "model/progress.h"
#include "platform/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace mv {
namespace {

// True for an empty text as well, so callers check the length too. Only the ASCII digits pass.
bool allDigits(QStringView text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Runs a clean-up body, turning an escaping exception into the error text.
bool guarded(const QString& context, QString* error, const std::function<bool(QString&)>& body) {
  QString text;
  bool ok = false;
  try {
    ok = body(text);
  } catch (...) {
    // An exception replaces whatever text the body had already written.
    text = KR_DB_GENERIC_ERROR;
    ok = false;
  }
  if (!ok) {
    CKRLogManager::Write(KR_LOG_ERROR, context, text);
    if (error) *error = text;
  }
  return ok;
}

// Sample or candidate files whose day part is below cutoff.
void deleteOldDayFiles(const QStringList& files, int cutoff) {
  for (const QString& path : files) {
    const QString base = QFileInfo(path).completeBaseName();
    // The last underscore is used because the part before it may contain others:
    // "RecogItem_T_2_20231201" still gives "20231201".
    const qsizetype cut = base.lastIndexOf(u'_');
    if (cut < 0) continue;
    const QString day = base.mid(cut + 1);
    if (!IsDayName(day) || day.toInt() >= cutoff) continue;
    // A file that cannot be removed is logged and passed over; it neither stops the loop nor fails
    // the phase.
    if (!QFile::remove(path)) {
      CKRLogManager::Write(KR_LOG_WARNING, QStringLiteral("CKRClientDoc::InitDocDeleteRecogData"),
                           QStringLiteral("cannot delete %1").arg(path));
    }
  }
}

// The sample rows of each item beyond its newest `keep` (by recognition
// time, then recognition number, then item number, as the database trims
// them), whatever terminal wrote them, removed from the sample files. Only
// the keys are held, file by file, so the whole archive is never in memory.
bool trimSampleFilesPerItem(const QStringList& files, int keep, int& count, QString& error) {
  struct Row {
    SampleRowKey key;
    int file;
  };
  std::map<QString, std::vector<Row>> byItem;
  // All files are read before the first one is rewritten, so a read failure returns with every
  // file unchanged.
  for (int f = 0; f < files.size(); ++f) {
    SampleFileLines lines;
    if (!ReadSampleFileLines(files[f], lines, &error)) {
      error = QStringLiteral("識別結果の読み込みに失敗しました。%1\n").arg(files[f]) + error;
      return false;
    }
    for (const QString& line : lines.rows) {
      Row row{{}, f};
      // A row whose key cannot be parsed is neither counted towards the limit nor put up for
      // removal.
      if (ParseSampleRowKey(line, row.key)) byItem[row.key.itemCode].push_back(std::move(row));
    }
  }
  // A multiset holds a key once per surplus row, so repeated keys within one file are not merged
  // into one.
  std::map<int, std::multiset<SampleRowKey>> surplus;  // by file
  for (auto& [item, rows] : byItem) {
    if (rows.size() <= static_cast<size_t>(keep)) continue;
    // The operands are swapped to sort newest first. Terminal code and sub-number come last, to
    // give rows that tie on the other three fields a fixed order.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
      return std::tie(b.key.recogDateTime, b.key.recogNumber, b.key.itemNumber, b.key.terminalCode, b.key.subNumber) <
             std::tie(a.key.recogDateTime, a.key.recogNumber, a.key.itemNumber, a.key.terminalCode, a.key.subNumber);
    });
    for (size_t i = static_cast<size_t>(keep); i < rows.size(); ++i) surplus[rows[i].file].insert(rows[i].key);
  }
  // Files are rewritten one after another without a common rollback: if one fails, those before it
  // stay trimmed.
  for (const auto& [f, keys] : surplus) {
    const RewriteResult r = RewriteSampleFile(files[f], keys);
    if (!r.ok()) {
      error = QStringLiteral("識別結果の保存に失敗しました。%1\n").arg(files[f]) + r.detail;
      return false;
    }
    count += r.removed;
  }
  return true;
}

bool execCount(KRDbSession& session, const QString& sql, const std::function<void(KRDbBinder&)>& bind, int& count) {
  QSqlQuery q;
  if (!session.Prepare(q, sql)) return false;
  KRDbBinder binder(session, q);
  bind(binder);
  if (!binder.Ok() || !session.Exec(q)) return false;
  // numRowsAffected is -1 when the number is unknown, which must not lower the total. The count is
  // added to, so several deletions can share one total.
  count += std::max(q.numRowsAffected(), 0);
  return true;
}

// The rows of each item beyond its newest `keep` (by recognition time, then
// recognition number, then item number), found with one window query and
// deleted by key.
bool trimPerItem(KRDbSession& session, int keep, int& count) {
  // Row number 1 is the newest row of its item, so with keep 300 an item of 305 rows yields
  // numbers 301 to 305. The time is read as a qint64, the type in which it is bound again for the
  // deletion.
  const QString select = QStringLiteral(
      "SELECT TERMINAL_CODE, %1, RECOG_NUMBER, RECOG_ITEM_NUMBER, RECOG_SUB_NUMBER FROM ("
      "SELECT TERMINAL_CODE, RECOG_DATETIME, RECOG_NUMBER, RECOG_ITEM_NUMBER, RECOG_SUB_NUMBER, "
      "ROW_NUMBER() OVER (PARTITION BY ITEM_CODE ORDER BY RECOG_DATETIME DESC, RECOG_NUMBER DESC, "
      "RECOG_ITEM_NUMBER DESC) AS RN FROM MV_RECOG_ITEM_FEATURE) AS RANKED WHERE RN > %2")
                             .arg(KRDbSql::Seconds(QStringLiteral("RECOG_DATETIME")), KRDbSql::Int);
  struct Key {
    QString terminal;
    qint64 time;
    int number, item, sub;
  };
  // The keys are collected completely and the select goes out of scope before the delete is
  // prepared, so no rows are removed under an open cursor.
  std::vector<Key> keys;
  {
    QSqlQuery q;
    if (!session.Prepare(q, select)) return false;
    KRDbBinder binder(session, q);
    binder.Int(keep);
    if (!binder.Ok() || !session.Exec(q)) return false;
    while (q.next()) {
      keys.push_back({q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toInt(), q.value(3).toInt(),
                      q.value(4).toInt()});
    }
    // next() returns false on an error as well as at the end, so a broken fetch must be told apart
    // before anything is deleted from a partial list.
    if (!session.FetchEnded(q)) return false;
  }
  if (keys.empty()) return true;
  // arg replaces every occurrence of a marker, so %3 supplies the placeholder for all three
  // integers. The values below are bound in the order of the columns here.
  const QString del = QStringLiteral(
                          "DELETE FROM MV_RECOG_ITEM_FEATURE WHERE TERMINAL_CODE = %1 AND RECOG_DATETIME = %2 AND "
                          "RECOG_NUMBER = %3 AND RECOG_ITEM_NUMBER = %3 AND RECOG_SUB_NUMBER = %3")
                          .arg(KRDbSql::Text, KRDbSql::Timestamp, KRDbSql::Int);
  QSqlQuery q;
  if (!session.Prepare(q, del)) return false;
  for (const Key& k : keys) {
    KRDbBinder binder(session, q);
    binder.Text(k.terminal).Time(k.time).Int(k.number).Int(k.item).Int(k.sub);
    if (!binder.Ok() || !session.Exec(q)) return false;
    count += std::max(q.numRowsAffected(), 0);
  }
  return true;
}

bool featurePhaseDb(const CKRSettings& s, const KRDatabase& database, QString& error) {
  KRDbSession session(database);
  int count = 0;
  // The chain stops at the first failure, so Commit is reached only when both deletions succeeded.
  // The age limit goes first, leaving the per-item limit to rank just the rows that remain.
  const bool ok = session.Open() && session.Begin() && [&] {
    if (s.RECOG_ITEM_BACKUP_DAYS > 0) {
      // With 90 days on 2 March 2024 the cut is midnight of 4 December 2023; a row of exactly that
      // time stays.
      const qint64 cut = KRWallFromDateTime(CleanupCutoffTime(clock().now(), s.RECOG_ITEM_BACKUP_DAYS));
      if (!execCount(session,
                     QStringLiteral("DELETE FROM MV_RECOG_ITEM_FEATURE WHERE RECOG_DATETIME < ") + KRDbSql::Timestamp,
                     [&](KRDbBinder& b) { b.Time(cut); }, count)) {
        return false;
      }
    }
    return s.RECOG_ITEM_BACKUP_DATA_COUNT <= 0 || trimPerItem(session, s.RECOG_ITEM_BACKUP_DATA_COUNT, count);
  }() && session.Commit();
  if (!ok) {
    error = session.LastError();
    return false;  // the session rolls back what it did
  }
  CKRLogManager::Write(KR_LOG_INFO, QStringLiteral("CKRClientDoc::InitDocDeleteRecogData"),
                       QStringLiteral("deleted recog item feature record. %1 rows").arg(count));
  return true;
}

bool candidatePhaseDb(const CKRSettings& s, const KRDatabase& database, QString& error) {
  KRDbSession session(database);
  int count = 0;
  const bool ok = session.Open() && session.Begin() && [&] {
    // With no age limit the transaction is still opened and committed, and the log reports 0 rows.
    if (s.RECOG_CANDIDATE_BACKUP_DAYS <= 0) return true;
    const qint64 cut = KRWallFromDateTime(CleanupCutoffTime(clock().now(), s.RECOG_CANDIDATE_BACKUP_DAYS));
    return execCount(session,
                     QStringLiteral("DELETE FROM MV_RECOG_ITEM_CANDIDATE WHERE RECOG_DATETIME < ") + KRDbSql::Timestamp,
                     [&](KRDbBinder& b) { b.Time(cut); }, count);
  }() && session.Commit();
  if (!ok) {
    error = session.LastError();
    return false;
  }
  CKRLogManager::Write(KR_LOG_INFO, QStringLiteral("CKRClientDoc::InitDocDeleteRecogData"),
                       QStringLiteral("deleted recog item candidate record. %1 rows").arg(count));
  return true;
}

}  // namespace

// Tests the form, not the calendar: "20241399" passes too. Eight digits always fit an int, which
// the toInt calls on such names rely on.
bool IsDayName(const QString& name) { return name.size() == 8 && allDigits(name); }

bool IsDayFolderName(const QString& name) {
  // 13 is the eight digits plus the five characters of "-Mask".
  return IsDayName(name) || (name.size() == 13 && name.endsWith(QLatin1String("-Mask")) && IsDayName(name.left(8)));
}

bool IsStampName(const QString& name) {
  // The length is tested first, which makes the access to name[8] valid and leaves exactly six
  // digits after the hyphen.
  return name.size() == 15 && name[8] == u'-' && allDigits(QStringView(name).left(8)) &&
         allDigits(QStringView(name).mid(9));
}

int CleanupCutoffNumber(const QDateTime& now, int days) {
  const QDate d = now.date().addDays(-days);
  // Year, month and day are weighted so that numeric order is date order. Three days before 2
  // March 2024 is 28 February, giving 20240228.
  return d.year() * 10000 + d.month() * 100 + d.day();
}

QDateTime CleanupCutoffTime(const QDateTime& now, int days) {
  // For 3 days on 2 January 2024 this is 31 December 2023 at midnight, where CleanupCutoffNumber
  // gives 20231230.
  return QDateTime(now.date().addDays(-(days - 1)), QTime(0, 0));
}

int SweepDayFolders(const QString& folder, int cutoff) {
  QStringList subDirs;
  if (!CKRUtility::GetSubDirs(subDirs, folder)) return 0;
  QStringList doomed;
  for (const QString& dir : subDirs) {
    const QString name = QFileInfo(dir).fileName();
    // The first eight characters serve both forms, so "20231229-Mask" is judged by the same number
    // as "20231229" and goes at the same cut-off.
    if (IsDayFolderName(name) && name.left(8).toInt() < cutoff) doomed << dir;
  }
  int deleted = 0;
  for (const QString& dir : doomed) {
    // The last argument is false here but true for the run folders and generations below, which
    // are deleted with their sub-folders. A folder that could not be deleted is not counted.
    if (CKRUtility::DeleteDir(dir, true, false)) ++deleted;
  }
  return deleted;
}

bool DeleteOldRecogImages(const CKRSettings& settings, ProgressSink* progress, QString* error) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CKRClientDoc::InitDocDeleteRecogImage"));
  ProgressSteps step(progress);
  const bool ok = guarded(QStringLiteral("CKRClientDoc::InitDocDeleteRecogImage"), error, [&](QString&) {
    // One cut-off serves all three folders, so a change of date during the sweep cannot treat them
    // differently. The sweeps' counts are not used: a folder that stays behind does not make the
    // result false, an exception does.
    const int cutoff = CleanupCutoffNumber(clock().now(), settings.RECOG_IMAGES_BACKUP_DAYS);
    SweepDayFolders(CKRUtility::GetRecogImagesDir(), cutoff);
    SweepDayFolders(CKRUtility::GetRecogImagesTmpDir(), cutoff);
    SweepDayFolders(CKRUtility::GetRecogItemImagesDir(), cutoff);
    return true;
  });
  if (ok) step.Step();
  return ok;
}

bool DeleteOldCheckoutData(const CKRSettings& settings, ProgressSink* progress, QString* error) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CKRClientDoc::InitDocDeleteCheckoutData"));
  ProgressSteps step(progress);
  const bool ok = guarded(QStringLiteral("CKRClientDoc::InitDocDeleteCheckoutData"), error, [&](QString&) {
    SweepDayFolders(CKRUtility::GetRecogCheckOutDir(),
                    CleanupCutoffNumber(clock().now(), settings.RECOG_CHECKOUT_BACKUP_DAYS));
    return true;
  });
  // The bar moves after a successful sweep and stays where it was when guarded reports a failure.
  if (ok) step.Step();
  return ok;
}

bool DeleteOldRecogData(const CKRSettings& settings, const KRDatabase& database, ProgressSink* progress,
                        QString* error) {
  const QString context = QStringLiteral("CKRClientDoc::InitDocDeleteRecogData");
  KRLogScope scope(KR_LOG_DEBUG, context);
  ProgressSteps step(progress);
  QString firstError;
  // Runs one phase and keeps the text of the first failure for the caller. Later failures are
  // still logged by guarded, and a failing phase does not keep the next from running.
  auto phase = [&](const std::function<bool(QString&)>& body) {
    QString text;
    if (!guarded(context, &text, body) && firstError.isEmpty()) firstError = text;
  };
  phase([&](QString& text) {
    if (settings.DB_USED) return featurePhaseDb(settings, database, text);
    // Zero or less switches this limit off, and likewise the count and candidate limits below.
    if (settings.RECOG_ITEM_BACKUP_DAYS > 0) {
      QStringList files;
      CKRUtility::FindRecogItemFiles(files, QString(), QString());
      deleteOldDayFiles(files, CleanupCutoffNumber(clock().now(), settings.RECOG_ITEM_BACKUP_DAYS));
    }
    if (settings.RECOG_ITEM_BACKUP_DATA_COUNT > 0) {
      // The per-item limit holds for sample files too, applied where the
      // database applies it.
      QStringList files;
      // The list is fetched anew because the age limit above may have deleted some of the files.
      CKRUtility::FindRecogItemFiles(files, QString(), QString());
      int count = 0;
      if (!trimSampleFilesPerItem(files, settings.RECOG_ITEM_BACKUP_DATA_COUNT, count, text)) return false;
      if (count > 0) {
        CKRLogManager::Write(KR_LOG_INFO, context,
                             QStringLiteral("deleted %1 samples beyond the newest %2 of their items")
                                 .arg(count)
                                 .arg(settings.RECOG_ITEM_BACKUP_DATA_COUNT));
      }
    }
    return true;
  });
  // Type 0 skips the candidate phase altogether, so existing candidate rows and files stay
  // whatever their age.
  if (settings.RECOG_CANDIDATE_TYPE != 0) {
    phase([&](QString& text) {
      if (settings.DB_USED) return candidatePhaseDb(settings, database, text);
      if (settings.RECOG_CANDIDATE_BACKUP_DAYS > 0) {
        QStringList files;
        CKRUtility::FindRecogCandidateFiles(files, QString(), QString());
        deleteOldDayFiles(files, CleanupCutoffNumber(clock().now(), settings.RECOG_CANDIDATE_BACKUP_DAYS));
      }
      return true;
    });
  }
  // The bar moves on whatever the phases did, as both callers count one step.
  step.Step();
  if (!firstError.isEmpty()) {
    if (error) *error = firstError;
    return false;
  }
  return true;
}

bool KeepNewestFolders(const QString& folder, int keep) {
  if (!CKRUtility::IsDirExist(folder)) return false;
  QStringList subDirs;
  CKRUtility::GetSubDirs(subDirs, folder);
  QStringList runs;
  for (const QString& dir : subDirs) {
    if (IsStampName(QFileInfo(dir).fileName())) runs << dir;
  }
  if (runs.size() <= keep) return true;
  // The paths share one parent and the stamps have a fixed width, so descending text order is
  // newest first.
  std::sort(runs.begin(), runs.end(), std::greater<QString>());
  // A keep of zero or less deletes all run folders, whereas PruneDayGenerations deletes nothing
  // then.
  for (qsizetype i = std::max(keep, 0); i < runs.size(); ++i) CKRUtility::DeleteDir(runs[i], true, true);
  return true;
}

int PruneDayGenerations(const QString& location, int keep, const QString& alsoKeep) {
  if (keep < 1) return 0;
  QStringList subDirs;
  if (!CKRUtility::GetSubDirs(subDirs, location)) return 0;
  QStringList days;
  for (const QString& dir : subDirs) {
    const QString name = QFileInfo(dir).fileName();
    // The spared folder never enters the list, so no later step can delete it.
    if (IsDayName(name) && name != alsoKeep) days << dir;
  }
  std::sort(days.begin(), days.end(), std::greater<QString>());
  // The spared folder counts towards the kept ones when it is among them.
  if (!alsoKeep.isEmpty() && QFileInfo(location + u'/' + alsoKeep).isDir()) {
    // Counts the folders newer than the spared one to learn whether it ranks among the newest
    // keep.
    qsizetype newer = 0;
    while (newer < days.size() && QFileInfo(days[newer]).fileName() > alsoKeep) ++newer;
    // With keep 3 and days 03 to 09, sparing 03 finds six newer ones, so 07, 08 and 09 stay beside
    // it. Sparing 09 finds none newer, so it takes one of the three places and two others stay.
    if (newer < keep) --keep;
  }
  int deleted = 0;
  // After the step above keep can be 0, in which case the spared folder is the one day folder
  // left.
  for (qsizetype i = std::max(keep, 0); i < days.size(); ++i) {
    if (CKRUtility::DeleteDir(days[i], true, true)) ++deleted;
  }
  return deleted;
}

}  // namespace mv
