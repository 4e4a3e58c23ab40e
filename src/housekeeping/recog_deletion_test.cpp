#include "housekeeping/recog_deletion.h"
#include "housekeeping/sample_rewrite.h"
#include "housekeeping/test_support.h"

#include "foundation/settings.h"
#include "model/db_test_support.h"
#include "model/item.h"
#include "model/progress.h"
#include "model/result_list_map.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using mvtest::itemsIn;
using mvtest::readFile;
using mvtest::writeFile;

CKRResult sample(const QString& terminal, const QString& when, int number, const QString& item) {
  return mvtest::makeSample(terminal, when, number, item);
}

void append(const QString& path, const CKRResult& r) { ASSERT_TRUE(r.SaveRecogItemFile(path)); }

TEST(SampleRewriteTest, KeepsOtherRowsByteForByteAndEmptiesAFileOfDroppedRows) {
  QTemporaryDir dir;
  const QString path = dir.filePath("RecogItem_T1_20240302.csv");
  append(path, sample("T1", "20240302-100000", 1, "A"));
  append(path, sample("T1", "20240302-100000", 2, "B,\"x\""));
  append(path, sample("T1", "20240302-100001", 3, "A"));
  // A line that is no sample row is kept as it stands.
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::Append));
  f.write(QByteArray("j\0u\0n\0k\0\r\0\n\0", 12));
  f.close();
  const QByteArray before = readFile(path);

  auto dropA = [](const mv::SampleRowKey& k) { return k.itemCode == "A"; };
  const mv::RewriteResult r = mv::RewriteSampleFile(path, dropA);
  EXPECT_EQ(r.status, mv::RewriteStatus::Rewritten);
  EXPECT_EQ(r.removed, 2);
  EXPECT_EQ(itemsIn(path), (QStringList{"B,\"x\"", "?"}));
  // Header and kept rows are the same bytes as before.
  const QByteArray after = readFile(path);
  for (const QByteArray& piece : after.mid(2).split('\n')) EXPECT_TRUE(before.contains(piece));
  EXPECT_EQ(mv::RewriteSampleFile(path, dropA).status, mv::RewriteStatus::Unchanged);

  const mv::RewriteResult all = mv::RewriteSampleFile(path, [](const mv::SampleRowKey&) { return true; });
  EXPECT_EQ(all.removed, 1);
  EXPECT_EQ(itemsIn(path), QStringList{"?"});
  EXPECT_EQ(mv::RewriteSampleFile(dir.filePath("none.csv"), dropA).status, mv::RewriteStatus::Missing);
}

TEST(SampleRewriteTest, AFailedWriteLeavesTheOldFileWhole) {
  for (auto op : {mvtest::FaultOps::Write, mvtest::FaultOps::Fsync, mvtest::FaultOps::Rename}) {
    QTemporaryDir dir;
    const QString path = dir.filePath("RecogItem_T1_20240302.csv");
    append(path, sample("T1", "20240302-100000", 1, "A"));
    append(path, sample("T1", "20240302-100000", 2, "B"));
    const QByteArray before = readFile(path);
    mvtest::FaultOps ops(op, 1, ENOSPC);
    mv::RewriteResult r;
    {
      mvtest::OpsGuard guard(&ops);
      r = mv::RewriteSampleFile(path, [](const mv::SampleRowKey& k) { return k.itemCode == "A"; });
    }
    EXPECT_EQ(r.status, mv::RewriteStatus::WriteFailed) << mvtest::opName(op);
    EXPECT_FALSE(r.detail.isEmpty());
    EXPECT_EQ(readFile(path), before) << mvtest::opName(op);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"RecogItem_T1_20240302.csv"});
  }
}

// The export worker appends while the housekeeping rewrites the same file a
// thousand times: no appended row is lost.
TEST(SampleRewriteTest, AnAppendingThreadLosesNoRowDuringRewrites) {
  // In memory where there is a memory file system: the syncs of a thousand
  // rewrites would take most of the test's time on a disk.
  QTemporaryDir dir(QFileInfo("/dev/shm").isWritable() ? "/dev/shm/mv-rewrite-XXXXXX" : QDir::tempPath() + "/mv-rewrite-XXXXXX");
  const QString path = dir.filePath("RecogItem_T1_20240302.csv");
  // The appender keeps pace with the rewrites (one row per two), so the two
  // run side by side from the first rewrite to the last.
  std::atomic<int> done{0};
  std::atomic<int> appended{0};
  std::thread appender([&] {
    for (int i = 0; i < 500; ++i) {
      while (done.load() < 2 * i) std::this_thread::yield();
      if (!sample("T1", "20240302-120000", 10000 + i, "KEEP").SaveRecogItemFile(path)) break;
      appended = i + 1;
    }
  });
  int rewrites = 0;
  for (int i = 0; i < 1000; ++i) {
    append(path, sample("T1", "20240302-110000", i, "DROP"));
    const mv::RewriteResult r =
        mv::RewriteSampleFile(path, [](const mv::SampleRowKey& k) { return k.itemCode == "DROP"; });
    ASSERT_TRUE(r.ok()) << r.detail.toStdString();
    if (r.status == mv::RewriteStatus::Rewritten) ++rewrites;
    done = i + 1;
  }
  appender.join();
  EXPECT_EQ(rewrites, 1000);
  EXPECT_EQ(appended.load(), 500);
  const QStringList items = itemsIn(path);
  EXPECT_EQ(items.count("KEEP"), appended.load());
  EXPECT_EQ(items.count("DROP"), 0);
}

// A temporary data root with sample files of this terminal and a child.
class DeletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.DB_USED = 0;
    settings_.IS_PARENT = 1;
    settings_.CHILD_COUNT = 2;
    settings_.CHILD_TERMINAL_CODE = QStringList{"C1", "C2"};
    settings_.CHILD_PATH = QStringList{root_.outside("child1"), root_.outside("child2")};
    in_.settings = &settings_;
    in_.checkChildren = [this](std::vector<int>& pathOk, std::vector<int>& hostOk) {
      pathOk = {1, 0};  // child 2's host does not answer
      hostOk = {1, 0};
      return verdict_;
    };
    for (const QString& d : {root_.path("RecogData"), root_.outside("child1/RecogData"), root_.outside("child2/RecogData")}) {
      QDir().mkpath(d);
    }
    own1_ = root_.path("RecogData/RecogItem_T1_20240301.csv");
    own2_ = root_.path("RecogData/RecogItem_T1_20240302.csv");
    child1_ = root_.outside("child1/RecogData/RecogItem_C1_20240302.csv");
    child2_ = root_.outside("child2/RecogData/RecogItem_C2_20240302.csv");
    append(own1_, sample("T1", "20240301-090000", 1, "A"));
    append(own1_, sample("T1", "20240301-090000", 2, "B"));
    append(own2_, sample("T1", "20240302-090000", 3, "A"));
    append(child1_, sample("C1", "20240302-080000", 4, "A"));
    append(child1_, sample("C1", "20240302-080000", 5, "B"));
    append(child2_, sample("C2", "20240302-080000", 6, "A"));
  }

  mvtest::DataRoot root_;
  mvtest::ClockGuard clock_{QDateTime(QDate(2024, 3, 2), QTime(12, 0))};
  CKRSettings settings_{0};
  mv::DeletionInputs in_;
  bool verdict_ = true;
  QString own1_, own2_, child1_, child2_;
};

TEST_F(DeletionTest, ItemsLeaveEveryOwnFileAndTodaysFileOfEachReachableChild) {
  mv::RecordingProgress progress(0, 200, 20);
  in_.progress = &progress;
  const mv::DeletionResult r = mv::DeleteRecogDataItems(in_, {"A"});
  ASSERT_TRUE(r.ok) << r.errorText.toStdString();
  EXPECT_EQ(r.deleted, 3);
  EXPECT_EQ(itemsIn(own1_), QStringList{"B"});
  EXPECT_EQ(readFile(own2_), QByteArray("\xFF\xFE"));
  EXPECT_EQ(itemsIn(child1_), QStringList{"B"});
  EXPECT_EQ(itemsIn(child2_), QStringList{"A"});  // host not answering: passed over
  EXPECT_EQ(progress.positions().back(), 120);
}

TEST_F(DeletionTest, AFailingChildrenCheckKeepsEveryChildFile) {
  verdict_ = false;
  ASSERT_TRUE(mv::DeleteRecogDataItems(in_, {"A"}).ok);
  EXPECT_EQ(itemsIn(child1_), (QStringList{"A", "B"}));
  EXPECT_EQ(itemsIn(own1_), QStringList{"B"});
}

TEST_F(DeletionTest, NothingToDeleteStopsAndEmptyRequests) {
  // No sample file at all: nothing to delete is a success.
  QDir(root_.path("RecogData")).removeRecursively();
  settings_.IS_PARENT = 0;
  EXPECT_TRUE(mv::DeleteRecogDataItems(in_, {"A"}).ok);
  EXPECT_TRUE(mv::DeleteRecogDataResults(in_, CKRResultList{}).errorText == "識別結果を指定してください。");
  const mv::DeletionResult empty = mv::DeleteRecogDataItems(in_, {});
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.errorText, "商品コードを指定してください。");

  SetUp();
  const QByteArray before = readFile(own1_);
  mv::CountingStopSet stop(2);  // the checkpoint before the first file
  in_.stop = &stop;
  const mv::DeletionResult stopped = mv::DeleteRecogDataItems(in_, {"A"});
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.waitResult, 0);
  EXPECT_TRUE(stopped.errorText.isEmpty());
  EXPECT_EQ(readFile(own1_), before);
}

// Counts renames: each rewritten file is renamed into place once.
struct CountingOps : mv::FileOps {
  std::atomic<int> renames{0};
  int rename(const char* a, const char* b) override {
    ++renames;
    return FileOps::rename(a, b);
  }
};

TEST_F(DeletionTest, ResultsAreRemovedByKeyWithOneWritePerFile) {
  CKRResultList list;
  list.push_back(sample("T1", "20240301-090000", 1, "A"));
  list.push_back(sample("T1", "20240301-090000", 2, "B"));
  list.push_back(sample("T1", "20240301-090000", 9, "B"));  // not in its file
  list.push_back(sample("T9", "20240301-090000", 1, "A"));  // no file
  list.push_back(sample("C1", "20240302-080000", 5, "B"));  // the child's today file
  CountingOps ops;
  mv::DeletionResult r;
  {
    mvtest::OpsGuard guard(&ops);
    r = mv::DeleteRecogDataResults(in_, list);
  }
  ASSERT_TRUE(r.ok) << r.errorText.toStdString();
  EXPECT_EQ(r.deleted, 3);
  EXPECT_EQ(r.notFound, 2);  // stored nowhere: searched for, nothing rewritten
  EXPECT_EQ(ops.renames.load(), 2);
  EXPECT_EQ(readFile(own1_), QByteArray("\xFF\xFE"));
  EXPECT_EQ(itemsIn(own2_), QStringList{"A"});
  EXPECT_EQ(itemsIn(child1_), QStringList{"A"});
}

// A child sells while the parent deletes from its today's file: the file
// read again after the child's append still loses the named samples, and
// keeps the child's new row.
TEST_F(DeletionTest, AFileThatChangesDuringTheRewriteStillLosesTheNamedSamples) {
  const CKRResult sold = sample("C1", "20240302-120000", 7, "A");
  QTemporaryDir scratch;
  ASSERT_TRUE(sold.SaveRecogItemFile(scratch.filePath("row.csv")));
  mv::SampleFileLines rowLines;
  ASSERT_TRUE(mv::ReadSampleFileLines(scratch.filePath("row.csv"), rowLines, nullptr));
  ASSERT_EQ(rowLines.rows.size(), 1u);
  const QString row = rowLines.rows[0] + "\r\n";
  int reads = 0;
  // The child's program appends without the parent's lock, once.
  mv::SetSampleRewriteReadHookForTest([&](const QString& path) {
    if (path != child1_ || reads++ > 0) return;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(reinterpret_cast<const char*>(row.utf16()), row.size() * 2);
  });
  CKRResultList list;
  list.push_back(sample("C1", "20240302-080000", 4, "A"));
  const mv::DeletionResult r = mv::DeleteRecogDataResults(in_, list);
  mv::SetSampleRewriteReadHookForTest({});
  ASSERT_TRUE(r.ok) << r.errorText.toStdString();
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(r.deleted, 1);
  mv::SampleFileLines lines;
  ASSERT_TRUE(mv::ReadSampleFileLines(child1_, lines, nullptr));
  QStringList left;
  for (const QString& line : lines.rows) {
    mv::SampleRowKey key;
    ASSERT_TRUE(mv::ParseSampleRowKey(line, key));
    left << QString("%1 %2").arg(key.recogNumber).arg(key.itemCode);
  }
  EXPECT_EQ(left, (QStringList{"5 B", "7 A"}));
}

// Each named sample is found where it is stored, also under another day's
// file name; what was really removed, stored nowhere, or in a file that could
// not be rewritten is told apart, and one bad file keeps no other sample.
TEST_F(DeletionTest, ResultsAreFoundWhereTheyAreStoredAndTheRestIsCounted) {
  // A row of March 1st stored in the file of March 2nd.
  append(own2_, sample("T1", "20240301-235959", 7, "C"));
  struct Case {
    const char* name;
    std::vector<CKRResult> list;
    int deleted, notFound, skipped;
    bool blockMarch3;  // March 3rd's day file cannot be read (a folder in its place)
  };
  const Case cases[] = {
      {"under another day's name", {sample("T1", "20240301-235959", 7, "C")}, 1, 0, 0, false},
      {"in its own file and nowhere",
       {sample("T1", "20240301-090000", 2, "B"), sample("T1", "20240305-090000", 8, "A")},
       1, 1, 0, false},
      {"beside a file that cannot be read",
       {sample("T1", "20240303-090000", 9, "A"), sample("T1", "20240302-090000", 3, "A")},
       1, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.blockMarch3) ASSERT_TRUE(QDir().mkpath(root_.path("RecogData/RecogItem_T1_20240303.csv")));
    CKRResultList list;
    for (const CKRResult& r : c.list) list.push_back(r);
    const mv::DeletionResult r = mv::DeleteRecogDataResults(in_, list);
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    EXPECT_EQ(r.deleted, c.deleted);
    EXPECT_EQ(r.notFound, c.notFound);
    EXPECT_EQ(r.skipped, c.skipped);
  }
  EXPECT_EQ(itemsIn(own1_), QStringList{"A"});
  EXPECT_EQ(readFile(own2_), QByteArray("\xFF\xFE"));
}

// A parent holds a gathered copy of a child's sample: when the child's own
// today's file cannot be rewritten, the sample is not deleted (it would come
// back with the next gathering), though the parent's copy went.
TEST_F(DeletionTest, ASampleWhoseChildFileFailedIsNotDeletedThoughTheGatheredCopyWent) {
  const QString gathered = root_.path("RecogData/RecogItem_C1_20240302.csv");
  const struct {
    const char* name;
    bool childIsAFolder;  // the child's file cannot be read
    int failingRename;    // the child's file cannot be written: the third file rewritten (0: none)
  } cases[] = {{"child's file unreadable", true, 0}, {"child's file not written", false, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& d : {root_.path("RecogData"), root_.outside("child1"), root_.outside("child2")}) {
      QDir(d).removeRecursively();
    }
    SetUp();
    append(gathered, sample("C1", "20240302-080000", 4, "A"));
    if (c.childIsAFolder) {
      ASSERT_TRUE(QFile::remove(child1_));
      ASSERT_TRUE(QDir().mkpath(child1_));
    }
    CKRResultList list;
    list.push_back(sample("C1", "20240302-080000", 4, "A"));
    list.push_back(sample("T1", "20240302-090000", 3, "A"));
    mvtest::FaultOps ops(c.failingRename ? mvtest::FaultOps::Rename : mvtest::FaultOps::None, c.failingRename, EACCES);
    mv::DeletionResult r;
    {
      mvtest::OpsGuard guard(&ops);
      r = mv::DeleteRecogDataResults(in_, list);
    }
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(r.notFound, 0);
    EXPECT_TRUE(itemsIn(gathered).isEmpty());
    EXPECT_EQ(readFile(own2_), QByteArray("\xFF\xFE"));
    if (!c.childIsAFolder) {
      EXPECT_EQ(itemsIn(child1_), (QStringList{"A", "B"}));
    }
  }
}

TEST_F(DeletionTest, AFailedRewriteIsAFailureWithTheFilesText) {
  mvtest::FaultOps ops(mvtest::FaultOps::Rename, 1, EACCES);
  const QByteArray before = readFile(own1_);
  mv::DeletionResult r;
  {
    mvtest::OpsGuard guard(&ops);
    r = mv::DeleteRecogDataItems(in_, {"A"});
  }
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.errorText.startsWith("識別結果の保存に失敗しました。" + own1_)) << r.errorText.toStdString();
  EXPECT_EQ(readFile(own1_), before);
}

// A child terminal (a program of its own) sells while its parent deletes an
// item from the child's file of today: the region of samples it is writing,
// its file held open under the file's locks, goes into the file the deletion
// leaves. A region held beyond the lock's wait fails the deletion instead,
// with the child file's text, and nothing of the file is lost.
TEST_F(DeletionTest, AChildsSalesDuringTheDeletionAreKept) {
  mvtest::OtherProgram child(mvtest::WriteRegionAsTheSaleWorker);
  ASSERT_TRUE(child.running());
  int sold = 0;
  for (const mvtest::OpenRegionCase& c : mvtest::kOpenRegionCases) {
    SCOPED_TRACE(c.name);
    append(child1_, sample("C1", "20240302-110000", 10 + sold, "A"));
    const mvtest::ProgramLockWait wait(std::chrono::milliseconds(c.waitMs));
    ASSERT_TRUE(child.Open({child1_, "C1", "20240302-120000", "D", 100 + sold, mvtest::kRegionRows, 3, c.pauseMs}));
    const mv::DeletionResult r = mv::DeleteRecogDataItems(in_, {"A"});
    EXPECT_TRUE(child.WaitClosed());
    sold += mvtest::kRegionRows;
    EXPECT_EQ(r.ok, c.rewritten) << r.errorText.toStdString();
    const QStringList items = itemsIn(child1_);
    EXPECT_EQ(items.count("D"), sold) << "a sale's sample was lost";
    EXPECT_EQ(items.count("B"), 1);
    EXPECT_EQ(items.count("A"), c.rewritten ? 0 : 1);
    if (!c.rewritten) {
      EXPECT_TRUE(r.errorText.startsWith("子機の識別結果の保存に失敗しました。" + child1_)) << r.errorText.toStdString();
    }
  }
}

// Sales go on while deletions run back to back on a child's today file, one
// cued as each deletion syncs its new file (the file's lock held from the
// last look to the rename). A sale of the child's program waits for the lock
// and, not granted within its wait, fails (it is never written without the
// lock, where the rename would drop it); a program that takes no lock of ours
// appends all the same, and the deletion, looking at the file again after
// the sync, keeps its row. Every sale said to be stored is in the file.
TEST_F(DeletionTest, SalesCuedInTheSyncOfEachDeletionAreNeverLost) {
  // The child's program gets the short wait too (it is forked with it).
  const mvtest::ProgramLockWait wait(std::chrono::milliseconds(50));
  mvtest::OtherProgram child(mvtest::WriteRegionAsTheSaleWorker);
  ASSERT_TRUE(child.running());
  const QString temp = child1_ + ".tmp";
  // Calls cue() once the rewrite's new file of the child's day file is synced.
  struct SyncCue : mv::FileOps {
    QByteArray temp;
    std::function<void()> cue;
    std::atomic<int> fd{-1};
    int open(const char* p, int f, mode_t m) override {
      const int opened = FileOps::open(p, f, m);
      if (opened >= 0 && temp == p) fd = opened;
      return opened;
    }
    int fsync(int f) override {
      const int rc = FileOps::fsync(f);
      if (f == fd.exchange(-1) && cue) cue();
      return rc;
    }
  } ops;
  ops.temp = QFile::encodeName(temp);
  // The row a program without our lock appends.
  QString unlockedRow;
  {
    QTemporaryDir scratch;
    ASSERT_TRUE(sample("C1", "20240302-130000", 900, "G").SaveRecogItemFile(scratch.filePath("row.csv")));
    mv::SampleFileLines lines;
    ASSERT_TRUE(mv::ReadSampleFileLines(scratch.filePath("row.csv"), lines, nullptr));
    ASSERT_EQ(lines.rows.size(), 1u);
    unlockedRow = lines.rows[0];
  }
  const struct {
    const char* name;
    bool ourProgram;  // else a program without our lock
    const char* item;  // of the sales cued
  } cases[] = {{"a sale of the child's program", true, "E"}, {"a program without our lock", false, "G"}};
  int number = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int stored = 0;
    for (int deletion = 0; deletion < 5; ++deletion, ++number) {
      append(child1_, sample("C1", "20240302-110000", number, "A"));
      bool cued = false;
      ops.cue = [&] {
        if (cued) return;
        cued = true;
        if (!c.ourProgram) {
          QFile f(child1_);
          ASSERT_TRUE(f.open(QIODevice::Append));
          const QString line = unlockedRow + "\r\n";
          ASSERT_EQ(f.write(reinterpret_cast<const char*>(line.utf16()), line.size() * 2), line.size() * 2);
          ++stored;
          return;
        }
        ASSERT_TRUE(child.Start({child1_, "C1", "20240302-130000", c.item, number, 1, 3, 0}));
        child.WaitOpened();
        const bool written = child.WaitClosed();
        EXPECT_FALSE(written) << "a sale was written while the deletion held the file";
        stored += written ? 1 : 0;
      };
      CKRResultList list;
      list.push_back(sample("C1", "20240302-110000", number, "A"));
      mv::DeletionResult r;
      {
        mvtest::OpsGuard guard(&ops);
        r = mv::DeleteRecogDataResults(in_, list);
      }
      ASSERT_TRUE(r.ok) << r.errorText.toStdString();
      EXPECT_TRUE(cued);
      EXPECT_EQ(r.deleted, 1);
    }
    const QStringList items = itemsIn(child1_);
    EXPECT_EQ(items.count(c.item), stored) << "a sale said to be stored was lost";
    EXPECT_EQ(items.count("A"), 1);  // the fixture's own
    // The child's program stores its sales again once the file is free.
    ASSERT_TRUE(child.Start({child1_, "C1", "20240302-140000", "F", number, 1, 3, 0}));
    child.WaitOpened();
    EXPECT_TRUE(child.WaitClosed());
  }
}

// A child's today file another program keeps locked past the wait: the
// sample in it is counted as not deleted, and the sample worker's run (the
// deletion the link commands ask for) is a failure that keeps its list for
// the next run, which deletes it once the file is free.
TEST_F(DeletionTest, ASampleLeftInAChildFileLockedPastTheWaitIsReportedAndTriedAgain) {
  const mvtest::ProgramLockWait wait(std::chrono::milliseconds(50));
  CKRResultList list;
  list.push_back(sample("C1", "20240302-080000", 4, "A"));
  list.push_back(sample("T1", "20240302-090000", 3, "A"));
  mv::CountingStopSet stop;
  auto deleteResults = [this](const CKRResultList& l) { return mv::DeleteRecogDataResults(in_, l); };
  {
    const mv::SampleFileProgramLock held(child1_);  // another program's, as far as the deletion can tell
    ASSERT_TRUE(held.held());
    const mv::DeletionResult r = mv::DeleteRecogDataResults(in_, list);
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    EXPECT_EQ(r.deleted, 1);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(r.inLockedFiles, 1);

    QString error;
    EXPECT_EQ(mv::DeleteRecogDataResultListStep(list, stop, deleteResults, error), mv::kWaitTimeout);
    EXPECT_TRUE(error.startsWith("識別結果の削除に失敗しました。")) << error.toStdString();
    EXPECT_EQ(list.size(), 2u) << "the list was dropped with a sample left";
    EXPECT_EQ(itemsIn(child1_), (QStringList{"A", "B"}));
  }
  QString error;
  EXPECT_EQ(mv::DeleteRecogDataResultListStep(list, stop, deleteResults, error), mv::kWaitTimeout);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(itemsIn(child1_), QStringList{"B"});
}

TEST(DeletionDbTest, CodesAreBoundInBatchesAndResultsDeletedByKey) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  mvtest::DataRoot root;
  CKRResultListMap map;
  QStringList codes;
  for (int i = 0; i < 150; ++i) {
    const QString code = i == 0 ? QStringLiteral("A'B") : QStringLiteral("X%1").arg(i);
    codes << code;
    map[code].push_back(sample("T1", "20240301-090000", i, code));
  }
  map["KEEP"].push_back(sample("T1", "20240301-090000", 500, "KEEP"));
  map["KEEP"].push_back(sample("T1", "20240301-090000", 501, "KEEP"));
  int inserted = 0, updated = 0;
  ASSERT_TRUE(map.SaveToDB(&inserted, fresh.database(), &updated, false)) << map.m_strError.toStdString();

  CKRSettings settings(0);
  settings.DB_USED = 1;
  mv::DeletionInputs in;
  in.settings = &settings;
  in.database = fresh.database();
  const mv::DeletionResult r = mv::DeleteRecogDataItems(in, codes);
  ASSERT_TRUE(r.ok) << r.errorText.toStdString();
  EXPECT_EQ(r.deleted, 150);
  CKRResultList one;
  one.push_back(sample("T1", "20240301-090000", 500, "KEEP"));
  ASSERT_TRUE(mv::DeleteRecogDataResults(in, one).ok);
  const auto left = mvtest::Query(fresh.database(), "SELECT RECOG_NUMBER FROM MV_RECOG_ITEM_FEATURE");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0][0].toInt(), 501);

  // A database that cannot be reached is a failure with its text.
  in.database = KRDatabase(QString(), root.path("missing.fdb"), "SYSDBA", "x");
  const mv::DeletionResult bad = mv::DeleteRecogDataItems(in, {"KEEP"});
  EXPECT_FALSE(bad.ok);
  EXPECT_FALSE(bad.errorText.isEmpty());
}

TEST(DeletionWorkerTest, ACycleRetriesAFailingStepSixTimesOneHundredMsApart) {
  mvtest::SleeperGuard sleeper;
  mv::CountingStopSet stop;
  struct Case {
    int failures;
    int runs;
    std::vector<int> pauses;
    bool errorLeft;
  } cases[] = {{0, 1, {}, false}, {1, 2, {100}, false}, {99, 6, {100, 100, 100, 100, 100}, true}};
  for (const Case& c : cases) {
    sleeper.sleeper().clear();
    int runs = 0;
    QString error;
    const int rc = mv::RunDeletionWorkerCycle(stop, "CKRDeleteRecogDataItemThread::Calc",
                                              [&](QString& e) {
                                                if (runs++ < c.failures) e = "識別結果の削除に失敗しました。";
                                                return mv::kWaitTimeout;
                                              },
                                              error);
    EXPECT_EQ(rc, mv::kWaitTimeout);
    EXPECT_EQ(runs, c.runs) << c.failures;
    EXPECT_EQ(sleeper.sleeper().pauses(), c.pauses) << c.failures;
    EXPECT_EQ(!error.isEmpty(), c.errorLeft) << c.failures;
  }
  mv::CountingStopSet stopped(1);
  QString error;
  int runs = 0;
  EXPECT_EQ(mv::RunDeletionWorkerCycle(stopped, "ctx", [&](QString&) { return ++runs; }, error), 0);
  EXPECT_EQ(runs, 0);
}

TEST(DeletionWorkerTest, StepsEmptyTheirListOnlyAfterSuccess) {
  mv::CountingStopSet stop;
  CKRItemList items;
  items.resize(2);
  items[0].SetItemCode("A");
  items[1].SetItemCode("B");
  QStringList asked;
  bool succeed = false;
  auto deleteItems = [&](const QStringList& codes) {
    asked = codes;
    mv::DeletionResult r;
    r.ok = succeed;
    return r;
  };
  QString error;
  EXPECT_EQ(mv::DeleteRecogDataItemStep(items, stop, deleteItems, error), mv::kWaitTimeout);
  EXPECT_EQ(error, "識別結果の削除に失敗しました。");
  EXPECT_EQ(items.size(), 2u);
  EXPECT_EQ(asked, (QStringList{"A", "B"}));
  succeed = true;
  error.clear();
  EXPECT_EQ(mv::DeleteRecogDataItemStep(items, stop, deleteItems, error), mv::kWaitTimeout);
  EXPECT_TRUE(error.isEmpty());
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(mv::DeleteRecogDataItemStep(items, stop, deleteItems, error), mv::kWaitTimeout);
  EXPECT_EQ(error, "商品が指定されていません。");

  CKRResultList results;
  results.push_back(sample("T1", "20240301-090000", 1, "A"));
  error.clear();
  auto stopResults = [](const CKRResultList&) {
    mv::DeletionResult r;
    r.waitResult = 1;  // quit
    return r;
  };
  EXPECT_EQ(mv::DeleteRecogDataResultListStep(results, stop, stopResults, error), 1);
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(results.size(), 1u);
}

TEST(DeletionWorkerTest, TheCountWorkerCollectsTheOldestBeyondTheLimit) {
  CKRResultListMap archive;
  for (int i = 0; i < 305; ++i) {
    archive["A"].push_back(sample("T1", QString("20240301-%1").arg(100000 + i), i, "A"));
  }
  for (int i = 0; i < 300; ++i) archive["B"].push_back(sample("T1", "20240301-090000", i, "B"));
  std::swap(archive["A"][0], archive["A"][200]);  // the archive's order does not matter
  mv::CountingStopSet stop;
  CKRResultList surplus;
  EXPECT_EQ(mv::CollectSurplusSamples(archive, 300, stop, surplus), mv::kWaitTimeout);
  ASSERT_EQ(surplus.size(), 5u);
  std::set<int> numbers;
  for (const CKRResult& r : surplus) numbers.insert(r.m_nRecogNumber);
  EXPECT_EQ(numbers, (std::set<int>{0, 1, 2, 3, 4}));
}

}  // namespace
