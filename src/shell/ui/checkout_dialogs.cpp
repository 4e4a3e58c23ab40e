/*
 * Builds the shared opener set on its first use, independent of static initialisation order, and
 * logs absent dialogs.
 */
#include "shell/ui/checkout_dialogs.h"

#include "foundation/log_manager.h"

KRCheckoutDialogs& KRCheckoutDialogsOf() {
  static KRCheckoutDialogs dialogs;
  return dialogs;
}

void KRLogMissingDialog(const QString& context, const QString& dialog) {
  CKRLogManager::Write(KR_LOG_ERROR, context, dialog + QStringLiteral(" is not available in this build."));
}
