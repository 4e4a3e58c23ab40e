/*
 * Turns a client size, a margin and picture sizes into pixel rectangles, with results that depend
 * on the arguments alone. Both layouts hang the title from the top edge and the button bar from
 * the bottom edge, then share out the space between. The image rectangle is the one value carried
 * from call to call, and the caller holds it.
 */
#include "calibration/calib_layout.h"

#include "foundation/kr_utility.h"

#include <algorithm>

namespace mv::calib {

namespace {

Rect At(int left, int top, int width, int height) { return Rect{left, top, left + width, top + height}; }

}  // namespace

FrameRects LayoutFrame(int cx, int cy, const FrameMetrics& m, bool camera, QSize frameSize, const Rect& current) {
  FrameRects r;
  const int M = m.margin;
  r.bar = std::max(m.back.height(), m.shot.height()) + 2 * M;
  r.title = At(0, 0, cx, m.title);
  r.band = At(0, cy - r.bar, cx, r.bar);
  r.back = At(M, cy - M - m.back.height(), m.back.width(), m.back.height());
  r.shot = At(cx - M - m.shot.width(), cy - M - m.shot.height(), m.shot.width(), m.shot.height());
  // Multiplying first keeps the half line: 42 gives 63, whereas 3 / 2 alone would truncate to 1.
  const int textHeight = m.line * 3 / 2;
  // A default QSize is -1 x -1, so unset sizes are turned away along with zero ones before an
  // aspect is taken.
  const bool hasFrame = frameSize.width() > 0 && frameSize.height() > 0;
  if (camera && hasFrame) {
    const Rect box{M, m.title + 2 * M + textHeight, cx - M, cy - M - r.bar};
    r.image = Rect::FromQRect(CKRUtility::CalcFitRect(box.ToQRect(), frameSize.width(), frameSize.height()));
    // Measured from the fitted image, not from box, so the text stays M above an image that leaves
    // part of the height unused.
    r.message = At(M, r.image.top - M - textHeight, cx - 2 * M, textHeight);
  } else {
    r.image = current;
    r.message = At(M, M + m.title, cx - 2 * M, textHeight);
  }
  return r;
}

int LiveFrameRate(int updateRate) { return updateRate < 1 ? 3 : updateRate; }

MenuRects LayoutMenu(int cx, int cy, int margin, int title, QSize back, const std::array<QSize, 6>& pictures) {
  MenuRects r;
  const int M = margin;
  const int bw = back.width(), bh = back.height();
  r.title = At(0, 0, cx, title);
  r.band = At(0, cy - 2 * M - bh, cx, 2 * M + bh);
  r.back = At(M, cy - M - bh, bw, bh);
  const int w1 = pictures[0].width(), h1 = pictures[0].height();
  int gap = (cx - 2 * w1) / 3;
  int pitch = w1;
  if (gap < M) {
    gap = M;
    pitch = (cx - 3 * M) / 2;
  }
  const int leftX = (cx - 2 * pitch - gap) / 2;
  const int rightX = leftX + pitch + gap;
  // Four gaps, because the space above the first row and below the last counts too.
  int vgap = (cy - 3 * h1 - title - 2 * M - bh) / 4;
  int rowPitch = h1;
  if (vgap < M) {
    vgap = M;
    rowPitch = (cy - 4 * M - title - 2 * M - bh) / 3;
  }
  const int tops[3] = {title + vgap, title + 2 * vgap + rowPitch, title + 3 * vgap + 2 * rowPitch};
  for (int i = 0; i < 6; ++i) {
    const int x = (i % 2 == 0) ? leftX : rightX;
    r.buttons[static_cast<size_t>(i)] = At(x, tops[i / 2], pictures[static_cast<size_t>(i)].width(),
                                           pictures[static_cast<size_t>(i)].height());
  }
  return r;
}

}  // namespace mv::calib
