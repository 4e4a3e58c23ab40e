#pragma once
// The program-wide settings store, reached through an accessor so that tests
// can install their own. The application creates the one CKRSettings at
// start-up, installs it here before anything else reads settings, and
// removes it (SetKRSettings(nullptr)) before deleting it at exit.
//
// Number text: every number the program writes to or reads from its files
// carries "." as the decimal point whatever the user's locale, because the
// number-text functions of platform/number_text.h never consult the process
// locale. The application therefore needs no locale set-up for its files;
// the user's locale is used only for what a person reads on screen.

class CKRSettings;

// The installed settings store, or nullptr when none is installed.
CKRSettings* KRSettings();
// Installs the settings store (nullptr removes it). The caller keeps
// ownership and must remove it before it is deleted.
void SetKRSettings(CKRSettings* settings);
