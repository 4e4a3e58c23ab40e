#pragma once
// One lock per sample file within the process. Every writer of a sample file
// holds it while it writes: the appends of new samples (CKRResult's
// SaveRecogItemFile, CKRResultListMap's SaveCsv) and the housekeeping that
// rewrites a file without some of its rows. A rewrite reads, filters and
// renames the new file in under the lock, so no row appended meanwhile is
// lost.
//
// Files are told apart by their absolute, cleaned path. Other processes are
// not covered by this lock: see SampleFileProgramLock below; a rewrite of a
// file that another program may extend checks that the file did not change
// while it was being rewritten.

#include <QString>

#include <chrono>
#include <memory>
#include <mutex>

namespace mv {

class SampleFileLock {
 public:
  explicit SampleFileLock(const QString& path);
  ~SampleFileLock();
  SampleFileLock(const SampleFileLock&) = delete;
  SampleFileLock& operator=(const SampleFileLock&) = delete;

  // The key the lock of path is found under.
  static QString KeyOf(const QString& path);

 private:
  std::shared_ptr<std::mutex> mutex_;
};

// The lock of a sample file between programs: a lock of the system on the
// file that is at path (an open file description lock on the whole file), so
// that another program of ours appending to it (a child terminal's sales, on
// its own folder that a parent reaches through a share) holds off while a
// rewrite reads the file, writes the new one and renames it over the old,
// and the other way round. Appenders take it after the SampleFileLock, for as
// long as the file is open; a rewrite takes it from its last look at the
// file to its rename.
//
// A lock taken on a file that was replaced or removed while the lock was
// waited for is given up and taken on what is at path now, as often as that
// happens within the wait. With Missing::Create an empty file is made when
// none is there, so that an append always has its file locked; with
// Missing::Skip nothing is locked then (a rewrite that creates a file renames
// it in only where no file has appeared meanwhile). A file this program may
// read but not write (another user's, on a share) is locked for reading: a
// rewrite that can still replace it holds off the appenders all the same.
//
// The wait is bounded. A file held longer by another program (or replaced
// again each time its lock was granted) is left unlocked and busy() says so:
// an appender then fails (its row is not written without the lock: a rewrite
// between its last look and its rename would lose it), a rewrite must not
// rename (the rows the other program is writing would go into the file being
// replaced). A file system without such locks leaves every file unlocked and
// not busy: writers go on as without the lock. The log says why a file was
// not locked.
class SampleFileProgramLock {
 public:
  enum class Missing { Skip, Create };
  enum class Outcome {
    Held,        // the file at path is locked (for reading where this program may not write it)
    NoFile,      // no file at path (Missing::Skip)
    NotOpened,   // a file this program can open neither for writing nor for reading
    Unlockable,  // the file system has no such locks
    Busy,        // another program kept it locked, or kept replacing it, for the whole wait
  };
  explicit SampleFileProgramLock(const QString& path, Missing missing = Missing::Skip);
  ~SampleFileProgramLock();
  SampleFileProgramLock(const SampleFileProgramLock&) = delete;
  SampleFileProgramLock& operator=(const SampleFileProgramLock&) = delete;

  // Whether a file is locked.
  bool held() const { return fd_ >= 0; }
  Outcome outcome() const { return outcome_; }
  bool busy() const { return outcome_ == Outcome::Busy; }

  // How long another program may keep a file locked before the wait is given
  // up (tests shorten it); zero or less: the default of 10 s.
  static void SetWaitForTest(std::chrono::milliseconds wait);
  static std::chrono::milliseconds Wait();

 private:
  int fd_ = -1;
  Outcome outcome_ = Outcome::NoFile;
};

}  // namespace mv
