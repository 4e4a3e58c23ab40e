/*
 * Turns a sample file into lines and back, and notices changes by comparing its size and
 * modification time with those noted at the read. When a file has grown since, RowsAddedTo
 * separates the newcomers from the rows already known.
 */
#include "model/sample_file_lines.h"

#include "model/csv_fields.h"
#include "model/utf16_file.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>

namespace mv {
namespace {

// On false errno still holds the reason from stat, which ReadSampleFileLines evaluates straight
// away.
bool statOf(const QString& path, qint64& size, qint64& mtimeNs) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
  size = st.st_size;
  mtimeNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return true;
}

}  // namespace

bool ReadSampleFileLines(const QString& path, SampleFileLines& lines, QString* error) {
  lines = SampleFileLines{};
  // Size and time are taken before the content. An append that falls between the two steps then
  // shows up as a change later; noted after the read, it would go unseen.
  if (!statOf(path, lines.size, lines.mtimeNs)) {
    if (errno == ENOENT) return true;
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  lines.exists = true;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    if (error) *error = file.errorString();
    return false;
  }
  const QString text = decodeUtf16File(bytes);
  QStringView rest(text), line;
  bool first = true;
  while (csv::nextLine(rest, line)) {
    if (csv::trimmed(line).isEmpty()) continue;
    if (first) {
      lines.header = line.toString();
      first = false;
    } else {
      // Trimming only decides whether a line is blank; the row is kept exactly as it stands, since
      // RowsAddedTo compares whole texts.
      lines.rows.push_back(line.toString());
    }
  }
  return true;
}

QByteArray EncodeSampleFile(const QString& header, const std::vector<QString>& rows) {
  QString text;
  if (!rows.empty()) {
    qsizetype size = header.size() + 2;
    for (const QString& r : rows) size += r.size() + 2;
    text.reserve(size);
    text.append(header).append(u"\r\n");
    for (const QString& r : rows) text.append(r).append(u"\r\n");
  }
  QByteArray bytes(2 + text.size() * 2, Qt::Uninitialized);
  bytes[0] = '\xFF';
  bytes[1] = '\xFE';
  qToLittleEndian<quint16>(text.utf16(), text.size(), bytes.data() + 2);
  return bytes;
}

bool SampleFileUnchanged(const QString& path, const SampleFileLines& lines) {
  qint64 size = 0, mtime = 0;
  // A file that cannot be examined counts as unchanged only if it did not exist at the read
  // either.
  if (!statOf(path, size, mtime)) return !lines.exists;
  return lines.exists && size == lines.size && mtime == lines.mtimeNs;
}

// Counts each text, so duplicates are not swallowed: now A, A, B against written A gives A, B.
std::vector<QString> RowsAddedTo(const std::vector<QString>& now, const std::vector<QString>& written) {
  std::map<QString, int> left;
  for (const QString& row : written) ++left[row];
  std::vector<QString> rows;
  for (const QString& row : now) {
    if (const auto it = left.find(row); it != left.end() && it->second > 0) {
      --it->second;
    } else {
      rows.push_back(row);
    }
  }
  return rows;
}

}  // namespace mv
