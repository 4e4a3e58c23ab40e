/*
 * Checks a camera parameter set at its boundaries: the default values, the ini text it reads and
 * writes, and the camera features it applies and reads back. The ini tests build or save one
 * section through IniFixture and compare fields or whole lines. The camera tests run SetProperties
 * and GetProperties against FakeNodeMap, which keeps its features in maps and logs the accesses in
 * order. Comparing that log with a list therefore pins the sequence of calls as well as their
 * values, and a refused access shows up as an entry ending in "!".
 */
#include "foundation/cap_param_basler.h"

#include "foundation/camera_node_map.h"
#include "foundation/cap_param_test_support.h"
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using captest::IniFixture;

// ---- reading and writing ----

TEST(CapParamBasler, InitialValues) {
  // The object is const and nothing is read into it, so these values come from the constructor
  // alone. The input rectangle starts at 0, 0 and spans the whole 1124 x 1390 frame; the offsets
  // 830 and 260 are not part of it.
  const CCapParamBasler p;
  EXPECT_EQ(p.m_nWidth, 1124);
  EXPECT_EQ(p.m_nHeight, 1390);
  EXPECT_EQ(p.m_nOffsetX, 830);
  EXPECT_EQ(p.m_nOffsetY, 260);
  EXPECT_EQ(p.m_rcInputImage, QRect(0, 0, 1124, 1390));
  EXPECT_EQ(p.m_dExposureTime, 10000.0);
  EXPECT_EQ(p.m_dBalanceRatioR, 1.6);
  EXPECT_EQ(p.m_dBaslerAutoWhiteBalanceParamKi, 0.002);
  EXPECT_EQ(p.m_nDeviceLinkThroughputLimit, 32000000);
  EXPECT_EQ(p.m_nChessBlackMedianB, 60);
  EXPECT_EQ(p.m_dNormalizeImageColorParamAG, 1.0);
  EXPECT_TRUE(p.IsValid());
}

// Each row writes one key, reads the section and checks one field. Readable text is taken even
// with a leading space or a trailing unit, as " 8000.5us" gives 8000.5; unreadable or empty text
// gives the field's default.
TEST(CapParamBasler, RealReadingRules) {
  struct Case {
    const char* key;
    const char* text;
    // A pointer to member lets one loop set and check a different field in each row.
    double CCapParamBasler::*member;
    double expected;
  };
  // The KP row shows what a negative value becomes where it is not accepted: "-0.1" yields the
  // default 0.002, not 0. Zero itself is accepted, as the DUAL_SHOT_MAX_EXPOSURE_RATE row gives
  // 0.0 although the default is 0.6.
  const Case cases[] = {
      {"GAIN", "-3.5", &CCapParamBasler::m_dGain, 0.0},
      {"GAIN", "4.25", &CCapParamBasler::m_dGain, 4.25},
      {"GAIN", "nan", &CCapParamBasler::m_dGain, 0.0},
      {"EXPOSURE_TIME", "abc", &CCapParamBasler::m_dExposureTime, 10000.0},
      {"EXPOSURE_TIME", "", &CCapParamBasler::m_dExposureTime, 10000.0},
      {"EXPOSURE_TIME", " 8000.5us", &CCapParamBasler::m_dExposureTime, 8000.5},
      {"BALANCE_RATIO_R", "1.6000", &CCapParamBasler::m_dBalanceRatioR, 1.6},
      {"BASLER_AUTO_WHITEBALANCE_PARAM_KP", "-0.1", &CCapParamBasler::m_dBaslerAutoWhiteBalanceParamKp,
       0.002},
      {"DUAL_SHOT_MAX_EXPOSURE_RATE", "0", &CCapParamBasler::m_dDualShotMaxExposureRate, 0.0},
      // The normalisation takes negative values...
      {"NORMALIZE_IMAGE_COLOR_PARAM_B_R", "-12.5", &CCapParamBasler::m_dNormalizeImageColorParamBR, -12.5},
      {"NORMALIZE_IMAGE_COLOR_PARAM_A_B", "-0.5", &CCapParamBasler::m_dNormalizeImageColorParamAB, -0.5},
      // ...but an empty or unreadable value is the default, not -1.
      {"NORMALIZE_IMAGE_COLOR_PARAM_A_G", "", &CCapParamBasler::m_dNormalizeImageColorParamAG, 1.0},
      {"NORMALIZE_IMAGE_COLOR_PARAM_A_R", "abc", &CCapParamBasler::m_dNormalizeImageColorParamAR, 1.0},
      {"NORMALIZE_IMAGE_COLOR_PARAM_B_G", "", &CCapParamBasler::m_dNormalizeImageColorParamBG, 0.0},
      {"NORMALIZE_IMAGE_COLOR_PARAM_B_B", "1.25", &CCapParamBasler::m_dNormalizeImageColorParamBB, 1.25},
  };
  for (const Case& c : cases) {
    IniFixture fx;
    mv::IniFile ini = fx.section(QStringLiteral("BASLER"), {QStringLiteral("%1=%2").arg(c.key, c.text)});
    CCapParamBasler p;
    // No row expects 77, so a ReadIni that left the field untouched would fail here. It also shows
    // that a rejected value is replaced by the default and not by what the field held before.
    p.*c.member = 77.0;
    p.ReadIni(ini, QStringLiteral("BASLER"));
    EXPECT_EQ(p.*c.member, c.expected) << c.key << "=" << c.text;
  }
}

// Unlike the real numbers above, integers get no range check on reading: -2 stays -2, and the
// switch GAIN_AUTO keeps 5 until it is written out.
TEST(CapParamBasler, IntegersAndTextAreTakenAsRead) {
  IniFixture fx;
  mv::IniFile ini = fx.section(QStringLiteral("BASLER"),
                               {QStringLiteral("MAX_LARGE_LOOP_COUNT=-2"), QStringLiteral("GAIN_AUTO=5"),
                                QStringLiteral("OFFSET_X=0"), QStringLiteral("SERIAL_NUMBER=24000001")});
  CCapParamBasler p;
  p.ReadIni(ini, QStringLiteral("BASLER"));
  EXPECT_EQ(p.m_nMaxLargeLoopCount, -2);
  EXPECT_EQ(p.m_nGainAuto, 5);
  // A present zero is different from a missing key: OFFSET_X=0 replaces the default 830, while
  // OFFSET_Y, absent from the section, comes out as 260.
  EXPECT_EQ(p.m_nOffsetX, 0);
  EXPECT_EQ(p.m_nOffsetY, 260);
  EXPECT_EQ(p.m_strSerialNumber, QStringLiteral("24000001"));
}

// The exact text of a section written from default values, shared by the plain test and the
// comma-locale test. Real numbers carry four decimals and integers none, so EXPOSURE_TIME is
// 10000.0000 but MAX_EXPOSURE_TIME is 10000. Empty texts still get their line, as NAME= and
// SERIAL_NUMBER= show. A new stored key must be added here at its place in the file order.
QStringList defaultBaslerSection() {
  return {
      QStringLiteral("[BASLER]"),
      QStringLiteral("NAME="),
      QStringLiteral("WIDTH=1124"),
      QStringLiteral("HEIGHT=1390"),
      QStringLiteral("OFFSET_X=830"),
      QStringLiteral("OFFSET_Y=260"),
      QStringLiteral("INPUT_IMAGE_RECT=0, 0, 1124, 1390"),
      QStringLiteral("INPUT_IMAGE_MARGIN=20, 20, 20, 20"),
      QStringLiteral("GAIN_AUTO=0"),
      QStringLiteral("GAIN=0.0000"),
      QStringLiteral("EXPOSURE_AUTO=0"),
      QStringLiteral("EXPOSURE_TIME=10000.0000"),
      QStringLiteral("DUAL_SHOT_EXPOSURE_TIME=6000.0000"),
      QStringLiteral("DEF_DUAL_SHOT_EXPOSURE_TIME=6000.0000"),
      QStringLiteral("DUAL_SHOT_MAX_EXPOSURE_RATE=0.6000"),
      QStringLiteral("BALANCE_WHITE_AUTO=0"),
      QStringLiteral("BALANCE_RATIO_R=1.6000"),
      QStringLiteral("BALANCE_RATIO_G=1.0000"),
      QStringLiteral("BALANCE_RATIO_B=1.5000"),
      QStringLiteral("MAX_LARGE_LOOP_COUNT=3"),
      QStringLiteral("MAX_SMALL_LOOP_COUNT=5"),
      QStringLiteral("LARGE_LOOP_SLEEP_TIME=3000"),
      QStringLiteral("SMALL_LOOP_SLEEP_TIME=500"),
      QStringLiteral("MAX_EXPOSURE_TIME=10000"),
      QStringLiteral("BASLER_TARGET_BRIGHTNESS=190"),
      QStringLiteral("BASLER_DIS_MAX_BRIGHTNESS=2.0000"),
      QStringLiteral("BASLER_DIS_MAX_WHITEBALANCE=2.0000"),
      QStringLiteral("BASLER_AUTO_BRIGHTNESS_PARAM_KP=50.0000"),
      QStringLiteral("BASLER_AUTO_BRIGHTNESS_PARAM_KI=50.0000"),
      QStringLiteral("BASLER_AUTO_WHITEBALANCE_PARAM_KP=0.0020"),
      QStringLiteral("BASLER_AUTO_WHITEBALANCE_PARAM_KI=0.0020"),
      QStringLiteral("DEVICE_LINK_THROUGHPUT_LIMIT_MODE=1"),
      QStringLiteral("DEVICE_LINK_THROUGHPUT_LIMIT=32000000"),
      QStringLiteral("CHESS_WHITE_MEDIAN_R=200"),
      QStringLiteral("CHESS_WHITE_MEDIAN_G=200"),
      QStringLiteral("CHESS_WHITE_MEDIAN_B=200"),
      QStringLiteral("CHESS_BLACK_MEDIAN_R=60"),
      QStringLiteral("CHESS_BLACK_MEDIAN_G=60"),
      QStringLiteral("CHESS_BLACK_MEDIAN_B=60"),
      QStringLiteral("NORMALIZE_IMAGE_COLOR_PARAM_A_R=1.0000"),
      QStringLiteral("NORMALIZE_IMAGE_COLOR_PARAM_A_G=1.0000"),
      QStringLiteral("NORMALIZE_IMAGE_COLOR_PARAM_A_B=1.0000"),
      QStringLiteral("NORMALIZE_IMAGE_COLOR_PARAM_B_R=0.0000"),
      QStringLiteral("NORMALIZE_IMAGE_COLOR_PARAM_B_G=0.0000"),
      QStringLiteral("NORMALIZE_IMAGE_COLOR_PARAM_B_B=0.0000"),
      QStringLiteral("SERIAL_NUMBER="),
  };
}

TEST(CapParamBasler, WritesTheDefaultSectionExactly) {
  IniFixture fx;
  mv::IniFile ini = fx.fresh();
  CCapParamBasler().WriteIni(ini, QStringLiteral("BASLER"));
  // The lists are compared whole, so a missing, extra, renamed or reordered key fails just as a
  // wrong value does.
  EXPECT_EQ(fx.savedSection(ini, QStringLiteral("BASLER")), defaultBaslerSection());
}

TEST(CapParamBasler, WritesSwitchesAsZeroOrOneAndReadsBackEqual) {
  IniFixture fx;
  mv::IniFile ini = fx.fresh();
  CCapParamBasler p;
  // 5 and -1 are both nonzero switches and must both be written as 1, while the plain integer
  // m_nMaxLargeLoopCount keeps its -2.
  p.m_nGainAuto = 5;
  p.m_nBalanceWhiteAuto = -1;
  p.m_dGain = 3.14159;
  p.m_dNormalizeImageColorParamBR = -12.5;
  p.m_nMaxLargeLoopCount = -2;
  p.m_strSerialNumber = QStringLiteral("24000001");
  p.WriteIni(ini, QStringLiteral("BASLER"));
  const QStringList lines = fx.savedSection(ini, QStringLiteral("BASLER"));
  EXPECT_TRUE(lines.contains(QStringLiteral("GAIN_AUTO=1")));
  EXPECT_TRUE(lines.contains(QStringLiteral("BALANCE_WHITE_AUTO=1")));
  EXPECT_TRUE(lines.contains(QStringLiteral("GAIN=3.1416")));
  EXPECT_TRUE(lines.contains(QStringLiteral("NORMALIZE_IMAGE_COLOR_PARAM_B_R=-12.5000")));
  EXPECT_TRUE(lines.contains(QStringLiteral("MAX_LARGE_LOOP_COUNT=-2")));
  EXPECT_TRUE(lines.contains(QStringLiteral("SERIAL_NUMBER=24000001")));

  // A second IniFile loaded from the same path makes the read-back go through the file and not
  // through the object that wrote it.
  mv::IniFile again(ini.path());
  ASSERT_TRUE(again.load());
  CCapParamBasler q;
  q.ReadIni(again, QStringLiteral("BASLER"));
  // Writing loses some detail, so p is first brought to what the file can hold: both switches
  // become 1 and 3.14159 becomes 3.1416. The other changed fields must survive the round trip as
  // they are.
  p.m_nGainAuto = 1;
  p.m_nBalanceWhiteAuto = 1;
  p.m_dGain = 3.1416;
  EXPECT_TRUE(q == p);
}

TEST(CapParamBasler, FileHoldsDecimalPointsUnderACommaLocale) {
  // Declared before the fixture and the ini objects, so both the write and the read below happen
  // while it exists. Without a suitable locale on the machine the test is skipped, not failed.
  captest::CommaLocale locale;
  if (!locale.ok()) GTEST_SKIP() << "no comma-decimal locale installed";
  IniFixture fx;
  mv::IniFile ini = fx.fresh();
  CCapParamBasler p;
  p.WriteIni(ini, QStringLiteral("BASLER"));
  EXPECT_EQ(fx.savedSection(ini, QStringLiteral("BASLER")), defaultBaslerSection());

  mv::IniFile again(ini.path());
  ASSERT_TRUE(again.load());
  CCapParamBasler q;
  q.m_dBalanceRatioR = 0.0;
  q.ReadIni(again, QStringLiteral("BASLER"));
  // A parser that expected a comma and stopped at the point would make 1 out of 1.6000 and 0 out
  // of 0.0020, so these two comparisons cover reading as the list above covers writing.
  EXPECT_EQ(q.m_dBalanceRatioR, 1.6);
  EXPECT_EQ(q.m_dBaslerAutoWhiteBalanceParamKp, 0.002);
}

// ---- the camera ----

// A camera's node map with the features the parameter set uses. The gain,
// exposure time and balance ratios are read-only while their automatic mode
// is "Continuous", as on the real cameras. Records every read and write,
// failed ones marked with "!".
class FakeNodeMap : public mv::CameraNodeMap {
 public:
  // One numeric feature with its present value and the inclusive range setFloat accepts. The
  // constructor fills it by position: {false, {}, 1.0, 0.0, 24.0} is a value of 1 in the range 0
  // to 24.
  struct Feature {
    bool isEnum = false;
    QString text;
    double value = 0.0;
    double min = 0.0, max = 1e9;
    mv::NodeAccess access = mv::NodeAccess::ReadWrite;
  };

  // Starts with the automatic modes off, so gain, exposure time and ratios are writable. The
  // ratios live in their own map because the single feature BalanceRatio stands for three values,
  // chosen by BalanceRatioSelector.
  FakeNodeMap() {
    enums["GainAuto"] = "Off";
    enums["ExposureAuto"] = "Off";
    enums["BalanceWhiteAuto"] = "Off";
    enums["BalanceRatioSelector"] = "Red";
    floats["Gain"] = {false, {}, 1.0, 0.0, 24.0};
    floats["ExposureTime"] = {false, {}, 5000.0, 20.0, 1e7};
    ratio = {{"Red", 1.1}, {"Green", 1.2}, {"Blue", 1.3}};
  }

  // The access is worked out from the present modes on every query, so setting GainAuto to
  // Continuous makes Gain read-only for the very next call. An entry in removed overrides
  // everything else.
  mv::NodeAccess access(const QString& feature) const override {
    if (removed.count(feature)) return mv::NodeAccess::NotAvailable;
    // A mode the camera lacks counts as not automatic, and so does a value such as "Once"; only
    // "Continuous" locks the feature.
    const auto autoOn = [this](const char* mode) {
      const auto it = enums.find(mode);
      return it != enums.end() && it->second == "Continuous";
    };
    if (feature == "Gain") return autoOn("GainAuto") ? mv::NodeAccess::ReadOnly : mv::NodeAccess::ReadWrite;
    if (feature == "ExposureTime")
      return autoOn("ExposureAuto") ? mv::NodeAccess::ReadOnly : mv::NodeAccess::ReadWrite;
    if (feature == "BalanceRatio") {
      // Without a selector there is no way to say which colour is meant, so the ratio disappears
      // along with it, whether the selector was erased from enums or marked in removed.
      if (!enums.count("BalanceRatioSelector") || removed.count("BalanceRatioSelector"))
        return mv::NodeAccess::NotAvailable;
      return autoOn("BalanceWhiteAuto") ? mv::NodeAccess::ReadOnly : mv::NodeAccess::ReadWrite;
    }
    if (enums.count(feature) || floats.count(feature)) return mv::NodeAccess::ReadWrite;
    return mv::NodeAccess::NotAvailable;
  }

  bool getEnum(const QString& feature, QString& value) override {
    // The second check turns away a float feature asked for as an enum, and it keeps
    // enums[feature] below from adding an empty entry for an unknown name.
    if (!mv::isReadable(access(feature)) || !enums.count(feature)) return fail("get " + feature);
    value = enums[feature];
    log << "get " + feature;
    return true;
  }
  bool setEnum(const QString& feature, const QString& value) override {
    // Built before the checks so that accepted and refused writes log the same text, apart from
    // the mark that fail() adds.
    const QString entry = "set " + feature + "=" + value;
    if (!mv::isWritable(access(feature)) || !enums.count(feature)) return fail(entry);
    enums[feature] = value;
    log << entry;
    return true;
  }
  bool getFloat(const QString& feature, double& value) override {
    if (!mv::isReadable(access(feature))) return fail("get " + feature);
    // The ratio returned is that of the colour selected at this moment, so the caller must set the
    // selector before each read.
    value = feature == "BalanceRatio" ? ratio[enums["BalanceRatioSelector"]] : floats[feature].value;
    log << "get " + feature;
    return true;
  }
  bool setFloat(const QString& feature, double value) override {
    // Expected lists depend on this short form: 8000.0 is logged as 8000 and 1.05 as 1.05.
    const QString entry = "set " + feature + "=" + mv::formatGeneral(value, 6);
    if (!mv::isWritable(access(feature))) return fail(entry);
    if (feature == "BalanceRatio") {
      ratio[enums["BalanceRatioSelector"]] = value;
    } else {
      Feature& f = floats[feature];
      // A value outside the range is refused and the old one stays. An exposure time of 1 fails
      // against the minimum of 20, while 20 itself would pass.
      if (value < f.min || value > f.max) return fail(entry);
      f.value = value;
    }
    log << entry;
    return true;
  }
  // Integer features are refused but still logged, so the exact log comparisons also show that no
  // integer feature was touched.
  bool getInt(const QString& feature, std::int64_t&) override { return fail("get " + feature); }
  bool setInt(const QString& feature, std::int64_t) override { return fail("set " + feature); }
  QString lastError() const override { return error; }

  // Makes reads of a feature fail.
  void breakReads(const QString& feature) { removed[feature] = true; }

  // The maps are public so that tests can shape the camera directly. Erasing a name from enums
  // makes the camera lack that feature.
  std::map<QString, QString> enums;
  std::map<QString, Feature> floats;
  std::map<QString, double> ratio;
  // Only the presence of a key counts; the bool is not looked at. A feature listed here is
  // unavailable for writing as well as reading.
  std::map<QString, bool> removed;
  QStringList log;
  QString error;

 private:
  // Shared exit of the refused calls. It returns false so that callers can log, set the error and
  // leave in one statement.
  bool fail(const QString& entry) {
    log << entry + " !";
    error = "refused: " + entry;
    return false;
  }
};

// These five values differ both from the defaults of the set and from the starting values of
// FakeNodeMap, so a write that did not happen cannot pass unnoticed. The automatic modes stay off.
CCapParamBasler cameraSet() {
  CCapParamBasler p;
  p.m_dGain = 2.5;
  p.m_dExposureTime = 8000.0;
  p.m_dBalanceRatioR = 1.7;
  p.m_dBalanceRatioG = 1.05;
  p.m_dBalanceRatioB = 1.45;
  return p;
}

// Each mode comes before its value because the value is writable only with the mode off, and the
// selector comes before each ratio because it decides where the ratio goes.
TEST(CapParamBasler, SetPropertiesAppliesModesGainExposureAndRatiosInOrder) {
  FakeNodeMap cam;
  CCapParamBasler p = cameraSet();
  EXPECT_TRUE(p.SetProperties(cam));
  const QStringList expected = {
      "set GainAuto=Off",
      "set Gain=2.5",
      "set ExposureAuto=Off",
      "set ExposureTime=8000",
      "set BalanceWhiteAuto=Off",
      "set BalanceRatioSelector=Red",
      "set BalanceRatio=1.7",
      "set BalanceRatioSelector=Green",
      "set BalanceRatio=1.05",
      "set BalanceRatioSelector=Blue",
      "set BalanceRatio=1.45",
  };
  EXPECT_EQ(cam.log, expected);
  // The log shows only what was sent; this checks that the value landed under the colour selected
  // just before it.
  EXPECT_EQ(cam.ratio["Green"], 1.05);
}

// A value whose automatic mode is switched on is the camera's: its feature is
// read-only then, and writing it would fail and leave the rest unapplied.
TEST(CapParamBasler, SetPropertiesLeavesTheValuesOfAutomaticModesToTheCamera) {
  struct Case {
    const char* name;
    int gainAuto, exposureAuto, balanceAuto;
    QStringList expected;
  };
  // The six ratio entries shared by the rows whose white balance is manual.
  const QStringList ratios = {"set BalanceRatioSelector=Red",   "set BalanceRatio=1.7",
                              "set BalanceRatioSelector=Green", "set BalanceRatio=1.05",
                              "set BalanceRatioSelector=Blue",  "set BalanceRatio=1.45"};
  // With a mode set to 1 its value entry is absent: the first row has no "set Gain", the second no
  // "set ExposureTime", and the last has just the three modes.
  const Case cases[] = {
      {"automatic gain", 1, 0, 0,
       QStringList{"set GainAuto=Continuous", "set ExposureAuto=Off", "set ExposureTime=8000",
                   "set BalanceWhiteAuto=Off"} + ratios},
      {"automatic exposure", 0, 1, 0,
       QStringList{"set GainAuto=Off", "set Gain=2.5", "set ExposureAuto=Continuous", "set BalanceWhiteAuto=Off"} +
           ratios},
      {"everything automatic", 1, 1, 1,
       {"set GainAuto=Continuous", "set ExposureAuto=Continuous", "set BalanceWhiteAuto=Continuous"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh camera for each row, since the log and the modes left by one row would spoil the
    // next.
    FakeNodeMap cam;
    CCapParamBasler p = cameraSet();
    p.m_nGainAuto = c.gainAuto;
    p.m_nExposureAuto = c.exposureAuto;
    p.m_nBalanceWhiteAuto = c.balanceAuto;
    EXPECT_TRUE(p.SetProperties(cam));
    EXPECT_EQ(cam.log, c.expected);
  }

  // A camera without the automatic mode gets the value written.
  FakeNodeMap noAuto;
  // The stored m_nGainAuto is 1, yet the camera has no such mode, so Gain stays writable and must
  // be sent. The first log entry shows that GainAuto was not even tried.
  noAuto.enums.erase("GainAuto");
  CCapParamBasler p = cameraSet();
  p.m_nGainAuto = 1;
  EXPECT_TRUE(p.SetProperties(noAuto));
  EXPECT_EQ(noAuto.log.first(), "set Gain=2.5");
}

TEST(CapParamBasler, SetPropertiesFailsOnAValueOutOfRange) {
  FakeNodeMap cam;
  CCapParamBasler p = cameraSet();
  // Below the fake camera's minimum of 20. The four entries are GainAuto, Gain, ExposureAuto and
  // the refused ExposureTime, so the white balance is never reached and the settings already made
  // stay on the camera.
  p.m_dExposureTime = 1.0;
  EXPECT_FALSE(p.SetProperties(cam));
  EXPECT_EQ(cam.log.last(), "set ExposureTime=1 !");
  EXPECT_EQ(cam.log.size(), 4);
}

TEST(CapParamBasler, ACameraWithoutRatioSelectorOrAutoModesIsAppliedAndReadWithoutThem) {
  FakeNodeMap cam;
  // This also takes away BalanceRatio, whose access depends on the selector.
  cam.enums.erase("BalanceRatioSelector");
  cam.enums.erase("GainAuto");
  CCapParamBasler p = cameraSet();
  EXPECT_TRUE(p.SetProperties(cam));
  // No entry carries a "!", so missing features are left out without being tried, and the result
  // is still true.
  EXPECT_EQ(cam.log, QStringList({"set Gain=2.5", "set ExposureAuto=Off", "set ExposureTime=8000",
                                  "set BalanceWhiteAuto=Off"}));

  // Reading needs GainAuto; put it back, keep the selector away.
  cam.enums["GainAuto"] = "Off";
  cam.log.clear();
  EXPECT_TRUE(p.GetProperties(cam));
  EXPECT_EQ(cam.log, QStringList({"get GainAuto", "get Gain", "get ExposureAuto", "get ExposureTime",
                                  "get BalanceWhiteAuto"}));
  // The ratios were not read, so the set keeps the values it had from cameraSet().
  EXPECT_EQ(p.m_dBalanceRatioR, 1.7);
  EXPECT_EQ(p.m_dBalanceRatioB, 1.45);
}

// Reading does not skip values under an automatic mode: Gain is read-only here but still readable,
// so the camera's own 6.0 arrives. Reading the ratios has to write the selector, which is left on
// Blue afterwards.
TEST(CapParamBasler, GetPropertiesReadsModesValuesAndRatios) {
  FakeNodeMap cam;
  cam.enums["GainAuto"] = "Continuous";
  cam.enums["ExposureAuto"] = "Once";
  cam.floats["Gain"].value = 6.0;
  cam.floats["ExposureTime"].value = 12000.0;
  CCapParamBasler p;
  // Starting from 1 makes the 0 checked below a result of reading "Once", not a leftover default.
  p.m_nExposureAuto = 1;
  EXPECT_TRUE(p.GetProperties(cam));
  const QStringList expected = {
      "get GainAuto",     "get Gain",         "get ExposureAuto",
      "get ExposureTime", "get BalanceWhiteAuto",
      "set BalanceRatioSelector=Red",   "get BalanceRatio",
      "set BalanceRatioSelector=Green", "get BalanceRatio",
      "set BalanceRatioSelector=Blue",  "get BalanceRatio",
  };
  EXPECT_EQ(cam.log, expected);
  EXPECT_EQ(p.m_nGainAuto, 1);
  EXPECT_EQ(p.m_dGain, 6.0);
  EXPECT_EQ(p.m_nExposureAuto, 0);  // only "Continuous" is automatic
  EXPECT_EQ(p.m_dExposureTime, 12000.0);
  EXPECT_EQ(p.m_dBalanceRatioR, 1.1);
  EXPECT_EQ(p.m_dBalanceRatioG, 1.2);
  EXPECT_EQ(p.m_dBalanceRatioB, 1.3);
}

// GetProperties is not all or nothing. Fields read before the failing call hold camera values, the
// others keep what they had.
TEST(CapParamBasler, GetPropertiesKeepsWhatWasReadBeforeAFailure) {
  FakeNodeMap cam;
  cam.floats["Gain"].value = 6.0;
  cam.breakReads("ExposureTime");
  CCapParamBasler p;
  EXPECT_FALSE(p.GetProperties(cam));
  EXPECT_EQ(p.m_dGain, 6.0);
  // The default, unchanged, because the refused read must not store anything.
  EXPECT_EQ(p.m_dExposureTime, 10000.0);
  EXPECT_EQ(cam.log.last(), "get ExposureTime !");
}

}  // namespace
