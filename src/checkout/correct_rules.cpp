/*
 * Holds the correction screen's arithmetic as plain functions without stored state. The word
 * functions mask and set bits, the page functions wrap an index, and the two placement functions
 * turn sizes into rectangles. The zoom works on edges: it fits the image, maps the region with the
 * same scale, shrinks both together, then moves and snaps the image.
 */
#include "checkout/correct_rules.h"

#include "foundation/kr_utility.h"
#include "model/result.h"
#include "shell/string_table.h"
#include "shell/text_format.h"

#include <algorithm>

namespace {

// Record kind bits 0-1 and the two reliability flags.
constexpr int kKeptOnCorrection = 0x303;

// Edges as left, top, right, bottom (right and bottom exclusive), so that
// scaling and moving keep integer edges as the screen draws them.
struct Edges {
  int l, t, r, b;
  int w() const { return r - l; }
  int h() const { return b - t; }
  void move(int dx, int dy) { l += dx, r += dx, t += dy, b += dy; }
  void scale(double z) {
    l = static_cast<int>(l * z), t = static_cast<int>(t * z);
    r = static_cast<int>(r * z), b = static_cast<int>(b * z);
  }
};

int Round(double v) { return static_cast<int>(v + 0.5); }

// Along one axis: an image larger than the area has its near edge pulled to
// 0 or its far edge to the area's, whichever left a gap; a smaller one is
// centred.
void SnapAxis(int& lo, int& hi, int areaSize) {
  // For an area of 724, 330..1354 moves to 0..1024; for 676, a span of 543 starts at (676 - 543) /
  // 2 = 66.
  const int size = hi - lo;
  int shift = 0;
  if (size > areaSize) {
    if (lo >= 1) {
      shift = -lo;
    } else if (hi < areaSize) {
      shift = areaSize - hi;
    }
  } else {
    shift = (areaSize - size) / 2 - lo;
  }
  lo += shift;
  hi += shift;
}

}  // namespace

// 0x2D2 keeps 0x202 and becomes 0x222: the excluded bit 0x10 lies outside the mask.
int KRPickWord(int word) { return (word & kKeptOnCorrection) | DATA_TYPE_CORRECTED; }

int KRExcludeWord(int word) { return (word & kKeptOnCorrection) | DATA_TYPE_CORRECTED | DATA_TYPE_EXCLUDED; }

int KRPageCount(int count, int cellsPerPage) {
  if (cellsPerPage <= 0 || count <= 0) return 0;
  // Rounds up: 12 at 6 a page is 17 / 6 = 2, 13 is 18 / 6 = 3.
  return (count + cellsPerPage - 1) / cellsPerPage;
}

// Adding pages first keeps the remainder from going negative on page 0.
int KRPrevPage(int page, int pages) { return pages <= 0 ? page : (page + pages - 1) % pages; }

int KRNextPage(int page, int pages) { return pages <= 0 ? page : (page + 1) % pages; }

QString KRPageLabel(int page, int pages) {
  const int shown = std::min(page + 1, pages);
  return FormatInteger(shown) + u'/' + FormatInteger(pages) + LoadKRString(40079);
}

KRZoomPlacement KRZoomOnRegion(int cx, int cy, int areaWidth, int areaHeight, int imageWidth, int imageHeight,
                               const QRect* region) {
  KRZoomPlacement out;
  const QRect fit = CKRUtility::CalcFitRect(QRect(0, 0, cx, cy), imageWidth, imageHeight);
  // Leaves before the division by imageWidth; the scale stays 0.
  if (fit.isEmpty() || imageWidth <= 0) {
    out.image = fit;
    return out;
  }
  Edges f{fit.x(), fit.y(), fit.x() + fit.width(), fit.y() + fit.height()};
  double s = static_cast<double>(f.w()) / imageWidth;
  if (region != nullptr && !region->isEmpty()) {
    Edges b{Round(region->x() * s + f.l), Round(region->y() * s + f.t),
            Round((region->x() + region->width()) * s + f.l), Round((region->y() + region->height()) * s + f.t)};
    // Five percent of the shorter side serves both axes: 676 * 5 / 100 = 33.
    const int shrink = std::min(areaWidth, areaHeight) * 5 / 100;
    const int innerW = areaWidth - 2 * shrink, innerH = areaHeight - 2 * shrink;
    // A region rounded down to no width counts as fitting.
    const double zx = b.w() > 0 ? static_cast<double>(innerW) / b.w() : 1.0;
    const double zy = b.h() > 0 ? static_cast<double>(innerH) / b.h() : 1.0;
    if (zx < 1.0 || zy < 1.0) {
      // The axis with the smaller ratio decides. A region 1024 wide in an area of 724 wants 658 /
      // 1024 = 0.643, but the whole image already fits at 724 / 1024 = 0.707, so 0.707 is used.
      const double z = zx < zy ? std::max(zx, std::min(static_cast<double>(areaWidth) / f.w(), 1.0))
                               : std::max(zy, std::min(static_cast<double>(areaHeight) / f.h(), 1.0));
      f.scale(z);
      b.scale(z);
      s *= z;
    }
    const int dx = areaWidth / 2 - (b.l + b.r) / 2;
    const int dy = areaHeight / 2 - (b.t + b.b) / 2;
    f.move(dx, dy);
    SnapAxis(f.l, f.r, areaWidth);
    SnapAxis(f.t, f.b, areaHeight);
  }
  out.image = QRect(f.l, f.t, f.w(), f.h());
  out.scale = s;
  return out;
}

namespace {

// A text of size w x h aligned to box along x.
int AlignedLeft(const QRect& box, int width, int align) {
  switch (align & 0xF) {
    case 1: return box.left() + (box.width() - width) / 2;
    case 2: return box.left() + box.width() - width;
    default: return box.left();
  }
}

}  // namespace

KRCandidateTextPlacement KRPlaceCandidateText(const QRect& box, const QRect& free, int margin, const QSize& nameSize,
                                              const QSize& priceSize, int align) {
  KRCandidateTextPlacement out;
  const int roomAbove = box.top() - free.top();
  const int roomBelow = (free.top() + free.height()) - (box.top() + box.height());
  // Equal room goes below.
  out.above = roomAbove > roomBelow;
  const bool hasName = !nameSize.isEmpty();
  const bool hasPrice = !priceSize.isEmpty();
  if (!hasName && !hasPrice) return out;
  // Stacked top to bottom: name, then price.
  const int gap = hasName && hasPrice ? margin : 0;
  const int total = (hasName ? nameSize.height() : 0) + gap + (hasPrice ? priceSize.height() : 0);
  // Box top 400, margin 8 and two texts 20 high: total 48, so the name starts at 344 and the price
  // at 372.
  int y = out.above ? box.top() - margin - total : box.top() + box.height() + margin;
  if (hasName) {
    out.name = QRect(AlignedLeft(box, nameSize.width(), align), y, nameSize.width(), nameSize.height());
    y += nameSize.height() + gap;
  }
  if (hasPrice) out.price = QRect(AlignedLeft(box, priceSize.width(), align), y, priceSize.width(), priceSize.height());
  // A text not shown is a null rectangle, which united ignores.
  const QRect both = out.name.united(out.price);
  int shift = 0;
  const int freeRight = free.left() + free.width();
  const int bothRight = both.left() + both.width();
  // One shift moves both texts, so they stay aligned to each other.
  if (bothRight > freeRight) shift = freeRight - bothRight;
  else if (both.left() < free.left()) shift = free.left() - both.left();
  if (hasName) out.name.translate(shift, 0);
  if (hasPrice) out.price.translate(shift, 0);
  return out;
}
