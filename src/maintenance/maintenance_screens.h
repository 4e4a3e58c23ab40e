#pragma once
// Makes a maintenance screen with its controls, as the frame's view table
// wants it: null when a control could not be made (the failure was shown).

#include "maintenance/maintenance_screen.h"

namespace mv::maint {

template <class Screen>
CKRClientView* MakeScreen(CKRClientDoc& doc) {
  auto* screen = new Screen(&doc);
  if (!screen->OnCreate()) {
    delete screen;
    return nullptr;
  }
  return screen;
}

// Registers the six maintenance screens in the frame's view table.
void RegisterMaintenanceScreens();

}  // namespace mv::maint
