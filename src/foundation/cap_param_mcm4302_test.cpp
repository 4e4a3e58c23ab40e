/*
 * Checks the MCM4302 camera parameter set in two ways: its values go to an ini file and back, and
 * its device operations run against a recording board. The McmDevice fixture installs that board,
 * a recording sleeper and a fixed clock through process-wide setters, so the set under test
 * reaches them without being handed them. Operations are then judged by the exact list of board
 * calls, the pauses taken, the error text kept and, in places, the log lines. A failure is placed
 * by the position of a call in the recorded list.
 */
#include "foundation/cap_param_mcm4302.h"

#include "foundation/cap_param_test_support.h"
#include "foundation/log_manager.h"
#include "foundation/mcm4302u.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using captest::IniFixture;

// ---- reading and writing ----

TEST(CapParamMCM4302, InitialValuesAndKitDefaults) {
  CCapParamMCM4302 p;
  EXPECT_EQ(p.m_nWidth, 1600);
  EXPECT_EQ(p.m_nHeight, 1200);
  EXPECT_EQ(p.m_rcInputImage, QRect(0, 0, 1600, 1200));
  EXPECT_EQ(p.m_nGamma, 2);
  EXPECT_EQ(p.m_nContrast, 5);
  EXPECT_EQ(p.m_nWaitTime, 500);
  EXPECT_EQ(p.m_nWaitTimeOnError, 500);

  // The kit defaults touch the sensor properties only.
  p.m_nDeviceNo = 2;
  p.m_nInitGain = 1;
  p.m_nWaitTime = 50;
  p.m_nGain = 7;
  p.m_nFpsC = 9;
  p.SetKitDefaults();
  EXPECT_EQ(p.m_nGain, 128);
  EXPECT_EQ(p.m_nFpsC, 1);
  EXPECT_EQ(p.m_nDeviceNo, 2);
  EXPECT_EQ(p.m_nInitGain, 1);
  EXPECT_EQ(p.m_nWaitTime, 50);
}

// Odd values separate switches from numbers. Flip 5, busy wait -1 and automatic exposure 2 are all
// stored as 1, while special effect 5 and FPS_A -4 are plain numbers and are stored as they stand.
TEST(CapParamMCM4302, WritesEveryKeyWithSwitchesAsZeroOrOneAndReadsBackEqual) {
  IniFixture fx;
  mv::IniFile ini = fx.fresh();
  CCapParamMCM4302 p;
  p.m_nFlip = 5;
  p.m_nSpecialEffect = 5;
  p.m_nInitBusyWait = -1;
  p.m_nDeviceNo = 3;
  p.m_nExposureAuto = 2;
  p.m_nFpsA = -4;
  p.WriteIni(ini, QStringLiteral("CAMERA_MCM4302"));
  const QStringList expected = {
      QStringLiteral("[CAMERA_MCM4302]"),
      QStringLiteral("NAME="),
      QStringLiteral("WIDTH=1600"),
      QStringLiteral("HEIGHT=1200"),
      QStringLiteral("OFFSET_X=0"),
      QStringLiteral("OFFSET_Y=0"),
      QStringLiteral("INPUT_IMAGE_RECT=0, 0, 1600, 1200"),
      QStringLiteral("INPUT_IMAGE_MARGIN=20, 20, 20, 20"),
      QStringLiteral("INIT_GAIN=0"),
      QStringLiteral("INIT_BUSY_WAIT=1"),
      QStringLiteral("DEVICE_NO=3"),
      QStringLiteral("BRIGHTNESS=80"),
      QStringLiteral("SATURATION=128"),
      QStringLiteral("SHARPNESS=0"),
      QStringLiteral("GAMMA=2"),
      QStringLiteral("CONTRAST=5"),
      QStringLiteral("BACKLIGHT=0"),
      QStringLiteral("FLIP=1"),
      QStringLiteral("MIRROR=0"),
      QStringLiteral("PRIVACY=0"),
      QStringLiteral("SPECIAL_EFFECT=5"),
      QStringLiteral("WHITEBALANCE_AUTO=0"),
      QStringLiteral("WHITEBALANCE_LOCK=1"),
      QStringLiteral("WHITEBALANCE_PATTERN=0"),
      QStringLiteral("WHITEBALANCE_R=128"),
      QStringLiteral("WHITEBALANCE_G=116"),
      QStringLiteral("WHITEBALANCE_B=116"),
      QStringLiteral("EXPOSURE_AUTO=1"),
      QStringLiteral("EXPOSURE_FPS_FIX=0"),
      QStringLiteral("EXPOSURE_LOCK=1"),
      QStringLiteral("SHUTTER_SPEED=150"),
      QStringLiteral("GAIN=128"),
      QStringLiteral("FLICKER_AUTO=1"),
      QStringLiteral("FLICKER_MODE=0"),
      QStringLiteral("FLICKER_LESS=0"),
      QStringLiteral("FPS_A=-4"),
      QStringLiteral("FPS_B=2"),
      QStringLiteral("FPS_C=1"),
      QStringLiteral("WAIT_TIME=500"),
      QStringLiteral("WAIT_TIME_ON_ERROR=500"),
  };
  EXPECT_EQ(fx.savedSection(ini, QStringLiteral("CAMERA_MCM4302")), expected);

  mv::IniFile again(ini.path());
  ASSERT_TRUE(again.load());
  CCapParamMCM4302 q;
  q.ReadIni(again, QStringLiteral("CAMERA_MCM4302"));
  // The file holds 1 for each of these switches, so p has to take that form before the comparison;
  // with 5, -1 and 2 left in place the sets would differ.
  p.m_nFlip = 1;
  p.m_nInitBusyWait = 1;
  p.m_nExposureAuto = 1;
  EXPECT_TRUE(q == p);
}

TEST(CapParamMCM4302, ErrorTextIsNeitherCopiedNorCompared) {
  CCapParamMCM4302 a, b;
  b.m_szErrText = "failed";
  EXPECT_TRUE(a == b);
  // The text is no setting, so assignment leaves the target's own text, here empty, alone.
  a = b;
  EXPECT_TRUE(a.m_szErrText.isEmpty());
  b.m_nWaitTimeOnError = 10;
  EXPECT_TRUE(a != b);
}

// ---- the device operations ----

// A board that records every call as "Function(board, value)", answers the
// getters from a table and fails the call numbered failAt (1-based) with
// failCode.
class RecordingBoard : public mv::Mcm4302U {
 public:
  int M25U870_GetBoardNum(unsigned* count, std::array<int, mv::kMcmMaxBoards>* present) override {
    *count = 1;
    present->fill(0);
    (*present)[0] = 1;
    return record("GetBoardNum", 0, 0);
  }
  int M25U870_Init_ForDirectShow(int board) override { return record("Init_ForDirectShow", board, 0); }
  int M25U870_Fini(int board) override { return record("Fini", board, 0); }
  // The lookup does not go through record, so it neither shows up in the expected call lists nor
  // shifts the count that failAt works with. The codes asked for are gathered in errTextCodes
  // instead, and the lookup itself cannot fail.
  int M25U870_GetErrText(int code, QByteArray* text) override {
    errTextCodes.push_back(code);
    *text = errText;
    return 0;
  }
  int M25U870_ErrMsg(int code) override { return record("ErrMsg", code, 0); }
  // record holds one value per call, so only red is kept here; a wrong green or blue would not
  // show in the list.
  int M25U870_SetWhiteBalanceRGB(int board, int r, int, int) override {
    return record("SetWhiteBalanceRGB", board, r);
  }
  int M25U870_SetFrameRateCtrl(int board, int group, int) override {
    return record("SetFrameRateCtrl", board, group);
  }
  int M25U870_DefaultGains(int board) override { return record("DefaultGains", board, 0); }
  // The recorded value is the ms argument, which lets a test check the time passed. The state is
  // set to 0 even when the call is made to fail.
  int M25U870_CameraBusyWait(int board, int* state, int ms) override {
    *state = 0;
    return record("CameraBusyWait", board, ms);
  }

// REC_SET(Gain) defines M25U870_SetGain and records it as SetGain(2, 127) for board 2 and value
// 127. The override makes a name that the interface lacks a compile error.
#define REC_SET(name) \
  int M25U870_Set##name(int board, int value) override { return record("Set" #name, board, value); }
// A getter answers from values, where operator[] supplies 0 for a name that no test has filled in.
// The table's value is recorded even for a failing call, but the output is written only on
// success, so a failed read leaves the caller's variable as it was.
#define REC_GET(name)                                              \
  int M25U870_Get##name(int board, int* value) override {          \
    const int rc = record("Get" #name, board, values["Get" #name]); \
    if (rc == 0) *value = values["Get" #name];                     \
    return rc;                                                     \
  }
  REC_SET(Brightness)
  REC_SET(Saturation)
  REC_SET(Sharpness)
  REC_SET(Gamma)
  REC_SET(Contrast)
  REC_SET(BackLight)
  REC_SET(Flip)
  REC_SET(Mirror)
  REC_SET(Privacy)
  REC_SET(SpecialEffect)
  REC_SET(WhiteBalanceAuto)
  REC_SET(WhiteBalanceLock)
  REC_SET(WhiteBalancePattern)
  REC_SET(WhiteBalanceRed)
  REC_SET(WhiteBalanceGreen)
  REC_SET(WhiteBalanceBlue)
  REC_SET(AutoExposure)
  REC_SET(ExposureLock)
  REC_SET(FrameRateFix)
  REC_SET(ShutterSpeed)
  REC_SET(Gain)
  REC_SET(FlickerAuto)
  REC_SET(FlickerMode)
  REC_SET(FlickerDat)
  REC_GET(Brightness)
  REC_GET(Saturation)
  REC_GET(Sharpness)
  REC_GET(Gamma)
  REC_GET(Contrast)
  REC_GET(WhiteBalanceAuto)
  REC_GET(WhiteBalanceLock)
  REC_GET(WhiteBalancePattern)
  REC_GET(WhiteBalanceRed)
  REC_GET(WhiteBalanceGreen)
  REC_GET(WhiteBalanceBlue)
  REC_GET(AutoExposure)
  REC_GET(ExposureLock)
  REC_GET(FrameRateFix)
  REC_GET(ShutterSpeed)
  REC_GET(Gain)
#undef REC_SET
#undef REC_GET

  QStringList calls;
  std::map<QString, int> values;
  // Zero fails nothing, because record appends the call before it looks at the size, which is then
  // at least 1. Clearing calls starts the count again.
  int failAt = 0;
  int failCode = 17;
  QByteArray errText = "sensor busy";
  std::vector<int> errTextCodes;

 private:
  // Appends first and compares afterwards, so the failing call is in the list too: with failAt 3
  // the third call is recorded and returns 17. Calls after it succeed again, so a list that ends
  // there shows that the code under test stopped by itself.
  int record(const char* name, int board, int value) {
    calls << QStringLiteral("%1(%2, %3)").arg(QLatin1String(name)).arg(board).arg(value);
    return calls.size() == failAt ? failCode : 0;
  }
};

// Installs the recording board and sleeper for one test, with the program
// log at information level in a temporary folder.
class McmDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    mv::setMcm4302u(&board);
    mv::setSleeper(&sleeper);
    mv::setClock(&clock);
    ASSERT_TRUE(CKRLogManager::Init(KR_LOG_INFO, logDir.path() + QStringLiteral("/"), 0));
  }
  void TearDown() override {
    // The installed pointers must be taken back while the members they point to still exist, or
    // later code would reach a destroyed board, sleeper or clock. The log is reset first, while
    // its clock is still in place.
    CKRLogManager::ResetForTest();
    mv::setClock(nullptr);
    mv::setMcm4302u(nullptr);
    mv::setSleeper(nullptr);
  }

  // The messages of today's log, after the time and the level.
  QStringList logLines() {
    mv::TextFile file;
    QStringList out;
    if (!file.open(logDir.filePath(QStringLiteral("20240305.log")), mv::TextMode::Read,
                   mv::TextEncoding::Utf16LE)) {
      return out;
    }
    QString line;
    while (file.readLine(line)) out << line.mid(20);  // "yyyy-MM-dd HH:mm:ss "
    return out;
  }

  // A set on board 2 with short, distinct pauses and distinct values.
  static CCapParamMCM4302 deviceSet() {
    // Pauses of 5 and 70 tell a normal pause from an error pause. The automatic switches and the
    // frame-rate fix stay at 0, which is the manual case; tests turn them on as needed.
    CCapParamMCM4302 p;
    p.m_nDeviceNo = 2;
    p.m_nWaitTime = 5;
    p.m_nWaitTimeOnError = 70;
    p.m_nBrightness = 81;
    p.m_nSaturation = 129;
    p.m_nSharpness = 3;
    p.m_nContrast = 6;
    p.m_nGamma = 4;
    p.m_nWhiteBalanceLock = 1;
    p.m_nWhiteBalancePattern = 2;
    p.m_nWhiteBalanceR = 130;
    p.m_nWhiteBalanceG = 117;
    p.m_nWhiteBalanceB = 118;
    p.m_nExposureLock = 1;
    p.m_nShutterSpeed = 151;
    p.m_nGain = 127;
    return p;
  }

  RecordingBoard board;
  mv::RecordingSleeper sleeper;
  mv::ManualClock clock{QDateTime(QDate(2024, 3, 5), QTime(9, 30))};
  QTemporaryDir logDir;
};

TEST_F(McmDevice, SetPropertiesSequences) {
  const QStringList wb = {"SetWhiteBalanceLock(2, 1)", "SetWhiteBalanceAuto(2, %1)",
                          "SetWhiteBalancePattern(2, 2)"};
  const QStringList wbGains = {"SetWhiteBalanceRed(2, 130)", "SetWhiteBalanceGreen(2, 117)",
                               "SetWhiteBalanceBlue(2, 118)"};
  const QStringList head = {"SetSaturation(2, 129)", "SetSharpness(2, 3)", "SetContrast(2, 6)",
                            "SetGamma(2, 4)"};
  const auto gain = [](int autoExp, int fix) {
    QStringList g = {"SetExposureLock(2, 1)", QStringLiteral("SetAutoExposure(2, %1)").arg(autoExp),
                     QStringLiteral("SetFrameRateFix(2, %1)").arg(fix)};
    // Shutter speed and gain are sent only with manual exposure; a frame-rate fix alone does not
    // drop them.
    if (autoExp == 0) g << "SetShutterSpeed(2, 151)" << "SetGain(2, 127)";
    return g;
  };
  const auto wbCalls = [&](int wbAuto) {
    QStringList w;
    // Only the entry with a %1 goes through arg, since QString::arg prints a warning when there is
    // no place marker to fill.
    for (const QString& c : wb) w << (c.contains("%1") ? c.arg(wbAuto) : c);
    if (wbAuto == 0) w << wbGains;
    return w;
  };

  struct Case {
    int exposureAuto, fpsFix, wbAuto;
  };
  // The manual case, each switch alone, then all three together. With all off the sequence has 16
  // calls; with all on it has 11, because two exposure and three colour calls fall away.
  for (const Case c : {Case{0, 0, 0}, Case{1, 0, 0}, Case{0, 1, 0}, Case{0, 0, 1}, Case{1, 1, 1}}) {
    board.calls.clear();
    sleeper.clear();
    CCapParamMCM4302 p = deviceSet();
    p.m_nExposureAuto = c.exposureAuto;
    p.m_nExposureFpsFix = c.fpsFix;
    p.m_nWhiteBalanceAuto = c.wbAuto;
    ASSERT_TRUE(p.SetProperties());

    // Automatic exposure or a fixed frame rate moves brightness from the front of the sequence to
    // its end; automatic white balance has no say in this.
    const bool brightnessLast = c.exposureAuto != 0 || c.fpsFix != 0;
    QStringList expected;
    if (!brightnessLast) expected << "SetBrightness(2, 81)";
    expected << head << wbCalls(c.wbAuto) << gain(c.exposureAuto, c.fpsFix);
    if (brightnessLast) expected << "SetBrightness(2, 81)";
    const std::string name = QStringLiteral("auto %1 fix %2 wb %3")
                                 .arg(c.exposureAuto)
                                 .arg(c.fpsFix)
                                 .arg(c.wbAuto)
                                 .toStdString();
    EXPECT_EQ(board.calls, expected) << name;
    // One pause of WAIT_TIME after every call.
    EXPECT_EQ(sleeper.pauses(), std::vector<int>(expected.size(), 5)) << name;
  }
}

TEST_F(McmDevice, SetPropertiesStopsAtAFailureInsideAGroup) {
  CCapParamMCM4302 p = deviceSet();
  board.failAt = 8;  // the white-balance pattern
  EXPECT_FALSE(p.SetProperties());
  EXPECT_EQ(board.calls.size(), 8);
  EXPECT_EQ(board.calls.last(), "SetWhiteBalancePattern(2, 2)");
  // The failure happens inside the white-balance group but is looked up once, so the operation
  // around the group adds no second report.
  EXPECT_EQ(board.errTextCodes, std::vector<int>({17}));
  EXPECT_EQ(p.m_szErrText, QByteArray("sensor busy"));
  // The failing call gets its normal pause as well, and the error pause follows once: eight times
  // 5, then 70.
  std::vector<int> pauses(8, 5);
  pauses.push_back(70);
  EXPECT_EQ(sleeper.pauses(), pauses);
}

TEST_F(McmDevice, GetPropertiesReadsEveryPropertyInOrder) {
  const char* order[] = {"GetBrightness",      "GetSaturation",       "GetSharpness",
                         "GetContrast",        "GetGamma",            "GetWhiteBalanceLock",
                         "GetWhiteBalanceAuto", "GetWhiteBalancePattern", "GetWhiteBalanceRed",
                         "GetWhiteBalanceGreen", "GetWhiteBalanceBlue", "GetExposureLock",
                         "GetAutoExposure",    "GetFrameRateFix",     "GetShutterSpeed",
                         "GetGain"};
  // The answers run from 10 to 25, so each getter has its own number and a value stored in the
  // wrong field shows up.
  int v = 10;
  QStringList expected;
  for (const char* name : order) {
    board.values[name] = v;
    expected << QStringLiteral("%1(2, %2)").arg(QLatin1String(name)).arg(v);
    ++v;
  }
  CCapParamMCM4302 p = deviceSet();
  // The automatic switches read back as 16 and 22 here, yet colour gains, shutter speed and gain
  // are still read: unlike SetProperties, reading skips nothing.
  EXPECT_TRUE(p.GetProperties());
  EXPECT_EQ(board.calls, expected);
  const int fields[] = {p.m_nBrightness,       p.m_nSaturation,      p.m_nSharpness,
                        p.m_nContrast,         p.m_nGamma,           p.m_nWhiteBalanceLock,
                        p.m_nWhiteBalanceAuto, p.m_nWhiteBalancePattern, p.m_nWhiteBalanceR,
                        p.m_nWhiteBalanceG,    p.m_nWhiteBalanceB,   p.m_nExposureLock,
                        p.m_nExposureAuto,     p.m_nExposureFpsFix,  p.m_nShutterSpeed,
                        p.m_nGain};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(fields[i], 10 + i) << order[i];
  EXPECT_EQ(sleeper.pauses(), std::vector<int>(16, 5));
}

TEST_F(McmDevice, GetPropertiesFailureKeepsWhatWasReadBefore) {
  board.values["GetBrightness"] = 90;
  board.values["GetSaturation"] = 91;
  board.values["GetSharpness"] = 92;
  // Sharpness is the third read. Its 92 stays in the table, so the field keeps the 3 from
  // deviceSet, and contrast keeps 6 since it is no longer asked for.
  board.failAt = 3;
  CCapParamMCM4302 p = deviceSet();
  EXPECT_FALSE(p.GetProperties());
  EXPECT_EQ(board.calls.size(), 3);
  EXPECT_EQ(p.m_nBrightness, 90);
  EXPECT_EQ(p.m_nSaturation, 91);
  EXPECT_EQ(p.m_nSharpness, 3);  // unchanged
  EXPECT_EQ(p.m_nContrast, 6);
  EXPECT_EQ(board.errTextCodes, std::vector<int>({17}));
  EXPECT_EQ(sleeper.pauses(), std::vector<int>({5, 5, 5, 70}));
  // Entry line, one announcement per call, the library's text; no exit line.
  const QStringList expected = {
      "Info    [CCapParamMCM4302::GetProperties] START",
      "Info    [CCapParamMCM4302::GetProperties] M25U870_GetBrightness",
      "Info    [CCapParamMCM4302::GetProperties] M25U870_GetSaturation",
      "Info    [CCapParamMCM4302::GetProperties] M25U870_GetSharpness",
      "Error   [CCapParamMCM4302::GetProperties] sensor busy",
  };
  EXPECT_EQ(logLines(), expected);
}

TEST_F(McmDevice, GroupOperationsOnTheirOwn) {
  CCapParamMCM4302 p = deviceSet();
  p.m_nWhiteBalanceAuto = 1;
  EXPECT_TRUE(p.SetPropertiesWB());
  EXPECT_EQ(board.calls, QStringList({"SetWhiteBalanceLock(2, 1)", "SetWhiteBalanceAuto(2, 1)",
                                      "SetWhiteBalancePattern(2, 2)"}));

  board.calls.clear();
  p.m_nExposureAuto = 1;
  EXPECT_TRUE(p.SetPropertiesGain());
  EXPECT_EQ(board.calls,
            QStringList({"SetExposureLock(2, 1)", "SetAutoExposure(2, 1)", "SetFrameRateFix(2, 0)"}));

  board.calls.clear();
  // SetPropertiesGainInit sends 1 and then 0 although the field is 0, and the field must still be
  // 0 afterwards.
  p.m_nExposureAuto = 0;
  EXPECT_TRUE(p.SetPropertiesGainInit());
  EXPECT_EQ(board.calls, QStringList({"SetAutoExposure(2, 1)", "SetAutoExposure(2, 0)"}));
  EXPECT_EQ(p.m_nExposureAuto, 0);
  // The log runs on through the whole test, so only its last four lines belong to this operation.
  EXPECT_EQ(logLines().mid(logLines().size() - 4),
            QStringList({"Info    [CCapParamMCM4302::SetPropertiesGainInit] START",
                         "Info    [CCapParamMCM4302::SetPropertiesGainInit] M25U870_SetAutoExposure TRUE",
                         "Info    [CCapParamMCM4302::SetPropertiesGainInit] M25U870_SetAutoExposure FALSE",
                         "Info    [CCapParamMCM4302::SetPropertiesGainInit] END"}));

  board.calls.clear();
  sleeper.clear();
  EXPECT_TRUE(p.CameraBusyWait());
  EXPECT_EQ(board.calls, QStringList({"CameraBusyWait(2, 10000)"}));
  EXPECT_EQ(sleeper.pauses(), std::vector<int>({5}));
}

TEST_F(McmDevice, GainInitStopsWhenSwitchingOnFails) {
  CCapParamMCM4302 p = deviceSet();
  // The first call is the one that switches on; once it fails, the call that would switch off is
  // not sent.
  board.failAt = 1;
  EXPECT_FALSE(p.SetPropertiesGainInit());
  EXPECT_EQ(board.calls, QStringList({"SetAutoExposure(2, 1)"}));
}

TEST_F(McmDevice, NegativePausesFromADamagedFileAreNoPauses) {
  CCapParamMCM4302 p = deviceSet();
  p.m_nWaitTime = -1;
  p.m_nWaitTimeOnError = -500;
  // Failing the second call brings both pauses into play: -1 is due after each call and -500 after
  // the error, and neither may reach the sleeper.
  board.failAt = 2;
  EXPECT_FALSE(p.SetPropertiesGainInit());
  EXPECT_TRUE(sleeper.pauses().empty());
}

TEST_F(McmDevice, WithoutALayerEveryCallFailsAsNotOpened) {
  // Takes away the board that SetUp installed, so the calls are answered without it, by error
  // texts that differ for board 2 and board 7.
  mv::setMcm4302u(nullptr);
  CCapParamMCM4302 p = deviceSet();
  EXPECT_FALSE(p.SetProperties());
  EXPECT_EQ(p.m_szErrText, QByteArray("Board not opened"));
  p.m_nDeviceNo = 7;
  EXPECT_FALSE(p.CameraBusyWait());
  EXPECT_EQ(p.m_szErrText, QByteArray("Board number out of range"));
  // Each operation stops at its first call, which gives one normal and one error pause apiece.
  EXPECT_EQ(sleeper.pauses(), std::vector<int>({5, 70, 5, 70}));
}

}  // namespace
