// The live region worker on a scripted frame source: regions only, regions
// with candidates and total, an empty tray, no camera, a stop in the middle
// of a pass, and frames that change their size.

#include "learningtools/extract_region_thread.h"

#include "foundation/settings.h"
#include "learningtools/learningtools_test_support.h"
#include "shell/client_data.h"
#include "testsupport/synthetic_tray.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// Frames from a script: the frame of pass n is frames[min(n, last)].
class ScriptedFrames : public KRFrameSource {
 public:
  bool IsCameraAvailable() override { return available; }
  bool CopyFrames(cv::Mat& input, cv::Mat& normalized) override {
    std::lock_guard<std::mutex> lock(mutex);
    const size_t n = std::min(copies.load(), frames.size() - 1);
    ++copies;
    if (frames.empty() || frames[n].empty()) return false;
    frames[n].copyTo(input);
    frames[n].copyTo(normalized);
    return true;
  }
  std::atomic<bool> available{true};
  std::atomic<size_t> copies{0};
  std::vector<cv::Mat> frames;
  std::mutex mutex;
};

cv::Mat Tray(int breads, uint64_t seed, int width = 800, int height = 600) {
  return lttest::HalfSizeTray(breads, seed, width, height);
}

// Waits until pred holds, at most ms.
bool WaitUntil(const std::function<bool()>& pred, int ms = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct RegionWorker : ::testing::Test {
  RegionWorker() : settings(0) {
    settings.m_learnParam.INIT_EXCLUDE_SCORE = 0.0;
    lttest::ScaleSplitToHalfSize(settings.m_splitRegionParam);
    worker.m_pCapture = &source;
    worker.m_pClientData = &data;
    worker.m_pSettings = &settings;
    worker.m_pLiveList = &live;
    live.m_strImageName = "before";
    worker.m_nPriority = THREAD_PRIORITY_NORMAL;  // not starved on a busy machine
  }
  ~RegionWorker() override { worker.QuitAndWait(); }
  // Runs until pass `passes` has begun (so the earlier ones are handed over),
  // then stops the worker and waits for it.
  void RunPasses(size_t passes) {
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntil([&] { return source.copies.load() > passes; }));
    StopWorker();
  }
  void StopWorker() {
    worker.m_evStop.set();
    ASSERT_EQ(worker.m_evDone.wait(30000), 0);
  }
  // Items on sale and the master: the learner's items, one price for all.
  void Sell(const CKRLearning& learner) {
    for (const QString& code : learner.m_arrItemCode) {
      CKRItem item;
      item.m_strItemCode = code;
      item.m_dUnitPrice = 150.0;
      data.m_ItemMaster.push_back(item);
    }
    data.RecalcItemListForSale();
  }
  CKRSettings settings;
  CKRClientData data;
  ScriptedFrames source;
  CKRResultList live;
  CKRExtractRegionThread worker;
};

TEST_F(RegionWorker, RegionsOnlyReachStageOne) {
  source.frames = {Tray(5, 3)};
  settings.REAL_TIME_RECOG_TYPE = 1;
  RunPasses(1);
  std::lock_guard<std::recursive_mutex> lock(live.m_csDisplay);
  EXPECT_EQ(live.m_strImageName, "");  // replaced by the worker's list
  EXPECT_EQ(live.m_nStage, RESULT_STAGE_REGION);
  EXPECT_GE(live.size(), 4u);
  for (const CKRResult& r : live) {
    EXPECT_TRUE(r.m_listCandidate.empty());
    EXPECT_TRUE(r.m_arrFeature.empty());
  }
  EXPECT_EQ(live.m_dAmount, 0.0);
}

TEST_F(RegionWorker, WithCandidatesEveryRegionIsRecognisedAndPriced) {
  for (int breads : {5, 0}) {
    SCOPED_TRACE(breads);
    const lttest::SyntheticModel m = lttest::MakeModel(3, 20, 4);
    Sell(*m.learner);
    worker.m_learners.main = m.learner;
    source.copies = 0;
    source.frames = {Tray(breads, 5)};
    settings.REAL_TIME_RECOG_TYPE = 2;
    RunPasses(1);
    std::lock_guard<std::recursive_mutex> lock(live.m_csDisplay);
    EXPECT_EQ(live.m_nStage, RESULT_STAGE_RECOGNIZED);
    EXPECT_EQ(live.size() == 0, breads == 0);
    for (const CKRResult& r : live) {
      EXPECT_EQ(r.m_nStage, RESULT_STAGE_RECOGNIZED);
      EXPECT_EQ(r.m_listCandidate.size(), 3u);
      EXPECT_FALSE(r.IsExcluded());
    }
    EXPECT_DOUBLE_EQ(live.m_dAmount, 150.0 * static_cast<double>(live.size()));
  }
}

TEST_F(RegionWorker, WithoutACameraThePassEndsAndTheLiveListStays) {
  source.frames = {Tray(3, 6)};
  source.available = false;
  ASSERT_TRUE(worker.Start());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  StopWorker();
  EXPECT_EQ(source.copies.load(), 0u);
  EXPECT_EQ(live.m_strImageName, "before");

  // A camera without a frame yet: the same.
  source.available = true;
  source.frames = {cv::Mat()};
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(WaitUntil([&] { return source.copies.load() > 2; }));
  StopWorker();
  EXPECT_EQ(live.m_strImageName, "before");
}

// Stops the worker at the fifth region of the second pass.
class StopInPass : public CKRLearningMinor {
 public:
  int Recognize(CKRResult& region) override {
    if (source->copies.load() == 2 && ++inPass == 5) worker->m_evStop.set();
    return CKRLearningMinor::Recognize(region);
  }
  ScriptedFrames* source = nullptr;
  CKRCalcThread* worker = nullptr;
  int inPass = 0;
};

TEST_F(RegionWorker, AStopInTheMiddleOfAPassKeepsThePreviousList) {
  const lttest::SyntheticModel m = lttest::MakeModel(3, 20, 6);
  auto learner = std::make_shared<StopInPass>();
  static_cast<CKRLearningMinor&>(*learner) = static_cast<const CKRLearningMinor&>(*m.learner);
  learner->source = &source;
  learner->worker = &worker;
  Sell(*m.learner);
  worker.m_learners.main = learner;
  const cv::Mat first = Tray(8, 7), second = Tray(8, 8);
  source.frames = {first, second};
  settings.REAL_TIME_RECOG_TYPE = 3;
  ASSERT_TRUE(worker.Start());
  ASSERT_EQ(worker.m_evDone.wait(60000), 0);  // stopped by the learner

  EXPECT_EQ(learner->inPass, 5);  // no region after the stop
  std::lock_guard<std::recursive_mutex> lock(live.m_csDisplay);
  ASSERT_EQ(live.m_imgTray.size(), first.size());
  EXPECT_EQ(cv::norm(live.m_imgTray, first, cv::NORM_INF), 0.0);  // the first pass's list
  EXPECT_EQ(live.m_nStage, RESULT_STAGE_RECOGNIZED);
}

TEST_F(RegionWorker, FramesThatChangeTheirSizeAreCopiedAtTheirSize) {
  source.frames = {Tray(3, 9, 800, 600), Tray(3, 9, 480, 640), Tray(3, 9, 1000, 700)};
  settings.REAL_TIME_RECOG_TYPE = 1;
  RunPasses(3);
  std::lock_guard<std::recursive_mutex> lock(live.m_csDisplay);
  EXPECT_EQ(live.m_imgTray.size(), cv::Size(1000, 700));
  EXPECT_EQ(worker.m_pInputImage.size(), cv::Size(1000, 700));
  EXPECT_EQ(worker.m_pNormalizedImage.size(), cv::Size(1000, 700));
  EXPECT_GE(live.size(), 2u);
}

}  // namespace
