#pragma once
// Reading the item-master files a POS leaves in the link folder: bounded in
// size, decoded in the encoding the link type uses, split into trimmed lines.

#include <QByteArray>
#include <QString>
#include <QStringList>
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

// The fields of one CSV line exactly as CKRUtility::SplitCsvLine splits it
// (separator ",", quote "\"", every field trimmed), as views into the line,
// so that a row costs no allocation per field; only a field holding a
// doubled quote is copied. The views stay valid until the next Split and
// while the line lives.
class PosCsvFields {
 public:
  void Split(QStringView line);
  qsizetype size() const { return static_cast<qsizetype>(views_.size()); }
  QStringView operator[](qsizetype i) const { return views_[static_cast<size_t>(i)]; }

 private:
  std::vector<QStringView> views_;
  QStringList storage_;
};

// CKRUtility::ToHiragana, without a copy for a text that holds no katakana
// (most readings and every code-like text).
QString HiraganaOf(const QString& text);

// Real numbers and integers of POS fields: the whole trimmed text must read
// ("150abc" does not), with "." as the decimal point whatever the locale.
// Prices must also be finite.
bool ReadPrice(QStringView text, double& value);
bool ReadWholeInt(QStringView text, int& value);

}  // namespace mv::pos
