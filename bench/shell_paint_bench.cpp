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
// The screen is a real screen (a CKRClientView subclass with its image
// window); "tray" adds a recognised 20-bread tray's outlines, name and price
// labels and total, drawn by the screen's result painter.
//
// Targets: at most 1.15x the floor; heap bytes per paint at most the floor's
// + 4 KiB; with the tray at most the floor + 3 ms. The "ratio" counters are
// the figures to watch; times and heap bytes are medians.
//
// Also here: the customer sub-window's copy of the live frame out of the
// capture object (at most 1.2x cv::Mat::copyTo, no allocation after the first
// frame) and the label layout of the 20-bread tray with the adjustment on
// (at most 1.5x measuring its 40 texts alone; all 20 labels on one spot,
// running to the pass limit, at most 5 ms); and the same labels kept clear
// of the recognition screen's buttons, training mode label and totals, on
// that tray and on a crowded one of 40 breads (the "keeping_clear_ms"
// counter; "violations", labels on a button, a box or one another, must stay
// 0).

#include "shell/ui/client_view.h"
#include "shell/ui/dlg_sub_window.h"
#include "shell/ui/kr_font.h"
#include "shell/ui/kr_wnd.h"
#include "shell/ui/text_draw.h"

#include "camera/capture.h"
#include "foundation/settings.h"
#include "model/item.h"
#include "model/result_list.h"
#include "model/tray_price.h"
#include "testsupport/synthetic_tray.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <opencv2/imgproc.hpp>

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

const mv::SynthTray& Tray() {
  static const mv::SynthTray tray = [] {
    mv::SynthTrayOptions options;
    options.breadCount = 20;
    return mv::RenderSyntheticTray(options);
  }();
  return tray;
}

const cv::Mat& Frame() { return Tray().image; }

// The recognised tray as the screens hold it: an outline, an item and a
// price per bread.
struct TrayResults {
  CKRSettings settings{0};
  CKRItemList items;
  CKRResultList list;
};

KRPoints OutlineOf(const mv::SynthBread& bread) {
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(bread.mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE, bread.bbox.tl());
  if (contours.empty()) return {};
  return *std::max_element(contours.begin(), contours.end(),
                           [](const auto& a, const auto& b) { return a.size() < b.size(); });
}

TrayResults& Results() {
  static TrayResults* results = [] {
    auto* r = new TrayResults;
    r->settings.MONETARY_UNIT = QStringLiteral("￥");
    r->settings.SHOW_SUM_PRICE = 1;
    r->settings.ADJUST_NAME_AND_PRICE = 1;
    const QString names[] = {QStringLiteral("メロンパン"), QStringLiteral("クロワッサン"), QStringLiteral("あんぱん"),
                             QStringLiteral("カレーパン"), QStringLiteral("ベーグル")};
    int n = 0;
    for (const mv::SynthBread& bread : Tray().breads) {
      CKRItem item;
      item.m_strItemCode = bread.itemCode;
      item.m_strItemName = names[n % 5];
      item.m_dUnitPrice = 120 + 10 * (n % 7);
      if (r->items.FindItem(item.m_strItemCode) == nullptr) r->items.push_back(item);
      CKRResult result;
      result.m_resultData.SetItemCode(bread.itemCode);
      result.m_ptArr.m_points = OutlineOf(bread);
      result.m_listCandidate.insert(CKRResultData(bread.itemCode, 10.0));
      r->list.push_back(result);
      ++n;
    }
    r->list.m_nStage = RESULT_STAGE_RECOGNIZED;
    return r;
  }();
  return *results;
}

// A screen: the base's background, then the live image through its image
// window and, with a tray, the result painter's outlines, labels and total.
class LiveScreen : public CKRClientView {
 public:
  LiveScreen(QSize client, const TrayResults* tray) : tray_(tray) {
    m_pSettings = &Results().settings;
    m_crBackColor = KRRgb(255, 255, 255);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(client);
    image_.Create(QString(), this, mv::Rect{0, 0, client.width(), client.height()}, 1000);
    image_.m_ppImage = &Frame();
    text_.Create(QString(), this, mv::Rect{0, 0, 10, 10}, 1001, false);
    // The label window measures and draws in its own font, as the screens
    // give it (the widget's font is not used for that).
    text_.m_font = KRMakePointFont(m_pSettings->FONT_NAME, 14);
    text_.setFont(text_.m_font);
    m_font = text_.m_font;
    OnInitialUpdate();
  }
  void LayoutControls(int cx, int cy) override { FitImageRect(Frame().cols, Frame().rows, cx, cy); }
  void DrawContents(QPainter& painter, const mv::Rect& rect) override {
    image_.DrawImage(painter, image_.GetParentRect(), false);
    if (tray_ == nullptr) return;
    DrawRegion(painter, &tray_->list, 0);
    DrawNamePrice(painter, &tray_->list, &tray_->items, &text_, rect, 0);
    DrawTotal(painter, PriceTray(tray_->list, tray_->items, m_pSettings->TAX_TYPE, m_pSettings->TAX_RATE), rect,
              nullptr, 0);
  }
  // The paint routine's part after the window system's: background and
  // contents.
  void PaintInto(QPainter& painter) {
    const mv::Rect client{0, 0, width(), height()};
    painter.fillRect(client.ToQRect(), KRToQColor(m_crBackColor));
    DrawContents(painter, client);
  }
  CKRWnd& Text() { return text_; }
  const TrayResults* Tray() const { return tray_; }

 private:
  const TrayResults* tray_;
  CKRImgWnd image_;
  CKRWnd text_;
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

void PaintBench(benchmark::State& state, bool viaWidget, bool withTray) {
  App();
  const QSize client(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  LiveScreen screen(client, withTray ? &Results() : nullptr);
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
      screen.PaintInto(painter);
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

  // With a tray, where its time goes: each part of the result painter alone.
  const mv::Rect all{0, 0, client.width(), client.height()};
  auto part = [&](auto draw) {
    return [&, draw] {
      QPainter painter(&target);
      draw(painter);
    };
  };
  auto outlines = part([&](QPainter& p) { screen.DrawRegion(p, &screen.Tray()->list, 0); });
  auto labels = part([&](QPainter& p) {
    screen.DrawNamePrice(p, &screen.Tray()->list, &screen.Tray()->items, &screen.Text(), all, 0);
  });
  auto total = part([&](QPainter& p) {
    const TrayResults& tray = *screen.Tray();
    screen.DrawTotal(p, PriceTray(tray.list, tray.items, tray.settings.TAX_TYPE, tray.settings.TAX_RATE), all, nullptr,
                     0);
  });

  std::vector<double> oursMs, floorMs;
  std::vector<double> oursBytes, floorBytes;
  std::vector<double> outlinesMs, labelsMs, totalMs;
  for (auto _ : state) {
    const Sample a = Measure(ours);
    const Sample b = Measure(floor);
    oursMs.push_back(a.ms);
    floorMs.push_back(b.ms);
    oursBytes.push_back(static_cast<double>(a.bytes));
    floorBytes.push_back(static_cast<double>(b.bytes));
    if (withTray) {
      outlinesMs.push_back(Measure(outlines).ms);
      labelsMs.push_back(Measure(labels).ms);
      totalMs.push_back(Measure(total).ms);
    }
  }
  if (withTray) {
    state.counters["outlines_ms"] = Median(outlinesMs);
    state.counters["labels_ms"] = Median(labelsMs);
    state.counters["total_ms"] = Median(totalMs);
  }
  const double om = Median(oursMs);
  const double fm = Median(floorMs);
  state.counters["ours_ms"] = om;
  state.counters["floor_ms"] = fm;
  state.counters["ratio"] = om / fm;
  state.counters["over_floor_ms"] = om - fm;
  // Medians: the raster engine's worker threads allocate now and then too.
  state.counters["ours_heap_B"] = Median(oursBytes);
  state.counters["floor_heap_B"] = Median(floorBytes);
}

void BM_LiveFrameDirect(benchmark::State& state) { PaintBench(state, false, false); }
void BM_LiveFrameWidget(benchmark::State& state) { PaintBench(state, true, false); }
void BM_LiveFrameWithTray(benchmark::State& state) { PaintBench(state, true, true); }

// The sub-window's copy of the live frame out of the capture object, against
// copyTo into a buffer of the right size.
void BM_SubWindowCopy(benchmark::State& state) {
  CKRCapture capture(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
  Frame().copyTo(capture.m_pImgNormalize);
  cv::Mat buffer;
  cv::Mat floorBuffer(Frame().size(), Frame().type());
  const Sample first = Measure([&] { KRCopyCaptureFrame(capture, buffer); });
  std::vector<double> oursMs, floorMs, oursBytes;
  for (auto _ : state) {
    const Sample a = Measure([&] { KRCopyCaptureFrame(capture, buffer); });
    const Sample b = Measure([&] { Frame().copyTo(floorBuffer); });
    oursMs.push_back(a.ms);
    floorMs.push_back(b.ms);
    oursBytes.push_back(static_cast<double>(a.bytes));
  }
  state.counters["first_heap_B"] = static_cast<double>(first.bytes);
  state.counters["ours_ms"] = Median(oursMs);
  state.counters["floor_ms"] = Median(floorMs);
  state.counters["ratio"] = Median(oursMs) / Median(floorMs);
  state.counters["max_heap_B_after_first"] = *std::max_element(oursBytes.begin(), oursBytes.end());
}

// The label layout of the tray with the adjustment on, against measuring
// the 40 texts it places; and all 20 labels on one spot.
void BM_LabelLayout(benchmark::State& state) {
  App();
  TrayResults& tray = Results();
  LiveScreen screen(QSize(1600, 1200), &tray);
  const mv::Rect bounds{0, 0, 1600, 1200};
  QStringList texts;
  for (const KRNamePriceLabel& label : screen.CalcNamePriceLabels(tray.list, tray.items, screen.Text(), bounds, 0)) {
    texts << label.nameText << label.priceText;
  }
  CKRResultList stacked = tray.list;
  for (CKRResult& result : stacked) result.m_ptArr = tray.list.front().m_ptArr;
  const int align = tray.settings.NAME_PRICE_ALIGN;
  std::vector<double> oursMs, floorMs, stackedMs;
  int passes = 0, stackedPasses = 0;
  for (auto _ : state) {
    oursMs.push_back(Measure([&] {
      benchmark::DoNotOptimize(screen.CalcNamePriceLabels(tray.list, tray.items, screen.Text(), bounds, 0, &passes));
    }).ms);
    floorMs.push_back(Measure([&] {
      for (const QString& text : texts) benchmark::DoNotOptimize(KRMeasureText(text, screen.Text().m_font));
    }).ms);
    // An alignment the adjustment cannot settle runs to the pass limit.
    tray.settings.NAME_PRICE_ALIGN = 0x31;
    stackedMs.push_back(Measure([&] {
      benchmark::DoNotOptimize(screen.CalcNamePriceLabels(stacked, tray.items, screen.Text(), bounds, 0, &stackedPasses));
    }).ms);
    tray.settings.NAME_PRICE_ALIGN = align;
  }
  state.counters["texts"] = texts.size();
  state.counters["ours_ms"] = Median(oursMs);
  state.counters["floor_ms"] = Median(floorMs);
  state.counters["ratio"] = Median(oursMs) / Median(floorMs);
  state.counters["passes"] = passes;
  state.counters["one_spot_ms"] = Median(stackedMs);
  state.counters["one_spot_passes"] = stackedPasses;
}

// The labels of a tray kept clear of the recognition screen's buttons and
// totals (on every repaint of that screen), against placing them alone:
// the 20-bread tray, and 40 small breads packed edge to edge over the lower
// half of the tray, under the totals and the buttons, where most labels
// must move and many find no room near their bread.
TrayResults& CrowdedTray() {
  static TrayResults* tray = new TrayResults;
  if (!tray->list.empty()) return *tray;
  TrayResults& crowded = *tray;
  crowded.items = Results().items;  // the screens paint with the 20-bread tray's settings
  const int cell = 70, bread = 64;
  for (int n = 0; n < 40; ++n) {
    const int left = 450 + (n % 10) * cell, top = 880 + (n / 10) * cell;
    CKRResult result;
    const QString code = crowded.items[n % crowded.items.size()].m_strItemCode;
    result.m_resultData.SetItemCode(code);
    result.m_ptArr.m_points = {{left, top}, {left + bread, top}, {left + bread, top + bread}, {left, top + bread}};
    result.m_listCandidate.insert(CKRResultData(code, 10.0));
    crowded.list.push_back(result);
    crowded.list.m_dAmount += crowded.items[n % crowded.items.size()].m_dUnitPrice;
  }
  crowded.list.m_nStage = RESULT_STAGE_RECOGNIZED;
  return crowded;
}

void BM_LabelsKeptClear(benchmark::State& state) {
  App();
  TrayResults& tray = state.range(0) != 0 ? CrowdedTray() : Results();
  const QSize client(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  LiveScreen screen(client, &tray);
  const mv::Rect bounds{0, 0, client.width(), client.height()};
  // The recognition screen's buttons (retry, next tray, account, split,
  // combine, back), training mode label and totals on its 1600 x 1200
  // layout, scaled.
  const double f = client.width() / 1600.0;
  const auto at = [&](int l, int t, int r, int b) {
    return mv::Rect{static_cast<int>(l * f), static_cast<int>(t * f), static_cast<int>(r * f), static_cast<int>(b * f)};
  };
  const int reserve = static_cast<int>(250 * f);
  const KRTrayPrice price = PriceTray(tray.list, tray.items, tray.settings.TAX_TYPE, tray.settings.TAX_RATE);
  const std::vector<mv::Rect> keepClear{at(25, 1000, 275, 1175),  at(300, 1000, 550, 1175), at(1325, 1000, 1575, 1175),
                                        at(25, 115, 275, 205),    at(25, 235, 275, 325),    at(1325, 25, 1575, 115),
                                        at(25, 25, 525, 90),      screen.TotalRect(price, bounds, reserve)};
  std::vector<double> oursMs, floorMs;
  std::vector<KRNamePriceLabel> kept;
  for (auto _ : state) {
    oursMs.push_back(Measure([&] {
      kept = screen.CalcNamePriceLabelsClearOf(tray.list, tray.items, screen.Text(), bounds, 0, keepClear);
    }).ms);
    floorMs.push_back(Measure([&] {
      benchmark::DoNotOptimize(screen.CalcNamePriceLabels(tray.list, tray.items, screen.Text(), bounds, 0));
    }).ms);
  }
  const std::vector<KRNamePriceLabel> placed = screen.CalcNamePriceLabels(tray.list, tray.items, screen.Text(), bounds, 0);
  int moved = 0, hidden = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    moved += kept[i].box != placed[i].box || kept[i].font != placed[i].font ? 1 : 0;
    hidden += kept[i].hidden ? 1 : 0;
  }
  // A label drawn (its halo included) on a button or box, outside the
  // screen, or on another label.
  const int halo = screen.Text().m_nOutlineWidth + screen.Text().m_nThickness;
  const auto meet = [](const mv::Rect& a, const mv::Rect& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
  };
  int violations = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].hidden) continue;
    const mv::Rect& box = kept[i].box;
    const mv::Rect reach{box.left - halo, box.top - halo, box.right + halo, box.bottom + halo};
    if (box.left < bounds.left || box.top < bounds.top || box.right > bounds.right || box.bottom > bounds.bottom) {
      ++violations;
    }
    violations += static_cast<int>(
        std::count_if(keepClear.begin(), keepClear.end(), [&](const mv::Rect& r) { return meet(reach, r); }));
    for (size_t j = i + 1; j < kept.size(); ++j) violations += !kept[j].hidden && meet(reach, kept[j].box) ? 1 : 0;
  }
  state.counters["labels"] = static_cast<double>(kept.size());
  state.counters["moved"] = moved;
  state.counters["hidden"] = hidden;
  state.counters["violations"] = violations;
  state.counters["clear_ms"] = Median(oursMs);
  state.counters["placing_ms"] = Median(floorMs);
  state.counters["keeping_clear_ms"] = Median(oursMs) - Median(floorMs);
}

BENCHMARK(BM_LiveFrameDirect)->Args({1600, 1200})->Args({1024, 768})->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveFrameWidget)->Args({1600, 1200})->Args({1024, 768})->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveFrameWithTray)->Args({1600, 1200})->Args({1024, 768})->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubWindowCopy)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelLayout)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelsKeptClear)
    ->Args({0, 1600, 1200})
    ->Args({0, 1024, 768})
    ->Args({1, 1600, 1200})
    ->Args({1, 1024, 768})
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

}  // namespace
