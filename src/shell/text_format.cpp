/*
 * Turns numbers into screen text, places rectangles and breaks text into lines. Prices and
 * decimals share one path: the magnitude is scaled to a 64-bit integer with one digit more than
 * asked, that digit decides the rounding or is dropped, and the point is set by integer division.
 * The sign is put back last, so rounding works on the magnitude alone.
 */
#include "shell/text_format.h"

#include "foundation/log_manager.h"
#include "platform/text_file.h"

#include <cmath>

namespace mv {

// Only the size of measured counts, not its position. For a box from 10 to 111 and a width of 31,
// centring gives 121 / 2 - 31 / 2 = 60 - 15 = 45, so the result spans 45 to 76.
Rect AlignRect(const Rect& box, const Rect& measured, int flags) {
  const int w = measured.Width();
  const int h = measured.Height();
  int left = box.left;
  if ((flags & KR_ALIGN_HCENTER) != 0) {
    left = (box.left + box.right) / 2 - w / 2;
  } else if ((flags & KR_ALIGN_RIGHT) != 0) {
    left = box.right - w;
  }
  int top = box.top;
  if ((flags & KR_ALIGN_VCENTER) != 0) {
    top = (box.top + box.bottom) / 2 - h / 2;
  } else if ((flags & KR_ALIGN_BOTTOM) != 0) {
    top = box.bottom - h;
  }
  return Rect{left, top, left + w, top + h};
}

}  // namespace mv

namespace {

constexpr int kMaxDecimals = 15;

// The result fits 64 bits up to n = 18; the decimals check in ScaledMagnitude keeps n at 15 or
// less.
qint64 Pow10(int n) {
  qint64 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// |value| x 10^(decimals + 1) + 0.5, truncated; false when it cannot be
// represented (logged under context).
bool ScaledMagnitude(double value, int decimals, const char* context, qint64* n) {
  if (!std::isfinite(value) || decimals < 0 || decimals > kMaxDecimals) {
    CKRLogManager::Write(KR_LOG_WARNING, QString::fromLatin1(context),
                         QStringLiteral("cannot format %1 with %2 decimals").arg(value).arg(decimals));
    return false;
  }
  // Adding 0.5 before the cut absorbs a product that lands just below a whole number. 12.345 with
  // 2 decimals becomes 12345.5 and then 12345.
  const double scaled = std::fabs(value) * std::pow(10.0, decimals + 1) + 0.5;
  // 2^63: the first value a signed 64-bit integer cannot hold.
  if (!(scaled < 9223372036854775808.0)) {
    CKRLogManager::Write(KR_LOG_WARNING, QString::fromLatin1(context),
                         QStringLiteral("%1 is too large to format with %2 decimals").arg(value).arg(decimals));
    return false;
  }
  *n = static_cast<qint64>(scaled);
  return true;
}

// "<integer part>.<fraction of `decimals` digits>" in ASCII digits.
QString PlainNumber(qint64 v, int decimals) {
  if (decimals == 0) return QString::number(v);
  // v must not be negative. With v = 5 and 2 decimals the parts are 0 and 5, and the zero padding
  // makes it "0.05".
  const qint64 p = Pow10(decimals);
  return QString::number(v / p) + QLatin1Char('.') +
         QStringLiteral("%1").arg(v % p, decimals, 10, QLatin1Char('0'));
}

QString ToFullWidthDigits(const QString& ascii) {
  QString out;
  out.reserve(ascii.size());
  for (const QChar c : ascii) {
    if (c >= u'0' && c <= u'9') {
      out.append(QChar(static_cast<char16_t>(0xFF10 + (c.unicode() - u'0'))));
    } else if (c == u'.' || c == u'-') {
      out.append(c);
    }
  }
  return out;
}

}  // namespace

QString FormatPrice(double value, int decimals, int roundingType) {
  qint64 n = 0;
  if (!ScaledMagnitude(value, decimals, "FormatPrice", &n)) return {};
  const qint64 r = n % 10;
  qint64 v = (n - r) / 10;
  // v is a magnitude, so rounding up moves negative values away from zero: -0.5 with 0 decimals
  // and type 1 has r = 5 and gives "-1".
  if ((roundingType == 1 && r >= 1) || (roundingType == 2 && r >= 5)) ++v;
  return ToFullWidthDigits((value < 0 ? QStringLiteral("-") : QString()) + PlainNumber(v, decimals));
}

QString FormatInteger(qint64 value) {
  // Exact for every 64-bit value (no detour through a double).
  const QString digits = QString::number(value);
  return ToFullWidthDigits(digits);
}

QString FormatDecimal(double value, int decimals) {
  qint64 n = 0;
  if (!ScaledMagnitude(value, decimals, "FormatDecimal", &n)) return {};
  const qint64 v = (n - n % 10) / 10;
  return (value < 0 ? QStringLiteral("-") : QString()) + PlainNumber(v, decimals);
}

QString FormatIntegerPlain(qint64 value) { return QString::number(value); }

namespace {

// Bytes of one character (one or two UTF-16 units) in CP932; a character the
// code page cannot encode counts 1, as its "?" does.
int Cp932Length(QStringView ch) {
  const char16_t u = ch[0].unicode();
  // ASCII and half-width katakana are one byte each, which spares the conversion for them.
  if (u < 0x80 || (u >= 0xFF61 && u <= 0xFF9F)) return 1;
  return static_cast<int>(mv::toAnsi(ch.toString()).size());
}

bool IsHalfWidthVoicingMark(QChar c) { return c.unicode() == 0xFF9E || c.unicode() == 0xFF9F; }

}  // namespace

QString WrapTextByBytes(const QString& text, int byteLimit) {
  if (byteLimit <= 0 || text.size() < byteLimit / 2) return text;
  QString out;
  out.reserve(text.size() + text.size() / 4);
  int count = 0;
  qsizetype i = 0;
  while (i < text.size()) {
    // A surrogate pair is taken whole, so a line break cannot split it.
    const qsizetype len = (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
    const QStringView ch = QStringView(text).mid(i, len);
    out.append(ch);
    count += Cp932Length(ch);
    i += len;
    // A voicing mark postpones the break until after it, so a line can run past the limit.
    if (count >= byteLimit && i < text.size() && !IsHalfWidthVoicingMark(text.at(i))) {
      out.append(QLatin1Char('\n'));
      count = 0;
    }
  }
  return out;
}
