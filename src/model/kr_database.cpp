/*
 * Runs a database operation's connection, transaction and statements over Qt SQL, converts local
 * times to and from wall seconds, and creates new databases by feeding a script to isql. An
 * operation calls Open and Begin, then prepares, binds and runs its statements, and ends with
 * Commit; a session destroyed earlier rolls back. Session failures come back as false, with the
 * text kept in the session for the caller to read. The time functions share one pair of day-count
 * conversions and floor division, so dates before 1970 work like later ones.
 */
#include "model/kr_database.h"

#include "model/db_client_signals.h"

#include "foundation/log_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlError>
#include <QStandardPaths>

#include <atomic>
#include <limits>
#include <ctime>
#include <stdexcept>

namespace {

const QString kContext = QStringLiteral("KRDbSession");

QString twoDigits(int v) { return QString::number(v).rightJustified(2, u'0'); }

// Engine messages come with the driver's own words; the engine's are the
// useful ones.
QString messageOf(const QSqlError& error) {
  QString text = error.databaseText().trimmed();
  // Both texts can be blank; callers then get KR_DB_GENERIC_ERROR through KRDbErrorText, and
  // takeError puts error.text() in the detail.
  if (text.isEmpty()) text = error.driverText().trimmed();
  return text;
}

}  // namespace

// ----- KRDatabase -----

bool KRDatabase::HasConnectionSettings() const {
  // Tested untrimmed, so a name made of blanks counts as set, whereas the server name is trimmed
  // wherever it is used.
  return !m_strDatabase.isEmpty() && !m_strUser.isEmpty() && !m_strPassword.isEmpty();
}

QString KRDatabase::ConnectionText() const {
  const QString server = m_strServer.trimmed();
  // The same trimmed test as IsEmbedded, so a server name of blanks means the embedded engine in
  // both places.
  if (server.isEmpty()) return m_strDatabase;
  return server + u':' + m_strDatabase;
}

QString KRDatabase::Describe() const { return ConnectionText() + QStringLiteral(" (user ") + m_strUser + u')'; }

// ----- Texts and times -----

QString KRDbErrorText(const QString& message) {
  const QString text = message.trimmed();
  if (text.isEmpty()) return KR_DB_GENERIC_ERROR;
  return text.left(KR_DB_ERROR_MAX_CHARS);
}

QString FormatDbDateTime(qint64 time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  // Casting back catches a time_t too narrow for the value. localtime_r returns null when the year
  // does not fit tm_year, as with the largest qint64.
  if (static_cast<qint64>(t) != time || localtime_r(&t, &tm) == nullptr) {
    throw std::invalid_argument("time cannot be shown as a local date-time");
  }
  // tm_year counts from 1900 and tm_mon from 0: 115 and 5 become "2015-06".
  return QString::number(tm.tm_year + 1900).rightJustified(4, u'0') + u'-' + twoDigits(tm.tm_mon + 1) + u'-' +
         twoDigits(tm.tm_mday) + u' ' + twoDigits(tm.tm_hour) + u':' + twoDigits(tm.tm_min) + u':' +
         twoDigits(tm.tm_sec);
}

namespace {

constexpr qint64 kDay = 86400;
constexpr qint64 kQuarter = 900;

// C++ division rounds toward zero, which would put the last second of 1969 on 1970-01-01. Here -1
// / 86400 is 0 with remainder -1; the signs differ, so 1 is taken off and the day is -1.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1970-01-01 of a proleptic Gregorian date, and back.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
  // Years are counted from March so that a leap day comes last: January and February belong to the
  // year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
  // 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const qint64 era = floorDiv(y, 400);
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Gives the days before a month counted from March: 0 for March, 31 for April, 61 for May. m is
  // unsigned, so adding -3 wraps around to the right value.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<qint64>(doe) - 719468;
}

void civilFromDays(qint64 z, int& y, int& m, int& d) {
  // Undoes the shift of daysFromCivil, so the two must keep the same constants. Day 0 gives era 4,
  // doe 135080, yoe 369, doy 306 and mp 10, which is 1970-01-01 again.
  z += 719468;
  const qint64 era = floorDiv(z, 146097);
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days passed so far out of doe before dividing by 365; without that, the last
  // days of a cycle would fall into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March as 0, so 10 and 11 are January and February; the next line moves
  // those two back into the following calendar year.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<qint64>(yoe) + era * 400 + (m <= 2));
}

// The local offset from UTC is the same throughout a quarter hour (every
// zone's offsets and changes fall on quarter hours): remember the last few
// per thread.
struct OffsetCache {
  static constexpr int kSlots = 64;
  qint64 keys[kSlots];
  int offsets[kSlots];
  OffsetCache() {
    // No real key equals this minimum, because keys are seconds divided by 900. It marks a slot as
    // empty, so its uninitialised offset is not read.
    for (qint64& k : keys) k = std::numeric_limits<qint64>::min();
  }
  template <class F>
  int get(qint64 key, F compute) {
    // The unsigned cast keeps the slot in range for keys before 1970: -1 goes to slot 63. Quarters
    // that are a multiple of 64 apart (16 hours) share a slot and replace each other.
    const int slot = static_cast<int>(static_cast<quint64>(key) % kSlots);
    if (keys[slot] != key) {
      offsets[slot] = compute();
      keys[slot] = key;
    }
    return offsets[slot];
  }
};

}  // namespace

// Drops milliseconds and uses the parts unchecked, so the date and time must be valid. 1969-12-31
// 23:59:59 is day -1: -86400 + 86399 = -1.
qint64 KRWallSeconds(const QDate& date, const QTime& time) {
  return daysFromCivil(date.year(), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day())) * kDay +
         time.hour() * 3600 + time.minute() * 60 + time.second();
}

QDate KRWallDate(qint64 wall) {
  int y, m, d;
  civilFromDays(floorDiv(wall, kDay), y, m, d);
  return QDate(y, m, d);
}

QTime KRWallTime(qint64 wall) {
  // Subtracting the floored day leaves 0 to 86399 also for negative wall seconds: -1 gives 86399,
  // which is 23:59:59.
  const qint64 s = wall - floorDiv(wall, kDay) * kDay;
  return QTime(static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
}

qint64 KRWallFromEpoch(qint64 time) {
  // One cache per thread needs no lock. An entry stays until another quarter takes its slot, so a
  // later change of the process's time zone does not reach it.
  thread_local OffsetCache cache;
  const int offset = cache.get(floorDiv(time, kQuarter), [time] {
    return QDateTime::fromSecsSinceEpoch(time).offsetFromUtc();
  });
  return time + offset;
}

qint64 KREpochFromWall(qint64 wall) {
  // Kept apart from the cache of KRWallFromEpoch: keys here are quarters of wall time, and the
  // same number there means a quarter of UTC.
  thread_local OffsetCache cache;
  const int offset = cache.get(floorDiv(wall, kQuarter), [wall] {
    const QDateTime local(KRWallDate(wall), KRWallTime(wall));
    // The offset is wall minus instant: one hour east of UTC, wall 3600 is instant 0, so the
    // offset is 3600. A wall time that Qt reports as invalid gets offset 0 and is returned
    // unchanged.
    return local.isValid() ? static_cast<int>(wall - local.toSecsSinceEpoch()) : 0;
  });
  return wall - offset;
}

qint64 KRWallFromDateTime(const QDateTime& dateTime) {
  // Converting first lets the caller pass a QDateTime in any time zone; its date and time are then
  // the local wall clock.
  const QDateTime local = dateTime.toLocalTime();
  return KRWallSeconds(local.date(), local.time());
}

bool KRParseRecogDateTime(const QString& text, qint64& wall) {
  // The exact length is checked first, so that the fixed positions read below, up to index 14,
  // exist.
  if (text.size() != 15 || text[8] != u'-') return false;
  int v[6];
  const int starts[6] = {0, 4, 6, 9, 11, 13};
  const int lengths[6] = {4, 2, 2, 2, 2, 2};
  for (int i = 0; i < 6; ++i) {
    int n = 0;
    for (int k = 0; k < lengths[i]; ++k) {
      const char16_t c = text[starts[i] + k].unicode();
      // Accepts ASCII digits only, since the value is computed as the distance from '0'.
      if (c < u'0' || c > u'9') return false;
      n = n * 10 + (c - u'0');
    }
    v[i] = n;
  }
  // The month is checked before it goes into a QDate. Year 0 does not exist for QDate, so
  // daysInMonth gives 0 and every day of it is refused. Second 60 is refused too.
  if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > QDate(v[0], v[1], 1).daysInMonth() || v[3] > 23 || v[4] > 59 ||
      v[5] > 59) {
    return false;
  }
  // wall is written only here, after every check, so a refused text leaves the caller's value as
  // it was.
  wall = daysFromCivil(v[0], static_cast<unsigned>(v[1]), static_cast<unsigned>(v[2])) * kDay + v[3] * 3600 +
         v[4] * 60 + v[5];
  return true;
}

QString KRFormatRecogDateTime(qint64 wall) {
  int y, m, d;
  civilFromDays(floorDiv(wall, kDay), y, m, d);
  const qint64 s = wall - floorDiv(wall, kDay) * kDay;
  char16_t buf[15];
  // Writes exactly the given number of digits from the right, with leading zeros: put(4, 6, 2)
  // writes "06" at 4 and 5. The value must not be negative and must fit the width.
  auto put = [&buf](int at, int value, int digits) {
    for (int i = digits - 1; i >= 0; --i, value /= 10) buf[at + i] = static_cast<char16_t>(u'0' + value % 10);
  };
  put(0, y, 4);
  put(4, m, 2);
  put(6, d, 2);
  buf[8] = u'-';
  put(9, static_cast<int>(s / 3600), 2);
  put(11, static_cast<int>(s / 60 % 60), 2);
  put(13, static_cast<int>(s % 60), 2);
  // The length is passed because buf has no terminator; QString copies the characters before buf
  // goes away.
  return QString(reinterpret_cast<const QChar*>(buf), 15);
}

QDateTime KRParseRecogDateTime(const QString& text) {
  qint64 wall = 0;
  if (!KRParseRecogDateTime(text, wall)) return {};
  return QDateTime(KRWallDate(wall), KRWallTime(wall));
}

QString KRFormatRecogDateTime(const QDateTime& dateTime) {
  // KRWallSeconds does not check its parts, so an invalid date-time has to stop here; the result
  // is a null string.
  if (!dateTime.isValid()) return {};
  return KRFormatRecogDateTime(KRWallFromDateTime(dateTime));
}

// ----- KRDbSession -----

KRDbSession::KRDbSession(const KRDatabase& database) : m_database(database) {
  // Qt's list of connections is shared by the whole process, and adding a name again replaces the
  // earlier connection. The atomic counter keeps names distinct across threads.
  static std::atomic<unsigned long long> counter{0};
  m_strConnection = QStringLiteral("mv_db_%1").arg(++counter);
}

KRDbSession::~KRDbSession() {
  Close();
  // Read before m_db is reset, which would make it invalid. The handle must be let go before
  // removeDatabase, or Qt warns that the connection is still in use.
  const bool added = m_db.isValid() || QSqlDatabase::contains(m_strConnection);
  m_db = QSqlDatabase();
  if (added) QSqlDatabase::removeDatabase(m_strConnection);
}

bool KRDbSession::Open() {
  if (IsOpen()) return true;
  // The driver is added once per session; opening again after Close reuses the same connection
  // name.
  if (!m_db.isValid()) {
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_strConnection);
    if (!m_db.isValid()) {
      SetError(QString(), QStringLiteral("the Qt SQL driver QIBASE is not available"));
      return false;
    }
  }
  // The driver has loaded the client library; before its first connection
  // installs the library's own signal handling.
  KRDbRegisterSignalShutdownCheck();
  const QString server = m_database.ServerName().trimmed();
  // The driver joins host and path with ":" itself; "host/port" is passed as
  // the host so that it reaches the client library unchanged.
  m_db.setHostName(server);
  m_db.setDatabaseName(m_database.DatabaseName());
  m_db.setUserName(m_database.UserName());
  m_db.setPassword(m_database.Password());
  if (!m_db.open()) {
    takeError(QStringLiteral("cannot open ") + m_database.Describe(), m_db.lastError());
    return false;
  }
  return true;
}

bool KRDbSession::Begin() {
  if (!IsOpen()) {
    SetError(QString(), QStringLiteral("no connection"));
    return false;
  }
  // Joins the transaction already running. The serial stays as it is, so statements prepared in it
  // remain usable.
  if (m_bTransaction) return true;
  if (!m_db.transaction()) {
    takeError(QStringLiteral("cannot start a transaction"), m_db.lastError());
    return false;
  }
  m_bTransaction = true;
  ++m_nTransactionSerial;
  return true;
}

bool KRDbSession::Commit() {
  if (!m_bTransaction) {
    SetError(QString(), QStringLiteral("no transaction to commit"));
    return false;
  }
  const bool ok = m_db.commit();
  if (!ok) {
    // Records the error before the rollback, which can replace the driver's last error.
    takeError(QStringLiteral("commit failed"), m_db.lastError());
    // The engine keeps a transaction whose commit failed open; end it.
    m_db.rollback();
  }
  // The transaction is over whether or not the commit worked; more work needs a new Begin.
  m_bTransaction = false;
  return ok;
}

void KRDbSession::Rollback() {
  if (!m_bTransaction) return;
  // Cleared first, so a failing rollback is not tried again by Close or the destructor. The
  // failure is only logged, and LastError keeps the cause that led here.
  m_bTransaction = false;
  if (!m_db.rollback()) {
    CKRLogManager::Write(KR_LOG_WARNING, kContext, QStringLiteral("rollback failed: ") + messageOf(m_db.lastError()));
  }
}

void KRDbSession::Close() {
  Rollback();
  if (m_db.isValid() && m_db.isOpen()) m_db.close();
}

bool KRDbSession::IsOpen() const { return m_db.isValid() && m_db.isOpen(); }

bool KRDbSession::Prepare(QSqlQuery& query, const QString& sql) {
  if (!IsOpen()) {
    SetError(QString(), QStringLiteral("no connection"));
    return false;
  }
  // Replaces whatever statement query held. Forward-only has to be set before the statement runs;
  // rows can then be read only in order, with next().
  query = QSqlQuery(m_db);
  query.setForwardOnly(true);
  if (!query.prepare(sql)) {
    takeError(QStringLiteral("cannot prepare: ") + sql.left(200), query.lastError());
    return false;
  }
  return true;
}

bool KRDbSession::Exec(QSqlQuery& query) {
  if (!query.exec()) {
    takeError(QStringLiteral("statement failed"), query.lastError());
    return false;
  }
  return true;
}

bool KRDbSession::FetchEnded(const QSqlQuery& query) {
  // next() returns false both at the end of the rows and on an error; only lastError tells them
  // apart, so rows read before a failure are not mistaken for the full result.
  if (!query.lastError().isValid()) return true;
  takeError(QStringLiteral("fetch failed"), query.lastError());
  return false;
}

void KRDbSession::SetError(const QString& message, const QString& detail) {
  m_strError = KRDbErrorText(message);
  // Unlike takeError, this writes no log entry; callers that want one write it themselves, as
  // KRDbBinder::Text does.
  m_strDetail = detail.isEmpty() ? m_strError : detail;
}

void KRDbSession::takeError(const QString& what, const QSqlError& error) {
  const QString message = messageOf(error);
  // LastError gets the shortened text, while the detail and the log keep the whole message along
  // with the step that failed.
  m_strError = KRDbErrorText(message);
  m_strDetail = what + QStringLiteral(": ") + (message.isEmpty() ? error.text() : message);
  CKRLogManager::Write(KR_LOG_ERROR, kContext, m_database.Describe() + QStringLiteral(": ") + m_strDetail);
}

KRDbBinder& KRDbBinder::Text(const QString& text) {
  if (text.size() > KR_DB_MAX_TEXT_CHARS) {
    // The failure's own text, for the caller and the log: which limit the
    // text broke, not only that something failed.
    const QString message = QStringLiteral("a text of %1 characters is longer than the %2 a column takes")
                                .arg(text.size())
                                .arg(KR_DB_MAX_TEXT_CHARS);
    m_session.SetError(message);
    CKRLogManager::Write(KR_LOG_ERROR, kContext, m_session.Database().Describe() + QStringLiteral(": ") + message);
    // The text is still bound below, so the following values keep their positions. The caller has
    // to check Ok() before running the statement.
    m_bOk = false;
  }
  // The driver writes a null QString as NULL: texts are stored as texts, so
  // a null one goes as the empty text.
  static const QString kEmpty = QStringLiteral("");
  m_query.bindValue(m_nNext++, text.isNull() ? kEmpty : text);
  return *this;
}

KRDbBinder& KRDbBinder::Int(int value) {
  m_query.bindValue(m_nNext++, value);
  return *this;
}

KRDbBinder& KRDbBinder::Real(double value) {
  m_query.bindValue(m_nNext++, value);
  return *this;
}

KRDbBinder& KRDbBinder::Time(qint64 wallSeconds) {
  // Bound as a 64-bit integer, matching the BIGINT cast in KRDbSql::Timestamp.
  m_query.bindValue(m_nNext++, wallSeconds);
  return *this;
}

// ----- Creating a database -----

namespace {

QString isqlProgram() {
  // isql-fb is looked for first because unixODBC also installs a program called isql.
  for (const QString& name : {QStringLiteral("isql-fb"), QStringLiteral("isql")}) {
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty()) return found;
  }
  return {};
}

QString sqlLiteral(const QString& text) {
  QString quoted = text;
  // Doubling is SQL's way to write a quote inside a literal: a'b becomes 'a''b'.
  quoted.replace(u'\'', QStringLiteral("''"));
  return u'\'' + quoted + u'\'';
}

bool hasControlCharacter(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
  }
  return false;
}

}  // namespace

bool KRCreateDatabase(const KRDatabase& database, const QString& schemaFile, QString* error) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("KRCreateDatabase"));
  auto fail = [&](const QString& message) {
    if (error) *error = message;
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("KRCreateDatabase"), database.Describe() + QStringLiteral(": ") + message);
    return false;
  };
  // A password is not required here, unlike in HasConnectionSettings; without one, ISC_PASSWORD is
  // simply not set.
  if (database.DatabaseName().isEmpty() || database.UserName().isEmpty()) return fail(QStringLiteral("no database or user"));
  // Names travel inside isql's script and on its command line: no line breaks
  // or other control characters.
  if (hasControlCharacter(database.ConnectionText()) || hasControlCharacter(database.UserName())) {
    return fail(QStringLiteral("control character in the database or user name"));
  }
  QFile schema(schemaFile);
  if (!schema.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot read the schema file ") + schemaFile);
  // Read before anything is created, so an unreadable schema file leaves no database behind.
  const QByteArray schemaText = schema.readAll();
  schema.close();

  const QString program = isqlProgram();
  if (program.isEmpty()) return fail(QStringLiteral("Firebird's isql (isql-fb) is not installed"));

  const bool local = database.IsEmbedded();
  // Made absolute so that the existence check, the script and the cleanup all name the same file.
  const QString localPath = local ? QFileInfo(database.DatabaseName()).absoluteFilePath() : QString();
  // Also protects the cleanup at the end, which deletes localPath after a failure: a database that
  // was there before must not get that far.
  if (local && QFileInfo::exists(localPath)) return fail(QStringLiteral("the database file exists already"));
  if (local) QDir().mkpath(QFileInfo(localPath).absolutePath());

  QByteArray script;
  // BAIL makes isql stop at the first failing statement with a non-zero exit code, which the
  // success test relies on. With AUTODDL off, schema changes wait for a COMMIT.
  script += "SET SQL DIALECT 3;\nSET BAIL ON;\nSET AUTODDL OFF;\n";
  script += "CREATE DATABASE " + sqlLiteral(local ? localPath : database.ConnectionText()).toUtf8() +
            " PAGE_SIZE 16384 DEFAULT CHARACTER SET UTF8;\n";
  script += schemaText;
  // The leading line break keeps COMMIT off the schema's last line, which may lack one or end in a
  // comment.
  script += "\nCOMMIT;\n";

  QProcess isql;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Credentials inherited from the parent process must not stand in for those of database.
  env.remove(QStringLiteral("ISC_USER"));
  env.remove(QStringLiteral("ISC_PASSWORD"));
  if (!database.Password().isEmpty()) env.insert(QStringLiteral("ISC_PASSWORD"), database.Password());
  isql.setProcessEnvironment(env);
  isql.setProcessChannelMode(QProcess::MergedChannels);
  isql.start(program, {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-ch"), QStringLiteral("UTF8"),
                       QStringLiteral("-user"), database.UserName()});
  if (!isql.waitForStarted(30000)) return fail(QStringLiteral("cannot start ") + program);
  isql.write(script);
  // End of input makes isql exit; otherwise it would wait for more until the five minutes run out.
  isql.closeWriteChannel();
  const bool finished = isql.waitForFinished(300000);
  if (!finished) {
    isql.kill();
    // Waits for the killed process to be gone before its output is read and the file is removed.
    isql.waitForFinished(5000);
  }
  const QString output = QString::fromUtf8(isql.readAll()).trimmed();
  // A crashed process has no meaningful exit code, so the exit status is tested as well.
  if (finished && isql.exitStatus() == QProcess::NormalExit && isql.exitCode() == 0) return true;
  if (local && QFileInfo::exists(localPath)) QFile::remove(localPath);
  return fail(finished ? (output.isEmpty() ? QStringLiteral("isql failed") : output)
                       : QStringLiteral("isql did not finish in time"));
}
