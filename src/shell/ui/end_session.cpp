#include "shell/ui/end_session.h"

#include "model/db_client_signals.h"

#include "foundation/log_manager.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <iterator>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
// The signals the program ends its session on, and the actions they had.
constexpr int kSessionEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction g_oldActions[std::size(kSessionEndSignals)] {};
// The release leaves the signals ignored rather than putting these back.
std::atomic<bool> g_ignoreAfterRelease{false};

extern "C" void OnSignal(int signal) {
  const int saved = errno;
  KRDbNoteSessionEndSignal(signal);
  const char byte = static_cast<char>(signal);
  // A full pipe loses the signal: one is enough to end the session.
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

KREndSessionSignals::KREndSessionSignals(std::function<void(int)> handler) : m_handler(std::move(handler)) {
  if (g_pipe[0] >= 0) return;  // one instance at a time
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_pipe) != 0) {
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("KREndSessionSignals"), QStringLiteral("no signal pipe"));
    g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { OnReadable(); });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSessionEndSignals); ++i) {
    ::sigaction(kSessionEndSignals[i], &action, &g_oldActions[i]);
  }
  KRDbLeaveSignalsToProgram(true);
  m_bInstalled = true;
}

KREndSessionSignals::~KREndSessionSignals() {
  if (!m_bInstalled) return;
  // Each signal's handler is replaced in one step: on the way to being
  // ignored a signal never meets its default action. That comes before the
  // database client is told the signals are no longer the program's, so
  // that none reaches the client's handler in between.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  const bool ignoring = g_ignoreAfterRelease.load();
  for (size_t i = 0; i < std::size(kSessionEndSignals); ++i) {
    ::sigaction(kSessionEndSignals[i], ignoring ? &ignore : &g_oldActions[i], nullptr);
  }
  KRDbLeaveSignalsToProgram(false);
  m_notifier.reset();
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void KREndSessionSignals::OnReadable() {
  if (!m_bInstalled) return;
  char bytes[16];
  ssize_t n = 0;
  // The pipe does not block: it is read until empty.
  while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (m_handler) m_handler(static_cast<unsigned char>(bytes[i]));
    }
  }
}

void KRIgnoreEndSessionSignalsAfterRelease() { g_ignoreAfterRelease.store(true); }
