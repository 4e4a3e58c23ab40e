/*
 * Turns a connection attempt into a verdict ready for a message box. Input is checked first and
 * refused without a test; otherwise the folder is looked up or its share connected and released,
 * and one helper words the result. Failed attempts are logged, refused input is not.
 */
#include "housekeeping/check_connection.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"

namespace {

KRConnectionVerdict Refused(int textId, KRConnectionField focus) {
  return {false, LoadKRString(textId), MB_ICONWARNING, focus};
}

// Success gives the message and a "Path" line. Failure adds a blank line and the error text.
KRConnectionVerdict Outcome(bool ok, int okId, int failedId, const QString& folder, const QString& error) {
  KRConnectionVerdict v;
  v.ok = ok;
  v.text = LoadKRString(ok ? okId : failedId) + QStringLiteral("\nPath : %1").arg(folder);
  if (!ok) v.text += QStringLiteral("\n\n") + error;
  v.icon = ok ? MB_ICONINFORMATION : MB_ICONERROR;
  return v;
}

}  // namespace

KRConnectionVerdict CheckConnection(const QString& folder, const QString& user, const QString& password) {
  KRLogScope scope(4, QStringLiteral("CheckConnection"));
  if (folder.isEmpty()) return Refused(40214, KRConnectionField::Folder);
  // True when exactly one of the two is empty.
  if (user.isEmpty() != password.isEmpty()) return Refused(40208, KRConnectionField::User);
  QString error;
  bool ok = false;
  if (user.isEmpty()) {
    // Sets no error text, so the message for a missing folder ends after the blank line.
    ok = CKRUtility::IsDirExist(folder);
  } else {
    // The share is mounted with the system's credentials: the password is
    // not handed on.
    ok = CKRUtility::ConnectNetworkPath(error, folder, user, QString()) && CKRUtility::CancelNetworkPath(error, folder);
  }
  const KRConnectionVerdict v = Outcome(ok, 40209, 40210, folder, error);
  if (!ok) CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CheckConnection"), v.text);
  return v;
}

KRConnectionVerdict CancelConnection(const QString& folder) {
  KRLogScope scope(4, QStringLiteral("CancelConnection"));
  QString error;
  const bool ok = CKRUtility::CancelNetworkPath(error, folder);
  const KRConnectionVerdict v = Outcome(ok, 40211, 40212, folder, error);
  if (!ok) CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CancelConnection"), v.text);
  return v;
}
