#include "engine/shape_match_region.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// A bread shape: a long ellipse with a knob on one end (full-size pixels).
cv::Mat breadTemplate() {
  cv::Mat t = cv::Mat::zeros(180, 280, CV_8UC1);
  cv::ellipse(t, {128, 90}, {112, 56}, 0, 0, 360, cv::Scalar(255), cv::FILLED);
  cv::circle(t, {232, 56}, 36, cv::Scalar(255), cv::FILLED);
  return t;
}

cv::Matx23d placement(const cv::Mat& t, double phiDeg, cv::Point2d at) {
  const double a = phiDeg * CV_PI / 180.0, c = std::cos(a), s = std::sin(a);
  const cv::Point2d tc((t.cols - 1) * 0.5, (t.rows - 1) * 0.5);
  return {c, -s, at.x - (c * tc.x - s * tc.y), s, c, at.y - (s * tc.x + c * tc.y)};
}

struct Scene {
  cv::Mat image;
  cv::Mat mask;
  std::vector<cv::Mat> breads;
};

// Breads of the template's shape, turned and placed, in brown on a pale
// tray; the mask is their union.
Scene scene(const std::vector<std::pair<double, cv::Point2d>>& placements, cv::Size size = {900, 600}) {
  Scene s;
  s.image = cv::Mat(size, CV_8UC3, cv::Scalar(215, 222, 226));
  s.mask = cv::Mat::zeros(size, CV_8UC1);
  const cv::Mat t = breadTemplate();
  for (const auto& [phi, at] : placements) {
    cv::Mat b = cv::Mat::zeros(size, CV_8UC1);
    cv::warpAffine(t, b, placement(t, phi, at), size, cv::INTER_NEAREST);
    s.image.setTo(cv::Scalar(40, 95, 165), b);
    s.mask |= b;
    s.breads.push_back(b);
  }
  return s;
}

tagSHAPE_MATCH_PARAMS params() {
  tagSHAPE_MATCH_PARAMS p;
  p.inputResizeFactor = 0.25;
  p.templateResizeFactor = 0.25;
  p.angleDivisions = 36;
  p.threshold = 0.8;
  return p;
}

double overlap(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat i, u;
  cv::bitwise_and(a, b, i);
  cv::bitwise_or(a, b, u);
  return static_cast<double>(cv::countNonZero(i)) / std::max(1, cv::countNonZero(u));
}

TEST(FindShapeMatchRegion, TwoCopiesAreFoundByTwoCallsWithTheFirstTakenOut) {
  Scene s = scene({{30.0, {250, 260}}, {200.0, {620, 330}}});
  cv::Mat out = cv::Mat::zeros(s.mask.size(), CV_8UC1);
  cv::Mat mask = s.mask.clone();
  std::vector<cv::Mat> found;
  while (FindShapeMatchRegion(params(), s.image, breadTemplate(), mask, out)) {
    ASSERT_LT(found.size(), 3u);
    found.push_back(out.clone());
    cv::Mat outside;
    cv::bitwise_and(out, ~s.mask, outside);
    EXPECT_EQ(cv::countNonZero(outside), 0);  // the region lies within the mask
    cv::subtract(mask, out, mask);
  }
  ASSERT_EQ(found.size(), 2u);
  int matched = 0;
  for (const cv::Mat& f : found) {
    for (const cv::Mat& b : s.breads) {
      if (overlap(f, b) > 0.9) ++matched;
    }
  }
  EXPECT_EQ(matched, 2);
}

TEST(FindShapeMatchRegion, NothingFoundLeavesTheOutputAlone) {
  const cv::Mat image(600, 900, CV_8UC3, cv::Scalar(215, 222, 226));
  cv::Mat out(600, 900, CV_8UC1, cv::Scalar(7));
  // No contour at all.
  EXPECT_FALSE(FindShapeMatchRegion(params(), image, breadTemplate(), cv::Mat::zeros(600, 900, CV_8UC1), out));
  EXPECT_EQ(cv::countNonZero(out != 7), 0);
  // A blob with at most half the template's pixels is never tried.
  cv::Mat small = cv::Mat::zeros(600, 900, CV_8UC1);
  cv::circle(small, {300, 300}, 70, cv::Scalar(255), cv::FILLED);
  EXPECT_FALSE(FindShapeMatchRegion(params(), image, breadTemplate(), small, out));
  EXPECT_EQ(cv::countNonZero(out != 7), 0);
  // A blob of another shape scores too low.
  cv::Mat square = cv::Mat::zeros(600, 900, CV_8UC1);
  cv::rectangle(square, cv::Rect(300, 200, 220, 220), cv::Scalar(255), cv::FILLED);
  EXPECT_FALSE(FindShapeMatchRegion(params(), image, breadTemplate(), square, out));
  EXPECT_EQ(cv::countNonZero(out != 7), 0);
}

TEST(FindShapeMatchRegion, OnlyTheLargestPartOfTheMaskIsReturned) {
  Scene s = scene({{0.0, {400, 300}}});
  // A narrow gap across the knob end cuts the mask in two; the reduced mask
  // does not see it.
  cv::Mat mask = s.mask.clone();
  cv::line(mask, {470, 150}, {470, 450}, cv::Scalar(0), 2);
  cv::Mat out;
  ASSERT_TRUE(FindShapeMatchRegion(params(), s.image, breadTemplate(), mask, out));
  std::vector<std::vector<cv::Point>> parts;
  cv::findContours(out.clone(), parts, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_LT(cv::boundingRect(parts[0]).br().x, 471);
  cv::Mat left = mask.clone();
  left(cv::Rect(470, 0, 430, 600)).setTo(0);
  EXPECT_GT(overlap(out, left), 0.95);
}

TEST(RefineRegionGrabCut, GrowsWithinTheBandAndKeepsTheSurePart) {
  cv::Mat colour(120, 160, CV_8UC3, cv::Scalar(200, 200, 200));
  cv::circle(colour, {80, 60}, 30, cv::Scalar(30, 60, 200), cv::FILLED);
  cv::Mat area = cv::Mat::zeros(120, 160, CV_8UC1);
  cv::circle(area, {80, 60}, 28, cv::Scalar(255), cv::FILLED);
  const cv::Mat constraint(120, 160, CV_8UC1, cv::Scalar(255));
  cv::Mat result;
  RefineRegionGrabCut(colour, result, constraint, area);
  cv::Mat missing;
  cv::bitwise_and(area, ~result, missing);
  EXPECT_EQ(cv::countNonZero(missing), 0);
  cv::Mat reach;
  cv::dilate(area, reach, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}), {-1, -1}, 4);
  cv::Mat beyond;
  cv::bitwise_and(result, ~reach, beyond);
  EXPECT_EQ(cv::countNonZero(beyond), 0);
  // The disc's edge lies two pixels out: the colours take the band up to it.
  EXPECT_EQ(result.at<uchar>(60, 80 + 30), 255);
  EXPECT_EQ(result.at<uchar>(60, 80 + 33), 0);
  // In place, with the constraint cutting half of the area away.
  cv::Mat half = constraint.clone();
  half(cv::Rect(0, 0, 80, 120)).setTo(0);
  cv::Mat same = area.clone();
  RefineRegionGrabCut(colour, same, half, same);
  EXPECT_EQ(same.at<uchar>(60, 60), 0);
  EXPECT_EQ(same.at<uchar>(60, 100), 255);
}

}  // namespace
