#include "shell/ui/end_session.h"

#include "model/db_client_signals.h"

#include "foundation/log_manager.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
struct sigaction g_oldTerm {};
struct sigaction g_oldHup {};

extern "C" void OnSignal(int signal) {
  const int saved = errno;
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
  ::sigaction(SIGTERM, &action, &g_oldTerm);
  ::sigaction(SIGHUP, &action, &g_oldHup);
  KRDbLeaveSignalsToProgram(true);
  m_bInstalled = true;
}

KREndSessionSignals::~KREndSessionSignals() {
  if (!m_bInstalled) return;
  KRDbLeaveSignalsToProgram(false);
  ::sigaction(SIGTERM, &g_oldTerm, nullptr);
  ::sigaction(SIGHUP, &g_oldHup, nullptr);
  m_notifier.reset();
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void KREndSessionSignals::OnReadable() {
  char bytes[16];
  const ssize_t n = ::read(g_pipe[0], bytes, sizeof bytes);
  for (ssize_t i = 0; i < n; ++i) {
    if (m_handler) m_handler(static_cast<unsigned char>(bytes[i]));
  }
}
