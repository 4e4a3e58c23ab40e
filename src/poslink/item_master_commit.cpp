#include "poslink/item_master_commit.h"

#include "poslink/generation_backup.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "platform/durable_file.h"
#include "shell/client_data.h"

#include <QFile>

#include <optional>

namespace mv::pos {

namespace {

const QString kContext = QStringLiteral("CommitItemMaster");

// The master as it is kept (the file, or the table read anew): what a
// backup must hold, whatever the list in memory says. Nothing when it cannot
// be read; *readable says whether that was a failure (a missing file is
// not). A backup is an item-master file, so it holds the terminal's unit
// whatever unit the table keeps: opened again, it reads as the master did.
std::optional<QByteArray> KeptMasterBytes(const ItemMasterStore& store, bool* readable) {
  *readable = true;
  if (store.dbUsed) {
    CKRItemList table;
    if (store.database.HasConnectionSettings() &&
        CKRClientData::LoadItemTable(table, store.database, store.tableInHundredths)) {
      return table.CsvBytes();
    }
    CKRLogManager::Write(KR_LOG_ERROR, kContext,
                         QStringLiteral("the item table cannot be read for its backup: ") +
                             (table.m_strError.isEmpty() ? KR_DB_GENERIC_ERROR : table.m_strError));
    *readable = false;
    return std::nullopt;
  }
  if (!QFile::exists(store.masterFile)) return std::nullopt;
  std::optional<QByteArray> bytes = ReadWholeFile(store.masterFile);
  *readable = bytes.has_value();
  return bytes;
}

bool Save(const ItemMasterStore& store, CKRItemList& master, QString& error) {
  if (store.dbUsed) {
    if (!store.database.HasConnectionSettings()) {
      error = QStringLiteral("no database settings");
      return false;
    }
    if (CKRClientData::SaveItemTable(master, store.database, store.tableInHundredths)) return true;
    error = master.m_strError.isEmpty() ? KR_DB_GENERIC_ERROR : master.m_strError;
    return false;
  }
  return mv::writeFileDurably(store.masterFile, master.CsvBytes(), {}, &error);
}

}  // namespace

ItemMasterStore ItemMasterStore::FromSettings(const CKRSettings& settings) {
  ItemMasterStore store;
  store.root = CKRUtility::GetRootDir();
  store.masterFile = CKRUtility::GetItemMasterFile();
  store.dbUsed = settings.DB_USED != 0;
  store.database = KRDatabase::FromSettings(settings);
  store.tableInHundredths = CKRClientData::PosPricesInHundredths(settings);
  return store;
}

bool CommitItemMaster(const ItemMasterStore& store, CKRItemList& newMaster, bool backup, QString* error) {
  if (!store.refusal.isEmpty()) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, store.refusal);
    if (error) *error = store.refusal;
    return false;
  }
  std::optional<GenerationShift> shift;
  if (backup) {
    shift.emplace(store.root, QStringLiteral("ItemMaster"), QStringLiteral("csv"));
    bool readable = true;
    shift->Shift(KeptMasterBytes(store, &readable));
  }
  QString why;
  if (Save(store, newMaster, why)) return true;
  CKRLogManager::Write(KR_LOG_ERROR, kContext, why);
  if (shift) shift->Undo();
  if (error) *error = why;
  return false;
}

bool BackupItemMaster(const ItemMasterStore& store) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CKRClientDoc::BackupItemMaster"));
  bool readable = true;
  const std::optional<QByteArray> kept = KeptMasterBytes(store, &readable);
  if (!readable) return false;
  return GenerationShift(store.root, QStringLiteral("ItemMaster"), QStringLiteral("csv")).Shift(kept);
}

}  // namespace mv::pos
