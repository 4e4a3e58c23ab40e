// The recognition screen against the bare engine, offscreen, over 21
// pre-rendered 1600 x 1200 synthetic trays of 12 breads (handed over as the
// camera grab hands them: clones into the current tray list), a
// minor-component model of 100 items and 4 feature workers:
//   engine_ms  region extraction plus the 4 workers' features and
//              recognition to the finished tray, no screen;
//   span_ms    from the recognise press (the tray handed over, the
//              recognition screen activated) to the end of the paint that
//              shows every name and price;
//   target_ms  engine_ms + 40 (the main screen's pre-shot pauses are not
//              part of this span: the capture runs on the main screen).
// Medians over the 20 trays after the first. Run with the machine's load
// noted (uptime).

#include "checkout/recognize_view.h"
#include "checkout/tray_undo_hook.h"

#include "engine/learning_minor.h"
#include "foundation/app_context.h"
#include "engine/learning_test_support.h"
#include "foundation/kr_messages.h"
#include "shell/client_doc.h"
#include "shell/ui_dispatcher.h"
#include "testsupport/synthetic_tray.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTrays = 21;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 != 0 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

QApplication& App() {
  static int argc = 1;
  static char name[] = "checkout_bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  mv::UiDispatcher::Install();
  return *app;
}

class DoneHook : public KRRecognizedTrayHook {
 public:
  void OnTrayRecognized(CKRResultList&) override {
    std::lock_guard<std::mutex> lock(m_);
    done_ = true;
    cv_.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(m_);
    done_ = false;
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return done_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
};

void Bind(CKRResultList& list, CKRSettings& s) {
  list.m_pExtractRegionParam = &s.m_extractRegionParam;
  list.m_pSplitRegionParam = &s.m_splitRegionParam;
  list.m_pShapeMatchParam = &s.m_shapeMatchParamArr;
  list.m_pLearnParam = &s.m_learnParam;
}

void BM_RecognitionScreenSpan(benchmark::State& state) {
  App();
  CKRSettings settings(0);
  SetKRSettings(&settings);
  settings.EXTRACT_FEATURE_THREAD_NUM = 4;
  settings.m_learnParam.LEARNING_RECOGNIZE_MODE = 0;
  settings.m_splitRegionParam.SPLIT_REGION_MODE &= ~0x10;

  std::vector<cv::Mat> frames;
  for (int t = 0; t < kTrays; ++t) {
    mv::SynthTrayOptions o;
    o.width = 1600;
    o.height = 1200;
    o.breadCount = 12;
    o.touchingPairs = 0;
    o.ringCount = 0;
    o.seed = static_cast<uint64_t>(100 + t);
    frames.push_back(mv::RenderSyntheticTray(o).image);
  }
  auto model = std::make_shared<CKRLearningMinor>();
  model->m_learnParam = settings.m_learnParam;
  model->m_nLearnerKind = 0;
  const auto synthetic = mv::test::MakeSyntheticItems(100, settings.m_learnParam.GetFeatureLength(), 5);
  model->Train(mv::test::MakeSyntheticArchive(synthetic, 300, 6), nullptr);

  CKRClientDoc doc(&settings);
  for (const auto& s : synthetic) {
    CKRItem item;
    item.m_strItemCode = s.code;
    item.m_strItemName = QStringLiteral("パン ") + s.code;
    item.m_dUnitPrice = 180;
    doc.m_ItemMaster.push_back(item);
  }
  doc.RecalcItemListForSale();
  doc.InstallLearner(0, model);

  CKRRecognizeView view(&doc);
  view.resize(1280, 1024);
  view.show();
  view.OnInitialUpdate();
  view.m_switchView = [](int) {};
  KRFeatureWorkerPool engine;
  DoneHook hook;

  std::vector<double> engineMs, spanMs;
  double regions = 0;
  for (auto _ : state) {
    for (int t = 0; t < kTrays; ++t) {
      // The engine alone.
      CKRResultList list;
      Bind(list, settings);
      list.SetImage(frames[t].clone(), frames[t].clone());
      KRFeatureTrayJob job;
      job.resultList = &list;
      job.itemList = &doc.m_ItemListForSale;
      job.learners.main = model;
      job.hook = &hook;
      hook.Reset();
      const auto e0 = Clock::now();
      list.ExtractRegion();
      engine.Start(job, 4);
      hook.Wait();
      const auto e1 = Clock::now();
      engine.StopAll();

      // The screen: the press hands the tray over and activates it.
      CKRResultList& current = doc.GetCurrentResultList();
      const auto s0 = Clock::now();
      {
        std::lock_guard<std::recursive_mutex> lock(current.m_csImage);
        current.Clear(true);
        Bind(current, settings);
        current.SetImage(frames[t].clone(), frames[t].clone());
      }
      doc.m_EditHistMan.Clear();
      view.OnSwitchView(true);
      while (view.m_bResultReady.load() != 1) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      view.repaint();
      const auto s1 = Clock::now();
      view.OnSwitchView(false);
      if (t == 0) continue;  // threads made, caches warm
      engineMs.push_back(Ms(e0, e1));
      spanMs.push_back(Ms(s0, s1));
      regions = static_cast<double>(list.size());
    }
  }
  const double e = Median(engineMs), s = Median(spanMs);
  state.counters["engine_ms"] = e;
  state.counters["span_ms"] = s;
  state.counters["target_ms"] = e + 40.0;
  state.counters["over_target_ms"] = s - (e + 40.0);
  state.counters["regions"] = regions;
  SetKRSettings(nullptr);
}
BENCHMARK(BM_RecognitionScreenSpan)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
