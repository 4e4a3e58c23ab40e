/*
 * Drives the history through a small tray of two regions, A and B, with a total of 300. The tests
 * push, change the tray and undo, then compare text descriptions of the tray and the base, and the
 * addresses of image buffers to prove sharing. Further tests cover pushes of an older generation
 * and a Clear that has to wait for the image lock.
 */
#include "shell/edit_hist.h"

#include "shell/client_data.h"
#include "shell/shell_test_support.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

// x goes into both the outline and the colour, so regions at different places differ in image as
// well. The second candidate, "Z", lets the tests see that the candidate list comes back too.
CKRResult Region(const QString& code, int x, int flags = 0) {
  CKRResult r;
  r.m_resultData = CKRResultData(code, 0.5);
  r.m_listCandidate.insert(CKRResultData(code, 0.5));
  r.m_listCandidate.insert(CKRResultData(QStringLiteral("Z"), 0.9));
  r.m_ptArr.m_points = {{x, 0}, {x + 10, 0}, {x + 10, 10}, {x, 10}};
  r.m_nDataType = flags;
  r.m_nStage = RESULT_STAGE_RECOGNIZED;
  r.m_imgRegion = cv::Mat(10, 10, CV_8UC3, cv::Scalar(x, 1, 2));
  return r;
}

// Text rows let a failed comparison print what differs: first the list's stage, amount and
// selection, then one row for each region. Images are left out; the tests compare their data
// pointers instead.
std::vector<std::string> Describe(const CKRResultList& list) {
  std::vector<std::string> out;
  out.push_back("stage " + std::to_string(list.m_nStage) + " amount " + std::to_string(list.m_dAmount) +
                " selected " + std::to_string(list.m_nSelected));
  for (const CKRResult& r : list) {
    std::string row = r.GetItemCode().toStdString() + " type " + std::to_string(r.m_nDataType) + " stage " +
                      std::to_string(r.m_nStage) + " candidates";
    for (const CKRResultData& c : r.m_listCandidate) row += " " + c.m_strItemCode.toStdString();
    row += " points";
    for (const cv::Point& p : r.m_ptArr.m_points) row += " " + std::to_string(p.x) + "," + std::to_string(p.y);
    out.push_back(row);
  }
  return out;
}

// Undo prices the restored tray anew, so the item master has to agree with the amounts set by
// hand: A 100 and B 200 make the 300 that must come back.
class EditHistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The totals below are the trays' at these prices.
    for (const auto& [code, price] : {std::pair{"A", 100.0}, std::pair{"B", 200.0}, std::pair{"C", 150.0}}) {
      CKRItem item;
      item.m_strItemCode = QString::fromLatin1(code);
      item.m_dUnitPrice = price;
      data.m_ItemMaster.push_back(item);
    }
    data.RecalcItemListForSale();
    tray().SetImage(cv::Mat(), cv::Mat(60, 80, CV_8UC3, cv::Scalar(9, 9, 9)));
    tray().push_back(Region("A", 0));
    tray().push_back(Region("B", 20));
    tray().m_nStage = RESULT_STAGE_RECOGNIZED;
    tray().m_dAmount = 300;
  }
  CKRResultList& tray() { return data.GetCurrentResultList(); }
  CEditHistMan& hist() { return data.m_EditHistMan; }
  // Takes the image lock first, as AddHist asks of its callers.
  void Push() {
    std::lock_guard<std::recursive_mutex> lock(tray().m_csImage);
    hist().AddHist(CUpdateHint(KR_HINT_SNAPSHOT));
  }
  // The pens' split of region 1 into two halves.
  void Split() {
    // The new total is A 100, B 200 and C 150, which makes 450. Nothing is pushed here; the test
    // records the change itself with a Push afterwards.
    CKRResult left = Region("B", 20), right = Region("C", 25, DATA_TYPE_CORRECTED);
    left.m_ptArr.m_points = {{20, 0}, {25, 0}, {25, 10}, {20, 10}};
    tray().erase(tray().begin() + 1);
    tray().push_back(left);
    tray().push_back(right);
    tray().m_dAmount = 450;
  }

  shelltest::Terminal terminal;
  CKRClientData data;
};

TEST_F(EditHistTest, TheFirstPushOnlyRecordsTheBase) {
  EXPECT_TRUE(hist().IsEmpty());
  Push();
  EXPECT_FALSE(hist().IsEmpty());
  EXPECT_EQ(hist().GetUndoCount(), 0) << "no step: the undo button stays hidden";
  EXPECT_EQ(Describe(hist().GetBase()), Describe(tray()));
  int activated = 0;
  hist().SetReactivate([&] { ++activated; });
  // The undo list is empty, so this returns before the callback and the count stays 0.
  hist().Undo();
  EXPECT_EQ(activated, 0);
  EXPECT_EQ(tray().size(), 2u);
}

TEST_F(EditHistTest, SplitThenUndoRestoresTheTrayExactlyAndMovesTheStepToRedo) {
  const auto before = Describe(tray());
  const uchar* trayBuffer = tray().m_imgTray.data;
  Push();
  Split();
  // This second push makes the step, which holds the base kept by the first one.
  Push();
  ASSERT_EQ(hist().GetUndoCount(), 1);
  // Makes sure the split changed the description; otherwise the equalities after the undo would
  // prove nothing.
  ASSERT_NE(Describe(tray()), before);
  int activated = 0;
  hist().SetReactivate([&] { ++activated; });
  hist().Undo();
  EXPECT_EQ(Describe(tray()), before);
  EXPECT_EQ(Describe(hist().GetBase()), before);
  EXPECT_EQ(hist().GetUndoCount(), 0);
  EXPECT_EQ(hist().GetRedoCount(), 1);
  EXPECT_EQ(activated, 1);
  EXPECT_EQ(tray().m_imgTray.data, trayBuffer) << "the tray image is shared, never cloned";
  EXPECT_EQ(hist().GetBase().m_imgTray.data, trayBuffer);
}

TEST_F(EditHistTest, ANewStepAfterAnUndoEmptiesTheRedoList) {
  Push();
  Split();
  Push();
  hist().Undo();
  ASSERT_EQ(hist().GetRedoCount(), 1);
  // The undo has put the base back to the first state, so the next push makes one step from there
  // and the undo count is 1 again.
  tray()[0].SetExcluded(true);
  Push();
  EXPECT_EQ(hist().GetRedoCount(), 0);
  EXPECT_EQ(hist().GetUndoCount(), 1);
}

TEST_F(EditHistTest, AThousandStepsAtMostTheOldestGoesFirstAndAllShareOneTrayBuffer) {
  const uchar* trayBuffer = tray().m_imgTray.data;
  tray().m_nSelected = 0;
  Push();
  // Pushes 1001 steps, where step k holds selection k - 1. The last push drops the step that holds
  // 0, leaving those with 1 to 1000.
  for (int k = 1; k <= KR_MAX_EDIT_HIST + 1; ++k) {
    tray().m_nSelected = k;
    Push();
  }
  EXPECT_EQ(hist().GetUndoCount(), KR_MAX_EDIT_HIST);
  // The last five calls find no step and change nothing, so the selection ends at 1.
  for (int k = 0; k < KR_MAX_EDIT_HIST + 5; ++k) hist().Undo();
  EXPECT_EQ(tray().m_nSelected, 1) << "the step back to 0 was the oldest and is gone";
  EXPECT_EQ(hist().GetRedoCount(), KR_MAX_EDIT_HIST);
  EXPECT_EQ(tray().m_imgTray.data, trayBuffer);
  EXPECT_EQ(tray()[0].m_imgRegion.data, hist().GetBase()[0].m_imgRegion.data);
}

TEST_F(EditHistTest, ClearEmptiesEverythingAndDropsPushesOfAnOlderTray) {
  // Read before the work starts, as a worker would do, and used after the Clear as the outdated
  // number.
  const std::uint64_t started = hist().Generation();
  Push();
  Split();
  Push();
  hist().Clear();
  EXPECT_TRUE(hist().IsEmpty());
  EXPECT_EQ(hist().GetUndoCount(), 0);
  EXPECT_TRUE(hist().GetBase().m_imgTray.empty());
  EXPECT_NE(hist().Generation(), started);
  {
    std::lock_guard<std::recursive_mutex> lock(tray().m_csImage);
    EXPECT_FALSE(hist().AddHist(CUpdateHint(KR_HINT_SNAPSHOT), started)) << "a worker of the old tray";
    // The refused push must not become the base either; the next one, with the current number,
    // does.
    EXPECT_TRUE(hist().IsEmpty());
    EXPECT_TRUE(hist().AddHist(CUpdateHint(KR_HINT_SNAPSHOT), hist().Generation()));
  }
  EXPECT_FALSE(hist().IsEmpty());
}

TEST_F(EditHistTest, ClearWaitsForTheImageLock) {
  std::atomic<bool> cleared{false};
  const std::uint64_t before = hist().Generation();
  std::thread clearer;
  {
    // Held while the other thread runs Clear, which needs the same lock. The join stands outside
    // this block, since waiting for the thread with the lock held would never end.
    std::lock_guard<std::recursive_mutex> lock(tray().m_csImage);
    clearer = std::thread([&] {
      hist().Clear();
      cleared = true;
    });
    // Gives the thread time to reach the lock. A slow start cannot make the check below fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(cleared.load()) << "a worker pushing under the image lock is never cut short";
    // Generation reads an atomic and takes no lock, so it may be asked while Clear is waiting.
    EXPECT_EQ(hist().Generation(), before);
  }
  clearer.join();
  EXPECT_TRUE(cleared.load());
  EXPECT_EQ(hist().Generation(), before + 1);
}

TEST_F(EditHistTest, AStepWithoutSnapshotKeepsTheTrayOnUndo) {
  Push();
  Split();
  {
    std::lock_guard<std::recursive_mutex> lock(tray().m_csImage);
    // Kind 0 has the snapshot bit clear: the step counts in the undo list but carries no tray, so
    // Undo only moves it to the redo list.
    hist().AddHist(CUpdateHint(0));
  }
  ASSERT_EQ(hist().GetUndoCount(), 1);
  const auto split = Describe(tray());
  hist().Undo();
  EXPECT_EQ(Describe(tray()), split);
  EXPECT_EQ(hist().GetRedoCount(), 1);
}

}  // namespace
