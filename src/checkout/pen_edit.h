#pragma once
// The region edits of the recognition screen's pens, free of widgets: which
// regions a stroke touches, whether a stroke is long enough to be an edit,
// the masks of a merge or a cut, and the tray list after the edit.

#include "foundation/split_region_param.h"
#include "model/point_arr.h"
#include "model/result_list.h"

#include <QPoint>
#include <QPolygon>

#include <functional>
#include <vector>

// Image to screen coordinates of the screen the pen works on.
using KRImageToScreen = std::function<QPoint(const cv::Point&)>;

// Appends to hits, once each and in list order, the regions not yet in hits
// whose outline (on the screen, winding fill) holds one of points.
void KRAddHitRegions(const CKRResultList& list, const KRImageToScreen& toScreen, const std::vector<QPoint>& points,
                     std::vector<int>& hits);
// True when every region of the list is in hits.
bool KRAllRegionsHit(const CKRResultList& list, const std::vector<int>& hits);

// A stroke is an edit when the diagonal of its bounding rectangle reaches
// validLength (fewer than 3 points have none: a press and release alone is
// always a tap).
bool KRIsEditStroke(const CPointArr& stroke, int validLength);

// The union of the hit regions' masks (holes cleared) on an image of size,
// closed by closingCount dilations and as many erosions (3 x 3 square).
cv::Mat KRCombineMask(const CKRResultList& list, const std::vector<int>& hits, cv::Size size, int closingCount);
// One mask per hit region, in hit order, each cut along the stroke (image
// coordinates) by lines of penWidth pixels.
std::vector<cv::Mat> KRSplitMasks(const CKRResultList& list, const std::vector<int>& hits, cv::Size size,
                                  const std::vector<cv::Point>& stroke, int penWidth);

// The edit itself: the pieces of every mask (a region split without cuts at
// concave corners: SPLIT_REGION_MODE keeps only its bits 4-7) become new,
// unrecognised results with their turned outlines; the hit regions are
// removed, the new ones appended in the order made, and the list goes back
// to stage 1. The untouched regions keep their order and results.
void KRReplaceHitRegions(CKRResultList& list, std::vector<int> hits, const std::vector<cv::Mat>& masks,
                         const CSplitRegionParam& splitParam);
