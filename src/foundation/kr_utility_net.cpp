// CKRUtility: network hosts of share paths, IPv4 texts and the echo check.

#include <arpa/inet.h>

#include "foundation/kr_ping.h"
#include "foundation/kr_utility.h"

namespace {

// The echo request's data and time-out.
const char kEchoData[] = "ICMP SEND DATA";
constexpr int kEchoTimeoutMs = 1000;

bool IsSep(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

}  // namespace

// path comes back as the bare host even when the answer is false because that host is a name:
// "//server/share" leaves "server". A path too short or without two leading separators is left
// unchanged.
bool CKRUtility::GetUncIpHost(QString& path) {
  if (path.size() <= 8 || !IsSep(path.at(0)) || !IsSep(path.at(1))) return false;
  qsizetype end = 2;
  while (end < path.size() && !IsSep(path.at(end))) ++end;
  path = path.mid(2, end - 2);
  return IsIpAddress(path);
}

bool CKRUtility::IsIpAddress(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text) {
    if (c.unicode() == 0 || c.unicode() >= 128) return false;
  }
  return inet_addr(text.toLatin1().constData()) != INADDR_NONE;
}

bool CKRUtility::Ping(const QString& address, unsigned long* status, unsigned long* echoTimeMs) {
  // Status 0 also stands when no reply came, so success has to be read from the return value.
  if (status != nullptr) *status = 0;
  if (echoTimeMs != nullptr) *echoTimeMs = 0;
  if (!IsIpAddress(address)) return false;
  const mv::EchoResult result =
      mv::pinger().echo(address, QByteArray(kEchoData, sizeof(kEchoData) - 1), kEchoTimeoutMs);
  if (!result.replied) return false;
  if (status != nullptr) *status = result.status;
  if (echoTimeMs != nullptr) *echoTimeMs = result.timeMs;
  return result.status == 0;
}
