/*
 * Lists the running processes from /proc and ends the other copies of a program.
 * CloseOtherProcesses takes one snapshot, filters it by pid, program name and user, and handles
 * the matches one after another: signal, wait, pause. It reaches processes only through the
 * ProcessTable it is given and waits only through the sleeper, so tests can replace both.
 */
#include "shell/process_table.h"

#include "foundation/log_manager.h"
#include "platform/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <signal.h>
#include <unistd.h>

namespace mv {

namespace {

const QString kContext = QStringLiteral("CKRClientApp::CloseOtherInstance");

// The first number of the "Uid:" line of /proc/<pid>/status (real uid).
long long ReadRealUid(const QString& pidDir) {
  // Failures end in -1, which never equals the caller's own uid, so a process whose user cannot be
  // read is not signalled.
  QFile status(pidDir + QStringLiteral("/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  // /proc files report no size: read them whole rather than to "the end".
  for (const QByteArray& line : status.read(16384).split('\n')) {
    if (!line.startsWith("Uid:")) continue;
    // The fields are separated by tabs; simplified() turns them into single blanks, so
    // "Uid:\t1000\t0" yields "1000" first.
    const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
    bool ok = false;
    const long long uid = fields.isEmpty() ? -1 : fields.front().toLongLong(&ok);
    return ok ? uid : -1;
  }
  return -1;
}

// The state letter of /proc/<pid>/stat (after the parenthesised name).
char ReadState(long long pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.read(1024);
  // The program name may itself contain blanks and ")", so the last ")" counts: in "42 (a) b) S 1"
  // the state is the S two characters after it.
  const qsizetype close = text.lastIndexOf(')');
  if (close < 0 || close + 2 >= text.size()) return 0;
  return text[close + 2];
}

class ProcFsTable : public ProcessTable {
 public:
  std::vector<ProcessInfo> Snapshot() override {
    std::vector<ProcessInfo> out;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      bool numeric = false;
      const long long pid = name.toLongLong(&numeric);
      if (!numeric) continue;
      const QString dir = proc.filePath(name);
      const QString target = QFile::symLinkTarget(dir + QStringLiteral("/exe"));
      if (target.isEmpty()) continue;  // kernel threads, or not readable
      out.push_back({pid, ReadRealUid(dir), ExeBaseName(target)});
    }
    return out;
  }
  bool Signal(long long pid, int signal) override { return ::kill(static_cast<pid_t>(pid), signal) == 0; }
  bool IsGone(long long pid) override {
    // Signal 0 only asks whether the pid exists. Other errors, such as a missing permission, mean
    // that it does.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    // A zombie still has its pid, so the call above succeeds for it. An unreadable state gives 0
    // and counts as not gone.
    return ReadState(pid) == 'Z';
  }
  long long OwnPid() override { return static_cast<long long>(::getpid()); }
  long long OwnUid() override { return static_cast<long long>(::getuid()); }
};

ProcFsTable g_real;
ProcessTable* g_table = &g_real;

// Counts the sleeps asked for, not clock time, and looks once more after the last one: 3000 ms in
// steps of 50 make 60 sleeps and 61 checks.
bool WaitGone(ProcessTable& table, long long pid, int waitMs, int pollMs) {
  for (int waited = 0;; waited += pollMs) {
    if (table.IsGone(pid)) return true;
    if (waited >= waitMs) return false;
    sleeper().sleepMs(pollMs);
  }
}

}  // namespace

ProcessTable& processTable() { return *g_table; }
void setProcessTable(ProcessTable* table) { g_table = table != nullptr ? table : &g_real; }

QString ExeBaseName(const QString& linkTarget) {
  QString target = linkTarget;
  const QString deleted = QStringLiteral(" (deleted)");
  // With the suffix left on, the exact name comparison in CloseOtherProcesses would miss the
  // process.
  if (target.endsWith(deleted)) target.chop(deleted.size());
  return QFileInfo(target).fileName();
}

std::vector<long long> CloseOtherProcesses(const QString& exeName, ProcessTable& table, const CloseProcessTimes& times) {
  std::vector<long long> closed;
  // An empty name would match entries whose program is unknown.
  if (exeName.isEmpty()) return closed;
  const long long ownPid = table.OwnPid();
  const long long ownUid = table.OwnUid();
  // With a step of 0, WaitGone would never reach its limit.
  const int poll = std::max(times.pollMs, 1);
  for (const ProcessInfo& p : table.Snapshot()) {
    if (p.pid == ownPid || p.exeName != exeName) continue;
    // Another user's program is none of this program's business.
    if (p.uid != ownUid) continue;
    // The process may have ended since the snapshot; it is then neither waited for nor returned.
    if (!table.Signal(p.pid, SIGTERM)) continue;
    closed.push_back(p.pid);
    CKRLogManager::Write(KR_LOG_INFO, kContext, QStringLiteral("closing %1 (pid %2)").arg(exeName).arg(p.pid));
    if (!WaitGone(table, p.pid, times.termWaitMs, poll)) {
      table.Signal(p.pid, SIGKILL);
      if (!WaitGone(table, p.pid, times.killWaitMs, poll)) {
        CKRLogManager::Write(KR_LOG_ERROR, kContext,
                             QStringLiteral("pid %1 did not end within %2 ms").arg(p.pid).arg(times.termWaitMs + times.killWaitMs));
      }
    }
    sleeper().sleepMs(times.pauseAfterMs);
  }
  return closed;
}

}  // namespace mv
