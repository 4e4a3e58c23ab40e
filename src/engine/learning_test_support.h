#pragma once
// Synthetic feature vectors for the learner tests and benchmarks: every item
// is a cloud of samples around its own mean, with its own spread per
// dimension, laid out like a real feature vector (111 values by default).

#include "model/result.h"
#include "model/result_list_map.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace mv::test {

struct SyntheticItem {
  QString code;
  std::vector<double> mean;
  std::vector<double> spread;
};

// count items with codes "1001", "1002", ... whose means lie apart by about
// separation spreads in every dimension.
inline std::vector<SyntheticItem> MakeSyntheticItems(int count, int length, uint32_t seed,
                                                     double separation = 3.0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<SyntheticItem> items;
  for (int i = 0; i < count; ++i) {
    SyntheticItem item;
    item.code = QString::number(1001 + i);
    for (int d = 0; d < length; ++d) {
      const double spread = 0.5 + unit(rng);
      item.spread.push_back(spread);
      item.mean.push_back(10.0 * (d % 7 + 1) + separation * 2.0 * (unit(rng) - 0.5));
    }
    items.push_back(std::move(item));
  }
  return items;
}

inline std::vector<double> DrawSample(const SyntheticItem& item, std::mt19937& rng) {
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> x(item.mean.size());
  for (size_t d = 0; d < x.size(); ++d) x[d] = item.mean[d] + item.spread[d] * normal(rng);
  return x;
}

// A stored master sample (data-type kind 1) of the item with a feature vector.
inline CKRResult MakeSample(const QString& code, std::vector<double> feature, int number = 0) {
  CKRResult r;
  r.m_resultData = CKRResultData(code, 0.0);
  r.m_arrFeature = std::move(feature);
  r.m_nDataType = DATA_TYPE_LEARNING;
  r.m_nRecogNumber = number;
  return r;
}

// perItem samples of every item, numbered 0, 1, ... within their item.
inline CKRResultListMap MakeSyntheticArchive(const std::vector<SyntheticItem>& items, int perItem, uint32_t seed) {
  std::mt19937 rng(seed);
  CKRResultListMap archive;
  for (const SyntheticItem& item : items) {
    CKRResultList& list = archive[item.code];
    list.reserve(static_cast<size_t>(perItem));
    for (int k = 0; k < perItem; ++k) list.push_back(MakeSample(item.code, DrawSample(item, rng), k));
  }
  return archive;
}

}  // namespace mv::test
