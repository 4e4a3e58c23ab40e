#pragma once
// One lock per sample file within the process. Every writer of a sample file
// holds it while it writes: the appends of new samples (CKRResult's
// SaveRecogItemFile, CKRResultListMap's SaveCsv) and the housekeeping that
// rewrites a file without some of its rows. A rewrite reads, filters and
// renames the new file in under the lock, so no row appended meanwhile is
// lost.
//
// Files are told apart by their absolute, cleaned path. Other processes are
// not covered; a rewrite of a file that another program may extend checks
// that the file did not change while it was being rewritten.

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

}  // namespace mv
