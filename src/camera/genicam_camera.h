#pragma once
// The GenICam camera layer the capture object drives a Basler camera through:
// a system that lists the cameras and opens one by its listed id, and an open
// camera with its feature tree (mv::CameraNodeMap) and single-frame grabs.
// Two implementations: Aravis (real cameras, and Aravis's own fake camera in
// tests) and the simulated camera of this folder.
//
// No call throws. A failure of the camera library comes back as a
// CameraError, which the capture object logs the way the original logged the
// camera library's exceptions. Each open camera serialises its calls (one
// mutex per camera), so a dialog may write a feature while a worker grabs.

#include "foundation/camera_node_map.h"

#include <QString>

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

namespace mv {

struct CameraError {
  QString description;
  QString source;  // the library function or feature that failed
  QString file;    // where our layer met the failure
  int line = 0;
  bool timeout = false;  // a grab that got no frame in time

  // "description [source], file:file, line:line".
  QString Format() const;
};

// One camera the system lists.
struct CameraDeviceInfo {
  QString id;  // what OpenDevice takes
  QString serialNumber;
  QString modelName;
  QString vendorName;
  QString protocol;  // "USB3", "GigE", "Fake", "Simulated", ...
};

enum class GrabStatus {
  Ok,       // the frame holds a new picture
  NoFrame,  // the grab produced no result
  Failed,   // a result came but holds no picture; the error says why
  Error,    // the camera library failed (a time-out included)
};

class GenICamCamera {
 public:
  virtual ~GenICamCamera() = default;
  virtual bool IsOpen() const = 0;
  // Ends the connection; the object stays usable for IsOpen (false). Safe to
  // call more than once.
  virtual void Close() = 0;
  // The feature tree; valid as long as the object.
  virtual CameraNodeMap& NodeMap() = 0;
  // DeviceModelName; empty when the camera does not say.
  virtual QString ModelName() = 0;
  // Grabs one frame within timeoutMs into frame as 8-bit BGR, top row first,
  // reusing frame's buffer when the size is unchanged.
  virtual GrabStatus GrabOne(int timeoutMs, cv::Mat& frame, CameraError& error) = 0;
  // A camera that can tell how its exposure settles: how many milliseconds
  // from now until its frames are taken at the ExposureTime last written (0:
  // they are), and the exposure in µs the last grabbed frame was taken at.
  // Negative and 0 where the camera cannot tell.
  virtual int ExposureSettleMs() { return -1; }
  virtual double LastFrameExposureUs() { return 0.0; }
};

class GenICamSystem {
 public:
  virtual ~GenICamSystem() = default;
  virtual std::vector<CameraDeviceInfo> EnumerateDevices() = 0;
  // Opens the listed camera; null with the reason in error on failure.
  virtual std::unique_ptr<GenICamCamera> OpenDevice(const QString& id, CameraError& error) = 0;
};

}  // namespace mv
