#pragma once
// A worker that did not end within its bound at shut-down still runs on
// objects that would be destroyed under it. Whoever gives up waiting notes
// it here; the program then ends without destroying those objects or
// joining the thread (after the log is written).

void KRNoteThreadLeftRunning();
bool KRIsThreadLeftRunning();
// Test helper: forget a note.
void KRResetThreadLeftRunning();
