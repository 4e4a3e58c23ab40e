/*
 * Gives the program its access to processes, power-off, CPU affinity, shares, removable media and
 * monitors, each through an accessor that returns an installed replacement or else the built-in
 * object. The built-in ones use Qt, Linux calls, /proc, /sys and the systemctl and udisksctl
 * programs; the fakes at the end record calls and return preset results. Share checks can block,
 * so they go through RunBoundedCheck, which runs them on a detached thread and keeps a
 * process-wide table of running and given-up checks. That table's mutex is taken before the mutex
 * of a single check.
 */
#include "foundation/system_services.h"

#include "foundation/log_manager.h"
#include "foundation/share_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>

namespace mv {
namespace {

// Runs a program to its end within timeoutMs; its exit code, or -1 when it
// could not be started, crashed or took too long (it is then killed).
int RunAndWait(const QString& program, const QStringList& args, int timeoutMs) {
  // The limit holds for the start and for the run separately, so a call can take up to twice
  // timeoutMs, plus the second allowed after a kill.
  QProcess p;
  p.setProgram(program);
  p.setArguments(args);
  // The child writes straight to this program's own output and error streams, so nothing is
  // collected here.
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  p.start();
  if (!p.waitForStarted(timeoutMs)) return -1;
  if (!p.waitForFinished(timeoutMs)) {
    CKRLogManager::Write(KR_LOG_WARNING, QStringLiteral("mv::RunAndWait"),
                         QStringLiteral("%1 did not end within %2 ms and was stopped")
                             .arg(program)
                             .arg(timeoutMs));
    p.kill();
    // Collects the killed process before p is destroyed.
    p.waitForFinished(1000);
    return -1;
  }
  // After a crash the exit code means nothing, so it is not passed on.
  if (p.exitStatus() != QProcess::NormalExit) return -1;
  return p.exitCode();
}

class RealProcessLauncher : public ProcessLauncher {
 public:
  bool start(const QString& program, const QStringList& args, const QString& workDir,
             bool wait) override {
    if (program.isEmpty()) return false;
    // A detached program outlives this object; the result says only whether it was started.
    if (!wait) return QProcess::startDetached(program, args, workDir);
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setWorkingDirectory(workDir);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start();
    if (!p.waitForStarted(-1)) return false;
    // Waits without a limit. True means the program ran and ended, whatever its exit code was.
    p.waitForFinished(-1);
    return true;
  }
};

class RealPowerControl : public PowerControl {
 public:
  // systemd already asks every program to end and kills those that hang
  // after its time-out, so every type gets the same orderly power-off; a
  // forced one would also skip stopping the database server cleanly.
  bool powerOff(int /*type*/) override {
    // True means systemctl accepted the request within 30 seconds; the program is still running at
    // that point.
    return RunAndWait(QStringLiteral("systemctl"), {QStringLiteral("poweroff")}, 30000) == 0;
  }
};

// A CPU set large enough for every processor the system may have.
class CpuSet {
 public:
  CpuSet() {
    const long conf = sysconf(_SC_NPROCESSORS_CONF);
    // The kernel refuses a mask smaller than its own, so the set never has fewer than CPU_SETSIZE
    // bits. The maximum also covers a sysconf that fails with -1.
    count_ = static_cast<int>(std::max<long>(conf, CPU_SETSIZE));
    set_ = CPU_ALLOC(count_);
    // The size in bytes, rounded up to whole mask words; the _S macros and the affinity calls need
    // this and not the number of processors.
    size_ = CPU_ALLOC_SIZE(count_);
    if (set_ != nullptr) CPU_ZERO_S(size_, set_);
  }
  ~CpuSet() {
    if (set_ != nullptr) CPU_FREE(set_);
  }
  // Not copyable, because the destructor frees set_ and a copy would free it a second time.
  CpuSet(const CpuSet&) = delete;
  CpuSet& operator=(const CpuSet&) = delete;
  bool ok() const { return set_ != nullptr; }
  cpu_set_t* get() { return set_; }
  size_t size() const { return size_; }
  // Replaces the whole content; call it only when ok(). Numbers outside 0 to count_ - 1 are
  // dropped, and if nothing is left the kernel rejects the empty mask.
  void fill(const std::vector<int>& cpus) {
    CPU_ZERO_S(size_, set_);
    for (int c : cpus) {
      if (c >= 0 && c < count_) CPU_SET_S(c, size_, set_);
    }
  }
  std::vector<int> list() const {
    std::vector<int> out;
    for (int c = 0; c < count_; ++c) {
      if (CPU_ISSET_S(c, size_, set_)) out.push_back(c);
    }
    return out;
  }

 private:
  int count_ = 0;
  size_t size_ = 0;
  cpu_set_t* set_ = nullptr;
};

// "0-3,5,7-8" as in /sys/devices/system/cpu/online.
std::vector<int> ParseCpuRanges(const QString& text) {
  std::vector<int> out;
  for (const QString& part : text.trimmed().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QStringList ends = part.split(QLatin1Char('-'));
    bool ok1 = false;
    // Starts as true because a single number such as "5" has no end to parse; it then counts as
    // the range 5 to 5.
    bool ok2 = true;
    const int first = ends.value(0).toInt(&ok1);
    const int last = ends.size() > 1 ? ends.value(1).toInt(&ok2) : first;
    // One bad part discards the whole list, so the caller sees an empty result and not half of the
    // processors. "0-3,5" gives 0, 1, 2, 3, 5, while "3-1" gives nothing.
    if (!ok1 || !ok2 || first < 0 || last < first) return {};
    for (int c = first; c <= last; ++c) out.push_back(c);
  }
  return out;
}

class RealCpuAffinity : public CpuAffinity {
 public:
  bool processCpus(std::vector<int>& cpus) override {
    CpuSet set;
    // The main thread's mask stands for the process.
    if (!set.ok() || sched_getaffinity(getpid(), set.size(), set.get()) != 0) return false;
    cpus = set.list();
    return true;
  }
  bool systemCpus(std::vector<int>& cpus) override {
    QFile f(QStringLiteral("/sys/devices/system/cpu/online"));
    if (f.open(QIODevice::ReadOnly)) {
      cpus = ParseCpuRanges(QString::fromLatin1(f.readAll()));
      if (!cpus.empty()) return true;
    }
    // No usable list: take the number of online processors and count them up from 0.
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    if (n <= 0) return false;
    cpus.clear();
    for (int c = 0; c < n; ++c) cpus.push_back(c);
    return true;
  }
  bool setProcessCpus(const std::vector<int>& cpus) override {
    CpuSet set;
    if (!set.ok() || cpus.empty()) return false;
    set.fill(cpus);
    bool ok = true;
    // sched_setaffinity changes a single thread, so each thread listed for the process gets the
    // mask. Threads started later inherit the mask of the thread that creates them.
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task"))
                                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& t : tasks) {
      const pid_t tid = static_cast<pid_t>(t.toInt());
      // ESRCH means the thread ended after the listing, which is no failure. After any other error
      // the remaining threads are still set, but the result is false.
      if (sched_setaffinity(tid, set.size(), set.get()) != 0 && errno != ESRCH) ok = false;
    }
    return ok && !tasks.isEmpty();
  }
  bool setThreadCpus(std::thread::native_handle_type thread, const std::vector<int>& cpus) override {
    CpuSet set;
    if (!set.ok() || cpus.empty()) return false;
    set.fill(cpus);
    // The pthread call returns its error number directly and does not report through errno.
    return pthread_setaffinity_np(thread, set.size(), set.get()) == 0;
  }
};

class RealShareAccess : public ShareAccess {
 public:
  // Only checks that the share is mounted and readable, waiting up to 10 seconds; the result is 0
  // or an errno value.
  int connect(const QString& remotePath) override { return CheckShareMountPoint(remotePath, 10000); }
  int cancel(const QString& remotePath) override {
    // The program never mounts a share, so there is nothing to undo.
    return remotePath.isEmpty() ? ENOENT : 0;
  }
};

// Undoes the octal escapes of the mount table ("\040" for a blank).
QString UnescapeMountField(const QByteArray& field) {
  QByteArray out;
  for (int i = 0; i < field.size(); ++i) {
    // An escape needs three characters after the backslash; a backslash with fewer, or with no
    // octal number behind it, is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      bool ok = false;
      const int v = field.mid(i + 1, 3).toInt(&ok, 8);
      if (ok) {
        out.append(static_cast<char>(v));
        // With the loop's own step this passes all four characters: "\040" is octal 40, or 32, and
        // becomes one blank.
        i += 3;
        continue;
      }
    }
    out.append(field[i]);
  }
  // Decoded only once all bytes are in place, since one character of a file name can span several
  // escaped bytes.
  return QFile::decodeName(out);
}

QString ReadSmallFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  // Trimmed because sysfs values end with a line break, which would spoil the comparison with "1".
  return QString::fromLatin1(f.read(256)).trimmed();
}

// The sysfs name of the whole disk a block device belongs to ("sdb" for
// /dev/sdb1); empty when the device is unknown.
QString DiskOfDevice(const QString& device) {
  // Follows links such as those below /dev/disk to the real device node; a device that does not
  // exist gives an empty name.
  const QString name = QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
  if (name.isEmpty()) return {};
  const QString sys = QStringLiteral("/sys/class/block/") + name;
  if (!QFileInfo::exists(sys)) return {};
  if (QFileInfo::exists(sys + QStringLiteral("/partition"))) {
    // The resolved sysfs folder of a partition lies inside that of its disk, as in
    // .../block/sdb/sdb1, so the parent folder's name is "sdb".
    return QFileInfo(QFileInfo(sys).canonicalFilePath()).dir().dirName();
  }
  return name;
}

class RealRemovableMedia : public RemovableMedia {
 public:
  std::vector<MountEntry> mounts() override {
    std::vector<MountEntry> out;
    QFile f(QStringLiteral("/proc/self/mounts"));
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
      const QList<QByteArray> fields = line.split(' ');
      // Keeps mounts of device nodes only; proc, tmpfs and network mounts have no /dev/ source.
      // The field count also skips the empty piece after the last line break.
      if (fields.size() < 2 || !fields[0].startsWith("/dev/")) continue;
      // Unescaped after the split: a blank inside a name is still written as "\040" there and
      // cannot break the fields.
      out.push_back({UnescapeMountField(fields[0]), UnescapeMountField(fields[1])});
    }
    return out;
  }
  bool isRemovable(const QString& device) override {
    const QString disk = DiskOfDevice(device);
    if (disk.isEmpty()) return false;
    // The flag is read from the whole disk, so for /dev/sdb1 the file is /sys/block/sdb/removable.
    return ReadSmallFile(QStringLiteral("/sys/block/") + disk + QStringLiteral("/removable")) ==
           QLatin1String("1");
  }
  bool unmount(const QString& device) override {
    // A busy file system fails at once; the time-out only guards against a
    // hanging service, and the caller retries.
    return RunAndWait(QStringLiteral("udisksctl"),
                      {QStringLiteral("unmount"), QStringLiteral("--block-device"), device,
                       QStringLiteral("--no-user-interaction")},
                      10000) == 0;
  }
  bool powerOff(const QString& device) override {
    const QString disk = DiskOfDevice(device);
    if (disk.isEmpty()) return false;
    // Power goes off for the whole disk, so /dev/sdb1 is passed on as /dev/sdb.
    return RunAndWait(QStringLiteral("udisksctl"),
                      {QStringLiteral("power-off"), QStringLiteral("--block-device"),
                       QStringLiteral("/dev/") + disk, QStringLiteral("--no-user-interaction")},
                      60000) == 0;
  }
};

std::mutex g_geometryMutex;
QRect g_defaultGeometry;

class DefaultMonitorSource : public MonitorSource {
 public:
  std::vector<MonitorInfo> monitors() override {
    std::lock_guard<std::mutex> lock(g_geometryMutex);
    // Until a valid geometry has been set there is no monitor to report.
    if (!g_defaultGeometry.isValid()) return {};
    MonitorInfo m;
    m.cbSize = static_cast<int>(sizeof(MonitorInfo));
    m.rcMonitor = g_defaultGeometry;
    // No area is set aside for panels or bars: the work area equals the full monitor.
    m.rcWork = g_defaultGeometry;
    m.dwFlags = kMonitorPrimary;
    return {m};
  }
};

template <class T>
T& Installed(std::atomic<T*>& slot, T& real) {
  // The acquire pairs with the release in the setters, so a thread that sees the pointer also sees
  // the finished object behind it.
  T* p = slot.load(std::memory_order_acquire);
  return p != nullptr ? *p : real;
}

std::atomic<ProcessLauncher*> g_launcher{nullptr};
std::atomic<PowerControl*> g_power{nullptr};
std::atomic<CpuAffinity*> g_affinity{nullptr};
std::atomic<ShareAccess*> g_share{nullptr};
std::atomic<RemovableMedia*> g_media{nullptr};
std::atomic<MonitorSource*> g_monitors{nullptr};

}  // namespace

ProcessLauncher& processLauncher() {
  // Built on the first call and kept even while a replacement is installed; the same holds for the
  // accessors below.
  static RealProcessLauncher real;
  return Installed<ProcessLauncher>(g_launcher, real);
}
PowerControl& powerControl() {
  static RealPowerControl real;
  return Installed<PowerControl>(g_power, real);
}
CpuAffinity& cpuAffinity() {
  static RealCpuAffinity real;
  return Installed<CpuAffinity>(g_affinity, real);
}
ShareAccess& shareAccess() {
  static RealShareAccess real;
  return Installed<ShareAccess>(g_share, real);
}
RemovableMedia& removableMedia() {
  static RealRemovableMedia real;
  return Installed<RemovableMedia>(g_media, real);
}
MonitorSource& monitorSource() {
  static DefaultMonitorSource real;
  return Installed<MonitorSource>(g_monitors, real);
}
// Only the pointer is stored, so the object must stay alive while it is installed and while a
// caller still uses a reference to it. Null brings the built-in object back. The other setters
// work alike.
void setProcessLauncher(ProcessLauncher* p) { g_launcher.store(p, std::memory_order_release); }
void setPowerControl(PowerControl* p) { g_power.store(p, std::memory_order_release); }
void setCpuAffinity(CpuAffinity* p) { g_affinity.store(p, std::memory_order_release); }
void setShareAccess(ShareAccess* p) { g_share.store(p, std::memory_order_release); }
void setRemovableMedia(RemovableMedia* p) { g_media.store(p, std::memory_order_release); }
void setMonitorSource(MonitorSource* p) { g_monitors.store(p, std::memory_order_release); }

void setDefaultMonitorGeometry(const QRect& geometry) {
  std::lock_guard<std::mutex> lock(g_geometryMutex);
  g_defaultGeometry = geometry;
}

namespace {

// The checks RunBoundedCheck has started and not yet seen end, and the keys
// whose check was given up while it still ran.
struct BoundedChecks {
  // Guards both members below; where a check's own mutex is needed too, this one is taken first.
  std::mutex mutex;
  std::set<QString> stuck;
  int pending = 0;
};

BoundedChecks& boundedChecks() {
  // Never destroyed: an abandoned check may end while the process ends.
  static BoundedChecks* checks = new BoundedChecks;
  return *checks;
}

// One check's result, shared by its thread and the caller that waits.
struct CheckState {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  // Set by the waiting caller when it gives up; it tells the check's thread to remove the key from
  // stuck at its end.
  bool abandoned = false;
  int result = 0;
};

// Looks the folder up in the mount table by its exact decoded name; an unreadable table counts as
// not mounted.
bool IsListedMountPoint(const QByteArray& folder) {
  QFile f(QStringLiteral("/proc/self/mounts"));
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QString wanted = QFile::decodeName(folder);
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() >= 2 && UnescapeMountField(fields[1]) == wanted) return true;
  }
  return false;
}

}  // namespace

int RunBoundedCheck(const QString& key, int timeoutMs, const std::function<int()>& check) {
  // While an earlier check of this key is still stuck, the call answers ETIMEDOUT at once, so
  // repeated calls on a dead share do not pile up blocked threads.
  BoundedChecks& checks = boundedChecks();
  {
    std::lock_guard<std::mutex> lock(checks.mutex);
    if (checks.stuck.count(key) > 0) return ETIMEDOUT;
    // Counted before the thread exists, so PendingBoundedChecks cannot miss a check that is about
    // to start.
    ++checks.pending;
  }
  // Shared ownership: after a time-out this call returns first and the thread still writes to the
  // state.
  auto state = std::make_shared<CheckState>();
  // Everything is captured by value because the thread may outlive this call. Whatever check
  // itself refers to must live just as long.
  auto run = [state, check, key] {
    // Runs without any lock held; a hanging check would otherwise block every other caller.
    const int result = check();
    BoundedChecks& all = boundedChecks();
    std::lock_guard<std::mutex> lock(all.mutex);
    --all.pending;
    std::lock_guard<std::mutex> stateLock(state->mutex);
    state->done = true;
    state->result = result;
    // Done under the table lock together with the count, so once the count reads 0 no key is stuck
    // either.
    if (state->abandoned) all.stuck.erase(key);
    state->cv.notify_all();
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    // No thread could be created: the check runs on the calling thread, for as long as it takes,
    // and the wait below finds done already set.
    run();
  }
  {
    std::unique_lock<std::mutex> lock(state->mutex);
    // A negative limit counts as 0. The condition covers wake-ups without a cause and a check that
    // ended before the wait began.
    if (state->cv.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [&] { return state->done; })) {
      return state->result;
    }
  }
  // Give up on it, unless it ended just now. Lock order: the check table, then
  // the check's own state (as its thread takes them).
  std::lock_guard<std::mutex> lock(checks.mutex);
  std::lock_guard<std::mutex> stateLock(state->mutex);
  // The state lock was free for a moment, so the check may have ended meanwhile. Its thread would
  // then have passed the test of abandoned already, and a key inserted now would stay stuck for
  // good.
  if (state->done) return state->result;
  state->abandoned = true;
  checks.stuck.insert(key);
  CKRLogManager::Write(KR_LOG_WARNING, QStringLiteral("mv::RunBoundedCheck"),
                       QStringLiteral("no answer from %1 within %2 ms").arg(key).arg(timeoutMs));
  return ETIMEDOUT;
}

int PendingBoundedChecks() {
  BoundedChecks& checks = boundedChecks();
  std::lock_guard<std::mutex> lock(checks.mutex);
  return checks.pending;
}

bool IsMountPoint(const QString& folder) {
  const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
  // The system resolves "/..", and at a mounted folder this leads out to the file system above, so
  // two different device numbers reveal a mount.
  const QByteArray parent = path + "/..";
  struct stat st {};
  struct stat up {};
  if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (::stat(parent.constData(), &up) != 0) return false;
  if (st.st_dev != up.st_dev || st.st_ino == up.st_ino) return true;  // another file system, or "/"
  // A folder bind-mounted from the same file system has the same device number as its parent; only
  // the mount table shows it.
  return IsListedMountPoint(path);
}

int CheckShareMountPoint(const QString& remotePath, int timeoutMs) {
  ShareLocation location;
  // Refuses a path on no share, and one that names a host but no share below it.
  if (remotePath.isEmpty() || !shareLocationOf(remotePath, location) || location.mountPoint.isEmpty()) return ENOENT;
  // Accepts both forms, since an already mapped path comes back unchanged. A share path with a
  // ".." part gives an empty text and is refused.
  const QString folder = mapSharePath(remotePath);
  if (folder.isEmpty()) return ENOENT;
  const QByteArray path = QFile::encodeName(folder);
  // Also the key of the bounded check, so all folders of one share count as stuck together when
  // its server does not answer.
  const QString mountPoint = location.mountPoint;
  // A server that has gone away can make stat block for minutes.
  return RunBoundedCheck(mountPoint, timeoutMs, [path, mountPoint] {
    struct stat st {};
    // The folder first: an automounter mounts the share when it is touched.
    if (::stat(path.constData(), &st) != 0) {
      // Saved first, because the calls inside IsMountPoint can overwrite errno.
      const int err = errno;
      // A folder missing on a share that is not there at all is the share's
      // failure, not the folder's.
      return err == ENOENT && !IsMountPoint(mountPoint) ? ENOTCONN : err;
    }
    // An empty folder where the share should be mounted holds none of the
    // share's files: writing there would fill the local disk instead.
    if (!IsMountPoint(mountPoint)) return ENOTCONN;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    // Reading lists the folder and execute permission lets the program enter it; write permission
    // is not tested.
    if (::access(path.constData(), R_OK | X_OK) != 0) return errno;
    return 0;
  });
}

// ===== test doubles =====

bool FakeProcessLauncher::start(const QString& program, const QStringList& args,
                                const QString& workDir, bool wait) {
  // Locked in every method of the fakes, so the tested code may call from other threads while the
  // test looks on.
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back({program, args, workDir, wait});
  return result_;
}
std::vector<LaunchCall> FakeProcessLauncher::calls() const {
  // Returns a copy made under the lock, which later calls cannot change.
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}
void FakeProcessLauncher::setResult(bool ok) {
  std::lock_guard<std::mutex> lock(mutex_);
  result_ = ok;
}

bool FakePowerControl::powerOff(int type) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only notes the type; nothing is switched off.
  calls_.push_back(type);
  return result_;
}
std::vector<int> FakePowerControl::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}
void FakePowerControl::setResult(bool ok) {
  std::lock_guard<std::mutex> lock(mutex_);
  result_ = ok;
}

FakeCpuAffinity::FakeCpuAffinity(std::vector<int> process, std::vector<int> system)
    : process_(std::move(process)), system_(std::move(system)) {}
bool FakeCpuAffinity::processCpus(std::vector<int>& cpus) {
  std::lock_guard<std::mutex> lock(mutex_);
  cpus = process_;
  return true;
}
bool FakeCpuAffinity::systemCpus(std::vector<int>& cpus) {
  std::lock_guard<std::mutex> lock(mutex_);
  cpus = system_;
  return true;
}
bool FakeCpuAffinity::setProcessCpus(const std::vector<int>& cpus) {
  std::lock_guard<std::mutex> lock(mutex_);
  processSets_.push_back(cpus);
  // Later processCpus calls report the new set, as the system would.
  process_ = cpus;
  return true;
}
bool FakeCpuAffinity::setThreadCpus(std::thread::native_handle_type, const std::vector<int>& cpus) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The thread handle is ignored: a test sees which sets were asked for, but not for which thread.
  threadSets_.push_back(cpus);
  return true;
}
std::vector<std::vector<int>> FakeCpuAffinity::processSets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return processSets_;
}
std::vector<std::vector<int>> FakeCpuAffinity::threadSets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return threadSets_;
}

void FakeShareAccess::setConnectResult(const QString& remotePath, int error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Found again by the exact text only, so "//host/share" and "\\host\share" need separate
  // entries.
  results_[remotePath] = error;
}
int FakeShareAccess::connect(const QString& remotePath) {
  std::lock_guard<std::mutex> lock(mutex_);
  connected_.append(remotePath);
  const auto it = results_.find(remotePath);
  // A path without a preset result connects successfully.
  return it == results_.end() ? 0 : it->second;
}
int FakeShareAccess::cancel(const QString& remotePath) {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_.append(remotePath);
  return remotePath.isEmpty() ? ENOENT : 0;
}
QStringList FakeShareAccess::connected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_;
}
QStringList FakeShareAccess::cancelled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

void FakeRemovableMedia::addMount(const QString& device, const QString& mountPoint,
                                  bool removable) {
  std::lock_guard<std::mutex> lock(mutex_);
  mounts_.push_back({device, mountPoint});
  if (removable) removable_.insert(device);
}
void FakeRemovableMedia::setUnmountFailures(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  unmountFailures_ = count;
}
void FakeRemovableMedia::setPowerOffResult(bool ok) {
  std::lock_guard<std::mutex> lock(mutex_);
  powerOffResult_ = ok;
}
std::vector<MountEntry> FakeRemovableMedia::mounts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return mounts_;
}
bool FakeRemovableMedia::isRemovable(const QString& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  return removable_.count(device) > 0;
}
bool FakeRemovableMedia::unmount(const QString& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts every attempt, the failed ones included.
  ++unmountCalls_;
  // A negative count fails for ever and is not used up. With a count of 2, two calls fail and the
  // third unmounts.
  if (unmountFailures_ < 0) return false;
  if (unmountFailures_ > 0) {
    --unmountFailures_;
    return false;
  }
  // Removes every mount of the device, so mounts() no longer lists it after a success.
  mounts_.erase(std::remove_if(mounts_.begin(), mounts_.end(),
                               [&](const MountEntry& m) { return m.device == device; }),
                mounts_.end());
  return true;
}
bool FakeRemovableMedia::powerOff(const QString& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded as given and even when the preset result is a failure; the mounts are left alone.
  poweredOff_.append(device);
  return powerOffResult_;
}
int FakeRemovableMedia::unmountCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unmountCalls_;
}
QStringList FakeRemovableMedia::poweredOff() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return poweredOff_;
}

}  // namespace mv
