#pragma once
// The screens this build of Miravel carries, registered with the frame's
// view table before the application starts.

void RegisterScreens();
