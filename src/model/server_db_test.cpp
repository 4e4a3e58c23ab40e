// The database operations against a Firebird server on 127.0.0.1. They run
// only when scripts/firebird-server-test has started a private server and
// handed over its address, folder, user and generated password:
//   MV_TEST_FB_SERVER    host/port, e.g. 127.0.0.1/40123
//   MV_TEST_FB_DIR       a folder the server may create databases in
//   MV_TEST_FB_USER, MV_TEST_FB_PASSWORD
// Otherwise they are skipped.

#include "model/db_test_support.h"
#include "model/item.h"
#include "model/recog_statements.h"
#include "model/result_list_map.h"

#include <cmath>

namespace {

// Gives each test a new database named after the test, so no test sees another's rows. A skip or a
// failed ASSERT in SetUp keeps the test body from running, so the tests can rely on db_ being
// ready.
class ServerDb : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = qEnvironmentVariable("MV_TEST_FB_SERVER");
    if (server_.isEmpty()) GTEST_SKIP() << "no Firebird server (run scripts/firebird-server-test)";
    const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    db_ = KRDatabase(server_, qEnvironmentVariable("MV_TEST_FB_DIR") + "/" + name + ".fdb",
                     qEnvironmentVariable("MV_TEST_FB_USER"), qEnvironmentVariable("MV_TEST_FB_PASSWORD"));
    QString error;
    ASSERT_TRUE(KRCreateDatabase(db_, mvtest::SchemaFile(), &error)) << error.toStdString();
  }

  QString server_;
  KRDatabase db_;
};

// Date, distance, times and features all follow from number, so a test can rebuild the expected
// row from the m_nRecogNumber it loaded. The quote in the terminal code has to survive the SQL
// statements.
CKRResult sample(int number, const QString& item, int featureCount) {
  CKRResult r;
  r.m_strTerminalCode = "T'1";
  // The day runs from 01 to 28: number 27 gives 20240328, and 28 starts again at 20240301. Rows
  // that share a day still differ in m_nRecogNumber.
  r.m_strRecogDateTime = QString("202403%1-101500").arg(number % 28 + 1, 2, 10, QChar('0'));
  r.m_nRecogNumber = number;
  r.m_nItemNumber = 1;
  r.m_nDataType = DATA_TYPE_LEARNING;
  // Square roots and sines fill the digits of a double, so a shortened value would not compare
  // equal.
  r.m_resultData = CKRResultData(item, std::sqrt(number + 0.5));
  r.m_nRank = 1;
  r.m_tRegist = 1700000000 + number;
  r.m_tUpdate = 1700000100 + number;
  for (int i = 0; i < featureCount; ++i) r.m_arrFeature.push_back(std::sin(number * 7.0 + i));
  return r;
}

}  // namespace

TEST_F(ServerDb, ItemTableRoundTripAndFailedReplacement) {
  CKRItemList list;
  for (const auto& [code, name, reading, flag] :
       {std::tuple{"1", "Baker's loaf", "ぱん  ", 1}, std::tuple{"2 ", "メロンパン", "めろん", 0}}) {
    CKRItem item;
    item.m_strItemCode = code;
    item.m_strItemName = name;
    item.m_strSortString = reading;
    item.m_dUnitPrice = 120.5;
    item.m_nEnableFlag = flag;
    list.push_back(item);
  }
  ASSERT_TRUE(list.SaveToDB(db_)) << list.m_strError.toStdString();
  CKRItemList back;
  ASSERT_TRUE(back.LoadFromDB(db_)) << back.m_strError.toStdString();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].m_strItemName, "Baker's loaf");
  // Trailing spaces are gone from the sort string, while the item code "2 " keeps its space.
  EXPECT_EQ(back[0].m_strSortString, "ぱん");
  EXPECT_EQ(back[1].m_strItemCode, "2 ");
  EXPECT_EQ(back[1].m_nEnableFlag, 0);
  EXPECT_DOUBLE_EQ(back[1].m_dUnitPrice, 120.5);

  // The same item twice makes the save fail. The replacement must then be undone as a whole, so
  // the two rows saved before are still there.
  CKRItemList duplicate = list;
  duplicate.push_back(list[0]);
  EXPECT_FALSE(duplicate.SaveToDB(db_));
  EXPECT_FALSE(duplicate.m_strError.isEmpty());
  ASSERT_TRUE(back.LoadFromDB(db_));
  EXPECT_EQ(back.size(), 2u);
}

TEST_F(ServerDb, SamplesRoundTripExactlyAndFilter) {
  CKRResultListMap map;
  // Every third i from 0 to 39 goes to item B', which makes 14 rows, and the other 26 go to A.
  for (int i = 0; i < 40; ++i) map[i % 3 ? "A" : "B'"].push_back(sample(i, i % 3 ? "A" : "B'", 111));
  int inserted = 0, updated = 0;
  ASSERT_TRUE(map.SaveToDB(&inserted, db_, &updated, false)) << map.m_strError.toStdString();
  EXPECT_EQ(inserted, 40);
  // Again, a row per transaction: every row exists now.
  ASSERT_TRUE(map.SaveToDB(&inserted, db_, &updated, true)) << map.m_strError.toStdString();
  EXPECT_EQ(updated, 40);

  CKRResultListMap back;
  // The load filters by terminal T'1 and item B', so just those 14 rows return.
  ASSERT_TRUE(back.LoadFromDB(nullptr, nullptr, db_, 111, "T'1", 0, false, nullptr, nullptr, "B'"));
  ASSERT_EQ(back.GetResultCount(), 14);
  for (const CKRResult& r : back["B'"]) {
    const CKRResult w = sample(r.m_nRecogNumber, "B'", 111);
    EXPECT_EQ(r.m_strRecogDateTime, w.m_strRecogDateTime);
    EXPECT_EQ(r.m_resultData.m_dDistance, w.m_resultData.m_dDistance);
    EXPECT_EQ(r.m_arrFeature, w.m_arrFeature);
    EXPECT_EQ(r.m_tRegist, w.m_tRegist);
    EXPECT_EQ(r.m_tUpdate, w.m_tUpdate);
  }
}

TEST_F(ServerDb, WrongPasswordUnknownUserAndMissingDatabase) {
  // Each case changes one part of the connection that SetUp has shown to work.
  const struct {
    const char* what;
    KRDatabase db;
  } cases[] = {
      {"wrong password", KRDatabase(server_, db_.DatabaseName(), db_.UserName(), db_.Password() + "x")},
      {"unknown user", KRDatabase(server_, db_.DatabaseName(), "NOBODY", db_.Password())},
      {"missing database", KRDatabase(server_, db_.DatabaseName() + ".none", db_.UserName(), db_.Password())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CKRItemList list;
    EXPECT_FALSE(list.LoadFromDB(c.db));
    EXPECT_FALSE(list.m_strError.isEmpty());
    // The message must not show the password. The first case adds an x to it, so its text still
    // contains the real one and the same check catches it.
    EXPECT_FALSE(list.m_strError.contains(db_.Password()));
    CKRResultListMap map;
    map["A"].push_back(sample(1, "A", 3));
    EXPECT_FALSE(map.SaveToDB(nullptr, c.db, nullptr, false));
  }
}
