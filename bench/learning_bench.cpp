// Training and scoring speed of the learners on synthetic feature vectors
// (111 values, the default layout). Target: the minor-component learner
// trains on 100 items x 1,000 samples in at most 10 s.

#include "engine/learning_minor.h"
#include "engine/learning_nearest.h"
#include "engine/learning_test_support.h"

#include <benchmark/benchmark.h>

namespace {

// Times training and single-region recognition for two learners over shared synthetic data. The
// item set is built once, and each archive size is generated from it on first request and then
// reused. Both benchmark templates fetch their archive before the timed loop, so data generation
// stays out of the results.
const std::vector<mv::test::SyntheticItem>& Items() {
  static const auto items = mv::test::MakeSyntheticItems(100, 111, 1);
  return items;
}

// Inserting another size never moves existing std::map entries, so returned references stay valid.
const CKRResultListMap& Archive(int perItem) {
  static std::map<int, CKRResultListMap> archives;
  auto it = archives.find(perItem);
  if (it == archives.end()) it = archives.emplace(perItem, mv::test::MakeSyntheticArchive(Items(), perItem, 2)).first;
  return it->second;
}

template <class Learner>
void BM_Train(benchmark::State& state) {
  const CKRResultListMap& archive = Archive(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A fresh learner per iteration keeps earlier training out; its construction and destruction
    // are timed too.
    Learner learner;
    if (learner.Train(archive, nullptr) != 1) state.SkipWithError("training failed");
    benchmark::DoNotOptimize(learner.m_nDataCount);
  }
  state.counters["items"] = 100;
  state.counters["samples_per_item"] = static_cast<double>(state.range(0));
}

template <class Learner>
void BM_RecognizeRegion(benchmark::State& state) {
  Learner learner;
  if (learner.Train(Archive(300), nullptr) != 1) {
    state.SkipWithError("training failed");
    // Leaves before the loop, so an untrained learner is never timed.
    return;
  }
  // The fixed seed repeats the same query every run.
  std::mt19937 rng(3);
  CKRResult region;
  region.m_arrFeature = mv::test::DrawSample(Items()[17], rng);
  for (auto _ : state) {
    learner.Recognize(region);
    benchmark::DoNotOptimize(region.m_listCandidate.size());
  }
}

// Arg is samples per item: 300 gives 100 x 300 = 30,000 samples.
BENCHMARK(BM_Train<CKRLearningMinor>)->Name("TrainMinor")->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Train<CKRLearningNearestNeighbor>)->Name("TrainNearest")->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecognizeRegion<CKRLearningMinor>)->Name("RecognizeRegionMinor_100x300")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecognizeRegion<CKRLearningNearestNeighbor>)
    ->Name("RecognizeRegionNearest_100x300")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
