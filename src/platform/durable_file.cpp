#include "platform/durable_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace mv {

int FileOps::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t FileOps::write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int FileOps::fsync(int fd) { return ::fsync(fd); }
int FileOps::close(int fd) { return ::close(fd); }
int FileOps::rename(const char* from, const char* to) { return ::rename(from, to); }
int FileOps::unlink(const char* path) { return ::unlink(path); }
ssize_t FileOps::read(int fd, void* data, size_t size) { return ::read(fd, data, size); }
int FileOps::mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int FileOps::rmdir(const char* path) { return ::rmdir(path); }
int FileOps::futimens(int fd, const struct timespec times[2]) { return ::futimens(fd, times); }
int FileOps::lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int FileOps::statx(const char* path, int flags, unsigned int mask, struct statx* out) {
  return ::statx(AT_FDCWD, path, flags, mask, out);
}

ssize_t FileOps::copyFileRange(int in, int out, size_t size) {
  return ::copy_file_range(in, nullptr, out, nullptr, size, 0);
}

int FileOps::listDir(const char* path, std::vector<DirEntry>& entries) {
  entries.clear();
  DIR* dir = ::opendir(path);
  if (dir == nullptr) return -1;
  const int dfd = ::dirfd(dir);
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    DirEntry entry;
    entry.name = e->d_name;
    // Relative to the open folder: one lookup per entry, no path walk.
    if (::fstatat(dfd, e->d_name, &entry.st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed meanwhile
      const int err = errno;
      ::closedir(dir);
      errno = err;
      return -1;
    }
    entries.push_back(std::move(entry));
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) {
    errno = err;
    return -1;
  }
  return 0;
}

int FileOps::renameNoReplace(const char* from, const char* to) {
#ifdef SYS_renameat2
  const long r = ::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  if (r == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  // File systems without renameat2 flags: a hard link fails on an existing
  // target just the same, and the temporary name is dropped afterwards.
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}

void FaultyFileOps::failNth(Op op, int nth, int err, const QString& pathPart) {
  std::lock_guard<std::mutex> lock(mutex_);
  op_ = op;
  left_ = nth;
  err_ = err;
  part_ = QFile::encodeName(pathPart);
  struck_ = false;
}

bool FaultyFileOps::struck() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return struck_;
}

bool FaultyFileOps::matches(const char* path) const {
  return part_.isEmpty() || QByteArrayView(path).contains(part_);
}

bool FaultyFileOps::matchesFd(int fd) const { return part_.isEmpty() || fds_.count(fd) > 0; }

bool FaultyFileOps::strikes(Op op, bool matching) {
  if (op != op_ || left_ < 1 || !matching) return false;
  if (--left_ > 0) return false;
  struck_ = true;
  errno = err_;
  return true;
}

int FaultyFileOps::open(const char* path, int flags, mode_t mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (strikes(Open, matches(path))) return -1;
  const int fd = FileOps::open(path, flags, mode);
  if (fd >= 0 && !part_.isEmpty() && matches(path)) fds_.insert(fd);
  return fd;
}

ssize_t FaultyFileOps::write(int fd, const void* data, size_t size) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (strikes(Write, matchesFd(fd))) return -1;
  }
  return FileOps::write(fd, data, size);
}

int FaultyFileOps::fsync(int fd) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (strikes(Fsync, matchesFd(fd))) return -1;
  }
  return FileOps::fsync(fd);
}

int FaultyFileOps::close(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool matching = matchesFd(fd);
  fds_.erase(fd);
  if (strikes(Close, matching)) {
    FileOps::close(fd);  // a failed close still releases the descriptor
    errno = err_;
    return -1;
  }
  return FileOps::close(fd);
}

int FaultyFileOps::rename(const char* from, const char* to) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (strikes(Rename, matches(from) || matches(to))) return -1;
  }
  return FileOps::rename(from, to);
}

int FaultyFileOps::renameNoReplace(const char* from, const char* to) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (strikes(Rename, matches(from) || matches(to))) return -1;
  }
  return FileOps::renameNoReplace(from, to);
}

int FaultyFileOps::unlink(const char* path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (strikes(Unlink, matches(path))) return -1;
  }
  return FileOps::unlink(path);
}

namespace {

FileOps g_realOps;
FileOps* g_ops = &g_realOps;

QString describe(const char* step, int err, const QString& path) {
  return QStringLiteral("%1: %2 (%3)").arg(QString::fromLatin1(step), QString::fromLocal8Bit(std::strerror(err)), path);
}

}  // namespace

FileOps& fileOps() { return *g_ops; }
void setFileOps(FileOps* ops) { g_ops = ops ? ops : &g_realOps; }

namespace {

bool syncParentFolderWith(FileOps& ops, const QString& path) {
  const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
  const int dfd = ops.open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dfd < 0) return false;
  const bool ok = ops.fsync(dfd) == 0;
  ops.close(dfd);
  return ok;
}

}  // namespace

bool syncParentFolder(const QString& path) { return syncParentFolderWith(g_realOps, path); }

bool removeFileDurably(const QString& path, QString* error) {
  FileOps& ops = fileOps();
  if (ops.unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
    if (error) *error = describe("cannot remove the file", errno, path);
    return false;
  }
  // Also when it was gone: a removal whose sync a kill cut short is made
  // durable now.
  if (!syncParentFolderWith(ops, path)) {
    if (error) *error = describe("cannot sync the folder", errno, path);
    return false;
  }
  return true;
}

namespace {

// Writes all of bytes to fd; false with errno set.
bool writeAll(FileOps& ops, int fd, const QByteArray& bytes) {
  const char* p = bytes.constData();
  size_t left = static_cast<size_t>(bytes.size());
  while (left > 0) {
    const ssize_t n = ops.write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool appendFileDurably(const QString& path, const QByteArray& bytes, QString* error, int* errnoOut) {
  FileOps& ops = fileOps();
  const QByteArray name = QFile::encodeName(path);
  auto fail = [&](const char* step, int err) {
    if (error) *error = describe(step, err, path);
    if (errnoOut) *errnoOut = err;
    return false;
  };
  struct stat st {};
  const bool isNew = ::stat(name.constData(), &st) != 0;
  const int fd = ops.open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail("cannot open the file", errno);
  if (!writeAll(ops, fd, bytes)) {
    const int err = errno;
    ops.close(fd);
    return fail("write failed", err);
  }
  if (ops.fsync(fd) != 0) {
    const int err = errno;
    ops.close(fd);
    return fail("fsync failed", err);
  }
  if (ops.close(fd) != 0) return fail("close failed", errno);
  if (isNew) syncParentFolder(path);
  return true;
}

namespace {

void setFailure(const char* step, int err, const QString& path, QString* error, int* errnoOut) {
  if (error) *error = describe(step, err, path);
  if (errnoOut) *errnoOut = err;
}

}  // namespace

namespace {

// A live writer holds a lock of the system on its temporary file (an open
// file description lock on the whole file) from its creation to its rename
// or removal, so that a temporary file whose lock is free is known to be a
// leftover of a writer that is gone (killed after its sync, say) and can be
// replaced at once, while a live writer's is left alone however old it is.
// The writer's is a read lock: it keeps out the write lock another writer
// asks for to take a leftover, yet holds off no reader of the file once it
// is renamed in (on a share whose locks bind reads too, a POS reading a
// record the moment it appears). 0, or the errno that refused the lock
// (EAGAIN or EACCES: held elsewhere).
int lockTempFile(int fd, short type) {
  struct flock whole {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

bool heldElsewhere(int err) { return err == EAGAIN || err == EACCES; }

// Whether fd is the file at path.
bool isFileAt(int fd, const QByteArray& path) {
  struct stat opened {}, named {};
  return ::fstat(fd, &opened) == 0 && ::stat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

void closeLock(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

enum class Leftover { Gone, Removed, Live };

// A temporary file that was there when this writer came to create its own.
// Removed when its writer is gone: its lock is free (taken here while it is
// removed, so that no other writer removes it too), or, where the file
// system has no such locks or the file cannot be opened to lock, when it is
// older than a minute. Gone: it went meanwhile (renamed in, removed).
Leftover removeLeftoverTemp(FileOps& ops, const QByteArray& temp, bool takeOver) {
  if (takeOver) return ops.unlink(temp.constData()) == 0 || errno == ENOENT ? Leftover::Removed : Leftover::Live;
  int fd = ::open(temp.constData(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return Leftover::Gone;
  const int err = fd >= 0 ? lockTempFile(fd, F_WRLCK) : errno;
  if (err == 0) {
    if (!isFileAt(fd, temp)) {
      closeLock(fd);
      return Leftover::Gone;
    }
    const bool removed = ops.unlink(temp.constData()) == 0 || errno == ENOENT;
    closeLock(fd);
    return removed ? Leftover::Removed : Leftover::Live;
  }
  closeLock(fd);
  if (heldElsewhere(err)) return Leftover::Live;
  struct stat st {};
  if (::stat(temp.constData(), &st) != 0) return Leftover::Gone;
  if (::time(nullptr) - st.st_mtime <= 60) return Leftover::Live;
  return ops.unlink(temp.constData()) == 0 || errno == ENOENT ? Leftover::Removed : Leftover::Live;
}

// Creates the temporary file (O_EXCL, so that a live one of a concurrent
// writer makes this write fail instead of mixing bytes) and locks it;
// *lockFd keeps the lock (-1 on a file system without such locks). -1 with
// errno when it cannot be had.
int createTempFile(FileOps& ops, const QByteArray& temp, mode_t mode, bool takeOver, int* lockFd) {
  *lockFd = -1;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Opened for reading too, for the read lock.
    const int fd = ops.open(temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno != EEXIST) return -1;
      if (removeLeftoverTemp(ops, temp, takeOver) == Leftover::Live) break;
      continue;
    }
    const int err = lockTempFile(fd, F_RDLCK);
    // A file system without such locks: written unlocked.
    if (err != 0 && !heldElsewhere(err)) return fd;
    if (err == 0 && isFileAt(fd, temp)) {
      // The lock lives as long as its open file description: a descriptor
      // of its own keeps it after the file is written and closed.
      *lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (*lockFd >= 0) return fd;
      const int dupErr = errno;
      ops.close(fd);
      ops.unlink(temp.constData());
      errno = dupErr;
      return -1;
    }
    // Another writer took the new file for a leftover before it was locked:
    // whatever is at the name now is that writer's.
    ops.close(fd);
    break;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

DurableWrite::~DurableWrite() {
  discard();
  closeLock(lockFd_);
}

DurableWrite::DurableWrite(DurableWrite&& other) noexcept
    : path_(std::move(other.path_)), tempPath_(std::move(other.tempPath_)), replace_(other.replace_),
      pending_(std::exchange(other.pending_, false)), lockFd_(std::exchange(other.lockFd_, -1)) {}

DurableWrite& DurableWrite::operator=(DurableWrite&& other) noexcept {
  if (this != &other) {
    discard();
    closeLock(lockFd_);
    path_ = std::move(other.path_);
    tempPath_ = std::move(other.tempPath_);
    replace_ = other.replace_;
    pending_ = std::exchange(other.pending_, false);
    lockFd_ = std::exchange(other.lockFd_, -1);
  }
  return *this;
}

void DurableWrite::discard() {
  if (!pending_) return;
  pending_ = false;
  // Removed before its lock goes: a writer that takes the free file for a
  // leftover then finds none.
  fileOps().unlink(QFile::encodeName(tempPath_).constData());
  closeLock(lockFd_);
}

void DurableWrite::release() {
  pending_ = false;
  closeLock(lockFd_);
}

bool DurableWrite::prepare(const QString& path, const QByteArray& bytes, const DurableWriteOptions& options,
                           QString* error, int* errnoOut) {
  discard();
  closeLock(lockFd_);
  FileOps& ops = fileOps();
  const QByteArray target = QFile::encodeName(path);
  const QString tempPath = options.tempName.isEmpty()
                               ? path + options.tempSuffix
                               : QFileInfo(path).absolutePath() + u'/' + options.tempName;
  const QByteArray temp = QFile::encodeName(tempPath);
  auto fail = [&](const char* step, int err) {
    setFailure(step, err, path, error, errnoOut);
    return false;
  };

  // The temporary file must lie beside the target: rename stays in one folder.
  if (options.tempName.contains(u'/') || options.tempName == QLatin1String("..")) {
    return fail("the temporary name is not a plain file name", EINVAL);
  }

  mode_t mode = options.createMode;
  struct stat st {};
  if (::stat(target.constData(), &st) == 0) {
    if (options.replace == DurableReplace::NoReplace) return fail("the file exists", EEXIST);
    mode = st.st_mode & 07777;
  }

  int lockFd = -1;
  const int fd = createTempFile(ops, temp, mode, options.takeOverLeftoverTemp, &lockFd);
  if (fd < 0) return fail("cannot create the temporary file", errno);
  ::fchmod(fd, mode);  // the umask must not narrow or widen the kept mode

  auto abandon = [&](const char* step, int err) {
    ops.close(fd);
    ops.unlink(temp.constData());
    closeLock(lockFd);
    return fail(step, err);
  };
  if (!writeAll(ops, fd, bytes)) return abandon("write failed", errno);
  if (ops.fsync(fd) != 0) return abandon("fsync failed", errno);
  if (ops.close(fd) != 0) {
    const int err = errno;
    ops.unlink(temp.constData());
    closeLock(lockFd);
    return fail("close failed", err);
  }
  path_ = path;
  tempPath_ = tempPath;
  replace_ = options.replace;
  pending_ = true;
  lockFd_ = lockFd;
  return true;
}

bool DurableWrite::commit(QString* error, int* errnoOut) {
  if (!pending_) {
    setFailure("nothing prepared", EINVAL, path_, error, errnoOut);
    return false;
  }
  FileOps& ops = fileOps();
  const QByteArray target = QFile::encodeName(path_);
  const QByteArray temp = QFile::encodeName(tempPath_);
  const int renamed = replace_ == DurableReplace::Replace ? ops.rename(temp.constData(), target.constData())
                                                          : ops.renameNoReplace(temp.constData(), target.constData());
  pending_ = false;
  if (renamed != 0) {
    const int err = errno;
    ops.unlink(temp.constData());
    closeLock(lockFd_);
    setFailure(err == EEXIST ? "the file exists" : "rename failed", err, path_, error, errnoOut);
    return false;
  }
  // Kept up to the rename: until then the file at the temporary name is
  // this writer's.
  closeLock(lockFd_);
  // The data is durable already; this makes the name durable too.
  syncParentFolder(path_);
  return true;
}

bool writeFileDurably(const QString& path, const QByteArray& bytes, const DurableWriteOptions& options, QString* error,
                      int* errnoOut) {
  DurableWrite write;
  return write.prepare(path, bytes, options, error, errnoOut) && write.commit(error, errnoOut);
}

}  // namespace mv
