#include "poslink/item_master_commit.h"

#include "poslink/generation_backup.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "platform/durable_file.h"

#include <optional>

namespace mv::pos {

namespace {

const QString kContext = QStringLiteral("CommitItemMaster");

std::optional<QByteArray> CurrentMasterBytes(const ItemMasterStore& store, const CKRItemList& current) {
  if (store.dbUsed) return current.CsvBytes();
  return ReadWholeFile(store.masterFile);
}

bool Save(const ItemMasterStore& store, CKRItemList& master, QString& error) {
  if (store.dbUsed) {
    if (!store.database.HasConnectionSettings()) {
      error = QStringLiteral("no database settings");
      return false;
    }
    if (master.SaveToDB(store.database)) return true;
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
  return store;
}

bool CommitItemMaster(const ItemMasterStore& store, CKRItemList& newMaster, const CKRItemList& current,
                      bool backup, QString* error) {
  std::optional<GenerationShift> shift;
  if (backup) {
    shift.emplace(store.root, QStringLiteral("ItemMaster"), QStringLiteral("csv"));
    shift->Shift(CurrentMasterBytes(store, current));
  }
  QString why;
  if (Save(store, newMaster, why)) return true;
  CKRLogManager::Write(KR_LOG_ERROR, kContext, why);
  if (shift) shift->Undo();
  if (error) *error = why;
  return false;
}

void BackupItemMaster(const ItemMasterStore& store, const CKRItemList& current) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CKRClientDoc::BackupItemMaster"));
  GenerationShift(store.root, QStringLiteral("ItemMaster"), QStringLiteral("csv"))
      .Shift(CurrentMasterBytes(store, current));
}

}  // namespace mv::pos
