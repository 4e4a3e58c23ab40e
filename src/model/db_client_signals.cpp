#include "model/db_client_signals.h"

#include "foundation/log_manager.h"

#include <atomic>
#include <cstdint>
#include <mutex>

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

// Runs on the library's shut-down thread, never in a signal handler.
int ConfirmShutdown(int reason, int /*mask*/, void* /*arg*/) {
  if (reason != kFbShutReasonSignal || !g_leave.load()) return 0;
  g_refused.fetch_add(1);
  CKRLogManager::Write(KR_LOG_INFO, kContext,
                       QStringLiteral("the database client's shut-down on a signal was refused: the program ends "
                                      "its session and closes its connections itself"));
  return 1;
}

}  // namespace

void KRDbLeaveSignalsToProgram(bool leave) { g_leave.store(leave); }

int KRDbSignalShutdownsRefused() { return g_refused.load(); }

void KRDbRegisterSignalShutdownCheck() {
  static std::once_flag once;
  std::call_once(once, [] {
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
