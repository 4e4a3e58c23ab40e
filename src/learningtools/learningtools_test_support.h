#pragma once
// Helpers of the learning-tools tests: a model trained on synthetic feature
// vectors, trays of regions whose features come from known items, and an
// item list that prices them.

#include "engine/learning_minor.h"
#include "foundation/split_region_param.h"
#include "testsupport/synthetic_tray.h"
#include "engine/learning_nearest.h"
#include "engine/learning_test_support.h"
#include "learningtools/extract_feature_thread.h"
#include "model/item.h"
#include "model/result_list.h"
#include "model/result_list_map.h"
#include "shell/client_data.h"

#include <QString>

#include <memory>
#include <random>
#include <vector>

namespace lttest {

// Whole-number prices 100, 110, 120, ... so totals compare exactly.
inline double PriceOf(int itemIndex) { return 100.0 + 10.0 * itemIndex; }

struct SyntheticModel {
  std::vector<mv::test::SyntheticItem> items;
  CKRResultListMap archive;
  CKRItemList itemList;
  std::shared_ptr<CKRLearning> learner;
  // A document's data whose item master is itemList: the feature workers
  // price a tray at its prices.
  std::shared_ptr<CKRClientData> data;
};

// A learner of kind (0 minor components, 3 nearest mean) trained on perItem
// samples of count well separated items; nothing is ever excluded for its
// distance, so every region carries its nearest item.
inline std::shared_ptr<CKRLearning> MakeLearner(int kind) {
  std::shared_ptr<CKRLearning> learner;
  if (kind == 3) learner = std::make_shared<CKRLearningNearestNeighbor>();
  else learner = std::make_shared<CKRLearningMinor>();
  learner->m_nLearnerKind = kind;
  learner->m_learnParam.LEARNING_RECOGNIZE_MODE = kind;
  learner->m_learnParam.INIT_EXCLUDE_SCORE = 0.0;
  return learner;
}

inline SyntheticModel MakeModel(int count, int perItem, uint32_t seed, int kind = 0, double separation = 6.0) {
  SyntheticModel m;
  CLearnParam layout;
  m.items = mv::test::MakeSyntheticItems(count, layout.GetFeatureLength(), seed, separation);
  m.archive = mv::test::MakeSyntheticArchive(m.items, perItem, seed + 1);
  for (size_t i = 0; i < m.items.size(); ++i) {
    CKRItem item;
    item.m_strItemCode = m.items[i].code;
    item.m_strItemName = QStringLiteral("item ") + m.items[i].code;
    item.m_dUnitPrice = PriceOf(static_cast<int>(i));
    m.itemList.push_back(item);
  }
  m.learner = MakeLearner(kind);
  m.learner->Train(m.archive, nullptr);
  m.data = std::make_shared<CKRClientData>();
  m.data->m_ItemMaster = m.itemList;
  m.data->RecalcItemListForSale();
  return m;
}

// A tray of regions whose features are drawn from the items at itemIndex
// (stage 2: features extracted, nothing recognised yet).
inline void FillTray(CKRResultList& list, const SyntheticModel& m, const std::vector<int>& itemIndex, uint32_t seed) {
  list.Clear();
  std::mt19937 rng(seed);
  for (int index : itemIndex) {
    CKRResult r;
    r.m_arrFeature = mv::test::DrawSample(m.items[static_cast<size_t>(index)], rng);
    r.m_nStage = RESULT_STAGE_FEATURE;
    list.push_back(std::move(r));
  }
  list.m_nStage = RESULT_STAGE_FEATURE;
}

// The job of a tray for the feature workers: the model's items and learner.
inline KRFeatureTrayJob MakeTrayJob(CKRResultList& list, const SyntheticModel& m, KRRecognizedTrayHook& hook) {
  KRFeatureTrayJob job;
  job.resultList = &list;
  job.itemList = &m.itemList;
  job.data = m.data.get();
  job.learners.main = m.learner;
  job.hook = &hook;
  return job;
}

inline double TotalOf(const std::vector<int>& itemIndex) {
  double total = 0.0;
  for (int index : itemIndex) total += PriceOf(index);
  return total;
}

// A light tray of half the usual size (800 x 600) with separate breads, and
// the region-split limits scaled to it (areas shrink with the square).
inline cv::Mat HalfSizeTray(int breads, uint64_t seed, int width = 800, int height = 600) {
  mv::SynthTrayOptions options;
  options.width = width;
  options.height = height;
  options.breadCount = breads;
  options.touchingPairs = 0;
  options.ringCount = 0;
  options.seed = seed;
  return mv::RenderSyntheticTray(options).image;
}
inline void ScaleSplitToHalfSize(CSplitRegionParam& split) {
  split.MIN_CONTOUR_AREA /= 4;
  split.MIN_HOLE_AREA /= 4;
}

}  // namespace lttest
