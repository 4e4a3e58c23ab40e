/*
 * Pins down the layout, defaults, label texts, ini rules and copying of CLearnParam. The ini tests
 * write a small temporary file, read it into a fresh parameter set and compare single fields, so
 * settings not named in the file stay at their defaults. The expected numbers are written out by
 * hand rather than taken from the key table, so a changed default, bound or key order shows up
 * here and has to be changed in both places.
 */
#include "foundation/learn_param.h"

#include "foundation/settings_test_support.h"

#include <gtest/gtest.h>

using settings_test::CommaLocale;
using settings_test::TempIni;

namespace {

const QString kSection = QStringLiteral("LEARNING");

TEST(LearnParam, FeatureLayoutFollowsRegionCount) {
  struct Case {
    int n;
    int length;
  };
  // The lengths follow 66 + 15n: 96 for 2, 111 for 3 and 126 for 4.
  for (const Case c : {Case{2, 96}, Case{3, 111}, Case{4, 126}}) {
    CLearnParam p;
    p.REGION_COUNT = c.n;
    p.UpdateFeatureLayout();
    EXPECT_EQ(p.GetFeatureLength(), c.length) << "n=" << c.n;
    // Stops the test here if the size is wrong, because the checks below index up to the closing
    // record at 14.
    ASSERT_EQ(p.m_featureKinds.size(), 15u);
    // Fixed kinds up to 8, then the per-sub-region groups.
    const int n = c.n;
    // From the tenth entry on the starts depend on n. With n = 3 the last four are 75, 81, 99 and
    // 102, after AVE_SDV_REGION at 57.
    const int first[14] = {0, 2, 5, 8, 15, 22, 32, 42, 51, 57, 57 + 6 * n, 63 + 6 * n, 63 + 12 * n, 66 + 12 * n};
    for (int k = 0; k < 14; ++k) {
      const FeatureKindInfo& info = p.m_featureKinds[static_cast<size_t>(k)];
      EXPECT_EQ(info.first, first[k]) << "kind " << k << " n=" << n;
      // Each kind must end where the next begins, and the last one at the vector's length, so
      // neither a gap nor an overlap can pass.
      EXPECT_EQ(info.end, k < 13 ? first[k + 1] : c.length) << "kind " << k << " n=" << n;
      EXPECT_EQ(info.dims, info.end - info.first);
    }
    EXPECT_EQ(p.m_featureKinds[14].id, 14);
    EXPECT_EQ(p.m_featureKinds[14].dims, c.length);
  }
}

TEST(LearnParam, DefaultsGiveNinetyOneActiveDimensionsAndTheirName) {
  CLearnParam p;
  EXPECT_EQ(p.GetFeatureLength(), 111);
  EXPECT_EQ(p.GetActiveFeatureCount(), 91);
  std::vector<int> mask;
  p.GetFeatureMask(mask);
  ASSERT_EQ(mask.size(), 111u);
  // The two co-occurrence kinds [22, 42) are off, everything else on.
  for (int d = 0; d < 111; ++d) EXPECT_EQ(mask[static_cast<size_t>(d)], (d >= 22 && d < 42) ? 0 : 1) << d;
  // The zeros in the switch part are the two co-occurrence kinds, which take 20 of the 111 values
  // and leave the 091 at the end.
  EXPECT_EQ(p.GetParamName(), u"Lab(AS)-C3-M-M-M-11111001111111-091");
  EXPECT_EQ(p.m_featureKinds[3].name, u"輪郭Huﾓｰﾒﾝﾄ");
  EXPECT_EQ(p.m_featureKinds[3].code, u"CONTOUR_HU");
}

TEST(LearnParam, Texts) {
  CLearnParam p;
  p.LEARNING_RECOGNIZE_MODE = 3;
  p.LEARNING_RECOGNIZE_MODE_SUB_1 = 4;  // not part of the name
  p.LEARNING_RECOGNIZE_MODE_AUTO_GROUP = 2;
  // 9 is no known learner kind and shows as a single blank, so the text ends in "- ".
  p.LEARNING_RECOGNIZE_MODE_USER_GROUP = 9;
  EXPECT_EQ(p.GetRecognizeModeText(), u"N-RC- ");
  p.COLOR_TYPE = 0;
  p.COLOR_STATISTIC_TYPE = 1;
  EXPECT_EQ(p.GetColorTypeText(), u"HSV(MQ)");
  p.COLOR_TYPE = 5;
  p.COLOR_STATISTIC_TYPE = -1;
  // Three blanks stand for the unknown colour space and four for the unknown statistic.
  EXPECT_EQ(p.GetColorTypeText(), u"       ");
  p.REGION_TYPE = 2;
  // No new layout is needed here, because the text reads REGION_COUNT directly and does not touch
  // the table.
  p.REGION_COUNT = 4;
  EXPECT_EQ(p.GetRegionTypeText(), u"E4");
  p.REGION_TYPE = 3;
  EXPECT_EQ(p.GetRegionTypeText(), u" 4");
}

TEST(LearnParam, ReadingRules) {
  struct Case {
    const char* key;
    const char* text;
    int expected;
  };
  // Rows come in pairs around a bound where it matters: REGION_COUNT 1 is replaced by 3, while 2
  // is accepted. FEATURE_IGNORE_DIM_1 shows that the replacement, 0, is not the default, 15.
  // Hexadecimal text is read as well, and COLOR_TYPE has no bound, so -7 stays.
  const Case cases[] = {
      {"REGION_COUNT", "1", 3},
      {"REGION_COUNT", "0", 3},
      {"REGION_COUNT", "2", 2},
      {"REGION_COUNT", "100000", CLearnParam::kMaxRegionCount},
      {"EXTRACT_FEATURE_RESIZE_RATE", "0", 50},
      {"CO_OC_MATRIX_DIST_1", "0", 1},
      {"CO_OC_MATRIX_DIST_2", "-1", 10},
      {"COLOR_STATISTIC_TYPE", "-1", 0},
      {"FEATURE_IGNORE_DIM_1", "-3", 0},
      {"FEATURE_IGNORE_DIM_1", "0", 0},
      {"FEATURE_IGNORE_DIM_2", "4", 4},
      {"MAX_NEAREST_NEIGHBOR_DATA_COUNT", "0", 5},
      {"ACTIVE_VARS", "-1", 3},
      {"MAX_LEARNING_DATA_COUNT", "-1", 1000},
      {"RESULT_ERROR_RATE", "-1", 5},
      {"LEARNING_DATA_TYPE", "-1", 23},
      {"LEARNING_DATA_TYPE", "0x1f", 31},
      {"GROUP_LEARNING_RANK", "0", 5},
      {"COLOR_TYPE", "-7", -7},
  };
  for (const Case& c : cases) {
    TempIni file(QStringLiteral("[LEARNING]\n%1=%2\n").arg(QLatin1String(c.key), QLatin1String(c.text)));
    CLearnParam p;
    p.ReadIni(file.ini(), kSection);
    // A row with a new key also needs a branch below, otherwise this 0 is what gets compared.
    int got = 0;
    const QString key = QLatin1String(c.key);
    if (key == u"REGION_COUNT") got = p.REGION_COUNT;
    else if (key == u"EXTRACT_FEATURE_RESIZE_RATE") got = p.EXTRACT_FEATURE_RESIZE_RATE;
    else if (key == u"CO_OC_MATRIX_DIST_1") got = p.CO_OC_MATRIX_DIST_1;
    else if (key == u"CO_OC_MATRIX_DIST_2") got = p.CO_OC_MATRIX_DIST_2;
    else if (key == u"COLOR_STATISTIC_TYPE") got = p.COLOR_STATISTIC_TYPE;
    else if (key == u"FEATURE_IGNORE_DIM_1") got = p.FEATURE_IGNORE_DIM_1;
    else if (key == u"FEATURE_IGNORE_DIM_2") got = p.FEATURE_IGNORE_DIM_2;
    else if (key == u"MAX_NEAREST_NEIGHBOR_DATA_COUNT") got = p.MAX_NEAREST_NEIGHBOR_DATA_COUNT;
    else if (key == u"ACTIVE_VARS") got = p.ACTIVE_VARS;
    else if (key == u"MAX_LEARNING_DATA_COUNT") got = p.MAX_LEARNING_DATA_COUNT;
    else if (key == u"RESULT_ERROR_RATE") got = p.RESULT_ERROR_RATE;
    else if (key == u"LEARNING_DATA_TYPE") got = p.LEARNING_DATA_TYPE;
    else if (key == u"GROUP_LEARNING_RANK") got = p.GROUP_LEARNING_RANK;
    else if (key == u"COLOR_TYPE") got = p.COLOR_TYPE;
    EXPECT_EQ(got, c.expected) << c.key << "=" << c.text;
    // The layout always follows the REGION_COUNT that was read.
    EXPECT_EQ(p.GetFeatureLength(), 66 + 15 * p.REGION_COUNT);
  }
}

TEST(LearnParam, RealsUnderACommaLocale) {
  // Under a German locale the decimal sign is a comma, so formatting or parsing that followed the
  // locale would break the reals in the file. The test is skipped where that locale is not
  // installed.
  CommaLocale locale;
  if (!locale.ok()) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  TempIni file;
  CLearnParam written;
  written.WriteIni(file.ini(), kSection);
  EXPECT_EQ(file.ini().readString(kSection, QStringLiteral("INIT_EXCLUDE_SCORE")), u"100.0");
  EXPECT_EQ(file.ini().readString(kSection, QStringLiteral("HIGH_RELIABILITY_RATE")), u"1.5");
  CLearnParam back;
  back.ReadIni(file.ini(), kSection);
  // Full equality can be expected because the default switches are already 0 or 1, so writing them
  // as such changes nothing.
  EXPECT_EQ(back, written);

  // An empty or unreadable score takes its default rather than switching its
  // test off; a negative one written on purpose stays.
  struct Case {
    const char* key;
    const char* text;
    double expected;
  };
  const Case cases[] = {
      {"INIT_EXCLUDE_SCORE", "", 100.0},     {"INIT_EXCLUDE_SCORE", "abc", 100.0},
      {"INIT_EXCLUDE_SCORE", "-5", -5.0},    {"HIGH_RELIABILITY_SCORE", "", 20.0},
      {"HIGH_RELIABILITY_RATE", "x", 1.5},   {"HIGH_RELIABILITY_DIST", "", 0.5},
      {"HIGH_RELIABILITY_DIST", "0.25", 0.25},
  };
  for (const Case& c : cases) {
    TempIni one(QStringLiteral("[LEARNING]\n%1=%2\n").arg(QLatin1String(c.key), QLatin1String(c.text)));
    CLearnParam p;
    p.ReadIni(one.ini(), kSection);
    const QString key = QLatin1String(c.key);
    // The last branch takes every key not named before it, so a row for another real setting needs
    // a condition of its own.
    const double got = key == u"INIT_EXCLUDE_SCORE"       ? p.INIT_EXCLUDE_SCORE
                       : key == u"HIGH_RELIABILITY_SCORE" ? p.HIGH_RELIABILITY_SCORE
                       : key == u"HIGH_RELIABILITY_RATE"  ? p.HIGH_RELIABILITY_RATE
                                                          : p.HIGH_RELIABILITY_DIST;
    EXPECT_DOUBLE_EQ(got, c.expected) << c.key << "=" << c.text;
  }
}

TEST(LearnParam, WritesKeysInOrderWithSwitchesAsZeroOrOne) {
  TempIni file;
  CLearnParam p;
  p.IS_REALTIME_LEARNING = 5;
  // EXTRACT_ALL_FEATURE is a plain int in the key table, not a switch, so its 5 is written
  // unchanged, whereas IS_REALTIME_LEARNING = 5 and the AREA switch's 7 both become 1.
  p.EXTRACT_ALL_FEATURE = 5;
  p.m_featureKinds[FEATURE_KIND_AREA].enabled = 7;
  p.WriteIni(file.ini(), kSection);
  const QStringList keys = file.ini().keys(kSection);
  // Ten settings stand before the switches, then one key for each of the 14 kinds, then 28 more
  // settings. A new entry in the key table changes this sum and, if placed before the switches,
  // the positions below.
  ASSERT_EQ(keys.size(), 10 + 14 + 28);
  EXPECT_EQ(keys[9], u"SECOND_RECOG_RANK");
  EXPECT_EQ(keys[10], u"AREA");
  EXPECT_EQ(keys[23], u"MODE_REGION");
  EXPECT_EQ(keys[24], u"EXTRACT_ALL_FEATURE");
  EXPECT_EQ(keys.last(), u"RANDOM_SAMPLING");
  EXPECT_EQ(file.ini().readString(kSection, QStringLiteral("IS_REALTIME_LEARNING")), u"1");
  EXPECT_EQ(file.ini().readString(kSection, QStringLiteral("EXTRACT_ALL_FEATURE")), u"5");
  EXPECT_EQ(file.ini().readString(kSection, QStringLiteral("AREA")), u"1");
  EXPECT_EQ(file.ini().readString(kSection, QStringLiteral("CO_OC_MATRIX_1")), u"0");
}

TEST(LearnParam, CopyAndComparison) {
  CLearnParam a;
  a.REGION_COUNT = 4;
  a.m_featureKinds[FEATURE_KIND_TEXTON].enabled = 0;
  a.UpdateFeatureLayout();
  a.HIGH_RELIABILITY_DIST = 0.75;
  CLearnParam b;
  EXPECT_NE(a, b);
  // b already exists, so this runs the hand-written assignment operator, not the defaulted copy
  // constructor.
  b = a;
  EXPECT_EQ(a, b);
  // A display name alone is enough to make two sets unequal, since whole table records are
  // compared.
  b.m_featureKinds[FEATURE_KIND_MODE_REGION].name = QStringLiteral("x");
  EXPECT_NE(a, b);
  b.Init();
  EXPECT_EQ(b, CLearnParam());
  // With the table gone, length and active count must fall to 0 instead of reading a closing
  // record that is no longer there.
  b.FreeFeatureKinds();
  EXPECT_TRUE(b.m_featureKinds.empty());
  EXPECT_EQ(b.GetFeatureLength(), 0);
  EXPECT_EQ(b.GetActiveFeatureCount(), 0);
}

}  // namespace
