// The camera workers' real-time behaviour on the simulated cameras, for the
// record (the tests check what happens, in which order; the times are here):
//
//   build/bench/live_workers_bench --benchmark_counters_tabular=true
//
// BM_LiveWorkerRate/<fps>: two live workers on one camera, one at 3 and one
//   at 10 frames a second, for five seconds; frames_per_s of the one named
//   and measured_fps (the rate the worker itself reports). Target: within
//   10 % of the rate asked for.
// BM_LiveWorkerStopInGrabRetries: a stop (with the capture's abort) while
//   the grab retries a camera that times out after 300 ms; stop_ms until the
//   done signal. Target: at most 800 ms (half a second and one time-out).
// BM_AdjustmentWorkerStop: a stop while the MCM4302 adjustment waits its
//   500 ms device pauses; stop_ms until the done signal. Target: 500 ms.

#include "camera/auto_camera_property_thread.h"
#include "camera/camera_devices.h"
#include "camera/camera_owner.h"
#include "camera/capture.h"
#include "camera/capture_image_thread.h"
#include "foundation/cap_param_basler.h"
#include "foundation/cap_param_mcm4302.h"
#include "foundation/kr_messages.h"
#include "foundation/settings.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Counts the frames a worker hands its owner.
class CountingOwner : public KRCameraWorkerOwner {
 public:
  void PostToOwner(int message, int, int) override {
    if (message == WM_KR_UPDATE_IMAGE) ++frames;
  }
  void PostToSecond(int, int, int) override {}
  void ShowMessage(const QString&, int) override {}
  void SetControlsVisible(bool) override {}
  void AskOkCancel(const std::shared_ptr<KRQuestion>&) override {}
  std::atomic<int> frames{0};
};

double MsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_LiveWorkerRate(benchmark::State& state) {
  const int named = static_cast<int>(state.range(0));
  mv::SimulatedCameraDevices devices;
  mv::setCameraDevices(&devices);
  devices.Scene().SetPictures({cv::Mat(240, 320, CV_8UC3, cv::Scalar(90, 120, 150))});
  struct Run {
    int target = 0;
    std::unique_ptr<CKRCapture> capture;
    CountingOwner owner;
    std::atomic<double> measured{0};
    CKRCaptureImageThread worker;
  };
  for (auto _ : state) {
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
      if (!run->capture->InitCamera() || !run->capture->CapCamera(KR_SHOT_NORMAL)) {
        state.SkipWithError("the simulated camera did not open");
        return;
      }
      run->worker.m_pCapture = run->capture.get();
      run->worker.m_nFrameRate = target;
      run->worker.m_pOwnerSink = &run->owner;
      run->worker.m_pFrameRateOwner = &run->measured;
      runs.push_back(std::move(run));
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto& run : runs) {
      run->worker.ResetTick();
      run->worker.Start();
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double seconds = MsSince(start) / 1000.0;
    for (auto& run : runs) {
      if (run->target != named) continue;
      state.counters["frames_per_s"] = run->owner.frames.load() / seconds;
      state.counters["measured_fps"] = run->measured.load();
    }
    for (auto& run : runs) run->worker.m_evStop.set();
    for (auto& run : runs) run->worker.m_evDone.wait(5000);
    for (auto& run : runs) run->worker.QuitAndWait();
  }
  mv::setCameraDevices(nullptr);
}
BENCHMARK(BM_LiveWorkerRate)->Arg(3)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

void BM_LiveWorkerStopInGrabRetries(benchmark::State& state) {
  mv::SimulatedCameraDevices devices;
  mv::setCameraDevices(&devices);
  for (auto _ : state) {
    CKRCapture capture(KR_CAMERA_TYPE_BASLER, 0, 0);
    capture.BaslerParam()->m_nMaxExposureTime = 300;  // the grab's time-out, ms
    if (!capture.InitCamera()) {
      state.SkipWithError("the simulated camera did not open");
      break;
    }
    devices.Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 1000);
    CKRCaptureImageThread worker;
    worker.m_pCapture = &capture;
    worker.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // inside the retries
    const auto t0 = std::chrono::steady_clock::now();
    capture.SetAbort(&worker, true);
    worker.m_evStop.set();
    worker.m_evDone.wait(60000);
    state.counters["stop_ms"] = MsSince(t0);
    worker.QuitAndWait();
    devices.Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 0);
  }
  mv::setCameraDevices(nullptr);
}
BENCHMARK(BM_LiveWorkerStopInGrabRetries)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_AdjustmentWorkerStop(benchmark::State& state) {
  mv::SimulatedCameraDevices devices;
  devices.Scene().SetChessboard(true);
  mv::setCameraDevices(&devices);
  for (auto _ : state) {
    CKRSettings settings(0);
    settings.CAMERA_TYPE = KR_CAMERA_TYPE_DIRECTSHOW;
    CKRCapture capture(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
    capture.Mcm4302Param()->m_nWaitTime = 0;
    if (!capture.InitCamera() || !capture.CapCamera(KR_SHOT_NORMAL)) {
      state.SkipWithError("the simulated camera did not open");
      break;
    }
    capture.Mcm4302Param()->m_nWaitTime = 500;
    CKRAutoCameraPropertyThread worker;
    worker.m_pSettings = &settings;
    worker.m_pCapture = &capture;
    worker.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto t0 = std::chrono::steady_clock::now();
    worker.m_evStop.set();
    worker.m_evDone.wait(60000);
    state.counters["stop_ms"] = MsSince(t0);
    worker.QuitAndWait();
  }
  mv::setCameraDevices(nullptr);
}
BENCHMARK(BM_AdjustmentWorkerStop)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
