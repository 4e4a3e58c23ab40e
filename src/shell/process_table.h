#pragma once
// The processes of the machine as the single-instance rule sees them, and
// the closing of other running copies of the program.
//
// The real table reads /proc: a process's program is the base name of its
// /proc/<pid>/exe link (the full name: /proc's "comm" is cut to 15
// characters), its user the real user id of /proc/<pid>/status. Only the
// processes of the same user are ever signalled.

#include <QString>

#include <vector>

namespace mv {

struct ProcessInfo {
  long long pid = 0;
  long long uid = -1;  // real user id; -1 when unknown
  QString exeName;     // base name of the program file; empty when unknown
};

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // One snapshot of all processes whose program can be read.
  virtual std::vector<ProcessInfo> Snapshot() = 0;
  virtual bool Signal(long long pid, int signal) = 0;
  // The process has ended (gone, or a zombie waiting for its parent).
  virtual bool IsGone(long long pid) = 0;
  virtual long long OwnPid() = 0;
  virtual long long OwnUid() = 0;
};

ProcessTable& processTable();
// nullptr restores the real table; the caller keeps ownership.
void setProcessTable(ProcessTable* table);

// How long a closed copy is given to end.
struct CloseProcessTimes {
  int termWaitMs = 3000;  // after SIGTERM, before SIGKILL
  int killWaitMs = 2000;  // after SIGKILL
  int pollMs = 50;
  int pauseAfterMs = 1000;  // after each closed process (the system's rule)
};

// Ends every other process of the same user whose program is exactly
// exeName: SIGTERM, a bounded wait, SIGKILL when it is still there, a bounded
// wait, then the pause; every wait goes through the sleeper. One snapshot is
// taken first (processes started later are not seen). Returns the pids
// signalled; a process that outlives both waits is logged at level 1.
std::vector<long long> CloseOtherProcesses(const QString& exeName, ProcessTable& table,
                                           const CloseProcessTimes& times = {});

// The base name of a /proc/<pid>/exe link target (" (deleted)" dropped: a
// program replaced on disk is still the program).
QString ExeBaseName(const QString& linkTarget);

}  // namespace mv
