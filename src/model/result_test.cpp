/*
 * Pins down how recognition results and their candidate lists behave: ordering and lookup,
 * copying, the bit word in m_nDataType, filtering, reliability judgement and stream storage. The
 * bit word tests are tables whose rows start from a fresh CKRResult, apply one change and compare
 * the whole word, so a bit disturbed by accident fails just like a missing one. The tests share no
 * state and can run in any order.
 */
#include "model/result.h"

#include "foundation/learn_param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The inserts are deliberately out of order. The list sorts by ascending distance, then by item
// code, and keeps exact duplicates: K 1.0, K 1.0, N 1.0, K 2.0, M 2.0. IndexOf gives the first
// match, hence 0 for K although K also stands at 1 and 3.
TEST(ResultDataTest, CandidateOrder) {
  CKRResultDataList list;
  list.insert(CKRResultData("M", 2.0));
  list.insert(CKRResultData("K", 2.0));
  list.insert(CKRResultData("N", 1.0));
  list.insert(CKRResultData("K", 1.0));
  list.insert(CKRResultData("K", 1.0));
  QStringList order;
  for (const CKRResultData& c : list) order << c.m_strItemCode;
  EXPECT_EQ(order, QStringList({"K", "K", "N", "K", "M"}));
  EXPECT_EQ(list.IndexOf("K"), 0);
  EXPECT_EQ(list.IndexOf("M"), 4);
  // Lookup is case sensitive, and IndexOf reports a missing code as -2, not the usual -1, so
  // callers must not compare with -1.
  EXPECT_EQ(list.IndexOf("m"), -2);
  EXPECT_EQ(list.Find("n"), nullptr);
  ASSERT_NE(list.Find("N"), nullptr);
  EXPECT_EQ(list.Find("N")->m_dDistance, 1.0);
  EXPECT_TRUE(list.Contains("M"));
  // Five entries occupy indexes 0 to 4. An index outside that range gives null, also on an empty
  // list.
  EXPECT_EQ(list.GetAt(5), nullptr);
  EXPECT_EQ(list.GetAt(-1), nullptr);
  EXPECT_EQ(CKRResultDataList().GetAt(0), nullptr);
  EXPECT_EQ(CKRResultData().m_dDistance, 999999999999.99);
}

// NaN compares false with every number, which would break the ordering the list relies on. It is
// therefore stored as KR_DISTANCE_UNSET, which sorts behind 5.0; A and C then tie on distance and
// fall back to their codes, giving B, A, C.
TEST(ResultDataTest, NanDistanceBecomesUnset) {
  CKRResultDataList list;
  list.insert(CKRResultData("A", std::numeric_limits<double>::quiet_NaN()));
  list.insert(CKRResultData("B", 5.0));
  list.insert(CKRResultData("C", std::numeric_limits<double>::quiet_NaN()));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.GetAt(0)->m_strItemCode, "B");
  EXPECT_EQ(list.GetAt(1)->m_dDistance, KR_DISTANCE_UNSET);
  EXPECT_EQ(list.GetAt(2)->m_strItemCode, "C");
}

TEST(ResultTest, ConstructedStateAndDeepCopies) {
  CKRResult r;
  EXPECT_EQ(r.m_resultData.m_dDistance, 999999999999.99);
  EXPECT_EQ(r.m_nRecogNumber, -1);
  EXPECT_EQ(r.m_nItemNumber, -1);
  EXPECT_EQ(r.m_nRank, -1);
  EXPECT_EQ(r.m_nSubNumber, 0);
  EXPECT_EQ(r.m_nDataType, 0);
  EXPECT_EQ(r.m_nStage, 0);
  EXPECT_EQ(r.m_tRegist, 0);
  EXPECT_TRUE(r.m_imgRegion.empty());

  // Copying a result without images must work and leave both images empty.
  CKRResult noImages(r);
  EXPECT_TRUE(noImages.m_imgRegion.empty());
  EXPECT_TRUE(noImages.m_imgMask.empty());

  r.SetImage(cv::Mat(3, 3, CV_8UC3, cv::Scalar(1, 1, 1)));
  r.m_imgMask = cv::Mat(3, 3, CV_8UC1, cv::Scalar(255));
  r.m_listCandidate.insert(CKRResultData("A", 1.0));
  r.m_ptArr.m_points = {{1, 1}, {2, 2}, {3, 1}};
  CKRResult copy;
  copy = r;
  // cv::Mat assignment shares pixels, and setTo writes into the existing buffer, so a shallow copy
  // would now read 9, 9, 9 instead of 1, 1, 1.
  r.m_imgRegion.setTo(cv::Scalar(9, 9, 9));
  r.m_imgMask.release();
  r.m_listCandidate.clear();
  r.m_ptArr.Clear();
  EXPECT_EQ(copy.m_imgRegion.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 1, 1));
  EXPECT_FALSE(copy.m_imgMask.empty());
  EXPECT_EQ(copy.m_listCandidate.size(), 1u);
  EXPECT_EQ(copy.m_ptArr.m_points.size(), 3u);

  copy.MarkRecognized();
  copy.MarkFeatureExtracted();
  EXPECT_EQ(copy.m_nStage, 3);
}

TEST(ResultTest, SameRecordIgnoresEverythingButTheKey) {
  CKRResult a, b;
  for (CKRResult* r : {&a, &b}) {
    r->m_strTerminalCode = "T1";
    r->m_strRecogDateTime = "20240305-235912";
    r->m_nRecogNumber = 7;
    r->m_nItemNumber = 2;
  }
  // Result data, data type and features may differ between two states of the same record. The sub
  // number belongs to the key, so changing it alone makes a different record.
  b.m_resultData = CKRResultData("OTHER", 3.0);
  b.m_nDataType = 0x130;
  b.m_arrFeature = {1, 2, 3};
  EXPECT_TRUE(a.IsSameRecord(b));
  b.m_nSubNumber = 1;
  EXPECT_FALSE(a.IsSameRecord(b));
}

// In these words 0x10 is excluded, 0x20 corrected, 0x100 high and 0x200 low reliability. Each
// change also drops the bits outside 0x333: 0xF3C first becomes 0x330, and switching corrected off
// leaves 0x310. MarkCorrectedChoice sets corrected and clears excluded, whereas SetCorrected and
// SetExcluded leave each other's bit alone.
TEST(ResultTest, DataTypeTransitions) {
  struct Case {
    const char* name;
    int before;
    // A plain function pointer is enough because the lambdas capture nothing; a case may still
    // chain several calls.
    void (*change)(CKRResult&);
    int after;
  };
  const std::vector<Case> cases = {
      {"correct an excluded high learning record", 0x111, [](CKRResult& r) { r.MarkCorrectedChoice(); }, 0x121},
      {"correct clears kind bits 2-3", 0x2DE, [](CKRResult& r) { r.MarkCorrectedChoice(); }, 0x222},
      {"exclude a corrected low checkout record", 0x220,
       [](CKRResult& r) {
         r.SetExcluded(true);
         r.SetCorrected(true);
       },
       0x230},
      {"SetExcluded on keeps corrected", 0x121, [](CKRResult& r) { r.SetExcluded(true); }, 0x131},
      {"SetExcluded off", 0x13F, [](CKRResult& r) { r.SetExcluded(false); }, 0x123},
      {"SetCorrected on keeps excluded", 0x212, [](CKRResult& r) { r.SetCorrected(true); }, 0x232},
      {"SetCorrected off clears other bits", 0xF3C, [](CKRResult& r) { r.SetCorrected(false); }, 0x310},
      {"both off (undo of a staff exclusion)", 0x331,
       [](CKRResult& r) {
         r.SetExcluded(false);
         r.SetCorrected(false);
       },
       0x301},
  };
  for (const Case& c : cases) {
    CKRResult r;
    r.m_nDataType = c.before;
    c.change(r);
    EXPECT_EQ(r.m_nDataType, c.after) << c.name;
  }
}

// Mask bit 1 accepts a word with 0x001 or a negative distance, 2 accepts corrected, 4 high and 8
// low reliability. The excluded bit overrides them all: 0x131 fails mask 7 although its other bits
// would match. Mask 255 also lets through the plain word 0x000, which mask 1 alone rejects at
// distance 1.0.
TEST(ResultTest, MatchFilterTable) {
  struct Case {
    int word;
    double distance;
    int mask;
    bool match;
  };
  const std::vector<Case> cases = {
      {0x000, 1.0, 255, true},   {0x010, 1.0, 255, false}, {0x001, 1.0, 1, true},
      {0x000, -1.0, 1, true},    {0x000, 1.0, 1, false},   {0x020, 1.0, 2, true},
      {0x100, 1.0, 4, true},     {0x200, 1.0, 4, false},   {0x200, 1.0, 8, true},
      {0x131, 1.0, 1 | 2 | 4, false},
  };
  for (const Case& c : cases) {
    CKRResult r;
    r.m_nDataType = c.word;
    r.m_resultData.m_dDistance = c.distance;
    EXPECT_EQ(r.MatchFilter(c.mask), c.match) << std::hex << c.word << " mask " << std::dec << c.mask;
  }
}

TEST(ResultTest, JudgeReliabilityTable) {
  CLearnParam param;  // defaults: exclude above 100, high up to 20, rate 1.5, gap 0.5
  struct Case {
    const char* name;
    int before;
    double chosen;
    std::vector<double> distances;
    int after;
  };
  // With 10 and 16 the second candidate is 1.6 times as far and 6 away, which passes rate 1.5 and
  // gap 0.5; 14 is only 1.4 times as far, so the result is low. Exclusion and reliability are
  // judged separately: 150 gives 0x10 and 0x200 together. Without candidates the old reliability
  // bits stay.
  const std::vector<Case> cases = {
      {"one candidate too far for high", 0x000, 25.0, {25.0}, 0x200},
      {"one close candidate", 0x000, 5.0, {5.0}, 0x100},
      {"clear winner", 0x000, 10.0, {10.0, 16.0}, 0x100},
      {"second too close by rate", 0x000, 10.0, {10.0, 14.0}, 0x200},
      {"corrected flag kept", 0x021, 10.0, {10.0, 16.0}, 0x121},
      {"old reliability replaced", 0x100, 10.0, {10.0, 14.0}, 0x200},
      {"excluded by distance still judged", 0x000, 150.0, {150.0, 400.0}, 0x210},
      {"no candidate excluded, flags kept", 0x200, KR_DISTANCE_UNSET, {}, 0x210},
      {"kind bits 2-3 cleared", 0x00E, 5.0, {5.0}, 0x102},
  };
  for (const Case& c : cases) {
    CKRResult r;
    r.m_nDataType = c.before;
    r.m_resultData.m_dDistance = c.chosen;
    int i = 0;
    for (double d : c.distances) r.m_listCandidate.insert(CKRResultData(QString::number(i++), d));
    param.JudgeReliability(r);
    EXPECT_EQ(r.m_nDataType, c.after) << c.name;
  }
  // Switched-off tests.
  CLearnParam open = param;
  // With these values two candidates tied at 500 still count as high and are not excluded,
  // although 500 exceeds both default limits.
  open.HIGH_RELIABILITY_SCORE = 0;
  open.HIGH_RELIABILITY_RATE = 1;
  open.HIGH_RELIABILITY_DIST = 0;
  open.INIT_EXCLUDE_SCORE = -1;
  CKRResult r;
  r.m_resultData.m_dDistance = 500;
  r.m_listCandidate.insert(CKRResultData("A", 500));
  r.m_listCandidate.insert(CKRResultData("B", 500));
  open.JudgeReliability(r);
  EXPECT_EQ(r.m_nDataType, 0x100);
}

TEST(ResultTest, SerializeRoundTrip) {
  CKRResult r;
  r.m_strTerminalCode = "T";
  r.m_strRecogDateTime = "20240101-000000";
  r.m_nRecogNumber = 3;
  r.m_nItemNumber = 4;
  r.m_nDataType = 0x121;
  r.m_nSubNumber = 1;
  r.m_resultData = CKRResultData("C", 1.25);
  r.m_nRank = 2;
  r.m_arrFeature = {1.5, -2.0};
  QByteArray bytes;
  {
    // The inner scope ends the writing stream before the bytes are read back.
    QDataStream out(&bytes, QIODevice::WriteOnly);
    r.Serialize(out, true);
  }
  CKRResult back;
  QDataStream in(bytes);
  back.Serialize(in, false);
  EXPECT_TRUE(back.IsSameRecord(r));
  EXPECT_EQ(back.m_resultData.m_strItemCode, "C");
  EXPECT_EQ(back.m_resultData.m_dDistance, 1.25);
  EXPECT_EQ(back.m_nRank, 2);
  EXPECT_EQ(back.m_arrFeature, r.m_arrFeature);
  // A truncated stream stops short instead of allocating a claimed count.
  bytes.chop(8);
  QDataStream cut(bytes);
  CKRResult partial;
  partial.Serialize(cut, false);
  // The 8 bytes cut off are the last double, -2.0. The stored count still says two, but only 1.5
  // can be read.
  EXPECT_EQ(partial.m_arrFeature.size(), 1u);
}

}  // namespace
