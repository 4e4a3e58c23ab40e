#include "model/sample_file_lock.h"

#include "foundation/log_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mv {
namespace {

std::mutex g_registryMutex;
// Entries whose lock nobody holds any more are dropped as the map is used.
std::map<QString, std::weak_ptr<std::mutex>> g_registry;

std::shared_ptr<std::mutex> lockFor(const QString& key) {
  std::lock_guard<std::mutex> guard(g_registryMutex);
  auto it = g_registry.find(key);
  if (it != g_registry.end()) {
    if (auto existing = it->second.lock()) return existing;
  }
  if (g_registry.size() > 256) {
    for (auto i = g_registry.begin(); i != g_registry.end();) {
      i = i->second.expired() ? g_registry.erase(i) : std::next(i);
    }
  }
  auto created = std::make_shared<std::mutex>();
  g_registry[key] = created;
  return created;
}

const QString kProgramLockContext = QStringLiteral("SampleFileProgramLock");
// Another program holds the lock from a check to a rename, or for one
// region's append: a moment, seconds at most. Far longer means it hangs.
constexpr std::chrono::milliseconds kProgramLockWait = std::chrono::seconds(10);
std::atomic<long long> g_waitForTestMs{0};

// Locks the whole file of fd (however long it grows), for writing or, on a
// file opened for reading only, for reading, waiting until deadline at most.
// 0, or the errno that stopped it (EAGAIN: still held at the deadline).
int lockWholeFile(int fd, short type, std::chrono::steady_clock::time_point deadline) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &region) == 0) return 0;
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EACCES) return err;
    if (std::chrono::steady_clock::now() >= deadline) return EAGAIN;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Whether fd is the file at path.
bool isFileAt(int fd, const QByteArray& path) {
  struct stat opened {}, named {};
  return ::fstat(fd, &opened) == 0 && ::stat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

int openRetrying(const QByteArray& name, int flags) {
  int fd = -1;
  do {
    fd = ::open(name.constData(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The file at path opened to be locked: for writing, or for reading where
// this program may not write it (another user's file that a rewrite may
// still replace, its folder being writable): a read lock holds off the
// appenders' write locks all the same. -1 with errno when neither opens.
int openToLock(const QByteArray& name, SampleFileProgramLock::Missing missing, short* type) {
  const int create = missing == SampleFileProgramLock::Missing::Create ? O_CREAT : 0;
  *type = F_WRLCK;
  const int fd = openRetrying(name, O_RDWR | O_CLOEXEC | create);
  if (fd >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS)) return fd;
  *type = F_RDLCK;
  return openRetrying(name, O_RDONLY | O_CLOEXEC);
}

}  // namespace

QString SampleFileLock::KeyOf(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

SampleFileLock::SampleFileLock(const QString& path) : mutex_(lockFor(KeyOf(path))) { mutex_->lock(); }

SampleFileLock::~SampleFileLock() { mutex_->unlock(); }

void SampleFileProgramLock::SetWaitForTest(std::chrono::milliseconds wait) { g_waitForTestMs = wait.count(); }

std::chrono::milliseconds SampleFileProgramLock::Wait() {
  const long long ms = g_waitForTestMs.load();
  return ms > 0 ? std::chrono::milliseconds(ms) : kProgramLockWait;
}

SampleFileProgramLock::SampleFileProgramLock(const QString& path, Missing missing) {
  const QByteArray name = QFile::encodeName(path);
  const auto wait = Wait();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    short type = F_WRLCK;
    const int fd = openToLock(name, missing, &type);
    // No file (nothing to lock), or one this program can open in no way.
    if (fd < 0) {
      outcome_ = errno == ENOENT ? Outcome::NoFile : Outcome::NotOpened;
      return;
    }
    if (const int err = lockWholeFile(fd, type, deadline); err != 0) {
      ::close(fd);
      outcome_ = err == EAGAIN ? Outcome::Busy : Outcome::Unlockable;
      CKRLogManager::Write(KR_LOG_ERROR, kProgramLockContext,
                           err == EAGAIN ? QStringLiteral("%1 stayed locked by another program for %2 ms; not locked")
                                               .arg(path)
                                               .arg(wait.count())
                                         : QStringLiteral("%1 cannot be locked (%2); written without the lock")
                                               .arg(path, QString::fromLocal8Bit(std::strerror(err))));
      return;
    }
    if (isFileAt(fd, name)) {
      fd_ = fd;
      outcome_ = Outcome::Held;
      return;
    }
    // Replaced or removed while the lock was waited for: that file's lock is
    // given back, and what is at path now is the file to lock, for as long
    // as the wait lasts (a file replaced at every grant is waited for too).
    ::close(fd);
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  outcome_ = Outcome::Busy;
  CKRLogManager::Write(KR_LOG_ERROR, kProgramLockContext,
                       QStringLiteral("%1 kept being replaced for %2 ms; not locked").arg(path).arg(wait.count()));
}

// Closing the only descriptor of the open file description releases its lock.
SampleFileProgramLock::~SampleFileProgramLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace mv
