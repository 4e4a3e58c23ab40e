#pragma once
// The geometry of the calibration screens as plain functions: the frame of
// the six setting screens (title, live image, guidance text, bottom bar with
// back and action buttons), the two-column camera setting menu and the live
// rate. No widgets: the screens feed in their lengths and picture sizes.

#include "shell/text_format.h"

#include <QSize>

#include <array>

namespace mv::calib {

// Lengths of the scaled layout and the two bottom pictures.
struct FrameMetrics {
  int margin = 16;  // M
  int title = 70;   // T
  int line = 42;    // L, a text line
  QSize back;       // the back button's picture
  QSize shot;       // the action button's picture; empty when the screen has none
};

// The frame's rectangles for one client size.
struct FrameRects {
  Rect title;
  Rect band;  // the bar behind the bottom buttons
  Rect back;
  Rect shot;
  Rect image;
  Rect message;
  int bar = 0;  // the bar's height
};

// Bar height = taller picture + 2M. With a camera and a frame of frameSize
// the image window fills the space between the guidance text and the bar at
// the frame's aspect, centred, and the text sits M above it. Without a
// camera, or while the shown slot is still empty, the image window stays
// where it was (current) and the text goes under the title.
FrameRects LayoutFrame(int cx, int cy, const FrameMetrics& m, bool camera, QSize frameSize, const Rect& current);

// The live worker's rate: UPDATE_RATE, where values below 1 read as 3.
int LiveFrameRate(int updateRate);

// The camera setting menu: six buttons in two columns and three rows.
struct MenuRects {
  Rect title;
  Rect band;
  Rect back;
  std::array<Rect, 6> buttons;  // in control-id order: row 1 left, right, row 2 ...
};

// first is the size of the first menu picture, which sets the gaps; each
// button keeps the size of its own picture. When two columns (or three
// rows) do not leave gaps of one margin, the gap becomes one margin and the
// pitch shrinks to share what is left. Integer divisions throughout.
MenuRects LayoutMenu(int cx, int cy, int margin, int title, QSize back, const std::array<QSize, 6>& pictures);

}  // namespace mv::calib
