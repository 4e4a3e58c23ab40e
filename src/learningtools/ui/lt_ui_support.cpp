#include "learningtools/ui/lt_ui_support.h"

#include "foundation/kr_messages.h"
#include "shell/ui_dispatcher.h"

void KRPostStartThread(int target, int flags) {
  if (target != 0 && flags != 0) mv::UiDispatcher::Post(target, WM_KR_START_THREAD, flags, 0);
}
