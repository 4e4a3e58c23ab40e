#include "shell/ui/end_session.h"

#include "shell/ui/app_test_support.h"

#include "model/db_client_signals.h"
#include "model/db_test_support.h"
#include "testsupport/run_program.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

// Set in the child process the test starts: the database file it writes.
constexpr const char* kChildDatabase = "MV_END_SESSION_CHILD_DATABASE";

bool Insert(KRDbSession& session, const QString& code) {
  QSqlQuery insert;
  if (!session.Prepare(insert, QStringLiteral("INSERT INTO MV_ITEM (ITEM_CODE) VALUES (%1)").arg(KRDbSql::Text))) {
    return false;
  }
  KRDbBinder(session, insert).Text(code);
  return session.Exec(insert);
}

bool ConnectionAnswers(KRDbSession& session) {
  QSqlQuery probe;
  return session.Prepare(probe, QStringLiteral("SELECT 1 FROM RDB$DATABASE")) && session.Exec(probe) && probe.next();
}

int Report(int code, const QString& text) {
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  std::fflush(nullptr);
  return code;
}

// The child: in the program's order, its end-of-session handling is
// installed before the first connection, which installs the client
// library's own handler in front of it. SIGTERM comes in the middle of a
// write; the end of the session (here: noting the signal) runs, and then
// the write is finished and committed.
int WriteAcrossASigterm(const QString& path) {
  const KRDatabase database(QString(), path, QStringLiteral("SYSDBA"), QStringLiteral("test-password"));
  int ends = 0;
  KREndSessionSignals ending([&](int signal) { ends += signal == SIGTERM ? 1 : 0; });
  KRDbSession session(database);
  if (!session.Open() || !session.Begin() || !Insert(session, QStringLiteral("1"))) {
    return Report(2, QStringLiteral("the first row: ") + session.LastErrorDetail());
  }
  ::kill(::getpid(), SIGTERM);
  // The library's shut-down thread has had its say once it was refused or
  // once the connection is gone. Where its handler never sees the signal
  // (under ThreadSanitizer's signal handling) the wait ends at its bound
  // with the connection whole, which is the outcome sought all the same.
  mv::PumpUntil([&] { return ends == 1 && (KRDbSignalShutdownsRefused() == 1 || !ConnectionAnswers(session)); },
                20000);
  if (ends != 1) return Report(3, QStringLiteral("the signal did not reach the program's end of the session"));
  if (!Insert(session, QStringLiteral("2")) || !session.Commit()) {
    return Report(4, QStringLiteral("the write after the signal: ") + session.LastErrorDetail());
  }
  session.Close();
  KRDbSession reader(database);
  QSqlQuery count;
  if (!reader.Open() || !reader.Begin() || !reader.Prepare(count, QStringLiteral("SELECT COUNT(*) FROM MV_ITEM")) ||
      !reader.Exec(count) || !count.next()) {
    return Report(5, QStringLiteral("the rows cannot be counted: ") + reader.LastErrorDetail());
  }
  const int rows = count.value(0).toInt();
  return Report(rows == 2 ? 0 : 6, QStringLiteral("rows: %1").arg(rows));
}

class EndSessionDatabaseTest : public mv::WithTestApp, public ::testing::Test {};

// SIGTERM (the system going down, or a second start in link mode) while a
// sale is being written: Firebird's client library catches SIGTERM itself
// once connected and used to shut every connection before the program's
// end of the session, which waits for the sale, could finish it. In a
// process of its own, since the library's signal handling is the process's.
TEST_F(EndSessionDatabaseTest, ASigtermLeavesTheConnectionsToTheEndOfTheSession) {
  if (const QByteArray path = qgetenv(kChildDatabase); !path.isEmpty()) {
    std::_Exit(WriteAcrossASigterm(QString::fromLocal8Bit(path)));
  }
  mvtest::FreshDatabase db;
  MV_REQUIRE_DB(db);
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString filter = QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name());
  const QString output = db.folder() + QStringLiteral("/child.txt");
  qputenv(kChildDatabase, QFile::encodeName(db.path()));
  const int code =
      mv::RunProgramToFile(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(), {filter}, output, 120000);
  qunsetenv(kChildDatabase);
  QFile text(output);
  const QString said = text.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(text.readAll()) : QString();
  EXPECT_EQ(code, 0) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("rows: 2"))) << said.toStdString();
}

}  // namespace
