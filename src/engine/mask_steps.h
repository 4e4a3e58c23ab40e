#pragma once
// Steps the foreground-mask variants share: clipping the area of interest,
// the smoothing and thresholding of one channel that a technician chooses
// in the region settings, and keeping a mask inside the hulls of the
// background areas. The variants use these; nothing here calls a variant.

#include "foundation/extract_region_param.h"

#include <opencv2/core.hpp>

// The area of interest clipped to the image (empty when nothing is left).
cv::Rect ClipExtractArea(const cv::Mat& image, const cv::Rect& area);

// The smoothing by SMOOTH_FILTER_TYPE, in place on a one-channel image: 1 box
// blur (SMOOTH_FILTER_SIZE_1 x SMOOTH_FILTER_SIZE_2), 2 Gaussian (the same
// kernel, sigma from its size), 3 median (aperture SMOOTH_FILTER_SIZE_1),
// 4 bilateral (diameter SMOOTH_FILTER_SIZE_1, colour sigma
// SMOOTH_FILTER_SIGMA_1, space sigma SMOOTH_FILTER_SIGMA_2), any other
// value none. A second size of 0 means the first.
void SmoothChannel(const tagTHRESHOLD_PARAMS& param, cv::Mat& channel);
// The thresholding by THRESH_TYPE into dst (maximum 255): 1 Otsu's threshold,
// 2 the own Otsu threshold, 3 and 4 adaptive (block mean, Gaussian block
// mean) minus ADAPTIVE_OFFSET, 5 the local Otsu map, any other value
// foreground above THRESHOLD.
void ThresholdChannel(const tagTHRESHOLD_PARAMS& param, const cv::Mat& channel, cv::Mat& dst);

// Clears every pixel of the mask that lies outside the convex hulls of the
// outer contours of its inverse (the background areas).
void KeepInsideBackgroundHulls(cv::Mat& mask);
