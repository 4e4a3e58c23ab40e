#pragma once
// CKRLearning: the base of the learners. It holds what every learner learns
// from the stored samples (the learned item codes, the active feature
// dimensions, per-item sample counts, the global and per-item means and
// standard deviations), writes and reads that model as the learned-model file
// (OpenCV file storage: XML, or YAML for any other extension such as
// ".YAML"), carries the progress and stop hooks of a training worker, and
// owns the lock under which the learner is used and replaced.
//
// The model is scored with its own feature numbers within the feature layout
// of the learner's CLearnParam: it is refused (on load and on use) only when
// those numbers no longer name values that layout computes (a file that does
// not record its vector's length: when they are not exactly the layout's
// active dimensions), and a region whose feature vector does not have the
// layout's length is not scored.

#include "foundation/learn_param.h"
#include "model/progress.h"

#include <QString>
#include <QStringList>
#include <opencv2/core.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

class CKRResult;
class CKRResultListMap;
class CKRItemList;

// Role of a learner: the main learner, one of the two sub learners, and the
// bits of the group learners.
enum KR_LEARNER_ROLE : int {
  KR_LEARNER_ROLE_MAIN = 0,
  KR_LEARNER_ROLE_SUB_1 = 1,
  KR_LEARNER_ROLE_SUB_2 = 2,
  KR_LEARNER_ROLE_AUTO_GROUP = 4,
  KR_LEARNER_ROLE_USER_GROUP = 8,
};

// The selected samples of a training, per item code in code order: pointers
// into the sample archive, in the order taken (a sample drawn twice appears
// twice).
using KRLearningSelection = std::map<QString, std::vector<const CKRResult*>>;

class CKRLearning {
 public:
  CKRLearning();
  CKRLearning(const CKRLearning&) = delete;
  virtual ~CKRLearning() = default;
  // Copies learner kind, role, the parameter set and the whole model (matrices
  // cloned); the progress and stop hooks stay. Takes no lock: the caller
  // holds this learner's lock.
  CKRLearning& operator=(const CKRLearning& other);

  // Empties the model. The per-item matrices keep their content until the
  // next training or read overwrites them.
  virtual void Clear();
  // Writes the model keys to an open storage; 1.
  virtual int Write(cv::FileStorage& fs) const;
  // Writes the model file: 1 only when the whole file was written (it
  // replaces an old file only then); 0 with GetLastError() otherwise.
  virtual int Save(const QString& path) const;
  // Reads the model keys from an open storage (a missing key reads as 0 or
  // an empty matrix); 1, or 0 with GetLastError() when the model's layout is
  // inconsistent or is not the layout of this learner's parameters (the
  // learner is then left empty).
  virtual int Read(const cv::FileStorage& fs);
  // 0 when no file exists at path (the learner unchanged). Otherwise the
  // learner is cleared and read from the file; 0 with GetLastError() when the
  // file cannot be parsed or its model does not fit (left empty).
  virtual int Load(const QString& path);
  // Trains from the sample archive (only the items of items that are
  // recognition targets, when given). leaveOut, when given, is a sample of
  // the archive that the training passes over as if it were not there (a
  // leave-one-out test trains on the archive without copying it). The base
  // learns nothing: 0.
  virtual int Train(const CKRResultListMap& samples, const CKRItemList* items, const CKRResult* leaveOut = nullptr);
  // Fills the region's candidate list from its feature vector: 1, or 0 when
  // the model is empty or the vector cannot be scored. The base: 0.
  virtual int Recognize(CKRResult& region);

  // Index of the code in the item codes (exact comparison), -1 when absent.
  int FindItemCode(const QString& itemCode) const;
  QString GetItemCode(int index) const;
  int GetItemCount() const { return static_cast<int>(m_arrItemCode.size()); }
  // Learned samples of the item at index (FindItemCode), 0 outside.
  int GetDataCount(int index) const;

  // Whether a sale with these item codes asks for real-time learning.
  int IsRealtimeLearningNeeded(const QStringList& itemCodes) const;

  bool IsSubLearner() const { return (m_nRole & (KR_LEARNER_ROLE_SUB_1 | KR_LEARNER_ROLE_SUB_2)) != 0; }
  bool IsGroupLearner() const {
    return (m_nRole & (KR_LEARNER_ROLE_AUTO_GROUP | KR_LEARNER_ROLE_USER_GROUP)) != 0;
  }

  // The training core: selects the samples of the archive, builds the common
  // model and copies the selected samples into out (under their item codes).
  // 1 when the model was built; 0 when a stop event ended the training.
  int MakeLearningData(const CKRResultListMap& samples, const CKRItemList* items, CKRResultListMap& out,
                       const CKRResult* leaveOut = nullptr);

  // Checks that the model's feature numbers still name values the
  // parameters compute (FeatureNumbersMisfit) and that every part of the
  // model has the size of the item and feature counts. False with the reason
  // in why.
  virtual bool CheckLayout(QString* why) const;
  // Why the model's feature numbers do not fit the vector the parameters
  // compute: the layout moved, or a kind the model uses is no longer
  // computed. Empty when they fit.
  QString FeatureNumbersMisfit() const;
  // The same for a model that does not record its vector's length: its
  // numbers must be exactly the active dimensions of today's layout.
  QString UnrecordedLayoutMisfit() const;

  // The reason of the last failure of Save, Load, Read, Recognize; empty
  // after a success.
  const QString& GetLastError() const { return m_strError; }
  // Why the last model given to this learner was refused, for the screens to
  // show: its file could not be read, or its layout does not fit the feature
  // layout of the learner's parameters (on loading or, once the parameters
  // changed, on use). Empty while the learner holds a model it accepted; kept
  // through later failures of other kinds until a model is read, trained or
  // assigned. Takes the learner's lock.
  QString GetRefusedReason() const;
  // Samples left out of the last training because their feature vector is
  // shorter than the layout.
  int GetSkippedSampleCount() const { return m_nSkippedSamples; }

  // The lock held around this learner's recognition call and while a new
  // model replaces it.
  std::recursive_mutex& GetLock() const { return m_cs; }

  // ----- Progress and stop hooks (set by the training worker) -----
  mv::ProgressSink* m_pProgress = nullptr;  // not owned
  int m_nProgressSpan = 0;                  // below 1: up to the bar's upper limit
  mv::StopEventSet* m_pStopEvents = nullptr;  // not owned
  int m_dwWaitResult = mv::kWaitTimeout;      // result of the last stop poll

  // LEARNING_RECOGNIZE_MODE the learner was built for. Read without the
  // learner's lock (the document's slot checks it) while a training run may
  // copy a model of the same kind into the learner under that lock.
  std::atomic<int> m_nLearnerKind{-1};
  int m_nRole = KR_LEARNER_ROLE_MAIN;
  CLearnParam m_learnParam;  // the parameter set of this model

  // ----- The model -----
  std::vector<QString> m_arrItemCode;  // learned items in learning order
  std::vector<int> m_arrFeatureNo;     // active dimensions, 1-based, ascending
  int m_nFeatureLength = 0;            // length of the vector trained on; 0: not recorded
  std::vector<int> m_arrDataCount;     // samples per item
  int m_nDataCount = 0;                // their sum
  std::vector<double> m_arrFeatureAve; // global mean per feature number
  std::vector<double> m_arrFeatureSdv; // global (population) deviation per feature number
  cv::Mat m_matFeatureAveEach;         // items x features, CV_64F
  cv::Mat m_matFeatureSdvEach;         // items x features, CV_64F

 protected:
  // The selection and the common model without copying the samples.
  int MakeLearningData(const CKRResultListMap& samples, const CKRItemList* items, KRLearningSelection& selected,
                       const CKRResult* leaveOut = nullptr);

  // The region's active dimensions divided by the global deviations (1 where
  // a deviation is not positive). False with GetLastError() set when the
  // model is empty or inconsistent or the vector's length is not the
  // layout's; the region's candidates are then emptied.
  bool MakeQuery(CKRResult& region, std::vector<double>& query);
  // Nearest-mean distances of the normalised query to every item.
  void NearestMeanDistances(const std::vector<double>& query, std::vector<double>& distances) const;
  // Replaces the region's candidates by the learned items with distances.
  void SetCandidates(CKRResult& region, const std::vector<double>& distances) const;

  // Stop poll: true when a stop event is signalled (the result stays in
  // m_dwWaitResult).
  bool StopRequested();
  // Progress of one training: the bar's start and span taken once.
  void BeginProgress();
  // Sends base + span * num / den when it changed.
  void SetProgress(long long num, long long den);
  // Sends position when it changed.
  void SetProgressPosition(int position);
  int ProgressBase() const { return m_nProgressBase; }
  int ProgressSpan() const { return m_nProgressSpanNow; }

  // Records (or, with an empty text, clears) the reason a model was refused.
  void SetRefusedReason(const QString& reason);

  mutable QString m_strError;
  int m_nSkippedSamples = 0;

 private:
  bool ReadModel(const cv::FileStorage& fs);

  mutable std::recursive_mutex m_cs;
  QString m_strRefused;  // guarded by m_cs
  bool m_bProgress = false;
  int m_nProgressBase = 0;
  int m_nProgressSpanNow = 0;
  int m_nProgressLast = 0;
};
