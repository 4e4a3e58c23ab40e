#pragma once
// Parent/child synchronisation over plain inputs: the cores of
// CKRClientDoc::InitDocSyncParent (the parent brings its children into step)
// and CKRRecogEditView::SyncGetChildData (the parent gathers its children's
// new samples before it edits them).
//
// Copies go through FolderCopy, with a day log in "Log/SyncParent". A mirror
// into a child's folder needs that folder to hold its "Miravel.ini". A child
// is handed over ("start.txt" in its link folder, its last sync time moved
// on) only when every counted step for it succeeded; its new time is the one
// taken just before its rows were read, so a row written during the run goes
// with the next one. A child's rows enter the parent's database stamped with
// the time the parent took them, so they reach every other child at its next
// run. The result lists the children that failed.

#include "model/kr_database.h"

#include <QDate>
#include <QString>

#include <functional>
#include <vector>

class CKRSettings;

namespace mv {

class ProgressSink;

struct SyncInputs {
  CKRSettings* settings = nullptr;  // read; the sync times are written and saved (SaveSync)
  KRDatabase database;              // the parent's, with DB_USED
  // A child's database by child index (0-based); empty: KRDatabase::ForChildTerminal.
  std::function<KRDatabase(int)> childDatabase;
  // The children check; empty: settings->CheckChildTerminals.
  std::function<bool(std::vector<int>& pathOk, std::vector<int>& hostOk)> checkChildren;
  ProgressSink* progress = nullptr;
};

struct SyncResult {
  bool ok = false;
  bool checkFailed = false;         // a reachable child failed its folder check
  QString errorText;
  std::vector<int> failedChildren;  // 1-based numbers of children not handed over for a failed step
  std::vector<int> handedOver;      // 1-based numbers of children handed over
};

// The parent's synchronisation (five progress steps).
SyncResult SyncChildren(const SyncInputs& inputs);

// Gathering the children's samples of the recognition dates from..to (in the
// database case) and their region images (one progress step).
SyncResult GatherChildData(const SyncInputs& inputs, const QDate& from, const QDate& to);

}  // namespace mv
