#include "model/sample_file_lock.h"

#include "model/sample_writer_test_support.h"
#include "model/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Lock = mv::SampleFileProgramLock;

// Another program's lock on a file: an open file description of its own,
// locked without waiting (the system's locks of two descriptions exclude each
// other as those of two programs do).
class ForeignLock {
 public:
  ~ForeignLock() { Release(); }
  // False when the file cannot be opened or is locked elsewhere.
  bool TryLock(const QString& path) {
    Release();
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd_, F_OFD_SETLK, &whole) == 0) return true;
    Release();
    return false;
  }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool lockable(const QString& path) { return ForeignLock().TryLock(path); }

// How many descriptors of this process are open on the file at target.
int descriptorsOn(const QString& target) {
  int n = 0;
  for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
    if (QFile::symLinkTarget("/proc/self/fd/" + fd) == target) ++n;
  }
  return n;
}

// A lock asked for on another thread; it waits there until it is granted.
class WaitingLock {
 public:
  WaitingLock(const QString& path, Lock::Missing missing)
      : thread_([this, path, missing] {
          lock_ = std::make_unique<Lock>(path, missing);
          done_ = true;
        }) {}
  ~WaitingLock() {
    if (thread_.joinable()) thread_.join();
  }
  bool done() const { return done_; }
  const Lock& Granted() {
    thread_.join();
    return *lock_;
  }

 private:
  std::unique_ptr<Lock> lock_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Until the waiting lock has its own descriptor on the file (the holder has
// the other one).
void untilWaiting(const QString& target) {
  // The bound only ends a test whose lock never comes (a busy machine may
  // take long to schedule the waiting thread).
  for (int i = 0; i < 30000 && descriptorsOn(target) < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GE(descriptorsOn(target), 2) << "the lock never opened the file";
}

// The kind of lock another description holds on the file at path, as a
// write lock asked for would meet it: F_UNLCK when there is none, -1 when
// the file cannot be opened.
int lockSeenOn(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const int rc = ::fcntl(fd, F_OFD_GETLK, &probe);
  ::close(fd);
  return rc == 0 ? probe.l_type : -1;
}

// A lock on path taken in a process of its own, as the user "nobody" when
// this one is root (so that the file's permission bits count), held until
// the object goes.
class LockInAnotherUsersProcess {
 public:
  explicit LockInAnotherUsersProcess(const QString& path) {
    if (::pipe(report_) != 0 || ::pipe(go_) != 0) return;
    pid_ = ::fork();
    if (pid_ != 0) {
      ::close(go_[0]);
      ::close(report_[1]);
      return;
    }
    // Only the test's ends stay open here, so the go pipe ends when it closes it.
    ::close(go_[1]);
    ::close(report_[0]);
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(2);
    {
      const Lock lock(path);
      const char outcome = static_cast<char>('0' + static_cast<int>(lock.outcome()));
      char c = 0;
      if (::write(report_[1], &outcome, 1) != 1 || ::read(go_[0], &c, 1) < 0) _exit(3);
    }
    _exit(0);
  }
  ~LockInAnotherUsersProcess() {
    if (pid_ <= 0) return;
    ::close(go_[1]);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(report_[0]);
  }
  // The outcome of its lock once it is taken; false when the process failed.
  bool Taken(Lock::Outcome& outcome) {
    char c = 0;
    if (pid_ <= 0 || ::read(report_[0], &c, 1) != 1) return false;
    outcome = static_cast<Lock::Outcome>(c - '0');
    return true;
  }

 private:
  int report_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// The lock keeps other programs out while it lives, and waits while another
// program holds the file.
TEST(SampleFileProgramLockTest, KeepsOtherProgramsOutWhileItLivesAndWaitsForTheirs) {
  QTemporaryDir dir;
  const QString path = dir.filePath("RecogItem_C1_20240302.csv");
  ASSERT_TRUE(mvtest::writeBytes(path, "rows"));
  {
    const Lock lock(path);
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(lock.outcome(), Lock::Outcome::Held);
    EXPECT_FALSE(lockable(path));
  }
  EXPECT_TRUE(lockable(path)) << "the lock was not given back";

  ForeignLock other;
  ASSERT_TRUE(other.TryLock(path));
  WaitingLock waiting(path, Lock::Missing::Skip);
  untilWaiting(QFileInfo(path).canonicalFilePath());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(waiting.done()) << "granted while another program held the file";
  other.Release();
  const Lock& granted = waiting.Granted();
  EXPECT_TRUE(granted.held());
  EXPECT_FALSE(lockable(path));
}

// Another program (a rewrite) renames a new file over the one the lock waits
// for, or removes it, and then lets go: the lock that was granted on the file
// that went is given back, and the file at path now is the one locked.
TEST(SampleFileProgramLockTest, AFileReplacedOrRemovedWhileWaitedForIsLockedWhereItIsNow) {
  struct Case {
    const char* name;
    bool replaced;  // else removed
    Lock::Missing missing;
    Lock::Outcome outcome;
    const char* content;  // of the file at path afterwards (nullptr: none)
  };
  const Case cases[] = {
      {"replaced", true, Lock::Missing::Skip, Lock::Outcome::Held, "new"},
      {"removed", false, Lock::Missing::Skip, Lock::Outcome::NoFile, nullptr},
      {"removed, then made again for an append", false, Lock::Missing::Create, Lock::Outcome::Held, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath("RecogItem_C1_20240302.csv");
    const QString kept = dir.filePath("the old file");
    ASSERT_TRUE(mvtest::writeBytes(path, "old"));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()), 0);
    const QString target = QFileInfo(path).canonicalFilePath();

    ForeignLock other;
    ASSERT_TRUE(other.TryLock(path));
    WaitingLock waiting(path, c.missing);
    untilWaiting(target);
    if (c.replaced) {
      ASSERT_TRUE(mvtest::writeBytes(dir.filePath("new"), "new"));
      ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("new")).constData(), QFile::encodeName(path).constData()), 0);
    } else {
      ASSERT_TRUE(QFile::remove(path));
    }
    other.Release();
    const Lock& granted = waiting.Granted();

    EXPECT_EQ(granted.outcome(), c.outcome);
    EXPECT_EQ(granted.held(), c.outcome == Lock::Outcome::Held);
    EXPECT_TRUE(lockable(kept)) << "the file that went is still locked";
    if (c.content == nullptr) {
      EXPECT_FALSE(QFileInfo::exists(path));
      continue;
    }
    EXPECT_EQ(mvtest::readBytes(path), QByteArray(c.content));
    EXPECT_FALSE(lockable(path)) << "the file at path is not the one locked";
  }
}

// Without a file nothing is locked unless an append asks for one; a file
// another program holds for the whole wait is left unlocked and busy.
TEST(SampleFileProgramLockTest, NoFileOrAFileHeldBeyondTheWait) {
  const mvtest::ProgramLockWait wait(std::chrono::milliseconds(150));
  QTemporaryDir dir;
  const QString path = dir.filePath("RecogItem_C1_20240302.csv");
  {
    const Lock skip(path);
    EXPECT_EQ(skip.outcome(), Lock::Outcome::NoFile);
    EXPECT_FALSE(skip.held());
    EXPECT_FALSE(skip.busy());
    EXPECT_FALSE(QFileInfo::exists(path));
  }
  {
    const Lock create(path, Lock::Missing::Create);
    EXPECT_EQ(create.outcome(), Lock::Outcome::Held);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(lockable(path));
  }
  ForeignLock other;
  ASSERT_TRUE(other.TryLock(path));
  const auto start = std::chrono::steady_clock::now();
  const Lock busy(path, Lock::Missing::Create);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_EQ(busy.outcome(), Lock::Outcome::Busy);
  EXPECT_TRUE(busy.busy());
  EXPECT_FALSE(busy.held());
}

// A day file this program may read but not write (another user's, 0644, in
// a folder it may write: a rewrite still replaces it) is locked for reading,
// which an appender's write lock meets as it would a write lock.
TEST(SampleFileProgramLockTest, AFileThisProgramCannotWriteIsLockedForReading) {
  // Beside the world-readable temporary folder, which the other user reaches.
  QTemporaryDir dir(QStringLiteral("/tmp/mv-readonly-XXXXXX"));
  ASSERT_TRUE(dir.isValid());
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
  const QString path = dir.filePath("RecogItem_C1_20240302.csv");
  ASSERT_TRUE(mvtest::writeBytes(path, "rows"));
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
  {
    LockInAnotherUsersProcess other(path);
    Lock::Outcome outcome = Lock::Outcome::NoFile;
    ASSERT_TRUE(other.Taken(outcome));
    EXPECT_EQ(outcome, Lock::Outcome::Held);
    EXPECT_EQ(lockSeenOn(path), F_RDLCK) << "no lock on the file the rewrite may replace";
  }
  EXPECT_EQ(lockSeenOn(path), F_UNLCK) << "the lock was not given back";
}

// A rewrite replaces the file each time the lock on it was granted, many
// times over: the lock keeps waiting for the file at path (within its wait)
// and then holds it, rather than give up and leave its appender unlocked.
TEST(SampleFileProgramLockTest, AFileReplacedAgainAndAgainIsWaitedForUntilItsTurnComes) {
  const mvtest::ProgramLockWait wait(std::chrono::seconds(60));
  QTemporaryDir dir;
  const QString path = dir.filePath("RecogItem_C1_20240302.csv");
  ASSERT_TRUE(mvtest::writeBytes(path, "0"));
  const QString target = QFileInfo(path).canonicalFilePath();
  auto holder = std::make_unique<ForeignLock>();
  ASSERT_TRUE(holder->TryLock(path));
  WaitingLock waiting(path, Lock::Missing::Create);
  untilWaiting(target);
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    // The next file, locked by the rewrite before it goes in.
    const QString next = dir.filePath("next");
    ASSERT_TRUE(mvtest::writeBytes(next, QByteArray::number(n)));
    auto nextHolder = std::make_unique<ForeignLock>();
    ASSERT_TRUE(nextHolder->TryLock(next));
    ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()), 0);
    holder = std::move(nextHolder);  // the replaced file's lock is given back
    untilWaiting(target);
    ASSERT_FALSE(waiting.done()) << "granted while the file was held";
  }
  holder.reset();
  const Lock& granted = waiting.Granted();
  EXPECT_EQ(granted.outcome(), Lock::Outcome::Held);
  EXPECT_EQ(mvtest::readBytes(path), QByteArray("8"));
  EXPECT_FALSE(lockable(path)) << "the file at path is not the one locked";
}

}  // namespace
