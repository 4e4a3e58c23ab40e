#include "engine/texton.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace {

TEST(Texton, OrientedKernelsFollowTheirFormula) {
  // 270° points upward (rows run downward): positive top row, zero middle.
  const cv::Mat& k = CTexton::OrientedKernel(0, 1);
  ASSERT_EQ(k.type(), CV_32FC1);
  ASSERT_EQ(k.size(), cv::Size(3, 3));
  const float expected[3][3] = {
      {0.082802f, 0.136517f, 0.082802f}, {0.0f, 0.0f, 0.0f}, {-0.082802f, -0.136517f, -0.082802f}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_NEAR(k.at<float>(y, x), expected[y][x], 1e-6) << y << "," << x;
  }
  EXPECT_EQ(k.at<float>(1, 0), 0.0f);

  // Every kernel is odd: k(-x, -y) = -k(x, y), so it sums to zero; sizes
  // 3, 5, 7; 0° is zero down the middle column.
  for (int s = 0; s < CTexton::kKernelSizeCount; ++s) {
    for (int a = 0; a < CTexton::kKernelAngleCount; ++a) {
      const cv::Mat& kernel = CTexton::OrientedKernel(s, a);
      const int size = 3 + 2 * s;
      ASSERT_EQ(kernel.size(), cv::Size(size, size));
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          EXPECT_EQ(kernel.at<float>(y, x), -kernel.at<float>(size - 1 - y, size - 1 - x));
        }
      }
    }
    const cv::Mat& zeroDegrees = CTexton::OrientedKernel(s, 3);
    EXPECT_EQ(cv::countNonZero(zeroDegrees.col(zeroDegrees.cols / 2)), 0);
    EXPECT_GT(zeroDegrees.at<float>(0, zeroDegrees.cols - 1), 0.0f);
  }
}

// All nine at once are the nine one by one, on a texture and on an image
// too small for the widest smoothing.
TEST(Texton, AllResponsesAtOnceAreTheSingleOnes) {
  cv::Mat texture(61, 47, CV_8UC1);
  cv::RNG(3).fill(texture, cv::RNG::UNIFORM, 0, 256);
  const cv::Mat tiny(3, 2, CV_8UC1, cv::Scalar(140));
  const CTexton texton;
  for (const cv::Mat& image : {texture, tiny}) {
    cv::Mat work;
    const auto all = texton.CalcResponses(image, work);
    for (int f = 0; f < CTexton::kResponseCount; ++f) {
      EXPECT_EQ(all[static_cast<size_t>(f)], texton.CalcResponse(image, work, f)) << "filter " << f;
    }
  }
}

TEST(Texton, ResponsesOfFlatImages) {
  const CTexton texton;
  cv::Mat work;
  const cv::Mat black(20, 30, CV_8UC1, cv::Scalar(0));
  const cv::Mat grey(20, 30, CV_8UC1, cv::Scalar(100));
  for (int f = 0; f < CTexton::kResponseCount; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(texton.CalcResponse(black, work, f), 0.0);
    // A flat image stays flat under smoothing; its slopes and Laplacians are 0.
    EXPECT_EQ(texton.CalcResponse(grey, work, f), f < 3 ? 100.0 * 20 * 30 : 0.0);
    EXPECT_EQ(work.size(), grey.size());
    EXPECT_EQ(work.type(), CV_8UC1);
  }
  EXPECT_EQ(texton.CalcResponse(grey, work, 9), 0.0);
  EXPECT_EQ(texton.CalcResponse(grey, work, -1), 0.0);
}

TEST(Texton, EdgeRespondsToSlopesAndLaplacians) {
  // A vertical step: dark left half, bright right half.
  cv::Mat step(21, 21, CV_8UC1, cv::Scalar(0));
  step.colRange(10, 21).setTo(200);
  const CTexton texton;
  cv::Mat work;
  for (int f = 3; f < CTexton::kResponseCount; ++f) EXPECT_GT(texton.CalcResponse(step, work, f), 0.0) << f;
  // Smoothing keeps the brightness total away from the borders' reflection.
  EXPECT_NEAR(texton.CalcResponse(step, work, 0), 200.0 * 11 * 21, 200.0 * 21);
}

}  // namespace
