#pragma once
// While a screen's modal dialog or box is open, the frame's automatic cursor
// hiding is suspended and the cursor shown. Afterwards the cursor stays
// visible; hiding that was on is armed again for the next movement.

class KRCursorShownScope {
 public:
  KRCursorShownScope();
  ~KRCursorShownScope();
  KRCursorShownScope(const KRCursorShownScope&) = delete;
  KRCursorShownScope& operator=(const KRCursorShownScope&) = delete;

 private:
  bool m_bAutoHide = false;
};
