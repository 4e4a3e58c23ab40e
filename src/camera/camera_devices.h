#pragma once
// The camera devices the capture object works with: the video inputs of
// type-0 cameras, the GenICam (Basler) cameras and the MCM4302 control
// library. Either the real ones (V4L2, Aravis, the MCM4302 layer over V4L2
// controls) or the simulated ones, which all look at one simulated scene.
//
// One bootstrap choice selects them: "KRData.ini" [SYSTEM] SIMULATED_DEVICES
// (0 real, the default; 1 simulated), overridden by the environment's
// MIRAVEL_SIMULATED_DEVICES; SIM_SCENE_DIR names a folder of tray pictures
// (empty: synthetic trays) and SIM_CHESSBOARD (0) puts the calibration board
// on every tray.

#include "camera/basler_sim.h"
#include "camera/mcm4302_layer.h"
#include "camera/sim_scene.h"
#include "camera/video_input.h"

#include <memory>

namespace mv {

class V4l2Api;

class CameraDevices {
 public:
  virtual ~CameraDevices() = default;
  virtual VideoInputSystem& VideoInputs() = 0;
  virtual GenICamSystem& GenICam() = 0;
  virtual Mcm4302U& Mcm() = 0;
  virtual bool IsSimulated() const = 0;
  // A tray capture succeeded; the simulated scene moves to the next tray.
  virtual void TrayCaptured() {}
};

struct CameraSimulationSettings {
  bool simulated = false;
  QString sceneDir;
  bool chessboard = false;
  // The bootstrap file's choice, with the environment's override.
  static CameraSimulationSettings FromBootstrap();
};

// The devices in use: the installed ones, else those the bootstrap selects
// (made on first use, and their MCM4302 layer installed as mv::mcm4302u()).
CameraDevices& cameraDevices();
// Installs devices and their MCM4302 layer (nullptr goes back to the
// bootstrap's). The caller keeps ownership and uninstalls before they die.
void setCameraDevices(CameraDevices* devices);

class RealCameraDevices : public CameraDevices {
 public:
  RealCameraDevices();
  ~RealCameraDevices() override;
  VideoInputSystem& VideoInputs() override;
  GenICamSystem& GenICam() override;
  Mcm4302U& Mcm() override;
  bool IsSimulated() const override { return false; }

 private:
  std::unique_ptr<V4l2Api> v4l2_;
  std::unique_ptr<VideoInputSystem> inputs_;
  std::unique_ptr<GenICamSystem> genicam_;
  std::unique_ptr<Mcm4302U> mcm_;
};

// Video inputs of the simulated MCM4302 cameras: device n is the camera of
// board n when that board is present. Frames show the scene at the asked
// size, brighter with SHUTTER_SPEED (150 nominal) and GAIN (128 nominal) and
// each channel scaled by its white-balance gain against the kit's 128 (red)
// and 116 (green, blue); automatic exposure or white balance keeps the
// nominal picture.
class SimVideoInputs : public VideoInputSystem {
 public:
  SimVideoInputs(SimScene& scene, Mcm4302Sim& boards);

  // Faults for tests.
  void SetUnplugged(bool unplugged);
  void FailNextReads(int count);
  void SetReadDelayMs(int ms);
  // The frame sizes offered (ascending); an empty list offers none. A device
  // that does not answer cannot be asked for them at all.
  void SetFrameSizes(const std::vector<QSize>& sizes, bool answers = true);

  QString DeviceName(int n) override;
  QString DevicePath(int n) override;
  bool FrameSizes(int n, std::vector<QSize>& sizes) override;
  std::unique_ptr<VideoStream> Open(int n) override;
  bool GetProperty(int n, int id, int& value, bool& automatic) override;
  bool SetProperty(int n, int id, int value, bool automatic) override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

class SimulatedCameraDevices : public CameraDevices {
 public:
  explicit SimulatedCameraDevices(const CameraSimulationSettings& settings = {});
  ~SimulatedCameraDevices() override;
  VideoInputSystem& VideoInputs() override { return videos_; }
  GenICamSystem& GenICam() override { return basler_; }
  Mcm4302U& Mcm() override { return boards_; }
  bool IsSimulated() const override { return true; }
  void TrayCaptured() override { scene_.NextTray(); }

  SimScene& Scene() { return scene_; }
  Mcm4302Sim& Boards() { return boards_; }
  BaslerSimSystem& Basler() { return basler_; }
  SimVideoInputs& Videos() { return videos_; }

 private:
  SimScene scene_;
  Mcm4302Sim boards_;
  BaslerSimSystem basler_;
  SimVideoInputs videos_;
};

}  // namespace mv
