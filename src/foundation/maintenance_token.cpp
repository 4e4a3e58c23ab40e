/*
 * Builds and checks the time-based number that one program hands another as a "-m" argument. The
 * sending side turns a clock value into a token with the multiplier and addend, then into text;
 * the receiving side parses the text, undoes the formula and compares the result with its own
 * clock value. Both need the same key pair and the same clock function, or the recovered seconds
 * do not match.
 */
#include "foundation/maintenance_token.h"

#include "platform/ini_file.h"
#include "platform/number_text.h"

#include <QFileInfo>

#include <ctime>
#include <limits>

namespace mv {

namespace {

const QString kSystemSection = QStringLiteral("SYSTEM");

qint64 ReadKey(const QString& path, const QString& key, qint64 def) {
  const QString text = IniFile::getString(path, kSystemSection, key);
  long long value = 0;
  if (text.trimmed().isEmpty() || !parseInt(text, value)) return def;
  return value;
}

// Signed 64-bit arithmetic that wraps instead of overflowing.
qint64 WrapAdd(qint64 a, qint64 b) {
  return static_cast<qint64>(static_cast<quint64>(a) + static_cast<quint64>(b));
}
qint64 WrapSub(qint64 a, qint64 b) {
  return static_cast<qint64>(static_cast<quint64>(a) - static_cast<quint64>(b));
}
qint64 WrapMul(qint64 a, qint64 b) {
  return static_cast<qint64>(static_cast<quint64>(a) * static_cast<quint64>(b));
}

}  // namespace

MaintenanceTokenKeys ReadMaintenanceTokenKeys(const QString& bootstrapIniPath) {
  MaintenanceTokenKeys keys{kDefaultMaintenanceTokenMultiplier, kDefaultMaintenanceTokenAddend};
  if (bootstrapIniPath.isEmpty() || !QFileInfo::exists(bootstrapIniPath)) return keys;
  keys.multiplier = ReadKey(bootstrapIniPath, kMaintenanceTokenMultiplierKey, keys.multiplier);
  keys.addend = ReadKey(bootstrapIniPath, kMaintenanceTokenAddendKey, keys.addend);
  // A multiplier of 0 would drop the seconds from the token, and it could not be divided out
  // again. Only the multiplier is replaced; an addend read from the file stays.
  if (keys.multiplier == 0) keys.multiplier = kDefaultMaintenanceTokenMultiplier;
  return keys;
}

qint64 MaintenanceClockSeconds(const QDateTime& now) {
  const QDateTime utc = now.toUTC();
  const QDate d = utc.date();
  const QTime t = utc.time();
  if (!d.isValid() || d.year() < 1900) return 0;
  struct tm fields {};
  // struct tm counts years from 1900 and months from 0: 2024-03-05 becomes 124, 2, 5.
  fields.tm_year = d.year() - 1900;
  fields.tm_mon = d.month() - 1;
  fields.tm_mday = d.day();
  fields.tm_hour = t.hour();
  fields.tm_min = t.minute();
  fields.tm_sec = t.second();
  fields.tm_isdst = -1;
  // mktime takes the fields as local time, so on a machine at UTC+9 the result is 32400 below the
  // true epoch seconds.
  const time_t value = mktime(&fields);
  return value == static_cast<time_t>(-1) ? 0 : static_cast<qint64>(value);
}

qint64 MakeMaintenanceToken(qint64 seconds, const MaintenanceTokenKeys& keys) {
  return WrapAdd(WrapMul(seconds, keys.multiplier), keys.addend);
}

QString MakeMaintenanceArgument(qint64 token) {
  return QStringLiteral("-m") + QString::number(token);
}

bool ParseMaintenanceArgument(const QString& argument, qint64* token) {
  if (argument.size() < 2 || !argument.startsWith(QLatin1String("-m"))) return false;
  const QStringView rest = QStringView(argument).mid(2);
  // Digits only after an optional sign: no blanks, no trailing text.
  qsizetype i = 0;
  if (i < rest.size() && (rest[i] == u'+' || rest[i] == u'-')) ++i;
  // Rejects a bare "-m" and also a lone sign: for "-m-" both i and the size are 1.
  if (i == rest.size()) return false;
  for (qsizetype j = i; j < rest.size(); ++j) {
    if (rest[j] < u'0' || rest[j] > u'9') return false;
  }
  long long value = 0;
  if (!parseInt(rest, value)) return false;  // out of range
  if (token != nullptr) *token = value;
  return true;
}

bool IsMaintenanceTokenFresh(qint64 token, qint64 nowSeconds, const MaintenanceTokenKeys& keys) {
  if (keys.multiplier == 0) return false;
  // With the default keys, 1700000000 seconds make the token 15473310112345; without the addend
  // 13462300000000 is left, and dividing by 7919 gives 1700000000 again.
  const qint64 shifted = WrapSub(token, keys.addend);
  // The smallest qint64 divided by -1 does not fit a qint64, and the division would be undefined.
  if (keys.multiplier == -1 && shifted == std::numeric_limits<qint64>::min()) return false;
  const qint64 seconds = shifted / keys.multiplier;
  // The distance in unsigned arithmetic: exact for any two 64-bit values,
  // so a forged token far from now cannot overflow into acceptance.
  const quint64 distance = seconds >= nowSeconds
                               ? static_cast<quint64>(seconds) - static_cast<quint64>(nowSeconds)
                               : static_cast<quint64>(nowSeconds) - static_cast<quint64>(seconds);
  return distance <= static_cast<quint64>(kMaintenanceTokenToleranceSeconds);
}

}  // namespace mv
