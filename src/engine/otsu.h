#pragma once
// Otsu thresholds on 8-bit one-channel images: the global one, a local map of
// per-cell thresholds, and the masked form used by the calibration screens.

#include <opencv2/core.hpp>

// Otsu threshold of the 256-level histogram: a pixel belongs to the upper
// class when its value is above the result. Ties keep the smallest level, so a
// single-level image gives 0. -1 for an image without pixels.
int CalcImageOtsuThreshold(const cv::Mat& image);

// Fills `map` (8-bit, image size) with a local threshold per pixel: the Otsu
// threshold minus `offset` of a 65 x 65 window around every 32nd pixel,
// interpolated bilinearly. An image narrower or lower than one 32-pixel cell
// has no local threshold: the map is 255 everywhere, so nothing lies above it.
void MakeLocalThresholdMap(cv::Mat& map, double offset, const cv::Mat& image);

// dst = maxValue where the image lies above its local threshold map, else 0.
void ThresholdLocalOtsu(const cv::Mat& image, cv::Mat& dst, double maxValue, double offset);

// Otsu threshold of a one-dimensional histogram (float counts, `hist.total()`
// uniform bins over [lo, hi)): the centre of the last bin of the lower class.
float CalcOtsuThreshold(const cv::Mat& hist, float lo, float hi);

// Binarises the image by the Otsu threshold of the pixels inside `mask` (all
// pixels when the mask is empty), then clears dst outside the mask.
void ThresholdOtsuWithMask(const cv::Mat& image, double maxValue, cv::Mat& dst, const cv::Mat& mask = cv::Mat());
