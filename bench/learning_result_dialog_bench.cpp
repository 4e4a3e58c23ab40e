// The learning-result dialog on a large archive: a generated month of 50,000
// samples (200 items, one of them with 10,000 samples) in 30 day files, with
// a small region image per sample in the day folders, in a temporary data
// root. Offscreen.
//
//   BareLoadCsv           CKRResultListMap::LoadCsv of the month's files;
//                         counter faults_max: minor page faults of the worst
//                         iteration
//   DialogReload          "再読込": load behind the wait display (the real
//                         one, its bar moving by day file) and refill the
//                         lists; target <= 1.5x BareLoadCsv. Counter
//                         ui_gap_ms: the longest pause of a 1 ms timer on the
//                         UI thread during the reload (target <= 100 ms);
//                         gap_cpu_ms: the UI thread's own CPU time in it.
//                         first_ms, first_faults, first_gap_ms: the first
//                         reload after opening; later_max_ms,
//                         later_median_ms, later_faults (the most): the
//                         reloads after it. A reload frees the samples on
//                         show before it reads, so no reload holds two months
//                         (about 80 MB each) at once. paint_ms: the first
//                         paint of the refilled lists (thumbnails read cold);
//                         bar_still_ms: the longest wait for the bar's first
//                         move (the loader counts every file's rows before
//                         it reads the first)
//   SelectBigItem         select the 10,000-sample item and paint its first
//                         screen with thumbnails read cold (target <= 100 ms)
//   PageScroll            one page down and its paint (target <= 50 ms)
//   ScrollAllThumbnails   every row of the big item painted; counters: the
//                         thumbnail cache's bytes and its bound
//   SaveMonth             "保存" of the month (files); counters ui_gap_ms,
//                         gap_cpu_ms
//
// Each dialog is painted once before it is measured, as the user sees it
// before pressing a button.
//
//   LoadOnWorkerThread    the dialog's loader on a long-lived worker thread,
//                         as the dialog runs it; compare with BareLoadCsv
//                         (glibc gives the thread its own arena: run with
//                         MALLOC_ARENA_MAX=1 to see the allocator's share)
//
// The database forms (LoadFromDB, the database save) are not timed here.

#include "learningtools/learning_result_ops.h"
#include "learningtools/learning_result_store.h"
#include "learningtools/ui/dlg_create_learning.h"
#include "learningtools/ui/lt_ui_support.h"
#include <thread>
#include "foundation/kr_utility.h"
#include "foundation/settings.h"
#include "platform/ini_file.h"
#include "shell/client_data.h"
#include "shell/ui/kr_list_box.h"
#include "shell/seam_doubles.h"
#include "shell/shell_seams.h"
#include "shell/ui/dlg_progress.h"
#include "shell/ui_dispatcher.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <opencv2/imgcodecs.hpp>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <utility>

namespace {

constexpr int kItems = 200;
constexpr int kSamples = 50000;
constexpr int kBigItem = 10000;

QApplication& App() {
  static int argc = 1;
  static char name[] = "learning_result_dialog_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// The real wait display, noting when its bar first leaves 0 after each
// reset to 0.
class TimedProgress : public CDlgProgress {
 public:
  void SetPos(int pos) override {
    if (pos == 0) m_sinceZero.start();
    else if (m_firstMoveMs < 0 && m_sinceZero.isValid()) m_firstMoveMs = static_cast<double>(m_sinceZero.nsecsElapsed()) / 1e6;
    CDlgProgress::SetPos(pos);
  }
  // Milliseconds from the last reset to the first move (-1: none yet);
  // forgotten here.
  double TakeFirstMoveMs() { return std::exchange(m_firstMoveMs, -1.0); }

 private:
  QElapsedTimer m_sinceZero;
  double m_firstMoveMs = -1;
};

struct Archive {
  QTemporaryDir root;
  std::unique_ptr<CKRSettings> settings;
  CKRClientData data;
  QStringList files;
  mv::RecordingMessageBox box;
  std::unique_ptr<TimedProgress> wait;  // the wait display the dialog moves

  Archive() {
    App();
    mv::UiDispatcher::Install();
    wait = std::make_unique<TimedProgress>();
    wait->Create();
    mv::setProgressDialog(wait.get());
    const QString program = root.filePath("program");
    QDir().mkpath(program);
    mv::IniFile bootstrap(program + "/KRData.ini");
    bootstrap.writeString("DIRECTORY", "ROOT_DIR", root.path());
    bootstrap.save();
    CKRUtility::SetModuleDir(program);
    mv::setMessageBox(&box);
    settings = std::make_unique<CKRSettings>(0);
    settings->TERMINAL_CODE = "T1";
    settings->DB_USED = 0;
    const int dim = settings->m_learnParam.GetFeatureLength();
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    for (int i = 0; i < kItems; ++i) {
      CKRItem item;
      item.m_strItemCode = QString::asprintf("I%03d", i);
      item.m_strItemName = QStringLiteral("item %1").arg(i);
      data.m_ItemMaster.push_back(item);
    }
    CKRResultListMap month;
    const QString ym = QDate::currentDate().toString("yyyyMM");
    const cv::Mat picture(40, 40, CV_8UC3, cv::Scalar(60, 120, 200));
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", picture, jpeg);
    const QByteArray jpegBytes(reinterpret_cast<const char*>(jpeg.data()), static_cast<qsizetype>(jpeg.size()));
    for (int n = 0; n < kSamples; ++n) {
      const int item = n < kBigItem ? 0 : 1 + (n % (kItems - 1));
      const int day = 1 + n % 28;
      CKRResult r;
      r.m_strTerminalCode = "T1";
      r.m_strRecogDateTime = QString::asprintf("%s%02d-%02d%02d%02d", qPrintable(ym), day, n / 3600 % 24,
                                               n / 60 % 60, n % 60);
      r.m_nRecogNumber = n;
      r.m_nItemNumber = 1;
      r.m_nDataType = 1;
      r.m_nRank = 1;
      r.m_resultData.m_strItemCode = QString::asprintf("I%03d", item);
      r.m_arrFeature.resize(dim);
      for (double& v : r.m_arrFeature) v = value(rng);
      const QString image = CKRUtility::MakeRecogItemImageFile(r.m_strTerminalCode, r.m_strRecogDateTime.left(8),
                                                               r.m_strRecogDateTime, n, 1, 0, "jpg",
                                                               CKRUtility::GetRecogItemImagesDir());
      QDir().mkpath(QFileInfo(image).path());
      QFile f(image);
      if (f.open(QIODevice::WriteOnly)) f.write(jpegBytes);
      month[r.m_resultData.m_strItemCode].push_back(std::move(r));
    }
    QDir().mkpath(CKRUtility::GetRecogDataDir());
    month.SaveCsv(CKRUtility::GetRecogDataDir());
    for (const QString& name : QDir(CKRUtility::GetRecogDataDir()).entryList({"RecogItem_*.csv"}, QDir::Files))
      files << QDir(CKRUtility::GetRecogDataDir()).filePath(name);
  }
};

// The archive lives until the process ends (its widgets and workers are not
// torn down), but its half-gigabyte folder must not outlive the run.
QString& ArchiveFolder() {
  static QString folder;
  return folder;
}

Archive& TheArchive() {
  static Archive* archive = [] {
    auto* made = new Archive();
    ArchiveFolder() = made->root.path();
    std::atexit([] { QDir(ArchiveFolder()).removeRecursively(); });
    return made;
  }();
  return *archive;
}

// CPU time this thread has used.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The longest pause of a 1 ms timer on this thread while fn runs, and the
// CPU time the thread spent in it: near the pause, the thread itself was
// busy; near 0, it waited (for a lock, a page, the scheduler).
struct UiPause {
  double ms = 0;
  double cpuMs = 0;
};

UiPause LongestUiPause(const std::function<void()>& fn) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0;
  double lastCpu = ThreadCpuMs();
  UiPause longest;
  const auto mark = [&] {
    const qint64 now = clock.elapsed();
    const double cpu = ThreadCpuMs();
    if (static_cast<double>(now - last) > longest.ms) longest = {static_cast<double>(now - last), cpu - lastCpu};
    last = now;
    lastCpu = cpu;
  };
  QTimer tick;
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, mark);
  tick.start();
  fn();
  mark();
  return longest;
}

// Delivers what is pending (the dispatcher's jobs, layout) and paints.
void PaintNow(QWidget& widget) {
  QCoreApplication::processEvents();
  widget.repaint();
}

std::unique_ptr<CDlgCreateLearning> OpenDialog() {
  Archive& a = TheArchive();
  auto dlg = std::make_unique<CDlgCreateLearning>();
  KRPrepareCreateLearning(*dlg, &a.data, a.settings.get(), 0);
  dlg->resize(1280, 800);
  dlg->OnInitDialog();
  dlg->show();
  PaintNow(*dlg);
  return dlg;
}

// Page faults of the whole process so far (minor: fresh memory the kernel
// hands out page by page).
long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void BareLoadCsv(benchmark::State& state) {
  Archive& a = TheArchive();
  const int dim = a.settings->m_learnParam.GetFeatureLength();
  long faults = 0;
  for (auto _ : state) {
    const long before = MinorFaults();
    CKRResultListMap map;
    map.LoadCsv(a.files, dim, -1);
    benchmark::DoNotOptimize(map.GetResultCount());
    faults = std::max(faults, MinorFaults() - before);
  }
  state.counters["faults_max"] = static_cast<double>(faults);
}
BENCHMARK(BareLoadCsv)->Unit(benchmark::kMillisecond)->Iterations(3);

void DialogReload(benchmark::State& state) {
  auto dlg = OpenDialog();
  std::vector<double> ms, gaps, paints;
  std::vector<long> faults;
  size_t longest = 0;
  double longestCpu = 0;
  double barFirst = -1;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    const long before = MinorFaults();
    TheArchive().wait->TakeFirstMoveMs();
    const UiPause pause = LongestUiPause([&] { dlg->OnBnClickedBtnOpen(); });
    barFirst = std::max(barFirst, TheArchive().wait->TakeFirstMoveMs());
    gaps.push_back(pause.ms);
    if (pause.ms >= gaps[longest]) {
      longest = gaps.size() - 1;
      longestCpu = pause.cpuMs;
    }
    faults.push_back(MinorFaults() - before);
    ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    state.PauseTiming();
    QElapsedTimer paint;
    paint.start();
    PaintNow(*dlg);
    paints.push_back(static_cast<double>(paint.nsecsElapsed()) / 1e6);
    state.ResumeTiming();
  }
  std::vector<double> later(ms.begin() + 1, ms.end());
  std::sort(later.begin(), later.end());
  state.counters["ui_gap_ms"] = gaps[longest];
  state.counters["gap_cpu_ms"] = longestCpu;
  state.counters["first_gap_ms"] = gaps.front();
  state.counters["samples"] = dlg->m_results.GetResultCount();
  state.counters["first_ms"] = ms.front();
  state.counters["later_max_ms"] = later.back();
  state.counters["later_median_ms"] = later[later.size() / 2];
  state.counters["first_faults"] = static_cast<double>(faults.front());
  state.counters["later_faults"] = static_cast<double>(*std::max_element(faults.begin() + 1, faults.end()));
  state.counters["paint_ms"] = *std::max_element(paints.begin(), paints.end());
  state.counters["bar_still_ms"] = barFirst;
}
BENCHMARK(DialogReload)->Unit(benchmark::kMillisecond)->Iterations(6);

void SelectBigItem(benchmark::State& state) {
  auto dlg = OpenDialog();
  for (auto _ : state) {
    state.PauseTiming();
    dlg->ItemList()->setCurrentRow(1);
    dlg->OnLbnSelchangeListItems();
    dlg->ResultList()->Model().Reload();
    state.ResumeTiming();
    dlg->ItemList()->setCurrentRow(0);
    dlg->OnLbnSelchangeListItems();
    benchmark::DoNotOptimize(dlg->ResultList()->viewport()->grab());
  }
  state.counters["rows"] = dlg->ResultList()->model()->rowCount();
}
BENCHMARK(SelectBigItem)->Unit(benchmark::kMillisecond)->Iterations(10);

void PageScroll(benchmark::State& state) {
  auto dlg = OpenDialog();
  dlg->ItemList()->setCurrentRow(0);
  dlg->OnLbnSelchangeListItems();
  QScrollBar* bar = dlg->ResultList()->verticalScrollBar();
  for (auto _ : state) {
    bar->setValue(bar->value() + bar->pageStep());
    benchmark::DoNotOptimize(dlg->ResultList()->viewport()->grab());
  }
}
BENCHMARK(PageScroll)->Unit(benchmark::kMillisecond)->Iterations(20);

void ScrollAllThumbnails(benchmark::State& state) {
  auto dlg = OpenDialog();
  dlg->ItemList()->setCurrentRow(0);
  dlg->OnLbnSelchangeListItems();
  KRResultListModel& model = dlg->ResultList()->Model();
  for (auto _ : state)
    for (int row = 0; row < model.rowCount(); ++row) benchmark::DoNotOptimize(model.Thumbnail(row));
  state.counters["cache_kib"] = static_cast<double>(model.CachedBytes() / 1024);
  state.counters["cache_bound_kib"] = 48 * 1024;
}
BENCHMARK(ScrollAllThumbnails)->Unit(benchmark::kMillisecond)->Iterations(1);

void SaveMonth(benchmark::State& state) {
  auto dlg = OpenDialog();
  UiPause longest;
  for (auto _ : state) {
    const UiPause pause = LongestUiPause([&] { dlg->OnBnClickedBtnSaveResult(); });
    if (pause.ms >= longest.ms) longest = pause;
  }
  state.counters["ui_gap_ms"] = longest.ms;
  state.counters["gap_cpu_ms"] = longest.cpuMs;
}
BENCHMARK(SaveMonth)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
namespace {
void LoadOnWorkerThread(benchmark::State& state) {
  Archive& a = TheArchive();
  KRSampleSource s;
  s.folder = CKRUtility::GetRecogDataDir();
  const QString ym = QDate::currentDate().toString("yyyyMM");
  KRJobThread worker;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    worker.Post([&] {
      CKRResultListMap map;
      KRLoadSamples(s, ym, ym, a.settings->m_learnParam.GetFeatureLength(), map);
      done = true;
    });
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
BENCHMARK(LoadOnWorkerThread)->Unit(benchmark::kMillisecond)->Iterations(3);
}
