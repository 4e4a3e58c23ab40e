/*
 * Checks the fallback family, the rounding of points to pixels and the lower limit of scaled
 * fonts.
 */
#include "shell/ui/kr_font.h"

#include "shell/ui/ui_test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(FontTest, MissingFamiliesFallBackAndPointsBecomePixelsAt96Dpi) {
  mv::TestApp();
  // The settings' default names a Windows font that Linux does not have.
  EXPECT_EQ(KRFontFamily(QStringLiteral("ＭＳ ゴシック")), KR_FALLBACK_FONT_FAMILY);
  EXPECT_EQ(KRFontFamily(QString()), KR_FALLBACK_FONT_FAMILY);
  EXPECT_EQ(KRFontFamily(KR_FALLBACK_FONT_FAMILY), KR_FALLBACK_FONT_FAMILY);

  // 20 points are 26.67 pixels and give 27; 28 points are 37.33 and give 37.
  const struct {
    int points;
    int pixels;
  } sizes[] = {{18, 24}, {20, 27}, {24, 32}, {28, 37}, {16, 21}, {9, 12}};
  for (const auto& s : sizes) EXPECT_EQ(KRPointToPixel(s.points), s.pixels) << s.points;

  const QFont font = KRMakePointFont(QStringLiteral("ＭＳ ゴシック"), 18);
  EXPECT_EQ(font.family(), KR_FALLBACK_FONT_FAMILY);
  EXPECT_EQ(font.pixelSize(), 24);
  EXPECT_EQ(KRScaleFont(font, 0.5, 8).pixelSize(), 12);
  // 24 x 0.15625 is 3.75, cut to 3, so the minimum of 8 decides.
  EXPECT_EQ(KRScaleFont(font, 0.15625, 8).pixelSize(), 8);  // never below the minimum
  EXPECT_EQ(KRScaleFont(font, 1.25, 8).pixelSize(), 30);
}

}  // namespace
