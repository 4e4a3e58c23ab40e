// The outline graph of the region split: rings of vertices, the polygon
// corner measures, and the geometric tests on candidate lines.

#include "engine/split_region.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

double norm2(const cv::Point2d& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

cv::Point2d toD(const cv::Point& p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }

// Calls out for each vertex that passes pred, starting at first and following m_pNext. The
// do-while lets the first vertex be visited once before it serves as the stop mark; a null link
// also ends the walk. The const_cast is what lets the const getters hand out writable vertices.
template <typename Pred, typename Out>
void walkRing(const CSrVertex* first, Pred pred, Out out) {
  if (first == nullptr) return;
  const CSrVertex* v = first;
  do {
    if (pred(*v)) out(const_cast<CSrVertex*>(v));
    v = v->m_pNext;
  } while (v != nullptr && v != first);
}

}  // namespace

// ----- CSrRegion -----

void CSrRegion::DeleteRing() {
  if (m_pFirst == nullptr) return;
  CSrVertex* v = m_pFirst;
  // Open the ring first so the walk ends even on a ring that lost its shape.
  if (v->m_pPrev != nullptr) v->m_pPrev->m_pNext = nullptr;
  while (v != nullptr) {
    // The link must be read before the vertex holding it is deleted.
    CSrVertex* next = v->m_pNext;
    delete v;
    v = next;
  }
  // With the pointer cleared, a second call returns at once instead of deleting the vertices
  // again.
  m_pFirst = nullptr;
}

void CSrRegion::DeleteChildren() {
  for (CSrRegion* child : m_children) {
    // Deleting a region object frees none of its vertices or children, so both have to go before
    // the object itself.
    child->DeleteRing();
    child->DeleteChildren();
    delete child;
  }
  m_children.clear();
}

void CSrRegion::GetVertexPoints(KRPoints& points) const {
  points.clear();
  walkRing(m_pFirst, [](const CSrVertex&) { return true; }, [&](CSrVertex* v) { points.push_back(v->m_pt); });
}

void CSrRegion::GetVertexPoints(CPointArr& outline) const { GetVertexPoints(outline.m_points); }

void CSrRegion::GetPolygonPoints(CPointArr& outline) const {
  outline.m_points.clear();
  walkRing(m_pFirst, [](const CSrVertex& v) { return v.m_nPolygon != 0; },
           [&](CSrVertex* v) { outline.m_points.push_back(v->m_pt); });
}

void CSrRegion::GetConcavePoints(CPointArr& outline) const {
  outline.m_points.clear();
  walkRing(m_pFirst, [](const CSrVertex& v) { return v.m_nCandidate != 0; },
           [&](CSrVertex* v) { outline.m_points.push_back(v->m_pt); });
}

void CSrRegion::GetPolygonVertices(CSrVertexList& list) const {
  list.clear();
  walkRing(m_pFirst, [](const CSrVertex& v) { return v.m_nPolygon != 0; }, [&](CSrVertex* v) { list.push_back(v); });
}

void CSrRegion::GetConcaveVertices(CSrVertexList& list) const {
  list.clear();
  walkRing(m_pFirst, [](const CSrVertex& v) { return v.m_nCandidate != 0; }, [&](CSrVertex* v) { list.push_back(v); });
}

bool CSrRegion::CreateRgn(mv::PolygonRegion& region) const {
  if (m_pFirst == nullptr) return false;
  KRPoints points;
  GetVertexPoints(points);
  region = mv::PolygonRegion(points);
  return true;
}

// ----- Rings -----

void LinkVertexRing(const CSrVertexList& vertices, CSrRegion& region) {
  // An empty list leaves region.m_pFirst as it was.
  if (vertices.empty()) return;
  const size_t n = vertices.size();
  for (size_t i = 0; i < n; ++i) {
    CSrVertex* v = vertices[i];
    v->m_pNext = vertices[(i + 1) % n];
    // Adding n before subtracting keeps the unsigned index from wrapping: with n = 4 and i = 0 the
    // previous index is 3. A single vertex becomes its own neighbour on both sides.
    v->m_pPrev = vertices[(i + n - 1) % n];
    v->m_pRegion = &region;
    // The flag is copied, so region.m_nHole must be set before linking; a later change does not
    // reach the vertices.
    v->m_nHole = region.m_nHole;
  }
  region.m_pFirst = vertices.front();
}

void CreateVertexRing(const std::vector<cv::Point>& contour, CSrRegion& region, std::map<long long, CSrVertex*>& map,
                      int width) {
  CSrVertexList ring;
  ring.reserve(contour.size());
  for (const cv::Point& p : contour) {
    auto* v = new CSrVertex;
    v->m_pt = p;
    ring.push_back(v);
    // With width 400, pixel (57, 130) gets key 130 * 400 + 57 = 52057. Where a contour passes a
    // pixel twice, both vertices are in the ring but lookups find only the first.
    map.emplace(static_cast<long long>(p.y) * width + p.x, v);  // the first vertex at a pixel wins
  }
  LinkVertexRing(ring, region);
}

// ----- Polygon corners -----

void ThinContour(const std::vector<cv::Point>& contour, double length, std::vector<cv::Point>& thinned) {
  thinned.clear();
  const size_t n = contour.size();
  if (n == 0) return;
  thinned.push_back(contour[0]);
  cv::Point last = contour[0];
  for (size_t i = 1; i < n; ++i) {
    const cv::Point p = contour[i];
    const cv::Point2d d = toD(p - last);
    // Distance is measured from the last kept point, while the turn below uses the direct contour
    // neighbours, kept or not.
    bool keep = norm2(d) > length;
    if (!keep) {
      const cv::Point q = contour[i - 1];
      const cv::Point r = contour[(i + 1) % n];
      // Sine of the angle from the previous to the next neighbour. It is negative at a concave
      // corner when the outline runs counterclockwise on screen: neighbours at (-3, 0) and (0, 3)
      // give -9 / 9 = -1. A straight run gives 0, and a repeated point gives not-a-number; neither
      // counts as concave.
      const double turn = (static_cast<double>(r.y - p.y) * (q.x - p.x) - static_cast<double>(q.y - p.y) * (r.x - p.x)) /
                          (norm2(toD(r - p)) * norm2(toD(q - p)));
      keep = turn < 0.0;
    }
    if (keep) {
      thinned.push_back(p);
      last = p;
    }
  }
}

namespace {

// One arm walk of a corner: the mean direction of the corners within the
// angle of the first arm, as long as the longest of them.
void walkArm(const CSrVertexList& corners, size_t k, int step, double cosLimit, int maxErrors, cv::Point2d& sum,
             double& longest) {
  const long long n = static_cast<long long>(corners.size());
  const cv::Point2d v = toD(corners[k]->m_pt);
  // The first arm is kept aside because sum and longest change during the walk. Comparing with it,
  // not with the running sum, stops the arm from drifting round a curve.
  const cv::Point2d first = sum;
  const double firstLength = longest;
  int errors = 0;
  // The direct neighbour is already in sum, so the walk starts one corner further on.
  long long j = static_cast<long long>(k) + 2 * step;
  for (long long s = 0; s < n; ++s, j += step) {
    // The double modulo also handles negative positions: k = 0, step = -1 and n = 5 start at j =
    // -2, which is corner 3.
    const cv::Point2d d = toD(corners[static_cast<size_t>(((j % n) + n) % n)]->m_pt) - v;
    const double len = norm2(d);
    const double c = d.dot(first) / (firstLength * len);
    if (c >= cosLimit) {  // false for a value that is not a number
      sum += d;
      // Only consecutive misses count towards maxErrors.
      errors = 0;
      longest = std::max(longest, len);
    } else {
      ++errors;
    }
    if (errors >= maxErrors) break;
  }
}

}  // namespace

void CalcVertexFeature(const std::vector<cv::Point>& polygon, const std::map<long long, CSrVertex*>& map, int width,
                       double vectorAngleDeg, int maxErrorVertexCount) {
  CSrVertexList corners;
  if (width >= 1) {
    for (const cv::Point& p : polygon) {
      // The key must be formed with the same width as in CreateVertexRing. Polygon points without
      // a vertex are skipped, so the corners on either side become neighbours.
      const auto it = map.find(static_cast<long long>(p.y) * width + p.x);
      if (it == map.end()) continue;
      it->second->m_nPolygon = 1;
      corners.push_back(it->second);
    }
  }
  const size_t n = corners.size();
  const double cosLimit = std::cos(vectorAngleDeg * CV_PI / 180.0);
  for (size_t k = 0; k < n; ++k) {
    CSrVertex& v = *corners[k];
    const cv::Point2d here = toD(v.m_pt);
    cv::Point2d sp = toD(corners[(k + n - 1) % n]->m_pt) - here;
    cv::Point2d sn = toD(corners[(k + 1) % n]->m_pt) - here;
    double mp = norm2(sp);
    double mn = norm2(sn);
    walkArm(corners, k, -1, cosLimit, maxErrorVertexCount, sp, mp);
    walkArm(corners, k, +1, cosLimit, maxErrorVertexCount, sn, mn);
    // Gives the summed direction the length of the longest corner. Arms (10, 0) and (20, 2) within
    // 10 degrees sum to (30, 2), rescaled to about 20.1. A zero arm divides 0 by 0, and the
    // not-a-number spreads to the sine and cosine.
    const cv::Point2d P = sp * (mp / norm2(sp));
    const cv::Point2d N = sn * (mn / norm2(sn));
    const double lp = norm2(P);
    const double ln = norm2(N);
    // The bisector divides the base in the ratio of the arm lengths. For P = (3, 0) and N = (0, 6)
    // this is (1, 1) * 18 / 9 = (2, 2), which lies on the line joining the tips.
    const cv::Point2d B = (P * (1.0 / lp) + N * (1.0 / ln)) * (lp * ln / (lp + ln));
    v.m_vPrev = P;
    v.m_vNext = N;
    v.m_vBisector = B;
    v.m_dDepth = norm2(B);
    v.m_dCross = P.x * N.y - P.y * N.x;
    v.m_dDot = P.dot(N);
    v.m_dSin = v.m_dCross / (mp * mn);
    v.m_dCos = v.m_dDot / (mp * mn);
    v.m_dArea = std::fabs(v.m_dCross) / 2.0;
    v.m_dBase = norm2(P - N);
    if (v.m_dBase > 0.0) v.m_dHeight = 2.0 * v.m_dArea / v.m_dBase;
  }
}

// ----- Line tests -----

double CalcRegionRate(const cv::Mat& mask, cv::Point p, cv::Point q) {
  return CalcRegionRate(mask, cv::Point(0, 0), mask.size(), p, q);
}

double CalcRegionRate(const cv::Mat& mask, cv::Point origin, cv::Size imageSize, cv::Point p, cv::Point q) {
  const double dist = norm2(toD(p - q));
  // Rounds half up: a distance of 5 gives radius 3. Only coinciding points give 0.
  const int radius = static_cast<int>(dist * 0.5 + 0.5);
  if (radius <= 0) return 0.0;
  const cv::Point centre((p.x + q.x) / 2, (p.y + q.y) / 2);
  // The disc drawn into its own bounding box (clipped to the image) gives the
  // same pixels as drawn into a full-size canvas.
  const cv::Rect box = cv::Rect(centre.x - radius - 1, centre.y - radius - 1, 2 * radius + 3, 2 * radius + 3) &
                       cv::Rect(cv::Point(0, 0), imageSize);
  if (box.empty()) return 0.0;
  cv::Mat disc(box.size(), CV_8UC1, cv::Scalar(0));
  cv::circle(disc, centre - box.tl(), radius, cv::Scalar(255), cv::FILLED, cv::LINE_8);
  // The denominator is the disc inside the image. Pixels beyond the image edge do not lower the
  // rate, but pixels inside the image and outside the mask do.
  const int n = cv::countNonZero(disc);
  if (n == 0) return 0.0;
  const cv::Rect overlap = box & cv::Rect(origin, mask.size());
  if (overlap.empty()) return 0.0;
  cv::Mat both;
  // Disc and mask have different origins, so the shared rectangle is shifted separately into each.
  cv::bitwise_and(disc(overlap - box.tl()), mask(overlap - origin), both);
  return static_cast<double>(cv::countNonZero(both)) / n;
}

bool IsCrossLine(cv::Point a, cv::Point b, cv::Point e, cv::Point f) {
  if (a == e || a == f || b == e || b == f) return false;
  // Coordinate differences can need 33 bits, so their products may exceed 64 bits.
  __extension__ typedef __int128 int128;
  auto cross = [](cv::Point o, cv::Point u, cv::Point w) {
    const long long ux = static_cast<long long>(u.x) - o.x, uy = static_cast<long long>(u.y) - o.y;
    const long long wx = static_cast<long long>(w.x) - o.x, wy = static_cast<long long>(w.y) - o.y;
    return static_cast<int128>(ux) * wy - static_cast<int128>(uy) * wx;
  };
  // Zero, a point on the line, belongs to neither side, so a touching end is not ruled out.
  auto sameSide = [](int128 s1, int128 s2) { return (s1 > 0 && s2 > 0) || (s1 < 0 && s2 < 0); };
  if (sameSide(cross(a, b, e), cross(a, b, f))) return false;
  // Both directions are needed: for (0,0)-(10,0) and (20,5)-(20,-5) the first test sees e and f on
  // opposite sides, and only this one finds a and b together on one side.
  if (sameSide(cross(e, f, a), cross(e, f, b))) return false;
  return true;
}
