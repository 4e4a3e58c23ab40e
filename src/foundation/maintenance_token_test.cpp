/*
 * Checks token round trips, argument parsing, key loading and the clock conversion against fixed
 * values. The freshness check takes its "now" as a parameter, so the results do not depend on when
 * the tests run. Only the key test touches the disk, in a temporary folder of its own. The table
 * loops name the failing row through SCOPED_TRACE.
 */
#include "foundation/maintenance_token.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr qint64 kNow = 1700000000;

TEST(MaintenanceToken, FreshWithinSixtySecondsEitherWay) {
  const mv::MaintenanceTokenKeys keys{mv::kDefaultMaintenanceTokenMultiplier, mv::kDefaultMaintenanceTokenAddend};
  const struct {
    qint64 offset;
    bool fresh;
  } cases[] = {{0, true}, {60, true}, {-60, true}, {61, false}, {-61, false}, {100000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    // Multiplying by 7919 and dividing again is exact here, so the offset comes back unchanged: 61
    // gives a distance of 61, one past the limit.
    const qint64 token = mv::MakeMaintenanceToken(kNow + c.offset, keys);
    EXPECT_EQ(mv::IsMaintenanceTokenFresh(token, kNow, keys), c.fresh);
  }
}

TEST(MaintenanceToken, ArgumentParsing) {
  const struct {
    const char* arg;
    bool ok;
    qint64 value;
  } cases[] = {
      {"-m123", true, 123},
      {"-m-45", true, -45},
      {"-m+7", true, 7},
      {"-m9223372036854775807", true, std::numeric_limits<qint64>::max()},
      {"-m9223372036854775808", false, 0},  // overflow
      {"-mxyz", false, 0},
      {"-m", false, 0},
      {"-m12x", false, 0},
      {"-m 12", false, 0},
      {"-x123", false, 0},
      {"m123", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    qint64 value = 0;
    EXPECT_EQ(mv::ParseMaintenanceArgument(QString::fromLatin1(c.arg), &value), c.ok);
    // For a rejected argument only the result is checked; the 0 in the value column is filler.
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
  EXPECT_EQ(mv::MakeMaintenanceArgument(-12), QStringLiteral("-m-12"));
}

TEST(MaintenanceToken, ForgedExtremesAreNeverFresh) {
  const mv::MaintenanceTokenKeys keys{mv::kDefaultMaintenanceTokenMultiplier, mv::kDefaultMaintenanceTokenAddend};
  for (qint64 token : {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), qint64{0}}) {
    EXPECT_FALSE(mv::IsMaintenanceTokenFresh(token, kNow, keys));
  }
  // The true distance is 2^64 - 1. A signed subtraction that wraps would make it 1 and let the
  // token pass as fresh.
  EXPECT_FALSE(mv::IsMaintenanceTokenFresh(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                                           mv::MaintenanceTokenKeys{1, 0}));
  // Subtracting the addend 0 leaves the smallest qint64, which must be turned away before it is
  // divided by -1.
  EXPECT_FALSE(mv::IsMaintenanceTokenFresh(std::numeric_limits<qint64>::min(), 0, mv::MaintenanceTokenKeys{-1, 0}));
}

TEST(MaintenanceToken, KeysFromTheBootstrapIni) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/KRData.ini");
  // The file does not exist yet, so this reads the plain defaults; it has to come before the loop
  // that writes the file.
  const mv::MaintenanceTokenKeys defaults = mv::ReadMaintenanceTokenKeys(path);
  EXPECT_EQ(defaults.multiplier, mv::kDefaultMaintenanceTokenMultiplier);
  EXPECT_EQ(defaults.addend, mv::kDefaultMaintenanceTokenAddend);

  const struct {
    const char* text;
    qint64 multiplier;
    qint64 addend;
  } cases[] = {
      {"[SYSTEM]\r\nMAINTENANCE_TOKEN_MULTIPLIER=13\r\nMAINTENANCE_TOKEN_ADDEND=-99000000000\r\n", 13, -99000000000},
      {"[SYSTEM]\r\nMAINTENANCE_TOKEN_MULTIPLIER=0\r\n", mv::kDefaultMaintenanceTokenMultiplier,
       mv::kDefaultMaintenanceTokenAddend},
      {"[SYSTEM]\r\nMAINTENANCE_TOKEN_MULTIPLIER=12abc\r\nMAINTENANCE_TOKEN_ADDEND=\r\n",
       mv::kDefaultMaintenanceTokenMultiplier, mv::kDefaultMaintenanceTokenAddend},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    QFile f(path);
    // Each row must replace the whole file: the second has no addend line and expects the default,
    // not the -99000000000 of the first.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.text);
    f.close();
    const mv::MaintenanceTokenKeys keys = mv::ReadMaintenanceTokenKeys(path);
    EXPECT_EQ(keys.multiplier, c.multiplier);
    EXPECT_EQ(keys.addend, c.addend);
  }
}

TEST(MaintenanceToken, ClockReadsTheUtcFieldsAsLocalTime) {
  const QDateTime utc(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC);
  struct tm fields {};
  fields.tm_year = 124;
  fields.tm_mon = 2;
  fields.tm_mday = 5;
  fields.tm_hour = 10;
  fields.tm_min = 20;
  fields.tm_sec = 30;
  fields.tm_isdst = -1;
  // Both sides go through mktime in the machine's own zone, so the comparison holds whatever that
  // zone is.
  EXPECT_EQ(mv::MaintenanceClockSeconds(utc), static_cast<qint64>(mktime(&fields)));
  // The same instant given in another zone gives the same value.
  EXPECT_EQ(mv::MaintenanceClockSeconds(utc.toOffsetFromUtc(9 * 3600)), mv::MaintenanceClockSeconds(utc));
  EXPECT_EQ(mv::MaintenanceClockSeconds(QDateTime(QDate(1850, 1, 1), QTime(0, 0), Qt::UTC)), 0);
}

}  // namespace
