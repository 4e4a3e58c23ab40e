/*
 * Builds two kinds of foreground mask, from saturation or from lightness. Both smooth and
 * threshold one channel of the clipped area and write through a view into a zeroed mask of the
 * image's size, so everything outside the area stays 0.
 */
#include "engine/threshold_extraction.h"

#include "engine/mask_steps.h"
#include "foundation/log_manager.h"

#include <opencv2/imgproc.hpp>

void ThresholdSaturation(const tagTHRESHOLD_PARAMS& p, const cv::Mat& src, cv::Mat& dst) {
  cv::Mat hsv;
  cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV);
  cv::Mat s;
  cv::extractChannel(hsv, s, 1);
  if (p.CONICAL_ADJUSTMENT) {
    cv::Mat v;
    cv::extractChannel(hsv, v, 2);
    // Dark pixels can be highly saturated from tiny colour differences; the scaling damps them:
    // saturation 200 at value 128 becomes 100.
    cv::multiply(s, v, s, 1.0 / 255.0);
  }
  SmoothChannel(p, s);
  ThresholdChannel(p, s, dst);
}

cv::Mat ExtractRegionColor(const CExtractRegionParam& param, const cv::Mat& image, const cv::Rect& area) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("ExtractRegionColor"));
  cv::Mat out = cv::Mat::zeros(image.size(), CV_8UC1);
  const cv::Rect a = ClipExtractArea(image, area);
  if (a.empty()) return out;
  // Shares its pixels with `out`; a step that reallocated it would leave the returned mask black.
  cv::Mat dst = out(a);
  ThresholdSaturation(param.ThresholdParams, image(a), dst);
  return out;
}

cv::Mat ExtractRegionAdaptive(const CExtractRegionParam& param, const cv::Mat& image, const cv::Rect& area) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("ExtractRegionAdaptive"));
  cv::Mat out = cv::Mat::zeros(image.size(), CV_8UC1);
  const cv::Rect a = ClipExtractArea(image, area);
  if (a.empty()) return out;
  cv::Mat lab;
  cv::cvtColor(image(a), lab, cv::COLOR_BGR2Lab);
  cv::Mat l;
  cv::extractChannel(lab, l, 0);
  SmoothChannel(param.ThresholdParams, l);
  cv::Mat dst = out(a);
  ThresholdChannel(param.ThresholdParams, l, dst);
  KeepInsideBackgroundHulls(dst);
  return out;
}
