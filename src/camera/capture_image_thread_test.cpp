#include "camera/capture_image_thread.h"

#include "camera/camera_test_support.h"
#include "camera/capture.h"
#include "foundation/cap_param_basler.h"
#include "foundation/cap_param_mcm4302.h"
#include "foundation/kr_messages.h"


namespace {

using Post = camtest::RecordingOwner::Post;

// The live worker's step, driven by hand on the test's thread: time is the
// log's clock, which the recording sleeper moves on by every pause (the
// simulated camera's grab delay included).
class LiveStep : public ::testing::Test {
 protected:
  LiveStep() : sim(&log.clock()) {
    worker.m_pOwnerSink = &owner;
    worker.m_pFrameRateOwner = &rate;
    worker.m_tick = [this] { return double(log.clock().now().toMSecsSinceEpoch()); };
  }

  std::unique_ptr<CKRCapture> basler() {
    sim.devices.Scene().SetPictures({cv::Mat(48, 64, CV_8UC3, cv::Scalar(90, 90, 90))});
    auto c = std::make_unique<CKRCapture>(KR_CAMERA_TYPE_BASLER, 0, 0);
    CCapParamBasler* p = c->BaslerParam();
    p->m_nWidth = 64;
    p->m_nHeight = 48;
    p->m_nOffsetX = p->m_nOffsetY = 0;
    p->m_rcInputImage = QRect(0, 0, 64, 48);
    EXPECT_TRUE(c->InitCamera());
    return c;
  }
  std::unique_ptr<CKRCapture> mcm() {
    auto c = std::make_unique<CKRCapture>(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
    c->Mcm4302Param()->m_nWaitTime = 0;
    c->Mcm4302Param()->m_nWidth = 640;
    c->Mcm4302Param()->m_nHeight = 480;
    c->Mcm4302Param()->m_rcInputImage = QRect(0, 0, 640, 480);
    EXPECT_TRUE(c->InitCamera());
    return c;
  }

  // One step; the pauses it made.
  int step(std::vector<int>* pauses = nullptr) {
    sim.sleeper.clear();
    mv::Event* const handles[2] = {&worker.m_evStop, &worker.m_evQuit};
    const int result = worker.Calc(2, handles);
    if (pauses) *pauses = sim.sleeper.pauses();
    return result;
  }

  camtest::LogCapture log;
  camtest::SimScope sim;
  camtest::RecordingOwner owner;
  std::atomic<double> rate{0.0};
  CKRCaptureImageThread worker;
};

TEST_F(LiveStep, PacingTable) {
  auto capture = basler();
  worker.m_pCapture = capture.get();
  struct Case {
    int rate;
    int grabMs;
    std::vector<int> pauses;  // the grab's own, then the pacing
  };
  for (const Case& c : {Case{3, 100, {100, 233}}, Case{30, 40, {40, 50}}, Case{10, 0, {}}, Case{0, 20, {20}}}) {
    worker.m_nFrameRate = c.rate;
    sim.devices.Basler().SetGrabDelayMs(c.grabMs);
    std::vector<int> pauses;
    EXPECT_EQ(step(&pauses), mv::kWaitTimeout);
    EXPECT_EQ(pauses, c.pauses) << "rate " << c.rate << ", grab " << c.grabMs;
  }
  // Every frame is announced to both windows.
  const std::vector<Post> posts = owner.posts();
  ASSERT_EQ(posts.size(), 8u);
  EXPECT_EQ(posts[0], (Post{WM_KR_UPDATE_IMAGE, 1, false}));
  EXPECT_EQ(posts[1], (Post{WM_KR_UPDATE_IMAGE, 1, true}));
}

// A screen shows its picture (and a shot that works on it) only after a
// frame was really grabbed: a failed grab is told as one without a frame.
TEST_F(LiveStep, AFailedGrabIsToldWithoutAFrame) {
  auto capture = basler();
  worker.m_pCapture = capture.get();
  {
    std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
    capture->BaslerParam()->m_nMaxSmallLoopCount = 1;
  }
  sim.devices.Basler().FailNextGrabs(mv::SimGrabFault::Failed, 2);  // both passes of one grab
  step();
  step();
  const int missed = CKRCaptureImageThread::kFrameMissed, grabbed = CKRCaptureImageThread::kFrameGrabbed;
  EXPECT_EQ(owner.posts(), (std::vector<Post>{{WM_KR_UPDATE_IMAGE, missed, false},
                                              {WM_KR_UPDATE_IMAGE, missed, true},
                                              {WM_KR_UPDATE_IMAGE, grabbed, false},
                                              {WM_KR_UPDATE_IMAGE, grabbed, true}}));
}

TEST_F(LiveStep, MeasuredRateAndTheSameTick) {
  auto capture = basler();
  worker.m_pCapture = capture.get();
  worker.m_nFrameRate = 3;
  sim.devices.Basler().SetGrabDelayMs(100);
  worker.ResetTick();
  step();
  EXPECT_NEAR(rate.load(), 1000.0 / 333.0, 1e-9);
  rate = -1.0;
  sim.devices.Basler().SetGrabDelayMs(0);
  step();
  EXPECT_EQ(rate.load(), -1.0) << "two frames within one tick leave the rate alone";
}

TEST_F(LiveStep, ASlowOrFailingTypeZeroCameraIsGivenUp) {
  auto capture = mcm();
  worker.m_pCapture = capture.get();
  sim.devices.Videos().SetReadDelayMs(600);  // two reads: 1200 ms a grab
  for (int i = 0; i < 4; ++i) step();
  sim.devices.Videos().SetReadDelayMs(10);  // one fast grab resets the count
  step();
  sim.devices.Videos().SetReadDelayMs(600);
  for (int i = 0; i < 4; ++i) step();
  EXPECT_EQ(worker.m_pCapture.load(), capture.get());
  EXPECT_TRUE(owner.ownerPosts().filter(QString::number(WM_KR_INIT_CAMERA)).isEmpty());
  std::vector<int> pauses;
  step(&pauses);
  EXPECT_EQ(worker.m_pCapture.load(), nullptr);
  EXPECT_EQ(pauses, (std::vector<int>{600, 600})) << "no pacing after giving up";
  EXPECT_EQ(owner.ownerPosts().filter(QString::number(WM_KR_INIT_CAMERA)),
            QStringList({QStringLiteral("%1:1").arg(WM_KR_INIT_CAMERA)}));
  // Without a camera a step waits for the owner's stop instead of coming
  // straight back (the loop calls it again at once).
  pauses.clear();
  EXPECT_EQ(step(&pauses), mv::kWaitTimeout);
  EXPECT_EQ(pauses, (std::vector<int>{CKRCaptureImageThread::kIdlePauseMs}));
  worker.m_evStop.set();
  EXPECT_EQ(step(), 0) << "a stop still ends the step";

  // An unplugged V4L2 camera fails at once; failures count as slow.
  owner.posts();
  worker.m_pCapture = capture.get();
  sim.devices.Videos().SetReadDelayMs(0);
  sim.devices.Videos().FailNextReads(100);
  for (int i = 0; i < 5; ++i) step();
  EXPECT_EQ(worker.m_pCapture.load(), nullptr);
}

// A frame that arrives but does not hold the settings' input area is a
// settings fault, not a lost camera: said once, and the area is cut to the
// frame.
TEST_F(LiveStep, ATypeZeroFrameSmallerThanTheInputAreaIsCutNotGivenUp) {
  auto capture = mcm();
  {
    std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
    capture->m_pCapParam->m_nHeight = 800;  // the device still delivers 640 x 480
    capture->m_pCapParam->m_rcInputImage = QRect(0, 0, 640, 800);
  }
  worker.m_pCapture = capture.get();
  for (int i = 0; i < 2 * CKRCaptureImageThread::kSlowGrabsToGiveUp; ++i) step();
  EXPECT_EQ(worker.m_pCapture.load(), capture.get());
  EXPECT_TRUE(owner.ownerPosts().filter(QString::number(WM_KR_INIT_CAMERA)).isEmpty());
  EXPECT_EQ(capture->CloneImages().input.size(), cv::Size(640, 480));
  const QStringList said = log.matching(QStringLiteral("640 x 480"));
  ASSERT_EQ(said.size(), 1) << said.join(u'|').toStdString();
  EXPECT_TRUE(said[0].contains(QStringLiteral("(0, 0, 640 x 800)"))) << said[0].toStdString();
}

TEST_F(LiveStep, ABaslerCameraIsNeverGivenUp) {
  auto capture = basler();
  worker.m_pCapture = capture.get();
  sim.devices.Basler().SetGrabDelayMs(1200);
  for (int i = 0; i < 8; ++i) step();
  EXPECT_EQ(worker.m_pCapture.load(), capture.get());
}

TEST_F(LiveStep, AStopDuringTheGrabEndsTheStepAtOnce) {
  auto capture = basler();
  worker.m_pCapture = capture.get();
  worker.m_nFrameRate = 3;
  // The stop comes while the camera delivers.
  class StoppingSleeper : public mv::Sleeper {
   public:
    explicit StoppingSleeper(mv::Event& stop) : stop_(stop) {}
    void sleepMs(int ms) override {
      pauses.push_back(ms);
      stop_.set();
    }
    std::vector<int> pauses;

   private:
    mv::Event& stop_;
  } stopping(worker.m_evStop);
  mv::setSleeper(&stopping);
  sim.devices.Basler().SetGrabDelayMs(100);
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(stopping.pauses, (std::vector<int>{100})) << "no pacing";
  EXPECT_TRUE(owner.posts().empty());
  mv::setSleeper(&sim.sleeper);
}

}  // namespace
