// The settings a technician changes for the saturation variant (smoothing
// type, threshold type, saturation scaled by value), each against the same
// steps computed here straight with the image library on a small tray.

#include "engine/mask_steps.h"
#include "engine/otsu.h"
#include "engine/threshold_extraction.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>

namespace {

// 80 x 60: a pale, slightly bluish tray with a lighting gradient and a fine
// texture, two breads of different browns and a pale one.
cv::Mat SmallTray() {
  cv::Mat image(60, 80, CV_8UC3);
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) {
      const double light = 0.85 + 0.15 * x / image.cols;
      const double grain = 6.0 * std::sin(0.9 * x + 1.7 * y) + 4.0 * std::cos(2.3 * x - 0.6 * y);
      image.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(235 * light + grain),
                                            cv::saturate_cast<uchar>(228 * light + grain),
                                            cv::saturate_cast<uchar>(222 * light + grain));
    }
  }
  cv::ellipse(image, {22, 24}, {14, 10}, 20, 0, 360, cv::Scalar(40, 110, 190), cv::FILLED);
  cv::ellipse(image, {55, 36}, {12, 15}, -30, 0, 360, cv::Scalar(30, 70, 120), cv::FILLED);
  cv::circle(image, {62, 12}, 7, cv::Scalar(150, 190, 215), cv::FILLED);
  cv::GaussianBlur(image, image, cv::Size(3, 3), 0.8);
  return image;
}

struct Setting {
  int smooth;
  int thresh;
  int conical;
};

std::string Name(const Setting& s) {
  return "smoothing " + std::to_string(s.smooth) + ", threshold " + std::to_string(s.thresh) +
         (s.conical ? ", saturation by value" : "");
}

tagTHRESHOLD_PARAMS Params(const Setting& s) {
  tagTHRESHOLD_PARAMS p;
  p.SMOOTH_FILTER_TYPE = s.smooth;
  p.SMOOTH_FILTER_SIZE_1 = 5;  // sizes and sigmas unlike each other, so
  p.SMOOTH_FILTER_SIZE_2 = 3;  // that a swap shows
  p.SMOOTH_FILTER_SIGMA_1 = 40.0;
  p.SMOOTH_FILTER_SIGMA_2 = 3.0;
  p.THRESH_TYPE = s.thresh;
  p.THRESHOLD = 45;
  p.ADAPTIVE_BLOCK_SIZE = 9;
  p.ADAPTIVE_OFFSET = -4.0;
  p.CONICAL_ADJUSTMENT = s.conical;
  return p;
}

// The saturation variant's mask of the area, step by step with the image
// library.
cv::Mat Direct(const cv::Mat& image, const cv::Rect& area, const Setting& s) {
  cv::Mat hsv;
  cv::cvtColor(image(area), hsv, cv::COLOR_BGR2HSV);
  cv::Mat c(hsv.size(), CV_8UC1);
  for (int y = 0; y < hsv.rows; ++y) {
    for (int x = 0; x < hsv.cols; ++x) {
      const cv::Vec3b px = hsv.at<cv::Vec3b>(y, x);
      c.at<uchar>(y, x) = s.conical ? cv::saturate_cast<uchar>(px[1] * px[2] / 255.0) : px[1];
    }
  }
  cv::Mat smooth;
  switch (s.smooth) {
    case 1: cv::blur(c, smooth, cv::Size(5, 3), cv::Point(-1, -1), cv::BORDER_REPLICATE); break;
    case 2: cv::GaussianBlur(c, smooth, cv::Size(5, 3), 0, 0, cv::BORDER_REPLICATE); break;
    case 3: cv::medianBlur(c, smooth, 5); break;
    case 4: cv::bilateralFilter(c, smooth, 5, 40.0, 3.0, cv::BORDER_REPLICATE); break;
    default: smooth = c; break;
  }
  cv::Mat mask;
  switch (s.thresh) {
    case 1: cv::threshold(smooth, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU); break;
    case 2: {
      // The own Otsu threshold agrees with the library's on this histogram.
      cv::Mat unused;
      const double t = cv::threshold(smooth, unused, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
      EXPECT_EQ(CalcImageOtsuThreshold(smooth), static_cast<int>(t));
      cv::threshold(smooth, mask, t, 255, cv::THRESH_BINARY);
      break;
    }
    case 3: cv::adaptiveThreshold(smooth, mask, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 9, -4.0); break;
    case 4:
      cv::adaptiveThreshold(smooth, mask, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, 9, -4.0);
      break;
    default: cv::threshold(smooth, mask, 45, 255, cv::THRESH_BINARY); break;
  }
  cv::Mat full = cv::Mat::zeros(image.size(), CV_8UC1);
  mask.copyTo(full(area));
  return full;
}

TEST(ThresholdExtraction, EverySettingAsTheImageLibraryComputesIt) {
  const cv::Mat image = SmallTray();
  const cv::Rect area(3, 2, 72, 55);  // the mask is 0 outside it
  int differentMasks = 0;
  cv::Mat previous;
  for (int smooth : {0, 1, 2, 3, 4}) {
    for (int thresh : {0, 1, 2, 3, 4}) {
      for (int conical : {0, 1}) {
        const Setting s{smooth, thresh, conical};
        SCOPED_TRACE(Name(s));
        CExtractRegionParam param;
        param.EXTRACT_REGION_TYPE = 0;
        param.ThresholdParams = Params(s);
        const cv::Mat got = ExtractRegionColor(param, image, area);
        const cv::Mat want = Direct(image, area, s);
        ASSERT_EQ(got.size(), image.size());
        ASSERT_EQ(got.type(), CV_8UC1);
        EXPECT_EQ(cv::countNonZero(got != want), 0);
        if (thresh <= 2) {
          // A global threshold finds the breads whatever the smoothing (an
          // adaptive one marks their rims only).
          EXPECT_EQ(got.at<uchar>(24, 22), 255);
          EXPECT_EQ(got.at<uchar>(36, 55), 255);
        }
        if (!previous.empty() && cv::countNonZero(got != previous) > 0) ++differentMasks;
        previous = got;
      }
    }
  }
  EXPECT_GT(differentMasks, 30);  // the settings do change the mask
}

}  // namespace
