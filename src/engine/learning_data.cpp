// The training core shared by every learner: selects the samples of the
// sample archive (data type, item, cap, outliers, random draws) and builds the
// common model (item codes, feature numbers, counts, global and per-item
// means and standard deviations).

#include "engine/crand15.h"
#include "engine/learning.h"

#include "foundation/log_manager.h"
#include "model/item.h"
#include "model/result.h"
#include "model/result_list_map.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>

namespace {

// Spread of a dimension that is no spread: sample values agree only to the 13
// significant digits their sample rows keep, so values that differ by less
// than that rounding are one value.
constexpr double kRoundingSpread = 1e-12;

// Means and population deviations of the h dimensions index(0) .. index(h-1)
// (0-based) over the samples. The sums run over the differences from the first sample, so
// that a dimension whose values are all equal gets exactly that value as its
// mean and exactly 0 as its deviation; a deviation within the rounding of the
// stored values (kRoundingSpread of the mean's size) is 0 as well. A
// rounding residue taken for a deviation would make the learners divide by
// about 1e-16 and blow the last stored digit up into the whole distance.
template <class Index>
void Moments(const std::vector<const CKRResult*>& samples, size_t h, Index index, std::vector<double>& mean,
             std::vector<double>& sdv) {
  const size_t n = samples.size();
  mean.assign(h, 0.0);
  sdv.assign(h, 0.0);
  if (n == 0) return;
  std::vector<double> shift(h);
  const double* first = samples.front()->m_arrFeature.data();
  for (size_t k = 0; k < h; ++k) shift[k] = first[index(k)];
  for (const CKRResult* s : samples) {
    const double* x = s->m_arrFeature.data();
    for (size_t k = 0; k < h; ++k) mean[k] += x[index(k)] - shift[k];
  }
  for (size_t k = 0; k < h; ++k) mean[k] = shift[k] + mean[k] / static_cast<double>(n);
  for (const CKRResult* s : samples) {
    const double* x = s->m_arrFeature.data();
    for (size_t k = 0; k < h; ++k) {
      const double v = x[index(k)] - mean[k];
      sdv[k] += v * v;
    }
  }
  for (size_t k = 0; k < h; ++k) {
    sdv[k] = std::sqrt(sdv[k] / static_cast<double>(n));
    if (sdv[k] <= kRoundingSpread * std::fabs(mean[k])) sdv[k] = 0.0;
  }
}

// Removes the r samples farthest from the item's own mean (the sum of squared
// standardised differences over every dimension with a non-zero deviation);
// of equal scores the later-taken sample goes first. The rest keep their
// order.
void RemoveOutliers(std::vector<const CKRResult*>& samples, int length, long long r) {
  const size_t n = samples.size();
  if (r <= 0 || n == 0) return;
  if (static_cast<size_t>(r) >= n) {
    samples.clear();
    return;
  }
  const size_t d = static_cast<size_t>(length);
  std::vector<double> mean, sdv;
  Moments(samples, d, [](size_t k) { return k; }, mean, sdv);

  std::vector<double> score(n, 0.0);
  for (size_t k = 0; k < n; ++k) {
    const double* x = samples[k]->m_arrFeature.data();
    double sum = 0.0;
    for (size_t i = 0; i < d; ++i) {
      if (sdv[i] == 0.0) continue;
      const double z = (x[i] - mean[i]) / sdv[i];
      sum += z * z;
    }
    score[k] = sum;
  }
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&score](size_t a, size_t b) {
    if (score[a] != score[b]) return score[a] > score[b];
    return a > b;
  });
  std::vector<char> removed(n, 0);
  for (long long i = 0; i < r; ++i) removed[order[static_cast<size_t>(i)]] = 1;
  size_t w = 0;
  for (size_t k = 0; k < n; ++k) {
    if (!removed[k]) samples[w++] = samples[k];
  }
  samples.resize(w);
}

}  // namespace

int CKRLearning::MakeLearningData(const CKRResultListMap& samples, const CKRItemList* items, CKRResultListMap& out,
                                  const CKRResult* leaveOut) {
  KRLearningSelection selected;
  const int result = MakeLearningData(samples, items, selected, leaveOut);
  for (const auto& [code, list] : selected) {
    CKRResultList& target = out[code];
    target.reserve(target.size() + list.size());
    for (const CKRResult* s : list) target.push_back(*s);
  }
  return result;
}

int CKRLearning::MakeLearningData(const CKRResultListMap& samples, const CKRItemList* items,
                                  KRLearningSelection& selected, const CKRResult* leaveOut) {
  KRLogScope scope(KR_LOG_INFO, "CKRLearning::MakeLearningData");
  const CLearnParam& p = m_learnParam;
  selected.clear();
  m_nSkippedSamples = 0;
  SetRefusedReason(QString());  // a model of its own replaces a refused one

  // Preparation: active dimensions, progress, per-item cap.
  std::vector<int> mask;
  p.GetFeatureMask(mask);
  const int length = static_cast<int>(mask.size());
  m_nFeatureLength = length;
  m_arrFeatureNo.clear();
  for (int i = 0; i < length; ++i) {
    if (mask[static_cast<size_t>(i)] != 0) m_arrFeatureNo.push_back(i + 1);
  }
  const int h = static_cast<int>(m_arrFeatureNo.size());
  BeginProgress();

  const int limit = IsSubLearner()     ? p.MAX_SUB_LEARNING_DATA_COUNT
                    : IsGroupLearner() ? p.MAX_GROUP_LEARNING_DATA_COUNT
                                       : p.MAX_LEARNING_DATA_COUNT;
  long long cap = 0;
  if (p.RANDOM_SAMPLING == 0) {
    cap = limit;
    // Enlarged so that about the limit remains after the outliers go.
    if (p.RESULT_ERROR_RATE > 0 && p.RESULT_ERROR_RATE < 100) cap = cap * 100 / (100 - p.RESULT_ERROR_RATE);
  }

  // Scan: the samples of each item by data type, up to the cap.
  KRLearningSelection taken;
  const long long itemTotal = static_cast<long long>(samples.size());
  long long scanned = 0;
  for (const auto& [code, list] : samples) {
    ++scanned;
    bool wanted = true;
    if (items != nullptr) {
      const CKRItem* item = items->FindItem(code);
      wanted = item != nullptr && item->m_nEnableFlag != 0;
    }
    if (wanted) {
      std::vector<const CKRResult*>* chosen = nullptr;
      for (const CKRResult& s : list) {
        if (&s == leaveOut) continue;
        if (!s.MatchFilter(p.LEARNING_DATA_TYPE)) continue;
        // A sample of another layout is never read past its end.
        if (static_cast<int>(s.m_arrFeature.size()) < length) {
          ++m_nSkippedSamples;
          continue;
        }
        if (chosen == nullptr) chosen = &taken[code];
        chosen->push_back(&s);
        if (cap >= 1 && static_cast<long long>(chosen->size()) >= cap) break;
      }
    }
    SetProgress(scanned, 10 * itemTotal);
  }
  if (m_nSkippedSamples > 0) {
    CKRLogManager::Write(KR_LOG_WARNING, "CKRLearning::MakeLearningData",
                         QString("%1 samples skipped: feature vector shorter than %2 values")
                             .arg(m_nSkippedSamples)
                             .arg(length));
  }
  SetProgress(1, 10);
  if (StopRequested()) return 0;

  // Outliers and sampling.
  const long long takenTotal = static_cast<long long>(taken.size());
  long long done = 0;
  for (auto& [code, list] : taken) {
    ++done;
    const long long r = static_cast<long long>(list.size()) * p.RESULT_ERROR_RATE / 100;
    if (r >= 1) RemoveOutliers(list, length, r);
    if (p.RANDOM_SAMPLING != 0) {
      // An item left without samples cannot be drawn from: it stays out of
      // the model.
      const int remaining = static_cast<int>(list.size());
      if (remaining > 0) {
        std::vector<const CKRResult*>& drawn = selected[code];
        const int draws = std::max(limit, 1);
        drawn.reserve(static_cast<size_t>(draws));
        for (int i = 0; i < draws; ++i) {
          int t = 0;
          do {
            t = static_cast<int>(remaining * mv::Rand15() / static_cast<double>(mv::kRand15Max));
          } while (t < 0 || t >= remaining);
          drawn.push_back(list[static_cast<size_t>(t)]);
        }
      }
    } else if (!list.empty()) {
      selected[code] = std::move(list);
    }
    SetProgress(takenTotal + done, 10 * takenTotal);
  }
  taken.clear();
  SetProgress(2, 10);
  if (StopRequested()) return 0;

  // The model: items and counts.
  m_arrItemCode.clear();
  m_arrDataCount.clear();
  m_nDataCount = 0;
  for (const auto& [code, list] : selected) {
    m_arrItemCode.push_back(code);
    const int count = static_cast<int>(std::min<size_t>(list.size(), INT_MAX));
    m_arrDataCount.push_back(count);
    m_nDataCount += count;
  }
  SetProgress(3, 10);
  if (StopRequested()) return 0;

  // Global statistics of the active dimensions (population deviations).
  std::vector<size_t> active(static_cast<size_t>(h));
  for (size_t k = 0; k < active.size(); ++k) active[k] = static_cast<size_t>(m_arrFeatureNo[k] - 1);
  {
    std::vector<const CKRResult*> all;
    all.reserve(static_cast<size_t>(m_nDataCount));
    for (const auto& [code, list] : selected) all.insert(all.end(), list.begin(), list.end());
    Moments(all, active.size(), [&active](size_t k) { return active[k]; }, m_arrFeatureAve, m_arrFeatureSdv);
  }
  SetProgress(4, 10);
  if (StopRequested()) return 0;

  // Per-item statistics.
  const int itemCount = static_cast<int>(selected.size());
  m_matFeatureAveEach = cv::Mat::zeros(itemCount, h, CV_64F);
  m_matFeatureSdvEach = cv::Mat::zeros(itemCount, h, CV_64F);
  int u = 0;
  std::vector<double> mean, sdv;
  for (const auto& [code, list] : selected) {
    if (h == 0) break;
    Moments(list, active.size(), [&active](size_t k) { return active[k]; }, mean, sdv);
    std::copy(mean.begin(), mean.end(), m_matFeatureAveEach.ptr<double>(u));
    std::copy(sdv.begin(), sdv.end(), m_matFeatureSdvEach.ptr<double>(u));
    ++u;
  }
  SetProgress(5, 10);
  if (StopRequested()) return 0;
  CKRLogManager::Write(KR_LOG_INFO, "CKRLearning::MakeLearningData",
                       QString("%1 items, %2 samples, %3 features").arg(itemCount).arg(m_nDataCount).arg(h));
  return 1;
}
