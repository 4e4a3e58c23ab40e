// Real-time checks of the camera workers, run alone (RUN_SERIAL) so that
// other tests do not skew their clocks: the live worker keeps its rate, and
// a stop returns within half a second (plus one grab time-out) because every
// pause of a stopping worker ends at once.

#include "camera/auto_camera_property_thread.h"
#include "camera/camera_test_support.h"
#include "camera/capture.h"
#include "camera/capture_image_thread.h"
#include "foundation/cap_param_basler.h"
#include "foundation/cap_param_mcm4302.h"
#include "foundation/kr_messages.h"
#include "foundation/settings.h"

#include <pthread.h>
#include <time.h>

#include <thread>

namespace {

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
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500 * camtest::kTimeScale))
        << "a stop ends the pause";
  }
  for (size_t i = 0; i < runs.size() && !camtest::kSanitized; ++i) {
    auto& run = runs[i];
    // Within 10 %, give or take the frame the window cut.
    EXPECT_NEAR(frames[i], run->target * seconds, 0.1 * run->target * seconds + 1) << "target " << run->target;
    EXPECT_NEAR(run->measured.load(), run->target, 0.1 * run->target);
  }
  for (auto& run : runs) run->worker.QuitAndWait();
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
  capture.SetAbort(&worker, true);
  worker.m_evStop.set();
  EXPECT_EQ(worker.m_evDone.wait(5000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(800 * camtest::kTimeScale));
  worker.QuitAndWait();
  mv::setCameraDevices(nullptr);
}

// The CPU time of a worker's thread so far (seconds).
double ThreadCpuSeconds(CKRCalcThread& worker) {
  clockid_t clock{};
  timespec ts{};
  if (pthread_getcpuclockid(worker.GetThreadHandle(), &clock) != 0 || clock_gettime(clock, &ts) != 0) return -1.0;
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// An unplugged MCM4302 camera is given up at once (its reads fail); the
// worker then waits for its owner without using the processor.
TEST(LiveWorker, AGivenUpCameraLeavesTheProcessorAlone) {
  mv::SimulatedCameraDevices devices;
  mv::setCameraDevices(&devices);
  CKRCapture capture(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
  capture.Mcm4302Param()->m_nWaitTime = 0;
  ASSERT_TRUE(capture.InitCamera());
  camtest::RecordingOwner owner;
  CKRCaptureImageThread worker;
  worker.m_pCapture = &capture;
  worker.m_pOwnerSink = &owner;
  devices.Videos().SetUnplugged(true);
  worker.Start();
  const QString givenUp = QStringLiteral("%1:1").arg(WM_KR_INIT_CAMERA);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!owner.ownerPosts().contains(givenUp) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(owner.ownerPosts().contains(givenUp));
  ASSERT_EQ(worker.m_pCapture.load(), nullptr);
  const double before = ThreadCpuSeconds(worker);
  ASSERT_GE(before, 0.0);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(ThreadCpuSeconds(worker) - before, 0.1) << "seconds of CPU in one second without a camera";
  const auto t0 = std::chrono::steady_clock::now();
  worker.m_evStop.set();
  EXPECT_EQ(worker.m_evDone.wait(5000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500 * camtest::kTimeScale));
  worker.QuitAndWait();
  mv::setCameraDevices(nullptr);
}

// Real time: the device pauses of the MCM4302 set (500 ms after every call)
// and the worker's own end at once when the owner stops it, the restore's
// included.
TEST(AdjustmentWorker, AStopReturnsWithinHalfASecond) {
  mv::SimulatedCameraDevices devices;
  devices.Scene().SetChessboard(true);
  mv::setCameraDevices(&devices);
  CKRSettings settings(0);
  settings.CAMERA_TYPE = KR_CAMERA_TYPE_DIRECTSHOW;
  CKRCapture capture(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
  capture.Mcm4302Param()->m_nWaitTime = 0;
  ASSERT_TRUE(capture.InitCamera());
  ASSERT_TRUE(capture.CapCamera(KR_SHOT_NORMAL));
  capture.Mcm4302Param()->m_nWaitTime = 500;
  CKRAutoCameraPropertyThread worker;
  worker.m_pSettings = &settings;
  worker.m_pCapture = &capture;
  worker.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const auto t0 = std::chrono::steady_clock::now();
  worker.m_evStop.set();
  EXPECT_EQ(worker.m_evDone.wait(10000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500 * camtest::kTimeScale));
  worker.QuitAndWait();
  mv::setCameraDevices(nullptr);
}

}  // namespace
