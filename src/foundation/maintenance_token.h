#pragma once
// The maintenance token: the one value that crosses from the Maintenance
// launcher to Miravel. The launcher writes "-m<token>" as Miravel's single
// argument; Miravel opens in maintenance mode when the token is at most 60
// seconds away from its own clock. Both programs use this header, so the
// formula and its two constants cannot drift apart.
//
//   token = seconds * multiplier + addend     (signed 64-bit, wrapping)
//   seconds = (token - addend) / multiplier   (truncating)
//
// The token is a convenience that keeps casual users out of maintenance mode,
// not a security boundary: anyone holding the two constants can mint one. The
// constants are therefore settings (bootstrap ini "KRData.ini", section
// SYSTEM, keys MAINTENANCE_TOKEN_MULTIPLIER and MAINTENANCE_TOKEN_ADDEND) whose
// defaults are the values both programs were built with. A token is never
// written to a log.

#include <QDateTime>
#include <QString>

namespace mv {

struct MaintenanceTokenKeys {
  qint64 multiplier = 0;
  qint64 addend = 0;
};

inline constexpr qint64 kDefaultMaintenanceTokenMultiplier = 7919;
inline constexpr qint64 kDefaultMaintenanceTokenAddend = 2011010112345;
// Largest accepted distance, in seconds, between the token's time and now
// (either direction, the bound included).
inline constexpr qint64 kMaintenanceTokenToleranceSeconds = 60;

inline const QString kMaintenanceTokenMultiplierKey = QStringLiteral("MAINTENANCE_TOKEN_MULTIPLIER");
inline const QString kMaintenanceTokenAddendKey = QStringLiteral("MAINTENANCE_TOKEN_ADDEND");

// The two constants from section SYSTEM of the given bootstrap ini; a missing
// file or key, a value that is not a whole signed 64-bit decimal number, and a
// multiplier of 0 give the defaults.
MaintenanceTokenKeys ReadMaintenanceTokenKeys(const QString& bootstrapIniPath);

// The token's clock: the UTC calendar fields of now read back as local time
// (mktime with daylight saving decided by the system), as both programs have
// always computed it. A year before 1900 gives 0.
qint64 MaintenanceClockSeconds(const QDateTime& now);

qint64 MakeMaintenanceToken(qint64 seconds, const MaintenanceTokenKeys& keys);
// "-m" followed by the token in decimal.
QString MakeMaintenanceArgument(qint64 token);

// An argument of at least two characters that begins with "-m": the rest
// must be a signed 64-bit decimal number (optional sign, digits only, within
// range). False for anything else.
bool ParseMaintenanceArgument(const QString& argument, qint64* token);

// True when the token's time lies within the tolerance of nowSeconds.
bool IsMaintenanceTokenFresh(qint64 token, qint64 nowSeconds, const MaintenanceTokenKeys& keys);

}  // namespace mv
