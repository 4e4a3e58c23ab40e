/*
 * Turns a picture and the current parameters into images to show or save. For the extraction
 * preview, KRCreateInputImages has to fill the inputs before KRCreateThresholdImages, which takes
 * its smoothing and Canny sources from them and stops early when the gray one is empty.
 * KRDrawSplitStep drives a CSplitRegion to the wanted stage and draws the result on a copy of the
 * picture, and KRSaveSplitImages writes such a drawing together with gradient images. The last
 * functions cut out and frame a template mask and pick or check template IDs and file names.
 */
#include "learningtools/tuning_images.h"

#include "engine/mask_steps.h"
#include "engine/region_mask.h"
#include "engine/split_region.h"
#include "foundation/shape_match_param.h"
#include "model/point_arr.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <random>

cv::Mat KRReducePicture(const cv::Mat& picture, int rate) {
  if (picture.empty() || picture.channels() != 3) return {};
  if (rate < 1 || rate == 100) return picture.clone();
  // Integer division rounds down, so max keeps each side at 1 or more: 5 pixels at 10 percent
  // would give 0, a size cv::resize refuses.
  const cv::Size size(std::max(1, picture.cols * rate / 100), std::max(1, picture.rows * rate / 100));
  cv::Mat out;
  cv::resize(picture, out, size, 0, 0, cv::INTER_CUBIC);
  return out;
}

cv::Rect KRScaleSearchRect(const cv::Rect& rect, const cv::Size& pictureSize, int rate, const cv::Size& reduced) {
  const cv::Rect whole(0, 0, reduced.width, reduced.height);
  cv::Rect r = rect & cv::Rect(0, 0, pictureSize.width, pictureSize.height);
  if (r.empty()) return whole;
  // Each field is truncated by itself, so the right edge can fall a pixel short: x 101 and width
  // 101 at 50 percent give 50 and 50, an edge at 100, while 202 would scale to 101.
  if (rate >= 1 && rate != 100) r = cv::Rect(r.x * rate / 100, r.y * rate / 100, r.width * rate / 100, r.height * rate / 100);
  r &= whole;
  // A thin rectangle can vanish in the scaling, such as a width of 1 at 50 percent, and is then
  // treated like an empty one.
  return r.empty() ? whole : r;
}

QStringList KRExtractInputImageNames() {
  return {"カラー", "R",      "G",      "B",      "H",      "S",      "SV",     "V",         "L",
          "La",     "Lb",     "X",      "Y",      "Z",      "Gray",   "CannyR", "CannyG",    "CannyB",
          "CannyV", "CannyL", "CannyX", "CannyY", "CannyZ", "CannyGray", "CannyAll"};
}

QStringList KRExtractMaskImageNames() { return {"マスク", "マスク合成", "背景合成", "フィルタ"}; }

namespace {
// Positions of the nine Canny sources among the inputs: R, G, B, V, L, X, Y, Z, Gray.
constexpr int kCannySource[9] = {1, 2, 3, 7, 8, 11, 12, 13, 14};
// Canny image i is stored at 15 + i, so the ninth lands at 23, just before the combined image.
constexpr int kFirstCanny = 15;
constexpr int kCannyAll = 24;
}  // namespace

void KRCreateInputImages(const cv::Mat& reduced, KRExtractPreview& p) {
  // Resets all the entries first, so an unusable picture leaves no images of an earlier one, and
  // the Canny slots stay empty until KRCreateThresholdImages runs.
  p.inputs.assign(kExtractInputImageCount, cv::Mat());
  if (reduced.empty() || reduced.channels() != 3) return;
  // Assigning a cv::Mat copies only its header, so this entry shares its pixels with the caller's
  // picture.
  p.inputs[0] = reduced;
  std::vector<cv::Mat> ch;
  cv::split(reduced, ch);
  p.inputs[1] = ch[2];
  p.inputs[2] = ch[1];
  p.inputs[3] = ch[0];
  cv::Mat conv;
  cv::cvtColor(reduced, conv, cv::COLOR_BGR2HSV);
  cv::split(conv, ch);
  p.inputs[4] = ch[0];
  p.inputs[5] = ch[1];
  // The product of two 8-bit channels is scaled back to 0..255: 200 * 128 / 255 gives about 100.
  cv::multiply(ch[1], ch[2], p.inputs[6], 1.0 / 255.0);
  p.inputs[7] = ch[2];
  cv::cvtColor(reduced, conv, cv::COLOR_BGR2Lab);
  cv::split(conv, ch);
  p.inputs[8] = ch[0];
  p.inputs[9] = ch[1];
  p.inputs[10] = ch[2];
  cv::cvtColor(reduced, conv, cv::COLOR_BGR2XYZ);
  cv::split(conv, ch);
  p.inputs[11] = ch[0];
  p.inputs[12] = ch[1];
  p.inputs[13] = ch[2];
  cv::cvtColor(reduced, p.inputs[14], cv::COLOR_BGR2GRAY);
}

void KRCreateThresholdImages(const cv::Mat& reduced, const cv::Rect& searchRect, const CExtractRegionParam& param,
                             KRExtractPreview& p) {
  p.masks.assign(kExtractMaskImageCount, cv::Mat());
  if (p.inputs.size() != static_cast<size_t>(kExtractInputImageCount))
    p.inputs.resize(kExtractInputImageCount);
  // Gray is the last input KRCreateInputImages makes, so an empty entry 14 means the set was not
  // filled, and cv::Canny cannot work on an empty source.
  if (reduced.empty() || p.inputs[14].empty()) return;
  const cv::Mat mask = ExtractRegionMask(param, reduced, cv::Mat(), searchRect);
  if (!mask.empty()) {
    p.masks[0] = mask;
    p.masks[1] = cv::Mat::zeros(reduced.size(), reduced.type());
    // Only pixels where the mask is nonzero are copied; the rest keep the black of the zeroed
    // target.
    reduced.copyTo(p.masks[1], mask);
    p.masks[2] = cv::Mat::zeros(reduced.size(), reduced.type());
    cv::Mat inverse;
    // With a mask of just 0 and 255, the inverse selects exactly the pixels the mask leaves out,
    // so the two composites do not overlap.
    cv::bitwise_not(mask, inverse);
    reduced.copyTo(p.masks[2], inverse);
    // The same smoothing the extraction applies, so the preview shows what it sees.
    cv::Mat filtered = (param.ThresholdParams.CONICAL_ADJUSTMENT ? p.inputs[6] : p.inputs[5]).clone();
    // The call is given filtered to change, hence the clone above: a plain assignment would share
    // pixels with the input image.
    SmoothChannel(param.ThresholdParams, filtered);
    p.masks[3] = filtered;
  }
  const auto& e = param.EdgeParams;
  cv::Mat all = cv::Mat::zeros(reduced.size(), CV_8UC1);
  for (int i = 0; i < 9; ++i) {
    cv::Mat edges;
    cv::Canny(p.inputs[kCannySource[i]], edges, e.CANNY_EDGE_THRESHOLD_1, e.CANNY_EDGE_THRESHOLD_2, 3);
    p.inputs[kFirstCanny + i] = edges;
    // Bit i of CANNY_IMAGE_TYPE adds Canny image i to the combined one: 1 << 8 takes gray alone, 3
    // takes the first two. All nine are computed whatever the bits say.
    if (e.CANNY_IMAGE_TYPE & (1 << i)) cv::bitwise_or(all, edges, all);
  }
  p.inputs[kCannyAll] = all;
}

// ----- Region split -----

const cv::Scalar kSplitPalette[14] = {{0, 0, 255},   {255, 0, 0},   {0, 153, 0},    {255, 0, 255}, {255, 255, 0},
                                      {0, 255, 0},   {0, 255, 255}, {0, 102, 255},  {153, 0, 153}, {0, 51, 0},
                                      {0, 51, 153},  {102, 0, 0},   {204, 153, 255}, {255, 102, 153}};

namespace {
// Scalars are in B, G, R order, so outer regions come out in reds and holes in blues, with the
// paler tints for candidates.
const cv::Scalar kOuterContour(128, 128, 255), kHoleContour(255, 128, 128);
const cv::Scalar kOuterPoint(0, 0, 255), kHolePoint(255, 0, 0);
const cv::Scalar kOuterCandidate(192, 192, 255), kHoleCandidate(255, 192, 192);
const cv::Scalar kBoundaryLine(0, 255, 0);
constexpr int kFontFace = cv::FONT_HERSHEY_COMPLEX_SMALL;

void drawContour(cv::Mat& img, const KRPoints& pts, const cv::Scalar& c, int thickness) {
  if (pts.size() < 2) return;
  cv::polylines(img, std::vector<KRPoints>{pts}, true, c, thickness, cv::LINE_8);
}

void drawPoint(cv::Mat& img, cv::Point pt, const cv::Scalar& c, int radius, int thickness, bool labelled) {
  cv::circle(img, pt, radius, c, thickness, cv::LINE_8);
  if (labelled)
    cv::putText(img, cv::format("(%d, %d)", pt.x, pt.y), {pt.x + 10, pt.y + 10}, kFontFace, 1.0, c, 1, cv::LINE_8);
}

// The vertex outline goes down first at width 1, so the polygon at width 2 and its corner dots
// stay visible where they coincide.
void drawPolygons(cv::Mat& img, const CSrRegion& region, bool hole) {
  CPointArr vertices, polygon;
  region.GetVertexPoints(vertices);
  region.GetPolygonPoints(polygon);
  const cv::Scalar& line = hole ? kHoleContour : kOuterContour;
  drawContour(img, vertices.m_points, line, 1);
  drawContour(img, polygon.m_points, line, 2);
  for (const auto& pt : polygon.m_points) drawPoint(img, pt, hole ? kHolePoint : kOuterPoint, 3, 5, false);
}

// Marks each concave vertex with a labelled circle. With strokes, two lines also run from the
// vertex to its position plus m_vNext and m_vPrev, rounded to whole pixels.
void drawCandidates(cv::Mat& img, const CSrRegion& region, bool hole, bool strokes) {
  const cv::Scalar& c = hole ? kHoleCandidate : kOuterCandidate;
  CSrVertexList list;
  region.GetConcaveVertices(list);
  for (const CSrVertex* v : list) {
    if (strokes) {
      for (const cv::Point2d& d : {v->m_vNext, v->m_vPrev})
        cv::line(img, v->m_pt, v->m_pt + cv::Point(cvRound(d.x), cvRound(d.y)), c, 1, cv::LINE_8);
    }
    drawPoint(img, v->m_pt, c, 6, 2, true);
  }
}

// Calls f with false for each top region and with true for its direct children. It goes one level
// deep, so nothing below a hole is visited.
template <typename F>
void forEachRegion(const CSrData& data, F f) {
  for (const CSrRegion* r : data.m_regions) {
    f(*r, false);
    for (const CSrRegion* h : r->m_children) f(*h, true);
  }
}
}  // namespace

cv::Mat KRDrawSplitStep(CSplitRegion& split, const cv::Mat& reduced, int step, std::uint64_t seed,
                        std::vector<QString>* labels) {
  if (reduced.empty()) return {};
  cv::Mat img = reduced.clone();
  if (labels) labels->clear();
  if (step == 4) {
    split.Split();
    std::mt19937_64 rng(seed);
    for (size_t k = 0; k < split.m_pieces.size(); ++k) {
      CPointArr piece = split.m_pieces[k];
      cv::Scalar colour;
      // Three numbers are drawn for every piece, palette colour or not, so piece 15 uses draws 43
      // to 45 of the seed's sequence. Each channel becomes a multiple of 51 from 0 to 255.
      const int r1 = static_cast<int>(rng() % 6), r2 = static_cast<int>(rng() % 6), r3 = static_cast<int>(rng() % 6);
      colour = k < 14 ? kSplitPalette[k] : cv::Scalar(r3 * 51, r2 * 51, r1 * 51);
      drawContour(img, piece.m_points, colour, 5);
      cv::Rect box;
      piece.GetBoundingRect(box);
      const QString label = QStringLiteral("[%1]").arg(k + 1);
      if (labels) labels->push_back(label);
      // The text starts at the middle of the bounding box: left 100 and right 140 give x = 120.
      // cv::putText takes this point as the lower left corner of the text, so the label extends to
      // the right of it.
      cv::putText(img, label.toStdString(), {(box.x + box.br().x) / 2, (box.y + box.br().y) / 2}, kFontFace, 1.0,
                  colour, 1, cv::LINE_8);
    }
    return img;
  }
  // Steps 0 and 1 need the same stage and differ only in what is drawn below.
  if (step <= 1) split.RunFindContours();
  else if (step == 2) split.RunFindConcaveVertex();
  else split.RunFindBoundaryLine();
  // front() needs at least one entry; without any, the plain copy of the picture is the result.
  if (split.m_data.empty()) return img;
  const CSrData& data = *split.m_data.front();
  if (step == 0) {
    forEachRegion(data, [&](const CSrRegion& r, bool hole) {
      CPointArr v;
      r.GetVertexPoints(v);
      drawContour(img, v.m_points, hole ? kHoleContour : kOuterContour, 2);
    });
    return img;
  }
  // Boundary lines are drawn before the polygons and candidates, which then lie on top of them. A
  // line lacking either end vertex is skipped.
  if (step == 3)
    for (const auto& line : data.m_lines)
      if (line.m_pV1 && line.m_pV2) cv::line(img, line.m_pV1->m_pt, line.m_pV2->m_pt, kBoundaryLine, 2, cv::LINE_8);
  forEachRegion(data, [&](const CSrRegion& r, bool hole) { drawPolygons(img, r, hole); });
  if (step >= 2) forEachRegion(data, [&](const CSrRegion& r, bool hole) { drawCandidates(img, r, hole, step == 3); });
  return img;
}

QStringList KRSaveSplitImages(const cv::Mat& preview, const cv::Mat& reduced, const QString& path) {
  if (preview.empty() || reduced.empty()) return {};
  const QFileInfo info(path);
  // Only the last suffix is dropped, so "a.b.png" leads to "a.bGray.png".
  const QString base = info.dir().filePath(info.completeBaseName());
  cv::Mat gray, sx16, sy16, sx, sy, so;
  cv::cvtColor(reduced, gray, cv::COLOR_BGR2GRAY);
  // A 3 x 3 Sobel on 8-bit pixels ranges from -1020 to 1020, so it needs signed 16 bits.
  // convertScaleAbs then takes the magnitude and caps it at 255.
  cv::Sobel(gray, sx16, CV_16S, 1, 0, 3);
  cv::Sobel(gray, sy16, CV_16S, 0, 1, 3);
  cv::convertScaleAbs(sx16, sx);
  cv::convertScaleAbs(sy16, sy);
  cv::add(sx, sy, so);  // saturated
  const std::vector<std::pair<QString, cv::Mat>> files = {
      {path, preview}, {base + "Gray.png", gray}, {base + "SoX.png", sx}, {base + "SoY.png", sy}, {base + "So.png", so}};
  QStringList written;
  for (const auto& [file, img] : files) {
    // cv::imwrite can report failure by returning false or by throwing, for example on an unknown
    // suffix. Both give an empty list, though files written before the failure stay on disk.
    try {
      if (!cv::imwrite(QFile::encodeName(file).toStdString(), img)) return {};
    } catch (const cv::Exception&) {
      return {};
    }
    written << file;
  }
  return written;
}

// ----- Shape-match templates -----

cv::Mat KRMakeTemplateImage(const cv::Mat& cut) {
  if (cut.empty()) return {};
  const int m = std::max({cut.cols / 20, cut.rows / 20, 50});
  cv::Mat out = cv::Mat::zeros(cut.rows + 2 * m, cut.cols + 2 * m, CV_8UC1);
  // out(...) is a view on out's own pixels, so the copy lands inside the margin; for this the cut
  // must have the same type, one 8-bit channel.
  cut.copyTo(out(cv::Rect(m, m, cut.cols, cut.rows)));
  return out;
}

cv::Mat KRLargestRegionMask(const std::vector<CPointArr>& outlines, const cv::Size& size) {
  int best = -1;
  cv::Mat bestCut;
  for (CPointArr outline : outlines) {
    cv::Rect box;
    outline.GetBoundingRect(box);
    box &= cv::Rect(0, 0, size.width, size.height);
    if (box.empty()) continue;
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    outline.DrawMask(mask, true);
    const int count = cv::countNonZero(mask);
    // The strict comparison keeps the first of equal counts, and starting at -1 lets even an
    // outline that fills no pixel become the first candidate.
    if (count > best) {
      best = count;
      // The clone detaches the cut from the full-size mask, which the view would otherwise keep in
      // memory.
      bestCut = mask(box).clone();
    }
  }
  return bestCut;
}

QString KRNextTemplateId(const CShapeMatchParamArr& templates) {
  QSet<QString> ids;
  for (const auto& t : templates.m_params) ids.insert(t.m_strItemCode);
  // Ends after at most one more try than there are IDs. The comparison is by text, so an ID "1"
  // does not occupy "0001", and past 9999 the number simply grows to five digits.
  for (int n = 1;; ++n) {
    const QString id = QString::asprintf("%04d", n);
    if (!ids.contains(id)) return id;
  }
}

QString KRCheckTemplateFileNames(const CShapeMatchParamArr& templates) {
  const QString bad = QStringLiteral("画像ファイル名が正しくありません。\n%1");
  QSet<QString> seen;
  for (const auto& t : templates.m_params) {
    const QString& name = t.m_strFileName;
    // The name has to stay within one folder, so separators, drive colons and absolute paths are
    // refused. The test for ".." matches anywhere, so "a..b.png" fails too.
    const bool plain = !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && !name.contains("..") &&
                       !QDir::isAbsolutePath(name) && !name.contains(u':');
    // Two templates under one file name would overwrite each other's image.
    if (!plain || seen.contains(name)) return bad.arg(name);
    seen.insert(name);
  }
  return {};
}
