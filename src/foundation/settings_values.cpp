#include "foundation/settings_values.h"

#include "platform/ini_file.h"
#include "platform/number_text.h"

#include <cmath>
#include <limits>

namespace krini {

namespace {

bool isBlank(QChar c) {
  // isspace() of the C locale: blank, tab, line feed, vertical tab, form feed,
  // carriage return.
  const char16_t u = c.unicode();
  return u == u' ' || (u >= u'\t' && u <= u'\r');
}

bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// Length of the leading real of text starting at pos (after blanks), 0 when
// there is none.
qsizetype realPrefixLength(QStringView text, qsizetype pos) {
  qsizetype i = pos;
  const qsizetype n = text.size();
  if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
  qsizetype digits = 0;
  while (i < n && isDigit(text[i])) {
    ++i;
    ++digits;
  }
  if (i < n && text[i] == u'.') {
    ++i;
    while (i < n && isDigit(text[i])) {
      ++i;
      ++digits;
    }
  }
  if (digits == 0) return 0;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    qsizetype j = i + 1;
    if (j < n && (text[j] == u'+' || text[j] == u'-')) ++j;
    if (j < n && isDigit(text[j])) {
      while (j < n && isDigit(text[j])) ++j;
      i = j;
    }
  }
  return i - pos;
}

}  // namespace

bool scanReal(QStringView text, double& value) {
  qsizetype pos = 0;
  while (pos < text.size() && isBlank(text[pos])) ++pos;
  const qsizetype len = realPrefixLength(text, pos);
  if (len == 0) return false;
  // Hand the number to the parser in its plainest spelling: no "+" sign and
  // digits on both sides of the point ("-.5" becomes "-0.5", "7." becomes "7.0").
  QString number = text.mid(pos, len).toString();
  if (number.startsWith(u'+')) number.remove(0, 1);
  const qsizetype dot = number.indexOf(u'.');
  if (dot >= 0) {
    if (dot + 1 >= number.size() || !isDigit(number[dot + 1])) number.insert(dot + 1, u'0');
    if (dot == 0 || !isDigit(number[dot - 1])) number.insert(dot, u'0');
  }
  double v = 0.0;
  if (!mv::parseReal(number, v)) return false;
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

int scanInts(QStringView text, int* values, int count) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  for (int k = 0; k < count; ++k) {
    if (k > 0) {
      // The "," of the format must follow the previous number at once; the
      // blank after it in the format skips any blanks.
      if (i >= n || text[i] != u',') return k;
      ++i;
    }
    while (i < n && isBlank(text[i])) ++i;
    const qsizetype start = i;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
    const qsizetype digitsStart = i;
    while (i < n && isDigit(text[i])) ++i;
    if (i == digitsStart) return k;
    // Only "-" goes to the parser; a "+" sign is the scanner's business.
    const qsizetype from = text[start] == u'+' ? start + 1 : start;
    long long v = 0;
    if (!mv::parseInt(text.mid(from, i - from), v)) return k;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return k;
    values[k] = static_cast<int>(v);
  }
  return count;
}

std::optional<double> readReal(const mv::IniFile& ini, const QString& section, const QString& key,
                               double def, int decimals) {
  const QString text = ini.readString(section, key, formatReal(def, decimals), 2048);
  if (text.isEmpty()) return std::nullopt;
  double v = 0.0;
  if (!scanReal(text, v)) return std::nullopt;
  return v;
}

QString formatReal(double value, int decimals) { return mv::formatFixed(value, decimals); }

QString formatInt(int value) { return mv::formatInt(value); }

QString formatSwitch(int value) { return value != 0 ? QStringLiteral("1") : QStringLiteral("0"); }

}  // namespace krini
