// The recognition-rate test on 20 items x 50 synthetic samples (sample files
// in a temporary folder):
//   BM_HeldOutSampleVsTraining: the test of one set on one worker, per
//     held-out sample (held_out_ms: training without the sample, recognition,
//     files), against one plain training of the whole archive in the same run
//     (training_ms); held_out_over_training is expected at 1.1 or below.
//     The same in processor time (held_out_cpu_ms, training_cpu_ms,
//     cpu_held_out_over_training), which a busy machine does not skew.
//   BM_FourSetsOnFourWorkers: four sets of equal cost on one worker and on
//     four workers; one_over_four is expected at 3 or above on four free
//     cores. cpu_per_wall_four tells how many processors the four workers
//     actually got (on a busy machine fewer than four).

#include "learningtools/recog_rate.h"
#include "learningtools/recog_test_thread.h"

#include "engine/learning_minor.h"
#include "engine/learning_test_support.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <time.h>

#include <chrono>
#include <cstdio>

namespace {

struct Data {
  QTemporaryDir dir;
  CKRResultListMap archive;
  CKRItemList items;
  Data() {
    const auto synthetic = mv::test::MakeSyntheticItems(20, CLearnParam().GetFeatureLength(), 9);
    archive = mv::test::MakeSyntheticArchive(synthetic, 50, 10);
    for (auto& entry : archive) {
      CKRItem item;
      item.m_strItemCode = entry.first;
      items.push_back(item);
      for (CKRResult& r : entry.second) {
        r.m_strTerminalCode = "T1";
        r.m_strRecogDateTime = "20240110-101500";
        r.m_nItemNumber = r.m_nRecogNumber + 1;
      }
    }
    CKRResultListMap copy = archive;
    QDir().mkpath(dir.filePath("samples"));
    copy.SaveCsv(dir.filePath("samples"));
  }
};

const Data& TheData() {
  static const Data data;
  return data;
}

double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// The test of sets on workers, with a fresh output folder; its wall time in ms.
double RunTest(const std::vector<CLearnParam>& sets, int workers) {
  QTemporaryDir out;
  KRRecogTest test;
  test.m_strDataDir = TheData().dir.filePath("samples");
  test.m_strOutputDir = out.path();
  test.m_arrParam = sets;
  test.m_nWorkers = workers;
  const auto start = std::chrono::steady_clock::now();
  KRRunRecogTest(test, nullptr, nullptr);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (test.Failed()) {
    fprintf(stderr, "%s\n", test.ErrorText().toUtf8().constData());
    return -1.0;
  }
  return ms;
}

void BM_HeldOutSampleVsTraining(benchmark::State& state) {
  const Data& data = TheData();
  const int samples = data.archive.GetResultCount();
  double heldOut = 0, training = 0, heldOutCpu = 0, trainingCpu = 0;
  for (auto _ : state) {
    const double testCpuBefore = ProcessCpuMs();
    const double test = RunTest({CLearnParam()}, 1);
    heldOutCpu += (ProcessCpuMs() - testCpuBefore) / samples;
    if (test < 0) {
      state.SkipWithError("the test failed");
      return;
    }
    heldOut += test / samples;
    const double trainingCpuBefore = ProcessCpuMs();
    const auto start = std::chrono::steady_clock::now();
    CKRLearningMinor learner;
    learner.Train(data.archive, &data.items);
    training += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    trainingCpu += ProcessCpuMs() - trainingCpuBefore;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["held_out_ms"] = heldOut / n;
  state.counters["training_ms"] = training / n;
  state.counters["held_out_over_training"] = heldOut / training;
  state.counters["held_out_cpu_ms"] = heldOutCpu / n;
  state.counters["training_cpu_ms"] = trainingCpu / n;
  state.counters["cpu_held_out_over_training"] = heldOutCpu / trainingCpu;
}
BENCHMARK(BM_HeldOutSampleVsTraining)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FourSetsOnFourWorkers(benchmark::State& state) {
  // Sets of equal cost (they differ in the components the minor-component
  // learner leaves out), so that four workers can share the work evenly.
  std::vector<CLearnParam> sets;
  for (int ignored : {10, 12, 14, 16}) {
    CLearnParam p;
    p.FEATURE_IGNORE_DIM_1 = ignored;
    sets.push_back(p);
  }
  double one = 0, four = 0, fourCpu = 0;
  for (auto _ : state) {
    one += RunTest(sets, 1);
    const double cpuBefore = ProcessCpuMs();
    four += RunTest(sets, 4);
    fourCpu += ProcessCpuMs() - cpuBefore;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["one_worker_ms"] = one / n;
  state.counters["four_workers_ms"] = four / n;
  state.counters["one_over_four"] = one / four;
  state.counters["cpu_per_wall_four"] = fourCpu / four;
}
BENCHMARK(BM_FourSetsOnFourWorkers)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
