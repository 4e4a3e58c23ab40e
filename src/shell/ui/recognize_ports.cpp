/*
 * Keeps one set of dialog entries, empty at first use and replaced whole when set.
 */
#include "shell/ui/recognize_ports.h"

namespace {
KRRecognizeDialogs& Dialogs() {
  static KRRecognizeDialogs dialogs;
  return dialogs;
}
}  // namespace

void KRSetRecognizeDialogs(KRRecognizeDialogs dialogs) { Dialogs() = std::move(dialogs); }
const KRRecognizeDialogs& KRGetRecognizeDialogs() { return Dialogs(); }
