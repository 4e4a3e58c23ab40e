/*
 * Runs region extraction and feature extraction on whole result lists. Drawn scenes of plain discs
 * check coordinates, rates, the choice of image, shape matching, stored masks and log output,
 * while rendered trays with known breads measure how often a bread is found and whether four
 * threads agree with one. A list first gets its images and pointers to parameter objects;
 * ExtractRegion then fills it with outlines, and ExtractFeature works from the outline of one
 * result at a time. The parameter objects belong to the test or fixture and must live as long as
 * the list uses them.
 */
#include "engine/extract_region.h"

#include "foundation/extract_region_param.h"
#include "foundation/kr_utility.h"
#include "foundation/learn_param.h"
#include "foundation/log_manager.h"
#include "foundation/shape_match_param.h"
#include "foundation/split_region_param.h"
#include "model/result_list.h"
#include "testsupport/region_truth.h"
#include "testsupport/synthetic_tray.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// The outline of a bread of a synthetic tray, with its holes.
CPointArr breadOutline(const mv::SynthBread& b) {
  // findContours returns outer borders and holes in two levels; entry 3 of the hierarchy is the
  // parent, negative for an outer border. The offset b.bbox.tl() moves the points from the bread's
  // own mask to tray coordinates.
  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Vec4i> hierarchy;
  cv::findContours(b.mask, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE, b.bbox.tl());
  CPointArr outline;
  // Of several outer borders the one with the most points is taken, not the one with the largest
  // area; with a single bread in the mask, a small speck then does not become the outline.
  for (size_t i = 0; i < contours.size(); ++i) {
    if (hierarchy[i][3] < 0 && contours[i].size() > outline.m_points.size()) outline.m_points = contours[i];
  }
  for (size_t i = 0; i < contours.size(); ++i) {
    if (hierarchy[i][3] >= 0) outline.m_holes.push_back(contours[i]);
  }
  return outline;
}

class ExtractFeatureOfAList : public ::testing::Test {
 protected:
  // The breads are entered by their true outlines, so these tests depend on feature extraction and
  // not on region finding. If the black working image were read by mistake, the cut-out would be
  // black and the comparison with the tray would fail.
  void SetUp() override {
    mv::SynthTrayOptions o;
    o.seed = 5;
    o.breadCount = 4;
    o.touchingPairs = 0;
    o.ringCount = 1;
    tray_ = mv::RenderSyntheticTray(o);
    list_.m_imgTray = tray_.image.clone();
    list_.m_imgWork = cv::Mat::zeros(tray_.image.size(), CV_8UC3);  // features never come from it
    list_.m_pLearnParam = &learn_;
    for (const mv::SynthBread& b : tray_.breads) {
      CKRResult r;
      r.m_ptArr = breadOutline(b);
      list_.push_back(r);
    }
  }
  mv::SynthTray tray_;
  CLearnParam learn_;
  CKRResultList list_;
};

TEST_F(ExtractFeatureOfAList, FillsFeaturesImageAndMaskOfTheRegionFromTheTrayImage) {
  for (size_t i = 0; i < list_.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(list_.ExtractFeature(static_cast<int>(i)));
    CKRResult& r = list_[i];
    ASSERT_EQ(r.m_arrFeature.size(), static_cast<size_t>(learn_.GetFeatureLength()));
    double sum = 0.0;
    // A vector of the right length could still be all zeros; the sum of magnitudes rules that out.
    for (double v : r.m_arrFeature) sum += std::fabs(v);
    EXPECT_GT(sum, 0.0);
    // The outline's bounding box by the polygon fill rule (right and bottom
    // edges outside).
    cv::Rect box;
    r.m_ptArr.GetBoundingRect(box);
    // cv::boundingRect counts the last point's pixel in, the fill rule does not: points from x =
    // 20 to 80 end at 81 with the first and at 80 with the second.
    EXPECT_EQ(box.br(), cv::boundingRect(r.m_ptArr.m_points).br() - cv::Point(1, 1));
    ASSERT_EQ(r.m_imgRegion.size(), cv::Size(box.width + 2, box.height + 2));
    ASSERT_EQ(r.m_imgMask.size(), r.m_imgRegion.size());
    EXPECT_EQ(cv::norm(r.m_imgRegion(cv::Rect(1, 1, box.width, box.height)), tray_.image(box), cv::NORM_INF), 0.0);
    EXPECT_EQ(r.m_imgRegion.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(cv::countNonZero(r.m_imgMask.row(0)), 0);
    const mv::SynthBread& b = tray_.breads[i];
    // The bread's centre goes from tray to cut-out coordinates by taking off the box corner and
    // adding the one-pixel border. For a ring that spot lies in the hole, so the mask must be 0
    // there.
    const cv::Point inCutOut = cv::Point(cvRound(b.center.x), cvRound(b.center.y)) - box.tl() + cv::Point(1, 1);
    EXPECT_EQ(r.m_imgMask.at<uchar>(inCutOut), b.ring ? 0 : 255) << "ring " << b.ring;
  }
}

TEST_F(ExtractFeatureOfAList, RefusesWithoutTrayImageLearningParametersOrRegion) {
  EXPECT_FALSE(list_.ExtractFeature(-1));
  EXPECT_FALSE(list_.ExtractFeature(static_cast<int>(list_.size())));
  list_.m_pLearnParam = nullptr;
  EXPECT_FALSE(list_.ExtractFeature(0));
  // The learning parameters are put back before the image is released, so the next refusal can
  // come from the missing image alone.
  list_.m_pLearnParam = &learn_;
  list_.m_imgTray.release();
  EXPECT_FALSE(list_.ExtractFeature(0));
  EXPECT_TRUE(list_[0].m_arrFeature.empty());
  EXPECT_TRUE(list_[0].m_imgRegion.empty());
}

TEST_F(ExtractFeatureOfAList, ARegionTooSmallForFeaturesIsNotPassedOffAsDone) {
  CKRResult tiny;
  // By the fill rule this triangle has a box of 1 x 1 pixel, too little to compute features from.
  tiny.m_ptArr.m_points = {{10, 10}, {11, 10}, {11, 11}};
  list_.push_back(tiny);
  const int n = static_cast<int>(list_.size()) - 1;
  EXPECT_FALSE(list_.ExtractFeature(n));
  // The cut-out is kept; the vector is all zeros.
  EXPECT_FALSE(list_[static_cast<size_t>(n)].m_imgMask.empty());
  for (double v : list_[static_cast<size_t>(n)].m_arrFeature) EXPECT_EQ(v, 0.0);
}

// ----- ExtractRegion -----

const cv::Scalar kTray(226, 228, 230);
// On OpenCV's scale of 0 to 255 the crust has saturation 255 * (160 - 40) / 160 = 191 and the tray
// 255 * (230 - 226) / 230 = 4, so a saturation threshold has a wide gap to work in.
const cv::Scalar kCrust(40, 90, 160);

// Discs (and a ring) of crust colour on a white tray: a scene every mask
// variant separates cleanly. Radii and centres in full-size pixels.
struct Disc {
  cv::Point centre;
  int radius;
  int hole = 0;
};

// A hole is painted over its disc in the background colour, and discs are painted in list order,
// so a later disc covers an earlier one where they overlap.
cv::Mat simpleTray(const std::vector<Disc>& discs, cv::Scalar background = kTray, cv::Size size = {800, 600}) {
  cv::Mat image(size, CV_8UC3, background);
  for (const Disc& d : discs) {
    cv::circle(image, d.centre, d.radius, kCrust, cv::FILLED);
    if (d.hole > 0) cv::circle(image, d.centre, d.hole, background, cv::FILLED);
  }
  return image;
}

class ExtractRegionOfAList : public ::testing::Test {
 protected:
  void SetUp() override {
    extract_.EXTRACT_REGION_TYPE = 0;  // saturation threshold
    list_.m_pExtractRegionParam = &extract_;
    list_.m_pSplitRegionParam = &split_;
  }
  void setImages(const cv::Mat& work, const cv::Mat& tray) {
    list_.m_imgWork = work;
    list_.m_imgTray = tray;
  }
  // The result whose outline's box is nearest to the disc's box, within tol.
  const CKRResult* near(const Disc& d, int tol = 4) const {
    // cv::circle with radius r reaches r pixels to each side of the centre pixel, hence 2 * r + 1:
    // centre (150, 150) with radius 90 gives a box from x = 60, 181 wide. The first result with
    // all four edges within tol is returned, as a pointer into list_ that holds until the list
    // changes.
    const cv::Rect want(d.centre.x - d.radius, d.centre.y - d.radius, 2 * d.radius + 1, 2 * d.radius + 1);
    for (const CKRResult& r : list_) {
      const cv::Rect box = cv::boundingRect(r.m_ptArr.m_points);
      if (std::abs(box.x - want.x) <= tol && std::abs(box.y - want.y) <= tol &&
          std::abs(box.br().x - want.br().x) <= tol && std::abs(box.br().y - want.br().y) <= tol) {
        return &r;
      }
    }
    return nullptr;
  }
  CExtractRegionParam extract_;
  CSplitRegionParam split_;
  CKRResultList list_;
};

TEST_F(ExtractRegionOfAList, MissingImagesLeaveTheResultsAlone) {
  // Two empty results stand for those of an earlier run. With an image missing the call must fail
  // before it clears them; with both images present they are cleared, so a false return alone does
  // not tell whether old results are still there.
  list_.resize(2);
  setImages(cv::Mat(), simpleTray({{{200, 200}, 80}}));
  EXPECT_FALSE(list_.ExtractRegion());
  EXPECT_EQ(list_.size(), 2u);
  setImages(simpleTray({{{200, 200}, 80}}), cv::Mat());
  EXPECT_FALSE(list_.ExtractRegion());
  EXPECT_EQ(list_.size(), 2u);
  // A tray without any bread: the old results are gone, nothing found.
  setImages(simpleTray({}), simpleTray({}));
  EXPECT_FALSE(list_.ExtractRegion());
  EXPECT_TRUE(list_.empty());
}

TEST_F(ExtractRegionOfAList, OutlinesHolesAndTurnedOutlinesAtFullSizeForRates90And50) {
  const std::vector<Disc> discs = {{{150, 150}, 90}, {{420, 180}, 100, 40}, {{620, 430}, 110}, {{230, 430}, 85}};
  const cv::Mat image = simpleTray(discs);
  for (int rate : {90, 50, 100}) {
    SCOPED_TRACE(rate);
    extract_.EXTRACT_REGION_RESIZE_RATE = rate;
    // Init puts the split settings back for each round; without it the areas set for rate 50 would
    // still apply at rate 100.
    split_.Init();
    if (rate == 50) {
      split_.MIN_CONTOUR_AREA = 1250;  // areas shrink with the square of the rate
      split_.MIN_HOLE_AREA = 200;
    }
    setImages(image, image);
    ASSERT_TRUE(list_.ExtractRegion());
    // From the second round on, the list still held the results of the round before, so this also
    // shows that a new run replaces them and does not append.
    ASSERT_EQ(list_.size(), discs.size());
    for (const Disc& d : discs) {
      const CKRResult* r = near(d, rate == 100 ? 2 : 4);
      ASSERT_NE(r, nullptr) << d.centre;
      ASSERT_EQ(r->m_ptArr.m_holes.size(), d.hole > 0 ? 1u : 0u);
      if (d.hole > 0) {
        const cv::Rect hole = cv::boundingRect(r->m_ptArr.m_holes[0]);
        EXPECT_NEAR(hole.width, 2 * d.hole + 1, 6);
        EXPECT_NEAR(hole.x, d.centre.x - d.hole, 4);
      }
      ASSERT_EQ(r->m_ptArrTurned.m_points.size(), r->m_ptArr.m_points.size());
      for (size_t i = 0; i < r->m_ptArr.m_points.size(); ++i) {
        // The turned point is the image size minus the point: (60, 150) goes to (740, 450).
        EXPECT_EQ(r->m_ptArrTurned.m_points[i], cv::Point(800, 600) - r->m_ptArr.m_points[i]);
      }
      ASSERT_EQ(r->m_ptArrTurned.m_holes.size(), r->m_ptArr.m_holes.size());
      EXPECT_TRUE(r->m_strLabelItemCode.isEmpty());
      EXPECT_TRUE(r->m_arrFeature.empty());
    }
  }
}

TEST_F(ExtractRegionOfAList, MaskComesFromTheBrighterImageAndTheWorkingImageOnATie) {
  // Both discs have the same size and lie wholly inside the image, so on the same background the
  // two images are exactly equally bright. The left disc is the expected answer in all three runs,
  // while the image that holds it changes from the tray image to the working image.
  const Disc left{{200, 300}, 90}, right{{600, 300}, 90};
  const cv::Mat leftOnWhite = simpleTray({left});
  const cv::Mat rightOnWhite = simpleTray({right});
  const cv::Mat rightOnBlack = simpleTray({right}, cv::Scalar(0, 0, 0));
  setImages(rightOnBlack, leftOnWhite);  // the tray image is brighter
  ASSERT_TRUE(list_.ExtractRegion());
  ASSERT_EQ(list_.size(), 1u);
  EXPECT_NE(near(left), nullptr);
  setImages(leftOnWhite, rightOnBlack);  // the working image is brighter
  ASSERT_TRUE(list_.ExtractRegion());
  EXPECT_NE(near(left), nullptr);
  setImages(leftOnWhite, rightOnWhite);  // the same brightness
  ASSERT_TRUE(list_.ExtractRegion());
  ASSERT_EQ(list_.size(), 1u);
  EXPECT_NE(near(left), nullptr);
}

TEST_F(ExtractRegionOfAList, InputRectangleLimitsTheSearch) {
  const std::vector<Disc> discs = {{{150, 150}, 90}, {{150, 430}, 90}, {{600, 150}, 90}, {{600, 430}, 90}};
  setImages(simpleTray(discs), simpleTray(discs));
  // The rectangle is given in full-size pixels. The right-hand discs start at x = 600 - 90 = 510,
  // well outside it.
  list_.m_rcInput = cv::Rect(0, 0, 400, 600);  // the left half
  extract_.EXTRACT_REGION_RESIZE_RATE = 50;
  split_.MIN_CONTOUR_AREA = 1250;
  ASSERT_TRUE(list_.ExtractRegion());
  ASSERT_EQ(list_.size(), 2u);
  EXPECT_NE(near(discs[0]), nullptr);
  EXPECT_NE(near(discs[1]), nullptr);
}

// A bread shape that the split would cut (an ellipse with a knob).
cv::Mat knobTemplate() {
  // The ellipse spans x from 16 to 240 and the knob from 196 to 268, so they overlap and form one
  // outline, and both stay clear of the edges of the 280 x 180 template.
  cv::Mat t = cv::Mat::zeros(180, 280, CV_8UC1);
  cv::ellipse(t, {128, 90}, {112, 56}, 0, 0, 360, cv::Scalar(255), cv::FILLED);
  cv::circle(t, {232, 56}, 36, cv::Scalar(255), cv::FILLED);
  return t;
}

TEST_F(ExtractRegionOfAList, ShapeMatchRegionsComeFirstThenTheSplitPieces) {
  cv::Mat image = simpleTray({{{180, 150}, 90}, {{640, 470}, 80}}, kTray, {900, 700});
  const cv::Mat t = knobTemplate();
  cv::Mat both = cv::Mat::zeros(image.size(), CV_8UC1);
  std::vector<cv::Mat> knobs;
  for (const auto& [phi, at] : {std::pair{20.0, cv::Point2d(560, 170)}, std::pair{250.0, cv::Point2d(250, 470)}}) {
    // The matrix turns the template by phi about its centre tc and moves that centre to the point
    // at: applied to tc, the rotated terms cancel and at is left. Nearest-neighbour sampling keeps
    // the mask at 0 and 255, so it can serve both for painting and as the truth below.
    const double a = phi * CV_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const cv::Point2d tc((t.cols - 1) * 0.5, (t.rows - 1) * 0.5);
    const cv::Matx23d m(c, -s, at.x - (c * tc.x - s * tc.y), s, c, at.y - (s * tc.x + c * tc.y));
    cv::Mat k = cv::Mat::zeros(image.size(), CV_8UC1);
    cv::warpAffine(t, k, m, image.size(), cv::INTER_NEAREST);
    image.setTo(kCrust, k);
    knobs.push_back(k);
  }
  CShapeMatchParamArr shapes;
  CShapeMatchParam param;
  param.m_strItemCode = "2001";
  param.threshold = 0.8;
  param.m_imgTemplate = t;
  shapes.m_params.push_back(param);
  shapes.SHAPE_MATCH_INPUT_RESIZE_RATE = 25;
  shapes.SHAPE_MATCH_TEMPLATE_RESIZE_RATE = 25;
  list_.m_pShapeMatchParam = &shapes;
  extract_.EXTRACT_REGION_RESIZE_RATE = 50;
  split_.MIN_CONTOUR_AREA = 1250;
  setImages(image, image);
  ASSERT_TRUE(list_.ExtractRegion());
  ASSERT_EQ(list_.size(), 4u);
  for (size_t i = 0; i < 2; ++i) {
    // A result is compared with one knob bread at a time, so foundOnce is 0 or 1. If neither bread
    // is matched as a whole, best stays at 0.
    const mv::BoxedMask found = mv::BoxedMaskFromOutline(list_[i].m_ptArr.m_points, list_[i].m_ptArr.m_holes);
    double best = 0.0;
    for (const cv::Mat& k : knobs) {
      const cv::Rect box = cv::boundingRect(k);
      const mv::RegionTruthCounts c = mv::CompareRegionsWithTruth({{box, k(box).clone()}}, {found});
      best = std::max(best, static_cast<double>(c.foundOnce));
    }
    EXPECT_EQ(best, 1.0) << "result " << i << " is not a whole knob bread";
  }
  EXPECT_NE(near({{180, 150}, 90}, 5), nullptr);
  EXPECT_NE(near({{640, 470}, 80}, 5), nullptr);
}

// Stored region masks of a tray image read back from a file.
TEST_F(ExtractRegionOfAList, StoredMasksOfAnImageFromAFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString day = dir.path() + "/20240105";
  ASSERT_TRUE(QDir().mkpath(day));
  const cv::Mat image = simpleTray({});  // nothing to find in the image itself
  setImages(image, image);
  list_.m_strImageFile = day + "/tray1.png";
  list_.m_nSource = 0;
  extract_.LOAD_MASK_IMAGE = 1;
  // Old results are put in so that this failure can be seen to clear them, unlike the failure for
  // a missing image.
  list_.resize(3);
  EXPECT_FALSE(list_.ExtractRegion());  // no "-Mask" folder
  EXPECT_TRUE(list_.empty());

  ASSERT_TRUE(QDir().mkpath(day + "-Mask"));
  for (const auto& [name, centre] : {std::pair{QString("tray1#01@1001.png"), cv::Point(200, 200)},
                                     std::pair{QString("tray1#02.png"), cv::Point(500, 300)},
                                     std::pair{QString("tray10#01@1009.png"), cv::Point(600, 100)}}) {
    cv::Mat m = cv::Mat::zeros(600, 800, CV_8UC1);
    cv::circle(m, centre, 70, cv::Scalar(255), cv::FILLED);
    ASSERT_TRUE(cv::imwrite(QFile::encodeName(day + "-Mask/" + name).toStdString(), m));
  }
  ASSERT_TRUE(list_.ExtractRegion());
  ASSERT_EQ(list_.size(), 2u);
  EXPECT_EQ(list_[0].m_strLabelItemCode, "1001");
  EXPECT_EQ(list_[1].m_strLabelItemCode, "");
  EXPECT_NE(near({{200, 200}, 70}, 1), nullptr);
  EXPECT_EQ(list_[1].m_ptArrTurned.m_points.front(), cv::Point(800, 600) - list_[1].m_ptArr.m_points.front());

  // From a camera the stored masks are never looked at.
  list_.m_nSource = 1;
  // The mask files are still in place and the tray image is blank, so a false return means that
  // the image was searched instead.
  EXPECT_FALSE(list_.ExtractRegion());
}

TEST_F(ExtractRegionOfAList, CaptureTestModeLogsTheFourStageLaps) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString program = dir.path() + "/bin";
  const QString logs = dir.path() + "/log";
  ASSERT_TRUE(QDir().mkpath(program));
  // Capture test mode is read from KRData.ini in the module folder, so the test writes its own
  // file and points the module folder there before the run.
  QFile ini(program + "/KRData.ini");
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[SYSTEM]\r\nIS_CAPTURE_TEST=1\r\n");
  ini.close();
  CKRUtility::SetModuleDir(program);
  CKRLogManager::ResetForTest();
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_INFO, logs, 0));
  const cv::Mat image = simpleTray({{{300, 300}, 90}});
  setImages(image, image);
  // The result is kept and checked after the log manager and the module folder have been reset.
  // Both are global, and an ASSERT here would return early and leave them set for later tests.
  const bool found = list_.ExtractRegion();
  CKRLogManager::ResetForTest();
  CKRUtility::SetModuleDir(QString());
  ASSERT_TRUE(found);

  QString text;
  for (const QString& name : QDir(logs).entryList({"*.log"})) {
    QFile f(logs + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The log is read as UTF-16: the first two bytes, the place of the byte order mark, are
    // skipped and the rest is taken as two-byte units.
    const QByteArray bytes = f.readAll().mid(2);
    text += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
  }
  const QStringList marks = {QStringLiteral("領域抽出 画像準備 終了"), QStringLiteral("領域抽出 終了"),
                             QStringLiteral("形状マッチング 終了"), QStringLiteral("領域分割 終了")};
  // The start position moves past a mark once it is found, so the four laps must stand in this
  // order. The backward search for the method name must land after the previous mark, so an
  // earlier lap's entry cannot satisfy it. The shape matching lap is expected even though this
  // test sets no shape parameters.
  qsizetype from = 0;
  for (const QString& mark : marks) {
    const qsizetype at = text.indexOf("[s] : " + mark, from);
    ASSERT_GE(at, 0) << mark.toStdString() << "\n" << text.toStdString();
    EXPECT_GE(text.lastIndexOf("[CKRResultList::ExtractRegion]", at), from);
    from = at + 1;
  }
}

// The whole pipeline on synthetic trays of 5 to 15 breads with touching
// pairs: with the default settings (watershed variant) on light trays, and
// with the variant made for the tray's kind (edges and background colour for
// the light tray, tray colour for the blue one): every bread found exactly
// once in at least 95 percent of the cases, ring breads with their holes.
TEST(ExtractRegionOnSyntheticTrays, EveryBreadFoundOnce) {
#if defined(__SANITIZE_THREAD__)
  // 56 whole trays on one thread: nothing for the thread sanitizer to check,
  // and more than ten minutes under it.
  GTEST_SKIP() << "single-threaded accuracy run, done by the plain build";
#endif
  struct Case {
    mv::TrayKind tray;
    int variant;
    uint64_t firstSeed;
    int trays;
  };
  const int defaultVariant = CExtractRegionParam().EXTRACT_REGION_TYPE;
  const Case cases[] = {
      {mv::TrayKind::Light, defaultVariant, 1, 24}, {mv::TrayKind::Light, 2, 1, 24}, {mv::TrayKind::Blue, 1, 101, 8}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.variant);
    CExtractRegionParam extract;
    extract.EXTRACT_REGION_TYPE = k.variant;
    CSplitRegionParam split;
    // The counts start afresh for each case, so a strong variant cannot make up for a weak one.
    int breads = 0, once = 0, rings = 0, ringsWithHole = 0;
    for (uint64_t seed = k.firstSeed; seed < k.firstSeed + static_cast<uint64_t>(k.trays); ++seed) {
      mv::SynthTrayOptions o;
      o.seed = seed;
      o.tray = k.tray;
      o.breadCount = 5 + static_cast<int>(seed % 11);
      o.touchingPairs = 1 + static_cast<int>(seed % 3);
      const mv::SynthTray tray = mv::RenderSyntheticTray(o);
      CKRResultList list;
      list.m_imgWork = tray.image;
      list.m_imgTray = tray.image;
      list.m_pExtractRegionParam = &extract;
      list.m_pSplitRegionParam = &split;
      // The return value is not checked here: a tray where nothing is found leaves the list empty,
      // and its breads then lower the share found once.
      list.ExtractRegion();
      std::vector<mv::BoxedMask> truth, found;
      for (const mv::SynthBread& b : tray.breads) truth.push_back({b.bbox, b.mask});
      for (const CKRResult& r : list) found.push_back(mv::BoxedMaskFromOutline(r.m_ptArr.m_points, r.m_ptArr.m_holes));
      const mv::RegionTruthCounts c = mv::CompareRegionsWithTruth(truth, found);
      breads += c.breads;
      once += c.foundOnce;
      EXPECT_EQ(c.extra, 0) << "tray " << seed;
      for (const mv::SynthBread& b : tray.breads) {
        if (!b.ring) continue;
        ++rings;
        for (const CKRResult& r : list) {
          for (const KRPoints& hole : r.m_ptArr.m_holes) {
            if (!hole.empty() && cv::pointPolygonTest(hole, b.center, false) > 0) ++ringsWithHole;
          }
        }
      }
    }
    // Whole numbers avoid a rounded percentage: 190 of 200 breads gives 19000 on both sides and
    // passes.
    EXPECT_GE(once * 100, breads * 95) << once << " of " << breads;
    EXPECT_GT(rings, 0);
    EXPECT_EQ(ringsWithHole, rings);
  }
}

// The image library's loops and the mask's own row bands on four threads
// give what one thread gives: the same regions to the pixel and the same
// feature vectors, on light and bright trays with touching breads and rings.
TEST(ExtractRegionOnSyntheticTrays, FourThreadsGiveTheOneThreadResult) {
#if defined(__SANITIZE_THREAD__)
  // The image library's thread pool is not instrumented (see
  // thread_sanitizer_setup_test.cpp).
  GTEST_SKIP() << "the image library's loops stay on the calling thread here";
#endif
  struct Run {
    std::vector<CPointArr> outlines;
    std::vector<std::vector<double>> features;
  };
  CExtractRegionParam extract;
  CSplitRegionParam split;
  CLearnParam learn;
  // Both runs read the same pixels, since the list shares tray.image, and use the same parameter
  // objects, so the thread count is the one setting that differs. A failed extraction returns an
  // empty Run.
  auto run = [&](const mv::SynthTray& tray, int threads) {
    cv::setNumThreads(threads);
    CKRResultList list;
    list.m_imgWork = tray.image;
    list.m_imgTray = tray.image;
    list.m_pExtractRegionParam = &extract;
    list.m_pSplitRegionParam = &split;
    list.m_pLearnParam = &learn;
    Run r;
    if (!list.ExtractRegion()) return r;
    for (size_t n = 0; n < list.size(); ++n) {
      list.ExtractFeature(static_cast<int>(n));
      r.outlines.push_back(list[n].m_ptArr);
      r.features.push_back(list[n].m_arrFeature);
    }
    return r;
  };
  // The thread count is a setting of the whole process, so the old value is kept and put back at
  // the end for the tests that follow.
  const int threadsBefore = cv::getNumThreads();
  const struct {
    mv::TrayKind tray;
    uint64_t seed;
    int touching;
    int rings;
  } cases[] = {{mv::TrayKind::Light, 3, 2, 1}, {mv::TrayKind::Light, 8, 3, 0}, {mv::TrayKind::Bright, 12, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    mv::SynthTrayOptions o;
    o.seed = c.seed;
    o.tray = c.tray;
    o.breadCount = 9;
    o.touchingPairs = c.touching;
    o.ringCount = c.rings;
    const mv::SynthTray tray = mv::RenderSyntheticTray(o);
    const Run one = run(tray, 1);
    const Run four = run(tray, 4);
    // Two empty runs would agree as well, so at least one region is required first.
    ASSERT_FALSE(one.outlines.empty());
    ASSERT_EQ(one.outlines.size(), four.outlines.size());
    for (size_t n = 0; n < one.outlines.size(); ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(one.outlines[n].m_points, four.outlines[n].m_points);
      EXPECT_EQ(one.outlines[n].m_holes, four.outlines[n].m_holes);
      // The doubles are compared without a tolerance: even a sum added up in another order, which
      // can change the last bit, would show.
      EXPECT_EQ(one.features[n], four.features[n]);
    }
  }
  cv::setNumThreads(threadsBefore);
}

}  // namespace
