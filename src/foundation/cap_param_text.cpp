#include "foundation/cap_param_text.h"

#include "platform/number_text.h"

#include <climits>
#include <cmath>

namespace mv::capparam {
namespace {

bool isBlank(QChar c) {
  // The C library's isspace in the "C" locale.
  const char16_t u = c.unicode();
  return u == u' ' || u == u'\t' || u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r';
}

bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

qsizetype skipBlanks(QStringView text, qsizetype pos) {
  while (pos < text.size() && isBlank(text[pos])) ++pos;
  return pos;
}

// "%d" at pos: blanks, an optional sign, at least one digit.
bool scanInt(QStringView text, qsizetype& pos, int& value) {
  qsizetype p = skipBlanks(text, pos);
  bool negative = false;
  if (p < text.size() && (text[p] == u'+' || text[p] == u'-')) {
    negative = text[p] == u'-';
    ++p;
  }
  // The number handed on carries a "-" but never a "+".
  const qsizetype start = negative ? p - 1 : p;
  const qsizetype digits = p;
  while (p < text.size() && isDigit(text[p])) ++p;
  if (p == digits) return false;
  long long v = 0;
  if (mv::parseInt(text.sliced(start, p - start), v)) {
    value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
  } else {
    // Too long even for a long long.
    value = negative ? INT_MIN : INT_MAX;
  }
  pos = p;
  return true;
}

}  // namespace

int scanIntList(QStringView text, int* values, int n) {
  qsizetype pos = 0;
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != u',') return i;
      pos = skipBlanks(text, pos + 1);
    }
    int v = 0;
    if (!scanInt(text, pos, v)) return i;
    values[i] = v;
  }
  return n;
}

bool scanLeadingReal(QStringView text, double& value) {
  qsizetype p = skipBlanks(text, 0);
  // The number handed on carries a "-" but never a "+".
  qsizetype start = p;
  if (p < text.size() && text[p] == u'+') {
    start = ++p;
  } else if (p < text.size() && text[p] == u'-') {
    ++p;
  }
  qsizetype mantissaDigits = 0;
  while (p < text.size() && isDigit(text[p])) {
    ++p;
    ++mantissaDigits;
  }
  if (p < text.size() && text[p] == u'.') {
    ++p;
    while (p < text.size() && isDigit(text[p])) {
      ++p;
      ++mantissaDigits;
    }
  }
  if (mantissaDigits == 0) return false;
  // An exponent counts only when it has digits ("2e" scans as 2).
  if (p < text.size() && (text[p] == u'e' || text[p] == u'E')) {
    qsizetype q = p + 1;
    if (q < text.size() && (text[q] == u'+' || text[q] == u'-')) ++q;
    const qsizetype expDigits = q;
    while (q < text.size() && isDigit(text[q])) ++q;
    if (q > expDigits) p = q;
  }
  double v = 0.0;
  if (!mv::parseReal(text.sliced(start, p - start), v) || !std::isfinite(v)) return false;
  value = v;
  return true;
}

QString formatIntList(std::initializer_list<int> values) {
  QString out;
  for (int v : values) {
    if (!out.isEmpty()) out += QStringLiteral(", ");
    out += mv::formatInt(v);
  }
  return out;
}

}  // namespace mv::capparam
