#pragma once
// Variants 0 and 5 of the foreground mask: one channel of the tray image,
// smoothed and thresholded as the region settings say (mask_steps.h).
//   0 the saturation (optionally scaled by the value); bread is more
//     saturated than a white or grey tray.
//   5 the lightness, kept only inside the convex hull of some dark area:
//     bright breads on a dark tray, without the bright counter around it.

#include "foundation/extract_region_param.h"

#include <opencv2/core.hpp>

// Variant 0 on the area of interest of a BGR image (see region_mask.h).
cv::Mat ExtractRegionColor(const CExtractRegionParam& param, const cv::Mat& image, const cv::Rect& area);
// Variant 5 on the area of interest of a BGR image.
cv::Mat ExtractRegionAdaptive(const CExtractRegionParam& param, const cv::Mat& image, const cv::Rect& area);

// Core of variant 0: the saturation of src (BGR), with CONICAL_ADJUSTMENT
// scaled by value / 255, smoothed and thresholded into dst (8-bit one
// channel, src's size).
void ThresholdSaturation(const tagTHRESHOLD_PARAMS& param, const cv::Mat& src, cv::Mat& dst);
