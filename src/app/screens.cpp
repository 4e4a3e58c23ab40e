#include "app/screens.h"
#include "app/tool_dialogs.h"

#include "checkout/checkout_screens.h"
#include "maintenance/maintenance_screens.h"

#include "camera/ui/camera_ui_hooks.h"
#include "camera/ui/dlg_dpi.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "poslink/ui/dlg_link_type.h"
#include "poslink/ui/dlg_setting_pos.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"
#include "shell/ui/checkout_dialogs.h"
#include "shell/ui/recognize_ports.h"
#include "shell/ui/screen_registry.h"

#include <QInputDialog>
#include <QLineEdit>

namespace {

// The dialogs of other libraries the checkout screens and the frame open.
// Openers not set here are reported as missing by the command that needs
// them.
void WireCheckoutDialogs() {
  KRCheckoutDialogs& d = KRCheckoutDialogsOf();
  d = KRCheckoutDialogs{};
  d.toolDialog = KROpenToolDialog;
  KRSetRecognizeDialogs(KRRecognizeToolDialogs());
  d.settingPos = [](QWidget* parent, CKRSettings* settings) { ShowSettingPosDialog(parent, settings); };
  d.linkTypeDialog = [](QWidget* parent, int& mode, QString& classCodes, const QString& linkTypeName,
                        const QString& linkPath, const QString& linkUser, const QString& linkPassword) {
    return RunLinkTypeDialog(parent, mode, classCodes, linkTypeName, linkPath, linkUser, linkPassword);
  };
  d.resolutionChoice = [](QWidget*, const std::vector<QSize>& sizes, int preselect) {
    CDlgDPI dialog;
    for (const QSize& size : sizes) dialog.m_arrResolution.emplace_back(size.width(), size.height());
    dialog.m_nIndex = preselect;
    return dialog.DoModal() == IDOK ? dialog.m_nIndex : -1;
  };
  d.cameraChoice = [](QWidget*, const QStringList& names, int preselect) {
    CDlgCamera dialog;
    dialog.m_arrDeviceName = names;
    dialog.m_nIndex = preselect;
    return dialog.DoModal() == IDOK ? dialog.m_nIndex : -1;
  };
  // The restore's two choices, until their own dialogs are built: a folder
  // and account (the password masked) and a generation list.
  d.backupFolder = [](QWidget* owner, KRBackupFolderChoice& c) {
    bool ok = false;
    const QString folder = QInputDialog::getText(owner, QStringLiteral("リストア"), LoadKRString(40376),
                                                 QLineEdit::Normal, c.folder, &ok);
    if (!ok) return false;
    c.folder = folder;
    if (c.user.isEmpty()) return true;
    const QString password = QInputDialog::getText(owner, QStringLiteral("リストア"), c.user, QLineEdit::Password,
                                                   c.password, &ok);
    if (!ok) return false;
    c.password = password;
    return true;
  };
  d.restoreGeneration = [](QWidget* owner, const QStringList& labels) {
    if (labels.isEmpty()) return -1;
    bool ok = false;
    const QString chosen =
        QInputDialog::getItem(owner, QStringLiteral("リストア"), QStringLiteral("世代"), labels, 0, false, &ok);
    return ok ? static_cast<int>(labels.indexOf(chosen)) : -1;
  };
}

}  // namespace

void RegisterScreens() {
  KRClearScreenFactories();
  InstallCameraUiHooks();
  WireCheckoutDialogs();
  KRRegisterMainView();
  KRRegisterLinkWaitView();
  KRRegisterRecognizeView();
  KRRegisterCorrectView();
  mv::maint::RegisterMaintenanceScreens();
}
