#pragma once
// CKRResultListMap: the sample archive. The stored samples of many items,
// one CKRResultList per item code, loaded from and written to the
// per-terminal, per-day sample files and summarised into the summary file.

#include "model/progress.h"
#include "model/result_list.h"
#include "model/summary.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>

class CKRItemList;
class KRDatabase;  // database (result_list_map_db.cpp)
class KRSpareSamples;

class CKRResultListMap : public std::map<QString, CKRResultList> {
 public:
  // What the last LoadCsv did (for tools and logs).
  struct LoadStats {
    int files = 0;          // files read
    long long bytes = 0;    // bytes of those files
    long long rows = 0;     // rows added
    long long skipped = 0;  // rows that did not parse
    QStringList unreadable; // files that are there but could not be read
  };

  CKRResultListMap() = default;
  CKRResultListMap(const CKRResultListMap& other);
  CKRResultListMap(CKRResultListMap&&) noexcept = default;
  CKRResultListMap& operator=(const CKRResultListMap& other);
  CKRResultListMap& operator=(CKRResultListMap&&) noexcept = default;
  virtual ~CKRResultListMap() = default;

  // Deep copy of every list and of the progress and stop members.
  void Copy(const CKRResultListMap& src);
  // Removes every list and resets the members.
  void Clear();
  int GetResultCount() const;

  // Adds the rows of the given sample files ("RecogItem_<terminal>_<date>.csv"),
  // at most filesPerTerminal files per terminal, newest date first (all when
  // below 1). Rows of each item end up newest first. False only when stopped.
  // spare (may be null): storage of samples no longer needed, parsed into
  // before any fresh memory is asked for.
  bool LoadCsv(const QStringList& paths, int featureCount, int filesPerTerminal, KRSpareSamples* spare = nullptr);
  // Appends every result to the sample file of its terminal and day in
  // folder. False when a file cannot be opened or written.
  bool SaveCsv(const QString& folder);
  // Writes every result to one sample file. createNew: a new file in the ANSI
  // code page without BOM, replacing any old one only once fully written;
  // false (logged, nothing written) when a text holds a character the code
  // page has no form for. Otherwise appended to with openMode.
  bool SaveRecogItemCsv(const QString& path, bool createNew, mv::Utf16File::Mode openMode = mv::Utf16File::Mode::Append);

  // Recognition statistics (summary.cpp).
  static void CountResult(const CKRResult& result, CKRSummaryRecord& record);
  bool SaveSummary(const CKRItemList* items, const QString& path);

  // ----- Database: table MV_RECOG_ITEM_FEATURE (result_list_map_db.cpp) -----
  // Adds the rows that pass every given filter, newest recognition first, to
  // the lists of their item codes: recognised from the day of recogFrom to the
  // day of recogTo, of one terminal, on or after local midnight daysBack days
  // ago (when above 0), not yet synced, updated from updateFrom to updateTo,
  // of one item (null pointers and empty texts filter nothing). Reads
  // featureCount feature columns. False without connection settings, after a
  // failure (m_strError) or a stop; rows added before stay.
  bool LoadFromDB(const QDateTime* recogFrom, const QDateTime* recogTo, const KRDatabase& database,
                  int featureCount, const QString& terminalCode, int daysBack, bool onlyUnsynced,
                  const QDateTime* updateFrom, const QDateTime* updateTo, const QString& itemCode);
  // Writes every result: updates the row of its key when there is one,
  // inserts one otherwise. perRow: one transaction per result; otherwise one
  // for all. False without connection settings, after a stop, or when any
  // result was not written (m_strError: the first failure); the counts are
  // stored unless stopped.
  bool SaveToDB(int* inserted, const KRDatabase& database, int* updated, bool perRow);
  // The same with updates only; a result without a row is a failure.
  bool UpdateDB(const KRDatabase& database, int* updated, bool perRow);
  // ----- end of database -----

  // The terminal and date keys of a sample file name; false when the name is
  // not one of a sample file. The terminal code may itself hold "_".
  static bool ParseSampleFileName(const QString& path, QString& terminalKey, QString& dateKey);
  // The sample file of a terminal and day in folder. Terminal codes and dates
  // that would leave the folder or name another file are escaped.
  static QString SampleFilePath(const QString& folder, const QString& terminalCode, const QString& date);

  mv::ProgressSink* m_pProgress = nullptr;  // owned by the caller
  int m_nProgressSpan = 0;                  // below 1: up to the bar's upper limit
  QString m_strError;                       // last database failure
  mv::StopEventSet* m_pStopEvents = nullptr;  // owned by the caller
  int m_dwWaitResult = mv::kWaitTimeout;      // result of the last stop poll
  LoadStats m_loadStats;

 private:
  bool stopRequested();
};

// The storage of samples that are no longer needed, for the next loads to
// parse into: their feature vectors and, per item code, their list's array.
// Memory that is freed instead may be handed back to the system by the
// allocator and fault in again page by page, which cost a reload of a month
// as much as its parsing.
class KRSpareSamples {
 public:
  KRSpareSamples() = default;
  // Takes the storage of every sample of old, which is left empty.
  explicit KRSpareSamples(CKRResultListMap&& old);

  // A feature vector to fill; a new one when none is left.
  std::vector<double> TakeFeatures();
  // Moves the emptied array of code's old list into list when list is empty
  // (nothing otherwise).
  void GiveList(const QString& code, CKRResultList& list);
  size_t SpareFeatureCount() const { return m_features.size(); }

 private:
  std::vector<std::vector<double>> m_features;
  std::map<QString, std::vector<CKRResult>> m_lists;
};
