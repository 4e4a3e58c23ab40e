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

TEST(TextDrawTest, AFontIsMadeSmallerOnlyForATextWiderThanItsRoom) {
  mv::TestApp();
  QFont points(QStringLiteral("Noto Sans CJK JP"));
  points.setPointSize(30);
  const QString message = QStringLiteral("トレイを変えずに、会計ボタンをもう一度押して\n残りの処理を行ってください。");
  for (const QFont& font : {TestFont(), points}) {
    const int wide = KRMeasureText(message, font).width();
    // Room enough: the font as set.
    EXPECT_EQ(KRFontFittingWidth(message, font, wide), font);
    EXPECT_EQ(KRFontFittingWidth(message, font, 0), font);
    // Half the room: every line fits, and not needlessly small.
    const QFont fitted = KRFontFittingWidth(message, font, wide / 2);
    EXPECT_LE(KRMeasureText(message, fitted).width(), wide / 2);
    EXPECT_GT(KRMeasureText(message, fitted).width(), wide / 3);
    EXPECT_EQ(fitted.family(), font.family());
  }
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

// The kept picture of a halo and its text blends to what drawing both
// directly gives, wherever the text is placed, on any background and with
// the painter's brush as the fill; a painter that scales is drawn on
// directly, and a new measurer drops the pictures measured by the old one.
TEST(TextDrawTest, OutlinedTextFromItsKeptPictureLooksAsDrawnDirectly) {
  mv::TestApp();
  struct Case {
    const char* name;
    QString text;
    int flags;
    mv::Rect box;
    QColor background;
    QBrush brush;
    qreal scale;
  };
  const Case cases[] = {
      {"centred", QStringLiteral("メロンパン"), 0x11, {10, 10, 290, 90}, Qt::black, Qt::NoBrush, 1.0},
      {"two lines at the bottom right", QStringLiteral("クロワッサン\n￥150"), 0x22, {0, 0, 300, 100},
       QColor(40, 90, 160), Qt::NoBrush, 1.0},
      {"over the edge", QStringLiteral("A&&B"), 0x00, {-20, -8, 100, 40}, Qt::black, Qt::NoBrush, 1.0},
      {"the painter's brush fills", QStringLiteral("あんぱん"), 0x11, {0, 0, 300, 100}, Qt::black,
       QBrush(Qt::yellow), 1.0},
      {"scaled painter", QStringLiteral("ベーグル"), 0x11, {0, 0, 150, 50}, Qt::black, Qt::NoBrush, 2.0},
  };
  auto render = [](const Case& c, bool kept) {
    QImage img(300, 100, QImage::Format_RGB32);
    img.fill(c.background);
    QPainter p(&img);
    p.scale(c.scale, c.scale);
    p.setBrush(c.brush);
    if (kept) {
      DrawTextOutlined(c.text, c.flags, c.box, TestFont(), 3, KRRgb(255, 0, 0), KRRgb(0, 0, 255), 2, p);
    } else {
      DrawTextOutline(c.text, c.flags, 3, c.box, KRRgb(255, 0, 0), TestFont(), p);
      DrawTextThick(c.text, c.flags, KRRgb(0, 0, 255), c.box, 2, TestFont(), p);
    }
    return img;
  };
  // The largest difference of a channel, and how many pixels differ by more
  // than a shade.
  struct Difference {
    int most = 0;
    int visible = 0;
  };
  auto difference = [](const QImage& a, const QImage& b) {
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        const int most = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                   std::abs(qBlue(p) - qBlue(q))});
        d.most = std::max(d.most, most);
        d.visible += most > 16;
      }
    }
    return d;
  };
  // Text blended onto an opaque picture is gamma-corrected, onto a
  // transparent one it is not: the glyphs' antialiased edge pixels may
  // differ by a few tens of levels; nothing else may.
  auto expectSameToTheEye = [&](const QImage& direct, const QImage& kept, QColor background) {
    const Difference d = difference(direct, kept);
    EXPECT_LE(d.most, 64);
    EXPECT_LE(d.visible, 400);
    EXPECT_EQ(Ink(direct, background.rgb()), Ink(kept, background.rgb()));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage direct = render(c, false);
    ASSERT_GT(InkCount(direct), 0);
    const QImage first = render(c, true);   // draws the picture and keeps it
    const QImage second = render(c, true);  // from the kept picture
    EXPECT_EQ(first, second);
    expectSameToTheEye(direct, second, c.background);
  }

  // Under another measurer the text is placed by it, not by a kept picture.
  const Case& wide = cases[0];
  mv::FixedTextMeasurer fixed(40);
  expectSameToTheEye(render(wide, false), render(wide, true), wide.background);
}

}  // namespace
