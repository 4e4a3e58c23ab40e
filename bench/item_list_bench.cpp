// The item list screen over a large master: 5,000 items with names,
// readings, codes and 320-pixel JPEG pictures on disk, a learner that knows
// every item, offscreen at 1024 x 768 with a 4 x 2 grid.
//
// Figures (milliseconds; targets in brackets):
//   activation     the screen's activation: copy, levels, filters, bind and
//                  the reading sort [<= 150 and <= 2x its floor: copying the
//                  list and sorting it by reading];
//   next_cached    next page and a grab of what it repaints (the grid and
//                  the title bar with the page label), pictures
//                  cached [median <= 16];
//   next_uncached  the same with the page's pictures read from disk
//                  [<= loading those 8 pictures alone + 10]; beside it
//                  uncached_grab_ms (the repaint alone) and uncached_faults
//                  (minor page faults of the turn); fitted_kept: the
//                  grid's kept fitted pictures after the turns [<= three
//                  pages' worth, 24];
//   search_miss    a search that matches nothing [<= 50 and <= 2x its floor:
//                  the four containment tests on prepared texts];
//   filter_toggle  ticking a level box [<= 100];
//   picture_copies picture buffers made while activating a master whose items
//                  hold their pictures [0].

#include "maintenance/item_list_view.h"
#include "maintenance/maintenance_rules.h"
#include "maintenance/maintenance_screens.h"

#include "shell/ui/item_img_list.h"
#include "shell/ui/kr_edit.h"

#include "engine/learning.h"
#include "foundation/app_context.h"
#include "foundation/kr_utility.h"
#include "foundation/settings.h"
#include "shell/client_doc.h"
#include "shell/shell_seams.h"
#include "shell/ui_dispatcher.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>

namespace {

constexpr int kItems = 5000;
constexpr int kPictureSide = 320;

using Steady = std::chrono::steady_clock;

template <class F>
double TimeMs(F&& f) {
  const auto start = Steady::now();
  f();
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// Minor page faults of the process so far: fresh memory the kernel hands
// out page by page.
long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double MedianOf(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Counts the picture buffers (cv::Mat data) made while it is installed.
class CountingMatAllocator : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                         cv::UMatUsageFlags usage) const override {
    if (data == nullptr) ++count;
    return base->allocate(dims, sizes, type, data, step, flags, usage);
  }
  bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    return base->allocate(data, flags, usage);
  }
  void deallocate(cv::UMatData* data) const override { base->deallocate(data); }
  cv::MatAllocator* base = cv::Mat::getStdAllocator();
  mutable std::atomic<int> count{0};
};

// Answers every box with OK without showing it.
class SilentBoxes : public mv::MessageBoxSeam {
 public:
  int ShowMessage(const QString&, int) override { return IDOK; }
};

QString Reading(std::mt19937& rng) {
  QString s;
  for (int i = 0; i < 6; ++i) s.append(QChar(0x3041 + static_cast<int>(rng() % 82)));
  return s;
}

// What a page turn repaints: the grid and the page label.
QRect Repainted(CKRItemListView& view) {
  const mv::Rect grid = view.Grid()->GetParentRect();
  return grid.ToQRect().united(QRect(0, 0, view.width(), view.Length(KR_LEN_TITLE_HEIGHT)));
}

struct Bench {
  Bench() {
    static int argc = 1;
    static char name[] = "item_list_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QApplication>(argc, argv);
    mv::UiDispatcher::Install();
    const QString program = dir.path() + QStringLiteral("/bin");
    QDir().mkpath(program);
    QFile ini(program + QStringLiteral("/KRData.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[DIRECTORY]\r\nROOT_DIR=" + (dir.path() + QStringLiteral("/root")).toUtf8() + "\r\n");
    ini.close();
    CKRUtility::SetModuleDir(program);
    settings = std::make_unique<CKRSettings>(1);
    settings->ITEM_LIST_COL = 4;
    settings->ITEM_LIST_ROW = 2;
    SetKRSettings(settings.get());
    mv::setMessageBox(&boxes);
    doc = std::make_unique<CKRClientDoc>(settings.get());

    std::mt19937 rng(5);
    auto learner = CKRClientData::CreateLearning(0, 0);
    cv::Mat picture(kPictureSide, kPictureSide, CV_8UC3);
    for (int i = 0; i < kItems; ++i) {
      CKRItem item;
      item.m_strItemCode = QStringLiteral("%1").arg(i + 1, 5, 10, QLatin1Char('0'));
      item.m_strItemName = QStringLiteral("パン %1 ロール").arg(i);
      item.m_strSortString = Reading(rng);
      item.m_dUnitPrice = 100 + i % 300;
      doc->m_ItemMaster.push_back(item);
      cv::randu(picture, 0, 255);
      cv::imwrite(CKRUtility::GetItemImageFile(item.m_strItemCode).toStdString(), picture);
      learner->m_arrItemCode.push_back(item.m_strItemCode);
      learner->m_arrDataCount.push_back(static_cast<int>(rng() % 80));
    }
    doc->InstallLearner(0, std::move(learner));
    doc->RecalcItemListForSale();
    view.reset(static_cast<CKRItemListView*>(mv::maint::MakeScreen<CKRItemListView>(*doc)));
    view->resize(1024, 768);
    view->OnInitialUpdate();
    view->SetOpenMode(4, -1, true, false, true);
  }
  ~Bench() {
    view.reset();
    doc.reset();
    mv::setMessageBox(nullptr);
    SetKRSettings(nullptr);
    settings.reset();
    CKRUtility::SetModuleDir(QString());
  }

  QTemporaryDir dir;
  std::unique_ptr<QApplication> app;
  std::unique_ptr<CKRSettings> settings;
  std::unique_ptr<CKRClientDoc> doc;
  std::unique_ptr<CKRItemListView> view;
  SilentBoxes boxes;
};

Bench& TheBench() {
  static Bench* bench = new Bench();
  return *bench;
}

void BM_Activation(benchmark::State& state) {
  Bench& b = TheBench();
  std::vector<double> ours;
  std::vector<double> floor;
  for (auto _ : state) {
    ours.push_back(TimeMs([&] { b.view->OnSwitchView(true); }));
    floor.push_back(TimeMs([&] {
      CKRItemList copy;
      mv::maint::ShareCopy(b.doc->m_ItemMaster, copy);
      std::vector<QString> readings;
      readings.reserve(copy.size());
      for (const CKRItem& item : copy) readings.push_back(KRLowerReading(item.m_strSortString));
      std::vector<int> order(copy.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
      std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return readings[x] < readings[y]; });
      benchmark::DoNotOptimize(order.data());
    }));
  }
  state.counters["activation_ms"] = MedianOf(ours);
  state.counters["floor_ms"] = MedianOf(floor);
  state.counters["ratio"] = MedianOf(ours) / MedianOf(floor);
}
BENCHMARK(BM_Activation)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_NextPage(benchmark::State& state) {
  Bench& b = TheBench();
  b.view->OnSwitchView(true);
  CKRItemImgList* grid = b.view->Grid();
  const int pages = mv::maint::PageCount(grid->m_nCount, grid->GetPerPage());
  std::vector<double> cached;
  std::vector<double> uncached;
  std::vector<double> loads;
  std::vector<double> grabs;
  std::vector<double> faults;
  for (auto _ : state) {
    // The next page's pictures from disk.
    const int next = (grid->m_nPage + 1) % pages;
    for (int cell = 0; cell < grid->GetPerPage(); ++cell) {
      const int index = grid->GetDataIndex(next * grid->GetPerPage() + cell);
      if (index >= 0) b.view->m_shown[static_cast<size_t>(index)].m_imgItem.release();
    }
    loads.push_back(TimeMs([&] {
      for (int cell = 0; cell < grid->GetPerPage(); ++cell) {
        CKRItem probe;
        const int index = grid->GetDataIndex(next * grid->GetPerPage() + cell);
        probe.LoadImage(CKRUtility::GetItemImageFile(b.view->m_shown[static_cast<size_t>(index)].m_strItemCode));
      }
    }));
    double grabMs = 0;
    const long before = MinorFaults();
    uncached.push_back(TimeMs([&] {
      b.view->OnBnClickBtnNext();
      grabMs = TimeMs([&] { benchmark::DoNotOptimize(b.view->grab(Repainted(*b.view))); });
    }));
    faults.push_back(static_cast<double>(MinorFaults() - before));
    grabs.push_back(grabMs);
    // Back and forth over pictures now held.
    b.view->OnBnClickBtnPrev();
    b.view->grab(Repainted(*b.view));
    cached.push_back(TimeMs([&] {
      b.view->OnBnClickBtnNext();
      benchmark::DoNotOptimize(b.view->grab(Repainted(*b.view)));
    }));
  }
  state.counters["next_cached_ms"] = MedianOf(cached);
  state.counters["next_uncached_ms"] = MedianOf(uncached);
  state.counters["eight_loads_ms"] = MedianOf(loads);
  state.counters["uncached_grab_ms"] = MedianOf(grabs);
  state.counters["uncached_over_loads_ms"] = MedianOf(uncached) - MedianOf(loads);
  state.counters["uncached_faults"] = MedianOf(faults);
  state.counters["fitted_kept"] = static_cast<double>(grid->FittedPictures().size());
}
BENCHMARK(BM_NextPage)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_SearchMiss(benchmark::State& state) {
  Bench& b = TheBench();
  b.view->OnSwitchView(true);
  b.view->SearchBox()->setText(QStringLiteral("該当なし"));
  const mv::maint::SearchText text = mv::maint::PrepareSearch(QStringLiteral("該当なし"));
  std::vector<QString> fullNames;
  for (const CKRItem& item : b.view->m_shown) fullNames.push_back(CKRUtility::ToFullWidth(item.m_strItemName));
  std::vector<double> ours;
  std::vector<double> floor;
  for (auto _ : state) {
    ours.push_back(TimeMs([&] { b.view->OnBnClickBtnSearch(); }));
    floor.push_back(TimeMs([&] {
      int hits = 0;
      for (size_t i = 0; i < b.view->m_shown.size(); ++i) {
        const CKRItem& item = b.view->m_shown[i];
        hits += item.m_strItemName.contains(text.text) || fullNames[i].contains(text.full) ||
                item.m_strSortString.contains(text.hiragana) || item.m_strItemCode.contains(text.text);
      }
      benchmark::DoNotOptimize(hits);
    }));
  }
  state.counters["search_miss_ms"] = MedianOf(ours);
  state.counters["floor_ms"] = MedianOf(floor);
  state.counters["ratio"] = MedianOf(ours) / MedianOf(floor);
}
BENCHMARK(BM_SearchMiss)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_FilterToggle(benchmark::State& state) {
  Bench& b = TheBench();
  b.view->OnSwitchView(true);
  std::vector<double> times;
  for (auto _ : state) times.push_back(TimeMs([&] { b.view->OnBnClickCheck(IDC_CHK_LEVEL_GOOD); }));
  state.counters["filter_toggle_ms"] = MedianOf(times);
  state.counters["worst_ms"] = *std::max_element(times.begin(), times.end());
}
BENCHMARK(BM_FilterToggle)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_PictureCopies(benchmark::State& state) {
  Bench& b = TheBench();
  // The master's items hold their pictures (the first 500, to keep memory
  // small); an activation must share them, not copy them.
  for (int i = 0; i < 500; ++i) {
    CKRItem& item = b.doc->m_ItemMaster[static_cast<size_t>(i)];
    item.LoadImage(CKRUtility::GetItemImageFile(item.m_strItemCode));
  }
  CountingMatAllocator counting;
  int copies = 0;
  for (auto _ : state) {
    cv::Mat::setDefaultAllocator(&counting);
    b.view->SetItemList(b.doc->m_ItemMaster);
    b.view->UpdateItemMaster();
    cv::Mat::setDefaultAllocator(nullptr);
    copies = counting.count.load();
  }
  state.counters["picture_copies"] = copies;
  state.counters["shared"] =
      b.view->m_source[0].m_imgItem.data == b.doc->m_ItemMaster[0].m_imgItem.data ? 1 : 0;
}
BENCHMARK(BM_PictureCopies)->Iterations(3);

}  // namespace
