/*
 * Checks the link-wait screen against fake folder watchers and a recording frame, so that restarts
 * and frame calls can be counted without a real POS. The fixture wires the terminal's settings,
 * the frame and both watchers into one application object, which the document then points to. The
 * tests activate the view directly and compare start counts; the last one runs the retry-failure
 * plan without a view and looks at the link folder's files.
 */
#include "checkout/link_wait_view.h"
#include "checkout/main_rules.h"

#include "foundation/kr_messages.h"
#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/seam_doubles.h"
#include "shell/shell_test_support.h"
#include "shell/ui/ui_test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// A terminal with its link folder, the application's link half over fake
// watchers and a recording frame.
class LinkWaitTest : public ::testing::Test {
 protected:
  LinkWaitTest() {
    mv::TestApp();
    mv::UiDispatcher::Install();
    app.m_pSettings = terminal.settings.get();
    frameId = mv::UiDispatcher::Register({});
    app.SetFrame(&frame, frameId);
    app.SetWatchers(&posWatcher, &parentWatcher);
    doc.m_pApp = &app;
  }
  ~LinkWaitTest() override { mv::UiDispatcher::Unregister(frameId); }

  // Declared before doc, which takes the settings pointer while it is constructed; members are
  // destroyed in reverse order, so the settings outlive doc.
  shelltest::Terminal terminal;
  CKRClientDoc doc{terminal.settings.get()};
  CKRClientAppData app;
  mv::RecordingFramePort frame;
  mv::FakeLinkFolderWatcher posWatcher;
  mv::FakeLinkFolderWatcher parentWatcher;
  int frameId = 0;
};

TEST_F(LinkWaitTest, ActivationRestartsOnlyIdleWatchers) {
  terminal.LinkMode();
  terminal.settings->IS_PARENT = 0;
  CKRLinkWaitView view(&doc);
  ASSERT_TRUE(view.Created());
  view.OnSwitchView(true);
  EXPECT_EQ(posWatcher.startCount, 1);
  EXPECT_EQ(parentWatcher.startCount, 1) << "a child terminal watches its parent";
  // The second activation finds both fakes still running, so the counts must stay at 1.
  view.OnSwitchView(true);
  EXPECT_EQ(posWatcher.startCount, 1) << "a running watcher is not restarted";
  EXPECT_EQ(parentWatcher.startCount, 1);
  // Only the POS watcher is made idle, so its count alone is expected to move, from 1 to 2.
  posWatcher.running = false;
  view.OnSwitchView(true);
  EXPECT_EQ(posWatcher.startCount, 2);
}

TEST_F(LinkWaitTest, OutsideLinkModeOnlyAChildWatchesItsParentAndBackDoesNothing) {
  terminal.settings->IS_PARENT = 1;
  CKRLinkWaitView view(&doc);
  view.OnSwitchView(true);
  EXPECT_EQ(posWatcher.startCount, 0);
  EXPECT_EQ(parentWatcher.startCount, 0);
  // Activation may already have called the frame, so the back button is measured against this
  // count and not against zero.
  const int before = frame.calls.size();
  view.OnBnClickBtnBack();
  EXPECT_EQ(frame.calls.size(), before) << "outside link mode the back button does nothing";
  EXPECT_EQ(view.m_mapBaseLayoutPoint[36], std::make_pair(160, 60)) << "no back2 picture: the base size";
}

// A retry that gets no new picture in link state RECOGNIZE answers the POS
// with the camera error and shows the link-wait screen.
TEST_F(LinkWaitTest, RetryFailureInLinkStateRecognizeWritesErrorTxtAndShowsLinkWait) {
  terminal.LinkMode();
  app.m_nLinkState.store(KR_LINK_STATE_RECOGNIZE);
  ASSERT_TRUE(shelltest::WriteBytes(terminal.InLink("start.txt"), "1"));
  // KR_VIEW_MAIN goes in, yet the run must return KR_VIEW_LINK_WAIT.
  const KRRetryFailurePlan plan = KRPlanRetryFailure(true, app.m_nLinkState.load(), false, 0, KR_VIEW_MAIN);
  EXPECT_EQ(KRRunRetryFailure(plan, &app), KR_VIEW_LINK_WAIT);
  QFile error(terminal.InLink("error.txt"));
  ASSERT_TRUE(error.open(QIODevice::ReadOnly));
  EXPECT_EQ(error.readAll(), "1");
  EXPECT_FALSE(QFile::exists(terminal.InLink("start.txt"))) << "the served command is removed";
}

}  // namespace
