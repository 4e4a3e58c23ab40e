#pragma once
// Deleting stored recognition samples: every sample of some item codes, or
// exactly named samples. The cores of CKRClientDoc::DeleteRecogDataItem
// (with its list and single-code forms) and DeleteRecogDataResultList, and of
// the three deletion workers' steps; the document's operations are thin
// layers over these.
//
// Database (DB_USED): one transaction; item codes are bound, at most 100 to
// a statement; a database error is a failure with its text and deletes
// nothing, except that a sample whose key the database refuses is logged
// and passed over while the others are deleted. Sample files: each file is rewritten without the samples, safely
// (sample_rewrite.h); on a parent whose children check passes, today's file
// of each reachable child too. A terminal without sample files has nothing
// to delete: that is a success. A named sample is looked for in the file of
// its terminal and day first, then in the other own day files; a file that
// cannot be rewritten is logged and passed over, its samples counted as
// skipped.
//
// Stop checkpoints poll the stop events; a signalled event ends the run with
// its index in waitResult, a false result and no error text.

#include "model/kr_database.h"
#include "model/result_list.h"
#include "platform/event.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class CKRItemList;
class CKRResultListMap;
class CKRSettings;

namespace mv {

class ProgressSink;
class StopEventSet;

struct DeletionInputs {
  const CKRSettings* settings = nullptr;  // DB_USED, IS_PARENT, the child table
  KRDatabase database;                    // used with DB_USED
  QString recogDataDir;                   // own sample files; empty: CKRUtility::GetRecogDataDir()
  // The children check; empty: settings->CheckChildTerminals.
  std::function<bool(std::vector<int>& pathOk, std::vector<int>& hostOk)> checkChildren;
  ProgressSink* progress = nullptr;  // moved over progressSpan from where it stands
  int progressSpan = 100;
  StopEventSet* stop = nullptr;
};

struct DeletionResult {
  bool ok = false;
  int waitResult = kWaitTimeout;  // the stop event that ended the run, or kWaitTimeout
  QString errorText;              // the failure's text (none after a stop)
  int deleted = 0;                // rows or sample rows removed
  // Samples not deleted (logged): their key was refused by the database, or
  // a file that may hold them could not be rewritten (also when another
  // file's copy of them went).
  int skipped = 0;
  // Of skipped: samples left in a sample file another program kept locked
  // past the wait (a child terminal selling); a later run may remove them.
  int inLockedFiles = 0;
  int notFound = 0;               // samples stored nowhere (nothing to remove)
  bool stopped() const { return waitResult != kWaitTimeout; }
};

// Every sample of the item codes.
DeletionResult DeleteRecogDataItems(const DeletionInputs& in, const QStringList& itemCodes);
// The samples of results, matched by key and item code.
DeletionResult DeleteRecogDataResults(const DeletionInputs& in, const CKRResultList& results);

// ----- Shared with the head-office exchanges -----

// Deletes every feature row of the codes in the session's open transaction
// (codes bound, at most 100 a statement); adds the rows deleted to *count.
bool DeleteItemRows(KRDbSession& session, const QStringList& codes, int* count);

// Today's sample file of each child whose folder check passed, on a parent
// with children whose check passes (the files that exist): terminal code
// and path.
std::vector<std::pair<QString, QString>> ChildSampleFilesOfToday(
    const CKRSettings& settings, const std::function<bool(std::vector<int>&, std::vector<int>&)>& checkChildren);

// ----- The workers' cycle and steps -----

// One cycle of a deletion worker (Calc): polls the stop events, then runs the
// step up to 6 times, 100 ms apart on the sleeper, while it leaves an error
// text; each failed run's text is logged under context. Returns the step's
// result (a stop index, or kWaitTimeout when the cycle is over); an escaping
// exception ends the cycle with "エラー" as the error text.
int RunDeletionWorkerCycle(StopEventSet& stop, const QString& context, const std::function<int(QString&)>& step,
                           QString& errorText);

// The timing lines of a worker step: "■<stage>■:<seconds>[s]" at level 4.
class DeletionTiming {
 public:
  explicit DeletionTiming(QString context);
  // Seconds since the timing began (or since the last mark when sinceMark).
  void Line(const QString& stage, bool sinceMark = false);
  void Mark();

 private:
  QString context_;
  qint64 startMs_;
  qint64 markMs_;
};

// The item worker's step over its list (guarded by the list's own lock):
// copies the list, deletes through deleteItems and empties the list only on
// success, so a failed run is retried with the same items.
int DeleteRecogDataItemStep(CKRItemList& list, StopEventSet& stop,
                            const std::function<DeletionResult(const QStringList&)>& deleteItems, QString& errorText);
// The same for the sample worker and its list of samples; a run that left
// samples in a file another program kept locked (a child's) is a failure
// too, and the list is kept for the next run (a file that cannot be read or
// written is passed over: trying again would not change it).
int DeleteRecogDataResultListStep(CKRResultList& list, StopEventSet& stop,
                                  const std::function<DeletionResult(const CKRResultList&)>& deleteResults,
                                  QString& errorText);
// The count worker's collection: copies of the samples of each item of the
// archive beyond its newest `keep` (by recognition date-time text, newest
// first) into surplus. Returns a stop index or kWaitTimeout.
int CollectSurplusSamples(CKRResultListMap& archive, int keep, StopEventSet& stop, CKRResultList& surplus);

}  // namespace mv
