#include "poslink/pos_file.h"

#include "foundation/kr_utility.h"
#include "model/csv_fields.h"
#include "platform/number_text.h"
#include "platform/text_file.h"

#include <QFile>
#include <QtEndian>

#include <climits>
#include <cmath>

namespace mv::pos {

PosReadStatus ReadPosFile(const QString& path, QByteArray& bytes, QString* error) {
  bytes.clear();
  QFile file(path);
  if (!file.exists()) return PosReadStatus::Missing;
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = file.errorString();
    return PosReadStatus::OpenFailed;
  }
  const qint64 size = file.size();
  if (size > kPosFileMaxBytes) return PosReadStatus::TooLarge;
  // One byte more than the size, to see a file that grew past the limit
  // since (without a buffer of the limit's size for every small file).
  bytes = file.read(size < kPosFileMaxBytes ? size + 1 : kPosFileMaxBytes + 1);
  if (file.error() != QFileDevice::NoError) {
    if (error) *error = file.errorString();
    bytes.clear();
    return PosReadStatus::ReadFailed;
  }
  if (bytes.size() > kPosFileMaxBytes) {
    bytes.clear();
    return PosReadStatus::TooLarge;
  }
  return PosReadStatus::Ok;
}

namespace {

bool HasUtf8Bom(const QByteArray& b) { return b.startsWith("\xEF\xBB\xBF"); }
bool HasUtf16Bom(const QByteArray& b) { return b.startsWith("\xFF\xFE"); }

QString Utf16LE(const char* data, qsizetype bytes) {
  const qsizetype n = bytes / 2;
  QString out(n, Qt::Uninitialized);
  qFromLittleEndian<quint16>(data, n, out.data());
  return out;
}

}  // namespace

QString DecodePosText(const QByteArray& bytes, int encoding) {
  if (encoding == kPosUtf8 || encoding == kPosUtf16) {
    if (HasUtf8Bom(bytes)) return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    if (HasUtf16Bom(bytes)) return Utf16LE(bytes.constData() + 2, bytes.size() - 2);
    if (encoding == kPosUtf8) return QString::fromUtf8(bytes);
    return Utf16LE(bytes.constData(), bytes.size());
  }
  return mv::fromAnsi(bytes);
}

std::vector<QStringView> SplitTrimmedLines(QStringView text) {
  std::vector<QStringView> lines;
  QStringView rest = text;
  QStringView line;
  while (mv::csv::nextLine(rest, line)) lines.push_back(mv::csv::trimmed(line));
  return lines;
}

void PosCsvFields::Split(QStringView line) {
  views_.clear();
  storage_.clear();
  if (line.isEmpty()) return;
  // A field's value: trimmed, and a doubled quote inside a quoted field read
  // as one (only then is the value copied).
  auto add = [this](QStringView field, bool quoted) {
    field = field.trimmed();
    if (quoted && field.contains(u"\"\"")) {
      storage_.append(field.toString().replace(QStringLiteral("\"\""), QStringLiteral("\"")));
      field = storage_.back();
    }
    views_.push_back(field);
  };
  const qsizetype n = line.size();
  qsizetype pos = 0;
  while (true) {
    if (pos < n && line[pos] == u'"') {
      // Runs to the quote that is followed by the separator; a doubled quote
      // never ends it. Without such a quote: to the first other quote (or
      // the end), and the line is finished.
      const qsizetype start = pos + 1;
      qsizetype lone = -1;
      qsizetype close = -1;
      for (qsizetype i = start; i < n; ++i) {
        if (line[i] != u'"') continue;
        if (i + 1 < n && line[i + 1] == u'"') {
          ++i;
        } else if (i + 1 < n && line[i + 1] == u',') {
          close = i;
          break;
        } else if (lone < 0) {
          lone = i;
        }
      }
      if (close >= 0) {
        add(line.sliced(start, close - start), true);
        pos = close + 2;
        continue;
      }
      add(line.sliced(start, (lone >= 0 ? lone : n) - start), true);
      return;
    }
    const qsizetype comma = line.indexOf(u',', pos);
    if (comma < 0) {
      add(line.sliced(pos), false);
      return;
    }
    add(line.sliced(pos, comma - pos), false);
    pos = comma + 1;
  }
}

QString HiraganaOf(const QString& text) {
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x30A0 && u <= 0x30FF) || (u >= 0xFF61 && u <= 0xFF9F)) return CKRUtility::ToHiragana(text);
  }
  return text;
}

bool ReadPrice(QStringView text, double& value) {
  double v = 0;
  if (!mv::parseReal(text, v) || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool ReadWholeInt(QStringView text, int& value) {
  long long v = 0;
  if (!mv::parseInt(text, v) || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace mv::pos
