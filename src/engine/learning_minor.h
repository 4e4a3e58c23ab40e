#pragma once
// CKRLearningMinor: the minor-component learner, the default learner. For
// every item it learns a principal-component subspace of that item's
// normalised samples; a region is scored against an item by the energy of its
// normalised feature vector on that item's minor components (the components
// left after the FEATURE_IGNORE_DIM_1 largest and the FEATURE_IGNORE_DIM_2
// smallest are set aside). With too few samples per item it scores by the
// distance to the item means instead.

#include "engine/learning.h"

class CKRLearningMinor : public CKRLearning {
 public:
  CKRLearningMinor();
  // The base assignment, then the subspaces cloned.
  CKRLearningMinor& operator=(const CKRLearningMinor& other);

  void Clear() override;
  int Write(cv::FileStorage& fs) const override;
  int Read(const cv::FileStorage& fs) override;
  int Train(const CKRResultListMap& samples, const CKRItemList* items, const CKRResult* leaveOut = nullptr) override;
  int Recognize(CKRResult& region) override;
  bool CheckLayout(QString* why) const override;

  // One entry per learned item, in item order (H = number of feature
  // numbers): the mean of its normalised samples (1 x H), the eigenvalues of
  // their covariance, largest first, and the eigenvectors (H x H, one
  // component per row, in the order of the eigenvalues).
  std::vector<cv::Mat> m_arrAveVector;
  std::vector<cv::Mat> m_arrEigenValue;
  std::vector<cv::Mat> m_arrEigenVector;
};
