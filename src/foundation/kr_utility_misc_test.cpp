/*
 * Checks the tax, fitting and line point arithmetic against tables of worked results, and the
 * version and error texts against what the running system reports. The table tests loop over
 * literal rows and use EXPECT checks, so one failing row does not hide the rows after it. Where a
 * method has two forms, both are held to the same expected value. The tests need no fixture or
 * order among themselves; the error test sets errno itself before it relies on it.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cerrno>

#include "foundation/kr_utility.h"

namespace {

TEST(CalcTax, Table) {
  struct Case {
    double price, rate;
    int type;
    double tax;
  };
  const Case cases[] = {
      {108, 8, 0, 8},    {108, 8, 1, 8},  {108, 8, 2, 8.64}, {108, 8, 3, 8.64},
      {108, 8, 4, 0},    {108, 8, -1, 0}, {108, 0, 2, 0},    {108, -5, 0, 0},
      {100, 10, 0, 100.0 * 10 / 110},  // the fraction is kept
  };
  for (const Case& c : cases) {
    // Starts at a value no row expects, so the rows with a tax of 0 also prove that the output was
    // written.
    double tax = -1;
    CKRUtility::CalcTax(c.price, c.rate, c.type, tax);
    EXPECT_DOUBLE_EQ(tax, c.tax) << c.price << " " << c.rate << " " << c.type;
    EXPECT_DOUBLE_EQ(CKRUtility::CalcTax(c.price, c.rate, c.type), c.tax);
  }
}

TEST(CalcFitRect, Table) {
  struct Case {
    QRect target;
    int w, h;
    QRect fitted;
  };
  // In the last row the target's shape is 2 and the image's 1, so the width halves to 50 and the
  // left edge moves from -50 to -25, which also tries negative coordinates.
  const Case cases[] = {
      {QRect(0, 0, 100, 100), 200, 100, QRect(0, 25, 100, 50)},     // target taller
      {QRect(10, 20, 200, 100), 100, 100, QRect(60, 20, 100, 100)},  // target wider
      {QRect(0, 0, 100, 100), 3, 2, QRect(0, 17, 100, 66)},          // edges rounded
      {QRect(5, 5, 40, 20), 80, 40, QRect(5, 5, 40, 20)},            // same aspect
      {QRect(-50, -50, 100, 50), 1, 1, QRect(-25, -50, 50, 50)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CKRUtility::CalcFitRect(c.target, c.w, c.h), c.fitted);
    EXPECT_EQ(CKRUtility::GetFitRect(c.target, c.w, c.h), c.fitted);
  }
  // Nothing to fit, or nothing to fit into: an empty rectangle at the target.
  const std::tuple<QRect, int, int> empties[] = {
      {QRect(5, 6, 100, 100), 0, 10}, {QRect(5, 6, 100, 100), 10, 0},
      {QRect(5, 6, 0, 100), 10, 10},  {QRect(5, 6, 100, 0), 10, 10},
      {QRect(5, 6, 100, 100), -4, 10},
  };
  for (const auto& [target, w, h] : empties) {
    const QRect r = CKRUtility::CalcFitRect(target, w, h);
    EXPECT_TRUE(r.isEmpty());
    EXPECT_EQ(r.topLeft(), QPoint(5, 6));
  }
}

TEST(GetLinePoints, Table) {
  using Points = std::vector<QPoint>;
  struct Case {
    int x1, y1, x2, y2;
    Points points;
  };
  // The rows cover both long axes, both directions, a single point and an exact diagonal. From 0,0
  // to 1,3 the steps run along y, with x at 0.33 and 0.67 rounding to 0 and 1.
  const Case cases[] = {
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {0, 0, 0, -2, {{0, 0}, {0, -1}, {0, -2}}},
      {2, 2, 2, 2, {{2, 2}}},
      {3, 5, 0, 5, {{3, 5}, {2, 5}, {1, 5}, {0, 5}}},
      {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {0, 0, 2, -2, {{0, 0}, {1, -1}, {2, -2}}},
      {0, 0, -3, -1, {{0, 0}, {-1, 0}, {-2, -1}, {-3, -1}}},
  };
  for (const Case& c : cases) {
    Points points{{9, 9}};  // appended to, not replaced
    CKRUtility::GetLinePoints(c.x1, c.y1, c.x2, c.y2, points);
    Points expected{{9, 9}};
    expected.insert(expected.end(), c.points.begin(), c.points.end());
    EXPECT_EQ(points, expected) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
  }
}

TEST(ProgramInfo, VersionInfo) {
  QString version, copyright, product, date;
  EXPECT_TRUE(CKRUtility::GetVersionInfo(version, copyright, product, date));
  EXPECT_EQ(product, QStringLiteral("Miravel"));
  EXPECT_FALSE(version.isEmpty());
  EXPECT_FALSE(copyright.isEmpty());
  // The date is the last change of the test program's own file, so its form can be checked but not
  // a fixed value.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$")).match(date).hasMatch())
      << date.toStdString();
}

TEST(ProgramInfo, ErrorTexts) {
  QString text;
  const int length = CKRUtility::FormatErrorMessage(ENOENT, text);
  EXPECT_EQ(length, text.size());
  EXPECT_EQ(text, QStringLiteral("No such file or directory"));

  // Set directly before the call, because code 0 makes the method read errno.
  errno = EACCES;
  EXPECT_GT(CKRUtility::FormatErrorMessage(0, text), 0);
  EXPECT_EQ(text, QStringLiteral("Permission denied"));

  // text still holds the previous message here, so the empty result also shows that a failure
  // clears it.
  EXPECT_EQ(CKRUtility::FormatErrorMessage(987654, text), 0);
  EXPECT_TRUE(text.isEmpty());

  QString message = QStringLiteral("kept");
  EXPECT_FALSE(CKRUtility::GetErrorMessage(message, 987654));
  EXPECT_EQ(message, QStringLiteral("kept"));
  EXPECT_TRUE(CKRUtility::GetErrorMessage(message, EEXIST));
  EXPECT_EQ(message, QStringLiteral("File exists"));
}

}  // namespace
