#include "checkout/tray_undo_hook.h"

#include "learningtools/learningtools_test_support.h"
#include "shell/client_data.h"
#include "shell/shell_test_support.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace {

// A terminal (its pauses return at once), the document's data and a model
// of five synthetic items.
struct TrayUndo : ::testing::Test {
  shelltest::Terminal terminal;
  lttest::SyntheticModel model = lttest::MakeModel(5, 20, 11, 3);
  CKRClientData data;
};

// Four workers over many trays (MV_STRESS_TRAYS, 1000 by default), every
// region at stage 2 already: each tray gets exactly one push, so the history
// of a tray holds its base and no step.
TEST_F(TrayUndo, FourWorkersPushOneStepPerTray) {
  const int env = qEnvironmentVariableIntValue("MV_STRESS_TRAYS");
  const int trays = env > 0 ? env : 1000;
  KRFeatureWorkerPool pool;
  pool.m_nPriority = THREAD_PRIORITY_NORMAL;
  std::mt19937 rng(3);
  CKRResultList& list = data.GetCurrentResultList();
  for (int t = 0; t < trays; ++t) {
    data.m_EditHistMan.Clear();
    std::vector<int> truth(static_cast<size_t>(1 + t % 9));
    for (int& v : truth) v = static_cast<int>(rng() % 5);
    {
      std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
      list.Clear();
      lttest::FillTray(list, model, truth, static_cast<uint32_t>(t));
    }
    std::atomic<int> followUps{0};
    KRTrayUndoHook hook(data.m_EditHistMan, [&](CKRResultList&) { ++followUps; });
    ASSERT_TRUE(pool.Start(lttest::MakeTrayJob(list, model, hook), 4));
    for (int wait = 0; followUps.load() == 0 && wait < 20000; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(pool.StopAll());
    ASSERT_EQ(followUps.load(), 1) << "tray " << t;
    ASSERT_FALSE(data.m_EditHistMan.IsEmpty()) << "tray " << t;
    ASSERT_EQ(data.m_EditHistMan.GetUndoCount(), 0) << "tray " << t << ": a second push made a step";
    ASSERT_EQ(data.m_EditHistMan.GetBase().size(), truth.size());
  }
}

TEST_F(TrayUndo, AWorkerOfAnEarlierTrayTouchesNeitherHistoryNorScreen) {
  int followUps = 0;
  KRTrayUndoHook stale(data.m_EditHistMan, [&](CKRResultList&) { ++followUps; });
  data.m_EditHistMan.Clear();  // back, cancel or the next tray
  CKRResultList& list = data.GetCurrentResultList();
  std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
  list.push_back(CKRResult());
  list.m_nStage = RESULT_STAGE_RECOGNIZED;
  stale.OnTrayRecognized(list);
  EXPECT_TRUE(data.m_EditHistMan.IsEmpty());
  EXPECT_EQ(followUps, 0);
  KRTrayUndoHook current(data.m_EditHistMan, [&](CKRResultList&) { ++followUps; });
  current.OnTrayRecognized(list);
  EXPECT_FALSE(data.m_EditHistMan.IsEmpty());
  EXPECT_EQ(followUps, 1);
}

}  // namespace
