// Live-frame painting of a screen: a 1600 x 1200 BGR camera frame drawn
// through CKRImgWnd into a 1600 x 1200 client (1:1) and a 1024 x 768 client
// (shrinking, smoothed), rendered into a QImage, timed side by side with its
// floor: QPainter::drawImage of a prepared QImage of the same frame into the
// same rectangle with the same hints.
//
// Two forms of the screen: "direct" paints with a QPainter on the QImage as
// the screen's paint routine does; "widget" renders a screen widget whose
// paint event draws the image window (QWidget::render), as the frame's
// backing store would. Heap bytes per paint are counted by interposing the C
// allocator (every operator new ends there too).
//
// Targets: at most 1.15x the floor; heap bytes per paint at most the floor's
// + 4 KiB. The "ratio" counters are the figures to watch; times and heap bytes
// are medians.

#include "shell/ui/kr_wnd.h"
#include "testsupport/synthetic_tray.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <vector>

// ----- counting allocator -----

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long long> g_bytes{0};
std::atomic<long long> g_allocations{0};
inline void Count(size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) {
    g_bytes.fetch_add(static_cast<long long>(n), std::memory_order_relaxed);
    g_allocations.fetch_add(1, std::memory_order_relaxed);
  }
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
  Count(n);
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  Count(n * size);
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  Count(n);
  return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
int posix_memalign(void** out, size_t alignment, size_t n) {
  Count(n);
  *out = __libc_memalign(alignment, n);
  return *out != nullptr ? 0 : 12;  // ENOMEM
}
void* aligned_alloc(size_t alignment, size_t n) {
  Count(n);
  return __libc_memalign(alignment, n);
}
void* memalign(size_t alignment, size_t n) {
  Count(n);
  return __libc_memalign(alignment, n);
}
}

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

QApplication& App() {
  static int argc = 1;
  static char name[] = "shell_paint_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

const cv::Mat& Frame() {
  static const cv::Mat frame = [] {
    mv::SynthTrayOptions options;
    options.breadCount = 20;
    return mv::RenderSyntheticTray(options).image;
  }();
  return frame;
}

// A screen in miniature: background, then the live image through its image
// window.
class LiveScreen : public QWidget {
 public:
  explicit LiveScreen(QSize client) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(client);
    image_.Create(QString(), this, mv::Rect{0, 0, client.width(), client.height()}, 1000);
    image_.m_ppImage = &Frame();
  }
  void DrawContents(QPainter& painter) {
    painter.fillRect(rect(), Qt::white);
    image_.DrawImage(painter, image_.GetParentRect(), false);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    DrawContents(painter);
  }

 private:
  CKRImgWnd image_;
};

struct Sample {
  double ms;
  long long bytes;
};

template <class Paint>
Sample Measure(Paint&& paint) {
  g_bytes = 0;
  g_allocations = 0;
  g_counting = true;
  const auto start = Clock::now();
  paint();
  const auto end = Clock::now();
  g_counting = false;
  return {Ms(end - start), g_bytes.load()};
}

void PaintBench(benchmark::State& state, bool viaWidget) {
  App();
  const QSize client(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  LiveScreen screen(client);
  QImage target(client, QImage::Format_RGB32);
  const cv::Mat& frame = Frame();
  const QImage prepared(frame.data, frame.cols, frame.rows, static_cast<qsizetype>(frame.step[0]),
                        QImage::Format_BGR888);
  const bool shrinking = client.width() < frame.cols;
  const QRect source(0, 0, frame.cols, frame.rows);
  const QRect dest(QPoint(0, 0), client);

  auto ours = [&] {
    if (viaWidget) {
      screen.render(&target);
    } else {
      QPainter painter(&target);
      screen.DrawContents(painter);
    }
  };
  auto floor = [&] {
    QPainter painter(&target);
    painter.fillRect(dest, Qt::white);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, shrinking);
    if (dest.size() == source.size()) painter.drawImage(QPoint(0, 0), prepared);
    else painter.drawImage(dest, prepared, source);
  };
  ours();  // warm the caches of both
  floor();

  std::vector<double> oursMs, floorMs;
  std::vector<double> oursBytes, floorBytes;
  for (auto _ : state) {
    const Sample a = Measure(ours);
    const Sample b = Measure(floor);
    oursMs.push_back(a.ms);
    floorMs.push_back(b.ms);
    oursBytes.push_back(static_cast<double>(a.bytes));
    floorBytes.push_back(static_cast<double>(b.bytes));
  }
  const double om = Median(oursMs);
  const double fm = Median(floorMs);
  state.counters["ours_ms"] = om;
  state.counters["floor_ms"] = fm;
  state.counters["ratio"] = om / fm;
  // Medians: the raster engine's worker threads allocate now and then too.
  state.counters["ours_heap_B"] = Median(oursBytes);
  state.counters["floor_heap_B"] = Median(floorBytes);
}

void BM_LiveFrameDirect(benchmark::State& state) { PaintBench(state, false); }
void BM_LiveFrameWidget(benchmark::State& state) { PaintBench(state, true); }

BENCHMARK(BM_LiveFrameDirect)->Args({1600, 1200})->Args({1024, 768})->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveFrameWidget)->Args({1600, 1200})->Args({1024, 768})->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace
