/*
 * Locates one occurrence of a template shape in a mask and returns its full-size pixels. The
 * search runs on reduced copies: blobs of the reduced mask are tried in contour order, and the
 * first that survives each check ends the search, so it need not be the best match. A matched
 * template is warped into place, reshaped by colour with GrabCut, then enlarged and cut back to
 * the original mask. A blob that fails a step is skipped, and the output is written just before
 * success is returned.
 */
#include "engine/shape_match_region.h"

#include "engine/template_match.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// Index of the contour of largest absolute area (truncated to an integer;
// the first of equal areas), or -1.
int largestContour(const std::vector<std::vector<cv::Point>>& contours) {
  int best = -1;
  // Starting below zero lets a contour of area 0 still win, so -1 comes back just for an empty
  // list.
  int bestArea = -1;
  for (size_t i = 0; i < contours.size(); ++i) {
    const int area = static_cast<int>(std::fabs(cv::contourArea(contours[i])));
    if (area > bestArea) {
      bestArea = area;
      best = static_cast<int>(i);
    }
  }
  return best;
}

}  // namespace

void RefineRegionGrabCut(const cv::Mat& colour, cv::Mat& result, const cv::Mat& constraint, const cv::Mat& area) {
  cv::Mat sure;
  // Computed before result is touched, because result may share its pixels with area and is
  // cleared next.
  cv::bitwise_and(area, constraint, sure);
  result.create(sure.size(), CV_8UC1);
  result.setTo(cv::Scalar(0));
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  cv::Mat far;
  // Three passes of a 3x3 square reach three pixels in each direction, diagonals included; the
  // inverse is the certain background.
  cv::dilate(sure, far, square, cv::Point(-1, -1), 3);
  cv::bitwise_not(far, far);

  // The band starts as probable background, the one label here that GrabCut may change.
  cv::Mat labels(sure.size(), CV_8UC1, cv::Scalar(cv::GC_PR_BGD));
  labels.setTo(cv::Scalar(cv::GC_BGD), far);
  labels.setTo(cv::Scalar(cv::GC_FGD), sure);
  try {
    cv::Mat bgdModel, fgdModel;
    cv::grabCut(colour, labels, cv::Rect(), bgdModel, fgdModel, 1, cv::GC_INIT_WITH_MASK);
    cv::grabCut(colour, labels, cv::Rect(), bgdModel, fgdModel, 1, cv::GC_EVAL);
    cv::Mat fg;
    // The foreground labels GC_FGD (1) and GC_PR_FGD (3) are odd, the background ones 0 and 2, so
    // the low bit tells them apart.
    cv::bitwise_and(labels, cv::Scalar(1), fg);
    result.setTo(cv::Scalar(255), fg);
  } catch (const cv::Exception&) {
    // Without samples of both kinds GrabCut cannot model the colours: the
    // sure part stands as it is.
    sure.copyTo(result);
  }
  // Also widens the fallback copy made when GrabCut throws.
  cv::dilate(result, result, square);
}

bool FindShapeMatchRegion(const tagSHAPE_MATCH_PARAMS& params, const cv::Mat& image, const cv::Mat& templ,
                          const cv::Mat& mask, cv::Mat& out) {
  if (image.empty() || templ.empty() || mask.empty() || image.size() != mask.size()) return false;
  if (image.type() != CV_8UC3 || templ.type() != CV_8UC1 || mask.type() != CV_8UC1) return false;
  // Sizes truncate: 900x600 at 0.25 gives 225x150. A tiny input can reach 0, which is rejected
  // below before resizing.
  const cv::Size reduced(static_cast<int>(image.cols * params.inputResizeFactor),
                         static_cast<int>(image.rows * params.inputResizeFactor));
  const cv::Size templReduced(static_cast<int>(templ.cols * params.templateResizeFactor),
                              static_cast<int>(templ.rows * params.templateResizeFactor));
  if (reduced.width < 1 || reduced.height < 1 || templReduced.width < 1 || templReduced.height < 1) return false;

  cv::Mat smallImage, smallMask, smallTempl;
  // Nearest neighbour brings no in-between values into the mask and template.
  cv::resize(image, smallImage, reduced, 0, 0, cv::INTER_NEAREST);
  cv::resize(mask, smallMask, reduced, 0, 0, cv::INTER_NEAREST);
  cv::resize(templ, smallTempl, templReduced, 0, 0, cv::INTER_NEAREST);
  const int templCount = cv::countNonZero(smallTempl);

  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(smallMask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  if (contours.empty()) return false;

  cv::Mat blob = cv::Mat::zeros(reduced, CV_8UC1);
  cv::Mat placed = cv::Mat::zeros(reduced, CV_8UC1);
  for (size_t i = 0; i < contours.size(); ++i) {
    blob.setTo(cv::Scalar(0));
    cv::drawContours(blob, contours, static_cast<int>(i), cv::Scalar(255), cv::FILLED);
    // The filled outer contour covers holes too; the mask opens them again.
    cv::bitwise_and(blob, smallMask, blob);
    const int count = cv::countNonZero(blob);
    // With 1000 template pixels, a blob of 500 is skipped and one of 501 goes on.
    if (count <= 0.5 * templCount) continue;

    const cv::Rect r = cv::boundingRect(contours[i]);
    // Clears the outermost rows and columns of the blob's box, after the count so that the size
    // test sees the whole blob.
    blob(cv::Rect(r.x, r.y, r.width, 1)).setTo(cv::Scalar(0));
    blob(cv::Rect(r.x, r.y + r.height - 1, r.width, 1)).setTo(cv::Scalar(0));
    blob(cv::Rect(r.x, r.y, 1, r.height)).setTo(cv::Scalar(0));
    blob(cv::Rect(r.x + r.width - 1, r.y, 1, r.height)).setTo(cv::Scalar(0));

    const cv::Mat transform = MatchTemplateRotated(params, blob, smallTempl, r.x, r.y, r.width, r.height);
    if (transform.empty()) continue;
    placed.setTo(cv::Scalar(0));
    // Without WARP_INVERSE_MAP, the transform is read as leading from template to reduced image
    // coordinates.
    cv::warpAffine(smallTempl, placed, transform, reduced, cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
    // A placement that misses the mask entirely gives GrabCut no foreground
    // to learn from: nothing found here.
    cv::Mat overlap;
    cv::bitwise_and(placed, smallMask, overlap);
    if (cv::countNonZero(overlap) == 0) continue;
    RefineRegionGrabCut(smallImage, placed, smallMask, placed);

    cv::Mat full, smooth, binary, region;
    // Cubic enlarging and the blur leave grey edges; the Otsu threshold makes them two-valued
    // again.
    cv::resize(placed, full, image.size(), 0, 0, cv::INTER_CUBIC);
    cv::GaussianBlur(full, smooth, cv::Size(3, 3), 0);
    cv::threshold(smooth, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    cv::bitwise_and(mask, binary, region);

    std::vector<std::vector<cv::Point>> parts;
    cv::findContours(region, parts, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    const int largest = largestContour(parts);
    if (largest < 0) continue;
    cv::Mat keep = cv::Mat::zeros(image.size(), CV_8UC1);
    cv::drawContours(keep, parts, largest, cv::Scalar(255), cv::FILLED);
    cv::bitwise_and(region, keep, region);
    // The caller takes the region out of the mask and looks again: an empty
    // region would find the same place for ever.
    if (cv::countNonZero(region) == 0) continue;
    region.copyTo(out);
    return true;
  }
  return false;
}
