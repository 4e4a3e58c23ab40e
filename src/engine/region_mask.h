#pragma once
// The foreground mask of a tray image: 255 where a bread lies, 0 on the tray,
// the background and everywhere outside the area of interest. Six variants,
// chosen by EXTRACT_REGION_TYPE, each made for another kind of tray and light:
//   0 (and any unknown value) saturation threshold        ExtractRegionColor
//   1 tray colour between edges                           ExtractRegionCanny
//   2 edges and background colour                         ExtractRegionEdge
//   3 union of 0 and 2
//   4 watershed against a bright tray (the default)       ExtractRegionLabeling
//   5 lightness threshold inside the dark tray's hull     ExtractRegionAdaptive
//
// Images are 8-bit BGR; masks are 8-bit one-channel 0/255 of the image's
// size. The area of interest is clipped to the image; an empty area gives an
// all-zero mask and an empty image an empty mask.

#include "foundation/extract_region_param.h"

#include <opencv2/core.hpp>

// Dispatches on param.EXTRACT_REGION_TYPE. `second` is the further image of
// the same scene that variant 4 takes its seeds' flatness from; empty means
// the image itself. Never throws: a failing library call is logged and gives
// an all-zero mask.
cv::Mat ExtractRegionMask(const CExtractRegionParam& param, const cv::Mat& image, const cv::Mat& second,
                          const cv::Rect& area);
