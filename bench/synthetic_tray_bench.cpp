// Rendering time of a synthetic tray (the test fixtures and data sets are
// built from thousands of these).
#include "testsupport/synthetic_tray.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

namespace {

void BM_RenderSyntheticTray(benchmark::State& state) {
  cv::setNumThreads(1);
  mv::SynthTrayOptions o;
  o.width = static_cast<int>(state.range(0));
  o.height = o.width * 3 / 4;
  uint64_t seed = 1;
  for (auto _ : state) {
    o.seed = seed++;
    mv::SynthTray t = mv::RenderSyntheticTray(o);
    benchmark::DoNotOptimize(t.image.data);
  }
}
BENCHMARK(BM_RenderSyntheticTray)->Arg(1600)->Arg(640)->Unit(benchmark::kMillisecond);

}  // namespace
