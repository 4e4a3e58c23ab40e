// Whole-tray recognition: a synthetic 1600 x 1200 tray of 10 breads from the
// image to the chosen items (region extraction, the features of every
// region, the recognition step with a minor-component model of 100 items x
// 300 samples), timed side by side with its floor: the OpenCV calls the
// pipeline cannot avoid (the tray's resize and colour conversions, the
// watershed variant's morphology, connected components and watershed, the
// contours; per region the resizes, colour conversions, morphology, masked
// statistics and texture filters), on the same image and regions.
//
// The floor always runs on one thread. The pipeline runs either on one
// thread too, or with the features and candidates of the regions on 4
// threads (as the recognition screen's feature workers run them) and the
// image library's own loops of the region stages on 4 threads as well.
//
// Targets: on one thread at most 1.5x the floor; on 4 threads below the
// one-thread floor (ratio under 1). The "ratio" counters are the figures to
// watch; times are medians over the iterations (a shared machine's stalls
// hit single iterations).
//
// Freed heap memory is kept for reuse (as a long-running program's heap
// does), so that page faults of fresh large allocations do not swamp the
// comparison; MV_BENCH_DEFAULT_HEAP=1 keeps the allocator's defaults.

#include "engine/learning_minor.h"
#include "engine/learning_test_support.h"
#include "foundation/extract_region_param.h"
#include "foundation/learn_param.h"
#include "foundation/split_region_param.h"
#include "model/item.h"
#include "model/result_list.h"
#include "testsupport/synthetic_tray.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// The image library's loops on one thread (the floor and the one-thread
// pipeline) or on as many as the feature threads.
void prepare(int threads = 1) {
  static std::once_flag once;
  std::call_once(once, [] {
#ifdef __GLIBC__
    const char* keep = std::getenv("MV_BENCH_DEFAULT_HEAP");
    if (keep == nullptr || std::string(keep) != "1") {
      mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
      mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    }
#endif
  });
  cv::setNumThreads(threads);
}

const mv::SynthTray& tray() {
  static const mv::SynthTray t = [] {
    mv::SynthTrayOptions o;
    o.width = 1600;
    o.height = 1200;
    o.breadCount = 10;
    o.seed = 7;
    return mv::RenderSyntheticTray(o);
  }();
  return t;
}

// A minor-component model of 100 items x 300 samples and its item list.
struct Model {
  CKRLearningMinor learner;
  CKRItemList items;
  Model() {
    const auto synthetic = mv::test::MakeSyntheticItems(100, 111, 1);
    learner.Train(mv::test::MakeSyntheticArchive(synthetic, 300, 2), nullptr);
    for (int i = 0; i < learner.GetItemCount(); ++i) {
      CKRItem item;
      item.m_strItemCode = learner.GetItemCode(i);
      items.push_back(item);
    }
  }
};

Model& model() {
  static Model m;
  return m;
}

struct Params {
  CExtractRegionParam extract;
  CSplitRegionParam split;
  CLearnParam learn;
  Params() {
    extract.Init();
    split.Init();
    learn.Init();
    learn.UpdateFeatureLayout();
  }
};

Params& params() {
  static Params p;
  return p;
}

// The recognition step of region n (its features in place).
void recognize(CKRResultList& list, int n) {
  Model& m = model();
  list.Recognize(100, n, &m.learner, nullptr, nullptr, &m.items);
  list[static_cast<size_t>(n)].MarkRecognized();
}

void recognizeAll(CKRResultList& list) {
  for (int n = 0; n < static_cast<int>(list.size()); ++n) recognize(list, n);
}

// ----- The floor -----

void floorTray(const cv::Mat& image, cv::Mat& mask) {
  cv::Mat hsv, scaled, lab, l, g, flat, dark, seeds, markers, inside, labels;
  cv::cvtColor(image, hsv, cv::COLOR_BGR2HSV);  // the brighter image
  cv::resize(image, scaled, cv::Size(image.cols * 90 / 100, image.rows * 90 / 100), 0, 0, cv::INTER_CUBIC);
  cv::cvtColor(scaled, lab, cv::COLOR_BGR2Lab);
  cv::extractChannel(lab, l, 0);
  const cv::Mat ellipse = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5));
  cv::morphologyEx(l, g, cv::MORPH_GRADIENT, ellipse);
  cv::erode(g, g, ellipse);
  cv::threshold(g, flat, 10, 255, cv::THRESH_BINARY);
  cv::dilate(flat, flat, cv::Mat());
  cv::erode(flat, flat, cv::Mat());
  cv::bitwise_not(flat, flat);
  cv::threshold(l, dark, 100, 255, cv::THRESH_BINARY_INV);
  cv::erode(dark, dark, cv::Mat());
  cv::bitwise_or(flat, dark, seeds);
  cv::connectedComponents(seeds, markers, 8, CV_32S);
  cv::watershed(scaled, markers);
  cv::compare(markers, -1, inside, cv::CMP_NE);
  cv::erode(inside, inside, cv::Mat());
  cv::connectedComponents(inside, labels, 8, CV_32S);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(inside, contours, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
  mask = inside;
}

// One region cut out of the tray the way the pipeline hands it over.
struct Cut {
  cv::Mat image;
  cv::Mat mask;
};

std::vector<Cut> cuts() {
  std::vector<Cut> out;
  for (const mv::SynthBread& b : tray().breads) {
    Cut c;
    c.image = cv::Mat::zeros(b.bbox.height + 2, b.bbox.width + 2, CV_8UC3);
    c.mask = cv::Mat::zeros(c.image.size(), CV_8UC1);
    tray().image(b.bbox).copyTo(c.image(cv::Rect(1, 1, b.bbox.width, b.bbox.height)));
    b.mask.copyTo(c.mask(cv::Rect(1, 1, b.bbox.width, b.bbox.height)));
    out.push_back(c);
  }
  return out;
}

double floorRegion(const Cut& cut) {
  const cv::Size size(std::max(1, cut.image.cols / 2), std::max(1, cut.image.rows / 2));
  cv::Mat image, mask, region, hsv, lab, eroded, gradient, work, laplacian;
  cv::resize(cut.image, image, size, 0, 0, cv::INTER_CUBIC);
  cv::resize(cut.mask, mask, size, 0, 0, cv::INTER_NEAREST);
  cv::compare(mask, 0, region, cv::CMP_NE);
  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Vec4i> hierarchy;
  cv::findContours(region.clone(), contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
  cv::cvtColor(image, hsv, cv::COLOR_BGR2HSV);
  std::vector<cv::Mat> channels;
  cv::split(hsv, channels);
  cv::cvtColor(image, lab, cv::COLOR_BGR2Lab);
  const cv::Mat rect = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(9, 9));
  cv::erode(region, eroded, rect);
  cv::morphologyEx(lab, gradient, cv::MORPH_GRADIENT, rect);
  double sink = cv::moments(region, true).m00;
  if (!contours.empty()) sink += cv::moments(contours[0]).m00;
  cv::Mat saturation;
  channels[1].copyTo(saturation, region);
  sink += cv::moments(saturation, false).m00;
  // Three concentric rings.
  std::vector<cv::Mat> rings(3);
  for (int a = 1; a <= 3; ++a) {
    rings[static_cast<size_t>(a - 1)] = cv::Mat::zeros(size, CV_8UC1);
    const int w = a * size.width / 3, h = a * size.height / 3;
    if (w < 1 || h < 1) continue;
    cv::Mat target = rings[static_cast<size_t>(a - 1)](cv::Rect((size.width - w) / 2, (size.height - h) / 2, w, h));
    if (a == 3) region.copyTo(target);
    else cv::resize(region, target, cv::Size(w, h), 0, 0, cv::INTER_NEAREST);
  }
  for (size_t i = 2; i >= 1; --i) cv::subtract(rings[i], rings[i - 1], rings[i]);
  // Masked statistics: whole and rings, plain and morphological.
  cv::Scalar mean, sdv;
  for (const cv::Mat* m : {&region, &rings[0], &rings[1], &rings[2]}) {
    cv::meanStdDev(lab, mean, sdv, *m);
    sink += mean[0] + sdv[0];
    cv::meanStdDev(gradient, mean, sdv, *m);
    sink += mean[0] + sdv[0];
  }
  // Texture filters of the masked value channel.
  cv::Mat value;
  channels[2].copyTo(value, region);
  for (double sigma : {1.0, 2.0, 4.0}) {
    cv::GaussianBlur(value, work, cv::Size(0, 0), sigma);
    sink += cv::sum(work)[0];
  }
  for (int s = 0; s < 3; ++s) {
    const int k = 3 + 2 * s;
    for (int a = 0; a < 5; ++a) {
      const cv::Mat kernel = cv::Mat::ones(k, k, CV_32F) / static_cast<float>(k * k);
      cv::filter2D(value, work, CV_8U, kernel);
      sink += cv::sum(work)[0];
    }
  }
  for (double sigma : {1.0, 2.0, 4.0}) {
    cv::GaussianBlur(value, work, cv::Size(0, 0), sigma);
    cv::Laplacian(work, laplacian, CV_16S, 3);
    cv::convertScaleAbs(laplacian, work);
    sink += cv::sum(work)[0];
  }
  return sink;
}

void runFloor(const std::vector<Cut>& regions) {
  cv::Mat mask;
  floorTray(tray().image, mask);
  double sink = 0.0;
  for (const Cut& c : regions) sink += floorRegion(c);
  benchmark::DoNotOptimize(sink);
}

// ----- The pipeline -----

// From the image to the chosen items; the features and candidates of the
// regions on `threads` threads (each region on one, dealt out as the feature
// workers deal them).
size_t runPipeline(int threads) {
  Params& p = params();
  CKRResultList list;
  list.m_imgWork = tray().image;
  list.m_imgTray = tray().image;
  list.m_pExtractRegionParam = &p.extract;
  list.m_pSplitRegionParam = &p.split;
  list.m_pLearnParam = &p.learn;
  if (!list.ExtractRegion()) return 0;
  const int count = static_cast<int>(list.size());
  if (threads <= 1) {
    for (int n = 0; n < count; ++n) list.ExtractFeature(n);
    recognizeAll(list);
  } else {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&list, t, threads, count] {
        for (int n = t; n < count; n += threads) {
          list.ExtractFeature(n);
          recognize(list, n);
        }
      });
    }
    for (std::thread& t : pool) t.join();
  }
  return list.size();
}

void BM_Floor(benchmark::State& state) {
  prepare();
  const std::vector<Cut> regions = cuts();
  for (auto _ : state) runFloor(regions);
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

// The recognition step alone: ten regions against the 100-item model.
void BM_RecognizeTenRegions(benchmark::State& state) {
  prepare();
  model();
  std::mt19937 rng(5);
  const auto synthetic = mv::test::MakeSyntheticItems(100, 111, 1);
  CKRResultList list;
  for (int i = 0; i < 10; ++i) {
    CKRResult r;
    r.m_arrFeature = mv::test::DrawSample(synthetic[static_cast<size_t>(i * 7)], rng);
    list.push_back(r);
  }
  for (auto _ : state) recognizeAll(list);
}
BENCHMARK(BM_RecognizeTenRegions)->Unit(benchmark::kMillisecond);

// The pipeline and its floor, alternately in the same iterations. Counters in
// milliseconds; "ratio" = pipeline / floor.
void BM_TrayVsFloor(benchmark::State& state) {
  prepare();
  model();
  const int threads = static_cast<int>(state.range(0));
  const std::vector<Cut> regions = cuts();
  std::vector<double> floorMs, pipelineMs;
  size_t found = 0;
  for (auto _ : state) {
    prepare();
    const auto t0 = Clock::now();
    runFloor(regions);
    const auto t1 = Clock::now();
    prepare(threads);
    const auto t2 = Clock::now();
    found = runPipeline(threads);
    const auto t3 = Clock::now();
    floorMs.push_back(ms(t1 - t0));
    pipelineMs.push_back(ms(t3 - t2));
  }
  prepare();
  const double f = median(floorMs), p = median(pipelineMs);
  state.counters["floor_ms"] = f;
  state.counters["pipeline_ms"] = p;
  state.counters["ratio"] = f > 0 ? p / f : 0.0;
  state.counters["regions"] = static_cast<double>(found);
  state.counters["feature_threads"] = threads;
}
BENCHMARK(BM_TrayVsFloor)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
