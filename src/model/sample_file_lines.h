#pragma once
// A sample file read as lines, with what identified the file when it was
// read, so that a writer that replaces the file can tell whether another
// program (a child terminal on its share) appended to it meanwhile: the
// in-process sample lock does not cover other programs.

#include <QByteArray>
#include <QString>

#include <vector>

namespace mv {

// A sample file as lines: the header (the first non-empty line) and the rows,
// as they stand in the file, with what identified the file when it was read.
struct SampleFileLines {
  bool exists = false;
  QString header;
  std::vector<QString> rows;
  qint64 size = 0;
  qint64 mtimeNs = 0;
};
// False with the error when the file exists but cannot be read; a missing
// file gives exists false and true.
bool ReadSampleFileLines(const QString& path, SampleFileLines& lines, QString* error);
// UTF-16LE with byte-order mark, CR LF line ends; no rows: the mark alone
// (an empty sample file, which the next append gives a header again).
QByteArray EncodeSampleFile(const QString& header, const std::vector<QString>& rows);
// Whether the file still has the size and time it had when read.
bool SampleFileUnchanged(const QString& path, const SampleFileLines& lines);
// The rows of now that are not among written, each row of written matching
// one row of now: the rows another program appended after written went in,
// in their order.
std::vector<QString> RowsAddedTo(const std::vector<QString>& now, const std::vector<QString>& written);

}  // namespace mv
