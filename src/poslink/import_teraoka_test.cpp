/*
 * Drives the TERAOKA import over files put into a sandbox link folder, starting from a master of
 * items 1 and 2. One call may apply several files in name order, so the tests check the combined
 * result: the final list, the messages joined over all files, the single backup, and which files
 * left the link folder or reached the archive. Import clears messages_ first, so each check sees
 * one call only.
 */
#include "poslink/pos_import.h"

#include "poslink/pos_test_support.h"

#include "model/test_support.h"

#include <gtest/gtest.h>

namespace mv::pos {
namespace {

class TeraokaImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CKRItemList start;
    start.push_back(mvtest::MakeItem("1", "One", 10));
    start.push_back(mvtest::MakeItem("2", "Two", 20));
    box_.SaveMaster(start);
    slot_ = ListMasterSlot(start);
    before_ = mvtest::BytesOf(box_.env.store.masterFile);
  }
  // A failed ASSERT here returns from Put alone; the calling test records the failure and goes on.
  void Put(const QString& name, const QString& text) {
    ASSERT_TRUE(mvtest::PutBytes(box_.Link(name), mvtest::Cp932(text)));
  }
  int Import() {
    messages_.clear();
    return ImportItemMasterTeraoka(box_.env, slot_, box_.link, messages_);
  }

  mvtest::InstantSleeper sleeper_;
  mvtest::ImportSandbox box_;
  ListMasterSlot slot_;
  QByteArray before_;
  QString messages_;
};

TEST_F(TeraokaImportTest, FullUpdateThenChangeList) {
  // Rows are flag, code, name, reading, price, where flag 1 registers and 0 deletes. The header
  // announces 3 rows and makes this a full update giving 5 and 6; the next file then adds 7,
  // deletes 5 and updates 6, leaving 6 and 7. "update all : 3" counts the delete row too.
  Put("TMPLU20240101000000.csv", "FUPDT00003xABCD\r\n1,5,Five,,50\r\n0,2,,,\r\n1,6,Six,ロク,\r\n");
  Put("TMPLU20240102000000.csv", "1,7,Seven,,70\r\n0,5,,,\r\n1,6,Six new,,66\r\n");
  Put("TMPLU1.csv", "1,9,Never,,1\r\n");
  ASSERT_EQ(Import(), 1) << messages_.toStdString();
  EXPECT_EQ(mvtest::CodesOf(slot_.Current()), (QStringList{"6", "7"}));
  EXPECT_EQ(messages_, QStringLiteral("update all : 3\nupdate : 1, insert : 1, delete : 1\n"));
  // Two files were saved but one backup made, before the first save, so it holds the master from
  // before the whole import.
  EXPECT_EQ(mvtest::BytesOf(box_.Generation(1)), before_);
  EXPECT_FALSE(QFile::exists(box_.Generation(2)));
  // Every match is archived; only the imported ones leave the link folder.
  EXPECT_EQ(mvtest::ImportSandbox::Files(box_.link), QStringList{"TMPLU1.csv"});
  EXPECT_EQ(mvtest::ImportSandbox::Files(box_.env.importArchiveDir),
            (QStringList{"TMPLU1.csv", "TMPLU20240101000000.csv", "TMPLU20240102000000.csv"}));
}

TEST_F(TeraokaImportTest, AFailedFileMakesTheResultZeroButEarlierFilesStay) {
  Put("TMPLU20240101000000.csv", "1,3,Three,,30\r\n");
  Put("TMPLU20240102000000.csv", "");
  EXPECT_EQ(Import(), 0);
  EXPECT_EQ(mvtest::CodesOf(slot_.Current()), (QStringList{"1", "2", "3"}));
  // The first file was saved before the second failed, so disk and memory agree on three items.
  EXPECT_EQ(mvtest::BytesOf(box_.env.store.masterFile), slot_.Current().CsvBytes());
  EXPECT_TRUE(messages_.contains(QStringLiteral("<40265>\nPath : ") + box_.Link("TMPLU20240102000000.csv")));
  EXPECT_TRUE(mvtest::ImportSandbox::Files(box_.link).isEmpty());
}

TEST_F(TeraokaImportTest, FileMessages) {
  struct Case {
    const char* what;
    const char* content;
    int message;
  };
  const Case cases[] = {
      {"count mismatch", "FUPDT00003xABCD\r\n1,1,A,,1\r\n1,2,B,,2\r\n", 40267},
      {"neither header nor row", "hello\r\n", 40266},
      {"empty", "", 40265},
  };
  // The same file name serves each round, and slot_ and the master file must come through all of
  // them untouched.
  for (const Case& c : cases) {
    Put("TMPLU20240101000000.csv", QString::fromUtf8(c.content));
    EXPECT_EQ(Import(), 0) << c.what;
    EXPECT_EQ(messages_, mvtest::IdText(c.message) + QStringLiteral("\nPath : ") +
                             box_.Link("TMPLU20240101000000.csv") + u'\n')
        << c.what;
    EXPECT_EQ(mvtest::BytesOf(box_.env.store.masterFile), before_) << c.what;
    EXPECT_EQ(slot_.Installs(), 0) << c.what;
  }
  // No accepted row: nothing applied, nothing said.
  Put("TMPLU20240101000000.csv", "1,,NoCode,,1\r\n");
  EXPECT_EQ(Import(), 0);
  EXPECT_TRUE(messages_.isEmpty());
  // The name matches the search pattern but isn't accepted as a master file. "No file" as the
  // answer also proves that the rowless file before it left the link folder.
  Put("TMPLU1.csv", "1,1,A,,1\r\n");
  EXPECT_EQ(Import(), 0);
  EXPECT_EQ(messages_, QStringLiteral("<40262>\n"));
}

}  // namespace
}  // namespace mv::pos
