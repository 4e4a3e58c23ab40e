#pragma once
// The Maintenance program: starts Miravel in maintenance mode. It reads
// Miravel's path from "Maintenance.INI" beside itself (section Miravel, key
// PATH, default "Miravel"; the file is created when missing), mints the
// maintenance token and starts the program detached with the one argument
// "-m<token>" (no shell, no wait), then ends. No window, no event loop.

#include <QString>

#include <functional>

inline const QString kMaintenanceIniName = QStringLiteral("Maintenance.INI");
inline const QString kMaintenanceIniSection = QStringLiteral("Miravel");
inline const QString kMaintenanceIniPathKey = QStringLiteral("PATH");
inline const QString kMaintenanceDefaultProgram = QStringLiteral("Miravel");
// The path buffer of the ini read: 2047 characters and the terminator.
inline constexpr int kMaintenancePathBuffer = 2048;

// Exit codes of the program.
inline constexpr int kLauncherStarted = 0;
inline constexpr int kLauncherNoProgram = 1;
inline constexpr int kLauncherStartFailed = 2;

struct LauncherEnv {
  QString launcherDir;  // the folder of the Maintenance program
  // The one error box ("there is not valid path. ..."); tests replace it.
  std::function<void(const QString& text)> showError;
};

// The ini path beside the launcher.
QString MaintenanceIniPath(const QString& launcherDir);
// The program to start: PATH of the ini (created with the default when
// missing), cut to 2047 characters; a relative path is taken from the
// launcher's folder, not from the current one.
QString ReadMaintenanceProgram(const QString& launcherDir);
// The bootstrap ini whose two token constants the started program reads:
// MIRAVEL_SYSTEM_INI when set (as Miravel itself does), else "KRData.ini"
// beside the program.
QString BootstrapIniOf(const QString& program);

// The whole run: one of the exit codes above. Starts through
// mv::processLauncher(). A missing program shows the error box, writes the
// same text to stderr and the log; a start the system refuses is reported
// on stderr and in the log.
int RunMaintenanceLauncher(const LauncherEnv& env);
