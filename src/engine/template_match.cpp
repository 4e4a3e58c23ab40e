/*
 * Searches for the rotation and position at which a template correlates best with a rectangle of a
 * search image. Each step resamples the rectangle, turned about its centre, into a corner of a
 * shared canvas and slides the smoothed upright template over it. Only the winning step's index,
 * location and region size outlive the loop. The returned transform is rebuilt from those three
 * with the same mapping that the warp used, so a change to one must be made to the other.
 */
#include "engine/template_match.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

cv::Mat MatchTemplateRotated(const tagSHAPE_MATCH_PARAMS& params, const cv::Mat& search, const cv::Mat& templ, int x,
                             int y, int w, int h) {
  if (search.empty() || templ.empty() || search.type() != CV_8UC1 || templ.type() != CV_8UC1) return {};
  // Corners, centre and result all refer to the clipped rectangle, hence the write-back: x = -10,
  // w = 50 becomes x = 0, w = 40.
  const cv::Rect rect = cv::Rect(x, y, w, h) & cv::Rect(0, 0, search.cols, search.rows);
  if (rect.empty()) return {};
  x = rect.x;
  y = rect.y;
  w = rect.width;
  h = rect.height;

  // One canvas for every step, large enough for the whole search image
  // turned any way; each step clears and fills only its own part.
  const int side = static_cast<int>(std::sqrt(static_cast<double>(search.cols) * search.cols +
                                              static_cast<double>(search.rows) * search.rows));
  cv::Mat canvas = cv::Mat::zeros(side, side, CV_8UC1);
  cv::Mat smoothed;
  cv::GaussianBlur(templ, smoothed, cv::Size(3, 3), 0);
  const cv::Mat source = search(rect);
  const float halfW = static_cast<float>(w) * 0.5f;
  const float halfH = static_cast<float>(h) * 0.5f;

  // Starting at 0 means a zero or negative correlation never wins, and the strict comparison below
  // keeps the earliest of equal steps.
  double best = 0.0;
  int bestStep = -1;
  cv::Point bestLoc;
  cv::Size bestRegion;
  // With zero or negative divisions the loop does not run, so the division is never reached and
  // the result is empty.
  for (int i = 0; i < params.angleDivisions; ++i) {
    const double theta = i * 360.0 / params.angleDivisions * CV_PI / 180.0;
    const double c = std::cos(theta), s = std::sin(theta);
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    const cv::Point corners[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    // The corners are turned about the image origin, not the rectangle's centre; only the extents
    // are used, and these don't depend on the pivot. A 40 x 20 rectangle turned by 90 degrees
    // needs about 40 x 60 with the margin.
    for (int k = 0; k < 4; ++k) {
      const int rx = static_cast<int>(corners[k].x * c - corners[k].y * s);
      const int ry = static_cast<int>(corners[k].x * s + corners[k].y * c);
      if (k == 0 || rx < minX) minX = rx;
      if (k == 0 || rx > maxX) maxX = rx;
      if (k == 0 || ry < minY) minY = ry;
      if (k == 0 || ry > maxY) maxY = ry;
    }
    const int bw = maxX - minX + 20;  // the turned rectangle with a margin of 10 pixels
    const int bh = maxY - minY + 20;
    // matchTemplate needs an image at least as large as the template, but clipping to the canvas
    // can undercut that again, hence the check below.
    const cv::Rect regionRect = cv::Rect(0, 0, std::max(templ.cols, bw), std::max(templ.rows, bh)) &
                                cv::Rect(0, 0, canvas.cols, canvas.rows);
    if (regionRect.width < templ.cols || regionRect.height < templ.rows) continue;  // no room for the template
    cv::Mat region = canvas(regionRect);
    region.setTo(cv::Scalar(0));
    // The canvas pixel at offset (u, v) from the region's centre shows the
    // search image at (x + w/2 + u cos - v sin, y + h/2 + u sin + v cos).
    const double cx = (regionRect.width - 1) * 0.5, cy = (regionRect.height - 1) * 0.5;
    // The last column sends the region's centre (cx, cy) to (halfW, halfH). There is no x or y in
    // it because `source` is a view that starts at the rectangle's corner.
    const cv::Matx23d toSource(c, -s, halfW - c * cx + s * cy, s, c, halfH - s * cx - c * cy);
    // The matrix already leads from canvas to source; without WARP_INVERSE_MAP OpenCV would invert
    // it first.
    cv::warpAffine(source, region, toSource, region.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    cv::Mat score;
    cv::matchTemplate(region, smoothed, score, cv::TM_CCOEFF_NORMED);
    double maxVal = 0.0;
    cv::Point maxLoc;
    cv::minMaxLoc(score, nullptr, &maxVal, nullptr, &maxLoc);
    if (maxVal > best) {
      best = maxVal;
      bestStep = i;
      bestLoc = maxLoc;
      // The region's size differs from step to step, and bestLoc can only be related to the centre
      // of its own region.
      bestRegion = regionRect.size();
    }
  }
  if (bestStep < 0 || !(best > params.threshold)) return {};

  const float theta = static_cast<float>(bestStep * 360.0 / params.angleDivisions * CV_PI / 180.0);
  const float c = std::cos(theta), s = std::sin(theta);
  const float cx = (bestRegion.width - 1) * 0.5f, cy = (bestRegion.height - 1) * 0.5f;
  const cv::Point2f from[3] = {{0.0f, 0.0f},
                               {static_cast<float>(templ.cols), 0.0f},
                               {static_cast<float>(templ.cols), static_cast<float>(templ.rows)}};
  cv::Point2f to[3];
  for (int k = 0; k < 3; ++k) {
    const float qx = from[k].x + bestLoc.x - cx;
    const float qy = from[k].y + bestLoc.y - cy;
    // The same turn as toSource, plus x and y to get from the rectangle back to the whole search
    // image.
    to[k] = {qx * c - qy * s + x + halfW, qx * s + qy * c + y + halfH};
  }
  cv::Mat transform;
  cv::getAffineTransform(from, to).convertTo(transform, CV_32F);
  return transform;
}
