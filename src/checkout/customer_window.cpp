/*
 * Finds the customer window through the main frame and treats a missing frame and a missing
 * sub-window alike, as no customer window.
 */
#include "checkout/customer_window.h"

#include "shell/ui/dlg_sub_window.h"
#include "shell/ui/main_frame.h"

void KRHoldSettledTray(int ms) {
  CMainFrame* frame = KRMainFrame();
  if (frame == nullptr || frame->m_pSubWindow == nullptr) return;
  // Repainting stops before the timer is started.
  frame->m_pSubWindow->m_bRefresh.store(0);
  frame->StartSubWindowLiveTimer(ms);
}

bool KRHasCustomerWindow() {
  const CMainFrame* frame = KRMainFrame();
  return frame != nullptr && frame->m_pSubWindow != nullptr;
}
