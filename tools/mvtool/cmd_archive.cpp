// mvtool archive-load DIR [--json] [--features N] [--files-per-terminal N]
//   Loads every sample file under DIR into a sample archive and reports the
//   items, samples, skipped rows, bytes read and the time taken.
// mvtool summary DIR OUT.csv [--features N]
//   Writes the recognition-rate summary of the samples under DIR.

#include "subcommand.h"

#include "model/csv_fields.h"
#include "model/result_list_map.h"
#include "model/utf16_file.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Searches subfolders too. The directory iterator promises no order, so sorting the paths makes
// the load order repeatable.
QStringList sampleFiles(const QString& dir) {
  QStringList files;
  QDirIterator it(dir, {QStringLiteral("RecogItem_*.csv")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  files.sort();
  return files;
}

// Feature count from the header of the first file that has one.
int featureCountOf(const QStringList& files) {
  for (const QString& path : files) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) continue;
    // The first 64 KB are enough to look for the header and spare reading a large file whole.
    const QString text = mv::decodeUtf16File(f.read(1 << 16));
    QStringView rest(text), line;
    if (!mv::csv::nextLine(rest, line)) continue;
    std::vector<mv::csv::Field> fields;
    mv::csv::split(line, fields);
    // Nine columns come before the features, so a header of 12 fields means 3 features. A file
    // with fewer than nine fields, like an unreadable or empty one, passes the question on to the
    // next.
    if (fields.size() >= 9) return static_cast<int>(fields.size()) - 9;
  }
  return 0;
}

// Takes its options out of args first, so that the folder is the first argument left. On false the
// error has been printed and the map was not loaded.
bool loadArchive(QStringList& args, CKRResultListMap& map, QStringList& files, qint64& elapsedMs) {
  const QString features = mvtool::takeOption(args, QStringLiteral("--features"));
  const int perTerminal = mvtool::takeOption(args, QStringLiteral("--files-per-terminal"), QStringLiteral("0")).toInt();
  if (args.isEmpty() || !QFileInfo(args.first()).isDir()) {
    mvtool::err(QStringLiteral("mvtool: not a folder: %1\n").arg(args.value(0)));
    return false;
  }
  files = sampleFiles(args.first());
  bool ok = true;
  int n = features.toInt(&ok);
  // A missing, malformed or negative --features falls back to the count found in the files'
  // headers.
  if (features.isEmpty() || !ok || n < 0) n = featureCountOf(files);
  QElapsedTimer timer;
  // Started after the folder search and the header read, so the time covers LoadCsv alone.
  timer.start();
  map.LoadCsv(files, n, perTerminal);
  elapsedMs = timer.elapsed();
  return true;
}

int runArchiveLoad(QStringList args) {
  const bool json = mvtool::takeFlag(args, QStringLiteral("--json"));
  CKRResultListMap map;
  QStringList files;
  qint64 ms = 0;
  if (!loadArchive(args, map, files, ms)) return 2;
  const auto& s = map.m_loadStats;
  if (json) {
    QJsonObject o;
    o.insert(QStringLiteral("items"), static_cast<qint64>(map.size()));
    o.insert(QStringLiteral("samples"), map.GetResultCount());
    o.insert(QStringLiteral("skipped_rows"), s.skipped);
    o.insert(QStringLiteral("bytes_read"), s.bytes);
    o.insert(QStringLiteral("files"), s.files);
    o.insert(QStringLiteral("time_ms"), ms);
    mvtool::out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + u'\n');
  } else {
    mvtool::out(QStringLiteral("items: %1\nsamples: %2\nskipped rows: %3\nbytes read: %4\nfiles: %5\ntime: %6 ms\n")
                    .arg(map.size())
                    .arg(map.GetResultCount())
                    .arg(s.skipped)
                    .arg(s.bytes)
                    .arg(s.files)
                    .arg(ms));
  }
  return 0;
}

int runSummary(QStringList args) {
  if (args.size() < 2) {
    mvtool::err(QStringLiteral("usage: mvtool summary DIR OUT.csv\n"));
    return 2;
  }
  // OUT is taken by position before loadArchive removes the options, so DIR and OUT have to come
  // ahead of any option. DIR then remains as the first argument, where loadArchive expects it.
  const QString out = args.takeAt(1);
  CKRResultListMap map;
  QStringList files;
  qint64 ms = 0;
  if (!loadArchive(args, map, files, ms)) return 2;
  // A failed save has two causes told apart by the sample count: nothing was loaded, or the file
  // could not be written. Both exit with 1, while bad arguments exit with 2.
  if (!map.SaveSummary(nullptr, out)) {
    mvtool::err(map.GetResultCount() == 0 ? QStringLiteral("mvtool: no samples under the folder\n")
                                          : QStringLiteral("mvtool: cannot write %1\n").arg(out));
    return 1;
  }
  mvtool::out(QStringLiteral("summary of %1 samples written to %2\n").arg(map.GetResultCount()).arg(out));
  return 0;
}

// The registrations tie each command's name and usage line to the function that runs it.
const mvtool::Registration regLoad{
    QStringLiteral("archive-load"),
    QStringLiteral("archive-load DIR [--json] [--features N] [--files-per-terminal N]   load the sample files under DIR"),
    &runArchiveLoad};
const mvtool::Registration regSummary{QStringLiteral("summary"),
                                      QStringLiteral("summary DIR OUT.csv [--features N]   write the summary file of DIR"),
                                      &runSummary};

}  // namespace
