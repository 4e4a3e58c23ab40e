// The capture pipeline against its floor. CapCamera is fed a prepared frame
// (no device time) and runs rotation, the combined lens and bird's-eye remap,
// the crop and the colour table; the floor does the same OpenCV calls by hand
// (transpose, flip, one remap with the same tables, the crop, cv::LUT) in the
// same run. Counters: capture_ms and floor_ms per frame, their ratio (at most
// 1.3 is the goal), and the number of image buffers that moved after the
// first grab (0: nothing is reallocated once the size is known).

#include "camera/camera_devices.h"
#include "camera/capture.h"
#include "camera/v4l2_input.h"
#include "foundation/cap_param_basler.h"
#include "foundation/cap_param_mcm4302.h"
#include "platform/clock.h"
#include "testsupport/synthetic_tray.h"

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <chrono>

namespace {

// A camera that hands out one prepared frame.
class PreparedCamera : public mv::GenICamCamera {
 public:
  explicit PreparedCamera(cv::Mat frame, mv::CameraNodeMap& nodes) : frame_(std::move(frame)), nodes_(nodes) {}
  bool IsOpen() const override { return true; }
  void Close() override {}
  mv::CameraNodeMap& NodeMap() override { return nodes_; }
  QString ModelName() override { return QStringLiteral("prepared"); }
  mv::GrabStatus GrabOne(int, cv::Mat& frame, mv::CameraError&) override {
    frame = frame_;
    return mv::GrabStatus::Ok;
  }

 private:
  cv::Mat frame_;
  mv::CameraNodeMap& nodes_;
};

class PreparedStream : public mv::VideoStream {
 public:
  explicit PreparedStream(cv::Mat frame) : frame_(std::move(frame)) {}
  bool IsOpened() const override { return true; }
  void SetFrameSize(int, int) override {}
  bool Read(cv::Mat& frame) override {
    frame = frame_;
    return true;
  }
  void Release() override {}

 private:
  cv::Mat frame_;
};

// The simulated devices, with the camera and the video input replaced by
// prepared frames (the simulated camera's node map takes the settings).
class PreparedDevices : public mv::CameraDevices {
 public:
  explicit PreparedDevices(cv::Mat frame) : frame_(std::move(frame)) {}
  mv::VideoInputSystem& VideoInputs() override { return videos_; }
  mv::GenICamSystem& GenICam() override { return system_; }
  mv::Mcm4302U& Mcm() override { return sim_.Mcm(); }
  bool IsSimulated() const override { return true; }

 private:
  class System : public mv::GenICamSystem {
   public:
    explicit System(PreparedDevices& d) : d_(d) {}
    std::vector<mv::CameraDeviceInfo> EnumerateDevices() override { return d_.sim_.GenICam().EnumerateDevices(); }
    std::unique_ptr<mv::GenICamCamera> OpenDevice(const QString& id, mv::CameraError& error) override {
      d_.simCamera_ = d_.sim_.GenICam().OpenDevice(id, error);
      return std::make_unique<PreparedCamera>(d_.frame_, d_.simCamera_->NodeMap());
    }

   private:
    PreparedDevices& d_;
  };
  class Videos : public mv::SimVideoInputs {
   public:
    Videos(PreparedDevices& d) : SimVideoInputs(d.sim_.Scene(), d.sim_.Boards()), d_(d) {}
    std::unique_ptr<mv::VideoStream> Open(int) override { return std::make_unique<PreparedStream>(d_.frame_); }

   private:
    PreparedDevices& d_;
  };

  cv::Mat frame_;
  mv::SimulatedCameraDevices sim_;
  std::unique_ptr<mv::GenICamCamera> simCamera_;
  System system_{*this};
  Videos videos_{*this};
};

cv::Mat trayFrame(int width, int height) {
  mv::SynthTrayOptions o;
  o.width = width;
  o.height = height;
  return mv::RenderSyntheticTray(o).image;
}

// A lens and a mild perspective for frames of this (rotated) size.
void calibrate(CKRCameraCalib& calib, cv::Size size) {
  const float f = 0.9f * size.width;
  calib.m_pIntrinsic = (cv::Mat_<float>(3, 3) << f, 0, size.width / 2.0f, 0, f, size.height / 2.0f, 0, 0, 1);
  calib.m_pDistortion = (cv::Mat_<float>(5, 1) << -0.12f, 0.03f, 0, 0, 0);
  calib.m_pPerspective = (cv::Mat_<float>(3, 3) << 1.02f, 0.01f, -8, 0.005f, 0.98f, 6, 1e-5f, -1e-5f, 1);
  calib.BuildUndistortMaps(size.width, size.height);
}

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void runPipeline(benchmark::State& state, int type, int width, int height) {
  mv::RecordingSleeper sleeper;
  mv::setSleeper(&sleeper);
  const cv::Mat frame = trayFrame(width, height);
  PreparedDevices devices(frame);
  mv::setCameraDevices(&devices);
  {
    CKRCapture capture(type, 0, 0);
    CCapParam* p = capture.m_pCapParam.get();
    p->m_nWidth = width;
    p->m_nHeight = height;
    p->m_nOffsetX = p->m_nOffsetY = 0;
    // Rotation 1 turns the frame: the input area is a margin inside it.
    const cv::Rect input(20, 30, height - 40, width - 60);
    p->m_rcInputImage = QRect(input.x, input.y, input.width, input.height);
    if (auto* mcm = capture.Mcm4302Param()) mcm->m_nWaitTime = 0;
    if (!capture.InitCamera()) {
      state.SkipWithError("the capture did not open");
      return;
    }
    capture.SetRotateType(1);
    capture.m_bDistortion = true;
    capture.m_bBirdsEye = true;
    calibrate(capture.m_calib, cv::Size(height, width));
    capture.SetNormalizeColorParam(1.1, 1.0, 0.9, 5, 0, -5);
    capture.CapCamera(KR_SHOT_NORMAL);
    const void* buffers[5] = {capture.m_pImgRaw.data, capture.m_pImgUndistort.data, capture.m_pImgBirdsEye.data,
                              capture.m_pImgInput.data, capture.m_pImgNormalize.data};

    // The floor's own images and table.
    cv::Mat turned, bird, cut, normalized;
    cv::Mat lut(1, 256, CV_8UC3);
    for (int i = 0; i < 256; ++i) lut.at<cv::Vec3b>(0, i) = cv::Vec3b(cv::saturate_cast<uchar>(0.9 * i - 5), i, cv::saturate_cast<uchar>(1.1 * i + 5));
    const bool withTable = type == KR_CAMERA_TYPE_BASLER;

    double captureMs = 0, floorMs = 0;
    for (auto _ : state) {
      auto t0 = std::chrono::steady_clock::now();
      capture.CapCamera(KR_SHOT_NORMAL);
      captureMs += msSince(t0);

      t0 = std::chrono::steady_clock::now();
      cv::transpose(frame, turned);
      cv::flip(turned, turned, 1);
      cv::remap(turned, bird, capture.m_calib.m_pBirdMapX, capture.m_calib.m_pBirdMapY, cv::INTER_LINEAR,
                cv::BORDER_CONSTANT);
      bird(input).copyTo(cut);
      if (withTable) {
        cv::LUT(cut, lut, normalized);
      } else {
        cut.copyTo(normalized);
      }
      floorMs += msSince(t0);
      benchmark::DoNotOptimize(normalized.data);
    }
    const void* after[5] = {capture.m_pImgRaw.data, capture.m_pImgUndistort.data, capture.m_pImgBirdsEye.data,
                            capture.m_pImgInput.data, capture.m_pImgNormalize.data};
    int moved = 0;
    for (int i = 0; i < 5; ++i) moved += buffers[i] != after[i];
    const double n = static_cast<double>(state.iterations());
    state.counters["capture_ms"] = captureMs / n;
    state.counters["floor_ms"] = floorMs / n;
    state.counters["ratio"] = captureMs / floorMs;
    state.counters["reallocations"] = moved;
  }
  mv::setCameraDevices(nullptr);
  mv::setSleeper(nullptr);
}

void BM_CapCameraBasler(benchmark::State& state) { runPipeline(state, KR_CAMERA_TYPE_BASLER, 1124, 1390); }
void BM_CapCameraType0(benchmark::State& state) { runPipeline(state, KR_CAMERA_TYPE_DIRECTSHOW, 1600, 1200); }

BENCHMARK(BM_CapCameraBasler)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CapCameraType0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
