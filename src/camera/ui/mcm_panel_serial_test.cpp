// Real pauses: the panels' chains must not hold the user-interface thread.
#include "camera/ui/dlg_gain_setup.h"

#include "camera/ui/camera_dialog_openers.h"
#include "camera/ui/dlg_gain_setup_sub.h"

#include "camera/ui/camera_ui_test_support.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

using camuitest::McmPanels;

TEST_F(McmPanels, WithRealPausesNoHandlerHoldsTheUserInterfaceThread) {
  CDlgGainSetup dlg(nullptr);
  open(dlg);
  p()->m_nWaitTime = 20;
  mv::setSleeper(nullptr);
  for (int id : {1061, 1099, 1108, 1073}) {
    click(dlg, id);
    EXPECT_TRUE(dlg.IsBusy()) << id << ": the click returned before its sequence ended";
    EXPECT_FALSE(dlg.isEnabled()) << id;
    ASSERT_TRUE(dlg.WaitIdle(30000)) << id;
    EXPECT_TRUE(dlg.isEnabled());
  }
  mv::setSleeper(&sim.sleeper);
}

// The camera property screen's panel may be running a sequence when the
// main screen re-creates (or deletes) the capture object: the sequence ends
// first, its pauses cut short, so the replacement takes a moment rather than
// the sequence's length, and no call of the sequence comes afterwards.
TEST_F(McmPanels, ReplacingTheCaptureEndsARunningSequenceFirst) {
  std::unique_ptr<CDlgGainSetupSub> panel;
  kr_camui::OpenGainSetupSub(panel, nullptr, capture.get(), settings);
  p()->m_nWaitTime = 500;  // every call of the sequence waits: seconds in all
  mv::setSleeper(nullptr);
  boards().ClearCallLog();
  click(*panel, 1099);  // the defaults, then every property written
  ASSERT_TRUE(panel->IsBusy());
  QElapsedTimer wait;
  wait.start();
  while (boards().CallLog().size() < 3 && wait.elapsed() < 60000) QThread::msleep(5);
  ASSERT_GE(boards().CallLog().size(), 3) << "the sequence is under way";
  QElapsedTimer timer;
  timer.start();
  capture.reset();  // the main screen's re-creation
  EXPECT_LT(timer.elapsed(), 1000 * camtest::kTimeScale);
  const qsizetype calls = boards().CallLog().size();
  QThread::msleep(600);
  EXPECT_EQ(boards().CallLog().size(), calls) << "no call after the replacement";
  ASSERT_TRUE(panel->WaitIdle(5000));
  EXPECT_EQ(panel->Capture(), nullptr) << "the panel does nothing more";
  mv::setSleeper(&sim.sleeper);
}

}  // namespace
