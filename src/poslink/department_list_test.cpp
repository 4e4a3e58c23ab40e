/*
 * Tests the department list in two layers. The first tests call BuildDepartmentList and
 * JoinClassCodes on bytes and lists made in memory: merging, order, refusal and quoting.
 * LoadDepartmentsTest then runs LoadDepartmentList on real archives in a sandbox, with a fake in
 * place of the share connections and message texts reduced to their ids. Its tests follow the load
 * from the link folder through the working folder to the list, and read the log files to see what
 * was and was not written there.
 */
#include "poslink/department_list.h"

#include "poslink/plu_tec_fsc_xml.h"
#include "poslink/pos_test_support.h"
#include "testsupport/lha_writer.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/system_services.h"
#include "model/test_support.h"
#include "model/utf16_file.h"

#include <QDirIterator>

#include <gtest/gtest.h>

#include <cerrno>

namespace mv::pos {
namespace {

mvtest::LhaEntry Entry(const char* name, const QByteArray& data) {
  return {name, data, mvtest::LhaEntry::Kind::File, {}};
}

// A department master with rows (code, Name2) in that order; a null name
// leaves the Name2 element out.
QByteArray Departments(const std::vector<std::pair<const char*, const char*>>& rows) {
  QString body;
  for (const auto& [code, name] : rows) {
    // The texts go in without XML escaping, so a code or name given here must not hold markup
    // characters.
    body += QStringLiteral("<Table><Code>%1</Code>").arg(QString::fromUtf8(code));
    // Null and "" differ: the empty text still writes the element.
    if (name != nullptr) body += QStringLiteral("<Name2>%1</Name2>").arg(QString::fromUtf8(name));
    body += QStringLiteral("</Table>");
  }
  // In CP932 with its declaration, as the POS writes it.
  return mvtest::Cp932(QStringLiteral("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><NewDataSet>") + body +
                       QStringLiteral("</NewDataSet>"));
}

// The list as "code|name|chosen" per row.
QStringList Rows(const CKRItemList& items) {
  QStringList out;
  for (const CKRItem& item : items) {
    out << QStringLiteral("%1|%2|%3").arg(item.m_strItemCode, item.m_strItemName).arg(item.m_nEnableFlag);
  }
  return out;
}

TEST(DepartmentList, CurrentCodesMergedWithTheMasterInItemOrder) {
  // The rows come unsorted and the blanks around a name and after the comma must go. 10 takes its
  // name from the master and stays chosen, 20 has no row and stays without a name.
  const DepartmentList list =
      BuildDepartmentList(QStringLiteral("10, 20"), Departments({{"40", " 惣菜パン "}, {"10", "食パン"}, {"30", "菓子"}}));
  ASSERT_TRUE(list.ok) << list.error.toStdString();
  EXPECT_EQ(Rows(list.items), (QStringList{"10|食パン|1", "20||1", "30|菓子|0", "40|惣菜パン|0"}));

  // Numbers in numeric order before other codes; codes are taken as they stand.
  const DepartmentList mixed =
      BuildDepartmentList(QString(), Departments({{"B2", "b"}, {"100", "c"}, {"9", "d"}, {"007", "e"}}));
  ASSERT_TRUE(mixed.ok);
  // 007 counts as 7 and so stands before 9, but keeps its zeros; 100 follows 9, where a text
  // comparison would put it first.
  EXPECT_EQ(Rows(mixed.items), (QStringList{"007|e|0", "9|d|0", "100|c|0", "B2|b|0"}));

  // Nothing chosen and an empty master: an empty list, not an error.
  const DepartmentList empty = BuildDepartmentList(QString(), Departments({}));
  EXPECT_TRUE(empty.ok);
  EXPECT_TRUE(empty.items.empty());
}

TEST(DepartmentList, AMasterThatDoesNotReadIsRefusedWhole) {
  const struct {
    const char* name;
    QByteArray xml;
    const char* error;
  } cases[] = {
      {"malformed", "<NewDataSet><Table><Code>10</Code>\n<Name2>x</Table></NewDataSet>", "line 2"},
      {"row without Name2", Departments({{"10", "a"}, {"20", nullptr}}), "row 2: no Name2 text"},
      {"row without Code", "<R><Table><Name2>a</Name2></Table></R>", "row 1: no Code text"},
      {"empty Code", "<R><Table><Code> </Code><Name2>a</Name2></Table></R>", "row 1: no Code text"},
  };
  for (const auto& c : cases) {
    // With 10 already chosen, the empty list also shows that entries put in before the bad row are
    // taken out again.
    const DepartmentList list = BuildDepartmentList(QStringLiteral("10"), c.xml);
    EXPECT_FALSE(list.ok) << c.name;
    EXPECT_TRUE(list.items.empty()) << c.name;
    EXPECT_TRUE(list.error.contains(QString::fromUtf8(c.error))) << c.name << ": " << list.error.toStdString();
  }
}

TEST(DepartmentList, ChosenCodesJoinedInListOrderAndReadBack) {
  CKRItemList items;
  for (const char* code : {"10", "20", "30", "4,5", "6\"7"}) items.push_back(mvtest::MakeItem(code, {}, 0));
  EXPECT_EQ(JoinClassCodes(items, {0, 2}), QStringLiteral("10,30"));
  EXPECT_EQ(JoinClassCodes(items, {}), QString());
  // Row 1 needs no quotes, row 3 has a comma and row 4 a quote, which is doubled inside the
  // quotes.
  const QString odd = JoinClassCodes(items, {1, 3, 4});
  EXPECT_EQ(odd, QStringLiteral("20,\"4,5\",\"6\"\"7\""));
  EXPECT_EQ(SplitClassCodes(odd), (QStringList{"20", "4,5", "6\"7"}));
}

// Joins the text of the log files in folder. A file that cannot be read is left out, and the order
// of the files is open, so callers can only look for parts of the text.
QString LogText(const QString& folder) {
  QString text;
  QDirIterator it(folder, {QStringLiteral("*.log")}, QDir::Files);
  while (it.hasNext()) {
    mv::Utf16File file;
    QString part;
    if (file.open(it.next(), mv::Utf16File::Mode::Read) && file.readAll(part)) text += part;
  }
  return text;
}

class LoadDepartmentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_.linkFolder = box_.link;
    source_.tmpDir = box_.env.tmpDir;
    source_.currentCodes = QStringLiteral("10,20");
    // Messages come out as their id in angle brackets, so the expected texts do not depend on the
    // wording.
    source_.text = &mvtest::IdText;
    setShareAccess(&shares_);
  }
  void TearDown() override {
    setShareAccess(nullptr);
    // Only the share test sets a root, but it is cleared here so that it is also reset when that
    // test stops early.
    CKRUtility::SetShareRoot(QString());
  }
  void PutArchive(const QList<mvtest::LhaEntry>& entries, const QString& folder = {}) {
    const QString dir = folder.isEmpty() ? box_.link : folder;
    // A failed ASSERT leaves this helper, not the calling test, which then runs on without the
    // archive.
    ASSERT_TRUE(mvtest::PutBytes(dir + QStringLiteral("/posprog.lzh"), mvtest::WriteLh0Archive(entries)));
  }
  static QList<mvtest::LhaEntry> GoodArchive() {
    // The menu file only has to exist, so an empty root element will do. The department master has
    // no row for 20.
    return {Entry("MC_FUMENU.XML", "<R/>"), Entry("MP_FUDP.XML", Departments({{"10", "食パン"}, {"30", "菓子"}, {"40", "惣菜"}}))};
  }
  DepartmentList Load() { return LoadDepartmentList(source_, QStringLiteral("CDlgLinkType::OnBnClickedButtonChooseClass")); }

  mvtest::InstantSleeper sleeper_;
  mvtest::ImportSandbox box_;
  FakeShareAccess shares_;
  DepartmentSource source_;
};

TEST_F(LoadDepartmentsTest, FromTheArchiveInTheLinkFolder) {
  PutArchive(GoodArchive());
  const DepartmentList list = Load();
  ASSERT_TRUE(list.ok) << list.error.toStdString();
  EXPECT_EQ(Rows(list.items), (QStringList{"10|食パン|1", "20||1", "30|菓子|0", "40|惣菜|0"}));
  // The working folder stays for the next import to clear; no login, no share.
  EXPECT_TRUE(QFile::exists(XmlWorkFolder(box_.env.tmpDir) + QStringLiteral("/MP_FUDP.XML")));
  EXPECT_TRUE(shares_.connected().isEmpty());
}

TEST_F(LoadDepartmentsTest, ArchiveAndMemberNamesAreMatchedWhateverTheirCase) {
  // Archive and members are written in another case than the loader's constants.
  ASSERT_TRUE(mvtest::PutBytes(box_.Link(QStringLiteral("POSPROG.LZH")),
                               mvtest::WriteLh0Archive({Entry("mc_fumenu.xml", "<R/>"),
                                                        Entry("Mp_FuDp.Xml", Departments({{"30", "菓子"}}))})));
  const DepartmentList list = Load();
  ASSERT_TRUE(list.ok) << list.error.toStdString();
  EXPECT_EQ(Rows(list.items), (QStringList{"10||1", "20||1", "30|菓子|0"}));
}

TEST_F(LoadDepartmentsTest, EachFailureGivesItsMessage) {
  const QString missing = box_.link + QStringLiteral("/gone");
  const struct {
    const char* name;
    QString folder;
    QList<mvtest::LhaEntry> archive;  // none when empty
    QString error;
  } cases[] = {
      {"no link folder", QString(), {}, "<40275>"},
      {"folder missing", missing, {}, "<40277>\nPath : " + missing},
      {"no archive", box_.link, {}, "<40262>"},
      {"no item master in it", box_.link, {Entry("MP_FUDP.XML", "<R/>")}, "<40262>"},
      {"no department master in it", box_.link, {Entry("MC_FUMENU.XML", "<R/>")}, "<40262>(DP)"},
  };
  for (const auto& c : cases) {
    // Starts without an archive, so one from the case before cannot let a later case get further
    // than it should.
    QFile::remove(box_.Link(QStringLiteral("posprog.lzh")));
    if (!c.archive.isEmpty()) PutArchive(c.archive);
    source_.linkFolder = c.folder;
    const DepartmentList list = Load();
    EXPECT_FALSE(list.ok) << c.name;
    // Compared whole: the archive path and the member name given as log detail must not show up in
    // the user's text.
    EXPECT_EQ(list.error, c.error) << c.name;
  }
}

TEST_F(LoadDepartmentsTest, AnOldDepartmentMasterIsNotTakenForTheNewArchives) {
  PutArchive(GoodArchive());
  ASSERT_TRUE(Load().ok);
  // The first load left its MP_FUDP.XML in the working folder. Were that not emptied, this archive
  // would seem to have a department master and the load would succeed.
  PutArchive({Entry("MC_FUMENU.XML", "<R/>")});
  EXPECT_EQ(Load().error, QStringLiteral("<40262>(DP)"));
}

TEST_F(LoadDepartmentsTest, AMalformedDepartmentMasterIsReportedAndLogged) {
  QTemporaryDir logs;
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_ERROR, logs.path(), 0));
  PutArchive({Entry("MC_FUMENU.XML", "<R/>"), Entry("MP_FUDP.XML", "<R><Table><Code>1</Code>\n</R>")});
  const DepartmentList list = Load();
  EXPECT_FALSE(list.ok);
  EXPECT_TRUE(list.error.startsWith(QStringLiteral("Error on xml.\nline 2: "))) << list.error.toStdString();
  const QString log = LogText(logs.path());
  // The log is shared by the whole program and must let go of the folder before logs removes it at
  // the end of the test.
  CKRLogManager::ResetForTest();
  EXPECT_TRUE(log.contains(QStringLiteral("CDlgLinkType::OnBnClickedButtonChooseClass"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Error on xml."))) << log.toStdString();
}

// A share folder with a login: connected for the reading and given up after
// it; a refused connection says why and where; the password is never logged.
TEST_F(LoadDepartmentsTest, ShareWithLogin) {
  QTemporaryDir shareRoot;
  CKRUtility::SetShareRoot(shareRoot.path());
  const QString share = QStringLiteral(R"(\\posserver\pos)");
  // With the share root set, the share's server and folder names become folders below it, so the
  // archive is put there.
  QDir().mkpath(shareRoot.path() + QStringLiteral("/posserver/pos"));
  PutArchive(GoodArchive(), shareRoot.path() + QStringLiteral("/posserver/pos"));
  source_.linkFolder = share;
  source_.linkUser = QStringLiteral("clerk");
  source_.linkPassword = QStringLiteral("s3cret-pw");
  QTemporaryDir logs;
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_DEBUG, logs.path(), 0));

  EXPECT_TRUE(Load().ok);
  EXPECT_EQ(shares_.connected(), QStringList{share});
  // Filled as soon as the load has returned: the connection does not outlast the reading.
  EXPECT_EQ(shares_.cancelled(), QStringList{share});

  shares_.setConnectResult(share, EACCES);
  const DepartmentList refused = Load();
  EXPECT_EQ(refused.error, QStringLiteral("<40276>\n%1\nPath : %2").arg(QString::fromLocal8Bit(strerror(EACCES)), share));
  // Still the one from the first load, as a refused connection was never made.
  EXPECT_EQ(shares_.cancelled().size(), 1) << "nothing to give up";

  // Without a password nothing is connected.
  shares_.setConnectResult(share, 0);
  source_.linkPassword.clear();
  EXPECT_TRUE(Load().ok);
  // The refused attempt counts as the second; the load without a password adds none.
  EXPECT_EQ(shares_.connected().size(), 2);

  const QString log = LogText(logs.path());
  CKRLogManager::ResetForTest();
  // Shows that the failure did reach the log, so the missing password below is not just due to an
  // empty one.
  EXPECT_TRUE(log.contains(QStringLiteral("<40276>")));
  EXPECT_FALSE(log.contains(QStringLiteral("s3cret-pw")));
}

}  // namespace
}  // namespace mv::pos
