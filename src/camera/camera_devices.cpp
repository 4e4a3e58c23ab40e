/*
 * Decides which set of camera devices the process uses and implements both the real and the
 * simulated set. cameraDevices() returns the installed set, or builds one from the bootstrap
 * settings when it is first needed; installing or building a set also points the global MCM4302
 * layer at it. In the simulated set, a read takes the scene's current view and scales it by the
 * exposure and white-balance values of the board with the stream's number. Streams share one
 * mutex-guarded state with the inputs object that opened them, so faults set there reach streams
 * that are already open.
 */
#include "camera/camera_devices.h"

#include "camera/aravis_camera.h"
#include "camera/v4l2_input.h"
#include "foundation/kr_utility.h"
#include "platform/clock.h"
#include "platform/ini_file.h"

#include <QFileInfo>

#include <opencv2/core.hpp>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace mv {
namespace {

const QString kSystem = QStringLiteral("SYSTEM");
constexpr int kIniText = 1024;

std::mutex& devicesMutex() {
  static std::mutex m;
  return m;
}

std::atomic<CameraDevices*> g_installed{nullptr};
CameraDevices* g_bootstrap = nullptr;  // made once, never destroyed (workers may outlive main)

CameraDevices& bootstrapDevices() {
  // Called with devicesMutex held.
  if (!g_bootstrap) {
    const CameraSimulationSettings settings = CameraSimulationSettings::FromBootstrap();
    if (settings.simulated) {
      g_bootstrap = new SimulatedCameraDevices(settings);
    } else {
      g_bootstrap = new RealCameraDevices();
    }
    // Devices installed through setCameraDevices() keep their own control layer; the bootstrap's
    // takes over only when none are installed.
    if (!g_installed.load()) setMcm4302u(&g_bootstrap->Mcm());
  }
  return *g_bootstrap;
}

// The simulated frame sizes of the MCM4302 camera.
const std::vector<QSize> kSimFrameSizes = {{640, 480}, {1280, 960}, {1600, 1200}, {2048, 1536}};

}  // namespace

CameraSimulationSettings CameraSimulationSettings::FromBootstrap() {
  CameraSimulationSettings s;
  const QString ini = CKRUtility::GetSystemIniPath();
  if (QFileInfo::exists(ini)) {
    s.simulated = IniFile::getInt(ini, kSystem, QStringLiteral("SIMULATED_DEVICES"), 0) != 0;
    s.sceneDir = IniFile::getString(ini, kSystem, QStringLiteral("SIM_SCENE_DIR"), {}, kIniText);
    s.chessboard = IniFile::getInt(ini, kSystem, QStringLiteral("SIM_CHESSBOARD"), 0) != 0;
  }
  // An unset or empty variable leaves the file's choice alone. Any other text except 0 selects
  // simulation, so even "false" does.
  const QByteArray env = qgetenv("MIRAVEL_SIMULATED_DEVICES");
  if (!env.isEmpty()) s.simulated = env.trimmed() != "0";
  return s;
}

// The first load avoids the mutex while devices are installed. The second, under the lock, catches
// an installation that finished while this thread waited, so the bootstrap set is not built
// needlessly.
CameraDevices& cameraDevices() {
  if (CameraDevices* installed = g_installed.load()) return *installed;
  std::lock_guard<std::mutex> lock(devicesMutex());
  if (CameraDevices* installed = g_installed.load()) return *installed;
  return bootstrapDevices();
}

// Going back with nullptr before the bootstrap set exists passes nullptr to the MCM4302 layer as
// well; the next cameraDevices() call then builds the set and installs its layer.
void setCameraDevices(CameraDevices* devices) {
  std::lock_guard<std::mutex> lock(devicesMutex());
  g_installed.store(devices);
  if (devices) {
    setMcm4302u(&devices->Mcm());
  } else {
    setMcm4302u(g_bootstrap ? &g_bootstrap->Mcm() : nullptr);
  }
}

// ----- RealCameraDevices -----

RealCameraDevices::RealCameraDevices()
    : v4l2_(MakeSystemV4l2Api()),
      inputs_(std::make_unique<V4l2VideoInputs>(*v4l2_)),
      genicam_(std::make_unique<AravisSystem>()),
      mcm_(std::make_unique<Mcm4302V4l2>(*v4l2_)) {}

// Defined here because the header only forward-declares V4l2Api. Members die in reverse order of
// declaration, so the API object outlives the inputs and the board layer that were built on it.
RealCameraDevices::~RealCameraDevices() = default;
VideoInputSystem& RealCameraDevices::VideoInputs() { return *inputs_; }
GenICamSystem& RealCameraDevices::GenICam() { return *genicam_; }
Mcm4302U& RealCameraDevices::Mcm() { return *mcm_; }

// ----- SimVideoInputs -----

struct SimVideoInputs::Shared {
  // Guards the fault and size settings below. The scene and board pointers are set once by the
  // constructor and read without it.
  std::mutex mutex;
  SimScene* scene;
  Mcm4302Sim* boards;
  bool unplugged = false;
  int failReads = 0;
  int readDelayMs = 0;
  std::vector<QSize> sizes = kSimFrameSizes;
  // False makes FrameSizes() fail, which differs from an empty list: that succeeds and offers no
  // size.
  bool sizesAnswer = true;
};

namespace {

using VShared = SimVideoInputs::Shared;

// Per-channel factors (blue, green, red) of board values against the nominal ones.
std::array<double, 3> boardFactors(const McmBoardValues& v) {
  // Shutter 150 with gain 128 gives 1.0. Shutter 300 with gain 64 gives 2.0 * 0.5, which is 1.0
  // again.
  double light = 1.0;
  if (v[McmProperty::AutoExposure] == 0) {
    light = v[McmProperty::ShutterSpeed] / 150.0 * v[McmProperty::Gain] / 128.0;
  }
  if (v[McmProperty::WhiteBalanceAuto] != 0) return {light, light, light};
  int blue = 0, green = 0, red = 0;
  McmEffectiveWhiteBalance(v, blue, green, red);
  // A blue gain of 58 gives 58 / 116 = 0.5 and halves the blue channel at nominal light.
  return {light * blue / 116.0, light * green / 116.0, light * red / 128.0};
}

// Shares ownership of the state, so that stays valid after the inputs object is gone. The scene
// and the boards are plain pointers inside it and must outlive every read.
class SimVideoStream : public VideoStream {
 public:
  SimVideoStream(std::shared_ptr<VShared> s, int board) : s_(std::move(s)), board_(board) {}

  bool IsOpened() const override { return open_; }
  void SetFrameSize(int width, int height) override { size_ = cv::Size(width, height); }
  void Release() override { open_ = false; }

  bool Read(cv::Mat& frame) override {
    int delay = 0;
    {
      std::lock_guard<std::mutex> lock(s_->mutex);
      delay = s_->readDelayMs;
    }
    // Sleeps with the mutex released, so the setters and other streams are not held up by the
    // delay.
    if (delay > 0) sleeper().sleepMs(delay);
    {
      std::lock_guard<std::mutex> lock(s_->mutex);
      // Checked after the delay, so unplugging during the wait fails this read. Such a read does
      // not use up failReads, whose count is shared by the streams of one inputs object.
      if (!open_ || s_->unplugged) return false;
      if (s_->failReads > 0) {
        --s_->failReads;
        return false;
      }
    }
    const auto f = boardFactors(s_->boards->Values(board_));
    // Stays false when the scene has no view; the read then fails and leaves the caller's frame as
    // it was.
    bool seen = false;
    s_->scene->RunAsCamera([&] {
      const cv::Mat view = s_->scene->View(size_);
      if (view.empty()) return;
      // Rebuilt on each read because the board values may have changed. With a factor of 2.0, 100
      // becomes 200 and 200 saturates at 255.
      lut_.create(1, 256, CV_8UC3);
      auto* entry = lut_.ptr<cv::Vec3b>();
      for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) entry[i][c] = cv::saturate_cast<uchar>(i * f[c]);
      }
      cv::LUT(view, lut_, frame);
      seen = true;
    });
    return seen;
  }

 private:
  std::shared_ptr<VShared> s_;
  int board_;
  bool open_ = true;
  cv::Size size_{640, 480};
  cv::Mat lut_;
};

}  // namespace

SimVideoInputs::SimVideoInputs(SimScene& scene, Mcm4302Sim& boards) : shared_(std::make_shared<Shared>()) {
  shared_->scene = &scene;
  shared_->boards = &boards;
}

void SimVideoInputs::SetUnplugged(bool unplugged) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->unplugged = unplugged;
}

// Replaces the remaining count and does not add to it.
void SimVideoInputs::FailNextReads(int count) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->failReads = count;
}

void SimVideoInputs::SetReadDelayMs(int ms) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->readDelayMs = ms;
}

void SimVideoInputs::SetFrameSizes(const std::vector<QSize>& sizes, bool answers) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->sizes = sizes;
  shared_->sizesAnswer = answers;
}

QString SimVideoInputs::DeviceName(int n) {
  if (DevicePath(n).isEmpty()) return {};
  return QStringLiteral("MCM4302 Camera %1 (simulated)").arg(n);
}

// Takes the mutex itself and frees it before asking the boards. It is not recursive, so
// FrameSizes() must call this before locking.
QString SimVideoInputs::DevicePath(int n) {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->unplugged) return {};
  }
  return shared_->boards->IsPresent(n) ? QStringLiteral("simulated:%1").arg(n) : QString();
}

bool SimVideoInputs::FrameSizes(int n, std::vector<QSize>& sizes) {
  if (DevicePath(n).isEmpty()) return false;
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (!shared_->sizesAnswer) return false;
  sizes = shared_->sizes;
  return true;
}

std::unique_ptr<VideoStream> SimVideoInputs::Open(int n) {
  if (DevicePath(n).isEmpty()) return nullptr;
  return std::make_unique<SimVideoStream>(shared_, n);
}

bool SimVideoInputs::GetProperty(int, int, int&, bool&) { return false; }
bool SimVideoInputs::SetProperty(int, int, int, bool) { return false; }

// ----- SimulatedCameraDevices -----

namespace {

SimScene::Options sceneOptions(const CameraSimulationSettings& s) {
  SimScene::Options o;
  o.folder = s.sceneDir;
  o.chessboard = s.chessboard;
  return o;
}

}  // namespace

// The scene and the boards are declared before the two systems built on them, so they are
// constructed first and destroyed last.
SimulatedCameraDevices::SimulatedCameraDevices(const CameraSimulationSettings& settings)
    : scene_(sceneOptions(settings)), basler_(&scene_), videos_(scene_, boards_) {}

SimulatedCameraDevices::~SimulatedCameraDevices() = default;

}  // namespace mv
