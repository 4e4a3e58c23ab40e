// The learner base: the common model, the learned-model file, the progress
// and stop hooks, and the shared parts of recognition.

#include "engine/learning.h"

#include "foundation/log_manager.h"
#include "model/item.h"
#include "model/result.h"
#include "model/result_list_map.h"
#include "platform/text_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <string>

namespace {

// Keys of the common model in the storage. CKRLearning::Write emits them and ReadModel looks them
// up by name, so renaming one makes files already saved read as if that value were missing.
const char* const kItemCount = "item_count";
const char* const kItemCode = "item_code";
const char* const kFeatureCount = "feature_count";
const char* const kFeatureNo = "feature_no";
// Length of the vector the model was trained on; older files lack it.
const char* const kFeatureLength = "feature_length";
const char* const kDataCount = "data_count";
const char* const kFeatureAve = "feature_ave";
const char* const kFeatureSdv = "feature_sdv";
const char* const kFeatureAveEach = "feature_ave_each";
const char* const kFeatureSdvEach = "feature_sdv_each";

// The format the image library picks from a file name: XML for ".xml",
// JSON for ".json" (any case), YAML for everything else.
int StorageFormatFor(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == "xml") return cv::FileStorage::FORMAT_XML;
  if (suffix == "json") return cv::FileStorage::FORMAT_JSON;
  return cv::FileStorage::FORMAT_YAML;
}

// A missing key, a null node or a value that is not a number gives 0, so a caller cannot tell an
// absent count from a stored zero. A real number is truncated toward zero: 3.9 reads as 3.
int ReadInt(const cv::FileNode& node) {
  if (node.empty() || node.isNone()) return 0;
  if (node.isInt()) return static_cast<int>(node);
  if (node.isReal()) return static_cast<int>(static_cast<double>(node));
  return 0;
}

// Up to count values of a sequence (a missing key gives none).
template <class T>
void ReadSeq(const cv::FileNode& node, int count, std::vector<T>& out) {
  // Cleared before the early returns, so a missing key leaves an empty vector and not the values
  // of an earlier read.
  out.clear();
  if (node.empty() || node.isNone() || count <= 0) return;
  if (!node.isSeq()) {
    // A one-element sequence may be stored as a scalar.
    if (node.isInt() || node.isReal()) out.push_back(static_cast<T>(static_cast<double>(node)));
    return;
  }
  int i = 0;
  // Stops at count, so surplus entries are ignored, while a short sequence gives a short vector.
  // The callers find a shortage by comparing sizes afterwards.
  for (cv::FileNodeIterator it = node.begin(); it != node.end() && i < count; ++it, ++i) {
    const cv::FileNode v = *it;
    // An entry that is neither integer nor real becomes T{} instead of being skipped. Skipping it
    // would shift the later values onto the wrong item or feature.
    if (v.isInt()) out.push_back(static_cast<T>(static_cast<int>(v)));
    else if (v.isReal()) out.push_back(static_cast<T>(static_cast<double>(v)));
    else out.push_back(T{});
  }
}

}  // namespace

// The parameters are initialised before the model is emptied. The calls to Clear in this class
// that name CKRLearning explicitly reset the common part alone and do not dispatch to an override.
CKRLearning::CKRLearning() {
  m_learnParam.Init();
  CKRLearning::Clear();
}

CKRLearning& CKRLearning::operator=(const CKRLearning& other) {
  if (this == &other) return *this;
  // An atomic cannot be assigned from another atomic, so the value is loaded first and then
  // stored.
  m_nLearnerKind = other.m_nLearnerKind.load();
  m_nRole = other.m_nRole;
  m_learnParam = other.m_learnParam;
  m_arrItemCode = other.m_arrItemCode;
  m_arrFeatureNo = other.m_arrFeatureNo;
  m_nFeatureLength = other.m_nFeatureLength;
  m_arrDataCount = other.m_arrDataCount;
  m_nDataCount = other.m_nDataCount;
  m_arrFeatureAve = other.m_arrFeatureAve;
  m_arrFeatureSdv = other.m_arrFeatureSdv;
  // Assigning a cv::Mat shares its buffer. The clones keep later training of one learner from
  // changing the statistics of the other.
  m_matFeatureAveEach = other.m_matFeatureAveEach.clone();
  m_matFeatureSdvEach = other.m_matFeatureSdvEach.clone();
  // Reads the text under the other learner's lock and then stores it under this one's. The two
  // locks are taken one after the other, and the mutex is recursive, so a caller already holding
  // this learner's lock does not block itself.
  SetRefusedReason(other.GetRefusedReason());
  return *this;
}

void CKRLearning::Clear() {
  m_arrItemCode.clear();
  m_arrFeatureNo.clear();
  m_nFeatureLength = 0;
  m_arrDataCount.clear();
  m_nDataCount = 0;
  m_arrFeatureAve.clear();
  m_arrFeatureSdv.clear();
}

// Both counts are taken from the vectors themselves, so they agree with the sequences that follow.
// ReadModel depends on that, as it refuses a file with fewer codes or feature numbers than its
// counts say.
int CKRLearning::Write(cv::FileStorage& fs) const {
  const int items = static_cast<int>(m_arrItemCode.size());
  fs << kItemCount << items;
  fs << kItemCode << "[";
  for (const QString& code : m_arrItemCode) fs << mv::toAnsi(code).toStdString();
  fs << "]";
  fs << kFeatureCount << static_cast<int>(m_arrFeatureNo.size());
  fs << kFeatureNo << "[";
  for (int no : m_arrFeatureNo) fs << no;
  fs << "]";
  // The key is left out when the length is unknown. It then reads back as 0, so a model without a
  // recorded length keeps that state through a save and a load, and stays under the stricter check
  // of UnrecordedLayoutMisfit.
  if (m_nFeatureLength > 0) fs << kFeatureLength << m_nFeatureLength;
  fs << kDataCount << "[";
  for (int n : m_arrDataCount) fs << n;
  fs << "]";
  fs << kFeatureAve << "[";
  for (double v : m_arrFeatureAve) fs << v;
  fs << "]";
  fs << kFeatureSdv << "[";
  for (double v : m_arrFeatureSdv) fs << v;
  fs << "]";
  fs << kFeatureAveEach << m_matFeatureAveEach;
  fs << kFeatureSdvEach << m_matFeatureSdvEach;
  return 1;
}

// Works in three stages: check the item codes, build the text in memory, replace the file.
// m_strError carries the outcome between the last two, so the file is touched only while it is
// still empty.
int CKRLearning::Save(const QString& path) const {
  KRLogScope scope(KR_LOG_DEBUG, "CKRLearning::Save");
  m_strError.clear();
  // The model is written in memory first and then replaces the old file in
  // one step, so that a failed write never leaves a damaged model behind.
  // Item codes are stored in the ANSI code page; a code it cannot hold
  // would come back as another code.
  for (const QString& code : m_arrItemCode) {
    int unmappable = 0;
    mv::toAnsi(code, &unmappable);
    if (unmappable > 0) {
      m_strError = "the item code \"" + code + "\" cannot be stored in the ANSI code page";
      CKRLogManager::Write(KR_LOG_ERROR, "CKRLearning::Save", m_strError);
      return 0;
    }
  }
  std::string text;
  try {
    // With the MEMORY flag nothing reaches the disk here. The format is passed explicitly because
    // the name given is not the target path, so its extension could not select one.
    cv::FileStorage fs(".", cv::FileStorage::WRITE | cv::FileStorage::MEMORY | StorageFormatFor(path));
    if (!fs.isOpened()) {
      m_strError = "cannot open a file storage for writing";
    } else if (Write(fs) != 1) {
      m_strError = "the model could not be written";
    } else {
      // Closes the storage and hands over the finished text; the text is complete only after this
      // release.
      text = fs.releaseAndGetString();
    }
  } catch (const cv::Exception& e) {
    m_strError = QString::fromStdString(e.what());
  }
  if (m_strError.isEmpty()) {
    QSaveFile out(path);
    // With the fallback on, QSaveFile may write straight into the target when it cannot create its
    // temporary file, and a failure halfway would damage the old model. With it off, open fails
    // instead.
    out.setDirectWriteFallback(false);
    // The order matters: commit runs only after a complete write, and it is commit that puts the
    // new file in place of the old one. If an earlier step fails, the temporary file is discarded
    // when out is destroyed.
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !out.commit()) {
      m_strError = "cannot write " + path + ": " + out.errorString();
    }
  }
  if (!m_strError.isEmpty()) {
    CKRLogManager::Write(KR_LOG_ERROR, "CKRLearning::Save", m_strError);
    return 0;
  }
  return 1;
}

// Expects an emptied model, since item codes are appended and m_nDataCount is added to; Load
// clears before it gets here. A false return can leave the members partly filled, and Read then
// clears them.
bool CKRLearning::ReadModel(const cv::FileStorage& fs) {
  const int items = ReadInt(fs[kItemCount]);
  if (items < 0) {
    m_strError = "negative item count";
    return false;
  }
  const cv::FileNode codes = fs[kItemCode];
  if (codes.isSeq()) {
    int i = 0;
    // Codes beyond the item count are ignored, and too few are refused below. With a count of 3,
    // five codes give the first three, while two codes fail.
    for (cv::FileNodeIterator it = codes.begin(); it != codes.end() && i < items; ++it, ++i) {
      const cv::FileNode v = *it;
      std::string bytes;
      if (v.isString()) bytes = static_cast<std::string>(v);
      else if (v.isInt()) bytes = std::to_string(static_cast<int>(v));
      m_arrItemCode.push_back(mv::fromAnsi(QByteArray::fromStdString(bytes)));
    }
  } else if (codes.isString() && items >= 1) {
    m_arrItemCode.push_back(mv::fromAnsi(QByteArray::fromStdString(static_cast<std::string>(codes))));
  }
  if (static_cast<int>(m_arrItemCode.size()) != items) {
    m_strError = QString("%1 item codes for an item count of %2").arg(m_arrItemCode.size()).arg(items);
    return false;
  }
  const int features = ReadInt(fs[kFeatureCount]);
  if (features < 0) {
    m_strError = "negative feature count";
    return false;
  }
  ReadSeq(fs[kFeatureNo], features, m_arrFeatureNo);
  // A missing or negative length becomes 0, which stands for "not recorded" and makes
  // FeatureNumbersMisfit demand exactly the active dimensions.
  m_nFeatureLength = std::max(0, ReadInt(fs[kFeatureLength]));
  // The lengths of the sample counts, means and deviations are not checked here; CheckLayout
  // compares them with the item and feature counts afterwards.
  ReadSeq(fs[kDataCount], items, m_arrDataCount);
  for (int n : m_arrDataCount) m_nDataCount += n;
  ReadSeq(fs[kFeatureAve], features, m_arrFeatureAve);
  ReadSeq(fs[kFeatureSdv], features, m_arrFeatureSdv);
  // Clear leaves the matrices alone, so they are released here. Otherwise a file without these
  // keys would appear to contain the previous model's per-item statistics.
  m_matFeatureAveEach.release();
  m_matFeatureSdvEach.release();
  if (!fs[kFeatureAveEach].empty()) fs[kFeatureAveEach] >> m_matFeatureAveEach;
  if (!fs[kFeatureSdvEach].empty()) fs[kFeatureSdvEach] >> m_matFeatureSdvEach;
  if (static_cast<int>(m_arrFeatureNo.size()) != features) {
    m_strError = QString("%1 feature numbers for a feature count of %2").arg(m_arrFeatureNo.size()).arg(features);
    return false;
  }
  return true;
}

// Joins parsing and the layout check into one outcome: either the model is accepted and the
// refusal reason cleared, or the reason is recorded and the common model emptied.
int CKRLearning::Read(const cv::FileStorage& fs) {
  m_strError.clear();
  bool ok = false;
  try {
    ok = ReadModel(fs);
  } catch (const cv::Exception& e) {
    m_strError = QString::fromStdString(e.what());
  }
  QString why;
  // The explicit base call checks only the common model, which is all that has been read at this
  // point. An override of CheckLayout may need data that an overriding Read has yet to load.
  if (ok && !CKRLearning::CheckLayout(&why)) {
    m_strError = why;
    ok = false;
  }
  if (!ok) {
    CKRLogManager::Write(KR_LOG_ERROR, "CKRLearning::Read", "model refused: " + m_strError);
    SetRefusedReason(m_strError);
    CKRLearning::Clear();
    return 0;
  }
  SetRefusedReason(QString());
  return 1;
}

int CKRLearning::Load(const QString& path) {
  KRLogScope scope(KR_LOG_DEBUG, "CKRLearning::Load");
  if (path.isEmpty() || !QFileInfo(path).isFile()) return 0;
  // This is the virtual Clear, so a derived learner's own data goes too. It runs only after the
  // file is known to exist, which keeps the current model when there is nothing to load.
  Clear();
  m_strError.clear();
  int result = 0;
  try {
    cv::FileStorage fs(QFile::encodeName(path).toStdString(), cv::FileStorage::READ);
    if (!fs.isOpened()) m_strError = "cannot open " + path;
    else result = Read(fs);
  } catch (const cv::Exception& e) {
    m_strError = "cannot read " + path + ": " + QString::fromStdString(e.what());
  } catch (const std::exception& e) {
    m_strError = "cannot read " + path + ": " + QString::fromUtf8(e.what());
  }
  if (result != 1) {
    // A reason already set by Read or by an exception is kept; the general text only fills the gap
    // when a failing read left none.
    if (m_strError.isEmpty()) m_strError = "cannot read " + path;
    CKRLogManager::Write(KR_LOG_ERROR, "CKRLearning::Load", m_strError);
    SetRefusedReason(m_strError);
    Clear();
    return 0;
  }
  return 1;
}

QString CKRLearning::GetRefusedReason() const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  return m_strRefused;
}

void CKRLearning::SetRefusedReason(const QString& reason) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  m_strRefused = reason;
}

int CKRLearning::Train(const CKRResultListMap&, const CKRItemList*, const CKRResult*) { return 0; }

int CKRLearning::Recognize(CKRResult&) { return 0; }

// Linear search in learning order, so the first match wins. The index also selects the item's
// sample count and its row in the per-item matrices.
int CKRLearning::FindItemCode(const QString& itemCode) const {
  for (size_t i = 0; i < m_arrItemCode.size(); ++i) {
    if (m_arrItemCode[i] == itemCode) return static_cast<int>(i);
  }
  return -1;
}

QString CKRLearning::GetItemCode(int index) const {
  if (index < 0 || index >= static_cast<int>(m_arrItemCode.size())) return {};
  return m_arrItemCode[static_cast<size_t>(index)];
}

// Accepts the -1 that FindItemCode returns for an unknown code and answers 0 for it.
int CKRLearning::GetDataCount(int index) const {
  if (index < 0 || index >= static_cast<int>(m_arrDataCount.size())) return 0;
  return m_arrDataCount[static_cast<size_t>(index)];
}

// With learning switched on, a limit of 0 or less means no limit, so the answer is 1 even for an
// empty list. Otherwise one item below the limit is enough: with a limit of 10, counts of 10 and 9
// give 1, while 10 and 12 give 0. A code not yet learned also gives 1.
int CKRLearning::IsRealtimeLearningNeeded(const QStringList& itemCodes) const {
  if (m_learnParam.IS_REALTIME_LEARNING == 0) return 0;
  if (m_learnParam.MAX_REALTIME_DATA_COUNT <= 0) return 1;
  if (itemCodes.isEmpty()) return 0;
  for (const QString& code : itemCodes) {
    const int index = FindItemCode(code);
    if (index < 0 || GetDataCount(index) < m_learnParam.MAX_REALTIME_DATA_COUNT) return 1;
  }
  return 0;
}

// Scoring indexes vectors and matrix rows without bounds checks and relies on the sizes compared
// here. The first mismatch found is the one reported.
bool CKRLearning::CheckLayout(QString* why) const {
  auto fail = [why](const QString& text) {
    if (why != nullptr) *why = text;
    return false;
  };
  const int items = static_cast<int>(m_arrItemCode.size());
  const int h = static_cast<int>(m_arrFeatureNo.size());
  if (static_cast<int>(m_arrDataCount.size()) != items)
    return fail(QString("%1 sample counts for %2 items").arg(m_arrDataCount.size()).arg(items));
  // A model with neither items nor feature numbers is consistent, so a cleared learner passes this
  // check.
  if (h == 0) {
    if (items > 0) return fail("a model with items but no feature numbers");
    return true;
  }
  const QString misfit = FeatureNumbersMisfit();
  if (!misfit.isEmpty()) return fail(misfit);
  if (static_cast<int>(m_arrFeatureAve.size()) != h || static_cast<int>(m_arrFeatureSdv.size()) != h)
    return fail("global statistics of the wrong length");
  // Without items there are no per-item rows to compare, so whatever the matrices hold is not
  // looked at.
  if (items == 0) return true;
  for (const cv::Mat* m : {&m_matFeatureAveEach, &m_matFeatureSdvEach}) {
    // The element type matters as much as the size, because NearestMeanDistances reads the rows
    // through double pointers.
    if (m->rows != items || m->cols != h || m->type() != CV_64F || m->channels() != 1)
      return fail(QString("per-item statistics of %1 x %2 for %3 items x %4 features")
                      .arg(m->rows)
                      .arg(m->cols)
                      .arg(items)
                      .arg(h));
  }
  return true;
}

QString CKRLearning::FeatureNumbersMisfit() const {
  // The model is scored with its own feature numbers, so the switches may
  // change after training as long as every number still names the value it
  // was trained on. Only the recorded length of the trained vector tells
  // that: without it the numbers of one REGION_COUNT can be whole kinds of
  // another layout, naming other values.
  if (m_nFeatureLength <= 0) return UnrecordedLayoutMisfit();
  const int length = m_learnParam.GetFeatureLength();
  if (m_nFeatureLength != length) {
    return QString("the model was made for a feature vector of %1 values, the parameters compute %2 "
                   "(REGION_COUNT changed since the model was made)")
        .arg(m_nFeatureLength)
        .arg(length);
  }
  // Starting from 0 and requiring each number to exceed the one before rejects zero, negative,
  // repeated and unordered numbers in one test. The binary searches below need this ascending
  // order.
  int previous = 0;
  for (int no : m_arrFeatureNo) {
    if (no <= previous || no > length) {
      return QString("the model's feature number %1 does not fit the feature layout of %2 values "
                     "(REGION_COUNT changed since the model was made)")
          .arg(no)
          .arg(length);
    }
    previous = no;
  }
  const bool all = m_learnParam.EXTRACT_ALL_FEATURE != 0;
  const auto& table = m_learnParam.m_featureKinds;
  const int kinds = std::min<int>(FEATURE_KIND_COUNT, static_cast<int>(table.size()));
  for (int k = 0; k < kinds; ++k) {
    const FeatureKindInfo& kind = table[static_cast<size_t>(k)];
    // Counts the model's numbers that fall within this kind. first is an offset from 0 while the
    // numbers start at 1: a kind with first 10, end 14 and dims 4 covers 11 to 14. A model holding
    // all four passes, one holding only 11 to 13 is refused, and one holding none does not use the
    // kind.
    const auto from = std::lower_bound(m_arrFeatureNo.begin(), m_arrFeatureNo.end(), kind.first + 1);
    const auto to = std::upper_bound(from, m_arrFeatureNo.end(), kind.end);
    const auto held = static_cast<int>(to - from);
    if (held == 0) continue;
    if (held != kind.dims) {
      return QString("the model holds %1 of the %2 values of %3: the feature layout moved "
                     "(REGION_COUNT changed since the model was made)")
          .arg(held)
          .arg(kind.dims)
          .arg(kind.code);
    }
    // A switched-off kind matters only if the model uses it, and EXTRACT_ALL_FEATURE overrides the
    // switch.
    if (!all && kind.enabled == 0) {
      return QString("the model uses %1, which is no longer computed (its switch is off and "
                     "EXTRACT_ALL_FEATURE is 0)")
          .arg(kind.code);
    }
  }
  return {};
}

QString CKRLearning::UnrecordedLayoutMisfit() const {
  // A file that does not record its vector's length is used only with the
  // layout and switches it must have been trained with: its numbers are
  // exactly today's active ones.
  std::vector<int> mask;
  m_learnParam.GetFeatureMask(mask);
  std::vector<int> active;
  for (size_t i = 0; i < mask.size(); ++i) {
    // Mask positions count from 0 and feature numbers from 1, so a mask of 0, 1, 1 gives the
    // numbers 2 and 3.
    if (mask[i] != 0) active.push_back(static_cast<int>(i) + 1);
  }
  if (active == m_arrFeatureNo) return {};
  return QString("the model does not record the length of its feature vector and its %1 feature numbers are not "
                 "the %2 active values of today's layout of %3 (REGION_COUNT or a feature switch changed since "
                 "the model was made): learn again")
      .arg(m_arrFeatureNo.size())
      .arg(active.size())
      .arg(mask.size());
}

bool CKRLearning::MakeQuery(CKRResult& region, std::vector<double>& query) {
  m_strError.clear();
  const int h = static_cast<int>(m_arrFeatureNo.size());
  // Returning before the layout check also preserves the refusal reason. A model emptied by a
  // failed load would pass CheckLayout, and the code below would then erase the explanation of why
  // it is empty.
  if (h == 0) {
    m_strError = "the model is empty";
    return false;
  }
  QString why;
  // The check is repeated for each region because the parameters can change after the model was
  // accepted. The call is virtual, so a derived learner's own conditions count as well.
  const bool fits = CheckLayout(&why);
  {
    // A model that no longer fits the parameters is refused until it fits
    // again, not just for this region.
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    // An empty m_strRefused means accepted, so the text changes only when the state does: the
    // first reason stays while the model remains unfit, and it is cleared once the model fits
    // again.
    if (fits != m_strRefused.isEmpty()) m_strRefused = fits ? QString() : why;
  }
  const int length = m_learnParam.GetFeatureLength();
  // A vector of the wrong length is a problem of this region alone, so it is reported through
  // m_strError and does not mark the model as refused.
  if (fits && static_cast<int>(region.m_arrFeature.size()) != length) {
    why = QString("a feature vector of %1 values for a layout of %2").arg(region.m_arrFeature.size()).arg(length);
  }
  if (!why.isEmpty()) {
    m_strError = why;
    region.m_listCandidate.clear();
    return false;
  }
  query.resize(static_cast<size_t>(h));
  for (int k = 0; k < h; ++k) {
    const double sdv = m_arrFeatureSdv[static_cast<size_t>(k)];
    // Feature numbers are 1-based, hence the - 1. The checks above keep the index inside the
    // vector.
    const double x = region.m_arrFeature[static_cast<size_t>(m_arrFeatureNo[static_cast<size_t>(k)] - 1)];
    // Only the scale is normalised and the mean is not subtracted: a value of 6 with a deviation
    // of 2 becomes 3. A constant feature, with deviation 0, is passed unscaled to avoid dividing
    // by zero.
    query[static_cast<size_t>(k)] = sdv > 0 ? x / sdv : x;
  }
  return true;
}

// Yields squared Euclidean distances; leaving out the root does not change their order. Expects a
// query from MakeQuery, which has already verified the matrix sizes.
void CKRLearning::NearestMeanDistances(const std::vector<double>& query, std::vector<double>& distances) const {
  const int items = static_cast<int>(m_arrItemCode.size());
  const int h = static_cast<int>(query.size());
  distances.assign(static_cast<size_t>(items), 0.0);
  std::vector<double> scale(static_cast<size_t>(h));
  for (int k = 0; k < h; ++k) {
    const double sdv = m_arrFeatureSdv[static_cast<size_t>(k)];
    // Must follow the same rule as MakeQuery, or query and means would be on different scales.
    // With a deviation of 2, a raw value of 6 and a mean of 4 become 3 and 2, adding 1 to the sum.
    scale[static_cast<size_t>(k)] = sdv > 0 ? 1.0 / sdv : 1.0;
  }
  for (int o = 0; o < items; ++o) {
    const double* mean = m_matFeatureAveEach.ptr<double>(o);
    double sum = 0.0;
    for (int k = 0; k < h; ++k) {
      const double d = query[static_cast<size_t>(k)] - mean[k] * scale[static_cast<size_t>(k)];
      sum += d * d;
    }
    distances[static_cast<size_t>(o)] = sum;
  }
}

void CKRLearning::SetCandidates(CKRResult& region, const std::vector<double>& distances) const {
  CKRResultDataList list;
  // Code and distance are paired by position, and the shorter of the two vectors sets the end.
  // With no items the region's earlier candidates are still replaced, by an empty list.
  for (size_t o = 0; o < m_arrItemCode.size() && o < distances.size(); ++o) {
    list.insert(CKRResultData(m_arrItemCode[o], distances[o]));
  }
  region.m_listCandidate = std::move(list);
}

// Any poll result other than a timeout counts as a stop. Without a stop set the training cannot be
// interrupted, and m_dwWaitResult keeps its value.
bool CKRLearning::StopRequested() {
  if (m_pStopEvents == nullptr) return false;
  m_dwWaitResult = m_pStopEvents->poll();
  return m_dwWaitResult != mv::kWaitTimeout;
}

// Must run before SetProgress, which works from the start and span fixed here. With the bar at 20,
// an upper limit of 100 and no span set, the training gets the remaining 80.
void CKRLearning::BeginProgress() {
  m_bProgress = m_pProgress != nullptr && m_pProgress->usable();
  m_nProgressBase = m_bProgress ? m_pProgress->position() : 0;
  m_nProgressSpanNow = m_nProgressSpan;
  if (m_nProgressSpanNow < 1 && m_bProgress) m_nProgressSpanNow = m_pProgress->upper() - m_nProgressBase;
  m_nProgressLast = m_nProgressBase;
}

void CKRLearning::SetProgress(long long num, long long den) {
  if (!m_bProgress || den <= 0) return;
  // Multiplies in long long before dividing, which avoids int overflow and keeps the fraction.
  // With base 20 and span 80, step 1 of 4 gives 20 + 80 * 1 / 4 = 40.
  SetProgressPosition(m_nProgressBase + static_cast<int>(static_cast<long long>(m_nProgressSpanNow) * num / den));
}

void CKRLearning::SetProgressPosition(int position) {
  if (!m_bProgress || position == m_nProgressLast) return;
  // The sink may have become unusable since BeginProgress, so it is asked again. The position is
  // remembered only after this test, so one that was not sent can still be sent later.
  if (!m_pProgress->usable()) return;
  m_nProgressLast = position;
  m_pProgress->setPosition(position);
}
