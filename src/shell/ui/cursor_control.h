#pragma once
// Whether the mouse cursor is shown over the program. The frame hides it in
// full screen two seconds after the last movement; message boxes and file
// dialogs show it. The real control sets a blank override cursor once when
// hiding and takes it away once when showing, however often either is asked.

class KRCursorControl {
 public:
  virtual ~KRCursorControl() = default;
  virtual void ShowCursor(bool show) = 0;
  virtual bool IsCursorShown() const = 0;
};

KRCursorControl& KRCursorVisibility();
// nullptr restores the real control; the caller keeps ownership.
void SetKRCursorVisibility(KRCursorControl* control);
