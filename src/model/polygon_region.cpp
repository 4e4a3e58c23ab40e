#include "model/polygon_region.h"

#include <algorithm>
#include <climits>

namespace mv {

namespace {

long long floorDiv(long long a, long long b) {  // b > 0
  long long q = a / b;
  if ((a % b) != 0 && a < 0) --q;
  return q;
}

long long ceilDiv(long long a, long long b) {  // b > 0
  return -floorDiv(-a, b);
}

}  // namespace

PolygonRegion::PolygonRegion(std::span<const cv::Point> points) {
  if (points.size() < 3) return;
  int minY = INT_MAX, maxY = INT_MIN;
  const size_t n = points.size();
  edges_.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const cv::Point& a = points[i];
    const cv::Point& b = points[(i + 1) % n];
    minY = std::min(minY, a.y);
    maxY = std::max(maxY, a.y);
    if (a.y == b.y) continue;  // horizontal edges never cross a row centre
    Edge e;
    if (a.y < b.y) {
      e = {2LL * a.x, 2LL * a.y, 2LL * b.x, 2LL * b.y, +1};
    } else {
      e = {2LL * b.x, 2LL * b.y, 2LL * a.x, 2LL * a.y, -1};
    }
    edges_.push_back(e);
  }
  minY_ = minY;
  maxY_ = maxY;
}

long long PolygonRegion::crossingStart(const Edge& e, long long Y) {
  // Crossing at X = x0 + (Y - y0) * (x1 - x0) / (y1 - y0) = p / q.
  // A pixel x (centre X' = 2x + 1) sees the crossing to its right when
  // X' < p/q, so the crossing starts counting at the first x with
  // 2x + 1 >= p/q, i.e. x = ceil((p - q) / (2q)).
  const long long q = e.y1 - e.y0;
  const long long p = e.x0 * q + (Y - e.y0) * (e.x1 - e.x0);
  return ceilDiv(p - q, 2 * q);
}

bool PolygonRegion::contains(cv::Point pt) const {
  if (edges_.empty() || pt.y < minY_ || pt.y >= maxY_) return false;
  const long long X = 2LL * pt.x + 1;
  const long long Y = 2LL * pt.y + 1;
  int winding = 0;
  for (const Edge& e : edges_) {
    if (Y <= e.y0 || Y >= e.y1) continue;
    // The crossing lies strictly right of the centre: counted, so that a
    // centre on a left edge is inside and one on a right edge is not.
    const long long q = e.y1 - e.y0;
    const long long lhs = X * q;
    const long long rhs = e.x0 * q + (Y - e.y0) * (e.x1 - e.x0);
    if (lhs < rhs) winding += e.dir;
  }
  return winding != 0;
}

cv::Rect PolygonRegion::boundingBox() const {
  if (boxDone_) return box_;
  boxDone_ = true;
  box_ = cv::Rect();
  if (edges_.empty()) return box_;
  long long left = LLONG_MAX, right = LLONG_MIN;
  int top = INT_MAX, bottom = INT_MIN;
  std::vector<std::pair<long long, int>> crossings;
  for (int y = minY_; y < maxY_; ++y) {
    const long long Y = 2LL * y + 1;
    crossings.clear();
    for (const Edge& e : edges_) {
      if (Y <= e.y0 || Y >= e.y1) continue;
      crossings.emplace_back(crossingStart(e, Y), e.dir);
    }
    if (crossings.empty()) continue;
    std::sort(crossings.begin(), crossings.end());
    // Walking left to right, the winding number between consecutive
    // crossing starts is constant; pixels [start_i, start_i+1) are inside
    // when it is not zero. Crossings to the right of a pixel count for it,
    // so the winding left of every crossing is the sum of all of them.
    int winding = 0;
    for (const auto& c : crossings) winding += c.second;
    bool rowHit = false;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
      winding -= crossings[i].second;
      const long long a = crossings[i].first;
      const long long b = crossings[i + 1].first;
      if (winding != 0 && a < b) {
        left = std::min(left, a);
        right = std::max(right, b);
        rowHit = true;
      }
    }
    if (rowHit) {
      top = std::min(top, y);
      bottom = std::max(bottom, y + 1);
    }
  }
  if (left < right && top < bottom) {
    box_ = cv::Rect(static_cast<int>(left), top, static_cast<int>(right - left), bottom - top);
  }
  return box_;
}

bool PolygonRegion::isEmpty() const { return boundingBox().area() == 0; }

}  // namespace mv
