/*
 * Builds the user interface's fonts with sizes in pixels. A requested family is resolved once and
 * remembered, and a point size becomes pixels before it reaches the function that sets up the
 * font. Scaling starts from a finished font and changes only its size.
 */
#include "shell/ui/kr_font.h"

#include <QFontDatabase>
#include <QHash>

#include <algorithm>
#include <cmath>

QString KRFontFamily(const QString& configured) {
  // Asking the font database is slow; the answer does not change while the
  // program runs. Only the user-interface thread makes fonts.
  static QHash<QString, QString> resolved;
  auto it = resolved.constFind(configured);
  if (it != resolved.constEnd()) return *it;
  const QString family =
      !configured.isEmpty() && QFontDatabase::hasFamily(configured) ? configured : KR_FALLBACK_FONT_FAMILY;
  resolved.insert(configured, family);
  return family;
}

int KRPointToPixel(int points) {
  return static_cast<int>(std::lround(points * 96.0 / 72.0));
}

QFont KRMakeFont(const QString& configured, int pixelHeight) {
  QFont font(KRFontFamily(configured));
  font.setPixelSize(std::max(1, pixelHeight));
  return font;
}

QFont KRMakePointFont(const QString& configured, int points) {
  return KRMakeFont(configured, KRPointToPixel(points));
}

QFont KRScaleFont(const QFont& font, double scale, int minPixels) {
  // pixelSize() is -1 for a font sized in points, so such a size is converted to pixels first.
  const int base = font.pixelSize() > 0 ? font.pixelSize() : KRPointToPixel(static_cast<int>(font.pointSizeF()));
  const int scaled = static_cast<int>(base * scale);
  QFont out(font);
  out.setPixelSize(std::max({scaled, minPixels, 1}));
  return out;
}
