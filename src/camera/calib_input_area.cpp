/*
 * Turns mouse points and typed numbers into a display area, draws it, and saves the input area
 * derived from it. A press goes through the view mapping to the hit test, whose drag state then
 * steers both the drag clamps and the red sides of the drawing. The geometry keeps no state: an
 * area goes in and a new one comes out. Only the save functions write to shared parameter sets,
 * under the parameter mutex; where the capture lock is needed too, it is taken first.
 */
#include "camera/calib_input_area.h"

#include "camera/capture.h"
#include "camera/capture_setup.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kInset = KR_INPUT_AREA_INSET;
constexpr int kMin = KR_INPUT_AREA_MIN_SIZE;

double distance(cv::Point a, cv::Point b) { return std::hypot(double(a.x - b.x), double(a.y - b.y)); }

// The smallest size an area may have in an image of this extent: 200, or the
// whole extent when the image is smaller.
int minimumSize(int extent) { return std::min(kMin, std::max(0, extent)); }

}  // namespace

KRArea KRInputAreaOf(const KRArea& d) { return {d.left + kInset, d.top + kInset, d.right - kInset, d.bottom - kInset}; }

// Undoes KRInputAreaOf, so a saved rectangle comes back as the area it was dragged from: x 120 and
// width 760 give left 100 and right 900. An x of 10 would give left -10, and the whole image is
// used instead.
KRArea KRInitialDisplayArea(const QRect& inputImageRect, cv::Size image) {
  const KRArea whole{0, 0, image.width, image.height};
  const KRArea grown{inputImageRect.x() - kInset, inputImageRect.y() - kInset,
                     inputImageRect.x() + inputImageRect.width() + kInset,
                     inputImageRect.y() + inputImageRect.height() + kInset};
  if (grown.left < 0 || grown.top < 0 || grown.right > image.width || grown.bottom > image.height) return whole;
  if (grown.width() < kMin || grown.height() < kMin) return whole;
  return grown;
}

// Scales by the ratio of image to window: in a window 500 wide at x 50, view x 300 is 250 / 500 *
// 1000 = 500. The (-1, -1) for a missing image lies outside any image, so the hit test answers
// none for it.
cv::Point KRViewToImagePoint(const QPoint& view, const QRect& imageWindow, cv::Size image) {
  if (image.empty() || imageWindow.width() <= 0 || imageWindow.height() <= 0) return {-1, -1};
  const double x = double(view.x() - imageWindow.left()) / imageWindow.width() * image.width;
  const double y = double(view.y() - imageWindow.top()) / imageWindow.height() * image.height;
  return {static_cast<int>(std::trunc(x)), static_cast<int>(std::trunc(y))};
}

// The order of the tests decides where reaches overlap. At exactly 30 from a corner along the top,
// the corner test (below 30) fails but the left edge test (up to 30) passes, so the left edge
// wins.
int KRInputAreaHitTest(const KRArea& d, cv::Point p, cv::Size image) {
  if (p.x < 0 || p.y < 0 || p.x >= image.width || p.y >= image.height) return KR_DRAG_NONE;
  const int g = KR_INPUT_AREA_GRAB;
  if (distance(p, {d.left, d.top}) < g) return KR_DRAG_TOP_LEFT;
  if (distance(p, {d.right, d.top}) < g) return KR_DRAG_TOP_RIGHT;
  if (distance(p, {d.left, d.bottom}) < g) return KR_DRAG_BOTTOM_LEFT;
  if (distance(p, {d.right, d.bottom}) < g) return KR_DRAG_BOTTOM_RIGHT;
  const bool inRows = d.top <= p.y && p.y < d.bottom;
  const bool inColumns = d.left <= p.x && p.x < d.right;
  if (inRows && std::abs(p.x - d.left) <= g) return KR_DRAG_LEFT;
  if (inRows && std::abs(p.x - d.right) <= g) return KR_DRAG_RIGHT;
  if (inColumns && std::abs(p.y - d.top) <= g) return KR_DRAG_TOP;
  if (inColumns && std::abs(p.y - d.bottom) <= g) return KR_DRAG_BOTTOM;
  return KR_DRAG_NONE;
}

KRArea KRInputAreaDrag(const KRArea& display, int dragState, cv::Point p, cv::Size image) {
  KRArea a = display;
  const int minW = minimumSize(image.width), minH = minimumSize(image.height);
  const bool top = dragState == KR_DRAG_TOP || dragState == KR_DRAG_TOP_LEFT || dragState == KR_DRAG_TOP_RIGHT;
  const bool bottom =
      dragState == KR_DRAG_BOTTOM || dragState == KR_DRAG_BOTTOM_LEFT || dragState == KR_DRAG_BOTTOM_RIGHT;
  const bool left = dragState == KR_DRAG_LEFT || dragState == KR_DRAG_TOP_LEFT || dragState == KR_DRAG_BOTTOM_LEFT;
  const bool right =
      dragState == KR_DRAG_RIGHT || dragState == KR_DRAG_TOP_RIGHT || dragState == KR_DRAG_BOTTOM_RIGHT;
  // The opposite edge stays put and limits the moving one: with bottom at 700, a top dragged to
  // 600 stops at 500. The outer clamp to the frame comes last, so it wins over the minimum size. A
  // corner state moves one edge on each axis.
  if (top) a.top = std::max(0, std::min(std::max(p.y, 0), a.bottom - minH));
  if (bottom) a.bottom = std::min(image.height, std::max(std::min(p.y, image.height), a.top + minH));
  if (left) a.left = std::max(0, std::min(std::max(p.x, 0), a.right - minW));
  if (right) a.right = std::min(image.width, std::max(std::min(p.x, image.width), a.left + minW));
  return a;
}

std::vector<std::pair<cv::Point, cv::Point>> KRDashSegments(cv::Point a, cv::Point b) {
  std::vector<std::pair<cv::Point, cv::Point>> dashes;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = std::hypot(dx, dy);
  // A zero length would divide by zero in the unit vector below.
  if (length <= 0) return dashes;
  const double ux = dx / length, uy = dy / length;
  const auto at = [&](double s) {
    return cv::Point(static_cast<int>(std::trunc(a.x + ux * s)), static_cast<int>(std::trunc(a.y + uy * s)));
  };
  // Counts dash starts, the one at 0 coming on top: a length of 90 gives 2, so dashes start at 0,
  // 40 and 80, and the last is cut from 100 to 90.
  const int count = static_cast<int>(length / 40.0);
  for (int i = 0; i <= count; ++i) {
    const double start = 40.0 * i;
    const double end = start + 20.0;
    dashes.emplace_back(at(start), end > length ? b : at(end));
  }
  return dashes;
}

void KRDrawInputArea(cv::Mat& image, const KRArea& display, int dragState) {
  if (image.empty()) return;
  const cv::Scalar green(0, 255, 0), red(0, 0, 255);
  cv::rectangle(image, cv::Point(display.left, display.top), cv::Point(display.right, display.bottom), green, 5,
                cv::LINE_8);
  const KRArea in = KRInputAreaOf(display);
  const cv::Point tl(in.left, in.top), tr(in.right, in.top), br(in.right, in.bottom), bl(in.left, in.bottom);
  for (const auto& [from, to] : {std::pair{tl, tr}, std::pair{tr, br}, std::pair{br, bl}, std::pair{bl, tl}}) {
    for (const auto& [p, q] : KRDashSegments(from, to)) cv::line(image, p, q, green, 3, cv::LINE_8);
  }
  const cv::Point dtl(display.left, display.top), dtr(display.right, display.top);
  const cv::Point dbl(display.left, display.bottom), dbr(display.right, display.bottom);
  const auto side = [&](cv::Point p, cv::Point q) { cv::line(image, p, q, red, 5, cv::LINE_8); };
  const bool top = dragState == KR_DRAG_TOP || dragState == KR_DRAG_TOP_LEFT || dragState == KR_DRAG_TOP_RIGHT;
  const bool bottom =
      dragState == KR_DRAG_BOTTOM || dragState == KR_DRAG_BOTTOM_LEFT || dragState == KR_DRAG_BOTTOM_RIGHT;
  const bool left = dragState == KR_DRAG_LEFT || dragState == KR_DRAG_TOP_LEFT || dragState == KR_DRAG_BOTTOM_LEFT;
  const bool right =
      dragState == KR_DRAG_RIGHT || dragState == KR_DRAG_TOP_RIGHT || dragState == KR_DRAG_BOTTOM_RIGHT;
  // Drawn last, so red covers the green outline of the same thickness.
  if (top) side(dtl, dtr);
  if (bottom) side(dbl, dbr);
  if (left) side(dtl, dbl);
  if (right) side(dtr, dbr);
}

KRPanelValues KRPanelOf(const KRArea& d) { return {d.left, d.top, d.width(), d.height()}; }

// Position limits hold the size fixed, and size limits hold the left and top fixed: area (100, 50,
// 900, 700) in 1000 x 800 gives xMax 200 and widthMax 900. Near the right border the lower limit
// gives way: left 850 leaves widthMax 150, so widthMin is 150 too.
KRPanelRanges KRPanelRangesOf(const KRArea& d, cv::Size image) {
  KRPanelRanges r;
  r.xMax = std::max(0, image.width - d.width());
  r.yMax = std::max(0, image.height - d.height());
  r.widthMax = std::max(0, image.width - std::max(0, d.left));
  r.heightMax = std::max(0, image.height - std::max(0, d.top));
  r.widthMin = std::min(kMin, r.widthMax);
  r.heightMin = std::min(kMin, r.heightMax);
  return r;
}

KRArea KRPanelRead(const KRPanelValues& v, cv::Size image) {
  const int W = std::max(0, image.width), H = std::max(0, image.height);
  const int minW = minimumSize(W), minH = minimumSize(H);
  // Position comes first and leaves room for the minimum size, so the size clamps below get a
  // lower bound no higher than the upper one, as std::clamp requires. x 950 with width 100 in 1000
  // becomes x 800, width 200.
  const int x = std::clamp(v.x, 0, W - minW);
  const int y = std::clamp(v.y, 0, H - minH);
  const int w = std::clamp(v.width, minW, W - x);
  const int h = std::clamp(v.height, minH, H - y);
  return {x, y, x + w, y + h};
}

bool KRCopyCorrectedFrame(CKRCapture& capture, cv::Mat& working) {
  CKRCapture::CaptureLock lock = capture.LockCapture();
  if (capture.m_pImgBirdsEye.empty()) return false;
  capture.m_pImgBirdsEye.copyTo(working);
  return true;
}

namespace {

// The input area of a display area, when every later grab can cut it.
bool usableInputArea(const KRArea& display, KRArea& in) {
  in = KRInputAreaOf(display);
  // A display area 40 wide or high shrinks to nothing and is refused. The right and bottom are not
  // compared with a frame here.
  if (in.width() > 0 && in.height() > 0 && in.left >= 0 && in.top >= 0) return true;
  CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("KRSaveInputArea"),
                       QStringLiteral("input area (%1, %2, %3, %4) is empty or inverted: not saved.")
                           .arg(in.left).arg(in.top).arg(in.right).arg(in.bottom));
  return false;
}

// Callers hold m_csParam. The exclusive right and bottom become a size: 120 to 880 is stored as
// width 760.
void setInputArea(CCapParam& p, const KRArea& in) {
  p.m_rcInputImage = QRect(in.left, in.top, in.width(), in.height());
  p.m_nMarginTop = p.m_nMarginBottom = p.m_nMarginLeft = p.m_nMarginRight = 0;
}

}  // namespace

bool KRApplyInputArea(CKRCapture& capture, const KRArea& display) {
  KRArea in;
  if (!usableInputArea(display, in)) return false;
  // Held from the change of the set through the grab, while the parameter mutex is released before
  // the grab. The grab's result does not affect the return value.
  CKRCapture::CaptureLock lock = capture.LockCapture();
  {
    std::lock_guard<std::recursive_mutex> paramLock(capture.m_csParam);
    if (!capture.m_pCapParam) return false;
    setInputArea(*capture.m_pCapParam, in);
  }
  capture.CapCamera(KR_SHOT_NORMAL);
  return true;
}

bool KRStoreInputArea(CKRCapture& capture, CKRSettings& settings, const KRArea& display, QString* failedPath) {
  KRArea in;
  if (!usableInputArea(display, in)) return false;
  {
    std::lock_guard<std::recursive_mutex> paramLock(capture.m_csParam);
    if (!capture.m_pCapParam) return false;
    if (CCapParam* set = KRSettingsCapParam(capture, settings)) {
      // Copies first, then sets the area on the copy, so the stored area does not depend on
      // KRApplyInputArea having run.
      set->Copy(*capture.m_pCapParam);
      setInputArea(*set, in);
    }
  }
  if (settings.SaveImage()) return true;
  CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("KRSaveInputArea"),
                       QStringLiteral("the settings were not saved: %1").arg(settings.GetIniPath()));
  // Set only for a failed write, so a caller can tell that from a refused area.
  if (failedPath) *failedPath = settings.GetIniPath();
  return false;
}

// A refused area stops at the first half, so it is logged once and no file is written.
bool KRSaveInputArea(CKRCapture& capture, CKRSettings& settings, const KRArea& display, QString* failedPath) {
  return KRApplyInputArea(capture, display) && KRStoreInputArea(capture, settings, display, failedPath);
}
