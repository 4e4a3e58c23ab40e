/*
 * Sums the outputs of nine filters over an 8-bit image. The oriented kernels live in one bank that
 * is built on first use and shared by all CTexton objects. CalcResponse evaluates a single filter,
 * while CalcResponses has its own copy of the smoothing and Laplacian steps and calls CalcResponse
 * for the oriented ones. Both must give equal values, so a change to those steps belongs in both.
 */
#include "engine/texton.h"

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr double kSigmas[3] = {1.0, 2.0, 4.0};

struct KernelBank {
  // Ordered by size, then angle: size index 1 with angle index 3 is entry 1 * 5 + 3 = 8.
  std::array<cv::Mat, CTexton::kKernelSizeCount * CTexton::kKernelAngleCount> kernels;

  KernelBank() {
    // Exact cosines and sines of 225°, 270°, 315°, 0°, 45°, so that the zero
    // rows and columns of the straight angles are exactly zero.
    const double h = std::numbers::sqrt2 / 2.0;
    const double cosSin[CTexton::kKernelAngleCount][2] = {{-h, -h}, {0.0, -1.0}, {h, -h}, {1.0, 0.0}, {h, h}};
    // 1 / (pi * sqrt 2), held as a 32-bit float like the kernels themselves.
    const double factor = static_cast<float>(1.0 / (std::numbers::pi * std::numbers::sqrt2));
    for (int s = 0; s < CTexton::kKernelSizeCount; ++s) {
      const int size = 3 + 2 * s;
      const int half = size / 2;
      for (int a = 0; a < CTexton::kKernelAngleCount; ++a) {
        cv::Mat k(size, size, CV_32FC1);
        for (int y = -half; y <= half; ++y) {
          for (int x = -half; x <= half; ++x) {
            // For 270° in the 3x3 kernel, the top middle cell (x = 0, y = -1) gives 1 * exp(-0.5)
            // * 0.2251 = 0.1365.
            const double v = (x * cosSin[a][0] + y * cosSin[a][1]) * std::exp(-(x * x + y * y) / 2.0) * factor;
            k.at<float>(y + half, x + half) = static_cast<float>(v);
          }
        }
        kernels[static_cast<size_t>(s * CTexton::kKernelAngleCount + a)] = k;
      }
    }
  }
};

const KernelBank& bank() {
  static const KernelBank instance;
  return instance;
}

}  // namespace

const cv::Mat& CTexton::OrientedKernel(int sizeIndex, int angleIndex) {
  // Without this check angle index 5 of size 0 would silently return the first kernel of size 1.
  CV_Assert(sizeIndex >= 0 && sizeIndex < kKernelSizeCount && angleIndex >= 0 && angleIndex < kKernelAngleCount);
  return bank().kernels[static_cast<size_t>(sizeIndex * kKernelAngleCount + angleIndex)];
}

double CTexton::CalcResponse(const cv::Mat& source, cv::Mat& work, int filter) const {
  switch (filter) {
    case 0:
    case 1:
    case 2:
      cv::GaussianBlur(source, work, cv::Size(0, 0), kSigmas[filter]);
      return cv::sum(work)[0];
    case 3:
    case 4:
    case 5: {
      const int s = filter - 3;
      double total = 0.0;
      for (int a = 0; a < kKernelAngleCount; ++a) {
        // The 8-bit output clips negative slopes to 0; as each kernel sums to zero, signed values
        // would largely cancel in the total.
        cv::filter2D(source, work, CV_8U, OrientedKernel(s, a));
        total += cv::sum(work)[0];
      }
      return total / kKernelAngleCount;
    }
    case 6:
    case 7:
    case 8: {
      cv::GaussianBlur(source, work, cv::Size(0, 0), kSigmas[filter - 6]);
      cv::Mat laplacian;
      // Signed 16 bits keep the negative values until convertScaleAbs takes their magnitude and
      // saturates it at 255.
      cv::Laplacian(work, laplacian, CV_16S, 3);
      cv::convertScaleAbs(laplacian, work);
      return cv::sum(work)[0];
    }
    default:
      return 0.0;
  }
}

std::array<double, CTexton::kResponseCount> CTexton::CalcResponses(const cv::Mat& source, cv::Mat& work) const {
  std::array<double, kResponseCount> responses{};
  cv::Mat laplacian;
  for (int s = 0; s < 3; ++s) {
    cv::GaussianBlur(source, work, cv::Size(0, 0), kSigmas[s]);
    // Must be summed before convertScaleAbs overwrites `work` with the Laplacian.
    responses[static_cast<size_t>(s)] = cv::sum(work)[0];
    cv::Laplacian(work, laplacian, CV_16S, 3);
    cv::convertScaleAbs(laplacian, work);
    responses[static_cast<size_t>(6 + s)] = cv::sum(work)[0];
  }
  for (int f = 3; f <= 5; ++f) responses[static_cast<size_t>(f)] = CalcResponse(source, work, f);
  return responses;
}
