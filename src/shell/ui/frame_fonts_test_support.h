#pragma once
// A main frame holding the fonts the program makes from the settings, and
// the real text metrics, for tests that check that captions fit their
// controls (screens copy their fonts from the frame). The text measurer
// installed before is put back at the end.

#include "shell/ui/kr_button.h"
#include "shell/ui/kr_font.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/text_draw.h"

#include "foundation/settings.h"

#include <gtest/gtest.h>

namespace mv::test {

class FrameWithFonts {
 public:
  explicit FrameWithFonts(const CKRSettings& s) : m_previous(&KRMeasurer()) {
    const int points[KR_FONT_COUNT] = {s.FONT_SIZE,         s.FONT_SIZE_LABEL_EDIT, s.FONT_SIZE_TITLE,
                                       s.FONT_SIZE_MESSAGE, s.FONT_SIZE_ITEM_LIST,  s.FONT_SIZE_CORRECT_LIST,
                                       s.FONT_SIZE_SUM_PRICE};
    for (int i = 0; i < KR_FONT_COUNT; ++i) {
      frame.m_font[static_cast<size_t>(i)] = KRMakePointFont(s.FONT_NAME, points[i]);
    }
    SetKRTextMeasurer(nullptr);
  }
  ~FrameWithFonts() { SetKRTextMeasurer(m_previous); }
  FrameWithFonts(const FrameWithFonts&) = delete;
  FrameWithFonts& operator=(const FrameWithFonts&) = delete;

  CMainFrame frame{nullptr};

 private:
  KRTextMeasurer* m_previous;
};

// Whether a button's caption, in the button's font, fits inside the border
// band of its face, where the face draws it.
inline ::testing::AssertionResult CaptionFits(const CKRButton& button) {
  const int room = button.width() - 2 * (button.m_nBorderWidth + 2);
  const int width = KRMeasureText(button.GetWindowText(), button.m_font).width();
  if (width <= room) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << button.GetWindowText().toStdString() << "\" is " << width
                                       << " px wide at " << button.m_font.pixelSize() << " px; the face leaves "
                                       << room;
}

}  // namespace mv::test
