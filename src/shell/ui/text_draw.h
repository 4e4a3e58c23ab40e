#pragma once
// Screen texts: a halo (the glyph outlines widened by a pen) followed by the
// text drawn thick, placed in a box by the alignment flags. Texts may hold
// several lines ("\n"), each centred in the text's extent. "&&" shows as
// "&" and a lone "&" is not shown, so names doubled for captions draw once.
//
// Lengths come from the installed text measurer: the real one asks the font;
// geometry tests install fixed metrics so that they do not depend on the
// fonts of the machine.

#include "shell/text_format.h"

#include "foundation/settings.h"

#include <QFont>
#include <QString>

class QPainter;
class QWidget;

class KRTextMeasurer {
 public:
  virtual ~KRTextMeasurer() = default;
  virtual int LineWidth(const QString& line, const QFont& font) = 0;
  // Advance from one line to the next, and from a line's top to its baseline.
  virtual int LineHeight(const QFont& font) = 0;
  virtual int Ascent(const QFont& font) = 0;
};
KRTextMeasurer& KRMeasurer();
// nullptr restores the real measurer; the caller keeps ownership.
void SetKRTextMeasurer(KRTextMeasurer* measurer);

QColor KRToQColor(KRColor color);

// The text as shown: "&&" -> "&", a lone "&" dropped.
QString KRDisplayText(const QString& text);

// Width of the widest line and height of all lines of the shown text.
QSize KRMeasureText(const QString& text, const QFont& font);

// The font, made smaller only where the text's widest line would be wider
// than width: a long message stays whole instead of losing its ends.
QFont KRFontFittingWidth(const QString& text, const QFont& font, int width);

// The halo: the text's outline stroked with a round-joined pen of penWidth
// in colour and filled with the painter's brush (white when it has none).
void DrawTextOutline(const QString& text, int flags, int penWidth, const mv::Rect& rect, KRColor color,
                     const QFont& font, QPainter& painter);
// The text drawn thickness x thickness times at offsets from -thickness/2
// (truncated); 0 draws nothing.
void DrawTextThick(const QString& text, int flags, KRColor color, const mv::Rect& rect, int thickness,
                   const QFont& font, QPainter& painter);
// The halo (filled with the painter's brush, white when it has none) and
// then the thick text: the two above in that order. The pair's picture is
// kept per text, font, colours and widths (labels and totals repeat from one
// repaint to the next), so a repaint blends a kept picture instead of
// stroking the glyph outlines again. A painter that scales, is not opaque,
// composes otherwise or fills with a pattern is drawn on directly.
void DrawTextOutlined(const QString& text, int flags, const mv::Rect& rect, const QFont& font, int penWidth,
                      KRColor outline, KRColor color, int thickness, QPainter& painter);
// Measures only: rect keeps its top-left and receives the text's extent.
void DrawTextAlign(const QString& text, mv::Rect& rect, int flags, const QFont& font);
