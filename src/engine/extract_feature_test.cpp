#include "engine/extract_feature.h"
#include "testsupport/synthetic_tray.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

// A region cut-out as the pipeline hands it over: an oval bread of 80 x 60
// pixels with a darker scored crust, a light blister, a hole showing the
// tray, inside an 82 x 62 image with a one-pixel border.
struct Region {
  cv::Mat image;
  cv::Mat mask;
};

Region breadRegion() {
  Region r;
  r.image = cv::Mat(62, 82, CV_8UC3, cv::Scalar(0, 0, 0));
  r.mask = cv::Mat::zeros(62, 82, CV_8UC1);
  const cv::Point centre(41, 31);
  cv::ellipse(r.mask, centre, cv::Size(39, 29), 0, 0, 360, cv::Scalar(255), cv::FILLED);
  // Tray colour everywhere outside the bread but inside the cut-out.
  r.image.setTo(cv::Scalar(200, 200, 205));
  r.image.setTo(cv::Scalar(60, 140, 200), r.mask);
  for (int i = 0; i < 4; ++i) {
    cv::line(r.image, cv::Point(15 + 14 * i, 12), cv::Point(25 + 14 * i, 50), cv::Scalar(40, 90, 150), 2);
  }
  cv::circle(r.image, cv::Point(30, 36), 8, cv::Scalar(120, 190, 230), cv::FILLED);
  cv::circle(r.image, cv::Point(62, 40), 3, cv::Scalar(30, 60, 110), cv::FILLED);
  // A hole through the bread: the tray shows and the mask is open there.
  cv::circle(r.mask, cv::Point(56, 24), 5, cv::Scalar(0), cv::FILLED);
  cv::circle(r.image, cv::Point(56, 24), 5, cv::Scalar(200, 200, 205), cv::FILLED);
  // The cut-out's border is black and outside the mask.
  cv::rectangle(r.image, cv::Rect(0, 0, 82, 62), cv::Scalar(0, 0, 0), 1);
  cv::rectangle(r.mask, cv::Rect(0, 0, 82, 62), cv::Scalar(0), 1);
  return r;
}

// A uniform w x h rectangle of one colour with the one-pixel border.
Region rectangleRegion(int w, int h, const cv::Scalar& colour) {
  Region r;
  r.image = cv::Mat::zeros(h + 2, w + 2, CV_8UC3);
  r.mask = cv::Mat::zeros(h + 2, w + 2, CV_8UC1);
  r.image(cv::Rect(1, 1, w, h)).setTo(colour);
  r.mask(cv::Rect(1, 1, w, h)).setTo(255);
  return r;
}

std::vector<double> extract(const Region& region, const CLearnParam& param) {
  CExtractFeature extractor;
  extractor.m_learnParam = param;
  std::vector<double> feature;
  EXPECT_EQ(CExtractFeature::ExtractFeature(region.mask, region.image, extractor, feature), 1)
      << extractor.GetLastError().toStdString();
  return feature;
}

CLearnParam onlyKinds(std::initializer_list<int> kinds) {
  CLearnParam p;
  p.EXTRACT_ALL_FEATURE = 0;
  for (FeatureKindInfo& k : p.m_featureKinds) k.enabled = 0;
  for (int k : kinds) p.m_featureKinds[static_cast<size_t>(k)].enabled = 1;
  p.m_featureKinds[FEATURE_KIND_COUNT].enabled = 1;
  return p;
}

const FeatureKindInfo& kind(const CLearnParam& p, int k) { return p.m_featureKinds[static_cast<size_t>(k)]; }

TEST(ExtractFeature, EveryKindFillsExactlyItsOwnPlace) {
  const Region region = breadRegion();
  const CLearnParam defaults;
  const std::vector<double> full = extract(region, defaults);
  ASSERT_EQ(full.size(), 111u);

  // The fixed layout, n = 3.
  const int firsts[FEATURE_KIND_COUNT] = {0, 2, 5, 8, 15, 22, 32, 42, 51, 57, 75, 81, 99, 102};
  for (int k = 0; k < FEATURE_KIND_COUNT; ++k) {
    SCOPED_TRACE(kind(defaults, k).code.toStdString());
    const int first = kind(defaults, k).first;
    const int end = kind(defaults, k).end;
    EXPECT_EQ(first, firsts[k]);

    // The region gives every kind something to measure.
    bool any = false;
    for (int i = first; i < end; ++i) any = any || full[static_cast<size_t>(i)] != 0.0;
    EXPECT_TRUE(any);

    // With only this kind on, its values are those of the full vector and
    // every other place holds 0.0 (not the -1.0 placeholder).
    const std::vector<double> alone = extract(region, onlyKinds({k}));
    ASSERT_EQ(alone.size(), full.size());
    for (int i = 0; i < static_cast<int>(full.size()); ++i) {
      const double expected = (i >= first && i < end) ? full[static_cast<size_t>(i)] : 0.0;
      EXPECT_EQ(alone[static_cast<size_t>(i)], expected) << "index " << i;
    }
  }
}

TEST(ExtractFeature, ExtractAllIgnoresTheSwitches) {
  const Region region = breadRegion();
  CLearnParam allOnSwitchesOff = onlyKinds({});
  allOnSwitchesOff.EXTRACT_ALL_FEATURE = 1;
  CLearnParam switchesOn = onlyKinds({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
  const std::vector<double> full = extract(region, CLearnParam());
  EXPECT_EQ(extract(region, allOnSwitchesOff), full);
  EXPECT_EQ(extract(region, switchesOn), full);

  // All off and nothing extracted: a vector of zeros of the full length.
  const std::vector<double> none = extract(region, onlyKinds({}));
  EXPECT_EQ(none, std::vector<double>(111, 0.0));
}

TEST(ExtractFeature, LengthFollowsRegionCount) {
  const Region region = breadRegion();
  for (int n : {2, 3, 4}) {
    CLearnParam p;
    p.REGION_COUNT = n;  // laid out by the extractor itself
    const std::vector<double> f = extract(region, p);
    EXPECT_EQ(f.size(), static_cast<size_t>(66 + 15 * n)) << n;
  }
}

TEST(ExtractFeature, AreaAndShapeOfARectangle) {
  // Outline through the corner pixels: (w - 1) x (h - 1).
  const Region region = rectangleRegion(41, 21, cv::Scalar(90, 120, 150));
  CLearnParam p = onlyKinds({FEATURE_KIND_AREA, FEATURE_KIND_CENTER, FEATURE_KIND_CIRCUMSCRIBED_BOX});
  p.EXTRACT_FEATURE_RESIZE_RATE = 100;
  const std::vector<double> f = extract(region, p);
  const double area = 40.0 * 20.0;
  const double perimeter = 2.0 * (40.0 + 20.0);
  // Values are kept to the 13 significant digits of a sample row.
  auto digits13 = [](double v) { return 1e-12 * std::fabs(v); };
  EXPECT_DOUBLE_EQ(f[0], area);
  const double circularity = 4.0 * std::numbers::pi * area / (perimeter * perimeter);
  EXPECT_NEAR(f[1], circularity, digits13(circularity));
  // Centre distances to the four corner points (20, 10) away.
  const double corner = std::hypot(20.0, 10.0);
  EXPECT_NEAR(f[2], corner, digits13(corner));
  EXPECT_NEAR(f[3], corner, digits13(corner));
  EXPECT_NEAR(f[4], corner, digits13(corner));
  EXPECT_NEAR(f[5], 2.0, 1e-6);  // long side over short side
  EXPECT_NEAR(f[6], 0.0, 1e-6);  // box centre on the centroid
  EXPECT_NEAR(f[7], 1.0, 1e-6);  // the outline fills its box
  for (size_t i = 8; i < f.size(); ++i) EXPECT_EQ(f[i], 0.0) << i;
}

TEST(ExtractFeature, NonFiniteValuesBecomeZero) {
  // One pixel: zero perimeter and a box of zero sides.
  const Region region = rectangleRegion(1, 1, cv::Scalar(90, 120, 150));
  CLearnParam p;
  p.EXTRACT_FEATURE_RESIZE_RATE = 100;
  const std::vector<double> f = extract(region, p);
  ASSERT_EQ(f.size(), 111u);
  for (double v : f) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(f[1], 0.0);  // circularity 0 / 0
  EXPECT_EQ(f[5], 0.0);  // long over short side 0 / 0
}

TEST(ExtractFeature, ResizeRateOfZeroOrHundredUsesFullSize) {
  const Region region = breadRegion();
  CLearnParam p;
  p.EXTRACT_FEATURE_RESIZE_RATE = 100;
  const std::vector<double> full = extract(region, p);
  p.EXTRACT_FEATURE_RESIZE_RATE = 0;
  EXPECT_EQ(extract(region, p), full);

  // 50 percent: bicubic image, nearest-neighbour mask, integer sizes.
  Region half;
  cv::resize(region.image, half.image, cv::Size(41, 31), 0, 0, cv::INTER_CUBIC);
  cv::resize(region.mask, half.mask, cv::Size(41, 31), 0, 0, cv::INTER_NEAREST);
  p.EXTRACT_FEATURE_RESIZE_RATE = 100;
  const std::vector<double> expected = extract(half, p);
  p.EXTRACT_FEATURE_RESIZE_RATE = 50;
  const std::vector<double> scaled = extract(region, p);
  EXPECT_EQ(scaled, expected);
  EXPECT_NE(scaled, full);
}

TEST(ExtractFeature, BadInputGivesAnErrorNotAnException) {
  const Region good = breadRegion();
  const Region blank = rectangleRegion(10, 10, cv::Scalar(1, 2, 3));
  const cv::Mat emptyMask = cv::Mat::zeros(blank.mask.size(), CV_8UC1);
  cv::Mat grey;
  cv::cvtColor(good.image, grey, cv::COLOR_BGR2GRAY);
  const struct {
    const char* name;
    cv::Mat mask;
    cv::Mat image;
    int rate;
  } cases[] = {
      {"mask without region pixels", emptyMask, blank.image, 50},
      {"empty images", cv::Mat(), cv::Mat(), 50},
      {"grey image", good.mask, grey, 50},
      {"colour mask", good.image, good.image, 50},
      {"sizes differ", good.mask(cv::Rect(0, 0, 40, 40)), good.image, 50},
      {"too small for the scale", cv::Mat(1, 1, CV_8UC1, cv::Scalar(255)), cv::Mat(1, 1, CV_8UC3), 50},
      {"region lost by the scale", blank.mask(cv::Rect(0, 0, 2, 2)), blank.image(cv::Rect(0, 0, 2, 2)), 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CExtractFeature extractor;
    extractor.m_learnParam.EXTRACT_FEATURE_RESIZE_RATE = c.rate;
    std::vector<double> feature = {42.0};
    int result = -1;
    EXPECT_NO_THROW(result = CExtractFeature::ExtractFeature(c.mask, c.image, extractor, feature));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(feature, std::vector<double>{42.0});
    EXPECT_FALSE(extractor.GetLastError().isEmpty());
  }

  // The extractor is usable again afterwards.
  CExtractFeature extractor;
  std::vector<double> feature;
  CExtractFeature::ExtractFeature(emptyMask, blank.image, extractor, feature);
  EXPECT_EQ(CExtractFeature::ExtractFeature(good.mask, good.image, extractor, feature), 1);
  EXPECT_TRUE(extractor.GetLastError().isEmpty());
  EXPECT_EQ(feature.size(), 111u);
}

// Camera BGR as the colour image; the blue channel of a 10 x 4 block holds
// 0, 10, ..., 90 by column, green 100 and red 200 everywhere.
Region blueRamp() {
  Region r = rectangleRegion(10, 4, cv::Scalar(0, 100, 200));
  for (int c = 0; c < 10; ++c) r.image.col(c + 1).rowRange(1, 5).setTo(cv::Scalar(10 * c, 100, 200));
  return r;
}

TEST(ExtractFeature, ColourStatistics) {
  const Region region = blueRamp();
  CLearnParam p = onlyKinds({FEATURE_KIND_AVE_SDV_WHOLE, FEATURE_KIND_MODE_WHOLE});
  p.EXTRACT_FEATURE_RESIZE_RATE = 100;
  p.COLOR_TYPE = 2;
  const size_t stats = static_cast<size_t>(kind(p, FEATURE_KIND_AVE_SDV_WHOLE).first);
  const size_t modes = static_cast<size_t>(kind(p, FEATURE_KIND_MODE_WHOLE).first);

  // "AS": mean and population deviation.
  p.COLOR_STATISTIC_TYPE = 0;
  std::vector<double> f = extract(region, p);
  const double as[6] = {45.0, 100.0, 200.0, std::sqrt(825.0), 0.0, 0.0};
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(f[stats + i], as[i], 1e-12) << i;
  // Modes in 128 bins: the ten blue values tie, the lowest bin wins.
  EXPECT_EQ(f[modes + 0], 0.0);
  EXPECT_EQ(f[modes + 1], 50.0);
  EXPECT_EQ(f[modes + 2], 100.0);

  // "MQ": 40 ordered values; quartiles at 9.75, 19.5 and 29.25 give 20, 45
  // and 70; a channel of one value has that median and no range.
  p.COLOR_STATISTIC_TYPE = 1;
  f = extract(region, p);
  const double mq[6] = {45.0, 100.0, 200.0, 50.0, 0.0, 0.0};
  for (size_t i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(f[stats + i], mq[i]) << i;

  // Any other type: -1.0 values, kept as computed values of an active kind.
  p.COLOR_STATISTIC_TYPE = 2;
  f = extract(region, p);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(f[stats + i], -1.0) << i;
}

TEST(ExtractFeature, HueIsTurnedByAThird) {
  const struct {
    int hue;
    double turned;
  } cases[] = {{170, 50.0}, {10, 70.0}, {119, 179.0}, {120, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hue);
    cv::Mat hsv(1, 1, CV_8UC3, cv::Scalar(c.hue, 255, 255)), bgr, back;
    cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
    cv::cvtColor(bgr, back, cv::COLOR_BGR2HSV);
    ASSERT_EQ(back.at<cv::Vec3b>(0, 0)[0], c.hue);
    const cv::Vec3b colour = bgr.at<cv::Vec3b>(0, 0);
    CLearnParam p = onlyKinds({FEATURE_KIND_AVE_SDV_WHOLE});
    p.EXTRACT_FEATURE_RESIZE_RATE = 100;
    p.COLOR_TYPE = 0;
    const std::vector<double> f = extract(rectangleRegion(5, 5, cv::Scalar(colour[0], colour[1], colour[2])), p);
    EXPECT_EQ(f[static_cast<size_t>(kind(p, FEATURE_KIND_AVE_SDV_WHOLE).first)], c.turned);
  }
}

TEST(ExtractFeature, ConcentricSubRegions) {
  // A disc of radius 30 centred in a 63 x 63 mask.
  cv::Mat mask = cv::Mat::zeros(63, 63, CV_8UC1);
  cv::circle(mask, cv::Point(31, 31), 30, cv::Scalar(255), cv::FILLED);
  const cv::Mat image(mask.size(), CV_8UC3, cv::Scalar(50, 100, 150));
  std::vector<cv::Mat> r;
  CExtractFeature::MakeSubRegionMasks(0, 3, image, mask, cv::Mat(), r);
  ASSERT_EQ(r.size(), 3u);

  // Disjoint, covering the disc, ordered from the centre outward.
  cv::Mat all = r[0] | r[1] | r[2];
  EXPECT_EQ(cv::countNonZero(all != mask), 0);
  EXPECT_EQ(cv::countNonZero(r[0] & r[1]), 0);
  EXPECT_EQ(cv::countNonZero(r[1] & r[2]), 0);
  EXPECT_EQ(cv::countNonZero(r[0] & r[2]), 0);
  EXPECT_EQ(r[0].at<uint8_t>(31, 31), 255);
  auto radii = [](const cv::Mat& m, double& least, double& most) {
    least = 1e9;
    most = 0;
    for (int y = 0; y < m.rows; ++y) {
      for (int x = 0; x < m.cols; ++x) {
        if (m.at<uint8_t>(y, x) == 0) continue;
        const double d = std::hypot(x - 31.0, y - 31.0);
        least = std::min(least, d);
        most = std::max(most, d);
      }
    }
  };
  double least, most;
  radii(r[0], least, most);
  EXPECT_NEAR(most, 10.0, 1.5);
  radii(r[1], least, most);
  EXPECT_NEAR(least, 10.0, 1.5);
  EXPECT_NEAR(most, 20.0, 1.5);
  radii(r[2], least, most);
  EXPECT_NEAR(least, 20.0, 1.5);
  EXPECT_NEAR(most, 30.0, 0.5);
}

// Three vertical stripes of pure red, green and blue (hues 0°, 120°, 240°),
// 5, 4 and 4 columns wide, one row high.
Region hueStripes() {
  Region r;
  r.image = cv::Mat::zeros(1, 13, CV_8UC3);
  r.mask = cv::Mat(1, 13, CV_8UC1, cv::Scalar(255));
  r.image.colRange(0, 5).setTo(cv::Scalar(0, 0, 255));
  r.image.colRange(5, 9).setTo(cv::Scalar(0, 255, 0));
  r.image.colRange(9, 13).setTo(cv::Scalar(255, 0, 0));
  return r;
}

TEST(ExtractFeature, HueBandSubRegions) {
  const Region r = hueStripes();
  // Turned 8-bit hues: red 0 -> 60, green 60 -> 120, blue 120 -> 0.
  cv::Mat hue(1, 13, CV_8UC1);
  hue.colRange(0, 5).setTo(60);
  hue.colRange(5, 9).setTo(120);
  hue.colRange(9, 13).setTo(0);

  const struct {
    int type;
    int bandOfStripe[3];  // red, green, blue
  } cases[] = {
      // Quantile bounds at ordered positions 4, 8 and 12 of (0 x5, 120 x4, 240 x4).
      {1, {0, 1, 2}},
      // Equalised turned hues: blue 0 -> 0, red 60 -> 128, green 120 -> 255.
      {2, {1, 2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<cv::Mat> bands;
    CExtractFeature::MakeSubRegionMasks(c.type, 3, r.image, r.mask, hue, bands);
    ASSERT_EQ(bands.size(), 3u);
    const int stripeStart[3] = {0, 5, 9};
    const int stripeEnd[3] = {5, 9, 13};
    for (int s = 0; s < 3; ++s) {
      for (int x = stripeStart[s]; x < stripeEnd[s]; ++x) {
        for (int b = 0; b < 3; ++b) {
          EXPECT_EQ(bands[static_cast<size_t>(b)].at<uint8_t>(0, x), b == c.bandOfStripe[s] ? 255 : 0)
              << "stripe " << s << " column " << x << " band " << b;
        }
      }
    }
  }

  std::vector<cv::Mat> none;
  CExtractFeature::MakeSubRegionMasks(3, 3, r.image, r.mask, hue, none);
  ASSERT_EQ(none.size(), 3u);
  for (const cv::Mat& m : none) EXPECT_EQ(cv::countNonZero(m), 0);
}

TEST(ExtractFeature, CoOccurrenceBeyondTheRegionGivesZeros) {
  const Region region = breadRegion();
  CLearnParam p = onlyKinds({FEATURE_KIND_CO_OC_MATRIX_1, FEATURE_KIND_CO_OC_MATRIX_2});
  p.CO_OC_MATRIX_DIST_2 = 1000;
  const std::vector<double> f = extract(region, p);
  const FeatureKindInfo& near = kind(p, FEATURE_KIND_CO_OC_MATRIX_1);
  const FeatureKindInfo& far = kind(p, FEATURE_KIND_CO_OC_MATRIX_2);
  for (int i = far.first; i < far.end; ++i) EXPECT_EQ(f[static_cast<size_t>(i)], 0.0) << i;
  // The near distance does find pairs: entropy, energy, homogeneity.
  for (int i = near.first; i < near.first + 3; ++i) EXPECT_GT(f[static_cast<size_t>(i)], 0.0) << i;
}

TEST(ExtractFeature, TextonOfABlackRegionIsZero) {
  const Region region = rectangleRegion(30, 20, cv::Scalar(0, 0, 0));
  const CLearnParam p = onlyKinds({FEATURE_KIND_TEXTON});
  const std::vector<double> f = extract(region, p);
  const FeatureKindInfo& k = kind(p, FEATURE_KIND_TEXTON);
  for (int i = k.first; i < k.end; ++i) EXPECT_EQ(f[static_cast<size_t>(i)], 0.0) << i;
}

TEST(ExtractFeature, EveryBreadOfASyntheticTrayUnderEveryColourAndRegionSetting) {
  mv::SynthTrayOptions options;
  options.width = 800;
  options.height = 600;
  options.breadCount = 6;
  options.seed = 3;
  const mv::SynthTray tray = mv::RenderSyntheticTray(options);
  ASSERT_GE(tray.breads.size(), 4u);

  const struct {
    int colourType, statisticType, regionType;
  } settings[] = {{0, 0, 0}, {1, 1, 1}, {2, 0, 2}, {1, 0, 1}, {0, 1, 2}};
  for (const auto& setting : settings) {
    SCOPED_TRACE(testing::Message() << setting.colourType << "/" << setting.statisticType << "/"
                                    << setting.regionType);
    CLearnParam p;
    p.COLOR_TYPE = setting.colourType;
    p.COLOR_STATISTIC_TYPE = setting.statisticType;
    p.REGION_TYPE = setting.regionType;
    std::vector<std::vector<double>> vectors;
    for (const mv::SynthBread& bread : tray.breads) {
      // Cut out as the pipeline does: bounding rectangle grown by one pixel.
      Region r;
      const cv::Rect inner(1, 1, bread.bbox.width, bread.bbox.height);
      r.image = cv::Mat::zeros(bread.bbox.height + 2, bread.bbox.width + 2, CV_8UC3);
      r.mask = cv::Mat::zeros(r.image.size(), CV_8UC1);
      tray.image(bread.bbox).copyTo(r.image(inner));
      bread.mask.copyTo(r.mask(inner));
      const std::vector<double> f = extract(r, p);
      ASSERT_EQ(f.size(), 111u);
      for (double v : f) ASSERT_TRUE(std::isfinite(v));
      // Every ring and every hue-quantile band of a whole bread holds
      // pixels, so its statistics are not all zero. (An equalised-hue band
      // can be empty when one hue dominates.)
      const FeatureKindInfo& regions = kind(p, FEATURE_KIND_AVE_SDV_REGION);
      for (int i = 0; i < p.REGION_COUNT && setting.regionType != 2; ++i) {
        const size_t at = static_cast<size_t>(regions.first + 6 * i);
        EXPECT_TRUE(f[at] != 0.0 || f[at + 1] != 0.0 || f[at + 2] != 0.0) << "sub-region " << i;
      }
      vectors.push_back(f);
    }
    for (size_t i = 1; i < vectors.size(); ++i) EXPECT_NE(vectors[i], vectors[0]);
  }
}

TEST(ExtractFeature, WorkersOnSeveralThreadsAgree) {
  // Feature workers run side by side, each with its own extractor.
  const Region region = breadRegion();
  const std::vector<double> expected = extract(region, CLearnParam());
  std::vector<std::vector<double>> results(4);
  std::vector<std::thread> workers;
  for (auto& result : results) {
    workers.emplace_back([&region, &result] {
      CExtractFeature extractor;
      for (int i = 0; i < 5; ++i) CExtractFeature::ExtractFeature(region.mask, region.image, extractor, result);
    });
  }
  for (std::thread& t : workers) t.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

// The full vector of the bread region under the default parameters (all
// kinds, 50 percent, Lab, mean and deviation, three rings). It pins the
// layout and every kind's arithmetic; a change here must be deliberate.
const double kGolden[111] = {
    // AREA
    869, 0.86177831545340378,
    // CENTER
    16.864994474718817, 14.104890330349766, 19.715741757215586,
    // CIRCUMSCRIBED_BOX
    1.3448275862068966, 0.1728323769592521, 0.76834659593280286,
    // CONTOUR_HU
    0.16615484537311215, 0.0022436889029104059, 1.7575998254328579e-07, 5.0454320491797696e-09,
    1.5024759974486568e-16, 2.3898997374780578e-10, 0,
    // IMG_S_HU
    0.00098730703134071126, 7.3204058690910399e-08, 2.0655815966407598e-14, 1.2529662811515255e-13,
    1.1477275799400994e-27, 2.5028784332325331e-17, 6.2700878514725459e-27,
    // CO_OC_MATRIX_1
    3.0722026286879376, 0.26139023087174346, 0.58531032647778369, 506.55605805352872, 1268.7697367740116,
    -73914.83228361755, 0.42842212132921875, -0.0047851770514873368, 0.91554998682173316, 0.50724914395936205,
    // CO_OC_MATRIX_2
    3.8690866050473876, 0.1035504054008303, 0.34944756317054343, 958.91606269517365, 989.65811608100205,
    -45588.021773134707, 0.0069273303356482407, -0.0023105246671625561, 0.75820218088044455, 0.30108357323952351,
    // TEXTON
    176374, 178121, 180233, 5251.3999999999996, 9798.3999999999996, 10411, 80389, 31716, 9930,
    // AVE_SDV_WHOLE
    155.78929765886286, 143.04682274247492, 175.51727982162765, 21.339930102663011, 3.2649678388381047,
    6.3342411626617912,
    // AVE_SDV_REGION
    161.31914893617022, 141.98936170212767, 173.7340425531915, 26.375445046545632, 4.6642476323144315,
    7.386266053355329, 156.08191126279863, 142.46757679180888, 171.49488054607508, 29.14012481378176,
    4.9055731973208605, 11.770739785082464, 156.23120300751879, 143.12593984962405, 176.5375939849624,
    15.841114420127562, 2.4234762013772824, 6.3245921917184562,
    // MOR_AVE_SDV_WHOLE
    33.12597547380156, 4.8361204013377925, 6.0724637681159424, 48.370167390559061, 7.4781666371552626,
    9.3961666947952533,
    // MOR_AVE_SDV_REGION
    67.457446808510639, 11.085106382978724, 10.24468085106383, 51.247763810812977, 8.5198885899069907,
    7.7866308916517157, 68.583617747440272, 9.5358361774744029, 12.686006825938566, 48.87705553284043,
    7.8355263669752855, 9.9110571251424702, 6.1616541353383463, 0.94360902255639101, 1.4417293233082706,
    24.139946682527384, 3.7951067304170696, 6.0798560543009446,
    // MODE_WHOLE
    80, 71, 89,
    // MODE_REGION
    80, 71, 89, 80, 71, 89, 80, 71, 89,
};

TEST(ExtractFeature, GoldenVector) {
  const std::vector<double> f = extract(breadRegion(), CLearnParam());
  ASSERT_EQ(f.size(), 111u);
  std::string dump;
  bool mismatch = false;
  for (size_t i = 0; i < f.size(); ++i) {
    // Relative: the Hu invariants are as small as 1e-27.
    const double tolerance = 1e-9 * std::fabs(kGolden[i]) + 1e-30;
    if (std::fabs(f[i] - kGolden[i]) > tolerance) {
      mismatch = true;
      ADD_FAILURE() << "index " << i << ": " << f[i] << " expected " << kGolden[i];
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.17g,", f[i]);
    dump += text;
    dump += (i % 4 == 3) ? "\n" : " ";
  }
  if (mismatch) std::printf("%s\n", dump.c_str());
}

}  // namespace
