#include "app/doc_steps.h"

#include "housekeeping/doc_steps.h"
#include "housekeeping/ui/run_with_progress.h"
#include "maintenance/maintenance_view.h"
#include "poslink/doc_pos_import.h"
#include "poslink/export_recog_item.h"
#include "shell/client_doc.h"
#include "shell/ui/screen_nav.h"

#include "foundation/kr_messages.h"
#include "foundation/log_manager.h"

void WireDocumentSteps(CKRClientDoc& doc) {
  mv::DocSteps& steps = doc.m_steps;
  // Each library that owns document steps fills its hooks here. A hook left
  // empty while the settings ask for its step is logged at level 1 and that
  // step fails; nothing is replaced without its backup.
  mv::pos::InstallPosImportDocSteps(steps);  // InitDocLinkPos, ImportItemMaster, the backups, the PLU export
  // The sale journal: which trays are held, and the held sales finished at
  // the end of the session.
  InstallSaleJournal(doc);
  // Head office, parent sync, backup, the three deletions. The download runs
  // on a worker under the start-up's progress dialog (left on show for the
  // steps after it), with its cancel; the end request presses that cancel.
  mv::InstallHousekeepingDocSteps(steps, [](const std::function<mv::DocOpResult(mv::ProgressSink*)>& core) {
    return mv::RunWithProgress<mv::DocOpResult>(core, {.showDialog = true, .hideDialog = false, .cancellable = true});
  });
  // File > import: the maintenance screen's POS import, as if its button had
  // been pressed (its question, messages and locks). The screen is looked up
  // in the frame's view table when the command runs.
  steps.ImportItemMasterFromMaintenance = [] {
    if (auto* maintenance = mv::ScreenAt<CKRMaintenanceView>(KR_VIEW_MAINTENANCE)) {
      maintenance->OnBnClickBtnLinkPos();
      return;
    }
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRClientDoc::OnImportItemMaster"),
                         QStringLiteral("the maintenance screen does not exist; nothing is imported"));
  };
}
