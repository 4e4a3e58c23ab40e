// RunWithProgress keeps the user-interface thread serving while a core runs
// on a worker: timers keep ticking, input is dropped, the core's result
// and its exception come back, and a question asked half-way is answered on
// the user-interface thread. Timing: runs alone (serial tests).

#include "housekeeping/ui/run_with_progress.h"

#include "shell/ui/dlg_progress.h"
#include "shell/ui/ui_test_support.h"
#include "shell/ui_dispatcher.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace mv {
namespace {

class FakeDialog : public ProgressDialogSeam {
 public:
  bool Exists() const override { return true; }
  void Show(bool show) override { shown = show, ++shows; }
  void SetMsg(const QString& text) override { msg = text; }
  QString GetMsg() const override { return msg; }
  void SetRange(int lower, int upper) override { lo = lower, hi = upper; }
  void GetRange(int* lower, int* upper) const override { *lower = lo, *upper = hi; }
  void SetPos(int position) override { pos = position; }
  int GetPos() const override { return pos; }
  bool shown = false;
  int shows = 0;
  QString msg;
  int lo = 0, hi = 10, pos = 0;
};

class RunWithProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    UiDispatcher::Install();
  }
  FakeDialog dialog;
};

int CoreSeconds() {
  const QByteArray value = qgetenv("MV_RUN_WITH_PROGRESS_SECONDS");
  return value.isEmpty() ? 5 : value.toInt();
}

TEST_F(RunWithProgressTest, TimersKeepTheirPaceAndInputIsDroppedWhileTheCoreRuns) {
  QPushButton button;
  button.resize(100, 40);
  button.show();
  int clicks = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });

  std::atomic<int> ticks{0};
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  // Input made while the core runs: posted from inside the run.
  QTimer::singleShot(200, [&] { QTest::mouseClick(&button, Qt::LeftButton); });

  dialog.SetRange(0, 5);
  const int seconds = CoreSeconds();
  // The ticks the core has seen at the end of each of its steps: the timer
  // ticks between any two steps, however loaded the machine (its pace is
  // a time, for a benchmark).
  std::vector<int> ticksAtStep;
  timer.start();
  const int result = RunWithProgress<int>(
      [&](ProgressSink* sink) {
        for (int i = 1; i <= seconds * 10; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          if (i % 10 == 0) {
            sink->setPosition(i / 10);
            ticksAtStep.push_back(ticks.load());
          }
        }
        return 42;
      },
      {}, &dialog);
  timer.stop();

  EXPECT_EQ(result, 42);
  EXPECT_EQ(clicks, 0) << "a click during the run reached the button";
  ASSERT_EQ(ticksAtStep.size(), static_cast<size_t>(seconds));
  int before = 0;
  for (size_t step = 0; step < ticksAtStep.size(); ++step) {
    EXPECT_GT(ticksAtStep[step], before) << "no tick during step " << step;
    before = ticksAtStep[step];
  }
  EXPECT_FALSE(dialog.shown);  // hidden after the run
  EXPECT_FALSE(IsRunningWithProgress());

  // After the run input reaches the button again.
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
}

TEST_F(RunWithProgressTest, PositionsReachTheDialogAndExceptionsComeBack) {
  dialog.SetRange(0, 7);
  dialog.SetPos(0);
  RunWithProgressVoid([](ProgressSink* sink) { sink->setPosition(sink->position() + 7); }, {}, &dialog);
  // The last position posted from the worker was delivered before the end.
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.pos, 7);

  EXPECT_THROW(RunWithProgressVoid([](ProgressSink*) { throw std::runtime_error("core failed"); }, {}, &dialog),
               std::runtime_error);
  EXPECT_FALSE(IsRunningWithProgress());
}

TEST_F(RunWithProgressTest, AQuestionOfTheCoreIsAskedOnTheUiThreadWithTheDialogHidden) {
  for (bool yes : {true, false}) {
    bool askedOnUi = false;
    bool dialogShownWhileAsked = true;
    const bool answer = RunWithProgress<bool>(
        [&](ProgressSink*) {
          return AskOnUi([&] {
            askedOnUi = UiDispatcher::IsUiThread();
            dialogShownWhileAsked = dialog.shown;
            return yes;
          });
        },
        {}, &dialog);
    EXPECT_EQ(answer, yes);
    EXPECT_TRUE(askedOnUi);
    EXPECT_FALSE(dialogShownWhileAsked);
  }
}

// The application's dialog with the cancel offered: the cancel shows below
// the bar inside the window, a click on it gets through while other input
// is still dropped, and the core sees it and ends early. Without the option
// no cancel shows.
TEST_F(RunWithProgressTest, TheDialogsCancelGetsThroughTheDroppedInputAndEndsTheCore) {
  CDlgProgress real;
  ASSERT_TRUE(real.Create());
  real.SetRange(0, 10);
  QPushButton other;
  other.resize(100, 40);
  other.show();
  int otherClicks = 0;
  QObject::connect(&other, &QPushButton::clicked, [&] { ++otherClicks; });
  for (bool cancellable : {true, false}) {
    SCOPED_TRACE(cancellable ? "cancellable" : "not cancellable");
    bool cancelShown = !cancellable;
    QRect cancelRect, barRect, windowRect;
    QTimer::singleShot(200, [&] {
      QPushButton* cancel = real.CancelButton();
      cancelShown = cancel->isVisible();
      cancelRect = cancel->geometry();
      barRect = real.findChild<QProgressBar*>()->geometry();
      windowRect = real.rect();
      QTest::mouseClick(&other, Qt::LeftButton);
      if (cancelShown) QTest::mouseClick(cancel, Qt::LeftButton);
    });
    // A core that can be cancelled runs until it is (a minute at most, so
    // that a lost cancel fails rather than hangs); the other one a second.
    const int steps = cancellable ? 6000 : 100;
    const bool sawCancel = RunWithProgress<bool>(
        [steps](ProgressSink* sink) {
          for (int i = 0; i < steps && !sink->cancelled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          return sink->cancelled();
        },
        {.cancellable = cancellable}, &real);
    EXPECT_EQ(cancelShown, cancellable);
    EXPECT_EQ(sawCancel, cancellable);
    EXPECT_EQ(otherClicks, 0) << "a click during the run reached another window";
    if (cancellable) {
      EXPECT_TRUE(windowRect.contains(cancelRect));
      EXPECT_GE(cancelRect.top(), barRect.bottom()) << "the cancel covers the bar";
    }
    EXPECT_FALSE(real.CancelButton()->isVisible());
  }
}

}  // namespace
}  // namespace mv
