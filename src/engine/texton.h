#pragma once
// A small filter bank over a region's brightness channel: Gaussian
// smoothing at three scales, oriented first-derivative-of-Gaussian kernels at
// three sizes and five angles, and the Laplacian of the three smoothings.
// Each response is the sum of the 8-bit filter output.

#include <opencv2/core.hpp>

#include <array>

class CTexton {
 public:
  // Number of responses (filters 0 .. 8).
  static constexpr int kResponseCount = 9;
  // Kernel sizes 3, 5, 7 and angles 225°, 270°, 315°, 0°, 45°, in that order.
  static constexpr int kKernelSizeCount = 3;
  static constexpr int kKernelAngleCount = 5;

  CTexton() = default;
  virtual ~CTexton() = default;

  // Response of filter `filter` (0..8) on `source` (8-bit, one channel),
  // using `work` for the filter output (reallocated as needed):
  //  0..2  sum of the Gaussian smoothing with sigma 1, 2, 4;
  //  3..5  mean over the five angles of the sum of the oriented 3x3, 5x5,
  //        7x7 kernel's response (negative responses clip to 0);
  //  6..8  sum of |Laplacian (aperture 3)| of the Gaussian smoothing with
  //        sigma 1, 2, 4, clipped to 0..255.
  // Any other number gives 0.0.
  double CalcResponse(const cv::Mat& source, cv::Mat& work, int filter) const;
  // All nine responses, the values CalcResponse gives for 0 .. 8; each
  // smoothing is made once for its own response and its Laplacian's.
  std::array<double, kResponseCount> CalcResponses(const cv::Mat& source, cv::Mat& work) const;

  // The oriented kernel of size index 0..2 (3, 5, 7) and angle index 0..4
  // (225°, 270°, 315°, 0°, 45°): k(x, y) = (x cos a + y sin a) *
  // exp(-(x² + y²) / 2) / (pi * sqrt 2), x to the right, y downward, as
  // 32-bit floats. Built once.
  static const cv::Mat& OrientedKernel(int sizeIndex, int angleIndex);
};
