// The stages of tray region extraction and the region cut-out of the feature
// step.

#include "engine/extract_region.h"

#include "engine/shape_match_region.h"
#include "engine/split_region.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/shape_match_param.h"
#include "foundation/split_region_param.h"
#include "model/file_name_part.h"
#include "model/result_list.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mv {

namespace {

// Mean of the HSV value channel (the largest of blue, green and red), in one
// pass over the pixels.
double meanValue(const cv::Mat& bgr) {
  // An empty image counts as darkest, so ChooseBrighterImage prefers the other one if that has any
  // brightness.
  if (bgr.empty()) return 0.0;
  // Other pixel types are judged by their first channel alone, which for a grey image is its
  // brightness.
  if (bgr.type() != CV_8UC3) return cv::mean(bgr)[0];
  unsigned long long sum = 0;
  for (int y = 0; y < bgr.rows; ++y) {
    const uchar* p = bgr.ptr<uchar>(y);
    unsigned rowSum = 0;  // at most 255 * width: fits for any width below 16 million
    for (int x = 0; x < bgr.cols; ++x, p += 3) rowSum += std::max(p[0], std::max(p[1], p[2]));
    sum += rowSum;
  }
  return static_cast<double>(sum) / static_cast<double>(bgr.total());
}

// The product is formed in 64 bits so that a large coordinate cannot overflow before the division.
// The division drops the fraction: 333 at 50 percent gives 166.
int scaleDown(int v, int rate) { return static_cast<int>(static_cast<long long>(v) * rate / 100); }

// True when both images hold the same pixels (the working image is often a
// copy of the tray image); stops at the first row that differs.
bool samePixels(const cv::Mat& a, const cv::Mat& b) {
  // Must come first: the row comparison below reads the same number of rows and bytes from both
  // images.
  if (a.size() != b.size() || a.type() != b.type()) return false;
  if (a.data == b.data && a.step == b.step) return true;
  // Counts pixel bytes only; any padding at the end of a row may differ between equal images.
  const size_t rowBytes = a.cols * a.elemSize();
  for (int y = 0; y < a.rows; ++y) {
    if (std::memcmp(a.ptr(y), b.ptr(y), rowBytes) != 0) return false;
  }
  return true;
}

}  // namespace

// Returns a reference to one of the two arguments, not a copy, so it is valid only as long as that
// image lives.
const cv::Mat& ChooseBrighterImage(const cv::Mat& work, const cv::Mat& tray) {
  if (samePixels(work, tray)) return work;  // equally bright
  return meanValue(work) < meanValue(tray) ? tray : work;
}

cv::Mat ScaleForExtraction(const cv::Mat& image, int rate) {
  if (image.empty()) return {};
  // A clone rather than a shared header, so the caller may change or release the result without
  // touching the source image.
  if (IsUnscaledRate(rate)) return image.clone();
  // A side never falls to 0, which cv::resize would reject: 30 pixels at 3 percent give 0 by
  // integer division and are raised to 1.
  const cv::Size size(std::max(1, scaleDown(image.cols, rate)), std::max(1, scaleDown(image.rows, rate)));
  cv::Mat scaled;
  cv::resize(image, scaled, size, 0, 0, cv::INTER_CUBIC);
  return scaled;
}

cv::Rect ScaleExtractArea(const cv::Rect& input, cv::Size scaledSize, int rate) {
  if (input.width <= 0 || input.height <= 0) return cv::Rect(cv::Point(0, 0), scaledSize);
  if (IsUnscaledRate(rate)) return input;
  return {scaleDown(input.x, rate), scaleDown(input.y, rate), scaleDown(input.width, rate),
          scaleDown(input.height, rate)};
}

// The early return also keeps a rate of 0 away from the division. Fractions are lost in both
// directions, so a round trip is not exact: 115 at 30 percent becomes 34, and 34 comes back as
// 113.
cv::Point ScaleToFullSize(cv::Point p, int rate) {
  if (IsUnscaledRate(rate)) return p;
  return {static_cast<int>(static_cast<long long>(p.x) * 100 / rate),
          static_cast<int>(static_cast<long long>(p.y) * 100 / rate)};
}

void ScaleToFullSize(CPointArr& outline, int rate) {
  if (IsUnscaledRate(rate)) return;
  for (cv::Point& p : outline.m_points) p = ScaleToFullSize(p, rate);
  for (KRPoints& hole : outline.m_holes) {
    for (cv::Point& p : hole) p = ScaleToFullSize(p, rate);
  }
}

bool LargestRegionOutline(const cv::Mat& region, int rate, CPointArr& outline) {
  outline.Clear();
  if (region.empty()) return false;
  cv::Mat grey = region;
  // Converting allocates a new buffer for grey, so the caller's region image stays unchanged.
  if (region.channels() != 1) cv::cvtColor(region, grey, cv::COLOR_BGR2GRAY);
  if (grey.depth() != CV_8U) grey.convertTo(grey, CV_8U);
  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Vec4i> hierarchy;
  // RETR_CCOMP yields two levels, outer contours and their holes. Each hierarchy entry holds next,
  // previous, first child and parent, with -1 for none; the indices 3, 2 and 0 below rely on that
  // order.
  cv::findContours(grey, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
  int best = -1;
  // Starts below 0 so that a contour of area 0, such as a single pixel or a thin line, can still
  // be chosen.
  int bestArea = -1;
  for (size_t i = 0; i < contours.size(); ++i) {
    // A contour with a parent is a hole and cannot be the region's outline.
    if (hierarchy[i][3] >= 0) continue;
    const int area = static_cast<int>(std::fabs(cv::contourArea(contours[i])));
    // Areas are compared as whole numbers and a tie keeps the earlier contour: 12.5 does not
    // replace 12.
    if (area > bestArea) {
      bestArea = area;
      best = static_cast<int>(i);
    }
  }
  if (best < 0) return false;
  outline.m_points = contours[static_cast<size_t>(best)];
  // Starts at the first hole of the chosen contour and follows the next links through its
  // siblings, so holes of other contours are left out.
  for (int h = hierarchy[static_cast<size_t>(best)][2]; h >= 0; h = hierarchy[static_cast<size_t>(h)][0]) {
    if (!contours[static_cast<size_t>(h)].empty()) outline.m_holes.push_back(contours[static_cast<size_t>(h)]);
  }
  ScaleToFullSize(outline, rate);
  return true;
}

void AppendShapeMatchRegions(CKRResultList& list, const CShapeMatchParamArr& shapeParam, const cv::Mat& scaled,
                             cv::Mat& mask, int rate) {
  if (shapeParam.SHAPE_MATCH == 0) return;
  // At a rate that leaves the image unscaled the image is at 100 percent.
  const double heldAt = IsUnscaledRate(rate) ? 100.0 : rate;
  cv::Mat output = cv::Mat::zeros(scaled.size(), CV_8UC1);
  std::vector<cv::Mat> found;
  for (const CShapeMatchParam& templ : shapeParam.m_params) {
    if (templ.m_nDataKind == 0) continue;
    tagSHAPE_MATCH_PARAMS params;
    params.threshold = templ.threshold;
    params.inputResizeFactor = shapeParam.SHAPE_MATCH_INPUT_RESIZE_RATE / heldAt;
    params.templateResizeFactor = shapeParam.SHAPE_MATCH_TEMPLATE_RESIZE_RATE / 100.0;
    params.angleDivisions = shapeParam.SHAPE_MATCH_ANGLE_DIV_NUM;
    // Every region found is taken out of the mask, so each call finds
    // another bread and the loop ends when none is left.
    while (FindShapeMatchRegion(params, scaled, templ.m_imgTemplate, mask, output)) {
      // output is reused by the next call, and a plain cv::Mat copy would share its pixels, so
      // each find needs its own clone.
      found.push_back(output.clone());
      // Subtraction saturates at 0 in an 8-bit mask, so pixels set only in output do not wrap
      // round. This alters the caller's mask, which the split reads afterwards.
      cv::subtract(mask, output, mask);
    }
  }
  for (const cv::Mat& region : found) {
    CKRResult result;
    if (!LargestRegionOutline(region, rate, result.m_ptArr)) continue;
    list.push_back(std::move(result));
  }
}

void AppendSplitRegions(CKRResultList& list, const CSplitRegionParam* splitParam, const cv::Mat& mask, int rate) {
  CSplitRegion split;
  split.SetImage(mask);
  if (splitParam != nullptr) split.m_param = *splitParam;
  // Works on the image and parameters set above, so both must be in place before this call.
  split.Split();
  for (CPointArr& piece : split.m_pieces) {
    CKRResult result;
    // The piece can be moved out because split is local and its pieces are not used again.
    result.m_ptArr = std::move(piece);
    ScaleToFullSize(result.m_ptArr, rate);
    list.push_back(std::move(result));
  }
}

bool AppendStoredMaskRegions(CKRResultList& list) {
  QString folder = list.m_strImageFile;
  CKRUtility::RemoveFileSpec(folder);
  folder += QStringLiteral("-Mask");
  QString base = list.m_strImageFile;
  CKRUtility::GetFileBaseName(base);
  // A missing folder fails the whole extraction. An existing folder without usable masks returns
  // true here, and ExtractRegion then reports false because the list is empty.
  if (!CKRUtility::IsFileExist(folder)) return false;
  // Only this image's own masks: "<base>#..." and not those of an image
  // whose name merely starts with the same text ("tray1" and "tray10").
  const QString prefix = base + QLatin1Char('#');
  QStringList files;
  CKRUtility::FindFiles(files, folder, prefix + QStringLiteral("*.png"));
  for (const QString& path : files) {
    const QString name = QFileInfo(path).fileName();
    // Compares the prefix as plain text, so a character such as "*" or "[" in the base name is not
    // read as a pattern here.
    if (!name.startsWith(prefix, Qt::CaseInsensitive) || !name.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
      continue;
    }
    cv::Mat mask;
    try {
      mask = cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_GRAYSCALE);
    } catch (const cv::Exception&) {
      // Leaves the mask empty, so a decoder exception takes the same path as an unreadable file: a
      // warning, then the next mask.
      mask.release();
    }
    CKRResult result;
    // Rate 100 leaves the outline as it is, because stored masks are taken to be in full-size
    // pixels. Each file gives at most one result, its largest region.
    if (mask.empty() || !LargestRegionOutline(mask, 100, result.m_ptArr)) {
      CKRLogManager::Write(KR_LOG_WARNING, QStringLiteral("CKRResultList::ExtractRegion"),
                           QStringLiteral("stored mask without a region: ") + name);
      continue;
    }
    QString maskBase = path;
    CKRUtility::GetFileBaseName(maskBase);
    // The last "@" counts, so "tray1#2@A@B" gives the code "B". Without one the label is left
    // unset.
    const qsizetype at = maskBase.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) result.m_strLabelItemCode = KRUnescapeFileNamePart(maskBase.mid(at + 1));
    list.push_back(std::move(result));
  }
  return true;
}

// A half turn of the tray: on a 640 by 480 image the point (10, 20) becomes (630, 460). Holes keep
// their order, so a hole has the same index in both outlines.
void SetTurnedOutlines(CKRResultList& list, cv::Size traySize) {
  const int w = traySize.width, h = traySize.height;
  for (CKRResult& r : list) {
    CPointArr& turned = r.m_ptArrTurned;
    turned.Clear();
    turned.m_points.reserve(r.m_ptArr.m_points.size());
    for (const cv::Point& p : r.m_ptArr.m_points) turned.m_points.emplace_back(w - p.x, h - p.y);
    for (const KRPoints& hole : r.m_ptArr.m_holes) {
      KRPoints t;
      t.reserve(hole.size());
      for (const cv::Point& p : hole) t.emplace_back(w - p.x, h - p.y);
      turned.m_holes.push_back(std::move(t));
    }
  }
}

void CutOutRegion(const cv::Mat& tray, CPointArr& outline, cv::Mat& colour, cv::Mat& mask) {
  cv::Rect r;
  outline.GetBoundingRect(r);
  const cv::Size size(r.width + 2, r.height + 2);
  colour = cv::Mat::zeros(size, CV_8UC3);
  mask = cv::Mat::zeros(size, CV_8UC1);
  // The outline drawn straight into the grown box (same pixels as on a
  // full-size canvas); the box's one-pixel frame stays zero.
  const cv::Point offset(1 - r.x, 1 - r.y);
  if (!outline.m_points.empty()) {
    const cv::Point* pts = outline.m_points.data();
    const int count = static_cast<int>(outline.m_points.size());
    cv::fillPoly(mask, &pts, &count, 1, cv::Scalar(255), cv::LINE_8, 0, offset);
  }
  for (const KRPoints& hole : outline.m_holes) {
    if (hole.empty()) continue;
    const cv::Point* pts = hole.data();
    const int count = static_cast<int>(hole.size());
    // Must follow the outline's fill, which would otherwise paint over the hole. fillPoly also
    // covers the polygon's edge, so the hole's own outline points become 0 too.
    cv::fillPoly(mask, &pts, &count, 1, cv::Scalar(0), cv::LINE_8, 0, offset);
  }
  mask.row(0).setTo(0);
  mask.row(mask.rows - 1).setTo(0);
  mask.col(0).setTo(0);
  mask.col(mask.cols - 1).setTo(0);
  // What lies outside the tray image is neither drawn nor copied.
  const cv::Rect inside = r & cv::Rect(0, 0, tray.cols, tray.rows);
  cv::Mat within = cv::Mat::zeros(size, CV_8UC1);
  if (!inside.empty()) within(inside + offset).setTo(255);
  cv::bitwise_and(mask, within, mask);
  // The mask is complete at this point; colour stays black when nothing overlaps or the tray is
  // not 8-bit with three channels.
  if (inside.empty() || tray.type() != CV_8UC3) return;
  // Size and type match the target, so copyTo writes into colour's own pixels. With another type
  // it would allocate a new buffer for the temporary and leave colour black.
  tray(inside).copyTo(colour(inside + offset));
}

}  // namespace mv
