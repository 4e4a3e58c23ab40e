// Feature extraction of one region of about 300 x 300 pixels, as the
// pipeline hands it over (bounding rectangle grown by one pixel, mask with a
// hole, zero border), under the default learning parameters: every kind, the
// region scaled to 50 percent. One thread, like one feature worker.

#include "engine/extract_feature.h"
#include "testsupport/synthetic_tray.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

struct Region {
  cv::Mat image;
  cv::Mat mask;
};

// An oval bread with a crust gradient, scoring, blisters, grainy noise and a
// hole, cut out of a light tray.
Region breadRegion() {
  const cv::Size size(302, 302);
  Region r;
  r.image = cv::Mat(size, CV_8UC3, cv::Scalar(205, 200, 200));
  r.mask = cv::Mat::zeros(size, CV_8UC1);
  const cv::Point centre(151, 151);
  cv::ellipse(r.mask, centre, cv::Size(150, 130), 20, 0, 360, cv::Scalar(255), cv::FILLED);

  cv::Mat bread(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const double d = std::hypot(x - centre.x, y - centre.y) / 150.0;
      bread.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(40 + 50 * (1 - d)),
                                            cv::saturate_cast<uchar>(100 + 60 * (1 - d)),
                                            cv::saturate_cast<uchar>(170 + 50 * (1 - d)));
    }
  }
  cv::Mat noise(size, CV_8UC3);
  cv::RNG rng(12345);
  rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(12));
  bread += noise;
  for (int i = 0; i < 5; ++i) {
    cv::line(bread, cv::Point(60 + 40 * i, 60), cv::Point(90 + 40 * i, 240), cv::Scalar(30, 70, 120), 5);
  }
  for (int i = 0; i < 12; ++i) {
    cv::circle(bread, cv::Point(rng.uniform(60, 240), rng.uniform(60, 240)), rng.uniform(4, 12),
               cv::Scalar(110, 180, 225), cv::FILLED);
  }
  bread.copyTo(r.image, r.mask);
  cv::circle(r.mask, cv::Point(200, 120), 14, cv::Scalar(0), cv::FILLED);
  cv::circle(r.image, cv::Point(200, 120), 14, cv::Scalar(205, 200, 200), cv::FILLED);
  cv::rectangle(r.image, cv::Rect(cv::Point(0, 0), size), cv::Scalar(0, 0, 0), 1);
  cv::rectangle(r.mask, cv::Rect(cv::Point(0, 0), size), cv::Scalar(0), 1);
  return r;
}

// The bread of a synthetic tray whose bounding box is nearest to 300 x 300
// pixels, cut out the way the pipeline does: the bounding rectangle grown by
// one pixel, the tray image and the bread's mask copied in at (1, 1).
Region syntheticBread() {
  mv::SynthTrayOptions options;
  options.seed = 7;
  const mv::SynthTray tray = mv::RenderSyntheticTray(options);
  const mv::SynthBread* best = nullptr;
  for (const mv::SynthBread& b : tray.breads) {
    if (best == nullptr || std::abs(b.bbox.area() - 90000) < std::abs(best->bbox.area() - 90000)) best = &b;
  }
  Region r;
  if (best == nullptr) return r;
  const cv::Size size(best->bbox.width + 2, best->bbox.height + 2);
  r.image = cv::Mat::zeros(size, CV_8UC3);
  r.mask = cv::Mat::zeros(size, CV_8UC1);
  const cv::Rect inner(1, 1, best->bbox.width, best->bbox.height);
  tray.image(best->bbox).copyTo(r.image(inner));
  best->mask.copyTo(r.mask(inner));
  return r;
}

void BM_ExtractFeature(benchmark::State& state) {
  cv::setNumThreads(1);
  const Region region = breadRegion();
  CExtractFeature extractor;
  extractor.m_learnParam.EXTRACT_FEATURE_RESIZE_RATE = static_cast<int>(state.range(0));
  std::vector<double> feature;
  for (auto _ : state) {
    if (CExtractFeature::ExtractFeature(region.mask, region.image, extractor, feature) != 1) {
      state.SkipWithError("extraction failed");
      break;
    }
    benchmark::DoNotOptimize(feature.data());
  }
  state.counters["values"] = static_cast<double>(feature.size());
}

void BM_ExtractFeatureSyntheticBread(benchmark::State& state) {
  cv::setNumThreads(1);
  const Region region = syntheticBread();
  CExtractFeature extractor;
  std::vector<double> feature;
  for (auto _ : state) {
    if (CExtractFeature::ExtractFeature(region.mask, region.image, extractor, feature) != 1) {
      state.SkipWithError("extraction failed");
      break;
    }
    benchmark::DoNotOptimize(feature.data());
  }
  state.counters["width"] = region.image.cols;
  state.counters["height"] = region.image.rows;
}

// One kind alone (the others off), at the default scale: where the time goes.
void BM_ExtractFeatureKind(benchmark::State& state) {
  cv::setNumThreads(1);
  const Region region = breadRegion();
  CExtractFeature extractor;
  extractor.m_learnParam.EXTRACT_ALL_FEATURE = 0;
  for (FeatureKindInfo& k : extractor.m_learnParam.m_featureKinds) k.enabled = 0;
  extractor.m_learnParam.m_featureKinds[static_cast<size_t>(state.range(0))].enabled = 1;
  state.SetLabel(extractor.m_learnParam.m_featureKinds[static_cast<size_t>(state.range(0))].code.toStdString());
  std::vector<double> feature;
  for (auto _ : state) {
    if (CExtractFeature::ExtractFeature(region.mask, region.image, extractor, feature) != 1) {
      state.SkipWithError("extraction failed");
      break;
    }
    benchmark::DoNotOptimize(feature.data());
  }
}

}  // namespace

// 50: the default scale; 100: the full-size region, for comparison.
BENCHMARK(BM_ExtractFeature)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
// A bread of a synthetic tray, default parameters.
BENCHMARK(BM_ExtractFeatureSyntheticBread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractFeatureKind)->DenseRange(0, FEATURE_KIND_COUNT - 1)->Unit(benchmark::kMillisecond);
