// The item table MV_ITEM on an embedded database made from db/schema.sql.

#include "model/db_test_support.h"
#include "model/item.h"
#include "model/test_support.h"

#include "foundation/log_manager.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Picture and learning level keep their defaults, since MV_ITEM is neither read nor written with
// them.
CKRItem makeItem(const QString& code, const QString& name, const QString& reading, double price,
                 const QString& group, int enable) {
  CKRItem item;
  item.m_strItemCode = code;
  item.m_strItemName = name;
  item.m_strSortString = reading;
  item.m_dUnitPrice = price;
  item.m_strGroupCode = group;
  item.m_nEnableFlag = enable;
  return item;
}

// Each row carries something that is easily lost on the way: both kinds of quotes, blanks at the
// end of a code or around a reading, empty texts, a flag of 0 and prices with decimals. The codes
// ascend, so the rows come back in list order and can be compared index by index.
CKRItemList sampleList() {
  CKRItemList list;
  list.push_back(makeItem("100", "Baker's \"best\" loaf", "ぱん  ", 250, "G1 ", 1));
  list.push_back(makeItem("200 ", "メロンパン", "  めろんぱん", 180.5, "", 0));
  list.push_back(makeItem("300", "", "", 99.99, "G'2", 1));
  return list;
}

// Reads the table without LoadFromDB, so a test sees what was stored before any trimming or flag
// conversion. The columns are numbered 0 for the code to 5 for the flag.
std::vector<QVariantList> itemRows(const KRDatabase& db) {
  return mvtest::Query(db, "SELECT ITEM_CODE, ITEM_NAME, SORT_STRING, UNIT_PRICE, GROUP_CODE, ENABLE_FLAG "
                           "FROM MV_ITEM ORDER BY ITEM_CODE");
}

}  // namespace

TEST(ItemDb, RoundTripKeepsTextsQuotesAndPrices) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  CKRItemList list = sampleList();
  ASSERT_TRUE(list.SaveToDB(fresh.database())) << list.m_strError.toStdString();

  // The stored rows are the texts as given: blanks and quotes kept, no NULLs.
  const auto rows = itemRows(fresh.database());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0].toString(), "100");
  EXPECT_EQ(rows[0][1].toString(), "Baker's \"best\" loaf");
  EXPECT_EQ(rows[0][2].toString(), "ぱん  ");
  EXPECT_EQ(rows[1][0].toString(), "200 ");
  // The group of the second item is an empty text. toString() gives an empty text for NULL as
  // well, so only isNull() tells the two apart.
  EXPECT_FALSE(rows[1][4].isNull());
  EXPECT_EQ(rows[1][4].toString(), "");
  EXPECT_EQ(rows[1][5].toInt(), 0);
  EXPECT_EQ(rows[2][4].toString(), "G'2");

  CKRItemList loaded;
  // An item that is not in the table; the size of 3 below shows that loading replaces the list
  // instead of adding to it.
  loaded.push_back(makeItem("old", "", "", 0, "", 1));
  ASSERT_TRUE(loaded.LoadFromDB(fresh.database())) << loaded.m_strError.toStdString();
  ASSERT_EQ(loaded.size(), 3u);
  for (size_t i = 0; i < loaded.size(); ++i) {
    SCOPED_TRACE(i);
    // Includes "200 ", whose blank at the end must survive both directions.
    EXPECT_EQ(loaded[i].m_strItemCode, list[i].m_strItemCode);
    EXPECT_EQ(loaded[i].m_strItemName, list[i].m_strItemName);
    // The reading alone is trimmed when read.
    EXPECT_EQ(loaded[i].m_strSortString, list[i].m_strSortString.trimmed());
    EXPECT_DOUBLE_EQ(loaded[i].m_dUnitPrice, list[i].m_dUnitPrice);
    EXPECT_EQ(loaded[i].m_strGroupCode, list[i].m_strGroupCode);
    EXPECT_EQ(loaded[i].m_nEnableFlag, list[i].m_nEnableFlag);
  }

  // Saving an empty list empties the table.
  CKRItemList empty;
  ASSERT_TRUE(empty.SaveToDB(fresh.database()));
  EXPECT_TRUE(itemRows(fresh.database()).empty());
}

TEST(ItemDb, EnableFlagAndPriceAsStoredByOtherTools) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  // Rows written by another program: any flag value, NULL columns, a price
  // with more decimals than the column keeps.
  const struct {
    const char* code;
    QVariant flag;
    int expected;
  } cases[] = {{"A", 5, 1}, {"B", -1, 0}, {"C", 0, 0}, {"D", 1, 1}, {"E", QVariant(), 0}};
  // The codes A to E ascend, so the loaded list has the order of this table and both can share an
  // index below.
  for (const auto& c : cases) {
    // Name, reading and group are left out of the insert. The CAST gives the flag parameter a
    // definite type, also for the empty QVariant of case E.
    mvtest::Query(fresh.database(),
                  "INSERT INTO MV_ITEM (ITEM_CODE, UNIT_PRICE, ENABLE_FLAG) VALUES (?, 12.345, CAST(? AS SMALLINT))",
                  {QString(c.code), c.flag});
  }
  CKRItemList list;
  ASSERT_TRUE(list.LoadFromDB(fresh.database()));
  ASSERT_EQ(list.size(), std::size(cases));
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(cases[i].code);
    EXPECT_EQ(list[i].m_strItemCode, cases[i].code);
    EXPECT_EQ(list[i].m_nEnableFlag, cases[i].expected);
    EXPECT_EQ(list[i].m_strItemName, "");
    // 12.345 was inserted; the column keeps two decimals and rounds it to 12.35.
    EXPECT_DOUBLE_EQ(list[i].m_dUnitPrice, 12.35);
  }
}

TEST(ItemDb, FailedReplacementKeepsTheFormerRows) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  CKRItemList before = sampleList();
  // These three rows are the state that must survive each failed save below.
  ASSERT_TRUE(before.SaveToDB(fresh.database()));

  // The third insert fails on a duplicate key; a later item's code is too
  // long for its column. Either way nothing of the new list is kept.
  CKRItemList duplicate;
  duplicate.push_back(makeItem("X1", "", "", 1, "", 1));
  duplicate.push_back(makeItem("X2", "", "", 1, "", 1));
  duplicate.push_back(makeItem("X1", "", "", 1, "", 1));
  CKRItemList tooLong;
  tooLong.push_back(makeItem("Y1", "", "", 1, "", 1));
  // A code of 65 characters. "Y1" goes in before it, so the rollback has to undo a finished insert
  // as well as the delete.
  tooLong.push_back(makeItem(QString(65, u'9'), "", "", 1, "", 1));
  CKRItemList hugeText;
  // One character above the limit, so the program refuses the text before the engine sees it.
  hugeText.push_back(makeItem("Z1", QString(KR_DB_MAX_TEXT_CHARS + 1, u'x'), "", 1, "", 1));
  QTemporaryDir logDir;
  // Started before the failing saves so that their error lines land in a folder of this test,
  // where they are read back below.
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_ERROR, logDir.path(), 0));
  for (CKRItemList* list : {&duplicate, &tooLong, &hugeText}) {
    EXPECT_FALSE(list->SaveToDB(fresh.database()));
    EXPECT_FALSE(list->m_strError.isEmpty());
    // The stored error text is bounded, however long the engine's message is.
    EXPECT_LE(list->m_strError.size(), KR_DB_ERROR_MAX_CHARS);
    const auto rows = itemRows(fresh.database());
    // SaveToDB deletes before it inserts, so finding the three former rows shows that the delete
    // was rolled back too.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0].toString(), "100");
  }
  // The duplicate must be reported as a violation of the primary key, not just as some failure.
  EXPECT_TRUE(duplicate.m_strError.contains("PRIMARY", Qt::CaseInsensitive)) << duplicate.m_strError.toStdString();
  // Each failure says what went wrong, also a text the program refuses
  // itself, and the log has it.
  QString log;
  for (const QString& name : QDir(logDir.path()).entryList({"*.log"})) {
    const QByteArray bytes = mvtest::readBytes(logDir.filePath(name));
    // The log is read as UTF-16, two bytes to a code unit, hence the size divided by 2.
    log += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
  }
  CKRLogManager::ResetForTest();
  EXPECT_TRUE(log.contains("truncation")) << log.toStdString();
  // The limit plus one is the length of the refused text, so the message must name the actual
  // length.
  EXPECT_TRUE(log.contains(QString::number(KR_DB_MAX_TEXT_CHARS + 1))) << log.toStdString();
  EXPECT_TRUE(tooLong.m_strError.contains("truncation")) << tooLong.m_strError.toStdString();
  EXPECT_TRUE(hugeText.m_strError.contains(QString::number(KR_DB_MAX_TEXT_CHARS + 1)))
      << hugeText.m_strError.toStdString();
}

TEST(ItemDb, MissingSettingsAndBadDatabases) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  const KRDatabase good = fresh.database();
  // The arguments are host, database, user and password. Each of the three databases lacks exactly
  // one of the last three. The empty host is no missing setting: the databases further down have
  // none either and still reach the engine.
  const KRDatabase noPassword(QString(), good.DatabaseName(), good.UserName(), QString());
  const KRDatabase noUser(QString(), good.DatabaseName(), QString(), good.Password());
  const KRDatabase noFile(QString(), QString(), good.UserName(), good.Password());
  // Without settings: false at once, the list and its error text untouched.
  for (const KRDatabase& db : {noPassword, noUser, noFile}) {
    CKRItemList list = sampleList();
    // A save or load that got as far as a session would overwrite this text on failure, so finding
    // it unchanged shows the early return.
    list.m_strError = "before";
    EXPECT_FALSE(list.LoadFromDB(db));
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list.m_strError, "before");
    EXPECT_FALSE(list.SaveToDB(db));
    EXPECT_EQ(list.m_strError, "before");
  }
  // A missing file and a file that is no database: false with the engine's
  // message.
  const QString garbage = fresh.folder() + "/garbage.fdb";
  // The file exists and has content, so the failure comes from what is in it and not from a
  // missing path.
  ASSERT_TRUE(mvtest::writeBytes(garbage, QByteArray(4096, 'x')));
  for (const QString& path : {fresh.folder() + "/missing.fdb", garbage}) {
    CKRItemList list;
    EXPECT_FALSE(list.LoadFromDB(KRDatabase(QString(), path, "SYSDBA", "pw")));
    EXPECT_FALSE(list.m_strError.isEmpty());
    // The generic text would hide the cause from the user; the engine's own message has to come
    // through.
    EXPECT_NE(list.m_strError, KR_DB_GENERIC_ERROR);
    EXPECT_FALSE(list.SaveToDB(KRDatabase(QString(), path, "SYSDBA", "pw")));
  }
  // A server that does not answer: false, not a hang.
  CKRItemList list;
  // The host carries the port after a slash, here port 1 of the local machine, where no database
  // server is expected to listen.
  EXPECT_FALSE(list.LoadFromDB(KRDatabase("127.0.0.1/1", "/nowhere.fdb", "SYSDBA", "pw")));
  EXPECT_FALSE(list.m_strError.isEmpty());
}

// The database is an ordinary Firebird database: Firebird's own isql reads
// what the program wrote.
TEST(ItemDb, IsqlReadsTheRowsBack) {
  const QString isql = QStandardPaths::findExecutable("isql-fb");
  if (isql.isEmpty()) GTEST_SKIP() << "isql-fb (firebird3.0-utils) is not installed";
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  CKRItemList list = sampleList();
  ASSERT_TRUE(list.SaveToDB(fresh.database()));

  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  // The character set matches the fromUtf8() below, and the merged channels put isql's error
  // messages into the text that a failed check prints.
  p.start(isql, {"-q", "-ch", "UTF8", "-user", "SYSDBA", fresh.path()});
  ASSERT_TRUE(p.waitForStarted());
  // With SET LIST ON isql prints each column on its own line as name and value, which is the form
  // the patterns below look for.
  p.write("SET LIST ON;\nSELECT ITEM_CODE, ITEM_NAME, UNIT_PRICE, ENABLE_FLAG FROM MV_ITEM WHERE ITEM_CODE = '300';\n"
          "SELECT COUNT(*) AS N FROM MV_ITEM;\n");
  // The end of the input makes isql finish; without it the wait below would run into its limit of
  // one minute.
  p.closeWriteChannel();
  ASSERT_TRUE(p.waitForFinished(60000));
  const QString out = QString::fromUtf8(p.readAll());
  EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains(QRegularExpression("ITEM_CODE\\s+300"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QRegularExpression("UNIT_PRICE\\s+99\\.99"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QRegularExpression("ENABLE_FLAG\\s+1"))) << out.toStdString();
  // Three is the number of sample items, so the whole list is visible to another program, not just
  // the row selected above.
  EXPECT_TRUE(out.contains(QRegularExpression("N\\s+3"))) << out.toStdString();
}
