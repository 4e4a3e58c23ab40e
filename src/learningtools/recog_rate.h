#pragma once
// KRRecogTest: the recognition-rate test without a user interface, shared by
// the recognition-rate test dialog and mvtool.
//
// For every marked learning parameter set it runs a leave-one-out test over
// the stored samples of one folder: each sample in turn is held out, a learner
// of the set's kind is trained on all the others, and a copy of the sample is
// recognised by it. The candidates of every tested sample and the summaries
// go to CSV files in the output folder:
//   RecogCandidate_<item code>.csv  one candidate row per tested sample (when
//                                   m_bCandidateFiles asks for them)
//   RecogSummary_<n>.csv            after each item: the tested samples so far
//   RecogSummary.csv, RecogSummaryret.csv   after each set: all tested samples
// (every write appends; a second set appends to the same files).
//
// What is measured:
//   - the archive is read once and never changed; each learner trains on it
//     without the held-out sample, choosing its samples by their stored
//     data-type words as a real learning run does;
//   - the tested copy has data-type word 0 and no labelled item, so nothing
//     tells the recognition its true item; its rank is the 1-based position of
//     its true item code among the candidates, -1 when absent;
//   - 20 candidates, the main learner only, the given item master (or every
//     item code of the archive), sample files only.
//
// Work is split by parameter set among 1 to 8 workers (the next free worker
// takes the next set); one writer appends every file in set order, so the
// files are the same for any number of workers. The sets must fit the stored
// samples (CheckSets): stored features are never extracted again.
//
// A worker runs RunWorker(index, ...) on its own thread; the phase table makes
// every worker return only after all have finished their share.

#include "foundation/learn_param.h"
#include "model/item.h"
#include "model/result_list_map.h"
#include "platform/event.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class KRWorkerOwnerSink;
class KRWorkerProgressBar;

// Candidates kept per tested sample.
inline constexpr int KR_RECOG_TEST_CANDIDATES = 20;
inline constexpr int KR_RECOG_TEST_MAX_WORKERS = 8;

// Applies a switch string of the fourteen feature kinds (one character per
// kind, in table order; any character but '0' switches the kind on) and lays
// the feature vector out again. False (parameters unchanged) when the string
// is not fourteen characters long.
bool KRApplyFeatureSwitches(CLearnParam& param, const QString& switches);

// What one parameter set gave: the figures of the "合計" row of its summary
// of the tested samples.
struct KRRecogTestSetResult {
  QString name;          // CLearnParam::GetParamName
  bool complete = false; // every sample was tested
  int tested = 0;        // 総個数
  int judged = 0;        // 高信頼個数 + 低信頼個数: the denominator of the rates
  int excluded = 0;      // 精算除外個数
  int absent = 0;        // マスタ登録個数: the true item not among the candidates
  double top[4] = {0, 0, 0, 0};  // 識別率１位 .. ４位まで, percent
  double strictTop1 = 0.0;       // 個数１位 / 総個数, percent
  double seconds = 0.0;          // the set's test time
};

class KRRecogTest {
 public:
  KRRecogTest();
  ~KRRecogTest();
  KRRecogTest(const KRRecogTest&) = delete;
  KRRecogTest& operator=(const KRRecogTest&) = delete;

  // ----- Set before the workers start -----
  QString m_strDataDir;        // the sample files ("RecogItem_*_*.csv")
  QString m_strOutputDir;      // empty: the data folder
  QString m_strItemMasterFile; // empty: every item code of the archive, all enabled
  // The learning parameters the stored samples were extracted with (the
  // settings store's set).
  CLearnParam m_storeParam;
  std::vector<CLearnParam> m_arrParam;  // the marked sets, in order
  int m_nWorkers = 1;                   // 1 .. 8: the number of RunWorker callers
  // "識別結果出力": the candidate rows of every tested sample go to the
  // RecogCandidate files; off, only the summaries are written.
  bool m_bCandidateFiles = true;

  // Sets that cannot be tested on the stored samples, one reason each, by
  // name: a feature vector of another length than the first set's, no kind
  // switched on, extraction settings (colour type, statistic, region type and
  // count, resize rate, co-occurrence distances) other than the store's, or a
  // kind switched on that the store did not extract. Also refuses an empty
  // set list and a worker count outside 1 .. 8. Empty when all may run.
  QStringList CheckSets() const;

  // The test of worker index (0 .. m_nWorkers - 1) with the stop and quit
  // events: 258 when its share is done (also after a failure, see
  // Failed), 0 when stopped, 1 at quit. Worker 0 reports to sink and bar
  // (either may be null); the others pass nulls.
  int RunWorker(int index, int count, mv::Event* const* handles, KRWorkerOwnerSink* sink, KRWorkerProgressBar* bar);

  // ----- After the run -----
  bool Failed() const;
  QString ErrorText() const;
  // One per set, in set order (a set that was not finished is incomplete).
  std::vector<KRRecogTestSetResult> Results() const;
  int SampleCount() const { return m_nSampleCount; }
  long long SkippedRows() const { return m_nSkippedRows; }

  // The phase table: 0 before the start, 1 once the samples are read, 2 when
  // a worker's share is done (on every path).
  void SetPhase(int index, int phase);
  bool IsAllPhaseReached(int phase) const;

  struct SetOutput;
  struct ItemRecord;

 private:
  // Loads the item list and the archive once (the first worker to come);
  // 258, a poll result, or -1 after a failure.
  int Load(int count, mv::Event* const* handles);
  // Tests set p; 258, a poll result, or -1 after a failure.
  int TestSet(int p, int count, mv::Event* const* handles, int index, KRWorkerOwnerSink* sink,
              KRWorkerProgressBar* bar);
  int TakeNextSet();
  // Appends whatever the next sets in order have ready.
  void Flush();
  bool WriteItem(SetOutput& out, ItemRecord& record);
  bool WriteCandidates(const ItemRecord& record);
  bool WriteSetEnd(size_t p, SetOutput& out);
  void Fail(const QString& text);
  void Report(int index, KRWorkerOwnerSink* sink, KRWorkerProgressBar* bar);
  QString OutputFile(const QString& name) const;

  // Loaded once, then only read.
  std::mutex m_loadLock;
  bool m_bLoaded = false;
  CKRResultListMap m_archive;
  CKRItemList m_items;
  int m_nSampleCount = 0;
  long long m_nSkippedRows = 0;

  std::atomic<int> m_nNextSet{0};
  std::atomic<long long> m_nTestedCount{0};
  std::atomic<bool> m_bFailed{false};
  mutable std::mutex m_errorLock;
  QString m_strError;

  // Outputs of every set, appended by the writer in set order.
  std::mutex m_queueLock;  // the records of every SetOutput
  mutable std::mutex m_writeLock;  // one writer at a time
  std::vector<std::unique_ptr<SetOutput>> m_outputs;
  size_t m_nNextToWrite = 0;  // under m_writeLock

  mutable std::mutex m_phaseLock;
  std::condition_variable m_phaseChanged;
  std::vector<int> m_arrPhase;
};
