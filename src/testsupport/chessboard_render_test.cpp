/*
 * Checks the renderer against OpenCV in two ways. The first test lets the chessboard finder locate
 * corners in rendered pictures, with and without a lens, and compares them with the reported ones,
 * which ties the pixels to the corner list. The second feeds the reported corners of six views to
 * a calibration and expects the lens that made them.
 */
#include "testsupport/chessboard_render.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace mv {
namespace {

const ChessboardLens kLens = {cv::Matx33d(800, 0, 330, 0, 790, 245, 0, 0, 1), {-0.25, 0.08, 0.001, -0.0005, 0.0}};

// Views of a 9 x 6 board (squares of 30 mm) seen by the lens's camera from
// different sides: H = K [r1 r2 t] with the board's squares in mm.
std::vector<cv::Matx33d> views() {
  // Each pose is a rotation vector in radians and a translation in mm. The tilts differ because
  // calibration needs views from several angles to separate focal length from distance.
  const std::vector<std::pair<cv::Vec3d, cv::Vec3d>> poses = {
      {{0.10, -0.20, 0.05}, {-140, -90, 800}}, {{-0.30, 0.15, -0.10}, {-160, -110, 700}},
      {{0.25, 0.30, 0.20}, {-100, -60, 900}},  {{-0.15, -0.35, -0.25}, {-150, -70, 750}},
      {{0.35, 0.05, 0.40}, {-120, -120, 850}}, {{-0.05, 0.40, -0.05}, {-180, -80, 800}}};
  std::vector<cv::Matx33d> out;
  for (const auto& [rvec, t] : poses) {
    cv::Matx33d r;
    cv::Rodrigues(rvec, r);
    // The board lies in the plane z = 0, so the third rotation column drops out. Multiplying the
    // first two by 30 turns board units of one square into mm, the unit of t.
    const cv::Matx33d rt(r(0, 0) * 30, r(0, 1) * 30, t[0], r(1, 0) * 30, r(1, 1) * 30, t[1], r(2, 0) * 30,
                         r(2, 1) * 30, t[2]);
    out.push_back(kLens.K * rt);
  }
  return out;
}

TEST(ChessboardRender, TheFinderSeesTheCornersWhereTheyAreSaidToBe) {
  ChessboardSpec spec;
  for (const ChessboardLens& lens : {ChessboardLens{}, kLens}) {
    const RenderedChessboard board = RenderChessboard(spec, cv::Size(640, 480), views()[0], lens);
    std::vector<cv::Point2f> found;
    ASSERT_TRUE(cv::findChessboardCorners(board.image, cv::Size(9, 6), found, cv::CALIB_CB_ADAPTIVE_THRESH));
    cv::Mat grey;
    cv::cvtColor(board.image, grey, cv::COLOR_BGR2GRAY);
    // The finder's corners are refined to subpixel accuracy before they are held to the
    // quarter-pixel limit.
    cv::cornerSubPix(grey, found, cv::Size(5, 5), cv::Size(-1, -1),
                     cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01));
    ASSERT_EQ(found.size(), board.corners.size());
    double worst = 0;
    for (size_t i = 0; i < found.size(); ++i) worst = std::max(worst, double(cv::norm(found[i] - board.corners[i])));
    EXPECT_LT(worst, 0.25) << (lens.D.empty() ? "ideal lens" : "bent lens");
  }
  // The first square is dark, the paper light.
  const RenderedChessboard upright =
      RenderChessboard(spec, cv::Size(640, 480), BoardToImage(spec, {100, 100}, {500, 100}, {500, 380}, {100, 380}));
  // Squares are 40 pixels wide and high here. Row 120, column 120 is board point (0.5, 0.5), dark;
  // column 170 is (1.75, 0.5), light; row 95 lies 0.125 squares above the board, in the margin.
  EXPECT_LT(upright.image.at<cv::Vec3b>(120, 120)[0], 60);
  EXPECT_GT(upright.image.at<cv::Vec3b>(120, 170)[0], 200);
  EXPECT_GT(upright.image.at<cv::Vec3b>(95, 300)[0], 200) << "margin";
}

TEST(ChessboardRender, ALensCalibrationOnRenderedViewsFindsTheLens) {
  ChessboardSpec spec;
  std::vector<std::vector<cv::Point3f>> object;
  std::vector<std::vector<cv::Point2f>> image;
  for (const cv::Matx33d& h : views()) {
    const RenderedChessboard board = RenderChessboard(spec, cv::Size(640, 480), h, kLens);
    std::vector<cv::Point3f> o;
    // Object points are in squares, in the same row-by-row order as board.corners. The unit scales
    // the translations found, not the camera matrix or the distortion.
    for (int i = 0; i < 54; ++i) o.emplace_back(float(i % 9), float(i / 9), 0.0f);
    object.push_back(o);
    image.push_back(board.corners);
  }
  cv::Mat k, d;
  cv::calibrateCamera(object, image, cv::Size(640, 480), k, d, cv::noArray(), cv::noArray());
  EXPECT_NEAR(k.at<double>(0, 0), 800, 8);
  EXPECT_NEAR(k.at<double>(1, 1), 790, 8);
  EXPECT_NEAR(k.at<double>(0, 2), 330, 4);
  EXPECT_NEAR(k.at<double>(1, 2), 245, 4);
  EXPECT_NEAR(d.at<double>(0), -0.25, 0.02);
}

}  // namespace
}  // namespace mv
