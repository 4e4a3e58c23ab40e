// A recognition result's own rows: insert, candidate insert, update, delete
// and the existence test, on an embedded database made from db/schema.sql.

#include "model/db_test_support.h"
#include "model/recog_statements.h"
#include "model/result.h"

#include "platform/clock.h"

#include <cmath>

namespace {

// Builds a result with every key and value column set but both times left unset, so that an insert
// has to fill them in.
CKRResult makeSample(const QString& terminal, const QString& dateTime, int recogNumber, int itemNumber,
                     const QString& itemCode, int featureCount) {
  CKRResult r;
  r.m_strTerminalCode = terminal;
  r.m_strRecogDateTime = dateTime;
  r.m_nRecogNumber = recogNumber;
  r.m_nItemNumber = itemNumber;
  r.m_nSubNumber = 0;
  r.m_nDataType = DATA_TYPE_LEARNING | DATA_TYPE_CORRECTED;
  r.m_resultData = CKRResultData(itemCode, 1234.56789012345678);
  r.m_nRank = 2;
  r.m_nSynced = 1;
  // Square roots divided by 7 with alternating signs, about 0.202, -0.247, 0.286: fractions that
  // use the full precision of a double, so a shortened value would show up in the comparisons.
  for (int i = 0; i < featureCount; ++i) r.m_arrFeature.push_back(std::sqrt(2.0 + i) / 7.0 * (i % 2 ? -1 : 1));
  return r;
}

// A session with its transaction started and the statements on it.
struct Tx {
  // session is declared before statements, so it is built first and destroyed last, and the
  // statements never outlive the session they refer to.
  explicit Tx(const KRDatabase& db) : session(db), statements(session) {
    EXPECT_TRUE(session.Open() && session.Begin()) << session.LastErrorDetail().toStdString();
  }
  KRDbSession session;
  KRRecogStatements statements;
};

// The placeholders are positional, so keyOf must list its values in this same order.
const QString kKeyWhere =
    " WHERE TERMINAL_CODE = ? AND RECOG_DATETIME = ? AND RECOG_NUMBER = ?"
    " AND RECOG_ITEM_NUMBER = ? AND RECOG_SUB_NUMBER = ?";

QVariantList keyOf(const CKRResult& r) {
  return {r.m_strTerminalCode, KRParseRecogDateTime(r.m_strRecogDateTime), r.m_nRecogNumber, r.m_nItemNumber,
          r.m_nSubNumber};
}

}  // namespace

TEST(ResultDb, RowCycleInsertExistsUpdateDelete) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  const QDateTime now(QDate(2024, 3, 10), QTime(14, 30, 5));
  mv::ManualClock clock(now);
  // With the clock fixed, the times filled in by the insert can be compared exactly.
  mv::setClock(&clock);
  struct Restore {
    // Runs even when an ASSERT leaves the test early. As restore is declared after clock, the
    // pointer is reset before the clock is destroyed.
    ~Restore() { mv::setClock(nullptr); }
  } restore;

  // The apostrophes would break SQL pasted together from text, and 40000 does not fit a signed
  // 16-bit integer.
  CKRResult r = makeSample("T'01", "20240301-081509", 40000, 3, "it'em", 111);
  // Taken before the insert, so it keeps unset times and serves as the expected values after r is
  // changed.
  const CKRResult original = r;
  {
    Tx tx(fresh.database());
    // Starts with the opposite of the expected answer, so the check proves that the call wrote it.
    bool exists = true;
    ASSERT_TRUE(r.ExistsRecogItemFeature(tx.statements, exists));
    EXPECT_FALSE(exists);
    ASSERT_TRUE(r.InsertRecogItemFeature(tx.statements)) << r.m_strDbError.toStdString();
    // Unset times became the statement's "now".
    EXPECT_EQ(r.m_tRegist, now.toSecsSinceEpoch());
    EXPECT_EQ(r.m_tUpdate, now.toSecsSinceEpoch());
    ASSERT_TRUE(r.ExistsRecogItemFeature(tx.statements, exists));
    EXPECT_TRUE(exists);
    // The same key again is a failure with the engine's message.
    CKRResult twin = original;
    EXPECT_FALSE(twin.InsertRecogItemFeature(tx.statements));
    EXPECT_FALSE(twin.m_strDbError.isEmpty());
    // The failed insert must not write its time back to the result.
    EXPECT_EQ(twin.m_tRegist, 0);
    // The commit succeeds after the duplicate key error, so one failed row does not cost the
    // transaction. It also comes before row(), which reads through the database handle and not
    // through this session.
    ASSERT_TRUE(tx.session.Commit());
  }

  // Every value as written, reals to the last bit.
  QString columns = "DATA_TYPE, ITEM_CODE, RANK, SIMILARITY, IS_SYNCED, REGIST_DATETIME, UPDATE_DATETIME";
  for (int i = 1; i <= 111; ++i) columns += QString(", FEATURE_%1").arg(i);
  // Always looks up the original key, and returns an empty list unless exactly one row matches,
  // which the size checks below turn into a failure.
  auto row = [&] {
    const QString sql = QStringLiteral("SELECT %1 FROM MV_RECOG_ITEM_FEATURE%2").arg(columns, kKeyWhere);
    const auto rows = mvtest::Query(fresh.database(), sql, keyOf(original));
    return rows.size() == 1 ? rows[0] : QVariantList();
  };
  QVariantList stored = row();
  // Seven fixed columns come first, so stored[7 + i] is FEATURE_(i + 1).
  ASSERT_EQ(stored.size(), 7 + 111);
  EXPECT_EQ(stored[0].toInt(), original.m_nDataType);
  EXPECT_EQ(stored[1].toString(), "it'em");
  EXPECT_EQ(stored[2].toInt(), 2);
  EXPECT_EQ(stored[3].toDouble(), original.m_resultData.m_dDistance);
  EXPECT_EQ(stored[4].toInt(), 1);
  EXPECT_EQ(stored[5].toDateTime(), now);
  EXPECT_EQ(stored[6].toDateTime(), now);
  for (int i = 0; i < 111; ++i) ASSERT_EQ(stored[7 + i].toDouble(), original.m_arrFeature[i]) << i;

  // Update without features: only data type, item code, update time, synced.
  r.m_nDataType = DATA_TYPE_CHECKOUT | DATA_TYPE_EXCLUDED;
  // Distance, rank and features change in memory too, although the next update must not write
  // them; the checks after it expect the original values in those columns.
  r.m_resultData = CKRResultData("other", 1.0);
  r.m_nRank = 5;
  r.m_nSynced = 0;
  // One hour later than the fixed clock, to tell a time set by the caller from the filled-in
  // current time.
  r.m_tUpdate = now.addSecs(3600).toSecsSinceEpoch();
  r.m_arrFeature.assign(111, 0.5);
  {
    Tx tx(fresh.database());
    ASSERT_TRUE(r.UpdateRecogItemFeature(tx.statements, false)) << r.m_strDbError.toStdString();
    ASSERT_TRUE(tx.session.Commit());
  }
  stored = row();
  ASSERT_FALSE(stored.isEmpty());
  EXPECT_EQ(stored[0].toInt(), DATA_TYPE_EXCLUDED);
  EXPECT_EQ(stored[1].toString(), "other");
  EXPECT_EQ(stored[2].toInt(), 2);
  EXPECT_EQ(stored[3].toDouble(), original.m_resultData.m_dDistance);
  EXPECT_EQ(stored[4].toInt(), 0);
  // The registration time is not among the updated columns and keeps the value from the insert.
  EXPECT_EQ(stored[5].toDateTime(), now);
  EXPECT_EQ(stored[6].toDateTime(), now.addSecs(3600));
  EXPECT_EQ(stored[7].toDouble(), original.m_arrFeature[0]);

  // With features: rank, similarity and every feature too.
  {
    Tx tx(fresh.database());
    // r is unchanged since the first update, so the values held back then must now arrive.
    ASSERT_TRUE(r.UpdateRecogItemFeature(tx.statements, true)) << r.m_strDbError.toStdString();
    ASSERT_TRUE(tx.session.Commit());
  }
  stored = row();
  ASSERT_FALSE(stored.isEmpty());
  EXPECT_EQ(stored[2].toInt(), 5);
  EXPECT_EQ(stored[3].toDouble(), 1.0);
  for (int i = 0; i < 111; ++i) ASSERT_EQ(stored[7 + i].toDouble(), 0.5) << i;

  // Delete; a second delete and the existence test of a missing row succeed.
  {
    Tx tx(fresh.database());
    ASSERT_TRUE(r.DeleteRecogItemFeature(tx.statements));
    // The row is already gone; affecting no row still counts as success for a delete.
    ASSERT_TRUE(r.DeleteRecogItemFeature(tx.statements));
    bool exists = true;
    ASSERT_TRUE(r.ExistsRecogItemFeature(tx.statements, exists));
    EXPECT_FALSE(exists);
    // An update of a missing row affects nothing: a failure.
    EXPECT_FALSE(r.UpdateRecogItemFeature(tx.statements, true));
    EXPECT_FALSE(r.m_strDbError.isEmpty());
    ASSERT_TRUE(tx.session.Commit());
  }
  EXPECT_TRUE(row().isEmpty());
}

TEST(ResultDb, CandidateRowsPadToFive) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  // No features are needed, because the candidate insert does not bind any.
  CKRResult two = makeSample("T1", "20240301-081509", 1, 1, "B", 0);
  two.m_listCandidate.insert(CKRResultData("A", 0.25));
  two.m_listCandidate.insert(CKRResultData("B", 0.5));
  CKRResult seven = makeSample("T1", "20240301-081509", 1, 2, "C", 0);
  // Distances run from 0.125 to 6.125, so the fifth nearest is C4 at 4.125 and C5 and C6 must be
  // dropped.
  for (int i = 0; i < 7; ++i) seven.m_listCandidate.insert(CKRResultData(QString("C%1").arg(i), i + 0.125));
  {
    Tx tx(fresh.database());
    ASSERT_TRUE(two.InsertRecogItemCandidate(tx.statements)) << two.m_strDbError.toStdString();
    ASSERT_TRUE(seven.InsertRecogItemCandidate(tx.statements)) << seven.m_strDbError.toStdString();
    ASSERT_TRUE(tx.session.Commit());
  }
  const auto rows = mvtest::Query(
      fresh.database(),
      "SELECT ITEM_CODE, RANK, SIMILARITY, CANDIDATE_1, SIMILARITY_1, CANDIDATE_2, SIMILARITY_2, CANDIDATE_3,"
      " SIMILARITY_3, CANDIDATE_4, SIMILARITY_4, CANDIDATE_5, SIMILARITY_5, DATA_TYPE"
      " FROM MV_RECOG_ITEM_CANDIDATE ORDER BY RECOG_ITEM_NUMBER");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0].toString(), "B");
  EXPECT_EQ(rows[0][3].toString(), "A");
  EXPECT_EQ(rows[0][4].toDouble(), 0.25);
  EXPECT_EQ(rows[0][5].toString(), "B");
  EXPECT_EQ(rows[0][6].toDouble(), 0.5);
  // Columns 7, 9 and 11 are CANDIDATE_3 to CANDIDATE_5, each followed by its similarity.
  for (int c = 7; c <= 11; c += 2) {
    // Checked separately, since a null would also convert to an empty string.
    EXPECT_FALSE(rows[0][c].isNull());
    EXPECT_EQ(rows[0][c].toString(), "");
    EXPECT_EQ(rows[0][c + 1].toDouble(), -1.0);
  }
  EXPECT_EQ(rows[0][13].toInt(), two.m_nDataType);
  // Only the five best of seven.
  EXPECT_EQ(rows[1][3].toString(), "C0");
  EXPECT_EQ(rows[1][11].toString(), "C4");
  EXPECT_EQ(rows[1][12].toDouble(), 4.125);
}

TEST(ResultDb, NothingHappensWithoutAReadyTransaction) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  CKRResult r = makeSample("T1", "20240301-081509", 1, 1, "A", 3);
  // A marker text: it must survive each call, as a session that is not ready leaves the result's
  // error alone.
  r.m_strDbError = "before";
  KRDbSession session(fresh.database());
  KRRecogStatements statements(session);
  bool exists = true;
  // Not connected, then connected without a transaction.
  for (int step = 0; step < 2; ++step) {
    SCOPED_TRACE(step);
    EXPECT_FALSE(r.InsertRecogItemFeature(statements));
    EXPECT_FALSE(r.InsertRecogItemCandidate(statements));
    EXPECT_FALSE(r.UpdateRecogItemFeature(statements, true));
    EXPECT_FALSE(r.DeleteRecogItemFeature(statements));
    EXPECT_FALSE(r.ExistsRecogItemFeature(statements, exists));
    EXPECT_EQ(r.m_strDbError, "before");
    EXPECT_EQ(r.m_tRegist, 0);
    // Opening at the end of the first pass gives the second one a connected session on which Begin
    // was never called.
    ASSERT_TRUE(session.Open());
  }
}

TEST(ResultDb, BadRowsFailAloneAndLeaveTheTransactionUsable) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  Tx tx(fresh.database());
  const struct {
    const char* what;
    CKRResult result;
  } cases[] = {
      {"date-time that is no date", makeSample("T1", "2024-03-01 08:15", 1, 1, "A", 3)},
      {"impossible date", makeSample("T1", "20240230-081509", 1, 1, "A", 3)},
      {"more features than the table has", makeSample("T1", "20240301-081509", 1, 2, "A", 307)},
      {"item code longer than its column", makeSample("T1", "20240301-081509", 1, 3, QString(65, u'x'), 3)},
      {"terminal code beyond any parameter", makeSample(QString(9000, u't'), "20240301-081509", 1, 4, "A", 3)},
  };
  // Copied because the table is const, while the insert writes its error into the result.
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.result.InsertRecogItemFeature(tx.statements));
    EXPECT_FALSE(c.result.m_strDbError.isEmpty());
    EXPECT_EQ(c.result.m_tRegist, 0);
  }
  // The good row after them still goes in and commits.
  CKRResult good = makeSample("T1", "20240301-081509", 1, 9, "A", 3);
  EXPECT_TRUE(good.InsertRecogItemFeature(tx.statements)) << good.m_strDbError.toStdString();
  ASSERT_TRUE(tx.session.Commit());
  const auto rows = mvtest::Query(fresh.database(), "SELECT RECOG_ITEM_NUMBER FROM MV_RECOG_ITEM_FEATURE");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].toInt(), 9);
}
