/*
 * Runs folder copies, mirrors and day-log pruning on real files and compares the outcome with
 * counts worked out by hand. SetUp builds a source and a target tree in which the files stand for
 * different decisions: new, changed, newer in the target, same within the tolerance, or extra. A
 * test adjusts the trees or the options, calls the copy and checks both the returned counts and
 * the bytes in the target. The expected numbers rest on that file set, so a file added to SetUp
 * shifts them. Where a loop changes the target, it clears both trees and calls SetUp again before
 * the next case.
 */
#include "housekeeping/folder_copy.h"
#include "housekeeping/test_support.h"

#include <gtest/gtest.h>

namespace {

using mvtest::readFile;
using mvtest::setMtime;
using mvtest::writeFile;

constexpr qint64 T = 1700000000;  // the source files' time

// A source tree and a target that holds older, newer and extra entries.
class FolderCopyTest : public ::testing::Test {
 protected:
  // A plain copy of these trees takes a, b, c, e, x and sub/f and skips d, which gives 6 copied
  // and 1 skipped. A full mirror also removes extra.csv, extra.txt, extraDir/g.jpg and extraDir
  // itself, which gives 4 deleted.
  void SetUp() override {
    src_ = root_.outside("src");
    dst_ = root_.outside("dst");
    put(src_ + "/a.csv", "A", T);
    put(src_ + "/b.csv", "B-new", T);
    put(dst_ + "/b.csv", "B-old!", T - 100);
    put(src_ + "/c.csv", "C-source", T);
    // Newer by far more than the tolerance, so the outcome depends on newerOnly alone: kept with
    // it, overwritten without it.
    put(dst_ + "/c.csv", "C-newer-target", T + 100);
    put(src_ + "/d.csv", "D1", T);
    put(dst_ + "/d.csv", "D2", T + 1);  // same size, 1 s apart: the same file
    put(src_ + "/e.csv", "E1", T);
    put(dst_ + "/e.csv", "E2", T - 3);  // same size, 3 s apart: changed
    put(src_ + "/sub/f.jpg", "F", T);
    put(src_ + "/x.txt", "X", T);
    put(dst_ + "/extra.csv", "extra", T);
    put(dst_ + "/extra.txt", "extra", T);
    put(dst_ + "/extraDir/g.jpg", "G", T);
  }
  // The ASSERT macros need a function that returns void. A failed one leaves put, not the calling
  // test.
  static void put(const QString& path, const QByteArray& bytes, qint64 mtime) {
    ASSERT_TRUE(writeFile(path, bytes));
    // Set after the write, because writing the bytes moves the time to now.
    setMtime(path, mtime);
  }
  QByteArray at(const QString& rel) const { return readFile(dst_ + "/" + rel); }

  mvtest::DataRoot root_;
  QString src_, dst_;
};

TEST_F(FolderCopyTest, ModesDecideWhatIsCopiedKeptAndDeleted) {
  // What readFile is expected to return for a file that does not exist, so one map can state both
  // contents and absence.
  const QByteArray absent = "<missing>";
  struct Case {
    const char* name;
    mv::FolderCopyOptions options;
    long long copied, skipped, deleted;
    // Names just the files that tell this mode from the others; the three counts cover the rest.
    std::map<QString, QByteArray> expected;
  };
  mv::FolderCopyOptions copy, mirror, backup, childSamples, mirrorTop;
  mirror.mirror = true;
  backup.mirror = backup.newerOnly = true;
  childSamples.newerOnly = childSamples.topLevelOnly = true;
  childSamples.pattern = "*.CSV";  // case is ignored
  // Extra files of the top level go, but extraDir stays because this mode deletes no folder, so 2
  // are deleted instead of 4.
  mirrorTop.mirror = mirrorTop.topLevelOnly = true;
  const std::vector<Case> cases = {
      {"copy", copy, 6, 1, 0,
       {{"a.csv", "A"}, {"b.csv", "B-new"}, {"c.csv", "C-source"}, {"d.csv", "D2"}, {"e.csv", "E1"},
        {"sub/f.jpg", "F"}, {"x.txt", "X"}, {"extra.csv", "extra"}, {"extraDir/g.jpg", "G"}}},
      {"mirror", mirror, 6, 1, 4,
       {{"c.csv", "C-source"}, {"extra.csv", absent}, {"extra.txt", absent}, {"extraDir/g.jpg", absent}}},
      {"mirror newer only", backup, 5, 2, 4,
       {{"c.csv", "C-newer-target"}, {"b.csv", "B-new"}, {"extra.csv", absent}, {"sub/f.jpg", "F"}}},
      {"newer only, top level, pattern", childSamples, 3, 2, 0,
       {{"a.csv", "A"}, {"c.csv", "C-newer-target"}, {"sub/f.jpg", absent}, {"x.txt", absent},
        {"extra.txt", "extra"}}},
      {"mirror top level", mirrorTop, 5, 1, 2,
       {{"x.txt", "X"}, {"sub/f.jpg", absent}, {"extra.csv", absent}, {"extra.txt", absent},
        {"extraDir/g.jpg", "G"}}},
  };
  for (const Case& c : cases) {
    // Each case starts from the same trees.
    QDir(dst_).removeRecursively();
    QDir(src_).removeRecursively();
    // SetUp writes its own files but removes none. Without the clearing above, an a.csv copied by
    // the previous case would match its source and count as skipped.
    SetUp();
    const mv::FolderCopyResult r = mv::CopyFolder(src_, dst_, c.options);
    EXPECT_TRUE(r.ok()) << c.name << ": " << r.firstError.toStdString();
    EXPECT_EQ(r.copied, c.copied) << c.name;
    EXPECT_EQ(r.skipped, c.skipped) << c.name;
    EXPECT_EQ(r.deleted, c.deleted) << c.name;
    for (const auto& [rel, bytes] : c.expected) EXPECT_EQ(at(rel), bytes) << c.name << " " << rel.toStdString();
  }
}

TEST_F(FolderCopyTest, CopiesKeepTimesAndModesAndASecondRunCopiesNothing) {
  // Differs from the usual 0644 of a new file, so the check below can tell a kept mode from a
  // default one.
  ASSERT_EQ(::chmod(QFile::encodeName(src_ + "/a.csv").constData(), 0640), 0);
  mv::FolderCopyOptions options;
  options.mirror = true;
  ASSERT_TRUE(mv::CopyFolder(src_, dst_, options).ok());
  EXPECT_EQ(mvtest::mtimeOf(dst_ + "/a.csv"), T);
  EXPECT_EQ(mvtest::mtimeOf(dst_ + "/sub/f.jpg"), T);
  EXPECT_EQ(mvtest::modeOf(dst_ + "/a.csv"), 0640);
  const mv::FolderCopyResult again = mv::CopyFolder(src_, dst_, options);
  EXPECT_EQ(again.copied, 0);
  EXPECT_EQ(again.deleted, 0);
  // All seven source files now match: six by the times the first run gave them, and d.csv, which
  // was never copied, by the tolerance.
  EXPECT_EQ(again.skipped, 7);

  // Copies of files that hold passwords get their own mode.
  mv::FolderCopyOptions secret;
  // Overrides the 0640 that a.csv was given above.
  secret.fileMode = 0600;
  const QString ini = root_.outside("backup/Miravel.ini");
  ASSERT_TRUE(mv::CopyOneFile(src_ + "/a.csv", ini, secret).ok());
  EXPECT_EQ(mvtest::modeOf(ini), 0600);
  EXPECT_EQ(readFile(ini), "A");
  // A missing source counts as a failure here, unlike in CopyFolder, and the earlier copy has to
  // survive it.
  EXPECT_FALSE(mv::CopyOneFile(src_ + "/missing", ini, secret).ok());
  EXPECT_EQ(readFile(ini), "A");
}

TEST_F(FolderCopyTest, LinksAreSkippedAndLoggedNeverFollowed) {
  put(root_.outside("secret/s.csv"), "secret", T);
  ASSERT_TRUE(QFile::link(root_.outside("secret/s.csv"), src_ + "/link.csv"));
  ASSERT_TRUE(QFile::link(root_.outside("secret"), src_ + "/linkDir"));
  // A link the target holds is an extra like any other: removed as a link.
  ASSERT_TRUE(QFile::link(root_.outside("secret/s.csv"), dst_ + "/stale.csv"));
  mv::FolderCopyOptions options;
  options.mirror = true;
  options.logFile = mv::DayLogPath(root_.path("Log/SyncParent"));
  const mv::FolderCopyResult r = mv::CopyFolder(src_, dst_, options);
  EXPECT_TRUE(r.ok()) << r.firstError.toStdString();
  EXPECT_FALSE(QFileInfo::exists(dst_ + "/link.csv"));
  // Asks about the link itself; exists() would follow it and report on the file it points to.
  EXPECT_FALSE(QFileInfo(dst_ + "/stale.csv").isSymLink());
  EXPECT_FALSE(QFileInfo::exists(dst_ + "/linkDir"));
  EXPECT_EQ(readFile(root_.outside("secret/s.csv")), "secret");
  const QByteArray log = readFile(options.logFile);
  EXPECT_TRUE(log.contains("symbolic link skipped")) << log.toStdString();
  // Skipped are d.csv, link.csv and linkDir. Deleted are the four usual extras and stale.csv.
  EXPECT_TRUE(log.contains("copied 6, skipped 3, deleted 5, failed 0")) << log.toStdString();
}

// A write, fsync or rename that fails, or a full disk: every target file is
// either its old or its new self, nothing temporary stays, the extras stay,
// and the failure is counted.
TEST_F(FolderCopyTest, AFailingFileCallLeavesEveryTargetWholeAndTheExtrasInPlace) {
  // Six files are copied, each with its own write, fsync and rename, so every k here is reached
  // during the run. The ENOSPC row plays the full disk.
  const struct {
    mvtest::FaultOps::Op op;
    int k;
    int err;
    bool fromKOn;
  } faults[] = {
      {mvtest::FaultOps::Write, 1, EIO, false},    {mvtest::FaultOps::Write, 2, ENOSPC, true},
      {mvtest::FaultOps::Fsync, 2, EIO, false},    {mvtest::FaultOps::Rename, 1, EACCES, false},
      {mvtest::FaultOps::Rename, 4, EXDEV, false},
  };
  // The contents after a complete run, extras left out because the old tree covers them. d.csv
  // holds D2 since it counts as unchanged, and "<dir>" stands for a folder.
  const std::map<QString, QByteArray> fresh = {{"a.csv", "A"},        {"b.csv", "B-new"}, {"c.csv", "C-source"},
                                               {"e.csv", "E1"},       {"sub/f.jpg", "F"}, {"x.txt", "X"},
                                               {"d.csv", "D2"}, {"sub", "<dir>"}};
  for (const auto& f : faults) {
    QDir(dst_).removeRecursively();
    QDir(src_).removeRecursively();
    SetUp();
    const auto before = mvtest::tree(dst_);
    mvtest::FaultOps ops(f.op, f.k, f.err, f.fromKOn);
    mv::FolderCopyResult r;
    {
      // The inner scope ends the fault before the trees are read again, so the checks work with
      // normal file calls.
      mvtest::OpsGuard guard(&ops);
      mv::FolderCopyOptions options;
      options.mirror = true;
      // Without this the copies are not synced one by one, and the second fsync might not belong
      // to a file copy.
      options.syncFiles = true;
      r = mv::CopyFolder(src_, dst_, options);
    }
    const std::string what = std::string(mvtest::opName(f.op)) + " #" + std::to_string(f.k);
    EXPECT_GE(r.failed, 1) << what;
    EXPECT_FALSE(r.firstError.isEmpty()) << what;
    EXPECT_TRUE(r.extrasKept) << what;
    const auto after = mvtest::tree(dst_);
    for (const auto& [rel, bytes] : after) {
      EXPECT_FALSE(rel.endsWith(".mvcopy.tmp")) << what << " " << rel.toStdString();
      const auto old = before.find(rel);
      const auto neu = fresh.find(rel);
      // Bytes that match neither the old nor the new content would mean a half-written file.
      const bool whole = (old != before.end() && old->second == bytes) || (neu != fresh.end() && neu->second == bytes);
      EXPECT_TRUE(whole) << what << " " << rel.toStdString() << " holds " << bytes.toStdString();
    }
    EXPECT_EQ(at("extra.csv"), "extra") << what;
    EXPECT_EQ(at("extra.txt"), "extra") << what;
    EXPECT_EQ(at("extraDir/g.jpg"), "G") << what;
  }
}

// Each case pairs a mirror with a target it must refuse before touching anything. An empty
// markerRoot leaves the marker check out, so those rows test the other rules.
TEST_F(FolderCopyTest, AMirrorRefusesTargetsItCouldRuin) {
  ASSERT_TRUE(writeFile(root_.path("Miravel.ini"), "ini"));
  ASSERT_TRUE(QFile::link(root_.root(), root_.outside("rootLink")));
  put(root_.outside("child/ItemImages/old.jpg"), "old", T);  // a child folder without its Miravel.ini
  const struct {
    const char* name;
    QString source, target, markerRoot;
  } cases[] = {
      {"root folder", src_, "/", {}},
      {"home", src_, root_.outside(""), {}},
      {"data root", src_, root_.root(), {}},
      {"data root through a link", src_, root_.outside("rootLink"), {}},
      {"parent of the data root", src_, root_.outside("").chopped(1), {}},
      {"inside the source", src_, src_ + "/sub/copy", {}},
      {"child without Miravel.ini", src_, root_.outside("child/ItemImages"), root_.outside("child")},
      {"outside the child", src_, root_.outside("elsewhere"), root_.outside("child")},
  };
  for (const auto& c : cases) {
    // Taken over the whole outer folder and not just the target, so a folder created before the
    // refusal would show up too.
    const auto before = mvtest::tree(root_.outside(""));
    mv::FolderCopyOptions options;
    options.mirror = true;
    options.markerRoot = c.markerRoot;
    const mv::FolderCopyResult r = mv::CopyFolder(c.source, c.target, options);
    EXPECT_TRUE(r.refused) << c.name;
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_TRUE(r.firstError.startsWith("mirror refused")) << c.name << ": " << r.firstError.toStdString();
    EXPECT_EQ(mvtest::tree(root_.outside("")), before) << c.name;
  }
  // With its Miravel.ini the child folder is a target like any other.
  ASSERT_TRUE(writeFile(root_.outside("child/Miravel.ini"), "child ini"));
  mv::FolderCopyOptions options;
  options.mirror = true;
  options.markerRoot = root_.outside("child");
  EXPECT_TRUE(mv::CopyFolder(src_, root_.outside("child/ItemImages"), options).ok());
  EXPECT_FALSE(QFileInfo::exists(root_.outside("child/ItemImages/old.jpg")));
}

// A missing source is not the same as an empty one: mirroring an empty folder would remove
// everything from the target. The run therefore reports sourceMissing, still counts as ok and
// changes nothing.
TEST_F(FolderCopyTest, AMissingSourceDeletesNothing) {
  const auto before = mvtest::tree(dst_);
  mv::FolderCopyOptions options;
  options.mirror = true;
  const mv::FolderCopyResult r = mv::CopyFolder(root_.outside("nothing"), dst_, options);
  EXPECT_TRUE(r.sourceMissing);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(mvtest::tree(dst_), before);
}

TEST(DayLogsTest, PruningKeepsRoomForTodayAndLeavesOtherNames) {
  mvtest::DataRoot root;
  const QString folder = root.path("Log/SyncParent");
  QDate day(2023, 12, 1);
  // Gives 35 logs, from 20231201 to 20240104, so the order has to hold across the turn of the
  // year.
  for (int i = 0; i < 35; ++i, day = day.addDays(1)) {
    ASSERT_TRUE(writeFile(folder + "/" + day.toString("yyyyMMdd") + ".log", "x"));
  }
  ASSERT_TRUE(writeFile(folder + "/notes.log", "keep"));
  ASSERT_TRUE(writeFile(folder + "/123.log", "keep"));
  mv::PruneDayLogs(folder, 30);
  const QStringList left = QDir(folder).entryList(QDir::Files, QDir::Name);
  // A limit of 30 leaves 29 old logs plus room for the day's own. The six oldest, 20231201 to
  // 20231206, go, and the two other names are not counted.
  EXPECT_EQ(left.size(), 29 + 2);
  EXPECT_FALSE(left.contains("20231206.log"));
  EXPECT_TRUE(left.contains("20231207.log"));
  EXPECT_TRUE(left.contains("notes.log"));
  EXPECT_TRUE(left.contains("123.log"));
  // A limit below 1 switches pruning off, so the 31 files stay.
  mv::PruneDayLogs(folder, 0);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 31);

  mvtest::ClockGuard clock(QDateTime(QDate(2024, 3, 2), QTime(10, 0)));
  EXPECT_EQ(mv::DayLogPath(folder), folder + "/20240302.log");
}

}  // namespace
