#pragma once
// Number and text formatting of the screens, and the rectangle arithmetic of
// the painter and the controls.
//
// Numbers are written with "." as the decimal point whatever the locale, in
// 64-bit arithmetic. A value that is not finite, or too large for 64-bit
// arithmetic at the asked number of decimals (or a decimal count outside
// 0..15), gives "" and a level-2 log line.

#include <QRect>
#include <QString>

// Alignment flags of the painter, the controls and the text functions; no
// bit means left and top.
inline constexpr int KR_ALIGN_HCENTER = 0x01;
inline constexpr int KR_ALIGN_RIGHT = 0x02;
inline constexpr int KR_ALIGN_VCENTER = 0x10;
inline constexpr int KR_ALIGN_BOTTOM = 0x20;

namespace mv {

// A rectangle as the system's drawing code keeps it: left, top, right and
// bottom, right and bottom exclusive, with truncating integer arithmetic.
// (QRect's right() is one less: convert only when drawing.)
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  constexpr int Width() const { return right - left; }
  constexpr int Height() const { return bottom - top; }
  constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
  constexpr bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  constexpr bool operator==(const Rect&) const = default;

  QRect ToQRect() const { return QRect(left, top, right - left, bottom - top); }
  static Rect FromQRect(const QRect& r) { return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
};

// Places a rectangle of measured's size in box by the alignment flags:
// left = (box.left + box.right) / 2 - w / 2 with 0x01, box.right - w with
// 0x02 alone, else box.left; the same vertically with 0x10 and 0x20.
Rect AlignRect(const Rect& box, const Rect& measured, int flags);

}  // namespace mv

// Prices and counts on screen: full-width digits (U+FF10..U+FF19), "." as
// the decimal point, no thousands separators, "-" before a negative value.
// n = |value| x 10^(decimals + 1) + 0.5 truncated; its last digit r decides
// the rounding: type 1 rounds up when r >= 1, type 2 when r >= 5, any other
// type cuts it off.
QString FormatPrice(double value, int decimals, int roundingType);
QString FormatInteger(qint64 value);
// The same in ASCII digits, always cutting off.
QString FormatDecimal(double value, int decimals);
QString FormatIntegerPlain(qint64 value);

// Breaks text into lines of about byteLimit bytes of the CP932 code page (a
// character CP932 cannot encode counts 1): after a character that brings the
// count to the limit or beyond, a "\n" is inserted unless that character is
// the last or the next one is a half-width voiced or semi-voiced mark (U+FF9E,
// U+FF9F), which never starts a line. The text is returned unchanged for a
// limit of 0 or less, or when it has fewer than byteLimit / 2 characters.
QString WrapTextByBytes(const QString& text, int byteLimit);
