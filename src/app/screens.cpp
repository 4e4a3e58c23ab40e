#include "app/screens.h"

#include "shell/ui/screen_registry.h"

void RegisterScreens() {
  // Each screen library registers its screens here, for example:
  //   KRRegisterScreen(KR_VIEW_MAIN, [](CKRClientDoc& doc) { return new CKRMainView(&doc); });
  // None of the nineteen screens is part of this build yet: the frame logs
  // every empty slot once and shows its background.
  KRClearScreenFactories();
}
