/*
 * Checks number formatting, rectangle alignment and line wrapping, mostly through tables of cases
 * whose loops add a trace naming the failing row. Expected prices are written in ASCII and widened
 * by a helper, which keeps the tables readable. The failure cases also count log lines, and the
 * locale case changes process-wide state that it has to restore.
 */
#include "shell/text_format.h"

#include "shell/shell_test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

namespace {

// Full-width digits for an ASCII number text ("12.35" -> "１２.３５").
QString Wide(const char* ascii) {
  QString out;
  for (const char* p = ascii; *p != '\0'; ++p) {
    out.append(*p >= '0' && *p <= '9' ? QChar(static_cast<char16_t>(0xFF10 + (*p - '0'))) : QChar(QLatin1Char(*p)));
  }
  return out;
}

// The digit after the asked decimals decides. 1234.5 with 0 decimals scales to 12345, so r is 5
// and types 1 and 2 both give 1235, while type 0 cuts to 1234. Type 9 stands for a type without a
// rule of its own and cuts as well.
TEST(TextFormat, PricesInFullWidthDigits) {
  const struct {
    double value;
    int decimals;
    int rounding;
    const char* expected;
  } cases[] = {
      {1234.5, 0, 2, "1235"},
      {1234.5, 0, 0, "1234"},
      {1234.5, 0, 1, "1235"},
      {1234.01, 0, 1, "1234"},  // the extra digit is the first decimal only
      {1234.1, 0, 1, "1235"},
      {-0.5, 0, 1, "-1"},
      {12.345, 2, 2, "12.35"},
      {12.345, 2, 0, "12.34"},
      {0.05, 2, 0, "0.05"},
      {-3.2, 1, 9, "-3.2"},
      {0, 0, 0, "0"},
      {99999999999.0, 2, 2, "99999999999.00"},  // beyond 32-bit arithmetic
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " " << c.decimals << " " << c.rounding);
    EXPECT_EQ(FormatPrice(c.value, c.decimals, c.rounding), Wide(c.expected));
  }
  EXPECT_EQ(FormatInteger(-120), Wide("-120"));
  // The largest 64-bit value has more digits than a double holds exactly, so a detour through
  // double would show here.
  EXPECT_EQ(FormatInteger(std::numeric_limits<qint64>::max()), Wide("9223372036854775807"));
}

// 1.96 with 1 decimal scales to 196, loses its last digit and becomes 19, hence "1.9". 7 with 2
// decimals gives 700, whose remainder 0 is padded to "00".
TEST(TextFormat, DecimalsInAsciiAlwaysCut) {
  const struct {
    double value;
    int decimals;
    const char* expected;
  } cases[] = {
      {1.96, 1, "1.9"}, {-3, 0, "-3"}, {2.5, 0, "2"}, {0.125, 3, "0.125"}, {7, 2, "7.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(FormatDecimal(c.value, c.decimals), QString::fromLatin1(c.expected));
  }
  EXPECT_EQ(FormatIntegerPlain(-42), QStringLiteral("-42"));
}

TEST(TextFormat, UnformattableValuesGiveNothingAndALogLine) {
  shelltest::Terminal terminal;
  // Four of these fail the finite and decimals checks; 1e18 passes them and fails the 64-bit range
  // check instead.
  const struct {
    double value;
    int decimals;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), 2},
      {1e18, 2},  // x 1000 leaves 64 bits
      {1, -1},
      {1, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " " << c.decimals);
    EXPECT_EQ(FormatPrice(c.value, c.decimals, 2), QString());
    EXPECT_EQ(FormatDecimal(c.value, c.decimals), QString());
  }
  // One line per case: FormatDecimal logs under its own name and does not add to this count.
  EXPECT_EQ(terminal.LogCount(QStringLiteral("FormatPrice")), 5);
}

TEST(TextFormat, TheDecimalPointIsADotInAnyLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied because a later setlocale call may overwrite the string it returned. A failed call
  // leaves the locale unchanged, so the skip needs no restore.
  const std::string keep = old != nullptr ? old : "C";
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  EXPECT_EQ(FormatPrice(12.345, 2, 2), Wide("12.35"));
  EXPECT_EQ(FormatDecimal(1.96, 1), QStringLiteral("1.9"));
  std::setlocale(LC_ALL, keep.c_str());
}

TEST(TextFormat, AlignRectTruncates) {
  // Odd sums and odd sizes make the truncation visible: 121 / 2 = 60 and 101 / 2 = 50, less 31 / 2
  // = 15 and 11 / 2 = 5, put the centred corner at 45, 45.
  const mv::Rect box{10, 20, 111, 81};
  const mv::Rect measured{0, 0, 31, 11};
  const struct {
    int flags;
    mv::Rect expected;
  } cases[] = {
      {0x00, {10, 20, 41, 31}},
      {0x11, {60 - 15, 50 - 5, 60 - 15 + 31, 50 - 5 + 11}},
      {0x22, {80, 70, 111, 81}},
      {0x21, {45, 70, 76, 81}},
      {0x12, {80, 45, 111, 56}},
      {0x03, {45, 20, 76, 31}},  // centre wins over right
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(mv::AlignRect(box, measured, c.flags), c.expected);
  }
  // Negative sums truncate toward zero.
  EXPECT_EQ(mv::AlignRect(mv::Rect{-11, -11, 0, 0}, mv::Rect{0, 0, 3, 3}, 0x11), (mv::Rect{-6, -6, -3, -3}));
  // QRect takes a width and a height, so the exclusive right edge is 1 + 3 = 4 and the bottom 2 +
  // 4 = 6.
  EXPECT_EQ(mv::Rect::FromQRect(QRect(1, 2, 3, 4)), (mv::Rect{1, 2, 4, 6}));
  EXPECT_EQ((mv::Rect{1, 2, 4, 6}).ToQRect(), QRect(1, 2, 3, 4));
}

// At limit 20 a line holds ten two-byte characters. Twenty of them get a single break, as none
// follows the last character. In the kana case the third unit reaches the limit of 3, but a mark
// comes next, so the break falls after the fourth.
TEST(TextFormat, WrapByCp932Bytes) {
  const QString kanji21 = QString(21, QChar(0x3042));  // あ: 2 bytes each
  const struct {
    QString text;
    int limit;
    QString expected;
  } cases[] = {
      {kanji21, 20, QString(10, QChar(0x3042)) + "\n" + QString(10, QChar(0x3042)) + "\n" + QChar(0x3042)},
      {QString(9, QChar(0x3042)), 20, QString(9, QChar(0x3042))},    // fewer than limit / 2
      {QString(20, QChar(0x3042)), 20, QString(10, QChar(0x3042)) + "\n" + QString(10, QChar(0x3042))},
      {QStringLiteral("abcdefghij"), 4, QStringLiteral("abcd\nefgh\nij")},
      {QStringLiteral("abcd"), 0, QStringLiteral("abcd")},
      {QStringLiteral("abcd"), -3, QStringLiteral("abcd")},
      // Half-width kana count 1; a voicing mark never starts a line.
      {QStringLiteral("ｶﾞｷﾞｸﾞ"), 3, QStringLiteral("ｶﾞｷﾞ\nｸﾞ")},
      // A character CP932 lacks counts 1.
      {QStringLiteral("€€€€"), 2, QStringLiteral("€€\n€€")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString() + " / " + std::to_string(c.limit));
    EXPECT_EQ(WrapTextByBytes(c.text, c.limit), c.expected);
  }
}

}  // namespace
