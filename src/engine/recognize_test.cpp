// The region recognition step with scripted fake learners: padding,
// trimming, the item filter, no candidates, the combination with sub learner
// A, the second recognition with sub learner B, the labelled item, the
// distance corrections, and the calls under each learner's lock.

#include "engine/learning.h"

#include "model/item.h"
#include "model/result_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>

namespace {

using Answer = std::vector<std::pair<QString, double>>;

// A learner that answers every region with the same scripted candidates and
// checks that it is called under its own lock.
class FakeLearner : public CKRLearning {
 public:
  // The scripted candidates are kept for the learner's whole life, so each call of Recognize gives
  // the same answer. An empty Answer is allowed and stands for a learner that finds nothing.
  explicit FakeLearner(Answer answer) : answer_(std::move(answer)) {}
  int Recognize(CKRResult& region) override {
    ++calls;
    std::atomic<bool> lockFree{false};
    // The lock is probed from a second thread because it is a recursive mutex: try_lock on the
    // calling thread would succeed even while that thread holds it. If the helper thread gets the
    // lock, the caller did not hold it.
    std::thread([this, &lockFree] {
      if (GetLock().try_lock()) {
        lockFree = true;
        // The probe gives the lock back at once, so a call made without it is only recorded and
        // cannot block later steps.
        GetLock().unlock();
      }
    }).join();
    // The flag is only ever set, so one unlocked call among several stays visible to the test.
    if (lockFree) calledWithoutLock = true;
    // A copy of the features is kept so the test can check afterwards which region the learner was
    // given.
    seenFeature = region.m_arrFeature;
    CKRResultDataList list;
    for (const auto& [code, d] : answer_) list.insert(CKRResultData(code, d));
    region.m_listCandidate = list;
    return 1;
  }
  int calls = 0;
  bool calledWithoutLock = false;
  std::vector<double> seenFeature;

 private:
  Answer answer_;
};

// The order of the codes is kept, and it matters: padding takes the missing items in list order.
// The number beside each code becomes its enable flag, 0 meaning not on sale.
CKRItemList Items(const std::vector<std::pair<const char*, int>>& codes) {
  CKRItemList items;
  for (const auto& [code, enabled] : codes) {
    CKRItem item;
    item.m_strItemCode = code;
    item.m_nEnableFlag = enabled;
    items.push_back(item);
  }
  return items;
}

// A to H on sale, except D.
CKRItemList ShopItems() {
  return Items({{"A", 1}, {"B", 1}, {"C", 1}, {"D", 0}, {"E", 1}, {"F", 1}, {"G", 1}, {"H", 1}});
}

// The tolerance is relative, 1e-12 of the expected value, so it fits small distances and the unset
// distance alike. The size check must come first: its failure leaves this helper before the loop
// can index past the shorter list.
void ExpectNear(const Answer& actual, const Answer& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].first, expected[i].first) << i;
    EXPECT_NEAR(actual[i].second, expected[i].second, 1e-12 * std::fabs(expected[i].second)) << i;
  }
}

// Flattens the candidates in list order into code and distance pairs, so that one comparison
// checks codes, distances and order together.
Answer Listed(const CKRResult& r) {
  Answer out;
  for (const CKRResultData& c : r.m_listCandidate) out.emplace_back(c.m_strItemCode, c.m_dDistance);
  return out;
}

constexpr double U = KR_DISTANCE_UNSET;

// One row of the table: the scripted answers, the settings and the expected state of the first
// region. The fields with defaults come last so that most rows can leave them out.
struct Case {
  const char* name;
  int count;
  Answer main;
  std::function<void(CLearnParam&)> settings;
  // An unset optional means that no sub learner is passed at all, while Answer{} means one that is
  // passed and answers nothing. The rows use both, so {} and Answer{} are not interchangeable
  // here.
  std::optional<Answer> subA;
  std::optional<Answer> subB;
  QString label;
  Answer expected;
  QString chosen;
  double chosenDistance;
  // The complete data type word, compared for equality: a row must name every flag it expects,
  // such as LOW | CORRECTED, and an extra flag fails it.
  int word;
  int results = 1;          // results in the tray
  // Also the number of calls expected of the main learner, so rows must keep to 0 or 1.
  int recognizeFlag = 1;
  Answer stored = {};       // candidates the region holds before the step
  bool allDisabled = false; // an item list with nothing on sale
};

void Plain(CLearnParam&) {}

// The second setting makes the second recognition run for regions already judged high as well.
// With the first alone, a high region keeps its result.
void SecondOn(CLearnParam& p) {
  p.SECOND_RECOG_TYPE = 2;
  p.SECOND_RECOG_HIGH_RELIABILITY_TYPE = 2;
}

const int HIGH = DATA_TYPE_HIGH_RELIABILITY;
const int LOW = DATA_TYPE_LOW_RELIABILITY;
const int EXCLUDED = DATA_TYPE_EXCLUDED;
const int CORRECTED = DATA_TYPE_CORRECTED;

// Some expected distances are derived. With sub learner A, item A's 10 and 4 give 40 and B's 20
// and 1 give 20, while C, which A does not answer, keeps 30, so B leads. In the second recognition
// an item moved to the front gets half the former first distance: 10 gives 5, 2 gives 1. The first
// answer is high when it is clearly nearer than the second, as 5 against 9, and low for 30 against
// 40.
const Case kCases[] = {
    {"padded from the item list in order, skipping present and disabled items", 5,
     {{"A", 5}, {"B", 9}, {"E", 12}}, Plain, {}, {}, "",
     {{"A", 5}, {"B", 9}, {"E", 12}, {"C", U}, {"F", U}}, "A", 5, HIGH},
    {"trimmed after the t-th", 5,
     {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}, {"E", 5}, {"F", 6}, {"G", 7}, {"H", 8}}, Plain, {}, {}, "",
     {{"A", 1}, {"B", 2}, {"C", 3}, {"E", 5}, {"F", 6}}, "A", 1, HIGH},
    {"items not on sale or unknown go, even the best", 2,
     {{"D", 1}, {"X", 2}, {"B", 30}, {"C", 40}}, Plain, {}, {}, "",
     {{"B", 30}, {"C", 40}}, "B", 30, LOW},
    {"no candidate at all: excluded", 3, {}, Plain, {}, {}, "", {}, "", U, EXCLUDED, 1, 1, {}, true},
    {"no answer, padded: excluded by distance", 2, {}, Plain, {}, {}, "",
     {{"A", U}, {"B", U}}, "A", U, EXCLUDED | LOW},
    {"count 0 means the item list's size", 0,
     {{"A", 5}}, Plain, {}, {}, "",
     {{"A", 5}, {"B", U}, {"C", U}, {"E", U}, {"F", U}, {"G", U}, {"H", U}}, "A", 5, HIGH},
    {"combined with sub learner A", 3,
     {{"A", 10}, {"B", 20}, {"C", 30}}, [](CLearnParam& p) { p.SECOND_RECOG_TYPE = 1; },
     Answer{{"B", 1}, {"A", 4}}, {}, "",
     {{"B", 20}, {"C", 30}, {"A", 40}}, "B", 20, LOW},
    {"sub learner A without candidates: the main candidates stand", 3,
     {{"A", 10}, {"B", 20}, {"C", 30}}, [](CLearnParam& p) { p.SECOND_RECOG_TYPE = 1; },
     Answer{}, {}, "",
     {{"A", 10}, {"B", 20}, {"C", 30}}, "A", 10, HIGH},
    {"second recognition: B's item at place 3 moves first", 4,
     {{"A", 10}, {"B", 14}, {"C", 15}, {"E", 16}}, [](CLearnParam& p) { p.SECOND_RECOG_TYPE = 2; },
     {}, Answer{{"C", 1}}, "",
     {{"C", 5}, {"A", 10}, {"B", 14}, {"E", 16}}, "C", 5, LOW},
    {"second recognition: not within 4 places makes a high region low", 4,
     {{"A", 2}, {"B", 14}, {"C", 15}, {"E", 16}}, SecondOn, {}, Answer{{"G", 1}}, "",
     {{"A", 2}, {"B", 14}, {"C", 15}, {"E", 16}}, "A", 2, LOW},
    {"second recognition: skipped for a high region by default", 4,
     {{"A", 2}, {"B", 14}, {"C", 15}, {"E", 16}}, [](CLearnParam& p) { p.SECOND_RECOG_TYPE = 2; },
     {}, Answer{{"G", 1}}, "",
     {{"A", 2}, {"B", 14}, {"C", 15}, {"E", 16}}, "A", 2, HIGH},
    {"second recognition: confirming the first makes it high", 3,
     {{"A", 2}, {"B", 2.5}, {"C", 9}}, [](CLearnParam& p) { p.SECOND_RECOG_TYPE = 2; },
     {}, Answer{{"A", 0.1}}, "",
     {{"A", 2}, {"B", 2.5}, {"C", 9}}, "A", 2, HIGH},
    {"second recognition: change of code without change of reliability still lowers", 4,
     {{"A", 2}, {"B", 14}, {"C", 15}, {"E", 16}},
     [](CLearnParam& p) {
       SecondOn(p);
       // A at 2 against 14 would be high, and B moves to the front at 2 / 2 = 1. The word is still
       // expected to be LOW, so the change of code lowers it even with this setting at 0.
       p.SECOND_RECOG_CHANGE_RELIABILITY_TYPE = 0;
     },
     {}, Answer{{"B", 1}}, "",
     {{"B", 1}, {"A", 2}, {"C", 15}, {"E", 16}}, "B", 1, LOW},
    {"second recognition: a sub learner without answer changes nothing", 4,
     {{"A", 2}, {"B", 14}, {"C", 15}, {"E", 16}}, SecondOn, {}, Answer{}, "",
     {{"A", 2}, {"B", 14}, {"C", 15}, {"E", 16}}, "A", 2, HIGH},
    {"labelled item among the candidates: chosen and corrected", 2,
     {{"A", 5}, {"B", 9}}, Plain, {}, {}, "B",
     {{"A", 5}, {"B", 9}}, "B", 9, HIGH | CORRECTED},
    {"labelled item not among them: excluded by the final check", 2,
     {{"A", 5}, {"B", 9}}, Plain, {}, {}, "Z",
     {{"A", 5}, {"B", 9}}, "Z", U, HIGH | EXCLUDED},
    {"labelled, too far, the only region of the tray: no longer excluded", 2,
     {{"A", 150}, {"B", 300}}, Plain, {}, {}, "A",
     {{"A", 150}, {"B", 300}}, "A", 150, LOW | CORRECTED},
    {"labelled, too far, one of two regions: stays excluded", 2,
     {{"A", 150}, {"B", 300}}, Plain, {}, {}, "A",
     {{"A", 150}, {"B", 300}}, "A", 150, LOW | CORRECTED | EXCLUDED, 2},
    {"recognise flag off: the stored candidates are filtered and padded", 2,
     {{"H", 1}}, Plain, {}, {}, "",
     {{"B", 3}, {"A", U}}, "B", 3, HIGH, 1, 0, {{"B", 3}, {"D", 1}}},
};

class RecognizeStep : public ::testing::TestWithParam<Case> {};

TEST_P(RecognizeStep, Table) {
  const Case& c = GetParam();
  FakeLearner main(c.main);
  // Switches the distance correction off so that the scripted distances reach the result unscaled.
  // The row's settings run afterwards and may override it.
  main.m_learnParam.CORRECT_RELIABILITY = 0;
  c.settings(main.m_learnParam);
  std::optional<FakeLearner> subA, subB;
  if (c.subA) subA.emplace(*c.subA);
  if (c.subB) subB.emplace(*c.subB);
  // With D alone and disabled there is nothing to pad from, which is the way to reach a region
  // without any candidate.
  const CKRItemList items = c.allDisabled ? Items({{"D", 0}}) : ShopItems();

  CKRResultList list;
  list.m_nRecognize = c.recognizeFlag;
  for (int i = 0; i < c.results; ++i) {
    CKRResult r;
    // Each region gets its own feature value, 0.5 for the first and 1.5 for the second, so the
    // later comparison shows that the learner saw region 0 and not its neighbour.
    r.m_arrFeature.assign(111, 0.5 + i);
    for (const auto& [code, d] : c.stored) r.m_listCandidate.insert(CKRResultData(code, d));
    list.push_back(r);
  }
  // Only the first region is labelled; further regions just make the tray count larger.
  list[0].m_strLabelItemCode = c.label;

  ASSERT_TRUE(list.Recognize(c.count, 0, &main, subA ? &*subA : nullptr, subB ? &*subB : nullptr, &items));
  const CKRResult& r = list[0];
  // Exact comparison of doubles works here because the expected values are whole numbers, halves
  // or the unset constant, with no rounding in between.
  EXPECT_EQ(Listed(r), c.expected);
  EXPECT_EQ(r.m_resultData.m_strItemCode, c.chosen);
  EXPECT_EQ(r.m_resultData.m_dDistance, c.chosenDistance);
  EXPECT_EQ(r.m_nDataType, c.word) << std::hex << r.m_nDataType;

  EXPECT_EQ(main.calls, c.recognizeFlag);
  for (const FakeLearner* l : {&main, subA ? &*subA : nullptr, subB ? &*subB : nullptr}) {
    // A learner that was not passed, or was passed but skipped, has no recorded features to
    // compare. The row where a high region skips sub learner B depends on this.
    if (l == nullptr || l->calls == 0) continue;
    EXPECT_FALSE(l->calledWithoutLock);
    EXPECT_EQ(l->seenFeature, r.m_arrFeature);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecognizeStep, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Test names must be unique and may hold only letters, digits and
                           // underscores. The index keeps two names apart even if they become
                           // equal after the replacement; row 6 becomes
                           // 6_combined_with_sub_learner_A.
                           std::string name = std::to_string(info.index) + "_";
                           // The cast to unsigned char is needed because isalnum is undefined for
                           // negative char values.
                           for (const char* p = info.param.name; *p != 0; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(RecognizeStepInputs, MissingInputsChangeNothing) {
  FakeLearner main({{"A", 1}});
  const CKRItemList items = ShopItems();
  CKRResultList list;
  EXPECT_FALSE(list.Recognize(5, 0, &main, nullptr, nullptr, &items));  // no results
  list.push_back(CKRResult());
  // A recognisable value set beforehand, so that a refused call which still reset the word would
  // be noticed at the end.
  list[0].m_nDataType = DATA_TYPE_LEARNING;
  EXPECT_FALSE(list.Recognize(5, 0, nullptr, nullptr, nullptr, &items));
  EXPECT_FALSE(list.Recognize(5, 0, &main, nullptr, nullptr, nullptr));
  EXPECT_FALSE(list.Recognize(5, 1, &main, nullptr, nullptr, &items));   // beyond the results
  EXPECT_FALSE(list.Recognize(5, -1, &main, nullptr, nullptr, &items));
  EXPECT_EQ(main.calls, 0);
  EXPECT_TRUE(list[0].m_listCandidate.empty());
  EXPECT_EQ(list[0].m_nDataType, DATA_TYPE_LEARNING);
}

// A main learner with a hand-made model over the default layout: items "A"
// (means 0, deviations 1) and "B" (means 0, deviations 2); "C" is not
// learned.
struct ModelLearner : FakeLearner {
  explicit ModelLearner(Answer answer) : FakeLearner(std::move(answer)) {
    std::vector<int> mask;
    m_learnParam.GetFeatureMask(mask);
    for (size_t i = 0; i < mask.size(); ++i) {
      // Feature numbers count from 1, mask positions from 0, hence the + 1.
      if (mask[i]) m_arrFeatureNo.push_back(static_cast<int>(i) + 1);
    }
    const int h = static_cast<int>(m_arrFeatureNo.size());
    m_arrItemCode = {"A", "B"};
    m_arrDataCount = {10, 10};
    m_nDataCount = 20;
    m_arrFeatureAve.assign(static_cast<size_t>(h), 0.0);
    m_arrFeatureSdv.assign(static_cast<size_t>(h), 1.0);
    // Row i of both matrices belongs to entry i of m_arrItemCode, and the columns follow
    // m_arrFeatureNo, so h must be taken after that list is filled.
    m_matFeatureAveEach = cv::Mat::zeros(2, h, CV_64F);
    m_matFeatureSdvEach = cv::Mat::ones(2, h, CV_64F);
    m_matFeatureSdvEach.row(1).setTo(2.0);
  }
};

// Region: area 2 (shape kinds: 8 values), whole mean 4.8 (colour kinds: 24
// values), a texton value outside both groups.
// A: S1 = 1 + 2/8, S2 = 1 + 4.8/24; B: S1 = 1 + 1/8, S2 = 1 + 2.4/24.
CKRResultList CorrectionTray() {
  CKRResultList list;
  CKRResult r;
  r.m_arrFeature.assign(111, 0.0);
  r.m_arrFeature[0] = 2.0;
  r.m_arrFeature[51] = 4.8;
  // Far larger than the other values on purpose: if it leaked into the shape or colour group, the
  // expected factors would be missed by a wide margin.
  r.m_arrFeature[45] = 100.0;
  list.push_back(r);
  return list;
}

TEST(RecognizeStepCorrection, AfterTheLearnerStep) {
  ModelLearner main({{"A", 10}, {"B", 9}, {"C", 1}});
  main.m_learnParam.CORRECT_RELIABILITY = 1;
  const CKRItemList items = Items({{"A", 1}, {"B", 1}, {"C", 1}});
  CKRResultList list = CorrectionTray();
  ASSERT_TRUE(list.Recognize(3, 0, &main, nullptr, nullptr, &items));
  // Each distance is scaled by the square root of S1 * S2: A becomes about 12.25 and B about
  // 10.01.
  const double a = 10 * std::sqrt(1.25 * 1.2);
  const double b = 9 * std::sqrt(1.125 * 1.1);
  // C, not learned, leaves the corrected list and comes back as padding.
  ExpectNear(Listed(list[0]), Answer{{"B", b}, {"A", a}, {"C", U}});
  EXPECT_EQ(list[0].m_resultData.m_strItemCode, "B");
}

TEST(RecognizeStepCorrection, AfterTheJudgementPinsTheFirst) {
  ModelLearner main({{"A", 10}, {"B", 10.5}});
  main.m_learnParam.CORRECT_RELIABILITY = 2;
  const CKRItemList items = Items({{"A", 1}, {"B", 1}});
  CKRResultList list = CorrectionTray();
  ASSERT_TRUE(list.Recognize(2, 0, &main, nullptr, nullptr, &items));
  const double a = 10 * std::sqrt(1.25 * 1.2);
  const double b = 10.5 * std::sqrt(1.125 * 1.1);
  // A comes to about 12.25 and B to about 11.68, so the order would flip without the pinning. The
  // guard keeps the test meaningful if the numbers are changed.
  ASSERT_GT(a, b);  // the correction alone would put B first
  // The first keeps its place through the sign: its corrected distance is stored negated, which
  // sorts it before every positive one.
  ExpectNear(Listed(list[0]), Answer{{"A", -a}, {"B", b}});
  // The chosen candidate is the uncorrected first, judged before the
  // correction (10 * 1.5 > 10.5: low), and A is among the candidates.
  EXPECT_EQ(list[0].m_resultData.m_strItemCode, "A");
  EXPECT_EQ(list[0].m_resultData.m_dDistance, 10.0);
  EXPECT_EQ(list[0].m_nDataType, LOW);
}

// The parameters of the main learner are taken once, under its lock, when
// the step starts: a model installed meanwhile (here while the learner
// answers) does not change the steps that follow.
TEST(RecognizeStepParameters, TakenAtEntry) {
  struct Installing : ModelLearner {
    using ModelLearner::ModelLearner;
    int Recognize(CKRResult& region) override {
      // The base answers first and the parameters change afterwards, so the change falls between
      // the learner's answer and the steps that use the settings.
      const int result = ModelLearner::Recognize(region);
      m_learnParam.CORRECT_RELIABILITY = 2;  // as a newly installed model would
      // Both distances lie above 1.0, so a step that read this value again would show it in the
      // excluded flag checked below.
      m_learnParam.INIT_EXCLUDE_SCORE = 1.0;
      return result;
    }
  };
  Installing main({{"A", 10}, {"B", 10.5}});
  main.m_learnParam.CORRECT_RELIABILITY = 0;
  const CKRItemList items = Items({{"A", 1}, {"B", 1}});
  CKRResultList list = CorrectionTray();
  ASSERT_TRUE(list.Recognize(2, 0, &main, nullptr, nullptr, &items));
  ExpectNear(Listed(list[0]), Answer{{"A", 10}, {"B", 10.5}});
  EXPECT_EQ(list[0].m_nDataType & DATA_TYPE_EXCLUDED, 0);
}

// Recognition on one thread while models are installed on another, each
// under the learner's lock (run under the thread sanitizer).
TEST(RecognizeStepParameters, ModelsInstalledWhileRecognising) {
  ModelLearner main({{"A", 10}, {"B", 10.5}});
  ModelLearner next({{"A", 10}, {"B", 10.5}});
  next.m_learnParam.CORRECT_RELIABILITY = 2;
  const CKRItemList items = Items({{"A", 1}, {"B", 1}});
  std::atomic<bool> done{false};
  std::thread installer([&] {
    for (int i = 0; i < 200 && !done; ++i) {
      // The same lock the recognition takes around its use of the learner, so a model is never
      // replaced in the middle of an answer.
      std::lock_guard<std::recursive_mutex> lock(main.GetLock());
      // The qualified call copies only the CKRLearning part. The scripted answer and the call
      // records of main stay untouched by this thread.
      main.CKRLearning::operator=(next);
      // Switches between 2 and 1, so successive installs alternate between the two places of the
      // correction.
      next.m_learnParam.CORRECT_RELIABILITY = 3 - next.m_learnParam.CORRECT_RELIABILITY;
    }
  });
  for (int i = 0; i < 200; ++i) {
    // A new tray each round, so no round starts from candidates that an earlier one left behind.
    CKRResultList list = CorrectionTray();
    ASSERT_TRUE(list.Recognize(2, 0, &main, nullptr, nullptr, &items));
    // Both items are learned and on sale, so either correction setting must leave two candidates,
    // whichever model was installed last.
    ASSERT_EQ(list[0].m_listCandidate.size(), 2u);
  }
  done = true;
  installer.join();
}

}  // namespace
