/*
 * Runs whole backups and restores on a data root filled by the fixture, then checks the result,
 * the day folder and the live files. The fixture holds the clock at one moment, so every run
 * writes the same day folder until a test moves the clock. Tests steer a run through replaceable
 * parts: file operations that fail at a chosen call, a stop set that ends the run at a chosen
 * poll, a bar that throws, a share access that records its calls. The faulty file operations are
 * guarded by a scope, so a later backup in the same test can succeed.
 */
#include "housekeeping/backup.h"
#include "housekeeping/test_support.h"

#include "foundation/settings.h"
#include "model/db_test_support.h"
#include "model/progress.h"
#include "model/result_list_map.h"
#include "foundation/system_services.h"
#include "shell/string_table.h"

#include <QLockFile>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using mvtest::readFile;
using mvtest::writeFile;

// A data root with one file in every place a backup looks, on 2 March 2024.
class BackupTest : public ::testing::Test {
 protected:
  // Tests start from type 31 without a database. The restore tests raise the type to 255, and the
  // database test changes to type 16 with DB_USED 1.
  void SetUp() override {
    settings_.BACKUP_PATH = location() + "\\";  // a trailing "\" is dropped
    settings_.BACKUP_DAYS = 7;
    settings_.BACKUP_TYPE = 31;
    settings_.DB_USED = 0;
    settings_.RECOG_CANDIDATE_TYPE = 1;
    settings_.MASTER_DB_NAME = "MIRAVEL";
    for (const auto& [rel, bytes] : liveFiles()) ASSERT_TRUE(writeFile(root_.path(rel), bytes));
  }
  // Keys are paths below the data root. The settings file holds a password, so the mode of its
  // copy can be tested too.
  static std::map<QString, QByteArray> liveFiles() {
    return {{"Miravel.ini", "[DATA]\r\nBACKUP_PASSWORD=secret"},
            {"WallPaper.jpg", "wall"},
            {"Calibration.xml", "<calib/>"},
            {"ItemMaster.csv", "master"},
            {"ItemImages/Item_1.jpg", "p1"},
            {"ShapeMatch/ShapeMatch.csv", "shape"},
            {"RecogData/RecogItem_T1_20240301.csv", "samples"},
            {"RecogData/RecogImages/20240301/Recog_1.jpg", "tray"},
            {"RecogData/RecogItemImages/20240301/RecogItem_1.jpg", "region"},
            {"RecogData/RecogCheckOut/20240301/Recog_1.txt", "checkout"},
            {"RecogCandidate/RecogCandidate_T1_20240301.csv", "candidates"}};
  }
  // Lies outside the data root, so a snapshot of the live tree does not take in the backup itself.
  QString location() const { return root_.outside("backup"); }
  QString day() const { return location() + "/20240302"; }
  // Maps each path below the day folder to its bytes; a folder appears with the value "<dir>", so
  // empty or surplus folders show up in a comparison as well.
  std::map<QString, QByteArray> dayTree() const { return mvtest::tree(day()); }

  mvtest::DataRoot root_;
  // The fixed time gives both the folder name 20240302 and the text in the completion mark,
  // 2024-03-02 09:30:00.
  mvtest::ClockGuard clock_{QDateTime(QDate(2024, 3, 2), QTime(9, 30))};
  CKRSettings settings_{0};
};

// Type 0 copies nothing and still leaves a complete day folder that holds only the mark:
// completeness means that no copy failed, not that something was copied.
TEST_F(BackupTest, TypeBitsDecideTheDayFolderAndTheBarMovesSixTimes) {
  const std::pair<const QString, QByteArray> complete = {".backup-complete", "2024-03-02 09:30:00\r\n"};
  const std::map<QString, QByteArray> type31 = {
      complete,
      {"Miravel.ini", "[DATA]\r\nBACKUP_PASSWORD=secret"},
      {"WallPaper.jpg", "wall"},
      {"Calibration.xml", "<calib/>"},
      {"ItemMaster.csv", "master"},
      {"ItemImages", "<dir>"},
      {"ItemImages/Item_1.jpg", "p1"},
      {"ShapeMatch", "<dir>"},
      {"ShapeMatch/ShapeMatch.csv", "shape"},
      {"RecogData", "<dir>"},
      {"RecogData/RecogItem_T1_20240301.csv", "samples"},
      {"RecogCandidate", "<dir>"},
      {"RecogCandidate/RecogCandidate_T1_20240301.csv", "candidates"}};
  // The bits between 31 and 255 add the three subfolders of RecogData. The sample file at its top
  // level is already part of type 31.
  auto type255 = type31;
  type255.insert({{"RecogData/RecogImages", "<dir>"},
                  {"RecogData/RecogImages/20240301", "<dir>"},
                  {"RecogData/RecogImages/20240301/Recog_1.jpg", "tray"},
                  {"RecogData/RecogItemImages", "<dir>"},
                  {"RecogData/RecogItemImages/20240301", "<dir>"},
                  {"RecogData/RecogItemImages/20240301/RecogItem_1.jpg", "region"},
                  {"RecogData/RecogCheckOut", "<dir>"},
                  {"RecogData/RecogCheckOut/20240301", "<dir>"},
                  {"RecogData/RecogCheckOut/20240301/Recog_1.txt", "checkout"}});
  const struct {
    int type;
    std::map<QString, QByteArray> tree;
  } cases[] = {{0, {complete}}, {31, type31}, {255, type255}};
  for (const auto& c : cases) {
    // Without this the day folder of the previous case would remain, and its files could hide a
    // copy that the present type failed to make.
    QDir(location()).removeRecursively();
    settings_.BACKUP_TYPE = c.type;
    // The bar stands at 3 in a range of 0 to 20, so six moves of one give 4 to 9. Type 0 must move
    // it just as often, although its steps have nothing to copy.
    mv::RecordingProgress progress(0, 20, 3);
    mv::BackupEnv env;
    env.progress = &progress;
    const mv::BackupResult r = mv::RunBackup(settings_, env);
    EXPECT_TRUE(r.ok) << c.type << ": " << r.errorText.toStdString();
    EXPECT_EQ(r.dayFolder, day());
    EXPECT_EQ(dayTree(), c.tree) << c.type;
    EXPECT_EQ(progress.positions(), (std::vector<int>{4, 5, 6, 7, 8, 9})) << c.type;
  }
  // The copy of the settings file carries the backup password, so only its owner may read it.
  EXPECT_EQ(mvtest::modeOf(day() + "/Miravel.ini"), 0600);
  const QByteArray log = readFile(root_.path("Log/Backup/20240302.log"));
  EXPECT_TRUE(log.contains("ItemImages")) << log.toStdString();

  // Nothing changed: the second backup copies nothing.
  const mv::BackupResult again = mv::RunBackup(settings_);
  EXPECT_TRUE(again.ok);
  // The settings still hold type 255 from the last case and the clock has not moved, so this run
  // meets its own finished day folder.
  EXPECT_EQ(again.copies.copied, 0);
  EXPECT_EQ(again.copies.deleted, 0);
}

// A failing copy leaves the live files and its day folder's older copies as
// they were and is reported with its path; the day folder is not marked
// complete.
TEST_F(BackupTest, AFailingCopyIsReportedAndItsDayIsNotComplete) {
  // Taken before the run, which will add its log and its lock file to the tree.
  const auto live = mvtest::tree(root_.root());
  // The third rename reports EIO. The guard below ends with its block, so the second backup of
  // this test runs with the normal file operations.
  mvtest::FaultOps ops(mvtest::FaultOps::Rename, 3, EIO);
  mv::BackupResult failed;
  {
    mvtest::OpsGuard guard(&ops);
    failed = mv::RunBackup(settings_);
  }
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.copies.failed, 1);
  EXPECT_TRUE(failed.errorText.startsWith("バックアップできなかったファイルがあります。（1件）\nrename failed"))
      << failed.errorText.toStdString();
  // The message has to hold a full path, but it may be that of the live file or that of the copy.
  EXPECT_TRUE(failed.errorText.contains(root_.root()) || failed.errorText.contains(location()))
      << failed.errorText.toStdString();
  EXPECT_FALSE(QFileInfo::exists(day() + "/.backup-complete"));
  EXPECT_TRUE(failed.newestComplete.isEmpty());
  // A copy that failed must not leave its temporary file behind in the backup location.
  for (const auto& [rel, bytes] : mvtest::tree(location())) EXPECT_FALSE(rel.contains(".mvcopy.tmp")) << rel.toStdString();
  auto liveAfter = mvtest::tree(root_.root());
  // These four entries are what the run itself writes below the data root; everything else must be
  // byte for byte as before.
  liveAfter.erase("Log");
  liveAfter.erase("Log/Backup");
  liveAfter.erase("Log/Backup/20240302.log");
  liveAfter.erase("Log/Backup/backup.lock");
  EXPECT_EQ(liveAfter, live);
  // The next backup of the day that succeeds marks it complete.
  ASSERT_TRUE(mv::RunBackup(settings_).ok);
  EXPECT_TRUE(QFileInfo::exists(day() + "/.backup-complete"));
}

// A copy that fails day after day: the generations are still kept to
// BACKUP_DAYS, and the newest complete backup stays whatever its age until a
// newer one is complete. Foreign folders are never touched.
TEST_F(BackupTest, ACopyThatKeepsFailingStillPrunesButKeepsTheLastCompleteBackup) {
  ASSERT_TRUE(writeFile(location() + "/abc/keep.txt", "foreign"));
  // Moves the clock to the given day and runs one backup. The fault object is new for each call,
  // so its count starts again and the third rename fails on every failing day.
  auto backupOn = [&](const QDate& date, bool failing) {
    clock_.clock().set(QDateTime(date, QTime(9, 30)));
    mvtest::FaultOps ops(failing ? mvtest::FaultOps::Rename : mvtest::FaultOps::None, 3, EIO);
    mvtest::OpsGuard guard(&ops);
    return mv::RunBackup(settings_);
  };
  // Lists all folders in name order, foreign ones included. Since the names are yyyyMMdd, name
  // order is also date order.
  auto days = [&] {
    return QDir(location()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name).join(' ').toStdString();
  };
  ASSERT_TRUE(backupOn(QDate(2024, 2, 20), false).ok);
  // Ten failing days, 21 February to 1 March. Each one must still report 20240220 as the newest
  // complete backup.
  for (QDate d(2024, 2, 21); d <= QDate(2024, 3, 1); d = d.addDays(1)) {
    const mv::BackupResult r = backupOn(d, true);
    EXPECT_FALSE(r.ok) << d.toString().toStdString();
    EXPECT_EQ(r.newestComplete, "20240220");
  }
  // The seven newest days run from 20240224 to 20240301, as 2024 has a 29 February. 20240220 is an
  // eighth, kept because it is the only complete one; 21 to 23 February are gone.
  EXPECT_EQ(days(), "20240220 20240224 20240225 20240226 20240227 20240228 20240229 20240301 abc");

  const mv::BackupResult ok = backupOn(QDate(2024, 3, 2), false);
  ASSERT_TRUE(ok.ok) << ok.errorText.toStdString();
  EXPECT_EQ(ok.newestComplete, "20240302");
  // With 20240302 complete, the seven newest days begin at 20240225. That removes 20240224 by age
  // and 20240220, which no longer needs its exception.
  EXPECT_EQ(ok.prunedGenerations, 2);
  EXPECT_EQ(days(), "20240225 20240226 20240227 20240228 20240229 20240301 20240302 abc");
}

TEST_F(BackupTest, StopsMissingLocationAndOneBackupAtATime) {
  // The stop comes at the first poll, before anything is written: the run counts as ok, and not
  // even the backup location is created.
  mv::CountingStopSet before(1);
  mv::BackupEnv env;
  env.stop = &before;
  mv::BackupResult r = mv::RunBackup(settings_, env);
  EXPECT_TRUE(r.ok);  // stopped before it began
  EXPECT_EQ(r.waitResult, 0);
  EXPECT_FALSE(QFileInfo::exists(location()));

  // The fourth poll stands before step 3, so the calibration file of step 2 is there and the item
  // master of step 3 is not. A run stopped part-way is not ok.
  mv::CountingStopSet atStep3(4);  // polls: start, step 1, step 2, step 3
  env.stop = &atStep3;
  r = mv::RunBackup(settings_, env);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.waitResult, 0);
  EXPECT_TRUE(QFileInfo::exists(day() + "/Calibration.xml"));
  EXPECT_FALSE(QFileInfo::exists(day() + "/ItemMaster.csv"));

  // A path of blanks counts as not set, which has a message of its own.
  settings_.BACKUP_PATH = "  ";
  r = mv::RunBackup(settings_);
  EXPECT_EQ(r.errorText, "バックアップフォルダが設定されていません。\n\nシステム管理者にお問い合わせください。");
  // The location above was missing too and was created by the second run. This path also lacks its
  // parent folders: it is refused, and no part of it may be created.
  settings_.BACKUP_PATH = root_.outside("no/such/place");
  r = mv::RunBackup(settings_);
  EXPECT_EQ(r.errorText, "バックアップフォルダが存在しません。\n\nシステム管理者にお問い合わせください。");
  EXPECT_FALSE(QFileInfo::exists(root_.outside("no")));

  settings_.BACKUP_PATH = location();
  // Holding the lock file of the data root plays the part of another running backup. RunBackup
  // must report that at once.
  QLockFile other(root_.path("Log/Backup/backup.lock"));
  ASSERT_TRUE(other.tryLock(0));
  r = mv::RunBackup(settings_);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.errorText, "バックアップは既に実行中です。");
}

// A bar whose n-th move throws, as a step that fails with an exception.
class ThrowingProgress : public mv::ProgressSink {
 public:
  explicit ThrowingProgress(int throwAt) : throwAt_(throwAt) {}
  bool usable() const override { return true; }
  int position() const override { return position_; }
  int upper() const override { return 6; }
  // The backup calls this from inside a step. The bar starts at 0 and its first move goes to 1, so
  // a throwAt of 0 never throws.
  void setPosition(int position) override {
    if (position == throwAt_) throw std::runtime_error("step failed");
    position_ = position;
  }

 private:
  int throwAt_;
  int position_ = 0;
};

// However a backup ends after it connected its share, an exception from a
// step included, the connection is given up again.
TEST_F(BackupTest, TheShareIsGivenUpOnEveryWayOut) {
  mv::FakeShareAccess shares;
  mv::setShareAccess(&shares);
  // Takes the fake out again when the test ends. It is declared after the fake and so destroyed
  // before it; the global pointer never outlives its object.
  struct Restore {
    ~Restore() { mv::setShareAccess(nullptr); }
  } restore;
  settings_.BACKUP_USER = "clerk";
  settings_.BACKUP_PASSWORD = "pw";
  // A 0 switches the stop or the exception off. Poll 4 is the one before step 3, and a throw at 2
  // hits the second move of the bar.
  const struct {
    const char* what;
    int stopAtPoll;
    int throwAtStep;
  } cases[] = {{"to its end", 0, 0}, {"stopped at step 3", 4, 0}, {"a step throws", 0, 2}};
  for (const auto& c : cases) {
    // One fake records all three cases, so each case is judged by how much the lists grew.
    const qsizetype connected = shares.connected().size();
    const qsizetype cancelled = shares.cancelled().size();
    mv::CountingStopSet stop(c.stopAtPoll);
    ThrowingProgress progress(c.throwAtStep);
    mv::BackupEnv env;
    env.stop = &stop;
    env.progress = &progress;
    if (c.throwAtStep > 0) {
      // The exception must reach the caller, and the connection must have been given up on its way
      // out.
      EXPECT_THROW(mv::RunBackup(settings_, env), std::runtime_error) << c.what;
    } else {
      mv::RunBackup(settings_, env);
    }
    EXPECT_EQ(shares.connected().size() - connected, 1) << c.what;
    EXPECT_EQ(shares.cancelled().size() - cancelled, 1) << c.what;
  }
}

TEST_F(BackupTest, RestoreCopiesTheBackupBackAndKeepsWhatTheBackupLacks) {
  // Type 255 is needed for the tray, region and checkout folders to be in the backup.
  settings_.BACKUP_TYPE = 255;
  ASSERT_TRUE(mv::RunBackup(settings_).ok);
  // From here the live files drift from the backup: one picture is added, one is changed and a
  // newer sample file appears.
  ASSERT_TRUE(writeFile(root_.path("ItemImages/Item_2.jpg"), "new picture"));
  ASSERT_TRUE(writeFile(root_.path("ItemImages/Item_1.jpg"), "changed"));
  ASSERT_TRUE(writeFile(root_.path("RecogData/RecogItem_T1_20240302.csv"), "today"));
  ASSERT_TRUE(writeFile(root_.path("ShapeMatch/extra.bmp"), "kept: no ShapeMatch in the backup"));
  // The mark stays in place, so the day still counts as complete although it lacks one folder.
  QDir(day() + "/ShapeMatch").removeRecursively();
  // The location may end in a slash.
  EXPECT_EQ(mv::ListBackupDays(location() + "/"), QStringList{"20240302"});
  const mv::RestoreResult r = mv::RestoreBackup(day(), settings_);
  ASSERT_TRUE(r.ok) << r.errorText.toStdString();
  EXPECT_EQ(readFile(root_.path("ItemImages/Item_1.jpg")), "p1");
  // A mirror deletes what the backup does not hold, so the added picture goes, and so does the
  // newer sample file.
  EXPECT_FALSE(QFileInfo::exists(root_.path("ItemImages/Item_2.jpg")));
  EXPECT_FALSE(QFileInfo::exists(root_.path("RecogData/RecogItem_T1_20240302.csv")));
  // The top level of RecogData is mirrored by itself; that must not remove the subfolders beneath
  // it.
  EXPECT_TRUE(QFileInfo::exists(root_.path("RecogData/RecogImages/20240301/Recog_1.jpg")));
  EXPECT_TRUE(QFileInfo::exists(root_.path("ShapeMatch/extra.bmp")));
}

// A day folder whose backup failed (or is being written) holds part of the
// pictures: mirroring it would delete the rest from the terminal.
TEST_F(BackupTest, RestoreRefusesADayThatIsNotComplete) {
  settings_.BACKUP_TYPE = 255;
  {
    // Leaves a day folder without its mark, as a failed backup does.
    mvtest::FaultOps ops(mvtest::FaultOps::Rename, 3, EIO);
    mvtest::OpsGuard guard(&ops);
    ASSERT_FALSE(mv::RunBackup(settings_).ok);
  }
  ASSERT_TRUE(writeFile(root_.path("ItemImages/Item_2.jpg"), "new picture"));
  // The live tree without the log folder, whose files change with a run and say nothing about a
  // restore.
  auto withoutLogs = [&] {
    auto t = mvtest::tree(root_.root());
    for (auto it = t.begin(); it != t.end();) it = it->first.startsWith("Log") ? t.erase(it) : std::next(it);
    return t;
  };
  const auto live = withoutLogs();
  EXPECT_FALSE(mv::IsCompleteBackupDay(day()));
  const mv::RestoreResult r = mv::RestoreBackup(day(), settings_);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.refused);
  EXPECT_EQ(r.errorText, LoadKRString(40510));
  // Refused means that nothing was tried: no file copied, none failed, none deleted.
  EXPECT_EQ(r.copies.copied + r.copies.failed + r.copies.deleted, 0);
  EXPECT_EQ(withoutLogs(), live);

  // The same folder becomes restorable once a backup of that day ends without a failed copy.
  ASSERT_TRUE(mv::RunBackup(settings_).ok);
  EXPECT_TRUE(mv::IsCompleteBackupDay(day() + "/"));
  EXPECT_TRUE(mv::RestoreBackup(day(), settings_).ok);
}

// The database file is copied in backup mode and made usable by nbackup;
// the live database is left out of backup mode.
TEST_F(BackupTest, TheDatabaseCopyIsConsistentAndTheLiveDatabaseStaysWritable) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  // The database gets the name set in MASTER_DB_NAME, which its copy in the day folder bears as
  // well.
  const QString live = root_.path("MIRAVEL.fdb");
  ASSERT_TRUE(QFile::copy(fresh.path(), live));
  const KRDatabase db(QString(), live, "SYSDBA", "x");
  mvtest::Query(db, "INSERT INTO MV_ITEM (ITEM_CODE, ITEM_NAME) VALUES ('1', 'bread')");
  settings_.DB_USED = 1;
  settings_.BACKUP_TYPE = 16;
  mv::BackupEnv env;
  env.database = &db;
  const mv::BackupResult r = mv::RunBackup(settings_, env);
  ASSERT_TRUE(r.ok) << r.errorText.toStdString();
  EXPECT_FALSE(QFileInfo::exists(day() + "/RecogData"));  // bit 16 backs up no sample files with the database
  // A file copied in backup mode still carries that state in its header. That it opens and answers
  // a query shows that the default repair ran on it.
  const KRDatabase copy(QString(), day() + "/MIRAVEL.fdb", "SYSDBA", "x");
  const auto rows = mvtest::Query(copy, "SELECT ITEM_NAME FROM MV_ITEM");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].toString(), "bread");
  mvtest::Query(db, "INSERT INTO MV_ITEM (ITEM_CODE, ITEM_NAME) VALUES ('2', 'roll')");
  // Firebird writes changes to a .delta file while a database is in backup mode and merges it at
  // the end. No such file means that the mode was left.
  EXPECT_FALSE(QFileInfo::exists(live + ".delta"));

  // A copy that cannot be fixed is not kept; the previous one stays.
  env.fixDatabaseCopy = [](const QString&, QString* error) {
    *error = "broken";
    return false;
  };
  // The bytes of the good copy, to be compared after a run whose repair fails.
  const QByteArray previous = readFile(day() + "/MIRAVEL.fdb");
  const mv::BackupResult bad = mv::RunBackup(settings_, env);
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.errorText.contains("broken")) << bad.errorText.toStdString();
  EXPECT_EQ(readFile(day() + "/MIRAVEL.fdb"), previous);
  // The new copy is written beside the old one under this name, and must be removed when it cannot
  // be repaired.
  EXPECT_FALSE(QFileInfo::exists(day() + "/MIRAVEL.fdb.new"));
  // Both rows are still readable in the live database after the failed run.
  EXPECT_EQ(mvtest::Query(db, "SELECT COUNT(*) FROM MV_ITEM")[0][0].toInt(), 2);
}

}  // namespace
