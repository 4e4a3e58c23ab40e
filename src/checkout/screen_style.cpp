/*
 * Hands the frame's scaled fonts and a screen's metrics to its controls. The two style functions
 * leave a control untouched while the layout scale is zero or negative, so a control styled that
 * early needs styling again once the scale is set.
 */
#include "checkout/screen_style.h"

#include "foundation/settings.h"
#include "shell/ui/kr_button.h"
#include "shell/ui/kr_font.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/view_data.h"

bool KRCheckoutFont(const CKRViewData& screen, const CKRSettings& s, int which, QFont& font) {
  const CMainFrame* frame = KRMainFrame();
  // The range is checked before the cast, since a negative number would become a huge index.
  if (frame == nullptr || which < 0 || which >= KR_FONT_COUNT) return false;
  font = KRScaleFont(frame->m_font[static_cast<size_t>(which)], screen.m_dLayoutScale, s.FONT_SIZE_MIN);
  return true;
}

void KRStyleCheckoutText(const CKRViewData& screen, CKRWnd* control) {
  if (control == nullptr || screen.m_dLayoutScale <= 0) return;
  control->m_nThickness = screen.m_nTextThickness;
  control->m_nOutlineWidth = screen.m_nOutlinePenWidth;
}

void KRStyleCheckoutButton(const CKRViewData& screen, CKRButton* button) {
  if (button == nullptr || screen.m_dLayoutScale <= 0) return;
  button->m_nEllipseWidth = screen.Length(KR_LEN_CORNER_WIDTH);
  button->m_nEllipseHeight = screen.Length(KR_LEN_CORNER_HEIGHT);
  button->m_nBorderWidth = screen.Length(KR_LEN_BORDER_WIDTH);
  KRStyleCheckoutText(screen, button);
}
