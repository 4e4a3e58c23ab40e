#include "engine/region_mask.h"

#include "engine/color_tables.h"
#include "engine/edge_extraction.h"
#include "engine/otsu.h"
#include "engine/tray_color_extraction.h"
#include "engine/watershed_extraction.h"
#include "foundation/log_manager.h"

#include <opencv2/imgproc.hpp>

#include <exception>
#include <vector>

void KeepInsideBackgroundHulls(cv::Mat& mask) {
  cv::Mat g;
  cv::bitwise_not(mask, g);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(g, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  g.setTo(0);
  std::vector<cv::Point> hull;
  for (const auto& c : contours) {
    cv::convexHull(c, hull, true);
    cv::fillConvexPoly(g, hull, cv::Scalar(255));
  }
  cv::bitwise_and(mask, g, mask);
}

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

void ThresholdSaturation(const tagTHRESHOLD_PARAMS& p, const cv::Mat& src, cv::Mat& dst) {
  cv::Mat hsv;
  cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV);
  cv::Mat s;
  cv::extractChannel(hsv, s, 1);
  if (p.CONICAL_ADJUSTMENT) {
    cv::Mat v;
    cv::extractChannel(hsv, v, 2);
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

cv::Mat ExtractRegionMask(const CExtractRegionParam& param, const cv::Mat& image, const cv::Mat& second,
                          const cv::Rect& area) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("ExtractRegionMask"));
  if (image.empty()) return cv::Mat();
  mv::EnsureColorTablesReady();
  try {
    switch (param.EXTRACT_REGION_TYPE) {
      case 1:
        return ExtractRegionCanny(param, image, area);
      case 2:
        return ExtractRegionEdge(param, image, area);
      case 3: {
        cv::Mat color = ExtractRegionColor(param, image, area);
        cv::Mat edge = ExtractRegionEdge(param, image, area);
        cv::bitwise_or(color, edge, edge);
        return edge;
      }
      case 4: {
        const bool usable = !second.empty() && second.size() == image.size() && second.type() == image.type();
        if (!second.empty() && !usable) {
          CKRLogManager::Write(KR_LOG_WARNING, QStringLiteral("ExtractRegionMask"),
                               QStringLiteral("second image of another size or type ignored"));
        }
        return ExtractRegionLabeling(param, image, usable ? second : image, area);
      }
      case 5:
        return ExtractRegionAdaptive(param, image, area);
      default:
        return ExtractRegionColor(param, image, area);
    }
  } catch (const std::exception& e) {
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("ExtractRegionMask"),
                         QStringLiteral("type %1: %2").arg(param.EXTRACT_REGION_TYPE).arg(QString::fromUtf8(e.what())));
  }
  return cv::Mat::zeros(image.size(), CV_8UC1);
}
