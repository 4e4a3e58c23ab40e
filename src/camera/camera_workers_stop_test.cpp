// The camera workers on the simulated cameras in real time: a stop ends
// every pause and retry of a worker. Each check is made on what happened
// (grabs begun after the stop, a pause far longer than the wait for the
// end), so that a busy machine does not decide it; how quickly a stop
// returns and the live worker's rate are measured in
// bench/live_workers_bench.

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

#include <functional>
#include <thread>

namespace {

// Waits far longer than anything here takes; only a worker that does not
// end meets it.
constexpr int kHangGuardMs = 60000;

bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// A stop (with the capture's abort) while the grab retries a camera that
// times out: the grab under way ends, no further one is begun, although the
// camera would go on timing out for minutes.
TEST(LiveWorker, AStopEndsTheGrabRetriesAfterTheGrabUnderWay) {
  mv::SimulatedCameraDevices devices;
  mv::setCameraDevices(&devices);
  CKRCapture capture(KR_CAMERA_TYPE_BASLER, 0, 0);
  capture.BaslerParam()->m_nMaxExposureTime = 300;  // the grab's time-out, ms
  ASSERT_TRUE(capture.InitCamera());
  devices.Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 1000);
  const int before = devices.Basler().GrabCount();
  CKRCaptureImageThread worker;
  worker.m_pCapture = &capture;
  worker.Start();
  ASSERT_TRUE(WaitFor([&] { return devices.Basler().GrabCount() >= before + 2; })) << "inside the retries";
  capture.SetAbort(&worker, true);
  const int atTheStop = devices.Basler().GrabCount();
  worker.m_evStop.set();
  EXPECT_EQ(worker.m_evDone.wait(kHangGuardMs), 0);
  EXPECT_LE(devices.Basler().GrabCount(), atTheStop + 1) << "grabs begun after the stop";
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
  ASSERT_TRUE(WaitFor([&] { return owner.ownerPosts().contains(givenUp); }));
  ASSERT_EQ(worker.m_pCapture.load(), nullptr);
  const double before = ThreadCpuSeconds(worker);
  ASSERT_GE(before, 0.0);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(ThreadCpuSeconds(worker) - before, 0.1) << "seconds of CPU in one second without a camera";
  worker.m_evStop.set();
  EXPECT_EQ(worker.m_evDone.wait(kHangGuardMs), 0);
  worker.QuitAndWait();
  mv::setCameraDevices(nullptr);
}

// The MCM4302 set pauses after every device call; here each pause lasts
// two minutes, longer than the wait for the worker's end: the stop ends the
// pause under way and the restore's pauses.
TEST(AdjustmentWorker, AStopEndsTheDevicePausesAndTheRestores) {
  mv::SimulatedCameraDevices devices;
  devices.Scene().SetChessboard(true);
  mv::setCameraDevices(&devices);
  CKRSettings settings(0);
  settings.CAMERA_TYPE = KR_CAMERA_TYPE_DIRECTSHOW;
  CKRCapture capture(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
  capture.Mcm4302Param()->m_nWaitTime = 0;
  ASSERT_TRUE(capture.InitCamera());
  ASSERT_TRUE(capture.CapCamera(KR_SHOT_NORMAL));
  capture.Mcm4302Param()->m_nWaitTime = 2 * kHangGuardMs;
  CKRAutoCameraPropertyThread worker;
  worker.m_pSettings = &settings;
  worker.m_pCapture = &capture;
  worker.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // in its first pause
  worker.m_evStop.set();
  EXPECT_EQ(worker.m_evDone.wait(kHangGuardMs), 0);
  worker.QuitAndWait();
  mv::setCameraDevices(nullptr);
}

}  // namespace
