#pragma once
// Registers the checkout screens in the frame's view table. Each screen's
// control ids are its own, so no file includes two screens' headers.

void KRRegisterMainView();
void KRRegisterLinkWaitView();
void KRRegisterRecognizeView();
void KRRegisterCorrectView();
