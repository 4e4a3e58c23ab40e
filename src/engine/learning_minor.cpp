// The minor-component learner: per-item principal-component subspaces of the
// normalised samples, scored by the energy on the minor components.

#include "engine/learning_minor.h"

#include "foundation/log_manager.h"
#include "model/result.h"
#include "model/result_list_map.h"

#include <algorithm>

namespace {

// Pads the index to at least four digits, so index 7 of the eigenvalue family gives
// feature_eigen_value_0007. Write and Read both build their keys here, so a changed format would
// leave stored models unreadable.
QString KeyName(const char* family, int index) {
  return QString("%1_%2").arg(QLatin1String(family)).arg(index, 4, 10, QChar('0'));
}

// Dot product with four running sums (the scoring's inner loop).
double Dot(const double* a, const double* b, int n) {
  // Four independent sums take blocks of four and the tail goes into s0: with n = 91, the first
  // loop covers 88 products and the second the last 3. The order of summation fixes the rounding,
  // so regrouping can change the last digits of a distance.
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    s0 += a[j] * b[j];
    s1 += a[j + 1] * b[j + 1];
    s2 += a[j + 2] * b[j + 2];
    s3 += a[j + 3] * b[j + 3];
  }
  for (; j < n; ++j) s0 += a[j] * b[j];
  return (s0 + s1) + (s2 + s3);
}

const char* const kAveVector = "feature_ave_vector";
const char* const kEigenValue = "feature_eigen_value";
const char* const kEigenVector = "feature_eigen_vector";

}  // namespace

CKRLearningMinor::CKRLearningMinor() {
  m_nLearnerKind = 0;
  CKRLearningMinor::Clear();
}

CKRLearningMinor& CKRLearningMinor::operator=(const CKRLearningMinor& other) {
  // Needed because cloneAll empties its target first, which on self-assignment would also be the
  // source.
  if (this == &other) return *this;
  CKRLearning::operator=(other);
  auto cloneAll = [](const std::vector<cv::Mat>& from, std::vector<cv::Mat>& to) {
    to.clear();
    to.reserve(from.size());
    // A plain cv::Mat copy shares its buffer; the clone keeps the two learners' models
    // independent.
    for (const cv::Mat& m : from) to.push_back(m.clone());
  };
  cloneAll(other.m_arrAveVector, m_arrAveVector);
  cloneAll(other.m_arrEigenValue, m_arrEigenValue);
  cloneAll(other.m_arrEigenVector, m_arrEigenVector);
  return *this;
}

void CKRLearningMinor::Clear() {
  CKRLearning::Clear();
  m_arrAveVector.clear();
  m_arrEigenValue.clear();
  m_arrEigenVector.clear();
}

int CKRLearningMinor::Write(cv::FileStorage& fs) const {
  CKRLearning::Write(fs);
  const int items = static_cast<int>(m_arrItemCode.size());
  const std::vector<cv::Mat>* families[] = {&m_arrAveVector, &m_arrEigenValue, &m_arrEigenVector};
  const char* names[] = {kAveVector, kEigenValue, kEigenVector};
  for (int f = 0; f < 3; ++f) {
    for (int i = 0; i < items; ++i) {
      // An item without a subspace is stored as an empty matrix, so each item has a key in each
      // family.
      const cv::Mat m = static_cast<size_t>(i) < families[f]->size() ? (*families[f])[static_cast<size_t>(i)]
                                                                       : cv::Mat();
      fs << KeyName(names[f], i).toStdString() << m;
    }
  }
  return 1;
}

int CKRLearningMinor::Read(const cv::FileStorage& fs) {
  m_arrAveVector.clear();
  m_arrEigenValue.clear();
  m_arrEigenVector.clear();
  // The base part comes first because its item codes determine how many matrices are read below.
  if (CKRLearning::Read(fs) != 1) return 0;
  const int items = static_cast<int>(m_arrItemCode.size());
  std::vector<cv::Mat>* families[] = {&m_arrAveVector, &m_arrEigenValue, &m_arrEigenVector};
  const char* names[] = {kAveVector, kEigenValue, kEigenVector};
  try {
    for (int f = 0; f < 3; ++f) {
      for (int i = 0; i < items; ++i) {
        cv::Mat m;
        const cv::FileNode node = fs[KeyName(names[f], i).toStdString()];
        // A missing key still adds an empty matrix, which keeps the lists aligned with the items
        // and leaves the refusal to CheckLayout.
        if (!node.empty()) node >> m;
        families[f]->push_back(m);
      }
    }
  } catch (const cv::Exception& e) {
    m_strError = QString::fromStdString(e.what());
    SetRefusedReason(m_strError);
    Clear();
    return 0;
  }
  QString why;
  if (!CheckLayout(&why)) {
    m_strError = why;
    CKRLogManager::Write(KR_LOG_ERROR, "CKRLearningMinor::Read", "model refused: " + why);
    SetRefusedReason(why);
    Clear();
    return 0;
  }
  return 1;
}

// Recognize reads the matrices through raw row pointers without bounds checks, so their type and
// size must be settled here. Vectors are tested by total(), which accepts a row or a column;
// continuity lets the mean be read as one run of h values.
bool CKRLearningMinor::CheckLayout(QString* why) const {
  if (!CKRLearning::CheckLayout(why)) return false;
  const size_t items = m_arrItemCode.size();
  const int h = static_cast<int>(m_arrFeatureNo.size());
  if (m_arrAveVector.size() != items || m_arrEigenValue.size() != items || m_arrEigenVector.size() != items) {
    if (why != nullptr) *why = "a subspace missing for some items";
    return false;
  }
  for (size_t i = 0; i < items; ++i) {
    const cv::Mat& mean = m_arrAveVector[i];
    const cv::Mat& values = m_arrEigenValue[i];
    const cv::Mat& vectors = m_arrEigenVector[i];
    const bool ok = mean.type() == CV_64F && mean.total() == static_cast<size_t>(h) && values.type() == CV_64F &&
                    values.total() == static_cast<size_t>(h) && vectors.type() == CV_64F && vectors.rows == h &&
                    vectors.cols == h && mean.isContinuous() && vectors.isContinuous();
    if (!ok) {
      if (why != nullptr) *why = QString("the subspace of item %1 does not have %2 dimensions").arg(i).arg(h);
      return false;
    }
  }
  return true;
}

// The selection holds pointers into samples, so the archive must stay unchanged during the call.
// Subspace u belongs to item code u because both follow the order of the selection. After a return
// of 0 the model is not complete.
int CKRLearningMinor::Train(const CKRResultListMap& samples, const CKRItemList* items, const CKRResult* leaveOut) {
  KRLogScope scope(KR_LOG_INFO, "CKRLearningMinor::Train");
  Clear();
  KRLearningSelection selected;
  if (CKRLearning::MakeLearningData(samples, items, selected, leaveOut) == 0) return 0;
  BeginProgress();
  const int itemCount = static_cast<int>(selected.size());
  const int h = static_cast<int>(m_arrFeatureNo.size());
  for (int u = 0; u < itemCount; ++u) {
    m_arrEigenVector.push_back(cv::Mat::zeros(h, h, CV_64F));
    m_arrEigenValue.push_back(cv::Mat::zeros(1, h, CV_64F));
    m_arrAveVector.push_back(cv::Mat::zeros(1, h, CV_64F));
  }
  std::vector<double> scale(static_cast<size_t>(h));
  for (int k = 0; k < h; ++k) {
    const double sdv = m_arrFeatureSdv[static_cast<size_t>(k)];
    // The deviation is the one over all items, giving them a common scale. A dimension without
    // spread has exactly 0 here and keeps its values unscaled instead of being divided by zero.
    scale[static_cast<size_t>(k)] = sdv > 0 ? 1.0 / sdv : 1.0;
  }
  const long long half = static_cast<long long>(ProgressSpan()) * 5 / 10;
  int u = 0;
  for (const auto& [code, list] : selected) {
    const int count = static_cast<int>(list.size());
    if (h > 0 && count > 0) {
      // Too few samples are repeated so that the analysis has more rows than
      // dimensions and keeps every component.
      const int repeat = count < h ? h / count + 1 : 1;
      cv::Mat data(count * repeat, h, CV_64F);
      for (int k = 0; k < count; ++k) {
        double* row = data.ptr<double>(k);
        const double* x = list[static_cast<size_t>(k)]->m_arrFeature.data();
        // Feature numbers are 1-based, so number 43 reads x[42]. No mean is subtracted, since the
        // PCA centres the rows itself.
        for (int j = 0; j < h; ++j) row[j] = x[m_arrFeatureNo[static_cast<size_t>(j)] - 1] * scale[static_cast<size_t>(j)];
      }
      for (int j = 1; j < repeat; ++j) data.rowRange(0, count).copyTo(data.rowRange(count * j, count * (j + 1)));
      // A component limit of 0 keeps all components; which ones to ignore is decided only in
      // Recognize.
      cv::PCA pca(data, cv::noArray(), cv::PCA::DATA_AS_ROW, 0);
      m_arrAveVector[static_cast<size_t>(u)] = pca.mean.clone();
      m_arrEigenValue[static_cast<size_t>(u)] = pca.eigenvalues.clone();
      m_arrEigenVector[static_cast<size_t>(u)] = pca.eigenvectors.clone();
    }
    ++u;
    SetProgressPosition(ProgressBase() + static_cast<int>(half * u / itemCount));
    if (StopRequested()) return 0;
  }
  SetProgressPosition(ProgressBase() + static_cast<int>(half));
  return 1;
}

int CKRLearningMinor::Recognize(CKRResult& region) {
  std::vector<double> q;
  if (!MakeQuery(region, q)) return 0;
  const int h = static_cast<int>(q.size());
  const int items = static_cast<int>(m_arrItemCode.size());
  // Rows s to e - 1 are scored, and row 0 has the largest eigenvalue. With h = 91 and settings 5
  // and 10, these are rows 5 to 80. If the settings overlap, e equals s and each subspace distance
  // is 0.
  const int s = std::min(std::max(m_learnParam.FEATURE_IGNORE_DIM_1, 0), h);
  const int e = std::max(s, h - std::min(std::max(m_learnParam.FEATURE_IGNORE_DIM_2, 0), h));
  // Integer division rounds down: 11 samples of 4 items average 2, so a threshold of 3 selects the
  // mean distances. The choice holds for all items at once, so one candidate list never mixes the
  // two measures; a threshold of 0 or less turns the mean distances off.
  const int average = m_arrDataCount.empty() ? 0 : m_nDataCount / static_cast<int>(m_arrDataCount.size());
  std::vector<double> distances;
  if (m_learnParam.MAX_NEAREST_NEIGHBOR_DATA_COUNT > 0 && average < m_learnParam.MAX_NEAREST_NEIGHBOR_DATA_COUNT) {
    NearestMeanDistances(q, distances);
  } else {
    distances.assign(static_cast<size_t>(items), 0.0);
    std::vector<double> diff(static_cast<size_t>(h));
    for (int o = 0; o < items; ++o) {
      const double* mean = m_arrAveVector[static_cast<size_t>(o)].ptr<double>(0);
      for (int j = 0; j < h; ++j) diff[static_cast<size_t>(j)] = q[static_cast<size_t>(j)] - mean[j];
      const cv::Mat& vectors = m_arrEigenVector[static_cast<size_t>(o)];
      double sum = 0.0;
      for (int k = s; k < e; ++k) {
        // Each eigenvector is a row, so the dot product is the difference's coordinate on that
        // component. Coordinates 3 and 4 add 9 + 16 = 25; the eigenvalues do not weight them.
        const double y = Dot(vectors.ptr<double>(k), diff.data(), h);
        sum += y * y;
      }
      distances[static_cast<size_t>(o)] = sum;
    }
  }
  SetCandidates(region, distances);
  return 1;
}
