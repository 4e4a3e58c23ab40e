// Speed of the tray region extraction (CKRResultList::ExtractRegion) with the
// default settings and no shape templates, on a synthetic 1600 x 1200 tray of
// 10 breads with 3 touching pairs, against its foreground-mask stage alone
// (ExtractRegionMask on the image as the pipeline scales it), timed side by
// side in one run on one thread. The "ratio" counter of
// BM_ExtractRegionVsMaskStage is the figure to watch: at most 1.5, so that
// everything besides the mask (scaling, the split, the outlines) costs less
// than half of the mask.
//
// Freed heap memory is kept for reuse (as a long-running program's heap
// does), so that the page faults of fresh large allocations, which a virtual
// machine makes very costly and erratic, do not swamp the comparison.
// MV_BENCH_DEFAULT_HEAP=1 in the environment keeps the allocator's defaults.

#include "engine/extract_region.h"
#include "engine/region_mask.h"
#include "engine/split_region.h"
#include "foundation/extract_region_param.h"
#include "foundation/split_region_param.h"
#include "model/result_list.h"
#include "testsupport/synthetic_tray.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <mutex>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

const mv::SynthTray& tray() {
  static const mv::SynthTray t = [] {
    mv::SynthTrayOptions o;
    o.width = 1600;
    o.height = 1200;
    o.breadCount = 10;
    o.touchingPairs = 3;
    o.seed = 7;
    return mv::RenderSyntheticTray(o);
  }();
  return t;
}

void prepare() {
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
  cv::setNumThreads(1);
}

struct Setup {
  CExtractRegionParam extract;
  CSplitRegionParam split;
  cv::Mat scaled;  // the image as the mask stage sees it
  Setup() { scaled = mv::ScaleForExtraction(tray().image, extract.EXTRACT_REGION_RESIZE_RATE); }
};

const Setup& setup() {
  static const Setup s;
  return s;
}

cv::Mat maskStage() {
  const Setup& s = setup();
  return ExtractRegionMask(s.extract, s.scaled, cv::Mat(), cv::Rect(0, 0, s.scaled.cols, s.scaled.rows));
}

size_t extractRegion() {
  const Setup& s = setup();
  CKRResultList list;
  // As a tray loaded from a file: the working image is a copy of the tray
  // image.
  static const cv::Mat work = tray().image.clone();
  list.m_imgWork = work;
  list.m_imgTray = tray().image;
  list.m_pExtractRegionParam = const_cast<CExtractRegionParam*>(&s.extract);
  list.m_pSplitRegionParam = const_cast<CSplitRegionParam*>(&s.split);
  list.ExtractRegion();
  return list.size();
}

void BM_MaskStage(benchmark::State& state) {
  prepare();
  setup();
  for (auto _ : state) {
    cv::Mat m = maskStage();
    benchmark::DoNotOptimize(m.data);
  }
}
BENCHMARK(BM_MaskStage)->Unit(benchmark::kMillisecond);

void BM_ExtractRegion(benchmark::State& state) {
  prepare();
  setup();
  size_t n = 0;
  for (auto _ : state) n = extractRegion();
  state.counters["regions"] = static_cast<double>(n);
}
BENCHMARK(BM_ExtractRegion)->Unit(benchmark::kMillisecond);

// The split alone on the mask the pipeline gets.
void BM_SplitOfTheMask(benchmark::State& state) {
  prepare();
  const cv::Mat mask = maskStage();
  for (auto _ : state) {
    CSplitRegion split;
    split.SetImage(mask);
    split.Split();
    benchmark::DoNotOptimize(split.m_pieces.data());
  }
}
BENCHMARK(BM_SplitOfTheMask)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// Both, alternately, in the same iterations. Counters in milliseconds, the
// medians over the iterations (a shared machine's stalls hit single
// iterations); "ratio" is extract_ms / mask_ms.
void BM_ExtractRegionVsMaskStage(benchmark::State& state) {
  prepare();
  setup();
  std::vector<double> maskMs, extractMs;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    cv::Mat m = maskStage();
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(m.data);
    m.release();
    const size_t n = extractRegion();
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(n);
    maskMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    extractMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  const double mask = median(maskMs), extract = median(extractMs);
  state.counters["mask_ms"] = mask;
  state.counters["extract_ms"] = extract;
  state.counters["ratio"] = mask > 0.0 ? extract / mask : 0.0;
}
BENCHMARK(BM_ExtractRegionVsMaskStage)->Unit(benchmark::kMillisecond)->MinTime(5.0);

}  // namespace
