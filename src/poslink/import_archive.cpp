/*
 * Limits the number of files in the import archive and moves POS files into it. TrimImportArchive
 * makes room before an import; ArchiveAndRemovePosFile then copies a file and deletes its source,
 * in that order, so that a failed copy never loses the data.
 */
#include "poslink/import_archive.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace mv::pos {

namespace {

const QString kContext = QStringLiteral("CKRClientDoc::ImportItemMaster");
constexpr int kDefaultMaxLogSize = 30;

}  // namespace

int TrimImportArchive(const QString& folder, int maxLogSize) {
  const int keep = maxLogSize < 0 ? kDefaultMaxLogSize : maxLogSize;
  if (keep < 1) return 0;
  QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
  // The extra 1 leaves room for a new file: with 35 files and a limit of 30, 6 are deleted and 29
  // remain.
  const qsizetype surplus = files.size() - keep + 1;
  if (surplus <= 0) return 0;
  std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
    const QDateTime ta = a.lastModified();
    const QDateTime tb = b.lastModified();
    // The name decides between equal times, so the choice does not depend on the unsorted
    // directory listing.
    return ta != tb ? ta < tb : a.fileName() < b.fileName();
  });
  int deleted = 0;
  for (qsizetype i = 0; i < surplus; ++i) {
    if (QFile::remove(files[i].filePath())) ++deleted;
  }
  return deleted;
}

bool ArchiveAndRemovePosFile(const QString& copyFrom, const QString& archivePath, const QString& source) {
  if (!CKRUtility::CopyFileRetry(copyFrom, archivePath)) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext,
                         QStringLiteral("archive copy failed, %1 stays in the link folder").arg(source));
    return false;
  }
  if (!CKRUtility::DeleteFileRetry(source)) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("cannot delete %1").arg(source));
    return false;
  }
  return true;
}

}  // namespace mv::pos
