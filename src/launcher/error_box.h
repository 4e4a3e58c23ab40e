#pragma once
// The launcher's one window, its error box, lives in a module of its own
// linked to Qt Widgets, loaded only when there is an error to show: a good
// start then loads no widget, font or X library, which is most of the time
// a start would otherwise take.

#include <QString>

// The module's entry point: a critical box with the title, the text (both
// UTF-8) and an OK button; returns once the box is answered.
using MaintenanceErrorBoxFn = void (*)(const char* titleUtf8, const char* textUtf8);
inline constexpr char kErrorBoxEntry[] = "MaintenanceShowErrorBox";
// When set, the box closes itself as soon as it shows (tests of the built
// program, which have nobody to press OK).
inline constexpr char kErrorBoxCloseAtOnceVariable[] = "MIRAVEL_CLOSE_MESSAGE_BOX";

// The module's file beside the launcher.
QString ErrorBoxModulePath(const QString& launcherDir);

// Loads the module beside the launcher and shows the box with the title
// "Maintenance". False, with the loader's reason in *why, when the module or
// its entry point cannot be loaded; nothing is shown then.
bool ShowErrorBoxThroughModule(const QString& launcherDir, const QString& text, QString* why);
