#pragma once
// GenICam cameras through Aravis: Basler USB3 Vision cameras (and any other
// GenICam camera Aravis reaches). Range and access checks are on, so a write
// outside a feature's range or to a feature that is not writable fails and
// changes nothing (the "verified writes" of the camera's own SDK). Frames are
// taken one at a time and converted to top-down BGR.

#include "camera/genicam_camera.h"

namespace mv {

class AravisSystem : public GenICamSystem {
 public:
  AravisSystem();
  ~AravisSystem() override;

  // Lists Aravis's own fake camera, described by this GenICam file, and (with
  // onlyFake) no other camera, so that no network or USB search slows a test.
  // Aravis reads the file once per process, so the first call decides it.
  static void EnableFakeCamera(const QString& genicamFile, bool onlyFake);

  // Every camera Aravis finds, fake ones included when enabled. Aravis's own
  // "first camera" skips its fake interface, so cameras are always opened by
  // the id listed here.
  std::vector<CameraDeviceInfo> EnumerateDevices() override;
  std::unique_ptr<GenICamCamera> OpenDevice(const QString& id, CameraError& error) override;
};

}  // namespace mv
