/*
 * Separates bread from a coloured tray in a BGR image and yields an 8-bit mask with 255 on
 * foreground. ExtractRegionCanny clips the area of interest and hands a view of the result to
 * ExtractTrayColorMask. That either judges pixels singly or cuts the image into regions along
 * closed colour edges and judges each region by its share of tray-coloured pixels. Both paths look
 * colours up in a table built from IsTrayColor and finish with a small opening.
 */
#include "engine/tray_color_extraction.h"

#include "engine/mask_steps.h"
#include "foundation/log_manager.h"

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <vector>

namespace {

// Columns 0..3, the last three columns, rows 0..3 and the last three rows.
void setFrame(cv::Mat& image, uchar value) {
  const int w = image.cols;
  const int h = image.rows;
  const auto fill = [&](int x, int y, int fw, int fh) {
    // Clipping lets images narrower or lower than the frame pass: a negative x or y is cut off
    // here.
    const cv::Rect r = cv::Rect(x, y, fw, fh) & cv::Rect(0, 0, w, h);
    if (!r.empty()) image(r).setTo(value);
  };
  fill(0, 0, 4, h);
  fill(w - 3, 0, 3, h);
  fill(0, 0, w, 4);
  fill(0, h - 3, w, 3);
}

// tray[h * 256 + s]: whether hue h and saturation s are tray-coloured.
std::vector<uchar> trayColorTable(const tagTRAY_PARAMS& p) {
  std::vector<uchar> table(256 * 256);
  for (int h = 0; h < 256; ++h)
    for (int s = 0; s < 256; ++s) table[h * 256 + s] = IsTrayColor(h, s, p) ? 1 : 0;
  return table;
}

// Erosion followed by dilation with the default 3x3 kernel removes white specks too small to hold
// that kernel.
void openOnce(cv::Mat& mask) {
  cv::erode(mask, mask, cv::Mat());
  cv::dilate(mask, mask, cv::Mat());
}

}  // namespace

bool IsTrayColor(int hue, int saturation, const tagTRAY_PARAMS& p) {
  if (!(saturation > p.TRAY_SATURATION_MIN * 2.55)) return false;
  const double centre = p.TRAY_HUE_BASE / 2.0;
  const double half = p.TRAY_HUE_RANGE / 2.0;
  const double h = hue;
  // Hue is circular with period 180, so it is also tested one turn down and up. With base 0 and
  // range 60, hue 151 matches through |151 - 180 - 0| = 29 < 30; a distance of exactly 30 fails.
  return std::abs(h - 180.0 - centre) < half || std::abs(h - centre) < half || std::abs(h + 180.0 - centre) < half;
}

void CloseEdgeGaps(cv::Mat& image) {
  CV_Assert(image.type() == CV_8UC1);
  const int w = image.cols;
  const int h = image.rows;
  const cv::Mat k = image.clone();
  // The counts grow along edge chains; they are kept in 32 bits so that a
  // long chain cannot wrap round to a small value.
  cv::Mat count = cv::Mat::zeros(image.size(), CV_32SC1);
  for (int y = 0; y < h; ++y) {
    const uchar* krow = k.ptr<uchar>(y);
    for (int x = 0; x < w; ++x) {
      if (krow[x] != 255) continue;
      for (int qy = y - 1; qy <= y + 1; ++qy) {
        if (qy < 0 || qy >= h) continue;
        int* crow = count.ptr<int>(qy);
        for (int qx = x - 1; qx <= x + 1; ++qx) {
          if (qx < 0 || qx >= w) continue;
          // The count is reread for each neighbour because the visited pixel raises its own count
          // midway. A lone edge pixel thus gives 1 to the row above, its left neighbour and
          // itself, but 2 to the right neighbour and the row below. Neighbours are overwritten,
          // not added to, so scan order affects the result.
          crow[qx] = count.at<int>(y, x) + 1;
        }
      }
    }
  }
  for (int y = 0; y < h; ++y) {
    const int* crow = count.ptr<int>(y);
    const uchar* krow = k.ptr<uchar>(y);
    uchar* out = image.ptr<uchar>(y);
    for (int x = 0; x < w; ++x) out[x] = static_cast<uchar>((crow[x] > 1 ? 255 : 0) | krow[x]);
  }
}

int LabelNonEdgeRegions(cv::Mat& labels, const cv::Mat& edges) {
  CV_Assert(edges.type() == CV_8UC1);
  cv::Mat open;
  cv::compare(edges, 255, open, cv::CMP_NE);
  // With 4-connectivity, regions cannot leak through a diagonal edge line.
  const int n = cv::connectedComponents(open, labels, 4, CV_32S);
  // OpenCV's count includes background label 0.
  return n - 1;
}

void ExtractTrayColorMaskSimple(const cv::Mat& src, cv::Mat& dst, const tagTRAY_PARAMS& p) {
  cv::Mat hsv;
  cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV);
  const std::vector<uchar> tray = trayColorTable(p);
  for (int y = 0; y < src.rows; ++y) {
    const cv::Vec3b* in = hsv.ptr<cv::Vec3b>(y);
    uchar* out = dst.ptr<uchar>(y);
    for (int x = 0; x < src.cols; ++x) out[x] = tray[in[x][0] * 256 + in[x][1]] ? 0 : 255;
  }
  openOnce(dst);
}

void ExtractTrayColorMask(const cv::Mat& src, cv::Mat& dst, const tagTRAY_PARAMS& p) {
  if (p.TRAY_SIMPLE_MODE != 0) {
    ExtractTrayColorMaskSimple(src, dst, p);
    return;
  }
  // Edges of the three colour channels, strongest of the three per pixel.
  cv::Mat channels[3];
  cv::split(src, channels);
  cv::Mat edges;
  for (int c = 0; c < 3; ++c) {
    cv::Mat e;
    cv::Canny(channels[c], e, p.CANNY_THRESHOLD_BLUE_1, p.CANNY_THRESHOLD_BLUE_2, 3);
    if (edges.empty())
      edges = e;
    else
      cv::max(edges, e, edges);
  }
  CloseEdgeGaps(edges);
  // The frame becomes edge, so no region reaches the image border.
  setFrame(edges, 255);

  cv::Mat labels;
  const int m = LabelNonEdgeRegions(labels, edges);

  cv::Mat hsv;
  cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV);
  const std::vector<uchar> trayTable = trayColorTable(p);
  // Slot 0 gathers the edge pixels and is never judged as a region.
  std::vector<long long> all(static_cast<size_t>(m) + 1, 0);
  std::vector<long long> tray(static_cast<size_t>(m) + 1, 0);
  cv::Mat isTray(src.size(), CV_8UC1);
  for (int y = 0; y < src.rows; ++y) {
    const cv::Vec3b* in = hsv.ptr<cv::Vec3b>(y);
    const int* lab = labels.ptr<int>(y);
    uchar* t = isTray.ptr<uchar>(y);
    for (int x = 0; x < src.cols; ++x) {
      t[x] = trayTable[in[x][0] * 256 + in[x][1]];
      ++all[lab[x]];
      tray[lab[x]] += t[x];
    }
  }
  // Areas with less than TRAY_BLUE_RATE percent of tray colour are bread.
  const double rate = p.TRAY_BLUE_RATE / 100.0;
  std::vector<uchar> bread(static_cast<size_t>(m) + 1, 0);
  // Every label from 1 to m owns a pixel, so the divisor is not zero. At a rate of 5, 4 tray
  // pixels in 100 make bread, 5 do not.
  for (int l = 1; l <= m; ++l) bread[l] = static_cast<double>(tray[l]) / static_cast<double>(all[l]) < rate;

  dst.setTo(0);
  for (int y = 0; y < src.rows; ++y) {
    const int* lab = labels.ptr<int>(y);
    const uchar* t = isTray.ptr<uchar>(y);
    uchar* out = dst.ptr<uchar>(y);
    for (int x = 0; x < src.cols; ++x) {
      const int l = lab[x];
      // Edge pixels belong to no region and are judged by their own colour.
      if ((l == 0 && !t[x]) || (l > 0 && bread[l])) out[x] = 255;
    }
  }
  openOnce(dst);

  // A tray that is not the base colour: keep bread only inside the hulls of
  // the tray-coloured areas.
  if (p.TRAY_BLUE_BASE == 0) KeepInsideBackgroundHulls(dst);
  // Clears frame pixels that the edge rule above may have set to 255.
  setFrame(dst, 0);
}

cv::Mat ExtractRegionCanny(const CExtractRegionParam& param, const cv::Mat& image, const cv::Rect& area) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("ExtractRegionCanny"));
  cv::Mat out = cv::Mat::zeros(image.size(), CV_8UC1);
  const cv::Rect a = ClipExtractArea(image, area);
  if (a.empty()) return out;
  // Shares out's buffer, so the mask must be written in place; pixels outside the area stay 0.
  cv::Mat dst = out(a);
  ExtractTrayColorMask(image(a), dst, param.TrayParams);
  return out;
}
