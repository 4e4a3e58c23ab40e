/*
 * Checks the cut decision, the mode arithmetic and the pass itself on a drawn tray. The pass runs
 * with no learner, so its outcome rests on the outlines and not on a trained model.
 */
#include "checkout/resplit.h"

#include "model/item.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace {

// The runner-up lies 5 further away, so WithBest(9.99) also holds 14.99: reading the wrong
// candidate against a score of 10 would turn that case into a cut.
CKRResult WithBest(double distance) {
  CKRResult r;
  r.m_listCandidate.insert(CKRResultData(QStringLiteral("A"), distance));
  r.m_listCandidate.insert(CKRResultData(QStringLiteral("B"), distance + 5));
  return r;
}

TEST(Resplit, TheThresholdIsStrictAndARegionWithoutCandidateIsCut) {
  struct Case {
    const char* what;
    CKRResult region;
    bool cut;
  } cases[] = {
      {"no candidate", CKRResult(), true},
      {"best distance equal to the score stays whole", WithBest(10.0), false},
      {"best distance below the score", WithBest(9.99), false},
      {"best distance above the score", WithBest(10.01), true},
  };
  for (const Case& c : cases) EXPECT_EQ(KRNeedsResplit(c.region, 10.0), c.cut) << c.what;
  EXPECT_EQ(KRResplitMode(0x13), 0x11) << "the setting's high bits, the plain split";
  EXPECT_EQ(KRResplitMode(0xF7), 0xF1);
}

// Without a learner nothing gets a candidate: every region is cut and
// replaced, in its place, by the pieces of its mask as fresh results.
TEST(Resplit, ARegionThatIsCutIsReplacedInPlaceByItsPieces) {
  CKRResultList list;
  list.m_imgTray = cv::Mat(600, 800, CV_8UC3, cv::Scalar(0, 0, 0));
  list.m_imgWork = list.m_imgTray;
  for (int i = 0; i < 2; ++i) {
    CKRResult r;
    const cv::Point c(200 + 400 * i, 300);
    for (int k = 0; k < 72; ++k) {
      // Steps of pi/36 are 5 degrees, so 72 points close the circle. With radius 120 the outlines
      // span x 80 to 320 and 480 to 720, inside the 800-pixel tray and clear of each other.
      const double a = k * CV_PI / 36;
      r.m_ptArr.m_points.emplace_back(c.x + cvRound(120 * std::cos(a)), c.y + cvRound(120 * std::sin(a)));
    }
    // The code marks the original entry; finding it empty afterwards shows that the entry was
    // replaced.
    r.m_resultData.m_strItemCode = QStringLiteral("X%1").arg(i);
    list.push_back(r);
  }
  const int cut = KRResplitTray(list, KRLearnerSet{}, CKRItemList(), 5, 0x10, 10.0);
  EXPECT_EQ(cut, 2);
  ASSERT_EQ(list.size(), 2u) << "a round bread is one piece";
  for (const CKRResult& r : list) {
    EXPECT_TRUE(r.GetItemCode().isEmpty()) << "a fresh result";
    EXPECT_EQ(r.m_nStage, RESULT_STAGE_REGION);
    EXPECT_FALSE(r.m_ptArr.m_points.empty());
  }
  cv::Rect left, right;
  list[0].m_ptArr.GetBoundingRect(left);
  list[1].m_ptArr.GetBoundingRect(right);
  EXPECT_LT(left.x, right.x) << "pieces keep the place of their region";
}

}  // namespace
