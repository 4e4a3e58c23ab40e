// The echo seam: ICMP datagram socket, the ping program as fallback, and the
// test double.

#include "foundation/kr_ping.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

namespace mv {

namespace {

// Holds the installed replacement, or null while the real pinger serves. It is not owned here, so
// the object must stay alive until it is replaced and no call is still using it.
std::atomic<Pinger*> g_installed{nullptr};

Pinger& systemPinger() {
  // Created on first use and never deleted, so the reference stays valid even while other statics
  // are being destroyed at exit.
  static SystemPinger* real = new SystemPinger;
  return *real;
}

// The address in canonical dotted form, or false.
bool CanonicalAddress(const QString& ipv4, in_addr* addr, QString* dotted) {
  const QByteArray text = ipv4.toLatin1();
  if (inet_aton(text.constData(), addr) == 0) return false;
  char buffer[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, addr, buffer, sizeof(buffer)) == nullptr) return false;
  *dotted = QString::fromLatin1(buffer);
  return true;
}

std::atomic<unsigned short> g_sequence{1};

}  // namespace

Pinger& pinger() {
  // One load serves both the test and the use; a second load could return null if another thread
  // restored the real pinger in between.
  Pinger* installed = g_installed.load();
  return installed != nullptr ? *installed : systemPinger();
}

void setPinger(Pinger* p) {
  g_installed.store(p);
}

// The program runs only when the socket could not be opened. A time-out or failed send on an open
// socket is already the final answer, so an unreachable host is not waited for twice. The fallback
// does not carry the payload.
EchoResult SystemPinger::echo(const QString& ipv4, const QByteArray& payload, int timeoutMs) {
  bool available = false;
  EchoResult result = echoBySocket(ipv4, payload, timeoutMs, &available);
  if (available) return result;
  return echoByProgram(ipv4, timeoutMs, &available);
}

EchoResult SystemPinger::echoBySocket(const QString& ipv4, const QByteArray& payload, int timeoutMs,
                                      bool* available) {
  EchoResult result;
  *available = false;
  in_addr addr{};
  QString dotted;
  if (!CanonicalAddress(ipv4, &addr, &dotted)) {
    *available = true;  // nothing to send: an answer, not a missing facility
    return result;
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) return result;
  *available = true;

  // Tells this request's reply from those of earlier or parallel calls. The counter is shared by
  // all threads and wraps from 65535 to 0.
  const unsigned short sequence = g_sequence.fetch_add(1);
  QByteArray packet(sizeof(icmphdr), '\0');
  icmphdr header{};
  header.type = ICMP_ECHO;
  header.code = 0;
  header.un.echo.sequence = htons(sequence);  // the kernel sets id and checksum
  std::memcpy(packet.data(), &header, sizeof(header));
  packet.append(payload);

  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr = addr;
  const auto started = std::chrono::steady_clock::now();
  if (::sendto(fd, packet.constData(), packet.size(), 0, reinterpret_cast<sockaddr*>(&target),
               sizeof(target)) != packet.size()) {
    ::close(fd);
    return result;
  }
  // The deadline is fixed once, so interrupted waits and foreign packets cannot extend the total
  // wait.
  const auto deadline = started + std::chrono::milliseconds(timeoutMs);
  char reply[1024];
  while (true) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    // The cast drops fractions, so 0.4 ms left would become a poll of 0 and spin; adding 1 makes
    // it wait 1 ms.
    const int waitMs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, waitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::recv(fd, reply, sizeof(reply), 0);
    // The cast keeps the comparison signed: a recv error of -1 would otherwise convert to a huge
    // unsigned value and pass as a full header.
    if (n < static_cast<ssize_t>(sizeof(icmphdr))) continue;
    icmphdr got{};
    std::memcpy(&got, reply, sizeof(got));
    if (got.type != ICMP_ECHOREPLY || ntohs(got.un.echo.sequence) != sequence) continue;
    const QByteArray data(reply + sizeof(icmphdr), static_cast<int>(n - sizeof(icmphdr)));
    if (data != payload) continue;
    result.replied = true;
    result.status = 0;
    result.timeMs = static_cast<unsigned long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - started)
                                                   .count());
    break;
  }
  ::close(fd);
  return result;
}

EchoResult SystemPinger::echoByProgram(const QString& ipv4, int timeoutMs, bool* available) {
  EchoResult result;
  *available = false;
  in_addr addr{};
  QString dotted;
  if (!CanonicalAddress(ipv4, &addr, &dotted)) {
    *available = true;
    return result;
  }
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Keeps the output untranslated, with a decimal point, as the time pattern below expects.
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  // Whole seconds, rounded up and at least 1: 1000 gives 1, 1001 gives 2, 0 gives 1.
  const int waitSeconds = std::max(1, (timeoutMs + 999) / 1000);
  process.start(QStringLiteral("ping"),
                {QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"),
                 QString::number(waitSeconds), dotted});
  if (!process.waitForStarted(timeoutMs + 1000)) return result;
  *available = true;
  // Rounding up adds under a second, so ping's own time-out normally ends first: for 1001 ms, 2 s
  // against 3001 ms here.
  if (!process.waitForFinished(timeoutMs + 2000)) {
    process.kill();
    process.waitForFinished(1000);
    return result;
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return result;
  result.replied = true;
  const QString output = QString::fromLocal8Bit(process.readAll());
  static const QRegularExpression timePattern(QStringLiteral("time[=<]([0-9.]+) *ms"));
  const QRegularExpressionMatch m = timePattern.match(output);
  // "time=12.6 ms" gives 13 and "time=0.43 ms" gives 0. Without a match the reply still counts,
  // with time 0.
  if (m.hasMatch()) {
    result.timeMs = static_cast<unsigned long>(std::lround(m.captured(1).toDouble()));
  }
  return result;
}

EchoResult FakePinger::echo(const QString& ipv4, const QByteArray& payload, int timeoutMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded before the lookup, so unreachable addresses are listed too, and repeated ones appear
  // again.
  requests_.append(ipv4);
  lastPayload_ = payload;
  lastTimeoutMs_ = timeoutMs;
  EchoResult result;
  if (reachable_.count(ipv4) != 0) {
    result.replied = true;
    result.timeMs = 1;
  }
  return result;
}

void FakePinger::setReachable(const QString& ipv4, bool reachable) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (reachable) {
    reachable_.insert(ipv4);
  } else {
    reachable_.erase(ipv4);
  }
}

QStringList FakePinger::requests() const {
  // The copy is made under the lock, so a test can read it while other threads still call echo.
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

QByteArray FakePinger::lastPayload() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastPayload_;
}

int FakePinger::lastTimeoutMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastTimeoutMs_;
}

}  // namespace mv
