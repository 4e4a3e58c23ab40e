/*
 * Works out which share of the mask is non-zero and, from 99 % up, joins three pieces of text:
 * that share, a part chosen by the region type, and the advice to calibrate.
 */
#include "tray_note.h"

#include <opencv2/imgproc.hpp>

namespace mvtool {

QString noTrayNote(const CExtractRegionParam& param, const cv::Mat& image, const cv::Mat& mask) {
  if (image.empty() || mask.empty() || mask.total() == 0) return {};
  const double share = static_cast<double>(cv::countNonZero(mask)) / static_cast<double>(mask.total());
  // Of 1000 mask pixels, 989 set gives no note, while 990 already gives one.
  if (share < 0.99) return {};
  QString note = QStringLiteral("no tray region found: %1 % of the picture is foreground, nothing of it was "
                                "taken as tray.\n")
                     .arg(100.0 * share, 0, 'f', 1);
  if (param.EXTRACT_REGION_TYPE == 4) {
    cv::Mat lab;
    // For an 8-bit picture OpenCV scales L to 0..255, not 0..100, so the mean printed below is on
    // that wider scale.
    cv::cvtColor(image, lab, cv::COLOR_BGR2Lab);
    const tagWATERSHED_PARAMS& w = param.WatershedParams;
    note += QStringLiteral("  Variant 4 takes as tray only bright, smooth areas: lightness L %1 +- %2 "
                           "(WATERSHED_TRAY_REGION_AVG_L, WATERSHED_TRAY_REGION_TOLERANCE_L) with a deviation "
                           "below %3; this picture's mean L is %4.\n")
                .arg(w.WATERSHED_TRAY_REGION_AVG_L)
                .arg(w.WATERSHED_TRAY_REGION_TOLERANCE_L)
                .arg(w.WATERSHED_TRAY_MAX_REGION_SDV_L)
                .arg(cv::mean(lab)[0], 0, 'f', 0);
  } else {
    note += QStringLiteral("  The settings of variant %1 take nothing of this picture as tray.\n")
                .arg(param.EXTRACT_REGION_TYPE);
  }
  note += QStringLiteral("  Calibrate the background for this tray (the background screen sets these values), "
                         "or give the REGION settings with --ini FILE.\n");
  return note;
}

}  // namespace mvtool
