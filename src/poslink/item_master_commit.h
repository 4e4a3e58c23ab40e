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
  // MV_ITEM keeps the POS's hundredths (CKRClientData::PosPricesInHundredths):
  // a save multiplies the terminal's prices back.
  bool tableInHundredths = false;
  // When set, why no save may be made now (the table could not be read, so
  // the list in memory is not the item master): every save fails with it.
  QString refusal;

  // The data root and item master file of CKRUtility, DB_USED and the
  // terminal's database of the settings.
  static ItemMasterStore FromSettings(const CKRSettings& settings);
};

// Saves newMaster as the item master; with backup set, a generation backup
// of the master as it is kept (the file, or the table read anew, never the
// list in memory) is made first (one per import, before its first save).
// False with *error (the save's error text) when the save failed.
bool CommitItemMaster(const ItemMasterStore& store, CKRItemList& newMaster, bool backup, QString* error);

// The generation backup alone (the document's other callers), of the master
// as it is kept. False when it could not be read or a generation could not
// be written (no master file yet is no failure).
bool BackupItemMaster(const ItemMasterStore& store);

}  // namespace mv::pos
