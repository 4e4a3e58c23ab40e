// Close-up photos of single breads, the way a shop registers its breads (one
// bread filling a small JPEG frame, a different background in every photo),
// taken as one region each: the sample row stored for a photo is the feature
// vector recognition computes for it, and a model learned from the stored
// rows scores every training photo by the nearest-mean (and minor-component)
// formula computed here straight from the model file.

#include "engine/learning_minor.h"
#include "engine/learning_nearest.h"

#include "foundation/learn_param.h"
#include "model/item.h"
#include "model/result_list.h"
#include "model/result_list_map.h"
#include "testsupport/synth_random.h"
#include "testsupport/synthetic_photo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

const QString kKinds[] = {"1001", "1002", "1003"};
constexpr int kPerKind = 10;

struct Photo {
  QString code;
  int number = 0;  // recognition number of its sample row
  cv::Mat image;
};

std::vector<Photo> MakePhotos() {
  std::vector<Photo> photos;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < kPerKind; ++i) {
      mv::SynthPhotoOptions o;
      o.seed = mv::MixSeed(mv::MixSeed(5, static_cast<uint64_t>(k)), static_cast<uint64_t>(i));
      photos.push_back({kKinds[k], static_cast<int>(photos.size()) + 1, mv::RenderSynthPhoto(kKinds[k], o)});
    }
  }
  return photos;
}

// The photo as one region that fills the frame, with its features, as
// `mvtool ... --whole-image` takes it.
CKRResult WholePhotoRegion(const cv::Mat& photo, CLearnParam& param) {
  CKRResultList list;
  list.m_pLearnParam = &param;
  EXPECT_TRUE(list.SetImage(photo, photo));
  CKRResult region;
  const int w = photo.cols, h = photo.rows;
  region.m_ptArr.m_points = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
  list.push_back(region);
  EXPECT_TRUE(list.ExtractFeature(0));
  return list[0];
}

// The model file read with the image library alone.
struct ModelFile {
  std::vector<std::string> codes;
  std::vector<int> featureNo;
  std::vector<double> sdv;
  cv::Mat aveEach;
  std::vector<cv::Mat> aveVector, eigenVector;  // minor-component learner only

  explicit ModelFile(const QString& path) {
    cv::FileStorage fs(QFile::encodeName(path).toStdString(), cv::FileStorage::READ);
    fs["item_code"] >> codes;
    fs["feature_no"] >> featureNo;
    fs["feature_sdv"] >> sdv;
    fs["feature_ave_each"] >> aveEach;
    for (size_t i = 0; i < codes.size(); ++i) {
      char key[64];
      cv::Mat m;
      std::snprintf(key, sizeof key, "feature_ave_vector_%04zu", i);
      if (fs[key].empty()) break;
      fs[key] >> m;
      aveVector.push_back(m);
      std::snprintf(key, sizeof key, "feature_eigen_vector_%04zu", i);
      fs[key] >> m;
      eigenVector.push_back(m);
    }
  }

  // The normalised active dimensions of a feature vector.
  std::vector<double> Query(const std::vector<double>& x) const {
    std::vector<double> q;
    for (size_t k = 0; k < featureNo.size(); ++k) q.push_back(x[static_cast<size_t>(featureNo[k] - 1)] / Sigma(k));
    return q;
  }
  double Sigma(size_t k) const { return sdv[k] > 0 ? sdv[k] : 1.0; }

  // Sum over k of (q[k] - m_o[k] / sigma_k)^2.
  double NearestMean(const std::vector<double>& x, int o) const {
    const std::vector<double> q = Query(x);
    double d = 0.0;
    for (size_t k = 0; k < q.size(); ++k) {
      const double v = q[k] - aveEach.at<double>(o, static_cast<int>(k)) / Sigma(k);
      d += v * v;
    }
    return d;
  }

  // Energy of the normalised vector on the item's components from `first` on.
  double MinorComponents(const std::vector<double>& x, int o, int first) const {
    const std::vector<double> q = Query(x);
    const cv::Mat& e = eigenVector[static_cast<size_t>(o)];
    double d = 0.0;
    for (int k = first; k < e.rows; ++k) {
      double y = 0.0;
      for (int j = 0; j < e.cols; ++j) y += (q[static_cast<size_t>(j)] - aveVector[static_cast<size_t>(o)].at<double>(j)) * e.at<double>(k, j);
      d += y * y;
    }
    return d;
  }
};

std::unique_ptr<CKRLearning> MakeLearner(int mode, const CLearnParam& param) {
  std::unique_ptr<CKRLearning> learner;
  if (mode == 3) learner = std::make_unique<CKRLearningNearestNeighbor>();
  else learner = std::make_unique<CKRLearningMinor>();
  learner->m_learnParam = param;
  return learner;
}

// Empty when the vectors are equal; else the length or the first value that
// differs.
std::string Difference(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "value %zu: %.17g and %.17g", i, a[i], b[i]);
      return text;
    }
  }
  return {};
}

class PhotoLearning : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    photos_ = new std::vector<Photo>(MakePhotos());
    param_ = new CLearnParam;
    param_->UpdateFeatureLayout();
    features_ = new std::vector<std::vector<double>>;
    for (const Photo& p : *photos_) features_->push_back(WholePhotoRegion(p.image, *param_).m_arrFeature);
  }
  static void TearDownTestSuite() {
    delete photos_;
    delete param_;
    delete features_;
  }

  // The photos stored as samples of their items in the sample files of
  // `folder`, and those files read back.
  static CKRResultListMap StoreAndReload(const QString& folder) {
    CKRResultListMap archive;
    for (size_t i = 0; i < photos_->size(); ++i) {
      const Photo& p = (*photos_)[i];
      CKRResult r;
      r.m_arrFeature = (*features_)[i];
      r.m_resultData = CKRResultData(p.code, -1.0);
      r.m_nDataType = DATA_TYPE_LEARNING;
      r.m_strTerminalCode = "T1";
      r.m_strRecogDateTime = "20240305-101500";
      r.m_nRecogNumber = p.number;
      r.m_nItemNumber = 1;
      archive[p.code].push_back(r);
    }
    EXPECT_TRUE(archive.SaveCsv(folder));
    const QStringList files = QDir(folder).entryList({"RecogItem_*.csv"}, QDir::Files);
    EXPECT_EQ(files.size(), 1);
    CKRResultListMap reloaded;
    EXPECT_TRUE(reloaded.LoadCsv({QDir(folder).filePath(files.value(0))}, param_->GetFeatureLength(), 0));
    return reloaded;
  }

  // Row of the photo with this recognition number.
  static const CKRResult* RowOf(const CKRResultListMap& archive, const Photo& p) {
    auto it = archive.find(p.code);
    if (it == archive.end()) return nullptr;
    for (const CKRResult& r : it->second)
      if (r.m_nRecogNumber == p.number) return &r;
    return nullptr;
  }

  static std::vector<Photo>* photos_;
  static CLearnParam* param_;
  static std::vector<std::vector<double>>* features_;
};

std::vector<Photo>* PhotoLearning::photos_ = nullptr;
CLearnParam* PhotoLearning::param_ = nullptr;
std::vector<std::vector<double>>* PhotoLearning::features_ = nullptr;

TEST_F(PhotoLearning, SampleRowIsTheVectorRecognitionComputes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const CKRResultListMap rows = StoreAndReload(dir.path());
  ASSERT_EQ(rows.GetResultCount(), static_cast<int>(photos_->size()));
  for (size_t i = 0; i < photos_->size(); ++i) {
    const Photo& p = (*photos_)[i];
    const CKRResult* row = RowOf(rows, p);
    ASSERT_NE(row, nullptr) << p.number;
    // Recomputed from the photo, as recognition does it later.
    const std::vector<double> recognised = WholePhotoRegion(p.image, *param_).m_arrFeature;
    EXPECT_EQ(Difference(recognised, (*features_)[i]), "") << p.number;
    EXPECT_EQ(Difference(row->m_arrFeature, recognised), "") << p.number;
  }
}

TEST_F(PhotoLearning, ModelScoresTrainingPhotosByTheFormula) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const CKRResultListMap rows = StoreAndReload(dir.path());
  for (int mode : {3, 0}) {
    SCOPED_TRACE(mode);
    std::unique_ptr<CKRLearning> trained = MakeLearner(mode, *param_);
    ASSERT_EQ(trained->Train(rows, nullptr), 1);
    const QString path = dir.filePath(QString("model-%1.xml").arg(mode));
    ASSERT_EQ(trained->Save(path), 1);

    // The model as recognition uses it: loaded from its file.
    std::unique_ptr<CKRLearning> learner = MakeLearner(mode, *param_);
    ASSERT_EQ(learner->Load(path), 1) << learner->GetLastError().toStdString();
    const ModelFile model(path);
    ASSERT_EQ(model.codes.size(), 3u);
    const bool subspaces = mode == 0 && kPerKind >= param_->MAX_NEAREST_NEIGHBOR_DATA_COUNT;
    ASSERT_EQ(model.eigenVector.size(), mode == 0 ? 3u : 0u);

    int right = 0;
    for (const Photo& p : *photos_) {
      SCOPED_TRACE(p.number);
      const CKRResult* row = RowOf(rows, p);
      ASSERT_NE(row, nullptr);
      CKRResult region = WholePhotoRegion(p.image, *param_);
      ASSERT_EQ(learner->Recognize(region), 1);
      ASSERT_EQ(region.m_listCandidate.size(), 3u);
      for (int o = 0; o < 3; ++o) {
        // By hand: the stored row against the model file.
        const double expected = subspaces ? model.MinorComponents(row->m_arrFeature, o, param_->FEATURE_IGNORE_DIM_1)
                                          : model.NearestMean(row->m_arrFeature, o);
        const CKRResultData* got = region.m_listCandidate.Find(QString::fromStdString(model.codes[static_cast<size_t>(o)]));
        ASSERT_NE(got, nullptr);
        EXPECT_NEAR(got->m_dDistance, expected, 1e-9 * std::max(1.0, expected)) << model.codes[static_cast<size_t>(o)];
      }
      if (region.m_listCandidate.begin()->m_strItemCode == p.code) ++right;
    }
    // The photos' own items come first for most of them: distances of the
    // bread, not of rounding.
    EXPECT_GE(right, static_cast<int>(photos_->size()) * 2 / 3);
  }
}

// The recognition step with the default settings (distance correction and
// all) on the training photos, as `mvtool eval` runs it.
TEST_F(PhotoLearning, TrainingPhotosAreRecognisedAsTheirItems) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const CKRResultListMap rows = StoreAndReload(dir.path());
  for (int mode : {3, 0}) {
    SCOPED_TRACE(mode);
    std::unique_ptr<CKRLearning> learner = MakeLearner(mode, *param_);
    ASSERT_EQ(learner->Train(rows, nullptr), 1);
    CKRItemList items;
    for (const QString& code : kKinds) {
      CKRItem item;
      item.m_strItemCode = code;
      items.push_back(item);
    }
    std::map<QString, int> chosen;
    int right = 0;
    for (const Photo& p : *photos_) {
      CKRResultList list;
      list.push_back(WholePhotoRegion(p.image, *param_));
      ASSERT_TRUE(list.Recognize(0, 0, learner.get(), nullptr, nullptr, &items));
      const QString code = list[0].m_resultData.m_strItemCode;
      ++chosen[code];
      if (code == p.code) ++right;
    }
    EXPECT_GE(right, static_cast<int>(photos_->size()) * 2 / 3);
    EXPECT_EQ(chosen.size(), 3u);  // not every photo the same item
  }
}

}  // namespace
