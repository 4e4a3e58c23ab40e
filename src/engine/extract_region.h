#pragma once
// The stages of tray region extraction (CKRResultList::ExtractRegion) and the
// region cut-out of CKRResultList::ExtractFeature, one function each, so that
// tests, the benchmark and mvtool can run them on their own.
//
// Extraction works on the tray image scaled to EXTRACT_REGION_RESIZE_RATE
// percent (a rate below 1 or of 100 means no scaling); only the outlines are
// brought back to the pixels of the full-size tray image.

#include "model/point_arr.h"

#include <opencv2/core.hpp>

class CKRResultList;
class CShapeMatchParamArr;
class CSplitRegionParam;

namespace mv {

// True when the rate leaves the image at its size.
inline bool IsUnscaledRate(int rate) { return rate < 1 || rate == 100; }

// Of the working and the tray image, the one whose HSV value channel has the
// higher mean; the working image on a tie.
const cv::Mat& ChooseBrighterImage(const cv::Mat& work, const cv::Mat& tray);
// The image scaled to rate percent (bicubic; each side floor(side * rate /
// 100), at least 1), or a copy when the rate leaves it unscaled. An empty
// image gives an empty image.
cv::Mat ScaleForExtraction(const cv::Mat& image, int rate);
// The area of interest in pixels of the scaled image: the whole scaled image
// for an empty input rectangle, else each of x, y, width and height times
// rate / 100 (integer arithmetic) unless the rate leaves the image unscaled.
cv::Rect ScaleExtractArea(const cv::Rect& input, cv::Size scaledSize, int rate);
// A point of the scaled image in full-size pixels: each coordinate times
// 100 / rate (integer arithmetic), unchanged when the rate leaves the image
// unscaled.
cv::Point ScaleToFullSize(cv::Point p, int rate);
void ScaleToFullSize(CPointArr& outline, int rate);

// The outline of the outer contour of largest area of a region image
// (0/non-zero), with that contour's holes that have points, brought to full
// size. False, outline emptied, when the image has no contour.
bool LargestRegionOutline(const cv::Mat& region, int rate, CPointArr& outline);

// Shape matching on the scaled image: for every template in use, finds its
// occurrences one by one, taking each out of `mask`, then appends one result
// per region found (template order, then order found). Nothing when the
// switch SHAPE_MATCH is off.
void AppendShapeMatchRegions(CKRResultList& list, const CShapeMatchParamArr& shapeParam, const cv::Mat& scaled,
                             cv::Mat& mask, int rate);
// The region split of `mask` (split parameters of the list, or the defaults
// when it has none); appends one result per piece.
void AppendSplitRegions(CKRResultList& list, const CSplitRegionParam* splitParam, const cv::Mat& mask, int rate);
// The stored-mask path: appends one result per stored mask of the list's
// image file ("<folder>-Mask/<base>#*.png", in name order), labelled with the
// item code after the last "@" of the mask's name. False when the mask folder
// does not exist.
bool AppendStoredMaskRegions(CKRResultList& list);
// Every result's turned outline: (W - x, H - y) of each outline and hole
// point, with W and H the tray image's size.
void SetTurnedOutlines(CKRResultList& list, cv::Size traySize);

// The region of `outline` cut out of `tray`: R = the outline's bounding box,
// `colour` (8-bit BGR) and `mask` (8-bit, 255 inside the outline with its
// holes cut out) of R grown by one pixel on every side, R's content at
// (1, 1) and a zero border. Parts of R outside the tray stay zero.
void CutOutRegion(const cv::Mat& tray, CPointArr& outline, cv::Mat& colour, cv::Mat& mask);

}  // namespace mv
