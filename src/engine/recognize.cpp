// The region recognition step: candidates from the learners, distance
// correction, item filter, padding and trimming, choice, reliability, second
// recognition, labelled item and the final exclusion check.

#include "engine/learning.h"

#include "foundation/log_manager.h"
#include "model/item.h"
#include "model/result_list.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>

namespace {

// What a learner reads of a region: its feature vector. The learners are
// given such a copy instead of a deep copy of the region with its images.
CKRResult QueryCopy(const CKRResult& region) {
  CKRResult copy;
  copy.m_arrFeature = region.m_arrFeature;
  return copy;
}

void RecognizeLocked(CKRLearning& learner, CKRResult& region) {
  std::lock_guard<std::recursive_mutex> lock(learner.GetLock());
  learner.Recognize(region);
}

void SetReliability(int& word, int flag) { word = (word & 0x33) | flag; }

// 1 + the mean of |f[i] - mean(u, j)| / sdv(u, j) over the dimensions of the
// given kinds that the vector holds and the model learned; 1 when none.
double DeviationMean(const CKRLearning& learner, const std::vector<int>& position, int u,
                     const std::vector<double>& f, std::initializer_list<int> kinds) {
  const std::vector<FeatureKindInfo>& table = learner.m_learnParam.m_featureKinds;
  const double* mean = learner.m_matFeatureAveEach.ptr<double>(u);
  const double* sdv = learner.m_matFeatureSdvEach.ptr<double>(u);
  double sum = 0.0;
  int counted = 0;
  for (int kind : kinds) {
    if (kind < 0 || kind >= static_cast<int>(table.size())) continue;
    for (int i = std::max(table[static_cast<size_t>(kind)].first, 0); i < table[static_cast<size_t>(kind)].end; ++i) {
      if (i >= static_cast<int>(f.size()) || i + 1 >= static_cast<int>(position.size())) continue;
      const int j = position[static_cast<size_t>(i) + 1];
      if (j < 0) continue;
      const double s = sdv[j] > 0 ? sdv[j] : 1.0;
      sum += std::fabs(f[static_cast<size_t>(i)] - mean[j]) / s;
      ++counted;
    }
  }
  return counted > 0 ? 1.0 + sum / counted : 1.0;
}

// The candidates of the region that the main learner has learned, in its
// learning order, each distance scaled by the region's deviation from the
// item's shape and colour statistics.
CKRResultDataList CorrectDistances(CKRLearning& learner, const CKRResult& region) {
  std::lock_guard<std::recursive_mutex> lock(learner.GetLock());
  QString why;
  if (!learner.CheckLayout(&why)) {
    CKRLogManager::Write(KR_LOG_ERROR, "CKRResultList::Recognize", "distances not corrected: " + why);
    return region.m_listCandidate;
  }
  // Feature number -> column of the per-item statistics.
  int maxNo = 0;
  for (int no : learner.m_arrFeatureNo) maxNo = std::max(maxNo, no);
  std::vector<int> position(static_cast<size_t>(maxNo) + 1, -1);
  for (size_t j = 0; j < learner.m_arrFeatureNo.size(); ++j) {
    position[static_cast<size_t>(learner.m_arrFeatureNo[j])] = static_cast<int>(j);
  }
  CKRResultDataList corrected;
  const std::vector<double>& f = region.m_arrFeature;
  for (int u = 0; u < learner.GetItemCount(); ++u) {
    const CKRResultData* x = region.m_listCandidate.Find(learner.m_arrItemCode[static_cast<size_t>(u)]);
    if (x == nullptr) continue;
    const double s1 = DeviationMean(learner, position, u, f,
                                    {FEATURE_KIND_AREA, FEATURE_KIND_CENTER, FEATURE_KIND_CIRCUMSCRIBED_BOX});
    const double s2 = DeviationMean(learner, position, u, f, {FEATURE_KIND_AVE_SDV_WHOLE, FEATURE_KIND_AVE_SDV_REGION});
    corrected.insert(CKRResultData(x->m_strItemCode, x->m_dDistance * std::sqrt(s1 * s2)));
  }
  return corrected;
}

}  // namespace

bool CKRResultList::Recognize(int count, int n, CKRLearning* mainLearner, CKRLearning* subLearnerA,
                              CKRLearning* subLearnerB, const CKRItemList* items) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CKRResultList::Recognize"));
  if (mainLearner == nullptr || items == nullptr || empty()) return false;
  if (n < 0 || n >= static_cast<int>(size())) {
    CKRLogManager::Write(KR_LOG_ERROR, "CKRResultList::Recognize",
                         QString("no result %1 among %2").arg(n).arg(size()));
    return false;
  }
  CKRResult& r = (*this)[static_cast<size_t>(n)];
  // The parameters as they are now: a model installed while this region is
  // recognised replaces them under the learner's lock.
  const CLearnParam p = [mainLearner] {
    std::lock_guard<std::recursive_mutex> lock(mainLearner->GetLock());
    return mainLearner->m_learnParam;
  }();
  int& word = r.m_nDataType;
  if (count <= 0) count = static_cast<int>(items->size());

  // Learner step.
  if (m_nRecognize != 0) {
    if ((p.SECOND_RECOG_TYPE & 1) != 0 && subLearnerA != nullptr) {
      CKRResult byMain = QueryCopy(r);
      CKRResult byA = QueryCopy(r);
      RecognizeLocked(*mainLearner, byMain);
      RecognizeLocked(*subLearnerA, byA);
      // Without a positive best distance of A there is nothing to scale by:
      // the main learner's candidates stand as they are.
      const double d0 = byA.m_listCandidate.empty() ? 0.0 : byA.m_listCandidate.begin()->m_dDistance;
      if (d0 > 0 && std::isfinite(d0)) {
        CKRResultDataList combined;
        for (const CKRResultData& c : byMain.m_listCandidate) {
          const CKRResultData* a = byA.m_listCandidate.Find(c.m_strItemCode);
          combined.insert(a != nullptr ? CKRResultData(c.m_strItemCode, c.m_dDistance * a->m_dDistance / d0) : c);
        }
        r.m_listCandidate = std::move(combined);
      } else {
        r.m_listCandidate = std::move(byMain.m_listCandidate);
      }
    } else {
      RecognizeLocked(*mainLearner, r);
    }
    if (p.CORRECT_RELIABILITY == 1) r.m_listCandidate = CorrectDistances(*mainLearner, r);
  }

  // Item filter: only items that may be chosen.
  CKRResultDataList& list = r.m_listCandidate;
  for (auto it = list.begin(); it != list.end();) {
    const CKRItem* item = items->FindItem(it->m_strItemCode);
    if (item == nullptr || item->m_nEnableFlag == 0) it = list.erase(it);
    else ++it;
  }

  // Length: padded from the item list, or trimmed.
  if (static_cast<int>(list.size()) < count) {
    for (const CKRItem& item : *items) {
      if (static_cast<int>(list.size()) >= count) break;
      if (item.m_nEnableFlag == 0 || list.Contains(item.m_strItemCode)) continue;
      list.insert(CKRResultData(item.m_strItemCode, KR_DISTANCE_UNSET));
    }
  } else if (static_cast<int>(list.size()) > count) {
    list.erase(std::next(list.begin(), count), list.end());
  }

  // Choice and judgement.
  if (!list.empty()) r.m_resultData = *list.begin();
  p.JudgeReliability(r);

  // Second recognition.
  if (m_nRecognize != 0 && (p.SECOND_RECOG_TYPE & 2) != 0 && subLearnerB != nullptr &&
      ((p.SECOND_RECOG_HIGH_RELIABILITY_TYPE & 2) != 0 || (word & DATA_TYPE_LOW_RELIABILITY) != 0)) {
    CKRResult byB = QueryCopy(r);
    RecognizeLocked(*subLearnerB, byB);
    // A sub learner without an answer neither confirms nor contradicts.
    if (!byB.m_listCandidate.empty()) {
      const QString c = byB.m_listCandidate.begin()->m_strItemCode;
      const bool changeReliability = (p.SECOND_RECOG_CHANGE_RELIABILITY_TYPE & 2) != 0;
      const bool changeCode = (p.SECOND_RECOG_CHANGE_CODE_TYPE & 2) != 0;
      int k = 0;
      for (auto it = list.begin(); it != list.end(); ++it) {
        ++k;
        if (it->m_strItemCode == c) {
          if (k == 1) {
            if (changeReliability && (word & DATA_TYPE_HIGH_RELIABILITY) == 0 &&
                it->m_dDistance < p.HIGH_RELIABILITY_SCORE)
              SetReliability(word, DATA_TYPE_HIGH_RELIABILITY);
          } else {
            if (changeReliability && (word & DATA_TYPE_LOW_RELIABILITY) == 0)
              SetReliability(word, DATA_TYPE_LOW_RELIABILITY);
            if (changeCode) {
              if ((word & DATA_TYPE_LOW_RELIABILITY) == 0) SetReliability(word, DATA_TYPE_LOW_RELIABILITY);
              const double half = list.begin()->m_dDistance / 2;
              list.erase(it);
              list.insert(CKRResultData(c, half));
              r.m_resultData = *list.begin();
            }
          }
          break;
        }
        if (k >= p.SECOND_RECOG_RANK) {
          if (changeReliability && (word & DATA_TYPE_LOW_RELIABILITY) == 0)
            SetReliability(word, DATA_TYPE_LOW_RELIABILITY);
          break;
        }
      }
    }
  }

  // Correction after the judgement: the first candidate stays first.
  if (p.CORRECT_RELIABILITY == 2) {
    CKRResultDataList corrected = CorrectDistances(*mainLearner, r);
    if (!list.empty()) {
      const QString first = list.begin()->m_strItemCode;
      for (auto it = corrected.begin(); it != corrected.end(); ++it) {
        if (it->m_strItemCode == first) {
          const double d = it->m_dDistance;
          corrected.erase(it);
          corrected.insert(CKRResultData(first, -d));
          break;
        }
      }
    }
    list = std::move(corrected);
  }

  // Labelled item (a region read back from a stored mask).
  if (!r.m_strLabelItemCode.isEmpty()) {
    const CKRResultData* labelled = list.Find(r.m_strLabelItemCode);
    if (labelled != nullptr) {
      r.m_resultData = *labelled;
      word = (word & 0x313) | DATA_TYPE_CORRECTED;
    } else {
      r.m_resultData = CKRResultData(r.m_strLabelItemCode, KR_DISTANCE_UNSET);
    }
    if ((word & DATA_TYPE_EXCLUDED) != 0 && size() == 1) word &= 0x323;
  }

  // Final check.
  if (!list.Contains(r.m_resultData.m_strItemCode)) word = (word & 0x323) | DATA_TYPE_EXCLUDED;
  return true;
}
