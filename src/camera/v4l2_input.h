#pragma once
// V4L2 video input: the capture devices are the /dev/video* nodes whose
// device capabilities include video capture (the metadata nodes that UVC
// cameras also expose are skipped), counted in minor-number order. Names,
// frame sizes and controls come through V4L2 ioctls behind V4l2Api, a thin
// seam that tests feed with recorded answers; frames come through OpenCV's
// V4L2 capture, in MJPG when the device offers it at the asked size (raw
// YUYV over USB 2 gives only a few frames a second at 1600 x 1200).

#include "camera/video_input.h"

#include <cstdint>
#include <map>

namespace mv {

struct V4l2Node {
  QString path;  // "/dev/video3"
  int minor = 0;
};

struct V4l2Capability {
  QString card;           // the driver's device name
  uint32_t deviceCaps = 0;  // V4L2_CAP_* of this node
};

struct V4l2FrameSize {
  uint32_t pixelFormat = 0;  // V4L2_PIX_FMT_*
  bool discrete = true;      // false: a stepwise or continuous range
  int width = 0;
  int height = 0;
};

struct V4l2ControlInfo {
  int minimum = 0;
  int maximum = 0;
  int step = 1;
  int defaultValue = 0;
};

class V4l2Api {
 public:
  virtual ~V4l2Api() = default;
  virtual std::vector<V4l2Node> Nodes() = 0;
  virtual bool QueryCapability(const QString& path, V4l2Capability& cap) = 0;
  // Every format's frame sizes; false when the node cannot be asked.
  virtual bool EnumFrameSizes(const QString& path, std::vector<V4l2FrameSize>& sizes) = 0;
  // False when the node has no such control.
  virtual bool QueryControl(const QString& path, uint32_t id, V4l2ControlInfo& info) = 0;
  virtual bool GetControl(const QString& path, uint32_t id, int& value) = 0;
  virtual bool SetControl(const QString& path, uint32_t id, int value) = 0;
};

// The system's V4L2 devices through open() and ioctl().
std::unique_ptr<V4l2Api> MakeSystemV4l2Api();

// Answers recorded from real devices, for tests.
class RecordedV4l2Api : public V4l2Api {
 public:
  struct Device {
    V4l2Node node;
    bool answers = true;  // false: the node cannot be opened or asked
    V4l2Capability cap;
    std::vector<V4l2FrameSize> sizes;
    std::map<uint32_t, V4l2ControlInfo> controls;
    std::map<uint32_t, int> values;
  };
  std::vector<Device> devices;

  std::vector<V4l2Node> Nodes() override;
  bool QueryCapability(const QString& path, V4l2Capability& cap) override;
  bool EnumFrameSizes(const QString& path, std::vector<V4l2FrameSize>& sizes) override;
  bool QueryControl(const QString& path, uint32_t id, V4l2ControlInfo& info) override;
  bool GetControl(const QString& path, uint32_t id, int& value) override;
  bool SetControl(const QString& path, uint32_t id, int value) override;

 private:
  Device* find(const QString& path);
};

// The capture devices of a V4L2 system, in minor-number order.
class V4l2VideoInputs : public VideoInputSystem {
 public:
  // The api must outlive this object.
  explicit V4l2VideoInputs(V4l2Api& api);

  QString DeviceName(int n) override;
  QString DevicePath(int n) override;
  bool FrameSizes(int n, std::vector<QSize>& sizes) override;
  std::unique_ptr<VideoStream> Open(int n) override;
  bool GetProperty(int n, int id, int& value, bool& automatic) override;
  bool SetProperty(int n, int id, int value, bool automatic) override;

  // The capture nodes, in minor-number order (asked afresh each time).
  std::vector<V4l2Node> CaptureNodes();

 private:
  V4l2Api& api_;
};

}  // namespace mv
