// The minor-component and nearest-mean learners: subspaces, the score on the
// minor components, the nearest-mean fallback, the nearest-mean distance and
// ranking on synthetic feature vectors.

#include "engine/learning_minor.h"
#include "engine/learning_nearest.h"
#include "engine/learning_test_support.h"

#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using mv::test::DrawSample;
using mv::test::MakeSyntheticArchive;
using mv::test::MakeSyntheticItems;

// Checks the two learners against results worked out independently of them. Most tests draw
// synthetic items, train a learner on an archive built from them, recognise a fresh sample and
// read the distances back from the region's candidate list; one fills the model fields by hand
// instead. Small helpers recompute a minor-component distance from the trained model, so expected
// and actual values share the model but not the scoring code. A missing candidate reads as -1,
// which no sum of squares can equal. Random generators have fixed seeds, so the drawn data repeats
// from run to run.
double DistanceOf(const CKRResult& r, const QString& code) {
  const CKRResultData* c = r.m_listCandidate.Find(code);
  return c != nullptr ? c->m_dDistance : -1.0;
}

// The normalised active dimensions of x under the learner's model.
std::vector<double> Normalised(const CKRLearning& l, const std::vector<double>& x) {
  std::vector<double> q;
  for (size_t k = 0; k < l.m_arrFeatureNo.size(); ++k) {
    // A dimension that never varied has deviation 0; dividing by 1 instead leaves its raw value
    // and avoids a division by zero.
    const double s = l.m_arrFeatureSdv[k] > 0 ? l.m_arrFeatureSdv[k] : 1.0;
    // Feature numbers count from 1, so number 1 reads x[0].
    q.push_back(x[static_cast<size_t>(l.m_arrFeatureNo[k] - 1)] / s);
  }
  return q;
}

// Energy of q - mean on the components s .. e-1 of item o.
double MinorEnergy(const CKRLearningMinor& l, int o, const std::vector<double>& q, int s, int e) {
  const cv::Mat diff =
      cv::Mat(1, static_cast<int>(q.size()), CV_64F, const_cast<double*>(q.data())) - l.m_arrAveVector[static_cast<size_t>(o)];
  // Components are the rows of the eigenvector matrix, so multiplying by the transposed difference
  // gives one projection per component.
  const cv::Mat y = l.m_arrEigenVector[static_cast<size_t>(o)] * diff.t();
  double sum = 0.0;
  // The range is half-open: s equal to e adds nothing and gives 0.
  for (int k = s; k < e; ++k) sum += y.at<double>(k) * y.at<double>(k);
  return sum;
}

// Recomputes each item's distance with MinorEnergy and compares it with what Recognize reports,
// for several settings of the ignored components.
TEST(LearningMinor, ScoresTheEnergyOnTheMinorComponents) {
  const auto items = MakeSyntheticItems(3, 111, 21);
  const CKRResultListMap archive = MakeSyntheticArchive(items, 200, 22);
  CKRLearningMinor learner;
  ASSERT_EQ(learner.Train(archive, nullptr), 1);
  const int h = 91;
  ASSERT_EQ(static_cast<int>(learner.m_arrFeatureNo.size()), h);
  ASSERT_EQ(learner.m_arrEigenVector.size(), 3u);
  // Eigenvalues largest first; orthonormal components.
  const cv::Mat& values = learner.m_arrEigenValue[0];
  for (int k = 1; k < h; ++k) EXPECT_GE(values.at<double>(k - 1), values.at<double>(k));
  const cv::Mat& e0 = learner.m_arrEigenVector[0];
  // The largest deviation from the identity is tiny, so the rows have unit length and are mutually
  // perpendicular.
  EXPECT_LT(cv::norm(e0 * e0.t(), cv::Mat::eye(h, h, CV_64F), cv::NORM_INF), 1e-9);

  std::mt19937 rng(5);
  CKRResult r;
  r.m_arrFeature = DrawSample(items[1], rng);
  const std::vector<double> q = Normalised(learner, r.m_arrFeature);

  struct Case {
    int ignoreLeading;
    int ignoreTrailing;
    // The bounds are ignoreLeading and 91 - ignoreTrailing, each held within 0 to 91. (10, 30)
    // gives 10 and 61; (-3, 95) gives 0 and, since 91 - 95 is -4, again 0, an empty range.
    int s, e;
  };
  // Defaults (15, 0): components 15 .. 90; more than H: every distance 0.
  const Case cases[] = {{15, 0, 15, 91}, {0, 0, 0, 91}, {10, 30, 10, 61}, {200, 0, 91, 91}, {-3, 95, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ignoreLeading);
    // The settings change after training, without a new Train, so they must take effect on the
    // next Recognize.
    learner.m_learnParam.FEATURE_IGNORE_DIM_1 = c.ignoreLeading;
    learner.m_learnParam.FEATURE_IGNORE_DIM_2 = c.ignoreTrailing;
    ASSERT_EQ(learner.Recognize(r), 1);
    // The same region is used for every case: still three candidates means the old list was
    // replaced, not extended.
    ASSERT_EQ(r.m_listCandidate.size(), 3u);
    for (int o = 0; o < 3; ++o) {
      const double expected = MinorEnergy(learner, o, q, c.s, c.e);
      // The tolerance grows with the value but stays at 1e-9 when the expected distance is 0.
      EXPECT_NEAR(DistanceOf(r, items[static_cast<size_t>(o)].code), expected, 1e-9 * (1.0 + expected));
    }
  }
}

TEST(LearningMinor, FewSamplesAreRepeatedSoThatEveryComponentIsKept) {
  const auto items = MakeSyntheticItems(2, 111, 31);
  CKRResultListMap archive = MakeSyntheticArchive(items, 3, 32);
  // The second item has many samples: the average stays above the fallback.
  const CKRResultListMap many = MakeSyntheticArchive({items[1]}, 100, 33);
  archive[items[1].code] = many.at(items[1].code);
  CKRLearningMinor learner;
  ASSERT_EQ(learner.Train(archive, nullptr), 1);
  // 5 % of 100 samples removes 5; 5 % of 3 is less than one sample, so all 3 stay.
  ASSERT_EQ(learner.m_arrDataCount, (std::vector<int>{3, 95}));  // 5 % outliers
  // 3 samples x 31 = 93 rows > 91 dimensions: 91 components, of which only
  // two carry variance.
  const cv::Mat& values = learner.m_arrEigenValue[0];
  ASSERT_EQ(values.total(), 91u);
  EXPECT_EQ(learner.m_arrEigenVector[0].size(), cv::Size(91, 91));
  // Three samples around their own mean span at most two directions. Repeating them adds rows but
  // no new direction, so index 1 still has variance and index 2 is zero up to rounding.
  EXPECT_GT(values.at<double>(1), 1e-6);
  EXPECT_LT(std::fabs(values.at<double>(2)), 1e-9);
}

TEST(LearningMinor, FallsBackToTheNearestMeanWithFewSamplesPerItem) {
  const auto items = MakeSyntheticItems(4, 111, 41);
  const CKRResultListMap archive = MakeSyntheticArchive(items, 4, 42);
  CKRLearningMinor minor;
  CKRLearningNearestNeighbor nearest;
  ASSERT_EQ(minor.Train(archive, nullptr), 1);
  ASSERT_EQ(nearest.Train(archive, nullptr), 1);
  std::mt19937 rng(43);
  CKRResult a, b;
  // Both regions get the same vector, because each Recognize writes its candidates into the region
  // it is given.
  a.m_arrFeature = b.m_arrFeature = DrawSample(items[2], rng);

  minor.m_learnParam.MAX_NEAREST_NEIGHBOR_DATA_COUNT = 5;  // average 4 < 5
  ASSERT_EQ(minor.Recognize(a), 1);
  ASSERT_EQ(nearest.Recognize(b), 1);
  for (const auto& item : items) EXPECT_DOUBLE_EQ(DistanceOf(a, item.code), DistanceOf(b, item.code));

  minor.m_learnParam.MAX_NEAREST_NEIGHBOR_DATA_COUNT = 0;  // always the subspaces
  ASSERT_EQ(minor.Recognize(a), 1);
  const std::vector<double> q = Normalised(minor, a.m_arrFeature);
  EXPECT_NEAR(DistanceOf(a, items[0].code), MinorEnergy(minor, 0, q, 15, 91), 1e-9);
  // a now holds the subspace scores while b still holds the nearest-mean ones, so a difference
  // proves that the setting switched the method.
  EXPECT_NE(DistanceOf(a, items[0].code), DistanceOf(b, items[0].code));
}

TEST(LearningNearest, DistanceToTheNormalisedMeans) {
  // A hand-made model over the default layout: two items; dimension 1 has a
  // global deviation of 2, dimension 2 one of 0 (plain squared difference).
  CKRLearningNearestNeighbor learner;
  std::vector<int> mask;
  learner.m_learnParam.GetFeatureMask(mask);
  for (size_t i = 0; i < mask.size(); ++i) {
    // The mask is indexed from 0, the stored feature numbers from 1.
    if (mask[i]) learner.m_arrFeatureNo.push_back(static_cast<int>(i) + 1);
  }
  const int h = static_cast<int>(learner.m_arrFeatureNo.size());
  learner.m_arrItemCode = {"A", "B"};
  learner.m_arrDataCount = {5, 5};
  learner.m_nDataCount = 10;
  learner.m_arrFeatureAve.assign(static_cast<size_t>(h), 0.0);
  learner.m_arrFeatureSdv.assign(static_cast<size_t>(h), 1.0);
  learner.m_arrFeatureSdv[0] = 2.0;
  learner.m_arrFeatureSdv[1] = 0.0;
  learner.m_matFeatureAveEach = cv::Mat::zeros(2, h, CV_64F);
  learner.m_matFeatureSdvEach = cv::Mat::ones(2, h, CV_64F);
  // Means are stored unnormalised: with deviation 2, A's 4 becomes 2 and B's 8 becomes 4.
  learner.m_matFeatureAveEach.at<double>(0, 0) = 4.0;
  learner.m_matFeatureAveEach.at<double>(0, 1) = 3.0;
  learner.m_matFeatureAveEach.at<double>(1, 0) = 8.0;
  learner.m_matFeatureAveEach.at<double>(1, 1) = 1.0;

  CKRResult r;
  r.m_arrFeature.assign(111, 0.0);
  r.m_arrFeature[0] = 4.0;
  r.m_arrFeature[1] = 3.0;
  r.m_arrFeature[30] = 9.0;  // an inactive co-occurrence value plays no part
  ASSERT_EQ(learner.Recognize(r), 1);
  EXPECT_EQ(DistanceOf(r, "A"), 0.0);                  // identical to A's mean
  EXPECT_DOUBLE_EQ(DistanceOf(r, "B"), 4.0 + 4.0);  // (2 - 4)^2 + (3 - 1)^2
  // The candidate list is ordered by rising distance, so its first entry is the best match.
  EXPECT_EQ(r.m_listCandidate.begin()->m_strItemCode, "A");
}

TEST(LearningNearest, KeepsNoSamplesAndWritesOnlyTheBaseKeys) {
  const auto items = MakeSyntheticItems(3, 111, 51);
  const CKRResultListMap archive = MakeSyntheticArchive(items, 20, 52);
  CKRLearningNearestNeighbor learner;
  ASSERT_EQ(learner.Train(archive, nullptr), 1);
  EXPECT_EQ(learner.m_nLearnerKind, 3);
  QTemporaryDir dir;
  const QString path = dir.filePath("nn.xml");
  ASSERT_EQ(learner.Save(path), 1);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray text = f.readAll();
  // Finding a base key first shows that the model was really written; the absence checks below
  // would also pass on an empty file.
  EXPECT_TRUE(text.contains("<feature_sdv_each"));
  EXPECT_FALSE(text.contains("feature_eigen"));
  EXPECT_FALSE(text.contains("feature_ave_vector"));
}

TEST(Learners, RankTheRightItemFirstOnSyntheticFeatures) {
  const auto items = MakeSyntheticItems(20, 111, 61, 1.5);
  const CKRResultListMap archive = MakeSyntheticArchive(items, 150, 62);
  CKRLearningMinor minor;
  CKRLearningNearestNeighbor nearest;
  ASSERT_EQ(minor.Train(archive, nullptr), 1);
  ASSERT_EQ(nearest.Train(archive, nullptr), 1);
  std::mt19937 rng(63);
  int rightMinor = 0, rightNearest = 0, total = 0;
  for (const auto& item : items) {
    for (int k = 0; k < 20; ++k) {
      CKRResult r;
      r.m_arrFeature = DrawSample(item, rng);
      ASSERT_EQ(minor.Recognize(r), 1);
      // The minor learner's winner must be counted before the next Recognize, which overwrites the
      // candidates in the same region.
      rightMinor += r.m_listCandidate.begin()->m_strItemCode == item.code;
      ASSERT_EQ(nearest.Recognize(r), 1);
      rightNearest += r.m_listCandidate.begin()->m_strItemCode == item.code;
      ++total;
    }
  }
  // 20 items with 20 samples each make 400 trials, so at least 392 must be right.
  EXPECT_GE(rightMinor, total * 98 / 100);
  EXPECT_GE(rightNearest, total * 98 / 100);
}

TEST(LearningMinor, TrainingProgressEndsAtTheSpan) {
  const auto items = MakeSyntheticItems(4, 111, 71);
  const CKRResultListMap archive = MakeSyntheticArchive(items, 30, 72);
  CKRLearningMinor learner;
  mv::RecordingProgress bar(0, 100, 0);
  learner.m_pProgress = &bar;
  learner.m_nProgressSpan = 100;
  ASSERT_EQ(learner.Train(archive, nullptr), 1);
  const std::vector<int> positions = bar.positions();
  EXPECT_EQ(positions.back(), 100);
  // Strictly rising positions mean the bar neither steps back nor reports the same position twice.
  for (size_t i = 1; i < positions.size(); ++i) EXPECT_LT(positions[i - 1], positions[i]);
  // A stop during the subspaces ends the training with 0.
  CKRLearningMinor stopped;
  mv::CountingStopSet stop(6);
  stopped.m_pStopEvents = &stop;
  EXPECT_EQ(stopped.Train(archive, nullptr), 0);
  // Training must poll the stop set exactly six times, so it does not ask again on its way out.
  EXPECT_EQ(stop.polls(), 6);
}

}  // namespace
