// Speed of the default foreground mask (the watershed variant) on a synthetic
// 1600 x 1200 tray, against the library calls it cannot do without (colour
// conversion, morphology, connected components, watershed, resizes), timed
// side by side in one run on one thread. The "ratio" counter of
// BM_DefaultMaskVsLibraryCalls is the figure to watch: at most 2.0.
//
// Both sides allocate full-size images on every call. With glibc's default
// settings such buffers come from fresh mappings whose page faults (costly in
// a virtual machine) can outweigh the work and land on either side by
// chance; the heap is therefore told to keep freed memory (pass
// --default_heap to measure without that).

#include "engine/region_mask.h"
#include "testsupport/synthetic_tray.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstring>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

bool gDefaultHeap = false;

void prepare() {
  static std::once_flag once;
  std::call_once(once, [] {
#ifdef __GLIBC__
    if (!gDefaultHeap) {
      mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
      mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    }
#endif
  });
  cv::setNumThreads(1);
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

cv::Mat ellipse(int r) {
  return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(r, r));
}

cv::Mat defaultMask(const cv::Mat& image) {
  const CExtractRegionParam p;
  return ExtractRegionMask(p, image, cv::Mat(), cv::Rect(0, 0, image.cols, image.rows));
}

// The calls the watershed variant cannot avoid, with the glue between them
// (thresholds, bitwise operations) left out of the returned time.
double libraryCallsSeconds(const cv::Mat& x) {
  const tagWATERSHED_PARAMS p;
  double spent = 0.0;
  auto timed = [&spent](auto&& call) {
    const auto t0 = Clock::now();
    call();
    spent += std::chrono::duration<double>(Clock::now() - t0).count();
  };
  cv::Mat lab, l, g, flat, dark, seeds, markers, inside, l2, labS, l2s, l3s;
  const cv::Mat a = ellipse(p.WATERSHED_MORPHOLOGY_ELEMENT);
  const cv::Mat b = ellipse(p.WATERSHED_MORPHOLOGY_ELEMENT - p.WATERSHED_MORPHOLOGY_ERODE);
  timed([&] { cv::cvtColor(x, lab, cv::COLOR_BGR2Lab); });
  cv::extractChannel(lab, l, 0);
  timed([&] {
    cv::morphologyEx(l, g, cv::MORPH_GRADIENT, a);
    cv::erode(g, g, b);
  });
  cv::threshold(g, flat, p.WATERSHED_MORPHOLOGY_THRESHOLD, 255, cv::THRESH_BINARY);
  timed([&] {
    cv::dilate(flat, flat, cv::Mat());
    cv::erode(flat, flat, cv::Mat());
  });
  cv::bitwise_not(flat, flat);
  cv::threshold(l, dark, p.WATERSHED_OBJECT_REGION_L, 255, cv::THRESH_BINARY_INV);
  timed([&] { cv::erode(dark, dark, cv::Mat()); });
  cv::bitwise_or(flat, dark, seeds);
  timed([&] {
    cv::connectedComponents(seeds, markers, 8, CV_32S);
    cv::watershed(x, markers);
  });
  cv::compare(markers, -1, inside, cv::CMP_NE);
  int count = 0;
  timed([&] {
    cv::erode(inside, inside, cv::Mat());
    count = cv::connectedComponents(inside, l2, 8, CV_32S);
  });
  const cv::Size reduced(static_cast<int>(x.cols * p.WATERSHED_LABEL_RESIZE_RATE),
                         static_cast<int>(x.rows * p.WATERSHED_LABEL_RESIZE_RATE));
  timed([&] {
    cv::resize(lab, labS, reduced, 0, 0, cv::INTER_LINEAR);
    cv::resize(l2, l2s, reduced, 0, 0, cv::INTER_NEAREST);
    cv::resize(l2, l3s, reduced, 0, 0, cv::INTER_NEAREST);
  });
  benchmark::DoNotOptimize(count);
  benchmark::DoNotOptimize(l3s.data);
  return spent;
}

void BM_DefaultMask(benchmark::State& state) {
  prepare();
  const cv::Mat& image = tray().image;
  for (auto _ : state) {
    cv::Mat m = defaultMask(image);
    benchmark::DoNotOptimize(m.data);
  }
}
BENCHMARK(BM_DefaultMask)->Unit(benchmark::kMillisecond);

void BM_LibraryCalls(benchmark::State& state) {
  prepare();
  const cv::Mat& image = tray().image;
  for (auto _ : state) {
    const double s = libraryCallsSeconds(image);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_LibraryCalls)->Unit(benchmark::kMillisecond);

// Both, alternately, in the same iterations; counters in milliseconds.
void BM_DefaultMaskVsLibraryCalls(benchmark::State& state) {
  prepare();
  const cv::Mat& image = tray().image;
  double maskSeconds = 0.0;
  double librarySeconds = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    cv::Mat m = defaultMask(image);
    maskSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(m.data);
    librarySeconds += libraryCallsSeconds(image);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["mask_ms"] = maskSeconds * 1000.0 / n;
  state.counters["library_ms"] = librarySeconds * 1000.0 / n;
  state.counters["ratio"] = librarySeconds > 0.0 ? maskSeconds / librarySeconds : 0.0;
}
BENCHMARK(BM_DefaultMaskVsLibraryCalls)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--default_heap") == 0)
      gDefaultHeap = true;
    else
      args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
