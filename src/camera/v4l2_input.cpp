/*
 * Turns a device number into a V4L2 node and answers questions about it. V4l2VideoInputs lists,
 * filters and sorts the nodes anew for each request, then passes the path found to a V4l2Api: one
 * implementation opens the node and issues ioctls for each question, the other answers from
 * recorded data. Frames take a separate route, through an OpenCV capture opened on the same path.
 * The property page hook is a process-wide function guarded by its own mutex.
 */
#include "camera/v4l2_input.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <opencv2/videoio.hpp>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace mv {
namespace {

// ----- The property hook -----

std::mutex& hookMutex() {
  // A function-local static is built on first use, so the hook can be installed from another
  // file's static initialisation without depending on the order of construction.
  static std::mutex m;
  return m;
}

// The reference is to shared state: read or assign it only while holding hookMutex().
PropertyPageHook& hook() {
  static PropertyPageHook h;
  return h;
}

// ----- The system's V4L2 nodes -----

// An open node, closed when it goes out of scope.
class NodeHandle {
 public:
  // A failed open leaves fd_ at -1, which ok() reports and the destructor skips. Callers test ok()
  // before the first ioctl.
  explicit NodeHandle(const QString& path) : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK)) {}
  ~NodeHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice, and the second close could hit an unrelated file
  // that had since been given that number.
  NodeHandle(const NodeHandle&) = delete;
  NodeHandle& operator=(const NodeHandle&) = delete;
  bool ok() const { return fd_ >= 0; }

  // A signal can interrupt the call before it has done anything; EINTR is therefore retried rather
  // than reported as a refusal by the device.
  template <typename T>
  bool ioctl(unsigned long request, T* arg) const {
    int rc;
    do {
      rc = ::ioctl(fd_, request, arg);
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
  }

 private:
  int fd_;
};

class SystemV4l2Api : public V4l2Api {
 public:
  std::vector<V4l2Node> Nodes() override {
    std::vector<V4l2Node> nodes;
    static const QRegularExpression kName(QStringLiteral("^video[0-9]+$"));
    // Device nodes are neither regular files nor directories, so QDir lists them only with the
    // System flag.
    const QStringList names = QDir(QStringLiteral("/dev")).entryList(QDir::System | QDir::Files);
    for (const QString& name : names) {
      if (!kName.match(name).hasMatch()) continue;
      const QString path = QStringLiteral("/dev/") + name;
      struct stat st {};
      // The minor number comes from the node itself, not from its name: the two can differ, and
      // the device order is built on the minor number.
      if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
      nodes.push_back({path, static_cast<int>(minor(st.st_rdev))});
    }
    return nodes;
  }

  bool QueryCapability(const QString& path, V4l2Capability& cap) override {
    NodeHandle node(path);
    v4l2_capability raw{};
    if (!node.ok() || !node.ioctl(VIDIOC_QUERYCAP, &raw)) return false;
    // The card field is a fixed-size array, so the length is bounded by strnlen in case no
    // terminator is found within it.
    cap.card = QString::fromUtf8(reinterpret_cast<const char*>(raw.card),
                                 static_cast<int>(strnlen(reinterpret_cast<const char*>(raw.card), sizeof raw.card)));
    // The capabilities field describes the whole physical device, device_caps just this node, and
    // the latter is valid only when the flag is set. Using the former throughout would let a
    // camera's metadata node pass as a capture node.
    cap.deviceCaps = (raw.capabilities & V4L2_CAP_DEVICE_CAPS) ? raw.device_caps : raw.capabilities;
    return true;
  }

  bool EnumFrameSizes(const QString& path, std::vector<V4l2FrameSize>& sizes) override {
    NodeHandle node(path);
    if (!node.ok()) return false;
    // Cleared only once the node is open, so a failed call leaves the caller's list as it was.
    sizes.clear();
    // Neither loop knows its count in advance: the index rises until the driver refuses it. A
    // refusal for whatever reason ends the loop, and the sizes gathered so far still count as
    // success.
    for (uint32_t f = 0;; ++f) {
      v4l2_fmtdesc fmt{};
      fmt.index = f;
      fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      if (!node.ioctl(VIDIOC_ENUM_FMT, &fmt)) break;
      for (uint32_t s = 0;; ++s) {
        v4l2_frmsizeenum size{};
        size.index = s;
        size.pixel_format = fmt.pixelformat;
        if (!node.ioctl(VIDIOC_ENUM_FRAMESIZES, &size)) break;
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
          sizes.push_back({fmt.pixelformat, true, static_cast<int>(size.discrete.width),
                           static_cast<int>(size.discrete.height)});
        } else {
          // For a range only the upper limits are kept; the discrete flag tells readers not to
          // take them for an exact size.
          sizes.push_back({fmt.pixelformat, false, static_cast<int>(size.stepwise.max_width),
                           static_cast<int>(size.stepwise.max_height)});
          break;  // one entry describes the whole range
        }
      }
    }
    return true;
  }

  bool QueryControl(const QString& path, uint32_t id, V4l2ControlInfo& info) override {
    NodeHandle node(path);
    v4l2_queryctrl q{};
    q.id = id;
    // A driver may still list a control that it has permanently disabled; this is reported as
    // having no such control.
    if (!node.ok() || !node.ioctl(VIDIOC_QUERYCTRL, &q) || (q.flags & V4L2_CTRL_FLAG_DISABLED)) return false;
    info = {q.minimum, q.maximum, q.step, q.default_value};
    return true;
  }

  bool GetControl(const QString& path, uint32_t id, int& value) override {
    NodeHandle node(path);
    v4l2_control c{};
    c.id = id;
    if (!node.ok() || !node.ioctl(VIDIOC_G_CTRL, &c)) return false;
    value = c.value;
    return true;
  }

  bool SetControl(const QString& path, uint32_t id, int value) override {
    NodeHandle node(path);
    v4l2_control c{};
    c.id = id;
    c.value = value;
    return node.ok() && node.ioctl(VIDIOC_S_CTRL, &c);
  }
};

// ----- Property ids to V4L2 controls -----

struct PropertyControl {
  uint32_t cid;       // 0: the device has no such control
  uint32_t autoCid;   // 0: no automatic switch
  int autoOn;         // value of autoCid for "automatic"
  int autoOff;
};

// Pairs each property with its value control and, where there is one, its automatic switch. The on
// and off values are stored because exposure is a menu, not a 0/1 switch: automatic is aperture
// priority (3) and manual is 1. An unlisted id gets cid 0, which GetProperty and SetProperty both
// refuse.
PropertyControl propertyControl(int id) {
  switch (id) {
    case 0: return {V4L2_CID_BRIGHTNESS, 0, 0, 0};
    case 1: return {V4L2_CID_CONTRAST, 0, 0, 0};
    case 2: return {V4L2_CID_HUE, V4L2_CID_HUE_AUTO, 1, 0};
    case 3: return {V4L2_CID_SATURATION, 0, 0, 0};
    case 4: return {V4L2_CID_SHARPNESS, 0, 0, 0};
    case 5: return {V4L2_CID_GAMMA, 0, 0, 0};
    case 6: return {0, 0, 0, 0};  // colour enable: no V4L2 counterpart
    case 7: return {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE, 1, 0};
    case 8: return {V4L2_CID_BACKLIGHT_COMPENSATION, 0, 0, 0};
    case 9: return {V4L2_CID_GAIN, V4L2_CID_AUTOGAIN, 1, 0};
    case 10: return {V4L2_CID_PAN_ABSOLUTE, 0, 0, 0};
    case 11: return {V4L2_CID_TILT_ABSOLUTE, 0, 0, 0};
    case 12: return {0, 0, 0, 0};  // roll
    case 13: return {V4L2_CID_ZOOM_ABSOLUTE, 0, 0, 0};
    case 14: return {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY,
                     V4L2_EXPOSURE_MANUAL};
    case 15: return {V4L2_CID_IRIS_ABSOLUTE, 0, 0, 0};
    case 16: return {V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO, 1, 0};
    default: return {0, 0, 0, 0};
  }
}

// ----- Frames through OpenCV -----

class V4l2Stream : public VideoStream {
 public:
  // OpenCV reports a failed open through isOpened() rather than by an exception, so a constructed
  // stream is not necessarily an open one.
  V4l2Stream(const QString& path, std::vector<V4l2FrameSize> sizes)
      : capture_(QFile::encodeName(path).toStdString(), cv::CAP_V4L2), sizes_(std::move(sizes)) {}

  bool IsOpened() const override { return capture_.isOpened(); }

  void SetFrameSize(int width, int height) override {
    // A ranged MJPG entry counts as a match for every size, as its limits are not compared. A
    // device with 1600 x 1200 in MJPG and 640 x 480 in YUYV alone gets MJPG for the first and no
    // format request for the second.
    const bool mjpg = std::any_of(sizes_.begin(), sizes_.end(), [&](const V4l2FrameSize& s) {
      return s.pixelFormat == V4L2_PIX_FMT_MJPEG && (!s.discrete || (s.width == width && s.height == height));
    });
    // The format goes first because the sizes a device offers depend on its pixel format.
    if (mjpg) capture_.set(cv::CAP_PROP_FOURCC, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
    capture_.set(cv::CAP_PROP_FRAME_WIDTH, width);
    capture_.set(cv::CAP_PROP_FRAME_HEIGHT, height);
  }

  bool Read(cv::Mat& frame) override {
    // An OpenCV exception becomes the same answer as a missing frame, so callers have one failure
    // to handle.
    try {
      return capture_.read(frame) && !frame.empty();
    } catch (const cv::Exception&) {
      return false;
    }
  }

  void Release() override { capture_.release(); }

 private:
  cv::VideoCapture capture_;
  std::vector<V4l2FrameSize> sizes_;
};

}  // namespace

void SetPropertyPageHook(PropertyPageHook h) {
  std::lock_guard<std::mutex> lock(hookMutex());
  hook() = std::move(h);
}

bool CallPropertyPageHook(const QString& devicePath, const QString& caption) {
  PropertyPageHook h;
  {
    // The hook is copied under the lock and called outside it. A dialog can stay open for long,
    // and a hook that called SetPropertyPageHook would otherwise deadlock on this non-recursive
    // mutex.
    std::lock_guard<std::mutex> lock(hookMutex());
    h = hook();
  }
  return h ? h(devicePath, caption) : false;
}

std::unique_ptr<V4l2Api> MakeSystemV4l2Api() { return std::make_unique<SystemV4l2Api>(); }

// ----- RecordedV4l2Api -----

RecordedV4l2Api::Device* RecordedV4l2Api::find(const QString& path) {
  for (Device& d : devices) {
    if (d.node.path == path) return d.answers ? &d : nullptr;
  }
  return nullptr;
}

std::vector<V4l2Node> RecordedV4l2Api::Nodes() {
  std::vector<V4l2Node> nodes;
  for (const Device& d : devices) nodes.push_back(d.node);
  return nodes;
}

bool RecordedV4l2Api::QueryCapability(const QString& path, V4l2Capability& cap) {
  const Device* d = find(path);
  if (!d) return false;
  cap = d->cap;
  return true;
}

bool RecordedV4l2Api::EnumFrameSizes(const QString& path, std::vector<V4l2FrameSize>& sizes) {
  const Device* d = find(path);
  if (!d) return false;
  sizes = d->sizes;
  return true;
}

bool RecordedV4l2Api::QueryControl(const QString& path, uint32_t id, V4l2ControlInfo& info) {
  const Device* d = find(path);
  if (!d) return false;
  const auto it = d->controls.find(id);
  if (it == d->controls.end()) return false;
  info = it->second;
  return true;
}

bool RecordedV4l2Api::GetControl(const QString& path, uint32_t id, int& value) {
  const Device* d = find(path);
  if (!d || !d->controls.count(id)) return false;
  const auto it = d->values.find(id);
  // A control that was never set answers with its default. The at() cannot throw, since the line
  // above has checked that the control exists.
  value = it != d->values.end() ? it->second : d->controls.at(id).defaultValue;
  return true;
}

bool RecordedV4l2Api::SetControl(const QString& path, uint32_t id, int value) {
  Device* d = find(path);
  if (!d) return false;
  const auto it = d->controls.find(id);
  // Values outside the range are refused, not clamped: with a range of 0 to 255, setting 300 fails
  // and the old value stays. The step is not checked.
  if (it == d->controls.end() || value < it->second.minimum || value > it->second.maximum) return false;
  d->values[id] = value;
  return true;
}

// ----- V4l2VideoInputs -----

V4l2VideoInputs::V4l2VideoInputs(V4l2Api& api) : api_(api) {}

std::vector<V4l2Node> V4l2VideoInputs::CaptureNodes() {
  std::vector<V4l2Node> nodes = api_.Nodes();
  // Sorting by name would put video10 before video2; the minor number gives a numeric order.
  std::sort(nodes.begin(), nodes.end(), [](const V4l2Node& a, const V4l2Node& b) { return a.minor < b.minor; });
  std::vector<V4l2Node> capture;
  for (const V4l2Node& node : nodes) {
    V4l2Capability cap;
    // A node that cannot be queried is dropped, so the devices after it move down by one number.
    if (api_.QueryCapability(node.path, cap) && (cap.deviceCaps & V4L2_CAP_VIDEO_CAPTURE)) capture.push_back(node);
  }
  return capture;
}

// The nodes are listed afresh here, so the same n can mean another device after one is plugged in
// or removed. A negative n or one past the end gives an empty path, which the other methods treat
// as no device.
QString V4l2VideoInputs::DevicePath(int n) {
  const std::vector<V4l2Node> nodes = CaptureNodes();
  return n >= 0 && n < static_cast<int>(nodes.size()) ? nodes[n].path : QString();
}

QString V4l2VideoInputs::DeviceName(int n) {
  const QString path = DevicePath(n);
  V4l2Capability cap;
  if (path.isEmpty() || !api_.QueryCapability(path, cap)) return {};
  return cap.card.left(kVideoDeviceNameMax);
}

bool V4l2VideoInputs::FrameSizes(int n, std::vector<QSize>& sizes) {
  const QString path = DevicePath(n);
  std::vector<V4l2FrameSize> all;
  if (path.isEmpty() || !api_.EnumFrameSizes(path, all)) return false;
  std::vector<QSize> discrete;
  bool ranged = false;
  for (const V4l2FrameSize& s : all) {
    if (s.discrete) {
      discrete.emplace_back(s.width, s.height);
    } else {
      ranged = true;
    }
  }
  // A device that offers ranges only cannot be checked against one size.
  if (discrete.empty() && ranged) return false;
  std::sort(discrete.begin(), discrete.end(), [](const QSize& a, const QSize& b) {
    return a.width() != b.width() ? a.width() < b.width() : a.height() < b.height();
  });
  // unique() removes only neighbours, hence the sort first. A size offered in two formats, such as
  // 1280 x 720 in both YUYV and MJPG, ends up listed once.
  discrete.erase(std::unique(discrete.begin(), discrete.end()), discrete.end());
  sizes = std::move(discrete);
  return true;
}

std::unique_ptr<VideoStream> V4l2VideoInputs::Open(int n) {
  const QString path = DevicePath(n);
  if (path.isEmpty()) return nullptr;
  std::vector<V4l2FrameSize> sizes;
  // The result is not needed: without sizes the stream still opens, but SetFrameSize then never
  // asks for MJPG.
  api_.EnumFrameSizes(path, sizes);
  return std::make_unique<V4l2Stream>(path, std::move(sizes));
}

bool V4l2VideoInputs::GetProperty(int n, int id, int& value, bool& automatic) {
  const PropertyControl pc = propertyControl(id);
  const QString path = DevicePath(n);
  if (pc.cid == 0 || path.isEmpty() || !api_.GetControl(path, pc.cid, value)) return false;
  int autoValue = 0;
  // A property without a switch, or whose switch cannot be read, counts as manual; the call still
  // succeeds because the value itself was read.
  automatic = pc.autoCid != 0 && api_.GetControl(path, pc.autoCid, autoValue) && autoValue == pc.autoOn;
  return true;
}

bool V4l2VideoInputs::SetProperty(int n, int id, int value, bool automatic) {
  const PropertyControl pc = propertyControl(id);
  const QString path = DevicePath(n);
  if (pc.cid == 0 || path.isEmpty()) return false;
  // The switch goes before the value, since drivers may refuse a manual value while the automatic
  // is on. A failed switch is fatal only when automatic was asked for; for manual, the value write
  // below decides the result. With automatic on, value is ignored.
  if (pc.autoCid != 0 && !api_.SetControl(path, pc.autoCid, automatic ? pc.autoOn : pc.autoOff) && automatic) {
    return false;
  }
  return automatic || api_.SetControl(path, pc.cid, value);
}

}  // namespace mv
