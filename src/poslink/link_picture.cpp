/*
 * Judges a target path first as text, then against the file system with links resolved, and copies
 * a picture onto it only when both agree. The copy runs that check itself, passing the picture's
 * own suffix as the extension to match.
 */
#include "poslink/link_picture.h"

#include "poslink/record_file.h"

#include "foundation/kr_utility.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kContext = QStringLiteral("CKRExportRecogItemThread::ExportRecogItem");

QString normalisedExt(const QString& ext) {
  const QString lower = ext.toLower();
  return lower == QLatin1String("jpeg") ? QStringLiteral("jpg") : lower;
}

bool hasDotParts(const QString& path) {
  // Backslashes count as separators too, so "a\..\b.jpg" is caught; only whole parts are compared,
  // so "a..b.jpg" passes.
  const QStringList parts = QString(path).replace(u'\\', u'/').split(u'/');
  return parts.contains(QStringLiteral(".")) || parts.contains(QStringLiteral(".."));
}

bool isInside(const QString& path, const QString& folder) {
  // The added slash keeps "/srv/link2/x" from counting as inside "/srv/link".
  return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

}  // namespace

bool IsLinkPicturePathAllowed(const QString& namedPath, const QString& linkFolder, const QString& pictureExt) {
  if (namedPath.isEmpty() || linkFolder.isEmpty() || hasDotParts(namedPath)) return false;
  const QString path = CKRUtility::MapSharePath(namedPath);
  const QString folder = CKRUtility::MapSharePath(linkFolder);
  if (path.isEmpty() || folder.isEmpty() || !QFileInfo(path).isAbsolute()) return false;
  const QFileInfo file(path);
  if (pictureExt.isEmpty() || normalisedExt(file.suffix()) != normalisedExt(pictureExt)) return false;
  // The parent check below resolves the folder alone, so a link in the last part must be caught
  // here.
  if (file.isSymLink()) return false;
  if (file.exists() && !file.isFile()) return false;
  const QString realFolder = QFileInfo(folder).canonicalFilePath();
  // The parent is resolved because the picture itself may not exist yet; a missing folder gives an
  // empty path and is refused.
  const QString realParent = QFileInfo(file.absolutePath()).canonicalFilePath();
  return !realFolder.isEmpty() && !realParent.isEmpty() && isInside(realParent, realFolder);
}

bool CopyTrayPictureToLinkFile(const QString& picture, const QString& namedPath, const QString& linkFolder,
                               PosFailure* failure) {
  const QString detail = QStringLiteral(" Path : ") + namedPath;
  if (!IsLinkPicturePathAllowed(namedPath, linkFolder, QFileInfo(picture).suffix())) {
    return ReportPosFailure(KR_MSG_RESULT_IMAGE_FAILED, detail + QStringLiteral(" (not a picture file in the link folder)"),
                            kContext, failure);
  }
  if (!CKRUtility::CopyFileRetry(picture, namedPath)) {
    return ReportPosFailure(KR_MSG_RESULT_IMAGE_FAILED, detail, kContext, failure);
  }
  return true;
}
