// Maintenance: starts Miravel in maintenance mode and ends.

#include "launcher/maintenance_launcher.h"

#include "foundation/kr_utility.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// The one window the program may show; the widget machinery is set up only
// for it. MIRAVEL_NO_MESSAGE_BOX leaves the text on stderr alone (tests of
// the built program).
void ShowErrorBox(int& argc, char** argv, const QString& text) {
  if (qEnvironmentVariableIsSet("MIRAVEL_NO_MESSAGE_BOX")) return;
  QApplication app(argc, argv);
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Maintenance"), text, QMessageBox::Ok);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
}

}  // namespace

int main(int argc, char** argv) {
  LauncherEnv env;
  env.launcherDir = CKRUtility::GetModuleDir();
  env.showError = [&argc, argv](const QString& text) { ShowErrorBox(argc, argv, text); };
  return RunMaintenanceLauncher(env);
}
