// mvtool create-db PATH.fdb [--schema FILE] [--server HOST[/PORT]] [--user USER]
//   Creates a Firebird database and its tables from db/schema.sql.
// mvtool db-export-archive DB.fdb DIR [--features N] [--server ...] [--user ...]
//   Writes every sample of the database's MV_RECOG_ITEM_FEATURE to sample
//   files (one per terminal and day) in DIR.
// mvtool db-import-archive DIR DB.fdb [--features N] [--server ...] [--user ...]
//   Writes the samples of the sample files under DIR to the database (a row
//   that exists is updated, others inserted), in one transaction.
//
// Without --server the database file is opened by the embedded engine. The
// password is taken from the environment variable ISC_PASSWORD (Firebird's
// own), never from the command line; the embedded engine does not check it.

#include "subcommand.h"

#include "model/csv_fields.h"
#include "model/kr_database.h"
#include "model/result_list_map.h"
#include "model/utf16_file.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace {

// The schema beside the sources of this tool (tools/mvtool/../../db).
QString defaultSchema() {
  return QDir::cleanPath(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../db/schema.sql"));
}

// --server and --user, taken out of the arguments.
struct Connection {
  QString server;
  QString user;

  explicit Connection(QStringList& args)
      : server(mvtool::takeOption(args, QStringLiteral("--server"))),
        user(mvtool::takeOption(args, QStringLiteral("--user"), QStringLiteral("SYSDBA"))) {}

  KRDatabase database(const QString& path) const {
    QString password = qEnvironmentVariable("ISC_PASSWORD");
    if (password.isEmpty() && server.isEmpty()) password = QStringLiteral("embedded");
    // A local file is named absolutely, so that the engine finds it whatever
    // the working folder.
    const QString file = server.isEmpty() ? QFileInfo(path).absoluteFilePath() : path;
    return KRDatabase(server, file, user, password);
  }
};

int featuresFrom(QStringList& args, int fallback) {
  bool ok = false;
  const int n = mvtool::takeOption(args, QStringLiteral("--features")).toInt(&ok);
  return ok && n >= 0 ? n : fallback;
}

QStringList sampleFiles(const QString& dir) {
  QStringList files;
  QDirIterator it(dir, {QStringLiteral("RecogItem_*.csv")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  files.sort();
  return files;
}

// Feature count from the header of the first sample file that has one.
int featureCountOf(const QStringList& files) {
  for (const QString& path : files) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QString text = mv::decodeUtf16File(f.read(1 << 16));
    QStringView rest(text), line;
    if (!mv::csv::nextLine(rest, line)) continue;
    std::vector<mv::csv::Field> fields;
    mv::csv::split(line, fields);
    if (fields.size() >= 9) return static_cast<int>(fields.size()) - 9;
  }
  return -1;
}

int usage(const char* line) {
  mvtool::err(QStringLiteral("usage: mvtool %1\n").arg(QLatin1String(line)));
  return 2;
}

int runCreateDb(QStringList args) {
  const QString schema = mvtool::takeOption(args, QStringLiteral("--schema"), defaultSchema());
  const Connection connection(args);
  if (args.size() != 1) return usage("create-db PATH.fdb [--schema FILE] [--server HOST[/PORT]] [--user USER]");
  const KRDatabase db = connection.database(args.first());
  QString error;
  if (!KRCreateDatabase(db, schema, &error)) {
    mvtool::err(QStringLiteral("mvtool: cannot create %1: %2\n").arg(db.ConnectionText(), error));
    return 1;
  }
  mvtool::out(QStringLiteral("created %1\n").arg(db.ConnectionText()));
  return 0;
}

int runExport(QStringList args) {
  const int features = featuresFrom(args, 111);
  const Connection connection(args);
  if (args.size() != 2) return usage("db-export-archive DB.fdb DIR [--features N] [--server HOST[/PORT]] [--user USER]");
  const KRDatabase db = connection.database(args.at(0));
  const QString dir = args.at(1);
  QElapsedTimer timer;
  timer.start();
  CKRResultListMap map;
  if (!map.LoadFromDB(nullptr, nullptr, db, features, QString(), 0, false, nullptr, nullptr, QString())) {
    mvtool::err(QStringLiteral("mvtool: cannot read %1: %2\n").arg(db.ConnectionText(), map.m_strError));
    return 1;
  }
  const qint64 readMs = timer.restart();
  if (!QDir().mkpath(dir) || !map.SaveCsv(dir)) {
    mvtool::err(QStringLiteral("mvtool: cannot write the sample files in %1\n").arg(dir));
    return 1;
  }
  mvtool::out(QStringLiteral("samples: %1\nitems: %2\nread: %3 ms\nwritten: %4 ms\n")
                  .arg(map.GetResultCount())
                  .arg(map.size())
                  .arg(readMs)
                  .arg(timer.elapsed()));
  return 0;
}

int runImport(QStringList args) {
  int features = featuresFrom(args, -1);
  const Connection connection(args);
  if (args.size() != 2) return usage("db-import-archive DIR DB.fdb [--features N] [--server HOST[/PORT]] [--user USER]");
  const QString dir = args.at(0);
  const KRDatabase db = connection.database(args.at(1));
  if (!QFileInfo(dir).isDir()) {
    mvtool::err(QStringLiteral("mvtool: not a folder: %1\n").arg(dir));
    return 2;
  }
  const QStringList files = sampleFiles(dir);
  if (features < 0) features = featureCountOf(files);
  if (features < 0) features = 0;
  QElapsedTimer timer;
  timer.start();
  CKRResultListMap map;
  map.LoadCsv(files, features, 0);
  const qint64 readMs = timer.restart();
  int inserted = 0, updated = 0;
  const bool ok = map.SaveToDB(&inserted, db, &updated, false);
  mvtool::out(QStringLiteral("samples: %1\ninserted: %2\nupdated: %3\nread: %4 ms\nwritten: %5 ms\n")
                  .arg(map.GetResultCount())
                  .arg(inserted)
                  .arg(updated)
                  .arg(readMs)
                  .arg(timer.elapsed()));
  if (!ok) {
    mvtool::err(QStringLiteral("mvtool: not every sample was written to %1: %2\n").arg(db.ConnectionText(), map.m_strError));
    return 1;
  }
  return 0;
}

const mvtool::Registration regCreate{
    QStringLiteral("create-db"),
    QStringLiteral("create-db PATH.fdb [--schema FILE] [--server HOST[/PORT]] [--user USER]  (password: ISC_PASSWORD)"),
    &runCreateDb};
const mvtool::Registration regExport{
    QStringLiteral("db-export-archive"),
    QStringLiteral("db-export-archive DB.fdb DIR [--features N] [--server HOST[/PORT]] [--user USER]"), &runExport};
const mvtool::Registration regImport{
    QStringLiteral("db-import-archive"),
    QStringLiteral("db-import-archive DIR DB.fdb [--features N] [--server HOST[/PORT]] [--user USER]"), &runImport};

}  // namespace
