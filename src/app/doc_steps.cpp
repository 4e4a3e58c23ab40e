#include "app/doc_steps.h"

#include "shell/client_doc.h"

void WireDocumentSteps(CKRClientDoc& doc) {
  mv::DocSteps& steps = doc.m_steps;
  // Each library that owns document steps fills its hooks here, for example
  //   mv::InstallPosLinkSteps(steps);      // InitDocLinkPos, ImportItemMaster, BackupItemMaster, ...
  //   mv::InstallHousekeepingSteps(steps);  // InitDocBackup, the deletions, head office, parent sync
  // A hook left empty while the settings ask for its step is logged at
  // level 1 and that step fails; nothing is replaced without its backup.
  static_cast<void>(steps);
}
