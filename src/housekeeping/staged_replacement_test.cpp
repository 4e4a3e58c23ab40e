#include "housekeeping/staged_replacement.h"
#include "housekeeping/test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

namespace {

using mvtest::itemsIn;
using mvtest::readFile;
using mvtest::writeFile;

CKRResult sample(const QString& when, int number, const QString& item) {
  return mvtest::makeSample("T1", when, number, item, 2);
}

// Two day files and two pictures; the head office replaces item A (new
// samples in the stamp's day file, a new picture) and item B (no picture).
class StagedReplacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(data());
    ASSERT_TRUE(sample("20240301-100000", 1, "A").SaveRecogItemFile(day1()));
    ASSERT_TRUE(sample("20240301-100000", 2, "B").SaveRecogItemFile(day1()));
    ASSERT_TRUE(sample("20240302-100000", 3, "A").SaveRecogItemFile(day2()));
    ASSERT_TRUE(sample("20240302-100000", 4, "C").SaveRecogItemFile(day2()));
    ASSERT_TRUE(writeFile(pictures() + "/Item_A.jpg", "old A"));
    ASSERT_TRUE(writeFile(pictures() + "/Item_B.jpg", "old B"));
    ASSERT_TRUE(writeFile(root_.path("ProvideService/Download/run/ItemImages/Item_A.jpg"), "new A"));
  }
  QString data() const { return root_.path("RecogData"); }
  QString pictures() const { return root_.path("ItemImages"); }
  QString day1() const { return data() + "/RecogItem_T1_20240301.csv"; }
  QString day2() const { return data() + "/RecogItem_T1_20240302.csv"; }
  QString day3() const { return data() + "/RecogItem_T1_20240303.csv"; }
  QString backupRun() const { return root_.path("ProvideService/Backup/20240303-120000"); }

  void stage(mv::StagedReplacement& r) {
    for (const QString& f : {day1(), day2()}) r.EditSampleFile(f, mv::StagedReplacement::DropItems({"A", "B"}));
    r.EditSampleFile(day3(), mv::StagedReplacement::AppendSamples(
                                 {sample("20240303-120000", 10, "A"), sample("20240303-120000", 11, "A")}));
    QString error;
    ASSERT_TRUE(r.ReplacePicture(pictures() + "/Item_A.jpg",
                                 root_.path("ProvideService/Download/run/ItemImages/Item_A.jpg"), &error));
    r.RemoveFile(pictures() + "/Item_B.jpg", mv::StagedReplacement::Kind::Pictures);
  }
  std::map<QString, QByteArray> live() const {
    auto t = mvtest::tree(root_.root());
    for (auto it = t.begin(); it != t.end();) it = it->first.startsWith("ProvideService") ? t.erase(it) : std::next(it);
    return t;
  }

  mvtest::DataRoot root_;
};

TEST_F(StagedReplacementTest, ACommitReplacesSamplesAndPicturesAndDropsItsBackup) {
  mv::StagedReplacement r(backupRun());
  stage(r);
  QString error;
  ASSERT_TRUE(r.Commit(&error)) << error.toStdString();
  EXPECT_EQ(itemsIn(day1()), QStringList{});
  EXPECT_EQ(itemsIn(day2()), QStringList{"C"});
  EXPECT_EQ(itemsIn(day3()), (QStringList{"A", "A"}));
  EXPECT_EQ(readFile(pictures() + "/Item_A.jpg"), "new A");
  EXPECT_FALSE(QFileInfo::exists(pictures() + "/Item_B.jpg"));
  EXPECT_EQ(r.ChangedFiles(), 5);
  EXPECT_FALSE(QFileInfo::exists(backupRun()));
  for (const auto& [rel, bytes] : live()) EXPECT_FALSE(rel.endsWith(".staged")) << rel.toStdString();
}

// Whatever file call fails, and wherever: the live files are as before,
// nothing staged is left, and the backup run folder stays only when the
// failure came while files were being changed.
TEST_F(StagedReplacementTest, AFailingFileCallChangesNothing) {
  const std::map<QString, QByteArray> before = live();
  struct Fault {
    mvtest::FaultOps::Op op;
    int k;
    int err;
    bool fromKOn;
  };
  std::vector<Fault> faults;
  for (int k = 1; k <= 12; ++k) faults.push_back({mvtest::FaultOps::Rename, k, EIO, false});
  for (int k = 1; k <= 6; ++k) faults.push_back({mvtest::FaultOps::Write, k, ENOSPC, true});
  for (int k = 1; k <= 4; ++k) faults.push_back({mvtest::FaultOps::Fsync, k, EIO, false});
  faults.push_back({mvtest::FaultOps::Unlink, 1, EACCES, false});
  int failures = 0;
  for (const Fault& f : faults) {
    mv::StagedReplacement r(backupRun());
    stage(r);
    mvtest::FaultOps ops(f.op, f.k, f.err, f.fromKOn);
    bool ok;
    QString error;
    {
      mvtest::OpsGuard guard(&ops);
      ok = r.Commit(&error);
    }
    const std::string what = std::string(mvtest::opName(f.op)) + " #" + std::to_string(f.k);
    if (ok) {
      EXPECT_FALSE(ops.fired()) << what;  // the run never reached the k-th call
      QDir(data()).removeRecursively();
      QDir(pictures()).removeRecursively();
      SetUp();
      continue;
    }
    ++failures;
    EXPECT_FALSE(error.isEmpty()) << what;
    const auto after = live();
    EXPECT_TRUE(after == before) << what << ":" << mvtest::treeDiff(before, after) << "\n" << error.toStdString();
    EXPECT_EQ(QFileInfo::exists(backupRun()), r.BackupKept()) << what;
    QDir(backupRun()).removeRecursively();
  }
  EXPECT_GE(failures, 15);
}

// The export worker appends to a file that the exchanges keep replacing:
// no appended row is lost.
TEST_F(StagedReplacementTest, AppendsDuringCommitsAreKept) {
  std::atomic<int> commits{0};
  std::atomic<int> appended{0};
  std::thread appender([&] {
    for (int i = 0; i < 100; ++i) {
      while (commits.load() < i) std::this_thread::yield();
      if (!sample("20240301-110000", 1000 + i, "KEEP").SaveRecogItemFile(day1())) break;
      appended = i + 1;
    }
  });
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(sample("20240301-100000", 500 + i, "A").SaveRecogItemFile(day1()));
    mv::StagedReplacement r(backupRun());
    r.EditSampleFile(day1(), mv::StagedReplacement::DropItems({"A"}));
    QString error;
    ASSERT_TRUE(r.Commit(&error)) << error.toStdString();
    commits = i + 1;
  }
  appender.join();
  const QStringList items = itemsIn(day1());
  EXPECT_EQ(items.count("KEEP"), appended.load());
  EXPECT_EQ(items.count("A"), 0);
}

// A child terminal's program appends to its today's file without our lock:
// a row it appends between the read and the rename is kept (the file is
// staged again); a file that keeps changing is refused and left as it is.
TEST_F(StagedReplacementTest, AChildsAppendDuringTheCommitIsKept) {
  const QString child = root_.path("Child/RecogData/RecogItem_C1_20240303.csv");
  QDir().mkpath(QFileInfo(child).path());
  ASSERT_TRUE(mvtest::makeSample("C1", "20240303-090000", 1, "A", 2).SaveRecogItemFile(child));
  ASSERT_TRUE(mvtest::makeSample("C1", "20240303-090000", 2, "B", 2).SaveRecogItemFile(child));
  QTemporaryDir scratch;
  ASSERT_TRUE(mvtest::makeSample("C1", "20240303-100000", 3, "B", 2).SaveRecogItemFile(scratch.filePath("row.csv")));
  mv::SampleFileLines rowLines;
  ASSERT_TRUE(mv::ReadSampleFileLines(scratch.filePath("row.csv"), rowLines, nullptr));
  const QString row = rowLines.rows.at(0) + "\r\n";
  const QByteArray before = readFile(child);

  const struct {
    const char* what;
    int appendsAllowed;
    bool committed;
  } cases[] = {{"one append", 1, true}, {"an append at every read", 1000, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(writeFile(child, before));
    int appended = 0;
    mv::SetSampleRewriteReadHookForTest([&](const QString& path) {
      if (path != child || appended >= c.appendsAllowed) return;
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::Append));
      f.write(reinterpret_cast<const char*>(row.utf16()), row.size() * 2);
      ++appended;
    });
    mv::StagedReplacement r(backupRun());
    r.EditSampleFile(child, mv::StagedReplacement::DropItems({"A"}));
    QString error;
    const bool ok = r.Commit(&error);
    mv::SetSampleRewriteReadHookForTest({});
    EXPECT_EQ(ok, c.committed) << c.what << ": " << error.toStdString();
    const QStringList items = itemsIn(child);
    EXPECT_EQ(items.count("A"), c.committed ? 0 : 1) << c.what;
    EXPECT_EQ(items.count("B"), 1 + appended) << c.what << ": no appended row is lost";
    EXPECT_FALSE(QFileInfo::exists(child + ".staged")) << c.what;
  }
}

// A child terminal (a program of its own) sells into its today's file while
// a commit replaces it: the region of samples it is writing, its file held
// open under the file's locks, goes into the new file. A region held beyond
// the lock's wait fails the commit instead, and the file keeps every row.
TEST_F(StagedReplacementTest, AChildsRegionOpenDuringTheCommitIsKept) {
  const QString child = root_.path("Child/RecogData/RecogItem_C1_20240303.csv");
  QDir().mkpath(QFileInfo(child).path());
  mvtest::OtherProgram program(mvtest::WriteRegionAsTheSaleWorker);
  ASSERT_TRUE(program.running());
  int sold = 0;
  for (const mvtest::OpenRegionCase& c : mvtest::kOpenRegionCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(mvtest::makeSample("C1", "20240303-090000", 1 + sold, "A", 2).SaveRecogItemFile(child));
    const mvtest::ProgramLockWait wait(std::chrono::milliseconds(c.waitMs));
    ASSERT_TRUE(program.Open({child, "C1", "20240303-120000", "D", 100 + sold, mvtest::kRegionRows, 2, c.pauseMs}));
    mv::StagedReplacement r(backupRun());
    r.EditSampleFile(child, mv::StagedReplacement::DropItems({"A"}));
    QString error;
    const bool ok = r.Commit(&error);
    EXPECT_TRUE(program.WaitClosed());
    sold += mvtest::kRegionRows;
    EXPECT_EQ(ok, c.rewritten) << error.toStdString();
    const QStringList items = itemsIn(child);
    EXPECT_EQ(items.count("D"), sold) << "a sale's sample was lost";
    EXPECT_EQ(items.count("A"), c.rewritten ? 0 : 1);
    EXPECT_FALSE(QFileInfo::exists(child + ".staged"));
    if (!c.rewritten) {
      EXPECT_TRUE(error.contains(child)) << error.toStdString();
    }
  }
}

// The bytes of one sample row as a program appends it to a day file.
QByteArray appendedRow(const CKRResult& sample) {
  QString row;
  sample.AppendRecogItemRow(row);
  row += QStringLiteral("\r\n");
  return QByteArray(reinterpret_cast<const char*>(row.utf16()), row.size() * 2);
}

// Two children's today files in one commit (a head-office exchange on a
// parent); the second child's program keeps its file locked past the wait, so
// the commit fails after the first file went in, and the first file is put
// back. The first child sells meanwhile, at each point of the put-back: a
// region between its new file and the put-back; a row appended by a program
// that takes no lock of ours while the put-back writes (its new file synced,
// not yet renamed in); a stored result as the put-back renames its file in
// (under the file's locks: it waits for the put-back, and is refused once the
// put-back keeps the file past the wait). Every row the child stored is in the
// file put back.
TEST_F(StagedReplacementTest, AFailedCommitPutsBackAnEarlierChildsFileWithWhatItSoldMeanwhile) {
  enum When { BeforeThePutBack, WhileThePutBackWrites, AsThePutBackRenames };
  const struct {
    const char* name;
    When when;
    bool stored;  // the child's sale stored its rows
  } cases[] = {
      {"a region between the new file and the put-back", BeforeThePutBack, true},
      {"a row without our lock while the put-back writes", WhileThePutBackWrites, true},
      {"a stored result as the put-back renames", AsThePutBackRenames, false},
  };
  // Both programs' wait (the child's is taken over when it starts).
  const mvtest::ProgramLockWait wait(std::chrono::milliseconds(100));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = root_.path(QStringLiteral("Case%1").arg(++n));
    const QString child1 = folder + "/Child1/RecogData/RecogItem_C1_20240303.csv";
    const QString child2 = folder + "/Child2/RecogData/RecogItem_C2_20240303.csv";
    for (const QString& f : {child1, child2}) {
      QDir().mkpath(QFileInfo(f).path());
      const QString terminal = f.contains("C1") ? "C1" : "C2";
      ASSERT_TRUE(mvtest::makeSample(terminal, "20240303-090000", 1, "A", 2).SaveRecogItemFile(f));
      ASSERT_TRUE(mvtest::makeSample(terminal, "20240303-090000", 2, "B", 2).SaveRecogItemFile(f));
    }
    const QByteArray child2Before = readFile(child2);
    mvtest::OtherProgram program(c.when == AsThePutBackRenames ? mvtest::WriteRowsAsTheResultStore
                                                               : mvtest::WriteRegionAsTheSaleWorker);
    ASSERT_TRUE(program.running());

    struct Cues : mv::FileOps {
      QByteArray live;
      std::function<void()> afterItsNewFile;      // the commit renamed the first file in
      std::function<void()> asThePutBackRenames;  // the put-back's new file is about to go in
      int rename(const char* from, const char* to) override {
        const bool putBack = live == to && QByteArray(from).endsWith(".tmp");
        if (putBack && asThePutBackRenames) std::exchange(asThePutBackRenames, nullptr)();
        const int rc = FileOps::rename(from, to);
        if (rc == 0 && live == to && !putBack && afterItsNewFile) std::exchange(afterItsNewFile, nullptr)();
        return rc;
      }
    } ops;
    ops.live = QFile::encodeName(child1);
    bool stored = false;
    QStringList sold;
    bool putBackBegun = false;
    switch (c.when) {
      case BeforeThePutBack:
        ops.afterItsNewFile = [&] {
          ASSERT_TRUE(program.Open({child1, "C1", "20240303-120000", "D", 100, mvtest::kRegionRows, 2, 0}));
          stored = program.WaitClosed();
          for (int i = 0; i < mvtest::kRegionRows; ++i) sold << "D";
        };
        break;
      case WhileThePutBackWrites:
        ops.afterItsNewFile = [&] { putBackBegun = true; };
        mv::SetSampleRewriteReadHookForTest([&](const QString& path) {
          if (path != child1 || !putBackBegun || stored) return;
          QFile f(path);
          ASSERT_TRUE(f.open(QIODevice::Append));
          const QByteArray row = appendedRow(mvtest::makeSample("C1", "20240303-120000", 100, "E", 2));
          stored = f.write(row) == row.size();
          sold << "E";
        });
        break;
      case AsThePutBackRenames:
        ops.asThePutBackRenames = [&] {
          ASSERT_TRUE(program.Start({child1, "C1", "20240303-120000", "F", 100, 1, 2, 0}));
          program.WaitOpened();
          stored = program.WaitClosed();
          sold << "F";
        };
        break;
    }

    const mv::SampleFileProgramLock heldByChild2(child2);  // another program's, as far as the commit can tell
    ASSERT_TRUE(heldByChild2.held());
    mv::StagedReplacement r(backupRun());
    r.EditSampleFile(child1, mv::StagedReplacement::DropItems({"A"}));
    r.EditSampleFile(child2, mv::StagedReplacement::DropItems({"A"}));
    QString error;
    bool ok;
    {
      mvtest::OpsGuard guard(&ops);
      ok = r.Commit(&error);
    }
    mv::SetSampleRewriteReadHookForTest({});
    EXPECT_FALSE(ok);
    EXPECT_TRUE(error.contains(child2)) << error.toStdString();
    EXPECT_FALSE(ops.afterItsNewFile || ops.asThePutBackRenames) << "the sale was never cued";
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(itemsIn(child1).join(' ').toStdString(),
              (QStringList({"A", "B"}) + (stored ? sold : QStringList())).join(' ').toStdString())
        << "put back without a row the child stored";
    EXPECT_EQ(readFile(child2), child2Before);
    EXPECT_FALSE(QFileInfo::exists(child1 + ".staged"));
    EXPECT_FALSE(QFileInfo::exists(child2 + ".staged"));
    QDir(backupRun()).removeRecursively();
  }
}

}  // namespace
