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
//
// BM_LiveView: the main screen over the simulated Basler camera at
// UPDATE_RATE 30, shown offscreen. A feeder grabs a frame under the capture
// lock every 1/30 s, as the live worker does, and tells the screen; over 300
// frames:
//   painted_pct      frames the screen painted (each paint counted once per
//                    new frame);
//   mat_allocs       OpenCV buffers allocated on the UI thread after the
//                    first frame;
//   big_allocs       allocations of 64 KB or more on the UI thread after the
//                    first frame (any image buffer, Qt's included; not
//                    counted in sanitizer builds, which own malloc);
//   worker_fps       frames a second the real live worker delivers at
//                    UPDATE_RATE 30 (it pauses at least 50 ms between grabs).

#include "checkout/main_view.h"
#include "checkout/recognize_view.h"
#include "checkout/tray_undo_hook.h"

#include "camera/camera_devices.h"
#include "camera/capture.h"
#include "foundation/kr_utility.h"

#include "engine/learning_minor.h"
#include "foundation/app_context.h"
#include "engine/learning_test_support.h"
#include "foundation/kr_messages.h"
#include "shell/client_doc.h"
#include "shell/ui_dispatcher.h"
#include "testsupport/synthetic_tray.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MV_COUNT_MALLOC 0
#else
#define MV_COUNT_MALLOC 1
#endif

// Allocation counters of the UI thread while counting is on.
namespace {
thread_local bool t_uiThread = false;
std::atomic<bool> g_counting{false};
std::atomic<long> g_bigAllocs{0};
constexpr size_t kBigAlloc = 64 * 1024;
inline void NoteAlloc(size_t n) {
  if (t_uiThread && n >= kBigAlloc && g_counting.load(std::memory_order_relaxed)) ++g_bigAllocs;
}
}  // namespace

#if MV_COUNT_MALLOC
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n) {
  NoteAlloc(n);
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  NoteAlloc(n * size);
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  NoteAlloc(n);
  return __libc_realloc(p, n);
}
}
#endif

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

// Counts OpenCV buffers made on the UI thread while counting is on.
class CountingMatAllocator : public cv::MatAllocator {
 public:
  explicit CountingMatAllocator(cv::MatAllocator* base) : base_(base) {}
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                         cv::UMatUsageFlags usage) const override {
    if (t_uiThread && data == nullptr && g_counting.load()) ++count;
    return base_->allocate(dims, sizes, type, data, step, flags, usage);
  }
  bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    return base_->allocate(data, flags, usage);
  }
  void deallocate(cv::UMatData* data) const override { base_->deallocate(data); }
  mutable std::atomic<long> count{0};

 private:
  cv::MatAllocator* base_;
};

// The main screen that counts the new frames its paints show (by the
// number of the grab the painted picture came from).
class CountingMainView : public CKRMainView {
 public:
  using CKRMainView::CKRMainView;
  void DrawContents(QPainter& painter, const mv::Rect& rect) override {
    const auto p0 = Clock::now();
    CKRMainView::DrawContents(painter, rect);
    paintMs += Ms(p0, Clock::now());
    ++paints;
    const std::uint64_t frame = LiveFrameNumber();
    if (frame != lastFrame) {
      lastFrame = frame;
      if (counting) ++painted;
    }
  }
  void UpdateImage(int flag) override {
    ++updates;
    CKRMainView::UpdateImage(flag);
  }
  long updates = 0;
  long paints = 0;
  double paintMs = 0;
  std::uint64_t lastFrame = 0;
  bool counting = false;
  long painted = 0;
};

void BM_LiveView(benchmark::State& state) {
  App();
  t_uiThread = true;
  QTemporaryDir dir;
  const QString root = dir.path() + QStringLiteral("/root");
  QDir().mkpath(root);
  {
    QFile ini(dir.path() + QStringLiteral("/KRData.ini"));
    if (!ini.open(QIODevice::WriteOnly)) return state.SkipWithError("no KRData.ini");
    ini.write("[SYSTEM]\r\n[DIRECTORY]\r\nROOT_DIR=" + root.toUtf8() + "\r\n");
  }
  CKRUtility::SetModuleDir(dir.path());
  CKRUtility::ResetBootstrapCacheForTest();
  mv::SimulatedCameraDevices devices;
  mv::setCameraDevices(&devices);
  CKRSettings settings(1);
  SetKRSettings(&settings);
  settings.CAMERA_TYPE = 1;
  settings.SHOW_RECOGNIZE_CAMERA_BUTTON = 1;
  settings.IS_NORMALIZE_IMAGE_COLOR = 0;
  settings.REAL_TIME_RECOG_TYPE = 0;
  settings.UPDATE_RATE = 30;
  CKRClientDoc doc(&settings);
  constexpr int kFrames = 300;
  long matAllocs = 0, bigAllocs = 0;
  double paintedPct = 0, workerFps = 0, frameMs = 0, grabAvg = 0, paintAvg = 0, paintsPerFrame = 0;
  {
    CountingMainView view(&doc);
    view.resize(1280, 1024);
    view.show();
    view.OnInitialUpdate();
    if (!view.InitCamera(false)) return state.SkipWithError("the simulated camera did not open");
    view.OnSwitchView(true);
    view.StopThread(KR_THREAD_CAPTURE | KR_THREAD_EXTRACT_REGION, true);
    CKRCapture* capture = view.m_pCapture.get();
    CountingMatAllocator counter(cv::Mat::getStdAllocator());
    cv::Mat::setDefaultAllocator(&counter);
    for (auto _ : state) {
      // The feeder: one grab every 1/30 s, then the live worker's message.
      std::atomic<bool> fed{false};
      double grabMs = 0;
      const int id = view.DispatcherId();
      double feedMs = 0;
      const auto start = Clock::now();
      std::thread feeder([&] {
        const auto period = std::chrono::microseconds(1000000 / 30);
        auto next = Clock::now();
        for (int f = 0; f < kFrames; ++f) {
          next += period;
          {
            CKRCapture::CaptureLock lock = capture->LockCapture();
            const auto g0 = Clock::now();
            capture->CapCamera(KR_SHOT_NORMAL);
            grabMs += Ms(g0, Clock::now());
          }
          mv::UiDispatcher::Post(id, WM_KR_UPDATE_IMAGE, 1, 0);
          std::this_thread::sleep_until(next);
        }
        feedMs = Ms(start, Clock::now());
        fed = true;
      });
      view.paints = 0;
      view.paintMs = 0;
      view.painted = 0;
      view.counting = true;
      const auto t0 = Clock::now();
      bool counting = false;
      while (!fed.load() || view.painted < kFrames) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!counting && view.painted >= 1) {
          // After the first frame: the paint path's buffers exist.
          counting = true;
          counter.count = 0;
          g_bigAllocs = 0;
          g_counting = true;
        }
        if (fed.load() && Ms(t0, Clock::now()) > 2000.0 + kFrames * 1000.0 / 30) break;  // the last frames lost
      }
      g_counting = false;
      view.counting = false;
      feeder.join();
      grabAvg = grabMs / kFrames;
      paintAvg = view.paintMs / std::max(1L, view.paints);
      paintsPerFrame = static_cast<double>(view.paints) / kFrames;
      frameMs = feedMs / kFrames;
      paintedPct = 100.0 * static_cast<double>(view.painted) / kFrames;
      matAllocs = counter.count.load();
      bigAllocs = g_bigAllocs.load();
    }
    cv::Mat::setDefaultAllocator(nullptr);

    // The real live worker at UPDATE_RATE 30: its frame messages a second.
    view.updates = 0;
    view.StartThread(KR_THREAD_CAPTURE);
    const auto w0 = Clock::now();
    while (Ms(w0, Clock::now()) < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    workerFps = static_cast<double>(view.updates) / (Ms(w0, Clock::now()) / 1000.0);
    view.StopThread(KR_THREAD_CAPTURE, true);
  }
  state.counters["frames"] = kFrames;
  state.counters["painted_pct"] = paintedPct;
  state.counters["frame_ms"] = frameMs;
  state.counters["grab_ms"] = grabAvg;
  state.counters["paint_ms"] = paintAvg;
  state.counters["paints_per_frame"] = paintsPerFrame;
  state.counters["mat_allocs"] = static_cast<double>(matAllocs);
  state.counters["big_allocs"] = MV_COUNT_MALLOC ? static_cast<double>(bigAllocs) : -1.0;
  state.counters["worker_fps"] = workerFps;
  SetKRSettings(nullptr);
  mv::setCameraDevices(nullptr);
  CKRUtility::SetModuleDir(QString());
  CKRUtility::ResetBootstrapCacheForTest();
}
BENCHMARK(BM_LiveView)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
