#include "housekeeping/cleanup.h"
#include "housekeeping/test_support.h"

#include "foundation/settings.h"
#include "model/db_test_support.h"
#include "model/progress.h"
#include "model/result_list_map.h"

#include <gtest/gtest.h>

namespace {

using mvtest::writeFile;

QDateTime on(int y, int m, int d, int h = 10) { return QDateTime(QDate(y, m, d), QTime(h, 0)); }

// The entries of a folder, sorted, as one text (readable in failures).
QString names(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name).join(' ');
}

TEST(CleanupTest, CutoffsCrossMonthAndYearEnds) {
  EXPECT_EQ(mv::CleanupCutoffNumber(on(2024, 3, 2), 3), 20240228);
  EXPECT_EQ(mv::CleanupCutoffNumber(on(2024, 1, 2), 3), 20231230);
  EXPECT_EQ(mv::CleanupCutoffTime(on(2024, 1, 2, 23), 3), QDateTime(QDate(2023, 12, 31), QTime(0, 0)));
  EXPECT_EQ(mv::CleanupCutoffTime(on(2024, 3, 2), 90), QDateTime(QDate(2023, 12, 4), QTime(0, 0)));
}

// The image and checkout sweeps on a fixed clock: only day folders (and
// their mask twins) below the cut-off go.
TEST(CleanupTest, SweepsDeleteOnlyOldDayFolders) {
  mvtest::DataRoot root;
  mvtest::ClockGuard clock(on(2024, 1, 2));
  CKRSettings settings(0);
  settings.RECOG_IMAGES_BACKUP_DAYS = 3;
  settings.RECOG_CHECKOUT_BACKUP_DAYS = 1;
  const QStringList dated = {"20231229", "20231229-Mask", "20231230", "20231230-Mask", "20240102"};
  const QStringList foreign = {"123", "2023-old", "abc", "2023122", "20231229-Old"};
  for (const char* dir : {"RecogData/RecogImages", "RecogData/RecogImagesTmp", "RecogData/RecogItemImages",
                          "RecogData/RecogCheckOut"}) {
    for (const QString& name : dated + foreign) ASSERT_TRUE(writeFile(root.path(dir) + "/" + name + "/f.jpg", "x"));
  }
  mv::RecordingProgress progress(0, 9, 4);
  QString error;
  ASSERT_TRUE(mv::DeleteOldRecogImages(settings, &progress, &error));
  ASSERT_TRUE(mv::DeleteOldCheckoutData(settings, &progress, &error));
  EXPECT_EQ(progress.positions(), (std::vector<int>{5, 6}));
  for (const char* dir : {"RecogData/RecogImages", "RecogData/RecogImagesTmp", "RecogData/RecogItemImages"}) {
    EXPECT_EQ(names(root.path(dir)), "123 2023-old 2023122 20231229-Old 20231230 20231230-Mask 20240102 abc") << dir;
  }
  // One day kept: 1 January and 2 January.
  EXPECT_EQ(names(root.path("RecogData/RecogCheckOut")), "123 2023-old 2023122 20231229-Old 20240102 abc");
}

// CSV branch: files of the last N + 1 dates stay (one day more than the
// database keeps), names without an 8-digit day part are never touched, and
// candidate files stay when candidates are switched off.
TEST(CleanupTest, SampleFilesByDayPart) {
  mvtest::DataRoot root;
  mvtest::ClockGuard clock(on(2024, 3, 2));
  CKRSettings settings(0);
  settings.DB_USED = 0;
  settings.RECOG_ITEM_BACKUP_DAYS = 90;  // cut-off number 20231203
  settings.RECOG_CANDIDATE_TYPE = 0;
  settings.RECOG_CANDIDATE_BACKUP_DAYS = 1;
  const QStringList files = {"RecogItem_T1_20231202.csv", "RecogItem_T1_20231203.csv", "RecogItem_T_2_20231201.csv",
                             "RecogItem_T1_123.csv", "RecogItem_T1_x20231201.csv"};
  for (const QString& f : files) ASSERT_TRUE(writeFile(root.path("RecogData/") + f, "x"));
  ASSERT_TRUE(writeFile(root.path("RecogCandidate/RecogCandidate_T1_20200101.csv"), "x"));
  QString error;
  ASSERT_TRUE(mv::DeleteOldRecogData(settings, KRDatabase(), nullptr, &error)) << error.toStdString();
  EXPECT_EQ(names(root.path("RecogData")), "RecogItem_T1_123.csv RecogItem_T1_20231203.csv RecogItem_T1_x20231201.csv");
  EXPECT_TRUE(QFileInfo::exists(root.path("RecogCandidate/RecogCandidate_T1_20200101.csv")));
  settings.RECOG_CANDIDATE_TYPE = 1;
  ASSERT_TRUE(mv::DeleteOldRecogData(settings, KRDatabase(), nullptr, &error));
  EXPECT_FALSE(QFileInfo::exists(root.path("RecogCandidate/RecogCandidate_T1_20200101.csv")));
}

CKRResult row(const QString& item, const QDateTime& when, int number) {
  CKRResult r;
  r.m_strTerminalCode = "T1";
  r.m_strRecogDateTime = KRFormatRecogDateTime(when);
  r.m_nRecogNumber = number;
  r.m_nItemNumber = 1;
  r.m_resultData = CKRResultData(item, 1.0);
  r.m_arrFeature = {1.0, 2.0};
  return r;
}

// Database branch: age by timestamp range (90 dates including today), then
// the newest 300 rows per item; candidates by age.
TEST(CleanupTest, DatabaseRowsByAgeAndCountPerItem) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  mvtest::DataRoot root;
  mvtest::ClockGuard clock(on(2024, 3, 2));
  CKRResultListMap map;
  // Item A: 305 rows in the kept range, one per minute; the 5 oldest go.
  for (int i = 0; i < 305; ++i) map["A"].push_back(row("A", on(2024, 3, 1).addSecs(60 * i), i));
  // Item B: 300 rows, none beyond the count.
  for (int i = 0; i < 300; ++i) map["B"].push_back(row("B", on(2024, 2, 1).addSecs(60 * i), 1000 + i));
  // Item C: the first kept date (4 December) and the last day before it.
  map["C"].push_back(row("C", QDateTime(QDate(2023, 12, 4), QTime(0, 0)), 2000));
  map["C"].push_back(row("C", QDateTime(QDate(2023, 12, 3), QTime(23, 59, 59)), 2001));
  int inserted = 0, updated = 0;
  ASSERT_TRUE(map.SaveToDB(&inserted, fresh.database(), &updated, false)) << map.m_strError.toStdString();
  mvtest::Query(fresh.database(),
                "INSERT INTO MV_RECOG_ITEM_CANDIDATE (TERMINAL_CODE, RECOG_DATETIME, RECOG_NUMBER, RECOG_ITEM_NUMBER, "
                "RECOG_SUB_NUMBER) VALUES ('T1', TIMESTAMP '2023-11-23 12:00:00', 1, 1, 0)");
  mvtest::Query(fresh.database(),
                "INSERT INTO MV_RECOG_ITEM_CANDIDATE (TERMINAL_CODE, RECOG_DATETIME, RECOG_NUMBER, RECOG_ITEM_NUMBER, "
                "RECOG_SUB_NUMBER) VALUES ('T1', TIMESTAMP '2023-11-24 00:00:00', 2, 1, 0)");

  CKRSettings settings(0);
  settings.DB_USED = 1;
  settings.RECOG_ITEM_BACKUP_DAYS = 90;
  settings.RECOG_ITEM_BACKUP_DATA_COUNT = 300;
  settings.RECOG_CANDIDATE_TYPE = 1;
  settings.RECOG_CANDIDATE_BACKUP_DAYS = 100;  // from 24 November
  QString error;
  ASSERT_TRUE(mv::DeleteOldRecogData(settings, fresh.database(), nullptr, &error)) << error.toStdString();
  auto count = [&](const char* item) {
    return mvtest::Query(fresh.database(), "SELECT COUNT(*) FROM MV_RECOG_ITEM_FEATURE WHERE ITEM_CODE = ?", {item})[0][0].toInt();
  };
  EXPECT_EQ(count("A"), 300);
  EXPECT_EQ(count("B"), 300);
  EXPECT_EQ(count("C"), 1);
  const auto oldestA = mvtest::Query(fresh.database(),
                                     "SELECT MIN(RECOG_NUMBER) FROM MV_RECOG_ITEM_FEATURE WHERE ITEM_CODE = 'A'");
  EXPECT_EQ(oldestA[0][0].toInt(), 5);
  const auto candidates = mvtest::Query(fresh.database(), "SELECT RECOG_NUMBER FROM MV_RECOG_ITEM_CANDIDATE");
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0][0].toInt(), 2);
}

// Sample files: the per-item limit holds as in the database, over the files
// of every terminal; other rows keep their files byte for byte.
TEST(CleanupTest, SampleFilesKeepTheNewestRowsPerItem) {
  mvtest::DataRoot root;
  mvtest::ClockGuard clock(on(2024, 3, 2));
  const QString folder = root.path("RecogData");
  QDir().mkpath(folder);
  auto fileOf = [&](const QString& terminal) { return folder + "/RecogItem_" + terminal + "_20240301.csv"; };
  // Item A: 305 rows of two terminals, one per minute; the 5 oldest go.
  for (int i = 0; i < 305; ++i) {
    CKRResult r = row("A", on(2024, 3, 1).addSecs(60 * i), i);
    r.m_strTerminalCode = i % 2 == 0 ? "T1" : "T2";
    ASSERT_TRUE(r.SaveRecogItemFile(fileOf(r.m_strTerminalCode)));
  }
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(row("B", on(2024, 3, 1).addSecs(30 * i), 1000 + i).SaveRecogItemFile(fileOf("T1")));
  CKRSettings settings(0);
  settings.DB_USED = 0;
  settings.RECOG_ITEM_BACKUP_DAYS = 0;
  settings.RECOG_ITEM_BACKUP_DATA_COUNT = 300;
  settings.RECOG_CANDIDATE_TYPE = 0;
  QString error;
  ASSERT_TRUE(mv::DeleteOldRecogData(settings, KRDatabase(), nullptr, &error)) << error.toStdString();
  std::map<QString, int> count;
  int oldestA = 1 << 30;
  for (const QString& terminal : {"T1", "T2"}) {
    mv::SampleFileLines lines;
    ASSERT_TRUE(mv::ReadSampleFileLines(fileOf(terminal), lines, nullptr));
    for (const QString& line : lines.rows) {
      mv::SampleRowKey key;
      ASSERT_TRUE(mv::ParseSampleRowKey(line, key));
      ++count[key.itemCode];
      if (key.itemCode == "A") oldestA = std::min(oldestA, key.recogNumber);
    }
  }
  EXPECT_EQ(count["A"], 300);
  EXPECT_EQ(count["B"], 300);
  EXPECT_EQ(oldestA, 5);
}

// An unreachable database: both phases fail, each logged, the bar still
// moves on and the result says so.
TEST(CleanupTest, AnUnreachableDatabaseFailsBothPhasesButMovesTheBar) {
  mvtest::DataRoot root;
  mvtest::UsePrivateFirebirdLockDir();
  CKRSettings settings(0);
  settings.DB_USED = 1;
  settings.RECOG_CANDIDATE_TYPE = 1;
  mv::RecordingProgress progress(0, 9, 2);
  QString error;
  const KRDatabase missing(QString(), root.path("none.fdb"), "SYSDBA", "x");
  EXPECT_FALSE(mv::DeleteOldRecogData(settings, missing, &progress, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(progress.positions(), std::vector<int>{3});
}

TEST(CleanupTest, KeepNewestFoldersCountsOnlyRunFolders) {
  mvtest::DataRoot root;
  const QString folder = root.path("ProvideService/Download");
  EXPECT_FALSE(mv::KeepNewestFolders(folder));
  QStringList runs;
  for (int i = 0; i < 12; ++i) runs << QString("202403%1-120000").arg(10 + i);
  for (const QString& r : runs + QStringList{"keep-me", "20240301"}) {
    ASSERT_TRUE(writeFile(folder + "/" + r + "/ItemImages/Item_1.jpg", "x"));
  }
  ASSERT_TRUE(mv::KeepNewestFolders(folder));
  const QString left = names(folder);
  EXPECT_EQ(left.count(' ') + 1, 12);
  EXPECT_FALSE(left.contains("20240310-120000"));
  EXPECT_FALSE(left.contains("20240311-120000"));
  EXPECT_TRUE(left.contains("20240312-120000"));
  EXPECT_TRUE(left.contains("keep-me"));
  EXPECT_TRUE(left.contains("20240301"));
  ASSERT_TRUE(mv::KeepNewestFolders(folder));
  EXPECT_EQ(names(folder), left);
}

TEST(CleanupTest, GenerationPruningTouchesOnlyDayFolders) {
  mvtest::DataRoot root;
  const QString location = root.outside("backup");
  for (int d = 1; d <= 9; ++d) ASSERT_TRUE(writeFile(location + QString("/2024030%1/Miravel.ini").arg(d), "x"));
  ASSERT_TRUE(writeFile(location + "/abc/keep.txt", "x"));
  ASSERT_TRUE(writeFile(location + "/2024-old/keep.txt", "x"));
  EXPECT_EQ(mv::PruneDayGenerations(location, 7), 2);
  EXPECT_EQ(names(location), "2024-old 20240303 20240304 20240305 20240306 20240307 20240308 20240309 abc");
  EXPECT_EQ(mv::PruneDayGenerations(location, 0), 0);
  // A spared folder stays beside the newest ones, or among them it takes a
  // place of its own.
  EXPECT_EQ(mv::PruneDayGenerations(location, 3, "20240303"), 3);
  EXPECT_EQ(names(location), "2024-old 20240303 20240307 20240308 20240309 abc");
  EXPECT_EQ(mv::PruneDayGenerations(location, 3, "20240309"), 1);
  EXPECT_EQ(names(location), "2024-old 20240307 20240308 20240309 abc");
}

}  // namespace
