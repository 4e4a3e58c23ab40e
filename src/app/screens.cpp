/*
 * Joins screens and dialogs that live in separate libraries and reach each other through shared
 * tables of functions. RegisterScreens empties the factory table, installs the camera hooks, fills
 * the dialog table and then has the screens add their factories. When a screen later calls an
 * opener, the lambdas here build or forward to the concrete dialog and hand back its outcome as a
 * return value or through reference parameters. The dialog table is one shared object that each
 * run overwrites whole, so openers plugged in earlier are lost.
 */
#include "app/screens.h"
#include "app/tool_dialogs.h"

#include "calibration/calibration_screens.h"
#include "checkout/checkout_screens.h"
#include "maintenance/maintenance_screens.h"
#include "settingsview/environment_setting_view.h"

#include "camera/ui/camera_ui_hooks.h"
#include "camera/ui/dlg_dpi.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "housekeeping/ui/dlg_path.h"
#include "housekeeping/ui/dlg_sync_type.h"
#include "poslink/ui/dlg_link_type.h"
#include "poslink/ui/dlg_setting_pos.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"
#include "shell/ui/checkout_dialogs.h"
#include "shell/ui/recognize_ports.h"
#include "shell/ui/screen_registry.h"

namespace {

// The dialogs of other libraries the checkout screens and the frame open.
// Openers not set here are reported as missing by the command that needs
// them.
void WireCheckoutDialogs() {
  KRCheckoutDialogs& d = KRCheckoutDialogsOf();
  // Starting from an empty table also keeps a second run from wrapping the toolDialog wrapper set
  // at the end around itself.
  d = KRCheckoutDialogs{};
  d.chessboardScreen = [](const cv::Mat& picture, int returnScreen) {
    if (!mv::calib::OpenChessboardScreen(picture, returnScreen)) {
      KRLogMissingDialog(QStringLiteral("chessboardScreen"), QStringLiteral("The chessboard screen"));
    }
  };
  d.toolDialog = KROpenToolDialog;
  KRSetRecognizeDialogs(KRRecognizeToolDialogs());
  // Leaving a learning capture with "apply now".
  d.learningResultScreen = [](int returnScreen, bool applyNow) {
    if (!mv::maint::OpenLearningResultScreen(returnScreen, applyNow)) {
      KRLogMissingDialog(QStringLiteral("learningResultScreen"), QStringLiteral("The learning result screen"));
    }
  };
  d.settingPos = [](QWidget* parent, CKRSettings* settings) { ShowSettingPosDialog(parent, settings); };
  d.linkTypeDialog = [](QWidget* parent, int& mode, QString& classCodes, const QString& linkTypeName,
                        const QString& linkPath, const QString& linkUser, const QString& linkPassword) {
    return RunLinkTypeDialog(parent, mode, classCodes, linkTypeName, linkPath, linkUser, linkPassword);
  };
  d.resolutionChoice = [](QWidget*, const std::vector<QSize>& sizes, int preselect) {
    CDlgDPI dialog;
    for (const QSize& size : sizes) dialog.m_arrResolution.emplace_back(size.width(), size.height());
    dialog.m_nIndex = preselect;
    // The index counts in the order of sizes, since the loop appends them one by one: OK on the
    // third entry gives 2, and leaving without OK gives -1, whatever preselect was.
    return dialog.DoModal() == IDOK ? dialog.m_nIndex : -1;
  };
  d.cameraChoice = [](QWidget*, const QStringList& names, int preselect) {
    CDlgCamera dialog;
    dialog.m_arrDeviceName = names;
    dialog.m_nIndex = preselect;
    return dialog.DoModal() == IDOK ? dialog.m_nIndex : -1;
  };
  // The restore's two choices.
  d.backupFolder = [](QWidget* owner, KRBackupFolderChoice& c) {
    CDlgPath dialog(owner);
    dialog.m_strTitle = LoadKRString(40376);
    dialog.m_strPath = c.folder;
    dialog.m_strUser = c.user;
    dialog.m_strPassword = c.password;
    // On cancel c is left untouched, so edits made in the dialog never reach the caller.
    if (dialog.exec() != QDialog::Accepted) return false;
    c.folder = dialog.m_strPath;
    c.user = dialog.m_strUser;
    c.password = dialog.m_strPassword;
    return true;
  };
  d.restoreGeneration = [](QWidget* owner, const QStringList& labels) {
    CDlgRestore dialog(owner);
    dialog.m_arrEntry = labels;
    // Callers must check for -1 before using the result as an index into labels.
    return dialog.exec() == QDialog::Accepted ? dialog.m_nIndex : -1;
  };
  // The sync-type command (32955) among the main screen's tool dialogs.
  d.toolDialog = [tools = d.toolDialog](const KRToolDialogRequest& request) {
    if (request.commandId == 32955) {
      return ShowSyncTypeDialog(request.owner, request.settings, request.ownerId,
                                static_cast<int>(request.restartBits));
    }
    // Other commands go to the captured opener, whose false for an unknown command is passed on.
    return tools && tools(request);
  };
}

}  // namespace

void RegisterScreens() {
  // Clearing first lets this run repeatedly in one process, as the test fixtures do. Screens are
  // made later, when a factory is called with a document.
  KRClearScreenFactories();
  InstallCameraUiHooks();
  WireCheckoutDialogs();
  KRRegisterMainView();
  KRRegisterLinkWaitView();
  KRRegisterRecognizeView();
  KRRegisterCorrectView();
  mv::calib::RegisterCalibrationScreens();
  mv::maint::RegisterMaintenanceScreens();
  RegisterEnvironmentSettingView();
}
