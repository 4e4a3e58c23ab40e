#pragma once
// CKRLearningNearestNeighbor: the nearest-mean learner (learner kind 3). It
// keeps no samples: it scores a region by the squared distance between the
// region's normalised feature vector and each item's normalised mean, and its
// model file holds the base keys only. The same distance is the fallback of
// the minor-component learner.

#include "engine/learning.h"

class CKRLearningNearestNeighbor : public CKRLearning {
 public:
  CKRLearningNearestNeighbor();
  int Train(const CKRResultListMap& samples, const CKRItemList* items, const CKRResult* leaveOut = nullptr) override;
  int Recognize(CKRResult& region) override;
};
