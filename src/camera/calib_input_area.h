#pragma once
// The maths of the input-area screen, free of widgets: the display area (the
// green rectangle the technician drags, in pixels of the corrected frame),
// the input area 20 pixels inside it, the hit test and the clamps of a drag,
// the dashes of the inner rectangle, the hidden numeric panel's clamps, the
// mapping of a view point to image pixels, the drawing on the working image
// and the save into the capture's and the settings' parameter set.

#include <QPoint>
#include <QRect>
#include <QString>

#include <opencv2/core.hpp>

#include <utility>
#include <vector>

class CKRCapture;
class CKRSettings;

// Left, top, right, bottom in image pixels (right and bottom exclusive, as
// INPUT_IMAGE_RECT is written).
struct KRArea {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const KRArea& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

inline constexpr int KR_INPUT_AREA_INSET = 20;      // input area inside the display area
inline constexpr int KR_INPUT_AREA_MIN_SIZE = 200;  // smallest display area
inline constexpr int KR_INPUT_AREA_GRAB = 30;       // reach of the hit test

// Drag states: 0 none, 1 top, 2 bottom, 3 left, 4 right edge, 5 top-left,
// 6 top-right, 7 bottom-left, 8 bottom-right corner.
enum KRDragState { KR_DRAG_NONE = 0, KR_DRAG_TOP, KR_DRAG_BOTTOM, KR_DRAG_LEFT, KR_DRAG_RIGHT,
                   KR_DRAG_TOP_LEFT, KR_DRAG_TOP_RIGHT, KR_DRAG_BOTTOM_LEFT, KR_DRAG_BOTTOM_RIGHT };

// The input area: the display area shrunk by 20 on each side.
KRArea KRInputAreaOf(const KRArea& display);

// The display area on activation: INPUT_IMAGE_RECT grown by 20; the whole
// image when that does not lie inside the image or is narrower or lower
// than 200 pixels (or the image itself is: then the whole image).
KRArea KRInitialDisplayArea(const QRect& inputImageRect, cv::Size image);

// The view point (client coordinates) in image pixels through the image
// window's rectangle, each cut toward zero; (-1, -1) without an image or
// with an empty window.
cv::Point KRViewToImagePoint(const QPoint& view, const QRect& imageWindow, cv::Size image);

// The drag state a press at p (image pixels) starts: the corners first
// (distance below 30, in the order 5-8), then the left and right edges, then
// the top and bottom (within 30); 0 outside the image or elsewhere.
int KRInputAreaHitTest(const KRArea& display, cv::Point p, cv::Size image);

// The display area after the grabbed edges followed p: each edge clamped on
// its own to the image and to a size of at least 200 (a frame smaller than
// 200 keeps the whole frame).
KRArea KRInputAreaDrag(const KRArea& display, int dragState, cv::Point p, cv::Size image);

// The dashes of one side from a to b: dash i (0 .. length / 40) from 40i to
// 40i + 20 along the side, points cut toward zero, the last ending at b when
// it would pass it.
std::vector<std::pair<cv::Point, cv::Point>> KRDashSegments(cv::Point a, cv::Point b);

// Draws on the working image (BGR): the display area solid green (5), the
// input area in green dashes (3), and the grabbed sides of dragState red (5).
void KRDrawInputArea(cv::Mat& image, const KRArea& display, int dragState);

// The hidden numeric panel.
struct KRPanelValues {
  int x = 0, y = 0, width = 0, height = 0;
};
struct KRPanelRanges {
  int xMax = 0, yMax = 0;                      // 0..xMax, 0..yMax
  int widthMin = 0, widthMax = 0, heightMin = 0, heightMax = 0;
};
// The panel's values and spin ranges for an area in an image; no range is
// negative, and no lower bound above its upper bound.
KRPanelValues KRPanelOf(const KRArea& display);
KRPanelRanges KRPanelRangesOf(const KRArea& display, cv::Size image);
// The area from typed values, clamped as the panel reads them (never
// negative, at least 200 where the image allows, inside the image).
KRArea KRPanelRead(const KRPanelValues& values, cv::Size image);

// Copies the capture's corrected frame into the working image under the
// capture lock, into the working image's own buffer when the sizes match (no
// allocation per live frame). False, working image untouched, when the
// capture holds no corrected frame yet.
bool KRCopyCorrectedFrame(CKRCapture& capture, cv::Mat& working);

// Saves the display area (the back button with a camera): under the capture
// lock the capture's set gets INPUT_IMAGE_RECT = the input area and the
// margins 0, the settings' set of this camera (KRSettingsCapParam) becomes
// a copy of it, one frame is grabbed; then the image and camera sections are
// saved. False when the file could not be written (failedPath then names
// it), and, with nothing changed, for an input area that is empty or lies
// partly left of or above the frame (failedPath untouched).
bool KRSaveInputArea(CKRCapture& capture, CKRSettings& settings, const KRArea& display, QString* failedPath = nullptr);

// The save in its two halves, so that the grab runs off the thread that owns
// the settings; each checks the area as the whole save does (false, nothing
// changed). The settings half: the settings' set of this camera becomes a
// copy of the capture's set with the input area and the margins 0, then the
// image and camera sections are saved (false when the file could not be
// written: failedPath); the capture is not changed. The capture half (any
// thread): under the capture lock the capture's set gets the input area and
// the margins 0, and one frame is grabbed.
bool KRStoreInputArea(CKRCapture& capture, CKRSettings& settings, const KRArea& display, QString* failedPath = nullptr);
bool KRApplyInputArea(CKRCapture& capture, const KRArea& display);
