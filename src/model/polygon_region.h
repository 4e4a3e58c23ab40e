#pragma once
// A filled polygon as a set of pixels, with the fill rule of the platform
// polygon regions the outlines were designed around: nonzero winding, and a
// pixel belongs to the region when its centre lies inside the polygon or on a
// left or top edge (so the square (0,0)-(10,10) covers the pixels 0..9 in
// both directions). Used for outline bounding boxes and hit tests, and by the
// region split to compare pieces and to place holes; no image is touched.

#include <opencv2/core.hpp>

#include <span>
#include <vector>

namespace mv {

class PolygonRegion {
 public:
  PolygonRegion() = default;
  explicit PolygonRegion(std::span<const cv::Point> points);

  // True when no pixel belongs to the region (fewer than 3 points, or a
  // polygon without area).
  bool isEmpty() const;
  // Smallest rectangle holding every pixel of the region (x, y, width,
  // height; right and bottom exclusive); all zero when the region is empty.
  cv::Rect boundingBox() const;
  // True when pixel p belongs to the region.
  bool contains(cv::Point p) const;

 private:
  struct Edge {
    long long x0, y0, x1, y1;  // doubled coordinates, y0 < y1
    int dir;                   // +1 downwards in the original order, -1 upwards
  };
  // Pixel index at which the crossing of edge e with row centre Y begins to
  // count (the first pixel whose centre is at or right of the crossing).
  static long long crossingStart(const Edge& e, long long Y);

  std::vector<Edge> edges_;
  int minY_ = 0, maxY_ = 0;  // rows whose centres may be inside: [minY_, maxY_)
  mutable bool boxDone_ = false;
  mutable cv::Rect box_;
};

}  // namespace mv
