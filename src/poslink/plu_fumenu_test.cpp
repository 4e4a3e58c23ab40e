/*
 * Checks the menu master parser on text built in memory and encoded to CP932, so no file is
 * needed. One test mixes usable and broken records, the other covers input without data lines.
 */
#include "poslink/plu_fumenu.h"

#include "poslink/pos_test_support.h"

#include <gtest/gtest.h>

namespace mv::pos {
namespace {

// A record of n fields with code, name and price in fields 5, 12 and 19.
QString Record(int n, const QString& code, const QString& name, const QString& price) {
  // Fills the fields with f1, f2 and so on, then overwrites three of them. n must be at least 19,
  // because index 18 is assigned. The join adds no quotes, so a value holding a comma has to bring
  // its own.
  QStringList f;
  for (int i = 1; i <= n; ++i) f << QStringLiteral("f%1").arg(i);
  f[4] = code;
  f[11] = name;
  f[18] = price;
  return f.join(u',');
}

// Of five records two are used: the others have 19 fields, no code, or the price "1x". The
// 19-field record still holds a price at index 18, so the field count alone rejects it.
TEST(TecFscMenu, RecordRules) {
  const QString text = QStringLiteral("heading\r\n") +
                       Record(20, QStringLiteral("4901234"), QStringLiteral("メロンパン"), QStringLiteral("\"1,280\"")) +
                       QStringLiteral("\r\n") +
                       Record(19, QStringLiteral("5"), QStringLiteral("Short"), QStringLiteral("1")) + QStringLiteral("\r\n") +
                       Record(25, QStringLiteral("12345678901234567"), QStringLiteral("Long"), QStringLiteral("99.5")) +
                       QStringLiteral("\r\n") +
                       Record(20, QString(), QStringLiteral("NoCode"), QStringLiteral("1")) + QStringLiteral("\r\n") +
                       Record(20, QStringLiteral("6"), QStringLiteral("BadPrice"), QStringLiteral("1x")) + QStringLiteral("\r\n");
  const TecFscMenuFile f = ParseTecFscMenu(mvtest::Cp932(text));
  ASSERT_TRUE(f.hasHeading);
  ASSERT_EQ(f.items.size(), 2u);
  EXPECT_EQ(f.items[0].m_strItemCode, QStringLiteral("0000004901234"));
  EXPECT_EQ(f.items[0].m_strSortString, QStringLiteral("めろんぱん"));
  EXPECT_EQ(f.items[0].m_dUnitPrice, 1280);
  EXPECT_EQ(f.items[1].m_strItemCode, QStringLiteral("5678901234567"));  // the rightmost 13
  EXPECT_EQ(f.items[1].m_dUnitPrice, 99.5);
  EXPECT_EQ(f.logText.count(u'\n'), 5);  // every data line, used or not
}

// A file with just a heading and an empty file both give no items; hasHeading tells them apart.
TEST(TecFscMenu, HeadingOnlyAndEmpty) {
  const TecFscMenuFile heading = ParseTecFscMenu("heading\r\n");
  EXPECT_TRUE(heading.hasHeading);
  EXPECT_TRUE(heading.items.empty());
  EXPECT_TRUE(heading.logText.isEmpty());
  EXPECT_FALSE(ParseTecFscMenu(QByteArray()).hasHeading);
}

}  // namespace
}  // namespace mv::pos
