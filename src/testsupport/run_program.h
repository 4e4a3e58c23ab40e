#pragma once
// Runs another program from a test and waits for it, in a way the thread
// checker can follow.
//
// QProcess starts its child with clone(CLONE_VM | CLONE_VFORK): until exec the
// child runs in this process's memory, on the starting thread's own checker
// state, and leaves that state changed. From then on ThreadSanitizer no longer
// sees that thread's locks and reports races on data the locks do order. A
// test that starts a program and then runs threads of its own uses this.

#include <QString>
#include <QStringList>

namespace mv {

// The program's exit code, its standard output and error written to
// outputFile; -1 when it cannot start, ends on a signal, or takes more than
// timeoutMs (then it is killed).
int RunProgramToFile(const QString& program, const QStringList& arguments, const QString& outputFile, int timeoutMs);

}  // namespace mv
