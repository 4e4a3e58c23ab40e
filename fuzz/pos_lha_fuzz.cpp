// LHA unpacking of outside archives: whatever the bytes, nothing may land
// outside the archive's folder, and inside it only plain files may appear
// (no folders, links or leftover temporary files).

#include "poslink/un_lha.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir& sandbox() {
  static QTemporaryDir dir;
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString root = sandbox().path();
  const QString folder = root + QStringLiteral("/work");
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  const QString archive = folder + QStringLiteral("/posprog.lzh");
  QFile f(archive);
  if (!f.open(QIODevice::WriteOnly)) std::abort();
  f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  f.close();

  CUnLha lha;
  const int result = lha.Extract(archive);

  const QStringList top = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  if (top != QStringList{QStringLiteral("work")}) std::abort();
  const QFileInfoList inside =
      QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  for (const QFileInfo& info : inside) {
    if (info.isSymLink() || !info.isFile()) std::abort();
    if (info.fileName().startsWith(QStringLiteral(".unlha-"))) std::abort();
  }
  // A failed unpacking leaves the archive alone.
  if (result != CUnLha::LHA_OK && inside.size() != 1) std::abort();
  return 0;
}
