#include "model/db_client_signals.h"

#include "foundation/log_manager.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <thread>

#include <dlfcn.h>

namespace {

const QString kContext = QStringLiteral("KRDbSession");

// The client library's C interface for shut-down callbacks (its ibase.h).
using FbStatus = std::intptr_t;
using FbShutdownCallback = int (*)(int reason, int mask, void* arg);
using FbShutdownCallbackRegistration = FbStatus (*)(FbStatus* status, FbShutdownCallback callback, int mask,
                                                    void* arg);
constexpr int kFbStatusLength = 20;
// Called before anything is shut; a non-zero answer refuses the shut-down.
constexpr int kFbShutConfirmation = 1;
// The reason given when the library's own SIGTERM or SIGINT handler asks.
constexpr int kFbShutReasonSignal = -5;
// The library Qt's Firebird driver is linked with.
constexpr const char* kClientLibrary = "libfbclient.so.2";

std::atomic<bool> g_leave{false};
std::atomic<int> g_refused{0};
// The last signal the program noted as its own and the library has not
// asked about yet (0: none). Written in a signal handler.
std::atomic<int> g_noted{0};
static_assert(std::atomic<int>::is_always_lock_free, "noted from a signal handler");

// The signals the library shuts its connections down on.
bool IsLibrarySignal(int signal) { return signal == SIGINT || signal == SIGTERM; }

// The program's note of the signal the library asks about. The library's
// handler wakes its shut-down thread just before the program's handler
// runs, so the note may come a moment after the question.
int TakeNotedSignal() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDbSignalNoteWaitMs);
  for (;;) {
    if (const int signal = g_noted.exchange(0); signal != 0) return signal;
    if (std::chrono::steady_clock::now() >= end) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Runs on the library's shut-down thread, never in a signal handler.
int ConfirmShutdown(int reason, int /*mask*/, void* /*arg*/) {
  if (reason != kFbShutReasonSignal || !g_leave.load()) return 0;
  const int signal = TakeNotedSignal();
  if (signal == 0) {
    CKRLogManager::Write(KR_LOG_INFO, kContext,
                         QStringLiteral("the database client shuts its connections down on a signal the program "
                                        "does not end its session on"));
    return 0;
  }
  g_refused.fetch_add(1);
  CKRLogManager::Write(KR_LOG_INFO, kContext,
                       QStringLiteral("the database client's shut-down on signal %1 was refused: the program ends "
                                      "its session and closes its connections itself")
                           .arg(signal));
  return 1;
}

}  // namespace

void KRDbLeaveSignalsToProgram(bool leave) { g_leave.store(leave); }

void KRDbNoteSessionEndSignal(int signal) {
  if (IsLibrarySignal(signal)) g_noted.store(signal);
}

int KRDbSignalShutdownsRefused() { return g_refused.load(); }

void KRDbRegisterSignalShutdownCheck() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The library's handlers are not installed yet: an earlier signal was
    // never its question.
    g_noted.store(0);
    // Only the copy the driver has loaded, never a second one; the handle is
    // kept, as the driver keeps the library.
    void* library = ::dlopen(kClientLibrary, RTLD_NOW | RTLD_NOLOAD);
    const auto registration =
        library == nullptr ? nullptr
                           : reinterpret_cast<FbShutdownCallbackRegistration>(::dlsym(library, "fb_shutdown_callback"));
    FbStatus status[kFbStatusLength] = {};
    if (registration == nullptr || registration(status, &ConfirmShutdown, kFbShutConfirmation, nullptr) != 0) {
      CKRLogManager::Write(KR_LOG_WARNING, kContext,
                           QStringLiteral("the database client's shut-down on a signal cannot be refused (%1 or its "
                                          "fb_shutdown_callback not found): a SIGTERM may close the connections "
                                          "before the program has ended its session")
                               .arg(QLatin1String(kClientLibrary)));
    }
  });
}
