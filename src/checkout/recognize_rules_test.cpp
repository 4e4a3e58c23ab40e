/*
 * Checks the tap choice, the picture cut and the picture names with fixed numbers. The cut's
 * rectangle is passed on to the size function as the screen does it, so each table row covers both
 * steps.
 */
#include "checkout/recognize_rules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds it by argument-dependent lookup, so it stands in QString's global namespace,
// not the unnamed one; failures then print the text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QPolygon Box(int x, int y, int w, int h) { return QPolygon(QRect(x, y, w, h)); }

TEST(RecognizeRules, TapChoosesTheSmallestRegionAndTheEarlierOnATie) {
  const std::vector<KRTapRegion> regions = {
      {Box(0, 0, 100, 100), 9000},
      {Box(20, 20, 40, 40), 1500},   // inside the first: smaller
      {Box(30, 30, 40, 40), 1500},   // overlaps the second with the same area
      {Box(200, 0, 50, 50), 100},
  };
  EXPECT_EQ(KRChooseTappedRegion(regions, {10, 10}), 0);
  EXPECT_EQ(KRChooseTappedRegion(regions, {25, 25}), 1);
  EXPECT_EQ(KRChooseTappedRegion(regions, {45, 45}), 1) << "equal areas: the one entered first";
  // Past the second box, which ends at 60, but inside the third, which ends at 70.
  EXPECT_EQ(KRChooseTappedRegion(regions, {65, 65}), 2);
  EXPECT_EQ(KRChooseTappedRegion(regions, {150, 150}), -1);
  // An outline that goes round twice holds its inside by winding (odd-even
  // filling would leave it out).
  QPolygon twice;
  twice << QPoint(0, 0) << QPoint(100, 0) << QPoint(100, 100) << QPoint(0, 100) << QPoint(0, 0) << QPoint(100, 0)
        << QPoint(100, 100) << QPoint(0, 100);
  EXPECT_EQ(KRChooseTappedRegion({{twice, 10}}, {50, 50}), 0);
}

TEST(RecognizeRules, ItemPictureCut) {
  const QSize image(1600, 1200);
  // First row traced: 150 x 90 grows to 210 x 150, rounds up in steps of 80 to 240 x 160 and is
  // raised to 400 x 400. Around the grown centre (775, 545) that starts at (575, 345).
  struct Case {
    const char* name;
    QRect bounds;
    int minSize;
    QRect cut;
    QSize stored;
  } cases[] = {
      {"small bread: S x S around it", {700, 500, 150, 90}, 400, {575, 345, 400, 400}, {400, 400}},
      {"wide bread: wider cut, fitted", {500, 500, 500, 130}, 400, {470, 365, 560, 400}, {400, 286}},
      {"at the corner: cut to the image", {0, 0, 150, 90}, 400, {0, 0, 275, 245}, {275, 245}},
      {"size 3 steps by 1", {700, 500, 151, 91}, 3, {670, 470, 211, 151}, {3, 3}},
      {"size 0 keeps the grown box", {700, 500, 150, 90}, 0, {670, 470, 210, 150}, {210, 150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect cut = KRItemPictureRect(c.bounds, c.minSize, image);
    EXPECT_EQ(cut, c.cut);
    EXPECT_EQ(KRItemPictureSize(cut.size(), c.minSize), c.stored);
  }
}

TEST(RecognizeRules, PictureNames) {
  EXPECT_EQ(KRKeptCaptureFile(QStringLiteral("/data/RecogData"), QStringLiteral("RecogImagesPreCvt"),
                              QStringLiteral("T01"), QStringLiteral("20240305"), QStringLiteral("20240305-093000"),
                              41 + 1, QStringLiteral("png")),
            QStringLiteral("/data/RecogData/RecogImagesPreCvt/20240305/#Recog_T01_20240305-093000_0042.png"));

  QTemporaryDir dir;
  const QString first = dir.filePath(QStringLiteral("20240305-093000.jpg"));
  EXPECT_EQ(KRUnusedFileName(first), first);
  // The temporary closes at the end of the statement and leaves an empty file that takes the name.
  QFile(first).open(QIODevice::WriteOnly);
  const QString second = KRUnusedFileName(first);
  EXPECT_EQ(second, dir.filePath(QStringLiteral("20240305-093000_1.jpg")));
  QFile(second).open(QIODevice::WriteOnly);
  // Asked for the first name again, so the number counts on instead of being added to _1.
  EXPECT_EQ(KRUnusedFileName(first), dir.filePath(QStringLiteral("20240305-093000_2.jpg")));
}

}  // namespace
