/*
 * Pins the correction rules to worked numbers: data-type words, page wrapping, the zoom on one
 * sample screen and the text placement. The zoom tests share a fixture that fixes the screen and
 * tray sizes, so each of them varies just the tapped region.
 */
#include "checkout/correct_rules.h"

#include "model/result.h"

#include <gtest/gtest.h>

#include <ostream>

// Stands outside the unnamed namespace because GoogleTest finds it by argument-dependent lookup,
// which searches QString's own namespace, the global one. A failed label comparison then prints
// readable text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

TEST(CorrectRules, PickAndExcludeWords) {
  struct Case {
    int word, pick, exclude;
  } cases[] = {
      {0x000, 0x020, 0x030},
      {0x001, 0x021, 0x031},  // learning kind kept
      {0x1FF, 0x123, 0x133},  // bits 0x04, 0x08, 0x40, 0x80 dropped, high reliability kept
      {0x2D2, 0x222, 0x232},  // an excluded bread picked again loses the excluded flag
      {0x330, 0x320, 0x330},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(KRPickWord(c.word), c.pick);
    EXPECT_EQ(KRExcludeWord(c.word), c.exclude);
  }
  // The result's own setters agree on the kept bits.
  CKRResult r;
  // Starts at 0x1EF. The mask 0x3F3 leaves bits 0x04 and 0x08 out of the comparison but checks
  // 0x40 and 0x80, which the setters must have dropped: both sides come to 0x133.
  r.m_nDataType = 0x1FF & ~DATA_TYPE_EXCLUDED;
  r.SetExcluded(true);
  r.SetCorrected(true);
  EXPECT_EQ(r.m_nDataType & 0x3F3, KRExcludeWord(0x1FF) & 0x3F3);
}

// The page numbers are counts on screen: full-width digits.
TEST(CorrectRules, PagingWrapsAndAnEmptyListShowsNoPage) {
  const int pages = KRPageCount(11, 2 * 3);
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(KRPrevPage(0, pages), 1) << "previous from the first page goes to the last";
  EXPECT_EQ(KRNextPage(1, pages), 0);
  EXPECT_EQ(KRNextPage(0, pages), 1);
  EXPECT_EQ(KRPageLabel(0, pages), QStringLiteral("１/２頁"));
  EXPECT_EQ(KRPageLabel(1, pages), QStringLiteral("２/２頁"));
  // An exact multiple adds no empty page; one candidate more opens the third.
  EXPECT_EQ(KRPageCount(12, 6), 2);
  EXPECT_EQ(KRPageCount(13, 6), 3);

  EXPECT_EQ(KRPageCount(0, 6), 0);
  EXPECT_EQ(KRPageCount(5, 0), 0) << "a list without cells has no pages";
  EXPECT_EQ(KRPrevPage(0, 0), 0);
  EXPECT_EQ(KRNextPage(0, 0), 0);
  EXPECT_EQ(KRPageLabel(0, 0), QStringLiteral("０/０頁"));
}

// A 1024 x 768 screen with a 300-pixel candidate column and a 676-pixel high
// image area, showing a 1600 x 1200 tray at 0.64.
class Zoom : public ::testing::Test {
 protected:
  KRZoomPlacement place(const QRect& region) { return KRZoomOnRegion(1024, 768, 724, 676, 1600, 1200, &region); }
  // Maps the region's centre with the returned scale and corner, in floating point; the tests
  // allow a pixel for the integer edges.
  static QPointF centreOnScreen(const KRZoomPlacement& z, const QRect& region) {
    return {z.image.x() + (region.x() + region.width() / 2.0) * z.scale,
            z.image.y() + (region.y() + region.height() / 2.0) * z.scale};
  }
};

TEST_F(Zoom, WithoutATapTheImageFitsTheScreen) {
  const KRZoomPlacement z = KRZoomOnRegion(1024, 768, 724, 676, 1600, 1200, nullptr);
  EXPECT_EQ(z.image, QRect(0, 0, 1024, 768));
  EXPECT_DOUBLE_EQ(z.scale, 0.64);
}

TEST_F(Zoom, ASmallBreadKeepsTheScaleAndIsCentredInTheArea) {
  const QRect bread(700, 500, 100, 100);
  const KRZoomPlacement z = place(bread);
  EXPECT_DOUBLE_EQ(z.scale, 0.64);
  EXPECT_EQ(z.image.size(), QSize(1024, 768));
  const QPointF c = centreOnScreen(z, bread);
  // Half of 724 and of 676. The bread spans 448..512 by 320..384 on the fitted image, so the image
  // moves by -118 and -14 and still covers the area.
  EXPECT_NEAR(c.x(), 362, 1.0);
  EXPECT_NEAR(c.y(), 338, 1.0);
}

TEST_F(Zoom, ALargeBreadZoomsOutButNotBelowTheWholeImageFit) {
  // The region is the whole tray, so the lower limit of the zoom applies: 1024 x 768 shrinks by
  // 724 / 1024 to 724 x 543.
  const KRZoomPlacement whole = place(QRect(0, 0, 1600, 1200));
  EXPECT_EQ(whole.image.width(), 724) << "the whole image fits the area's width, no smaller";
  EXPECT_NEAR(whole.scale, 0.64 * 724 / 1024, 1e-3);
  EXPECT_EQ(whole.image.x(), 0);
  EXPECT_EQ(whole.image.y(), (676 - whole.image.height()) / 2) << "a smaller image is centred";

  const QRect wide(100, 400, 1400, 300);  // 896 screen pixels wide at 0.64
  const KRZoomPlacement z = place(wide);
  // 658 / 896 = 0.734 lies above the limit of 0.707, so here the bread decides: 0.64 * 0.734 =
  // 0.47, and 1400 * 0.47 = 658.
  EXPECT_NEAR(wide.width() * z.scale, 724 - 2 * 33, 2.0) << "the bread just fits the area less 5 % a side";
  EXPECT_GT(z.scale, whole.scale);
}

TEST_F(Zoom, ABreadAtTheEdgePullsTheImageEdgeIn) {
  const QRect corner(0, 0, 100, 100);
  // Centring this bread would put the image's left edge at 330; the snap pulls it back to 0.
  const KRZoomPlacement z = place(corner);
  EXPECT_EQ(z.image.topLeft(), QPoint(0, 0)) << "no gap left of or above the image";
}

// Name and price of the tapped bread: a table of where they go.
TEST(CandidateText, PlacedBesideTheBreadAndKeptInsideTheFreeArea) {
  // The boxes may stick out of this area: the one at 650 ends at 750, so its right-aligned name
  // would span 650..750 and moves left by 50, taking the price from 690 to 640.
  const QRect free(0, 0, 700, 600);
  const QSize name(100, 20), price(60, 20);
  struct Case {
    const char* what;
    QRect box;
    int align;
    QRect wantName, wantPrice;
    bool above;
  } cases[] = {
      {"more room above: stacked just above, centred", QRect(300, 400, 100, 100), 1, QRect(300, 344, 100, 20),
       QRect(320, 372, 60, 20), true},
      {"more room below: just below, left-aligned", QRect(300, 50, 100, 100), 0, QRect(300, 158, 100, 20),
       QRect(300, 186, 60, 20), false},
      {"right-aligned at the right edge is pushed back in", QRect(650, 400, 100, 100), 2, QRect(600, 344, 100, 20),
       QRect(640, 372, 60, 20), true},
      {"centred at the left edge is pushed back in", QRect(-20, 400, 40, 100), 1, QRect(0, 344, 100, 20),
       QRect(20, 372, 60, 20), true},
  };
  for (const Case& c : cases) {
    const KRCandidateTextPlacement p = KRPlaceCandidateText(c.box, free, 8, name, price, c.align);
    EXPECT_EQ(p.above, c.above) << c.what;
    EXPECT_EQ(p.name, c.wantName) << c.what;
    EXPECT_EQ(p.price, c.wantPrice) << c.what;
  }
  // Without a name there is no gap either: 400 - 8 - 20 = 372.
  const KRCandidateTextPlacement priceOnly = KRPlaceCandidateText(QRect(300, 400, 100, 100), free, 8, QSize(), price, 0);
  EXPECT_TRUE(priceOnly.name.isEmpty());
  EXPECT_EQ(priceOnly.price, QRect(300, 372, 60, 20)) << "alone, the price sits a margin above the bread";
}

}  // namespace
