#include "poslink/setting_pos_values.h"

#include "foundation/settings.h"

#include <algorithm>

namespace mv::pos {

namespace {

bool IsSeparator(QChar c) { return c == u'\\' || c == u'/'; }

// One "%d" of sscanf at pos: blanks, an optional sign, at least one digit.
// Values beyond the int range only matter as "out of 0..255", so they are
// held at a bound.
bool ScanInt(QStringView text, qsizetype& pos, long long& value) {
  while (pos < text.size() && text[pos].isSpace()) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
    negative = text[pos] == u'-';
    ++pos;
  }
  const qsizetype digits = pos;
  long long magnitude = 0;
  while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
    magnitude = std::min(magnitude * 10 + (text[pos].unicode() - u'0'), 1LL << 40);
    ++pos;
  }
  if (pos == digits) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

// The host part: the text between the leading separators and the next one
// (empty when no separator follows); empty for a folder not on a share.
QStringView ShareHost(QStringView folder) {
  if (folder.size() < 2 || !IsSeparator(folder[0]) || !IsSeparator(folder[1])) return {};
  qsizetype start = 0;
  while (start < folder.size() && IsSeparator(folder[start])) ++start;
  for (qsizetype end = start; end < folder.size(); ++end) {
    if (IsSeparator(folder[end])) return folder.mid(start, end - start);
  }
  return {};
}

}  // namespace

int TerminalNumberFromCode(const QString& code) {
  qsizetype pos = 0;
  long long n = 0;
  if (!ScanInt(code, pos, n)) return 1;
  return static_cast<int>(std::clamp(n, 1LL, 5LL));
}

HostAddress ShareHostAddress(const QString& folder) {
  const QStringView host = ShareHost(folder);
  HostAddress address{};
  qsizetype pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= host.size() || host[pos] != u'.') return {};
      ++pos;
    }
    long long n = 0;
    if (!ScanInt(host, pos, n) || n < 0 || n > 255) return {};
    address[static_cast<size_t>(i)] = static_cast<int>(n);
  }
  return address;
}

PosSettingValues ReadPosSettingValues(const CKRSettings& settings) {
  PosSettingValues values;
  values.terminalNumber = TerminalNumberFromCode(settings.TERMINAL_CODE);
  values.accountHost = ShareHostAddress(settings.GetAccountPath());
  values.linkHost = ShareHostAddress(settings.GetLinkPath());
  values.linkType = settings.GetLinkType();
  return values;
}

}  // namespace mv::pos
