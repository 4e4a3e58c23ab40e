/*
 * Runs CUnLha on archives built in memory and compares what appears on disk with what should. The
 * fixture puts the archive in a "work" folder inside a temporary directory, and Tree lists the
 * whole directory, so that a file written outside the archive's folder shows up as well. Its
 * Extract writes the bytes, unpacks them with a fresh CUnLha and keeps the reported names for the
 * test to compare. The last test checks SafeEntryName on its own.
 */
#include "poslink/un_lha.h"

#include "poslink/pos_test_support.h"
#include "testsupport/lha_writer.h"

#include <gtest/gtest.h>

namespace {

using mvtest::LhaEntry;
using Kind = LhaEntry::Kind;

LhaEntry File(const QByteArray& name, const QByteArray& data) { return {name, data, Kind::File, {}}; }

class UnLhaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    folder_ = dir_.path() + QStringLiteral("/work");
    QDir().mkpath(folder_);
    archive_ = folder_ + QStringLiteral("/posprog.lzh");
  }
  int Extract(const QByteArray& bytes) {
    EXPECT_TRUE(mvtest::PutBytes(archive_, bytes));
    CUnLha lha;
    const int r = lha.Extract(archive_);
    names_ = lha.ExtractedNames();
    return r;
  }
  // Everything under the sandbox except the archive itself.
  QStringList Tree() const {
    QStringList out;
    QDirIterator it(dir_.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      // Cuts the sandbox path and the slash after it, so paths read as "work/..."; a file that
      // escaped the folder would lack that prefix.
      const QString p = it.next().mid(dir_.path().size() + 1);
      if (p != u"work" && p != u"work/posprog.lzh") out << p;
    }
    out.sort();
    return out;
  }

  QTemporaryDir dir_;
  QString folder_;
  QString archive_;
  QStringList names_;
};

TEST_F(UnLhaTest, OnlyPlainFilesUnderTheirLastNameLand) {
  // Entries refused by name, by kind or for an empty last element stand around a single good one.
  // The result is still LHA_OK, as a skipped entry is no error.
  const int r = Extract(mvtest::WriteLh0Archive({
      File("../evil.txt", "evil"),
      File("/abs", "abs"),
      File("a/../../b", "b"),
      File("dir/ok.xml", "<ok/>"),
      {"link", {}, Kind::Symlink, "/etc/passwd"},
      {"sub\\", {}, Kind::Directory, {}},
      {"dev", "x", Kind::CharDevice, {}},
      File("dir\\", "no name"),
      File("C:\\x.txt", "drive"),
  }));
  EXPECT_EQ(r, CUnLha::LHA_OK);
  EXPECT_EQ(Tree(), QStringList{QStringLiteral("work/ok.xml")});
  EXPECT_EQ(mvtest::BytesOf(folder_ + QStringLiteral("/ok.xml")), "<ok/>");
  EXPECT_EQ(names_, QStringList{QStringLiteral("ok.xml")});
}

TEST_F(UnLhaTest, NamesAreCp932AndKeepTheirCase) {
  // "ソ" is 0x83 0x5C in CP932: its second byte must not split the name.
  const QByteArray so = mvtest::Cp932(QStringLiteral("ソース.XML"));
  ASSERT_EQ(so[1], '\x5C');
  const int r = Extract(mvtest::WriteLh0Archive({File("MC_FUMENU.XML", "menu"), File("TMP\\" + so, "kana")}));
  EXPECT_EQ(r, CUnLha::LHA_OK);
  EXPECT_EQ(Tree(), (QStringList{QStringLiteral("work/MC_FUMENU.XML"), QStringLiteral("work/ソース.XML")}));
}

TEST_F(UnLhaTest, LaterEntryOfTheSameNameWins) {
  // Both entries map to work/x.txt; the second rename replaces the first file.
  EXPECT_EQ(Extract(mvtest::WriteLh0Archive({File("a/x.txt", "first"), File("b/x.txt", "second")})), CUnLha::LHA_OK);
  EXPECT_EQ(mvtest::BytesOf(folder_ + QStringLiteral("/x.txt")), "second");
  EXPECT_EQ(names_, QStringList{QStringLiteral("x.txt")});
}

TEST_F(UnLhaTest, BrokenArchivesLeaveNoFile) {
  const QByteArray good = mvtest::WriteLh0Archive({File("one.xml", "first file"), File("two.xml", "second file")});
  QByteArray badData = good;
  badData[badData.lastIndexOf("second file")] = 'S';  // the CRC no longer matches
  QByteArray badHeader = good;
  badHeader[badHeader.indexOf("two.xml") - 10] ^= 0x55;  // the header checksum no longer matches
  struct Case {
    const char* what;
    QByteArray bytes;
    int result;
  };
  // The first three fail only at the second entry, so an empty tree shows that the intact first
  // file was held back too. The cut of 6 bytes takes the end mark and the last five bytes of
  // "second file".
  const Case cases[] = {
      {"data changed", badData, CUnLha::LHA_ERROR_CORRUPT},
      {"header changed", badHeader, CUnLha::LHA_ERROR_CORRUPT},
      {"cut in the second entry", good.left(good.size() - 6), CUnLha::LHA_ERROR_CORRUPT},
      {"not an archive", "hello, this is no archive at all", CUnLha::LHA_ERROR_CORRUPT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Extract(c.bytes), c.result) << c.what;
    EXPECT_EQ(Tree(), QStringList()) << c.what;
  }
  EXPECT_EQ(Extract(good.left(good.size() - 1)), CUnLha::LHA_OK);  // without the end mark
  EXPECT_EQ(Extract(QByteArray(1, '\0')), CUnLha::LHA_OK);          // an empty archive
}

TEST_F(UnLhaTest, EntryLimit) {
  QList<LhaEntry> entries;
  // Runs to kMaxEntries inclusive, one entry too many. The names are distinct numbers, so no file
  // replaces another and the tree size counts the entries.
  for (int i = 0; i <= CUnLha::kMaxEntries; ++i) entries << File(QByteArray::number(i), "x");
  EXPECT_EQ(Extract(mvtest::WriteLh0Archive(entries)), CUnLha::LHA_ERROR_LIMIT);
  EXPECT_EQ(Tree(), QStringList());
  entries.removeLast();
  EXPECT_EQ(Extract(mvtest::WriteLh0Archive(entries)), CUnLha::LHA_OK);
  EXPECT_EQ(Tree().size(), CUnLha::kMaxEntries);
}

TEST_F(UnLhaTest, MissingArchive) {
  // Uses CUnLha directly, since the fixture's Extract would create the archive first.
  CUnLha lha;
  EXPECT_EQ(lha.Extract(folder_ + QStringLiteral("/none.lzh")), CUnLha::LHA_ERROR_OPEN);
}

TEST(SafeEntryName, Table) {
  // An empty second string means the name is refused. "a/../b" shows that ".." counts anywhere,
  // while "./x" passes because "." matters only as the last element.
  const std::pair<const char*, const char*> cases[] = {
      {"ok.xml", "ok.xml"}, {"dir/ok.xml", "ok.xml"}, {"a\\b\\c.txt", "c.txt"}, {"./x", "x"},
      {"../x", ""},         {"a/../b", ""},           {"/abs", ""},           {"\\abs", ""},
      {"C:x", ""},          {"dir/", ""},             {"dir/.", ""},          {"", ""},
      {"a/..", ""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(mv::pos::SafeEntryName(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
  }
}

}  // namespace
