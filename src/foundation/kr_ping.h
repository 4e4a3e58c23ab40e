#pragma once
// The ICMP echo seam behind CKRUtility::Ping. The real pinger uses an ICMP
// datagram socket and, where the system does not allow one to this user,
// runs "ping -c 1 -W 1 <address>" (an argument list, no shell). Tests install
// a FakePinger.

#include <QString>
#include <QStringList>

#include <mutex>
#include <set>

namespace mv {

struct EchoResult {
  bool replied = false;        // a successful echo reply came in time
  unsigned long status = 0;    // 0 (success) for a reply; 0 when none came
  unsigned long timeMs = 0;    // round trip of the reply in milliseconds
};

class Pinger {
 public:
  virtual ~Pinger() = default;
  // Sends one echo request with the given payload to a dotted IPv4 address
  // and waits at most timeoutMs for the reply.
  virtual EchoResult echo(const QString& ipv4, const QByteArray& payload, int timeoutMs) = 0;
};

// The process-wide pinger: the real one unless a test installed another.
Pinger& pinger();
// nullptr restores the real one. The caller keeps ownership.
void setPinger(Pinger* pinger);

// The real implementation.
class SystemPinger : public Pinger {
 public:
  EchoResult echo(const QString& ipv4, const QByteArray& payload, int timeoutMs) override;
  // The two ways, callable one by one (tests).
  // Datagram socket: false in *available when the system refuses the socket.
  static EchoResult echoBySocket(const QString& ipv4, const QByteArray& payload, int timeoutMs,
                                 bool* available);
  // The ping program: false in *available when it cannot be started.
  static EchoResult echoByProgram(const QString& ipv4, int timeoutMs, bool* available);
};

// Test double: answers for the addresses marked reachable and records every
// address asked.
class FakePinger : public Pinger {
 public:
  EchoResult echo(const QString& ipv4, const QByteArray& payload, int timeoutMs) override;
  void setReachable(const QString& ipv4, bool reachable);
  QStringList requests() const;
  QByteArray lastPayload() const;
  int lastTimeoutMs() const;

 private:
  mutable std::mutex mutex_;
  std::set<QString> reachable_;
  QStringList requests_;
  QByteArray lastPayload_;
  int lastTimeoutMs_ = 0;
};

}  // namespace mv
