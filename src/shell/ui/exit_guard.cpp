/*
 * Keeps one process-wide flag in an atomic, so threads can share it without locks.
 */
#include "shell/ui/exit_guard.h"

#include <atomic>

namespace {
std::atomic<bool> g_left{false};
}  // namespace

void KRNoteThreadLeftRunning() { g_left.store(true); }
bool KRIsThreadLeftRunning() { return g_left.load(); }
void KRResetThreadLeftRunning() { g_left.store(false); }
