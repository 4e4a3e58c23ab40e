#pragma once
// The program's own closes of its top-level windows (the end of the
// session, the POS's exit.txt, the maintenance menu's close).
//
// Qt closes a top-level window through the window system: the close comes
// back as a spontaneous close event, exactly like the one the window
// manager's close button sends. Code that drops the latter while an
// operation runs (RunWithProgress) must let the program's own closes
// through; it asks IsOwnCloseUnderWay.

class QWidget;

namespace mv {

// Closes window (QWidget::close) as the program's own request and returns
// what close() returns. UI thread.
bool CloseOwnWindow(QWidget* window);

// Whether a close asked for through CloseOwnWindow is being delivered now.
// UI thread.
bool IsOwnCloseUnderWay();

}  // namespace mv
