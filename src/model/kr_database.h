#pragma once
// The Firebird database of the item master and the recognition samples,
// reached through Qt SQL's Firebird driver (QIBASE).
//
// KRDatabase holds the four connection texts. Every database operation opens
// its own connection with a KRDbSession, works in one transaction, commits and
// closes again; no connection outlives a call, so two threads may each use
// their own KRDatabase at the same time.
//
// Server name:
//   - empty: the embedded engine (libEngine12 of firebird3.0-server-core) opens
//     the database file itself. The program's user needs to write the file and
//     the engine's lock folder: /tmp/firebird, unless the environment variable
//     FIREBIRD_LOCK names another one (with the package firebird3.0-server
//     installed, /tmp/firebird belongs to the group firebird with mode 0770:
//     the user joins that group, or FIREBIRD_LOCK points elsewhere). The
//     engine holds the file exclusively while a connection is open: another
//     process that opens the same file meanwhile gets an error, not a wait.
//     Programs that must share a database at the same time use a server.
//   - "host" or "host/port": that Firebird server, reached as "host:path"
//     ("host/port:path"). The spec's default "localhost" is a server on this
//     machine.
//
// Transactions are the driver's: Firebird's default parameters (snapshot
// isolation, read-write, waiting on locks). Qt's driver has no way to ask for
// another isolation level.
//
// Values always travel as bound parameters. Statements put an explicit CAST
// around each parameter (see KRDbSql) so that the engine, not the driver,
// converts the value to the column: a text too long for its column or a number
// out of a column's range is then an error instead of being cut short.

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

class CKRSettings;

class KRDatabase {
 public:
  KRDatabase() = default;
  KRDatabase(const QString& serverName, const QString& databaseName, const QString& userName,
             const QString& password)
      : m_strServer(serverName), m_strDatabase(databaseName), m_strUser(userName), m_strPassword(password) {}

  // The terminal's own database: SERVER_NAME, the local database file
  // (CKRSettings::GetDatabasePath), USER_NAME and PASSWORD of the settings.
  static KRDatabase FromSettings(const CKRSettings& settings);
  // The database of child terminal index (0-based), from the child's own
  // settings file (CKRSettings::GetTerminalDbServerName and its siblings).
  static KRDatabase ForChildTerminal(const CKRSettings& settings, int index);

  const QString& ServerName() const { return m_strServer; }
  const QString& DatabaseName() const { return m_strDatabase; }
  const QString& UserName() const { return m_strUser; }
  const QString& Password() const { return m_strPassword; }

  // The database file, the user and the password are set. The server name may
  // be empty: that is the embedded engine.
  bool HasConnectionSettings() const;
  bool IsEmbedded() const { return m_strServer.trimmed().isEmpty(); }
  // "host:path", or the path alone for the embedded engine.
  QString ConnectionText() const;
  // For logs: the connection text and the user, never the password.
  QString Describe() const;

 private:
  QString m_strServer;
  QString m_strDatabase;
  QString m_strUser;
  QString m_strPassword;
};

// The text a failed operation reports when the failure carries no message of
// its own.
inline const QString KR_DB_GENERIC_ERROR = QStringLiteral("エラー");
// Error texts are kept to this many characters.
inline constexpr int KR_DB_ERROR_MAX_CHARS = 255;
// Longest text (in UTF-16 code units) a statement parameter takes; see KRDbSql.
inline constexpr int KR_DB_MAX_TEXT_CHARS = 1024;

// A failure's own message cut to KR_DB_ERROR_MAX_CHARS, or KR_DB_GENERIC_ERROR
// when it has none.
QString KRDbErrorText(const QString& message);

// "%Y-%m-%d %H:%M:%S" of a time (seconds since 1970-01-01 00:00:00 UTC) in
// local time, e.g. "2015-06-01 08:05:09". Throws std::invalid_argument when
// the time cannot be shown as a local date-time.
QString FormatDbDateTime(qint64 time);

// Timestamps travel as "wall seconds": the local wall-clock date and time
// counted in seconds from 1970-01-01 00:00:00 as if it were a time zone of
// its own. The tables hold local wall-clock time to the second, and the
// statements turn wall seconds into timestamps and back themselves
// (KRDbSql::Timestamp, KRDbSql::Seconds), so no row pays for a time-zone
// lookup in the driver.
qint64 KRWallSeconds(const QDate& date, const QTime& time);
QDate KRWallDate(qint64 wall);
QTime KRWallTime(qint64 wall);
// Between a time (seconds since 1970 UTC) and its local wall seconds, with
// the local offset remembered per quarter hour.
qint64 KRWallFromEpoch(qint64 time);
qint64 KREpochFromWall(qint64 wall);
// The wall seconds of a QDateTime in local time.
qint64 KRWallFromDateTime(const QDateTime& dateTime);

// The program's recognition date-time text "yyyyMMdd-HHmmss": false when the
// text is not exactly such a valid date and time.
bool KRParseRecogDateTime(const QString& text, qint64& wall);
QString KRFormatRecogDateTime(qint64 wall);
// The same as a local QDateTime (invalid when the text is not valid).
QDateTime KRParseRecogDateTime(const QString& text);
QString KRFormatRecogDateTime(const QDateTime& dateTime);

// Parameter markers with the CAST that fixes their type.
namespace KRDbSql {
inline const QString Text = QStringLiteral("CAST(? AS VARCHAR(1024) CHARACTER SET UTF8)");
inline const QString Int = QStringLiteral("CAST(? AS INTEGER)");
inline const QString Real = QStringLiteral("CAST(? AS DOUBLE PRECISION)");
// A timestamp from wall seconds (KRDbBinder::Time).
inline const QString Timestamp = QStringLiteral("DATEADD(SECOND, CAST(? AS BIGINT), TIMESTAMP '1970-01-01 00:00:00')");
// A timestamp column read as wall seconds (NULL stays NULL).
inline QString Seconds(const QString& column) {
  return QStringLiteral("DATEDIFF(SECOND FROM TIMESTAMP '1970-01-01 00:00:00' TO ") + column + u')';
}
}  // namespace KRDbSql

// One connection of one operation, with at most one open transaction. The
// destructor rolls back a transaction that was not committed and closes the
// connection. Queries made with Prepare must be destroyed before the session.
class KRDbSession {
 public:
  explicit KRDbSession(const KRDatabase& database);
  ~KRDbSession();
  KRDbSession(const KRDbSession&) = delete;
  KRDbSession& operator=(const KRDbSession&) = delete;

  // Connects. False with the error text when the database cannot be opened.
  bool Open();
  // Starts the transaction.
  bool Begin();
  bool Commit();
  // Rolls back the open transaction, if any.
  void Rollback();
  // Rolls back what is open and disconnects; errors are ignored.
  void Close();

  bool IsOpen() const;
  bool InTransaction() const { return m_bTransaction; }
  // Counts the transactions begun. A statement prepared in one transaction
  // cannot run in the next (the driver keeps the old transaction's handle in
  // it), so holders of prepared statements prepare them again when it moves.
  int TransactionSerial() const { return m_nTransactionSerial; }

  // Prepares sql as a forward-only statement on this connection.
  bool Prepare(QSqlQuery& query, const QString& sql);
  // Runs a prepared statement with its bound values.
  bool Exec(QSqlQuery& query);
  // After next() returned false: true when the rows simply ended, false (with
  // the error recorded) when fetching failed.
  bool FetchEnded(const QSqlQuery& query);

  // The text of the last failure (KRDbErrorText) and its full detail for logs.
  const QString& LastError() const { return m_strError; }
  const QString& LastErrorDetail() const { return m_strDetail; }
  // Records a failure of the caller's own (KR_DB_GENERIC_ERROR when empty).
  void SetError(const QString& message, const QString& detail = {});

  const KRDatabase& Database() const { return m_database; }

 private:
  void takeError(const QString& what, const class QSqlError& error);

  KRDatabase m_database;
  QString m_strConnection;  // Qt connection name, unique per session
  QSqlDatabase m_db;
  bool m_bTransaction = false;
  int m_nTransactionSerial = 0;
  QString m_strError;
  QString m_strDetail;
};

// Binds the values of one execution of a prepared statement, from the first
// parameter on (whatever an earlier, abandoned execution left bound).
class KRDbBinder {
 public:
  KRDbBinder(KRDbSession& session, QSqlQuery& query) : m_session(session), m_query(query) {}
  // Refuses a text longer than KR_DB_MAX_TEXT_CHARS, which the driver would
  // cut short without a word: Ok() turns false and the session has the error,
  // a text that names the length (also logged).
  // A null text is stored as the empty text, not as NULL.
  KRDbBinder& Text(const QString& text);
  KRDbBinder& Int(int value);
  KRDbBinder& Real(double value);
  // Wall seconds, for a KRDbSql::Timestamp marker.
  KRDbBinder& Time(qint64 wallSeconds);
  bool Ok() const { return m_bOk; }

 private:
  KRDbSession& m_session;
  QSqlQuery& m_query;
  int m_nNext = 0;
  bool m_bOk = true;
};

// Creates a new database file for database (embedded, or on its server) and
// runs the schema file in it, with Firebird's isql ("isql-fb" on Debian,
// found on PATH) started with an argument list; the password reaches isql
// through its environment (ISC_PASSWORD), never its command line. Fails when
// the database already exists; a file the call created on this machine is
// removed again when the schema fails. error receives isql's message.
bool KRCreateDatabase(const KRDatabase& database, const QString& schemaFile, QString* error = nullptr);
