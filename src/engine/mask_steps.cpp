/*
 * Builds a 0/255 mask from one channel in steps that keep no state between calls. Smoothing
 * replaces the channel that thresholding reads, so it has to run first to affect the mask. Both
 * choose their method from the same parameter struct, and thresholding hands types 2 and 5 to the
 * Otsu code. The hull step works on a finished mask.
 */
#include "engine/mask_steps.h"

#include "engine/otsu.h"

#include <opencv2/imgproc.hpp>

#include <vector>

cv::Rect ClipExtractArea(const cv::Mat& image, const cv::Rect& area) {
  const cv::Rect clipped = area & cv::Rect(0, 0, image.cols, image.rows);
  return clipped.empty() ? cv::Rect() : clipped;
}

void SmoothChannel(const tagTHRESHOLD_PARAMS& p, cv::Mat& channel) {
  const int size1 = p.SMOOTH_FILTER_SIZE_1;
  // A second size of 0 means "as the first", as the smoothing has always read it.
  const int size2 = p.SMOOTH_FILTER_SIZE_2 > 0 ? p.SMOOTH_FILTER_SIZE_2 : size1;
  cv::Mat out;
  switch (p.SMOOTH_FILTER_TYPE) {
    case 1:
      cv::boxFilter(channel, out, -1, cv::Size(size1, size2), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
      break;
    case 2:
      cv::GaussianBlur(channel, out, cv::Size(size1, size2), 0, 0, cv::BORDER_REPLICATE);
      break;
    case 3:
      cv::medianBlur(channel, out, size1);
      break;
    case 4:
      cv::bilateralFilter(channel, out, size1, p.SMOOTH_FILTER_SIGMA_1, p.SMOOTH_FILTER_SIGMA_2,
                          cv::BORDER_REPLICATE);
      break;
    default:
      return;  // no smoothing: the channel stays as it is
  }
  // Rebinds the caller's header to the new buffer; another Mat sharing the old pixels still sees
  // them unsmoothed.
  channel = out;
}

void ThresholdChannel(const tagTHRESHOLD_PARAMS& p, const cv::Mat& c, cv::Mat& dst) {
  switch (p.THRESH_TYPE) {
    case 1:
      cv::threshold(c, dst, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
      break;
    case 2:
      cv::threshold(c, dst, CalcImageOtsuThreshold(c), 255, cv::THRESH_BINARY);
      break;
    case 3:
      cv::adaptiveThreshold(c, dst, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, p.ADAPTIVE_BLOCK_SIZE,
                            p.ADAPTIVE_OFFSET);
      break;
    case 4:
      cv::adaptiveThreshold(c, dst, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY,
                            p.ADAPTIVE_BLOCK_SIZE, p.ADAPTIVE_OFFSET);
      break;
    case 5:
      ThresholdLocalOtsu(c, dst, 255, 0);
      break;
    default:
      cv::threshold(c, dst, p.THRESHOLD, 255, cv::THRESH_BINARY);
      break;
  }
}

void KeepInsideBackgroundHulls(cv::Mat& mask) {
  cv::Mat g;
  // Relies on a strict 0/255 mask: a foreground value of 1 would invert to 254 and count as
  // background.
  cv::bitwise_not(mask, g);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(g, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  g.setTo(0);
  std::vector<cv::Point> hull;
  // The hulls add up in g. The hull of a background ring covers the foreground it encloses, which
  // therefore survives; with no background at all g stays 0 and the whole mask is cleared.
  for (const auto& c : contours) {
    cv::convexHull(c, hull, true);
    cv::fillConvexPoly(g, hull, cv::Scalar(255));
  }
  cv::bitwise_and(mask, g, mask);
}
