/*
 * Turns outside text into a piece of a file name and back, writing risky characters as a percent
 * sign and two hex digits. Escaping the percent sign itself keeps the two directions consistent.
 */
#include "model/file_name_part.h"

namespace {

bool mustEscape(QChar c, const QString& extra) {
  const char16_t u = c.unicode();
  return u < 0x20 || u == 0x7F || u == u'%' || u == u'/' || u == u'\\' || u == u':' || extra.contains(c);
}

void appendEscaped(QString& out, QChar c) {
  static const char kHex[] = "0123456789ABCDEF";
  const char16_t u = c.unicode();
  if (u < 0x100) {
    out.append(u'%').append(QLatin1Char(kHex[u >> 4])).append(QLatin1Char(kHex[u & 15]));
  } else {
    out.append(c);
  }
}

int hexValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  return -1;
}

}  // namespace

QString KREscapeFileNamePart(const QString& part, const QString& extraChars) {
  // A dot is harmless within a name, so a.b stays as it is, but a part made of dots alone could
  // name a folder: ".." becomes %2E%2E.
  const bool onlyDots = !part.isEmpty() && part.count(u'.') == part.size();
  QString out;
  out.reserve(part.size());
  for (QChar c : part) {
    if (mustEscape(c, extraChars) || (onlyDots && c == u'.')) {
      appendEscaped(out, c);
    } else {
      out.append(c);
    }
  }
  return out;
}

QString KRUnescapeFileNamePart(const QString& part) {
  if (!part.contains(u'%')) return part;
  QString out;
  out.reserve(part.size());
  for (qsizetype i = 0; i < part.size(); ++i) {
    // A percent sign without two hex digits after it is kept as text, so "100%" comes back
    // unchanged. Decoded characters are not looked at again: %2541 gives %41, not A.
    if (part[i] == u'%' && i + 2 < part.size() + 0 && hexValue(part[i + 1]) >= 0 && hexValue(part[i + 2]) >= 0) {
      out.append(QChar(static_cast<char16_t>(hexValue(part[i + 1]) * 16 + hexValue(part[i + 2]))));
      i += 2;
    } else {
      out.append(part[i]);
    }
  }
  return out;
}

QString KRRegionMaskFileName(const QString& baseName, int counter, const QString& itemCode) {
  // Joined piece by piece: a "%1" in a file name is text, not a placeholder.
  return baseName + u'#' + QString::number(counter).rightJustified(2, u'0') + u'@' +
         KREscapeFileNamePart(itemCode, QStringLiteral("@")) + QStringLiteral(".png");
}
