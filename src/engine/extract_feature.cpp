#include "engine/extract_feature.h"

#include "engine/color_tables.h"
#include "engine/cvglcm.h"
#include "engine/texton.h"
#include "foundation/log_manager.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>

namespace {

// A value as its sample row stores it: 13 significant digits. A region
// recognised from a photo and the same region stored as a sample and read
// back are then the same vector, and a model learned from sample rows sees
// exactly the values it will be asked about.
double KeptPrecision(double v) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 13);
  double kept = v;
  std::from_chars(text, written.ptr, kept);
  return kept;
}

// Histograms of the three 8-bit channels of an image inside a mask, from
// which every colour statistic and mode is read exactly.
struct ChannelHistograms {
  std::array<std::array<uint32_t, 256>, 3> bins{};
  uint32_t count = 0;
};

void countHistograms(const cv::Mat& image3, const cv::Mat& mask, ChannelHistograms& h) {
  h = ChannelHistograms{};
  for (int r = 0; r < image3.rows; ++r) {
    const uint8_t* px = image3.ptr<uint8_t>(r);
    const uint8_t* m = mask.ptr<uint8_t>(r);
    for (int c = 0; c < image3.cols; ++c) {
      if (m[c] == 0) continue;
      const uint8_t* p = px + 3 * c;
      ++h.bins[0][p[0]];
      ++h.bins[1][p[1]];
      ++h.bins[2][p[2]];
      ++h.count;
    }
  }
}

// Value at position i (0-based) of the channel's masked values sorted
// ascending.
int orderedValue(const std::array<uint32_t, 256>& bins, uint64_t i) {
  uint64_t seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += bins[static_cast<size_t>(v)];
    if (seen > i) return v;
  }
  return 255;
}

// Quantile q of the ordered values x(0) .. x(c-1): x(0) for c = 1, otherwise
// x(i) + (a - i) (x(i+1) - x(i)) with a = q (c - 1), i = a truncated, and
// x(c-1) when there is no x(i+1). An empty sample gives 0.0.
double quantile(const std::array<uint32_t, 256>& bins, uint64_t c, double q) {
  if (c == 0) return 0.0;
  if (c == 1) return orderedValue(bins, 0);
  const double a = q * static_cast<double>(c - 1);
  const uint64_t i = static_cast<uint64_t>(a);
  if (i + 1 >= c) return orderedValue(bins, c - 1);
  const double xi = orderedValue(bins, i);
  const double xj = orderedValue(bins, i + 1);
  return xi + (a - static_cast<double>(i)) * (xj - xi);
}

// Appends the six colour statistics of type `statisticType`.
void appendStatistics(const ChannelHistograms& h, int statisticType, std::vector<double>& out) {
  if (statisticType == 0) {
    // Mean and population standard deviation; an empty mask gives zeros.
    double mean[3] = {}, sdv[3] = {};
    if (h.count > 0) {
      const double n = h.count;
      for (int ch = 0; ch < 3; ++ch) {
        double sum = 0.0, squares = 0.0;
        for (int v = 0; v < 256; ++v) {
          const double k = h.bins[static_cast<size_t>(ch)][static_cast<size_t>(v)];
          sum += k * v;
          squares += k * v * v;
        }
        mean[ch] = sum / n;
        sdv[ch] = std::sqrt(std::max(0.0, squares / n - mean[ch] * mean[ch]));
      }
    }
    out.insert(out.end(), {mean[0], mean[1], mean[2], sdv[0], sdv[1], sdv[2]});
  } else if (statisticType == 1) {
    // Median, then inter-quartile range.
    double median[3], range[3];
    for (int ch = 0; ch < 3; ++ch) {
      const auto& bins = h.bins[static_cast<size_t>(ch)];
      median[ch] = quantile(bins, h.count, 0.5);
      range[ch] = quantile(bins, h.count, 0.75) - quantile(bins, h.count, 0.25);
    }
    out.insert(out.end(), {median[0], median[1], median[2], range[0], range[1], range[2]});
  } else {
    out.insert(out.end(), 6, -1.0);
  }
}

// Appends the index (0..127) of the fullest of 128 bins over [0, 256) of each
// channel, the lowest index on ties.
void appendModes(const ChannelHistograms& h, std::vector<double>& out) {
  for (int ch = 0; ch < 3; ++ch) {
    const auto& bins = h.bins[static_cast<size_t>(ch)];
    int best = 0;
    uint32_t bestCount = 0;
    for (int b = 0; b < 128; ++b) {
      const uint32_t k = bins[static_cast<size_t>(2 * b)] + bins[static_cast<size_t>(2 * b + 1)];
      if (k > bestCount) {
        bestCount = k;
        best = b;
      }
    }
    out.push_back(best);
  }
}

void appendHu(const cv::Moments& m, std::vector<double>& out) {
  double hu[7];
  cv::HuMoments(m, hu);
  out.insert(out.end(), hu, hu + 7);
}

// Ten co-occurrence values of V inside the mask at distance d: per
// descriptor, the mean of its finite values over the four directions (0.0
// when none is finite).
void appendCoOccurrence(const cv::Mat& value, const cv::Mat& mask, int distance, std::vector<double>& out) {
  std::unique_ptr<GlcmSet, void (*)(GlcmSet*)> glcm(cvCreateGLCM(value, distance, mask), [](GlcmSet* g) {
    cvReleaseGLCM(g);
  });
  cvCreateGLCMDescriptors(glcm.get());
  for (int n = 0; n < GLCM_NUM_DESCRIPTORS; ++n) {
    double sum = 0.0;
    int finite = 0;
    for (int t = 0; t < GLCM_NUM_DIRECTIONS; ++t) {
      const double v = cvGetGLCMDescriptor(glcm.get(), t, n);
      if (std::isfinite(v)) {
        sum += v;
        ++finite;
      }
    }
    out.push_back(finite > 0 ? sum / finite : 0.0);
  }
}

// The 9 x 9 structuring element of the gradient image, built once.
const cv::Mat& gradientElement() {
  static const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(9, 9), cv::Point(4, 4));
  return element;
}

const QString kContext = QStringLiteral("CExtractFeature::ExtractFeature");

}  // namespace

CExtractFeature::CExtractFeature() { m_learnParam.Init(); }

void CExtractFeature::MakeSubRegionMasks(int regionType, int count, const cv::Mat& image, const cv::Mat& mask,
                                         const cv::Mat& turnedHue, std::vector<cv::Mat>& regions) {
  const int n = std::max(0, count);
  const int width = mask.cols;
  const int height = mask.rows;
  regions.resize(static_cast<size_t>(n));
  for (cv::Mat& r : regions) r = cv::Mat::zeros(mask.size(), CV_8UC1);
  if (n == 0) return;

  if (regionType == 0) {
    // Concentric: the mask shrunk to a/n of its size, centred, for a = 1..n;
    // each ring is then its copy minus the next smaller one.
    for (int a = 1; a <= n; ++a) {
      const int w = a * width / n;
      const int h = a * height / n;
      if (w < 1 || h < 1) continue;
      cv::Mat target = regions[static_cast<size_t>(a - 1)](cv::Rect((width - w) / 2, (height - h) / 2, w, h));
      if (w == width && h == height) {
        mask.copyTo(target);
      } else {
        cv::resize(mask, target, cv::Size(w, h), 0, 0, cv::INTER_NEAREST);
      }
    }
    for (int i = n - 1; i >= 1; --i) {
      cv::subtract(regions[static_cast<size_t>(i)], regions[static_cast<size_t>(i - 1)],
                   regions[static_cast<size_t>(i)]);
    }
  } else if (regionType == 1) {
    // Hue quantiles: n bands holding (nearly) equal shares of the masked
    // pixels by their hue in degrees.
    cv::Mat scaled, hsv;
    image.convertTo(scaled, CV_32F, 1.0 / 255.0);
    cv::cvtColor(scaled, hsv, cv::COLOR_BGR2HSV);
    std::vector<float> hues;
    hues.reserve(static_cast<size_t>(cv::countNonZero(mask)));
    for (int y = 0; y < height; ++y) {
      const uint8_t* m = mask.ptr<uint8_t>(y);
      const float* p = hsv.ptr<float>(y);
      for (int x = 0; x < width; ++x) {
        if (m[x] != 0) hues.push_back(p[3 * x]);
      }
    }
    const size_t c = hues.size();
    if (c == 0) return;
    std::sort(hues.begin(), hues.end());
    const size_t q = c / static_cast<size_t>(n);
    const size_t e = c % static_cast<size_t>(n);
    std::vector<float> bounds(static_cast<size_t>(n));
    for (size_t m = 0; m < static_cast<size_t>(n); ++m) {
      bounds[m] = hues[(m + 1) * q - 1 + std::min(m + 1, e)];
    }
    for (int y = 0; y < height; ++y) {
      const uint8_t* m = mask.ptr<uint8_t>(y);
      const float* p = hsv.ptr<float>(y);
      for (int x = 0; x < width; ++x) {
        if (m[x] == 0) continue;
        const float hue = p[3 * x];
        for (size_t b = 0; b < bounds.size(); ++b) {
          if (bounds[b] >= hue) {
            regions[b].ptr<uint8_t>(y)[x] = 255;
            break;
          }
        }
      }
    }
  } else if (regionType == 2) {
    // Equalised hue: the turned hues of the masked pixels equalised as one
    // row, then cut into n equal bands of the equalised value.
    std::vector<uint8_t> hues;
    hues.reserve(static_cast<size_t>(cv::countNonZero(mask)));
    for (int y = 0; y < height; ++y) {
      const uint8_t* m = mask.ptr<uint8_t>(y);
      const uint8_t* h = turnedHue.ptr<uint8_t>(y);
      for (int x = 0; x < width; ++x) {
        if (m[x] != 0) hues.push_back(h[x]);
      }
    }
    if (hues.empty()) return;
    cv::Mat row(1, static_cast<int>(hues.size()), CV_8UC1, hues.data());
    cv::equalizeHist(row, row);
    size_t next = 0;
    for (int y = 0; y < height; ++y) {
      const uint8_t* m = mask.ptr<uint8_t>(y);
      for (int x = 0; x < width; ++x) {
        if (m[x] == 0) continue;
        const int band = hues[next++] * n / 256;
        regions[static_cast<size_t>(band)].ptr<uint8_t>(y)[x] = 255;
      }
    }
  }
}

int CExtractFeature::ExtractFeatureRegion(const cv::Mat& image, const cv::Mat& mask) {
  m_lastError.clear();
  try {
    return ExtractFeatureRegionUnchecked(image, mask);
  } catch (const cv::Exception& e) {
    m_lastError = QStringLiteral("image library error: %1").arg(QString::fromStdString(e.what()));
  } catch (const std::exception& e) {
    m_lastError = QStringLiteral("feature extraction failed: %1").arg(QString::fromLocal8Bit(e.what()));
  }
  return 0;
}

int CExtractFeature::ExtractFeatureRegionUnchecked(const cv::Mat& image, const cv::Mat& mask) {
  m_feature.clear();
  if (image.empty() || image.type() != CV_8UC3 || mask.type() != CV_8UC1 || mask.size() != image.size()) {
    m_lastError = QStringLiteral("region image must be 8-bit BGR and its mask 8-bit single-channel of the same size");
    return 0;
  }
  const CLearnParam& p = m_learnParam;
  const int n = p.REGION_COUNT;
  if (n < 1 || n > CLearnParam::kMaxRegionCount) {
    m_lastError = QStringLiteral("REGION_COUNT %1 is out of range").arg(n);
    return 0;
  }
  auto on = [&p](int kind) { return p.EXTRACT_ALL_FEATURE != 0 || p.IsFeatureEnabled(kind); };

  // The mask as 0/255, so that every use sees the same region.
  cv::Mat region;
  cv::compare(mask, 0, region, cv::CMP_NE);

  // Outline: the outer contour of largest absolute area (the first on ties).
  // Without one there is no region to describe.
  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Vec4i> hierarchy;
  cv::findContours(region, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
  int outlineIndex = -1;
  double outlineArea = -1.0;
  for (size_t i = 0; i < contours.size(); ++i) {
    if (hierarchy[i][3] >= 0) continue;
    const double a = std::fabs(cv::contourArea(contours[i]));
    if (a > outlineArea) {
      outlineArea = a;
      outlineIndex = static_cast<int>(i);
    }
  }
  if (outlineIndex < 0) {
    m_lastError = QStringLiteral("region mask has no region pixel");
    return 0;
  }
  const std::vector<cv::Point>& outline = contours[static_cast<size_t>(outlineIndex)];

  // HSV with every hue turned by a third of the circle (8-bit hues 0..179).
  cv::Mat hsv;
  cv::cvtColor(image, hsv, cv::COLOR_BGR2HSV);
  for (int y = 0; y < hsv.rows; ++y) {
    uint8_t* px = hsv.ptr<uint8_t>(y);
    for (int x = 0; x < hsv.cols; ++x) {
      uint8_t& h = px[3 * x];
      h = static_cast<uint8_t>(h >= 120 ? h - 120 : h + 60);
    }
  }
  cv::Mat hsvChannels[3];
  cv::split(hsv, hsvChannels);
  const cv::Mat& hue = hsvChannels[0];
  const cv::Mat& saturation = hsvChannels[1];
  const cv::Mat& value = hsvChannels[2];

  // Colour image K of the colour statistics; it is only read, so HSV and
  // BGR need no copy.
  cv::Mat colour;
  if (p.COLOR_TYPE == 0) {
    colour = hsv;
  } else if (p.COLOR_TYPE == 1) {
    cv::cvtColor(image, colour, cv::COLOR_BGR2Lab);
  } else {
    colour = image;
  }

  // Gradient image M: morphological gradient of K inside the eroded mask.
  cv::Mat gradient;
  if (on(FEATURE_KIND_MOR_AVE_SDV_WHOLE) || on(FEATURE_KIND_MOR_AVE_SDV_REGION)) {
    cv::Mat eroded, full;
    cv::erode(region, eroded, gradientElement(), cv::Point(4, 4));
    cv::morphologyEx(colour, full, cv::MORPH_GRADIENT, gradientElement(), cv::Point(4, 4));
    gradient = cv::Mat::zeros(colour.size(), colour.type());
    full.copyTo(gradient, eroded);
  }

  std::vector<cv::Mat> subRegions;
  if (on(FEATURE_KIND_AVE_SDV_REGION) || on(FEATURE_KIND_MOR_AVE_SDV_REGION) || on(FEATURE_KIND_MODE_REGION)) {
    MakeSubRegionMasks(p.REGION_TYPE, n, image, region, hue, subRegions);
  }

  std::vector<double>& out = m_feature;
  out.reserve(static_cast<size_t>(66 + 15 * n));
  auto placeholder = [&out](size_t count) { out.insert(out.end(), count, -1.0); };

  // Area and perimeter of the outline; centroid of the mask image.
  const bool needArea = on(FEATURE_KIND_AREA) || on(FEATURE_KIND_CIRCUMSCRIBED_BOX);
  const bool needCentroid = on(FEATURE_KIND_CENTER) || on(FEATURE_KIND_CIRCUMSCRIBED_BOX);
  double area = -1.0;
  if (needArea) area = std::fabs(cv::contourArea(outline));
  cv::Point2d centroid(-1.0, -1.0);
  if (needCentroid) {
    const cv::Moments m = cv::moments(region, true);
    centroid = cv::Point2d(m.m10 / m.m00, m.m01 / m.m00);
  }

  if (on(FEATURE_KIND_AREA)) {
    const double perimeter = cv::arcLength(outline, true);
    out.push_back(area);
    out.push_back(4.0 * std::numbers::pi * area / (perimeter * perimeter));
  } else {
    placeholder(2);
  }

  if (on(FEATURE_KIND_CENTER)) {
    double sum = 0.0, least = 999999.0, most = 0.0;
    for (const cv::Point& pt : outline) {
      const double d = std::hypot(pt.x - centroid.x, pt.y - centroid.y);
      sum += d;
      least = std::min(least, d);
      most = std::max(most, d);
    }
    out.push_back(sum / static_cast<double>(outline.size()));
    out.push_back(least);
    out.push_back(most);
  } else {
    placeholder(3);
  }

  if (on(FEATURE_KIND_CIRCUMSCRIBED_BOX)) {
    const cv::RotatedRect box = cv::minAreaRect(outline);
    const double longSide = std::max(box.size.width, box.size.height);
    const double shortSide = std::min(box.size.width, box.size.height);
    out.push_back(longSide / shortSide);
    out.push_back(std::hypot(box.center.x - centroid.x, box.center.y - centroid.y));
    out.push_back(area / (longSide * shortSide));
  } else {
    placeholder(3);
  }

  if (on(FEATURE_KIND_CONTOUR_HU)) {
    appendHu(cv::moments(outline), out);
  } else {
    placeholder(7);
  }

  if (on(FEATURE_KIND_IMG_S_HU)) {
    cv::Mat maskedSaturation;
    cv::bitwise_and(saturation, region, maskedSaturation);
    appendHu(cv::moments(maskedSaturation, false), out);
  } else {
    placeholder(7);
  }

  if (on(FEATURE_KIND_CO_OC_MATRIX_1)) {
    appendCoOccurrence(value, region, p.CO_OC_MATRIX_DIST_1, out);
  } else {
    placeholder(GLCM_NUM_DESCRIPTORS);
  }
  if (on(FEATURE_KIND_CO_OC_MATRIX_2)) {
    appendCoOccurrence(value, region, p.CO_OC_MATRIX_DIST_2, out);
  } else {
    placeholder(GLCM_NUM_DESCRIPTORS);
  }

  if (on(FEATURE_KIND_TEXTON)) {
    cv::Mat maskedValue, work;
    cv::bitwise_and(value, region, maskedValue);
    const std::array<double, CTexton::kResponseCount> responses = CTexton().CalcResponses(maskedValue, work);
    out.insert(out.end(), responses.begin(), responses.end());
  } else {
    placeholder(CTexton::kResponseCount);
  }

  // Colour statistics and modes, read from per-mask channel histograms.
  const int statistic = p.COLOR_STATISTIC_TYPE;
  ChannelHistograms histograms;
  const bool wholeColour = on(FEATURE_KIND_AVE_SDV_WHOLE) || on(FEATURE_KIND_MODE_WHOLE);
  ChannelHistograms wholeColourHistograms;
  if (wholeColour) countHistograms(colour, region, wholeColourHistograms);

  if (on(FEATURE_KIND_AVE_SDV_WHOLE)) {
    appendStatistics(wholeColourHistograms, statistic, out);
  } else {
    placeholder(6);
  }

  std::vector<ChannelHistograms> regionColourHistograms;
  if (on(FEATURE_KIND_AVE_SDV_REGION) || on(FEATURE_KIND_MODE_REGION)) {
    regionColourHistograms.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      countHistograms(colour, subRegions[static_cast<size_t>(i)], regionColourHistograms[static_cast<size_t>(i)]);
    }
  }
  if (on(FEATURE_KIND_AVE_SDV_REGION)) {
    for (const ChannelHistograms& h : regionColourHistograms) appendStatistics(h, statistic, out);
  } else {
    placeholder(static_cast<size_t>(6 * n));
  }

  if (on(FEATURE_KIND_MOR_AVE_SDV_WHOLE)) {
    countHistograms(gradient, region, histograms);
    appendStatistics(histograms, statistic, out);
  } else {
    placeholder(6);
  }

  if (on(FEATURE_KIND_MOR_AVE_SDV_REGION)) {
    for (int i = 0; i < n; ++i) {
      countHistograms(gradient, subRegions[static_cast<size_t>(i)], histograms);
      appendStatistics(histograms, statistic, out);
    }
  } else {
    placeholder(static_cast<size_t>(6 * n));
  }

  if (on(FEATURE_KIND_MODE_WHOLE)) {
    appendModes(wholeColourHistograms, out);
  } else {
    placeholder(3);
  }

  if (on(FEATURE_KIND_MODE_REGION)) {
    for (const ChannelHistograms& h : regionColourHistograms) appendModes(h, out);
  } else {
    placeholder(static_cast<size_t>(3 * n));
  }
  return 1;
}

int CExtractFeature::ExtractFeature(const cv::Mat& mask, const cv::Mat& image, CExtractFeature& extractor,
                                    std::vector<double>& feature) {
  KRLogScope scope(KR_LOG_DEBUG, kContext);
  extractor.m_lastError.clear();
  mv::EnsureColorTablesReady();
  try {
    if (image.empty() || image.type() != CV_8UC3 || mask.type() != CV_8UC1 || mask.size() != image.size()) {
      extractor.m_lastError =
          QStringLiteral("region image must be 8-bit BGR and its mask 8-bit single-channel of the same size");
      CKRLogManager::Write(KR_LOG_ERROR, kContext, extractor.m_lastError);
      return 0;
    }

    // Scale; the inputs are only read, so the unscaled case needs no copy.
    const int rate = extractor.m_learnParam.EXTRACT_FEATURE_RESIZE_RATE;
    cv::Mat scaledImage = image;
    cv::Mat scaledMask = mask;
    if (rate >= 1 && rate != 100) {
      const long long w = static_cast<long long>(image.cols) * rate / 100;
      const long long h = static_cast<long long>(image.rows) * rate / 100;
      if (w < 1 || h < 1 || w > std::numeric_limits<int>::max() / 8 || h > std::numeric_limits<int>::max() / 8) {
        extractor.m_lastError = QStringLiteral("region of %1 x %2 pixels cannot be scaled to %3 percent")
                                    .arg(image.cols)
                                    .arg(image.rows)
                                    .arg(rate);
        CKRLogManager::Write(KR_LOG_ERROR, kContext, extractor.m_lastError);
        return 0;
      }
      const cv::Size size(static_cast<int>(w), static_cast<int>(h));
      cv::resize(image, scaledImage, size, 0, 0, cv::INTER_CUBIC);
      cv::resize(mask, scaledMask, size, 0, 0, cv::INTER_NEAREST);
    }

    // The layout follows REGION_COUNT; lay it out here so that the mask of
    // active dimensions always matches what the kinds append.
    extractor.m_learnParam.UpdateFeatureLayout();
    if (extractor.ExtractFeatureRegion(scaledImage, scaledMask) == 0) {
      CKRLogManager::Write(KR_LOG_ERROR, kContext, extractor.m_lastError);
      return 0;
    }

    std::vector<int> active;
    extractor.m_learnParam.GetFeatureMask(active);
    const bool all = extractor.m_learnParam.EXTRACT_ALL_FEATURE != 0;
    const std::vector<double>& work = extractor.m_feature;
    std::vector<double> result(work.size(), 0.0);
    for (size_t i = 0; i < work.size(); ++i) {
      const bool keep = all || (i < active.size() && active[i] != 0);
      if (keep && std::isfinite(work[i])) result[i] = KeptPrecision(work[i]);
    }
    feature = std::move(result);
    return 1;
  } catch (const cv::Exception& e) {
    extractor.m_lastError = QStringLiteral("image library error: %1").arg(QString::fromStdString(e.what()));
  } catch (const std::exception& e) {
    extractor.m_lastError = QStringLiteral("feature extraction failed: %1").arg(QString::fromLocal8Bit(e.what()));
  }
  CKRLogManager::Write(KR_LOG_ERROR, kContext, extractor.m_lastError);
  return 0;
}
