#pragma once
// The database client library and the program's own end on a signal.
//
// Firebird's client library catches SIGTERM and SIGINT itself once the
// process has made its first connection, and then shuts every connection of
// the process down from a thread of its own, while the handler that was
// there before it (the program's, which it chains to) only starts the
// program's orderly end. That end finishes the sale being written, and would
// find its connection gone.
//
// A program that ends its session on signals itself says so here, and its
// handler notes each such signal as it arrives. The client library is then
// asked, through its own shut-down confirmation (a callback that may refuse a
// shut-down), to refuse a shut-down caused by a signal the program noted:
// the connections stay, and the program closes them as it ends. A shut-down
// caused by a signal the program does not end its session on goes ahead, the
// library's shut-down at exit is never refused, and a program that does not
// say so keeps the library's behaviour.

// While on, a shut-down of the database client caused by a signal the
// program noted is refused. Any thread.
void KRDbLeaveSignalsToProgram(bool leave);

// From the program's own handler of a signal it ends its session on: the
// signal is the program's to serve. Async-signal-safe. The library's
// handler runs just before the program's, so the confirmation waits a
// moment (kDbSignalNoteWaitMs at most) for the note.
void KRDbNoteSessionEndSignal(int signal);
inline constexpr int kDbSignalNoteWaitMs = 1000;

// Registers the refusal with the client library the database driver has
// loaded; once per process, before the first connection is made (later calls
// return at once). Called by KRDbSession::Open.
void KRDbRegisterSignalShutdownCheck();

// How often a shut-down caused by a signal has been refused (for the log and
// the tests).
int KRDbSignalShutdownsRefused();
