/*
 * Checks the matcher against copies of a template placed at known angles and positions.
 * placement() builds the true transform, warpAffine draws the copy with it, and the bounding box
 * of the copy becomes the search rectangle. The two apply() overloads then carry the same template
 * points through the true and the found transform for comparison. The remaining tests cover the
 * cases that must give an empty matrix.
 */
#include "engine/template_match.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// An asymmetric shape: a long ellipse with a knob on one end, so that every
// rotation looks different.
cv::Mat shapeTemplate() {
  cv::Mat t = cv::Mat::zeros(44, 70, CV_8UC1);
  cv::ellipse(t, {32, 22}, {28, 14}, 0, 0, 360, cv::Scalar(255), cv::FILLED);
  cv::circle(t, {58, 14}, 9, cv::Scalar(255), cv::FILLED);
  return t;
}

// Template pixel coordinates -> search image: turned by phi degrees about the
// template's centre, which lands at `at`.
cv::Matx23d placement(const cv::Mat& t, double phiDeg, cv::Point2d at) {
  const double a = phiDeg * CV_PI / 180.0, c = std::cos(a), s = std::sin(a);
  const cv::Point2d tc((t.cols - 1) * 0.5, (t.rows - 1) * 0.5);
  // The translation is `at` minus the turned centre, so the centre, (34.5, 21.5) for the 70 x 44
  // template, lands exactly on `at`.
  return {c, -s, at.x - (c * tc.x - s * tc.y), s, c, at.y - (s * tc.x + c * tc.y)};
}

cv::Point2d apply(const cv::Matx23d& m, cv::Point2d p) {
  return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)};
}

// Reads 32-bit floats, so the matrix type has to be checked before this is called.
cv::Point2d apply(const cv::Mat& m, cv::Point2d p) {
  return {m.at<float>(0, 0) * p.x + m.at<float>(0, 1) * p.y + m.at<float>(0, 2),
          m.at<float>(1, 0) * p.x + m.at<float>(1, 1) * p.y + m.at<float>(1, 2)};
}

TEST(MatchTemplateRotated, FindsATurnedCopyAtEachStepWithinTwoPixels) {
  const cv::Mat t = shapeTemplate();
  tagSHAPE_MATCH_PARAMS params;
  // Steps of 10 degrees, so each angle below falls exactly on a step: 30 is step 3, 330 is step
  // 33.
  params.angleDivisions = 36;
  for (double phi : {0.0, 30.0, 90.0, 150.0, 200.0, 270.0, 330.0}) {
    SCOPED_TRACE(phi);
    cv::Mat search = cv::Mat::zeros(160, 200, CV_8UC1);
    const cv::Matx23d truth = placement(t, phi, {104.0, 77.0});
    cv::warpAffine(t, search, truth, search.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
    const cv::Rect r = cv::boundingRect(search);
    const cv::Mat m = MatchTemplateRotated(params, search, t, r.x, r.y, r.width, r.height);
    // These are ASSERTs because the element reads below need a filled 2 x 3 float matrix.
    ASSERT_FALSE(m.empty());
    ASSERT_EQ(m.type(), CV_32FC1);
    ASSERT_EQ(m.size(), cv::Size(3, 2));
    const double a = phi * CV_PI / 180.0;
    EXPECT_NEAR(m.at<float>(0, 0), std::cos(a), 1e-3);
    EXPECT_NEAR(m.at<float>(1, 0), std::sin(a), 1e-3);
    EXPECT_NEAR(m.at<float>(0, 1), -std::sin(a), 1e-3);
    // The four corner pixels and the centre: an error in the angle shows most at the corners, a
    // pure shift shows at all five.
    for (cv::Point2d p : {cv::Point2d(0, 0), cv::Point2d(69, 0), cv::Point2d(69, 43), cv::Point2d(0, 43),
                          cv::Point2d(34.5, 21.5)}) {
      const cv::Point2d want = apply(truth, p), got = apply(m, p);
      EXPECT_LE(cv::norm(want - got), 2.0) << p << " " << want << " " << got;
    }
  }
}

TEST(MatchTemplateRotated, NothingInEmptyRectanglesOrBelowTheThreshold) {
  const cv::Mat t = shapeTemplate();
  tagSHAPE_MATCH_PARAMS params;
  const cv::Mat empty = cv::Mat::zeros(160, 200, CV_8UC1);
  // A uniformly black area has no variation that could correlate with the template.
  EXPECT_TRUE(MatchTemplateRotated(params, empty, t, 40, 40, 100, 80).empty());

  cv::Mat search = cv::Mat::zeros(160, 200, CV_8UC1);
  cv::warpAffine(t, search, placement(t, 90.0, {100, 80}), search.size(), cv::INTER_NEAREST);
  const cv::Rect r = cv::boundingRect(search);
  // One step only tries the upright position, which does not fit a copy
  // turned by a quarter.
  params.angleDivisions = 1;
  EXPECT_TRUE(MatchTemplateRotated(params, search, t, r.x, r.y, r.width, r.height).empty());
  // Now the steps are 0, 90, 180 and 270 degrees, and step 1 meets the copy.
  params.angleDivisions = 4;
  EXPECT_FALSE(MatchTemplateRotated(params, search, t, r.x, r.y, r.width, r.height).empty());
  // No step is tried at all.
  params.angleDivisions = 0;
  EXPECT_TRUE(MatchTemplateRotated(params, search, t, r.x, r.y, r.width, r.height).empty());
  params.angleDivisions = 4;
  params.threshold = 1.0;  // nothing scores above 1
  EXPECT_TRUE(MatchTemplateRotated(params, search, t, r.x, r.y, r.width, r.height).empty());
}

TEST(MatchTemplateRotated, TemplateLargerThanTheCanvasIsSkipped) {
  // The canvas side is the truncated diagonal, sqrt(1800) = 42, so no region can hold the 50 x 50
  // template.
  cv::Mat search = cv::Mat::zeros(30, 30, CV_8UC1);
  cv::circle(search, {15, 15}, 10, cv::Scalar(255), cv::FILLED);
  const cv::Mat big(50, 50, CV_8UC1, cv::Scalar(255));
  tagSHAPE_MATCH_PARAMS params;
  EXPECT_TRUE(MatchTemplateRotated(params, search, big, 5, 5, 21, 21).empty());
}

}  // namespace
