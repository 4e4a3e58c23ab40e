#include "engine/region_mask.h"

#include "engine/edge_extraction.h"
#include "engine/threshold_extraction.h"
#include "testsupport/synthetic_tray.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

double iou(const cv::Mat& a, const cv::Mat& b) {
  const double inter = cv::countNonZero(a & b);
  const double uni = cv::countNonZero(a | b);
  return uni > 0 ? inter / uni : 1.0;
}

cv::Rect whole(const cv::Mat& image) { return {0, 0, image.cols, image.rows}; }

CExtractRegionParam ofType(int type) {
  CExtractRegionParam p;
  p.EXTRACT_REGION_TYPE = type;
  return p;
}

// Trays at the working size of the pipeline (1600 x 1200 scaled to 90 %).
mv::SynthTrayOptions trayOptions(uint64_t seed, mv::TrayKind kind) {
  mv::SynthTrayOptions o;
  o.width = 1440;
  o.height = 1080;
  o.breadCount = 10;
  o.touchingPairs = 3;
  o.tray = kind;
  o.seed = seed;
  return o;
}

// Browned kinds: crusts clearly darker than the tray at their rims.
const std::vector<QString> kBrownedKinds = {"1001", "1002", "1004", "1005", "1008",
                                            "1011", "1013", "1014", "1015"};
// Pale to golden kinds, which a lightness threshold sees against a dark tray.
const std::vector<QString> kPaleKinds = {"1001", "1003", "1004", "1005", "1006", "1007",
                                         "1009", "1010", "1011", "1012", "1014", "1016"};

TEST(RegionMask, DefaultVariantOnALightTrayWithSeparateAndTouchingBreads) {
  for (const uint64_t seed : {1u, 2u, 3u}) {
    const mv::SynthTrayOptions o = trayOptions(seed, mv::TrayKind::Light);
    const mv::SynthTray t = mv::RenderSyntheticTray(o);
    ASSERT_EQ(t.breads.size(), 10u);
    int touching = 0;
    for (const auto& b : t.breads) touching += b.touching >= 0;
    ASSERT_GT(touching, 0);
    const cv::Mat m = ExtractRegionMask(CExtractRegionParam(), t.image, cv::Mat(), whole(t.image));
    EXPECT_GE(iou(m, t.foreground), 0.95) << "seed " << seed;
  }
}

TEST(RegionMask, EveryVariantSeparatesBreadFromTheTrayItIsMadeFor) {
  const struct {
    int type;
    mv::TrayKind tray;
    const std::vector<QString>* kinds;  // null: the default kinds
  } cases[] = {
      {0, mv::TrayKind::Light, nullptr},        // saturation
      {1, mv::TrayKind::Blue, nullptr},         // tray colour
      {2, mv::TrayKind::Light, nullptr},        // edges and background colour
      {3, mv::TrayKind::Light, nullptr},        // both
      {4, mv::TrayKind::Light, &kBrownedKinds}, // watershed
      {5, mv::TrayKind::Dark, &kPaleKinds},     // lightness inside the dark tray
  };
  for (const auto& c : cases) {
    mv::SynthTrayOptions o = trayOptions(4, c.tray);
    if (c.kinds) o.kinds = *c.kinds;
    const mv::SynthTray t = mv::RenderSyntheticTray(o);
    const cv::Mat m = ExtractRegionMask(ofType(c.type), t.image, cv::Mat(), whole(t.image));
    EXPECT_GE(iou(m, t.foreground), 0.9) << "type " << c.type;
    const cv::Mat falseBread = m & ~t.foreground;
    EXPECT_LT(cv::countNonZero(falseBread), t.image.total() / 100) << "type " << c.type;
    for (const auto& b : t.breads) {
      const double found = cv::countNonZero(m(b.bbox) & b.mask) / static_cast<double>(b.area);
      EXPECT_GT(found, 0.5) << "type " << c.type << " bread " << b.itemCode.toStdString();
    }
  }
}

TEST(RegionMask, AdaptiveVariantKeepsOnlyWhatLiesWithinTheDarkTray) {
  // A bright counter around a dark tray: bright, but outside the tray's hull.
  mv::SynthTrayOptions o = trayOptions(5, mv::TrayKind::Dark);
  o.kinds = kPaleKinds;
  o.trayMargin = 80;
  o.counter = cv::Vec3b(215, 220, 225);
  const mv::SynthTray t = mv::RenderSyntheticTray(o);
  const cv::Mat m = ExtractRegionMask(ofType(5), t.image, cv::Mat(), whole(t.image));
  cv::Mat counter(t.image.size(), CV_8UC1, cv::Scalar(255));
  counter(t.trayRect).setTo(0);
  EXPECT_EQ(cv::countNonZero(m & counter), 0);
  EXPECT_GE(iou(m, t.foreground), 0.85);
}

TEST(RegionMask, Dispatch) {
  mv::SynthTrayOptions o = trayOptions(6, mv::TrayKind::Light);
  o.width = 720;
  o.height = 540;
  const mv::SynthTray t = mv::RenderSyntheticTray(o);
  const cv::Mat& img = t.image;
  const cv::Rect area(30, 20, 600, 480);

  const cv::Mat color = ExtractRegionColor(ofType(0), img, area);
  for (const int other : {7, -1, 99}) {
    EXPECT_EQ(cv::countNonZero(ExtractRegionMask(ofType(other), img, cv::Mat(), area) != color), 0) << other;
  }
  EXPECT_GT(cv::countNonZero(color), 1000);

  // Variant 3 is the union of variants 0 and 2.
  const cv::Mat edge = ExtractRegionEdge(ofType(2), img, area);
  EXPECT_EQ(cv::countNonZero(ExtractRegionMask(ofType(3), img, cv::Mat(), area) != (color | edge)), 0);

  // Variant 4 without a second image works on the image twice; a second
  // image of another size is not used.
  const cv::Mat once = ExtractRegionMask(ofType(4), img, cv::Mat(), area);
  EXPECT_EQ(cv::countNonZero(ExtractRegionMask(ofType(4), img, img.clone(), area) != once), 0);
  EXPECT_EQ(cv::countNonZero(ExtractRegionMask(ofType(4), img, cv::Mat(10, 10, CV_8UC3), area) != once), 0);

  // Every variant: the image's size, one channel, 0 / 255, nothing outside
  // the area.
  for (int type = 0; type <= 5; ++type) {
    const cv::Mat m = ExtractRegionMask(ofType(type), img, cv::Mat(), area);
    ASSERT_EQ(m.size(), img.size()) << type;
    ASSERT_EQ(m.type(), CV_8UC1) << type;
    EXPECT_EQ(cv::countNonZero((m != 0) & (m != 255)), 0) << type;
    cv::Mat outside = m.clone();
    outside(area).setTo(0);
    EXPECT_EQ(cv::countNonZero(outside), 0) << type;
  }
}

TEST(RegionMask, DegenerateInputsGiveAnEmptyResult) {
  cv::Mat img(200, 240, CV_8UC3, cv::Scalar(235, 238, 240));
  cv::circle(img, {120, 100}, 50, cv::Scalar(40, 90, 150), cv::FILLED);
  for (int type = 0; type <= 5; ++type) {
    CExtractRegionParam p = ofType(type);
    p.ThresholdParams.THRESH_TYPE = 5;  // the local Otsu map, for variants 0 and 5
    SCOPED_TRACE(type);
    EXPECT_TRUE(ExtractRegionMask(p, cv::Mat(), cv::Mat(), cv::Rect(0, 0, 10, 10)).empty());
    for (const cv::Rect& r : {cv::Rect(), cv::Rect(50, 50, 0, 30), cv::Rect(300, 300, 40, 40)}) {
      const cv::Mat m = ExtractRegionMask(p, img, cv::Mat(), r);
      EXPECT_EQ(m.size(), img.size());
      EXPECT_EQ(cv::countNonZero(m), 0);
    }
    // Smaller than the 32-pixel cells of the local threshold.
    const cv::Mat tiny = ExtractRegionMask(p, img(cv::Rect(100, 80, 20, 20)).clone(), cv::Mat(), cv::Rect(0, 0, 20, 20));
    EXPECT_EQ(tiny.size(), cv::Size(20, 20));
    // An area reaching past the image is clipped to it.
    const cv::Mat clipped = ExtractRegionMask(p, img, cv::Mat(), cv::Rect(-50, -50, 1000, 1000));
    EXPECT_EQ(cv::countNonZero(clipped != ExtractRegionMask(p, img, cv::Mat(), whole(img))), 0);
  }
  // A library failure (here an even smoothing size, which the ini reader never
  // lets through) is caught and gives an all-zero mask.
  CExtractRegionParam bad = ofType(0);
  bad.ThresholdParams.SMOOTH_FILTER_SIZE_1 = 4;
  const cv::Mat m = ExtractRegionMask(bad, img, cv::Mat(), whole(img));
  EXPECT_EQ(m.size(), img.size());
  EXPECT_EQ(cv::countNonZero(m), 0);
}

}  // namespace
