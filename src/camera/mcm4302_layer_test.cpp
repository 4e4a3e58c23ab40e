/*
 * Drives the simulated and the V4L2 board layers through the kit's functions and checks the codes
 * they answer, the values they keep and the calls they log. Each test builds its own layer, so
 * open boards, injected codes and logs don't pass from one test to another; the sleeper is the
 * exception, being installed outside the layer. Most tests open board 0 first, because setters and
 * getters answer kMcmNotOpened until then. The last test puts a recorded V4L2 api under the layer
 * and compares the device's control values with what was set.
 */
#include "camera/mcm4302_layer.h"

#include "camera/camera_test_support.h"
#include "camera/v4l2_input.h"

#include <linux/videodev2.h>

#include <thread>

namespace mv {
namespace {

// One row of the code table: call may prepare the board first, and only the code it returns is
// compared.
struct CodeCase {
  const char* what;
  std::function<int(Mcm4302Sim&)> call;
  int code;
};

TEST(Mcm4302Sim, AnswersTheKitsCodes) {
  const std::vector<CodeCase> cases = {
      {"board 5", [](Mcm4302Sim& s) { return s.M25U870_SetGain(5, 100); }, kMcmBadBoard},
      {"board -1 init", [](Mcm4302Sim& s) { return s.M25U870_Init_ForDirectShow(-1); }, kMcmBadBoard},
      {"before Init", [](Mcm4302Sim& s) { return s.M25U870_SetGain(0, 100); }, kMcmNotOpened},
      {"getter before Init",
       [](Mcm4302Sim& s) {
         int v = 0;
         return s.M25U870_GetGain(0, &v);
       },
       kMcmNotOpened},
      {"absent board", [](Mcm4302Sim& s) { return s.M25U870_Init_ForDirectShow(2); }, kMcmNotPresent},
      {"Fini of a closed board", [](Mcm4302Sim& s) { return s.M25U870_Fini(0); }, kMcmNotOpened},
      {"repeated Init",
       [](Mcm4302Sim& s) {
         // The first Init only opens the board; the second one's code is the one compared.
         s.M25U870_Init_ForDirectShow(0);
         return s.M25U870_Init_ForDirectShow(0);
       },
       kMcmOk},
      {"shutter 6144",
       [](Mcm4302Sim& s) {
         // 6144 is the top of the shutter range 1..6144 and must pass; the next case takes 0, just
         // below the bottom.
         s.M25U870_Init_ForDirectShow(0);
         return s.M25U870_SetShutterSpeed(0, 6144);
       },
       kMcmOk},
      {"shutter 0",
       [](Mcm4302Sim& s) {
         s.M25U870_Init_ForDirectShow(0);
         return s.M25U870_SetShutterSpeed(0, 0);
       },
       kMcmOutOfRange},
      {"brightness 201",
       [](Mcm4302Sim& s) {
         s.M25U870_Init_ForDirectShow(0);
         return s.M25U870_SetBrightness(0, 201);
       },
       kMcmOutOfRange},
      {"frame-rate row 3",
       [](Mcm4302Sim& s) {
         s.M25U870_Init_ForDirectShow(0);
         return s.M25U870_SetFrameRateCtrl(0, 3, 0);
       },
       kMcmBadGroup},
      {"frame-rate row 2 choice 4",
       [](Mcm4302Sim& s) {
         s.M25U870_Init_ForDirectShow(0);
         return s.M25U870_SetFrameRateCtrl(0, 2, 4);
       },
       kMcmOk},
  };
  for (const CodeCase& c : cases) {
    // A fresh layer for each row: a board left open by one row would break those that expect
    // kMcmNotOpened.
    Mcm4302Sim sim;
    EXPECT_EQ(c.call(sim), c.code) << c.what;
  }
}

// The count goes in as the number of boards to probe and comes back as the number found. With
// boards 0 and 2 present, probing 2 looks at boards 0 and 1 and finds one; 0 and 9 are answered
// like 4, for all the boards.
TEST(Mcm4302Sim, ProbesTheAskedBoardsAndCountsThePresentOnes) {
  Mcm4302Sim sim;
  sim.SetPresent(2, true);
  struct Case {
    unsigned in;
    unsigned found;
    std::array<int, 4> present;
  };
  for (const Case& c : {Case{0, 2, {1, 0, 1, 0}}, Case{4, 2, {1, 0, 1, 0}}, Case{9, 2, {1, 0, 1, 0}},
                        Case{2, 1, {1, 0, 0, 0}}, Case{1, 1, {1, 0, 0, 0}}}) {
    unsigned count = c.in;
    // Filled with 7 so that an entry the call leaves unwritten shows up; boards not probed must
    // read 0.
    std::array<int, 4> present{7, 7, 7, 7};
    EXPECT_EQ(sim.M25U870_GetBoardNum(&count, &present), kMcmOk);
    EXPECT_EQ(count, c.found) << "probe " << c.in;
    EXPECT_EQ(present, c.present) << "probe " << c.in;
  }
}

TEST(Mcm4302Sim, KeepsWhatItIsGivenAndGoesBackToTheKitDefaults) {
  Mcm4302Sim sim;
  ASSERT_EQ(sim.M25U870_Init_ForDirectShow(0), kMcmOk);
  ASSERT_EQ(sim.M25U870_SetShutterSpeed(0, 777), kMcmOk);
  ASSERT_EQ(sim.M25U870_SetWhiteBalanceRGB(0, 10, 20, 30), kMcmOk);
  ASSERT_EQ(sim.M25U870_SetAutoExposure(0, 1), kMcmOk);
  int v = 0;
  EXPECT_EQ(sim.M25U870_GetShutterSpeed(0, &v), kMcmOk);
  EXPECT_EQ(v, 777);
  // Green is the middle argument of the call above, so 20 also checks the order red, green, blue.
  sim.M25U870_GetWhiteBalanceGreen(0, &v);
  EXPECT_EQ(v, 20);
  sim.M25U870_GetAutoExposure(0, &v);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(sim.M25U870_SetGain(0, 600), kMcmOutOfRange);
  sim.M25U870_GetGain(0, &v);
  EXPECT_EQ(v, 128) << "a refused value changes nothing";

  ASSERT_EQ(sim.M25U870_DefaultGains(0), kMcmOk);
  // Called through the base class, so the virtual calls reach the layer's overrides. Shutter speed
  // must go from 777 back to 150, auto exposure from 1 to 0, red from 10 to 128 and blue from 30
  // to 116.
  const std::pair<int (Mcm4302U::*)(int, int*), int> defaults[] = {
      {&Mcm4302U::M25U870_GetBrightness, 80},     {&Mcm4302U::M25U870_GetSaturation, 128},
      {&Mcm4302U::M25U870_GetGamma, 2},           {&Mcm4302U::M25U870_GetContrast, 5},
      {&Mcm4302U::M25U870_GetWhiteBalanceRed, 128}, {&Mcm4302U::M25U870_GetWhiteBalanceBlue, 116},
      {&Mcm4302U::M25U870_GetExposureLock, 1},    {&Mcm4302U::M25U870_GetAutoExposure, 0},
      {&Mcm4302U::M25U870_GetShutterSpeed, 150},  {&Mcm4302U::M25U870_GetGain, 128}};
  for (const auto& [getter, expected] : defaults) {
    EXPECT_EQ((sim.*getter)(0, &v), kMcmOk);
    EXPECT_EQ(v, expected);
  }
}

TEST(Mcm4302Sim, InjectedCodesTheirTextsAndTheErrorBox) {
  Mcm4302Sim sim;
  sim.M25U870_Init_ForDirectShow(0);
  sim.InjectFailure(QStringLiteral("SetGain"), 17, 2);
  EXPECT_EQ(sim.M25U870_SetGain(0, 100), 17);
  EXPECT_EQ(sim.M25U870_SetGain(0, 100), 17);
  EXPECT_EQ(sim.M25U870_SetGain(0, 100), kMcmOk) << "only the next two calls";
  EXPECT_EQ(sim.M25U870_SetShutterSpeed(0, 100), kMcmOk) << "other functions unaffected";

  QByteArray text;
  // 17 has to stay last: the check after the loop looks for its number in the text left by the
  // final pass.
  for (int code : {kMcmOk, kMcmBadBoard, kMcmNotOpened, kMcmOutOfRange, 17}) {
    EXPECT_EQ(sim.M25U870_GetErrText(code, &text), kMcmOk);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_LT(text.size(), kMcmErrTextSize);
  }
  EXPECT_TRUE(text.contains("17"));

  std::vector<std::pair<int, QString>> shown;
  sim.SetErrMsgCallback([&](int code, const QString& t) { shown.emplace_back(code, t); });
  sim.M25U870_ErrMsg(kMcmOutOfRange);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, kMcmOutOfRange);
  EXPECT_EQ(shown[0].second, QStringLiteral("Value out of range"));
  // Calls answered by an injected code are logged too: two of these three SetGain entries returned
  // 17.
  EXPECT_EQ(sim.CallLog().mid(0, 4), QStringList({"Init_ForDirectShow(0)", "SetGain(0, 100)", "SetGain(0, 100)",
                                                   "SetGain(0, 100)"}));
}

TEST(Mcm4302Sim, BusyWaitLastsTheBusyTimeOrAnswersATimeOut) {
  RecordingSleeper sleeper;
  setSleeper(&sleeper);
  Mcm4302Sim sim;
  sim.M25U870_Init_ForDirectShow(0);
  // Starts at -1, so that the 0 expected below must have been written by the call.
  int state = -1;
  EXPECT_EQ(sim.M25U870_CameraBusyWait(0, &state, 10000), kMcmOk);
  EXPECT_EQ(state, 0);
  sim.SetBusyTimeMs(300);
  EXPECT_EQ(sim.M25U870_CameraBusyWait(0, &state, 10000), kMcmOk);
  sim.SetBusyTimeMs(20000);
  EXPECT_EQ(sim.M25U870_CameraBusyWait(0, &state, 10000), kMcmBusyTimeout);
  EXPECT_EQ(state, 1);
  // The wait pauses for the shorter of busy time and timeout: 300 of 10000, then 10000 of 20000.
  // The first wait, with no busy time, adds no pause.
  EXPECT_EQ(sleeper.pauses(), (std::vector<int>{300, 10000}));
  // The sleeper is a local, so its pointer must be withdrawn before the test returns; an ASSERT
  // above could leave early and skip this.
  setSleeper(nullptr);
}

TEST(Mcm4302Sim, TwoThreadsKeepEveryBoardConsistent) {
  Mcm4302Sim sim;
  sim.M25U870_Init_ForDirectShow(0);
  // Makes the gains equal before the threads start; the kit defaults differ (red 128, blue 116)
  // and would count as a mixture.
  sim.M25U870_SetWhiteBalanceRGB(0, 50, 50, 50);
  // Each thread writes the three gains at once; a reader never sees a mixture.
  std::atomic<bool> mixed{false};
  auto writer = [&](int base) {
    for (int i = 0; i < 2000; ++i) sim.M25U870_SetWhiteBalanceRGB(0, base, base, base);
  };
  std::thread a(writer, 10);
  std::thread b(writer, 200);
  for (int i = 0; i < 2000; ++i) {
    const McmBoardValues v = sim.Values(0);
    if (v[McmProperty::WhiteBalanceRed] != v[McmProperty::WhiteBalanceBlue]) mixed = true;
  }
  a.join();
  b.join();
  EXPECT_FALSE(mixed);
  // One Init, the first white-balance call and 2 x 2000 from the threads: setting three gains logs
  // one entry, and Values logs none.
  EXPECT_EQ(sim.CallLog().size(), 4002);
}

TEST(Mcm4302V4l2, BoardsAreTheCamerasNamedSoAndControlsGoToTheDevice) {
  RecordedV4l2Api api;
  RecordedV4l2Api::Device webcam;
  webcam.node = {QStringLiteral("/dev/video0"), 0};
  webcam.cap = {QStringLiteral("Integrated Camera"), V4L2_CAP_VIDEO_CAPTURE};
  RecordedV4l2Api::Device mcm;
  mcm.node = {QStringLiteral("/dev/video2"), 2};
  mcm.cap = {QStringLiteral("MCM4302 USB Camera"), V4L2_CAP_VIDEO_CAPTURE};
  mcm.controls[V4L2_CID_GAIN] = {0, 511, 1, 128};
  mcm.controls[V4L2_CID_EXPOSURE_AUTO] = {0, 3, 1, 1};
  api.devices = {webcam, mcm};

  // Made after the api, which it refers to and which must outlive it.
  Mcm4302V4l2 layer(api);
  unsigned count = 4;
  std::array<int, 4> present{};
  ASSERT_EQ(layer.M25U870_GetBoardNum(&count, &present), kMcmOk);
  // The webcam is passed over by its name, so board 0 is the second device, devices[1] below.
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(present, (std::array<int, 4>{1, 0, 0, 0}));
  ASSERT_EQ(layer.M25U870_Init_ForDirectShow(0), kMcmOk);

  EXPECT_EQ(layer.M25U870_SetGain(0, 300), kMcmOk);
  EXPECT_EQ(api.devices[1].values[V4L2_CID_GAIN], 300);
  EXPECT_EQ(layer.M25U870_SetAutoExposure(0, 1), kMcmOk);
  // The kit's 1 (automatic) is translated: in V4L2 a plain 1 would mean manual exposure, while
  // aperture priority is 3.
  EXPECT_EQ(api.devices[1].values[V4L2_CID_EXPOSURE_AUTO], V4L2_EXPOSURE_APERTURE_PRIORITY);
  // No control: kept and read back.
  EXPECT_EQ(layer.M25U870_SetWhiteBalanceGreen(0, 99), kMcmOk);
  int v = 0;
  EXPECT_EQ(layer.M25U870_GetWhiteBalanceGreen(0, &v), kMcmOk);
  EXPECT_EQ(v, 99);
  // The device's own value is read.
  api.devices[1].values[V4L2_CID_GAIN] = 77;
  // The layer last stored 300, so 77 shows that the device's value wins over the stored one.
  EXPECT_EQ(layer.M25U870_GetGain(0, &v), kMcmOk);
  EXPECT_EQ(v, 77);
}

}  // namespace
}  // namespace mv
