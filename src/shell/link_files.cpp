#include "shell/link_files.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "foundation/settings.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

QString InLinkFolder(const CKRSettings& settings, const QString& name) {
  return settings.GetLinkPath() + QLatin1Char('/') + name;
}

// The path's parts without empty ones; false when a part is "." or "..".
bool CleanParts(const QString& path, QStringList* parts) {
  *parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (const QString& p : *parts) {
    if (p == QLatin1String(".") || p == QLatin1String("..")) return false;
  }
  return true;
}

// An absolute, cleaned form of a root or a path ("/a/b"), or empty.
QString CleanAbsolute(const QString& path) {
  if (path.isEmpty() || path.contains(QChar(0))) return {};
  const QString mapped = CKRUtility::MapSharePath(path);
  if (mapped.isEmpty() || !mapped.startsWith(QLatin1Char('/'))) return {};
  QStringList parts;
  if (!CleanParts(mapped, &parts)) return {};
  return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

bool IsBelow(const QString& path, const QString& folder) {
  if (folder == QLatin1String("/")) return path.size() > 1;
  return path.startsWith(folder + QLatin1Char('/'));
}

bool IsSameOrBelow(const QString& path, const QString& folder) { return path == folder || IsBelow(path, folder); }

mv::LinkPathVerdict Refuse(const QString& reason) {
  mv::LinkPathVerdict v;
  v.reason = reason;
  return v;
}

}  // namespace

namespace mv {

const LinkCommandFile* LinkCommandFiles() {
  static const LinkCommandFile files[kLinkCommandFileCount] = {
      {KR_LINK_FILE_START, &KR_FILE_LINK_START},       {KR_LINK_FILE_MASTER, &KR_FILE_LINK_MASTER},
      {KR_LINK_FILE_CAPTURE, &KR_FILE_LINK_CAPTURE},   {KR_LINK_FILE_MAINTENANCE, &KR_FILE_LINK_MAINTENANCE},
      {KR_LINK_FILE_CAMERA, &KR_FILE_LINK_CAMERA},     {KR_LINK_FILE_CANCEL, &KR_FILE_LINK_CANCEL},
      {KR_LINK_FILE_EXIT, &KR_FILE_LINK_EXIT},         {KR_LINK_FILE_SHUTDOWN, &KR_FILE_LINK_SHUTDOWN},
  };
  return files;
}

QStringList LinkFileRoots(const CKRSettings& settings) {
  QStringList roots;
  const QString link = settings.GetLinkPath();
  if (!link.isEmpty()) roots.append(link);
  roots.append(settings.GetLinkFileDirs());
  return roots;
}

LinkPathVerdict CheckLinkFilePath(const QString& path, const QStringList& roots) {
  if (path.isEmpty()) return Refuse(QStringLiteral("empty path"));
  if (path.contains(QChar(0))) return Refuse(QStringLiteral("a NUL character in the path"));
  const QString mapped = CKRUtility::MapSharePath(path);
  if (mapped.isEmpty()) return Refuse(QStringLiteral("the share path leaves the share root"));
  if (!mapped.startsWith(QLatin1Char('/'))) return Refuse(QStringLiteral("not an absolute path"));
  QStringList parts;
  if (!CleanParts(mapped, &parts)) return Refuse(QStringLiteral("a \".\" or \"..\" part"));
  if (parts.isEmpty()) return Refuse(QStringLiteral("no file name"));
  const QString clean = QLatin1Char('/') + parts.join(QLatin1Char('/'));

  QString root;
  for (const QString& candidate : roots) {
    const QString r = CleanAbsolute(candidate);
    if (!r.isEmpty() && IsBelow(clean, r)) {
      root = r;
      break;
    }
  }
  if (root.isEmpty()) return Refuse(QStringLiteral("outside the link folders"));

  const QString name = parts.last();
  const QString parent = clean.left(clean.size() - name.size() - 1);
  const QString realParent = QFileInfo(parent.isEmpty() ? QStringLiteral("/") : parent).canonicalFilePath();
  const QString realRoot = QFileInfo(root).canonicalFilePath();
  if (realParent.isEmpty() || realRoot.isEmpty()) return Refuse(QStringLiteral("the folder does not exist"));
  if (!IsSameOrBelow(realParent, realRoot)) return Refuse(QStringLiteral("the folder leaves the link folder"));

  const QString result = (realParent == QLatin1String("/") ? QString() : realParent) + QLatin1Char('/') + name;
  struct stat st {};
  if (::lstat(QFile::encodeName(result).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return Refuse(QStringLiteral("the file is a symbolic link"));
  }
  LinkPathVerdict v;
  v.accepted = true;
  v.path = result;
  return v;
}

}  // namespace mv

bool KRCheckCaptureTarget(const QString& path, const QStringList& roots, QString* checked, QString* reason) {
  static const QStringList kPictureSuffixes = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                               QStringLiteral("bmp")};
  const mv::LinkPathVerdict verdict = mv::CheckLinkFilePath(path, roots);
  if (!verdict.accepted) {
    if (reason) *reason = verdict.reason;
    return false;
  }
  if (!kPictureSuffixes.contains(QFileInfo(verdict.path).suffix().toLower())) {
    if (reason) *reason = QStringLiteral("not a picture file: ") + path;
    return false;
  }
  if (checked) *checked = verdict.path;
  return true;
}

QString GetLinkInitFilePath(const CKRSettings& s) { return InLinkFolder(s, KR_FILE_LINK_INIT); }
QString GetLinkStartFilePath(const CKRSettings& s) { return InLinkFolder(s, KR_FILE_LINK_START); }
QString GetLinkMasterFilePath(const CKRSettings& s) { return InLinkFolder(s, KR_FILE_LINK_MASTER); }
QString GetLinkCaptureFilePath(const CKRSettings& s) { return InLinkFolder(s, KR_FILE_LINK_CAPTURE); }
QString GetLinkMaintenanceFilePath(const CKRSettings& s) { return InLinkFolder(s, KR_FILE_LINK_MAINTENANCE); }
QString GetLinkCameraFilePath(const CKRSettings& s) { return InLinkFolder(s, KR_FILE_LINK_CAMERA); }
QString GetLinkCancelFilePath(const CKRSettings& s) { return InLinkFolder(s, KR_FILE_LINK_CANCEL); }
QString GetLinkExitFilePath(const CKRSettings& s) { return InLinkFolder(s, KR_FILE_LINK_EXIT); }
QString GetLinkShutdownFilePath(const CKRSettings& s) { return InLinkFolder(s, KR_FILE_LINK_SHUTDOWN); }
QString GetLinkResultFilePath(const CKRSettings& s) { return InLinkFolder(s, KR_FILE_LINK_RESULT); }
QString GetLinkErrorFilePath(const CKRSettings& s) { return InLinkFolder(s, KR_FILE_LINK_ERROR); }
QString MakeLinkResultFilePath(const QString& folder) { return folder + QLatin1Char('/') + KR_FILE_LINK_RESULT; }
