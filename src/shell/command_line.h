#pragma once
// The command line of Miravel: a POS link type and link folder (two user
// arguments, or eight of which only the first two count), or the maintenance
// token (one argument "-m<token>"). Any other count has no effect.

#include "foundation/maintenance_token.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class CKRSettings;

namespace mv {

struct KRCommandLine {
  // Two or eight user arguments were given.
  bool hasLinkArguments = false;
  QString linkType;   // the first argument upper-cased
  QString linkPath;   // the second without trailing "\" (or "/")
  // CKRSettings::m_nCmdLinkFlags for a known link type; 0 for any other
  // name (the run stays in its normal mode).
  int linkFlags = 0;
  // One argument that begins with "-m" was given.
  bool hasMaintenanceArgument = false;
  // The token was a number within the tolerance of now.
  bool maintenanceMode = false;
};

// Reads the user arguments (without the program path). Pure: now is the
// current time, keys the token's constants. No token is kept or logged.
KRCommandLine ParseCommandLine(const QStringList& arguments, const QDateTime& now, const MaintenanceTokenKeys& keys);

// The command-line link flags of a link type: 0x31 for "MVPOS", "NRI",
// "VINX" and "COINMASTERS", 0x21 for "ANNIE", 0 for anything else.
int CommandLineLinkFlags(const QString& upperLinkType);

// Puts the link part into the settings store (flags, type and folder when the
// type is known) and logs "link type : %s, path : %s" at level 3 under
// "CKRClientApp::InitInstance" whenever link arguments were given.
void ApplyCommandLineLink(const KRCommandLine& commandLine, CKRSettings& settings);

}  // namespace mv
