// Paths in start.txt and capture.txt come from the POS and are later deleted
// and written. The check must never accept a path outside its roots: an
// accepted path lies below the real folder of a root, has no "." or ".."
// part, and is no symbolic link. The fixture has a root with a sub-folder, a
// link in it that leads out, a linked file and a sibling sharing the prefix.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "foundation/kr_utility.h"
#include "shell/link_files.h"

namespace {

struct Fixture {
  Fixture() {
    base = dir.path();
    QDir().mkpath(base + "/root/sub");
    QDir().mkpath(base + "/root2");
    QDir().mkpath(base + "/outside");
    QDir().mkpath(base + "/shares/host/share");
    QFile::link(base + "/outside", base + "/root/out");
    QFile f(base + "/outside/file");
    f.open(QIODevice::WriteOnly);
    f.close();
    QFile::link(base + "/outside/file", base + "/root/sub/linked");
    CKRUtility::SetShareRoot(base + "/shares");
    roots = {base + "/root", QStringLiteral("\\\\host\\share")};
    realRoots = {QFileInfo(base + "/root").canonicalFilePath(), QFileInfo(base + "/shares/host/share").canonicalFilePath()};
  }
  QTemporaryDir dir;
  QString base;
  QStringList roots;
  QStringList realRoots;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fixture;
  // The input is a path below the fixture (most of the time) or any text.
  const QString tail = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  for (const QString& path : {fixture.base + QLatin1Char('/') + tail, tail}) {
    const mv::LinkPathVerdict v = mv::CheckLinkFilePath(path, fixture.roots);
    if (!v.accepted) continue;
    bool inside = false;
    for (const QString& root : fixture.realRoots) inside = inside || v.path.startsWith(root + QLatin1Char('/'));
    if (!inside) std::abort();
    for (const QString& part : v.path.split(QLatin1Char('/'))) {
      if (part == QLatin1String(".") || part == QLatin1String("..")) std::abort();
    }
    const QFileInfo info(v.path);
    if (info.isSymLink()) std::abort();
    const QString realParent = QFileInfo(info.absolutePath()).canonicalFilePath();
    bool parentInside = false;
    for (const QString& root : fixture.realRoots) {
      parentInside = parentInside || realParent == root || realParent.startsWith(root + QLatin1Char('/'));
    }
    if (!parentInside) std::abort();
  }
  return 0;
}
