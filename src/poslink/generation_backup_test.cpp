/*
 * Checks the backup generations against real files in a sandbox folder. Most tests go through
 * BackupItemMaster with the sandbox's store, in file mode or against a database; the undo and
 * learning result tests call GenerationShift and BackupLearningResultFiles directly. Files are
 * planted first, then the backup runs, and the bytes of each generation show what moved where.
 */
#include "poslink/generation_backup.h"
#include "poslink/item_master_commit.h"

#include "poslink/pos_test_support.h"

#include "model/db_test_support.h"
#include "model/test_support.h"
#include "platform/durable_file.h"

#include <gtest/gtest.h>

namespace mv::pos {
namespace {

class GenerationTest : public ::testing::Test {
 protected:
  QString Gen(int n) const { return box_.Generation(n); }
  QByteArray Master() const { return mvtest::BytesOf(box_.env.store.masterFile); }
  bool Backup() { return BackupItemMaster(box_.env.store); }

  mvtest::ImportSandbox box_;
};

TEST_F(GenerationTest, SixBackupsKeepFiveGenerations) {
  QList<QByteArray> states;
  for (int i = 1; i <= 6; ++i) {
    const QByteArray state = "master state " + QByteArray::number(i);
    ASSERT_TRUE(mvtest::PutBytes(box_.env.store.masterFile, state));
    states << state;
    // The result is not checked here; the contents compared after the loop show whether the
    // backups worked.
    Backup();
  }
  // The newest first; the state before the second backup is generation 5.
  for (int n = 1; n <= kGenerationCount; ++n) EXPECT_EQ(mvtest::BytesOf(Gen(n)), states[6 - n]) << n;
  // After six backups state 1 has dropped off the end: generation 1 holds state 6, generation 5
  // holds state 2, and no sixth file may appear.
  EXPECT_FALSE(QFile::exists(GenerationPath(box_.root, "ItemMaster", "csv", 6)));
  EXPECT_EQ(GenerationPath("/r", "ItemMaster", "csv", 1), QStringLiteral("/r/#ItemMaster_01.csv"));
}

TEST_F(GenerationTest, FirstBackupMakesOnlyGenerationOne) {
  ASSERT_TRUE(mvtest::PutBytes(box_.env.store.masterFile, "m"));
  Backup();
  // The exact file list shows that missing generations are skipped and not created as empty files.
  EXPECT_EQ(mvtest::ImportSandbox::Files(box_.root), (QStringList{"#ItemMaster_01.csv", "ItemMaster.csv"}));
}

TEST_F(GenerationTest, MissingMasterFileLeavesGenerationOneAsItWas) {
  ASSERT_TRUE(mvtest::PutBytes(Gen(1), "one"));
  Backup();
  EXPECT_EQ(mvtest::BytesOf(Gen(1)), "one");
  // Generation 1 is still copied to 2 although no newer content replaces it, so both hold the same
  // bytes afterwards.
  EXPECT_EQ(mvtest::BytesOf(Gen(2)), "one");
}

// In database mode the backup is what the table holds, read anew: a list in
// memory that failed to load (empty) must not become the newest generation.
// A table that cannot be read is a failed backup, and nothing shifts.
TEST_F(GenerationTest, DatabaseMasterIsBackedUpFromTheTable) {
  mvtest::FreshDatabase db;
  MV_REQUIRE_DB(db);
  ASSERT_TRUE(mvtest::PutBytes(box_.env.store.masterFile, "stale file"));
  ASSERT_TRUE(mvtest::PutBytes(Gen(1), "g1"));
  // From here on the file is not the master any more. Its text "stale file" differs from the
  // table's content, so a backup taken from the wrong source would show in generation 1.
  box_.env.store.dbUsed = true;
  box_.env.store.database = db.database();
  CKRItemList table;
  table.push_back(mvtest::MakeItem("1", "パン", 100));
  ASSERT_TRUE(table.SaveToDB(db.database()));
  EXPECT_TRUE(Backup());
  EXPECT_EQ(mvtest::BytesOf(Gen(1)), table.CsvBytes());
  EXPECT_EQ(mvtest::BytesOf(Gen(2)), "g1");

  // Points the store at a database file that does not exist, so that reading the table fails. The
  // expectations below repeat the state after the first backup, and a missing generation 3 proves
  // that not even the older ones moved.
  box_.env.store.database = KRDatabase(QString(), box_.Root("missing.fdb"), "SYSDBA", "x");
  EXPECT_FALSE(Backup());
  EXPECT_EQ(mvtest::BytesOf(Gen(1)), table.CsvBytes());
  EXPECT_EQ(mvtest::BytesOf(Gen(2)), "g1");
  EXPECT_FALSE(QFile::exists(Gen(3)));
}

// A generation that cannot be written is a failed backup.
TEST_F(GenerationTest, AGenerationThatCannotBeWrittenFailsTheBackup) {
  ASSERT_TRUE(mvtest::PutBytes(box_.env.store.masterFile, "m"));
  EXPECT_TRUE(Backup());  // the first: nothing to shift, no master yet is no failure either
  // Makes the replacement of generation 1 fail while the other files can still be written.
  mvtest::FailRenameOnto ops("#ItemMaster_01.csv");
  mv::setFileOps(&ops);
  EXPECT_FALSE(Backup());
  // The operations object is local to this test but installed for the whole process, so it has to
  // be taken out before it goes out of scope.
  mv::setFileOps(nullptr);
}

TEST_F(GenerationTest, UndoPutsEveryGenerationBack) {
  ASSERT_TRUE(mvtest::PutBytes(Gen(1), "g1"));
  ASSERT_TRUE(mvtest::PutBytes(Gen(2), "g2"));
  GenerationShift shift(box_.root, "ItemMaster", "csv");
  // Writes g2 to generation 3, g1 to 2 and "new" to 1. Undo then has to restore 1 and 2 and remove
  // 3, which did not exist before.
  shift.Shift(QByteArray("new"));
  EXPECT_EQ(mvtest::BytesOf(Gen(3)), "g2");
  shift.Undo();
  EXPECT_EQ(mvtest::ImportSandbox::Files(box_.root), (QStringList{"#ItemMaster_01.csv", "#ItemMaster_02.csv"}));
  EXPECT_EQ(mvtest::BytesOf(Gen(1)), "g1");
  EXPECT_EQ(mvtest::BytesOf(Gen(2)), "g2");
}

TEST_F(GenerationTest, LearningResultTypes) {
  mvtest::InstantSleeper sleeper;
  struct Case {
    int type;
    const char* file;
  };
  const Case cases[] = {{0, "#LearningResult_01.xml"},
                        {1, "#LearningResult-RT_01.YAML"},
                        {3, "#LearningResult-NN_01.xml"},
                        {4, "#LearningResult-BST_01.xml"}};
  for (const Case& c : cases) {
    const QString current = box_.Root(QStringLiteral("current-%1").arg(c.type));
    ASSERT_TRUE(mvtest::PutBytes(current, "model " + QByteArray::number(c.type)));
    BackupLearningResultFiles(box_.root, c.type, current);
    // The second call moves the first copy on to "_02", which is checked below.
    BackupLearningResultFiles(box_.root, c.type, current);
    EXPECT_EQ(mvtest::BytesOf(box_.Root(QString::fromLatin1(c.file))), "model " + QByteArray::number(c.type)) << c.file;
    QString second = box_.Root(QString::fromLatin1(c.file));
    second.replace(QStringLiteral("_01."), QStringLiteral("_02."));
    EXPECT_TRUE(QFile::exists(second)) << c.file;
  }
  BackupLearningResultFiles(box_.root, 99, box_.Root("current-0"));  // no such type: nothing
  // Four types with three files each, the current one and two generations, make 12; type 99 has
  // added none.
  EXPECT_EQ(mvtest::ImportSandbox::Files(box_.root).size(), 12);
}

}  // namespace
}  // namespace mv::pos
