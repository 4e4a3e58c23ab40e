#pragma once
// The maintenance screens in the frame's view table.

#include "maintenance/maintenance_screen.h"

namespace mv::maint {

using mv::MakeScreen;

// Registers the six maintenance screens in the frame's view table.
void RegisterMaintenanceScreens();

// Readies the learning result screen (view 8) for a screen that switches to
// it: the screen its back button returns to, and whether it applies the
// learning data at once (and then returns by itself). False when the
// screen is not in the view table.
bool OpenLearningResultScreen(int returnView, bool applyNow);

}  // namespace mv::maint
