// Times as the database layer hands them to the tables, and the connection
// texts.

#include "model/kr_database.h"

#include <QFile>
#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <stdexcept>

namespace {

// Switches the process to a time zone for one test.
struct TimeZone {
  // The old value and whether it was set are kept apart, because an unset TZ and an empty one both
  // read as empty but must be restored differently.
  QByteArray old;
  bool had;
  explicit TimeZone(const char* zone) : old(qgetenv("TZ")), had(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", zone);
    // Makes the C library read TZ again, since localtime_r need not do so itself. Offsets already
    // cached on this thread by the wall-clock functions stay.
    tzset();
  }
  ~TimeZone() {
    if (had) {
      qputenv("TZ", old);
    } else {
      qunsetenv("TZ");
    }
    tzset();
  }
};

}  // namespace

TEST(KRDatabaseTimes, RecogDateTimeText) {
  // The refused texts each break one rule: 2023 has no February 29, "2024010-1120000" has the
  // right length but its dash one place early, and year 0 does not exist.
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"20240229-235959", true},  {"19700101-000000", true},  {"99991231-235959", true},
      {"20230229-120000", false}, {"20240230-120000", false}, {"20241301-120000", false},
      {"20240101-240000", false}, {"20240101-126000", false}, {"20240101-120060", false},
      {"20240101 120000", false}, {"2024010-1120000", false}, {"20240101-12000", false},
      {"2024010a-120000", false}, {"", false},                {"00000101-000000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    qint64 wall = -1;
    EXPECT_EQ(KRParseRecogDateTime(QString(c.text), wall), c.valid);
    EXPECT_EQ(KRParseRecogDateTime(QString(c.text)).isValid(), c.valid);
    if (c.valid) {
      EXPECT_EQ(KRFormatRecogDateTime(wall), c.text);
    }
  }
  qint64 wall = 0;
  ASSERT_TRUE(KRParseRecogDateTime("20240229-235959", wall));
  EXPECT_EQ(KRWallDate(wall), QDate(2024, 2, 29));
  EXPECT_EQ(KRWallTime(wall), QTime(23, 59, 59));
  // One second before 1970 shows that negative wall seconds work.
  EXPECT_EQ(KRWallSeconds(QDate(1969, 12, 31), QTime(23, 59, 59)), -1);
  EXPECT_EQ(KRFormatRecogDateTime(QDateTime(QDate(2015, 6, 1), QTime(8, 5, 9))), "20150601-080509");
}

// Wall seconds and times agree with Qt's own local-time conversion, also on
// the days the clocks change.
TEST(KRDatabaseTimes, WallClockAcrossDaylightSaving) {
  // Without the zone's data the clock changes would not happen, so the test is skipped instead of
  // failing.
  if (!QFile::exists("/usr/share/zoneinfo/Europe/Berlin")) GTEST_SKIP() << "no time-zone data";
  TimeZone zone("Europe/Berlin");
  // 2031-03-30 02:00 -> 03:00 and 2031-10-26 03:00 -> 02:00, local.
  for (const QDate day : {QDate(2031, 3, 30), QDate(2031, 10, 26)}) {
    // Two days from noon of the day before take in the whole day of the change. The step of 433
    // seconds puts about two samples in each quarter hour, so remembered offsets are used as well
    // as new ones.
    const qint64 start = QDateTime(day.addDays(-1), QTime(12, 0)).toSecsSinceEpoch();
    for (qint64 t = start; t < start + 2 * 86400; t += 7 * 60 + 13) {
      const QDateTime local = QDateTime::fromSecsSinceEpoch(t);
      const qint64 wall = KRWallFromEpoch(t);
      ASSERT_EQ(KRWallDate(wall), local.date()) << t;
      ASSERT_EQ(KRWallTime(wall), local.time()) << t;
      // Back again; in the repeated autumn hour either instant is right.
      const qint64 back = KREpochFromWall(wall);
      ASSERT_TRUE(back == t || back == t - 3600 || back == t + 3600) << t;
      // 02:30 on 2031-10-26 happens at 00:30 and at 01:30 UTC; whichever comes back must show the
      // same wall time.
      ASSERT_EQ(KRWallFromEpoch(back), wall) << t;
    }
  }
  // FormatDbDateTime uses the C library's zone rules, so this also compares them with Qt's in
  // summer time.
  EXPECT_EQ(FormatDbDateTime(QDateTime(QDate(2031, 7, 1), QTime(8, 5, 9)).toSecsSinceEpoch()), "2031-07-01 08:05:09");
}

TEST(KRDatabaseTimes, FormatDbDateTime) {
  TimeZone zone("UTC");
  EXPECT_EQ(FormatDbDateTime(1433145909), "2015-06-01 08:05:09");
  EXPECT_EQ(FormatDbDateTime(0), "1970-01-01 00:00:00");
  // The year of this time does not fit tm_year, so localtime_r fails.
  EXPECT_THROW(FormatDbDateTime(std::numeric_limits<qint64>::max()), std::invalid_argument);
}

TEST(KRDatabaseTexts, ConnectionTextsAndErrors) {
  const KRDatabase embedded("", "/data/Miravel.fdb", "SYSDBA", "pw");
  EXPECT_TRUE(embedded.IsEmbedded());
  EXPECT_EQ(embedded.ConnectionText(), "/data/Miravel.fdb");
  // The blanks around the server name must go, while the port stays part of it.
  const KRDatabase server(" host/3051 ", "/data/Miravel.fdb", "SYSDBA", "secret-pw");
  EXPECT_FALSE(server.IsEmbedded());
  EXPECT_EQ(server.ConnectionText(), "host/3051:/data/Miravel.fdb");
  EXPECT_FALSE(server.Describe().contains("secret-pw"));
  EXPECT_EQ(KRDbErrorText("  "), KR_DB_GENERIC_ERROR);
  EXPECT_EQ(KRDbErrorText(QString(300, u'x')).size(), KR_DB_ERROR_MAX_CHARS);
}
