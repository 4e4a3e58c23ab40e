/*
 * Exercises the item-master commit against a sandbox folder and, where the store says so, a
 * database table. Each test starts with one master in the file and a marker in generation 1, runs
 * a commit or a backup, then compares raw bytes, the folder listing or table rows with what should
 * be there. Success shifts the generations by one, while a failed save must leave the master and
 * generations as they were.
 */
#include "poslink/item_master_commit.h"

#include "poslink/pos_test_support.h"

#include "model/db_test_support.h"
#include "platform/durable_file.h"

#include <gtest/gtest.h>

namespace mv::pos {
namespace {

// gtest builds a new fixture for each test, so store flags set in one test do not reach the next.
class CommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_.push_back(mvtest::MakeItem("1", "Old", 100));
    fresh_.push_back(mvtest::MakeItem("2", "New", 200));
    box_.SaveMaster(old_);
    // The marker is no item list; its bytes are only compared, which shows where a shift moved
    // generation 1.
    ASSERT_TRUE(mvtest::PutBytes(box_.Generation(1), "g1"));
  }
  // The file operations are set globally, so a test that ends early must not leave its own in
  // place.
  void TearDown() override { mv::setFileOps(nullptr); }

  mvtest::ImportSandbox box_;
  CKRItemList old_;
  CKRItemList fresh_;
};

TEST_F(CommitTest, SavesAfterOneBackup) {
  QString error;
  ASSERT_TRUE(CommitItemMaster(box_.env.store, fresh_, true, &error)) << error.toStdString();
  EXPECT_EQ(mvtest::BytesOf(box_.env.store.masterFile), fresh_.CsvBytes());
  EXPECT_EQ(mvtest::BytesOf(box_.Generation(1)), old_.CsvBytes());
  EXPECT_EQ(mvtest::BytesOf(box_.Generation(2)), "g1");
  // Without backup (a later file of the same import) the generations stay.
  CKRItemList third;
  // The empty list is a valid master here: the commit succeeds.
  ASSERT_TRUE(CommitItemMaster(box_.env.store, third, false, &error));
  EXPECT_EQ(mvtest::BytesOf(box_.Generation(1)), old_.CsvBytes());
  EXPECT_EQ(mvtest::ImportSandbox::Files(box_.root),
            (QStringList{"#ItemMaster_01.csv", "#ItemMaster_02.csv", "ItemMaster.csv"}));
}

TEST_F(CommitTest, FailedRenameLeavesMasterAndGenerations) {
  // This matches the master file but not names like #ItemMaster_01.csv, so the save fails after
  // the shift, which must then be undone.
  mvtest::FailRenameOnto ops("/ItemMaster.csv");
  mv::setFileOps(&ops);
  QString error;
  EXPECT_FALSE(CommitItemMaster(box_.env.store, fresh_, true, &error));
  EXPECT_FALSE(error.isEmpty());
  mv::setFileOps(nullptr);
  EXPECT_EQ(mvtest::BytesOf(box_.env.store.masterFile), old_.CsvBytes());
  EXPECT_EQ(mvtest::BytesOf(box_.Generation(1)), "g1");
  EXPECT_EQ(mvtest::ImportSandbox::Files(box_.root), (QStringList{"#ItemMaster_01.csv", "ItemMaster.csv"}));
}

TEST_F(CommitTest, DatabaseSaveInOneTransaction) {
  mvtest::FreshDatabase db;
  MV_REQUIRE_DB(db);
  box_.env.store.dbUsed = true;
  box_.env.store.database = db.database();
  QString error;
  ASSERT_TRUE(CommitItemMaster(box_.env.store, old_, false, &error)) << error.toStdString();

  // A code too long for its column fails the whole save: the table, the file
  // and the generations stay.
  CKRItemList bad = fresh_;
  // The valid item "2" comes first, so a partial save would show up in the row check below.
  bad.push_back(mvtest::MakeItem(QString(80, u'9'), "Too long", 1));
  EXPECT_FALSE(CommitItemMaster(box_.env.store, bad, true, &error));
  EXPECT_FALSE(error.isEmpty());
  const auto rows = mvtest::Query(db.database(), "SELECT ITEM_CODE FROM MV_ITEM");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].toString(), QStringLiteral("1"));
  EXPECT_EQ(mvtest::BytesOf(box_.Generation(1)), "g1");
  EXPECT_FALSE(QFile::exists(box_.Generation(2)));

  ASSERT_TRUE(CommitItemMaster(box_.env.store, fresh_, true, &error)) << error.toStdString();
  EXPECT_EQ(mvtest::BytesOf(box_.Generation(1)), old_.CsvBytes());  // the table as it was
  EXPECT_EQ(mvtest::Query(db.database(), "SELECT ITEM_CODE FROM MV_ITEM")[0][0].toString(), QStringLiteral("2"));
}

// An English MVPOS table keeps hundredths; a generation backup is an
// item-master file and holds the terminal's unit, so that opening it again
// gives the prices the master had.
TEST_F(CommitTest, DatabaseBackupsHoldTheTerminalsUnitWhenTheTableKeepsHundredths) {
  mvtest::FreshDatabase db;
  MV_REQUIRE_DB(db);
  box_.env.store.dbUsed = true;
  box_.env.store.database = db.database();
  box_.env.store.tableInHundredths = true;
  CKRItemList table;
  table.push_back(mvtest::MakeItem("1", "Bagel", 120));
  // Saved directly, without the store's scaling: the row holds 120, which is 1.2 in the terminal's
  // unit.
  ASSERT_TRUE(table.SaveToDB(db.database()));
  CKRItemList terminal;
  terminal.push_back(mvtest::MakeItem("1", "Bagel", 1.2));

  const auto reopened = [&](int generation) {
    CKRItemList list;
    EXPECT_TRUE(list.LoadCsv(box_.Generation(generation)));
    // -1 matches no expected price, so an empty list fails the comparison instead of being
    // indexed.
    return list.empty() ? -1.0 : list[0].m_dUnitPrice;
  };
  ASSERT_TRUE(BackupItemMaster(box_.env.store));
  EXPECT_EQ(mvtest::BytesOf(box_.Generation(1)), terminal.CsvBytes());
  EXPECT_DOUBLE_EQ(reopened(1), 1.2);

  QString error;
  ASSERT_TRUE(CommitItemMaster(box_.env.store, fresh_, true, &error)) << error.toStdString();
  EXPECT_EQ(mvtest::BytesOf(box_.Generation(1)), terminal.CsvBytes());
  // The table was unchanged between both backups, so the first, now shifted here, equals the
  // second.
  EXPECT_EQ(mvtest::BytesOf(box_.Generation(2)), terminal.CsvBytes());
}

TEST_F(CommitTest, DatabaseWithoutSettingsFails) {
  // Only the flag is set, no database is assigned.
  box_.env.store.dbUsed = true;
  QString error;
  EXPECT_FALSE(CommitItemMaster(box_.env.store, fresh_, true, &error));
  EXPECT_EQ(mvtest::BytesOf(box_.Generation(1)), "g1");
}

}  // namespace
}  // namespace mv::pos
