/*
 * Holds the steps around an importer's own parsing: building its environment from the settings,
 * finding a POS file whatever the case of its name, and turning parsed rows into the saved master.
 * ApplyPosFile is the main path: it computes a new list from the rows, lets SaveAndInstall commit
 * it to the store and swap it into the slot, and deletes the pictures of removed items last.
 * Failures are logged and added to the caller's messages through ReportFailure.
 */
#include "poslink/pos_import.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "shell/client_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mv::pos {

ImportEnv ImportEnv::FromSettings(const CKRSettings& settings, TextLookup text) {
  ImportEnv env;
  env.tmpDir = CKRUtility::GetTmpDir();
  env.importArchiveDir = CKRUtility::GetLogImportDir();
  env.store = ItemMasterStore::FromSettings(settings);
  env.itemImageFile = &CKRUtility::GetItemImageFile;
  env.text = std::move(text);
  env.importMode = settings.IMPORT_ITEM_MASTER_MODE;
  env.classCodes = settings.IMPORT_ITEM_MASTER_CLASS_CODE;
  env.posPricesInHundredths = CKRClientData::PosPricesInHundredths(settings);
  return env;
}

QString XmlWorkFolder(const QString& tmpDir) { return tmpDir + QStringLiteral("/Comp"); }

// An exact match wins over one that differs in case. Among several of the latter, the first in
// name order is taken. With no match the exact path comes back, so callers still have to check
// that the file exists.
QString FileInFolderAnyCase(const QString& folder, const QString& name) {
  const QString exact = folder + u'/' + name;
  if (QFileInfo::exists(exact)) return exact;
  for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return folder + u'/' + entry;
  }
  return exact;
}

QString XmlArchiveMember(const QString& work, const QString& name) { return FileInFolderAnyCase(work, name); }

void ReportFailure(QString& messages, const QString& context, const QString& text) {
  CKRLogManager::Write(KR_LOG_ERROR, context, text);
  messages.append(text).append(u'\n');
}

QString LinkFile(const QString& folder, const QString& name) {
  QString dir = folder;
  while (dir.size() > 1 && (dir.endsWith(u'/') || dir.endsWith(u'\\'))) dir.chop(1);
  // A share path names its mount point, which plain file access needs.
  const QString path = CKRUtility::MapSharePath(dir + u'/' + name);
  // A wildcard pattern is matched whatever the case by the file search.
  if (path.isEmpty() || name.contains(u'*') || name.contains(u'?')) return path;
  const qsizetype slash = path.lastIndexOf(u'/');
  // Without a folder part, or directly under the root, there is no folder to search, so the path
  // is returned unchanged.
  if (slash <= 0) return path;
  return FileInFolderAnyCase(path.left(slash), path.mid(slash + 1));
}

bool PosFileFound(const ImportEnv& env, const QString& path, const QString& context, QString& messages) {
  if (CKRUtility::IsFileExist(path)) return true;
  ReportFailure(messages, context, env.text(KR_MSG_NO_MASTER_FILE));
  return false;
}

void DeleteItemPictures(const ImportEnv& env, const QStringList& codes) {
  if (!env.itemImageFile) return;
  for (const QString& code : codes) {
    // An empty code would name the temporary picture, not an item's.
    if (code.isEmpty()) continue;
    const QString path = env.itemImageFile(code);
    if (!path.isEmpty() && QFile::exists(path)) QFile::remove(path);
  }
}

bool SaveAndInstall(const ImportEnv& env, ItemMasterSlot& master, CKRItemList& items, bool backup,
                    const QString& context, QString& messages) {
  QString saveError;
  if (!CommitItemMaster(env.store, items, backup, &saveError)) {
    ReportFailure(messages, context, saveError);
    return false;
  }
  // Installed only after the commit, so the list in memory never gets ahead of the stored one. The
  // items are moved out, so the caller must not use its list after success; after a failure it is
  // untouched.
  master.Install(std::move(items));
  return true;
}

bool ApplyPosFile(const ImportEnv& env, ItemMasterSlot& master, std::vector<PluRow>& rows, bool fullUpdate,
                  FullUpdateCount fullCount, bool backup, const QString& context, QString& messages) {
  CKRItemList updated;
  QString countLine;
  if (fullUpdate) {
    // Counted before the call, so that it is the number of rows handed in, whatever
    // ApplyFullUpdate does with them.
    const size_t accepted = rows.size();
    updated = ApplyFullUpdate(rows);
    countLine = QStringLiteral("update all : %1").arg(fullCount == FullUpdateCount::Items ? updated.size() : accepted);
  } else {
    ChangeCounts counts;
    // The change list is applied to a result of its own and not to the slot, so a failed save
    // leaves the current master in force.
    updated = ApplyChangeList(master.Current(), rows, counts);
    countLine = QStringLiteral("update : %1, insert : %2, delete : %3")
                    .arg(counts.updated)
                    .arg(counts.inserted)
                    .arg(counts.deleted);
  }
  if (!SaveAndInstall(env, master, updated, backup, context, messages)) return false;
  CKRLogManager::Write(KR_LOG_INFO, context, countLine);
  messages.append(countLine).append(u'\n');
  // Pictures go only once the master without their items is saved.
  DeleteItemPictures(env, DeletedCodes(rows));
  return true;
}

}  // namespace mv::pos
