/*
 * Turns startup arguments into either a link request or a maintenance request, then copies a
 * recognised link into the settings. Parsing changes no settings; its result must be passed to
 * ApplyCommandLineLink for that.
 */
#include "shell/command_line.h"

#include "foundation/kr_constants.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"

namespace mv {

namespace {

// Stops at one character, so "/" survives while "a/b//" becomes "a/b".
QString WithoutTrailingSeparators(QString path) {
  while (path.size() > 1 && (path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/')))) path.chop(1);
  return path;
}

}  // namespace

// Zero marks an unrecognised type, which makes ApplyCommandLineLink leave the settings alone.
int CommandLineLinkFlags(const QString& type) {
  if (type == KR_LINK_TYPE_ANNIE) return 0x21;
  if (type == KR_LINK_TYPE_MVPOS || type == KR_LINK_TYPE_NRI || type == KR_LINK_TYPE_VINX ||
      type == KR_LINK_TYPE_COINMASTERS) {
    return 0x31;
  }
  return 0;
}

KRCommandLine ParseCommandLine(const QStringList& arguments, const QDateTime& now, const MaintenanceTokenKeys& keys) {
  KRCommandLine result;
  // Index 0 must be the link type, not the program name; with eight arguments the last six are
  // ignored.
  if (arguments.size() == 2 || arguments.size() == 8) {
    result.hasLinkArguments = true;
    result.linkType = arguments.at(0).toUpper();
    result.linkPath = WithoutTrailingSeparators(arguments.at(1));
    result.linkFlags = CommandLineLinkFlags(result.linkType);
  } else if (arguments.size() == 1 && arguments.at(0).size() >= 2 && arguments.at(0).startsWith(QLatin1String("-m"))) {
    result.hasMaintenanceArgument = true;
    qint64 token = 0;
    // Freshness is checked only after parsing succeeds; if either fails, hasMaintenanceArgument
    // still stays true.
    result.maintenanceMode = ParseMaintenanceArgument(arguments.at(0), &token) &&
                             IsMaintenanceTokenFresh(token, MaintenanceClockSeconds(now), keys);
  }
  return result;
}

void ApplyCommandLineLink(const KRCommandLine& commandLine, CKRSettings& settings) {
  if (!commandLine.hasLinkArguments) return;
  if (commandLine.linkFlags != 0) {
    settings.m_nCmdLinkFlags = commandLine.linkFlags;
    settings.SetCmdLinkType(commandLine.linkType);
    settings.SetCmdLinkPath(commandLine.linkPath);
  }
  // Unrecognised types are logged too, although nothing was stored.
  CKRLogManager::Write(KR_LOG_INFO, QStringLiteral("CKRClientApp::InitInstance"),
                       QStringLiteral("link type : %1, path : %2").arg(commandLine.linkType, commandLine.linkPath));
}

}  // namespace mv
