// The poll of the workers and the progress bar posted through the UI
// dispatcher: values answered at once, one call in flight carrying the newest
// state, nothing delivered once the receiver or the bar is gone.

#include "learningtools/worker_owner_sink.h"

#include "shell/shell_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(WorkerPoll, AnswersStopQuitOrTimeOutWithoutConsumingMore) {
  mv::Event stop, quit;
  mv::Event* const handles[2] = {&stop, &quit};
  EXPECT_EQ(KRWorkerPoll(2, handles), mv::kWaitTimeout);
  quit.set();
  EXPECT_EQ(KRWorkerPoll(2, handles), 1);
  stop.set();
  quit.set();
  EXPECT_EQ(KRWorkerPoll(2, handles), 0);  // the lower index first
  EXPECT_EQ(KRWorkerPoll(2, handles), 1);
  EXPECT_EQ(KRWorkerPoll(0, handles), mv::kWaitTimeout);
}

TEST(DispatchedProgressBar, WorkerChangesReachTheUiThreadCoalesced) {
  shelltest::EnsureApp();
  std::vector<KRProgressBarState> applied;
  const int owner = mv::UiDispatcher::Register([](int, qintptr, qintptr) {});
  {
    KRDispatchedProgressBar bar(owner, [&applied](const KRProgressBarState& s) {
      EXPECT_TRUE(mv::UiDispatcher::IsUiThread());
      applied.push_back(s);
    });
    EXPECT_TRUE(bar.usable());
    std::thread worker([&bar] {
      bar.SetRange(0, 600);
      for (int i = 0; i < 50; ++i) bar.StepIt();
      bar.setPosition(300);
      bar.Show(false);
    });
    worker.join();
    // The worker reads back what it set, without the UI thread.
    EXPECT_EQ(bar.position(), 300);
    EXPECT_EQ(bar.upper(), 600);
    EXPECT_EQ(bar.lower(), 0);
    ASSERT_TRUE(shelltest::PumpUntil([&] { return !applied.empty(); }));
    shelltest::Pump();
    ASSERT_EQ(applied.size(), 1u);  // every change rode on the one call in flight
    EXPECT_EQ(applied.back().upper, 600);
    EXPECT_EQ(applied.back().position, 300);
    EXPECT_FALSE(applied.back().visible);

    // A step past the upper end starts over, as a bar does.
    bar.setPosition(600);
    bar.StepIt();
    EXPECT_EQ(bar.position(), 0);
    applied.clear();

    // Posted, then the bar goes: the queued call does nothing.
    std::thread([&bar] { bar.setPosition(5); }).join();
  }
  shelltest::Pump();
  EXPECT_TRUE(applied.empty());

  KRDispatchedProgressBar orphan(owner, [&applied](const KRProgressBarState& s) { applied.push_back(s); });
  mv::UiDispatcher::Unregister(owner);
  EXPECT_FALSE(orphan.usable());
  std::thread([&orphan] { orphan.setPosition(7); }).join();
  shelltest::Pump();
  EXPECT_TRUE(applied.empty());
  EXPECT_EQ(orphan.position(), 7);
}

}  // namespace
