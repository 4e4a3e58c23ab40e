#include "shell/ui/cursor_shown_scope.h"

#include "shell/ui/main_frame.h"

KRCursorShownScope::KRCursorShownScope() {
  CMainFrame* frame = KRMainFrame();
  if (frame == nullptr) return;
  m_bAutoHide = frame->m_bAutoHideCursor;
  frame->m_bAutoHideCursor = false;
  frame->StopCursorTimer();
  frame->ShowCursor(true);
}

KRCursorShownScope::~KRCursorShownScope() {
  CMainFrame* frame = KRMainFrame();
  if (frame == nullptr || !m_bAutoHide) return;
  // The cursor stays visible until the next movement restarts the hiding.
  frame->m_bAutoHideCursor = true;
  frame->StopCursorTimer();
}
