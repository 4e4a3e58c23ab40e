/*
 * Renders a synthetic chessboard photograph together with the pixel positions of its inner
 * corners. BoardToImage gives the homography; DrawChessboard inverts it and asks, for sample
 * points in each pixel, which part of the board they hit. RenderChessboard uses both directions:
 * corners go forward from board to image, pixels go back from image to board. With a distorting
 * lens it draws the ideal picture on a larger canvas and resamples it, while DistortPoint moves
 * the corners by the same lens model, so picture and corners agree. Nothing is kept between calls.
 */
#include "testsupport/chessboard_render.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace mv {
namespace {

constexpr int kSamples = 4;  // per axis

// Maps a point through a homography. The division by w produces the perspective; leaving it out
// would be right just for affine maps, where w is 1.
cv::Point2d apply(const cv::Matx33d& h, double x, double y) {
  const double w = h(2, 0) * x + h(2, 1) * y + h(2, 2);
  return {(h(0, 0) * x + h(0, 1) * y + h(0, 2)) / w, (h(1, 0) * x + h(1, 1) * y + h(1, 2)) / w};
}

// 0 outside the paper, 1 on a light square or the margin, 2 on a dark square.
int boardColourAt(const ChessboardSpec& spec, const cv::Point2d& b) {
  // With the default 9 x 6 spec the paper spans -0.6 to 10.6 across and -0.6 to 7.6 down. Point
  // (3.5, 2.2) falls in column 3, row 2; the sum 5 is odd, so it is light.
  const double m = spec.marginSquares;
  const int squaresX = spec.cols + 1;
  const int squaresY = spec.rows + 1;
  if (b.x < -m || b.y < -m || b.x >= squaresX + m || b.y >= squaresY + m) return 0;
  if (b.x < 0 || b.y < 0 || b.x >= squaresX || b.y >= squaresY) return 1;
  const int c = static_cast<int>(std::floor(b.x));
  const int r = static_cast<int>(std::floor(b.y));
  return (r + c) % 2 == 0 ? 2 : 1;
}

}  // namespace

cv::Matx33d BoardToImage(const ChessboardSpec& spec, const cv::Point2f& topLeft, const cv::Point2f& topRight,
                         const cv::Point2f& bottomRight, const cv::Point2f& bottomLeft) {
  const float w = static_cast<float>(spec.cols + 1);
  const float h = static_cast<float>(spec.rows + 1);
  const cv::Point2f board[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  const cv::Point2f image[4] = {topLeft, topRight, bottomRight, bottomLeft};
  cv::Matx33d m;
  // Four point pairs fix the eight free values of a homography. No three of the image points may
  // lie on one line, or there is no usable solution.
  cv::getPerspectiveTransform(board, image).convertTo(m, CV_64F);
  return m;
}

void DrawChessboard(cv::Mat& image, const ChessboardSpec& spec, const cv::Matx33d& boardToImage) {
  // The rows are accessed as Vec3b below, so another pixel type would be misread.
  CV_Assert(image.type() == CV_8UC3);
  const cv::Matx33d toBoard = boardToImage.inv();
  // Only the pixels inside the paper's bounding box are visited.
  const double m = spec.marginSquares;
  const double bw = spec.cols + 1 + m;
  const double bh = spec.rows + 1 + m;
  std::vector<cv::Point2f> paper;
  for (const cv::Point2d p : {cv::Point2d(-m, -m), cv::Point2d(bw, -m), cv::Point2d(bw, bh), cv::Point2d(-m, bh)}) {
    const cv::Point2d q = apply(boardToImage, p.x, p.y);
    paper.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y));
  }
  // The two extra columns and rows take in edge pixels that the paper covers in part. Clipping to
  // the image keeps row access in range, and a board wholly outside leaves an empty box and no
  // work.
  const cv::Rect box = (cv::boundingRect(paper) + cv::Size(2, 2)) & cv::Rect(0, 0, image.cols, image.rows);
  for (int y = box.y; y < box.y + box.height; ++y) {
    auto* row = image.ptr<cv::Vec3b>(y);
    for (int x = box.x; x < box.x + box.width; ++x) {
      int counts[3] = {0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit at the centres of a 4 x 4 grid over the pixel's area: for pixel x at x -
          // 0.375, x - 0.125, x + 0.125 and x + 0.375.
          const cv::Point2d b = apply(toBoard, x - 0.5 + (sx + 0.5) / kSamples, y - 0.5 + (sy + 0.5) / kSamples);
          ++counts[boardColourAt(spec, b)];
        }
      }
      if (counts[0] == kSamples * kSamples) continue;
      // Samples off the paper contribute the pixel's present colour, which blends the paper's edge
      // into the background. With the default colours, 12 light and 4 dark samples give (12 * 225
      // + 4 * 30) / 16 = 176.25, stored as 176.
      cv::Vec3d sum = cv::Vec3d(row[x]) * counts[0] + cv::Vec3d(spec.light) * counts[1] + cv::Vec3d(spec.dark) * counts[2];
      sum /= kSamples * kSamples;
      row[x] = cv::Vec3b(cv::saturate_cast<uchar>(sum[0]), cv::saturate_cast<uchar>(sum[1]),
                         cv::saturate_cast<uchar>(sum[2]));
    }
  }
}

// Normalises the point by K, applies the distortion polynomial and scales back. With fx 800, cx
// 330 and k1 -0.25 alone, a point at x = 730 on the centre row has x = 0.5, r2 = 0.25 and radial =
// 0.9375, and lands at 705.
cv::Point2f DistortPoint(const cv::Point2f& ideal, const ChessboardLens& lens) {
  if (lens.D.empty()) return ideal;
  const double fx = lens.K(0, 0), fy = lens.K(1, 1), cx = lens.K(0, 2), cy = lens.K(1, 2);
  const double x = (ideal.x - cx) / fx;
  const double y = (ideal.y - cy) / fy;
  // Coefficients missing from a short D count as zero. Index 4 is k3, which is why it multiplies
  // the sixth power of the radius.
  auto d = [&](size_t i) { return i < lens.D.size() ? lens.D[i] : 0.0; };
  const double r2 = x * x + y * y;
  const double radial = 1 + d(0) * r2 + d(1) * r2 * r2 + d(4) * r2 * r2 * r2;
  const double xd = x * radial + 2 * d(2) * x * y + d(3) * (r2 + 2 * x * x);
  const double yd = y * radial + d(2) * (r2 + 2 * y * y) + 2 * d(3) * x * y;
  return {static_cast<float>(fx * xd + cx), static_cast<float>(fy * yd + cy)};
}

RenderedChessboard RenderChessboard(const ChessboardSpec& spec, cv::Size size, const cv::Matx33d& boardToImage,
                                    const ChessboardLens& lens, cv::Vec3b background) {
  RenderedChessboard out;
  std::vector<cv::Point2f> ideal;
  for (int i = 0; i < spec.rows; ++i) {
    for (int j = 0; j < spec.cols; ++j) {
      const cv::Point2d p = apply(boardToImage, j + 1, i + 1);
      ideal.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    }
  }
  if (lens.D.empty()) {
    out.image = cv::Mat(size, CV_8UC3, cv::Scalar(background[0], background[1], background[2]));
    DrawChessboard(out.image, spec, boardToImage);
    out.corners = ideal;
    return out;
  }

  // The ideal image on a canvas with a margin (a bent image shows more than
  // the ideal frame), then each output pixel fetched from where the lens
  // takes it from.
  const int pad = std::max(size.width, size.height) / 2;
  cv::Mat canvas(size.height + 2 * pad, size.width + 2 * pad, CV_8UC3,
                 cv::Scalar(background[0], background[1], background[2]));
  // Applied after boardToImage, this moves the whole picture by pad pixels. For 640 x 480, pad is
  // 320 and the canvas 1280 x 1120.
  const cv::Matx33d shift(1, 0, pad, 0, 1, pad, 0, 0, 1);
  DrawChessboard(canvas, spec, shift * boardToImage);

  std::vector<cv::Point2f> pixels;
  pixels.reserve(static_cast<size_t>(size.area()));
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) pixels.emplace_back(static_cast<float>(x), static_cast<float>(y));
  }
  std::vector<cv::Point2f> undistorted;
  // Passing K again as the last argument returns pixel coordinates instead of normalised ones.
  // This is the inverse of DistortPoint: it tells which ideal point each output pixel shows.
  cv::undistortPoints(pixels, undistorted, cv::Mat(lens.K), cv::Mat(lens.D), cv::noArray(), cv::Mat(lens.K));
  cv::Mat mapX(size, CV_32F), mapY(size, CV_32F);
  for (int y = 0, k = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x, ++k) {
      // The canvas is shifted by pad, so the lookup must be shifted equally.
      mapX.at<float>(y, x) = undistorted[k].x + pad;
      mapY.at<float>(y, x) = undistorted[k].y + pad;
    }
  }
  cv::remap(canvas, out.image, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
            cv::Scalar(background[0], background[1], background[2]));
  for (const cv::Point2f& p : ideal) out.corners.push_back(DistortPoint(p, lens));
  return out;
}

}  // namespace mv
