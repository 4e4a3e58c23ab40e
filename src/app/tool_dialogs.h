#pragma once
// The main screen's modeless tool dialogs (its settings menu): region
// extraction, region split, recognition, learning, shape matching, the
// recognition-rate test and the learning-result creation. Each dialog is a
// child of the screen that asked, so it lives until that screen is
// destroyed, and is found again by its command's object name.

struct KRToolDialogRequest;

// Opens the dialog of request.commandId; true when it is shown (or was
// already visible: then it is left as it is). False for a command without a
// dialog in this build. The dialogs post WM_KR_START_THREAD with
// request.restartBits to request.ownerId when they close.
bool KROpenToolDialog(const KRToolDialogRequest& request);

struct KRRecognizeDialogs;

// The recognition screen's debug commands: the same tuning dialogs, modal,
// on the current tray picture; true on OK.
KRRecognizeDialogs KRRecognizeToolDialogs();
