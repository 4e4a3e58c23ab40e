/*
 * Checks how the region split parameters are read from ini text, written back and copied. The
 * reading test runs a table of key, text and expected value through a one-key ini file and looks
 * the field up by name with fieldOf. The writing test works under a locale with a decimal comma
 * and compares key order, number formats and the values read back. The last test covers
 * assignment, self-assignment and Init.
 */
#include "foundation/split_region_param.h"

#include "foundation/settings_test_support.h"

#include <gtest/gtest.h>

using settings_test::CommaLocale;
using settings_test::TempIni;

namespace {

// One line of the reading table; int fields are compared as doubles too.
struct ReadCase {
  const char* key;
  const char* text;
  double expected;
};

// Maps a key to its field. A key used in the table needs a line here, otherwise the case is
// reported as a failure and compared with 0.
double fieldOf(const CSplitRegionParam& p, const QString& key) {
  if (key == u"MIN_SCORE") return p.MIN_SCORE;
  if (key == u"MIN_COS_VERTEX") return p.MIN_COS_VERTEX;
  if (key == u"MAX_COS_LINE") return p.MAX_COS_LINE;
  if (key == u"MIN_REGION_RATE") return p.MIN_REGION_RATE;
  if (key == u"FACTOR_COS") return p.FACTOR_COS;
  if (key == u"FACTOR_DEPTH") return p.FACTOR_DEPTH;
  if (key == u"RECOG_SPLIT_SCORE") return p.RECOG_SPLIT_SCORE;
  if (key == u"THIN_CONTOUR_LENGTH") return p.THIN_CONTOUR_LENGTH;
  if (key == u"MIN_AREA") return p.MIN_AREA;
  if (key == u"FIND_CONTOUR_TYPE") return p.FIND_CONTOUR_TYPE;
  if (key == u"MAX_REGION_COUNT") return p.MAX_REGION_COUNT;
  ADD_FAILURE() << "no field for " << key.toStdString();
  return 0;
}

TEST(SplitRegionParam, ReadingRulesPerKey) {
  // The cases sit on both sides of the limits: "-20" is kept, while "-20.01" falls back to -10.0.
  // An unreadable cosine counts as -2.0, which is below -1, and so ends at the default. "nan"
  // gives 10.0 whether it parses or not, since NaN fails every range comparison and the marker
  // -1.0 is below 0.
  const ReadCase cases[] = {
      // MIN_SCORE: an empty or unreadable value lies inside the range as -1.0
      {"MIN_SCORE", "", -1.0},
      {"MIN_SCORE", "abc", -1.0},
      {"MIN_SCORE", "25", -10.0},
      {"MIN_SCORE", "-20", -20.0},
      {"MIN_SCORE", "-20.01", -10.0},
      {"MIN_SCORE", "3.5xyz", 3.5},
      // cosines: range -1..1, an unreadable value falls back too
      {"MIN_COS_VERTEX", "1.5", -0.86},
      {"MIN_COS_VERTEX", "abc", -0.86},
      {"MIN_COS_VERTEX", "-1", -1.0},
      {"MAX_COS_LINE", "", -0.5},
      {"MAX_COS_LINE", "0.25", 0.25},
      // rates and weights: 0..1
      {"MIN_REGION_RATE", "1", 1.0},
      {"FACTOR_COS", "1.01", 1.0},
      {"FACTOR_COS", "0", 0.0},
      {"FACTOR_DEPTH", "", 0.0},
      {"FACTOR_DEPTH", "x", 0.0},
      {"FACTOR_DEPTH", "0.75", 0.75},
      // lengths: not negative
      {"THIN_CONTOUR_LENGTH", "-1", 10.0},
      {"THIN_CONTOUR_LENGTH", "nan", 10.0},
      {"THIN_CONTOUR_LENGTH", "  12.5", 12.5},
      {"MIN_AREA", "0", 0.0},
      // a bad re-split score takes the default instead of re-splitting everything
      {"RECOG_SPLIT_SCORE", "0", 20.0},
      {"RECOG_SPLIT_SCORE", "-3", 20.0},
      {"RECOG_SPLIT_SCORE", "", 20.0},
      {"RECOG_SPLIT_SCORE", "abc", 20.0},
      {"RECOG_SPLIT_SCORE", "7.5", 7.5},
      // ints are taken as the profile reader gives them
      {"FIND_CONTOUR_TYPE", "7abc", 7.0},
      {"FIND_CONTOUR_TYPE", "abc", 0.0},
      {"MAX_REGION_COUNT", "-4", -4.0},
  };
  for (const ReadCase& c : cases) {
    // A new file and a new parameter set for each case, so no value of an earlier case can pass
    // for a result.
    TempIni file(QStringLiteral("[R]\n%1=%2\n").arg(QLatin1String(c.key), QLatin1String(c.text)));
    CSplitRegionParam p;
    p.ReadIni(file.ini(), QStringLiteral("R"));
    EXPECT_DOUBLE_EQ(fieldOf(p, QLatin1String(c.key)), c.expected) << c.key << "=" << c.text;
  }
}

TEST(SplitRegionParam, WritesEveryKeyInItsFormatUnderACommaLocale) {
  CommaLocale locale;
  // Without the locale the test could not show that numbers keep their decimal point, so it is
  // skipped, not passed.
  if (!locale.ok()) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  TempIni file;
  CSplitRegionParam p;
  p.MIN_SCORE = -12.346;
  // 7.25 is exact in binary and lies halfway between two one-decimal values; the text expected
  // below is "7.2", the even neighbour.
  p.RECOG_SPLIT_SCORE = 7.25;
  p.WriteIni(file.ini(), QStringLiteral("REGION"));

  const QStringList keys = file.ini().keys(QStringLiteral("REGION"));
  const QStringList expectedKeys = {
      "FIND_CONTOUR_TYPE", "MIN_CONTOUR_COUNT", "MIN_CONTOUR_AREA", "MIN_HOLE_AREA", "THIN_CONTOUR_LENGTH",
      "POLY_PERCENT", "VECTOR_ANGLE", "MAX_ERROR_VERTEX_COUNT", "MIN_COS_VERTEX", "MIN_AREA", "MIN_HEIGHT",
      "MAX_COS_LINE", "MIN_REGION_RATE", "MIN_LENGTH", "FACTOR_LENGTH", "FACTOR_DEPTH", "FACTOR_COS",
      "FACTOR_REGION_RATE", "MIN_SCORE", "MAX_REGION_COUNT", "SPLIT_REGION_MODE", "RECOG_SPLIT_SCORE"};
  EXPECT_EQ(keys, expectedKeys);

  auto value = [&](const char* key) { return file.ini().readString(QStringLiteral("REGION"), QLatin1String(key)); };
  EXPECT_EQ(value("FIND_CONTOUR_TYPE"), u"2");
  EXPECT_EQ(value("MIN_CONTOUR_AREA"), u"5000");
  EXPECT_EQ(value("THIN_CONTOUR_LENGTH"), u"10.0");
  EXPECT_EQ(value("MIN_COS_VERTEX"), u"-0.86");
  EXPECT_EQ(value("MIN_AREA"), u"0.0");
  EXPECT_EQ(value("MAX_COS_LINE"), u"-0.50");
  EXPECT_EQ(value("FACTOR_DEPTH"), u"0.00");
  EXPECT_EQ(value("MIN_SCORE"), u"-12.35");
  EXPECT_EQ(value("RECOG_SPLIT_SCORE"), u"7.2");

  // Reading back gives the rounded value: -12.346 was written with two decimals and returns as
  // -12.35.
  CSplitRegionParam back;
  back.ReadIni(file.ini(), QStringLiteral("REGION"));
  EXPECT_DOUBLE_EQ(back.MIN_SCORE, -12.35);
  EXPECT_DOUBLE_EQ(back.FACTOR_DEPTH, 0.0);
  EXPECT_DOUBLE_EQ(back.MIN_COS_VERTEX, -0.86);
  EXPECT_EQ(back.MIN_CONTOUR_AREA, 5000);
}

TEST(SplitRegionParam, AssignmentCopiesEveryField) {
  CSplitRegionParam a;
  a.FIND_CONTOUR_TYPE = 0;
  a.MIN_SCORE = 4.0;
  a.RECOG_SPLIT_SCORE = 1.5;
  // 17 is 16 + 1, so both mode bits are set.
  a.SPLIT_REGION_MODE = 17;
  CSplitRegionParam b;
  b = a;
  EXPECT_EQ(b, a);
  // Assigns the object to itself through a reference, which must leave every field as it was.
  CSplitRegionParam& alias = b;
  b = alias;
  EXPECT_EQ(b, a);
  b.Init();
  EXPECT_EQ(b, CSplitRegionParam());
}

}  // namespace
