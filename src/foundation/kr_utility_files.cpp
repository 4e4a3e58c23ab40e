// CKRUtility: path pieces, the share layer, folders and files with retries.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>

#include "foundation/kr_utility.h"
#include "foundation/share_path.h"
#include "foundation/system_services.h"
#include "platform/clock.h"

namespace {

constexpr int kRetryAttempts = 5;
constexpr int kDeleteRetryPauseMs = 100;
constexpr int kCopyRetryPauseMs = 50;

// How long a check on a share may take before the share counts as gone.
constexpr int kShareCheckTimeoutMs = 5000;

struct PathState {
  std::mutex mutex;
  QString moduleDir;
};

PathState& pathState() {
  // Never destroyed: threads may still use it while the process ends.
  static PathState* state = new PathState;
  return *state;
}

bool IsSep(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

qsizetype LastSep(const QString& path) {
  for (qsizetype i = path.size() - 1; i >= 0; --i) {
    if (IsSep(path.at(i))) return i;
  }
  return -1;
}

// The folder without trailing separators ("/" stays "/").
QString WithoutTrailingSep(const QString& folder) {
  QString out = folder;
  while (out.size() > 1 && IsSep(out.back())) out.chop(1);
  return out;
}

QString JoinPath(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  if (IsSep(folder.back())) return folder + name;
  return folder + QLatin1Char('/') + name;
}

// Runs a check of a path. On a share, a numeric host is pinged first (a dead
// host answers "missing" at once instead of hanging in the file system), and
// the check itself is bounded in time: a host name cannot be pinged, and a
// share whose server has gone away can block a file-system call for minutes.
bool CheckPath(const QString& path, const std::function<bool(const QString& mapped)>& check) {
  if (path.isEmpty()) return false;
  const QString mapped = CKRUtility::MapSharePath(path);
  if (mapped.isEmpty()) return false;
  mv::ShareLocation share;
  if (!mv::shareLocationOf(path, share)) return check(mapped);
  if (CKRUtility::IsIpAddress(share.host) && !CKRUtility::Ping(share.host)) return false;
  const QString key = share.mountPoint.isEmpty() ? mv::shareRoot() + u'/' + share.host : share.mountPoint;
  return mv::RunBoundedCheck(key, kShareCheckTimeoutMs, [check, mapped] { return check(mapped) ? 0 : ENOENT; }) == 0;
}

bool Exists(const QString& mapped) {
  const QFileInfo info(mapped);
  return info.exists() || info.isSymLink();
}

// One copy attempt through a temporary file renamed over the target, so that
// a failed copy never leaves a half-written target.
bool CopyOnce(const QString& source, const QString& target) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) return false;
  QSaveFile out(target);
  out.setDirectWriteFallback(false);
  if (!out.open(QIODevice::WriteOnly)) return false;
  QByteArray buffer;
  while (true) {
    buffer = in.read(1 << 20);
    if (buffer.isEmpty()) {
      if (in.error() != QFileDevice::NoError) {
        out.cancelWriting();
        return false;
      }
      break;
    }
    if (out.write(buffer) != buffer.size()) {
      out.cancelWriting();
      return false;
    }
  }
  if (!out.commit()) return false;
  // The copy carries the source's permissions and modification time, as a
  // file copy on the original platform does.
  QFile::setPermissions(target, in.permissions());
  const QDateTime modified = QFileInfo(in).lastModified();
  QFile touched(target);
  if (touched.open(QIODevice::ReadWrite)) {
    touched.setFileTime(modified, QFileDevice::FileModificationTime);
  }
  return true;
}

bool MoveOnce(const QString& source, const QString& target) {
  std::error_code ec;
  std::filesystem::rename(QFile::encodeName(source).toStdString(),
                          QFile::encodeName(target).toStdString(), ec);
  if (!ec) return true;
  if (ec.value() != EXDEV) return false;
  // Another file system (a share mount): copy, then delete the source.
  if (!QFileInfo(source).isFile()) return false;
  if (!CopyOnce(source, target)) return false;
  return QFile::remove(source);
}

}  // namespace

// Wildcard match of a file name: "*" any run, "?" one character, case
// ignored; "*.*" matches every name.
bool CKRUtility::WildcardMatch(QStringView pattern, QStringView name) {
  if (pattern == u"*.*") return true;
  qsizetype p = 0, n = 0, starP = -1, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == u'?' || pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
      ++p;
      ++n;
    } else if (starP >= 0) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

// ----- Path pieces -----

void CKRUtility::RemoveFileSpec(QString& path) {
  const qsizetype sep = LastSep(path);
  if (sep < 0) {
    // A bare drive ("C:") stays; a bare name goes.
    if (!(path.size() == 2 && path.at(1) == QLatin1Char(':'))) path.clear();
    return;
  }
  // A separator that belongs to the root ("/", "//host", "C:/") stays.
  bool rootSep = true;
  for (qsizetype i = 0; i < sep; ++i) {
    if (!IsSep(path.at(i))) rootSep = false;
  }
  if (sep == 2 && path.at(1) == QLatin1Char(':')) rootSep = true;
  path.truncate(rootSep ? sep + 1 : sep);
}

void CKRUtility::StripPath(QString& path) {
  qsizetype end = path.size();
  while (end > 0 && IsSep(path.at(end - 1))) --end;
  qsizetype i = end - 1;
  while (i >= 0 && !IsSep(path.at(i))) --i;
  if (end == 0) return;  // only separators (or empty): nothing to strip
  path = path.mid(i + 1);
}

void CKRUtility::GetFileBaseName(QString& path) {
  const qsizetype sep = LastSep(path);
  QString name = path.mid(sep + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  path = name;
}

void CKRUtility::GetFileExt(QString& path) {
  const qsizetype sep = LastSep(path);
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  path = dot > sep ? path.mid(dot + 1) : QString();
}

void CKRUtility::GetDrive(QString& path) {
  if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).unicode() < 128 &&
      path.at(0).isLetter()) {
    path = path.left(2);
  } else {
    path.clear();
  }
}

QString CKRUtility::GetModuleDir() {
  {
    PathState& s = pathState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.moduleDir.isEmpty()) return s.moduleDir;
  }
  if (QCoreApplication::instance() != nullptr) {
    return WithoutTrailingSep(QCoreApplication::applicationDirPath());
  }
  const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  return WithoutTrailingSep(QFileInfo(exe).absolutePath());
}

QString CKRUtility::GetModuleDrive() {
  QString dir = GetModuleDir();
  GetDrive(dir);
  return dir;
}

void CKRUtility::SetModuleDir(const QString& dir) {
  PathState& s = pathState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.moduleDir = dir.isEmpty() ? QString() : WithoutTrailingSep(dir);
}

// ----- Network shares -----

bool CKRUtility::IsSharePath(const QString& path) { return mv::isSharePath(path); }

QString CKRUtility::MapSharePath(const QString& path) { return mv::mapSharePath(path); }

void CKRUtility::SetShareRoot(const QString& root) { mv::setShareRoot(root); }

QString CKRUtility::GetShareRoot() { return mv::shareRoot(); }

// ----- Folders and files -----

bool CKRUtility::IsDirectory(const QString& path) {
  if (path.isEmpty()) return false;
  const QString mapped = MapSharePath(path);
  return !mapped.isEmpty() && QFileInfo(mapped).isDir();
}

bool CKRUtility::IsDirExist(const QString& path) {
  return CheckPath(path, [](const QString& mapped) { return QFileInfo(mapped).isDir(); });
}

bool CKRUtility::IsFileExist(const QString& path) {
  return CheckPath(path, [](const QString& mapped) { return Exists(mapped); });
}

bool CKRUtility::CreateDir(const QString& path) {
  return CheckPath(path, [](const QString& mapped) {
    if (QFileInfo(mapped).isDir()) return true;
    if (QDir().mkdir(mapped)) return true;
    return QFileInfo(mapped).isDir();  // made meanwhile by someone else
  });
}

bool CKRUtility::GetSubDirs(QStringList& list, const QString& folder) {
  if (!IsDirExist(folder)) return false;
  const QString dir = WithoutTrailingSep(MapSharePath(folder));
  // A link to a folder is no sub-folder: whoever deletes the listed folders
  // would reach outside this one through it.
  const QStringList names =
      QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                          QDir::Name | QDir::IgnoreCase);
  list.clear();
  for (const QString& name : names) list.append(JoinPath(dir, name));
  return true;
}

bool CKRUtility::DeleteDir(const QString& folder, bool removeFolder, bool recurse) {
  if (folder.isEmpty()) return false;
  const QString dir = WithoutTrailingSep(MapSharePath(folder));
  if (dir.isEmpty()) return false;
  const QFileInfo dirInfo(dir);
  // A link in place of the folder is not followed: what it points at is no
  // part of the tree being deleted.
  if (dirInfo.isSymLink() || !dirInfo.isDir() || !dirInfo.isReadable()) return false;

  const QFileInfoList entries = QDir(dir).entryInfoList(
      QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
  QStringList subDirs;
  for (const QFileInfo& entry : entries) {
    // A link is an entry of its own, deleted as a link: a recursive delete
    // must never reach into what it points at.
    if (entry.isSymLink() || !entry.isDir()) {
      QFile::remove(entry.filePath());
    } else if (recurse) {
      subDirs.append(entry.filePath());
    }
  }
  for (const QString& sub : subDirs) {
    if (!DeleteDir(sub, removeFolder, recurse)) return false;
  }
  if (removeFolder) return QDir().rmdir(dir);
  return true;
}

bool CKRUtility::DeleteFileRetry(const QString& path) {
  if (path.isEmpty()) return false;
  const QString mapped = MapSharePath(path);
  if (mapped.isEmpty()) return false;
  for (int attempt = 1;; ++attempt) {
    if (QFile::remove(mapped)) return true;
    if (attempt >= kRetryAttempts) return false;
    mv::sleeper().sleepMs(kDeleteRetryPauseMs);
  }
}

bool CKRUtility::CopyFileRetry(const QString& source, const QString& target) {
  if (!IsFileExist(source)) return false;
  const QString from = MapSharePath(source);
  const QString to = MapSharePath(target);
  if (to.isEmpty()) return false;
  for (int attempt = 1;; ++attempt) {
    if (CopyOnce(from, to)) return true;
    if (attempt >= kRetryAttempts) return false;
    mv::sleeper().sleepMs(kCopyRetryPauseMs);
  }
}

bool CKRUtility::MoveFileRetry(const QString& source, const QString& target) {
  if (!IsFileExist(source)) return false;
  const QString from = MapSharePath(source);
  const QString to = MapSharePath(target);
  if (to.isEmpty()) return false;
  for (int attempt = 1;; ++attempt) {
    if (MoveOnce(from, to)) return true;
    if (attempt >= kRetryAttempts) return false;
    mv::sleeper().sleepMs(kCopyRetryPauseMs);
  }
}

bool CKRUtility::FindFiles(QStringList& list, const QString& folder, const QString& pattern) {
  QString dir = folder;
  if (!dir.isEmpty() && IsSep(dir.back())) dir.chop(1);
  QString name = pattern;
  if (!name.isEmpty() && IsSep(name.front())) name.remove(0, 1);
  return FindFilesByPattern(list, dir + QLatin1Char('/') + name);
}

bool CKRUtility::FindFilesByPattern(QStringList& list, const QString& wildcardPath) {
  const QString mapped = MapSharePath(wildcardPath);
  const qsizetype sep = LastSep(mapped);
  const QString pattern = mapped.mid(sep + 1);
  QString dir = sep < 0 ? QString() : mapped.left(sep);
  if (sep == 0) dir = QStringLiteral("/");
  if (!pattern.isEmpty()) {
    const QStringList names =
        QDir(dir.isEmpty() ? QStringLiteral(".") : dir)
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                       QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
      if (WildcardMatch(pattern, name)) list.append(JoinPath(dir, name));
    }
  }
  return !list.isEmpty();
}
