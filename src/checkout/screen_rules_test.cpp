/*
 * Feeds hand-built screen states to the two rule functions and checks which control flags come
 * back, without creating a window. Each main-screen block starts from a fresh Checkout() state, so
 * the blocks are independent of one another. The recognition test instead carries one state
 * forward, so its steps depend on their order until the state is reset near the end.
 */
#include "checkout/screen_rules.h"

#include <gtest/gtest.h>

namespace {

// Fields not set here keep the struct's defaults, so a changed default reaches every main-screen
// case.
KRMainScreenState Checkout() {
  KRMainScreenState s;
  s.dataReady = s.cameraReady = s.showCameraButton = true;
  s.showGuidance = true;
  s.pluExportType = 1;
  return s;
}

TEST(ScreenRules, MainScreenTable) {
  {
    SCOPED_TRACE("camera ready, checkout");
    const KRMainScreenVisibility v = KRMainScreenControls(Checkout());
    EXPECT_TRUE(v.recognizeCamera && v.guide);
    EXPECT_FALSE(v.recognizeFile || v.reconnectCamera || v.account1 || v.cancel || v.back || v.learningCamera);
  }
  {
    SCOPED_TRACE("no camera: only reconnect and the guide");
    KRMainScreenState s = Checkout();
    s.cameraReady = false;
    const KRMainScreenVisibility v = KRMainScreenControls(s);
    EXPECT_TRUE(v.reconnectCamera && v.guide);
    EXPECT_FALSE(v.recognizeCamera || v.capture);
    s.showFileButton = true;
    EXPECT_TRUE(KRMainScreenControls(s).recognizeFile) << "files work without a camera";
  }
  {
    SCOPED_TRACE("gathered trays: account by PLU_EXPORT_TYPE bits, cancel");
    KRMainScreenState s = Checkout();
    s.gatherAccount = s.resultExists = true;
    // 3 has both bits set, so both account buttons show; 2 below clears the lowest bit and
    // account1 goes.
    s.pluExportType = 3;
    const KRMainScreenVisibility v = KRMainScreenControls(s);
    EXPECT_TRUE(v.account1 && v.account2 && v.cancel);
    s.pluExportType = 2;
    EXPECT_FALSE(KRMainScreenControls(s).account1);
    // gatherAccount is still set, so this pins that cancel needs a result as well.
    s.resultExists = false;
    EXPECT_FALSE(KRMainScreenControls(s).cancel);
  }
  {
    SCOPED_TRACE("modes and link mode");
    KRMainScreenState s = Checkout();
    s.mode = 1;
    KRMainScreenVisibility v = KRMainScreenControls(s);
    EXPECT_TRUE(v.learningCamera && v.exitLearning && v.captureModeLabel && v.itemImage);
    EXPECT_FALSE(v.recognizeCamera || v.back || v.guide);
    s.mode = 2;
    v = KRMainScreenControls(s);
    EXPECT_TRUE(v.capture && v.back && v.captureModeLabel);
    // Mode 0 without linkMode shows no back button (first block), so linkMode has to bring it
    // here.
    s.mode = 0;
    s.linkMode = true;
    EXPECT_TRUE(KRMainScreenControls(s).back);
  }
  {
    SCOPED_TRACE("data not ready: nothing");
    KRMainScreenState s = Checkout();
    s.dataReady = false;
    // Switched on so that its absence below comes from dataReady, not from a button that was off
    // anyway.
    s.showMaintenanceButton = true;
    const KRMainScreenVisibility v = KRMainScreenControls(s);
    EXPECT_FALSE(v.recognizeCamera || v.reconnectCamera || v.guide || v.maintenance);
  }
}

TEST(ScreenRules, RecognitionScreenButtons) {
  KRRecognizeScreenState s;
  s.resultExists = s.trayResults = true;
  s.pluExportType = 1;
  s.splitCombineMode = 1;
  KRRecognizeScreenButtons b = KRRecognizeScreenControls(s);
  EXPECT_TRUE(b.retry && b.account1 && b.split && b.combine && b.back);
  EXPECT_FALSE(b.account2 || b.undo || b.nextTray || b.cancel || b.learning);

  s.undoSteps = 1;
  EXPECT_TRUE(KRRecognizeScreenControls(s).undo);
  // undoSteps is still 1, so undo must vanish because of the mode, not for lack of steps.
  s.splitCombineMode = 2;
  b = KRRecognizeScreenControls(s);
  EXPECT_FALSE(b.undo || b.split) << "the split-and-combine pen has no buttons";

  s.gatherAccount = true;
  s.trayCount = 4;
  b = KRRecognizeScreenControls(s);
  EXPECT_TRUE(b.nextTray && b.cancel);
  EXPECT_FALSE(b.back);
  s.trayCount = 5;
  EXPECT_FALSE(KRRecognizeScreenControls(s).nextTray) << "five trays at most";

  s.busy = true;
  b = KRRecognizeScreenControls(s);
  EXPECT_FALSE(b.retry || b.account1 || b.cancel || b.undo) << "nothing while the workers run";

  // Drops the trays, results and undo step, leaving only mode and busy set.
  s = KRRecognizeScreenState{};
  s.mode = 1;
  s.busy = true;
  b = KRRecognizeScreenControls(s);
  EXPECT_TRUE(b.itemImage) << "busy does not hide the item picture";
  EXPECT_FALSE(b.exitLearning);
  s.showControls = false;
  EXPECT_FALSE(KRRecognizeScreenControls(s).itemImage);
}

}  // namespace
