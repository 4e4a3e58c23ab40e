/*
 * Finds the tray regions a pen stroke touches and swaps them for new regions made from binary
 * masks. Hit tests run in screen coordinates and collect list positions; the mask functions draw
 * those regions at image size, and the replacement splits the masks into pieces. Hits are plain
 * indices, so the list must stay unchanged from the hit test to the replacement. No function here
 * takes a lock; that is left to the caller.
 */
#include "checkout/pen_edit.h"

#include "engine/extract_region.h"
#include "engine/split_region.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

QPolygon OutlineOnScreen(const CPointArr& outline, const KRImageToScreen& toScreen) {
  QPolygon polygon;
  polygon.reserve(static_cast<int>(outline.m_points.size()));
  for (const cv::Point& p : outline.m_points) polygon << toScreen(p);
  return polygon;
}

bool Contains(const std::vector<int>& hits, int index) {
  return std::find(hits.begin(), hits.end(), index) != hits.end();
}

cv::Mat RegionMask(const CKRResult& r, cv::Size size) {
  cv::Mat mask(size, CV_8UC1);
  r.m_ptArr.DrawMask(mask, true);
  return mask;
}

}  // namespace

void KRAddHitRegions(const CKRResultList& list, const KRImageToScreen& toScreen, const std::vector<QPoint>& points,
                     std::vector<int>& hits) {
  for (size_t i = 0; i < list.size(); ++i) {
    const int index = static_cast<int>(i);
    // Skipping known hits keeps the indices unique over a whole stroke and saves mapping the
    // outline again.
    if (Contains(hits, index)) continue;
    const QPolygon polygon = OutlineOnScreen(list[i].m_ptArr, toScreen);
    const QRect box = polygon.boundingRect();
    for (const QPoint& p : points) {
      if (box.contains(p) && polygon.containsPoint(p, Qt::WindingFill)) {
        hits.push_back(index);
        break;
      }
    }
  }
}

// An empty list counts as all hit.
bool KRAllRegionsHit(const CKRResultList& list, const std::vector<int>& hits) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (!Contains(hits, static_cast<int>(i))) return false;
  }
  return true;
}

bool KRIsEditStroke(const CPointArr& stroke, int validLength) {
  CPointArr copy;
  copy.m_points = stroke.m_points;  // the bounding rectangle may nudge a point
  cv::Rect box;
  copy.GetBoundingRect(box);
  // A box without extent is refused first, because its diagonal of 0 would pass a validLength of
  // 0.
  if (box.width <= 0 && box.height <= 0) return false;
  return std::hypot(static_cast<double>(box.width), static_cast<double>(box.height)) >= validLength;
}

cv::Mat KRCombineMask(const CKRResultList& list, const std::vector<int>& hits, cv::Size size, int closingCount) {
  cv::Mat combined = cv::Mat::zeros(size, CV_8UC1);
  for (int index : hits) combined |= RegionMask(list[static_cast<size_t>(index)], size);
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  // All dilations come before the first erosion: with closingCount 2, facing edges grow 2 pixels
  // each and bridge a gap of up to 4.
  for (int i = 0; i < closingCount; ++i) cv::dilate(combined, combined, square);
  for (int i = 0; i < closingCount; ++i) cv::erode(combined, combined, square);
  return combined;
}

std::vector<cv::Mat> KRSplitMasks(const CKRResultList& list, const std::vector<int>& hits, cv::Size size,
                                  const std::vector<cv::Point>& stroke, int penWidth) {
  std::vector<cv::Mat> masks;
  masks.reserve(hits.size());
  // cv::line asserts a positive thickness, so a width of 0 or less cuts one pixel wide.
  const int thickness = std::max(1, penWidth);
  for (int index : hits) {
    cv::Mat mask = RegionMask(list[static_cast<size_t>(index)], size);
    for (size_t i = 1; i < stroke.size(); ++i) {
      cv::line(mask, stroke[i - 1], stroke[i], cv::Scalar(0), thickness, cv::LINE_8);
    }
    masks.push_back(std::move(mask));
  }
  return masks;
}

void KRReplaceHitRegions(CKRResultList& list, std::vector<int> hits, const std::vector<cv::Mat>& masks,
                         const CSplitRegionParam& splitParam) {
  CKRResultList pieces;
  CSplitRegion splitter;
  splitter.m_param = splitParam;
  // Changes the splitter's own copy, for example 0x13 to 0x10.
  splitter.m_param.SPLIT_REGION_MODE &= 0xF0;
  cv::Size size;
  for (const cv::Mat& mask : masks) {
    size = mask.size();
    splitter.SetImage(mask);
    splitter.Split();
    for (const CPointArr& piece : splitter.m_pieces) {
      CKRResult r;
      r.m_ptArr = piece;
      pieces.push_back(std::move(r));
    }
  }
  mv::SetTurnedOutlines(pieces, size);

  // Erasing runs from the highest index down so that lower ones stay valid: hits 3, 1, 3 become 1,
  // 3, then 3 goes before 1. A duplicate left in would erase a neighbour.
  std::sort(hits.begin(), hits.end());
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
    if (*it >= 0 && static_cast<size_t>(*it) < list.size()) list.erase(list.begin() + *it);
  }
  for (CKRResult& r : pieces) list.push_back(std::move(r));
  list.m_nStage = RESULT_STAGE_REGION;
}
