#include "housekeeping/housekeeping_workers.h"
#include "housekeeping/test_support.h"

#include "model/db_test_support.h"
#include "model/result_list_map.h"
#include "shell/client_doc.h"
#include "shell/shell_test_support.h"

#include <gtest/gtest.h>

namespace {

using mvtest::itemsIn;

CKRResult Sample(const QString& when, int number, const QString& item) {
  return mvtest::makeSample("T1", when, number, item, 3);
}

class WorkersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mv::setClock(&clock_);
    t_.settings->TERMINAL_CODE = "T1";
    t_.settings->IS_PARENT = 0;
    t_.settings->DB_USED = 0;
    QDir().mkpath(CKRUtility::GetRecogDataDir());
  }
  void TearDown() override { mv::setClock(nullptr); }
  QString file(const QString& day) const { return CKRUtility::GetRecogDataDir() + "/RecogItem_T1_" + day + ".csv"; }
  // Calc as the worker loop calls it.
  static int Cycle(CKRCalcThread& worker) {
    mv::Event* handles[2] = {&worker.m_evStop, &worker.m_evQuit};
    return worker.Calc(2, handles);
  }
  int failureLines(const char* context) const {
    int n = 0;
    for (const QString& line : t_.LogLines()) n += line.contains(context) && line.contains("識別結果の削除に失敗しました。");
    return n;
  }

  mv::ManualClock clock_{QDateTime(QDate(2024, 3, 2), QTime(12, 30, 0))};
  shelltest::Terminal t_;
  CKRClientDoc doc_{t_.settings.get()};
};

TEST_F(WorkersTest, ItemWorkerTakesThePendingItemsAndEmptiesItsListOnlyOnSuccess) {
  ASSERT_TRUE(Sample("20240302-090000", 1, "X").SaveRecogItemFile(file("20240302")));
  ASSERT_TRUE(Sample("20240302-090000", 2, "Y").SaveRecogItemFile(file("20240302")));
  CKRItem x;
  x.m_strItemCode = "X";
  doc_.m_ItemListToDelete.push_back(x);

  CKRDeleteRecogDataItemThread worker;
  ASSERT_TRUE(worker.TakePending(doc_));
  EXPECT_TRUE(doc_.m_ItemListToDelete.empty());
  EXPECT_TRUE(worker.TakePending(doc_));  // still holds X, taken once
  EXPECT_EQ(worker.m_ItemList.size(), 1u);

  // A store that cannot be reached fails every run: six runs 100 ms apart,
  // the error logged each time, the items kept for the next start.
  t_.settings->DB_USED = 1;
  CKRDeleteRecogDataItemThread failing;
  doc_.m_ItemListToDelete.push_back(x);
  ASSERT_TRUE(failing.TakePending(doc_));
  t_.settings->DB_USED = 0;  // the worker keeps the copy it took
  EXPECT_EQ(Cycle(failing), mv::kWaitTimeout);
  EXPECT_EQ(failing.GetErrorText(), "識別結果の削除に失敗しました。");
  EXPECT_EQ(failing.m_ItemList.size(), 1u);
  EXPECT_EQ(t_.sleeper.pauses(), (std::vector<int>{100, 100, 100, 100, 100}));
  EXPECT_EQ(failureLines("CKRDeleteRecogDataItemThread::Calc"), 6);

  EXPECT_EQ(Cycle(worker), mv::kWaitTimeout);
  EXPECT_TRUE(worker.GetErrorText().isEmpty());
  EXPECT_TRUE(worker.m_ItemList.empty());
  EXPECT_EQ(itemsIn(file("20240302")), QStringList{"Y"});
}

TEST_F(WorkersTest, ResultWorkerDeletesTheNamedSamplesAndStopsOnRequest) {
  ASSERT_TRUE(Sample("20240302-090000", 1, "X").SaveRecogItemFile(file("20240302")));
  ASSERT_TRUE(Sample("20240302-090000", 2, "X").SaveRecogItemFile(file("20240302")));
  doc_.m_ResultListToDelete.push_back(Sample("20240302-090000", 2, "X"));
  CKRDeleteRecogDataResultListThread worker;
  ASSERT_TRUE(worker.TakePending(doc_));
  EXPECT_TRUE(doc_.m_ResultListToDelete.empty());

  worker.m_evStop.set();
  EXPECT_EQ(Cycle(worker), 0);
  EXPECT_EQ(worker.m_ResultList.size(), 1u);  // nothing done yet
  EXPECT_EQ(Cycle(worker), mv::kWaitTimeout);
  EXPECT_TRUE(worker.m_ResultList.empty());
  EXPECT_EQ(itemsIn(file("20240302")), QStringList{"X"});
}

// On sample files, one day file that cannot be read is logged and passed
// over: the other samples are deleted, the worker drops its list, and the
// next request is carried out on its own rather than failing with it.
TEST_F(WorkersTest, ResultWorkerOnFilesPassesOverADayFileItCannotRead) {
  ASSERT_TRUE(Sample("20240302-090000", 1, "X").SaveRecogItemFile(file("20240302")));
  ASSERT_TRUE(Sample("20240302-090000", 2, "X").SaveRecogItemFile(file("20240302")));
  ASSERT_TRUE(QDir().mkpath(file("20240301")));  // a day file that cannot be read
  doc_.m_ResultListToDelete.push_back(Sample("20240301-090000", 9, "X"));
  doc_.m_ResultListToDelete.push_back(Sample("20240302-090000", 1, "X"));
  CKRDeleteRecogDataResultListThread worker;
  ASSERT_TRUE(worker.TakePending(doc_));
  EXPECT_EQ(Cycle(worker), mv::kWaitTimeout);
  EXPECT_TRUE(worker.GetErrorText().isEmpty()) << worker.GetErrorText().toStdString();
  EXPECT_TRUE(worker.m_ResultList.empty());
  EXPECT_EQ(itemsIn(file("20240302")), QStringList{"X"});
  EXPECT_TRUE(t_.LogHas(file("20240301")));
  EXPECT_TRUE(t_.sleeper.pauses().empty());  // one run, no retry

  doc_.m_ResultListToDelete.push_back(Sample("20240302-090000", 2, "X"));
  ASSERT_TRUE(worker.TakePending(doc_));
  ASSERT_EQ(worker.m_ResultList.size(), 1u);
  EXPECT_EQ(Cycle(worker), mv::kWaitTimeout);
  EXPECT_TRUE(worker.GetErrorText().isEmpty());
  EXPECT_TRUE(worker.m_ResultList.empty());
  EXPECT_TRUE(itemsIn(file("20240302")).isEmpty());
}

// A sample whose key the database refuses is logged and passed over: the
// others are deleted and committed, and the worker drops its list, so the
// next deletion on the terminal is not held up by it.
TEST_F(WorkersTest, ResultWorkerInTheDatabasePassesOverAKeyItCannotDelete) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  t_.settings->DB_USED = 1;
  t_.settings->SERVER_NAME.clear();
  t_.settings->MASTER_DB_NAME = "MIRAVEL";
  ASSERT_TRUE(QFile::copy(fresh.path(), t_.settings->GetDatabasePath()));
  const KRDatabase db = KRDatabase::FromSettings(*t_.settings);
  CKRResultListMap rows;
  for (int i = 1; i <= 3; ++i) rows["X"].push_back(Sample("20240301-090000", i, "X"));
  int inserted = 0, updated = 0;
  ASSERT_TRUE(rows.SaveToDB(&inserted, db, &updated, false)) << rows.m_strError.toStdString();

  doc_.m_ResultListToDelete.push_back(Sample("20240301-090000", 1, "X"));
  doc_.m_ResultListToDelete.push_back(Sample("2024-03-01 9:00", 2, "X"));  // no recognition date-time
  doc_.m_ResultListToDelete.push_back(Sample("20240301-090000", 3, "X"));
  CKRDeleteRecogDataResultListThread worker;
  ASSERT_TRUE(worker.TakePending(doc_));
  EXPECT_EQ(Cycle(worker), mv::kWaitTimeout);
  EXPECT_TRUE(worker.GetErrorText().isEmpty()) << worker.GetErrorText().toStdString();
  EXPECT_TRUE(worker.m_ResultList.empty());
  const auto left = mvtest::Query(db, "SELECT RECOG_NUMBER FROM MV_RECOG_ITEM_FEATURE");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0][0].toInt(), 2);
  EXPECT_EQ(t_.LogCount("cannot delete the sample T1 2024-03-01 9:00 2 1 0"), 1);
  EXPECT_TRUE(t_.LogHas("deleted recog item feature record. 2 rows"));
  EXPECT_TRUE(t_.sleeper.pauses().empty());  // one run, no retry
}

TEST_F(WorkersTest, CountWorkerTrimsWhatTheArchiveHoldsToTheNewestSamples) {
  // 305 samples of X over two days, 300 of Y: X loses its 5 oldest.
  CKRResultListMap archive;
  for (int i = 0; i < 305; ++i) {
    const CKRResult r = Sample(QString("202403%1-%2").arg(i < 5 ? "01" : "02").arg(100000 + i), i, "X");
    ASSERT_TRUE(r.SaveRecogItemFile(file(r.m_strRecogDateTime.left(8))));
  }
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(Sample("20240301-090000", 1000 + i, "Y").SaveRecogItemFile(file("20240301")));
  t_.settings->RECOG_ITEM_BACKUP_DATA_COUNT = 300;
  doc_.SetSampleArchiveLoader([this](CKRResultListMap& map) {
    return map.LoadCsv({file("20240301"), file("20240302")}, 3, -1);
  });

  CKRDeleteRecogDataCountThread worker;
  ASSERT_TRUE(worker.Prepare(doc_));
  // Nothing loaded: nothing to trim, and the worker does not load it.
  EXPECT_EQ(Cycle(worker), mv::kWaitTimeout);
  EXPECT_EQ(itemsIn(file("20240301")).count("X"), 5);
  EXPECT_FALSE(doc_.IsSampleArchiveLoaded());

  ASSERT_EQ(doc_.GetSampleArchive().at("X").size(), 305u);
  EXPECT_EQ(Cycle(worker), mv::kWaitTimeout);
  EXPECT_TRUE(worker.GetErrorText().isEmpty());
  EXPECT_EQ(itemsIn(file("20240301")).count("X"), 0);
  EXPECT_EQ(itemsIn(file("20240301")).count("Y"), 300);
  EXPECT_EQ(itemsIn(file("20240302")).size(), 300);
  EXPECT_FALSE(doc_.IsSampleArchiveLoaded());  // emptied after the cycle
  EXPECT_TRUE(worker.m_ResultList.empty());

  t_.settings->DB_USED = 1;
  EXPECT_FALSE(CKRDeleteRecogDataCountThread().Prepare(doc_));
}

TEST_F(WorkersTest, BackupWorkerRunsOneBackupOnItsThread) {
  t_.settings->BACKUP_PATH = t_.root + "/../backup";
  t_.settings->BACKUP_TYPE = 1;
  CKRBackupThread worker;
  worker.m_pDoc = &doc_;
  ASSERT_TRUE(worker.StartBackup(*t_.settings));
  ASSERT_EQ(worker.m_evDone.wait(20000), 0);
  EXPECT_TRUE(worker.LastFailure().isEmpty());
  EXPECT_TRUE(QFileInfo::exists(t_.root + "/../backup/20240302/Miravel.ini"));

  // A failing copy is the start-up backup's result, and an error in the log
  // that names the copy and the newest complete backup.
  clock_.set(QDateTime(QDate(2024, 3, 3), QTime(9, 0)));
  {
    mvtest::FaultOps ops(mvtest::FaultOps::Rename, 1, EIO, true);
    mvtest::OpsGuard guard(&ops);
    ASSERT_TRUE(worker.StartBackup(*t_.settings));
    ASSERT_EQ(worker.m_evDone.wait(20000), 0);
  }
  EXPECT_TRUE(worker.LastFailure().startsWith("バックアップできなかったファイルがあります。")) << worker.LastFailure().toStdString();
  EXPECT_TRUE(worker.LastFailure().contains("Miravel.ini")) << worker.LastFailure().toStdString();
  EXPECT_TRUE(t_.LogHas("newest complete backup: 20240302"));

  // Stopped before it began: nothing written.
  t_.settings->BACKUP_PATH = t_.root + "/../backup2";
  worker.m_evStop.set();
  EXPECT_EQ(Cycle(worker), 0);
  EXPECT_FALSE(QDir(t_.root + "/../backup2").exists());
}

}  // namespace
