#include "poslink/pos_file.h"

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
  if (file.size() > kPosFileMaxBytes) return PosReadStatus::TooLarge;
  // Read one byte past the limit, in case the file grew after the size check.
  bytes = file.read(kPosFileMaxBytes + 1);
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
