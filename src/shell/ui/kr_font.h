#pragma once
// Fonts of the user interface. Sizes are given as the system gives them, in
// points at 96 dots per inch; a family that is not installed (the settings'
// default names a Windows font) falls back to one that has the Japanese
// glyphs.

#include <QFont>
#include <QString>

inline const QString KR_FALLBACK_FONT_FAMILY = QStringLiteral("Noto Sans CJK JP");

// The configured family when it is installed, else the fallback family.
QString KRFontFamily(const QString& configured);

// Character height in pixels of a point size: points x 96 / 72, rounded to
// the nearest pixel as the system rounds point sizes.
int KRPointToPixel(int points);

// A font of the configured family (or the fallback) with a character height
// in pixels (at least 1).
QFont KRMakeFont(const QString& configured, int pixelHeight);
QFont KRMakePointFont(const QString& configured, int points);

// The font with its character height multiplied by scale (truncated), but
// never smaller than minPixels; screens scale the frame's fonts this way.
QFont KRScaleFont(const QFont& font, double scale, int minPixels);
