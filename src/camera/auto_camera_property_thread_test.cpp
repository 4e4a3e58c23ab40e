#include "camera/auto_camera_property_thread.h"

#include "camera/camera_test_support.h"
#include "camera/camera_texts.h"
#include "camera/capture.h"
#include "foundation/cap_param_basler.h"
#include "foundation/cap_param_mcm4302.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/settings.h"
#include "platform/ini_file.h"

#include <QFile>

namespace {

namespace T = kr_camera_text;
using Worker = CKRAutoCameraPropertyThread;

const QString kUpdateImage = QString::number(WM_KR_UPDATE_IMAGE) + QStringLiteral(":0");
const QString kControlVisible = QString::number(WM_KR_UPDATE_CONTROL_VISIBLE) + QStringLiteral(":1");
QString done(int success) { return QStringLiteral("%1:%2").arg(WM_KR_AUTO_CAMERA_PROPERTY_DONE).arg(success); }

TEST(AdjustmentArithmetic, McmShutterAndWhiteBalanceSteps) {
  // Dark-cell mean 80, target 70, default constants (dt 0.1, kp 1, ki 0.1).
  const Worker::ShutterStep s = Worker::McmShutterStep(80, 70, 0, 0, 0.1, 1.0, 0.1);
  EXPECT_DOUBLE_EQ(s.error, 10);
  EXPECT_DOUBLE_EQ(s.integral, 0.5);
  EXPECT_EQ(s.step, 10) << "u = 10.05";
  EXPECT_EQ(Worker::McmShutterStep(69.5, 70, 0, 0, 0.1, 1.0, 0.1).step, -1) << "-0.5 rounds away from zero";
  EXPECT_EQ(Worker::McmShutterStep(70.4, 70, 0, 0, 0.1, 1.0, 0.1).step, 0);
  struct Wb {
    double difference;
    int step;
  };
  for (const Wb& w : {Wb{8.4, 5}, Wb{-11.0, -5}, Wb{0.0, 0}, Wb{0.4, 0}, Wb{0.6, 1}, Wb{-2.5, -3}}) {
    EXPECT_EQ(Worker::McmWhiteBalanceStep(w.difference), w.step) << w.difference;
  }
}

// A settings store whose file lies in a temporary data root, a recording
// owner, the simulated devices and the worker, whose step the test drives
// on its own thread.
class Adjustment : public ::testing::Test {
 protected:
  Adjustment() : sim(&log.clock()) {
    worker.m_pSettings = &settings;
    worker.m_pOwnerSink = &owner;
  }

  int run() {
    mv::Event* const handles[2] = {&worker.m_evStop, &worker.m_evQuit};
    return worker.Calc(2, handles);
  }

  // The saved settings file's value of a key.
  QString saved(const QString& section, const QString& key) {
    return mv::IniFile::getString(settings.GetIniPath(), section, key, QStringLiteral("(none)"), 256);
  }

  camtest::TempDataRoot root;
  camtest::LogCapture log;
  camtest::SimScope sim;
  camtest::RecordingOwner owner;
  CKRSettings settings{0};
  Worker worker;
};

// ----- MCM4302 -----

// The owner's live worker, standing in: every pause of the adjustment lets a
// new frame arrive.
class LiveFramesSleeper : public mv::RecordingSleeper {
 public:
  explicit LiveFramesSleeper(mv::ManualClock* clock) : RecordingSleeper(clock) {}
  void sleepMs(int ms) override {
    RecordingSleeper::sleepMs(ms);
    if (capture && ms > 0) capture->CapCamera(KR_SHOT_NORMAL);
    if (afterPause) afterPause();
  }
  CKRCapture* capture = nullptr;
  std::function<void()> afterPause;
};

class McmAdjustment : public Adjustment {
 protected:
  McmAdjustment() : live(&log.clock()) {
    mv::setSleeper(&live);
    settings.CAMERA_TYPE = KR_CAMERA_TYPE_DIRECTSHOW;
    CCapParamMCM4302& p = settings.m_mcm4302Param;
    p.m_nWaitTime = 0;
    p.m_nWaitTimeOnError = 0;
    p.m_nWidth = 1280;
    p.m_nHeight = 960;
    p.m_rcInputImage = QRect(0, 0, 1280, 960);
    sim.devices.Scene().SetChessboard(true);
  }
  ~McmAdjustment() override { mv::setSleeper(&sim.sleeper); }

  void open(int shutter) {
    settings.m_mcm4302Param.m_nShutterSpeed = shutter;
    capture = std::make_unique<CKRCapture>(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
    live.capture = capture.get();
    worker.m_pCapture = capture.get();
    capture->m_pCapParam->Copy(settings.m_mcm4302Param);
    ASSERT_TRUE(capture->InitCamera());
    ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
  }

  LiveFramesSleeper live;
  std::unique_ptr<CKRCapture> capture;
};

TEST_F(McmAdjustment, ConvergesOnTheBoardForBothOwners) {
  struct Profile {
    int initCamera;
    int messageTime;
    int shutter;
  };
  for (const Profile& profile : {Profile{1, 0, 150}, Profile{0, 3000, 900}}) {
    open(profile.shutter);
    worker.m_bInitCamera = profile.initCamera;
    worker.m_nMessageTime = profile.messageTime;
    live.clear();
    EXPECT_EQ(run(), mv::kWaitTimeout);
    const QStringList posts = owner.ownerPosts();
    EXPECT_EQ(posts.mid(posts.size() - 2), QStringList({kControlVisible, done(1)}));
    EXPECT_EQ(owner.texts().back(), T::kAdjustDone);
    if (profile.messageTime > 0) {
      EXPECT_EQ(live.pauses().back(), 3000) << "the main screen's text time";
    }
    // Dark cells of 30 need about 2.3 times the nominal shutter for 70.
    const int shutter = capture->Mcm4302Param()->m_nShutterSpeed;
    EXPECT_NEAR(shutter, 350, 15);
    EXPECT_EQ(saved(QStringLiteral("CAMERA_MCM4302"), QStringLiteral("SHUTTER_SPEED")), QString::number(shutter));
    EXPECT_EQ(sim.devices.Boards().Values(0)[mv::McmProperty::ShutterSpeed], shutter);
    live.capture = nullptr;
    capture.reset();
  }
}

TEST_F(McmAdjustment, AStopInPassTwoPutsTheKeptValuesBack) {
  open(150);
  worker.m_bInitCamera = 1;
  // The second pass begins after the first pass's two loops have reported.
  live.afterPause = [&] {
    if (owner.ownerPosts().filter(kUpdateImage).size() == 4) worker.m_evStop.set();
  };
  EXPECT_EQ(run(), 0);
  const mv::McmBoardValues board = sim.devices.Boards().Values(0);
  EXPECT_EQ(board[mv::McmProperty::ShutterSpeed], 150);
  EXPECT_EQ(board[mv::McmProperty::Gain], 128);
  EXPECT_EQ(board[mv::McmProperty::WhiteBalanceRed], 128);
  const QStringList posts = owner.ownerPosts();
  EXPECT_EQ(posts.mid(posts.size() - 2), QStringList({kControlVisible, done(0)}));
  EXPECT_NE(saved(QStringLiteral("CAMERA_MCM4302"), QStringLiteral("SHUTTER_SPEED")), QStringLiteral("150"))
      << "nothing saved";
}

TEST_F(McmAdjustment, ABoardLostMidwayFailsAtTheTenthMiss) {
  open(150);
  worker.m_bInitCamera = 0;
  int pauses = 0;
  live.afterPause = [&] {
    if (++pauses == 2) sim.devices.Scene().SetChessboard(false);
  };
  EXPECT_EQ(run(), mv::kWaitTimeout);
  EXPECT_TRUE(owner.texts().contains(T::kBrightnessFailed));
  EXPECT_EQ(owner.ownerPosts().back(), done(0));
  EXPECT_EQ(sim.devices.Boards().Values(0)[mv::McmProperty::ShutterSpeed], 150) << "restored";
}

TEST_F(McmAdjustment, NoCameraOnlyShowsTheControls) {
  worker.m_pCapture = nullptr;
  EXPECT_EQ(run(), mv::kWaitTimeout);
  EXPECT_EQ(owner.events(), QStringList({"visible"}));
  EXPECT_EQ(owner.ownerPosts(), QStringList({done(0)}));
  settings.CAMERA_TYPE = 5;
  EXPECT_EQ(run(), mv::kWaitTimeout);
  EXPECT_EQ(owner.ownerPosts().back(), done(0));
}

// ----- Basler -----

class BaslerAdjustment : public Adjustment {
 protected:
  BaslerAdjustment() {
    settings.CAMERA_TYPE = KR_CAMERA_TYPE_BASLER;
    CCapParamBasler& p = settings.m_baslerParam;
    p.m_nWidth = 1024;
    p.m_nHeight = 768;
    p.m_nOffsetX = p.m_nOffsetY = 0;
    p.m_rcInputImage = QRect(0, 0, 1024, 768);
    worker.m_pColorFit = &fit;
  }

  // Opens the camera at this exposure on a scene of one colour (BGR) or, with
  // none, a synthetic tray with the board on it.
  void open(double exposure, std::optional<cv::Scalar> colour = std::nullopt) {
    if (colour) {
      sim.devices.Scene().SetPictures({cv::Mat(768, 1024, CV_8UC3, *colour)});
    } else {
      sim.devices.Scene().SetChessboard(true);
    }
    settings.m_baslerParam.m_dExposureTime = exposure;
    capture = std::make_unique<CKRCapture>(KR_CAMERA_TYPE_BASLER, 0, 0);
    worker.m_pCapture = capture.get();
    capture->m_pCapParam->Copy(settings.m_baslerParam);
    ASSERT_TRUE(capture->InitCamera());
    // The exposure the start wrote has reached the frames, as it has long
    // done before anyone starts an adjustment.
    log.clock().advanceMs(1000);
    sim.devices.Basler().ClearWriteLog();
  }

  QStringList writes(const QString& feature) { return sim.devices.Basler().WriteLog().filter(feature + u'='); }

  struct Fit : KRColorFitHook {
    bool CalcNormalizeImageColorParam(const cv::Mat& black, const cv::Mat& white, const cv::Mat& image) override {
      ++calls;
      blackCells = cv::countNonZero(black);
      EXPECT_EQ(image.size(), white.size());
      return answer;
    }
    void ResetNormalizeImageColorParam() override { ++resets; }
    bool answer = true;
    int calls = 0;
    int resets = 0;
    int blackCells = 0;
  } fit;
  std::unique_ptr<CKRCapture> capture;
};

TEST_F(BaslerAdjustment, ConvergesFromTooDarkAndTooBright) {
  // Light cells of 225 at 10000 µs: 3000 µs is too dark, 11000 µs too bright
  // (below saturation: from a saturated start the controller overshoots).
  for (const double start : {3000.0, 11000.0}) {
    open(start);
    owner.clear();
    owner.answer = nullptr;
    EXPECT_EQ(run(), mv::kWaitTimeout);
    EXPECT_EQ(owner.ownerPosts().back(), done(1)) << "from " << start << ": " << owner.texts().join(u'|').toStdString();
    EXPECT_TRUE(owner.questions().isEmpty()) << "the board was found";
    const double exposure = capture->BaslerParam()->m_dExposureTime;
    // Light cells of 225 reach the target 190 near 8444 µs.
    EXPECT_NEAR(exposure, 8444, 200) << "from " << start;
    EXPECT_EQ(saved(QStringLiteral("BASLER"), QStringLiteral("EXPOSURE_TIME")).toDouble(), exposure);
    EXPECT_EQ(fit.calls, start == 3000.0 ? 1 : 2);
    EXPECT_GT(fit.blackCells, 0);
    EXPECT_NEAR(settings.m_baslerParam.m_nChessWhiteMedianG, 190, 4) << "the bright cells' medians";
    EXPECT_NEAR(settings.m_baslerParam.m_nChessBlackMedianG, 25, 5);
    capture.reset();
  }
}

TEST_F(BaslerAdjustment, WithoutTheBoardCancelOkOrNoAnswer) {
  struct Case {
    const char* what;
    std::function<void(KRQuestion&)> answer;
    int success;
  };
  for (const Case& c : {Case{"Cancel", [](KRQuestion& q) { q.Answer(false); }, 0},
                        Case{"OK", [](KRQuestion& q) { q.Answer(true); }, 1}, Case{"no answer", nullptr, 0}}) {
    open(10000, cv::Scalar(190, 190, 190));
    owner.clear();
    owner.answer = c.answer;
    const int fits = fit.calls;
    EXPECT_EQ(run(), mv::kWaitTimeout) << c.what;
    EXPECT_EQ(owner.questions().back(), T::kAskWithoutBoard);
    EXPECT_EQ(owner.ownerPosts().back(), done(c.success)) << c.what;
    EXPECT_EQ(fit.calls, fits) << "no board, no fit";
    EXPECT_EQ(owner.texts().contains(T::kNoBoardFound), c.success == 0) << c.what;
    capture.reset();
  }
}

TEST_F(BaslerAdjustment, AFailedFitResetsTheNormalisationAndTheMedians) {
  open(8500);
  fit.answer = false;
  settings.m_baslerParam.m_nChessWhiteMedianG = 201;
  capture->BaslerParam()->m_nChessWhiteMedianG = 201;
  EXPECT_EQ(run(), mv::kWaitTimeout);
  EXPECT_EQ(fit.resets, 1);
  EXPECT_EQ(capture->BaslerParam()->m_nChessWhiteMedianG, 201);
  EXPECT_EQ(settings.m_baslerParam.m_nChessWhiteMedianG, 201);
  EXPECT_EQ(owner.ownerPosts().back(), done(0));
}

TEST_F(BaslerAdjustment, ExposureStepsAndBounds) {
  // A camera that keeps its exposure shows 150 whatever is asked: the first
  // step is +5 µs, the second +1995 µs (the first step's sign stays in the
  // sum), and the upper bound 10000 ms x 800 ends the loop.
  open(10000, cv::Scalar(150, 150, 150));
  owner.answer = [](KRQuestion& q) { q.Answer(true); };
  sim.devices.Basler().RefuseWrites(QStringLiteral("ExposureTime"));
  EXPECT_EQ(run(), mv::kWaitTimeout);
  const QStringList exposures = writes(QStringLiteral("ExposureTime"));
  ASSERT_GE(exposures.size(), 4);
  EXPECT_EQ(exposures[1], QStringLiteral("ExposureTime=10005 refused"));
  EXPECT_EQ(exposures[2], QStringLiteral("ExposureTime=12000 refused"));
  EXPECT_EQ(exposures[exposures.size() - 2], QStringLiteral("ExposureTime=8000000 refused"));
  EXPECT_EQ(exposures.back(), QStringLiteral("ExposureTime=10000 refused")) << "the restore";
  EXPECT_TRUE(owner.texts().contains(T::kBrightnessFailed));
  EXPECT_EQ(owner.ownerPosts().back(), done(0));

  // Too bright whatever is asked: the steps run down into the lower bound.
  capture.reset();
  owner.clear();
  sim.devices.Basler().RefuseWrites(QStringLiteral("ExposureTime"), false);
  open(10000, cv::Scalar(250, 250, 250));
  sim.devices.Basler().RefuseWrites(QStringLiteral("ExposureTime"));
  EXPECT_EQ(run(), mv::kWaitTimeout);
  const QStringList down = writes(QStringLiteral("ExposureTime"));
  EXPECT_EQ(down[down.size() - 2], QStringLiteral("ExposureTime=35 refused"));
  EXPECT_TRUE(owner.texts().contains(T::kBrightnessFailed));
}

TEST_F(BaslerAdjustment, BalanceStepsAndTheRatioBounds) {
  // Colours no ratio changes (the camera refuses the writes). B 120, G 110,
  // R 100: red rises by 0.00024, blue falls by as much, green stays; blue
  // then runs into 1.0. B 100, G 140, R 100: red runs into 15.
  struct Case {
    cv::Scalar colour;
    int target;
    QString bound;  // the clamped write of the last step (red, green, blue)
    int boundIndex;
  };
  for (const Case& c : {Case{{120, 110, 100}, 110, QStringLiteral("BalanceRatio=1 refused"), 2},
                        Case{{100, 140, 100}, 113, QStringLiteral("BalanceRatio=15 refused"), 0}}) {
    open(10000, c.colour);
    owner.clear();
    worker.m_nTargetBrightness = c.target;
    owner.answer = [](KRQuestion& q) { q.Answer(true); };
    sim.devices.Basler().RefuseWrites(QStringLiteral("BalanceRatio"));
    EXPECT_EQ(run(), mv::kWaitTimeout);
    const QStringList ratios = writes(QStringLiteral("BalanceRatio"));
    ASSERT_GE(ratios.size(), 8);
    if (c.boundIndex == 2) {
      // After the one refused write of the start (red), each step writes red, green, blue.
      EXPECT_EQ(ratios.mid(1, 3), QStringList({"BalanceRatio=1.60024 refused", "BalanceRatio=1 refused",
                                               "BalanceRatio=1.49976 refused"}));
    }
    // The last step's three writes come before the restore's one.
    EXPECT_EQ(ratios[ratios.size() - 4 + c.boundIndex], c.bound);
    EXPECT_TRUE(owner.texts().contains(T::kWhiteBalanceFailed));
    EXPECT_EQ(capture->BaslerParam()->m_dBalanceRatioR, 1.6) << "restored";
    sim.devices.Basler().RefuseWrites(QStringLiteral("BalanceRatio"), false);
    capture.reset();
  }
}

TEST_F(BaslerAdjustment, DualShotExposureAndTheUnsetTarget) {
  settings.IS_DUAL_SHOT = 1;
  struct Case {
    double exposure;
    int grey;  // the scene's grey that gives 190 at that exposure
    double dual;
  };
  for (const Case& c : {Case{12000, 158, 6000}, Case{8000, 237, 4800}}) {
    open(c.exposure, cv::Scalar(c.grey, c.grey, c.grey));
    owner.answer = [](KRQuestion& q) { q.Answer(true); };
    worker.m_nTargetBrightness = Worker::kTargetUnset;  // the main screen sets none: the settings' 190
    EXPECT_EQ(run(), mv::kWaitTimeout);
    EXPECT_EQ(owner.ownerPosts().back(), done(1));
    EXPECT_EQ(settings.m_baslerParam.m_dDualShotExposureTime, c.dual);
    EXPECT_EQ(saved(QStringLiteral("BASLER"), QStringLiteral("DUAL_SHOT_EXPOSURE_TIME")).toDouble(), c.dual);
    capture.reset();
  }
}

TEST_F(BaslerAdjustment, AStopInPassTwoPutsTheKeptValuesBack) {
  open(3000);
  // The second pass begins after the first pass's two loops have reported.
  class StopAtPassTwo : public mv::RecordingSleeper {
   public:
    // Its pauses move the clock on, as the fixture's do: the exposures the
    // loops write reach the frames.
    StopAtPassTwo(camtest::RecordingOwner& owner, mv::Event& stop, mv::ManualClock& clock)
        : RecordingSleeper(&clock), owner_(owner), stop_(stop) {}
    void sleepMs(int ms) override {
      RecordingSleeper::sleepMs(ms);
      if (owner_.ownerPosts().filter(kUpdateImage).size() == 4) stop_.set();
    }

   private:
    camtest::RecordingOwner& owner_;
    mv::Event& stop_;
  } stopper(owner, worker.m_evStop, log.clock());
  mv::setSleeper(&stopper);
  const int result = run();
  mv::setSleeper(&sim.sleeper);
  EXPECT_EQ(result, 0);
  double exposure = 0;
  ASSERT_TRUE(capture->NodeMap()->getFloat(QStringLiteral("ExposureTime"), exposure));
  EXPECT_EQ(exposure, 3000) << "the camera has its old exposure back";
  const QStringList posts = owner.ownerPosts();
  EXPECT_EQ(posts.mid(posts.size() - 2), QStringList({kControlVisible, done(0)}));
}

}  // namespace

