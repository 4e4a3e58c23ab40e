#include "app/doc_steps.h"

#include "housekeeping/doc_steps.h"
#include "poslink/doc_pos_import.h"
#include "shell/client_doc.h"

void WireDocumentSteps(CKRClientDoc& doc) {
  mv::DocSteps& steps = doc.m_steps;
  // Each library that owns document steps fills its hooks here. A hook left
  // empty while the settings ask for its step is logged at level 1 and that
  // step fails; nothing is replaced without its backup.
  mv::pos::InstallPosImportDocSteps(steps);  // InitDocLinkPos, ImportItemMaster, the backups, the PLU export
  mv::InstallHousekeepingDocSteps(steps);    // head office, parent sync, backup, the three deletions
}
