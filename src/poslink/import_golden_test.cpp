// The golden link folders: each folder under testdata/import is one import
// as a POS sets it up ("link-type"; "given": the data root and the link
// folder before) and the tree it must leave ("expected": the item master
// bytes, its generations, the import archive and the link folder). The
// mvtool end-to-end test runs the same cases through "mvtool pos-import".
//
// MV_UPDATE_GOLDEN=1 rewrites the expected trees from what the import does
// (read the difference before committing it).

#include "poslink/import_dispatch.h"
#include "poslink/pos_test_support.h"

#include "model/test_support.h"

#include <QDirIterator>

#include <gtest/gtest.h>

#include <map>

namespace mv::pos {
namespace {

const QString kCases = QStringLiteral(MV_TESTDATA_DIR "/import");

using Tree = std::map<QString, QByteArray>;

// Files below folder as "<prefix>/<relative path>" -> bytes; with filter, only
// the relative paths it accepts.
void AddFiles(Tree& tree, const QString& folder, const QString& prefix,
              const std::function<bool(const QString&)>& filter = {}) {
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString relative = QDir(folder).relativeFilePath(path);
    if (!filter || filter(relative)) tree[prefix + u'/' + relative] = mvtest::BytesOf(path);
  }
}

// What an import may leave behind in a data root and its link folder.
Tree ImportTree(const QString& root, const QString& link) {
  Tree tree;
  AddFiles(tree, root, QStringLiteral("root"), [](const QString& relative) {
    return relative == u"ItemMaster.csv" || relative.startsWith(QStringLiteral("#ItemMaster_")) ||
           relative.startsWith(QStringLiteral("Log/Import/"));
  });
  AddFiles(tree, link, QStringLiteral("link"));
  return tree;
}

void CopyTree(const QString& from, const QString& to) {
  Tree files;
  AddFiles(files, from, QString());
  for (const auto& [relative, bytes] : files) ASSERT_TRUE(mvtest::PutBytes(to + relative, bytes));
}

QString LinkTypeOf(const QString& caseDir) {
  return QString::fromUtf8(mvtest::BytesOf(caseDir + QStringLiteral("/link-type"))).trimmed();
}

TEST(ImportGolden, LinkFoldersGiveTheExpectedTrees) {
  mvtest::InstantSleeper sleeper;
  const QStringList cases = QDir(kCases).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  ASSERT_GE(cases.size(), 8);
  const bool update = qEnvironmentVariableIntValue("MV_UPDATE_GOLDEN") == 1;
  for (const QString& name : cases) {
    SCOPED_TRACE(name.toStdString());
    const QString caseDir = kCases + u'/' + name;
    mvtest::ImportSandbox box;
    CopyTree(caseDir + QStringLiteral("/given/root"), box.root);
    CopyTree(caseDir + QStringLiteral("/given/link"), box.link);
    CKRItemList start;
    if (QFileInfo::exists(box.env.store.masterFile)) {
      ASSERT_TRUE(start.LoadCsv(box.env.store.masterFile));
    }
    ListMasterSlot slot(start);
    ImportRequest request;
    request.linkType = LinkTypeOf(caseDir);
    request.linkFolder = box.link;
    QString message;

    EXPECT_TRUE(ImportItemMaster(box.env, slot, request, &message, nullptr, nullptr, nullptr))
        << message.toStdString();
    const Tree actual = ImportTree(box.root, box.link);
    EXPECT_FALSE(QFileInfo::exists(XmlWorkFolder(box.env.tmpDir)));
    ASSERT_TRUE(actual.count(QStringLiteral("root/ItemMaster.csv")));
    EXPECT_EQ(actual.at(QStringLiteral("root/ItemMaster.csv")), slot.Current().CsvBytes());

    const QString expectedDir = caseDir + QStringLiteral("/expected");
    if (update) {
      QDir(expectedDir).removeRecursively();
      for (const auto& [path, bytes] : actual) ASSERT_TRUE(mvtest::PutBytes(expectedDir + u'/' + path, bytes));
      continue;
    }
    Tree expected;
    AddFiles(expected, expectedDir, QString());
    Tree wanted;
    for (const auto& [path, bytes] : expected) wanted[path.mid(1)] = bytes;
    QStringList actualNames, wantedNames;
    for (const auto& entry : actual) actualNames << entry.first;
    for (const auto& entry : wanted) wantedNames << entry.first;
    ASSERT_EQ(actualNames, wantedNames);
    for (const auto& [path, bytes] : wanted) EXPECT_EQ(actual.at(path), bytes) << path.toStdString();
  }
}

}  // namespace
}  // namespace mv::pos
