/*
 * Feeds posprog.lzh archives, built in memory from small XML masters, to the TEC FSC XML import
 * and checks which items reach the slot and the master file. Menu gives three items in classes 10,
 * 20 and 30, and Preset the codes on keys; PutArchive stores them in the link folder for Import to
 * run on. The starting master holds only item 3 with enable flag 0, which shows what survives a
 * replacement. Failed runs go through ExpectUnchanged, which also wants the working folder gone.
 */
#include "poslink/pos_import.h"

#include "poslink/plu_tec_fsc_xml.h"
#include "poslink/pos_test_support.h"
#include "testsupport/lha_writer.h"

#include "model/test_support.h"

#include <gtest/gtest.h>

namespace mv::pos {
namespace {

// Codes are written short here and come out of the import with 13 digits, 1 as 0000000000001;
// prices are in hundredths, so 15000 becomes 150.
QByteArray Menu() {
  QString rows;
  const char* items[][4] = {{"1", "あんぱん", "12000", "10"}, {"2", "食パン", "30000", "20"}, {"3", "メロンパン", "15000", "30"}};
  for (const auto& i : items) {
    rows += QStringLiteral("<Table><Code>%1</Code><Name2>%2</Name2><Tanka_TaxIn>%3</Tanka_TaxIn>"
                           "<LinkDpCode>%4</LinkDpCode></Table>")
                .arg(QString::fromUtf8(i[0]), QString::fromUtf8(i[1]), QString::fromUtf8(i[2]), QString::fromUtf8(i[3]));
  }
  // In CP932 with its declaration, as the POS writes it.
  return mvtest::Cp932(QStringLiteral("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><NewDataSet>") + rows +
                       QStringLiteral("</NewDataSet>"));
}

// Is UTF-8 without an XML declaration, unlike the menu, so preset runs cover both encodings.
QByteArray Preset(const QStringList& codes) {
  QString rows;
  for (const QString& c : codes) {
    rows += QStringLiteral("<Table><DisplayNo>1</DisplayNo><AreaNo>11</AreaNo><Code>%1</Code></Table>").arg(c);
  }
  return (QStringLiteral("<NewDataSet>") + rows + QStringLiteral("</NewDataSet>")).toUtf8();
}

class XmlImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CKRItemList start;
    start.push_back(mvtest::MakeItem("0000000000003", "Old", 1, "30", 0));
    box_.SaveMaster(start);
    slot_ = ListMasterSlot(start);
    before_ = mvtest::BytesOf(box_.env.store.masterFile);
  }
  void PutArchive(const QList<mvtest::LhaEntry>& entries) {
    ASSERT_TRUE(mvtest::PutBytes(box_.Link("posprog.lzh"), mvtest::WriteLh0Archive(entries)));
  }
  int Import(int mode, const QString& classes = {}) {
    // Mode and classes travel in the environment, which outlives the call, so both are set on
    // every run and no case inherits the last one's filter.
    box_.env.importMode = mode;
    box_.env.classCodes = classes;
    messages_.clear();
    return ImportItemMasterTecFSC_XML(box_.env, slot_, box_.link, messages_);
  }
  void ExpectUnchanged(const char* what) {
    EXPECT_EQ(mvtest::BytesOf(box_.env.store.masterFile), before_) << what;
    EXPECT_EQ(slot_.Installs(), 0) << what;
    EXPECT_FALSE(QFile::exists(box_.Generation(1))) << what;
    EXPECT_FALSE(QFileInfo::exists(XmlWorkFolder(box_.env.tmpDir))) << what;
  }

  mvtest::InstantSleeper sleeper_;
  mvtest::ImportSandbox box_;
  ListMasterSlot slot_;
  QByteArray before_;
  QString messages_;
};

TEST_F(XmlImportTest, ModesNarrowTheMenu) {
  // The import leaves the archive in the link folder, so this one serves all five cases.
  PutArchive({{"MC_FUMENU.XML", Menu()}, {"MP_PRETBTN.XML", Preset({"0000000000003", "0000000000001"})}});
  struct Case {
    int mode;
    const char* classes;
    QStringList codes;
  };
  // An empty class list filters nothing, and quoted codes count like bare ones. With both modes
  // set an item must pass both filters: classes 20 and 30 leave items 2 and 3, the keys hold 3 and
  // 1, so only 3 remains.
  const Case cases[] = {
      {0, "", {"0000000000001", "0000000000002", "0000000000003"}},
      {kImportModeClasses, "", {"0000000000001", "0000000000002", "0000000000003"}},
      {kImportModeClasses, "20,30", {"0000000000002", "0000000000003"}},
      {kImportModePresetKeys, "", {"0000000000001", "0000000000003"}},
      {kImportModePresetKeys | kImportModeClasses, "\"20\",\"30\"", {"0000000000003"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Import(c.mode, QString::fromLatin1(c.classes)), 1) << c.mode << " " << c.classes;
    EXPECT_EQ(mvtest::CodesOf(slot_.Current()), c.codes) << c.mode << " " << c.classes;
    EXPECT_FALSE(QFileInfo::exists(XmlWorkFolder(box_.env.tmpDir)));
  }
  // Item 3 is in the result of each case, so its flag 0 from the starting master has been carried
  // through five replacements.
  const CKRItem& kept = slot_.Current().back();
  EXPECT_EQ(kept.m_strItemName, QStringLiteral("メロンパン"));
  EXPECT_EQ(kept.m_dUnitPrice, 150);
  EXPECT_EQ(kept.m_nEnableFlag, 0);  // known item: its enable flag stays
  EXPECT_EQ(mvtest::BytesOf(box_.env.store.masterFile), slot_.Current().CsvBytes());
}

// The registers write the archive and its member names on a platform that
// ignores their case: any spelling of the archive and of the menu and preset
// masters is taken.
TEST_F(XmlImportTest, ArchiveAndMemberNamesAreMatchedWhateverTheirCase) {
  const struct {
    const char* archive;
    const char* menu;
    const char* preset;
  } cases[] = {{"posprog.lzh", "mc_fumenu.xml", "mp_pretbtn.xml"},
               {"POSPROG.LZH", "Mc_FuMenu.Xml", "MP_PRETBTN.xml"},
               {"PosProg.Lzh", "MC_FUMENU.XML", "MP_PRETBTN.XML"}};
  for (const auto& c : cases) {
    // Where file names are case-sensitive, the archive of the round before would otherwise stay
    // beside the new one and could be imported in its place.
    QDir(box_.link).removeRecursively();
    ASSERT_TRUE(mvtest::PutBytes(box_.Link(c.archive),
                                 mvtest::WriteLh0Archive({{c.menu, Menu()}, {c.preset, Preset({"0000000000002"})}})));
    ASSERT_EQ(Import(kImportModePresetKeys), 1) << c.archive << " " << c.menu << " " << messages_.toStdString();
    EXPECT_EQ(mvtest::CodesOf(slot_.Current()), QStringList{"0000000000002"}) << c.archive;
  }
}

TEST_F(XmlImportTest, FailuresLeaveEverything) {
  struct Case {
    const char* what;
    QList<mvtest::LhaEntry> entries;
    int mode;
    const char* classes;
    QString messages;
  };
  const QByteArray noTable = "<NewDataSet><Other/></NewDataSet>";
  // Of these cases only a missing master gives a message; malformed XML and filters that leave
  // nothing end with 0 and an empty text.
  const Case cases[] = {
      {"no menu in the archive", {{"OTHER.XML", Menu()}}, 0, "", "<40262>\n"},
      {"no preset master", {{"MC_FUMENU.XML", Menu()}}, kImportModePresetKeys, "", "<40262>(PRETBTN)\n"},
      {"malformed menu", {{"MC_FUMENU.XML", "<NewDataSet><Table>"}}, 0, "", ""},
      {"no Table", {{"MC_FUMENU.XML", noTable}}, 0, "", ""},
      {"no item of the classes", {{"MC_FUMENU.XML", Menu()}}, kImportModeClasses, "99", ""},
      {"no item on a key", {{"MC_FUMENU.XML", Menu()}, {"MP_PRETBTN.XML", Preset({"0000000000009"})}},
       kImportModePresetKeys, "", ""},
  };
  for (const Case& c : cases) {
    PutArchive(c.entries);
    EXPECT_EQ(Import(c.mode, QString::fromLatin1(c.classes)), 0) << c.what;
    EXPECT_EQ(messages_, c.messages) << c.what;
    ExpectUnchanged(c.what);
  }
}

TEST_F(XmlImportTest, CorruptArchiveAndStaleFiles) {
  // A menu left in the working folder by an earlier run is not taken for the archive's.
  ASSERT_TRUE(mvtest::PutBytes(XmlWorkFolder(box_.env.tmpDir) + "/MC_FUMENU.XML", Menu()));
  QByteArray archive = mvtest::WriteLh0Archive({{"MC_FUMENU.XML", Menu()}});
  // The damaged archive yields no menu file, so the import reports a missing master. Had the stale
  // menu survived the start of the run, it would have been imported and the result would be 1.
  archive[archive.size() - 10] = 'X';
  ASSERT_TRUE(mvtest::PutBytes(box_.Link("posprog.lzh"), archive));
  EXPECT_EQ(Import(0), 0);
  EXPECT_EQ(messages_, QStringLiteral("<40262>\n"));
  ExpectUnchanged("corrupt archive");

  QFile::remove(box_.Link("posprog.lzh"));
  EXPECT_EQ(Import(0), 0);
  EXPECT_EQ(messages_, QStringLiteral("<40262>\n"));
}

}  // namespace
}  // namespace mv::pos
