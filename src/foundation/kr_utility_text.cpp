// CKRUtility: texts, CSV fields, SQL quoting and text files.

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "platform/text_file.h"

#include <algorithm>
#include <vector>

namespace {

// Finds where a quoted field ends, scanning from `from` (just after the
// opening quote). A doubled quote is content and never ends the field. Returns
// the position of the closing quote that is followed by the separator, or -1;
// *firstLone receives the first quote that is neither doubled nor followed by
// the separator (-1 when there is none).
qsizetype FindClosingQuote(const QString& line, qsizetype from, const QString& sep,
                           const QString& quote, qsizetype* firstLone) {
  *firstLone = -1;
  const qsizetype qn = quote.size();
  qsizetype i = from;
  while (i < line.size()) {
    if (QStringView(line).mid(i).startsWith(quote)) {
      const QStringView after = QStringView(line).mid(i + qn);
      if (after.startsWith(quote)) {
        i += 2 * qn;
        continue;
      }
      if (after.startsWith(sep)) return i;
      if (*firstLone < 0) *firstLone = i;
      i += qn;
      continue;
    }
    ++i;
  }
  return -1;
}

}  // namespace

void CKRUtility::SplitCsvLine(const QString& line, QStringList& list, const QString& separator,
                              const QString& quote) {
  if (line.isEmpty() || separator.isEmpty()) return;
  list.clear();
  const QString doubled = quote + quote;
  qsizetype pos = 0;
  while (true) {
    if (!quote.isEmpty() && QStringView(line).mid(pos).startsWith(quote)) {
      const qsizetype start = pos + quote.size();
      qsizetype lone = -1;
      const qsizetype close = FindClosingQuote(line, start, separator, quote, &lone);
      if (close >= 0) {
        list.append(line.mid(start, close - start).trimmed().replace(doubled, quote));
        pos = close + quote.size() + separator.size();
        continue;
      }
      // No closing mark: the field runs to the next single quote, or to the
      // end of the line, and the line is finished.
      const qsizetype end = lone >= 0 ? lone : line.size();
      list.append(line.mid(start, end - start).trimmed().replace(doubled, quote));
      return;
    }
    const qsizetype next = line.indexOf(separator, pos);
    if (next < 0) {
      list.append(line.mid(pos).trimmed());
      return;
    }
    list.append(line.mid(pos, next - pos).trimmed());
    pos = next + separator.size();
  }
}

QString CKRUtility::QuoteCsvField(const QString& value, const QString& quote) {
  QString inner = value;
  if (!quote.isEmpty()) inner.replace(quote, quote + quote);
  return quote + inner + quote;
}

namespace {

// Where each character of a conversion table stands (its first place), found
// by one lookup instead of a search of the table for every character.
class TablePositions {
 public:
  explicit TablePositions(const QString& table) {
    if (table.isEmpty()) return;
    lo_ = hi_ = table.front().unicode();
    for (QChar c : table) {
      lo_ = std::min(lo_, c.unicode());
      hi_ = std::max(hi_, c.unicode());
    }
    pos_.assign(static_cast<size_t>(hi_ - lo_) + 1, -1);
    for (qsizetype i = table.size() - 1; i >= 0; --i) pos_[table.at(i).unicode() - lo_] = static_cast<int>(i);
  }
  // The position of c, or -1.
  qsizetype Find(QChar c) const {
    const char16_t u = c.unicode();
    if (pos_.empty() || u < lo_ || u > hi_) return -1;
    return pos_[u - lo_];
  }

 private:
  char16_t lo_ = 0;
  char16_t hi_ = 0;
  std::vector<int> pos_;
};

// The tables one conversion maps to: a character found in `from` becomes the
// entry at the same position of `to`; a half-width katakana becomes the entry
// of `plain`, `voiced` or `semivoiced` depending on the mark that follows it
// (the mark is swallowed).
struct KanaTargets {
  const TablePositions& from;
  const QString& to;
  const QString& plain;
  const QString& voiced;
  const QString& semivoiced;
};

QString ConvertKana(const QString& text, const KanaTargets& t) {
  QString out;
  out.reserve(text.size());
  const QChar voicedMark = KR_KANA_HALF_VOICED_MARK.at(0);
  const QChar semivoicedMark = KR_KANA_HALF_SEMIVOICED_MARK.at(0);
  static const TablePositions halfWidth(KR_KANA_HALF_KATAKANA);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    const qsizetype k = t.from.Find(c);
    if (k >= 0) {
      out.append(t.to.at(k));
      continue;
    }
    const qsizetype h = halfWidth.Find(c);
    if (h < 0) {
      out.append(c);
      continue;
    }
    const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
    if (next == voicedMark) {
      out.append(t.voiced.at(h));
      ++i;
    } else if (next == semivoicedMark) {
      out.append(t.semivoiced.at(h));
      ++i;
    } else {
      out.append(t.plain.at(h));
    }
  }
  return out;
}

}  // namespace

QString CKRUtility::ToHiragana(const QString& text) {
  static const TablePositions katakana(KR_KANA_KATAKANA);
  return ConvertKana(text, {katakana, KR_KANA_HIRAGANA, KR_KANA_HIRAGANA, KR_KANA_HIRAGANA_VOICED,
                            KR_KANA_HIRAGANA_SEMIVOICED});
}

QString CKRUtility::ToFullWidth(const QString& text) {
  static const TablePositions halfAlnum(KR_ALNUM_HALF);
  return ConvertKana(text, {halfAlnum, KR_ALNUM_FULL, KR_KANA_KATAKANA, KR_KANA_KATAKANA_VOICED,
                            KR_KANA_KATAKANA_SEMIVOICED});
}

int CKRUtility::GetCharCountInBytes(const QString& text, int byteCount) {
  int used = 0;
  int count = 0;
  for (const QChar c : text) {
    const int width = static_cast<int>(mv::toAnsi(QString(c)).size());
    if (used + width > byteCount) break;
    used += width;
    ++count;
  }
  return count;
}

QString CKRUtility::PadZero(int width, const QString& text) {
  if (width < 1 || width > KR_ZERO_PAD.size()) return QString();
  return (KR_ZERO_PAD + text).right(width);
}

QString CKRUtility::Utf8ToString(const QByteArray& utf8) {
  return QString::fromUtf8(utf8);
}

QByteArray CKRUtility::StringToUtf8(const QString& text) {
  return text.toUtf8();
}

QString CKRUtility::QuoteSql(const QString& text) {
  QString inner = text;
  inner.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QString CKRUtility::GetFileModeText(int mode) {
  switch (mode) {
    case FILE_MODE_WRITE:
      return QStringLiteral("w");
    case FILE_MODE_APPEND:
      return QStringLiteral("a+");
    default:
      return QStringLiteral("r");
  }
}

QString CKRUtility::GetEncodingText(int encoding) {
  return encoding == ENCODING_UTF8 ? QStringLiteral("UTF-8") : QStringLiteral("UNICODE");
}

bool CKRUtility::OpenTextFile(mv::TextFile& file, const QString& path, int mode, int encoding) {
  const QString mapped = MapSharePath(path);
  if (mapped.isEmpty()) return false;
  mv::TextMode textMode = mv::TextMode::Read;
  if (mode == FILE_MODE_WRITE) textMode = mv::TextMode::Write;
  if (mode == FILE_MODE_APPEND) textMode = mv::TextMode::Append;
  if (textMode == mv::TextMode::Read && !IsFileExist(path)) return false;
  const mv::TextEncoding textEncoding =
      encoding == ENCODING_UTF8 ? mv::TextEncoding::Utf8 : mv::TextEncoding::Utf16LE;
  // A UTF-8 file opened for writing starts with its byte-order mark, as the
  // system's "ccs=UTF-8" streams do.
  return file.open(mapped, textMode, textEncoding, /*writeUtf8Bom=*/true);
}
