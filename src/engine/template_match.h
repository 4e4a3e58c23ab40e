#pragma once
// Rotated template matching: at which rotation and position a shape template
// fits a rectangle of a search image. The search rectangle is turned in steps
// over a full turn while the template stays upright.

#include "foundation/shape_match_param.h"

#include <opencv2/core.hpp>

// Tries params.angleDivisions rotations of the rectangle (x, y, w, h) of
// `search` (8-bit, one channel) against `templ` (8-bit, one channel, already
// scaled) by normalised correlation. When the best score is above
// params.threshold, returns the affine transform (2 x 3, 32-bit float) that
// maps template pixel coordinates onto the matching place of `search`;
// otherwise an empty matrix. Rotation steps whose canvas cannot hold the
// template are skipped.
cv::Mat MatchTemplateRotated(const tagSHAPE_MATCH_PARAMS& params, const cv::Mat& search, const cv::Mat& templ, int x,
                             int y, int w, int h);
