// The dispatcher of the foreground-mask variants; each variant lives in its
// own file and uses the shared steps of mask_steps.h.

#include "engine/region_mask.h"

#include "engine/color_tables.h"
#include "engine/edge_extraction.h"
#include "engine/threshold_extraction.h"
#include "engine/tray_color_extraction.h"
#include "engine/watershed_extraction.h"
#include "foundation/log_manager.h"

#include <opencv2/imgproc.hpp>

#include <exception>

cv::Mat ExtractRegionMask(const CExtractRegionParam& param, const cv::Mat& image, const cv::Mat& second,
                          const cv::Rect& area) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("ExtractRegionMask"));
  if (image.empty()) return cv::Mat();
  // Done before the dispatch, so the variants find the tables ready.
  mv::EnsureColorTablesReady();
  try {
    switch (param.EXTRACT_REGION_TYPE) {
      case 1:
        return ExtractRegionCanny(param, image, area);
      case 2:
        return ExtractRegionEdge(param, image, area);
      case 3: {
        cv::Mat color = ExtractRegionColor(param, image, area);
        cv::Mat edge = ExtractRegionEdge(param, image, area);
        // The union is written back into edge, which works because both masks have the image's
        // size and type: a pixel is 255 if either variant found it.
        cv::bitwise_or(color, edge, edge);
        return edge;
      }
      case 4: {
        // The second image is used only if it matches in size and type. Otherwise the image itself
        // takes its place, and a warning is logged only when one was actually given.
        const bool usable = !second.empty() && second.size() == image.size() && second.type() == image.type();
        if (!second.empty() && !usable) {
          CKRLogManager::Write(KR_LOG_WARNING, QStringLiteral("ExtractRegionMask"),
                               QStringLiteral("second image of another size or type ignored"));
        }
        return ExtractRegionLabeling(param, image, usable ? second : image, area);
      }
      case 5:
        return ExtractRegionAdaptive(param, image, area);
      // Takes 0 and all unknown values, for example 99 or -1.
      default:
        return ExtractRegionColor(param, image, area);
    }
  } catch (const std::exception& e) {
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("ExtractRegionMask"),
                         QStringLiteral("type %1: %2").arg(param.EXTRACT_REGION_TYPE).arg(QString::fromUtf8(e.what())));
  }
  // Reached only after a caught exception, since every branch of the switch returns. The mask
  // keeps the image's size, so callers can go on combining it with others.
  return cv::Mat::zeros(image.size(), CV_8UC1);
}
