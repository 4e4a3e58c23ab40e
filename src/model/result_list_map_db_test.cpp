// The sample archive and MV_RECOG_ITEM_FEATURE: the filtered query, the
// writers, progress and stop, on an embedded database made from
// db/schema.sql.

#include "model/db_test_support.h"
#include "model/recog_statements.h"
#include "model/result_list_map.h"

#include "platform/clock.h"

#include <chrono>
#include <cmath>
#include <set>
#include <thread>

namespace {

// Builds one sample whose values all follow from the arguments. The registration time is one day
// before update, and the distance and features are fractions such as 10 / 3.0 and cos(10.1) with
// no short decimal form, so a value rounded on its way through the database would fail an exact
// comparison.
CKRResult makeSample(const QString& terminal, const QDateTime& recog, int recogNumber, const QString& itemCode,
                     int synced, const QDateTime& update, int featureCount = 3) {
  CKRResult r;
  r.m_strTerminalCode = terminal;
  r.m_strRecogDateTime = KRFormatRecogDateTime(recog);
  r.m_nRecogNumber = recogNumber;
  r.m_nItemNumber = 1;
  r.m_nSubNumber = 0;
  r.m_nDataType = DATA_TYPE_LEARNING;
  r.m_resultData = CKRResultData(itemCode, recogNumber / 3.0);
  r.m_nRank = 1;
  r.m_nSynced = synced;
  r.m_tRegist = update.addDays(-1).toSecsSinceEpoch();
  r.m_tUpdate = update.toSecsSinceEpoch();
  for (int i = 0; i < featureCount; ++i) r.m_arrFeature.push_back(std::cos(recogNumber + i * 0.1));
  return r;
}

// A local time in March 2024. Tests give only the day and the clock time, so at(6, 0, 0, 1) is one
// second after midnight on 6 March.
QDateTime at(int day, int h, int m = 0, int s = 0) { return QDateTime(QDate(2024, 3, day), QTime(h, m, s)); }

// Files a copy under the sample's own item code, creating the list on first use. Samples are
// appended, so a list keeps the order of the calls, not of the recognition times.
void add(CKRResultListMap& map, const CKRResult& r) { map[r.m_resultData.m_strItemCode].push_back(r); }

// Recognition numbers of everything in the archive.
std::set<int> numbers(const CKRResultListMap& map) {
  // A set drops order and repeats: comparing it shows which rows arrived, but not their sequence
  // or whether one came twice.
  std::set<int> out;
  for (const auto& [code, list] : map) {
    for (const CKRResult& r : list) out.insert(r.m_nRecogNumber);
  }
  return out;
}

// Fixes the program's clock at t for the lifetime of the object. The clock is a member, so it
// exists before the constructor body registers its address, and the destructor withdraws that
// address before the member goes away.
struct ClockAt {
  mv::ManualClock clock;
  explicit ClockAt(const QDateTime& t) : clock(t) { mv::setClock(&clock); }
  ~ClockAt() { mv::setClock(nullptr); }
};

// The rows of the filter table: recognition number = row id.
CKRResultListMap filterRows() {
  // The rows sit on the edges of the filters. Rows 1 and 2 are one second apart around midnight of
  // 7 March, and rows 6 and 7 around midnight of 6 March, by both recognition and update time. Row
  // 4 has quotes in its terminal and item codes, which would break a query that pasted values into
  // its text.
  CKRResultListMap map;
  add(map, makeSample("T1", at(6, 23, 59, 59), 1, "A", 1, at(6, 12)));
  add(map, makeSample("T1", at(7, 0), 2, "A", 0, at(7, 12)));
  add(map, makeSample("T2", at(9, 10), 3, "B", 0, at(9, 12)));
  add(map, makeSample("T'3", at(10, 8), 4, "B'x", 1, at(10, 9)));
  add(map, makeSample("T1", at(1, 0), 5, "A", 0, at(1, 12)));
  add(map, makeSample("T1", at(5, 23, 59, 59), 6, "C", 1, at(6, 0)));
  add(map, makeSample("T1", at(6, 0), 7, "C", 0, at(6, 0, 0, 1)));
  return map;
}

}  // namespace

TEST(ResultListMapDb, SaveThenLoadGivesTheSamplesBackExactly) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  CKRResultListMap map;
  for (int i = 0; i < 6; ++i) {
    // Samples 0 to 2 go to A and 3 to 5 to B, a day apart and oldest first. Terminal and synced
    // flag alternate, so a mix-up between neighbouring rows shows.
    add(map, makeSample(i % 2 ? "T1" : "T2", at(1 + i, 9, i), 10 + i, i < 3 ? "A" : "B", i % 2, at(8, 7), 111));
  }
  // The counts start at -1, a value no save stores, so the 0 expected for updated proves that it
  // was written.
  int inserted = -1, updated = -1;
  ASSERT_TRUE(map.SaveToDB(&inserted, fresh.database(), &updated, false)) << map.m_strError.toStdString();
  EXPECT_EQ(inserted, 6);
  EXPECT_EQ(updated, 0);

  CKRResultListMap loaded;
  ASSERT_TRUE(loaded.LoadFromDB(nullptr, nullptr, fresh.database(), 111, QString(), 0, false, nullptr, nullptr,
                                QString()))
      << loaded.m_strError.toStdString();
  ASSERT_EQ(loaded.size(), 2u);
  for (const auto& [code, list] : map) {
    const CKRResultList& back = loaded[code];
    ASSERT_EQ(back.size(), list.size()) << code.toStdString();
    // Newest recognition first.
    for (size_t i = 0; i < back.size(); ++i) {
      // The source list is oldest first and the loaded one newest first, so the index is mirrored:
      // with three samples, back[0] is compared with list[2].
      const CKRResult& w = list[list.size() - 1 - i];
      const CKRResult& r = back[i];
      EXPECT_TRUE(r.IsSameRecord(w));
      EXPECT_EQ(r.m_strRecogDateTime, w.m_strRecogDateTime);
      EXPECT_EQ(r.m_nDataType, w.m_nDataType);
      EXPECT_EQ(r.m_resultData.m_strItemCode, code);
      // Exact equality is intended for the distance and the features: a double must come back from
      // its column unchanged.
      EXPECT_EQ(r.m_resultData.m_dDistance, w.m_resultData.m_dDistance);
      EXPECT_EQ(r.m_nRank, w.m_nRank);
      EXPECT_EQ(r.m_nSynced, w.m_nSynced);
      EXPECT_EQ(r.m_tRegist, w.m_tRegist);
      EXPECT_EQ(r.m_tUpdate, w.m_tUpdate);
      EXPECT_EQ(r.m_arrFeature, w.m_arrFeature);
    }
  }

  // Fewer feature columns read fewer values.
  CKRResultListMap few;
  // The feature count decides which columns are selected, so 2 reads FEATURE_1 and FEATURE_2
  // although 111 values were stored.
  ASSERT_TRUE(few.LoadFromDB(nullptr, nullptr, fresh.database(), 2, QString(), 0, false, nullptr, nullptr, QString()));
  EXPECT_EQ(few["A"][0].m_arrFeature.size(), 2u);
}

// Rows go to the list of their own item code, also into an archive whose
// list of another code holds a result relabelled by its owner.
TEST(ResultListMapDb, RowsAreFiledUnderTheirItemCode) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  CKRResultListMap stored;
  add(stored, makeSample("T1", at(3, 12), 1, "A", 0, at(8, 7)));  // newest: read first
  add(stored, makeSample("T1", at(2, 12), 2, "B", 0, at(8, 7)));
  add(stored, makeSample("T1", at(1, 12), 3, "B", 0, at(8, 7)));
  ASSERT_TRUE(stored.SaveToDB(nullptr, fresh.database(), nullptr, false)) << stored.m_strError.toStdString();

  CKRResultListMap map;
  // The loader keeps the list of the previous row and must recognise it by its map key. Row 1 goes
  // to list A, whose first result says B. Judged by that result, row 2 would look as if it
  // belonged there too, and A would end up with more than two entries.
  CKRResult relabelled = makeSample("T9", at(1, 1), 9, "B", 0, at(8, 7));
  map["A"].push_back(relabelled);
  // Loading adds to the lists already present, so A holds the relabelled result plus row 1.
  ASSERT_TRUE(map.LoadFromDB(nullptr, nullptr, fresh.database(), 3, QString(), 0, false, nullptr, nullptr, QString()));
  ASSERT_EQ(map["A"].size(), 2u);
  ASSERT_EQ(map["B"].size(), 2u);
  EXPECT_EQ(map["B"][0].m_nRecogNumber, 2);
  EXPECT_EQ(map["B"][1].m_nRecogNumber, 3);
}

TEST(ResultListMapDb, FilterTable) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  CKRResultListMap rows = filterRows();
  ASSERT_TRUE(rows.SaveToDB(nullptr, fresh.database(), nullptr, false)) << rows.m_strError.toStdString();
  // The days-back filter counts from the program's clock, so the clock is fixed. Only its date
  // matters: 10 March less 3 days gives 7 March 00:00, which keeps row 2 and drops row 1.
  ClockAt clock(at(10, 15, 30));

  // The recognition limits d1 and d5 carry a time of day that must be ignored: row 5 at 00:00 on 1
  // March and row 6 at 23:59:59 on 5 March both count. The update limits u6 and u9 are exact to
  // the second and equal the update times of rows 7 and 3.
  const QDateTime d1 = at(1, 17), d5 = at(5, 6), u6 = at(6, 0, 0, 1), u9 = at(9, 12);
  // The table stores pointers to the times above, so those must outlive it. A null pointer or an
  // empty text leaves that filter out.
  const struct {
    const char* what;
    const QDateTime* from;
    const QDateTime* to;
    QString terminal;
    int daysBack;
    bool unsynced;
    const QDateTime* updateFrom;
    const QDateTime* updateTo;
    QString item;
    std::set<int> expected;
  } cases[] = {
      {"no filter", nullptr, nullptr, "", 0, false, nullptr, nullptr, "", {1, 2, 3, 4, 5, 6, 7}},
      {"days back 3 from 10 March: from 7 March 00:00", nullptr, nullptr, "", 3, false, nullptr, nullptr, "", {2, 3, 4}},
      {"days back below 1: no limit", nullptr, nullptr, "", -2, false, nullptr, nullptr, "", {1, 2, 3, 4, 5, 6, 7}},
      {"1 to 5 March: whole days, 6 March 00:00 excluded", &d1, &d5, "", 0, false, nullptr, nullptr, "", {5, 6}},
      {"from 5 March on", &d5, nullptr, "", 0, false, nullptr, nullptr, "", {1, 2, 3, 4, 6, 7}},
      {"only unsynced", nullptr, nullptr, "", 0, true, nullptr, nullptr, "", {2, 3, 5, 7}},
      {"terminal with a quote", nullptr, nullptr, "T'3", 0, false, nullptr, nullptr, "", {4}},
      {"item with a quote", nullptr, nullptr, "", 0, false, nullptr, nullptr, "B'x", {4}},
      {"item A of terminal T1, unsynced", nullptr, nullptr, "T1", 0, true, nullptr, nullptr, "A", {2, 5}},
      {"updated 6 March 00:00:01 to 9 March 12:00, both included", nullptr, nullptr, "", 0, false, &u6, &u9, "",
       {1, 2, 3, 7}},
      {"nothing matches", nullptr, nullptr, "T9", 0, false, nullptr, nullptr, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs an empty archive, since a load would add to the rows of the case before.
    CKRResultListMap map;
    ASSERT_TRUE(map.LoadFromDB(c.from, c.to, fresh.database(), 3, c.terminal, c.daysBack, c.unsynced, c.updateFrom,
                               c.updateTo, c.item))
        << map.m_strError.toStdString();
    EXPECT_EQ(numbers(map), c.expected);
  }
}

TEST(ResultListMapDb, ProgressCountAndStop) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  CKRResultListMap rows = filterRows();
  ASSERT_TRUE(rows.SaveToDB(nullptr, fresh.database(), nullptr, false));

  // With a bar: the count gives the total, the bar ends at its upper limit.
  {
    // Seven rows over a range of 70 move the bar by 10 a row, hence 10 as the first position and
    // 70 as the last.
    mv::RecordingProgress bar(0, 70);
    CKRResultListMap map;
    map.m_pProgress = &bar;
    ASSERT_TRUE(map.LoadFromDB(nullptr, nullptr, fresh.database(), 3, "", 0, false, nullptr, nullptr, ""));
    EXPECT_EQ(map.GetResultCount(), 7);
    const auto positions = bar.positions();
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.front(), 10);
    EXPECT_EQ(positions.back(), 70);
  }
  // A count of 0 with a bar: nothing loaded, the archive as it was, TRUE.
  {
    mv::RecordingProgress bar(0, 100);
    CKRResultListMap map;
    add(map, makeSample("X", at(1, 1), 99, "Z", 0, at(1, 1)));
    map.m_pProgress = &bar;
    // With a bar the rows are counted first, and a count of 0 skips the row query altogether.
    // Finding nothing is still a success.
    ASSERT_TRUE(map.LoadFromDB(nullptr, nullptr, fresh.database(), 3, "nobody", 0, false, nullptr, nullptr, ""));
    EXPECT_EQ(numbers(map), std::set<int>{99});
  }
  // A stop after the second row: FALSE, the two rows stay.
  {
    // The loader polls for a stop after adding each row, so the row being handled at the second
    // poll is already in the archive. There is no bar here, so no count is run.
    mv::CountingStopSet stop(2);
    CKRResultListMap map;
    map.m_pStopEvents = &stop;
    EXPECT_FALSE(map.LoadFromDB(nullptr, nullptr, fresh.database(), 3, "", 0, false, nullptr, nullptr, ""));
    EXPECT_EQ(map.GetResultCount(), 2);
    EXPECT_EQ(stop.polls(), 2);
  }
}

TEST(ResultListMapDb, SaveUpdatesExistingAndInsertsNew) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  CKRResultListMap first;
  add(first, makeSample("T1", at(2, 9), 1, "A", 0, at(2, 9)));
  ASSERT_TRUE(first.SaveToDB(nullptr, fresh.database(), nullptr, false));

  // Both transaction modes run on the same table. Each round updates sample 1 and inserts one new
  // sample, number 2 and then number 3, which leaves three rows.
  for (bool perRow : {false, true}) {
    SCOPED_TRACE(perRow);
    CKRResultListMap map;
    // The same terminal, time and numbers as the row already stored, with a new data type, synced
    // flag and update time, so the save must find that row and change it.
    CKRResult stored = makeSample("T1", at(2, 9), 1, "A", 1, at(3, 9));
    stored.m_nDataType = DATA_TYPE_LEARNING | DATA_TYPE_CORRECTED;
    add(map, stored);
    add(map, makeSample("T1", at(2, 9), perRow ? 3 : 2, "B", 0, at(3, 9)));
    int inserted = -1, updated = -1;
    ASSERT_TRUE(map.SaveToDB(&inserted, fresh.database(), &updated, perRow)) << map.m_strError.toStdString();
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(updated, 1);
  }
  const auto rows = mvtest::Query(fresh.database(),
                                  "SELECT RECOG_NUMBER, DATA_TYPE, IS_SYNCED FROM MV_RECOG_ITEM_FEATURE ORDER BY 1");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1].toInt(), DATA_TYPE_LEARNING | DATA_TYPE_CORRECTED);
  EXPECT_EQ(rows[0][2].toInt(), 1);

  // UpdateDB only updates: a result without a row is a failure, the others
  // are written and counted.
  CKRResultListMap update;
  // The synced value 7 appears in no earlier row, so the count below finds just the rows this
  // update has written.
  CKRResult synced = makeSample("T1", at(2, 9), 2, "B", 7, at(4, 9));
  add(update, synced);
  add(update, makeSample("T1", at(2, 9), 50, "B", 7, at(4, 9)));
  int updated = -1;
  // The missing row 50 makes the call fail but does not roll back the shared transaction: the
  // update of row 2 is still committed and counted.
  EXPECT_FALSE(update.UpdateDB(fresh.database(), &updated, false));
  EXPECT_EQ(updated, 1);
  EXPECT_FALSE(update.m_strError.isEmpty());
  const auto after = mvtest::Query(fresh.database(), "SELECT COUNT(*) FROM MV_RECOG_ITEM_FEATURE WHERE IS_SYNCED = 7");
  EXPECT_EQ(after[0][0].toInt(), 1);
}

TEST(ResultListMapDb, EmptyArchiveMissingSettingsAndFailingRows) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  // Empty archive: TRUE, counts 0, no connection (the file does not exist).
  CKRResultListMap empty;
  mv::RecordingProgress bar(0, 10);
  empty.m_pProgress = &bar;
  int inserted = -1, updated = -1;
  EXPECT_TRUE(empty.SaveToDB(&inserted, KRDatabase("", fresh.folder() + "/none.fdb", "SYSDBA", "pw"), &updated, false));
  EXPECT_EQ(inserted, 0);
  EXPECT_EQ(updated, 0);
  // With no results there are no steps, and finishing alone takes the bar to its upper limit.
  EXPECT_EQ(bar.positions(), std::vector<int>{10});

  // Missing settings: FALSE at once, nothing stored.
  CKRResultListMap map;
  add(map, makeSample("T1", at(2, 9), 1, "A", 0, at(2, 9)));
  // A marker text: the check of the settings returns before the error or the counts are touched,
  // so all of them must keep their old values.
  map.m_strError = "before";
  inserted = updated = -1;
  // The password is empty here and the user name in the load below; either one missing is enough
  // to refuse the call.
  EXPECT_FALSE(map.SaveToDB(&inserted, KRDatabase("", fresh.path(), "SYSDBA", ""), &updated, false));
  EXPECT_FALSE(map.LoadFromDB(nullptr, nullptr, KRDatabase("", fresh.path(), "", "pw"), 3, "", 0, false, nullptr,
                              nullptr, ""));
  EXPECT_EQ(map.m_strError, "before");
  EXPECT_EQ(inserted, -1);

  // A row that cannot be written (a feature count the table does not have)
  // fails the call, yet the good rows are stored and counted.
  add(map, makeSample("T1", at(2, 9), 2, "A", 0, at(2, 9), 400));
  add(map, makeSample("T1", at(2, 9), 3, "B", 0, at(2, 9)));
  for (bool perRow : {false, true}) {
    SCOPED_TRACE(perRow);
    EXPECT_FALSE(map.SaveToDB(&inserted, fresh.database(), &updated, perRow));
    EXPECT_FALSE(map.m_strError.isEmpty());
    // The first round inserts samples 1 and 3, the second finds and updates them, so only the sum
    // is the same in both. Sample 2 fails each time.
    EXPECT_EQ(inserted + updated, 2);
  }
  EXPECT_EQ(mvtest::Query(fresh.database(), "SELECT COUNT(*) FROM MV_RECOG_ITEM_FEATURE")[0][0].toInt(), 2);

  // A query on more feature columns than the table has fails with a message.
  CKRResultListMap wide;
  EXPECT_FALSE(wide.LoadFromDB(nullptr, nullptr, fresh.database(), 307, "", 0, false, nullptr, nullptr, ""));
  EXPECT_TRUE(wide.m_strError.contains("FEATURE_307")) << wide.m_strError.toStdString();
}

TEST(ResultListMapDb, StopKeepsCommittedRowsOnlyPerRow) {
  for (bool perRow : {true, false}) {
    SCOPED_TRACE(perRow);
    // A new database for each round, so that the two rows kept by the first round are not counted
    // in the second.
    mvtest::FreshDatabase fresh;
    MV_REQUIRE_DB(fresh);
    CKRResultListMap map;
    for (int i = 1; i <= 4; ++i) add(map, makeSample("T1", at(2, 9), i, "A", 0, at(2, 9)));
    mv::CountingStopSet stop(2);
    // A range of 4 for four results gives one position per result, so the positions show how many
    // were handled before the stop.
    mv::RecordingProgress bar(0, 4);
    map.m_pStopEvents = &stop;
    map.m_pProgress = &bar;
    int inserted = -1, updated = -1;
    EXPECT_FALSE(map.SaveToDB(&inserted, fresh.database(), &updated, perRow));
    // No counts and no final position after a stop.
    EXPECT_EQ(inserted, -1);
    EXPECT_EQ(updated, -1);
    EXPECT_EQ(bar.positions(), (std::vector<int>{1, 2}));
    // Per row, the rows committed before the stop stay; in one transaction
    // nothing does. The connection is closed either way: the file opens again.
    const auto rows = mvtest::Query(fresh.database(), "SELECT COUNT(*) FROM MV_RECOG_ITEM_FEATURE");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].toInt(), perRow ? 2 : 0);
  }
}

TEST(ResultListMapDb, LockedRowWaitsThenFails) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  CKRResultListMap map;
  add(map, makeSample("T1", at(2, 9), 1, "A", 0, at(2, 9)));
  ASSERT_TRUE(map.SaveToDB(nullptr, fresh.database(), nullptr, false));

  // Another connection changes the row and holds it.
  KRDbSession other(fresh.database());
  KRRecogStatements statements(other);
  ASSERT_TRUE(other.Open() && other.Begin());
  // A copy, written through the other session's statements. That transaction stays open after the
  // update, which is what keeps the row locked.
  CKRResult holder = map["A"][0];
  holder.m_nSynced = 5;
  ASSERT_TRUE(holder.UpdateRecogItemFeature(statements, false));

  // Starts as true, so the false expected below can only come from the update. The thread writes
  // result and error, and they are read only after the join.
  bool result = true;
  QString error;
  const auto start = std::chrono::steady_clock::now();
  std::thread writer([&] {
    CKRResultListMap mine;
    add(mine, makeSample("T1", at(2, 9), 1, "A", 9, at(3, 9)));
    result = mine.UpdateDB(fresh.database(), nullptr, false);
    error = mine.m_strError;
  });
  // Gives the writer time to reach the locked row before the holder commits.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(other.Commit());
  writer.join();
  // The writer waited for the lock, then lost to the committed change.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_FALSE(result);
  EXPECT_TRUE(error.contains("update conflicts", Qt::CaseInsensitive) || error.contains("deadlock", Qt::CaseInsensitive))
      << error.toStdString();
  // The holder's 5 must remain; a 9 would mean that the writer had overwritten a change it never
  // saw.
  EXPECT_EQ(mvtest::Query(fresh.database(), "SELECT IS_SYNCED FROM MV_RECOG_ITEM_FEATURE")[0][0].toInt(), 5);
}
