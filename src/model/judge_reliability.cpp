// Reliability flags of a recognised region, judged from its candidate
// distances with the learning parameters' thresholds.

#include "foundation/learn_param.h"

#include "model/result.h"

void CLearnParam::JudgeReliability(CKRResult& result) const {
  int& word = result.m_nDataType;
  // A region whose chosen item is too far away is excluded; the reliability
  // is judged all the same.
  if (INIT_EXCLUDE_SCORE > 0 && result.m_resultData.m_dDistance > INIT_EXCLUDE_SCORE) {
    word = (word & 0x323) | DATA_TYPE_EXCLUDED;
  }
  const CKRResultDataList& candidates = result.m_listCandidate;
  if (candidates.empty()) {
    word = (word & 0x323) | DATA_TYPE_EXCLUDED;
    return;
  }
  const double d1 = candidates.GetAt(0)->m_dDistance;
  bool high = HIGH_RELIABILITY_SCORE <= 0 || d1 <= HIGH_RELIABILITY_SCORE;
  if (candidates.size() >= 2) {
    const double d2 = candidates.GetAt(1)->m_dDistance;
    high = high && (HIGH_RELIABILITY_RATE <= 1 || d1 * HIGH_RELIABILITY_RATE < d2) &&
           (HIGH_RELIABILITY_DIST <= 0 || d1 + HIGH_RELIABILITY_DIST < d2);
  }
  word = (word & 0x33) | (high ? DATA_TYPE_HIGH_RELIABILITY : DATA_TYPE_LOW_RELIABILITY);
}
