/*
 * Checks the extraction settings: defaults, copying, the trip through a file, the stored text
 * forms, the handling of bad values and a locale with decimal commas. expectSame compares two sets
 * field by field and allChanged supplies one without any default value, so together they reveal a
 * field forgotten in a copy, in Init or in the ini methods. readWith feeds a single stored value
 * to ReadIni for the table-driven cases. Only the round-trip test writes to disk; the others keep
 * the ini in memory.
 */
#include "foundation/extract_region_param.h"

#include "platform/ini_file.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>

namespace {

const QString kSection = QStringLiteral("REGION");

// Every field, so that a missed copy or a missed key shows up by name.
void expectSame(const CExtractRegionParam& a, const CExtractRegionParam& b) {
// The field's text is added to the message, so a failure names the setting. EXPECT_EQ lets the run
// go on, so one pass reports all the fields that differ.
#define SAME(f) EXPECT_EQ(a.f, b.f) << #f
  SAME(EXTRACT_REGION_RESIZE_RATE);
  SAME(LOAD_MASK_IMAGE);
  SAME(EXTRACT_REGION_TYPE);
  SAME(ThresholdParams.CONICAL_ADJUSTMENT);
  SAME(ThresholdParams.SMOOTH_FILTER_TYPE);
  SAME(ThresholdParams.SMOOTH_FILTER_SIZE_1);
  SAME(ThresholdParams.SMOOTH_FILTER_SIZE_2);
  // Reals are compared exactly. That holds after a round trip because allChanged uses no more
  // decimals than the file keeps, so the text parses to the same double.
  SAME(ThresholdParams.SMOOTH_FILTER_SIGMA_1);
  SAME(ThresholdParams.SMOOTH_FILTER_SIGMA_2);
  SAME(ThresholdParams.THRESH_TYPE);
  SAME(ThresholdParams.THRESHOLD);
  SAME(ThresholdParams.ADAPTIVE_BLOCK_SIZE);
  SAME(ThresholdParams.ADAPTIVE_OFFSET);
  SAME(EdgeParams.CANNY_EDGE_THRESHOLD_1);
  SAME(EdgeParams.CANNY_EDGE_THRESHOLD_2);
  SAME(EdgeParams.CANNY_DILATE);
  SAME(EdgeParams.CANNY_IMAGE_TYPE);
  SAME(EdgeParams.OPENING);
  SAME(EdgeParams.EDGE_AREA_LIMIT);
  SAME(EdgeParams.EDGE_AREA_LIMIT_LV1);
  SAME(EdgeParams.EDGE_AREA_PER_PERIMETER_LIMIT);
  SAME(EdgeParams.EDGE_AREA_PER_PERIMETER_LIMIT_LV1);
  SAME(EdgeParams.MASK_AREA_LIMIT);
  SAME(EdgeParams.MASK_AREA_LIMIT_LV1);
  SAME(EdgeParams.MASK_AREA_PER_PERIMETER_LIMIT);
  SAME(EdgeParams.MASK_AREA_PER_PERIMETER_LIMIT_LV1);
  // Plain arrays would compare by address, hence the loop over the elements. The message shows the
  // letter i, not the index.
  for (int i = 0; i < 3; ++i) {
    SAME(EdgeParams.BACK_COLOR_LAB[i]);
    SAME(EdgeParams.BACK_TOLERANCE_LAB[i]);
    SAME(EdgeParams.BACK_STD_DEV_LIMIT_LAB[i]);
  }
  SAME(EdgeParams.BACK_COLOR_RECT_THICK);
  SAME(TrayParams.CANNY_THRESHOLD_BLUE_1);
  SAME(TrayParams.CANNY_THRESHOLD_BLUE_2);
  SAME(TrayParams.TRAY_SATURATION_MIN);
  SAME(TrayParams.TRAY_SATURATION_MAX);
  SAME(TrayParams.TRAY_HUE_BASE);
  SAME(TrayParams.TRAY_HUE_RANGE);
  SAME(TrayParams.TRAY_BLUE_RATE);
  SAME(TrayParams.TRAY_BLUE_BASE);
  SAME(TrayParams.TRAY_SIMPLE_MODE);
  SAME(WatershedParams.WATERSHED_MORPHOLOGY_ELEMENT);
  SAME(WatershedParams.WATERSHED_MORPHOLOGY_ERODE);
  SAME(WatershedParams.WATERSHED_MORPHOLOGY_THRESHOLD);
  SAME(WatershedParams.WATERSHED_TRAY_REGION_AVG_L);
  SAME(WatershedParams.WATERSHED_TRAY_REGION_TOLERANCE_L);
  SAME(WatershedParams.WATERSHED_TRAY_MAX_REGION_SDV_L);
  SAME(WatershedParams.WATERSHED_TRAY_MIN_REGION_AREA);
  SAME(WatershedParams.WATERSHED_BACKLIGHT_REGION_AVG_L);
  SAME(WatershedParams.WATERSHED_BACKLIGHT_REGION_TOLERANCE_L);
  SAME(WatershedParams.WATERSHED_BACKLIGHT_MAX_REGION_SDV_L);
  SAME(WatershedParams.WATERSHED_OBJECT_REGION_L);
  SAME(WatershedParams.WATERSHED_LABEL_RESIZE_RATE);
#undef SAME
}

// A set in which every field differs from its default.
CExtractRegionParam allChanged() {
  // A new field must be added here and in expectSame, otherwise these tests pass without covering
  // it. Each value must also pass the checks of ReadIni, or the round trip would return the
  // default.
  CExtractRegionParam p;
  p.EXTRACT_REGION_RESIZE_RATE = 50;
  // Has to be 1: another non-zero value would be written as "1" and come back different.
  p.LOAD_MASK_IMAGE = 1;
  p.EXTRACT_REGION_TYPE = 2;
  auto& t = p.ThresholdParams;
  t.CONICAL_ADJUSTMENT = 1;
  t.SMOOTH_FILTER_TYPE = 4;
  // This size, the next one and ADAPTIVE_BLOCK_SIZE are odd because ReadIni replaces even sizes by
  // their defaults.
  t.SMOOTH_FILTER_SIZE_1 = 7;
  t.SMOOTH_FILTER_SIZE_2 = 9;
  t.SMOOTH_FILTER_SIGMA_1 = 12.5;
  t.SMOOTH_FILTER_SIGMA_2 = 33.3;
  t.THRESH_TYPE = 5;
  t.THRESHOLD = 120;
  t.ADAPTIVE_BLOCK_SIZE = 21;
  // Negative on purpose: it would come back as 5.0 if the key were read like the other reals.
  t.ADAPTIVE_OFFSET = -2.5;
  auto& e = p.EdgeParams;
  e.CANNY_EDGE_THRESHOLD_1 = 11.1;
  e.CANNY_EDGE_THRESHOLD_2 = 66.6;
  e.CANNY_DILATE = 3;
  e.CANNY_IMAGE_TYPE = 0x1ff;
  e.OPENING = 4;
  e.EDGE_AREA_LIMIT = 301.5;
  e.EDGE_AREA_LIMIT_LV1 = 4000.0;
  e.EDGE_AREA_PER_PERIMETER_LIMIT = 0.7;
  e.EDGE_AREA_PER_PERIMETER_LIMIT_LV1 = 2.5;
  e.MASK_AREA_LIMIT = 200.0;
  e.MASK_AREA_LIMIT_LV1 = 6000.0;
  e.MASK_AREA_PER_PERIMETER_LIMIT = 0.3;
  e.MASK_AREA_PER_PERIMETER_LIMIT_LV1 = 1.5;
  e.BACK_COLOR_LAB[0] = 230, e.BACK_COLOR_LAB[1] = 120, e.BACK_COLOR_LAB[2] = 140;
  // 0 and 255 are the ends of the byte range and must both be accepted.
  e.BACK_TOLERANCE_LAB[0] = 10, e.BACK_TOLERANCE_LAB[1] = 0, e.BACK_TOLERANCE_LAB[2] = 255;
  // The 0.0 in the middle is the lowest value the triple accepts.
  e.BACK_STD_DEV_LIMIT_LAB[0] = 15.5, e.BACK_STD_DEV_LIMIT_LAB[1] = 0.0, e.BACK_STD_DEV_LIMIT_LAB[2] = 7.2;
  e.BACK_COLOR_RECT_THICK = 3;
  auto& y = p.TrayParams;
  y.CANNY_THRESHOLD_BLUE_1 = 25.0;
  y.CANNY_THRESHOLD_BLUE_2 = 90.0;
  y.TRAY_SATURATION_MIN = 30;
  y.TRAY_SATURATION_MAX = 200;
  y.TRAY_HUE_BASE = 120;
  y.TRAY_HUE_RANGE = 41;
  y.TRAY_BLUE_RATE = 10;
  // The default is 1, so 0 is the changed value here.
  y.TRAY_BLUE_BASE = 0;
  y.TRAY_SIMPLE_MODE = 1;
  auto& w = p.WatershedParams;
  w.WATERSHED_MORPHOLOGY_ELEMENT = 5;
  w.WATERSHED_MORPHOLOGY_ERODE = 2;
  w.WATERSHED_MORPHOLOGY_THRESHOLD = 15;
  w.WATERSHED_TRAY_REGION_AVG_L = 240;
  w.WATERSHED_TRAY_REGION_TOLERANCE_L = 20;
  w.WATERSHED_TRAY_MAX_REGION_SDV_L = 30;
  w.WATERSHED_TRAY_MIN_REGION_AREA = 1000;
  w.WATERSHED_BACKLIGHT_REGION_AVG_L = 200;
  w.WATERSHED_BACKLIGHT_REGION_TOLERANCE_L = 5;
  w.WATERSHED_BACKLIGHT_MAX_REGION_SDV_L = 6;
  w.WATERSHED_OBJECT_REGION_L = 100;
  w.WATERSHED_LABEL_RESIZE_RATE = 0.5;
  return p;
}

// Reads one stored value into an otherwise empty section.
CExtractRegionParam readWith(const QString& key, const QString& value) {
  // The path is never opened, since neither load nor save is called. With one key in the section,
  // the remaining fields of the result are defaults.
  mv::IniFile ini(QStringLiteral("/nonexistent/never-saved.ini"));
  ini.writeString(kSection, key, value);
  CExtractRegionParam p;
  p.ReadIni(ini, kSection);
  return p;
}

// Reaches the defaults in three ways: by construction, by Init on a changed set and by reading an
// ini without the section.
TEST(ExtractRegionParam, DefaultsFromInitAndFromAMissingSection) {
  CExtractRegionParam p;
  EXPECT_EQ(p.EXTRACT_REGION_RESIZE_RATE, 90);
  EXPECT_EQ(p.EXTRACT_REGION_TYPE, 4);
  // 284 is 0x11c, the value in the header.
  EXPECT_EQ(p.EdgeParams.CANNY_IMAGE_TYPE, 284);
  EXPECT_EQ(p.EdgeParams.BACK_COLOR_LAB[0], 240);
  EXPECT_EQ(p.WatershedParams.WATERSHED_LABEL_RESIZE_RATE, 0.25);

  // Starts from a changed set, so a field that Init forgets keeps its odd value and shows up in
  // the comparison. The read below uses the same trick.
  CExtractRegionParam changed = allChanged();
  changed.Init();
  expectSame(changed, p);

  mv::IniFile empty(QStringLiteral("/nonexistent/never-saved.ini"));
  CExtractRegionParam read = allChanged();
  read.ReadIni(empty, kSection);
  expectSame(read, p);
}

TEST(ExtractRegionParam, AssignmentAndCopyTakeEveryField) {
  const CExtractRegionParam src = allChanged();
  CExtractRegionParam dst;
  // dst already exists, so this runs operator=; the declaration further down runs the copy
  // constructor.
  dst = src;
  expectSame(dst, src);
  CExtractRegionParam copy(src);
  expectSame(copy, src);
  // Self-assignment goes through a reference because compilers may warn about a plain `dst = dst`.
  // The values must survive it.
  CExtractRegionParam& self = dst;
  dst = self;
  expectSame(dst, src);
}

TEST(ExtractRegionParam, WriteThenReadThroughAFileGivesTheSameValues) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("Miravel.ini"));
  {
    // The inner block ends the life of the writing object, so the values read later can come only
    // from the file.
    mv::IniFile ini(path);
    // The temporary directory is new, so this also shows that load succeeds when the file does not
    // exist yet.
    ASSERT_TRUE(ini.load());
    allChanged().WriteIni(ini, kSection);
    ASSERT_TRUE(ini.save()) << ini.errorText().toStdString();
  }
  mv::IniFile ini(path);
  ASSERT_TRUE(ini.load());
  // Catches a key that was added or dropped. A key spelled differently in the two ini methods is
  // caught below instead, as its field would come back with the default.
  EXPECT_EQ(ini.keys(kSection).size(), 51);
  CExtractRegionParam back;
  back.ReadIni(ini, kSection);
  // Reals are stored with one or two decimals: the set above uses no more.
  expectSame(back, allChanged());
}

TEST(ExtractRegionParam, WrittenTextFormats) {
  mv::IniFile ini(QStringLiteral("/nonexistent/never-saved.ini"));
  CExtractRegionParam p;
  p.LOAD_MASK_IMAGE = 7;  // any non-zero flag is written as 1
  p.WriteIni(ini, kSection);
  const QStringList keys = ini.keys(kSection);
  // Stops the test on a wrong count, because the indexed accesses that follow need a list of that
  // length.
  ASSERT_EQ(keys.size(), 51);
  EXPECT_EQ(keys.first(), "EXTRACT_REGION_RESIZE_RATE");
  // Index 13 follows the 3 top-level keys and the 10 threshold keys, so this pins the order of the
  // groups.
  EXPECT_EQ(keys.at(13), "CANNY_EDGE_THRESHOLD_1");
  EXPECT_EQ(keys.last(), "WATERSHED_LABEL_RESIZE_RATE");

  // One sample for each text form: whole number, flag, real with one or two decimals, hex, byte
  // triple and real triple.
  const struct {
    const char* key;
    const char* text;
  } cases[] = {
      {"EXTRACT_REGION_RESIZE_RATE", "90"},
      {"LOAD_MASK_IMAGE", "1"},
      {"SMOOTH_FILTER_SIGMA_2", "100.0"},
      {"ADAPTIVE_OFFSET", "5.0"},
      {"CANNY_IMAGE_TYPE", "0x11c"},
      {"EDGE_AREA_PER_PERIMETER_LIMIT", "0.5"},
      {"BACK_COLOR_LAB", "240, 128, 128"},
      {"BACK_TOLERANCE_LAB", "40, 20, 20"},
      {"BACK_STD_DEV_LIMIT_LAB", "20.0, 10.0, 10.0"},
      {"WATERSHED_TRAY_MIN_REGION_AREA", "800000"},
      {"WATERSHED_LABEL_RESIZE_RATE", "0.25"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.readString(kSection, QLatin1String(c.key)).toStdString(), c.text) << c.key;
  }

  // Writes a second time into the same ini, which also shows that existing keys are overwritten.
  // Zero has its own hex form, and 12.34 loses its second decimal.
  p.EdgeParams.CANNY_IMAGE_TYPE = 0;
  p.EdgeParams.CANNY_EDGE_THRESHOLD_1 = 12.34;
  p.WriteIni(ini, kSection);
  EXPECT_EQ(ini.readString(kSection, QStringLiteral("CANNY_IMAGE_TYPE")), "000");
  EXPECT_EQ(ini.readString(kSection, QStringLiteral("CANNY_EDGE_THRESHOLD_1")), "12.3");
}

TEST(ExtractRegionParam, StoredValuesAreCheckedAndFallBackToTheirDefaults) {
  using Get = std::function<double(const CExtractRegionParam&)>;
  // Every getter returns double, so integer and real settings share one table. The ints used here
  // are exact as doubles, which makes the plain comparison valid.
  const struct {
    const char* key;
    const char* stored;
    double expected;
    Get get;
  } cases[] = {
      {"EXTRACT_REGION_TYPE", "7", 4, [](auto& p) { return p.EXTRACT_REGION_TYPE; }},
      {"EXTRACT_REGION_TYPE", "-1", 4, [](auto& p) { return p.EXTRACT_REGION_TYPE; }},
      {"EXTRACT_REGION_TYPE", "0", 0, [](auto& p) { return p.EXTRACT_REGION_TYPE; }},
      {"EXTRACT_REGION_RESIZE_RATE", "0", 90, [](auto& p) { return p.EXTRACT_REGION_RESIZE_RATE; }},
      {"EXTRACT_REGION_RESIZE_RATE", "100", 100, [](auto& p) { return p.EXTRACT_REGION_RESIZE_RATE; }},
      // Sizes the work image of every tray: larger values are held at the screens' maximum.
      {"EXTRACT_REGION_RESIZE_RATE", "101", 100, [](auto& p) { return p.EXTRACT_REGION_RESIZE_RATE; }},
      {"EXTRACT_REGION_RESIZE_RATE", "900", 100, [](auto& p) { return p.EXTRACT_REGION_RESIZE_RATE; }},
      {"SMOOTH_FILTER_SIZE_1", "14", 15, [](auto& p) { return p.ThresholdParams.SMOOTH_FILTER_SIZE_1; }},
      {"SMOOTH_FILTER_SIZE_2", "3", 3, [](auto& p) { return p.ThresholdParams.SMOOTH_FILTER_SIZE_2; }},
      {"ADAPTIVE_BLOCK_SIZE", "-3", 11, [](auto& p) { return p.ThresholdParams.ADAPTIVE_BLOCK_SIZE; }},
      {"THRESHOLD", "300", 80, [](auto& p) { return p.ThresholdParams.THRESHOLD; }},
      {"THRESHOLD", "255", 255, [](auto& p) { return p.ThresholdParams.THRESHOLD; }},
      {"TRAY_HUE_BASE", "256", 180, [](auto& p) { return p.TrayParams.TRAY_HUE_BASE; }},
      {"TRAY_SATURATION_MAX", "-1", 255, [](auto& p) { return p.TrayParams.TRAY_SATURATION_MAX; }},
      {"OPENING", "-2", 8, [](auto& p) { return p.EdgeParams.OPENING; }},
      {"CANNY_IMAGE_TYPE", "0x1ff", 511, [](auto& p) { return p.EdgeParams.CANNY_IMAGE_TYPE; }},
      {"WATERSHED_OBJECT_REGION_L", "-5", 120, [](auto& p) { return p.WatershedParams.WATERSHED_OBJECT_REGION_L; }},
      // Flags take any value.
      {"TRAY_BLUE_RATE", "-4", -4, [](auto& p) { return p.TrayParams.TRAY_BLUE_RATE; }},
      {"LOAD_MASK_IMAGE", "2", 2, [](auto& p) { return p.LOAD_MASK_IMAGE; }},
      // Reals: negative, empty or unreadable gives the default; a leading number is read.
      {"SMOOTH_FILTER_SIGMA_1", "-2.0", 50.0, [](auto& p) { return p.ThresholdParams.SMOOTH_FILTER_SIGMA_1; }},
      {"SMOOTH_FILTER_SIGMA_1", "", 50.0, [](auto& p) { return p.ThresholdParams.SMOOTH_FILTER_SIGMA_1; }},
      {"SMOOTH_FILTER_SIGMA_1", "abc", 50.0, [](auto& p) { return p.ThresholdParams.SMOOTH_FILTER_SIGMA_1; }},
      {"SMOOTH_FILTER_SIGMA_1", " 12.5xyz", 12.5, [](auto& p) { return p.ThresholdParams.SMOOTH_FILTER_SIGMA_1; }},
      {"EDGE_AREA_LIMIT_LV1", "0", 0.0, [](auto& p) { return p.EdgeParams.EDGE_AREA_LIMIT_LV1; }},
      {"WATERSHED_LABEL_RESIZE_RATE", "0.125", 0.125,
       [](auto& p) { return p.WatershedParams.WATERSHED_LABEL_RESIZE_RATE; }},
      // The adaptive offset keeps negative values; empty or unreadable text is
      // its default rather than -1.0.
      {"ADAPTIVE_OFFSET", "-2.0", -2.0, [](auto& p) { return p.ThresholdParams.ADAPTIVE_OFFSET; }},
      {"ADAPTIVE_OFFSET", "", 5.0, [](auto& p) { return p.ThresholdParams.ADAPTIVE_OFFSET; }},
      {"ADAPTIVE_OFFSET", "x", 5.0, [](auto& p) { return p.ThresholdParams.ADAPTIVE_OFFSET; }},
  };
  for (const auto& c : cases) {
    // Each case reads into a new set, so no case can affect the next. The temporary set lives
    // until the getter has returned its number.
    EXPECT_EQ(c.get(readWith(QLatin1String(c.key), QLatin1String(c.stored))), c.expected)
        << c.key << " = '" << c.stored << "'";
  }
}

TEST(ExtractRegionParam, ColourTriplesNeedThreeValidValues) {
  // Each refused row has one fault, and the expected result is the whole default triple, which
  // proves that no valid part of the text is kept.
  const struct {
    const char* key;
    const char* stored;
    int expected[3];
  } bytes[] = {
      {"BACK_COLOR_LAB", "300, 0, 0", {240, 128, 128}},
      {"BACK_COLOR_LAB", "10, 20", {240, 128, 128}},
      {"BACK_COLOR_LAB", "10, -1, 20", {240, 128, 128}},
      {"BACK_COLOR_LAB", "10 , 20, 30", {240, 128, 128}},  // the comma must follow the number
      {"BACK_COLOR_LAB", "10,20,  30", {10, 20, 30}},
      {"BACK_TOLERANCE_LAB", "0, 255, 7", {0, 255, 7}},
  };
  for (const auto& c : bytes) {
    const CExtractRegionParam p = readWith(QLatin1String(c.key), QLatin1String(c.stored));
    // QByteArray compares the characters, whereas two const char pointers would compare by
    // address. v points into p, which stays alive for the checks below.
    const unsigned char* v = QByteArray(c.key) == "BACK_COLOR_LAB" ? p.EdgeParams.BACK_COLOR_LAB
                                                                   : p.EdgeParams.BACK_TOLERANCE_LAB;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i], c.expected[i]) << c.key << " = '" << c.stored << "' #" << i;
  }

  // Unlike the byte triple, four values are refused, while quotes and a blank before a comma are
  // accepted, because the text is split into fields before the numbers are read.
  const struct {
    const char* stored;
    double expected[3];
  } reals[] = {
      {"5.0, 6.0", {20.0, 10.0, 10.0}},
      {"5.0, -1.0, 6.0", {20.0, 10.0, 10.0}},
      {"5.0, 6.0, 7.0, 8.0", {20.0, 10.0, 10.0}},
      {"5.0, x, 7.0", {20.0, 10.0, 10.0}},
      {"5.5,6, 0", {5.5, 6.0, 0.0}},
      {"\"5.5\", 6.0 , 7", {5.5, 6.0, 7.0}},
  };
  for (const auto& c : reals) {
    const CExtractRegionParam p = readWith(QStringLiteral("BACK_STD_DEV_LIMIT_LAB"), QLatin1String(c.stored));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.EdgeParams.BACK_STD_DEV_LIMIT_LAB[i], c.expected[i]) << c.stored;
  }
}

TEST(ExtractRegionParam, CommaDecimalLocaleStillWritesAndReadsPoints) {
  // Copied into a string because a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string old = std::setlocale(LC_ALL, nullptr);
  // A null result means the locale is not installed. The old one is then still active, so the skip
  // has nothing to restore.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  mv::IniFile ini(QStringLiteral("/nonexistent/never-saved.ini"));
  allChanged().WriteIni(ini, kSection);
  const QString sigma = ini.readString(kSection, QStringLiteral("SMOOTH_FILTER_SIGMA_1"));
  const QString devs = ini.readString(kSection, QStringLiteral("BACK_STD_DEV_LIMIT_LAB"));
  CExtractRegionParam back;
  back.ReadIni(ini, kSection);
  // Restored before the first expectation and after the last read, so the results come from the
  // German locale but later tests don't run in it.
  std::setlocale(LC_ALL, old.c_str());
  EXPECT_EQ(sigma, "12.5");
  // With decimal commas the text would be "15,5, 0,0, 7,2", which splits into six fields and would
  // be read as the default triple.
  EXPECT_EQ(devs, "15.5, 0.0, 7.2");
  expectSame(back, allChanged());
}

}  // namespace
