#pragma once
// PROVISIONAL: stands in for the shell's Rect and AlignRect until that
// library is merged; then this file goes and its includes point there.

#include <QRect>

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsRectEmpty() const { return right <= left || bottom <= top; }
  bool operator==(const Rect&) const = default;
};

inline Rect AlignRect(const Rect& box, const Rect& measured, int flags) {
  const int w = measured.Width();
  const int h = measured.Height();
  int left = box.left;
  if (flags & 0x01) left = (box.left + box.right) / 2 - w / 2;
  else if (flags & 0x02) left = box.right - w;
  int top = box.top;
  if (flags & 0x10) top = (box.top + box.bottom) / 2 - h / 2;
  else if (flags & 0x20) top = box.bottom - h;
  return {left, top, left + w, top + h};
}
