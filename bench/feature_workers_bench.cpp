// The feature workers on a synthetic tray of 16 breads (1600 x 1200): every
// region's feature vector and candidates from a minor-component model of 100
// items x 300 samples, through the real workers (dealing, pinning, the
// after-tray hook), with 1 and with 4 workers. Counters: the tray time of
// each (t1_ms, t4_ms), their ratio (t1_over_t4; 3.0 or more expected on four
// free cores) and the processor time each of the four workers spent on a
// tray (w0_cpu_ms .. w3_cpu_ms: on a busy machine the wall time of the four
// is well above the largest of them).

#include "learningtools/extract_feature_thread.h"

#include "engine/learning_minor.h"
#include "engine/learning_test_support.h"
#include "model/item.h"
#include "model/result_list.h"
#include "platform/clock.h"
#include "testsupport/synthetic_tray.h"

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// The outline of a bread from its mask, in tray coordinates.
CPointArr Outline(const mv::SynthBread& bread) {
  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Vec4i> hierarchy;
  cv::findContours(bread.mask.clone(), contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE,
                   bread.bbox.tl());
  CPointArr outline;
  for (size_t i = 0; i < contours.size(); ++i) {
    if (hierarchy[i][3] < 0 && contours[i].size() > outline.m_points.size()) outline.m_points = contours[i];
  }
  return outline;
}

class Hook : public KRRecognizedTrayHook {
 public:
  void OnTrayRecognized(CKRResultList&) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done = true;
    m_changed.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done = false;
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_done; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_done = false;
};

struct Setup {
  mv::SynthTray tray;
  CLearnParam learn;
  std::shared_ptr<CKRLearningMinor> model = std::make_shared<CKRLearningMinor>();
  CKRItemList items;
  Setup() {
    mv::SynthTrayOptions o;
    o.breadCount = 16;
    o.touchingPairs = 0;
    o.ringCount = 0;
    o.seed = 16;
    tray = mv::RenderSyntheticTray(o);
    const auto synthetic = mv::test::MakeSyntheticItems(100, learn.GetFeatureLength(), 5);
    const CKRResultListMap archive = mv::test::MakeSyntheticArchive(synthetic, 300, 6);
    model->m_learnParam = learn;
    model->Train(archive, nullptr);
    for (const auto& s : synthetic) {
      CKRItem item;
      item.m_strItemCode = s.code;
      item.m_dUnitPrice = 100;
      items.push_back(item);
    }
  }
  // The tray's regions as the region pipeline hands them over (stage 1).
  void Fill(CKRResultList& list) const {
    list.Clear();
    list.m_pLearnParam = const_cast<CLearnParam*>(&learn);
    list.SetImage(tray.image, tray.image);
    for (const mv::SynthBread& b : tray.breads) {
      CKRResult r;
      r.m_ptArr = Outline(b);
      r.m_nStage = RESULT_STAGE_REGION;
      list.push_back(r);
    }
    list.m_nStage = RESULT_STAGE_REGION;
  }
};

const Setup& TheSetup() {
  static const Setup setup;
  return setup;
}

double ThreadCpuMs(pthread_t thread) {
  clockid_t id;
  timespec ts{};
  if (pthread_getcpuclockid(thread, &id) != 0 || clock_gettime(id, &ts) != 0) return 0.0;
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// One tray through the pool with `workers` workers; its wall time in ms.
double RunTray(KRFeatureWorkerPool& pool, Hook& hook, int workers) {
  const Setup& s = TheSetup();
  CKRResultList list;
  s.Fill(list);
  KRFeatureTrayJob job;
  job.resultList = &list;
  job.itemList = &s.items;
  job.learners.main = s.model;
  job.hook = &hook;
  hook.Reset();
  const auto start = std::chrono::steady_clock::now();
  pool.Start(job, workers);
  hook.Wait();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  pool.StopAll();
  return ms;
}

class NoPause : public mv::Sleeper {
 public:
  void sleepMs(int) override {}
};

void BM_FeatureWorkers1vs4(benchmark::State& state) {
  NoPause noPause;  // the screen's pauses around a start are not the workers' time
  mv::setSleeper(&noPause);
  TheSetup();
  KRFeatureWorkerPool one, four;
  one.m_nPriority = four.m_nPriority = THREAD_PRIORITY_NORMAL;
  Hook hook;
  RunTray(one, hook, 1);  // threads created, caches warm
  RunTray(four, hook, 4);
  double t1 = 0, t4 = 0;
  std::vector<double> cpu(4, 0.0);
  for (auto _ : state) {
    t1 += RunTray(one, hook, 1);
    std::vector<double> before(4);
    for (size_t k = 0; k < 4; ++k) before[k] = ThreadCpuMs(four.Worker(k).GetThreadHandle());
    t4 += RunTray(four, hook, 4);
    for (size_t k = 0; k < 4; ++k) cpu[k] += ThreadCpuMs(four.Worker(k).GetThreadHandle()) - before[k];
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["t1_ms"] = t1 / n;
  state.counters["t4_ms"] = t4 / n;
  state.counters["t1_over_t4"] = t1 / t4;
  for (size_t k = 0; k < 4; ++k) state.counters["w" + std::to_string(k) + "_cpu_ms"] = cpu[k] / n;
  state.counters["regions"] = static_cast<double>(TheSetup().tray.breads.size());
  mv::setSleeper(nullptr);
}
BENCHMARK(BM_FeatureWorkers1vs4)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
