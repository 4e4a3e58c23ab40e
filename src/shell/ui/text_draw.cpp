/*
 * Lays out, measures and draws the screen texts. Measuring and drawing both go through Layout,
 * which asks the installed measurer for all lengths, so a measured size and the drawn position
 * agree. DrawTextOutlined puts a per-thread store of finished pictures in front of DrawTextOutline
 * and DrawTextThick. Installing a measurer raises a generation number, and each store empties
 * itself when it next sees a different number.
 */
#include "shell/ui/text_draw.h"

#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

class FontMeasurer : public KRTextMeasurer {
 public:
  int LineWidth(const QString& line, const QFont& font) override {
    return QFontMetrics(font).horizontalAdvance(line);
  }
  int LineHeight(const QFont& font) override { return QFontMetrics(font).height(); }
  int Ascent(const QFont& font) override { return QFontMetrics(font).ascent(); }
};

FontMeasurer g_fontMeasurer;
// Never null: SetKRTextMeasurer puts the font measurer back in place of nullptr, so KRMeasurer can
// dereference it unchecked.
KRTextMeasurer* g_measurer = &g_fontMeasurer;
// Changes with the measurer: pictures kept under another one are dropped.
std::atomic<int> g_measurerGeneration{0};

// The shown text, its lines and their placement in the box.
struct TextLayout {
  QStringList lines;
  QList<int> widths;
  int lineHeight = 0;
  int ascent = 0;
  mv::Rect placed;  // the text's extent placed in the box

  // Left edge of line i: centred in the extent.
  int LineLeft(int i) const { return placed.left + (placed.Width() - widths[i]) / 2; }
  int Baseline(int i) const { return placed.top + i * lineHeight + ascent; }
};

QStringList SplitLines(const QString& shown) {
  // Splitting an empty string would give one empty line with a height; no lines at all makes the
  // extent 0 x 0 and lets the draw functions return early.
  if (shown.isEmpty()) return {};
  QString text = shown;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text.split(QLatin1Char('\n'));
}

TextLayout Layout(const QString& text, const mv::Rect& box, int flags, const QFont& font) {
  TextLayout layout;
  layout.lines = SplitLines(KRDisplayText(text));
  KRTextMeasurer& m = KRMeasurer();
  layout.lineHeight = m.LineHeight(font);
  layout.ascent = m.Ascent(font);
  int width = 0;
  for (const QString& line : layout.lines) {
    layout.widths.append(m.LineWidth(line, font));
    width = std::max(width, layout.widths.back());
  }
  const mv::Rect measured{0, 0, width, static_cast<int>(layout.lines.size()) * layout.lineHeight};
  layout.placed = mv::AlignRect(box, measured, flags);
  return layout;
}

}  // namespace

KRTextMeasurer& KRMeasurer() { return *g_measurer; }

void SetKRTextMeasurer(KRTextMeasurer* measurer) {
  g_measurer = measurer != nullptr ? measurer : &g_fontMeasurer;
  g_measurerGeneration.fetch_add(1);
}

QColor KRToQColor(KRColor color) { return QColor(KRRed(color), KRGreen(color), KRBlue(color)); }

QString KRDisplayText(const QString& text) {
  if (!text.contains(QLatin1Char('&'))) return text;
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) {
      out.append(text[i]);
    } else if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
      out.append(QLatin1Char('&'));
      // Steps over the second half of the pair, so that it cannot start another one: "&&&x" gives
      // "&" for the first two, drops the third and ends as "&x".
      ++i;
    }
    // A lone "&" marks the next character as a mnemonic: not shown.
  }
  return out;
}

// The empty box and zero flags affect only where the extent lands; just its width and height are
// used.
QSize KRMeasureText(const QString& text, const QFont& font) {
  const TextLayout layout = Layout(text, mv::Rect{}, 0, font);
  return {layout.placed.Width(), layout.placed.Height()};
}

QFont KRFontFittingWidth(const QString& text, const QFont& font, int width) {
  QFont fitted = font;
  int measured = KRMeasureText(text, fitted).width();
  // A width of zero or less means no limit.
  if (width <= 0 || measured <= width) return fitted;
  // Below this a message is no easier to read than cut off.
  constexpr double kSmallest = 8.0;
  // pixelSize() is -1 for a font set in points. The size is changed in the unit the font was set
  // in.
  const bool inPixels = font.pixelSize() > 0;
  double size = inPixels ? font.pixelSize() : font.pointSizeF();
  while (measured > width && size > kSmallest) {
    // Glyph widths do not scale exactly with the size: shrink, measure again.
    const double scaled = std::floor(size * width / measured);
    // Taking off at least 1 each pass guarantees that the loop ends: 12.5 at 201 wide for 200
    // scales to 12, but becomes 11.5. At the floor of 8 the loop stops even if the text is still
    // too wide, and a font already at or below 8 is returned unchanged.
    size = std::max(kSmallest, std::min(scaled, size - 1.0));
    if (inPixels) fitted.setPixelSize(static_cast<int>(size));
    else fitted.setPointSizeF(size);
    measured = KRMeasureText(text, fitted).width();
  }
  return fitted;
}

void DrawTextOutline(const QString& text, int flags, int penWidth, const mv::Rect& rect, KRColor color,
                     const QFont& font, QPainter& painter) {
  const TextLayout layout = Layout(text, rect, flags, font);
  if (layout.lines.isEmpty()) return;
  QPainterPath path;
  for (int i = 0; i < layout.lines.size(); ++i)
    path.addText(layout.LineLeft(i), layout.Baseline(i), font, layout.lines[i]);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The pen is centred on the glyph outline, so half its width lies outside: a pen of 10 widens
  // the glyph by 5 on each side.
  painter.setPen(QPen(KRToQColor(color), penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  if (painter.brush().style() == Qt::NoBrush) painter.setBrush(Qt::white);
  painter.drawPath(path);
  painter.restore();
}

void DrawTextThick(const QString& text, int flags, KRColor color, const mv::Rect& rect, int thickness,
                   const QFont& font, QPainter& painter) {
  if (thickness <= 0) return;
  const TextLayout layout = Layout(text, rect, flags, font);
  if (layout.lines.isEmpty()) return;
  painter.save();
  painter.setFont(font);
  painter.setPen(KRToQColor(color));
  // Division truncates toward zero: thickness 3 gives offsets -1, 0, 1, thickness 2 gives -1, 0,
  // and thickness 1 only 0.
  const int start = thickness / -2;
  for (int i = start; i < start + thickness; ++i) {
    for (int j = start; j < start + thickness; ++j) {
      for (int n = 0; n < layout.lines.size(); ++n)
        painter.drawText(QPoint(layout.LineLeft(n) + i, layout.Baseline(n) + j), layout.lines[n]);
    }
  }
  painter.restore();
}

void DrawTextAlign(const QString& text, mv::Rect& rect, int flags, const QFont& font) {
  const QSize size = KRMeasureText(text, font);
  // Right and bottom are left and top plus the extent: a 40 x 40 text at (5, 7) ends at (45, 47).
  rect.right = rect.left + size.width();
  rect.bottom = rect.top + size.height();
}

namespace {

// One kept halo-and-text picture: the text drawn at (margin, margin) of a
// transparent image, and the text's measured extent.
struct OutlinedKey {
  QString text;
  QFont font;
  // One colour is enough, since CanBlendKeptPicture turns away pattern brushes and a missing brush
  // is keyed as white. The box and flags are left out of the key because a picture does not depend
  // on its placement.
  QRgb fill;
  KRColor outline;
  KRColor color;
  int penWidth;
  int thickness;
  bool operator==(const OutlinedKey& o) const {
    return text == o.text && fill == o.fill && outline == o.outline && color == o.color && penWidth == o.penWidth &&
           thickness == o.thickness && font == o.font;
  }
};

// Must use the same fields as operator==. A new field that changes the drawing belongs in both, or
// a picture made for other settings would be found.
size_t qHash(const OutlinedKey& key, size_t seed = 0) {
  return qHashMulti(seed, key.text, key.font, key.fill, key.outline, key.color, key.penWidth, key.thickness);
}

struct OutlinedPicture {
  QImage image;
  QSize extent;
  int margin = 0;
};

// Enough pictures for the labels, indexes and totals of a few trays; all are
// dropped when it fills (a new tray brings its own texts anyway).
constexpr qsizetype kMaxKeptPictures = 256;

struct OutlinedCache {
  QHash<OutlinedKey, OutlinedPicture> pictures;
  // Differs from the counter's starting value 0, so the first use sets it.
  int generation = -1;
};

OutlinedPicture RenderOutlined(const OutlinedKey& key, const QBrush& fill) {
  OutlinedPicture picture;
  picture.extent = KRMeasureText(key.text, key.font);
  // Room for the halo's pen, the thick offsets and glyphs reaching past
  // their advance.
  const int lineHeight = KRMeasurer().LineHeight(key.font);
  // Pen 3, thickness 2 and line height 20 give 3 + 2 + 5 + 2 = 12, so a 60 x 40 text gets an 84 x
  // 64 image.
  picture.margin = key.penWidth + key.thickness + lineHeight / 4 + 2;
  const QSize size = picture.extent + QSize(2 * picture.margin, 2 * picture.margin);
  // The image stays null for an empty text. The result is still kept, and DrawTextOutlined tests
  // for the null image.
  if (picture.extent.isEmpty()) return picture;
  picture.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
  picture.image.fill(Qt::transparent);
  QPainter painter(&picture.image);
  painter.setBrush(fill);
  const int m = picture.margin;
  const mv::Rect box{m, m, m + picture.extent.width(), m + picture.extent.height()};
  // The halo comes first, as its filled glyphs would otherwise cover the text. The box is exactly
  // the extent, so flags 0 leave no slack to distribute.
  DrawTextOutline(key.text, 0, key.penWidth, box, key.outline, key.font, painter);
  DrawTextThick(key.text, 0, key.color, box, key.thickness, key.font, painter);
  return picture;
}

bool CanBlendKeptPicture(const QPainter& painter) {
  const QPaintDevice* device = painter.device();
  const Qt::BrushStyle brush = painter.brush().style();
  // The picture holds pixels at scale 1, so only a shifted painter on a device with pixel ratio 1
  // can take it without resampling.
  return painter.transform().type() <= QTransform::TxTranslate && painter.opacity() >= 1.0 &&
         painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
         (brush == Qt::NoBrush || brush == Qt::SolidPattern) && device != nullptr &&
         device->devicePixelRatio() == 1.0;
}

}  // namespace

void DrawTextOutlined(const QString& text, int flags, const mv::Rect& rect, const QFont& font, int penWidth,
                      KRColor outline, KRColor color, int thickness, QPainter& painter) {
  if (!CanBlendKeptPicture(painter)) {
    DrawTextOutline(text, flags, penWidth, rect, outline, font, painter);
    DrawTextThick(text, flags, color, rect, thickness, font, painter);
    return;
  }
  // Each thread has its own pictures, so the lookup needs no lock; only the generation number is
  // shared.
  thread_local OutlinedCache cache;
  const int generation = g_measurerGeneration.load();
  // Clearing comes before the lookup, because it would invalidate the found iterator and the
  // reference taken from it.
  if (cache.generation != generation || cache.pictures.size() >= kMaxKeptPictures) {
    cache.pictures.clear();
    cache.generation = generation;
  }
  const QBrush fill = painter.brush().style() == Qt::NoBrush ? QBrush(Qt::white) : painter.brush();
  const OutlinedKey key{text, font, fill.color().rgba(), outline, color, penWidth, thickness};
  auto found = cache.pictures.constFind(key);
  if (found == cache.pictures.constEnd()) found = cache.pictures.insert(key, RenderOutlined(key, fill));
  const OutlinedPicture& picture = *found;
  if (picture.image.isNull()) return;
  const mv::Rect placed =
      mv::AlignRect(rect, mv::Rect{0, 0, picture.extent.width(), picture.extent.height()}, flags);
  // Moves back by the margin so that the text, not the image edge, meets the placed corner: left
  // 100 with margin 12 draws the image at 88.
  painter.drawImage(QPoint(placed.left - picture.margin, placed.top - picture.margin), picture.image);
}
