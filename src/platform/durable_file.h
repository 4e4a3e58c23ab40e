#pragma once
// Durable whole-file writes, and the seam every such write goes through.
//
// A durable write puts the bytes into a temporary file in the target's own
// folder, syncs it, renames it over (or beside) the target and syncs the
// folder, so that after a crash at any moment the target is either the old
// file or the new one, never a mixture, and a write reported as done survives
// a power cut.
//
// FileOps is the seam under these writes: the real one calls the kernel; tests
// install one that fails the k-th write, fsync or rename, or reports a full
// disk, to show that nothing is lost when a write fails.

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace mv {

// One entry of a folder listing: its name and its lstat data (a symbolic
// link described as the link itself).
struct DirEntry {
  std::string name;
  struct stat st {};
};

class FileOps {
 public:
  virtual ~FileOps() = default;
  // Each behaves as the system call of its name: -1 with errno on failure.
  virtual int open(const char* path, int flags, mode_t mode);
  virtual ssize_t write(int fd, const void* data, size_t size);
  virtual int fsync(int fd);
  virtual int close(int fd);
  virtual int rename(const char* from, const char* to);
  // rename that fails with EEXIST when `to` exists (renameat2 RENAME_NOREPLACE,
  // with a link-and-unlink fallback on file systems without it).
  virtual int renameNoReplace(const char* from, const char* to);
  virtual int unlink(const char* path);

  // ----- Reading and folders (folder copies, staged replacements) -----
  virtual ssize_t read(int fd, void* data, size_t size);
  virtual int mkdir(const char* path, mode_t mode);
  virtual int rmdir(const char* path);
  // Sets the access and modification times of an open file (futimens).
  virtual int futimens(int fd, const struct timespec times[2]);
  // The entry itself: a symbolic link is not followed.
  virtual int lstat(const char* path, struct stat* st);
  // statx relative to the current folder (flags: AT_SYMLINK_NOFOLLOW and the
  // like; mask: the STATX_ fields asked for). The link folder's watcher and
  // its handlers read a command file's identity and times through it.
  virtual int statx(const char* path, int flags, unsigned int mask, struct statx* out);
  // The entries of a folder without "." and "..", each with its lstat data,
  // in no particular order. -1 with errno when the folder cannot be read.
  virtual int listDir(const char* path, std::vector<DirEntry>& entries);
  // Copies up to size bytes from in to out inside the kernel
  // (copy_file_range); callers fall back to read and write when it fails
  // with ENOSYS, EXDEV, EINVAL or EOPNOTSUPP.
  virtual ssize_t copyFileRange(int in, int out, size_t size);
};

// Test double: passes every call to the kernel except the one it was told to
// fail. A fault is the nth call (counted from when it is armed) of one
// operation on a file whose path contains a given part (any file when the part
// is empty); write, fsync and close count for the descriptors opened on such
// files. Thread-safe.
class FaultyFileOps : public FileOps {
 public:
  enum Op { Open, Write, Fsync, Close, Rename, Unlink };
  // Arms one fault (replacing an earlier one); nth < 1 arms none.
  void failNth(Op op, int nth, int err = EIO, const QString& pathPart = QString());
  // Whether the armed fault has struck.
  bool struck() const;

  int open(const char* path, int flags, mode_t mode) override;
  ssize_t write(int fd, const void* data, size_t size) override;
  int fsync(int fd) override;
  int close(int fd) override;
  int rename(const char* from, const char* to) override;
  int renameNoReplace(const char* from, const char* to) override;
  int unlink(const char* path) override;

 private:
  bool matches(const char* path) const;
  bool matchesFd(int fd) const;
  // Counts a matching call of op; true (errno set) when it is the one to fail.
  bool strikes(Op op, bool matching);

  mutable std::mutex mutex_;
  Op op_ = Open;
  int left_ = 0;
  int err_ = EIO;
  QByteArray part_;
  bool struck_ = false;
  std::set<int> fds_;
};

// The process-wide seam; the real one unless a test installed another.
FileOps& fileOps();
// Installs ops (nullptr restores the real one). Not thread-safe against writes
// in flight: tests install before they start work and restore after.
void setFileOps(FileOps* ops);

enum class DurableReplace {
  Replace,    // the new bytes replace an existing file
  NoReplace,  // an existing file is kept and the write fails with EEXIST
};

struct DurableWriteOptions {
  DurableReplace replace = DurableReplace::Replace;
  // Mode of a newly created file; an existing file keeps its own mode.
  mode_t createMode = 0644;
  // Suffix of the temporary file (next to the target, named
  // "<target name><suffix>"); a second writer of the same target fails rather
  // than sharing the temporary file. A writer holds a lock of the system on
  // its temporary file until it is renamed in or removed: one whose lock is
  // free is a leftover of a writer that is gone (killed after its sync) and
  // is replaced at once; on a file system without such locks, once it is a
  // minute old.
  QString tempSuffix = QStringLiteral(".tmp");
  // File name (no folder) of the temporary file in the target's folder, for
  // formats whose readers expect a given name while the file is written
  // ("TM010012.tmp" beside "TM010012.TXT"); empty: as tempSuffix says.
  QString tempName;
  // The temporary file belongs to this writer alone (its name is taken by no
  // other writer at the same time), so one left behind by a crashed earlier
  // attempt is removed at once, without a look at its lock.
  bool takeOverLeftoverTemp = false;
};

// A durable write in two halves, so that the slow first half can run while
// something else that must come first finishes: prepare() writes the bytes
// to the temporary file beside the target and syncs it (the target is
// untouched); commit() renames it into place and syncs the folder. A write
// destroyed or discarded before its commit removes its temporary file.
// Failures as for writeFileDurably.
class DurableWrite {
 public:
  DurableWrite() = default;
  ~DurableWrite();
  DurableWrite(DurableWrite&& other) noexcept;
  DurableWrite& operator=(DurableWrite&& other) noexcept;
  DurableWrite(const DurableWrite&) = delete;
  DurableWrite& operator=(const DurableWrite&) = delete;

  bool prepare(const QString& path, const QByteArray& bytes, const DurableWriteOptions& options = {},
               QString* error = nullptr, int* errnoOut = nullptr);
  bool commit(QString* error = nullptr, int* errnoOut = nullptr);
  void discard();
  // Forgets the prepared write without removing its temporary file (its
  // folder may no longer be at its path, and the name would reach into
  // another folder); its lock goes, so a later writer replaces the file.
  void release();
  // Prepared and neither committed nor discarded yet.
  bool pending() const { return pending_; }
  const QString& path() const { return path_; }
  // The temporary file while the write is pending.
  const QString& tempPath() const { return tempPath_; }

 private:
  QString path_;
  QString tempPath_;
  DurableReplace replace_ = DurableReplace::Replace;
  bool pending_ = false;
  int lockFd_ = -1;  // holds the temporary file's lock while the write is pending
};

// Writes bytes to path durably. False with *error (system message and path)
// when any step failed; the target is then untouched and no temporary file is
// left behind. *errnoOut gets the failing step's errno (EEXIST for NoReplace
// on an existing target).
bool writeFileDurably(const QString& path, const QByteArray& bytes, const DurableWriteOptions& options = {},
                      QString* error = nullptr, int* errnoOut = nullptr);

// Appends bytes to path (created when missing, with createMode 0644) and
// syncs the file, and the folder when the file is new. Short writes are
// continued. False with *error (system message and path) and *errnoOut when a
// step failed; bytes already appended then stay.
bool appendFileDurably(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                       int* errnoOut = nullptr);

// Syncs the folder that holds path, so a rename or creation in it is durable.
bool syncParentFolder(const QString& path);

// Removes path and syncs its folder, both through the seam, so that the
// removal survives a power cut. A file that is gone already counts as
// removed. False with *error when the file cannot be removed or the folder
// not synced.
bool removeFileDurably(const QString& path, QString* error = nullptr);

}  // namespace mv
