#pragma once
// The simulated Basler USB camera: a transport layer that lists one camera
// (or those configured), a node map with the features the program drives,
// and frames from the simulated scene.
//
// Sensor 2592 x 1944. Features: Width, Height, OffsetX, OffsetY (even;
// Width + OffsetX <= WidthMax, likewise for the height), WidthMax, HeightMax
// (read-only), Gain (dB, 0..24), ExposureTime (µs, 35..10 000 000),
// BalanceRatio (0..15.98, of the channel BalanceRatioSelector selects: Red,
// Green, Blue), GainAuto, ExposureAuto, BalanceWhiteAuto (Off, Once,
// Continuous; a value is read-only while its automatic mode is on),
// BslUSBSpeedMode (read-only), DeviceLinkThroughputLimitMode (On, Off) and
// DeviceLinkThroughputLimit (writable while the mode is On). Writes are
// verified: out of range, off the increment or not writable fails and keeps
// the old value. BalanceWhiteAuto "Once" balances the scene and reads back
// "Off" after two polls.
//
// A frame is the scene where the camera looks (the ROI's size), each channel
// scaled by ExposureTime / 10000 x 10^(Gain / 20) x its balance ratio x the
// sensor's response to it (blue 1/1.5, green 1, red 1/1.6, so that the
// ratios 1.5, 1.0, 1.6 give a neutral picture), saturated.
//
// A new ExposureTime does not reach the frames at once: as on the real
// camera, the frame under way and the next are still taken at the old one.
// Frames are taken at the new value once its settle time (the frame period
// plus the new exposure) has passed on mv::clock(); until then grabs return
// frames of the old exposure. Each frame says which exposure it was taken at
// (LastFrameExposureUs), and the camera says how long a change still needs
// (ExposureSettleMs).
//
// The camera keeps its values while it is closed and reopened (as a real
// camera does until it loses power). Faults for tests: no camera (unplugged),
// failed opens, grabs without a frame, unsuccessful grabs, grabs that time
// out (after waiting their whole time-out through mv::sleeper(), which a
// stop of the grabbing worker does not cut short), a delay before
// every grab, refused writes and a selector that is not writable or absent.

#include "camera/genicam_camera.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace mv {

class SimScene;

struct BaslerSimDevice {
  QString serialNumber = QStringLiteral("21870001");
  QString modelName = QStringLiteral("acA2500-14uc (simulated)");
  int sensorWidth = 2592;
  int sensorHeight = 1944;
  QString speedMode = QStringLiteral("SuperSpeed");  // LowSpeed, FullSpeed, HighSpeed, SuperSpeed
  NodeAccess selectorAccess = NodeAccess::ReadWrite;
  // The time from one frame to the next (14 frames a second).
  int framePeriodUs = 71429;
  // False: the camera tells neither (like a camera without frame chunks).
  bool tellsExposure = true;
};

// What grabs do when a fault is due.
enum class SimGrabFault { NoFrame, Failed, Timeout };

class BaslerSimSystem : public GenICamSystem {
 public:
  // The scene is not owned and may be null (grey frames).
  explicit BaslerSimSystem(SimScene* scene, const BaslerSimDevice& device = {});
  ~BaslerSimSystem() override;

  // ----- Configuration and faults (any thread) -----
  void SetDevice(const BaslerSimDevice& device);
  // Unplugged: no camera is listed or opened, and grabs of an open one fail.
  void SetUnplugged(bool unplugged);
  void FailNextOpens(int count);
  void FailNextGrabs(SimGrabFault fault, int count);
  void SetGrabDelayMs(int ms);
  // Writes of this feature fail (for example "Width" or "ExposureTime").
  void RefuseWrites(const QString& feature, bool refuse = true);
  int OpenCount() const;
  int GrabCount() const;
  // Every write asked of an open camera, as "ExposureTime=10005" (a refused
  // one with " refused" after it), in order.
  QStringList WriteLog() const;
  void ClearWriteLog();
  // The exposure (µs) of the frames grabbed, oldest first (the last 256).
  std::vector<double> FrameExposures() const;

  // ----- GenICamSystem -----
  std::vector<CameraDeviceInfo> EnumerateDevices() override;
  std::unique_ptr<GenICamCamera> OpenDevice(const QString& id, CameraError& error) override;

  struct Shared;  // state shared with the open cameras

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace mv
