#pragma once
// Fonts and metrics of the checkout screens' controls. Every checkout screen
// draws its texts in the frame's fonts (made from the FONT_SIZE family of
// settings) scaled by the screen's layout scale, never below FONT_SIZE_MIN,
// and hands its buttons and labels the painter's scaled corner, border, text
// thickness and halo width, so that a larger display shows the same screen
// larger rather than smaller text on larger buttons.

#include <QFont>

class CKRButton;
class CKRSettings;
class CKRViewData;
class CKRWnd;

// The frame's font number `which` (KR_FONT_NORMAL ...) scaled for screen;
// false, and font unchanged, while there is no frame.
bool KRCheckoutFont(const CKRViewData& screen, const CKRSettings& s, int which, QFont& font);

// The painter's corner ellipse (lengths 14 x 15), border width (length 16),
// text thickness and outline pen width handed to a button; nothing while the
// layout scale is not positive.
void KRStyleCheckoutButton(const CKRViewData& screen, CKRButton* button);
// The painter's text thickness and outline pen width handed to a control.
void KRStyleCheckoutText(const CKRViewData& screen, CKRWnd* control);
