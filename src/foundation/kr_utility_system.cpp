// CKRUtility: operating-system services, each through its seam in
// foundation/system_services.h.

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/system_services.h"
#include "platform/clock.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <mutex>

namespace {

// Must stay above g_keyboardProgram, which copies it during start-up; objects in one source file
// are initialised from top to bottom.
const QString kDefaultKeyboard = QStringLiteral("onboard");

// Guards both program lines below. The accessors copy under the lock, so no program is started
// while it is held.
std::mutex g_programMutex;
QString g_keyboardProgram = kDefaultKeyboard;
// Empty means that no editor is set, and EditFile then looks elsewhere.
QString g_editorProgram;

// Starts a program line with extra arguments after its own; a line that
// names no program starts nothing.
bool RunProgramLine(const QString& line, const QStringList& extraArgs) {
  // Splits at blanks but keeps quoted parts together, so a program path with blanks has to be
  // quoted in the setting.
  QStringList words = QProcess::splitCommand(line);
  if (words.isEmpty() || words.front().isEmpty()) {
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRUtility::RunProgramLine"),
                         QStringLiteral("no program in \"%1\"").arg(line));
    return false;
  }
  const QString program = words.takeFirst();
  // Only the line is split, the extra arguments are not, so a file path with blanks stays one
  // argument. "ed -s" with the path "/a b" runs ed with "-s" and "/a b". The call does not wait
  // for the program to end.
  return CKRUtility::RunCommand(program, words + extraArgs, false, true);
}

std::mutex g_cpuMutex;
// Stays empty until InitCpuList succeeds, which makes SetThreadAffinityAllCpus return false.
std::vector<int> g_cpuList;

// Guards the table and its count together; entries at or beyond the count are not valid.
std::mutex g_monitorMutex;
std::array<CKRUtility::MonitorInfo, CKRUtility::MONITOR_TABLE_SIZE> g_monitors;
int g_monitorCount = 0;

// Lock attempts before an eject gives up, the pause after a failed one, and
// the time after which no further attempt is started (each attempt asks the
// system and can itself take seconds).
constexpr int kLockAttempts = 20;
constexpr int kLockRetryMs = 500;
// The pauses alone come to at most 19 times 500 ms, or 9.5 s, so this limit takes effect only when
// the unmount attempts themselves are slow.
constexpr qint64 kLockBudgetMs = 30000;

// Adds to the text the caller already has. A code without a message is written as its number, for
// example "ErrorNo : 113".
void AppendErrorText(QString& strError, int code) {
  QString text;
  if (CKRUtility::GetErrorMessage(text, code) && !text.isEmpty()) {
    strError += text;
  } else {
    strError += QString::asprintf("ErrorNo : %d", code);
  }
}

// The mount entry whose mount point holds the path (the longest match), as
// a drive letter's root holds every path on the drive.
bool FindMount(const QString& path, mv::MountEntry& found) {
  // Without this an empty path would match a mount at "/", which accepts any path.
  if (path.isEmpty()) return false;
  const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  int bestLength = -1;
  for (const mv::MountEntry& m : mv::removableMedia().mounts()) {
    const QString mp = QDir::cleanPath(m.mountPoint);
    // The added slash keeps "/media/usb1" from claiming "/media/usb10/a". The root needs its own
    // test, because adding a slash to it would give "//".
    const bool inside = p == mp || mp == QLatin1String("/") || p.startsWith(mp + QLatin1Char('/'));
    // With mounts at "/" and "/media/usb", the path "/media/usb/a" matches both, and length 10
    // beats length 1. On equal length the first entry stays.
    if (inside && mp.size() > bestLength) {
      bestLength = static_cast<int>(mp.size());
      found = m;
    }
  }
  return bestLength >= 0;
}

// Fetches the mount list anew, so it sees the state after an unmount.
bool IsMounted(const QString& device) {
  const std::vector<mv::MountEntry> mounts = mv::removableMedia().mounts();
  return std::any_of(mounts.begin(), mounts.end(),
                     [&](const mv::MountEntry& m) { return m.device == device; });
}

}  // namespace

bool CKRUtility::RunCommand(const QString& program, const QStringList& args, bool bWait,
                            bool /*bShow*/) {
  // Programs are started with the data root as their working folder.
  return mv::processLauncher().start(program, args, GetRootDir(), bWait);
}

bool CKRUtility::ShowScreenKeyboard() { return RunProgramLine(GetScreenKeyboardProgram(), {}); }

void CKRUtility::SetScreenKeyboardProgram(const QString& program) {
  std::lock_guard<std::mutex> lock(g_programMutex);
  // A blank line restores the default, so the keyboard program is never blank.
  g_keyboardProgram = program.trimmed().isEmpty() ? kDefaultKeyboard : program;
}

QString CKRUtility::GetScreenKeyboardProgram() {
  std::lock_guard<std::mutex> lock(g_programMutex);
  return g_keyboardProgram;
}

bool CKRUtility::EditFile(const QString& path) {
  QString editor = GetSettingsEditorProgram();
  // The first entry that is not blank wins: setting, VISUAL, EDITOR, then xdg-open.
  if (editor.trimmed().isEmpty()) editor = qEnvironmentVariable("VISUAL");
  if (editor.trimmed().isEmpty()) editor = qEnvironmentVariable("EDITOR");
  if (editor.trimmed().isEmpty()) editor = QStringLiteral("xdg-open");
  return RunProgramLine(editor, {path});
}

void CKRUtility::SetSettingsEditorProgram(const QString& program) {
  std::lock_guard<std::mutex> lock(g_programMutex);
  g_editorProgram = program;
}

QString CKRUtility::GetSettingsEditorProgram() {
  std::lock_guard<std::mutex> lock(g_programMutex);
  return g_editorProgram;
}

bool CKRUtility::Is64BitOS() {
  struct utsname u {};
  if (uname(&u) != 0) return false;
  const QByteArray machine(u.machine);
  return machine == "x86_64" || machine == "ia64";
}

bool CKRUtility::ExitWindowsMV(int type) { return mv::powerControl().powerOff(type); }

// Widens the process to all processors of the system and records the set that is then in force.
void CKRUtility::InitCpuList() {
  std::lock_guard<std::mutex> lock(g_cpuMutex);
  g_cpuList.clear();
  mv::CpuAffinity& affinity = mv::cpuAffinity();
  std::vector<int> process;
  std::vector<int> system;
  if (!affinity.processCpus(process) || !affinity.systemCpus(system)) return;
  // Vectors compare element by element, so both are sorted first; otherwise {1,0} and {0,1} would
  // count as different.
  std::sort(process.begin(), process.end());
  std::sort(system.begin(), system.end());
  if (process != system) {
    affinity.setProcessCpus(system);
    // The result is read back instead of assumed. If {0,1} could not be widened to {0,1,2,3}, the
    // list holds {0,1}.
    if (!affinity.processCpus(process)) return;
    std::sort(process.begin(), process.end());
  }
  g_cpuList = process;
}

std::vector<int> CKRUtility::GetCpuList() {
  std::lock_guard<std::mutex> lock(g_cpuMutex);
  return g_cpuList;
}

bool CKRUtility::SetThreadAffinityAllCpus(std::thread::native_handle_type thread) {
  // Works on a copy, so the lock is already released when the system is asked.
  const std::vector<int> cpus = GetCpuList();
  if (cpus.empty()) return false;
  return mv::cpuAffinity().setThreadCpus(thread, cpus);
}

bool CKRUtility::SetThreadAffinityCpu(std::thread::native_handle_type thread, int cpu) {
  if (cpu < 0) return false;
  return mv::cpuAffinity().setThreadCpus(thread, {cpu});
}

bool CKRUtility::ConnectNetworkPath(QString& strError, const QString& remotePath,
                                    const QString& /*user*/, const QString& /*password*/) {
  // A numeric host that does not answer fails before its mount point is
  // touched (a dead server can make that hang).
  QString host = remotePath;
  // host goes in as the whole remote path, and Ping runs only after GetUncIpHost has accepted it.
  // A path without a numeric host skips the ping and goes straight to connect.
  int code = GetUncIpHost(host) && !Ping(host) ? EHOSTUNREACH : 0;
  if (code == 0) code = mv::shareAccess().connect(remotePath);
  if (code == 0) return true;
  AppendErrorText(strError, code);
  return false;
}

bool CKRUtility::CancelNetworkPath(QString& strError, const QString& remotePath) {
  const int code = mv::shareAccess().cancel(remotePath);
  if (code == 0) return true;
  AppendErrorText(strError, code);
  return false;
}

bool CKRUtility::IsRemovableDrive(const QString& path) {
  mv::MountEntry m;
  return FindMount(path, m) && mv::removableMedia().isRemovable(m.device);
}

void CKRUtility::GetDriveLetters(QStringList& list) {
  list.clear();
  for (const mv::MountEntry& m : mv::removableMedia().mounts()) {
    // A mount point listed more than once is reported only once.
    if (!list.contains(m.mountPoint)) list.append(m.mountPoint);
  }
  list.sort();
}

// Only looks up the device and its mount point. The handle is empty when no mount holds the path
// or the device is not removable.
CKRUtility::VolumeHandle CKRUtility::OpenVolume(const QString& drive) {
  mv::MountEntry m;
  if (!FindMount(drive, m) || !mv::removableMedia().isRemovable(m.device)) return {};
  return VolumeHandle{m.device, m.mountPoint};
}

bool CKRUtility::LockVolume(const VolumeHandle& volume) {
  if (!volume.IsValid()) return false;
  // Taking the file system off the device fails while files on it are open;
  // give the programs using it some time to let go, but not without end.
  const QDateTime start = mv::clock().now();
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (mv::removableMedia().unmount(volume.device)) return true;
    // No pause after the last attempt, since nothing would follow it.
    if (attempt + 1 >= kLockAttempts) break;
    mv::sleeper().sleepMs(kLockRetryMs);
    // Measured after the pause, so slow unmount calls count towards the limit as well.
    const qint64 elapsed = start.msecsTo(mv::clock().now());
    if (elapsed >= kLockBudgetMs) {
      CKRLogManager::Write(KR_LOG_WARNING, QStringLiteral("CKRUtility::LockVolume"),
                           QStringLiteral("%1 still busy after %2 attempts").arg(volume.device).arg(attempt + 1));
      return false;
    }
  }
  return false;
}

bool CKRUtility::EjectVolume(const QString& drive) {
  const VolumeHandle volume = OpenVolume(drive);
  if (!volume.IsValid()) return false;
  const bool locked = LockVolume(volume);
  // A successful unmount is not enough: the device must also be gone from the mount list, as it
  // may be mounted in a second place.
  const bool dismounted = locked && !IsMounted(volume.device);
  bool ejected = false;
  // Tried only once the device is dismounted, so its result cannot change what the function
  // returns.
  if (dismounted) ejected = mv::removableMedia().powerOff(volume.device);
  // Once the file system is off the device it is safe to pull out, even
  // when powering the drive off failed.
  return dismounted || ejected;
}

void CKRUtility::ResetMonitorTable() {
  std::lock_guard<std::mutex> lock(g_monitorMutex);
  // Old entries stay in the table but are out of reach, because readers check the count first.
  g_monitorCount = 0;
}

bool CKRUtility::MonitorEnumProc(const MonitorInfo& info) {
  std::lock_guard<std::mutex> lock(g_monitorMutex);
  if (g_monitorCount < MONITOR_TABLE_SIZE) {
    MonitorInfo& entry = g_monitors[static_cast<size_t>(g_monitorCount)];
    entry = info;
    // Set after the copy, so it replaces whatever size the caller's entry carried.
    entry.cbSize = static_cast<int>(sizeof(MonitorInfo));
    ++g_monitorCount;
  }
  return true;  // a fifth and further monitor is left out; enumeration goes on
}

// Takes no lock of its own: each step below locks the mutex, which is not recursive, so holding it
// here would deadlock.
int CKRUtility::EnumMonitors() {
  ResetMonitorTable();
  for (const MonitorInfo& m : mv::monitorSource().monitors()) MonitorEnumProc(m);
  return GetMonitorCount();
}

int CKRUtility::GetMonitorCount() {
  std::lock_guard<std::mutex> lock(g_monitorMutex);
  return g_monitorCount;
}

bool CKRUtility::GetMonitorInfo(int index, MonitorInfo& info) {
  std::lock_guard<std::mutex> lock(g_monitorMutex);
  // Covers the table before the first enumeration too, when the count is 0. On false, info is left
  // untouched.
  if (index < 0 || index >= g_monitorCount) return false;
  info = g_monitors[static_cast<size_t>(index)];
  return true;
}

bool CKRUtility::GetPrimaryMonitorInfo(MonitorInfo& info) {
  std::lock_guard<std::mutex> lock(g_monitorMutex);
  for (int i = 0; i < g_monitorCount; ++i) {
    // The first entry with the flag wins; without one, the result is false and info stays
    // unchanged.
    if (g_monitors[static_cast<size_t>(i)].dwFlags & MONITORINFOF_PRIMARY) {
      info = g_monitors[static_cast<size_t>(i)];
      return true;
    }
  }
  return false;
}
