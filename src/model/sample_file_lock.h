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
// rewrite makes its last check of the file and renames the new file over it,
// and the other way round. Appenders take it after the SampleFileLock, for as
// long as the file is open; a rewrite takes it from the last check of a file
// to its rename.
//
// A lock taken on a file that was replaced or removed while the lock was
// waited for is given up and taken on what is at path now. With
// Missing::Create an empty file is made when none is there, so that an append
// always has its file locked; with Missing::Skip nothing is locked then (a
// rewrite that creates a file renames it in only where no file has appeared
// meanwhile).
//
// The wait is bounded: a file held longer by another program, or one on a
// file system without such locks, is left unlocked (the log says so) and the
// writer goes on as without the lock.
class SampleFileProgramLock {
 public:
  enum class Missing { Skip, Create };
  explicit SampleFileProgramLock(const QString& path, Missing missing = Missing::Skip);
  ~SampleFileProgramLock();
  SampleFileProgramLock(const SampleFileProgramLock&) = delete;
  SampleFileProgramLock& operator=(const SampleFileProgramLock&) = delete;

  // Whether a file is locked.
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace mv
