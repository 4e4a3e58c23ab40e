#include "shell/client_data.h"

#include "engine/learning.h"
#include "engine/learning_minor.h"
#include "engine/learning_nearest.h"
#include "engine/learning_test_support.h"
#include "shell/shell_test_support.h"

#include <QDir>
#include <QFile>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

namespace {

CKRItem Item(const QString& code, int enable = 1) {
  CKRItem item;
  item.m_strItemCode = code;
  item.m_strItemName = QStringLiteral("bread ") + code;
  item.m_nEnableFlag = enable;
  return item;
}

CKRResult Region(const QString& code, bool excluded) {
  CKRResult r;
  r.m_resultData = CKRResultData(code, 1.0);
  if (excluded) r.m_nDataType |= DATA_TYPE_EXCLUDED;
  return r;
}

// A trained model of the settings' learning parameters, written to path.
bool WriteModel(const CKRSettings& settings, int mode, const QString& path) {
  CKRLearningMinor learner;
  learner.m_learnParam = settings.m_learnParam;
  learner.m_nLearnerKind = mode;
  const auto items = mv::test::MakeSyntheticItems(3, settings.m_learnParam.GetFeatureLength(), 7);
  const CKRResultListMap archive = mv::test::MakeSyntheticArchive(items, 12, 11);
  return learner.Train(archive, nullptr) != 0 && learner.Save(path) != 0;
}

class ClientDataTest : public ::testing::Test {
 protected:
  shelltest::Terminal terminal;
  CKRClientData data;
};

TEST_F(ClientDataTest, TraysUpToFiveAndClearBackToOne) {
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(data.AddResultList());
    EXPECT_EQ(data.m_nResultListIndex.load(), i);
    EXPECT_EQ(data.m_nResultListCount.load(), i + 1);
  }
  CKRResultList* first = &data.m_ResultListArr[0];
  EXPECT_FALSE(data.AddResultList());
  EXPECT_EQ(data.m_nResultListCount.load(), 5);
  EXPECT_EQ(&data.m_ResultListArr[0], first);  // lists never move

  // Temporary pictures go with their trays; a picture a user chose stays.
  const QString tmpPicture = CKRUtility::GetTmpDir() + QStringLiteral("/checkout.jpg");
  const QString userPicture = terminal.root + QStringLiteral("/mine.jpg");
  ASSERT_TRUE(shelltest::WriteBytes(tmpPicture, "x"));
  ASSERT_TRUE(shelltest::WriteBytes(userPicture, "x"));
  data.m_ResultListArr[1].m_strImageFile = tmpPicture;
  data.m_ResultListArr[2].m_strImageFile = userPicture;
  data.m_ResultListArr[3].push_back(Region("1", false));
  data.ClearResultList();
  EXPECT_EQ(data.m_nResultListIndex.load(), 0);
  EXPECT_EQ(data.m_nResultListCount.load(), 1);
  EXPECT_FALSE(QFile::exists(tmpPicture));
  EXPECT_TRUE(QFile::exists(userPicture));
  EXPECT_TRUE(data.m_ResultListArr[3].empty());
  EXPECT_TRUE(data.AddResultList());  // the lists already exist
  EXPECT_EQ(data.m_ResultListArr.size(), 5u);
}

TEST_F(ClientDataTest, RecognisedResultsNeedAValidRegionAndAMaster) {
  data.AddResultList();
  data.AddResultList();  // lists 0, 1, 2
  data.m_ResultListArr[0].push_back(Region("1", false));
  data.m_ResultListArr[1].push_back(Region("1", true));
  data.m_ResultListArr[2].push_back(Region("2", true));
  data.m_ResultListArr[2].push_back(Region("3", false));

  // Empty master: nothing counts.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(data.HasRecognizedResult(i));
  {
    auto lock = LockBothItemLists(data);
    data.m_ItemMaster.push_back(Item("1"));
    data.RecalcItemListForSale();
  }
  const struct {
    int index;
    bool expected;
  } cases[] = {{-1, false}, {0, true}, {1, false}, {2, true}, {3, false}, {99, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(data.HasRecognizedResult(c.index), c.expected);
  }
  EXPECT_TRUE(data.IsResultExist());
  std::vector<CKRResultList> snapshot;
  data.GetResultListArr(snapshot);
  ASSERT_EQ(snapshot.size(), 2u);
  EXPECT_EQ(snapshot[1].size(), 2u);
  data.m_nResultListCount.store(1);
  data.GetResultListArr(snapshot);
  EXPECT_EQ(snapshot.size(), 1u);
}

// A feature worker writes a tray's results under its results lock: a
// screen's copy does not wait for it (and copies nothing), while the sale's
// copy waits and takes the results as the worker left them.
TEST_F(ClientDataTest, CopiesOfTheTraysTakeEachTraysResultsLock) {
  {
    auto lock = LockBothItemLists(data);
    data.m_ItemMaster.push_back(Item("1"));
    data.RecalcItemListForSale();
  }
  data.m_ResultListArr[0].push_back(Region("1", false));
  data.AddResultList();
  CKRResultList& worked = data.m_ResultListArr[1];
  worked.push_back(Region("1", false));

  std::mutex held;
  std::condition_variable changed;
  bool locked = false, release = false;
  std::thread worker([&] {
    std::lock_guard<std::recursive_mutex> results(worked.m_csResults);
    {
      std::unique_lock<std::mutex> lock(held);
      locked = true;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
    }
    worked[0].m_arrFeature = {1.0, 2.0};
  });
  {
    std::unique_lock<std::mutex> lock(held);
    changed.wait(lock, [&] { return locked; });
  }
  std::vector<CKRResultList> copies{CKRResultList()};
  EXPECT_FALSE(data.GetResultListArr(copies, 0, false)) << "a screen does not wait for the worker";
  EXPECT_TRUE(copies.empty());
  {
    std::lock_guard<std::mutex> lock(held);
    release = true;
  }
  changed.notify_all();
  EXPECT_TRUE(data.GetResultListArr(copies));
  worker.join();
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[1][0].m_arrFeature, (std::vector<double>{1.0, 2.0})) << "taken once the worker let go";
  EXPECT_TRUE(data.GetResultListArr(copies, 0, false));
  EXPECT_EQ(copies.size(), 2u);
}

TEST_F(ClientDataTest, ItemsOnSaleFollowTheEnableFlag) {
  auto lock = LockBothItemLists(data);
  data.m_ItemMaster.push_back(Item("3"));
  data.m_ItemMaster.push_back(Item("1", 0));
  data.m_ItemMaster.push_back(Item("2"));
  data.m_bItemListForSaleChanged.store(0);
  data.RecalcItemListForSale();
  ASSERT_EQ(data.m_ItemListForSale.size(), 2u);
  EXPECT_EQ(data.m_ItemListForSale[0].m_strItemCode, QStringLiteral("3"));
  EXPECT_EQ(data.m_ItemListForSale[1].m_strItemCode, QStringLiteral("2"));
  EXPECT_EQ(data.m_bItemListForSaleChanged.load(), 1);
  EXPECT_EQ(data.m_ItemMaster.size(), 3u);
  // A tray is sold at the master's prices, the item off sale included.
  ASSERT_EQ(data.SalePrices()->size(), 3u);
  EXPECT_NE(data.SalePrices()->FindItem(QStringLiteral("1")), nullptr);
}

// The gathered sale's total prices each tray as its sale does: a held tray
// at the prices it was recorded with, the others at the master's, a tray
// still being recognised not yet; a price change re-prices the trays' own
// totals but a held one's. A screen does not wait for a worker.
TEST_F(ClientDataTest, TheGatheredTotalPricesEachTrayAsItsSaleDoes) {
  struct OneHeldTray : KRHeldTrays {
    bool IsHeld(const CKRResultList& tray) const override { return tray.m_nTrayId == id; }
    std::shared_ptr<const CKRItemList> RecordedPrices(const CKRResultList& tray) const override {
      return IsHeld(tray) ? recorded : nullptr;
    }
    QString TraysLeaving(const std::vector<const CKRResultList*>&) override { return {}; }
    std::uint64_t id = 0;
    std::shared_ptr<CKRItemList> recorded = std::make_shared<CKRItemList>();
  } held;
  terminal.settings->TAX_TYPE = 2;
  terminal.settings->TAX_RATE = 10;
  const auto setPrices = [&](double a, double b) {
    auto lock = LockBothItemLists(data);
    data.m_ItemMaster.clear();
    for (auto [code, price, enable] : {std::tuple{"A", a, 1}, std::tuple{"B", b, 0}}) {
      data.m_ItemMaster.push_back(Item(QString::fromLatin1(code), enable));
      data.m_ItemMaster.back().m_dUnitPrice = price;
    }
    data.RecalcItemListForSale();
  };
  setPrices(90, 190);
  *held.recorded = *data.SalePrices();
  setPrices(100, 200);
  const std::vector<std::vector<CKRResult>> trays = {
      {Region("A", false), Region("B", false)},
      {Region("A", false), Region("B", false), Region("A", true), Region("gone", false)},
      {Region("A", false)},
  };
  for (size_t i = 0; i < trays.size(); ++i) {
    if (i > 0) ASSERT_TRUE(data.AddResultList());
    CKRResultList& tray = data.m_ResultListArr[i];
    tray.assign(trays[i].begin(), trays[i].end());
    tray.m_nStage = i < 2 ? RESULT_STAGE_RECOGNIZED : RESULT_STAGE_FEATURE;
  }
  held.id = data.m_ResultListArr[0].m_nTrayId;
  data.m_pHeldTrays = &held;

  KRTrayPrice sum;
  ASSERT_TRUE(data.PriceOfTrays(sum));
  EXPECT_EQ(sum, (KRTrayPrice{4, 280.0 + 300.0, 58.0, 1}));  // "gone" sells nothing
  setPrices(150, 200);
  EXPECT_DOUBLE_EQ(data.m_ResultListArr[0].m_dAmount, 280.0) << "held: as recorded";
  EXPECT_DOUBLE_EQ(data.m_ResultListArr[1].m_dAmount, 350.0);
  EXPECT_DOUBLE_EQ(data.m_ResultListArr[2].m_dAmount, 150.0) << "priced while it is recognised";
  ASSERT_TRUE(data.PriceOfTrays(sum));
  EXPECT_EQ(sum.amount, 280.0 + 350.0);

  std::promise<void> locked, release;
  std::thread worker([&] {
    std::lock_guard<std::recursive_mutex> results(data.m_ResultListArr[2].m_csResults);
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  EXPECT_FALSE(data.PriceOfTrays(sum, false));
  EXPECT_EQ(sum, KRTrayPrice{});
  release.set_value();
  worker.join();
  data.m_pHeldTrays = nullptr;
}

// The clerk leaves the checkout with a customer's trays gathered (the
// maintenance menu, whose screens capture into the trays): the trays wait
// aside, pictures and all, and come back as they were, at today's prices;
// a customer who leaves meanwhile takes them along.
TEST_F(ClientDataTest, GatheredTraysWaitAsideUntilTheClerkIsBack) {
  struct HeldNone : KRHeldTrays {
    bool IsHeld(const CKRResultList&) const override { return false; }
    std::shared_ptr<const CKRItemList> RecordedPrices(const CKRResultList&) const override { return nullptr; }
    QString TraysLeaving(const std::vector<const CKRResultList*>& trays) override {
      leaving += static_cast<int>(trays.size());
      return {};
    }
    int leaving = 0;
  } held;
  data.m_pHeldTrays = &held;
  const auto setPrice = [&](double price) {
    auto lock = LockBothItemLists(data);
    data.m_ItemMaster.clear();
    data.m_ItemMaster.push_back(Item(QStringLiteral("A")));
    data.m_ItemMaster.back().m_dUnitPrice = price;
    data.RecalcItemListForSale();
  };
  const auto picture = [&](const QString& name) {
    const QString path = CKRUtility::GetTmpDir() + QLatin1Char('/') + name;
    EXPECT_TRUE(shelltest::WriteBytes(path, "x"));
    return path;
  };
  const auto gather = [&](const QString& first) {
    CKRResultList& tray = data.m_ResultListArr[0];
    tray.assign({Region("A", false), Region("A", false)});
    tray.m_nStage = RESULT_STAGE_RECOGNIZED;
    tray.m_strImageFile = first;
    data.RepriceTray(tray);
    // 次のトレイ: the next tray is current and empty.
    ASSERT_TRUE(data.AddResultList());
  };
  setPrice(100);
  EXPECT_FALSE(data.SetTraysAside()) << "nothing recognised: nothing to keep";

  const QString first = picture(QStringLiteral("first.jpg"));
  gather(first);
  const std::uint64_t firstId = data.m_ResultListArr[0].m_nTrayId;
  ASSERT_TRUE(data.SetTraysAside());
  EXPECT_TRUE(data.HasTraysAside());
  EXPECT_FALSE(data.IsResultExist());
  EXPECT_EQ(data.m_nResultListCount.load(), 1);
  // What the menu does with the trays: a clear, a capture of its own, a
  // change of the prices, and a second visit of the menu.
  data.ClearResultList();
  const QString menuCapture = picture(QStringLiteral("menu.jpg"));
  data.GetCurrentResultList().push_back(Region("A", false));
  data.GetCurrentResultList().m_strImageFile = menuCapture;
  setPrice(120);
  EXPECT_FALSE(data.SetTraysAside()) << "the customer's trays are aside already";
  EXPECT_TRUE(QFile::exists(first));

  ASSERT_TRUE(data.TakeTraysBack());
  EXPECT_FALSE(data.HasTraysAside());
  EXPECT_EQ(data.m_nResultListCount.load(), 2);
  EXPECT_EQ(data.m_nResultListIndex.load(), 1);
  EXPECT_FALSE(QFile::exists(menuCapture)) << "the menu's capture is no tray of the customer";
  const CKRResultList& back = data.m_ResultListArr[0];
  EXPECT_EQ(back.m_nTrayId, firstId);
  EXPECT_EQ(back.size(), 2u);
  EXPECT_EQ(back.m_strImageFile, first);
  EXPECT_DOUBLE_EQ(back.m_dAmount, 240.0);
  EXPECT_TRUE(data.GetCurrentResultList().empty());
  EXPECT_FALSE(data.TakeTraysBack());
  // The tray taken next is sold with the one that waited.
  data.GetCurrentResultList().push_back(Region("A", false));
  std::vector<CKRResultList> sale;
  ASSERT_TRUE(data.GetResultListArr(sale));
  ASSERT_EQ(sale.size(), 2u);
  EXPECT_EQ(sale[0].m_nTrayId, firstId);
  KRTrayPrice sum;
  ASSERT_TRUE(data.PriceOfTrays(sum));
  EXPECT_EQ(sum.count, 2);

  // The customer leaves (取消, the POS's cancel or its next customer) while
  // the trays wait: they leave with the customer.
  data.ClearResultList();
  const QString second = picture(QStringLiteral("second.jpg"));
  gather(second);
  ASSERT_TRUE(data.SetTraysAside());
  held.leaving = 0;
  data.DropTrays();
  EXPECT_EQ(held.leaving, 1);
  EXPECT_FALSE(QFile::exists(second));
  EXPECT_FALSE(data.TakeTraysBack());
  EXPECT_FALSE(data.IsResultExist());
  data.m_pHeldTrays = nullptr;
}

TEST_F(ClientDataTest, LearnersByModeAndReplacedOnesLiveOnForTheirHolders) {
  const std::shared_ptr<CKRLearning> minor = data.Learning(0);
  ASSERT_NE(minor, nullptr);
  EXPECT_NE(dynamic_cast<CKRLearningMinor*>(minor.get()), nullptr);
  EXPECT_EQ(data.Learning(0), minor);  // same mode: the same learner
  EXPECT_EQ(minor->m_learnParam, terminal.settings->m_learnParam);

  const std::shared_ptr<CKRLearning> nearest = data.Learning(3);
  EXPECT_NE(nearest, minor);
  EXPECT_NE(dynamic_cast<CKRLearningNearestNeighbor*>(nearest.get()), nullptr);
  EXPECT_EQ(nearest->m_nLearnerKind, 3);
  EXPECT_EQ(minor.use_count(), 1);  // only this test holds the replaced one now

  const std::shared_ptr<CKRLearning> sub = data.LearningSub2(1);
  EXPECT_EQ(sub->m_nRole, KR_LEARNER_ROLE_SUB_2);
  EXPECT_EQ(data.GetLearner(2), sub);
  EXPECT_EQ(data.GetLearner(1), nullptr);
  EXPECT_EQ(data.GetLearner(5), nullptr);

  // A worker holding the main learner keeps it across an install.
  std::shared_ptr<CKRLearning> held = data.GetLearner(0);
  std::thread worker([&] { data.InstallLearner(0, CKRClientData::CreateLearning(3, 0)); });
  worker.join();
  EXPECT_NE(data.GetLearner(0), held);
  EXPECT_EQ(held->m_nLearnerKind, 3);
}

TEST_F(ClientDataTest, LoadingLearningResults) {
  const int mode = terminal.settings->m_learnParam.LEARNING_RECOGNIZE_MODE;
  const QString mainFile = CKRUtility::GetLearningResultFile(mode);
  const QString subFile = CKRUtility::GetLearningResultSubFile(mode);

  // No file: an empty learner, TRUE and the initial name.
  EXPECT_TRUE(data.LoadLearning(mode));
  EXPECT_EQ(data.m_strLearningResultName, QStringLiteral("LearningResult_Init"));
  EXPECT_EQ(data.GetLearner(0)->GetItemCount(), 0);

  // A good file.
  ASSERT_TRUE(WriteModel(*terminal.settings, mode, mainFile));
  EXPECT_TRUE(data.LoadLearning(mode));
  EXPECT_EQ(data.GetLearner(0)->GetItemCount(), 3);
  EXPECT_EQ(data.m_strLearningResultName, QFileInfo(mainFile).fileName());

  // A sub file that is missing leaves the name; one that loads sets it.
  EXPECT_TRUE(data.LoadLearningSub1(mode));
  EXPECT_EQ(data.m_strLearningResultName, QFileInfo(mainFile).fileName());
  ASSERT_TRUE(QFile::copy(mainFile, subFile));
  EXPECT_TRUE(data.LoadLearningSub1(mode));
  EXPECT_EQ(data.m_strLearningResultName, QFileInfo(subFile).fileName());
  EXPECT_EQ(data.GetLearner(1)->GetItemCount(), 3);

  // A damaged file: FALSE, logged, and an empty learner, never half a model.
  const QByteArray whole = shelltest::ReadBytes(mainFile);
  ASSERT_TRUE(shelltest::WriteBytes(mainFile, whole.left(whole.size() / 2)));
  const std::shared_ptr<CKRLearning> before = data.GetLearner(0);
  EXPECT_FALSE(data.LoadLearning(mode));
  EXPECT_NE(data.GetLearner(0), before);
  EXPECT_EQ(data.GetLearner(0)->GetItemCount(), 0);
  EXPECT_EQ(before->GetItemCount(), 3);
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("CKRClientData::LoadLearning")));
}

TEST_F(ClientDataTest, SampleArchiveIsLoadedOnFirstRequest) {
  int loads = 0;
  data.SetSampleArchiveLoader([&](CKRResultListMap& archive) {
    ++loads;
    archive[QStringLiteral("1")].push_back(Region("1", false));
    return true;
  });
  EXPECT_FALSE(data.IsSampleArchiveLoaded());
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(data.GetSampleArchive().GetResultCount(), 1);
  EXPECT_EQ(data.GetSampleArchive().GetResultCount(), 1);
  EXPECT_EQ(loads, 1);
  data.ReleaseSampleArchive();
  EXPECT_EQ(data.GetSampleArchive().GetResultCount(), 1);
  EXPECT_EQ(loads, 2);
}

}  // namespace
