#include "app/screens.h"

#include "checkout/correct_view.h"
#include "checkout/recognize_view.h"

#include "foundation/kr_messages.h"
#include "shell/ui/screen_registry.h"

void RegisterScreens() {
  KRClearScreenFactories();
  // Screens not registered here stay empty: the frame logs each empty slot
  // once and shows its background.
  KRRegisterScreen(KR_VIEW_RECOGNIZE, [](CKRClientDoc& doc) { return new CKRRecognizeView(&doc); });
  KRRegisterScreen(KR_VIEW_CORRECT, [](CKRClientDoc& doc) { return new CKRCorrectView(&doc); });
}
