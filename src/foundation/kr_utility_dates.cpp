// CKRUtility: dates and their text forms. "Now" comes from mv::clock().

#include <QDateTime>

#include <ctime>

#include "foundation/kr_utility.h"
#include "platform/clock.h"

namespace {

void FillTm(const QDateTime& when, struct tm& t) {
  const QDate d = when.date();
  const QTime tm = when.time();
  t.tm_sec = tm.second();
  t.tm_min = tm.minute();
  t.tm_hour = tm.hour();
  t.tm_mday = d.day();
  t.tm_mon = d.month() - 1;
  t.tm_year = d.year() - 1900;
  t.tm_wday = d.dayOfWeek() % 7;  // Qt: Monday 1 .. Sunday 7; tm: Sunday 0
  t.tm_yday = d.dayOfYear() - 1;
  t.tm_isdst = when.isDaylightTime() ? 1 : 0;
}

// A part of a date text as a decimal number; -1 when it does not start with
// one.
int ReadNumber(QStringView part) {
  qsizetype i = 0;
  while (i < part.size() && (part[i] == u' ' || part[i] == u'\t')) ++i;
  bool negative = false;
  if (i < part.size() && (part[i] == u'+' || part[i] == u'-')) {
    negative = part[i] == u'-';
    ++i;
  }
  if (i >= part.size() || part[i] < u'0' || part[i] > u'9') return -1;
  int value = 0;
  for (; i < part.size() && part[i] >= u'0' && part[i] <= u'9'; ++i) {
    value = value * 10 + (part[i].unicode() - u'0');
  }
  return negative ? -value : value;
}

// True when every conversion of the printf format takes an int and there are
// at most maxArgs of them: a format that asks for anything else would read
// arguments that were never passed.
bool IntFormat(const QString& format, int maxArgs) {
  int args = 0;
  for (qsizetype i = 0; i < format.size(); ++i) {
    if (format.at(i) != QLatin1Char('%')) continue;
    ++i;
    if (i < format.size() && format.at(i) == QLatin1Char('%')) continue;
    while (i < format.size() && QStringLiteral("-+ #0123456789.").contains(format.at(i))) ++i;
    if (i >= format.size() || !QStringLiteral("diouxX").contains(format.at(i))) return false;
    ++args;
  }
  return args <= maxArgs;
}

QString FormatYmd(const QString& format, int year, int month, int day) {
  if (!IntFormat(format, 3)) return QString();
  return QString::asprintf(format.toUtf8().constData(), year, month, day);
}

QString FormatYmdHms(const QString& format, int year, int month, int day, int hour, int minute,
                     int second) {
  if (!IntFormat(format, 6)) return QString();
  return QString::asprintf(format.toUtf8().constData(), year, month, day, hour, minute, second);
}

}  // namespace

void CKRUtility::GetNowTm(struct tm& t) {
  FillTm(mv::clock().now(), t);
}

void CKRUtility::AddDays(int days, struct tm& t) {
  // Normalised as a calendar (UTC) time so that the wall-clock fields stay as
  // they are whatever the time zone; the daylight flag is then taken from the
  // local time zone for the new date.
  struct tm calendar = t;
  calendar.tm_mday += days;
  calendar.tm_isdst = 0;
  const time_t seconds = timegm(&calendar);
  struct tm normal {};
  gmtime_r(&seconds, &normal);
  struct tm local = normal;
  local.tm_isdst = -1;
  mktime(&local);
  normal.tm_isdst = local.tm_isdst > 0 ? 1 : 0;
  t = normal;
}

bool CKRUtility::StringToDate(const QString& text, struct tm& t) {
  QStringView year, month, day;
  if (text.size() == 8) {
    year = QStringView(text).mid(0, 4);
    month = QStringView(text).mid(4, 2);
    day = QStringView(text).mid(6, 2);
  } else if (text.size() == 10) {
    year = QStringView(text).mid(0, 4);
    month = QStringView(text).mid(5, 2);
    day = QStringView(text).mid(8, 2);
  } else {
    return false;
  }
  const int y = ReadNumber(year);
  const int m = ReadNumber(month);
  const int d = ReadNumber(day);
  if (y < 0 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  t.tm_mday = d;
  t.tm_mon = m - 1;
  t.tm_year = y - 1900;
  t.tm_hour = 0;
  t.tm_min = 0;
  t.tm_sec = 0;
  return true;
}

void CKRUtility::DateToInt(const struct tm& t, int& value) {
  value = DateToInt(t);
}

int CKRUtility::DateToInt(const struct tm& t) {
  return (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday;
}

QString CKRUtility::GetTodayString() {
  return FormatToday(QStringLiteral("%04d%02d%02d"));
}

QString CKRUtility::GetNowString() {
  return FormatNow(QStringLiteral("%04d%02d%02d-%02d%02d%02d"));
}

QString CKRUtility::FormatToday(const QString& format) {
  struct tm t {};
  GetNowTm(t);
  return FormatDate(format, t);
}

QString CKRUtility::FormatNow(const QString& format) {
  struct tm t {};
  GetNowTm(t);
  return FormatDateTime(format, t);
}

QString CKRUtility::FormatDate(const QString& format, const struct tm& t) {
  return FormatYmd(format, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

QString CKRUtility::FormatDateTime(const QString& format, const struct tm& t) {
  return FormatYmdHms(format, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                      t.tm_sec);
}
