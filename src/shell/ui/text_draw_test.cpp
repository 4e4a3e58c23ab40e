#include "shell/ui/text_draw.h"

#include "shell/ui/ui_test_support.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

QImage White(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  return img;
}

QFont TestFont() {
  QFont f(QStringLiteral("Noto Sans CJK JP"));
  f.setPixelSize(24);
  return f;
}

// Bounding box of every pixel that is not white.
QRect Ink(const QImage& img, QRgb background = qRgb(255, 255, 255)) {
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) != background) box |= QRect(x, y, 1, 1);
  return box;
}

int InkCount(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) != qRgb(255, 255, 255);
  return n;
}

TEST(TextDrawTest, AmpersandsShowAsCaptionsShowThem) {
  const struct {
    const char* in;
    const char* shown;
  } cases[] = {{"A&&B", "A&B"}, {"&File", "File"}, {"a&", "a"}, {"&&&x", "&x"}, {"", ""}, {"plain", "plain"}};
  for (const auto& c : cases) EXPECT_EQ(KRDisplayText(QString::fromUtf8(c.in)), QString::fromUtf8(c.shown)) << c.in;
}

TEST(TextDrawTest, MeasuresTheWidestLineAndAllLines) {
  mv::TestApp();
  mv::FixedTextMeasurer fixed;
  EXPECT_EQ(KRMeasureText(QStringLiteral("ab\ncde"), QFont()), QSize(30, 40));
  EXPECT_EQ(KRMeasureText(QStringLiteral("A&&B"), QFont()), QSize(30, 20));
  EXPECT_EQ(KRMeasureText(QString(), QFont()), QSize(0, 0));
  mv::Rect r{5, 7, 100, 100};
  DrawTextAlign(QStringLiteral("abcd\ne"), r, 0x11, QFont());
  EXPECT_EQ(r, (mv::Rect{5, 7, 45, 47}));
}

TEST(TextDrawTest, ThickTextIsPlacedByTheFlagsAndGrowsWithThickness) {
  mv::TestApp();
  const QFont font = TestFont();
  const QString text = QStringLiteral("パン88");
  const QSize size = KRMeasureText(text, font);
  const mv::Rect box{10, 10, 290, 110};
  int previous = 0;
  for (int thickness : {0, 1, 2, 3}) {
    QImage img = White(300, 120);
    {
      QPainter p(&img);
      DrawTextThick(text, 0x22, KRRgb(0, 0, 0), box, thickness, font, p);
    }
    const int ink = InkCount(img);
    if (thickness == 0) {
      EXPECT_EQ(ink, 0);
      continue;
    }
    EXPECT_GT(ink, previous) << thickness;
    previous = ink;
    // Bottom-right: the ink ends near the box's right and bottom edges.
    const QRect drawn = Ink(img);
    EXPECT_GE(drawn.left(), box.right - size.width() - 2);
    EXPECT_LE(drawn.right(), box.right + 1);
    EXPECT_LE(drawn.bottom(), box.bottom + 1);
    EXPECT_GE(drawn.top(), box.bottom - size.height() - 2);
  }
}

TEST(TextDrawTest, HaloSurroundsTheGlyphsInThePenColour) {
  mv::TestApp();
  const QFont font = TestFont();
  const mv::Rect box{0, 0, 200, 60};
  auto render = [&](const QString& text, int pen, const QFont& f) {
    QImage img(200, 60, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
      QPainter p(&img);
      DrawTextOutline(text, 0x11, pen, box, KRRgb(255, 0, 0), f, p);
    }
    return img;
  };
  const QImage thin = render(QStringLiteral("I"), 2, font);
  const QImage wide = render(QStringLiteral("I"), 10, font);
  const QRect thinInk = Ink(thin, qRgb(0, 0, 0));
  const QRect wideInk = Ink(wide, qRgb(0, 0, 0));
  ASSERT_FALSE(thinInk.isEmpty());
  EXPECT_TRUE(wideInk.contains(thinInk));
  EXPECT_GE(wideInk.width(), thinInk.width() + 6);  // widened by the pen on both sides
  EXPECT_EQ(wide.pixel(wideInk.left() + 1, wideInk.center().y()), qRgb(255, 0, 0));
  // The stroke is the colour, the glyph inside is filled white.
  QFont big = font;
  big.setPixelSize(56);
  const QImage large = render(QStringLiteral("I"), 2, big);
  EXPECT_EQ(large.pixel(Ink(large, qRgb(0, 0, 0)).center()), qRgb(255, 255, 255));
  // Doubled ampersands draw as one; a lone one is not drawn.
  const QImage doubled = render(QStringLiteral("A&&B"), 4, font);
  const QImage lone = render(QStringLiteral("A&B"), 4, font);
  EXPECT_EQ(lone, render(QStringLiteral("AB"), 4, font));
  EXPECT_GT(Ink(doubled, qRgb(0, 0, 0)).width(), Ink(lone, qRgb(0, 0, 0)).width());
  EXPECT_EQ(render(QStringLiteral("&Q"), 4, font), render(QStringLiteral("Q"), 4, font));
}

}  // namespace
