#pragma once
// The POS item-master operations on the document: thin layers over the
// document-free importers (pos_import.h, import_dispatch.h) that add the
// document's lists and locks, its main learner, the string table, the
// message boxes and the start-up progress bar. InstallPosImportDocSteps puts
// them into the document's hooks.

#include "poslink/import_dispatch.h"
#include "poslink/pos_import.h"

#include "shell/client_doc.h"

#include <QString>

namespace mv::pos {

// The document's item master as the slot an import replaces. The caller
// holds both item-list locks (LockBothItemLists) while the slot is used.
class DocMasterSlot : public ItemMasterSlot {
 public:
  explicit DocMasterSlot(CKRClientDoc& doc) : m_doc(doc) {}
  const CKRItemList& Current() const override { return m_doc.m_ItemMaster; }
  // Swaps the new items in (the list's lock stays in place) and rebuilds
  // the items on sale.
  void Install(CKRItemList&& master) override;

 private:
  CKRClientDoc& m_doc;
};

// The folders and settings of an import on the document, with the string
// table's texts.
ImportEnv DocImportEnv(const CKRClientDoc& doc);

// Whether the main learner holds learning data for a code; empty when the
// document has no main learner (then no item counts as new).
LearnedCheck MainLearnerCheck(const CKRClientDoc& doc);

// CKRClientDoc::ImportItemMaster: message, newItemFlag and newItems may be
// null. The caller holds both item-list locks.
bool ImportItemMaster(CKRClientDoc& doc, QString* message, int* newItemFlag, CKRItemList* newItems);

// CKRClientDoc::InitDocLinkPos: imports under both locks with new-item
// detection, logs and (outside link mode) shows what happened, and moves the
// start-up progress bar by one.
bool InitDocLinkPos(CKRClientDoc& doc);

// The importers on the document (the caller holds both item-list locks).
int ImportItemMasterStandard(CKRClientDoc& doc, const QString& linkFolder, int encoding, QString& messages);
int ImportItemMasterTecSW(CKRClientDoc& doc, const QString& linkFolder, QString& messages);
int ImportItemMasterTecFSC(CKRClientDoc& doc, const QString& linkFolder, QString& messages);
int ImportItemMasterTeraoka(CKRClientDoc& doc, const QString& linkFolder, QString& messages);
int ImportItemMasterTecFSC_XML(CKRClientDoc& doc, const QString& linkFolder, QString& messages);

// The generation backups, of what is kept (the item-master file or the
// table, the learning-result file); false when a backup could not be made,
// so that the replacement it was made for does not go on.
bool BackupItemMaster(CKRClientDoc& doc);
bool BackupLearningResult(CKRClientDoc& doc, int mode);

// CKRClientDoc::ExportItemMasterTecSW: "Plu.txt" in folder from the
// document's item master, every long name confirmed in a message box (40025)
// first. A write error's system text is shown in a box. False on refusal or
// failure, with the failure's text in error.
bool ExportItemMasterTecSW(CKRClientDoc& doc, const QString& folder, QString& error);

// Fills the document's POS hooks: InitDocLinkPos, ImportItemMaster,
// BackupItemMaster, BackupLearningResult and ExportItemMasterTecSW.
void InstallPosImportDocSteps(mv::DocSteps& steps);

}  // namespace mv::pos
