// The user-interface thread's pace while RunWithProgress runs a core on its
// worker: a 10 ms timer on the user-interface thread, the core sleeping in
// 100 ms steps and setting the dialog's position after every step, as a
// housekeeping operation does.
//
//   QT_QPA_PLATFORM=offscreen build/bench/run_with_progress_bench --benchmark_counters_tabular=true
//
// BM_TimerGapDuringARun: the gaps between two ticks of the timer during a
//   one-second run (p50_gap_ms, p99_gap_ms, longest_gap_ms). Target on an
//   otherwise idle machine: longest_gap_ms <= 50 (the timer keeps its pace;
//   the tests only check that it ticks through every step of the core).

#include "housekeeping/ui/run_with_progress.h"
#include "shell/ui_dispatcher.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// The dialog's seam without a window: the bench measures the loop, not the
// painting of a dialog.
class SilentDialog : public mv::ProgressDialogSeam {
 public:
  bool Exists() const override { return true; }
  void Show(bool) override {}
  void SetMsg(const QString& text) override { msg_ = text; }
  QString GetMsg() const override { return msg_; }
  void SetRange(int lower, int upper) override { lo_ = lower, hi_ = upper; }
  void GetRange(int* lower, int* upper) const override { *lower = lo_, *upper = hi_; }
  void SetPos(int position) override { pos_ = position; }
  int GetPos() const override { return pos_; }

 private:
  QString msg_;
  int lo_ = 0, hi_ = 10, pos_ = 0;
};

QApplication& App() {
  static int argc = 1;
  static char name[] = "run_with_progress_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  mv::UiDispatcher::Install();
  return *app;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

void BM_TimerGapDuringARun(benchmark::State& state) {
  App();
  SilentDialog dialog;
  dialog.SetRange(0, 10);
  std::vector<double> gaps;
  for (auto _ : state) {
    QElapsedTimer sinceTick;
    bool ticked = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (ticked) gaps.push_back(static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
      ticked = true;
      sinceTick.restart();
    });
    timer.start();
    sinceTick.start();
    mv::RunWithProgressVoid(
        [](mv::ProgressSink* sink) {
          for (int step = 1; step <= 10; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            sink->setPosition(step);
          }
        },
        {}, &dialog);
    timer.stop();
  }
  state.counters["p50_gap_ms"] = Percentile(gaps, 0.50);
  state.counters["p99_gap_ms"] = Percentile(gaps, 0.99);
  state.counters["longest_gap_ms"] = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
}

}  // namespace

BENCHMARK(BM_TimerGapDuringARun)->Unit(benchmark::kMillisecond)->Iterations(5);
