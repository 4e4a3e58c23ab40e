#include "poslink/import_archive.h"

#include "poslink/pos_test_support.h"

#include "model/test_support.h"

#include <gtest/gtest.h>

namespace mv::pos {
namespace {

// n files whose names sort the other way round from their age: "f000" is the
// newest, so trimming by name would delete the newest files first.
void MakeFiles(const QString& folder, int n) {
  const QDateTime base = QDateTime::currentDateTime().addDays(-1);
  for (int i = 0; i < n; ++i) {
    const QString path = folder + QStringLiteral("/f%1.csv").arg(i, 3, 10, QLatin1Char('0'));
    ASSERT_TRUE(mvtest::PutBytes(path, "x"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(base.addSecs(n - i), QFileDevice::FileModificationTime));
  }
}

TEST(ImportArchive, TrimTable) {
  struct Case {
    int files;
    int maxLogSize;
    int deleted;
  };
  const Case cases[] = {{35, 30, 6}, {10, 30, 0}, {35, 0, 0}, {35, -5, 6}, {3, 1, 3}, {30, 30, 1}};
  for (const Case& c : cases) {
    QTemporaryDir dir;
    MakeFiles(dir.path(), c.files);
    EXPECT_EQ(TrimImportArchive(dir.path(), c.maxLogSize), c.deleted) << c.files << " " << c.maxLogSize;
    const QStringList left = mvtest::ImportSandbox::Files(dir.path());
    ASSERT_EQ(left.size(), c.files - c.deleted);
    // The oldest went: what is left are the lowest numbers.
    if (!left.isEmpty()) EXPECT_EQ(left.back(), QStringLiteral("f%1.csv").arg(left.size() - 1, 3, 10, QLatin1Char('0')));
  }
}

TEST(ImportArchive, SourceStaysWhenItsCopyFails) {
  mvtest::InstantSleeper sleeper;
  QTemporaryDir dir;
  const QString source = dir.filePath("PLUFUPDT20240101000000.csv");
  ASSERT_TRUE(mvtest::PutBytes(source, "data"));
  EXPECT_FALSE(ArchiveAndRemovePosFile(source, dir.filePath("no-such-folder/copy.csv"), source));
  EXPECT_TRUE(QFile::exists(source));
  EXPECT_TRUE(ArchiveAndRemovePosFile(source, dir.filePath("copy.csv"), source));
  EXPECT_FALSE(QFile::exists(source));
  EXPECT_EQ(mvtest::BytesOf(dir.filePath("copy.csv")), "data");
}

}  // namespace
}  // namespace mv::pos
