/*
 * Runs the item-master imports, the backups and the TEC-SW export against a live document by
 * handing its lists, settings and texts to document-free functions of the same names. An import
 * passes through Guarded to an importer, which reads the old master from a DocMasterSlot and puts
 * the new one in through Install. The import functions take no lock themselves; InitDocLinkPos
 * holds both list locks around its import, while the item-master backup and the export lock the
 * master alone. InstallPosImportDocSteps makes the operations reachable through the document's
 * hooks.
 */
#include "poslink/doc_pos_import.h"

#include "poslink/generation_backup.h"
#include "poslink/pos_messages.h"

#include "engine/learning.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"

#include <exception>
#include <mutex>

namespace mv::pos {

namespace {

const QString kImportContext = QStringLiteral("CKRClientDoc::ImportItemMaster");
const QString kLinkPosContext = QStringLiteral("CKRClientDoc::InitDocLinkPos");
const QString kExportContext = QStringLiteral("CKRClientDoc::ExportItemMasterTecSW");

// An exception that escapes an importer ends that import as a failure; the
// locks are scoped, so none stays held.
template <typename Work>
auto Guarded(const QString& context, QString* messages, Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const std::exception& e) {
    // The exception text is cut to 255 characters, and the same cut text goes to the log and, with
    // a newline after it, to the caller's messages.
    const QString text = QString::fromUtf8(e.what()).left(255);
    CKRLogManager::Write(KR_LOG_ERROR, context, text);
    if (messages) messages->append(text).append(u'\n');
  } catch (...) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("unexpected error"));
  }
  // The failure value follows from the return type of work: false for the bool imports, 0 for the
  // int importers and the export.
  return {};
}

}  // namespace

void DocMasterSlot::Install(CKRItemList&& master) {
  // Swapping through the vector base exchanges only the items and leaves the list's own mutex
  // alone, which the caller is holding at this moment. Afterwards master carries the old items.
  static_cast<std::vector<CKRItem>&>(m_doc.m_ItemMaster).swap(master);
  m_doc.m_ItemMaster.m_strError.clear();
  // Must follow the swap, because the items on sale are rebuilt from the master just put in.
  m_doc.RecalcItemListForSale();
}

ImportEnv DocImportEnv(const CKRClientDoc& doc) {
  ImportEnv env = ImportEnv::FromSettings(doc.Settings(), &LoadKRString);
  // The document's reason for refusing a save travels with the store settings, since the importers
  // have no document to ask.
  env.store.refusal = doc.ItemMasterSaveRefusal();
  return env;
}

LearnedCheck MainLearnerCheck(const CKRClientDoc& doc) {
  std::shared_ptr<CKRLearning> learner = doc.GetLearner(0);
  if (!learner) return {};
  // The lambda keeps a share of the learner, so the check stays usable even if the document lets
  // go of it meanwhile.
  return [learner](const QString& code) {
    const int index = learner->FindItemCode(code);
    // A code that the learner lists without any data still counts as not learned.
    return index >= 0 && learner->GetDataCount(index) > 0;
  };
}

bool ImportItemMaster(CKRClientDoc& doc, QString* message, int* newItemFlag, CKRItemList* newItems) {
  return Guarded(kImportContext, message, [&] {
    DocMasterSlot slot(doc);
    const LearnedCheck learned = newItemFlag ? MainLearnerCheck(doc) : LearnedCheck{};
    // The ImportEnv argument selects the document-free overload, so this is no recursion. The
    // check is passed by pointer and therefore has to live until the call returns.
    return ImportItemMaster(DocImportEnv(doc), slot, ImportRequest::FromSettings(doc.Settings()), message,
                            newItemFlag, newItems, learned ? &learned : nullptr);
  });
}

bool InitDocLinkPos(CKRClientDoc& doc) {
  KRLogScope scope(KR_LOG_DEBUG, kLinkPosContext);
  ProgressDialogSeam& bar = progressDialog();
  // Read before the import so that the bar ends one step past where it began, 7 to 8 for example,
  // wherever it stands after the import.
  const int position = bar.Exists() ? bar.GetPos() : 0;
  QString messages;
  int newItemFlag = 0;
  CKRItemList newItems;
  bool imported = false;
  {
    // The scope ends before the report, so this function holds neither list lock while the message
    // box waits for the user.
    auto lock = LockBothItemLists(doc);
    imported = ImportItemMaster(doc, &messages, &newItemFlag, &newItems);
  }
  const LinkPosReport report =
      MakeLinkPosReport(imported, messages, newItemFlag, newItems, doc.Settings().IsLinkMode(), &LoadKRString);
  if (report.logLevel > 0) CKRLogManager::Write(report.logLevel, kLinkPosContext, report.text);
  if (report.showBox) {
    messageBox().ShowMessage(report.text, MB_OK | (report.errorIcon ? MB_ICONERROR : MB_ICONINFORMATION));
  }
  if (bar.Exists()) bar.SetPos(position + 1);
  return imported;
}

int ImportItemMasterStandard(CKRClientDoc& doc, const QString& linkFolder, int encoding, QString& messages) {
  DocMasterSlot slot(doc);
  return Guarded(kImportContext, &messages,
                 [&] { return ImportItemMasterStandard(DocImportEnv(doc), slot, linkFolder, encoding, messages); });
}

int ImportItemMasterTecSW(CKRClientDoc& doc, const QString& linkFolder, QString& messages) {
  DocMasterSlot slot(doc);
  return Guarded(kImportContext, &messages,
                 [&] { return ImportItemMasterTecSW(DocImportEnv(doc), slot, linkFolder, messages); });
}

int ImportItemMasterTecFSC(CKRClientDoc& doc, const QString& linkFolder, QString& messages) {
  DocMasterSlot slot(doc);
  return Guarded(kImportContext, &messages,
                 [&] { return ImportItemMasterTecFSC(DocImportEnv(doc), slot, linkFolder, messages); });
}

int ImportItemMasterTeraoka(CKRClientDoc& doc, const QString& linkFolder, QString& messages) {
  DocMasterSlot slot(doc);
  return Guarded(kImportContext, &messages,
                 [&] { return ImportItemMasterTeraoka(DocImportEnv(doc), slot, linkFolder, messages); });
}

int ImportItemMasterTecFSC_XML(CKRClientDoc& doc, const QString& linkFolder, QString& messages) {
  DocMasterSlot slot(doc);
  return Guarded(kImportContext, &messages,
                 [&] { return ImportItemMasterTecFSC_XML(DocImportEnv(doc), slot, linkFolder, messages); });
}

bool BackupItemMaster(CKRClientDoc& doc) {
  std::lock_guard<std::recursive_mutex> lock(doc.m_ItemMaster.m_lock);
  return BackupItemMaster(ItemMasterStore::FromSettings(doc.Settings()));
}

bool BackupLearningResult(CKRClientDoc&, int mode) {
  return BackupLearningResultFiles(CKRUtility::GetRootDir(), mode, CKRUtility::GetLearningResultFile(mode));
}

bool ExportItemMasterTecSW(CKRClientDoc& doc, const QString& folder, QString& error) {
  // A copy taken under the lock: the confirmations below are message boxes,
  // and no lock may be held while one is open.
  CKRItemList items;
  {
    std::lock_guard<std::recursive_mutex> lock(doc.m_ItemMaster.m_lock);
    // Assigning through the vector base copies the items without the list's mutex, which cannot be
    // copied.
    static_cast<std::vector<CKRItem>&>(items) = doc.m_ItemMaster;
  }
  const ConfirmCutName confirm = [](const QString& fullName, const QString& cutName) {
    const QString text =
        LoadKRString(KR_MSG_EXPORT_NAME_TOO_LONG) + QStringLiteral("\n\n%1 \n\n　　→ %2").arg(fullName, cutName);
    return messageBox().ShowMessage(text, MB_YESNO | MB_ICONWARNING) == IDYES;
  };
  QString systemError;
  const int result = Guarded(kExportContext, &error, [&] {
    return ExportItemMasterTecSW(items, folder, confirm, &LoadKRString, &error, &systemError);
  });
  if (!systemError.isEmpty()) messageBox().ShowMessage(systemError, MB_OK | MB_ICONERROR);
  while (error.endsWith(u'\n')) error.chop(1);
  // Trailing newlines, such as the one Guarded appends, have been cut from error by now, so it can
  // be shown as it is.
  return result != 0;
}

void InstallPosImportDocSteps(mv::DocSteps& steps) {
  steps.InitDocLinkPos = [](CKRClientDoc& doc) { return InitDocLinkPos(doc); };
  steps.ImportItemMaster = [](CKRClientDoc& doc, QString& error) {
    // Without a flag pointer no learner is consulted and no new items are collected.
    return ImportItemMaster(doc, &error, nullptr, nullptr);
  };
  steps.BackupItemMaster = [](CKRClientDoc& doc) { return BackupItemMaster(doc); };
  steps.BackupLearningResult = [](CKRClientDoc& doc, int mode) { return BackupLearningResult(doc, mode); };
  steps.ExportItemMasterTecSW = [](CKRClientDoc& doc, const QString& folder, QString& error) {
    return ExportItemMasterTecSW(doc, folder, error);
  };
}

}  // namespace mv::pos
