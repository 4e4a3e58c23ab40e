// The learner base and the learned-model file: round trips in XML and YAML,
// the layout check on load and use, failures, item lookup and the real-time
// learning test.

#include "engine/learning.h"
#include "engine/learning_minor.h"
#include "engine/learning_nearest.h"
#include "engine/learning_test_support.h"

#include "platform/text_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<CKRLearning> MakeLearner(int kind) {
  if (kind == 3) return std::make_unique<CKRLearningNearestNeighbor>();
  return std::make_unique<CKRLearningMinor>();
}

void ExpectSameMat(const cv::Mat& a, const cv::Mat& b) {
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.type(), b.type());
  if (!a.empty()) {
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
  }
}

void ExpectSameModel(const CKRLearning& a, const CKRLearning& b) {
  EXPECT_EQ(a.m_arrItemCode, b.m_arrItemCode);
  EXPECT_EQ(a.m_arrFeatureNo, b.m_arrFeatureNo);
  EXPECT_EQ(a.m_arrDataCount, b.m_arrDataCount);
  EXPECT_EQ(a.m_nDataCount, b.m_nDataCount);
  EXPECT_EQ(a.m_arrFeatureAve, b.m_arrFeatureAve);
  EXPECT_EQ(a.m_arrFeatureSdv, b.m_arrFeatureSdv);
  ExpectSameMat(a.m_matFeatureAveEach, b.m_matFeatureAveEach);
  ExpectSameMat(a.m_matFeatureSdvEach, b.m_matFeatureSdvEach);
  const auto* ma = dynamic_cast<const CKRLearningMinor*>(&a);
  const auto* mb = dynamic_cast<const CKRLearningMinor*>(&b);
  ASSERT_EQ(ma == nullptr, mb == nullptr);
  if (ma == nullptr) return;
  ASSERT_EQ(ma->m_arrEigenVector.size(), mb->m_arrEigenVector.size());
  for (size_t i = 0; i < ma->m_arrEigenVector.size(); ++i) {
    ExpectSameMat(ma->m_arrAveVector[i], mb->m_arrAveVector[i]);
    ExpectSameMat(ma->m_arrEigenValue[i], mb->m_arrEigenValue[i]);
    ExpectSameMat(ma->m_arrEigenVector[i], mb->m_arrEigenVector[i]);
  }
}

std::vector<std::pair<QString, double>> Candidates(const CKRResult& r) {
  std::vector<std::pair<QString, double>> out;
  for (const CKRResultData& c : r.m_listCandidate) out.emplace_back(c.m_strItemCode, c.m_dDistance);
  return out;
}

// Five items, one with a code CP932 writes with a 0x5C second byte ("ソ")
// and one that looks like a number with a leading zero.
struct Trained {
  std::vector<mv::test::SyntheticItem> items;
  CKRResultListMap archive;
};

Trained MakeTrainingSet() {
  Trained t;
  t.items = mv::test::MakeSyntheticItems(5, 111, 7);
  t.items[1].code = QString::fromUtf8("ソ表パン");
  t.items[2].code = "0123";
  t.archive = mv::test::MakeSyntheticArchive(t.items, 40, 11);
  return t;
}

struct RoundTripCase {
  int kind;
  const char* fileName;
};

class ModelFileRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ModelFileRoundTrip, GivesTheSameModelAndIdenticalCandidates) {
  const RoundTripCase c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(c.fileName);
  const Trained t = MakeTrainingSet();

  auto trained = MakeLearner(c.kind);
  ASSERT_EQ(trained->Train(t.archive, nullptr), 1);
  ASSERT_EQ(trained->GetItemCount(), 5);
  ASSERT_EQ(trained->Save(path), 1) << trained->GetLastError().toStdString();

  // The item codes are stored in the ANSI code page (YAML escapes the 0x5C
  // trail bytes); the format follows the extension (".YAML" is YAML).
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  const bool yaml = QString(c.fileName).endsWith(".YAML");
  EXPECT_EQ(bytes.startsWith("%YAML"), yaml);
  QByteArray ansi = mv::toAnsi(t.items[1].code);
  ASSERT_TRUE(ansi.contains('\\'));
  if (yaml) ansi.replace("\\", "\\\\");
  EXPECT_TRUE(bytes.contains(ansi));

  auto loaded = MakeLearner(c.kind);
  ASSERT_EQ(loaded->Load(path), 1) << loaded->GetLastError().toStdString();
  ExpectSameModel(*trained, *loaded);

  std::mt19937 rng(99);
  for (const auto& item : t.items) {
    CKRResult a, b;
    a.m_arrFeature = b.m_arrFeature = mv::test::DrawSample(item, rng);
    ASSERT_EQ(trained->Recognize(a), 1);
    ASSERT_EQ(loaded->Recognize(b), 1);
    EXPECT_EQ(Candidates(a), Candidates(b));
    EXPECT_EQ(a.m_listCandidate.begin()->m_strItemCode, item.code);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ModelFileRoundTrip,
                         ::testing::Values(RoundTripCase{0, "LearningResult.xml"},
                                           RoundTripCase{0, "LearningResult-RT.YAML"},
                                           RoundTripCase{3, "LearningResult-NN.xml"},
                                           RoundTripCase{3, "LearningResult-NN.YAML"}));

TEST(LearningModelFile, NeverTrainedLearnerWritesAndReadsAnEmptyModel) {
  QTemporaryDir dir;
  for (const char* name : {"empty.xml", "empty.YAML"}) {
    const QString path = dir.filePath(name);
    CKRLearningMinor empty;
    ASSERT_EQ(empty.Save(path), 1);
    CKRLearningMinor loaded;
    ASSERT_EQ(loaded.Load(path), 1) << loaded.GetLastError().toStdString();
    EXPECT_EQ(loaded.GetItemCount(), 0);
    EXPECT_TRUE(loaded.m_arrFeatureNo.empty());
    EXPECT_TRUE(loaded.m_matFeatureAveEach.empty());
    CKRResult r;
    r.m_arrFeature.assign(111, 1.0);
    EXPECT_EQ(loaded.Recognize(r), 0);
  }
}

// A minor-component model of the training set, saved at path.
void SaveTrainedModel(CKRLearningMinor& trained, const QString& path) {
  const Trained t = MakeTrainingSet();
  ASSERT_EQ(trained.Train(t.archive, nullptr), 1);
  ASSERT_EQ(trained.Save(path), 1);
}

// Switches changed after training keep the model usable while the vector
// still holds its values; a moved layout or a kind no longer computed is
// refused, and the reason names it.
TEST(LearningModelFile, AModelIsRefusedOnLoadOnlyWhenTheVectorNoLongerHoldsItsFeatures) {
  QTemporaryDir dir;
  const QString path = dir.filePath("model.xml");
  CKRLearningMinor trained;
  ASSERT_NO_FATAL_FAILURE(SaveTrainedModel(trained, path));

  struct Case {
    const char* name;
    void (*change)(CLearnParam&);
    const char* refusal;  // a part of the reason; nullptr: accepted
  };
  const Case cases[] = {
      {"four sub-regions",
       [](CLearnParam& p) {
         p.REGION_COUNT = 4;
         p.UpdateFeatureLayout();
       },
       "REGION_COUNT"},
      {"co-occurrence switched on", [](CLearnParam& p) { p.m_featureKinds[FEATURE_KIND_CO_OC_MATRIX_1].enabled = 1; },
       nullptr},
      {"texton switched off, every kind computed",
       [](CLearnParam& p) { p.m_featureKinds[FEATURE_KIND_TEXTON].enabled = 0; }, nullptr},
      {"texton switched off, only switched kinds computed",
       [](CLearnParam& p) {
         p.EXTRACT_ALL_FEATURE = 0;
         p.m_featureKinds[FEATURE_KIND_TEXTON].enabled = 0;
       },
       "no longer computed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKRLearningMinor other;
    c.change(other.m_learnParam);
    if (c.refusal == nullptr) {
      ASSERT_EQ(other.Load(path), 1) << other.GetLastError().toStdString();
      EXPECT_EQ(other.m_arrFeatureNo, trained.m_arrFeatureNo);
      EXPECT_EQ(other.GetRefusedReason(), QString());
      continue;
    }
    EXPECT_EQ(other.Load(path), 0);
    EXPECT_TRUE(other.GetLastError().contains(c.refusal)) << other.GetLastError().toStdString();
    EXPECT_EQ(other.GetItemCount(), 0);
    EXPECT_TRUE(other.m_arrAveVector.empty());
  }
}

// A copy of the model file at path without the length of its vector, as
// every file written before that length was recorded; returns its path.
QString CopyWithoutFeatureLength(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QByteArray text = file.readAll();
  const qsizetype at = text.indexOf("<feature_length>");
  if (at < 0) return {};
  text.remove(at, text.indexOf('\n', at) - at + 1);
  const QString copy = path + ".old.xml";
  QFile out(copy);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size()) return {};
  return copy;
}

// A file that records its vector's length is checked by it; one that does not
// cannot tell a moved layout from whole kinds of another REGION_COUNT (the
// numbers of 3 sub-regions are whole kinds in the layout of 4), so it is used
// only with exactly today's active numbers and otherwise refused with a
// request to learn again.
TEST(LearningModelFile, AModelIsRefusedByTheRuleOfItsFile) {
  QTemporaryDir dir;
  const QString withLength = dir.filePath("model.xml");
  CKRLearningMinor trained;
  ASSERT_NO_FATAL_FAILURE(SaveTrainedModel(trained, withLength));
  ASSERT_EQ(trained.m_learnParam.REGION_COUNT, 3);
  const QString withoutLength = CopyWithoutFeatureLength(withLength);
  ASSERT_FALSE(withoutLength.isEmpty());

  struct Case {
    const char* name;
    int regionCount;
    bool coOccurrenceOn;
    const char* withLengthRefusal;     // a part of the reason; nullptr: used
    const char* withoutLengthRefusal;  // the same for the older file
  };
  const Case cases[] = {
      {"same layout", 3, false, nullptr, nullptr},
      {"3 to 4 sub-regions", 4, false, "REGION_COUNT", "learn again"},
      {"3 to 5 sub-regions", 5, false, "REGION_COUNT", "learn again"},
      {"3 to 8 sub-regions", 8, false, "REGION_COUNT", "learn again"},
      {"3 to 2 sub-regions", 2, false, "REGION_COUNT", "learn again"},
      {"co-occurrence switched on", 3, true, nullptr, "learn again"},
  };
  for (const Case& c : cases) {
    for (const bool recorded : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (recorded ? ", length recorded" : ", length not recorded"));
      CKRLearningMinor other;
      other.m_learnParam.REGION_COUNT = c.regionCount;
      other.m_learnParam.UpdateFeatureLayout();
      if (c.coOccurrenceOn) other.m_learnParam.m_featureKinds[FEATURE_KIND_CO_OC_MATRIX_1].enabled = 1;
      const char* refusal = recorded ? c.withLengthRefusal : c.withoutLengthRefusal;
      const int loaded = other.Load(recorded ? withLength : withoutLength);
      if (refusal == nullptr) {
        ASSERT_EQ(loaded, 1) << other.GetLastError().toStdString();
        EXPECT_EQ(other.m_arrFeatureNo, trained.m_arrFeatureNo);
        EXPECT_EQ(other.GetRefusedReason(), QString());
        continue;
      }
      EXPECT_EQ(loaded, 0);
      EXPECT_TRUE(other.GetRefusedReason().contains(refusal)) << other.GetRefusedReason().toStdString();
      EXPECT_EQ(other.GetItemCount(), 0);
    }
  }
}

// A terminal whose learning settings gained and lost kinds without a new
// model recognises exactly as before: the model reads its own values.
TEST(LearningModelFile, ChangedSwitchesWithoutRetrainingRecogniseAsBefore) {
  const Trained t = MakeTrainingSet();
  QTemporaryDir dir;
  const QString path = dir.filePath("model.xml");
  CKRLearningMinor trained;
  ASSERT_EQ(trained.Train(t.archive, nullptr), 1);
  ASSERT_EQ(trained.Save(path), 1);

  CKRLearningMinor switched;
  switched.m_learnParam.m_featureKinds[FEATURE_KIND_CO_OC_MATRIX_1].enabled = 1;
  switched.m_learnParam.m_featureKinds[FEATURE_KIND_TEXTON].enabled = 0;
  ASSERT_EQ(switched.Load(path), 1) << switched.GetLastError().toStdString();
  std::mt19937 rng(7);
  for (const auto& item : t.items) {
    CKRResult a, b;
    a.m_arrFeature = b.m_arrFeature = mv::test::DrawSample(item, rng);
    ASSERT_EQ(trained.Recognize(a), 1);
    ASSERT_EQ(switched.Recognize(b), 1) << switched.GetLastError().toStdString();
    EXPECT_EQ(Candidates(a), Candidates(b));
  }
}

TEST(LearningModelFile, ALayoutChangedAfterLoadingIsRefusedOnUse) {
  const Trained t = MakeTrainingSet();
  CKRLearningNearestNeighbor learner;
  ASSERT_EQ(learner.Train(t.archive, nullptr), 1);
  CKRResult r;
  r.m_arrFeature.assign(111, 1.0);
  r.m_listCandidate.insert(CKRResultData("old", 1.0));

  learner.m_learnParam.EXTRACT_ALL_FEATURE = 0;
  learner.m_learnParam.m_featureKinds[FEATURE_KIND_MODE_WHOLE].enabled = 0;
  EXPECT_EQ(learner.Recognize(r), 0);
  EXPECT_TRUE(r.m_listCandidate.empty());
  EXPECT_FALSE(learner.GetLastError().isEmpty());

  // A vector of another length is never scored (nor read past its end).
  learner.m_learnParam.m_featureKinds[FEATURE_KIND_MODE_WHOLE].enabled = 1;
  for (size_t length : {size_t{0}, size_t{96}, size_t{110}, size_t{126}}) {
    r.m_arrFeature.assign(length, 1.0);
    r.m_listCandidate.insert(CKRResultData("old", 1.0));
    EXPECT_EQ(learner.Recognize(r), 0) << length;
    EXPECT_TRUE(r.m_listCandidate.empty());
  }
  r.m_arrFeature.assign(111, 1.0);
  EXPECT_EQ(learner.Recognize(r), 1);
  EXPECT_EQ(r.m_listCandidate.size(), 5u);
}

// The screens show why a model is not used: the reason stays with the learner
// through later recognitions until a model is read, trained or assigned.
TEST(LearningModelFile, ARefusedModelKeepsItsReason) {
  QTemporaryDir dir;
  const QString path = dir.filePath("model.xml");
  CKRLearningMinor trained;
  ASSERT_NO_FATAL_FAILURE(SaveTrainedModel(trained, path));
  EXPECT_EQ(trained.GetRefusedReason(), QString());

  CKRLearningMinor learner;
  learner.m_learnParam.EXTRACT_ALL_FEATURE = 0;
  learner.m_learnParam.m_featureKinds[FEATURE_KIND_TEXTON].enabled = 0;
  ASSERT_EQ(learner.Load(path), 0);
  const QString reason = learner.GetRefusedReason();
  EXPECT_TRUE(reason.contains("TEXTON")) << reason.toStdString();
  CKRResult r;
  r.m_arrFeature.assign(111, 1.0);
  EXPECT_EQ(learner.Recognize(r), 0);
  EXPECT_EQ(learner.GetRefusedReason(), reason);
  learner.m_learnParam.m_featureKinds[FEATURE_KIND_TEXTON].enabled = 1;
  ASSERT_EQ(learner.Load(path), 1);
  EXPECT_EQ(learner.GetRefusedReason(), QString());

  // Refused on use once the parameters no longer fit, accepted again after.
  learner.m_learnParam.m_featureKinds[FEATURE_KIND_TEXTON].enabled = 0;
  EXPECT_EQ(learner.Recognize(r), 0);
  EXPECT_FALSE(learner.GetRefusedReason().isEmpty());
  learner.m_learnParam.m_featureKinds[FEATURE_KIND_TEXTON].enabled = 1;
  EXPECT_EQ(learner.Recognize(r), 1);
  EXPECT_EQ(learner.GetRefusedReason(), QString());

  // A damaged file; then a trained model installed by assignment.
  QFile damaged(dir.filePath("damaged.xml"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("<?xml version=\"1.0\"?>\n<opencv_storage><item_count>2");
  damaged.close();
  ASSERT_EQ(learner.Load(damaged.fileName()), 0);
  EXPECT_FALSE(learner.GetRefusedReason().isEmpty());
  {
    std::lock_guard<std::recursive_mutex> lock(learner.GetLock());
    learner = trained;
  }
  EXPECT_EQ(learner.GetRefusedReason(), QString());
}

TEST(LearningModelFile, DamagedFilesFailWithoutException) {
  QTemporaryDir dir;
  auto write = [&dir](const char* name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
  };
  const QString unparsable = write("garbage.xml", "<?xml version=\"1.0\"?>\n<opencv_storage><item_count>2");
  const QString shortCodes = write("short.YAML",
                                   "%YAML:1.0\n---\nitem_count: 2\nitem_code: [ \"1001\" ]\nfeature_count: 0\n");
  const QString badMatrix = write("matrix.YAML",
                                  "%YAML:1.0\n---\nitem_count: 1\nitem_code: [ \"1001\" ]\nfeature_count: 1\n"
                                  "feature_no: [ 1 ]\ndata_count: [ 3 ]\nfeature_ave: [ 1. ]\nfeature_sdv: [ 1. ]\n");
  for (const QString& path : {unparsable, shortCodes, badMatrix}) {
    SCOPED_TRACE(path.toStdString());
    CKRLearningMinor learner;
    int result = -1;
    EXPECT_NO_THROW(result = learner.Load(path));
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(learner.GetLastError().isEmpty());
    EXPECT_EQ(learner.GetItemCount(), 0);
  }
}

TEST(LearningModelFile, MissingFileLeavesTheLearnerAsItWas) {
  const Trained t = MakeTrainingSet();
  CKRLearningNearestNeighbor learner;
  ASSERT_EQ(learner.Train(t.archive, nullptr), 1);
  EXPECT_EQ(learner.Load(QDir::tempPath() + "/no-such-folder-mv/LearningResult.xml"), 0);
  EXPECT_EQ(learner.GetItemCount(), 5);
}

TEST(LearningModelFile, SaveReportsAFileThatWasNotWritten) {
  QTemporaryDir dir;
  CKRLearningMinor learner;
  EXPECT_EQ(learner.Save(dir.filePath("missing-folder/model.xml")), 0);
  EXPECT_FALSE(learner.GetLastError().isEmpty());
  ASSERT_TRUE(QDir(dir.path()).mkdir("a-folder"));
  EXPECT_EQ(learner.Save(dir.filePath("a-folder")), 0);

  // A code the ANSI code page cannot hold would read back as another code:
  // nothing is written, an older model stays.
  const QString path = dir.filePath("model.xml");
  ASSERT_EQ(learner.Save(path), 1);
  const QByteArray before = [&path] {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  learner.m_arrItemCode = {QString::fromUtf8("パン\xF0\x9F\x8D\x9E")};
  learner.m_arrDataCount = {1};
  EXPECT_EQ(learner.Save(path), 0);
  EXPECT_TRUE(learner.GetLastError().contains("ANSI"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
}

TEST(LearningBase, FindItemCodeIsExact) {
  CKRLearningNearestNeighbor learner;
  learner.m_arrItemCode = {"123", "0123", "abc"};
  learner.m_arrDataCount = {5, 7, 9};
  EXPECT_EQ(learner.FindItemCode("0123"), 1);
  EXPECT_EQ(learner.FindItemCode("123"), 0);
  EXPECT_EQ(learner.FindItemCode("ABC"), -1);
  EXPECT_EQ(learner.FindItemCode("00123"), -1);
  EXPECT_EQ(learner.GetDataCount(1), 7);
  EXPECT_EQ(learner.GetItemCode(2), "abc");
  EXPECT_EQ(learner.GetItemCode(3), "");
}

TEST(LearningBase, RealtimeLearningTest) {
  struct Case {
    int enabled;
    int maxCount;
    QStringList codes;
    int expected;
  };
  // The learner knows "A" with 10 samples and "B" with 3.
  const Case cases[] = {
      {0, 0, {"A"}, 0},          // switched off
      {1, 0, {}, 1},             // no limit: every sale, even without items
      {1, 0, {"A"}, 1},
      {1, 5, {}, 0},             // no items
      {1, 5, {"A"}, 0},          // enough samples
      {1, 5, {"A", "B"}, 1},     // B has too few
      {1, 5, {"A", "C"}, 1},     // C unknown
      {1, 3, {"B", "A"}, 0},     // 3 is not below 3
  };
  CKRLearningNearestNeighbor learner;
  learner.m_arrItemCode = {"A", "B"};
  learner.m_arrDataCount = {10, 3};
  for (const Case& c : cases) {
    learner.m_learnParam.IS_REALTIME_LEARNING = c.enabled;
    learner.m_learnParam.MAX_REALTIME_DATA_COUNT = c.maxCount;
    EXPECT_EQ(learner.IsRealtimeLearningNeeded(c.codes), c.expected) << c.codes.join(",").toStdString();
  }
}

TEST(LearningBase, RolesAndAssignment) {
  CKRLearningMinor a;
  a.m_nRole = KR_LEARNER_ROLE_SUB_2;
  EXPECT_TRUE(a.IsSubLearner());
  EXPECT_FALSE(a.IsGroupLearner());
  a.m_nRole = KR_LEARNER_ROLE_USER_GROUP;
  EXPECT_TRUE(a.IsGroupLearner());
  EXPECT_FALSE(a.IsSubLearner());

  const Trained t = MakeTrainingSet();
  ASSERT_EQ(a.Train(t.archive, nullptr), 1);
  CKRLearningMinor b;
  mv::RecordingProgress progress;
  b.m_pProgress = &progress;
  b = a;
  ExpectSameModel(a, b);
  EXPECT_EQ(b.m_nRole, KR_LEARNER_ROLE_USER_GROUP);
  EXPECT_EQ(b.m_pProgress, &progress);  // the hooks stay
  // Deep copies: changing the source leaves the copy alone.
  a.m_matFeatureAveEach.at<double>(0, 0) += 1.0;
  a.m_arrEigenVector[0].at<double>(0, 0) += 1.0;
  EXPECT_NE(a.m_matFeatureAveEach.at<double>(0, 0), b.m_matFeatureAveEach.at<double>(0, 0));
  EXPECT_NE(a.m_arrEigenVector[0].at<double>(0, 0), b.m_arrEigenVector[0].at<double>(0, 0));
}

// Leaving a sample out trains exactly the model of the archive without it,
// for both learners; the archive itself is not touched.
TEST(LearningBase, LeavingASampleOutEqualsTrainingWithoutIt) {
  const Trained t = MakeTrainingSet();
  for (int kind : {0, 3}) {
    for (const auto& [code, index] : std::vector<std::pair<QString, size_t>>{{"1001", 0}, {"0123", 17}, {"1005", 39}}) {
      const CKRResult* heldOut = &t.archive.at(code)[index];
      CKRResultListMap without = t.archive;
      CKRResultList& list = without.at(code);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));

      std::unique_ptr<CKRLearning> a = MakeLearner(kind);
      std::unique_ptr<CKRLearning> b = MakeLearner(kind);
      ASSERT_EQ(a->Train(t.archive, nullptr, heldOut), 1);
      ASSERT_EQ(b->Train(without, nullptr), 1);
      SCOPED_TRACE(testing::Message() << "kind " << kind << " item " << code.toStdString() << " sample " << index);
      ExpectSameModel(*a, *b);
      std::unique_ptr<CKRLearning> all = MakeLearner(kind);
      ASSERT_EQ(all->Train(t.archive, nullptr), 1);
      EXPECT_NE(a->m_arrFeatureAve, all->m_arrFeatureAve);  // the sample did count there
    }
  }
}

}  // namespace
