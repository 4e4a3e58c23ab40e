/*
 * Checks number formatting and parsing against two kinds of reference: the C library itself for
 * tables of doubles and awkward strings, and hand-written results for whole-text parsing and a
 * comma-decimal locale. The comparisons with snprintf, atof and strtoll count on the process being
 * in the C locale, so the one test that switches LC_ALL saves the old name first and puts it back
 * at the end.
 */
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace mv {
namespace {

// fmt must take its precision through "*", then one double. The longest result here, the largest
// double with 17 decimals, needs 309 + 1 + 17 = 327 characters, so 512 bytes hold it.
std::string printfC(const char* fmt, int precision, double v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, precision, v);
  return buf;
}

const double kValues[] = {0.0,     -0.0,     1.0,        -1.5,       0.5,      2.5,     0.125,
                          1e-5,    1.25e-5,  123456789.0, 1e15,       1e16,     1e21,    -2.675,
                          0.1 + 0.2, 3.14159265358979, 99.995,    1e-300,   5e-324,  1.7976931348623157e308,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(),
                          -std::numeric_limits<double>::quiet_NaN()};

// printf in the C locale is the reference: the same digits, exponent form
// and inf/nan spelling.
TEST(NumberText, FormatMatchesPrintfInTheCLocale) {
  // A null locale only queries. Under another locale the reference itself could print a comma, so
  // the test stops here.
  ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  for (double v : kValues) {
    for (int p : {0, 1, 2, 3, 6, 10, 17}) {
      EXPECT_EQ(formatFixed(v, p).toStdString(), printfC("%.*f", p, v)) << v << " %." << p << "f";
      EXPECT_EQ(formatGeneral(v, p).toStdString(), printfC("%.*g", p, v)) << v << " %." << p << "g";
    }
  }
  EXPECT_EQ(formatGeneral(1e-5, 6), "1e-05");
  EXPECT_EQ(formatInt(-9223372036854775807LL - 1), "-9223372036854775808");
  EXPECT_EQ(formatInt(42), "42");
}

// leadingReal/leadingInt against the C library itself, in the C locale.
TEST(NumberText, LeadingFollowsAtofAndAtoi) {
  const char* texts[] = {"",       "  ",        "abc",    "12abc",  "  -3.5e2x", "+7",
                         "-+1",    ".5",        "5.",     "1e",     "1e+",       "0x1A",
                         "0x",     "0x.8p1",    "inf",    "-Infinity", "nan",    "1e999",
                         "-1e999", "1e-400",    "\t\n 42", "- 1",   "0012",      "1,5",
                         "3.25 ",  "99999999999999999999"};
  for (const char* t : texts) {
    const double expectReal = std::atof(t);
    const double gotReal = leadingReal(QString::fromLatin1(t));
    // NaN equals nothing, itself included, so it needs its own check.
    if (std::isnan(expectReal)) {
      EXPECT_TRUE(std::isnan(gotReal)) << t;
    } else {
      EXPECT_EQ(gotReal, expectReal) << t;
    }
    // Base 10 stops "0x1A" at the x and gives 0, where atof reads 26; the twenty nines clamp to
    // the largest long long.
    EXPECT_EQ(leadingInt(QString::fromLatin1(t)), std::strtoll(t, nullptr, 10)) << t;
  }
  // A non-ASCII character ends the number.
  EXPECT_EQ(leadingReal(u"1.5\u00B02"), 1.5);
  EXPECT_EQ(leadingInt(u"\uFF11"), 0);  // full-width digit is no digit
}

TEST(NumberText, ParseWholeText) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"1.5", true, 1.5},      {" -2.25 ", true, -2.25}, {"+3", true, 3.0},  {"1e3", true, 1000.0},
      {"1.5x", false, 0},      {"", false, 0},           {"  ", false, 0},   {"1,5", false, 0},
      {"1e999", false, 0},     {"--1", false, 0},        {".", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects -99, so finding it afterwards shows that a failed parse did not write to v.
    double v = -99;
    EXPECT_EQ(parseReal(QString::fromLatin1(c.text), v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    } else {
      EXPECT_EQ(v, -99) << "value untouched on failure: " << c.text;
    }
  }
  struct IntCase {
    const char* text;
    bool ok;
    long long value;
  };
  // Both ends of the range are covered: 9223372036854775808 is one too many, yet fits with a minus
  // sign.
  const IntCase ints[] = {
      {"42", true, 42},      {" -7 ", true, -7},   {"+0", true, 0},   {"9223372036854775807", true, 9223372036854775807LL},
      {"9223372036854775808", false, 0},           {"-9223372036854775808", true, -9223372036854775807LL - 1},
      {"4.0", false, 0},     {"0x10", false, 0},   {"", false, 0},    {"12 3", false, 0},
  };
  for (const IntCase& c : ints) {
    long long v = -99;
    EXPECT_EQ(parseInt(QString::fromLatin1(c.text), v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// A comma-decimal process locale changes neither formatting nor parsing.
TEST(NumberText, CommaDecimalLocaleStillUsesPoint) {
  // Copied because a later setlocale call may overwrite the string it returned.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not generated (scripts/install-deps)";
  char probe[32];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5") << "the locale really is comma-decimal";

  EXPECT_EQ(formatFixed(1234.5678, 2), "1234.57");
  EXPECT_EQ(formatGeneral(0.000012345, 3), "1.23e-05");
  EXPECT_EQ(formatGeneral(2.5, 6), "2.5");
  double v = 0;
  EXPECT_TRUE(parseReal(u"3.75", v));
  EXPECT_EQ(v, 3.75);
  EXPECT_FALSE(parseReal(u"3,75", v));
  EXPECT_EQ(leadingReal(u"3.75;next"), 3.75);
  // The leading form stops at the comma and keeps 3, while parseReal above refuses the same text
  // as a whole.
  EXPECT_EQ(leadingReal(u"3,75"), 3.0);
  EXPECT_TRUE(parseReal(formatFixed(-0.125, 3), v));
  EXPECT_EQ(v, -0.125);

  // The checks above are EXPECTs, which carry on after a failure, so the locale is still restored
  // for later tests in this process.
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace mv
