#pragma once
// Variant 4 of the foreground mask (the default), made for a bright, smooth
// tray: flat areas of the lightness image and clearly dark areas seed a
// watershed of the colour image; each region is measured in Lab on a reduced
// image, and a bright, smooth region counts as tray and is removed unless it
// lies inside the image and all its neighbours are brighter and smooth too.
// Every other region is foreground.

#include "foundation/extract_region_param.h"

#include <opencv2/core.hpp>

#include <vector>

// Variant 4 on the area of interest (see region_mask.h). `second` (same size
// and type as `image`) gives the flatness of the seeds; colours and darkness
// come from `image`.
cv::Mat ExtractRegionLabeling(const CExtractRegionParam& param, const cv::Mat& image, const cv::Mat& second,
                              const cv::Rect& area);

// The mask of the area images: D gives the flatness, X colours and darkness.
cv::Mat ExtractWatershedMask(const tagWATERSHED_PARAMS& param, const cv::Mat& d, const cv::Mat& x);

// A copy of `labels` (32-bit) in which every unlabelled pixel takes the label
// of the colour-nearest labelled pixel of the first square ring around it (at
// Chebyshev distance 1 .. ringLimit - 1) that holds one; pixels with none stay
// 0. Labels are read from the input only.
cv::Mat FillUnlabelledPixels(const cv::Mat& color, const cv::Mat& labels, int ringLimit);

// Per label 0 .. count - 1 of `labels` over the 3-channel 8-bit image: pixel
// count, integer mean and integer standard deviation per channel. False when
// count < 1. Labels outside 0 .. count - 1 are not counted.
bool CalcLabelStatistics(const cv::Mat& image, int count, const cv::Mat& labels, std::vector<int>& counts,
                         std::vector<cv::Vec3i>& means, std::vector<cv::Vec3i>& sdvs);

// The labels 1 .. count - 1 that are foreground, in ascending order: a label is
// foreground when it is dark (mean L <= trayL - tolerance) or rough (L standard
// deviation >= maxSdv); a tray-like label is foreground only when it keeps
// clear of the image's border (rows and columns 0 and 1, the last row and
// column) and every neighbour is a labelled region brighter than it and
// smoother than maxSdv.
std::vector<int> SelectObjectLabels(int count, int trayL, int tolerance, int maxSdv, const cv::Mat& labels,
                                    const std::vector<cv::Vec3i>& means, const std::vector<cv::Vec3i>& sdvs);
