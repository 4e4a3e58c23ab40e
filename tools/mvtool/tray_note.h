#pragma once
// What mvtool says when the foreground mask leaves no tray: the extraction
// settings do not fit the tray, and the user should calibrate them.

#include "foundation/extract_region_param.h"

#include <QString>

#include <opencv2/core.hpp>

namespace mvtool {

// Empty while some tray is left in the mask (foreground below 99 % of the
// image); otherwise a note that names the settings of the variant used, with
// the picture's mean lightness where that decides (variant 4).
QString noTrayNote(const CExtractRegionParam& param, const cv::Mat& image, const cv::Mat& mask);

}  // namespace mvtool
