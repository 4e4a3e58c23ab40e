/*
 * Writes numbers as text and reads them back with to_chars and from_chars, so the locale has no
 * influence. The append functions extend the caller's string. scanReal reports unreadable text by
 * returning false and leaves value alone, while leadingInt gives 0 without digits and clamps to
 * the range of int.
 */
#include "model/number_io.h"

#include <charconv>
#include <cmath>
#include <climits>
#include <string>

namespace mv::num {

void appendGeneral13(QString& out, double value) {
  // 13 significant digits with sign and exponent stay far below 64 characters, so the result needs
  // no error check.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 13);
  const qsizetype n = r.ptr - buf;
  const qsizetype at = out.size();
  out.resize(at + n);
  QChar* d = out.data() + at;
  for (qsizetype i = 0; i < n; ++i) d[i] = QLatin1Char(buf[i]);
}

void appendInt(QString& out, long long value) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  const qsizetype n = r.ptr - buf;
  const qsizetype at = out.size();
  out.resize(at + n);
  QChar* d = out.data() + at;
  for (qsizetype i = 0; i < n; ++i) d[i] = QLatin1Char(buf[i]);
}

namespace {

inline bool blank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

bool scanReal(QStringView text, double& value) {
  const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
  qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n && blank(s[i])) ++i;
  bool plus = false;
  if (i < n && s[i] == u'+') {
    plus = true;
    ++i;
    // from_chars takes a minus but no plus, so the plus is skipped here; "+-5" would then read as
    // -5.
    if (i < n && s[i] == u'-') return false;
  }
  // Copy the ASCII run that can belong to a number; anything else ends it.
  char small[64];
  std::string big;
  char* buf = small;
  qsizetype len = 0;
  const qsizetype maxSmall = sizeof small;
  for (qsizetype j = i; j < n; ++j) {
    const char16_t c = s[j];
    if (c >= 0x80 || blank(c) || c == u',' || c == u'"') break;
    // The 65th character moves the run into big, so long numbers are not cut.
    if (len == maxSmall && buf == small) {
      big.assign(small, static_cast<size_t>(len));
      buf = nullptr;
    }
    if (buf == small) {
      small[len] = static_cast<char>(c);
    } else {
      big.push_back(static_cast<char>(c));
    }
    ++len;
  }
  const char* first = buf == small ? small : big.data();
  double v = 0;
  const auto r = std::from_chars(first, first + len, v, std::chars_format::general);
  // Trailing characters are allowed: "12abc" gives 12.
  if (r.ec == std::errc::invalid_argument || r.ptr == first) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // "%lf" gives the nearest representable value: ±HUGE_VAL or ±0.
    const bool negative = first[0] == '-';
    bool tiny = false;
    // An exponent with a minus sign means underflow.
    for (const char* p = first; p < r.ptr; ++p) {
      if ((*p == 'e' || *p == 'E') && p + 1 < r.ptr && p[1] == '-') tiny = true;
    }
    v = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
  }
  (void)plus;
  value = v;
  return true;
}

int leadingInt(QStringView text) {
  const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n && blank(s[i])) ++i;
  bool negative = false;
  if (i < n && (s[i] == u'+' || s[i] == u'-')) {
    negative = s[i] == u'-';
    ++i;
  }
  long long v = 0;
  for (; i < n && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    // Further digits are skipped once v passes 2147483648, so v cannot overflow; that value itself
    // is needed for INT_MIN.
    if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (s[i] - u'0');
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace mv::num
