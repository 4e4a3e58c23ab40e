/*
 * Works out which program to start, mints a token for the current time and launches the program
 * with it, giving a separate exit code for each outcome. RunMaintenanceLauncher drives the rest.
 * The program path has to be settled first, because BootstrapIniOf may look for the token keys'
 * ini beside that program. Both failures pass through ReportError, but only a missing program also
 * raises the box.
 */
#include "launcher/maintenance_launcher.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/maintenance_token.h"
#include "foundation/system_services.h"
#include "platform/clock.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

const QString kContext = QStringLiteral("CMiravelMaintenanceApp::InitInstance");

// Errors go to stderr and, at level 1, to the program's log (opened only
// when there is something to write, so a good run touches no folder).
void ReportError(const QString& text) {
  // Written before the log is tried, so the text is out even when the log folder cannot be made or
  // the log does not open.
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  const QString folder = CKRUtility::GetLogDir();
  QDir().mkpath(CKRUtility::MapSharePath(folder));
  if (CKRLogManager::Init(KR_LOG_ERROR, folder, 0)) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, text);
  }
}

}  // namespace

QString MaintenanceIniPath(const QString& launcherDir) {
  return QDir(launcherDir).filePath(kMaintenanceIniName);
}

QString ReadMaintenanceProgram(const QString& launcherDir) {
  const QString ini = MaintenanceIniPath(launcherDir);
  QString program = kMaintenanceDefaultProgram;
  if (!QFileInfo::exists(ini)) {
    mv::IniFile file(ini);
    file.writeString(kMaintenanceIniSection, kMaintenanceIniPathKey, kMaintenanceDefaultProgram);
    file.save();  // when it cannot be written, the default is used
  }
  if (QFileInfo::exists(ini)) {
    program = mv::IniFile::getString(ini, kMaintenanceIniSection, kMaintenanceIniPathKey, kMaintenanceDefaultProgram,
                                     kMaintenancePathBuffer);
  }
  // An empty PATH stays empty, because absoluteFilePath would turn it into the launcher's folder,
  // which exists and would pass the caller's check. With the launcher in /opt/bin, "Miravel" gives
  // /opt/bin/Miravel, while an absolute path comes back as it is.
  return program.isEmpty() ? program : QDir(launcherDir).absoluteFilePath(program);
}

QString BootstrapIniOf(const QString& program) {
  const QString override = qEnvironmentVariable("MIRAVEL_SYSTEM_INI");
  if (!override.isEmpty()) return override;
  return QFileInfo(program).dir().filePath(KR_SYSTEM_INI_NAME);
}

int RunMaintenanceLauncher(const LauncherEnv& env) {
  const QString program = ReadMaintenanceProgram(env.launcherDir);
  if (program.isEmpty() || !QFileInfo::exists(program)) {
    const QString text = QStringLiteral("there is not valid path. \nPath : %1").arg(program);
    ReportError(text);
    if (env.showError) env.showError(text);
    return kLauncherNoProgram;
  }
  const mv::MaintenanceTokenKeys keys = mv::ReadMaintenanceTokenKeys(BootstrapIniOf(program));
  const qint64 token = mv::MakeMaintenanceToken(mv::MaintenanceClockSeconds(mv::clock().now()), keys);
  if (!mv::processLauncher().start(program, {mv::MakeMaintenanceArgument(token)}, QString(), false)) {
    ReportError(QStringLiteral("could not start the program.\nPath : %1").arg(program));
    return kLauncherStartFailed;
  }
  return kLauncherStarted;
}
