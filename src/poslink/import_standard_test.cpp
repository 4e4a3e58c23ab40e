/*
 * Runs the standard item-master import on real files in a sandbox and checks what it leaves in the
 * master file, the slot, the generations, the archive and the link folder. SetUp saves a two-item
 * master, gives the slot the same items and keeps the file's bytes, which tests later compare with
 * the master or its backup. A test then puts PLU files into the link folder and calls Import,
 * which returns 1 or 0 and leaves that run's texts in messages_. Failure texts appear as their
 * number in angle brackets, so they can be matched exactly.
 */
#include "poslink/pos_import.h"

#include "poslink/pos_test_support.h"

#include "model/test_support.h"
#include "platform/durable_file.h"

#include <gtest/gtest.h>


namespace mv::pos {
namespace {

class StandardImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CKRItemList start;
    start.push_back(mvtest::MakeItem("100", "Old bread", 90, "G", 0));
    start.push_back(mvtest::MakeItem("200", "Gone soon", 50));
    box_.SaveMaster(start);
    slot_ = ListMasterSlot(start);
    before_ = mvtest::BytesOf(box_.env.store.masterFile);
  }
  // Puts the real file operations back even when a test stops early on a failed assertion, so that
  // no later test inherits the replacement.
  void TearDown() override { mv::setFileOps(nullptr); }
  void Put(const QString& name, const QString& text, int encoding = kPosAnsi) {
    QByteArray bytes = encoding == kPosAnsi ? mvtest::Cp932(text)
                       : encoding == kPosUtf8 ? text.toUtf8()
                                              : mvtest::Utf16Bytes(text, true);
    ASSERT_TRUE(mvtest::PutBytes(box_.Link(name), bytes));
  }
  int Import(int encoding = kPosAnsi) {
    // The import appends to the string it is given, so a second run would otherwise show the first
    // one's messages too.
    messages_.clear();
    return ImportItemMasterStandard(box_.env, slot_, box_.link, encoding, messages_);
  }

  mvtest::InstantSleeper sleeper_;
  mvtest::ImportSandbox box_;
  ListMasterSlot slot_;
  QByteArray before_;
  QString messages_;
};

TEST_F(StandardImportTest, FilesAreTakenInStampOrder) {
  // A change list older than the full update is overwritten by it; a newer one applies on top.
  Put("PLUDELTA20240101090000.csv", "00001 ABCD\r\n1,900,Early,1\r\n");
  // The header counts both rows, but the row starting with 0 deletes, so this update leaves one
  // item: 900 from the earlier list and 200 are both gone.
  Put("PLUFUPDT20240102090000.csv", "00002 ABCD\r\n1,100,メロンパン,150\r\n0,200,Gone soon,50\r\n");
  Put("PLUDELTA20240103090000.csv", "00002 ABCD\r\n1,300,Late,3\r\n1,100,メロンパン改,160\r\n");
  Put("PLUDELTA2024.csv", "00001 ABCD\r\n1,999,Short name,1\r\n");  // too short a name: left alone
  ASSERT_TRUE(mvtest::PutBytes(box_.Root("ItemImages/200.jpg"), "picture"));

  ASSERT_EQ(Import(), 1) << messages_.toStdString();
  EXPECT_EQ(mvtest::CodesOf(slot_.Current()), (QStringList{"100", "300"}));
  EXPECT_EQ(slot_.Current()[0].m_strItemName, QStringLiteral("メロンパン改"));
  EXPECT_EQ(slot_.Current()[0].m_strSortString, QStringLiteral("めろんぱん改"));
  // One line per file in stamp order: 900 inserted, one item left by the full update, then 100
  // updated and 300 inserted.
  EXPECT_EQ(messages_, QStringLiteral("update : 0, insert : 1, delete : 0\nupdate all : 1\n"
                                      "update : 1, insert : 1, delete : 0\n"));
  EXPECT_EQ(slot_.Installs(), 3);
  EXPECT_EQ(mvtest::BytesOf(box_.env.store.masterFile), slot_.Current().CsvBytes());
  // One backup for the whole run: generation 1 is the master before the import.
  EXPECT_EQ(mvtest::BytesOf(box_.Generation(1)), before_);
  EXPECT_FALSE(QFile::exists(box_.Generation(2)));
  EXPECT_EQ(mvtest::ImportSandbox::Files(box_.link), QStringList{"PLUDELTA2024.csv"});
  EXPECT_EQ(mvtest::ImportSandbox::Files(box_.env.importArchiveDir),
            (QStringList{"PLUDELTA20240101090000.csv", "PLUDELTA20240103090000.csv", "PLUFUPDT20240102090000.csv"}));
  EXPECT_FALSE(QFile::exists(box_.Root("ItemImages/200.jpg")));
}

TEST_F(StandardImportTest, EncodingsOfTheLinkTypes) {
  const QString text = QStringLiteral("00001 ABCD\r\n1,100,ｱﾝﾊﾟﾝ,,120\r\n");
  // Each successful import takes the file out of the link folder and replaces the whole master, so
  // every round needs its own Put and ends with one item.
  for (int encoding : {kPosAnsi, kPosUtf8, kPosUtf16}) {
    Put("PLUFUPDT20240102090000.csv", text, encoding);
    ASSERT_EQ(Import(encoding), 1) << encoding;
    ASSERT_EQ(slot_.Current().size(), 1u);
    EXPECT_EQ(slot_.Current()[0].m_strItemName, QStringLiteral("ｱﾝﾊﾟﾝ")) << encoding;
    EXPECT_EQ(slot_.Current()[0].m_strSortString, QStringLiteral("あんぱん")) << encoding;
  }
  Put("PLUFUPDT20240102090000.csv", text, kPosAnsi);
  // Overwrites the CP932 file with UTF-8 text behind a byte order mark, which must not be taken as
  // part of the header line.
  ASSERT_TRUE(mvtest::PutBytes(box_.Link("PLUFUPDT20240102090000.csv"), "\xEF\xBB\xBF" + text.toUtf8()));
  ASSERT_EQ(Import(kPosUtf8), 1);
  EXPECT_EQ(slot_.Current()[0].m_strItemName, QStringLiteral("ｱﾝﾊﾟﾝ"));
}

TEST_F(StandardImportTest, BadFilesChangeNothing) {
  struct Case {
    const char* what;
    QString content;
    QString message;
  };
  // The first header promises three rows, but the row for item 2 has no price and is not counted,
  // which leaves two.
  const Case cases[] = {
      {"count mismatch", "00003 ABCD\r\n1,1,A,1\r\n1,2,B,\r\n1,3,C,3\r\n",
       "<40267>\nFileName : PLUFUPDT20240102090000.csv\n"},
      {"one-character header", "0\r\n1,1,A,1\r\n", "<40266>\nFileName : PLUFUPDT20240102090000.csv\n"},
      {"empty file", "", "<40265>\nFileName : PLUFUPDT20240102090000.csv\n"},
  };
  for (const Case& c : cases) {
    Put("PLUFUPDT20240102090000.csv", c.content);
    Put("PLUDELTA20240103090000.csv", "00001 ABCD\r\n1,5,Later,1\r\n");
    EXPECT_EQ(Import(), 0) << c.what;
    EXPECT_EQ(messages_, c.message) << c.what;
    EXPECT_EQ(mvtest::BytesOf(box_.env.store.masterFile), before_) << c.what;
    EXPECT_EQ(slot_.Installs(), 0) << c.what;
    EXPECT_FALSE(QFile::exists(box_.Generation(1))) << c.what;
    // The bad file is archived and gone; the later one waits.
    EXPECT_EQ(mvtest::ImportSandbox::Files(box_.link), QStringList{"PLUDELTA20240103090000.csv"}) << c.what;
    QFile::remove(box_.Link("PLUDELTA20240103090000.csv"));
  }
}

TEST_F(StandardImportTest, FolderAndFileMessages) {
  messages_.clear();
  EXPECT_EQ(ImportItemMasterStandard(box_.env, slot_, box_.Link("none"), kPosAnsi, messages_), 0);
  EXPECT_EQ(messages_, QStringLiteral("<40261>\nPath : ") + box_.Link("none") + u'\n');
  EXPECT_EQ(Import(), 0);
  EXPECT_EQ(messages_, QStringLiteral("<40262>\n"));
}

TEST_F(StandardImportTest, FailedSaveLosesNothing) {
  Put("PLUFUPDT20240102090000.csv", "00001 ABCD\r\n1,100,New,1\r\n");
  // Makes the save fail at the rename onto the master file; the import must then return before it
  // archives the POS file.
  mvtest::FailRenameOnto ops("/ItemMaster.csv");
  mv::setFileOps(&ops);
  EXPECT_EQ(Import(), 0);
  mv::setFileOps(nullptr);
  EXPECT_FALSE(messages_.isEmpty());
  EXPECT_EQ(mvtest::BytesOf(box_.env.store.masterFile), before_);
  EXPECT_EQ(slot_.Installs(), 0);
  EXPECT_FALSE(QFile::exists(box_.Generation(1)));
  EXPECT_EQ(mvtest::ImportSandbox::Files(box_.link), QStringList{"PLUFUPDT20240102090000.csv"});
  // The next import applies it.
  EXPECT_EQ(Import(), 1);
  EXPECT_EQ(mvtest::CodesOf(slot_.Current()), QStringList{"100"});
}

}  // namespace
}  // namespace mv::pos
