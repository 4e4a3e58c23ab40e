/*
 * Measures and paints a bread outline: the box follows PolygonRegion's pixel-centre rule, while
 * the mask uses OpenCV's polygon fill, which also paints the border.
 */
#include "model/point_arr.h"

#include "model/polygon_region.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

void CPointArr::Clear() {
  m_points.clear();
  m_holes.clear();
}

void CPointArr::GetBoundingRect(cv::Rect& rect) {
  rect = cv::Rect();
  if (m_points.size() < 3) return;
  const cv::Point first = m_points.front();
  // first is a copy, so moving the front point cannot disturb the second test. A repeated call
  // moves nothing, because the front point then differs from the rest.
  if (std::all_of(m_points.begin(), m_points.end(), [&](const cv::Point& p) { return p.x == first.x; })) {
    m_points.front().x += 1;
  }
  if (std::all_of(m_points.begin(), m_points.end(), [&](const cv::Point& p) { return p.y == first.y; })) {
    m_points.front().y += 1;
  }
  rect = mv::PolygonRegion(m_points).boundingBox();
}

void CPointArr::DrawMask(cv::Mat& image, bool cutHoles) const {
  if (image.empty()) return;
  image.setTo(cv::Scalar::all(0));
  if (!m_points.empty()) {
    const cv::Point* pts = m_points.data();
    const int count = static_cast<int>(m_points.size());
    cv::fillPoly(image, &pts, &count, 1, cv::Scalar::all(255), cv::LINE_8, 0);
  }
  if (!cutHoles) return;
  // One call per hole: fillPoly fills by parity, so overlapping holes passed together would keep
  // their overlap at 255.
  for (const KRPoints& hole : m_holes) {
    if (hole.empty()) continue;
    const cv::Point* pts = hole.data();
    const int count = static_cast<int>(hole.size());
    cv::fillPoly(image, &pts, &count, 1, cv::Scalar::all(0), cv::LINE_8, 0);
  }
}
