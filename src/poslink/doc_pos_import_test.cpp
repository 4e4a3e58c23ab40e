/*
 * Exercises the document's POS hooks end to end, with link files, a saved master, generations and,
 * in some tests, a real item table. DocImportTest starts from a known two-item master, and its
 * tests compare a Snapshot from before an import with one from after it, or check the replaced
 * lists, files and texts directly. The hooks for importing expect the caller to hold both
 * item-list locks, so the tests take them around each such call; the start-up hook locks for
 * itself. MvposEnglishPrices builds a whole terminal for each case and follows prices through
 * import, save and restart to show that they are divided by 100 exactly once. The last test
 * compares the string table with the built-in texts.
 */
#include "poslink/doc_pos_import.h"

#include "poslink/generation_backup.h"
#include "poslink/pos_messages.h"
#include "poslink/pos_test_support.h"

#include "foundation/kr_messages.h"
#include "model/db_test_support.h"
#include "foundation/kr_utility.h"
#include "platform/durable_file.h"
#include "shell/client_app_data.h"
#include "shell/link_commands.h"
#include "shell/shell_test_support.h"
#include "shell/string_table.h"
#include "testsupport/lha_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace mv::pos {
namespace {

// Codes, names, prices and flags of a list, for comparing documents.
QStringList Describe(const CKRItemList& list) {
  // Each item becomes one string, for example "1001|メロンパン|150|1", so that a failed comparison
  // prints readable values.
  QStringList out;
  for (const CKRItem& item : list) {
    out << QStringLiteral("%1|%2|%3|%4").arg(item.m_strItemCode, item.m_strItemName).arg(item.m_dUnitPrice)
               .arg(item.m_nEnableFlag);
  }
  return out;
}

class DocImportTest : public ::testing::Test {
 protected:
  // The hooks are filled in before any test runs, because the tests call through doc.m_steps. The
  // progress bar starts at 7, away from both ends of its range, so a step forward is visible.
  DocImportTest() {
    InstallPosImportDocSteps(doc.m_steps);
    ResetMaster();
    terminal.progress.exists = true;
    terminal.progress.SetRange(0, 31);
    terminal.progress.SetPos(7);
  }
  // Puts the normal file operations back even when a test ended early. The failing ones are locals
  // of the test body and are gone by now.
  ~DocImportTest() override { mv::setFileOps(nullptr); }

  CKRSettings& S() { return *terminal.settings; }
  // The master before every import: an item off sale and one on sale, saved,
  // with one older generation.
  void ResetMaster() {
    // One item is off sale, so the master and the list of items on sale differ and a mix-up
    // between them shows.
    CKRItemList start;
    start.push_back(mvtest::MakeItem("100", "Old bread", 90, "G", 0));
    start.push_back(mvtest::MakeItem("200", "Roll", 50));
    auto lock = LockBothItemLists(doc);
    doc.m_ItemMaster.Copy(start);
    doc.RecalcItemListForSale();
    EXPECT_TRUE(doc.m_ItemMaster.SaveCsv(CKRUtility::GetItemMasterFile()));
    // Gives the first generation contents unlike the saved master, so that a backup's shift from
    // generation 1 to 2 can be followed.
    EXPECT_TRUE(mvtest::PutBytes(Generation(1), "older master\r\n"));
  }
  static QString Generation(int n) {
    return GenerationPath(CKRUtility::GetRootDir(), QStringLiteral("ItemMaster"), QStringLiteral("csv"), n);
  }
  // The POS link of the settings (not link mode).
  void LinkType(const QString& type) {
    S().LINK_POS = 0x11;
    S().LINK_TYPE = type;
    S().LINK_PATH = terminal.link;
  }
  // The assertion ends only this helper; a failure is recorded, but the calling test runs on.
  void PutLink(const QString& name, const QByteArray& bytes) { ASSERT_TRUE(mvtest::PutBytes(terminal.InLink(name), bytes)); }

  // Everything an import may change: the document's two lists, the saved
  // master and its generations.
  struct State {
    QStringList master, forSale;
    QByteArray file, gen1, gen2;
    // The defaulted comparison covers each member, so a field added to State is compared without
    // further work.
    bool operator==(const State&) const = default;
  };
  // Generation 2 is included because a backup moves generation 1 there. A backup made ahead of a
  // failing import would therefore show up as a difference.
  State Snapshot() {
    return {Describe(doc.m_ItemMaster), Describe(doc.m_ItemListForSale),
            mvtest::BytesOf(CKRUtility::GetItemMasterFile()), mvtest::BytesOf(Generation(1)),
            mvtest::BytesOf(Generation(2))};
  }

  // The terminal is declared before the document, so it is built first and outlives the document
  // on destruction.
  shelltest::Terminal terminal;
  CKRClientDoc doc{nullptr};
};

TEST_F(DocImportTest, SuccessReplacesTheDocumentAndRebuildsItsItemsOnSale) {
  LinkType(QStringLiteral("STANDARD"));
  // The header's first number is the count of rows that follow, here 2. In a row the second column
  // is the code, the third the name and the fifth the price, so the first row becomes
  // "1001|メロンパン|150|1".
  PutLink(QStringLiteral("PLUFUPDT20240102090000.csv"),
          mvtest::Cp932(QStringLiteral("00002 0000\r\n1,1001,メロンパン,,150\r\n1,1002,食パン,,300\r\n")));
  // Read before the import, since the file is about to be replaced and its old bytes are expected
  // in generation 1.
  const QByteArray oldFile = mvtest::BytesOf(CKRUtility::GetItemMasterFile());
  QString error;
  {
    auto lock = LockBothItemLists(doc);
    ASSERT_TRUE(doc.m_steps.ImportItemMaster(doc, error)) << error.toStdString();
  }
  const QStringList expected{QStringLiteral("1001|メロンパン|150|1"), QStringLiteral("1002|食パン|300|1")};
  EXPECT_EQ(Describe(doc.m_ItemMaster), expected);
  // Both old items are gone, and the two new ones carry flag 1, so the items on sale equal the
  // whole master.
  EXPECT_EQ(Describe(doc.m_ItemListForSale), expected);
  EXPECT_EQ(doc.m_bItemListForSaleChanged.load(), 1);
  EXPECT_EQ(mvtest::BytesOf(CKRUtility::GetItemMasterFile()), doc.m_ItemMaster.CsvBytes());
  // The backup shifts by one place: the saved master becomes generation 1, and what was generation
  // 1 becomes generation 2.
  EXPECT_EQ(mvtest::BytesOf(Generation(1)), oldFile);
  EXPECT_EQ(mvtest::BytesOf(Generation(2)), "older master\r\n");
  // A file that was taken in leaves the link folder and is kept in the import log folder under the
  // same name.
  EXPECT_FALSE(QFile::exists(terminal.InLink(QStringLiteral("PLUFUPDT20240102090000.csv"))));
  EXPECT_TRUE(QFile::exists(CKRUtility::GetLogImportDir() + QStringLiteral("/PLUFUPDT20240102090000.csv")));
}

// Each failure leaves the document, the saved master and the generations as
// they were, and its texts reach the caller.
TEST_F(DocImportTest, FailuresLeaveTheDocumentAsItWas) {
  // Makes the step that puts the finished file in place of ItemMaster.csv fail, so the import has
  // already read its rows when the save breaks.
  mvtest::FailRenameOnto failSave("/ItemMaster.csv");
  struct Case {
    const char* name;
    const char* type;
    QString file;
    QByteArray bytes;
    mv::FileOps* ops;
    int message;  // 0: the failure is logged only
  };
  // The header count of 2 matches the two rows, so in the case that uses them only the failing
  // save can stop the import.
  const QByteArray twoRows = mvtest::Cp932(QStringLiteral("00002 0000\r\n1,1,A,,1\r\n1,2,B,,2\r\n"));
  // The cases break an import at different stages. The count mismatch announces 3 rows and holds
  // 1. The archive bytes contain a zero byte, so their length of 14 is given explicitly (2 + 5 for
  // "-lh0-" + 7). The malformed XML never closes its Table element inside a well-formed archive.
  // The last case puts no file in the folder at all.
  const Case cases[] = {
      {"failing save", "STANDARD", QStringLiteral("PLUFUPDT20240102090000.csv"), twoRows, &failSave, 0},
      {"count mismatch", "STANDARD", QStringLiteral("PLUFUPDT20240102090000.csv"),
       mvtest::Cp932(QStringLiteral("00003 0000\r\n1,1,A,,1\r\n")), nullptr, KR_MSG_FILE_COUNT_MISMATCH},
      {"corrupt archive", "TEC-FSC-XML", QStringLiteral("posprog.lzh"), QByteArray("\x20\x00-lh0-garbage", 14),
       nullptr, KR_MSG_NO_MASTER_FILE},
      {"malformed XML", "TEC-FSC-XML", QStringLiteral("posprog.lzh"),
       mvtest::WriteLh0Archive({{"MC_FUMENU.XML", "<NewDataSet><Table><Code>1</Code></NewDataSet>",
                                 mvtest::LhaEntry::Kind::File, {}}}),
       nullptr, 0},
      {"no file", "TERAOKA", QString(), {}, nullptr, KR_MSG_NO_MASTER_FILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkType(QLatin1String(c.type));
    // The cases share one link folder, so a file left by an earlier case has to go before it is
    // picked up by the next one.
    for (const QString& name : mvtest::ImportSandbox::Files(terminal.link)) QFile::remove(terminal.InLink(name));
    if (!c.file.isEmpty()) PutLink(c.file, c.bytes);
    const State before = Snapshot();
    // Installed only after the link file and the snapshot are in place, so that the failure hits
    // the import and not the preparation. A null value means the normal operations.
    mv::setFileOps(c.ops);
    QString error;
    bool imported = true;
    {
      auto lock = LockBothItemLists(doc);
      imported = doc.m_steps.ImportItemMaster(doc, error);
    }
    // Restored before the checks so that nothing after the import runs with failing file
    // operations.
    mv::setFileOps(nullptr);
    EXPECT_FALSE(imported);
    EXPECT_EQ(Snapshot(), before);
    if (c.message != 0) {
      EXPECT_TRUE(error.contains(LoadKRString(c.message))) << error.toStdString();
    }
    // The folder for unpacked XML must not be left behind, whether the case got as far as using it
    // or not.
    EXPECT_FALSE(QFileInfo::exists(XmlWorkFolder(CKRUtility::GetTmpDir())));
  }
  // These two lines cover the cases with message 0: the malformed XML is logged with this text,
  // and the failed save with the name of the file it could not replace.
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("Error on xml.")));
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("ItemMaster.csv")));
}

// With the master in MV_ITEM: a save the table refuses (a code too long for
// its column) leaves the table, the generations and the document; the next
// good file replaces all three.
TEST_F(DocImportTest, DatabaseSaveFailureLeavesTheTableAndTheDocument) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  // The prepared database is copied to the path in the settings, so that the document and the
  // test's own queries open the same one.
  ASSERT_TRUE(QFile::copy(fresh.path(), S().GetDatabasePath()));
  S().DB_USED = 1;
  S().SERVER_NAME.clear();
  S().USER_NAME = QStringLiteral("SYSDBA");
  S().PASSWORD = QStringLiteral("test-password");
  const KRDatabase db = KRDatabase::FromSettings(S());
  // Fills the table with the two items of the fixture's master, which gives the refused save
  // something to damage.
  ASSERT_TRUE(doc.m_ItemMaster.SaveToDB(db));
  auto tableCodes = [&] {
    QStringList codes;
    for (const QVariantList& row : mvtest::Query(db, QStringLiteral("SELECT ITEM_CODE FROM MV_ITEM ORDER BY ITEM_CODE"))) {
      codes << row[0].toString();
    }
    return codes;
  };
  LinkType(QStringLiteral("STANDARD"));
  const QString file = QStringLiteral("PLUFUPDT20240102090000.csv");
  // The first row is valid and the second has a code of 80 digits. A save that stopped halfway
  // would leave code 1 in the table or lose 100 and 200.
  PutLink(file, "00002 0000\r\n1,1,A,,1\r\n1," + QByteArray(80, '9') + ",Too long,,2\r\n");
  const State before = Snapshot();
  QString error;
  {
    auto lock = LockBothItemLists(doc);
    EXPECT_FALSE(doc.m_steps.ImportItemMaster(doc, error));
  }
  EXPECT_EQ(Snapshot(), before);
  // Both old codes are still there and code 1 is not, so the save took effect as a whole or not at
  // all.
  EXPECT_EQ(tableCodes(), (QStringList{QStringLiteral("100"), QStringLiteral("200")}));
  EXPECT_FALSE(error.isEmpty());

  // Writes over the refused file under the same name, so the second import sees only this one row.
  PutLink(file, "00001 0000\r\n1,300,Bagel,,180\r\n");
  // In database mode the generation is compared with the list in memory, not with a saved file, so
  // its bytes are taken before the import replaces the list.
  const QByteArray oldMaster = doc.m_ItemMaster.CsvBytes();
  {
    auto lock = LockBothItemLists(doc);
    EXPECT_TRUE(doc.m_steps.ImportItemMaster(doc, error)) << error.toStdString();
  }
  EXPECT_EQ(tableCodes(), QStringList{QStringLiteral("300")});
  EXPECT_EQ(Describe(doc.m_ItemMaster), QStringList{QStringLiteral("300|Bagel|180|1")});
  EXPECT_EQ(mvtest::BytesOf(Generation(1)), oldMaster);  // written from memory
}

TEST_F(DocImportTest, StartUpImportTexts) {
  const QString stampFile = QStringLiteral("PLUFUPDT20240102090000.csv");
  QStringList fifteen;
  // One arg call fills both places of the same marker, so the first row is "1,3001,Bread
  // 3001,,100" and the last one has 3015.
  for (int i = 1; i <= 15; ++i) fifteen << QStringLiteral("1,%1,Bread %1,,100").arg(3000 + i);
  const QByteArray newItems = mvtest::Cp932(QStringLiteral("00015 0000\r\n") + fifteen.join(QStringLiteral("\r\n")));
  QString tenNames;
  // Only the first ten of the fifteen new names, 3001 to 3010, are expected in the list.
  for (int i = 1; i <= 10; ++i) tenNames += QStringLiteral("\n・Bread %1").arg(3000 + i);
  // Code 200 is in the master that ResetMaster sets up, so this import brings a changed price but
  // no new item.
  const QByteArray known = mvtest::Cp932(QStringLiteral("00001 0000\r\n1,200,Roll,,55\r\n"));
  // Announces 5 rows and holds 1, which makes the import fail on the row count.
  const QByteArray broken = mvtest::Cp932(QStringLiteral("00005 0000\r\n1,1,A,,1\r\n"));
  // The general failure text comes first, then an empty line and the reason.
  const QString failure = LoadKRString(KR_MSG_IMPORT_FAILED) + QStringLiteral("\n\n") +
                          LoadKRString(KR_MSG_FILE_COUNT_MISMATCH);
  struct Case {
    const char* name;
    bool linkMode;
    bool learner;
    QByteArray file;  // empty: no file
    bool result;
    QString text;     // logged (and shown outside link mode); empty: nothing
    int icon;
  };
  // A box appears only outside link mode, and only for new items or a failure; a plain success is
  // just logged. Finding no file returns false as a failure does, but neither logs nor shows a
  // text.
  const Case cases[] = {
      {"known items", false, true, known, true, LoadKRString(KR_MSG_IMPORT_DONE), 0},
      {"new items, ten listed", false, true, newItems, true, LoadKRString(KR_MSG_NEW_ITEMS) + tenNames,
       MB_ICONINFORMATION},
      {"new items in link mode: logged only", true, true, newItems, true,
       LoadKRString(KR_MSG_NEW_ITEMS) + tenNames, 0},
      {"no learner: nothing is new", false, false, newItems, true, LoadKRString(KR_MSG_IMPORT_DONE), 0},
      {"no file: nothing said", false, true, {}, false, {}, 0},
      {"failure", false, true, broken, false, failure, MB_ICONERROR},
      {"failure in link mode: logged only", true, true, broken, false, failure, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.linkMode) {
      // The cases share one terminal, so each sets its link settings in full. In the other branch
      // LinkType has to come second, because it sets the link values that the ordinary POS link
      // needs.
      terminal.LinkMode(QStringLiteral("STANDARD"), 0x31);
    } else {
      terminal.LinkMode(QStringLiteral("STANDARD"), 0);
      LinkType(QStringLiteral("STANDARD"));
    }
    // Needed for each case: an earlier one may have imported codes 3001 to 3015, and with those
    // still in the master the next case would find nothing new.
    ResetMaster();
    // A null learner makes MainLearnerCheck return an empty check, and then no item is reported as
    // new.
    doc.InstallLearner(0, c.learner ? CKRClientData::CreateLearning(0, 0) : nullptr);
    for (const QString& name : mvtest::ImportSandbox::Files(terminal.link)) QFile::remove(terminal.InLink(name));
    if (!c.file.isEmpty()) PutLink(stampFile, c.file);
    terminal.messages.shown.clear();
    const int position = terminal.progress.GetPos();
    // Several cases log the same first line, so the count before the call is kept and only an
    // increase is accepted as proof.
    const int logged = c.text.isEmpty() ? 0 : terminal.LogCount(c.text.section(u'\n', 0, 0));

    // Called without the locks, unlike the import hook, because this one takes both itself and
    // lets go of them before it shows a box.
    EXPECT_EQ(doc.m_steps.InitDocLinkPos(doc), c.result);
    // The bar moves by one on success, on failure and when there was no file.
    EXPECT_EQ(terminal.progress.GetPos(), position + 1);
    if (c.icon != 0) {
      ASSERT_EQ(terminal.messages.shown.size(), 1u);
      // Only the beginning is compared, which leaves room for text after the ten listed names.
      EXPECT_TRUE(terminal.messages.shown[0].text.startsWith(c.text)) << terminal.messages.shown[0].text.toStdString();
      // The mask 0xF0 keeps the icon bits of the message box type and drops the button bits.
      EXPECT_EQ(terminal.messages.shown[0].type & 0xF0, c.icon);
    } else {
      EXPECT_TRUE(terminal.messages.shown.empty());
    }
    if (!c.text.isEmpty()) {
      EXPECT_GT(terminal.LogCount(c.text.section(u'\n', 0, 0)), logged);
    }
  }
}

// The export from the File menu: a refused long name keeps the old file; a
// confirmed one writes the cut name.
TEST_F(DocImportTest, ExportThroughTheMenu) {
  LinkType(QStringLiteral("TEC-SW"));
  {
    auto lock = LockBothItemLists(doc);
    // The name has 12 full-width characters and is cut to 8, which are 16 bytes in code page 932.
    // The price of 120.9 shows what happens to a fraction.
    doc.m_ItemMaster.push_back(mvtest::MakeItem("300", QStringLiteral("とても長い名前のパンです"), 120.9));
    doc.m_ItemMaster.push_back(mvtest::MakeItem("301", QStringLiteral("もっと長い名前のパンです"), 80));
  }
  const QString plu = terminal.InLink(QStringLiteral("Plu.txt"));
  PutLink(QStringLiteral("Plu.txt"), "old file");

  // The answers are used in order: yes to the first long name, no to the second, and OK to the box
  // that reports the failure. The items with short names ask nothing.
  terminal.messages.QueueAnswer(IDYES);
  terminal.messages.QueueAnswer(IDNO);
  terminal.messages.QueueAnswer(IDOK);
  doc.OnExportItemMaster();
  // Agreeing to the first name is not enough: one refusal keeps the whole old file.
  EXPECT_EQ(mvtest::BytesOf(plu), "old file");
  ASSERT_EQ(terminal.messages.shown.size(), 3u);
  EXPECT_EQ(terminal.messages.shown[0].text, LoadKRString(KR_MSG_EXPORT_NAME_TOO_LONG) +
                                                 QStringLiteral("\n\nとても長い名前のパンです \n\n　　→ とても長い名前の"));
  EXPECT_EQ(terminal.messages.shown[0].type, MB_YESNO | MB_ICONWARNING);
  EXPECT_TRUE(terminal.messages.shown[2].text.startsWith(LoadKRString(KR_MSG_EXPORT_FAILED)));

  // Second pass with both names confirmed; the third answer closes the box that reports success.
  terminal.messages.shown.clear();
  terminal.messages.QueueAnswer(IDYES);
  terminal.messages.QueueAnswer(IDYES);
  terminal.messages.QueueAnswer(IDOK);
  doc.OnExportItemMaster();
  ASSERT_EQ(terminal.messages.shown.size(), 3u);
  EXPECT_EQ(terminal.messages.shown[2].text, LoadKRString(KR_MSG_EXPORT_DONE));
  const QByteArray written = mvtest::BytesOf(plu);
  // The code 300 is padded with zeros to 13 digits, and the name is the cut one that was
  // confirmed.
  EXPECT_TRUE(written.contains(mvtest::Cp932(QStringLiteral("0000000000300,1,0,0,とても長い名前の,"))));
  // The fraction is dropped and not rounded: 120.9 is written as 120.
  EXPECT_TRUE(written.contains(",120,"));
}

// Database mode with an item table that could not be read: an import would
// save the list in memory (not the item master) over the table, so it is
// refused with the reason, the table, the generations and the POS file stay.
TEST_F(DocImportTest, AnUnreadItemTableRefusesTheImport) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  S().DB_USED = 1;
  S().SERVER_NAME.clear();
  S().PASSWORD = QStringLiteral("test-password");
  ASSERT_TRUE(QFile::copy(fresh.path(), S().GetDatabasePath()));
  const KRDatabase db = KRDatabase::FromSettings(S());
  // The table holds two good rows, and these are what a wrongly allowed import would overwrite.
  ASSERT_TRUE(doc.m_ItemMaster.SaveToDB(db));
  // Sets the state that a failed read of the table leaves behind, without having to make a read
  // fail.
  doc.m_bItemMasterUnread.store(1);
  LinkType(QStringLiteral("STANDARD"));
  const QString file = QStringLiteral("PLUFUPDT20240102090000.csv");
  PutLink(file, mvtest::Cp932(QStringLiteral("00001 0000\r\n1,1001,メロンパン,,150\r\n")));
  const State before = Snapshot();
  QString error;
  {
    auto lock = LockBothItemLists(doc);
    EXPECT_FALSE(doc.m_steps.ImportItemMaster(doc, error));
  }
  // The reason reaches the caller through the refusal that DocImportEnv copies into the store
  // settings.
  EXPECT_TRUE(error.contains(doc.ItemMasterSaveRefusal())) << error.toStdString();
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(mvtest::Query(db, QStringLiteral("SELECT COUNT(*) FROM MV_ITEM"))[0][0].toInt(), 2);
  // The POS file has to stay, because the import that follows takes in the same file.
  EXPECT_TRUE(QFile::exists(terminal.InLink(file)));

  // Once the table has been read, the same import goes through.
  doc.m_bItemMasterUnread.store(0);
  {
    auto lock = LockBothItemLists(doc);
    ASSERT_TRUE(doc.m_steps.ImportItemMaster(doc, error)) << error.toStdString();
  }
  EXPECT_EQ(mvtest::Query(db, QStringLiteral("SELECT ITEM_CODE FROM MV_ITEM"))[0][0].toString(), QStringLiteral("1001"));
}

// The backup hooks say whether the backup is in place: a failed copy stops
// the replacement it was made for.
TEST_F(DocImportTest, BackupHooksReportWhetherTheBackupIsInPlace) {
  // Backing up alone leaves the master as it is, so generation 1 equals the current list and the
  // older one moves to generation 2.
  EXPECT_TRUE(doc.m_steps.BackupItemMaster(doc));
  EXPECT_EQ(mvtest::BytesOf(Generation(1)), doc.m_ItemMaster.CsvBytes());
  EXPECT_EQ(mvtest::BytesOf(Generation(2)), "older master\r\n");
  // A learning result that does not exist yet: nothing to copy, still true.
  EXPECT_TRUE(doc.m_steps.BackupLearningResult(doc, 0));

  // Fails the rename that puts the copy in place as generation 1, while the master itself can
  // still be read.
  mvtest::FailRenameOnto failGeneration("#ItemMaster_01.csv");
  mv::setFileOps(&failGeneration);
  EXPECT_FALSE(doc.m_steps.BackupItemMaster(doc));
  mv::setFileOps(nullptr);
  const QString model = CKRUtility::GetLearningResultFile(0);
  ASSERT_TRUE(mvtest::PutBytes(model, "model"));
  // A folder is created at the very path where generation 1 of the learning result belongs, so the
  // copy cannot be put there.
  ASSERT_TRUE(QDir().mkpath(GenerationPath(CKRUtility::GetRootDir(), CKRUtility::GetLearningResultName(0),
                                           CKRUtility::GetLearningResultExt(0), 1)));
  EXPECT_FALSE(doc.m_steps.BackupLearningResult(doc, 0));
}

// English MVPOS: the POS's rows carry hundredths. Every way an export is
// taken in divides those rows once, and only those: an item the file does
// not name keeps its price. The item-master file keeps the terminal's unit,
// the item table the POS's; a restart reads the same prices.
class MvposEnglishPrices : public ::testing::Test {
 protected:
  enum class Path { StartUp, MasterFull, MasterDelta, ImportCommand };
  struct Case {
    const char* name;
    Path path;
    bool database;
  };

  // The terminal before each case: Bagel at 1.20 and Roll at 50 (the table
  // keeps 120 and 5000), linked to MVPOS in English.
  struct Shop {
    // Prepares the same two prices in the unit of the store in use: the table gets 120 and 5000,
    // the file 1.2 and 50. The document is only wired up here; nothing is loaded until a test
    // calls InitDoc.
    explicit Shop(bool database) : terminal("LANGUAGE=1\r\n") {
      terminal.LinkMode(QStringLiteral("MVPOS"));
      CKRSettings& s = *terminal.settings;
      if (database) {
        EXPECT_TRUE(fresh.ok()) << fresh.error().toStdString();
        s.DB_USED = 1;
        s.SERVER_NAME.clear();
        s.PASSWORD = QStringLiteral("test-password");
        EXPECT_TRUE(QFile::copy(fresh.path(), s.GetDatabasePath()));
        EXPECT_TRUE(PosTable({{"100", 120}, {"200", 5000}}));
      } else {
        CKRItemList master;
        master.push_back(mvtest::MakeItem("100", "Bagel", 1.2));
        master.push_back(mvtest::MakeItem("200", "Roll", 50));
        EXPECT_TRUE(master.SaveCsv(CKRUtility::GetItemMasterFile()));
      }
      app.m_pSettings = terminal.settings.get();
      app.SetFrame(&frame, 0);
      doc.m_pApp = &app;
      doc.m_pFrame = &frame;
      doc.m_pMainScreen = &mainScreen;
      InstallPosImportDocSteps(doc.m_steps);
      handlers.Register();
    }
    KRDatabase Database() const { return KRDatabase::FromSettings(*terminal.settings); }
    // The item table as the POS writes it.
    bool PosTable(const std::vector<std::pair<const char*, double>>& rows) {
      // The list is saved with the prices exactly as given, so a test passes hundredths, as the
      // POS would.
      CKRItemList table;
      for (const auto& [code, price] : rows) table.push_back(mvtest::MakeItem(code, "POS item", price));
      return table.SaveToDB(Database());
    }
    QStringList TablePrices() {
      QStringList out;
      for (const QVariantList& row :
           mvtest::Query(Database(), QStringLiteral("SELECT ITEM_CODE, UNIT_PRICE FROM MV_ITEM ORDER BY ITEM_CODE"))) {
        out << QStringLiteral("%1=%2").arg(row[0].toString()).arg(row[1].toDouble());
      }
      return out;
    }
    // Does what the POS does to start a master update: it leaves master.txt in the link folder and
    // sends the link message.
    void MasterCommand() {
      ASSERT_TRUE(shelltest::WriteBytes(terminal.InLink(QStringLiteral("master.txt")), shelltest::PosFile({""})));
      handlers.OnMessage(WM_KR_LINK_MASTER);
    }

    mvtest::FreshDatabase fresh;
    shelltest::Terminal terminal;
    CKRClientAppData app;
    CKRClientDoc doc{nullptr};
    mv::RecordingFramePort frame;
    mv::RecordingMainScreenPort mainScreen;
    // Declared last because it keeps company with app, doc, frame and mainScreen from its first
    // moment; members are built in the order of declaration.
    mv::LinkCommandHandlers handlers{app, doc, frame, mainScreen};
  };

  static QStringList Prices(const CKRItemList& list) {
    QStringList out;
    for (const CKRItem& item : list) out << QStringLiteral("%1=%2").arg(item.m_strItemCode).arg(item.m_dUnitPrice);
    return out;
  }
};

TEST_F(MvposEnglishPrices, EveryImportPathDividesOnlyThePosRowsAndARestartKeepsThem) {
  // The cases cross the ways an export comes in with the two stores. The change list is tried with
  // the file store only, so a single expected table is enough for the database cases.
  const Case cases[] = {
      {"start-up, file", Path::StartUp, false},
      {"start-up, database", Path::StartUp, true},
      {"master.txt full update, file", Path::MasterFull, false},
      {"master.txt change list, file", Path::MasterDelta, false},
      {"master.txt, database: the POS's table is read", Path::MasterFull, true},
      {"maintenance and File menu import, file", Path::ImportCommand, false},
      {"maintenance and File menu import, database", Path::ImportCommand, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new terminal for each case, so no prices, files or table rows carry over.
    Shop shop(c.database);
    const bool delta = c.path == Path::MasterDelta;
    // The full update names Bagel at 150.00 and a new Scone at 2.50; the
    // change list names Bagel alone.
    const auto putExport = [&] {
      // The file name decides the kind of update: PLUDELTA is a change list, PLUFUPDT replaces the
      // whole master.
      if (delta) {
        ASSERT_TRUE(mvtest::PutBytes(shop.terminal.InLink(QStringLiteral("PLUDELTA20240501090000.csv")),
                                     QByteArray("00001 0000\r\n1,100,Bagel,,15000\r\n")));
      } else {
        ASSERT_TRUE(mvtest::PutBytes(shop.terminal.InLink(QStringLiteral("PLUFUPDT20240501090000.csv")),
                                     QByteArray("00002 0000\r\n1,100,Bagel,,15000\r\n1,300,Scone,,250\r\n")));
      }
    };
    // 15000 becomes 150 and 250 becomes 2.5; dividing twice would give 1.5. In the change list
    // Roll is not named and stays at 50, while the full update drops it.
    const QStringList expected = delta ? QStringList{"100=150", "200=50"} : QStringList{"100=150", "300=2.5"};
    const QStringList expectedTable{"100=15000", "300=250"};

    // For the start-up case the export has to be there before InitDoc. In the others it comes
    // later, or InitDoc would already take it in.
    if (c.path == Path::StartUp) putExport();
    ASSERT_TRUE(CKRClientDoc::InitDoc(&shop.doc));
    switch (c.path) {
      case Path::StartUp:
        break;
      case Path::MasterFull:
      case Path::MasterDelta:
        // In database mode the POS writes its table itself; the command
        // reads it again.
        if (c.database) {
          ASSERT_TRUE(shop.PosTable({{"100", 15000}, {"300", 250}}));
        } else {
          putExport();
        }
        // In both modes the same command does the work; only the source of the new rows differs.
        shop.MasterCommand();
        break;
      case Path::ImportCommand: {
        putExport();
        // What the maintenance screen's button and File > import run.
        QString error;
        int newItemFlag = 0;
        CKRItemList newItems;
        // Held to the end of this case block, because ImportItemMaster expects its caller to hold
        // both locks; released before the checks below.
        auto lock = LockBothItemLists(shop.doc);
        ASSERT_TRUE(ImportItemMaster(shop.doc, &error, &newItemFlag, &newItems)) << error.toStdString();
        break;
      }
    }
    EXPECT_EQ(Prices(shop.doc.m_ItemMaster), expected);
    EXPECT_EQ(Prices(shop.doc.m_ItemListForSale), expected);
    // The same prices are stored in two units: hundredths in the table, so 150 is 15000 there, and
    // the terminal's own unit in the file.
    if (c.database) {
      EXPECT_EQ(shop.TablePrices(), expectedTable);
    } else {
      CKRItemList stored;
      ASSERT_TRUE(stored.LoadCsv(CKRUtility::GetItemMasterFile()));
      EXPECT_EQ(Prices(stored), expected);
    }

    // A restart (with no export left) and a save of the terminal's own.
    CKRClientDoc restarted(nullptr);
    // The file's 150 must not be divided again on loading, while the table's 15000 must be; both
    // have to end at 150.
    ASSERT_TRUE(CKRClientDoc::InitDoc(&restarted));
    EXPECT_EQ(Prices(restarted.m_ItemMaster), expected);
    {
      std::lock_guard<std::recursive_mutex> lock(restarted.m_ItemMaster.m_lock);
      // Saving is where a wrong unit would get into the store: the table has to receive 15000
      // again, not 150.
      ASSERT_TRUE(restarted.StoreItemMaster());
    }
    CKRClientDoc again(nullptr);
    // A second restart reads what the save wrote, so an error in the save shows even if the first
    // restart was right.
    ASSERT_TRUE(CKRClientDoc::InitDoc(&again));
    EXPECT_EQ(Prices(again.m_ItemMaster), expected);
    if (c.database) {
      EXPECT_EQ(shop.TablePrices(), expectedTable);
    }
  }
}

// A master command that finds no export reads nothing and divides nothing.
TEST_F(MvposEnglishPrices, AMasterCommandWithoutAnExportKeepsThePrices) {
  Shop shop(false);
  ASSERT_TRUE(CKRClientDoc::InitDoc(&shop.doc));
  // master.txt is there but no PLU file, so the command has nothing to import.
  shop.MasterCommand();
  // Dividing the rows already loaded would show here as 0.012 and 0.5.
  EXPECT_EQ(Prices(shop.doc.m_ItemMaster), (QStringList{"100=1.2", "200=50"}));
  CKRItemList stored;
  ASSERT_TRUE(stored.LoadCsv(CKRUtility::GetItemMasterFile()));
  EXPECT_EQ(Prices(stored), (QStringList{"100=1.2", "200=50"}));
}

// The texts of the POS messages come from the string table in the program.
TEST(PosImportTexts, StringTableHoldsThem) {
  // The two sources of each text have to agree, since the document passes LoadKRString to the
  // importers while PosLinkText serves without the string table. The id is printed to show which
  // text differs.
  for (int id : {KR_MSG_EXPORT_NAME_TOO_LONG, KR_MSG_EXPORT_DONE, KR_MSG_IMPORT_READING, KR_MSG_IMPORT_DONE,
                 KR_MSG_IMPORT_FAILED, KR_MSG_EXPORT_FAILED, KR_MSG_FOLDER_MISSING, KR_MSG_NO_MASTER_FILE,
                 KR_MSG_FILE_OPEN_FAILED, KR_MSG_FILE_READ_FAILED, KR_MSG_FILE_FORMAT_UNKNOWN,
                 KR_MSG_FILE_COUNT_MISMATCH, KR_MSG_IMPORT_CONFIRM, KR_MSG_LINK_TYPE_INVALID,
                 KR_MSG_EXPORT_OPEN_FAILED, KR_MSG_NEW_ITEMS, KR_MSG_LINK_FOLDER_NOT_SET,
                 KR_MSG_LINK_FOLDER_CONNECT_FAILED, KR_MSG_LINK_FOLDER_MISSING}) {
    EXPECT_EQ(LoadKRString(id), PosLinkText(id)) << id;
  }
}

}  // namespace
}  // namespace mv::pos
