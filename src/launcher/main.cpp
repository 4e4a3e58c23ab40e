// Maintenance: starts Miravel in maintenance mode and ends.

#include "launcher/error_box.h"
#include "launcher/maintenance_launcher.h"

#include "foundation/kr_utility.h"

#include <cstdio>

int main() {
  LauncherEnv env;
  env.launcherDir = CKRUtility::GetModuleDir();
  // MIRAVEL_NO_MESSAGE_BOX leaves the text on stderr alone (tests of the
  // built program, scripted runs).
  env.showError = [&env](const QString& text) {
    if (qEnvironmentVariableIsSet("MIRAVEL_NO_MESSAGE_BOX")) return;
    QString why;
    // Without the module only the box is lost: the text has already gone to
    // stderr and the log, and the exit code stays the same.
    if (!ShowErrorBoxThroughModule(env.launcherDir, text, &why)) {
      std::fprintf(stderr, "the error box could not be shown: %s\n", why.toLocal8Bit().constData());
    }
  };
  return RunMaintenanceLauncher(env);
}
