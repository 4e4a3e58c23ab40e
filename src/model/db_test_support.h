#pragma once
// Test support for the database tests: a fresh embedded Firebird database made
// from db/schema.sql for every test, and small helpers to look at its rows.
//
// Making a database with isql takes seconds, so the first test process of a
// build makes a template beside the test program (named after the schema's
// hash, guarded by a lock file against parallel test processes) and every
// test copies it.

#include "model/kr_database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace mvtest {

// db/schema.sql of the source tree the test's folder lies in, however deep
// that folder is (src/model, src/learningtools/ui).
inline QString SchemaFile() {
  const QString relative = QStringLiteral("db/schema.sql");
  QDir dir(QDir::cleanPath(QStringLiteral(MV_TESTDATA_DIR)));
  do {
    if (dir.exists(relative)) return dir.filePath(relative);
  } while (dir.cdUp());
  return QDir::cleanPath(QStringLiteral(MV_TESTDATA_DIR) + QStringLiteral("/../../../") + relative);
}

// The embedded engine's lock files go to a folder of this test process, so
// the tests need no shared writable /tmp/firebird. Child processes (isql)
// inherit it.
inline void UsePrivateFirebirdLockDir() {
  static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/mv-fblock-XXXXXX"));
  static const bool set = dir.isValid() && qputenv("FIREBIRD_LOCK", QFile::encodeName(dir.path()));
  (void)set;
}

// The template database of this build's schema; empty after a failure
// (reported through *error).
inline QString TemplateDatabase(QString* error) {
  UsePrivateFirebirdLockDir();
  QFile schema(SchemaFile());
  if (!schema.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read ") + SchemaFile();
    return {};
  }
  const QByteArray hash = QCryptographicHash::hash(schema.readAll(), QCryptographicHash::Sha1).toHex().left(12);
  const QString dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
  const QString path = dir + QStringLiteral("/mv-test-db-") + QString::fromLatin1(hash) + QStringLiteral(".fdb");
  QLockFile lock(path + QStringLiteral(".lock"));
  lock.setStaleLockTime(0);
  if (!lock.tryLock(300000)) {
    *error = QStringLiteral("cannot lock ") + path;
    return {};
  }
  if (QFileInfo::exists(path)) return path;
  const QString building = path + QStringLiteral(".new");
  QFile::remove(building);
  // From a thread of its own: KRCreateDatabase starts isql with QProcess,
  // after which the thread checker no longer sees the starting thread's locks
  // (testsupport/run_program.h) and would report races in the rest of the
  // test that made the template.
  bool made = false;
  std::thread maker([&] {
    made = KRCreateDatabase(KRDatabase(QString(), building, QStringLiteral("SYSDBA"), QStringLiteral("unused")),
                            SchemaFile(), error);
  });
  maker.join();
  if (!made) return {};
  if (!QFile::rename(building, path)) {
    *error = QStringLiteral("cannot rename ") + building;
    return {};
  }
  return path;
}

// A fresh copy of the template in a temporary folder of the test.
class FreshDatabase {
 public:
  FreshDatabase() {
    QString error;
    const QString templ = TemplateDatabase(&error);
    if (templ.isEmpty()) {
      error_ = error;
      return;
    }
    path_ = dir_.path() + QStringLiteral("/test.fdb");
    if (!QFile::copy(templ, path_)) error_ = QStringLiteral("cannot copy the template database");
  }
  bool ok() const { return error_.isEmpty() && dir_.isValid(); }
  const QString& error() const { return error_; }
  const QString& path() const { return path_; }
  QString folder() const { return dir_.path(); }
  // The embedded engine does not check the password, but the program asks for
  // one, as for a server.
  KRDatabase database() const {
    return KRDatabase(QString(), path_, QStringLiteral("SYSDBA"), QStringLiteral("test-password"));
  }

 private:
  QTemporaryDir dir_;
  QString path_;
  QString error_;
};

// Runs sql with values bound in order on its own connection and transaction;
// returns every row (each a list of values). ok receives success.
inline std::vector<QVariantList> Query(const KRDatabase& db, const QString& sql, const QVariantList& values = {},
                                       bool* ok = nullptr) {
  std::vector<QVariantList> rows;
  KRDbSession session(db);
  bool good = session.Open() && session.Begin();
  if (good) {
    QSqlQuery q;
    good = session.Prepare(q, sql);
    for (int i = 0; good && i < values.size(); ++i) q.bindValue(i, values[i]);
    good = good && session.Exec(q);
    while (good && q.isSelect() && q.next()) {
      QVariantList row;
      for (int c = 0; c < q.record().count(); ++c) row << q.value(c);
      rows.push_back(row);
    }
    q.finish();
    good = good && session.Commit();
  }
  if (!good) ADD_FAILURE() << "query failed: " << session.LastErrorDetail().toStdString() << "\n" << sql.toStdString();
  if (ok) *ok = good;
  return rows;
}

}  // namespace mvtest

#define MV_REQUIRE_DB(fresh)                                                       \
  do {                                                                             \
    if (!(fresh).ok()) FAIL() << "test database: " << (fresh).error().toStdString(); \
  } while (0)
