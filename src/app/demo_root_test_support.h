#pragma once
// What the tests that run the whole checkout on a demonstration root share:
// the root made by "mvtool demo-root", and the seams of the machine the
// program asks at its start (processes, cursor, monitors) as a plain
// terminal with one monitor answers them.

#include "foundation/kr_utility.h"
#include "shell/process_table.h"
#include "shell/shell_test_support.h"
#include "shell/ui/cursor_control.h"
#include "testsupport/run_program.h"

#include <QDirIterator>
#include <QStringList>

#include <unistd.h>

namespace demotest {

// Makes a demonstration root at root with the mvtool arguments given (kinds,
// breads a kind, scene trays); "" when made, else what mvtool said. Not
// QProcess: the thread checker would lose this thread's locks for the whole
// program run that follows.
inline QString MakeDemoRoot(const QString& root, const QStringList& options, int timeoutMs = 180000) {
  const QString log = root + QStringLiteral(".mvtool.log");
  const int exitCode =
      mv::RunProgramToFile(QStringLiteral(MV_MVTOOL), QStringList{QStringLiteral("demo-root"), root} + options, log,
                           timeoutMs);
  return exitCode == 0 ? QString() : QString::fromUtf8(shelltest::ReadBytes(log));
}

class NoProcesses : public mv::ProcessTable {
 public:
  std::vector<mv::ProcessInfo> Snapshot() override { return {}; }
  bool Signal(long long, int) override { return false; }
  bool IsGone(long long) override { return true; }
  long long OwnPid() override { return ::getpid(); }
  long long OwnUid() override { return ::getuid(); }
};

class NoCursor : public KRCursorControl {
 public:
  NoCursor() { SetKRCursorVisibility(this); }
  ~NoCursor() override { SetKRCursorVisibility(nullptr); }
  void ShowCursor(bool) override {}
  bool IsCursorShown() const override { return true; }
};

inline CKRUtility::MonitorInfo OneMonitor() {
  CKRUtility::MonitorInfo m;
  m.rcMonitor = QRect(0, 0, 1600, 1200);
  m.rcWork = m.rcMonitor;
  m.dwFlags = CKRUtility::MONITORINFOF_PRIMARY;
  return m;
}

// Every file below dir whose name matches one of the patterns (all when
// none), sorted.
inline QStringList FilesUnder(const QString& dir, const QStringList& patterns = {}) {
  QStringList files;
  QDirIterator it(dir, patterns, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  files.sort();
  return files;
}

}  // namespace demotest
