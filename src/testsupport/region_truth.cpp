/*
 * Draws outlines into masks and scores found regions against the true breads by shared pixels. One
 * pass over all pairs fills the overlap table and counts the breads each region covers. Breads are
 * judged after it, because a merge shows only once those counts are complete.
 */
#include "testsupport/region_truth.h"

#include <opencv2/imgproc.hpp>

namespace mv {

namespace {

int countOf(const BoxedMask& m) { return m.mask.empty() ? 0 : cv::countNonZero(m.mask); }

int overlapOf(const BoxedMask& a, const BoxedMask& b) {
  const cv::Rect both = a.bbox & b.bbox;
  if (both.empty() || a.mask.empty() || b.mask.empty()) return 0;
  cv::Mat x;
  // The shared rectangle is in image coordinates, so each box's corner is subtracted to index its
  // mask. Comparing with 0 makes every non-zero value 255; values 1 and 2 would otherwise and to
  // 0.
  cv::bitwise_and(a.mask(both - a.bbox.tl()) != 0, b.mask(both - b.bbox.tl()) != 0, x);
  return cv::countNonZero(x);
}

}  // namespace

BoxedMask BoxedMaskFromOutline(const std::vector<cv::Point>& outline,
                               const std::vector<std::vector<cv::Point>>& holes) {
  BoxedMask m;
  if (outline.empty()) return m;
  const cv::Rect r = cv::boundingRect(outline);
  m.bbox = r;
  m.mask = cv::Mat::zeros(r.size(), CV_8UC1);
  const cv::Point offset = -r.tl();
  const cv::Point* pts = outline.data();
  int count = static_cast<int>(outline.size());
  cv::fillPoly(m.mask, &pts, &count, 1, cv::Scalar(255), cv::LINE_8, 0, offset);
  for (const auto& hole : holes) {
    if (hole.empty()) continue;
    pts = hole.data();
    count = static_cast<int>(hole.size());
    // fillPoly paints the border too, so the hole's own outline pixels are cleared.
    cv::fillPoly(m.mask, &pts, &count, 1, cv::Scalar(0), cv::LINE_8, 0, offset);
  }
  return m;
}

RegionTruthCounts CompareRegionsWithTruth(const std::vector<BoxedMask>& breads,
                                          const std::vector<BoxedMask>& regions) {
  RegionTruthCounts c;
  c.breads = static_cast<int>(breads.size());
  const size_t nb = breads.size(), nr = regions.size();
  std::vector<int> breadArea(nb), regionArea(nr);
  for (size_t b = 0; b < nb; ++b) breadArea[b] = countOf(breads[b]);
  for (size_t r = 0; r < nr; ++r) regionArea[r] = countOf(regions[r]);
  std::vector<std::vector<int>> inter(nb, std::vector<int>(nr, 0));
  std::vector<std::vector<bool>> covers(nb, std::vector<bool>(nr, false));
  std::vector<int> breadsCovered(nr, 0);
  for (size_t b = 0; b < nb; ++b) {
    for (size_t r = 0; r < nr; ++r) {
      inter[b][r] = overlapOf(breads[b], regions[r]);
      // A bread of 1000 pixels is covered from 200 shared ones (200 * 5 = 1000). Without the area
      // test an empty bread would pass as 0 >= 0; now it counts as missed.
      covers[b][r] = breadArea[b] > 0 && inter[b][r] * 5 >= breadArea[b];
      if (covers[b][r]) ++breadsCovered[r];
    }
  }
  for (size_t b = 0; b < nb; ++b) {
    int coveringRegions = 0;
    size_t only = 0;
    bool mergedHere = false;
    for (size_t r = 0; r < nr; ++r) {
      if (!covers[b][r]) continue;
      ++coveringRegions;
      only = r;
      if (breadsCovered[r] > 1) mergedHere = true;
    }
    if (coveringRegions == 0) ++c.missed;
    if (coveringRegions > 1) ++c.split;
    if (mergedHere) ++c.merged;
    if (coveringRegions == 1 && !mergedHere) {
      // Bread 1000, region 900, shared 800: the union is 1100, and 8000 >= 6600 counts.
      const int unionArea = breadArea[b] + regionArea[only] - inter[b][only];
      if (unionArea > 0 && inter[b][only] * 10 >= unionArea * 6) ++c.foundOnce;
    }
  }
  for (size_t r = 0; r < nr; ++r) {
    if (breadsCovered[r] == 0) ++c.extra;
  }
  return c;
}

}  // namespace mv
