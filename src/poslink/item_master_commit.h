#pragma once
// The item-master commit of every POS import, staged so that nothing is lost:
// the new list is checked and complete before this is called; the
// generations are shifted, then the new master is saved (the item master
// file through a synced temporary file renamed over it, or the table MV_ITEM
// in one transaction). When the save fails the generations are put back, so
// the file, the table and every generation stay as they were, and the
// caller keeps its list.

#include "model/item.h"
#include "model/kr_database.h"

#include <QString>

class CKRSettings;

namespace mv::pos {

// Where the item master is kept.
struct ItemMasterStore {
  QString root;        // data root: the generation backups
  QString masterFile;  // the item master file (when the database is not used)
  bool dbUsed = false;
  KRDatabase database;  // MV_ITEM (when it is)

  // The data root and item master file of CKRUtility, DB_USED and the
  // terminal's database of the settings.
  static ItemMasterStore FromSettings(const CKRSettings& settings);
};

// Saves newMaster as the item master; with backup set, a generation backup
// of current is made first (one per import, before its first save). False
// with *error (the save's error text) when the save failed.
bool CommitItemMaster(const ItemMasterStore& store, CKRItemList& newMaster, const CKRItemList& current,
                      bool backup, QString* error);

// The generation backup alone (the document's other callers).
void BackupItemMaster(const ItemMasterStore& store, const CKRItemList& current);

}  // namespace mv::pos
