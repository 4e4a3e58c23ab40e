/*
 * Words the question that ends a learning capture, and opens the learning result screen through
 * the checkout dialog hooks with a return view worked out from the opener.
 */
#include "checkout/learning_exit.h"

#include "foundation/kr_messages.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"
#include "shell/ui/checkout_dialogs.h"
#include "shell/ui/client_view.h"

int KRAskApplyLearningNow() {
  mv::MessageBoxCaptions captions;
  captions.no = LoadKRString(40415);
  return CKRClientView::KRMessageBox(LoadKRString(40154), MB_YESNOCANCEL | MB_ICONQUESTION, captions);
}

int KRLearningResultReturnView(int opener) {
  // An opener of KR_VIEW_MAIN, for example, is neither of the two and gives KR_VIEW_LINK_WAIT.
  return opener == KR_VIEW_ITEM_LIST || opener == KR_VIEW_MAINTENANCE ? opener : KR_VIEW_LINK_WAIT;
}

void KROpenLearningResultToApply(int opener, const QString& context) {
  const KRCheckoutDialogs& d = KRCheckoutDialogsOf();
  if (d.learningResultScreen) {
    d.learningResultScreen(KRLearningResultReturnView(opener), true);
  } else {
    KRLogMissingDialog(context, QStringLiteral("The learning result screen"));
  }
}
