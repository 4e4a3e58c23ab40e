/*
 * Covers the import entry from the link type to the text shown to the user. The table tests check
 * ChooseImporter and MakeLinkPosReport on their own, while DispatchTest runs whole imports with
 * files in a sandbox link folder and a master slot in memory. Most texts are compared as message
 * numbers in angle brackets, so that the wording does not matter; the last test uses the real
 * texts.
 */
#include "poslink/import_dispatch.h"

#include "poslink/pos_test_support.h"

#include "model/test_support.h"

#include <gtest/gtest.h>

namespace mv::pos {
namespace {

TEST(ChooseImporter, DispatchTable) {
  struct Case {
    const char* type;
    ImporterKind kind;
    int encoding;
  };
  // Besides the known types, the table holds two unknown TEC names and a lower-case "standard",
  // all of which must give None.
  const Case cases[] = {
      {"", ImporterKind::Standard, kPosAnsi},          {"STANDARD", ImporterKind::Standard, kPosAnsi},
      {"CASIO", ImporterKind::Standard, kPosAnsi},     {"ANNIE", ImporterKind::Standard, kPosAnsi},
      {"NRI", ImporterKind::Standard, kPosAnsi},       {"VINX", ImporterKind::Standard, kPosAnsi},
      {"MVPOS", ImporterKind::Standard, kPosUtf8},     {"COINMASTERS", ImporterKind::Standard, kPosUtf8},
      {"ZIN", ImporterKind::Standard, kPosUtf16},      {"TEC-SW", ImporterKind::TecSw, kPosAnsi},
      {"TEC-FSC", ImporterKind::TecFsc, kPosAnsi},     {"TEC-FSC-XML", ImporterKind::TecFscXml, kPosAnsi},
      {"TERAOKA", ImporterKind::Teraoka, kPosAnsi},    {"TEC-PS", ImporterKind::None, kPosAnsi},
      {"TEC-PW", ImporterKind::None, kPosAnsi},        {"standard", ImporterKind::None, kPosAnsi},
  };
  for (const Case& c : cases) {
    const ImporterChoice choice = ChooseImporter(QString::fromLatin1(c.type));
    EXPECT_EQ(choice.kind, c.kind) << c.type;
    // The encoding has no meaning for the other kinds, so it is compared for Standard only.
    if (c.kind == ImporterKind::Standard) EXPECT_EQ(choice.encoding, c.encoding) << c.type;
  }
}

class DispatchTest : public ::testing::Test {
 protected:
  // The slot and the stored master start with the same single item, code "1", so an import begins
  // from a consistent state.
  void SetUp() override {
    CKRItemList start;
    start.push_back(mvtest::MakeItem("1", "Known", 1));
    slot_ = ListMasterSlot(start);
    box_.SaveMaster(start);
    request_.linkFolder = box_.link;
    request_.linkType = QStringLiteral("STANDARD");
  }
  // Clears only the message. flag_ and newItems_ carry over between calls, so a test that imports
  // twice and looks at them has to reset them itself.
  bool Import(const LearnedCheck* learned = nullptr) {
    message_.clear();
    return ImportItemMaster(box_.env, slot_, request_, &message_, &flag_, &newItems_, learned);
  }

  mvtest::InstantSleeper sleeper_;
  mvtest::ImportSandbox box_;
  ListMasterSlot slot_;
  ImportRequest request_;
  QString message_;
  int flag_ = 0;
  CKRItemList newItems_;
};

TEST_F(DispatchTest, FolderChecksComeFirst) {
  request_.linkFolder.clear();
  EXPECT_FALSE(Import());
  EXPECT_EQ(message_, QStringLiteral("<40275>\n"));
  request_.linkFolder = box_.Link("missing");
  EXPECT_FALSE(Import());
  // The path is added on a line of its own, so the user can see which folder was meant.
  EXPECT_EQ(message_, QStringLiteral("<40277>\nPath : ") + box_.Link("missing") + u'\n');
}

TEST_F(DispatchTest, UnknownLinkTypeAfterTheTrim) {
  for (int i = 0; i < 35; ++i) {
    ASSERT_TRUE(mvtest::PutBytes(box_.env.importArchiveDir + QStringLiteral("/f%1").arg(i), "x"));
  }
  request_.linkType = QStringLiteral("TEC-PS");
  EXPECT_FALSE(Import());
  EXPECT_EQ(message_, QStringLiteral("<40290>\n"));
  // The request keeps its default limit of 30, so 35 files are trimmed to 29 although the link
  // type is then refused.
  EXPECT_EQ(mvtest::ImportSandbox::Files(box_.env.importArchiveDir).size(), 29);
  EXPECT_EQ(slot_.Installs(), 0);
}

TEST_F(DispatchTest, ImporterMessagesPassOnOnlyOnFailure) {
  // This file and the next differ only in the number on the first line: 00009 with a single row is
  // refused, 00001 is accepted.
  ASSERT_TRUE(mvtest::PutBytes(box_.Link("PLUFUPDT20240101000000.csv"), "00009 ABCD\r\n1,2,B,1\r\n"));
  EXPECT_FALSE(Import());
  EXPECT_EQ(message_, QStringLiteral("<40267>\nFileName : PLUFUPDT20240101000000.csv\n\n"));
  ASSERT_TRUE(mvtest::PutBytes(box_.Link("PLUFUPDT20240101000000.csv"), "00001 ABCD\r\n1,2,B,1\r\n"));
  EXPECT_TRUE(Import());
  EXPECT_TRUE(message_.isEmpty());  // the count line stays with the importer
}

TEST_F(DispatchTest, NewItems) {
  // The first line announces 16 rows: the known item "1" and the fifteen codes 100 to 114.
  QString text = QStringLiteral("00016 ABCD\r\n1,1,Known,1\r\n");
  for (int i = 0; i < 15; ++i) text += QStringLiteral("1,%1,Item %1,1\r\n").arg(100 + i);
  const LearnedCheck learned = [](const QString& code) { return code == u"100"; };  // the learner knows 100
  ASSERT_TRUE(mvtest::PutBytes(box_.Link("PLUFUPDT20240101000000.csv"), text.toUtf8()));
  ASSERT_TRUE(Import(&learned));
  EXPECT_EQ(flag_, 1);
  ASSERT_EQ(newItems_.size(), 14u);  // not "1" (known to the master), not "100" (learned)
  EXPECT_EQ(newItems_.front().m_strItemCode, QStringLiteral("101"));

  const LinkPosReport r = MakeLinkPosReport(true, {}, flag_, newItems_, false, &mvtest::IdText);
  EXPECT_TRUE(r.showBox);
  EXPECT_FALSE(r.errorIcon);
  // Of the 14 new items only ten are listed, starting with code 101.
  EXPECT_EQ(r.text.count(QStringLiteral("\n・")), 10);
  EXPECT_TRUE(r.text.startsWith(QStringLiteral("<40353>\n・Item 101\n")));

  // Without a learner nothing is new.
  flag_ = 0;
  newItems_.clear();
  // With an empty master every code in the file is unknown, so only the missing learner can keep
  // the flag at 0.
  slot_ = ListMasterSlot();
  ASSERT_TRUE(mvtest::PutBytes(box_.Link("PLUFUPDT20240101000000.csv"), text.toUtf8()));
  ASSERT_TRUE(Import(nullptr));
  EXPECT_EQ(flag_, 0);
  EXPECT_TRUE(newItems_.empty());
}

TEST(LinkPosReport, Table) {
  struct Case {
    const char* what;
    bool imported;
    QString messages;
    int flag;
    bool linkMode;
    QString text;
    bool box;
    bool error;
  };
  CKRItemList one;
  one.push_back(mvtest::MakeItem("5", "A&B", 1));
  // Together the rows cover each branch of the report. The doubled "&" in the second one comes
  // from the display form of the name, and in the third the number of the no-file text within the
  // messages is enough to silence the report.
  const Case cases[] = {
      {"done", true, "update all : 1\n", 0, false, "<40257>", false, false},
      {"new items, link mode", true, {}, 1, true, "<40353>\n・A&&B", false, false},
      {"no file", false, "<40262>\n\n", 0, false, {}, false, false},
      {"failure", false, "<40263>\nPath : x\n\n", 0, false, "<40258>\n\n<40263>\nPath : x\n\n", true, true},
      {"failure, link mode", false, {}, 0, true, "<40258>", false, true},
  };
  for (const Case& c : cases) {
    const LinkPosReport r = MakeLinkPosReport(c.imported, c.messages, c.flag, one, c.linkMode, &mvtest::IdText);
    EXPECT_EQ(r.text, c.text) << c.what;
    EXPECT_EQ(r.showBox, c.box) << c.what;
    EXPECT_EQ(r.errorIcon, c.error) << c.what;
  }
}

TEST(LinkPosReport, WithTheProgramsTexts) {
  const QString noFile = PosLinkText(KR_MSG_NO_MASTER_FILE);
  EXPECT_EQ(noFile, QStringLiteral("取り込み対象の商品マスタのファイルが存在しません。"));
  // Silence depends on finding the no-file text inside the messages, so this has to hold for the
  // real wording too.
  EXPECT_TRUE(MakeLinkPosReport(false, noFile + u'\n', 0, {}, false, &PosLinkText).text.isEmpty());
  const LinkPosReport r = MakeLinkPosReport(false, QStringLiteral("x\n"), 0, {}, false, &PosLinkText);
  EXPECT_EQ(r.text, QStringLiteral("商品マスタの取り込みに失敗しました。\n\nx\n"));
  for (int id : {KR_MSG_EXPORT_NAME_TOO_LONG, KR_MSG_FOLDER_MISSING, KR_MSG_FILE_OPEN_FAILED, KR_MSG_FILE_READ_FAILED,
                 KR_MSG_FILE_FORMAT_UNKNOWN, KR_MSG_FILE_COUNT_MISMATCH, KR_MSG_LINK_TYPE_INVALID,
                 KR_MSG_EXPORT_OPEN_FAILED, KR_MSG_NEW_ITEMS, KR_MSG_IMPORT_DONE}) {
    // An empty text would leave the user without a reason, so each of these numbers must have one.
    EXPECT_FALSE(PosLinkText(id).isEmpty()) << id;
  }
}

}  // namespace
}  // namespace mv::pos
