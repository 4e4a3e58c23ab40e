// The live region worker on the simulated Basler camera through the capture
// object: regions only, regions with candidates and total, an empty tray, a
// camera that is not open, and an input area that changes between grabs.

#include "learningtools/capture_frame_source.h"

#include "camera/camera_test_support.h"
#include "camera/capture.h"
#include "foundation/cap_param_basler.h"
#include "foundation/settings.h"
#include "learningtools/learningtools_test_support.h"
#include "shell/client_data.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct OnTheSimulatedCamera : ::testing::Test {
  OnTheSimulatedCamera() : settings(0) {
    settings.m_learnParam.INIT_EXCLUDE_SCORE = 0.0;
    lttest::ScaleSplitToHalfSize(settings.m_splitRegionParam);
    worker.m_pClientData = &data;
    worker.m_pSettings = &settings;
    worker.m_pLiveList = &live;
    worker.m_nPriority = THREAD_PRIORITY_NORMAL;
  }
  ~OnTheSimulatedCamera() override { worker.QuitAndWait(); }

  // A Basler capture whose window sees exactly the tray; grabbed once when
  // asked.
  void Open(const cv::Mat& tray, bool init = true) {
    sim.devices.Scene().SetPictures({tray});
    capture = std::make_unique<CKRCapture>(KR_CAMERA_TYPE_BASLER, 0, 0);
    CCapParamBasler* p = capture->BaslerParam();
    p->m_nWidth = tray.cols;
    p->m_nHeight = tray.rows;
    p->m_nOffsetX = 0;
    p->m_nOffsetY = 0;
    p->m_rcInputImage = QRect(0, 0, tray.cols, tray.rows);
    if (init) {
      ASSERT_TRUE(capture->InitCamera());
      ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
    }
    source = std::make_unique<KRCaptureFrameSource>(*capture);
    worker.m_pCapture = source.get();
  }
  // Runs the worker until the live list is one it handed over with at least
  // the stage, then stops it. False when none came.
  bool Pass(int stage) {
    {
      std::lock_guard<std::recursive_mutex> lock(live.m_csDisplay);
      live.Clear();
      live.m_strImageName = "before";
    }
    worker.Start();
    bool handed = false;
    for (int i = 0; i < 3000 && !handed; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::lock_guard<std::recursive_mutex> lock(live.m_csDisplay);
      handed = live.m_strImageName.isEmpty() && live.m_nStage >= stage;
    }
    worker.m_evStop.set();
    EXPECT_EQ(worker.m_evDone.wait(30000), 0);
    return handed;
  }
  void Sell(const CKRLearning& learner) {
    for (const QString& code : learner.m_arrItemCode) {
      CKRItem item;
      item.m_strItemCode = code;
      item.m_dUnitPrice = 150.0;
      data.m_ItemMaster.push_back(item);
    }
    data.RecalcItemListForSale();
  }

  camtest::SimScope sim;
  CKRSettings settings;
  CKRClientData data;
  CKRResultList live;
  std::unique_ptr<CKRCapture> capture;
  std::unique_ptr<KRCaptureFrameSource> source;
  CKRExtractRegionThread worker;
};

TEST_F(OnTheSimulatedCamera, RegionsOnlyOrRecognisedAndPriced) {
  const lttest::SyntheticModel m = lttest::MakeModel(3, 20, 4);
  Sell(*m.learner);
  worker.m_learners.main = m.learner;
  struct Case {
    int type;
    int breads;
    int stage;
  };
  for (const Case& c : {Case{1, 5, RESULT_STAGE_REGION}, Case{2, 5, RESULT_STAGE_RECOGNIZED},
                        Case{3, 0, RESULT_STAGE_RECOGNIZED}}) {
    SCOPED_TRACE(c.type);
    settings.REAL_TIME_RECOG_TYPE = c.type;
    Open(lttest::HalfSizeTray(c.breads, 11));
    ASSERT_TRUE(Pass(c.stage));
    std::lock_guard<std::recursive_mutex> lock(live.m_csDisplay);
    EXPECT_EQ(live.m_nStage, c.stage);
    EXPECT_EQ(live.empty(), c.breads == 0);
    if (c.breads > 0) EXPECT_GE(live.size(), 4u);
    for (const CKRResult& r : live) EXPECT_EQ(r.m_listCandidate.empty(), c.type == 1);
    EXPECT_DOUBLE_EQ(live.m_dAmount, c.type == 1 ? 0.0 : 150.0 * static_cast<double>(live.size()));
  }
}

TEST_F(OnTheSimulatedCamera, ACameraThatIsNotOpenLeavesTheLiveListAlone) {
  settings.REAL_TIME_RECOG_TYPE = 1;
  Open(lttest::HalfSizeTray(3, 12), false);
  ASSERT_FALSE(capture->IsCameraAvailable());
  live.m_strImageName = "before";
  worker.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  worker.m_evStop.set();
  ASSERT_EQ(worker.m_evDone.wait(30000), 0);
  EXPECT_EQ(live.m_strImageName, "before");
}

TEST_F(OnTheSimulatedCamera, ANewInputAreaGivesCopiesOfItsSize) {
  settings.REAL_TIME_RECOG_TYPE = 1;
  Open(lttest::HalfSizeTray(4, 13));
  ASSERT_TRUE(Pass(RESULT_STAGE_REGION));
  EXPECT_EQ(live.m_imgTray.size(), cv::Size(800, 600));
  {
    std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
    capture->m_pCapParam->m_rcInputImage = QRect(100, 50, 600, 500);
  }
  ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
  ASSERT_TRUE(Pass(RESULT_STAGE_REGION));
  EXPECT_EQ(live.m_imgTray.size(), cv::Size(600, 500));
  EXPECT_EQ(worker.m_pInputImage.size(), cv::Size(600, 500));
}

// After the first pass the worker no longer needs the capture lock: a pass
// hands its list over while another thread holds the lock (a grab or a stop
// waiting behind a worker at the lowest priority is what this prevents).
TEST_F(OnTheSimulatedCamera, PassesAfterTheFirstTakeTheFramesWithoutTheCaptureLock) {
  settings.REAL_TIME_RECOG_TYPE = 1;
  Open(lttest::HalfSizeTray(3, 14));
  ASSERT_TRUE(Pass(RESULT_STAGE_REGION));
  ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
  // The holder lets go when the pass is done, or after Pass's own bound,
  // which only a pass waiting for the lock reaches.
  std::atomic<bool> held{false}, passed{false}, boundHit{false};
  std::thread holder([&] {
    CKRCapture::CaptureLock lock = capture->LockCapture();
    held = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!passed && !(boundHit = std::chrono::steady_clock::now() > until)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  while (!held) std::this_thread::yield();
  const bool handed = Pass(RESULT_STAGE_REGION);
  passed = true;
  holder.join();
  EXPECT_TRUE(handed);
  EXPECT_FALSE(boundHit.load()) << "the pass waited for the capture lock";
  std::lock_guard<std::recursive_mutex> lock(live.m_csDisplay);
  EXPECT_GE(live.size(), 2u);
  EXPECT_EQ(live.m_imgTray.size(), cv::Size(800, 600));
}

}  // namespace
