#pragma once
// Reading the item-master files a POS leaves in the link folder: bounded in
// size, decoded in the encoding the link type uses, split into trimmed lines.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <vector>

namespace mv::pos {

// A POS file larger than this is refused rather than read into memory.
inline constexpr qint64 kPosFileMaxBytes = qint64{64} << 20;

// Text encodings of the standard item-master file: 0 the ANSI code page
// (CP932), 1 UTF-8, 2 UTF-16 little-endian. With 1 and 2 a byte-order mark
// at the start (UTF-8 or UTF-16LE) decides instead.
enum PosEncoding { kPosAnsi = 0, kPosUtf8 = 1, kPosUtf16 = 2 };

enum class PosReadStatus { Ok, Missing, OpenFailed, TooLarge, ReadFailed };

// Reads a whole POS file of at most kPosFileMaxBytes. *error gets the
// system's text when the file does not open or read.
PosReadStatus ReadPosFile(const QString& path, QByteArray& bytes, QString* error = nullptr);

// The text of a POS file. An odd last byte of UTF-16 is dropped; bytes that
// are no character of the encoding become U+FFFD.
QString DecodePosText(const QByteArray& bytes, int encoding);

// The lines of text (CR LF, LF or a lone CR end a line; a last line without
// an end is still a line, a final line end adds no empty line), each trimmed
// of white space at both ends. The views point into text.
std::vector<QStringView> SplitTrimmedLines(QStringView text);

// Real numbers and integers of POS fields: the whole trimmed text must read
// ("150abc" does not), with "." as the decimal point whatever the locale.
// Prices must also be finite.
bool ReadPrice(QStringView text, double& value);
bool ReadWholeInt(QStringView text, int& value);

}  // namespace mv::pos
