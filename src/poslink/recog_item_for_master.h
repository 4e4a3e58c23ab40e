#pragma once
// Recognised regions of a settled tray as new learning samples: every sold
// region is varied (scaled, turned, saturation and brightness moved), the
// features of each copy are extracted, and each copy is stored as a sample
// of the region's item with its picture beside it (white background).
//
// With the defaults (one scale step each side, one turn, no saturation step,
// one brightness step each side) every region gives 8 samples. The samples of
// a tray carry that tray's own recognition number, so two trays of one sale
// never share sample keys or picture names.

#include "foundation/learn_param.h"
#include "model/kr_database.h"
#include "model/progress.h"
#include "model/result_list.h"
#include "model/sample_file_lock.h"
#include "model/utf16_file.h"

#include <QString>
#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class CKRSettings;
class KRRecogStatements;

struct RecogSampleParams {
  QString terminalCode;       // TERMINAL_CODE
  int recognitionNumber = 1;  // the tray's recognition number
  // "yyyyMMdd-HHmmss" of the samples; empty: the time of the call.
  QString dateTime;
  int resizeSteps = 1;      // MAKE_RESIZE_MASTER_DATA: R
  int turns = 1;            // MAKE_ROT_MASTER_DATA: n (below 1 counts as 1)
  int saturationSteps = 0;  // MAKE_S_DIS_MASTER_DATA: S
  int brightnessSteps = 1;  // MAKE_V_DIS_MASTER_DATA: V
  double resizeRate = 0.02;
  double saturationRate = 0.05;
  double brightnessRate = 0.05;

  static RecogSampleParams FromSettings(const CKRSettings& settings, int recognitionNumber);
  // Feature extractions per region: (2V+1)(2S+1)(2R+1)n - 1.
  long long CopiesPerRegion() const;
};

// Features of one varied copy within its mask; false when they cannot be
// extracted (the copy is then skipped).
using SampleFeatureExtractor = std::function<bool(const cv::Mat& mask, const cv::Mat& image,
                                                  std::vector<double>& features)>;
// The recognition engine's extractor on a copy of the learning parameters.
SampleFeatureExtractor MakeSampleFeatureExtractor(const CLearnParam& learnParam);

// Where the samples go.
class RecogSampleSink {
 public:
  virtual ~RecogSampleSink() = default;
  // Before the samples of one region; false when they cannot be stored now
  // (the day file held by another program past the lock's wait, the
  // database out of reach): the tray's samples are then incomplete.
  virtual bool BeginRegion() = 0;
  virtual void Add(CKRResult& sample) = 0;
  virtual void EndRegion() = 0;
  // After the tray; false when the samples could not be kept.
  virtual bool Finish() { return true; }
};

// The day sample file "RecogItem_<T>_<D>.csv", opened per region (10 tries)
// under the file's sample locks (within the program and between programs),
// held while it is open: a rewrite of the day file (the learning-result save,
// in this program or a parent's) neither replaces it under the region's rows
// nor misses them.
class RecogSampleFileSink : public RecogSampleSink {
 public:
  explicit RecogSampleFileSink(const QString& path);
  ~RecogSampleFileSink() override;
  bool BeginRegion() override;
  void Add(CKRResult& sample) override;
  void EndRegion() override;
  // Samples whose (item number, sub number) the file holds already are not
  // written again (a tray's samples finished after the program ended).
  void SkipStored(std::set<std::pair<int, int>> keys) { stored_ = std::move(keys); }

 private:
  QString path_;
  std::unique_ptr<mv::SampleFileLock> lock_;
  std::unique_ptr<mv::SampleFileProgramLock> shared_;
  mv::Utf16File file_;
  std::set<std::pair<int, int>> stored_;
};

// The database (MV_RECOG_ITEM_FEATURE), where the learners read samples
// when DB_USED is set: one transaction per tray.
class RecogSampleDbSink : public RecogSampleSink {
 public:
  explicit RecogSampleDbSink(const KRDatabase& database);
  ~RecogSampleDbSink() override;
  bool BeginRegion() override;
  void Add(CKRResult& sample) override;
  void EndRegion() override {}
  bool Finish() override;
  // A tray whose first sample is in the table already keeps what it has
  // (its samples go in one transaction).
  void SkipWhenStored() { skipWhenStored_ = true; }

 private:
  KRDbSession session_;
  std::unique_ptr<KRRecogStatements> statements_;
  bool failed_ = false;
  bool skipWhenStored_ = false;
  bool stored_ = false;
};

// The sink the settings ask for: the database with DB_USED, else the day
// sample file of the date of dateTime ("yyyyMMdd-HHmmss").
std::unique_ptr<RecogSampleSink> MakeRecogSampleSink(const CKRSettings& settings, const QString& dateTime);

// Size of a copy turned by theta (radians) from w2 x h2: the turned corners
// truncated toward zero, the smallest rectangle holding a 1 x 1 cell at each,
// grown by 1 on every side.
cv::Size TurnedCopySize(int w2, int h2, double theta);

struct RecogSamplesOutcome {
  int samples = 0;                // samples stored
  int stopPoll = mv::kWaitTimeout;  // the poll that ended the work early, else 258
  // False when the sink refused a region or could not keep the samples: the
  // tray's samples are to be made again, without those stored.
  bool complete = true;
};

// Makes the samples of one tray. progress (may be null) goes from 0 to its
// upper limit; stop (may be null) is polled before each region and between
// copies and ends the work early. A region the sink refuses ends the work
// too (the tray is incomplete; the regions after it would wait as long);
// a stop asked for meanwhile still ends it as a stop. Returns 0 (nothing
// done) when the tray has no colour image, else 1.
int ExportRecogItemForMaster(const RecogSampleParams& params, mv::ProgressSink* progress, const CKRResultList& tray,
                             RecogSampleSink& sink, const SampleFeatureExtractor& extract,
                             mv::StopEventSet* stop = nullptr, RecogSamplesOutcome* outcome = nullptr);
