/*
 * Runs the learning-result operations on small lists built in memory and checks flags, order,
 * counts and sync state. The samples start with a non-zero synced mark and update time, so a test
 * can tell an edit that clears them from one that leaves them alone. Recognition numbers serve as
 * identities that survive moves and deletes. The selection tests use random features where only
 * the counts matter and hand-set ones where a particular sample must go.
 */
#include "learningtools/learning_result_ops.h"

#include "foundation/learn_param.h"
#include "model/item.h"
#include "model/result_list_map.h"

#include <gtest/gtest.h>

#include <random>

namespace {

CKRResult sample(int dataType, int id = 0) {
  CKRResult r;
  r.m_nDataType = dataType;
  r.m_nRecogNumber = id;
  r.m_nSynced = 1;
  r.m_tUpdate = 1000;
  return r;
}

// The first range crosses a year end. The reversed one still lists its start month.
TEST(LearningResultOps, MonthsAndBounds) {
  EXPECT_EQ(KRMonthList("202411", "202502"), (QStringList{"202411", "202412", "202501", "202502"}));
  EXPECT_EQ(KRMonthList("202503", "202501"), QStringList{"202503"});
  EXPECT_EQ(KRMonthList("202412", "202412"), QStringList{"202412"});
  QDate from, to;
  ASSERT_TRUE(KRMonthRangeBounds("202406", "202406", from, to));
  EXPECT_EQ(from, QDate(2024, 6, 1));
  EXPECT_EQ(to, QDate(2024, 7, 1));
  ASSERT_TRUE(KRMonthRangeBounds("202410", "202412", from, to));
  EXPECT_EQ(to, QDate(2025, 1, 1));
  // The refusals cover a year just below 1900, a month above 12 and a text of the wrong length.
  EXPECT_FALSE(KRMonthRangeBounds("189912", "202412", from, to));
  EXPECT_FALSE(KRMonthRangeBounds("202413", "202412", from, to));
  EXPECT_FALSE(KRMonthRangeBounds("", "202412", from, to));
  EXPECT_EQ(KRMonthRangeText("202404", "202406"), "2024/04 ～ 2024/06");
}

TEST(LearningResultOps, FlagCommands) {
  // Traced: 0x111 & 0x303 is 0x101, and | 0x20 gives 0x121. The undo commands only mask: 0x231 &
  // 0x313 is 0x211, 0x231 & 0x323 is 0x221.
  EXPECT_EQ(KRFlagInclude(0x111), 0x121);
  EXPECT_EQ(KRFlagExclude(0x220), 0x230);
  EXPECT_EQ(KRFlagIncludeRev(0x231), 0x211);
  EXPECT_EQ(KRFlagExcludeRev(0x231), 0x221);
  for (int w : {0, 0x1F, 0x333, 0xFFF}) EXPECT_EQ(KRFlagMove(w), (w & 0x313) | 0x20);

  CKRResultList list;
  for (int i = 0; i < 3; ++i) list.push_back(sample(0x10 | i, i));
  // The data types are 0x10, 0x11 and 0x12. Row 7 lies outside the list and is left out of the
  // answer, which comes back sorted although the rows were not.
  const auto changed = KRApplySampleFlags(list, {2, 0, 7}, KRSampleFlagCommand::ExcludeRev);
  EXPECT_EQ(changed, (std::vector<int>{0, 2}));
  EXPECT_EQ(list[0].m_nDataType, 0x00);
  EXPECT_EQ(list[0].m_tUpdate, 1000);  // 除外解除 keeps the update time
  EXPECT_EQ(list[0].m_nSynced, 0);
  EXPECT_EQ(list[1].m_nDataType, 0x11);  // not selected
  KRApplySampleFlags(list, {1}, KRSampleFlagCommand::Include);
  // 0x11 & 0x303 leaves 0x01, and | 0x20 makes it 0x21: Include also removes the exclusion bit.
  EXPECT_EQ(list[1].m_nDataType, 0x21);
  EXPECT_EQ(list[1].m_tUpdate, 0);
}

TEST(LearningResultOps, MovesAndDeletes) {
  CKRResultListMap map;
  for (int i = 0; i < 7; ++i) map["A"].push_back(sample(0x111, i));
  map["B"].push_back(sample(0, 100));
  // Rows 2 and 5, selected in any order, move exactly.
  EXPECT_TRUE(KRMoveSamples(map, "A", {5, 2}, "C"));
  ASSERT_EQ(map["C"].size(), 2u);
  // Row 5 was moved first, so it leads the new list.
  EXPECT_EQ(map["C"][0].m_nRecogNumber, 5);
  EXPECT_EQ(map["C"][1].m_nRecogNumber, 2);
  EXPECT_EQ(map["C"][0].GetItemCode(), "C");
  EXPECT_EQ(map["C"][0].m_nDataType, 0x131);
  EXPECT_EQ(map["A"].size(), 5u);
  std::vector<int> left;
  for (const auto& r : map["A"]) left.push_back(r.m_nRecogNumber);
  EXPECT_EQ(left, (std::vector<int>{0, 1, 3, 4, 6}));
  EXPECT_FALSE(KRMoveSamples(map, "A", {0}, "B"));  // B was listed already
  EXPECT_EQ(map["B"].size(), 2u);

  EXPECT_FALSE(KRMoveAllSamples(map, "A", "B"));
  EXPECT_TRUE(map["A"].empty());
  EXPECT_EQ(map.count("A"), 1u);  // the item stays, without samples

  CKRResultList list;
  for (int i = 0; i < 5; ++i) list.push_back(sample(0, i));
  // The smallest removed index is 3 but only three samples remain, so the answer drops to 2.
  EXPECT_EQ(KRDeleteSamples(list, {3, 4}), 2);  // the new last row
  EXPECT_EQ(list.size(), 3u);
  // Index 0 is still valid after the delete, so it is returned as it is.
  EXPECT_EQ(KRDeleteSamples(list, {0}), 0);
  EXPECT_EQ(list.front().m_nRecogNumber, 1);
  EXPECT_EQ(KRDeleteSamples(list, {0, 1}), -1);
  EXPECT_TRUE(list.empty());
}

TEST(LearningResultOps, Reset) {
  CKRResultListMap map;
  map["A"].push_back(sample(0x131));
  map["A"].push_back(sample(0x101));
  map["B"].push_back(sample(0x10));
  // Only 0x131 and 0x10 carry the exclusion bit. The sample with 0x101 is passed over and keeps
  // its update time of 1000.
  EXPECT_EQ(KRResetExclusions(map), 2);
  EXPECT_EQ(map["A"][0].m_nDataType, 0x121);
  EXPECT_EQ(map["A"][0].m_tUpdate, 0);
  EXPECT_EQ(map["A"][1].m_tUpdate, 1000);
  EXPECT_EQ(KRResetExclusions(map), 0);
}

// An archive item of n matching samples with random features.
CKRResultList randomSamples(int n, int dim, unsigned seed, int dataType = 1) {
  // A fixed seed repeats the features from run to run; the counts checked below do not depend on
  // their values.
  std::mt19937 rng(seed);
  std::normal_distribution<double> d(0.0, 1.0);
  CKRResultList list;
  for (int i = 0; i < n; ++i) {
    CKRResult r = sample(dataType, i);
    r.m_arrFeature.resize(dim);
    for (double& v : r.m_arrFeature) v = d(rng);
    list.push_back(r);
  }
  return list;
}

// With enable 0 the codes are in the master but not selected from, which is a different case from
// a code that is missing there.
CKRItemList itemsOf(std::initializer_list<const char*> codes, int enable = 1) {
  CKRItemList items;
  for (const char* c : codes) {
    CKRItem item;
    item.m_strItemCode = c;
    item.m_nEnableFlag = enable;
    items.push_back(item);
  }
  return items;
}

int countExcluded(const CKRResultList& list) {
  int n = 0;
  for (const auto& r : list) n += r.IsExcluded();
  return n;
}

TEST(LearningResultOps, AutoSelection) {
  // 1000 * 100 / 95 is 1052 in integers. Rates 0 and 100 fall outside the corrected range and keep
  // 1000, and a cap of 0 falls back to 1000.
  EXPECT_EQ(KRAutoSelectCap(1000, 5), 1052);
  EXPECT_EQ(KRAutoSelectCap(1000, 0), 1000);
  EXPECT_EQ(KRAutoSelectCap(1000, 100), 1000);
  EXPECT_EQ(KRAutoSelectCap(0, 0), 1000);

  CLearnParam param;
  param.MAX_LEARNING_DATA_COUNT = 1000;
  param.RESULT_ERROR_RATE = 5;
  param.LEARNING_DATA_TYPE = 1;
  const int dim = param.GetFeatureLength();
  CKRResultListMap map;
  map["A"] = randomSamples(1200, dim, 1);
  map["B"] = randomSamples(19, dim, 2);
  map["C"] = randomSamples(30, dim, 3);  // not a target
  map["D"] = randomSamples(30, dim, 4);  // not in the master
  const CKRItemList items = [] {
    CKRItemList l = itemsOf({"A", "B"});
    CKRItemList c = itemsOf({"C"}, 0);
    l.push_back(c[0]);
    return l;
  }();
  int steps = 0;
  // Item A has 1200 matching samples: 1200 - 1052 = 148 go in the first pass, and 1052 * 5 / 100 =
  // 52 in the second.
  EXPECT_EQ(KRAutoSelect(map, items, param, [&] { ++steps; }), 148 + 52);
  // Four steps for the first pass, two for A and B, which kept samples, and two for C and D, which
  // kept none.
  EXPECT_EQ(steps, 8);
  EXPECT_EQ(countExcluded(map["A"]), 200);
  // The first pass excludes the rows past K in list order, data type only.
  for (int i = 1052; i < 1200; ++i) {
    EXPECT_TRUE(map["A"][i].IsExcluded());
    EXPECT_EQ(map["A"][i].m_tUpdate, 1000);
    EXPECT_EQ(map["A"][i].m_nSynced, 1);
  }
  int secondPass = 0;
  for (int i = 0; i < 1052; ++i)
    if (map["A"][i].IsExcluded()) {
      ++secondPass;
      // The cleared sync state is what tells a second-pass exclusion from a first-pass one.
      EXPECT_EQ(map["A"][i].m_tUpdate, 0);
      EXPECT_EQ(map["A"][i].m_nSynced, 0);
    }
  EXPECT_EQ(secondPass, 52);
  EXPECT_EQ(countExcluded(map["B"]), 0);  // 19 * 5 / 100 = 0
  EXPECT_EQ(countExcluded(map["C"]), 0);
  EXPECT_EQ(countExcluded(map["D"]), 0);
}

TEST(LearningResultOps, AutoSelectionScoresAndFilters) {
  CLearnParam param;
  param.MAX_LEARNING_DATA_COUNT = 100;
  param.RESULT_ERROR_RATE = 10;
  param.LEARNING_DATA_TYPE = 1;
  const int dim = param.GetFeatureLength();
  // Ten samples: a constant feature everywhere except feature 0, where
  // sample 4 lies far out. Only it goes.
  CKRResultListMap map;
  CKRResultList& list = map["A"];
  // The cap is 100 * 100 / 90 = 111, so all ten reach the second pass, where 10 * 10 / 100 = 1 is
  // dropped. Feature 0 sums to 91, a mean of 9.1: sample 4 lies 40.9 away, the next farthest,
  // sample 0, only 9.1. The constant features have no deviation and add nothing.
  for (int i = 0; i < 10; ++i) {
    CKRResult r = sample(0, i);
    r.m_resultData.m_dDistance = -1.0;  // master data by distance
    r.m_arrFeature.assign(dim, 3.0);
    r.m_arrFeature[0] = i == 4 ? 50.0 : i;
    list.push_back(r);
  }
  CKRResult zero = sample(0, 99);  // distance 0: not master data
  // If the filter let this sample in, its huge features would give it the top score and it would
  // be dropped instead of sample 4.
  zero.m_arrFeature.assign(dim, 1e6);
  list.push_back(zero);
  EXPECT_EQ(KRAutoSelect(map, itemsOf({"A"}), param), 1);
  EXPECT_TRUE(list[4].IsExcluded());
  EXPECT_FALSE(list[10].IsExcluded());

  // Rates 0 and 100 exclude nothing in the second pass.
  for (int rate : {0, 100}) {
    // Built anew for each rate, so no flag carries over. With 50 samples, rate 0 gives nothing to
    // drop, and rate 100 would drop all 50, which the selection refuses.
    CKRResultListMap m;
    m["A"] = randomSamples(50, dim, 9);
    param.RESULT_ERROR_RATE = rate;
    EXPECT_EQ(KRAutoSelect(m, itemsOf({"A"}), param), 0) << rate;
  }
}

TEST(LearningResultOps, TextsAndPickerOrder) {
  // Seven spaces pad the code to ten characters and the eighth separates it from the name.
  EXPECT_EQ(KRItemEntryText("123", "あんぱん"), "123        あんぱん");
  EXPECT_EQ(KRItemEntryText("12345678901", ""), "12345678901 ");
  std::vector<CKRItem> items(3);
  items[0].SetSortString("さくら");
  items[1].SetSortString("あんぱん");
  items[2].SetSortString("アップル");
  KRSortItemsByReading(items);
  EXPECT_EQ(items[0].GetSortString(), "あんぱん");
  EXPECT_EQ(items[1].GetSortString(), "さくら");
  // Katakana code units lie above the hiragana ones, so this reading comes last although it begins
  // with the same sound as the first.
  EXPECT_EQ(items[2].GetSortString(), "アップル");
  EXPECT_EQ(KRSummaryFilePath("/d", QDateTime(QDate(2024, 6, 1), QTime(9, 8, 7))), "/d/RecogSummary-20240601-090807.csv");
  const QString exported = KRExportFileName("T01", QDate(2024, 6, 1));
  EXPECT_EQ(exported, "RecogExport_T01_20240601.csv");
  QString terminal, date;
  // The parser of day-file names must refuse the export's name, or an export in the data folder
  // could be loaded as samples.
  EXPECT_FALSE(CKRResultListMap::ParseSampleFileName(exported, terminal, date)) << "a day file's name";
}

}  // namespace
