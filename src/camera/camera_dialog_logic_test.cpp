#include "camera/camera_dialog_logic.h"

#include "camera/camera_test_support.h"
#include "camera/mcm4302_layer.h"
#include "foundation/camera_node_map.h"
#include "foundation/cap_param_mcm4302.h"
#include "foundation/mcm4302u.h"
#include "foundation/settings.h"

#include <gtest/gtest.h>

#include <map>

using namespace kr_camdlg;

namespace {

// ----- Basler setup -----

TEST(BaslerSetupMath, StepsAreClampedAndScaled) {
  struct Case {
    double got;
    double want;
  };
  const int max = BaslerExposureMax(10000);
  EXPECT_EQ(max, 8000000);
  // All but the last case step over a bound: 22.9 + 0.25 = 23.15 is cut to 23, 1.01 - 0.024 =
  // 0.986 is raised to 1, and 500 - 1000 ends at the lower bound of 35. The last stays inside and
  // gives the plain sum, 6000.
  const Case cases[] = {
      {StepGain(22.9, kGainStep), 23.0},        {StepGain(0.1, -kGainStep), 0.0},
      {StepRatio(1.01, -kRatioStep), 1.0},       {StepRatio(14.99, kRatioStep), 15.0},
      {StepExposure(500, -kExposureStep, max), 35.0}, {StepExposure(max - 10, kExposureStep, max), max},
      {StepExposure(5000, kExposureStep, max), 6000.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.got, c.want);
  EXPECT_EQ(TwoDecimals(StepGain(22.9, kGainStep)), QStringLiteral("23.00"));
  EXPECT_EQ(TwoDecimals(StepRatio(1.01, -kRatioStep)), QStringLiteral("1.00"));
  EXPECT_EQ(NoDecimals(10005.4), QStringLiteral("10005"));
  EXPECT_EQ(ScaledPosition(1.23456, kRatioScale), 123456);
  EXPECT_EQ(ScaledPosition(12.349, kGainScale), 1234) << "truncated";
}

// A node map whose one-shot white balance reads "Off" after a number of
// polls (never with -1).
class AwbNodes : public mv::CameraNodeMap {
 public:
  explicit AwbNodes(int pollsToOff) : pollsToOff_(pollsToOff) {}
  // Only the ratio selector has an adjustable access, so a test can block the ratio reading while
  // the white balance itself still runs.
  mv::NodeAccess access(const QString& f) const override {
    if (f == QLatin1String("BalanceRatioSelector")) return selector;
    return mv::NodeAccess::ReadWrite;
  }
  bool getEnum(const QString& f, QString& v) override {
    if (f != QLatin1String("BalanceWhiteAuto")) return false;
    // Counted before the comparison, so the first read is number 1: with pollsToOff 3, reads 1 and
    // 2 answer "Once" and read 3 answers "Off".
    ++polls;
    v = (pollsToOff_ >= 0 && polls >= pollsToOff_) ? QStringLiteral("Off") : QStringLiteral("Once");
    return true;
  }
  bool setEnum(const QString& f, const QString& v) override {
    writes << f + u'=' + v;
    // The selected channel decides which ratio getFloat returns, as the selector does on a camera.
    if (f == QLatin1String("BalanceRatioSelector")) channel = v;
    return true;
  }
  bool getFloat(const QString& f, double& v) override {
    if (f != QLatin1String("BalanceRatio")) return false;
    // at() throws for a channel that is not in the map, so reading a ratio before selecting Red,
    // Green or Blue fails the test instead of yielding a number.
    v = ratios.at(channel);
    return true;
  }
  bool setFloat(const QString&, double) override { return true; }
  bool getInt(const QString&, std::int64_t&) override { return false; }
  bool setInt(const QString&, std::int64_t) override { return false; }
  QString lastError() const override { return {}; }

  int polls = 0;
  QStringList writes;
  QString channel;
  std::map<QString, double> ratios = {{"Red", 1.6}, {"Green", 1.0}, {"Blue", 1.5}};
  mv::NodeAccess selector = mv::NodeAccess::ReadWrite;

 private:
  int pollsToOff_;
};

TEST(BaslerSetupMath, AutoWhiteBalanceReadsTheRatiosOnceOffOrStopsAtTheBound) {
  mv::RecordingSleeper sleeper;
  mv::setSleeper(&sleeper);
  {
    AwbNodes nodes(3);
    const AutoWhiteBalanceResult r = RunAutoWhiteBalance(nodes);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.reachedOff);
    EXPECT_EQ(r.polls, 3);
    ASSERT_TRUE(r.ratiosRead);
    EXPECT_DOUBLE_EQ(r.ratio[0], 1.6);
    EXPECT_DOUBLE_EQ(r.ratio[2], 1.5);
    // Three pauses for three reads: one belongs to each read, including the one that answers
    // "Off".
    EXPECT_EQ(sleeper.pauses(), std::vector<int>(3, kAwbPollMs));
    EXPECT_EQ(nodes.writes.first(), QStringLiteral("BalanceWhiteAuto=Once"));
  }
  // The next block counts its own 30 pauses, so the three recorded above must go first.
  sleeper.clear();
  {
    AwbNodes nodes(-1);
    const AutoWhiteBalanceResult r = RunAutoWhiteBalance(nodes);
    EXPECT_FALSE(r.reachedOff);
    EXPECT_EQ(r.polls, kAwbMaxPolls);
    EXPECT_FALSE(r.ratiosRead);
    EXPECT_EQ(sleeper.pauses().size(), 30u) << "30 s at one read a second";
  }
  {
    // "Off" comes at the first read, which leaves the read-only selector as the only reason for
    // missing ratios.
    AwbNodes nodes(1);
    nodes.selector = mv::NodeAccess::ReadOnly;
    const AutoWhiteBalanceResult r = RunAutoWhiteBalance(nodes);
    EXPECT_TRUE(r.reachedOff);
    EXPECT_FALSE(r.ratiosRead) << "a selector that cannot be written reads no ratio";
  }
  mv::setSleeper(nullptr);
}

// ----- Imaging device -----

TEST(ImagingDeviceMath, PixelsRoiAndCentring) {
  // 630 px over 9 cells is 70 px a cell, or 2.8 px a millimetre at 25 mm cells; 380 mm gives 1064.
  // The 0.999999 added before truncation rounds fractions up but leaves a whole result, and 0, as
  // it is.
  EXPECT_EQ(MmToPx(630, 10, 25.0, 380.0), 1064);
  EXPECT_EQ(MmToPx(630, 10, 25.0, 0.0), 0);
  EXPECT_EQ(MmToPx(630, 1, 25.0, 380.0), 0) << "no scale without two columns";
  struct Roi {
    int value, maximum, offset, want;
  };
  // 1065 drops to the even 1064, and 99 becomes 98, then the minimum of 100. With an offset of 830
  // the room is 2592 - 830 = 1762, which caps 2000.
  for (const Roi& c : {Roi{1065, 2592, 0, 1064}, Roi{-3, 2592, 0, 100}, Roi{99, 2592, 0, 100},
                       Roi{2000, 2592, 830, 1762}, Roi{1763, 2592, 830, 1762}}) {
    EXPECT_EQ(RoiSize(c.value, c.maximum, c.offset), c.want) << c.value;
  }
  struct Off {
    int value, maximum, size, want;
  };
  // The last case is capped by the room beside the ROI: 2592 - 1124 = 1468.
  for (const Off& c : {Off{831, 2592, 1124, 830}, Off{-2, 2592, 1124, 0}, Off{1500, 2592, 1124, 1468}}) {
    EXPECT_EQ(RoiOffset(c.value, c.maximum, c.size), c.want) << c.value;
  }
  EXPECT_EQ(CenteredOffset(2592, 1125), 732) << "1467 / 2 = 733 rounded down to even";
  EXPECT_EQ(CenteredOffset(2592, 1124), 734);
  EXPECT_EQ(CenteredOffset(100, 200), 0) << "negative room";
}

TEST(ImagingDeviceMath, PresetsFillTheGeometryAndKeepTheRoiOnTheSensor) {
  DeviceGeometry g;
  // Starts from type 4 because choosing the type already set changes nothing; the default type 0
  // would make the first call below a no-op.
  g.type = 4;
  g.maxWidth = 2592;
  g.maxHeight = 1944;
  g.roiWidth = 1000;
  g.roiHeight = 1000;
  // The ROI is 1064 + 60 = 1124 by 1330 + 60 = 1390. The preset's offsets 830 and 260 stand, since
  // the sensor leaves room for 1468 and 554.
  const DeviceGeometry t0 = ApplyDevicePreset(g, 0, 1064, 1330);
  EXPECT_DOUBLE_EQ(t0.centreMm, 190.0);
  EXPECT_DOUBLE_EQ(t0.heightMm, 475.0);
  EXPECT_EQ(t0.roiWidth, 1124);
  EXPECT_EQ(t0.roiHeight, 1390);
  EXPECT_EQ(t0.offsetX, 830);
  EXPECT_EQ(t0.offsetY, 260);

  // Type 3 takes centred offsets less 30: (2592 - 2174) / 2 = 209, made even 208, gives 178
  // across, and 263, made even 262, gives 232 down.
  const DeviceGeometry t3 = ApplyDevicePreset(g, 3, 2114, 1358);
  EXPECT_EQ(t3.roiWidth, 2174);
  EXPECT_EQ(t3.offsetX, CenteredOffset(2592, 2174) - 30);
  EXPECT_EQ(t3.offsetY, CenteredOffset(1944, 1418) - 30);

  // A smaller sensor: the table's offsets would run off it.
  DeviceGeometry small = g;
  // Across, 830 + 1124 = 1954 exceeds 1920, so the offset must shrink. Down, the ROI of 1390 is
  // itself taller than 1200, so its height has to be cut too, or no offset of 0 or more could fit.
  small.maxWidth = 1920;
  small.maxHeight = 1200;
  const DeviceGeometry s0 = ApplyDevicePreset(small, 0, 1064, 1330);
  EXPECT_LE(s0.offsetX + s0.roiWidth, 1920);
  EXPECT_LE(s0.offsetY + s0.roiHeight, 1200);
  EXPECT_GE(s0.offsetY, 0);

  const DeviceGeometry other = ApplyDevicePreset(t0, 4, 1, 1);
  EXPECT_EQ(other.type, 4);
  EXPECT_EQ(other.roiWidth, t0.roiWidth) << "type 4 changes no value";
  EXPECT_EQ(ImagingDeviceTypeText(2, true), QStringLiteral("正方形"));
  EXPECT_EQ(ImagingDeviceTypeText(2, false), QStringLiteral("Square type"));
}

// ----- Brightness, sensor texts, enabling -----

TEST(McmDialogMath, ScalesAndTexts) {
  EXPECT_EQ(BrightnessStep(73), 0);
  EXPECT_EQ(SignedStep(BrightnessStep(73)), QStringLiteral("+0"));
  // Position 0 stores 20 and position 20 stores 120; the step shown is the position less 10.
  EXPECT_EQ(BrightnessFromPosition(0), 20);
  EXPECT_EQ(SignedStep(0 - 10), QStringLiteral("-10"));
  EXPECT_EQ(BrightnessFromPosition(20), 120);
  // 149 x 0.0488 + 0.0488 = 7.32 ms.
  EXPECT_EQ(ShutterText(150), QStringLiteral("7.32"));
  EXPECT_EQ(GammaText(0), QStringLiteral("0.400"));
  EXPECT_EQ(GammaText(12), QStringLiteral("1.000"));
  EXPECT_EQ(ShutterSliderPosition(6144), 1248);
  EXPECT_EQ(ShutterSliderPosition(0), 1);
  EXPECT_EQ(McmSliderText(McmSlider::Shutter, 6144), QStringLiteral("299.83")) << "the true value in the edit";
}

// In these rows the manual gains open only with automatic white balance off and its lock on,
// brightness only with automatic exposure on and unlocked, and shutter and gain only with
// automatic exposure off. A fixed frame rate, or automatic exposure that is locked, closes the
// exposure switch. The "F" row needs automatic flicker off and a mode other than 2.
TEST(McmDialogMath, EnablingRules) {
  struct Case {
    int expAuto, expLock, fpsFix, wbAuto, wbLock, flAuto, flMode;
    McmEnabling want;
  };
  // brightness, wbAuto, wbLock, wbManual, shutterGain, frameAuto, exposureAuto, exposureLock, flickerModes, flickerDat
  const Case cases[] = {
      {1, 0, 0, 1, 0, 1, 0, {true, true, true, false, false, true, true, true, false, false}},
      {1, 1, 0, 0, 1, 0, 0, {false, true, false, true, false, false, false, true, true, true}},
      {0, 1, 0, 1, 1, 0, 2, {false, false, true, false, true, false, true, false, true, false}},
      {0, 0, 1, 0, 0, 0, 1, {false, true, true, false, true, true, false, true, true, true}},
      {0, 0, 0, 0, 1, 1, 1, {false, true, false, true, true, true, true, true, false, false}},
  };
  for (const Case& c : cases) {
    CCapParamMCM4302 p;
    p.m_nExposureAuto = c.expAuto;
    p.m_nExposureLock = c.expLock;
    p.m_nExposureFpsFix = c.fpsFix;
    p.m_nWhiteBalanceAuto = c.wbAuto;
    p.m_nWhiteBalanceLock = c.wbLock;
    p.m_nFlickerAuto = c.flAuto;
    p.m_nFlickerMode = c.flMode;
    const McmEnabling e = McmEnablingOf(p);
    // Both arrays follow the field order of McmEnabling, so the rule number in a failure message
    // is the position in that struct.
    const bool got[] = {e.brightness, e.wbAuto, e.wbLock, e.wbManual, e.shutterGain,
                        e.frameAuto, e.exposureAuto, e.exposureLock, e.flickerModes, e.flickerDat};
    const bool want[] = {c.want.brightness, c.want.wbAuto, c.want.wbLock, c.want.wbManual, c.want.shutterGain,
                         c.want.frameAuto, c.want.exposureAuto, c.want.exposureLock, c.want.flickerModes,
                         c.want.flickerDat};
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(got[i], want[i]) << "case " << (&c - cases) << " rule " << i;
    }
  }
}

// ----- Call chains against the simulated board's log -----

class McmChains : public ::testing::Test {
 protected:
  // The log is cleared after the board's initialisation, so each test sees only its chain's calls.
  // The gains 10, 20 and 30 differ so that swapped colours would show in the logged call.
  McmChains() {
    mv::setSleeper(&sleeper);
    mv::setMcm4302u(&board);
    board.M25U870_Init_ForDirectShow(0);
    board.ClearCallLog();
    p.m_nDeviceNo = 0;
    p.m_nWaitTime = 0;
    p.m_nWaitTimeOnError = 0;
    p.m_nWhiteBalanceR = 10;
    p.m_nWhiteBalanceG = 20;
    p.m_nWhiteBalanceB = 30;
    p.m_nShutterSpeed = 150;
    p.m_nGain = 128;
    p.m_nFlickerMode = 0;
  }
  // The body runs before the members are destroyed, so the globals let go of the board and sleeper
  // while both still exist.
  ~McmChains() override {
    mv::setMcm4302u(nullptr);
    mv::setSleeper(nullptr);
  }
  mv::RecordingSleeper sleeper;
  mv::Mcm4302Sim board;
  CCapParamMCM4302 p;
};

TEST_F(McmChains, SequencesOfTheSwitches) {
  struct Case {
    const char* name;
    std::function<int()> run;
    QStringList calls;
  };
  // The cases share one parameter set and run in order, so fields changed by one chain carry over
  // to the next. The call order is part of the check: white balance is locked before its automatic
  // mode goes off, and shutter and gain are sent before automatic exposure goes on.
  const std::vector<Case> cases = {
      {"white balance auto off", [&] { return ChainWhiteBalanceAuto(p, board, false); },
       {"SetWhiteBalanceLock(0, 1)", "SetWhiteBalanceAuto(0, 0)", "SetWhiteBalancePattern(0, 0)",
        "SetWhiteBalanceRGB(0, 10, 20, 30)"}},
      {"exposure auto on", [&] { return ChainExposureAuto(p, board, true); },
       {"SetShutterSpeed(0, 150)", "SetGain(0, 128)", "SetExposureLock(0, 0)", "SetAutoExposure(0, 1)"}},
      {"frame auto off", [&] { return ChainFrameAuto(p, board, false); },
       {"SetFrameRateFix(0, 0)", "SetAutoExposure(0, 1)"}},
      {"flicker auto off", [&] { return ChainFlickerAuto(p, board, false); },
       {"SetFlickerAuto(0, 0)", "SetFlickerMode(0, 0)", "SetFlickerDat(0, 157)"}},
  };
  for (const Case& c : cases) {
    board.ClearCallLog();
    sleeper.clear();
    EXPECT_EQ(c.run(), mv::kMcmOk) << c.name;
    EXPECT_EQ(board.CallLog(), c.calls) << c.name;
    // One pause of 100 ms follows every call, the last one included.
    EXPECT_EQ(sleeper.pauses(), std::vector<int>(c.calls.size(), kSwitchPauseMs)) << c.name;
  }
  EXPECT_EQ(p.m_nExposureAuto, 1) << "frame auto off turns automatic exposure on";
}

// A caller cannot take a failing code to mean that the set is unchanged: the preset's gains and
// FLICKER_LESS are in the fields although the device refused the call.
TEST_F(McmChains, AFailureEndsTheChainButAPresetStillOverwritesTheGains) {
  board.InjectFailure(QStringLiteral("SetWhiteBalancePattern"), 55);
  EXPECT_EQ(ChainWhiteBalancePattern(p, board, 2), 55);
  EXPECT_EQ(board.CallLog(), QStringList{QStringLiteral("SetWhiteBalancePattern(0, 2)")});
  EXPECT_EQ(p.m_nWhiteBalanceR, 128);
  EXPECT_EQ(p.m_nWhiteBalanceG, 66);
  EXPECT_EQ(p.m_nWhiteBalanceB, 58);

  board.ClearCallLog();
  board.InjectFailure(QStringLiteral("SetExposureLock"), 56);
  EXPECT_EQ(ChainExposureAuto(p, board, false), 56);
  EXPECT_EQ(board.CallLog(), QStringList{QStringLiteral("SetExposureLock(0, 1)")});

  board.ClearCallLog();
  board.InjectFailure(QStringLiteral("SetFlickerMode"), 57);
  // 3 is none of the values FlickerLessOf gives, so finding 188 afterwards proves that the chain
  // stored it.
  p.m_nFlickerLess = 3;
  EXPECT_EQ(ChainFlickerMode(p, board, 1), 57);
  EXPECT_EQ(p.m_nFlickerLess, 188) << "stored whether or not the call failed";
}

TEST_F(McmChains, LoadDefaultsStopsAtTheLibraryFailure) {
  board.InjectFailure(QStringLiteral("DefaultGains"), 58);
  p.m_nGain = 400;
  EXPECT_EQ(ChainLoadDefaults(p, board), 58);
  EXPECT_EQ(p.m_nGain, 400);
  // Only the failing call is logged, so the set's own defaults were not sent after it.
  EXPECT_EQ(board.CallLog().size(), 1);
  board.ClearCallLog();
  // Cleared so that front() is the first pause of this successful run.
  sleeper.clear();
  EXPECT_EQ(ChainLoadDefaults(p, board), mv::kMcmOk);
  // A newly made set carries the kit defaults and serves as the reference.
  CCapParamMCM4302 kit;
  EXPECT_EQ(p.m_nGain, kit.m_nGain);
  EXPECT_EQ(sleeper.pauses().front(), 50);
  EXPECT_TRUE(board.CallLog().filter(QStringLiteral("Get")).size() > 0) << "read back";
}

// ----- Colour statistics -----

TEST(ColorDialogMath, CaptionsBoxAndStatistics) {
  // Starting from RGB, three steps go through HSV and Lab and come back to RGB.
  int space = kColorRgb;
  QStringList names;
  for (int i = 0; i < 3; ++i) {
    space = NextColorSpace(space);
    names << ColorSpaceName(space) + ColorChannelCaption(space, 0) + ColorChannelCaption(space, 2);
  }
  EXPECT_EQ(names, (QStringList{"HSVHV", "LabLb", "RGBRB"}));
  // OpenCV keeps red in channel 2 of a BGR image, so the R row reads that channel; HSV channels
  // are already in row order.
  EXPECT_EQ(ColorRowChannel(kColorRgb, 0), 2);
  EXPECT_EQ(ColorRowChannel(kColorHsv, 0), 0);

  const QRect area(0, 0, 200, 100);
  // The centre is half the width and height, (100, 50), so the box starts at (60, 10).
  // QRect::center() would give (99, 49) and shift it by one.
  EXPECT_EQ(ColorCursorBox(area, 0, 0, 40), QRect(60, 10, 80, 80));
  // The centre moves to 190, the box spans 150 to 230, and the area's edge at 200 leaves a width
  // of 50.
  EXPECT_EQ(ColorCursorBox(area, 90, 0, 40), QRect(150, 10, 50, 80)) << "cut to the area";
  EXPECT_TRUE(ColorCursorBox(area, 500, 0, 40).isEmpty());

  // Left half pure blue (255, 0, 0), right half grey 100: a box over the
  // middle sees half of each.
  cv::Mat img(40, 40, CV_8UC3, cv::Scalar(100, 100, 100));
  img(cv::Rect(0, 0, 20, 40)).setTo(cv::Scalar(255, 0, 0));
  double mean[4];
  double sd[4];
  // The box takes ten blue and ten grey columns. Results stay in image order, so mean[0] is blue:
  // (255 + 100) / 2 = 177.5, with a deviation of 77.5; red, at index 2, averages 0 and 100.
  ASSERT_TRUE(ColorStatistics(img, QRect(10, 0, 20, 40), kColorRgb, mean, sd));
  EXPECT_NEAR(mean[0], 177.5, 1e-9);
  EXPECT_NEAR(sd[0], 77.5, 1e-9);
  EXPECT_NEAR(mean[2], 50.0, 1e-9);
  EXPECT_NEAR(sd[2], 50.0, 1e-9);
  ASSERT_TRUE(ColorStatistics(img, QRect(0, 0, 20, 40), kColorHsv, mean, sd));
  EXPECT_NEAR(mean[0], 120.0, 1e-9) << "blue's hue in OpenCV's half degrees";
  EXPECT_NEAR(sd[0], 0.0, 1e-9);
  // The box lies wholly outside the 40 x 40 image, so clipping leaves nothing to measure.
  EXPECT_FALSE(ColorStatistics(img, QRect(50, 50, 5, 5), kColorLab, mean, sd));
  EXPECT_FALSE(ColorStatistics(img, QRect(0, 0, 5, 5), 3, mean, sd));
}

TEST(PickListMath, Lines) {
  EXPECT_EQ(DpiLine(QSize(1600, 1200)), QStringLiteral("W:1600 x H:1200"));
  // The index is printed as given, with nothing added for display.
  EXPECT_EQ(CameraLine(1, QStringLiteral("MCM4302")), QStringLiteral("1 : MCM4302"));
  EXPECT_EQ(CameraLine(2, QString()), QStringLiteral("2 : ×"));
  EXPECT_EQ(MarkCurrent(QStringLiteral("a")), QStringLiteral("a  ※"));
}

}  // namespace
