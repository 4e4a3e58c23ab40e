// The nearest-mean learner: the base model only, scored by the squared
// distance to each item's normalised mean.

#include "engine/learning_nearest.h"

#include "foundation/log_manager.h"
#include "model/result.h"
#include "model/result_list_map.h"

CKRLearningNearestNeighbor::CKRLearningNearestNeighbor() { m_nLearnerKind = 3; }

int CKRLearningNearestNeighbor::Train(const CKRResultListMap& samples, const CKRItemList* items,
                                      const CKRResult* leaveOut) {
  KRLogScope scope(KR_LOG_INFO, "CKRLearningNearestNeighbor::Train");
  Clear();
  // The selection is needed only for the statistics; no sample is kept.
  KRLearningSelection selected;
  return CKRLearning::MakeLearningData(samples, items, selected, leaveOut) != 0 ? 1 : 0;
}

int CKRLearningNearestNeighbor::Recognize(CKRResult& region) {
  std::vector<double> q;
  if (!MakeQuery(region, q)) return 0;
  std::vector<double> distances;
  NearestMeanDistances(q, distances);
  SetCandidates(region, distances);
  return 1;
}
