#pragma once
// The image work of the region extraction, region split and shape-match
// dialogs, without widgets: the reduced picture, the intermediate and result
// images of the extraction preview, the split steps drawn on the picture and
// the files "保存" writes, and the template made from the largest region.

#include "foundation/extract_region_param.h"

#include <QString>
#include <QStringList>
#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

class CSplitRegion;
class CPointArr;
class CShapeMatchParamArr;

// The picture reduced by rate percent (bicubic; a clone when the rate is below
// 1 or exactly 100). Empty unless the picture has 3 channels.
cv::Mat KRReducePicture(const cv::Mat& picture, int rate);
// The extraction rectangle of the picture clamped to it, then scaled by rate
// like the picture, then clamped to the reduced size. An empty rectangle, or
// one that lies outside the picture, means the whole reduced picture.
cv::Rect KRScaleSearchRect(const cv::Rect& rect, const cv::Size& pictureSize, int rate, const cv::Size& reducedSize);

// The 25 input images of the extraction preview, by list index ("カラー", R, G,
// B, H, S, SV, V, L, La, Lb, X, Y, Z, Gray, nine Canny images, CannyAll).
inline constexpr int kExtractInputImageCount = 25;
inline constexpr int kExtractMaskImageCount = 4;
QStringList KRExtractInputImageNames();
QStringList KRExtractMaskImageNames();

struct KRExtractPreview {
  std::vector<cv::Mat> inputs;  // 25 entries (empty Mats when there is no reduced picture)
  std::vector<cv::Mat> masks;   // 4 entries: マスク, マスク合成, 背景合成, フィルタ
};
// The channel and colour-space images of the reduced picture (inputs 0..14).
void KRCreateInputImages(const cv::Mat& reduced, KRExtractPreview& preview);
// The mask images and the Canny images (inputs 15..24) for param.
void KRCreateThresholdImages(const cv::Mat& reduced, const cv::Rect& searchRect, const CExtractRegionParam& param,
                             KRExtractPreview& preview);

// ----- Region split -----
// Colours of the split drawing (B, G, R).
extern const cv::Scalar kSplitPalette[14];
// Draws step (0 contours, 1 polygon, 2 boundary points, 3 boundary lines,
// 4 split) of split on a copy of reduced and gives it back. Random colours of
// pieces 15 and up come from seed.
cv::Mat KRDrawSplitStep(CSplitRegion& split, const cv::Mat& reduced, int step, std::uint64_t seed,
                        std::vector<QString>* labels = nullptr);
// "保存": the preview under path, then <base>Gray, <base>SoX, <base>SoY and
// <base>So (.png) beside it. The written paths, or empty when one failed.
QStringList KRSaveSplitImages(const cv::Mat& preview, const cv::Mat& reduced, const QString& path);

// ----- Shape-match templates -----
// The template of a cut silhouette of w x h: centred on a zeroed image with a
// margin of max(w / 20, h / 20, 50) on every side.
cv::Mat KRMakeTemplateImage(const cv::Mat& cutMask);
// The cut mask of the region with the most pixels (the first of equal counts)
// among outlines drawn on an image of size; empty when there is none.
cv::Mat KRLargestRegionMask(const std::vector<CPointArr>& outlines, const cv::Size& size);
// The ID "%04d" of the smallest n from 1 whose text is no template's ID.
QString KRNextTemplateId(const CShapeMatchParamArr& templates);
// OK's file-name check over every template: empty when all are plain, unique
// file names; else the message naming the first bad one.
QString KRCheckTemplateFileNames(const CShapeMatchParamArr& templates);
