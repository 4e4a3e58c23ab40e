/*
 * Copies or mirrors a folder tree, or copies one file, and keeps the day logs of such runs.
 * CopyFolder maps both paths, lets CheckMirrorTarget refuse an unsuitable mirror and hands the
 * tree to a Copier, whose threads take folder and file-batch tasks from one queue and count into
 * tallies of their own. The order is fixed: copy, sync, delete extras, report, so that nothing is
 * deleted before the outcome of all copies is known. A file reaches its target by a rename from a
 * temporary file beside it.
 */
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
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace mv {
namespace {

constexpr char kContext[] = "FolderCopy";
// Suffix of the temporary file beside each target; never a sample file's or
// picture's name, so patterns of those never pick it up.
constexpr char kTempSuffix[] = ".mvcopy.tmp";
// Used when the kernel cannot copy by itself. A tally allocates its buffer at the first such file
// and reuses it for later ones.
constexpr size_t kBufferSize = 256 * 1024;

// The name must be longer than the suffix: a file called just .mvcopy.tmp has no target name in
// front and counts as an ordinary file.
bool isTempName(const std::string& name) {
  const size_t n = std::strlen(kTempSuffix);
  return name.size() > n && name.compare(name.size() - n, n, kTempSuffix) == 0;
}

// Takes the error number as an argument, because a close or unlink made before the text is built
// may change errno.
QString sysError(const char* what, int err, const std::string& path) {
  return QStringLiteral("%1: %2 (%3)")
      .arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(err)), QFile::decodeName(path.c_str()));
}

// Seconds and nanoseconds as one comparable count.
long long nanos(const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

// The path as the program names it: a share path mapped, made absolute.
QString localPath(const QString& path) {
  // An empty mapping is passed on as an empty path, which the callers treat as unusable.
  const QString mapped = CKRUtility::MapSharePath(path);
  if (mapped.isEmpty()) return {};
  return QDir::cleanPath(QFileInfo(mapped).absoluteFilePath());
}

// The canonical form of a path whose tail may not exist yet: the existing
// part with its links resolved, the rest appended.
QString canonicalOf(const QString& path) {
  QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  QString rest;
  // Example: /data/link/new/sub, where link leads to /mnt/share and new is missing. The loop moves
  // "/sub" and then "/new" into rest, stops at /data/link, and the result is /mnt/share/new/sub.
  while (!QFileInfo::exists(existing)) {
    const qsizetype cut = existing.lastIndexOf(u'/');
    // Even the first component is missing, so there is no link to resolve.
    if (cut <= 0) return QDir::cleanPath(path);
    rest.prepend(existing.mid(cut));
    existing.truncate(cut);
  }
  QString canonical = QFileInfo(existing).canonicalFilePath();
  if (canonical.isEmpty()) canonical = existing;
  return QDir::cleanPath(canonical + rest);
}

// The process's umask, read once without changing it.
mode_t processUmask() {
  // umask() can only be read by setting it, which would touch files other threads create
  // meanwhile, so the value is parsed from /proc. The static is initialised once, even when
  // several threads arrive together; a later change of the umask is not seen.
  static const mode_t mask = [] {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
      for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Umask:")) return static_cast<mode_t>(line.mid(6).trimmed().toUInt(nullptr, 8));
      }
    }
    return static_cast<mode_t>(07777);  // unknown: always set the mode
  }();
  return mask;
}

// The added slash keeps /data/shop2 from counting as inside /data/shop. Apart from the root, a
// folder is not inside itself, so callers test for equality separately. Both paths must be clean
// and canonical.
bool isInside(const QString& path, const QString& folder) {
  if (folder == QLatin1String("/")) return true;
  return path.startsWith(folder + u'/');
}

// What one worker thread gathers; merged into the run's result at the end.
struct Tally {
  FolderCopyResult result;
  // Filled by mirrors only, and deleted after the threads have joined.
  std::vector<std::pair<std::string, bool>> extras;  // path, is a folder
  QStringList notes;
  std::vector<char> buffer;

  // Keeps the first error of this thread. After the merge the first tally with an error wins,
  // which need not be the earliest error in time.
  void fail(const QString& error) {
    ++result.failed;
    if (result.firstError.isEmpty()) result.firstError = error;
    note(QStringLiteral("failed: ") + error);
  }
  void note(const QString& line) {
    // A run that fails everywhere must not flood the log.
    if (notes.size() < 200) notes << line;
  }
};

// The copy of one tree. Folders are listed and their files copied as tasks
// on a few threads (as robocopy's multi-threaded mode does): on many small
// files the run waits on file-system calls, not on the disk.
class Copier {
 public:
  // The options are held by reference and must outlive the copier. "*" and "*.*" count as no
  // pattern, so names without a dot are copied too and a mirror may delete extra folders.
  explicit Copier(const FolderCopyOptions& options) : options_(options), ops_(fileOps()) {
    hasPattern_ = !options_.pattern.isEmpty() && options_.pattern != QLatin1String("*") &&
                  options_.pattern != QLatin1String("*.*");
  }

  // Copies the tree and returns the merged tally (extras not yet deleted).
  Tally copyTree(const std::string& source, const std::string& target);
  void deleteExtras(Tally& tally);
  void syncTarget(const std::string& target, Tally& tally);
  // Copies one regular file whose source data is st.
  void copyFile(const std::string& source, const std::string& target, const struct stat& st, Tally& tally);
  bool sameFile(const struct stat& s, const struct stat& t) const;
  bool olderThanTarget(const struct stat& s, const struct stat& t) const;

 private:
  // st is the entry as listed; copyFile prefers the data of the opened file and falls back on
  // this.
  struct FileJob {
    std::string from, to;
    struct stat st;
  };
  using Task = std::function<void(Tally&)>;

  // Asked about files only: subfolders are entered whatever their names, and the pattern selects
  // inside them.
  bool matches(const std::string& name) const {
    return !hasPattern_ || CKRUtility::WildcardMatch(options_.pattern, QFile::decodeName(name.c_str()));
  }
  bool ensureFolder(const std::string& path, Tally& tally);
  bool removeTree(const std::string& path, Tally& tally);
  void copyFolder(const std::string& source, const std::string& target, Tally& tally);
  void push(Task task);
  void work(Tally& tally);

  const FolderCopyOptions& options_;
  FileOps& ops_;
  bool hasPattern_ = false;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  // Tasks taken from the queue and not yet finished, guarded by mutex_ like the queue. A running
  // task may push more, so an empty queue means the end only when this is 0.
  int busy_ = 0;
};

void Copier::push(Task task) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    queue_.push_back(std::move(task));
  }
  // Notified after the lock is released, so the woken thread need not wait for it.
  wake_.notify_one();
}

void Copier::work(Tally& tally) {
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return !queue_.empty() || busy_ == 0; });
      if (queue_.empty()) return;  // nothing queued and nobody can queue more
      task = std::move(queue_.front());
      queue_.pop_front();
      // Counted under the same lock as the removal. Otherwise another thread could see an empty
      // queue with nobody busy and leave while this task is about to push more.
      ++busy_;
    }
    // Runs without the lock, so tasks work side by side and can call push() themselves.
    task(tally);
    {
      std::lock_guard<std::mutex> guard(mutex_);
      --busy_;
    }
    // After the last task every waiting thread must wake to see busy_ == 0 and return, or the join
    // would hang; one notification would not do.
    wake_.notify_all();
  }
}

Tally Copier::copyTree(const std::string& source, const std::string& target) {
  // Queued before the threads start, since a thread that finds an empty queue and nobody busy
  // returns at once.
  push([=, this](Tally& t) { copyFolder(source, target, t); });
  // The calling thread is part of the count: 4 starts three more and works as the fourth, while 0
  // or less gives 1 and starts none.
  const int threads = std::clamp(options_.threads, 1, 16);
  // Sized before the threads start and not resized while they run, as each one holds a reference
  // to its element. That is why counting needs no lock.
  std::vector<Tally> tallies(static_cast<size_t>(threads));
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([this, &tallies, i] { work(tallies[static_cast<size_t>(i)]); });
  work(tallies[0]);
  for (std::thread& t : pool) t.join();
  Tally all = std::move(tallies[0]);
  for (size_t i = 1; i < tallies.size(); ++i) {
    all.result.add(tallies[i].result);
    all.extras.insert(all.extras.end(), tallies[i].extras.begin(), tallies[i].extras.end());
    // Goes through note(), so the cap of 200 lines holds for the merged run too; the counters stay
    // exact beyond it.
    for (const QString& n : tallies[i].notes) all.note(n);
  }
  return all;
}

// Goes by size and modification time and does not read the contents, which works because copyFile
// gives a copy its source's times. With a tolerance of 2 seconds, times of 10.0 and 11.5 count as
// the same; a negative tolerance counts as 0.
bool Copier::sameFile(const struct stat& s, const struct stat& t) const {
  if (!options_.skipSame || s.st_size != t.st_size) return false;
  const long long tolerance = static_cast<long long>(std::max(options_.timeToleranceSec, 0)) * 1000000000LL;
  return std::llabs(nanos(s.st_mtim) - nanos(t.st_mtim)) <= tolerance;
}

// Older by more than the tolerance: with 2 seconds, a source of 10.0 is older than a target of
// 12.5 but not than one of 12.0.
bool Copier::olderThanTarget(const struct stat& s, const struct stat& t) const {
  const long long tolerance = static_cast<long long>(std::max(options_.timeToleranceSec, 0)) * 1000000000LL;
  return nanos(s.st_mtim) + tolerance < nanos(t.st_mtim);
}

bool Copier::ensureFolder(const std::string& path, Tally& tally) {
  struct stat st {};
  // lstat does not follow links, so a link to a folder is seen as a link and refused.
  if (ops_.lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    // A link or a file where a folder belongs: writing through a link could
    // reach anywhere, so the branch is not copied.
    tally.fail(QStringLiteral("not a folder: ") + QFile::decodeName(path.c_str()));
    return false;
  }
  // EEXIST means that the name appeared after the lstat, which is taken as success.
  if (ops_.mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  tally.fail(sysError("cannot create the folder", errno, path));
  return false;
}

// Handles one level: it lists both sides, decides entry by entry, and queues subfolders and file
// batches as new tasks instead of recursing, so idle threads can take them. When a side cannot be
// listed it returns before collecting extras, so an unreadable folder is not mistaken for an empty
// one.
void Copier::copyFolder(const std::string& source, const std::string& target, Tally& tally) {
  std::vector<DirEntry> sourceEntries;
  if (ops_.listDir(source.c_str(), sourceEntries) != 0) {
    tally.fail(sysError("cannot read the folder", errno, source));
    return;
  }
  if (!ensureFolder(target, tally)) return;
  std::vector<DirEntry> targetEntries;
  if (ops_.listDir(target.c_str(), targetEntries) != 0) {
    tally.fail(sysError("cannot read the folder", errno, target));
    return;
  }
  // Holds views and pointers into targetEntries, as inSource does into sourceEntries, so neither
  // vector may change from here on.
  std::unordered_map<std::string_view, const struct stat*> inTarget;
  inTarget.reserve(targetEntries.size());
  for (const DirEntry& e : targetEntries) inTarget.emplace(e.name, &e.st);
  std::unordered_set<std::string_view> inSource;
  inSource.reserve(sourceEntries.size());

  std::vector<FileJob> jobs;
  for (const DirEntry& e : sourceEntries) {
    // Kept out of inSource as well, so a leftover of the same name in the target counts as an
    // extra of a mirror.
    if (isTempName(e.name)) continue;  // another copy's unfinished file
    // Entered before the type and the pattern are looked at: a source entry that is skipped, such
    // as a link, still protects its namesake in the target from a mirror's deletion.
    inSource.insert(e.name);
    const mode_t type = e.st.st_mode & S_IFMT;
    if (type == S_IFLNK || (type != S_IFDIR && type != S_IFREG)) {
      ++tally.result.skipped;
      tally.note(QStringLiteral("%1 skipped: %2")
                     .arg(type == S_IFLNK ? QStringLiteral("symbolic link") : QStringLiteral("special file"),
                          QFile::decodeName((source + '/' + e.name).c_str())));
      continue;
    }
    const auto found = inTarget.find(e.name);
    const struct stat* existing = found == inTarget.end() ? nullptr : found->second;
    if (type == S_IFDIR) {
      if (options_.topLevelOnly) continue;
      const std::string from = source + '/' + e.name;
      const std::string to = target + '/' + e.name;
      // The paths are captured by copy, because the task may run after this call has returned.
      push([=, this](Tally& t) { copyFolder(from, to, t); });
      continue;
    }
    if (!matches(e.name)) continue;
    // A rename cannot put a file over a folder, so this is reported before any data is copied.
    if (existing != nullptr && S_ISDIR(existing->st_mode)) {
      tally.fail(QStringLiteral("a folder is in the way of ") + QFile::decodeName((target + '/' + e.name).c_str()));
      continue;
    }
    // Only a regular file can count as up to date. A link in its place is replaced by the rename,
    // not written through.
    if (existing != nullptr && S_ISREG(existing->st_mode) &&
        (sameFile(e.st, *existing) || (options_.newerOnly && olderThanTarget(e.st, *existing)))) {
      ++tally.result.skipped;
      continue;
    }
    jobs.push_back({source + '/' + e.name, target + '/' + e.name, e.st});
  }

  if (options_.mirror) {
    for (const DirEntry& e : targetEntries) {
      if (inSource.count(e.name) != 0) continue;
      const bool folder = S_ISDIR(e.st.st_mode);
      // Folders are not matched by a pattern, so a filtered mirror keeps them.
      if (folder && (options_.topLevelOnly || hasPattern_)) continue;
      // Leftover temporary files go whatever the pattern says. Other files must match it, so a
      // filtered mirror leaves alone the names it would not copy.
      if (!folder && !isTempName(e.name) && !matches(e.name)) continue;
      tally.extras.emplace_back(target + '/' + e.name, folder);
    }
  }
  // The files go out in batches, so one large folder keeps every thread busy.
  constexpr size_t kBatch = 64;
  // 130 jobs give batches of 64, 64 and 2. The shared pointer lets the task be copied, as
  // std::function requires, without copying the jobs.
  for (size_t from = 0; from < jobs.size(); from += kBatch) {
    auto batch = std::make_shared<std::vector<FileJob>>(jobs.begin() + static_cast<std::ptrdiff_t>(from),
                                                        jobs.begin() + static_cast<std::ptrdiff_t>(std::min(jobs.size(), from + kBatch)));
    push([batch, this](Tally& t) {
      for (const FileJob& job : *batch) copyFile(job.from, job.to, job.st, t);
    });
  }
}

// Writes a temporary file beside the target, gives it its mode and times and renames it over the
// target, so a reader finds either the old file or the complete new one. Being in the same folder
// keeps the rename within one file system. A failure before the rename leaves an existing target
// as it was and removes the temporary file.
void Copier::copyFile(const std::string& source, const std::string& target, const struct stat& listed, Tally& tally) {
  const std::string temp = target + kTempSuffix;
  // The entry was listed as a regular file; if it has become a link since, the open fails instead
  // of reading what the link leads to.
  const int in = ops_.open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (in < 0) {
    tally.fail(sysError("cannot open", errno, source));
    return;
  }
  struct stat st {};
  // The file may have changed since the listing, so the times given to the copy come from the file
  // now open; the listing serves when fstat gives nothing usable.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) st = listed;
  // A negative fileMode keeps the source's permission bits. With a umask of 022, mode 0664 is
  // created as 0644 and corrected below, since 0664 & 022 is 020; mode 0644 needs no second call.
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
    tally.fail(sysError("cannot create", err, temp));
    return;
  }
  // The umask must not narrow the kept bits (a call saved when it cannot).
  if ((mode & processUmask()) != 0) ::fchmod(out, mode);

  // For failures while both files are open. err is passed by value, so it holds the original error
  // although close and unlink may change errno.
  auto abandon = [&](const char* what, int err) {
    ops_.close(out);
    ops_.close(in);
    ops_.unlink(temp.c_str());
    tally.fail(sysError(what, err, target));
  };
  long long copied = 0;
  // In the kernel where the file systems allow it; otherwise through a buffer.
  bool inKernel = true;
  for (;;) {
    if (inKernel) {
      // Asks for up to 1 GiB a call. Fewer bytes may be copied, so the loop goes on until 0 marks
      // the end of the file.
      const ssize_t n = ops_.copyFileRange(in, out, 1 << 30);
      if (n > 0) {
        copied += n;
        continue;
      }
      if (n == 0) break;
      if (errno == EINTR) continue;
      // These errors say that the kernel copy is not available here, but only while nothing has
      // been copied. After the first bytes the same error is a failure of the copy.
      if (copied == 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)) {
        inKernel = false;
        continue;
      }
      return abandon("write failed", errno);
    }
    if (tally.buffer.empty()) tally.buffer.resize(kBufferSize);
    const ssize_t n = ops_.read(in, tally.buffer.data(), tally.buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("read failed", errno);
    }
    if (n == 0) break;
    const char* p = tally.buffer.data();
    size_t left = static_cast<size_t>(n);
    // A write may take less than it was given; p and left move on by what was taken until the
    // block is out.
    while (left > 0) {
      const ssize_t w = ops_.write(out, p, left);
      if (w < 0) {
        if (errno == EINTR) continue;
        return abandon("write failed", errno);
      }
      // Zero bytes without an error would repeat for ever, and errno says nothing here, so EIO
      // stands for it.
      if (w == 0) return abandon("write failed", EIO);
      p += w;
      left -= static_cast<size_t>(w);
    }
    copied += n;
  }
  // Synced before the rename, so that the target's name does not point to data that is not yet on
  // disk.
  if (options_.syncFiles && ops_.fsync(out) != 0) return abandon("fsync failed", errno);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  // Set after the last write, which would move the modification time. The next run's sameFile
  // depends on it, so a failure here fails the copy.
  if (ops_.futimens(out, times) != 0) return abandon("cannot set the file times", errno);
  // A delayed write error may show up only at close. abandon() is not used, because it would close
  // the same descriptor again.
  if (ops_.close(out) != 0) {
    const int err = errno;
    ops_.close(in);
    ops_.unlink(temp.c_str());
    tally.fail(sysError("close failed", err, target));
    return;
  }
  ops_.close(in);
  if (ops_.rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ops_.unlink(temp.c_str());
    tally.fail(sysError("rename failed", err, target));
    return;
  }
  ++tally.result.copied;
  tally.result.bytes += copied;
}

// Works from the leaves up: a folder is removed only when all its contents are gone. Links are
// unlinked and not entered. Each file and each folder adds one to deleted.
bool Copier::removeTree(const std::string& path, Tally& tally) {
  std::vector<DirEntry> entries;
  if (ops_.listDir(path.c_str(), entries) != 0) {
    tally.fail(sysError("cannot read the folder", errno, path));
    return false;
  }
  bool ok = true;
  for (const DirEntry& e : entries) {
    const std::string child = path + '/' + e.name;
    if (S_ISDIR(e.st.st_mode)) {
      // The call stands before "&& ok", so the remaining branches are cleared even after one has
      // failed.
      ok = removeTree(child, tally) && ok;
    } else if (ops_.unlink(child.c_str()) == 0) {
      ++tally.result.deleted;
    } else {
      tally.fail(sysError("cannot delete", errno, child));
      ok = false;
    }
  }
  if (!ok) return false;
  if (ops_.rmdir(path.c_str()) != 0) {
    tally.fail(sysError("cannot delete the folder", errno, path));
    return false;
  }
  ++tally.result.deleted;
  return true;
}

// One syncfs flushes the whole file system that holds the target, in place of an fsync for each
// file. It must run before deleteExtras: a failure here raises failed, and so the extras are kept.
void Copier::syncTarget(const std::string& target, Tally& tally) {
  if (tally.result.copied == 0) return;
  const int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::syncfs(fd) != 0) tally.fail(sysError("cannot sync the copies", errno, target));
  ::close(fd);
}

void Copier::deleteExtras(Tally& tally) {
  if (tally.extras.empty()) return;
  // One failure anywhere in the run keeps all the extras, since an old entry may be the only good
  // copy of data whose new copy did not arrive.
  if (tally.result.failed > 0) {
    tally.result.extrasKept = true;
    tally.note(QStringLiteral("%1 extra entries kept: a copy failed").arg(tally.extras.size()));
    return;
  }
  for (const auto& [path, folder] : tally.extras) {
    if (folder) {
      removeTree(path, tally);
    } else if (ops_.unlink(path.c_str()) == 0) {
      ++tally.result.deleted;
    } else {
      tally.fail(sysError("cannot delete", errno, path));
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

// A run that is not ok gives one error line in the program's log. Skipped links and special files
// give a warning each even when the run is ok, because they are absent from the copy. The day log,
// when named, gets the summary and the notes.
void report(const FolderCopyOptions& options, const QString& source, const QString& target,
            const FolderCopyResult& result, const QStringList& notes) {
  QString line = QStringLiteral("%1 -> %2 (%3): %4").arg(source, target, modeText(options), result.summary());
  if (result.sourceMissing) line += QStringLiteral(", the source folder does not exist");
  if (result.extrasKept) line += QStringLiteral(", extra entries kept");
  if (!result.ok()) CKRLogManager::Write(KR_LOG_ERROR, QString::fromLatin1(kContext), line);
  for (const QString& n : notes) {
    // Must match the beginnings of the notes that copyFolder writes; change both together.
    if (n.startsWith(QLatin1String("symbolic link")) || n.startsWith(QLatin1String("special file"))) {
      CKRLogManager::Write(KR_LOG_WARNING, QString::fromLatin1(kContext), n);
    }
  }
  if (options.logFile.isEmpty()) return;
  QString text;
  for (const QString& n : notes) text += QStringLiteral("  ") + n + u'\n';
  // The last line break is cut off because AppendDayLog adds its own.
  AppendDayLog(options.logFile, text.isEmpty() ? line : line + u'\n' + text.chopped(1));
}

}  // namespace

// Counters add up and a flag stays once set. An error already held wins, so the order of the calls
// decides which text is shown.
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

// Returns an empty text when the mirror may run, otherwise the reason against it. A mirror deletes
// what its source lacks, so the comparisons use canonical paths, in which a link cannot hide where
// the target really is.
QString CheckMirrorTarget(const QString& source, const QString& target, const FolderCopyOptions& options) {
  const QString local = localPath(target);
  if (local.isEmpty()) return QStringLiteral("mirror refused: no usable target folder (%1)").arg(target);
  const QString t = canonicalOf(local);
  if (t == QLatin1String("/")) return QStringLiteral("mirror refused: the target is the root folder");
  if (t == canonicalOf(QDir::homePath())) return QStringLiteral("mirror refused: the target is the home folder %1").arg(t);
  const QString root = canonicalOf(options.protectedRoot.isEmpty() ? CKRUtility::GetRootDir() : options.protectedRoot);
  // With the root /data/shop, both /data/shop and /data are refused, while /data/shop/copy passes
  // this check.
  if (t == root || isInside(root, t)) {
    return QStringLiteral("mirror refused: %1 is the data root or one of its parents").arg(t);
  }
  const QString s = canonicalOf(localPath(source));
  // A target inside the source would be copied into itself, and a source inside the target could
  // be deleted as an extra.
  if (t == s || isInside(t, s) || isInside(s, t)) {
    return QStringLiteral("mirror refused: the target %1 overlaps the source %2").arg(t, s);
  }
  if (!options.markerRoot.isEmpty()) {
    const QString marker = canonicalOf(localPath(options.markerRoot));
    // The marker folder itself is refused too, as isInside does not count a folder as inside
    // itself; the target must lie below it.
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
  // A source that is itself a link to a folder counts as missing, since lstat does not follow it.
  if (fileOps().lstat(fromBytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // Nothing to copy, and above all nothing a mirror could delete for it.
    result.sourceMissing = true;
    report(options, from, to, result, {});
    return result;
  }
  Copier copier(options);
  // The target's parents are made as the program's own folders.
  QDir().mkpath(QFileInfo(to).absolutePath());
  const std::string toPath = QFile::encodeName(to).toStdString();
  Tally tally = copier.copyTree(fromBytes.toStdString(), toPath);
  if (options.syncAtEnd) copier.syncTarget(toPath, tally);
  if (options.mirror) copier.deleteExtras(tally);
  result = tally.result;
  report(options, from, to, result, tally.notes);
  return result;
}

// Applies the same tests and the same copyFile to a single file, on the calling thread. The mirror
// and pattern options have no effect on the copy.
FolderCopyResult CopyOneFile(const QString& source, const QString& target, const FolderCopyOptions& options) {
  FolderCopyResult result;
  const QString from = localPath(source);
  const QString to = localPath(target);
  Copier copier(options);
  Tally tally;
  struct stat st {};
  const std::string fromPath = QFile::encodeName(from).toStdString();
  const std::string toPath = QFile::encodeName(to).toStdString();
  if (from.isEmpty() || to.isEmpty() || fileOps().lstat(fromPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    tally.fail(QStringLiteral("no such file: ") + source);
    report(options, source, target, tally.result, tally.notes);
    return tally.result;
  }
  QDir().mkpath(QFileInfo(to).absolutePath());
  struct stat existing {};
  if (fileOps().lstat(toPath.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      (copier.sameFile(st, existing) || (options.newerOnly && copier.olderThanTarget(st, existing)))) {
    ++tally.result.skipped;
  } else {
    copier.copyFile(fromPath, toPath, st, tally);
    if (options.syncAtEnd && tally.result.copied > 0) {
      // One file: its own sync is cheaper than the file system's.
      const int fd = ::open(toPath.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        if (::fsync(fd) != 0) tally.fail(sysError("cannot sync the copy", errno, toPath));
        ::close(fd);
      }
    }
  }
  result = tally.result;
  // A success is reported only when a day log is named; a failure is reported in any case.
  if (!options.logFile.isEmpty() || !result.ok()) report(options, from, to, result, tally.notes);
  return result;
}

// One file for each day of the program's clock, such as 20240302.log. The fixed width makes the
// order of names the order of dates, which PruneDayLogs relies on.
QString DayLogPath(const QString& logFolder) {
  return logFolder + u'/' + clock().now().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

// Deletes the oldest day logs; a maxLogs below 1 switches this off.
void PruneDayLogs(const QString& logFolder, int maxLogs) {
  if (maxLogs < 1) return;
  QStringList logs;
  const QStringList names = QDir(logFolder).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
  for (const QString& name : names) {
    // Eight ASCII digits and ".log" make 12 characters. Logs with other names are neither counted
    // nor deleted.
    bool digits = name.size() == 12;
    for (int i = 0; digits && i < 8; ++i) digits = name[i].isDigit() && name[i].unicode() < 128;
    if (digits) logs << name;
  }
  // The added 1 leaves room for the log about to be started: with maxLogs 30 and 30 files, one
  // goes and 29 stay.
  const qsizetype excess = logs.size() - maxLogs + 1;
  for (qsizetype i = 0; i < excess; ++i) QFile::remove(logFolder + u'/' + logs[i]);
}

// Creates the folder when needed. A file that cannot be opened is noted in the program's log and
// nothing is returned, so the caller's own result stays unaffected. A text of several lines gets
// one time stamp, in front of the first.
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
