#include "camera/capture_image_thread.h"

#include "camera/camera_test_support.h"
#include "camera/capture.h"
#include "foundation/cap_param_basler.h"
#include "foundation/cap_param_mcm4302.h"
#include "foundation/kr_messages.h"

#include <thread>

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
  EXPECT_EQ(step(), mv::kWaitTimeout) << "without a camera the step only polls";

  // An unplugged V4L2 camera fails at once; failures count as slow.
  owner.posts();
  worker.m_pCapture = capture.get();
  sim.devices.Videos().SetReadDelayMs(0);
  sim.devices.Videos().FailNextReads(100);
  for (int i = 0; i < 5; ++i) step();
  EXPECT_EQ(worker.m_pCapture.load(), nullptr);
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

// ----- Real time -----

TEST(LiveWorker, KeepsItsRateOnTheSimulatedCamera) {
  mv::SimulatedCameraDevices devices;
  mv::setCameraDevices(&devices);
  devices.Scene().SetPictures({cv::Mat(240, 320, CV_8UC3, cv::Scalar(90, 120, 150))});
  struct Run {
    int target;
    std::unique_ptr<CKRCapture> capture;
    camtest::RecordingOwner owner;
    std::atomic<double> measured{0};
    CKRCaptureImageThread worker;
  };
  std::vector<std::unique_ptr<Run>> runs;
  for (int target : {3, 10}) {
    auto run = std::make_unique<Run>();
    run->target = target;
    run->capture = std::make_unique<CKRCapture>(KR_CAMERA_TYPE_BASLER, 0, 0);
    CCapParamBasler* p = run->capture->BaslerParam();
    p->m_nWidth = 320;
    p->m_nHeight = 240;
    p->m_nOffsetX = p->m_nOffsetY = 0;
    p->m_rcInputImage = QRect(0, 0, 320, 240);
    ASSERT_TRUE(run->capture->InitCamera());
    ASSERT_TRUE(run->capture->CapCamera(KR_SHOT_NORMAL)) << "the scene is made before the clock runs";
    run->worker.m_pCapture = run->capture.get();
    run->worker.m_nFrameRate = target;
    run->worker.m_pOwnerSink = &run->owner;
    run->worker.m_pFrameRateOwner = &run->measured;
    runs.push_back(std::move(run));
  }
  // Both at once, on one camera, for five seconds.
  const auto start = std::chrono::steady_clock::now();
  for (auto& run : runs) {
    run->worker.ResetTick();
    run->worker.Start();
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::vector<double> frames;
  for (auto& run : runs) frames.push_back(run->owner.ownerPosts().size());
  for (auto& run : runs) run->worker.m_evStop.set();
  for (auto& run : runs) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(run->worker.m_evDone.wait(5000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500)) << "a stop ends the pause";
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    auto& run = runs[i];
    // Within 10 %, give or take the frame the window cut.
    EXPECT_NEAR(frames[i], run->target * seconds, 0.1 * run->target * seconds + 1) << "target " << run->target;
    EXPECT_NEAR(run->measured.load(), run->target, 0.1 * run->target);
    run->worker.QuitAndWait();
  }
  mv::setCameraDevices(nullptr);
}

TEST(LiveWorker, AStopReturnsWithinHalfASecondAndOneGrabTimeOut) {
  mv::SimulatedCameraDevices devices;
  mv::setCameraDevices(&devices);
  CKRCapture capture(KR_CAMERA_TYPE_BASLER, 0, 0);
  capture.BaslerParam()->m_nMaxExposureTime = 300;  // the grab's time-out, ms
  ASSERT_TRUE(capture.InitCamera());
  devices.Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 1000);
  CKRCaptureImageThread worker;
  worker.m_pCapture = &capture;
  worker.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // inside the retries
  const auto t0 = std::chrono::steady_clock::now();
  capture.SetAbort(true);
  worker.m_evStop.set();
  EXPECT_EQ(worker.m_evDone.wait(5000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(800));
  worker.QuitAndWait();
  mv::setCameraDevices(nullptr);
}

}  // namespace
