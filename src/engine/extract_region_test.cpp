#include "engine/extract_region.h"

#include "foundation/learn_param.h"
#include "model/result_list.h"
#include "testsupport/synthetic_tray.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// The outline of a bread of a synthetic tray, with its holes.
CPointArr breadOutline(const mv::SynthBread& b) {
  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Vec4i> hierarchy;
  cv::findContours(b.mask, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE, b.bbox.tl());
  CPointArr outline;
  for (size_t i = 0; i < contours.size(); ++i) {
    if (hierarchy[i][3] < 0 && contours[i].size() > outline.m_points.size()) outline.m_points = contours[i];
  }
  for (size_t i = 0; i < contours.size(); ++i) {
    if (hierarchy[i][3] >= 0) outline.m_holes.push_back(contours[i]);
  }
  return outline;
}

class ExtractFeatureOfAList : public ::testing::Test {
 protected:
  void SetUp() override {
    mv::SynthTrayOptions o;
    o.seed = 5;
    o.breadCount = 4;
    o.touchingPairs = 0;
    o.ringCount = 1;
    tray_ = mv::RenderSyntheticTray(o);
    list_.m_imgTray = tray_.image.clone();
    list_.m_imgWork = cv::Mat::zeros(tray_.image.size(), CV_8UC3);  // features never come from it
    list_.m_pLearnParam = &learn_;
    for (const mv::SynthBread& b : tray_.breads) {
      CKRResult r;
      r.m_ptArr = breadOutline(b);
      list_.push_back(r);
    }
  }
  mv::SynthTray tray_;
  CLearnParam learn_;
  CKRResultList list_;
};

TEST_F(ExtractFeatureOfAList, FillsFeaturesImageAndMaskOfTheRegionFromTheTrayImage) {
  for (size_t i = 0; i < list_.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(list_.ExtractFeature(static_cast<int>(i)));
    CKRResult& r = list_[i];
    ASSERT_EQ(r.m_arrFeature.size(), static_cast<size_t>(learn_.GetFeatureLength()));
    double sum = 0.0;
    for (double v : r.m_arrFeature) sum += std::fabs(v);
    EXPECT_GT(sum, 0.0);
    // The outline's bounding box by the polygon fill rule (right and bottom
    // edges outside).
    cv::Rect box;
    r.m_ptArr.GetBoundingRect(box);
    EXPECT_EQ(box.br(), cv::boundingRect(r.m_ptArr.m_points).br() - cv::Point(1, 1));
    ASSERT_EQ(r.m_imgRegion.size(), cv::Size(box.width + 2, box.height + 2));
    ASSERT_EQ(r.m_imgMask.size(), r.m_imgRegion.size());
    EXPECT_EQ(cv::norm(r.m_imgRegion(cv::Rect(1, 1, box.width, box.height)), tray_.image(box), cv::NORM_INF), 0.0);
    EXPECT_EQ(r.m_imgRegion.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(cv::countNonZero(r.m_imgMask.row(0)), 0);
    const mv::SynthBread& b = tray_.breads[i];
    const cv::Point inCutOut = cv::Point(cvRound(b.center.x), cvRound(b.center.y)) - box.tl() + cv::Point(1, 1);
    EXPECT_EQ(r.m_imgMask.at<uchar>(inCutOut), b.ring ? 0 : 255) << "ring " << b.ring;
  }
}

TEST_F(ExtractFeatureOfAList, RefusesWithoutTrayImageLearningParametersOrRegion) {
  EXPECT_FALSE(list_.ExtractFeature(-1));
  EXPECT_FALSE(list_.ExtractFeature(static_cast<int>(list_.size())));
  list_.m_pLearnParam = nullptr;
  EXPECT_FALSE(list_.ExtractFeature(0));
  list_.m_pLearnParam = &learn_;
  list_.m_imgTray.release();
  EXPECT_FALSE(list_.ExtractFeature(0));
  EXPECT_TRUE(list_[0].m_arrFeature.empty());
  EXPECT_TRUE(list_[0].m_imgRegion.empty());
}

TEST_F(ExtractFeatureOfAList, ARegionTooSmallForFeaturesIsNotPassedOffAsDone) {
  CKRResult tiny;
  tiny.m_ptArr.m_points = {{10, 10}, {11, 10}, {11, 11}};
  list_.push_back(tiny);
  const int n = static_cast<int>(list_.size()) - 1;
  EXPECT_FALSE(list_.ExtractFeature(n));
  // The cut-out is kept; the vector is all zeros.
  EXPECT_FALSE(list_[static_cast<size_t>(n)].m_imgMask.empty());
  for (double v : list_[static_cast<size_t>(n)].m_arrFeature) EXPECT_EQ(v, 0.0);
}

}  // namespace
