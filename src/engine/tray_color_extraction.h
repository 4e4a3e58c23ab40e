#pragma once
// Variant 1 of the foreground mask: areas closed by colour edges count as tray
// when enough of their pixels show the tray's hue; everything else is bread.

#include "foundation/extract_region_param.h"

#include <opencv2/core.hpp>

// Variant 1 on the area of interest of a BGR image (see region_mask.h).
cv::Mat ExtractRegionCanny(const CExtractRegionParam& param, const cv::Mat& image, const cv::Rect& area);

// Core of variant 1: dst (8-bit, src's size, written in place) becomes the
// foreground of src. Runs ExtractTrayColorMaskSimple when TRAY_SIMPLE_MODE is
// set.
void ExtractTrayColorMask(const cv::Mat& src, cv::Mat& dst, const tagTRAY_PARAMS& param);
// Pixel by pixel: 0 where tray-coloured, 255 elsewhere, then one opening.
void ExtractTrayColorMaskSimple(const cv::Mat& src, cv::Mat& dst, const tagTRAY_PARAMS& param);

// Hue (OpenCV half degrees) and saturation (0..255) test of the tray colour.
bool IsTrayColor(int hue, int saturation, const tagTRAY_PARAMS& param);

// Widens an edge image (8-bit, 0/255) in place: edge pixels stay, and a pixel
// next to them becomes an edge by the counting rule of the gap closing.
void CloseEdgeGaps(cv::Mat& image);

// labels (32-bit) = a positive label for every 4-connected area of pixels of
// `edges` that are not 255, 0 on the edge pixels; returns the largest label.
int LabelNonEdgeRegions(cv::Mat& labels, const cv::Mat& edges);
