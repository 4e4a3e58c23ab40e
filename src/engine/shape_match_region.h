#pragma once
// Shape matching on the tray's foreground mask: finds one occurrence of a
// bread whose shape was registered as a template, so that breads the region
// split would cut wrongly come out whole.

#include "foundation/shape_match_param.h"

#include <opencv2/core.hpp>

// Looks in `mask` (8-bit, one channel, image's size) for one occurrence of
// `templ` (8-bit, one channel, non-zero inside): image, mask and template are
// reduced by the two resize factors of params; each outer contour of the
// reduced mask that holds more than half as many pixels as the reduced
// template is matched with MatchTemplateRotated; the placed template is
// refined with GrabCut on the reduced image and brought back to full size,
// restricted to `mask` and to its largest part. True when a non-empty region
// was found: `out` (made of the image's size when it is not) then holds it,
// 255 inside and 0 elsewhere. False leaves `out` untouched. `mask` is only
// read.
bool FindShapeMatchRegion(const tagSHAPE_MATCH_PARAMS& params, const cv::Mat& image, const cv::Mat& templ,
                          const cv::Mat& mask, cv::Mat& out);

// Refines `area` within `constraint` by GrabCut on `colour` (8-bit BGR):
// pixels farther than three pixels from area AND constraint are background,
// that intersection is foreground, the band between is decided by colour;
// the result (255 foreground, 0 elsewhere, widened by one pixel) goes to
// `result`, which may be `area` itself.
void RefineRegionGrabCut(const cv::Mat& colour, cv::Mat& result, const cv::Mat& constraint, const cv::Mat& area);
