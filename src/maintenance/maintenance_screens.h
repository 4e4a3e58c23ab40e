#pragma once
// The maintenance screens in the frame's view table.

#include "maintenance/maintenance_screen.h"

namespace mv::maint {

using mv::MakeScreen;

// Registers the six maintenance screens in the frame's view table.
void RegisterMaintenanceScreens();

}  // namespace mv::maint
