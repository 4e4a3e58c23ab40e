#pragma once
// Feature extraction of one bread region: turns the region's colour image and
// mask (its bounding rectangle cut from the tray image) into the feature
// vector laid out by the feature-kind table of CLearnParam: fourteen kinds in
// a fixed order, 66 + 15n values for n = REGION_COUNT. Nothing is normalised
// here; the learners divide by the standard deviations later.
//
// An extractor is not shared between threads: every feature worker holds its
// own.

#include "foundation/learn_param.h"

#include <QString>

#include <opencv2/core.hpp>

#include <vector>

class CExtractFeature {
 public:
  CExtractFeature();
  virtual ~CExtractFeature() = default;

  // The entry, called per region with the region's mask (8-bit, one channel,
  // non-zero inside the region) and colour image (8-bit BGR, same size),
  // usually the bounding rectangle grown by one pixel with a zero border.
  // Scales both by EXTRACT_FEATURE_RESIZE_RATE, computes every kind and
  // writes the vector to `feature`: the values of the computed kinds that
  // are finite and active (or all of them with EXTRACT_ALL_FEATURE), 0.0
  // elsewhere. Returns 1 when the vector was produced. Returns 0, leaving
  // `feature` untouched and the reason in the extractor's GetLastError(), for
  // a bad image or mask format, a mask without any region pixel or outline, a
  // region too small for the scale, or bad parameters; no exception escapes.
  static int ExtractFeature(const cv::Mat& mask, const cv::Mat& image, CExtractFeature& extractor,
                            std::vector<double>& feature);

  // Computes every kind of the (already scaled) region into the work vector
  // m_feature, a kind that is not computed as its count of -1.0 values.
  // Returns 1 on success; 0 with GetLastError() set when the mask has no
  // outline or the images are unusable.
  int ExtractFeatureRegion(const cv::Mat& image, const cv::Mat& mask);

  // The reason of the last failure; empty after a success.
  const QString& GetLastError() const { return m_lastError; }

  // The n sub-region masks R0 .. R(n-1) (8-bit, 0/255, the mask's size) of
  // `regionType`: 0 concentric rings (R0 the innermost shrunken copy of the
  // mask, R(n-1) the outermost ring), 1 hue-quantile bands of the image's
  // hue in degrees, 2 bands of the equalised turned hue `turnedHue` (8-bit);
  // any other type leaves them zero. `mask` is 0/255.
  static void MakeSubRegionMasks(int regionType, int count, const cv::Mat& image, const cv::Mat& mask,
                                 const cv::Mat& turnedHue, std::vector<cv::Mat>& regions);

  // The settings that steer the extraction; the caller assigns the current
  // set before use.
  CLearnParam m_learnParam;
  // The work vector the kinds append to.
  std::vector<double> m_feature;

 private:
  int ExtractFeatureRegionUnchecked(const cv::Mat& image, const cv::Mat& mask);

  QString m_lastError;
};
