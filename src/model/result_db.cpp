// A recognition result's own rows in MV_RECOG_ITEM_FEATURE and
// MV_RECOG_ITEM_CANDIDATE: insert, candidate insert, update, delete and the
// existence test, each on a statement prepared once per operation.

#include "model/recog_statements.h"
#include "model/result.h"

#include "foundation/log_manager.h"
#include "platform/clock.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

// Shared by the SQL text and the binding loops of the candidate insert, so placeholders and bound
// values stay equal in number.
constexpr int kCandidateColumns = 5;

QString join(const QStringList& parts) { return parts.join(QStringLiteral(", ")); }

QString featureColumn(int i) { return QStringLiteral("FEATURE_%1").arg(i); }

// The multi-argument arg() fills all three %3 places with the integer marker. The resulting order,
// terminal, time, number, item, sub number, is the one bindKey follows.
const QString kKeyCondition = QStringLiteral(
                                  " WHERE TERMINAL_CODE = %1 AND RECOG_DATETIME = %2 AND RECOG_NUMBER = %3"
                                  " AND RECOG_ITEM_NUMBER = %3 AND RECOG_SUB_NUMBER = %3")
                                  .arg(KRDbSql::Text, KRDbSql::Timestamp, KRDbSql::Int);

// "now" for one statement, to the second.
qint64 nowSeconds() { return mv::clock().now().toSecsSinceEpoch(); }

}  // namespace

// ----- KRRecogStatements -----

QString KRRecogStatements::Sql(Kind kind, int featureCount) {
  // Columns and values grow side by side, and the callers bind by position. A column added here
  // needs its value marker at the same place and a matching bind in the CKRResult method that uses
  // the kind.
  QStringList columns;
  QStringList values;
  switch (kind) {
    case Kind::Insert: {
      columns << QStringLiteral("TERMINAL_CODE") << QStringLiteral("RECOG_DATETIME") << QStringLiteral("RECOG_NUMBER")
              << QStringLiteral("RECOG_ITEM_NUMBER") << QStringLiteral("DATA_TYPE")
              << QStringLiteral("RECOG_SUB_NUMBER") << QStringLiteral("ITEM_CODE") << QStringLiteral("RANK")
              << QStringLiteral("SIMILARITY");
      values << KRDbSql::Text << KRDbSql::Timestamp << KRDbSql::Int << KRDbSql::Int << KRDbSql::Int << KRDbSql::Int
             << KRDbSql::Text << KRDbSql::Int << KRDbSql::Real;
      // Feature columns count from 1. An insert with 111 features has 9 leading columns, 111
      // features and 3 trailing ones, 123 in all.
      for (int i = 1; i <= featureCount; ++i) {
        columns << featureColumn(i);
        values << KRDbSql::Real;
      }
      columns << QStringLiteral("IS_SYNCED") << QStringLiteral("REGIST_DATETIME") << QStringLiteral("UPDATE_DATETIME");
      values << KRDbSql::Int << KRDbSql::Timestamp << KRDbSql::Timestamp;
      return QStringLiteral("INSERT INTO MV_RECOG_ITEM_FEATURE (") + join(columns) + QStringLiteral(") VALUES (") +
             join(values) + u')';
    }
    case Kind::InsertCandidate: {
      columns << QStringLiteral("TERMINAL_CODE") << QStringLiteral("RECOG_DATETIME") << QStringLiteral("RECOG_NUMBER")
              << QStringLiteral("RECOG_ITEM_NUMBER") << QStringLiteral("DATA_TYPE")
              << QStringLiteral("RECOG_SUB_NUMBER") << QStringLiteral("ITEM_CODE") << QStringLiteral("RANK")
              << QStringLiteral("SIMILARITY");
      values << KRDbSql::Text << KRDbSql::Timestamp << KRDbSql::Int << KRDbSql::Int << KRDbSql::Int << KRDbSql::Int
             << KRDbSql::Text << KRDbSql::Int << KRDbSql::Real;
      // Code and distance alternate, giving 9 + 2 * 5 = 19 columns whatever the number of
      // candidates.
      for (int i = 1; i <= kCandidateColumns; ++i) {
        columns << QStringLiteral("CANDIDATE_%1").arg(i) << QStringLiteral("SIMILARITY_%1").arg(i);
        values << KRDbSql::Text << KRDbSql::Real;
      }
      return QStringLiteral("INSERT INTO MV_RECOG_ITEM_CANDIDATE (") + join(columns) + QStringLiteral(") VALUES (") +
             join(values) + u')';
    }
    case Kind::UpdateKeys:
    case Kind::UpdateFull: {
      QStringList sets;
      // These four assignments are common to both updates and are bound first; the full update
      // adds rank, similarity and features after them, and the key condition comes last.
      sets << QStringLiteral("DATA_TYPE = ") + KRDbSql::Int << QStringLiteral("ITEM_CODE = ") + KRDbSql::Text
           << QStringLiteral("UPDATE_DATETIME = ") + KRDbSql::Timestamp << QStringLiteral("IS_SYNCED = ") + KRDbSql::Int;
      if (kind == Kind::UpdateFull) {
        sets << QStringLiteral("RANK = ") + KRDbSql::Int << QStringLiteral("SIMILARITY = ") + KRDbSql::Real;
        for (int i = 1; i <= featureCount; ++i) sets << featureColumn(i) + QStringLiteral(" = ") + KRDbSql::Real;
      }
      return QStringLiteral("UPDATE MV_RECOG_ITEM_FEATURE SET ") + join(sets) + kKeyCondition;
    }
    case Kind::Delete:
      return QStringLiteral("DELETE FROM MV_RECOG_ITEM_FEATURE") + kKeyCondition;
    case Kind::Exists:
      return QStringLiteral("SELECT TERMINAL_CODE FROM MV_RECOG_ITEM_FEATURE") + kKeyCondition +
             QStringLiteral(" ROWS 1");
  }
  return {};
}

QSqlQuery* KRRecogStatements::Get(Kind kind, int featureCount) {
  // Only these two kinds have feature columns in their SQL. For the others the count is set to 0,
  // so results with 3 and with 111 features share one prepared statement.
  const bool usesFeatures = kind == Kind::Insert || kind == Kind::UpdateFull;
  const std::pair<int, int> key{static_cast<int>(kind), usesFeatures ? featureCount : 0};
  // Statements are kept only as long as the transaction serial they were prepared under. A pointer
  // from an earlier Get must therefore not be used once the serial has changed.
  if (m_nSerial != m_session.TransactionSerial()) {
    m_queries.clear();
    m_nSerial = m_session.TransactionSerial();
  }
  auto it = m_queries.find(key);
  if (it != m_queries.end()) return it->second.get();
  auto query = std::make_unique<QSqlQuery>();
  // A failed preparation is not stored, so the next call with the same key tries again.
  if (!m_session.Prepare(*query, Sql(kind, key.second))) return nullptr;
  // The map owns the query through a unique_ptr, so this address stays valid while further
  // statements are added.
  QSqlQuery* raw = query.get();
  m_queries.emplace(key, std::move(query));
  return raw;
}

// ----- CKRResult -----

namespace {

// Binds the five key columns in table order.
void bindKey(KRDbBinder& b, const CKRResult& r, qint64 recogTime) {
  b.Text(r.m_strTerminalCode).Time(recogTime).Int(r.m_nRecogNumber).Int(r.m_nItemNumber).Int(r.m_nSubNumber);
}

// The common frame of the five statements: a ready session, the prepared
// statement, a valid recognition date-time; failures become the result's
// last database error.
class RowStatement {
 public:
  RowStatement(CKRResult& result, KRRecogStatements& statements, KRRecogStatements::Kind kind, int featureCount)
      : result_(result), statements_(statements), kind_(kind), featureCount_(featureCount) {}

  // False (nothing touched, error unchanged) when the session is not ready.
  bool ready() const { return statements_.Ready(); }

  // The statement and the recognition time; null after a failure.
  QSqlQuery* begin(qint64& recogTime) {
    // Checked before the statement is fetched, so an invalid date-time costs no preparation. The
    // quoted text is cut to 40 characters to keep the message short.
    if (!KRParseRecogDateTime(result_.m_strRecogDateTime, recogTime)) {
      statements_.Session().SetError(QString(), QStringLiteral("recognition date-time \"%1\" is not valid")
                                                    .arg(result_.m_strRecogDateTime.left(40)));
      fail();
      return nullptr;
    }
    QSqlQuery* q = statements_.Get(kind_, featureCount_);
    if (q == nullptr) {
      fail();
      return nullptr;
    }
    // The statement may have been run before; finish() ends that use and keeps it prepared for new
    // values.
    q->finish();
    return q;
  }
  KRDbBinder binder(QSqlQuery& q) { return KRDbBinder(statements_.Session(), q); }
  // Runs the statement once everything is bound.
  bool exec(QSqlQuery& q, const KRDbBinder& b) {
    // A binding failure skips execution; either kind of failure ends in fail(), which copies the
    // session's error to the result.
    if (b.Ok() && statements_.Session().Exec(q)) return true;
    return fail();
  }
  // Records the session's last error as the result's.
  bool fail() {
    result_.m_strDbError = statements_.Session().LastError();
    return false;
  }
  // For statements that ran without an engine error but changed no row: the message is set on the
  // session first, because fail() reads it from there.
  bool failNoRow() {
    statements_.Session().SetError(QString(), QStringLiteral("no row affected"));
    return fail();
  }

 private:
  CKRResult& result_;
  KRRecogStatements& statements_;
  KRRecogStatements::Kind kind_;
  int featureCount_;
};

}  // namespace

// The leading columns both inserts share: key, kind, chosen item, rank and
// distance.
static void bindInsertHead(KRDbBinder& b, const CKRResult& r, qint64 recogTime) {
  // bindKey cannot be used here, because the inserts place DATA_TYPE between the item number and
  // the sub number.
  b.Text(r.m_strTerminalCode).Time(recogTime).Int(r.m_nRecogNumber).Int(r.m_nItemNumber).Int(r.m_nDataType);
  b.Int(r.m_nSubNumber).Text(r.m_resultData.m_strItemCode).Int(r.m_nRank).Real(r.m_resultData.m_dDistance);
}

bool CKRResult::InsertRecogItemFeature(KRRecogStatements& statements) {
  // The same array size shapes the SQL and drives the binding loop below, so the two match.
  const int n = static_cast<int>(m_arrFeature.size());
  RowStatement st(*this, statements, KRRecogStatements::Kind::Insert, n);
  if (!st.ready()) return false;
  qint64 recogTime = 0;
  QSqlQuery* q = st.begin(recogTime);
  if (q == nullptr) return false;
  // Read once, so that both date-time columns and the members set after success hold the same
  // second.
  const qint64 now = nowSeconds();
  KRDbBinder b = st.binder(*q);
  bindInsertHead(b, *this, recogTime);
  for (double v : m_arrFeature) b.Real(v);
  // Zero means the time is not set; only then does the current time take its place.
  b.Int(m_nSynced).Time(KRWallFromEpoch(m_tRegist != 0 ? m_tRegist : now));
  b.Time(KRWallFromEpoch(m_tUpdate != 0 ? m_tUpdate : now));
  if (!st.exec(*q, b)) return false;
  // Qt reports -1 when the count is unknown, which is also treated as a failure here.
  if (q->numRowsAffected() < 1) return st.failNoRow();
  // The members change only after the row is in. A failed insert leaves them at 0, and a retry
  // takes a fresh time.
  if (m_tRegist == 0) m_tRegist = now;
  if (m_tUpdate == 0) m_tUpdate = now;
  return true;
}

bool CKRResult::InsertRecogItemCandidate(KRRecogStatements& statements) {
  RowStatement st(*this, statements, KRRecogStatements::Kind::InsertCandidate, 0);
  if (!st.ready()) return false;
  qint64 recogTime = 0;
  QSqlQuery* q = st.begin(recogTime);
  if (q == nullptr) return false;
  KRDbBinder b = st.binder(*q);
  bindInsertHead(b, *this, recogTime);
  // Carries on from the first loop into the padding loop. With two candidates it stops at 2 and
  // three pads follow; with seven it stops at 5 and no pad is needed.
  int written = 0;
  // The list is sorted by distance, so cutting it off after five keeps the nearest ones.
  for (auto it = m_listCandidate.begin(); it != m_listCandidate.end() && written < kCandidateColumns;
       ++it, ++written) {
    b.Text(it->m_strItemCode).Real(it->m_dDistance);
  }
  // Unused pairs get an empty code and -1.0, because every placeholder of the fixed column list
  // needs a value.
  for (; written < kCandidateColumns; ++written) b.Text(QString()).Real(-1.0);
  if (!st.exec(*q, b)) return false;
  if (q->numRowsAffected() < 1) return st.failNoRow();
  return true;
}

bool CKRResult::UpdateRecogItemFeature(KRRecogStatements& statements, bool withFeatures) {
  const int n = static_cast<int>(m_arrFeature.size());
  RowStatement st(*this, statements,
                  withFeatures ? KRRecogStatements::Kind::UpdateFull : KRRecogStatements::Kind::UpdateKeys, n);
  if (!st.ready()) return false;
  qint64 recogTime = 0;
  QSqlQuery* q = st.begin(recogTime);
  if (q == nullptr) return false;
  const qint64 now = nowSeconds();
  KRDbBinder b = st.binder(*q);
  // Follows the SET list of the SQL, where the update time comes before the synced flag.
  b.Int(m_nDataType).Text(m_resultData.m_strItemCode).Time(KRWallFromEpoch(m_tUpdate != 0 ? m_tUpdate : now));
  b.Int(m_nSynced);
  if (withFeatures) {
    b.Int(m_nRank).Real(m_resultData.m_dDistance);
    for (double v : m_arrFeature) b.Real(v);
  }
  // The key is bound last, as the WHERE clause stands at the end. A full update with 111 features
  // binds 4 + 2 + 111 + 5 = 122 values.
  bindKey(b, *this, recogTime);
  if (!st.exec(*q, b)) return false;
  // Unlike a delete, an update that finds no row is a failure.
  if (q->numRowsAffected() < 1) return st.failNoRow();
  if (m_tRegist == 0) m_tRegist = now;
  if (m_tUpdate == 0) m_tUpdate = now;
  return true;
}

bool CKRResult::DeleteRecogItemFeature(KRRecogStatements& statements, int* rowsDeleted) {
  // Cleared first, so the caller reads 0 after any failure.
  if (rowsDeleted) *rowsDeleted = 0;
  RowStatement st(*this, statements, KRRecogStatements::Kind::Delete, 0);
  if (!st.ready()) return false;
  qint64 recogTime = 0;
  QSqlQuery* q = st.begin(recogTime);
  if (q == nullptr) return false;
  KRDbBinder b = st.binder(*q);
  bindKey(b, *this, recogTime);
  if (!st.exec(*q, b)) return false;
  // Deleting a missing row succeeds with a count of 0; max() also turns Qt's -1 for an unknown
  // count into 0.
  if (rowsDeleted) *rowsDeleted = std::max(q->numRowsAffected(), 0);
  return true;
}

bool CKRResult::ExistsRecogItemFeature(KRRecogStatements& statements, bool& exists) {
  // The return value tells whether the query ran, and exists carries the answer. It is false after
  // any failure, so check the return value first.
  exists = false;
  RowStatement st(*this, statements, KRRecogStatements::Kind::Exists, 0);
  if (!st.ready()) return false;
  qint64 recogTime = 0;
  QSqlQuery* q = st.begin(recogTime);
  if (q == nullptr) return false;
  KRDbBinder b = st.binder(*q);
  bindKey(b, *this, recogTime);
  if (!st.exec(*q, b)) return false;
  exists = q->next();
  // Releases the result set at once, as the prepared statement stays cached for later calls.
  q->finish();
  return true;
}
