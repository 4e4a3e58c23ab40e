#include "housekeeping/folder_copy.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "platform/clock.h"
#include "platform/durable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace mv {
namespace {

constexpr char kContext[] = "FolderCopy";
// Suffix of the temporary file beside each target; never a sample file's or
// picture's name, so patterns of those never pick it up.
constexpr char kTempSuffix[] = ".mvcopy.tmp";
constexpr size_t kBufferSize = 256 * 1024;

bool isTempName(const std::string& name) {
  const size_t n = std::strlen(kTempSuffix);
  return name.size() > n && name.compare(name.size() - n, n, kTempSuffix) == 0;
}

QString sysError(const char* what, int err, const std::string& path) {
  return QStringLiteral("%1: %2 (%3)")
      .arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(err)), QFile::decodeName(path.c_str()));
}

// Seconds and nanoseconds as one comparable count.
long long nanos(const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

// The path as the program names it: a share path mapped, made absolute.
QString localPath(const QString& path) {
  const QString mapped = CKRUtility::MapSharePath(path);
  if (mapped.isEmpty()) return {};
  return QDir::cleanPath(QFileInfo(mapped).absoluteFilePath());
}

// The canonical form of a path whose tail may not exist yet: the existing
// part with its links resolved, the rest appended.
QString canonicalOf(const QString& path) {
  QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  QString rest;
  while (!QFileInfo::exists(existing)) {
    const qsizetype cut = existing.lastIndexOf(u'/');
    if (cut <= 0) return QDir::cleanPath(path);
    rest.prepend(existing.mid(cut));
    existing.truncate(cut);
  }
  QString canonical = QFileInfo(existing).canonicalFilePath();
  if (canonical.isEmpty()) canonical = existing;
  return QDir::cleanPath(canonical + rest);
}

bool isInside(const QString& path, const QString& folder) {
  if (folder == QLatin1String("/")) return true;
  return path.startsWith(folder + u'/');
}

class Copier {
 public:
  Copier(const FolderCopyOptions& options, FolderCopyResult& result)
      : options_(options), result_(result), ops_(fileOps()), buffer_(kBufferSize) {
    hasPattern_ = !options_.pattern.isEmpty() && options_.pattern != QLatin1String("*") &&
                  options_.pattern != QLatin1String("*.*");
  }

  void copyTree(const std::string& source, const std::string& target);
  void deleteExtras();
  void syncTarget(const std::string& target);
  // Copies one regular file whose source data is st.
  void copyFile(const std::string& source, const std::string& target, const struct stat& st);
  bool sameFile(const struct stat& s, const struct stat& t) const;
  bool olderThanTarget(const struct stat& s, const struct stat& t) const;
  void fail(const QString& error);
  void note(const QString& line);
  const QStringList& notes() const { return notes_; }

 private:
  bool matches(const std::string& name) const {
    return !hasPattern_ || CKRUtility::WildcardMatch(options_.pattern, QFile::decodeName(name.c_str()));
  }
  bool ensureFolder(const std::string& path);
  bool removeTree(const std::string& path);

  struct Extra {
    std::string path;
    bool folder;
  };
  const FolderCopyOptions& options_;
  FolderCopyResult& result_;
  FileOps& ops_;
  std::vector<char> buffer_;
  bool hasPattern_ = false;
  std::vector<Extra> extras_;
  QStringList notes_;
};

void Copier::fail(const QString& error) {
  ++result_.failed;
  if (result_.firstError.isEmpty()) result_.firstError = error;
  note(QStringLiteral("failed: ") + error);
}

void Copier::note(const QString& line) {
  // A run that fails everywhere must not flood the log.
  if (notes_.size() < 200) notes_ << line;
}

bool Copier::sameFile(const struct stat& s, const struct stat& t) const {
  if (s.st_size != t.st_size) return false;
  const long long tolerance = static_cast<long long>(std::max(options_.timeToleranceSec, 0)) * 1000000000LL;
  return std::llabs(nanos(s.st_mtim) - nanos(t.st_mtim)) <= tolerance;
}

bool Copier::olderThanTarget(const struct stat& s, const struct stat& t) const {
  const long long tolerance = static_cast<long long>(std::max(options_.timeToleranceSec, 0)) * 1000000000LL;
  return nanos(s.st_mtim) + tolerance < nanos(t.st_mtim);
}

bool Copier::ensureFolder(const std::string& path) {
  struct stat st {};
  if (ops_.lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    // A link or a file where a folder belongs: writing through a link could
    // reach anywhere, so the branch is not copied.
    fail(QStringLiteral("not a folder: ") + QFile::decodeName(path.c_str()));
    return false;
  }
  if (ops_.mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  fail(sysError("cannot create the folder", errno, path));
  return false;
}

void Copier::copyTree(const std::string& source, const std::string& target) {
  std::vector<DirEntry> sourceEntries;
  if (ops_.listDir(source.c_str(), sourceEntries) != 0) {
    fail(sysError("cannot read the folder", errno, source));
    return;
  }
  if (!ensureFolder(target)) return;
  std::vector<DirEntry> targetEntries;
  if (ops_.listDir(target.c_str(), targetEntries) != 0) {
    fail(sysError("cannot read the folder", errno, target));
    return;
  }
  std::unordered_map<std::string, const struct stat*> inTarget;
  inTarget.reserve(targetEntries.size());
  for (const DirEntry& e : targetEntries) inTarget.emplace(e.name, &e.st);

  std::sort(sourceEntries.begin(), sourceEntries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  std::unordered_map<std::string, bool> inSource;
  inSource.reserve(sourceEntries.size());
  std::vector<const DirEntry*> subFolders;
  for (const DirEntry& e : sourceEntries) {
    if (isTempName(e.name)) continue;  // another copy's unfinished file
    inSource.emplace(e.name, true);
    const std::string from = source + '/' + e.name;
    const std::string to = target + '/' + e.name;
    const mode_t type = e.st.st_mode & S_IFMT;
    if (type == S_IFLNK || (type != S_IFDIR && type != S_IFREG)) {
      ++result_.skipped;
      note(QStringLiteral("%1 skipped: %2")
               .arg(type == S_IFLNK ? QStringLiteral("symbolic link") : QStringLiteral("special file"),
                    QFile::decodeName(from.c_str())));
      continue;
    }
    const auto found = inTarget.find(e.name);
    const struct stat* existing = found == inTarget.end() ? nullptr : found->second;
    if (type == S_IFDIR) {
      if (options_.topLevelOnly) continue;
      subFolders.push_back(&e);
      continue;
    }
    if (!matches(e.name)) continue;
    if (existing != nullptr && S_ISDIR(existing->st_mode)) {
      fail(QStringLiteral("a folder is in the way of ") + QFile::decodeName(to.c_str()));
      continue;
    }
    if (existing != nullptr && S_ISREG(existing->st_mode) &&
        (sameFile(e.st, *existing) || (options_.newerOnly && olderThanTarget(e.st, *existing)))) {
      ++result_.skipped;
      continue;
    }
    copyFile(from, to, e.st);
  }

  if (options_.mirror) {
    for (const DirEntry& e : targetEntries) {
      if (inSource.count(e.name) != 0) continue;
      const bool folder = S_ISDIR(e.st.st_mode);
      // Folders are not matched by a pattern, so a filtered mirror keeps them.
      if (folder && (options_.topLevelOnly || hasPattern_)) continue;
      if (!folder && !isTempName(e.name) && !matches(e.name)) continue;
      extras_.push_back({target + '/' + e.name, folder});
    }
  }
  for (const DirEntry* e : subFolders) copyTree(source + '/' + e->name, target + '/' + e->name);
}

void Copier::copyFile(const std::string& source, const std::string& target, const struct stat& listed) {
  const std::string temp = target + kTempSuffix;
  const int in = ops_.open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (in < 0) {
    fail(sysError("cannot open", errno, source));
    return;
  }
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) st = listed;
  const mode_t mode = options_.fileMode >= 0 ? static_cast<mode_t>(options_.fileMode) : (st.st_mode & 07777);
  int out = ops_.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (out < 0 && errno == EEXIST) {
    // Left behind by a copy that was cut short.
    ops_.unlink(temp.c_str());
    out = ops_.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  }
  if (out < 0) {
    const int err = errno;
    ops_.close(in);
    fail(sysError("cannot create", err, temp));
    return;
  }
  ::fchmod(out, mode);  // the umask must not change the kept bits

  auto abandon = [&](const char* what, int err) {
    ops_.close(out);
    ops_.close(in);
    ops_.unlink(temp.c_str());
    fail(sysError(what, err, target));
  };
  long long copied = 0;
  for (;;) {
    const ssize_t n = ops_.read(in, buffer_.data(), buffer_.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("read failed", errno);
    }
    if (n == 0) break;
    const char* p = buffer_.data();
    size_t left = static_cast<size_t>(n);
    while (left > 0) {
      const ssize_t w = ops_.write(out, p, left);
      if (w < 0) {
        if (errno == EINTR) continue;
        return abandon("write failed", errno);
      }
      if (w == 0) return abandon("write failed", EIO);
      p += w;
      left -= static_cast<size_t>(w);
    }
    copied += n;
  }
  if (options_.syncFiles && ops_.fsync(out) != 0) return abandon("fsync failed", errno);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (ops_.futimens(out, times) != 0) return abandon("cannot set the file times", errno);
  if (ops_.close(out) != 0) {
    const int err = errno;
    ops_.close(in);
    ops_.unlink(temp.c_str());
    fail(sysError("close failed", err, target));
    return;
  }
  ops_.close(in);
  if (ops_.rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ops_.unlink(temp.c_str());
    fail(sysError("rename failed", err, target));
    return;
  }
  ++result_.copied;
  result_.bytes += copied;
}

bool Copier::removeTree(const std::string& path) {
  std::vector<DirEntry> entries;
  if (ops_.listDir(path.c_str(), entries) != 0) {
    fail(sysError("cannot read the folder", errno, path));
    return false;
  }
  bool ok = true;
  for (const DirEntry& e : entries) {
    const std::string child = path + '/' + e.name;
    if (S_ISDIR(e.st.st_mode)) {
      ok = removeTree(child) && ok;
    } else if (ops_.unlink(child.c_str()) == 0) {
      ++result_.deleted;
    } else {
      fail(sysError("cannot delete", errno, child));
      ok = false;
    }
  }
  if (!ok) return false;
  if (ops_.rmdir(path.c_str()) != 0) {
    fail(sysError("cannot delete the folder", errno, path));
    return false;
  }
  ++result_.deleted;
  return true;
}

void Copier::syncTarget(const std::string& target) {
  if (result_.copied == 0) return;
  const int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::syncfs(fd) != 0) fail(sysError("cannot sync the copies", errno, target));
  ::close(fd);
}

void Copier::deleteExtras() {
  if (extras_.empty()) return;
  if (result_.failed > 0) {
    result_.extrasKept = true;
    note(QStringLiteral("%1 extra entries kept: a copy failed").arg(extras_.size()));
    return;
  }
  for (const Extra& extra : extras_) {
    if (extra.folder) {
      removeTree(extra.path);
    } else if (ops_.unlink(extra.path.c_str()) == 0) {
      ++result_.deleted;
    } else {
      fail(sysError("cannot delete", errno, extra.path));
    }
  }
}

QString modeText(const FolderCopyOptions& o) {
  QStringList parts;
  parts << (o.mirror ? QStringLiteral("mirror") : QStringLiteral("copy"));
  if (o.newerOnly) parts << QStringLiteral("newer only");
  if (o.topLevelOnly) parts << QStringLiteral("top level");
  if (!o.pattern.isEmpty()) parts << o.pattern;
  return parts.join(QStringLiteral(", "));
}

void report(const FolderCopyOptions& options, const QString& source, const QString& target,
            const FolderCopyResult& result, const QStringList& notes) {
  QString line = QStringLiteral("%1 -> %2 (%3): %4").arg(source, target, modeText(options), result.summary());
  if (result.sourceMissing) line += QStringLiteral(", the source folder does not exist");
  if (result.extrasKept) line += QStringLiteral(", extra entries kept");
  if (!result.ok()) CKRLogManager::Write(KR_LOG_ERROR, QString::fromLatin1(kContext), line);
  for (const QString& n : notes) {
    if (n.startsWith(QLatin1String("symbolic link")) || n.startsWith(QLatin1String("special file"))) {
      CKRLogManager::Write(KR_LOG_WARNING, QString::fromLatin1(kContext), n);
    }
  }
  if (options.logFile.isEmpty()) return;
  QString text;
  for (const QString& n : notes) text += QStringLiteral("  ") + n + u'\n';
  AppendDayLog(options.logFile, text.isEmpty() ? line : line + u'\n' + text.chopped(1));
}

}  // namespace

void FolderCopyResult::add(const FolderCopyResult& other) {
  copied += other.copied;
  skipped += other.skipped;
  deleted += other.deleted;
  failed += other.failed;
  bytes += other.bytes;
  refused = refused || other.refused;
  extrasKept = extrasKept || other.extrasKept;
  if (firstError.isEmpty()) firstError = other.firstError;
}

QString FolderCopyResult::summary() const {
  QString text = QStringLiteral("copied %1, skipped %2, deleted %3, failed %4").arg(copied).arg(skipped).arg(deleted).arg(failed);
  if (!firstError.isEmpty()) text += QStringLiteral("; first error: ") + firstError;
  return text;
}

QString CheckMirrorTarget(const QString& source, const QString& target, const FolderCopyOptions& options) {
  const QString local = localPath(target);
  if (local.isEmpty()) return QStringLiteral("mirror refused: no usable target folder (%1)").arg(target);
  const QString t = canonicalOf(local);
  if (t == QLatin1String("/")) return QStringLiteral("mirror refused: the target is the root folder");
  if (t == canonicalOf(QDir::homePath())) return QStringLiteral("mirror refused: the target is the home folder %1").arg(t);
  const QString root = canonicalOf(options.protectedRoot.isEmpty() ? CKRUtility::GetRootDir() : options.protectedRoot);
  if (t == root || isInside(root, t)) {
    return QStringLiteral("mirror refused: %1 is the data root or one of its parents").arg(t);
  }
  const QString s = canonicalOf(localPath(source));
  if (t == s || isInside(t, s) || isInside(s, t)) {
    return QStringLiteral("mirror refused: the target %1 overlaps the source %2").arg(t, s);
  }
  if (!options.markerRoot.isEmpty()) {
    const QString marker = canonicalOf(localPath(options.markerRoot));
    if (!isInside(t, marker)) return QStringLiteral("mirror refused: %1 is outside %2").arg(t, marker);
    if (!QFileInfo(marker + QStringLiteral("/Miravel.ini")).isFile()) {
      return QStringLiteral("mirror refused: %1 holds no Miravel.ini").arg(marker);
    }
  }
  return {};
}

FolderCopyResult CopyFolder(const QString& source, const QString& target, const FolderCopyOptions& options) {
  FolderCopyResult result;
  const QString from = localPath(source);
  const QString to = localPath(target);
  if (from.isEmpty() || to.isEmpty()) {
    result.failed = 1;
    result.firstError = QStringLiteral("no usable folder: %1 -> %2").arg(source, target);
    report(options, source, target, result, {});
    return result;
  }
  if (options.mirror) {
    const QString why = CheckMirrorTarget(from, to, options);
    if (!why.isEmpty()) {
      result.refused = true;
      result.failed = 1;
      result.firstError = why;
      report(options, from, to, result, {});
      return result;
    }
  }
  struct stat st {};
  const QByteArray fromBytes = QFile::encodeName(from);
  if (fileOps().lstat(fromBytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // Nothing to copy, and above all nothing a mirror could delete for it.
    result.sourceMissing = true;
    report(options, from, to, result, {});
    return result;
  }
  Copier copier(options, result);
  // The target's parents are made as the program's own folders.
  QDir().mkpath(QFileInfo(to).absolutePath());
  const std::string toPath = QFile::encodeName(to).toStdString();
  copier.copyTree(fromBytes.toStdString(), toPath);
  if (options.syncAtEnd) copier.syncTarget(toPath);
  if (options.mirror) copier.deleteExtras();
  report(options, from, to, result, copier.notes());
  return result;
}

FolderCopyResult CopyOneFile(const QString& source, const QString& target, const FolderCopyOptions& options) {
  FolderCopyResult result;
  const QString from = localPath(source);
  const QString to = localPath(target);
  Copier copier(options, result);
  struct stat st {};
  const std::string fromPath = QFile::encodeName(from).toStdString();
  const std::string toPath = QFile::encodeName(to).toStdString();
  if (from.isEmpty() || to.isEmpty() || fileOps().lstat(fromPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    copier.fail(QStringLiteral("no such file: ") + source);
    report(options, source, target, result, copier.notes());
    return result;
  }
  QDir().mkpath(QFileInfo(to).absolutePath());
  struct stat existing {};
  if (fileOps().lstat(toPath.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      (copier.sameFile(st, existing) || (options.newerOnly && copier.olderThanTarget(st, existing)))) {
    ++result.skipped;
  } else {
    copier.copyFile(fromPath, toPath, st);
    if (options.syncAtEnd && result.copied > 0) {
      // One file: its own sync is cheaper than the file system's.
      const int fd = ::open(toPath.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
      }
    }
  }
  if (!options.logFile.isEmpty() || !result.ok()) report(options, from, to, result, copier.notes());
  return result;
}

QString DayLogPath(const QString& logFolder) {
  return logFolder + u'/' + clock().now().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

void PruneDayLogs(const QString& logFolder, int maxLogs) {
  if (maxLogs < 1) return;
  QStringList logs;
  const QStringList names = QDir(logFolder).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
  for (const QString& name : names) {
    bool digits = name.size() == 12;
    for (int i = 0; digits && i < 8; ++i) digits = name[i].isDigit() && name[i].unicode() < 128;
    if (digits) logs << name;
  }
  const qsizetype excess = logs.size() - maxLogs + 1;
  for (qsizetype i = 0; i < excess; ++i) QFile::remove(logFolder + u'/' + logs[i]);
}

void AppendDayLog(const QString& logFile, const QString& text) {
  QDir().mkpath(QFileInfo(logFile).absolutePath());
  QFile file(logFile);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
    CKRLogManager::Write(KR_LOG_ERROR, QString::fromLatin1(kContext), QStringLiteral("cannot write ") + logFile);
    return;
  }
  const QString stamp = clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  file.write((stamp + u' ' + text + u'\n').toUtf8());
}

}  // namespace mv
