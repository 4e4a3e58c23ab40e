#include "engine/otsu.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

// An image of the given levels, each repeated count times, in one row.
cv::Mat levels(std::initializer_list<std::pair<int, int>> runs) {
  std::vector<uchar> px;
  for (const auto& [value, count] : runs) px.insert(px.end(), static_cast<size_t>(count), static_cast<uchar>(value));
  return cv::Mat(1, static_cast<int>(px.size()), CV_8UC1, px.data()).clone();
}

TEST(Otsu, ImageThreshold) {
  EXPECT_EQ(CalcImageOtsuThreshold(cv::Mat()), -1);
  EXPECT_EQ(CalcImageOtsuThreshold(levels({{77, 50}})), 0);  // one level
  // Two levels in any proportion: every t from 40 to 199 scores the same.
  EXPECT_EQ(CalcImageOtsuThreshold(levels({{40, 10}, {200, 90}})), 40);
  EXPECT_EQ(CalcImageOtsuThreshold(levels({{40, 90}, {200, 10}})), 40);
  // 255 itself is never a candidate.
  EXPECT_EQ(CalcImageOtsuThreshold(levels({{254, 5}, {255, 5}})), 254);
  // Three clusters: the split falls between the two that are farther apart.
  EXPECT_EQ(CalcImageOtsuThreshold(levels({{10, 100}, {20, 100}, {200, 100}})), 20);
}

TEST(Otsu, HistogramThresholdIsTheCentreOfTheBestBin) {
  cv::Mat hist = cv::Mat::zeros(10, 1, CV_32F);
  hist.at<float>(0) = 5;
  EXPECT_FLOAT_EQ(CalcOtsuThreshold(hist, 0.f, 100.f), 5.f);  // one bin: bin 0
  hist.at<float>(0) = 0;
  hist.at<float>(3) = 7;
  EXPECT_FLOAT_EQ(CalcOtsuThreshold(hist, 0.f, 100.f), 5.f);  // still no split above 0
  hist.at<float>(7) = 7.9f;  // counts are truncated to 7
  // Splits 3 to 6 score the same: the smallest wins.
  EXPECT_FLOAT_EQ(CalcOtsuThreshold(hist, 0.f, 100.f), 35.f);
  EXPECT_FLOAT_EQ(CalcOtsuThreshold(cv::Mat::zeros(4, 1, CV_32F), 10.f, 50.f), 15.f);  // empty
}

TEST(Otsu, MaskedThreshold) {
  cv::Mat dst;
  // One value v > 0: threshold 0, every pixel inside the mask is set.
  const cv::Mat flat(4, 4, CV_8UC1, cv::Scalar(9));
  cv::Mat mask = cv::Mat::zeros(4, 4, CV_8UC1);
  mask(cv::Rect(0, 0, 2, 4)).setTo(255);
  ThresholdOtsuWithMask(flat, 200, dst, mask);
  EXPECT_EQ(cv::countNonZero(dst), 8);
  EXPECT_EQ(dst.at<uchar>(0, 0), 200);
  ThresholdOtsuWithMask(cv::Mat::zeros(4, 4, CV_8UC1), 200, dst, mask);
  EXPECT_EQ(cv::countNonZero(dst), 0);

  // max - min = 30 gives 30 bins of one level; the maximum falls outside
  // every bin, so only 10 and 20 are counted and the split lies above 10.
  const cv::Mat three = levels({{10, 1}, {20, 1}, {40, 100}});
  ThresholdOtsuWithMask(three, 255, dst);
  EXPECT_EQ(dst.at<uchar>(0, 0), 0);
  EXPECT_EQ(dst.at<uchar>(0, 1), 255);
  EXPECT_EQ(cv::countNonZero(dst), 101);

  // max - min = 255 gives 100 bins of 2.55 levels: 0 and 1 share bin 0, the
  // threshold is its centre 1.275, so 1 stays below it.
  const cv::Mat wide = levels({{0, 50}, {1, 50}, {255, 1}});
  ThresholdOtsuWithMask(wide, 255, dst);
  EXPECT_EQ(cv::countNonZero(dst), 1);

  // Only the pixels inside the mask count for the threshold.
  // 100 bins of 1.5 levels over 50..200; the split between 100 and 150 is
  // at bin 33, centre 100.25.
  const cv::Mat two = levels({{50, 4}, {100, 4}, {150, 4}, {200, 4}});
  cv::Mat m2 = cv::Mat::zeros(two.size(), CV_8UC1);
  m2(cv::Rect(4, 0, 8, 1)).setTo(1);  // 100 and 150 only
  ThresholdOtsuWithMask(two, 255, dst, m2);
  EXPECT_EQ(cv::countNonZero(dst), 4);  // the 150s; 200 lies outside the mask
  EXPECT_EQ(dst.at<uchar>(0, 11), 1);   // AND with the mask value

  // An empty mask and an empty image give nothing and do not throw.
  ThresholdOtsuWithMask(two, 255, dst, cv::Mat::zeros(two.size(), CV_8UC1));
  EXPECT_EQ(cv::countNonZero(dst), 0);
  ThresholdOtsuWithMask(cv::Mat(), 255, dst);
  EXPECT_TRUE(dst.empty());
}

TEST(Otsu, LocalThreshold) {
  cv::Mat dst;
  ThresholdLocalOtsu(cv::Mat(64, 96, CV_8UC1, cv::Scalar(120)), dst, 255, 0);
  EXPECT_EQ(cv::countNonZero(dst), 64 * 96);  // every window's threshold is 0
  ThresholdLocalOtsu(cv::Mat::zeros(64, 96, CV_8UC1), dst, 255, 0);
  EXPECT_EQ(cv::countNonZero(dst), 0);

  // Top half 50, bottom half 150: every 65-row window sees both levels (the
  // windows of the first row of cells reach row 32), so every cell and the
  // whole map hold 50 - offset.
  cv::Mat img(64, 64, CV_8UC1, cv::Scalar(50));
  img(cv::Rect(0, 32, 64, 32)).setTo(150);
  cv::Mat map;
  MakeLocalThresholdMap(map, 0, img);
  EXPECT_EQ(map.size(), img.size());
  EXPECT_EQ(cv::countNonZero(map != 50), 0);
  ThresholdLocalOtsu(img, dst, 255, 0);
  EXPECT_EQ(cv::countNonZero(dst), 32 * 64);
  EXPECT_EQ(dst.at<uchar>(40, 3), 255);
  ThresholdLocalOtsu(img, dst, 255, 10);  // thresholds 40: all above
  EXPECT_EQ(cv::countNonZero(dst), 64 * 64);
  ThresholdLocalOtsu(img, dst, 255, -300);  // saturated at 255: none above
  EXPECT_EQ(cv::countNonZero(dst), 0);

  // Smaller than one 32-pixel cell: no local threshold, nothing is foreground.
  ThresholdLocalOtsu(cv::Mat(20, 200, CV_8UC1, cv::Scalar(90)), dst, 255, 0);
  EXPECT_EQ(dst.size(), cv::Size(200, 20));
  EXPECT_EQ(cv::countNonZero(dst), 0);
}

}  // namespace
