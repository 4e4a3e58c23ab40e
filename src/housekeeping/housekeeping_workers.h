#pragma once
// The housekeeping workers: the backup worker the application starts once at
// start-up and the three deletion workers of the main screen (the daily
// clean-up behind the sale hand-over's hook is daily_cleanup.h). Each is a
// CKRCalcThread whose Calc runs one job; the owner starts, stops and ends
// them through the base.
//
// Their fields are set only while the worker waits (the starters below
// refuse a running worker); they never show a box and never write the
// document's error text: a failed job leaves its text in the worker's.

#include "foundation/calc_thread.h"
#include "foundation/settings.h"
#include "model/item.h"
#include "model/result_list.h"

#include <QString>

#include <functional>
#include <atomic>
#include <mutex>

class CKRClientDoc;

// Runs one backup without progress or boxes; ends early on stop or quit.
class CKRBackupThread : public CKRCalcThread {
 public:
  ~CKRBackupThread() override;
  // Starts a backup with a copy of the settings; false while one runs.
  bool StartBackup(const CKRSettings& settings);
  int Calc(int count, mv::Event* const* handles) override;
  // The last run's failure (empty after a success or a stop).
  QString LastFailure() const { return GetErrorText(); }

  CKRClientDoc* m_pDoc = nullptr;

 private:
  CKRSettings m_settings{0};
};

// Deletes every sample of the items it was handed; a failed cycle keeps the
// items for the next start.
class CKRDeleteRecogDataItemThread : public CKRCalcThread {
 public:
  ~CKRDeleteRecogDataItemThread() override;
  int Calc(int count, mv::Event* const* handles) override;
  // The starter's part (the main screen stops a running worker first):
  // appends the document's pending items to the worker's list (worker list
  // lock, then the pending list's), empties the pending list and takes the
  // document and a copy of its settings. True when the worker then has items
  // to delete (start it); false for a running worker.
  bool TakePending(CKRClientDoc& doc);

  CKRClientDoc* m_pDoc = nullptr;
  CKRSettings* m_pSettings = nullptr;  // the copy below
  CKRItemList m_ItemList;              // guarded by its m_lock

 private:
  CKRSettings m_settings{0};
};

// Deletes the samples it was handed, matched by key.
class CKRDeleteRecogDataResultListThread : public CKRCalcThread {
 public:
  ~CKRDeleteRecogDataResultListThread() override;
  int Calc(int count, mv::Event* const* handles) override;
  bool TakePending(CKRClientDoc& doc);

  CKRClientDoc* m_pDoc = nullptr;
  CKRSettings* m_pSettings = nullptr;
  CKRResultList m_ResultList;  // guarded by its m_csResults

 private:
  CKRSettings m_settings{0};
};

// Trims every item of the document's sample archive (as loaded at that
// moment, under the archive's lock) to its newest RECOG_ITEM_BACKUP_DATA_COUNT
// samples, in the sample files; nothing with DB_USED. The archive is
// emptied after every cycle.
class CKRDeleteRecogDataCountThread : public CKRCalcThread {
 public:
  ~CKRDeleteRecogDataCountThread() override;
  // Takes the document and a copy of its settings; false while running or
  // with DB_USED (nothing to trim in files).
  bool Prepare(CKRClientDoc& doc);
  int Calc(int count, mv::Event* const* handles) override;

  CKRClientDoc* m_pDoc = nullptr;
  CKRSettings* m_pSettings = nullptr;
  CKRResultList m_ResultList;

 private:
  CKRSettings m_settings{0};
};
