#include "shell/ui/end_session.h"

#include "shell/ui/app_test_support.h"

#include "model/db_client_signals.h"
#include "model/db_test_support.h"
#include "testsupport/run_program.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <unistd.h>

namespace {

// Set in the child process the test starts: the database file it writes,
// the signal it sends itself, and whether the program leaves that signal to
// the library (a handler of its own that does not end the session).
constexpr const char* kChildDatabase = "MV_END_SESSION_CHILD_DATABASE";
constexpr const char* kChildSignal = "MV_END_SESSION_CHILD_SIGNAL";
constexpr const char* kChildForeign = "MV_END_SESSION_CHILD_FOREIGN";
// How long a child waits for the client library to act on a signal left to
// it, and the child's answer when it did not.
constexpr int kLibraryActsWithinMs = 30000;
constexpr int kLibraryDidNotAct = 5;
// Fresh processes tried for a signal left to the library.
constexpr int kLibraryAttempts = 4;
// Set in the child that releases the handling as the program does and then
// receives the signal: the signal's number.
constexpr const char* kChildAfterRelease = "MV_END_SESSION_CHILD_AFTER_RELEASE";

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

volatile std::sig_atomic_t g_foreignSignals = 0;
extern "C" void OnForeignSignal(int) { g_foreignSignals = g_foreignSignals + 1; }

// The child: in the program's order, its end-of-session handling is
// installed before the first connection, which installs the client
// library's own handler in front of it. The signal comes in the middle of a
// write; the end of the session (here: noting the signal) runs, and then
// the write is finished and committed.
int WriteAcrossASignal(const QString& path, int signal) {
  const KRDatabase database(QString(), path, QStringLiteral("SYSDBA"), QStringLiteral("test-password"));
  int ends = 0;
  KREndSessionSignals ending([&](int received) { ends += received == signal ? 1 : 0; });
  KRDbSession session(database);
  if (!session.Open() || !session.Begin() || !Insert(session, QStringLiteral("1"))) {
    return Report(2, QStringLiteral("the first row: ") + session.LastErrorDetail());
  }
  ::kill(::getpid(), signal);
  // The library's shut-down thread has had its say once it was refused or
  // once the connection is gone. Where its handler never sees the signal
  // (under ThreadSanitizer's signal handling) or the library never acts on
  // it (in some processes on a loaded machine) the wait ends at its bound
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

// The child of a signal the program does not end its session on: a handler
// of its own takes it after the end-of-session handling was installed, and
// the library shuts the connections down as it always did.
int LeaveASignalToTheLibrary(const QString& path, int signal) {
  const KRDatabase database(QString(), path, QStringLiteral("SYSDBA"), QStringLiteral("test-password"));
  int ends = 0;
  KREndSessionSignals ending([&](int) { ++ends; });
  struct sigaction own {};
  own.sa_handler = OnForeignSignal;
  sigemptyset(&own.sa_mask);
  struct sigaction before {};
  ::sigaction(signal, &own, &before);
  KRDbSession session(database);
  if (!session.Open() || !ConnectionAnswers(session)) {
    return Report(2, QStringLiteral("no connection: ") + session.LastErrorDetail());
  }
  struct sigaction now {};
  ::sigaction(signal, nullptr, &now);
  const bool libraryInFront = now.sa_handler != OnForeignSignal;
  ::kill(::getpid(), signal);
  // Once asked, the library's shut-down closes the connection within about a
  // second (the moment the confirmation waits for the program's note). In
  // some processes the library never acts on the signal at all, however long
  // it is given or however often the signal comes (seen beside a machine's
  // worth of busy processes): that is told apart, and the parent tries a
  // fresh process.
  const bool shut = mv::PumpUntil(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return KRDbSignalShutdownsRefused() != 0 || !ConnectionAnswers(session);
      },
      kLibraryActsWithinMs);
  ::sigaction(signal, &before, nullptr);
  if (g_foreignSignals != 1 || ends != 0) {
    return Report(3, QStringLiteral("the signal reached the wrong handler: own %1, end of session %2")
                         .arg(static_cast<int>(g_foreignSignals))
                         .arg(ends));
  }
  if (!shut) return Report(kLibraryDidNotAct, QStringLiteral("the library did not act on the signal"));
  return Report(KRDbSignalShutdownsRefused() == 0 ? 0 : 4,
                QStringLiteral("connections shut: %1, refused: %2, library in front: %3")
                    .arg(!ConnectionAnswers(session))
                    .arg(KRDbSignalShutdownsRefused())
                    .arg(libraryInFront));
}

// The child of the release: the handling installed and released in the
// program's way, then the signal at once, as a late one reaches the
// process's own teardown.
int SignalRightAfterTheRelease(int signal) {
  KRIgnoreEndSessionSignalsAfterRelease();
  {
    const KREndSessionSignals ending([](int) {});
    if (!ending.IsInstalled()) return Report(2, QStringLiteral("the handling was not installed"));
  }
  ::kill(::getpid(), signal);
  return Report(0, QStringLiteral("still running after signal %1").arg(signal));
}

class EndSessionReleaseTest : public mv::WithTestApp, public ::testing::Test {};

// The program's teardown after the end of its session (everything written)
// ignores the three signals: a late signal used to meet the default action
// put back by the release, before main came to ignore it, and ended the
// process with code 143. Each signal in a process of its own, since a
// default action would end the test binary.
TEST_F(EndSessionReleaseTest, ASignalRightAfterTheReleaseIsIgnored) {
  if (const int signal = qEnvironmentVariableIntValue(kChildAfterRelease); signal != 0) {
    std::_Exit(SignalRightAfterTheRelease(signal));
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString filter = QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name());
  QTemporaryDir dir;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    const QString output = dir.path() + QStringLiteral("/child.txt");
    qputenv(kChildAfterRelease, QByteArray::number(signal));
    const int code =
        mv::RunProgramToFile(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(), {filter}, output, 60000);
    qunsetenv(kChildAfterRelease);
    QFile text(output);
    const QString said = text.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(text.readAll()) : QString();
    EXPECT_EQ(code, 0) << "ended by the signal (-1) or failed: " << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("still running"))) << said.toStdString();
  }
}

class EndSessionDatabaseTest : public mv::WithTestApp, public ::testing::Test {};

// A signal the program ends its session on (the system going down, a second
// start in link mode, an interrupt from the terminal) while a sale is being
// written: Firebird's client library catches SIGTERM and SIGINT itself once
// connected and used to shut every connection before the program's end of
// the session, which waits for the sale, could finish it. A signal the
// program leaves alone is still the library's. Each case in a process of its
// own, since the library's signal handling is the process's.
TEST_F(EndSessionDatabaseTest, ASignalTheSessionEndsOnLeavesTheConnectionsToTheEndOfTheSession) {
  if (const QByteArray path = qgetenv(kChildDatabase); !path.isEmpty()) {
    const int signal = qEnvironmentVariableIntValue(kChildSignal);
    std::_Exit(qEnvironmentVariableIsSet(kChildForeign) ? LeaveASignalToTheLibrary(QString::fromLocal8Bit(path), signal)
                                                         : WriteAcrossASignal(QString::fromLocal8Bit(path), signal));
  }
  const struct {
    const char* name;
    int signal;
    bool programs;  // the program ends its session on it
    QString outcome;
  } cases[] = {
      {"SIGTERM", SIGTERM, true, QStringLiteral("rows: 2")},
      {"SIGINT", SIGINT, true, QStringLiteral("rows: 2")},
      {"SIGINT left to the library", SIGINT, false, QStringLiteral("connections shut: 1, refused: 0")},
  };
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString filter = QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#if defined(__SANITIZE_THREAD__)
    // The library's handler may never see the signal there (see above).
    if (!c.programs) continue;
#endif
    int code = kLibraryDidNotAct;
    QString said;
    for (int attempt = 0; code == kLibraryDidNotAct && attempt < (c.programs ? 1 : kLibraryAttempts); ++attempt) {
      mvtest::FreshDatabase db;
      MV_REQUIRE_DB(db);
      const QString output = db.folder() + QStringLiteral("/child.txt");
      qputenv(kChildDatabase, QFile::encodeName(db.path()));
      qputenv(kChildSignal, QByteArray::number(c.signal));
      if (!c.programs) qputenv(kChildForeign, "1");
      code = mv::RunProgramToFile(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(), {filter}, output,
                                  120000);
      qunsetenv(kChildDatabase);
      qunsetenv(kChildSignal);
      qunsetenv(kChildForeign);
      QFile text(output);
      said = text.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(text.readAll()) : QString();
    }
    EXPECT_EQ(code, 0) << said.toStdString();
    EXPECT_TRUE(said.contains(c.outcome)) << said.toStdString();
  }
}

}  // namespace
