#pragma once
// Chessboards for tests, benchmarks and the simulated camera (not part of
// the product): a printed calibration board seen through a homography and,
// when asked, through a lens with radial and tangential distortion, with the
// true positions of its inner corners.
//
// Board coordinates are in squares: the board's outer corner at (0, 0), the
// square in row r and column c spanning (c, r) to (c + 1, r + 1). A board of
// cols x rows inner corners has (cols + 1) x (rows + 1) squares; inner corner
// (i, j) (row i, column j) lies at (j + 1, i + 1). The square at (0, 0) is
// dark. A light paper margin of marginSquares surrounds the squares.

#include <opencv2/core.hpp>

#include <vector>

namespace mv {

struct ChessboardSpec {
  int cols = 9;  // inner corners per row
  int rows = 6;  // inner corners per column
  cv::Vec3b dark{30, 30, 30};
  cv::Vec3b light{225, 225, 225};
  double marginSquares = 0.6;
};

// A lens model: OpenCV's camera matrix and distortion coefficients
// (k1, k2, p1, p2, k3). An empty distortion means an ideal lens.
struct ChessboardLens {
  cv::Matx33d K = cv::Matx33d::eye();
  std::vector<double> D;
};

struct RenderedChessboard {
  cv::Mat image;  // 8-bit BGR
  // The inner corners where they appear in the image, in the order of
  // OpenCV's chessboard finder for an upright board: row by row, cols corners
  // a row.
  std::vector<cv::Point2f> corners;
};

// The homography from board coordinates to image pixels that puts the
// board's four outer corners (of the squares, without the margin) at the
// given points: top-left, top-right, bottom-right, bottom-left.
cv::Matx33d BoardToImage(const ChessboardSpec& spec, const cv::Point2f& topLeft, const cv::Point2f& topRight,
                         const cv::Point2f& bottomRight, const cv::Point2f& bottomLeft);

// Draws the board (squares and margin) into image through the homography,
// each pixel the average of 4 x 4 samples; pixels the board does not cover
// keep their value. Image coordinates follow OpenCV: pixel (x, y) is centred
// on the point (x, y).
void DrawChessboard(cv::Mat& image, const ChessboardSpec& spec, const cv::Matx33d& boardToImage);

// A board on a plain background of the given size. With a lens, the
// homography gives the ideal (undistorted) image and the lens bends it.
RenderedChessboard RenderChessboard(const ChessboardSpec& spec, cv::Size size, const cv::Matx33d& boardToImage,
                                    const ChessboardLens& lens = {}, cv::Vec3b background = {120, 130, 125});

// Where an ideal image point lands through the lens.
cv::Point2f DistortPoint(const cv::Point2f& ideal, const ChessboardLens& lens);

}  // namespace mv
