/*
 * Runs leave-one-out recognition tests of several parameter sets on a shared sample archive and
 * appends the outcome to CSV files. A worker entering RunWorker first passes through Load, then
 * claims sets with TakeNextSet and tests them in TestSet, which queues one record per item in that
 * set's SetOutput. Flush, called by the workers themselves, moves queued records to the files in
 * set order. After loading, the archive and item list are shared without a lock because they are
 * only read; queue, writer, error and phase table each have their own mutex. CheckSets belongs
 * before the workers start, Results after they return.
 */
#include "learningtools/recog_rate.h"

#include "engine/learning_minor.h"
#include "engine/learning_nearest.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "learningtools/worker_owner_sink.h"
#include "model/file_name_part.h"
#include "model/result_list.h"
#include "model/summary.h"
#include "model/utf16_file.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"

#include <QDir>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

const QString kContext = QStringLiteral("KRRecogTest");
// The candidate columns written per tested sample: all four groups.
constexpr int kCandidateColumns = 15;
// The longest the phase wait goes without polling the stop events.
constexpr int kPhaseWaitMs = 100;
// Text 40246 "学習データを読み込んでいます ...".
constexpr int kIdsLoadingSamples = 40246;
// The texts of refusals and failures, shown to the technician.
constexpr int kIdsNoSetMarked = 41101;
constexpr int kIdsWorkerCount = 41102;
constexpr int kIdsOtherLength = 41103;
constexpr int kIdsNoKindOn = 41104;
constexpr int kIdsOtherExtraction = 41105;
constexpr int kIdsKindNotStored = 41106;
constexpr int kIdsNoSampleFile = 41107;
constexpr int kIdsNoSampleOfLength = 41108;
constexpr int kIdsTrainingFailed = 41109;
constexpr int kIdsCannotWrite = 41110;

// Sent to the sink by worker 0 alone; %1 is the number of samples tested over all sets, %2 the
// samples multiplied by the sets.
const QString kStatusItemMaster = QStringLiteral("商品マスタファイルを読み込んでいます ... ");
const QString kStatusTesting = QStringLiteral("識別テスト中です ... %1 / %2");
const QString kItemMasterFailed = QStringLiteral("商品マスタの読み込みに失敗しました。");

// Mode 3 gives the nearest-neighbour learner and any other value the minor-component one. TestSet
// calls this once per held-out sample, so no training state carries over from one sample to the
// next.
std::unique_ptr<CKRLearning> NewLearner(const CLearnParam& param) {
  std::unique_ptr<CKRLearning> learner;
  if (param.LEARNING_RECOGNIZE_MODE == 3) learner = std::make_unique<CKRLearningNearestNeighbor>();
  else learner = std::make_unique<CKRLearningMinor>();
  learner->m_learnParam = param;
  learner->m_nLearnerKind = param.LEARNING_RECOGNIZE_MODE;
  return learner;
}

// One order of an item's samples whatever the order of the files and rows
// they came from: newest first, then by their storage keys.
bool SampleBefore(const CKRResult& a, const CKRResult& b) {
  // The operands are swapped here to sort dates descending, while the tie-breaks below sort
  // ascending. Rows equal in all five keys compare as equivalent and keep their loading order,
  // since Load uses a stable sort.
  if (a.m_strRecogDateTime != b.m_strRecogDateTime) return b.m_strRecogDateTime < a.m_strRecogDateTime;
  if (a.m_strTerminalCode != b.m_strTerminalCode) return a.m_strTerminalCode < b.m_strTerminalCode;
  if (a.m_nRecogNumber != b.m_nRecogNumber) return a.m_nRecogNumber < b.m_nRecogNumber;
  if (a.m_nItemNumber != b.m_nItemNumber) return a.m_nItemNumber < b.m_nItemNumber;
  return a.m_nSubNumber < b.m_nSubNumber;
}

// The extraction settings in which the set differs from the store.
QStringList ExtractionDifferences(const CLearnParam& set, const CLearnParam& store) {
  QStringList keys;
  auto check = [&keys](int a, int b, const char* key) {
    if (a != b) keys << QString::fromLatin1(key);
  };
  check(set.COLOR_TYPE, store.COLOR_TYPE, "COLOR_TYPE");
  check(set.COLOR_STATISTIC_TYPE, store.COLOR_STATISTIC_TYPE, "COLOR_STATISTIC_TYPE");
  check(set.REGION_TYPE, store.REGION_TYPE, "REGION_TYPE");
  check(set.REGION_COUNT, store.REGION_COUNT, "REGION_COUNT");
  check(set.EXTRACT_FEATURE_RESIZE_RATE, store.EXTRACT_FEATURE_RESIZE_RATE, "EXTRACT_FEATURE_RESIZE_RATE");
  check(set.CO_OC_MATRIX_DIST_1, store.CO_OC_MATRIX_DIST_1, "CO_OC_MATRIX_DIST_1");
  check(set.CO_OC_MATRIX_DIST_2, store.CO_OC_MATRIX_DIST_2, "CO_OC_MATRIX_DIST_2");
  return keys;
}

// Percentage rounded to two decimals, 0 for an empty denominator: 2 of 3 gives 6666.67, rounded to
// 6667, returned as 66.67.
double Percent(int count, int denominator) {
  if (denominator <= 0) return 0.0;
  return std::round(10000.0 * count / denominator) / 100.0;
}

KRRecogTestSetResult Figures(const CKRResultListMap& tested) {
  CKRSummaryRecord all;
  for (const auto& entry : tested) {
    for (const CKRResult& r : entry.second) CKRResultListMap::CountResult(r, all);
  }
  // The UpTo counts read below are cumulative over the ranks, so this comes after the last
  // CountResult and before the first rate.
  all.MakeCumulative();
  KRRecogTestSetResult result;
  result.tested = all.m_nTotal;
  result.judged = all.m_nHigh + all.m_nLow;
  result.excluded = all.m_nExcluded;
  result.absent = all.m_nMaster;
  // The top rates divide by the judged samples, the strict rate by all tested ones. With 10
  // tested, 8 judged and 6 of those in first place, top[0] is 75 and strictTop1 is 60.
  for (int k = 0; k < 4; ++k) result.top[k] = Percent(all.m_vecHighUpTo[k] + all.m_vecLowUpTo[k], result.judged);
  result.strictTop1 = Percent(all.m_vecHighByRank[0] + all.m_vecLowByRank[0], result.tested);
  return result;
}

}  // namespace

bool KRApplyFeatureSwitches(CLearnParam& param, const QString& switches) {
  // The length is tested before anything is written, which is what leaves the parameters unchanged
  // on a refusal.
  if (switches.size() != FEATURE_KIND_COUNT) return false;
  for (int k = 0; k < FEATURE_KIND_COUNT && k < static_cast<int>(param.m_featureKinds.size()); ++k) {
    param.m_featureKinds[static_cast<size_t>(k)].enabled = switches[k] != u'0' ? 1 : 0;
  }
  // The layout depends on which kinds are enabled, so it is rebuilt after the last switch is set;
  // GetFeatureLength is what CheckSets and Load rely on later.
  param.UpdateFeatureLayout();
  return true;
}

// The tested samples of one item, handed from a worker to the writer.
struct KRRecogTest::ItemRecord {
  QString code;
  CKRResultList tested;
  int testedSoFar = 0;  // samples of the set tested up to this item
};

// The hand-over point between the worker testing a set and whichever worker is writing. Records
// are appended at the back by one worker and taken from the front by index, so items reach the
// files in archive order.
struct KRRecogTest::SetOutput {
  // Filled by the set's worker, taken by the writer (under m_queueLock).
  std::vector<ItemRecord> records;
  // Index of the next record to write, never above records.size(). Taken records stay in the
  // vector as moved-from shells, so the index is not shifted by later appends.
  size_t taken = 0;
  bool complete = false;
  double seconds = 0.0;
  // The writer's own: the tested samples written so far.
  CKRResultListMap tested;
  // Written by WriteSetEnd and read by Results, both under m_writeLock.
  KRRecogTestSetResult result;
};

// Constructor and destructor are defined here because m_outputs holds unique_ptrs to SetOutput,
// which is an incomplete type in the header.
KRRecogTest::KRRecogTest() = default;
KRRecogTest::~KRRecogTest() = default;

// Gathers every objection instead of stopping at the first, so one set can contribute several
// reasons.
QStringList KRRecogTest::CheckSets() const {
  QStringList reasons;
  if (m_arrParam.empty()) reasons << LoadKRString(kIdsNoSetMarked);
  if (m_nWorkers < 1 || m_nWorkers > KR_RECOG_TEST_MAX_WORKERS) {
    reasons << LoadKRString(kIdsWorkerCount).arg(m_nWorkers).arg(KR_RECOG_TEST_MAX_WORKERS);
  }
  for (const CLearnParam& p : m_arrParam) {
    const QString name = p.GetParamName();
    const int length = p.GetFeatureLength();
    // Comparing with the first set is enough because Load reads the archive once, with the first
    // set's length, for all sets. front() is reached only inside the loop, where the list is not
    // empty.
    const int first = m_arrParam.front().GetFeatureLength();
    if (length != first) {
      reasons << LoadKRString(kIdsOtherLength).arg(name).arg(length).arg(first);
    }
    if (p.GetActiveFeatureCount() == 0) reasons << LoadKRString(kIdsNoKindOn).arg(name);
    const QStringList differences = ExtractionDifferences(p, m_storeParam);
    if (!differences.isEmpty()) {
      reasons << LoadKRString(kIdsOtherExtraction).arg(name, differences.join(QStringLiteral(", ")));
    }
    // When the store extracted all features, any kind may be switched on. Otherwise each kind
    // enabled in the set must be enabled in the store too; a kind the store has and the set leaves
    // off is not objected to here.
    if (m_storeParam.EXTRACT_ALL_FEATURE == 0) {
      QStringList missing;
      for (int k = 0; k < FEATURE_KIND_COUNT; ++k) {
        if (p.IsFeatureEnabled(k) && !m_storeParam.IsFeatureEnabled(k)) {
          missing << p.m_featureKinds[static_cast<size_t>(k)].code;
        }
      }
      if (!missing.isEmpty()) {
        reasons << LoadKRString(kIdsKindNotStored).arg(name, missing.join(QStringLiteral(", ")));
      }
    }
  }
  return reasons;
}

// ----- the run -----

int KRRecogTest::RunWorker(int index, int count, mv::Event* const* handles, KRWorkerOwnerSink* sink,
                           KRWorkerProgressBar* bar) {
  // Whatever ends this worker's share, the others must not wait for it.
  struct PhaseTwo {
    KRRecogTest& test;
    int index;
    ~PhaseTwo() { test.SetPhase(index, 2); }
  } phaseTwo{*this, index};

  // Throughout the run kWaitTimeout means that no event is set and work goes on; any other poll
  // result is handed up as the return value, and -1 marks a failure inside Load or TestSet.
  int result = KRWorkerPoll(count, handles);
  if (result == mv::kWaitTimeout) {
    if (index == 0 && sink != nullptr) sink->SetText(m_strItemMasterFile.isEmpty() ? LoadKRString(kIdsLoadingSamples)
                                                                                  : kStatusItemMaster);
    result = Load(count, handles);
  }
  if (result == mv::kWaitTimeout) {
    SetPhase(index, 1);
    if (index == 0 && bar != nullptr) {
      // The range counts one step per sample and set, 200 samples and 3 sets giving 600; the lower
      // bound of 1 keeps the range from being empty.
      bar->SetRange(0, std::max(1, m_nSampleCount * static_cast<int>(m_arrParam.size())));
      bar->setPosition(0);
    }
    for (int p = TakeNextSet(); p >= 0 && result == mv::kWaitTimeout; p = TakeNextSet()) {
      result = TestSet(p, count, handles, index, sink, bar);
    }
  }
  if (result == -1) result = mv::kWaitTimeout;  // a failure: the run is over, the error is kept
  // Needed although the guard above sets the same phase: its destructor runs only on return, so
  // without this call the worker would wait below for its own share to end.
  SetPhase(index, 2);

  // Every worker returns only once all have done their share; a stop ends
  // the wait too.
  while (result == mv::kWaitTimeout && !IsAllPhaseReached(2)) {
    result = KRWorkerPoll(count, handles);
    if (result != mv::kWaitTimeout) break;
    if (index == 0) Report(index, sink, bar);
    std::unique_lock<std::mutex> lock(m_phaseLock);
    // SetPhase can notify between the check in the loop condition and this wait, and stop events
    // do not signal this condition variable. The timeout bounds the delay in both cases.
    m_phaseChanged.wait_for(lock, std::chrono::milliseconds(kPhaseWaitMs));
  }
  if (index == 0) {
    Report(index, sink, bar);
    if (Failed() && sink != nullptr) sink->ShowMessageBox(ErrorText(), MB_OK | MB_ICONERROR);
  }
  return result;
}

// The first worker reads while the others block on the lock; they then find m_bLoaded set and
// return at once, with -1 if the reading failed.
int KRRecogTest::Load(int count, mv::Event* const* handles) {
  std::lock_guard<std::mutex> lock(m_loadLock);
  if (m_bLoaded) return Failed() ? -1 : mv::kWaitTimeout;
  // A failure is final for every worker; a stop leaves the reading to the
  // next start.
  auto failed = [this](const QString& text) {
    Fail(text);
    m_bLoaded = true;
    return -1;
  };
  if (m_arrParam.empty()) return failed(LoadKRString(kIdsNoSetMarked));

  m_items.Clear();
  if (!m_strItemMasterFile.isEmpty() && !m_items.LoadCsv(m_strItemMasterFile)) return failed(kItemMasterFailed);
  QStringList files;
  CKRUtility::FindRecogItemFilesIn(files, QString(), QString(), m_strDataDir);
  // A fixed file order keeps the loading order, and with it the order of samples that tie in
  // SampleBefore, independent of the directory listing.
  files.sort();
  if (files.isEmpty()) return failed(LoadKRString(kIdsNoSampleFile).arg(m_strDataDir));

  mv::EventStopSet stop(std::vector<mv::Event*>(handles, handles + count));
  m_archive.Clear();
  m_archive.m_pStopEvents = &stop;
  const bool read = m_archive.LoadCsv(files, m_arrParam.front().GetFeatureLength(), 0);
  // The archive points to a local object, so the pointer is cleared before either way out of this
  // function.
  m_archive.m_pStopEvents = nullptr;
  if (!read) {
    // m_bLoaded stays false on this path and the partial archive is dropped, so a later call
    // starts the reading afresh.
    const int polled = m_archive.m_dwWaitResult;
    m_archive.Clear();
    return polled;
  }
  m_nSkippedRows = m_archive.m_loadStats.skipped;
  m_nSampleCount = m_archive.GetResultCount();
  if (m_nSampleCount == 0) {
    return failed(LoadKRString(kIdsNoSampleOfLength).arg(m_arrParam.front().GetFeatureLength()).arg(m_strDataDir));
  }
  // Sorting has to be finished before any test starts, because TestSet hands out addresses of
  // elements in these lists.
  for (auto& entry : m_archive) std::stable_sort(entry.second.begin(), entry.second.end(), SampleBefore);
  if (m_strItemMasterFile.isEmpty()) {
    for (const auto& entry : m_archive) {
      CKRItem item;
      item.m_strItemCode = entry.first;
      m_items.push_back(item);
    }
  }
  {
    std::lock_guard<std::mutex> queue(m_queueLock);
    m_outputs.clear();
    // One output per set, under the same index as in m_arrParam. Each is a separate heap object,
    // so the references held by TestSet and Flush do not depend on the vector's storage.
    for (size_t p = 0; p < m_arrParam.size(); ++p) m_outputs.push_back(std::make_unique<SetOutput>());
  }
  CKRLogManager::Write(KR_LOG_INFO, kContext,
                       QStringLiteral("%1 samples of %2 items from %3 files (%4 rows skipped), %5 sets, %6 workers")
                           .arg(m_nSampleCount)
                           .arg(m_archive.size())
                           .arg(files.size())
                           .arg(m_nSkippedRows)
                           .arg(m_arrParam.size())
                           .arg(m_nWorkers));
  m_bLoaded = true;
  return mv::kWaitTimeout;
}

int KRRecogTest::TakeNextSet() {
  if (Failed()) return -1;
  // The atomic increment gives each index to one worker. With 3 sets, four calls yield 0, 1, 2 and
  // -1; the counter may run past the end.
  const int p = m_nNextSet.fetch_add(1);
  return p < static_cast<int>(m_arrParam.size()) ? p : -1;
}

int KRRecogTest::TestSet(int p, int count, mv::Event* const* handles, int index, KRWorkerOwnerSink* sink,
                         KRWorkerProgressBar* bar) {
  const auto start = std::chrono::steady_clock::now();
  const CLearnParam& param = m_arrParam[static_cast<size_t>(p)];
  SetOutput& out = *m_outputs[static_cast<size_t>(p)];
  mv::EventStopSet stop(std::vector<mv::Event*>(handles, handles + count));
  int testedSoFar = 0;
  for (const auto& [code, samples] : m_archive) {
    ItemRecord record;
    record.code = code;
    for (const CKRResult& sample : samples) {
      const int polled = KRWorkerPoll(count, handles);
      if (polled != mv::kWaitTimeout) return polled;
      std::unique_ptr<CKRLearning> learner = NewLearner(param);
      learner->m_pStopEvents = &stop;
      // The held-out sample is named by its address inside m_archive, so the archive must not be
      // changed while any worker is testing. A result other than 1 is either a stop, recognised by
      // the learner's wait result, or a training failure that ends the whole run.
      if (learner->Train(m_archive, &m_items, &sample) != 1) {
        if (learner->m_dwWaitResult != mv::kWaitTimeout) return learner->m_dwWaitResult;
        Fail(LoadKRString(kIdsTrainingFailed).arg(param.GetParamName(), code));
        return -1;
      }
      // What the recognition sees of the sample: its features, nothing that
      // tells its item.
      CKRResultList one;
      CKRResult copy = sample;
      copy.m_nDataType = 0;
      copy.m_strLabelItemCode.clear();
      copy.m_resultData = CKRResultData();
      copy.m_listCandidate.clear();
      one.push_back(std::move(copy));
      one.Recognize(KR_RECOG_TEST_CANDIDATES, 0, learner.get(), nullptr, nullptr, &m_items);
      CKRResult& tested = one.front();
      const int place = tested.m_listCandidate.IndexOf(code);
      // IndexOf counts from 0 and the rank from 1: place 2 becomes rank 3, and a code that is not
      // a candidate becomes -1.
      tested.m_nRank = place >= 0 ? place + 1 : -1;
      record.tested.push_back(std::move(tested));
      ++testedSoFar;
      ++m_nTestedCount;
      if (index == 0) Report(index, sink, bar);
    }
    // Running total within this set, which later names the summary file: items with 4 and 3
    // samples give RecogSummary_4.csv and RecogSummary_7.csv.
    record.testedSoFar = testedSoFar;
    {
      std::lock_guard<std::mutex> queue(m_queueLock);
      out.records.push_back(std::move(record));
    }
    // Called after the queue lock is released, because Flush locks m_queueLock itself and the
    // mutex is not recursive.
    Flush();
    if (Failed()) return -1;
  }
  {
    std::lock_guard<std::mutex> queue(m_queueLock);
    // The time includes this worker's turns as writer in Flush, where it may also have written
    // records of other sets.
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Set after the last record is queued, under the same lock, so a writer that finds no record
    // left and this flag set knows the set is exhausted.
    out.complete = true;
  }
  Flush();
  return Failed() ? -1 : mv::kWaitTimeout;
}

void KRRecogTest::Report(int index, KRWorkerOwnerSink* sink, KRWorkerProgressBar* bar) {
  if (index != 0) return;
  const long long done = m_nTestedCount.load();
  const long long total = static_cast<long long>(m_nSampleCount) * static_cast<long long>(m_arrParam.size());
  // The bar is touched only when the count has moved, as the waiting loop in RunWorker calls this
  // repeatedly.
  if (bar != nullptr && bar->position() != static_cast<int>(done)) bar->setPosition(static_cast<int>(done));
  if (sink != nullptr && total > 0) sink->SetText(kStatusTesting.arg(done).arg(total));
}

// ----- the writer -----

QString KRRecogTest::OutputFile(const QString& name) const {
  const QString folder = m_strOutputDir.isEmpty() ? m_strDataDir : m_strOutputDir;
  return QDir(folder).filePath(name);
}

// Any worker may become the writer, and one that finds the writer lock taken goes back to testing
// instead of waiting. Locks are taken in the order m_writeLock, m_queueLock; the reverse order
// elsewhere could deadlock.
void KRRecogTest::Flush() {
  for (;;) {
    {
      std::unique_lock<std::mutex> writer(m_writeLock, std::try_to_lock);
      if (!writer.owns_lock()) return;  // the writer at work takes what was queued
      while (m_nNextToWrite < m_outputs.size() && !Failed()) {
        SetOutput& out = *m_outputs[m_nNextToWrite];
        ItemRecord record;
        bool haveRecord = false;
        bool complete = false;
        {
          // The queue lock covers only the move of one record, so other workers can queue results
          // while files are being written.
          std::lock_guard<std::mutex> queue(m_queueLock);
          if (out.taken < out.records.size()) {
            record = std::move(out.records[out.taken++]);
            haveRecord = true;
          } else {
            complete = out.complete;
          }
        }
        if (haveRecord) {
          if (!WriteItem(out, record)) break;
          continue;
        }
        // An unfinished set with nothing queued ends the pass, even if later sets have records
        // ready: when set 1 finishes before set 0, its records wait until m_nNextToWrite has moved
        // from 0 to 1.
        if (!complete || !WriteSetEnd(m_nNextToWrite, out)) break;
        ++m_nNextToWrite;
      }
    }
    // Something queued while the writer lock was held, by a worker whose
    // own try failed, is still to be written.
    std::lock_guard<std::mutex> writer(m_writeLock);
    // Holding both locks gives a settled view of the queue. If a worker queued a record after the
    // loop's last look and then failed its try, the record shows up here and the outer loop runs
    // again; otherwise it would stay unwritten until some later Flush.
    std::lock_guard<std::mutex> queue(m_queueLock);
    if (Failed() || m_nNextToWrite >= m_outputs.size()) return;
    const SetOutput& next = *m_outputs[m_nNextToWrite];
    if (next.taken >= next.records.size() && !next.complete) return;
  }
}

bool KRRecogTest::WriteItem(SetOutput& out, ItemRecord& record) {
  if (m_bCandidateFiles && !WriteCandidates(record)) return false;
  // Only the sample list is moved out; code and testedSoFar remain usable. The map grows item by
  // item, so each numbered summary covers everything the set has tested so far.
  out.tested[record.code] = std::move(record.tested);
  const QString summary = OutputFile(QStringLiteral("RecogSummary_%1.csv").arg(record.testedSoFar));
  if (!out.tested.SaveSummary(&m_items, summary)) {
    Fail(LoadKRString(kIdsCannotWrite).arg(summary));
    return false;
  }
  return true;
}

bool KRRecogTest::WriteCandidates(const ItemRecord& record) {
  const QString candidates =
      OutputFile(QStringLiteral("RecogCandidate_") + KREscapeFileNamePart(record.code) + QStringLiteral(".csv"));
  mv::Utf16File file;
  bool ok = CKRResult::GetRecogFile(file, candidates, mv::Utf16File::Mode::Append);
  for (const CKRResult& r : record.tested) {
    if (!ok) break;
    ok = r.SaveRecogCandidate(&file, kCandidateColumns);
  }
  // Closing can still fail after successful writes, so its result counts too. The file is closed
  // even when a row failed, and the isOpen test covers a file that could not be opened.
  if (file.isOpen() && !file.close()) ok = false;
  if (!ok) Fail(LoadKRString(kIdsCannotWrite).arg(candidates));
  return ok;
}

bool KRRecogTest::WriteSetEnd(size_t p, SetOutput& out) {
  // Both files receive the same data.
  for (const QString& name : {QStringLiteral("RecogSummary.csv"), QStringLiteral("RecogSummaryret.csv")}) {
    if (!out.tested.SaveSummary(&m_items, OutputFile(name))) {
      Fail(LoadKRString(kIdsCannotWrite).arg(OutputFile(name)));
      return false;
    }
  }
  out.result = Figures(out.tested);
  out.result.name = m_arrParam[p].GetParamName();
  out.result.complete = true;
  {
    // The seconds are written by the testing worker under m_queueLock, so they are read under it,
    // although the rest of the result is protected by the m_writeLock that Flush holds.
    std::lock_guard<std::mutex> queue(m_queueLock);
    out.result.seconds = out.seconds;
  }
  CKRLogManager::Write(KR_LOG_INFO, kContext,
                       QStringLiteral("%1: %2 tested, top-1 %3 %, strict %4 %")
                           .arg(out.result.name)
                           .arg(out.result.tested)
                           .arg(out.result.top[0])
                           .arg(out.result.strictTop1));
  return true;
}

void KRRecogTest::Fail(const QString& text) {
  {
    std::lock_guard<std::mutex> lock(m_errorLock);
    // Test and assignment share one lock, so of two workers failing together just one sets the
    // text. Later failures are still logged.
    if (!m_bFailed.load()) m_strError = text;  // the first failure is the one to tell
    m_bFailed = true;
  }
  CKRLogManager::Write(KR_LOG_ERROR, kContext, text);
}

// Reads an atomic without locking, so it can be called while the queue or writer lock is held, as
// Flush does.
bool KRRecogTest::Failed() const { return m_bFailed.load(); }

QString KRRecogTest::ErrorText() const {
  std::lock_guard<std::mutex> lock(m_errorLock);
  return m_strError;
}

std::vector<KRRecogTestSetResult> KRRecogTest::Results() const {
  std::vector<KRRecogTestSetResult> results;
  std::lock_guard<std::mutex> writer(m_writeLock);
  for (size_t p = 0; p < m_arrParam.size(); ++p) {
    KRRecogTestSetResult r;
    // After a failed or stopped Load there may be fewer outputs than sets, hence the bounds check.
    // The name is filled in afterwards so that an unfinished set can still be identified.
    if (p < m_outputs.size() && m_outputs[p]->result.complete) r = m_outputs[p]->result;
    r.name = m_arrParam[p].GetParamName();
    results.push_back(r);
  }
  return results;
}

// ----- phases -----

void KRRecogTest::SetPhase(int index, int phase) {
  {
    std::lock_guard<std::mutex> lock(m_phaseLock);
    // The first call sizes the table for all workers: with 4 workers, a call for index 1 creates
    // four entries, and those yet to report hold 0.
    if (m_arrPhase.size() < static_cast<size_t>(std::max(m_nWorkers, index + 1))) {
      m_arrPhase.resize(static_cast<size_t>(std::max(m_nWorkers, index + 1)), 0);
    }
    m_arrPhase[static_cast<size_t>(index)] = phase;
  }
  m_phaseChanged.notify_all();
}

bool KRRecogTest::IsAllPhaseReached(int phase) const {
  std::lock_guard<std::mutex> lock(m_phaseLock);
  if (m_arrPhase.size() < static_cast<size_t>(m_nWorkers)) return false;  // a worker has not begun
  // A later phase counts as having reached an earlier one. The explicit empty test is needed
  // because all_of is true for an empty range.
  return !m_arrPhase.empty() &&
         std::all_of(m_arrPhase.begin(), m_arrPhase.end(), [phase](int v) { return v >= phase; });
}
