#pragma once
// Video input of a type-0 camera: the capture devices of the system, their
// names and frame sizes, their properties, and frames from one of them. On
// Linux the devices are V4L2 nodes (v4l2_input.h); the simulated devices
// show the simulated scene.
//
// Properties are numbered as the capture object's callers number them: ids
// 0-9 the video-processing properties (Brightness, Contrast, Hue, Saturation,
// Sharpness, Gamma, ColorEnable, WhiteBalance, BacklightCompensation, Gain),
// ids 10 and up the camera controls (Pan, Tilt, Roll, Zoom, Exposure, Iris,
// Focus).

#include <QSize>
#include <QString>

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace mv {

// Number of device names the capture object reports (the rest are empty).
inline constexpr int kVideoDeviceNameCount = 4;
// Longest device name kept, in characters.
inline constexpr int kVideoDeviceNameMax = 255;

// One open device.
class VideoStream {
 public:
  virtual ~VideoStream() = default;
  virtual bool IsOpened() const = 0;
  // Asks for frames of this size (the device may give another).
  virtual void SetFrameSize(int width, int height) = 0;
  // The next frame as 8-bit BGR into frame (its buffer reused when the size
  // is unchanged); false when none came.
  virtual bool Read(cv::Mat& frame) = 0;
  virtual void Release() = 0;
};

class VideoInputSystem {
 public:
  virtual ~VideoInputSystem() = default;
  // Name of capture device n (counting from 0); empty when there is none.
  virtual QString DeviceName(int n) = 0;
  // The node of device n for the property dialog; empty when there is none.
  virtual QString DevicePath(int n) = 0;
  // The discrete frame sizes of device n, ascending by width, then height,
  // without repeats. False when the device cannot be asked or offers no
  // discrete sizes at all (only a stepwise or continuous range); the caller
  // then skips its size check.
  virtual bool FrameSizes(int n, std::vector<QSize>& sizes) = 0;
  // Opens device n; null when there is no such device.
  virtual std::unique_ptr<VideoStream> Open(int n) = 0;
  virtual bool GetProperty(int n, int id, int& value, bool& automatic) = 0;
  virtual bool SetProperty(int n, int id, int value, bool automatic) = 0;
};

// The dialog of a device's properties. The camera dialogs install it; without
// it the capture object's ShowPropertyPage answers false.
using PropertyPageHook = std::function<bool(const QString& devicePath, const QString& caption)>;
void SetPropertyPageHook(PropertyPageHook hook);
// Calls the hook; false (and nothing shown) when none is installed.
bool CallPropertyPageHook(const QString& devicePath, const QString& caption);

}  // namespace mv
