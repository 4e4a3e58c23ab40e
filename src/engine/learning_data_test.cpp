// The training core: which samples are taken (data type, item list, caps,
// outliers, random draws), the statistics of the common model, progress and
// stop; and the 0..32767 generator the random draws use.

#include "engine/crand15.h"
#include "engine/learning_nearest.h"
#include "engine/learning_test_support.h"

#include "model/item.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using mv::test::MakeSample;

// A learner with the common model only; outliers off unless a case turns
// them on.
struct Learner : CKRLearningNearestNeighbor {
  explicit Learner(int errorRate = 0) { m_learnParam.RESULT_ERROR_RATE = errorRate; }
};

std::vector<double> Vector(double value, int length = 111) { return std::vector<double>(static_cast<size_t>(length), value); }

// The recognition numbers of the samples selected for code, in output order.
std::vector<int> Numbers(const CKRResultListMap& out, const QString& code) {
  std::vector<int> numbers;
  auto it = out.find(code);
  if (it == out.end()) return numbers;
  for (const CKRResult& r : it->second) numbers.push_back(r.m_nRecogNumber);
  return numbers;
}

TEST(Rand15, HasTheClassicSequenceAndRange) {
  mv::SeedRand15(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int e : expected) EXPECT_EQ(mv::Rand15(), e);
  mv::CRand15 local(12345);
  bool sawTop = false;
  for (int i = 0; i < 2000000; ++i) {
    const int v = local.next();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, mv::kRand15Max);
    sawTop = sawTop || v == mv::kRand15Max;
  }
  EXPECT_TRUE(sawTop);
}

TEST(MakeLearningData, SelectsByDataType) {
  // Samples 0..6 of one item: master kind bit, negative distance without a
  // kind bit, corrected, high, low, excluded master, system kind only.
  CKRResultListMap archive;
  CKRResultList& list = archive["A"];
  const int words[] = {DATA_TYPE_LEARNING, 0, DATA_TYPE_CORRECTED, DATA_TYPE_HIGH_RELIABILITY,
                       DATA_TYPE_LOW_RELIABILITY, DATA_TYPE_LEARNING | DATA_TYPE_EXCLUDED, DATA_TYPE_SYSTEM};
  for (int i = 0; i < 7; ++i) {
    CKRResult r = MakeSample("A", Vector(i), i);
    r.m_nDataType = words[i];
    r.m_resultData.m_dDistance = i == 1 ? -1.0 : 5.0;
    list.push_back(r);
  }
  struct Case {
    int dataType;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {1, {0, 1}}, {2, {2}}, {4, {3}}, {8, {4}}, {16, {}}, {23, {0, 1, 2, 3}}, {255, {0, 1, 2, 3, 4, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataType);
    Learner learner;
    learner.m_learnParam.LEARNING_DATA_TYPE = c.dataType;
    CKRResultListMap out;
    ASSERT_EQ(learner.MakeLearningData(archive, nullptr, out), 1);
    EXPECT_EQ(Numbers(out, "A"), c.expected);
    EXPECT_EQ(learner.GetItemCount(), c.expected.empty() ? 0 : 1);
  }
}

TEST(MakeLearningData, CapsAndOutliersByRole) {
  // One item with 2000 samples, the last ones far away, so that the removed
  // outliers can be told apart.
  CKRResultListMap archive;
  CKRResultList& list = archive["A"];
  for (int i = 0; i < 2000; ++i) list.push_back(MakeSample("A", Vector(i % 7 + (i >= 1040 && i < 1052 ? 1000 : 0)), i));
  struct Case {
    const char* name;
    int role;
    int errorRate;
    size_t scannedUpTo;  // samples looked at (the taken ones are 0 .. scannedUpTo-1)
    size_t learned;
  };
  const Case cases[] = {
      {"main, defaults", KR_LEARNER_ROLE_MAIN, 5, 1052, 1000},
      {"main, no outliers", KR_LEARNER_ROLE_MAIN, 0, 1000, 1000},
      {"first sub", KR_LEARNER_ROLE_SUB_1, 5, 105, 100},
      {"user group", KR_LEARNER_ROLE_USER_GROUP, 5, 105, 100},
      {"error rate 100: no enlargement, all removed", KR_LEARNER_ROLE_MAIN, 100, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Learner learner(c.errorRate);
    learner.m_nRole = c.role;
    learner.m_learnParam.MAX_SUB_LEARNING_DATA_COUNT = 100;
    learner.m_learnParam.MAX_GROUP_LEARNING_DATA_COUNT = 100;
    CKRResultListMap out;
    ASSERT_EQ(learner.MakeLearningData(archive, nullptr, out), 1);
    const std::vector<int> numbers = Numbers(out, "A");
    ASSERT_EQ(numbers.size(), c.learned);
    if (c.learned == 0) {
      EXPECT_EQ(learner.GetItemCount(), 0);
      continue;
    }
    EXPECT_EQ(learner.m_arrDataCount, std::vector<int>{static_cast<int>(c.learned)});
    for (int n : numbers) EXPECT_LT(static_cast<size_t>(n), c.scannedUpTo);
    // With the defaults the twelve far samples among the first 1052 are
    // among the 52 removed.
    if (c.scannedUpTo == 1052) {
      for (int n : numbers) EXPECT_FALSE(n >= 1040 && n < 1052) << n;
    }
  }
}

TEST(MakeLearningData, OutlierCountAndTieOrder) {
  // 19 samples lose none at 5 %; 20 lose one: the farthest, and of two
  // equally far ones the later taken.
  struct Case {
    int count;
    std::vector<int> farSamples;
    int removed;  // -1: none
  };
  const Case cases[] = {{19, {3}, -1}, {20, {3}, 3}, {20, {5, 11}, 11}};
  for (const Case& c : cases) {
    CKRResultListMap archive;
    for (int i = 0; i < c.count; ++i) {
      std::vector<double> x = Vector(0.0);
      x[0] = i % 3;
      if (std::find(c.farSamples.begin(), c.farSamples.end(), i) != c.farSamples.end()) x[4] = 50.0;
      archive["A"].push_back(MakeSample("A", x, i));
    }
    Learner learner(5);
    CKRResultListMap out;
    ASSERT_EQ(learner.MakeLearningData(archive, nullptr, out), 1);
    std::vector<int> expected;
    for (int i = 0; i < c.count; ++i) {
      if (i != c.removed) expected.push_back(i);
    }
    EXPECT_EQ(Numbers(out, "A"), expected) << c.count;
  }
}

TEST(MakeLearningData, ItemListAndShortSamples) {
  CKRResultListMap archive;
  for (const char* code : {"A", "B", "C"}) {
    for (int i = 0; i < 3; ++i) archive[code].push_back(MakeSample(code, Vector(i), i));
  }
  // A sample of another layout is skipped and counted.
  archive["A"].insert(archive["A"].begin() + 1, MakeSample("A", Vector(9.0, 96), 99));
  CKRItemList items;
  for (auto [code, enabled] : {std::pair{"A", 1}, std::pair{"B", 0}}) {
    CKRItem item;
    item.m_strItemCode = code;
    item.m_nEnableFlag = enabled;
    items.push_back(item);
  }
  Learner learner;
  CKRResultListMap out;
  ASSERT_EQ(learner.MakeLearningData(archive, &items, out), 1);
  EXPECT_EQ(learner.m_arrItemCode, std::vector<QString>{"A"});  // B not a target, C not on the list
  EXPECT_EQ(Numbers(out, "A"), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(learner.GetSkippedSampleCount(), 1);
  // Without the list every item is learned.
  ASSERT_EQ(learner.Train(archive, nullptr), 1);
  EXPECT_EQ(learner.m_arrItemCode, (std::vector<QString>{"A", "B", "C"}));
}

TEST(MakeLearningData, StatisticsArePopulationValuesOfTheActiveDimensions) {
  // Item A: two samples, item B: one sample (deviation 0).
  auto sample = [](const QString& code, double a, double b, int n) {
    std::vector<double> x = Vector(0.0);
    x[0] = a;
    x[50] = b;  // a texton value: active
    x[22] = a;  // co-occurrence: inactive by default
    return MakeSample(code, x, n);
  };
  CKRResultListMap archive;
  archive["A"].push_back(sample("A", 1.0, 10.0, 0));
  archive["A"].push_back(sample("A", 3.0, 20.0, 1));
  archive["B"].push_back(sample("B", 8.0, 30.0, 0));
  Learner learner;
  ASSERT_EQ(learner.Train(archive, nullptr), 1);
  ASSERT_EQ(learner.m_arrFeatureNo.size(), 91u);
  EXPECT_EQ(learner.m_arrFeatureNo[21], 22);
  EXPECT_EQ(learner.m_arrFeatureNo[22], 43);  // dimensions 23..42 are skipped
  EXPECT_EQ(learner.m_arrDataCount, (std::vector<int>{2, 1}));
  EXPECT_EQ(learner.m_nDataCount, 3);
  const int j = 50 - 20;  // column of dimension 51
  EXPECT_DOUBLE_EQ(learner.m_arrFeatureAve[0], 4.0);
  EXPECT_DOUBLE_EQ(learner.m_arrFeatureSdv[0], std::sqrt((9.0 + 1.0 + 16.0) / 3.0));
  EXPECT_DOUBLE_EQ(learner.m_arrFeatureAve[j], 20.0);
  EXPECT_DOUBLE_EQ(learner.m_matFeatureAveEach.at<double>(0, 0), 2.0);
  EXPECT_DOUBLE_EQ(learner.m_matFeatureSdvEach.at<double>(0, 0), 1.0);
  EXPECT_DOUBLE_EQ(learner.m_matFeatureAveEach.at<double>(0, j), 15.0);
  EXPECT_DOUBLE_EQ(learner.m_matFeatureSdvEach.at<double>(0, j), 5.0);
  EXPECT_DOUBLE_EQ(learner.m_matFeatureAveEach.at<double>(1, 0), 8.0);
  EXPECT_DOUBLE_EQ(learner.m_matFeatureSdvEach.at<double>(1, 0), 0.0);
  EXPECT_EQ(learner.m_arrFeatureSdv[1], 0.0);
}

TEST(MakeLearningData, EqualValuesHaveNoDeviation) {
  // 429 samples of two items: dimension 1 holds pi / 4 as a sample row stores
  // it (the circularity of every whole-frame photo), dimension 2 that value
  // and the same value one digit further (rows of two precisions), dimension
  // 3 a real spread of 1e-9 of its size. Summed naively, the first two get a
  // rounding residue of about 1e-16 as deviation, and a value differing in
  // the 14th digit would stand 70 deviations away.
  const double quarterPi = 0.7853981633974;
  CKRResultListMap archive;
  for (int i = 0; i < 429; ++i) {
    std::vector<double> x = Vector(0.0);
    x[1] = quarterPi;
    x[2] = i % 2 == 0 ? quarterPi : 0.78539816339745;
    x[3] = 5329.0 * (1.0 + 1e-9 * (i % 3));
    archive[i < 143 ? "A" : "B"].push_back(MakeSample(i < 143 ? "A" : "B", x, i));
  }
  Learner learner;
  ASSERT_EQ(learner.Train(archive, nullptr), 1);
  EXPECT_EQ(learner.m_arrFeatureAve[1], quarterPi);
  EXPECT_EQ(learner.m_arrFeatureSdv[1], 0.0);
  EXPECT_EQ(learner.m_arrFeatureSdv[2], 0.0);
  EXPECT_GT(learner.m_arrFeatureSdv[3], 0.0);
  for (int u = 0; u < 2; ++u) {
    EXPECT_EQ(learner.m_matFeatureAveEach.at<double>(u, 1), quarterPi);
    EXPECT_EQ(learner.m_matFeatureSdvEach.at<double>(u, 1), 0.0);
    EXPECT_EQ(learner.m_matFeatureSdvEach.at<double>(u, 2), 0.0);
    EXPECT_GT(learner.m_matFeatureSdvEach.at<double>(u, 3), 0.0);
  }
  // A region with the full-precision value scores the plain squared
  // difference there: nothing.
  CKRResult region = MakeSample("A", Vector(0.0));
  region.m_arrFeature[1] = 0.78539816339744831;
  region.m_arrFeature[2] = 0.78539816339744831;
  region.m_arrFeature[3] = 5329.0 * (1.0 + 1e-9);  // the items' mean
  ASSERT_EQ(learner.Recognize(region), 1);
  for (const CKRResultData& c : region.m_listCandidate) EXPECT_LT(c.m_dDistance, 1.0) << c.m_strItemCode.toStdString();
}

TEST(MakeLearningData, RandomSamplingDrawsWithTheRedrawRule) {
  CKRResultListMap archive;
  for (int i = 0; i < 3; ++i) archive["A"].push_back(MakeSample("A", Vector(i), i));
  Learner learner;
  learner.m_learnParam.RANDOM_SAMPLING = 1;
  learner.m_learnParam.MAX_LEARNING_DATA_COUNT = 2000;
  mv::SeedRand15(4711);
  CKRResultListMap out;
  ASSERT_EQ(learner.MakeLearningData(archive, nullptr, out), 1);

  mv::CRand15 replay(4711);
  std::vector<int> expected;
  bool redrawn = false;
  for (int i = 0; i < 2000; ++i) {
    int t;
    do {
      const int g = replay.next();
      t = static_cast<int>(3 * g / 32767.0);
      redrawn = redrawn || t == 3;
    } while (t >= 3);
    expected.push_back(t);
  }
  EXPECT_EQ(Numbers(out, "A"), expected);
  EXPECT_EQ(learner.m_arrDataCount, std::vector<int>{2000});
  EXPECT_EQ(std::set<int>(expected.begin(), expected.end()).size(), 3u);
  (void)redrawn;

  // A limit of 0 still draws one sample.
  learner.m_learnParam.MAX_LEARNING_DATA_COUNT = 0;
  ASSERT_EQ(learner.Train(archive, nullptr), 1);
  EXPECT_EQ(learner.m_arrDataCount, std::vector<int>{1});
}

TEST(MakeLearningData, ProgressAndStop) {
  const auto items = mv::test::MakeSyntheticItems(4, 111, 3);
  const CKRResultListMap archive = mv::test::MakeSyntheticArchive(items, 10, 5);

  // A full run moves the bar from its position over half the span, each
  // position sent once and rising.
  {
    Learner learner;
    mv::RecordingProgress bar(0, 300, 100);
    learner.m_pProgress = &bar;
    learner.m_nProgressSpan = 100;
    ASSERT_EQ(learner.Train(archive, nullptr), 1);
    const std::vector<int> positions = bar.positions();
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back(), 150);
    for (size_t i = 1; i < positions.size(); ++i) EXPECT_LT(positions[i - 1], positions[i]);
    EXPECT_EQ(learner.m_dwWaitResult, mv::kWaitTimeout);
  }
  // Span 0: up to the bar's upper limit.
  {
    Learner learner;
    mv::RecordingProgress bar(0, 300, 100);
    learner.m_pProgress = &bar;
    ASSERT_EQ(learner.Train(archive, nullptr), 1);
    EXPECT_EQ(bar.positions().back(), 200);
  }
  // A stop set before the call ends the training at the first checkpoint.
  {
    Learner learner;
    mv::CountingStopSet stop(1);
    mv::RecordingProgress bar(0, 100, 0);
    learner.m_pStopEvents = &stop;
    learner.m_pProgress = &bar;
    learner.m_nProgressSpan = 100;
    EXPECT_EQ(learner.Train(archive, nullptr), 0);
    EXPECT_EQ(stop.polls(), 1);
    EXPECT_EQ(learner.m_dwWaitResult, 0);
    EXPECT_EQ(bar.positions().back(), 10);
  }
  // A stop at each later checkpoint also ends it with 0.
  for (int at = 2; at <= 5; ++at) {
    Learner learner;
    mv::CountingStopSet stop(at);
    learner.m_pStopEvents = &stop;
    EXPECT_EQ(learner.Train(archive, nullptr), 0) << at;
    EXPECT_EQ(stop.polls(), at);
  }
  // An unusable bar is never moved.
  {
    Learner learner;
    mv::RecordingProgress bar(0, 100, 0, false);
    learner.m_pProgress = &bar;
    ASSERT_EQ(learner.Train(archive, nullptr), 1);
    EXPECT_TRUE(bar.positions().empty());
  }
}

}  // namespace
