/*
 * Tests the steps of region extraction one at a time: scaling, choosing the brighter image,
 * tracing and turning outlines, cutting out, reading stored masks, shape matching and splitting.
 * Most inputs are small drawn images whose expected coordinates can be worked out by hand; the
 * last test measures the split on rendered trays with known breads. A rate is a percentage of full
 * size, and outlines are expected back in full-size pixels whatever the rate of the mask they came
 * from.
 */
#include "engine/extract_region.h"

#include "foundation/shape_match_param.h"
#include "foundation/split_region_param.h"
#include "model/file_name_part.h"
#include "model/result_list.h"
#include "testsupport/region_truth.h"
#include "testsupport/synthetic_tray.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

using mv::ScaleToFullSize;

// Going back to full size multiplies by 100 and divides by the rate: at 90, x = 100 gives 111.1,
// expected as 111, and y = 45 gives exactly 50. A rate of 0 has to act like 100, so it neither
// divides by zero nor moves a point.
TEST(ExtractRegionStages, ScalingOfImagesAreasAndPoints) {
  EXPECT_EQ(ScaleToFullSize(cv::Point(101, 33), 50), cv::Point(202, 66));
  EXPECT_EQ(ScaleToFullSize(cv::Point(100, 45), 90), cv::Point(111, 50));
  EXPECT_EQ(ScaleToFullSize(cv::Point(100, 45), 100), cv::Point(100, 45));
  EXPECT_EQ(ScaleToFullSize(cv::Point(100, 45), 0), cv::Point(100, 45));
  // Input rectangle (left 100, top 50, right 500, bottom 450) at rate 50.
  EXPECT_EQ(mv::ScaleExtractArea(cv::Rect(100, 50, 400, 400), {800, 600}, 50), cv::Rect(50, 25, 200, 200));
  EXPECT_EQ(mv::ScaleExtractArea(cv::Rect(100, 50, 400, 400), {1600, 1200}, 100), cv::Rect(100, 50, 400, 400));
  // An empty input rectangle means no limit: the area becomes the whole scaled image, here 720 x
  // 540.
  EXPECT_EQ(mv::ScaleExtractArea(cv::Rect(), {720, 540}, 90), cv::Rect(0, 0, 720, 540));

  const cv::Mat image(1200, 1600, CV_8UC3, cv::Scalar(10, 20, 30));
  EXPECT_EQ(mv::ScaleForExtraction(image, 90).size(), cv::Size(1440, 1080));
  EXPECT_EQ(mv::ScaleForExtraction(image, 33).size(), cv::Size(528, 396));
  const cv::Mat same = mv::ScaleForExtraction(image, 100);
  EXPECT_EQ(same.size(), image.size());
  EXPECT_NE(same.data, image.data);  // a copy
  EXPECT_EQ(mv::ScaleForExtraction(image, 0).size(), image.size());
}

// Brightness is the HSV value, the largest of the three channels, so (100, 20, 20) and (20, 100,
// 60) tie at 100 though their grey levels differ. The data pointers show which image was handed
// back, and that its pixels are shared and not copied.
TEST(ExtractRegionStages, TheBrighterImageByValueWinsTiesKeepTheWorkingImage) {
  const cv::Mat dim(40, 40, CV_8UC3, cv::Scalar(100, 20, 20));     // value 100
  const cv::Mat bright(40, 40, CV_8UC3, cv::Scalar(20, 20, 180));  // value 180
  const cv::Mat alsoDim(40, 40, CV_8UC3, cv::Scalar(20, 100, 60));  // value 100
  EXPECT_EQ(mv::ChooseBrighterImage(dim, bright).data, bright.data);
  EXPECT_EQ(mv::ChooseBrighterImage(bright, dim).data, bright.data);
  EXPECT_EQ(mv::ChooseBrighterImage(dim, alsoDim).data, dim.data);
  const cv::Mat copy = bright.clone();
  EXPECT_EQ(mv::ChooseBrighterImage(copy, bright).data, copy.data);
  // One pixel in the far corner, one level brighter (181 against 180), must decide the choice; a
  // comparison that samples pixels or rounds a mean would miss it.
  cv::Mat lastPixel = bright.clone();
  lastPixel.at<cv::Vec3b>(39, 39) = cv::Vec3b(20, 20, 181);
  EXPECT_EQ(mv::ChooseBrighterImage(bright, lastPixel).data, lastPixel.data);
}

TEST(ExtractRegionStages, TurnedOutlineOfEveryPointAndHole) {
  CKRResultList list;
  CKRResult r;
  r.m_ptArr.m_points = {{10, 20}, {30, 20}, {30, 40}};
  // The second hole is empty and has to stay in place, so that the hole indexes of the outline and
  // the turned outline keep matching.
  r.m_ptArr.m_holes = {{{15, 25}, {20, 25}, {20, 30}}, {}};
  list.push_back(r);
  // A half turn maps (x, y) to (width - x, height - y): (10, 20) becomes (1270, 940) and the hole
  // point (20, 25) becomes (1260, 935).
  mv::SetTurnedOutlines(list, {1280, 960});
  const CPointArr& t = list[0].m_ptArrTurned;
  ASSERT_EQ(t.m_points.size(), 3u);
  EXPECT_EQ(t.m_points[0], cv::Point(1270, 940));
  EXPECT_EQ(t.m_points[2], cv::Point(1250, 920));
  ASSERT_EQ(t.m_holes.size(), 2u);
  EXPECT_EQ(t.m_holes[0][1], cv::Point(1260, 935));
  EXPECT_TRUE(t.m_holes[1].empty());
}

TEST(ExtractRegionStages, LargestRegionOutlineKeepsItsHolesAtFullSize) {
  // The mask is at rate 50, so expected sizes are doubled: the large disc starts at x = 200 - 60 =
  // 140, giving 280, and its hole of radius 20 comes out about 80 wide. The small disc must lose
  // by size.
  cv::Mat region = cv::Mat::zeros(200, 300, CV_8UC1);
  cv::circle(region, {200, 100}, 60, cv::Scalar(255), cv::FILLED);
  cv::circle(region, {200, 100}, 20, cv::Scalar(0), cv::FILLED);
  cv::circle(region, {50, 50}, 30, cv::Scalar(255), cv::FILLED);
  CPointArr outline;
  ASSERT_TRUE(mv::LargestRegionOutline(region, 50, outline));
  const cv::Rect box = cv::boundingRect(outline.m_points);
  EXPECT_NEAR(box.x, 280, 2);
  EXPECT_NEAR(box.width, 240, 4);
  ASSERT_EQ(outline.m_holes.size(), 1u);
  EXPECT_NEAR(cv::boundingRect(outline.m_holes[0]).width, 80, 6);
  // With no region the call reports failure and also clears the outline left by the call before,
  // so old points cannot be mistaken for a result.
  EXPECT_FALSE(mv::LargestRegionOutline(cv::Mat::zeros(10, 10, CV_8UC1), 50, outline));
  EXPECT_TRUE(outline.m_points.empty());
}

TEST(ExtractRegionStages, CutOutHasAOnePixelBorderAndTheHolesCut) {
  cv::Mat tray(120, 160, CV_8UC3);
  cv::randu(tray, 1, 255);
  CPointArr outline;
  outline.m_points = {{20, 30}, {80, 30}, {80, 90}, {20, 90}};
  outline.m_holes = {{{40, 50}, {60, 50}, {60, 70}, {40, 70}}};
  cv::Mat colour, mask;
  mv::CutOutRegion(tray, outline, colour, mask);
  // The bounding box is (20, 30, 60, 60), grown by one pixel.
  ASSERT_EQ(colour.size(), cv::Size(62, 62));
  ASSERT_EQ(mask.size(), cv::Size(62, 62));
  ASSERT_EQ(colour.type(), CV_8UC3);
  ASSERT_EQ(mask.type(), CV_8UC1);
  EXPECT_EQ(cv::countNonZero(mask.row(0)) + cv::countNonZero(mask.row(61)) + cv::countNonZero(mask.col(0)) +
                cv::countNonZero(mask.col(61)),
            0);
  cv::Mat border = colour.clone();
  border(cv::Rect(1, 1, 60, 60)).setTo(cv::Scalar::all(0));
  EXPECT_EQ(cv::norm(border, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(colour(cv::Rect(1, 1, 60, 60)), tray(cv::Rect(20, 30, 60, 60)), cv::NORM_INF), 0.0);
  // Inside the outline but in the hole: 0; elsewhere inside: 255.
  EXPECT_EQ(mask.at<uchar>(1 + 25, 1 + 10), 255);
  EXPECT_EQ(mask.at<uchar>(1 + 30, 1 + 30), 0);
  // The mask is the full-size drawing's part R.
  cv::Mat full(tray.rows, tray.cols, CV_8UC1);
  outline.DrawMask(full, true);
  EXPECT_EQ(cv::norm(mask(cv::Rect(1, 1, 60, 60)), full(cv::Rect(20, 30, 60, 60)), cv::NORM_INF), 0.0);

  // A region reaching over the tray's edge: what lies outside stays zero.
  CPointArr edge;
  // The box is 30 x 30 from (140, 100) on a 160 x 120 tray, yet the cut-out keeps its full 32 x 32
  // size. Pixel (5, 5) is tray (144, 104), inside; pixel (25, 25) would be tray (164, 124), beyond
  // both edges.
  edge.m_points = {{140, 100}, {170, 100}, {170, 130}, {140, 130}};
  mv::CutOutRegion(tray, edge, colour, mask);
  ASSERT_EQ(mask.size(), cv::Size(32, 32));
  EXPECT_EQ(mask.at<uchar>(5, 5), 255);
  EXPECT_EQ(mask.at<uchar>(25, 25), 0);
  EXPECT_EQ(colour.at<cv::Vec3b>(25, 25), cv::Vec3b(0, 0, 0));
}

// Stored masks of a tray image read back from a file.
class StoredMasks : public ::testing::Test {
 protected:
  // The day folder is made here, but the mask folder beside it is left to writeMask, so a test
  // that writes no mask runs without one.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    day_ = dir_.path() + "/20240105";
    ASSERT_TRUE(QDir().mkpath(day_));
    list_.m_strImageFile = day_ + "/tray1.png";
    list_.m_nSource = 0;
  }
  // A radius of 0 writes an all-black mask; otherwise the disc gets a hole of a third of its
  // radius. An ASSERT in here ends this helper but not the test that called it.
  void writeMask(const QString& name, cv::Point centre, int radius = 30) {
    QDir().mkpath(day_ + "-Mask");
    cv::Mat m = cv::Mat::zeros(200, 300, CV_8UC1);
    if (radius > 0) {
      cv::circle(m, centre, radius, cv::Scalar(255), cv::FILLED);
      cv::circle(m, centre, radius / 3, cv::Scalar(0), cv::FILLED);
    }
    ASSERT_TRUE(cv::imwrite(QFile::encodeName(day_ + "-Mask/" + name).toStdString(), m));
  }
  QTemporaryDir dir_;
  QString day_;
  CKRResultList list_;
};

// The files are written out of name order, so the expected order shows that the results are
// sorted. "tray10#01" begins with "tray1" as well, hence the match has to reach up to the "#".
TEST_F(StoredMasks, OwnMasksInNameOrderWithTheirLabels) {
  writeMask("tray1#02.png", {150, 100});
  writeMask("tray1#01@1001.png", {50, 50});
  writeMask("tray10#01@9999.png", {250, 150});  // another image's mask
  writeMask("tray1#03@" + KREscapeFileNamePart("A/7@x") + ".png", {250, 150});
  writeMask("tray1#04@1002.png", {0, 0}, 0);  // no region at all: passed over
  writeMask("tray1.png", {150, 150});            // not a region mask
  ASSERT_TRUE(mv::AppendStoredMaskRegions(list_));
  ASSERT_EQ(list_.size(), 3u);
  EXPECT_EQ(list_[0].m_strLabelItemCode, "1001");
  EXPECT_EQ(list_[1].m_strLabelItemCode, "");
  EXPECT_EQ(list_[2].m_strLabelItemCode, "x");  // the text after the last "@"
  const cv::Rect first = cv::boundingRect(list_[0].m_ptArr.m_points);
  EXPECT_NEAR(first.x, 20, 1);  // full size, unscaled
  EXPECT_NEAR(first.width, 61, 2);
  EXPECT_EQ(list_[0].m_ptArr.m_holes.size(), 1u);
}

TEST_F(StoredMasks, NoMaskFolderIsAFailure) {
  EXPECT_FALSE(mv::AppendStoredMaskRegions(list_));
  EXPECT_TRUE(list_.empty());
}

TEST(ExtractRegionStages, ShapeMatchingIsSkippedWhenSwitchedOffOrWithoutUsableTemplates) {
  // The image as the pipeline holds it at rate 50: a bread of radius 80 in
  // full-size pixels shows with radius 40.
  CKRResultList list;
  cv::Mat image(150, 200, CV_8UC3, cv::Scalar(200, 200, 200));
  cv::Mat mask = cv::Mat::zeros(150, 200, CV_8UC1);
  cv::circle(mask, {100, 75}, 40, cv::Scalar(255), cv::FILLED);
  image.setTo(cv::Scalar(40, 90, 160), mask);
  CShapeMatchParamArr shapes;
  CShapeMatchParam t;
  t.m_imgTemplate = cv::Mat::zeros(180, 180, CV_8UC1);
  cv::circle(t.m_imgTemplate, {90, 90}, 80, cv::Scalar(255), cv::FILLED);
  t.threshold = 0.5;
  shapes.m_params.push_back(t);
  shapes.SHAPE_MATCH_INPUT_RESIZE_RATE = 25;
  shapes.SHAPE_MATCH_TEMPLATE_RESIZE_RATE = 25;
  shapes.SHAPE_MATCH = 0;
  // Matching erases what it finds from the mask it is given, so it works on a clone and the
  // original stays as the reference for the pixel counts below.
  cv::Mat work = mask.clone();
  mv::AppendShapeMatchRegions(list, shapes, image, work, 50);
  EXPECT_TRUE(list.empty());
  shapes.m_params[0].m_nDataKind = 0;
  shapes.SHAPE_MATCH = 1;
  mv::AppendShapeMatchRegions(list, shapes, image, work, 50);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(cv::countNonZero(work), cv::countNonZero(mask));
  shapes.m_params[0].m_nDataKind = 1;
  mv::AppendShapeMatchRegions(list, shapes, image, work, 50);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_LT(cv::countNonZero(work), cv::countNonZero(mask) / 10);  // the bread is taken out of the mask
  const cv::Rect box = cv::boundingRect(list[0].m_ptArr.m_points);
  EXPECT_NEAR(box.x, 120, 4);  // back at full size: (100 - 40) * 2
  EXPECT_NEAR(box.width, 162, 6);
}

// The split on the true foreground of synthetic trays, scaled as the
// pipeline scales it: breads come out once (touching pairs cut apart at rate
// 90), at full-size coordinates, rings with their holes.
TEST(ExtractRegionStages, SplitOfTrueForegroundFindsEveryBreadOnce) {
  int breads = 0, once = 0, rings = 0, ringsWithHole = 0;
  struct Case {
    uint64_t seed;
    int rate;
    int touching;
  };
  std::vector<Case> cases;
  // Seeds 1 to 12 give 1 to 3 touching pairs at rate 90. Seeds 21 to 24 have none at rate 50, so
  // there all breads of a tray are demanded instead of 95 percent of the total.
  for (uint64_t seed = 1; seed <= 12; ++seed) cases.push_back({seed, 90, 1 + static_cast<int>(seed % 3)});
  for (uint64_t seed = 21; seed <= 24; ++seed) cases.push_back({seed, 50, 0});
  for (const Case& k : cases) {
    mv::SynthTrayOptions o;
    o.seed = k.seed;
    o.breadCount = 5 + static_cast<int>(k.seed % 11);
    o.touchingPairs = k.touching;
    const mv::SynthTray tray = mv::RenderSyntheticTray(o);
    cv::Mat scaled;
    cv::resize(tray.foreground, scaled, cv::Size(tray.image.cols * k.rate / 100, tray.image.rows * k.rate / 100), 0,
               0, cv::INTER_AREA);
    // Area averaging leaves grey pixels along the edges; the threshold turns the mask back into 0
    // and 255 before the split.
    cv::threshold(scaled, scaled, 127, 255, cv::THRESH_BINARY);
    CKRResultList list;
    CSplitRegionParam param;
    if (k.rate == 50) {
      // Areas shrink with the square of the rate.
      param.MIN_CONTOUR_AREA = 1250;
      param.MIN_HOLE_AREA = 200;
    }
    mv::AppendSplitRegions(list, &param, scaled, k.rate);
    std::vector<mv::BoxedMask> truth, found;
    for (const auto& b : tray.breads) truth.push_back({b.bbox, b.mask});
    for (const CKRResult& r : list) found.push_back(mv::BoxedMaskFromOutline(r.m_ptArr.m_points, r.m_ptArr.m_holes));
    const mv::RegionTruthCounts c = mv::CompareRegionsWithTruth(truth, found);
    breads += c.breads;
    once += c.foundOnce;
    if (k.rate == 50) {
      EXPECT_EQ(c.foundOnce, c.breads) << "seed " << k.seed;
    }
    EXPECT_EQ(c.extra, 0) << "seed " << k.seed;
    for (const mv::SynthBread& b : tray.breads) {
      if (!b.ring) continue;
      ++rings;
      for (const CKRResult& r : list) {
        for (const KRPoints& hole : r.m_ptArr.m_holes) {
          if (cv::pointPolygonTest(hole, b.center, false) > 0) ++ringsWithHole;
        }
      }
    }
  }
  EXPECT_GE(once * 100, breads * 95) << once << " of " << breads;
  // Without a ring among the trays the next check would hold as 0 == 0.
  EXPECT_GT(rings, 0);
  EXPECT_EQ(ringsWithHole, rings);
}

}  // namespace
