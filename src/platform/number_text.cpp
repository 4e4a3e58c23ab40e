#include "platform/number_text.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>
#include <system_error>

namespace mv {
namespace {

// The blanks atof/atoi skip in the C locale.
bool isBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// The text as narrow characters; anything outside ASCII becomes a byte no
// number can contain, so that it ends the number there.
std::string toAscii(QStringView text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (QChar c : text) {
    const char16_t u = c.unicode();
    out.push_back(u < 0x80 && u != 0 ? static_cast<char>(u) : '\x01');
  }
  return out;
}

QString fromAscii(const char* first, const char* last) {
  return QString::fromLatin1(first, static_cast<qsizetype>(last - first));
}

// strtod in the C locale, for the few cases from_chars leaves open
// (out-of-range values, where strtod gives HUGE_VAL or the nearest tiny value).
double strtodC(const std::string& s) {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (c == static_cast<locale_t>(nullptr)) return 0.0;
  return strtod_l(s.c_str(), nullptr, c);
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// strtod's grammar without the locale: optional sign, then a decimal or
// "0x" hexadecimal number, "inf"/"infinity" or "nan"/"nan(...)". Returns the
// number of characters consumed (0 when there is no number).
size_t scanReal(const std::string& s, size_t start, double& value) {
  value = 0.0;
  size_t i = start;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  const char* begin = s.data() + i;
  const char* end = s.data() + s.size();
  double v = 0.0;
  std::from_chars_result r{};
  if (end - begin >= 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X') &&
      ((end - begin >= 3 && isHexDigit(begin[2])) ||
       (end - begin >= 4 && begin[2] == '.' && isHexDigit(begin[3])))) {
    r = std::from_chars(begin + 2, end, v, std::chars_format::hex);
  } else {
    // from_chars rejects a sign here, as strtod does after the first one.
    if (begin < end && (*begin == '+' || *begin == '-')) return 0;
    r = std::from_chars(begin, end, v, std::chars_format::general);
  }
  if (r.ec == std::errc::invalid_argument) return 0;
  const size_t consumed = static_cast<size_t>(r.ptr - s.data()) - start;
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone; strtod gives HUGE_VAL or the
    // nearest tiny value. begin still includes a "0x" prefix.
    v = std::fabs(strtodC(std::string(begin, static_cast<size_t>(r.ptr - begin))));
  }
  value = negative ? -v : v;
  return consumed;
}

// atoi's grammar: optional sign and decimal digits. Clamps on overflow as
// strtoll does. Returns the number of characters consumed.
size_t scanInt(const std::string& s, size_t start, long long& value, bool& overflow) {
  value = 0;
  overflow = false;
  size_t i = start;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  const size_t digits = i;
  unsigned long long magnitude = 0;
  const unsigned long long limit =
      negative ? static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1
               : static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    const unsigned d = static_cast<unsigned>(s[i] - '0');
    if (!overflow) {
      if (magnitude > (limit - d) / 10) {
        overflow = true;
        magnitude = limit;
      } else {
        magnitude = magnitude * 10 + d;
      }
    }
    ++i;
  }
  if (i == digits) return 0;
  if (negative) {
    value = magnitude == limit ? std::numeric_limits<long long>::min()
                               : -static_cast<long long>(magnitude);
  } else {
    value = static_cast<long long>(magnitude);
  }
  return i - start;
}

size_t skipBlanks(const std::string& s, size_t i) {
  while (i < s.size() && isBlank(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

}  // namespace

QString formatFixed(double value, int decimals) {
  if (decimals < 0) decimals = 6;  // printf: a negative precision counts as none
  std::string buf(static_cast<size_t>(decimals) + 330, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed,
                         decimals);
  if (r.ec != std::errc()) return QString();
  return fromAscii(buf.data(), r.ptr);
}

QString formatGeneral(double value, int precision) {
  if (precision < 0) precision = 6;
  if (precision == 0) precision = 1;  // printf: "%.0g" is "%.1g"
  std::string buf(static_cast<size_t>(precision) + 40, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::general,
                         precision);
  if (r.ec != std::errc()) return QString();
  return fromAscii(buf.data(), r.ptr);
}

QString formatInt(long long value) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return fromAscii(buf, r.ptr);
}

bool parseReal(QStringView text, double& value) {
  const std::string s = toAscii(text);
  const size_t start = skipBlanks(s, 0);
  double v = 0.0;
  const size_t n = scanReal(s, start, v);
  if (n == 0 || skipBlanks(s, start + n) != s.size()) return false;
  if (std::isinf(v)) {
    // An overflowing number is not taken as infinity; a spelled-out "inf" is.
    const char c = s[start] == '+' || s[start] == '-' ? s[start + 1] : s[start];
    if (c != 'i' && c != 'I') return false;
  }
  value = v;
  return true;
}

bool parseInt(QStringView text, long long& value) {
  const std::string s = toAscii(text);
  const size_t start = skipBlanks(s, 0);
  long long v = 0;
  bool overflow = false;
  const size_t n = scanInt(s, start, v, overflow);
  if (n == 0 || overflow || skipBlanks(s, start + n) != s.size()) return false;
  value = v;
  return true;
}

double leadingReal(QStringView text) {
  const std::string s = toAscii(text);
  double v = 0.0;
  scanReal(s, skipBlanks(s, 0), v);
  return v;
}

long long leadingInt(QStringView text) {
  const std::string s = toAscii(text);
  long long v = 0;
  bool overflow = false;
  scanInt(s, skipBlanks(s, 0), v, overflow);
  return v;
}

}  // namespace mv
