// Real pauses: the panels' chains must not hold the user-interface thread.
#include "camera/ui/dlg_gain_setup.h"

#include "camera/ui/camera_ui_test_support.h"

#include <QElapsedTimer>

namespace {

using camuitest::McmPanels;

TEST_F(McmPanels, WithRealPausesNoHandlerHoldsTheUserInterfaceThread) {
  CDlgGainSetup dlg(nullptr);
  open(dlg);
  p()->m_nWaitTime = 20;
  mv::setSleeper(nullptr);
  const int bound = 100 * camtest::kTimeScale;
  for (int id : {1061, 1099, 1108, 1073}) {
    QElapsedTimer timer;
    timer.start();
    click(dlg, id);
    const qint64 held = timer.elapsed();
    EXPECT_LT(held, bound) << id;
    EXPECT_TRUE(dlg.IsBusy()) << id;
    EXPECT_FALSE(dlg.isEnabled()) << id;
    ASSERT_TRUE(dlg.WaitIdle(30000)) << id;
    EXPECT_TRUE(dlg.isEnabled());
  }
  mv::setSleeper(&sim.sleeper);
}

}  // namespace
