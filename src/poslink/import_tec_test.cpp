/*
 * Runs the TEC SW and TEC FSC item-master imports and the TEC SW export against a sandbox on disk.
 * The fixture saves a two-item master, loads the same list into slot_ and keeps the saved bytes. A
 * test then puts a CP932 register file into the link folder, imports it and checks the list in
 * slot_, the messages, the backup generation or the files left behind. These imports replace the
 * whole list: an item the file doesn't name goes, while a known code keeps what staff set. The
 * export tests use a sandbox of their own and compare the written file with the old one.
 */
#include "poslink/pos_import.h"

#include "poslink/pos_test_support.h"

#include "foundation/kr_utility.h"
#include "model/test_support.h"

#include <gtest/gtest.h>

namespace mv::pos {
namespace {

class TecImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CKRItemList start;
    // The reading, the group and the cleared enable flag all differ from what a file row would
    // give, so a test can tell a kept attribute from a fresh one.
    CKRItem known = mvtest::MakeItem("0000000000123", "Old name", 100, "G1", 0);
    known.m_strSortString = QStringLiteral("よみ");
    start.push_back(known);
    start.push_back(mvtest::MakeItem("0000000000999", "Dropped", 1));
    box_.SaveMaster(start);
    slot_ = ListMasterSlot(start);
    before_ = mvtest::BytesOf(box_.env.store.masterFile);
  }

  // Members are built in this order and destroyed in reverse, so sleeper_ is in place for the
  // whole life of box_.
  mvtest::InstantSleeper sleeper_;
  mvtest::ImportSandbox box_;
  ListMasterSlot slot_;
  QByteArray before_;
  QString messages_;
};

TEST_F(TecImportTest, TecSwKeepsStaffAttributesAndLeavesTheFile) {
  // Code, name and price are fields 0, 4 and 7 of a row. The quotes around "1,500" keep its comma
  // from splitting the field, and the price reads as 1500. 0000000000999 isn't in the file, so it
  // must be missing from the result.
  const QString text = TecSwPluTitleLine() + QStringLiteral("\r\n") + TecSwPluColumnLine() + QStringLiteral("\r\n") +
                       QStringLiteral("0000000000123,1,0,0,New name,x,x,\"1,500\",0,2\r\n"
                                      "0000000000124,1,0,0,メロンパン,x,x,180,0,2\r\n");
  ASSERT_TRUE(mvtest::PutBytes(box_.Link("Plu.txt"), mvtest::Cp932(text)));
  ASSERT_EQ(ImportItemMasterTecSW(box_.env, slot_, box_.link, messages_), 1);
  const CKRItemList& m = slot_.Current();
  ASSERT_EQ(mvtest::CodesOf(m), (QStringList{"0000000000123", "0000000000124"}));
  EXPECT_EQ(m[0].m_strItemName, QStringLiteral("New name"));
  EXPECT_EQ(m[0].m_dUnitPrice, 1500);
  EXPECT_EQ(m[0].m_strSortString, QStringLiteral("よみ"));
  EXPECT_EQ(m[0].m_strGroupCode, QStringLiteral("G1"));
  EXPECT_EQ(m[0].m_nEnableFlag, 0);
  // This code is new, so there is no staff reading to keep: the reading comes from the katakana
  // name, turned into hiragana.
  EXPECT_EQ(m[1].m_strSortString, QStringLiteral("めろんぱん"));
  EXPECT_TRUE(messages_.isEmpty());
  EXPECT_EQ(mvtest::BytesOf(box_.Generation(1)), before_);
  EXPECT_TRUE(QFile::exists(box_.Link("Plu.txt")));
}

TEST_F(TecImportTest, ShareLinkFolderIsReadAtItsMountPoint) {
  CKRUtility::SetShareRoot(box_.dir.path() + QStringLiteral("/shares"));
  const QString mounted = box_.dir.path() + QStringLiteral("/shares/pos/link");
  const QString text = TecSwPluTitleLine() + QStringLiteral("\r\n") + TecSwPluColumnLine() + QStringLiteral("\r\n") +
                       QStringLiteral("0000000000124,1,0,0,Bread,x,x,180,0,2\r\n");
  ASSERT_TRUE(mvtest::PutBytes(mounted + QStringLiteral("/Plu.txt"), mvtest::Cp932(text)));
  const int result = ImportItemMasterTecSW(box_.env, slot_, QStringLiteral("\\\\pos\\link\\"), messages_);
  CKRUtility::SetShareRoot(QString());
  EXPECT_EQ(result, 1) << messages_.toStdString();
  EXPECT_EQ(mvtest::CodesOf(slot_.Current()), QStringList{"0000000000124"});
}

// A missing file is reported, but a file with its two heading lines and no data row gives 0
// without a word. Neither may install a list or use up a backup generation.
TEST_F(TecImportTest, TecSwSilentCasesAndMessages) {
  EXPECT_EQ(ImportItemMasterTecSW(box_.env, slot_, box_.link, messages_), 0);
  EXPECT_EQ(messages_, QStringLiteral("<40262>\n"));
  messages_.clear();
  ASSERT_TRUE(mvtest::PutBytes(box_.Link("Plu.txt"),
                               mvtest::Cp932(TecSwPluTitleLine() + "\r\n" + TecSwPluColumnLine() + "\r\n")));
  EXPECT_EQ(ImportItemMasterTecSW(box_.env, slot_, box_.link, messages_), 0);
  EXPECT_TRUE(messages_.isEmpty());
  EXPECT_EQ(slot_.Installs(), 0);
  EXPECT_FALSE(QFile::exists(box_.Generation(1)));
}

TEST_F(TecImportTest, TecFscReplacesAndRemovesItsWorkCopy) {
  QStringList fields;
  // Twenty filler fields, of which the import's results show three: index 4 is the code, 11 the
  // name and 18 the price. The short code "123" must come out padded to 13 digits, or it wouldn't
  // match the known item and its reading would be lost.
  for (int i = 1; i <= 20; ++i) fields << QStringLiteral("f%1").arg(i);
  fields[4] = "123";
  fields[11] = "New name";
  fields[18] = "\"1,280\"";
  ASSERT_TRUE(mvtest::PutBytes(box_.Link("Fumenu.csv"), mvtest::Cp932("heading\r\n" + fields.join(u',') + "\r\n")));
  ASSERT_EQ(ImportItemMasterTecFSC(box_.env, slot_, box_.link, messages_), 1);
  ASSERT_EQ(mvtest::CodesOf(slot_.Current()), QStringList{"0000000000123"});
  EXPECT_EQ(slot_.Current()[0].m_dUnitPrice, 1280);
  EXPECT_EQ(slot_.Current()[0].m_strSortString, QStringLiteral("よみ"));
  EXPECT_EQ(slot_.Current()[0].m_nEnableFlag, 0);
  // The copy made in tmpDir has to be gone after the import, while the register's own file stays
  // in the link folder.
  EXPECT_FALSE(QFile::exists(box_.env.tmpDir + "/Fumenu.csv"));
  EXPECT_TRUE(QFile::exists(box_.Link("Fumenu.csv")));

  // Overwrites the same file with a heading and no rows. The install count stays at the 1 of the
  // first import, so the list from that import is still in place.
  ASSERT_TRUE(mvtest::PutBytes(box_.Link("Fumenu.csv"), "heading only\r\n"));
  EXPECT_EQ(ImportItemMasterTecFSC(box_.env, slot_, box_.link, messages_), 0);
  EXPECT_TRUE(messages_.isEmpty());
  EXPECT_EQ(slot_.Installs(), 1);
}

// The registers write their files on a platform that ignores the case of
// letters: the link folder's names are found in any spelling.
TEST_F(TecImportTest, LinkFolderNamesAreMatchedWhateverTheirCase) {
  const QByteArray plu = mvtest::Cp932(TecSwPluTitleLine() + "\r\n" + TecSwPluColumnLine() + "\r\n" +
                                       "0000000000124,1,0,0,Bread,x,x,180,0,2\r\n");
  QStringList fields;
  for (int i = 1; i <= 20; ++i) fields << QStringLiteral("f%1").arg(i);
  fields[4] = "124";
  fields[11] = "Bread";
  fields[18] = "180";
  const QByteArray menu = mvtest::Cp932("heading\r\n" + fields.join(u',') + "\r\n");
  // Both imports have the same signature, so one pointer type serves the whole table.
  const auto sw = &ImportItemMasterTecSW;
  const auto fsc = &ImportItemMasterTecFSC;
  const struct {
    const char* name;
    const QByteArray& bytes;
    decltype(sw) import;
  } cases[] = {{"PLU.TXT", plu, sw}, {"plu.txt", plu, sw}, {"FUMENU.CSV", menu, fsc}, {"fumenu.Csv", menu, fsc}};
  for (const auto& c : cases) {
    // Emptying the folder leaves just this round's spelling in it; otherwise "PLU.TXT" and
    // "plu.txt" could lie side by side on a case-sensitive file system and either might be read.
    QDir(box_.link).removeRecursively();
    ASSERT_TRUE(mvtest::PutBytes(box_.Link(c.name), c.bytes));
    messages_.clear();
    // slot_ carries over from round to round: from the second on, the file holds the same single
    // item as the master, and the result must still be 1.
    EXPECT_EQ(c.import(box_.env, slot_, box_.link, messages_), 1) << c.name << " " << messages_.toStdString();
    EXPECT_EQ(mvtest::CodesOf(slot_.Current()), QStringList{"0000000000124"}) << c.name;
    EXPECT_EQ(mvtest::ImportSandbox::Files(box_.link), QStringList{c.name}) << c.name << ": the file stays";
  }
}

// Looking up the existing name without regard to case is what keeps a second file, "Plu.txt", from
// appearing beside "PLU.TXT". The expected bytes come from BuildTecSwPluExport, so this checks
// where the file goes, not its format.
TEST(PluExport, WritesOverTheRegistersOwnSpelling) {
  mvtest::ImportSandbox box;
  ASSERT_TRUE(mvtest::PutBytes(box.Link("PLU.TXT"), "old file"));
  CKRItemList items;
  items.push_back(mvtest::MakeItem("1", "Bread", 1));
  auto yes = [](const QString&, const QString&) { return true; };
  QString error;
  ASSERT_EQ(ExportItemMasterTecSW(items, box.link, yes, &mvtest::IdText, &error), 1) << error.toStdString();
  EXPECT_EQ(mvtest::ImportSandbox::Files(box.link), QStringList{"PLU.TXT"});
  EXPECT_EQ(mvtest::BytesOf(box.Link("PLU.TXT")), *BuildTecSwPluExport(items, yes));
}

TEST(PluExport, RefusalOrFailureKeepsTheOldFile) {
  mvtest::ImportSandbox box;
  const QString plu = box.Link("Plu.txt");
  ASSERT_TRUE(mvtest::PutBytes(plu, "old file"));
  CKRItemList items;
  items.push_back(mvtest::MakeItem("1", "あいうえおかきくけ", 1));
  items.push_back(mvtest::MakeItem("2", "かきくけこさしすせ", 2));
  QString error;
  int asked = 0;
  // Agrees to the first question (1 < 2) and refuses the second (2 < 2 is false). One refusal
  // gives up the whole export, and since it is the user's choice it leaves no error text.
  auto secondRefused = [&](const QString&, const QString&) { return ++asked < 2; };
  EXPECT_EQ(ExportItemMasterTecSW(items, box.link, secondRefused, &mvtest::IdText, &error), 0);
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(mvtest::BytesOf(plu), "old file");

  auto yes = [](const QString&, const QString&) { return true; };
  // The export doesn't create a missing folder: it fails with the message and the full path it
  // tried.
  EXPECT_EQ(ExportItemMasterTecSW(items, box.Link("no-folder"), yes, &mvtest::IdText, &error), 0);
  EXPECT_EQ(error, QStringLiteral("<40311>\nPath : ") + box.Link("no-folder/Plu.txt") + u'\n');

  // A closing slash on the folder leads to the same file, which is now replaced.
  EXPECT_EQ(ExportItemMasterTecSW(items, box.link + u'/', yes, &mvtest::IdText, &error), 1);
  EXPECT_EQ(mvtest::BytesOf(plu), *BuildTecSwPluExport(items, yes));
}

}  // namespace
}  // namespace mv::pos
