// The sample archive and the table MV_RECOG_ITEM_FEATURE: the filtered query
// that fills the archive, and the writers that update or insert its rows.

#include "model/kr_database.h"
#include "model/recog_statements.h"
#include "model/result_list_map.h"

#include "foundation/log_manager.h"
#include "platform/clock.h"

#include <QSqlQuery>
#include <QVariant>

#include <functional>
#include <vector>

namespace {

// One filter of the sample query: its condition and how its value is bound.
struct Filter {
  QString sql;
  std::function<void(KRDbBinder&)> bind;
};

qint64 localMidnight(const QDate& date) { return KRWallSeconds(date, QTime(0, 0)); }

QString selectColumns(int featureCount) {
  // Times come as wall seconds (see KRDbSql::Seconds).
  QString sql = QStringLiteral("SELECT FEATURE.TERMINAL_CODE, ") + KRDbSql::Seconds(QStringLiteral("FEATURE.RECOG_DATETIME")) +
                QStringLiteral(", FEATURE.RECOG_NUMBER, FEATURE.RECOG_ITEM_NUMBER, FEATURE.DATA_TYPE,"
                               " FEATURE.RECOG_SUB_NUMBER, FEATURE.ITEM_CODE, FEATURE.RANK, FEATURE.SIMILARITY");
  for (int i = 1; i <= featureCount; ++i) sql += QStringLiteral(", FEATURE.FEATURE_%1").arg(i);
  sql += QStringLiteral(", FEATURE.IS_SYNCED, ") + KRDbSql::Seconds(QStringLiteral("FEATURE.REGIST_DATETIME")) +
         QStringLiteral(", ") + KRDbSql::Seconds(QStringLiteral("FEATURE.UPDATE_DATETIME"));
  return sql;
}

}  // namespace

bool CKRResultListMap::LoadFromDB(const QDateTime* recogFrom, const QDateTime* recogTo, const KRDatabase& database,
                                  int featureCount, const QString& terminalCode, int daysBack, bool onlyUnsynced,
                                  const QDateTime* updateFrom, const QDateTime* updateTo, const QString& itemCode) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CKRResultListMap::LoadFromDB"));
  if (!database.HasConnectionSettings()) return false;
  if (featureCount < 0) featureCount = 0;

  std::vector<Filter> filters;
  if (daysBack > 0) {
    const qint64 from = localMidnight(mv::clock().now().date().addDays(-daysBack));
    filters.push_back({QStringLiteral("FEATURE.RECOG_DATETIME >= ") + KRDbSql::Timestamp,
                       [from](KRDbBinder& b) { b.Time(from); }});
  }
  if (onlyUnsynced) {
    filters.push_back({QStringLiteral("FEATURE.IS_SYNCED = ") + KRDbSql::Int, [](KRDbBinder& b) { b.Int(0); }});
  }
  if (!terminalCode.isEmpty()) {
    filters.push_back({QStringLiteral("FEATURE.TERMINAL_CODE = ") + KRDbSql::Text,
                       [terminalCode](KRDbBinder& b) { b.Text(terminalCode); }});
  }
  // Whole days: from midnight of the first day up to, not including, midnight
  // after the last.
  if (recogFrom != nullptr && recogFrom->isValid()) {
    const qint64 from = localMidnight(recogFrom->toLocalTime().date());
    filters.push_back({QStringLiteral("FEATURE.RECOG_DATETIME >= ") + KRDbSql::Timestamp,
                       [from](KRDbBinder& b) { b.Time(from); }});
  }
  if (recogTo != nullptr && recogTo->isValid()) {
    const qint64 to = localMidnight(recogTo->toLocalTime().date().addDays(1));
    filters.push_back({QStringLiteral("FEATURE.RECOG_DATETIME < ") + KRDbSql::Timestamp,
                       [to](KRDbBinder& b) { b.Time(to); }});
  }
  if (updateFrom != nullptr && updateFrom->isValid()) {
    const qint64 from = KRWallFromDateTime(*updateFrom);
    filters.push_back({QStringLiteral("FEATURE.UPDATE_DATETIME >= ") + KRDbSql::Timestamp,
                       [from](KRDbBinder& b) { b.Time(from); }});
  }
  if (updateTo != nullptr && updateTo->isValid()) {
    const qint64 to = KRWallFromDateTime(*updateTo);
    filters.push_back({QStringLiteral("FEATURE.UPDATE_DATETIME <= ") + KRDbSql::Timestamp,
                       [to](KRDbBinder& b) { b.Time(to); }});
  }
  if (!itemCode.isEmpty()) {
    filters.push_back({QStringLiteral("FEATURE.ITEM_CODE = ") + KRDbSql::Text,
                       [itemCode](KRDbBinder& b) { b.Text(itemCode); }});
  }
  // No join with MV_ITEM: an outer join that selects nothing of it cannot
  // narrow the rows, only repeat them if the item table held a code twice.
  QString from = QStringLiteral(" FROM MV_RECOG_ITEM_FEATURE FEATURE WHERE 1 = 1");
  for (const Filter& f : filters) from += QStringLiteral(" AND ") + f.sql;

  KRDbSession session(database);
  auto run = [&](QSqlQuery& query, const QString& sql) {
    if (!session.Prepare(query, sql)) return false;
    KRDbBinder b(session, query);
    for (const Filter& f : filters) f.bind(b);
    return b.Ok() && session.Exec(query);
  };

  bool ok = session.Open() && session.Begin();
  bool stopped = false;
  long long total = -1;  // unknown without a usable bar: no count needed
  const bool withBar = m_pProgress != nullptr && m_pProgress->usable();
  if (ok && withBar) {
    QSqlQuery count;
    ok = run(count, QStringLiteral("SELECT COUNT(*) AS CNT") + from) && count.next();
    if (ok) total = count.value(0).toLongLong();
    count.finish();
  }
  mv::ProgressRun progress(m_pProgress, m_nProgressSpan, total < 0 ? 0 : total);
  if (ok && total != 0) {
    QSqlQuery rows;
    // Newest first. The descending index on the recognition time delivers
    // the rows in this order without a sort.
    ok = run(rows, selectColumns(featureCount) + from + QStringLiteral(" ORDER BY FEATURE.RECOG_DATETIME DESC"));
    const int featureBase = 9;
    const int tail = featureBase + featureCount;
    // The list of the previous row, by its key (a list edited by its owner
    // may hold other codes).
    iterator last = end();
    while (ok && rows.next()) {
      CKRResult r;
      r.m_strTerminalCode = rows.value(0).toString();
      r.m_strRecogDateTime = KRFormatRecogDateTime(rows.value(1).toLongLong());
      r.m_nRecogNumber = rows.value(2).toInt();
      r.m_nItemNumber = rows.value(3).toInt();
      r.m_nDataType = rows.value(4).toInt();
      r.m_nSubNumber = rows.value(5).toInt();
      r.m_resultData.m_strItemCode = rows.value(6).toString();
      r.m_nRank = rows.value(7).toInt();
      // A NULL real reads as 0, like a missing value in a sample file.
      r.m_resultData.m_dDistance = rows.value(8).toDouble();
      r.m_arrFeature.resize(static_cast<size_t>(featureCount));
      for (int i = 0; i < featureCount; ++i) r.m_arrFeature[i] = rows.value(featureBase + i).toDouble();
      r.m_nSynced = rows.value(tail).toInt();
      // An unset (NULL) time reads as 0, unset.
      const QVariant regist = rows.value(tail + 1);
      const QVariant update = rows.value(tail + 2);
      r.m_tRegist = regist.isNull() ? 0 : KREpochFromWall(regist.toLongLong());
      r.m_tUpdate = update.isNull() ? 0 : KREpochFromWall(update.toLongLong());
      if (last == end() || last->first != r.m_resultData.m_strItemCode) {
        last = try_emplace(r.m_resultData.m_strItemCode).first;
      }
      last->second.push_back(std::move(r));
      progress.step();
      if (stopRequested()) {
        stopped = true;
        break;
      }
    }
    ok = ok && (stopped || session.FetchEnded(rows));
    rows.finish();
  }
  ok = ok && session.Commit();
  if (!ok) m_strError = session.LastError();
  session.Close();
  progress.finish();
  return ok && !stopped;
}

namespace {

enum class WriteMode { SaveOrInsert, UpdateOnly };

}  // namespace

// The writers share one loop: SaveToDB asks whether each row exists and
// updates or inserts it, UpdateDB only updates.
static bool writeArchive(CKRResultListMap& map, const KRDatabase& database, bool perRow, WriteMode mode,
                         int* inserted, int* updated, const std::function<bool()>& stopRequested) {
  const QString context = mode == WriteMode::SaveOrInsert ? QStringLiteral("CKRResultListMap::SaveToDB")
                                                          : QStringLiteral("CKRResultListMap::UpdateDB");
  KRLogScope scope(KR_LOG_DEBUG, context);
  if (!database.HasConnectionSettings()) return false;
  const int total = map.GetResultCount();
  mv::ProgressRun progress(map.m_pProgress, map.m_nProgressSpan, total);
  int nInserted = 0;
  int nUpdated = 0;
  bool ok = true;
  QString firstError;
  auto noteFailure = [&](const QString& text) {
    if (firstError.isEmpty()) firstError = text;
    ok = false;
  };

  if (total > 0) {
    KRDbSession session(database);
    KRRecogStatements statements(session);
    if (!session.Open() || (!perRow && !session.Begin())) {
      map.m_strError = session.LastError();
      return false;
    }
    // Rows written in the shared transaction, counted once it commits.
    int pendingInserted = 0;
    int pendingUpdated = 0;
    for (auto& [code, list] : map) {
      for (CKRResult& r : list) {
        if (perRow && !session.Begin()) {
          noteFailure(session.LastError());
        } else {
          bool exists = true;
          bool isInsert = false;
          bool written = false;
          // A result whose existence question fails is left alone.
          if (mode == WriteMode::UpdateOnly || r.ExistsRecogItemFeature(statements, exists)) {
            isInsert = !exists;
            written = exists ? r.UpdateRecogItemFeature(statements, true) : r.InsertRecogItemFeature(statements);
          }
          if (!written) noteFailure(r.m_strDbError.isEmpty() ? KR_DB_GENERIC_ERROR : r.m_strDbError);
          if (perRow) {
            if (!written) {
              session.Rollback();
            } else if (session.Commit()) {
              (isInsert ? nInserted : nUpdated)++;
            } else {
              noteFailure(session.LastError());
            }
          } else if (written) {
            (isInsert ? pendingInserted : pendingUpdated)++;
          }
        }
        progress.step();
        if (stopRequested()) {
          // Nothing of the open transaction is kept; the connection closes.
          session.Close();
          CKRLogManager::Write(KR_LOG_INFO, context, QStringLiteral("stopped"));
          return false;
        }
      }
    }
    if (!perRow) {
      if (session.Commit()) {
        nInserted = pendingInserted;
        nUpdated = pendingUpdated;
      } else {
        noteFailure(session.LastError());
      }
    }
    session.Close();
  }
  if (!ok) {
    map.m_strError = firstError.isEmpty() ? KR_DB_GENERIC_ERROR : firstError;
    CKRLogManager::Write(KR_LOG_ERROR, context,
                         QStringLiteral("%1 of %2 results not written: %3")
                             .arg(total - nInserted - nUpdated)
                             .arg(total)
                             .arg(map.m_strError));
  }
  if (inserted != nullptr) *inserted = nInserted;
  if (updated != nullptr) *updated = nUpdated;
  progress.finish();
  return ok;
}

bool CKRResultListMap::SaveToDB(int* inserted, const KRDatabase& database, int* updated, bool perRow) {
  return writeArchive(*this, database, perRow, WriteMode::SaveOrInsert, inserted, updated,
                      [this] { return stopRequested(); });
}

bool CKRResultListMap::UpdateDB(const KRDatabase& database, int* updated, bool perRow) {
  return writeArchive(*this, database, perRow, WriteMode::UpdateOnly, nullptr, updated,
                      [this] { return stopRequested(); });
}
