// The feature workers: dealing the regions, recognition and pricing of a tray
// by several workers with the after-tray hook called once, the item-learning
// mode, a stop between regions, processor pinning and the real feature
// extraction on a synthetic tray.

#include "learningtools/extract_feature_thread.h"

#include "foundation/extract_region_param.h"
#include "foundation/kr_utility.h"
#include "foundation/split_region_param.h"
#include "foundation/system_services.h"
#include "learningtools/learningtools_test_support.h"
#include "platform/clock.h"
#include "testsupport/synthetic_tray.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Counts the trays it is told of and checks that it is told under the image
// lock, with the tray complete.
class CountingHook : public KRRecognizedTrayHook {
 public:
  void OnTrayRecognized(CKRResultList& list) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++calls_;
    if (list.m_csImage.try_lock()) {
      // Recursive: a try on the owning thread succeeds, so ask another one.
      list.m_csImage.unlock();
      std::atomic<bool> free{false};
      std::thread([&] {
        if (list.m_csImage.try_lock()) {
          free = true;
          list.m_csImage.unlock();
        }
      }).join();
      if (free) ++withoutLock_;
    }
    if (list.m_nStage < RESULT_STAGE_RECOGNIZED) ++early_;
    amounts_.push_back(list.m_dAmount);
    changed_.notify_all();
  }
  // Waits until the hook was called calls times (false after timeoutMs).
  bool WaitFor(int calls, int timeoutMs = 20000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return calls_ >= calls; });
  }
  int Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  int withoutLock() const { return withoutLock_; }
  int early() const { return early_; }
  std::vector<double> amounts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return amounts_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;
  int withoutLock_ = 0;
  int early_ = 0;
  std::vector<double> amounts_;
};

struct PoolFixture : ::testing::Test {
  PoolFixture() { mv::setSleeper(&sleeper); }
  // Normal priority: the tests must not starve on a busy machine.
  static void Normal(KRFeatureWorkerPool& pool) { pool.m_nPriority = THREAD_PRIORITY_NORMAL; }
  ~PoolFixture() override {
    mv::setSleeper(nullptr);
    mv::setCpuAffinity(nullptr);
  }
  KRFeatureTrayJob Job(CKRResultList& list, const lttest::SyntheticModel& m, CountingHook& hook) {
    return lttest::MakeTrayJob(list, m, hook);
  }
  mv::RecordingSleeper sleeper;
};

TEST(FeatureWorkerDealing, RegionsGoRoundTheWorkers) {
  using Lists = std::vector<std::vector<int>>;
  struct Case {
    int regions, setting, cpus;
    Lists expected;
  };
  const Case cases[] = {
      {7, 3, 8, {{0, 3, 6}, {1, 4}, {2, 5}}},
      {3, 0, 8, {{0}, {1}, {2}}},            // 0: one worker per region
      {3, -2, 8, {{0}, {1}, {2}}},           // negative reads as 0
      {8, 8, 4, {{0, 4}, {1, 5}, {2, 6}, {3, 7}}},  // capped by the processors
      {5, 4, 0, {{0, 1, 2, 3, 4}}},          // at least one processor
      {2, 4, 4, {{0}, {1}, {}, {}}},         // more workers than regions
      {0, 0, 4, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KRDealRegions(c.regions, c.setting, c.cpus), c.expected)
        << c.regions << " regions, setting " << c.setting << ", " << c.cpus << " processors";
  }
  // One worker per region stops at 64.
  const Lists many = KRDealRegions(70, 0, 8);
  ASSERT_EQ(many.size(), 64u);
  EXPECT_EQ(many[0], std::vector<int>({0, 64}));
  EXPECT_EQ(many[63], std::vector<int>({63}));
}

TEST_F(PoolFixture, WorkersRecogniseAndPriceTheTrayAndTheLastOneCallsTheHookOnce) {
  const lttest::SyntheticModel m = lttest::MakeModel(6, 30, 3);
  const std::vector<int> truth = {0, 5, 2, 2, 4, 1, 3};
  CKRResultList list;
  lttest::FillTray(list, m, truth, 9);
  // A region at stage 3 keeps its item: it is only priced.
  list[3].m_nStage = RESULT_STAGE_RECOGNIZED;
  list[3].m_resultData = CKRResultData(m.items[5].code, 1.0);
  std::vector<int> expected = truth;
  expected[3] = 5;

  CountingHook hook;
  KRFeatureWorkerPool pool;
  Normal(pool);
  ASSERT_TRUE(pool.Start(Job(list, m, hook), 3));
  ASSERT_TRUE(hook.WaitFor(1));
  ASSERT_TRUE(pool.StopAll());
  EXPECT_EQ(pool.Size(), 3u);
  EXPECT_EQ(pool.Worker(0).m_arrIndex, std::vector<int>({0, 3, 6}));

  EXPECT_EQ(hook.Calls(), 1);
  EXPECT_EQ(hook.withoutLock(), 0);
  EXPECT_EQ(hook.early(), 0);
  EXPECT_EQ(list.m_nStage, RESULT_STAGE_RECOGNIZED);
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].m_nStage, RESULT_STAGE_RECOGNIZED) << i;
    EXPECT_EQ(list[i].GetItemCode(), m.items[static_cast<size_t>(expected[i])].code) << i;
    EXPECT_FALSE(list[i].IsExcluded()) << i;
  }
  EXPECT_TRUE(list[3].m_listCandidate.empty());  // not recognised again
  EXPECT_EQ(list[0].m_listCandidate.size(), m.items.size());
  EXPECT_DOUBLE_EQ(list.m_dAmount, lttest::TotalOf(expected));
  EXPECT_EQ(hook.amounts(), std::vector<double>({lttest::TotalOf(expected)}));
}

TEST_F(PoolFixture, ItemLearningModeGivesEveryRegionTheItemWithoutCandidates) {
  const lttest::SyntheticModel m = lttest::MakeModel(3, 20, 5);
  for (const QString& current : {QStringLiteral("1002"), QString()}) {
    CKRResultList list;
    lttest::FillTray(list, m, {0, 1, 2, 0}, 4);
    CountingHook hook;
    KRFeatureWorkerPool pool;
    Normal(pool);
  Normal(pool);
    KRFeatureTrayJob job = Job(list, m, hook);
    job.captureMode = 1;
    job.currentItemCode = current;
    ASSERT_TRUE(pool.Start(job, 2));
    ASSERT_TRUE(hook.WaitFor(1));
    ASSERT_TRUE(pool.StopAll());
    for (const CKRResult& r : list) {
      EXPECT_TRUE(r.m_listCandidate.empty());
      EXPECT_EQ(r.m_nStage, RESULT_STAGE_RECOGNIZED);
      if (current.isEmpty()) {
        EXPECT_TRUE(r.GetItemCode().isEmpty());
      } else {
        EXPECT_EQ(r.GetItemCode(), current);
        EXPECT_EQ(r.GetDistance(), -1.0);
      }
    }
    EXPECT_DOUBLE_EQ(list.m_dAmount, current.isEmpty() ? 0.0 : 4 * lttest::PriceOf(1));
  }
}

// A learner that sets a stop event when it is asked for its second region.
class StoppingLearner : public CKRLearningMinor {
 public:
  int Recognize(CKRResult& region) override {
    if (++calls == 2 && stop != nullptr) stop->set();
    return CKRLearningMinor::Recognize(region);
  }
  std::atomic<int> calls{0};
  mv::Event* stop = nullptr;
};

TEST_F(PoolFixture, AStopBetweenRegionsLeavesTheRestAndCallsNoHook) {
  lttest::SyntheticModel m = lttest::MakeModel(3, 20, 7);
  auto learner = std::make_shared<StoppingLearner>();
  static_cast<CKRLearningMinor&>(*learner) = static_cast<const CKRLearningMinor&>(*m.learner);
  m.learner = learner;
  CKRResultList list;
  CountingHook hook;
  KRFeatureWorkerPool pool;
  Normal(pool);
  pool.Start(Job(list, m, hook), 1);  // an empty tray: sizes the pool only
  ASSERT_EQ(pool.Size(), 1u);
  learner->stop = &pool.Worker(0).m_evStop;
  lttest::FillTray(list, m, {0, 1, 2, 0, 1}, 8);
  ASSERT_TRUE(pool.Start(Job(list, m, hook), 1));
  ASSERT_EQ(pool.Worker(0).m_evDone.wait(10000), 0);  // the run ended on the stop

  EXPECT_EQ(hook.Calls(), 0);
  EXPECT_EQ(list[0].m_nStage, RESULT_STAGE_RECOGNIZED);
  EXPECT_EQ(list[1].m_nStage, RESULT_STAGE_FEATURE);  // stopped before its stage 3
  for (size_t i = 2; i < list.size(); ++i) EXPECT_EQ(list[i].m_nStage, RESULT_STAGE_FEATURE) << i;
  EXPECT_EQ(list.m_nStage, RESULT_STAGE_FEATURE);
}

TEST_F(PoolFixture, RealFeaturesOfASyntheticTrayOnPinnedWorkers) {
  mv::FakeCpuAffinity cpus({0, 1, 2}, {0, 1, 2});
  mv::setCpuAffinity(&cpus);
  const cv::Mat tray = lttest::HalfSizeTray(5, 21);
  CExtractRegionParam extract;
  extract.Init();
  CSplitRegionParam split;
  split.Init();
  lttest::ScaleSplitToHalfSize(split);
  CLearnParam learn;
  CKRResultList list;
  list.m_pExtractRegionParam = &extract;
  list.m_pSplitRegionParam = &split;
  list.m_pLearnParam = &learn;
  ASSERT_TRUE(list.SetImage(tray, tray));
  ASSERT_TRUE(list.ExtractRegion());
  ASSERT_GE(list.size(), 4u);

  const lttest::SyntheticModel m = lttest::MakeModel(4, 20, 9);
  CountingHook hook;
  KRFeatureWorkerPool pool;
  Normal(pool);
  ASSERT_TRUE(pool.Start(Job(list, m, hook), 8));
  ASSERT_TRUE(hook.WaitFor(1));
  ASSERT_TRUE(pool.StopAll());
  EXPECT_EQ(pool.Size(), 3u);  // capped by the three processors
  for (const CKRResult& r : list) {
    EXPECT_EQ(r.m_arrFeature.size(), static_cast<size_t>(learn.GetFeatureLength()));
    EXPECT_FALSE(r.m_imgRegion.empty());
    EXPECT_EQ(r.m_nStage, RESULT_STAGE_RECOGNIZED);
    EXPECT_FALSE(r.GetItemCode().isEmpty());
  }
  // Worker k asked for processor k, once, from its own thread.
  std::vector<std::vector<int>> sets = cpus.threadSets();
  std::sort(sets.begin(), sets.end());
  EXPECT_EQ(sets, (std::vector<std::vector<int>>{{0}, {1}, {2}}));
}

// Many trays through four workers: the hook runs once per tray, after every
// region reached stage 3, with the tray's right total. MV_STRESS_TRAYS sets
// the number of trays (100 by default).
TEST_F(PoolFixture, EveryTrayOfManyCallsTheHookOnceWithItsTotal) {
  const int trays = qEnvironmentVariableIntValue("MV_STRESS_TRAYS") > 0 ? qEnvironmentVariableIntValue("MV_STRESS_TRAYS")
                                                                        : 100;
  const lttest::SyntheticModel m = lttest::MakeModel(5, 20, 11, 3);
  CountingHook hook;
  KRFeatureWorkerPool pool;
  Normal(pool);
  std::mt19937 rng(5);
  for (int t = 0; t < trays; ++t) {
    std::vector<int> truth(static_cast<size_t>(1 + t % 9));
    for (int& v : truth) v = static_cast<int>(rng() % 5);
    CKRResultList list;
    lttest::FillTray(list, m, truth, static_cast<uint32_t>(t));
    ASSERT_TRUE(pool.Start(Job(list, m, hook), 4));
    ASSERT_TRUE(hook.WaitFor(t + 1)) << "tray " << t;
    ASSERT_TRUE(pool.StopAll());
    ASSERT_EQ(hook.Calls(), t + 1) << "tray " << t;
    ASSERT_EQ(list.m_nStage, RESULT_STAGE_RECOGNIZED);
    ASSERT_DOUBLE_EQ(hook.amounts().back(), lttest::TotalOf(truth)) << "tray " << t;
  }
  EXPECT_EQ(hook.withoutLock(), 0);
  EXPECT_EQ(hook.early(), 0);
}

}  // namespace
