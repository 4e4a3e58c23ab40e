/*
 * Holds one network share connection for the life of an object: Connect records whether it
 * succeeded, and Cancel, which the destructor also runs, disconnects only in that case.
 */
#include "foundation/share_connection.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"

#include <utility>

KRShareConnection::KRShareConnection(QString folder, QString context)
    : folder_(std::move(folder)), context_(std::move(context)) {}

KRShareConnection::~KRShareConnection() { Cancel(); }

bool KRShareConnection::Connect(const QString& user, const QString& password, QString& error) {
  connected_ = CKRUtility::ConnectNetworkPath(error, folder_, user, password);
  return connected_;
}

void KRShareConnection::Cancel() {
  if (!connected_) return;
  // Cleared before the attempt, so a failed cancel is logged once and not tried again by the
  // destructor.
  connected_ = false;
  QString error;
  if (!CKRUtility::CancelNetworkPath(error, folder_)) {
    CKRLogManager::Write(KR_LOG_ERROR, context_, QStringLiteral("disconnecting %1 failed: %2").arg(folder_, error));
  }
}
