// Aravis (through glib) comes first: Qt's "signals" keyword would otherwise
// clash with a glib structure field.
#include <arv.h>

#include "camera/aravis_camera.h"

#include <QByteArray>
#include <QFile>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <mutex>
#include <string>

namespace mv {
namespace {

// Aravis's device list and interface switches are process-wide.
std::mutex& systemMutex() {
  // Being local to the function, the mutex is built on first use, thread-safely, whatever the
  // order in which other statics start.
  static std::mutex m;
  return m;
}

QString text(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

// Copies the message into a QString, so the GError may be freed afterwards. A null error still
// gives a text.
CameraError errorFrom(GError* e, const QString& source, const char* file, int line) {
  CameraError out;
  out.description = e ? QString::fromUtf8(e->message) : QStringLiteral("unknown error");
  out.source = source;
  out.file = QString::fromLatin1(file);
  out.line = line;
  return out;
}

// Takes ownership of a GError and frees it.
class ErrorSlot {
 public:
  ~ErrorSlot() { g_clear_error(&e_); }
  GError** out() {
    // glib requires an empty slot for each call that may fail. Clearing here lets one ErrorSlot
    // serve several calls in a row, as access() and choosePixelFormat() do, without leaking or
    // misreading an earlier error.
    g_clear_error(&e_);
    return &e_;
  }
  GError* get() const { return e_; }
  explicit operator bool() const { return e_ != nullptr; }

 private:
  GError* e_ = nullptr;
};

// Borrows the camera's device and mutex, so it must not be used after the AravisCamera that holds
// it is gone. Sharing the mutex makes feature access wait for a grab under way.
class AravisNodeMap : public CameraNodeMap {
 public:
  AravisNodeMap(ArvDevice* device, std::recursive_mutex& mutex) : device_(device), mutex_(mutex) {}

  NodeAccess access(const QString& feature) const override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const QByteArray name = feature.toUtf8();
    ArvGcNode* node = arv_device_get_feature(device_, name.constData());
    // The questions run from the general to the particular: does the feature exist, is it
    // implemented, is it available now, and may it be written. An error while asking the second or
    // third counts as a no.
    if (!node || !ARV_IS_GC_FEATURE_NODE(node)) return NodeAccess::NotAvailable;
    ArvGcFeatureNode* f = ARV_GC_FEATURE_NODE(node);
    ErrorSlot e;
    if (!arv_gc_feature_node_is_implemented(f, e.out()) || e) return NodeAccess::NotImplemented;
    if (!arv_gc_feature_node_is_available(f, e.out()) || e) return NodeAccess::NotAvailable;
    // A lock takes away writing only: a read-write feature becomes read-only, while a write-only
    // one has nothing left to offer. If the lock cannot be determined, the feature counts as
    // unlocked.
    const bool locked = arv_gc_feature_node_is_locked(f, e.out()) && !e;
    switch (arv_gc_feature_node_get_actual_access_mode(f)) {
      case ARV_GC_ACCESS_MODE_RO: return NodeAccess::ReadOnly;
      case ARV_GC_ACCESS_MODE_WO: return locked ? NodeAccess::NotAvailable : NodeAccess::WriteOnly;
      case ARV_GC_ACCESS_MODE_RW: return locked ? NodeAccess::ReadOnly : NodeAccess::ReadWrite;
      default: return NodeAccess::NotAvailable;
    }
  }

  bool getEnum(const QString& feature, QString& value) override {
    return call(feature, [&](const char* name, GError** e) {
      value = text(arv_device_get_string_feature_value(device_, name, e));
    });
  }
  bool setEnum(const QString& feature, const QString& value) override {
    const QByteArray v = value.toUtf8();
    return call(feature, [&](const char* name, GError** e) {
      arv_device_set_string_feature_value(device_, name, v.constData(), e);
    });
  }
  bool getFloat(const QString& feature, double& value) override {
    return call(feature, [&](const char* name, GError** e) { value = arv_device_get_float_feature_value(device_, name, e); });
  }
  bool setFloat(const QString& feature, double value) override {
    return call(feature, [&](const char* name, GError** e) { arv_device_set_float_feature_value(device_, name, value, e); });
  }
  bool getInt(const QString& feature, int64_t& value) override {
    return call(feature,
                [&](const char* name, GError** e) { value = arv_device_get_integer_feature_value(device_, name, e); });
  }
  bool setInt(const QString& feature, int64_t value) override {
    return call(feature,
                [&](const char* name, GError** e) { arv_device_set_integer_feature_value(device_, name, value, e); });
  }

  QString lastError() const override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return error_;
  }

 private:
  // Runs one feature access under the lock and turns its GError into a bool plus error_. Success
  // does not clear error_, so lastError() belongs to the last failed call and is meaningful right
  // after a false. A getter's op assigns its output before the error is checked, so callers must
  // not use the value when false comes back.
  template <typename Op>
  bool call(const QString& feature, Op&& op) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const QByteArray name = feature.toUtf8();
    if (!arv_device_get_feature(device_, name.constData())) {
      error_ = QStringLiteral("%1: no such feature").arg(feature);
      return false;
    }
    ErrorSlot e;
    op(name.constData(), e.out());
    if (!e) return true;
    error_ = QString::fromUtf8(e.get()->message);
    return false;
  }

  ArvDevice* device_;
  std::recursive_mutex& mutex_;
  QString error_;
};

// The pixel formats asked for, in order of preference, and how each becomes BGR.
struct Conversion {
  const char* format;
  ArvPixelFormat pixelFormat;
  int cvType;
  int code;  // -1: already BGR
};
// The table serves twice: choosePixelFormat() walks it from the top to ask the camera for a
// format, and convert() searches it for the format a frame really has. A new row therefore needs
// both its name and its matching Aravis constant.
constexpr Conversion kConversions[] = {
    {"BGR8", ARV_PIXEL_FORMAT_BGR_8_PACKED, CV_8UC3, -1},
    {"RGB8", ARV_PIXEL_FORMAT_RGB_8_PACKED, CV_8UC3, cv::COLOR_RGB2BGR},
    // GenICam names a Bayer pattern by its first row, OpenCV by its second.
    {"BayerRG8", ARV_PIXEL_FORMAT_BAYER_RG_8, CV_8UC1, cv::COLOR_BayerBG2BGR},
    {"BayerBG8", ARV_PIXEL_FORMAT_BAYER_BG_8, CV_8UC1, cv::COLOR_BayerRG2BGR},
    {"BayerGR8", ARV_PIXEL_FORMAT_BAYER_GR_8, CV_8UC1, cv::COLOR_BayerGB2BGR},
    {"BayerGB8", ARV_PIXEL_FORMAT_BAYER_GB_8, CV_8UC1, cv::COLOR_BayerGR2BGR},
    {"Mono8", ARV_PIXEL_FORMAT_MONO_8, CV_8UC1, cv::COLOR_GRAY2BGR},
};

// Owns the ArvCamera reference it is given and drops it on destruction. One recursive mutex guards
// the camera, the open flag and the node map, so other calls may wait as long as a grab's timeout.
class AravisCamera : public GenICamCamera {
 public:
  explicit AravisCamera(ArvCamera* camera) : camera_(camera), nodes_(arv_camera_get_device(camera), mutex_) {
    ArvDevice* device = arv_camera_get_device(camera_);
    // Both checks are set before the first feature write, so choosePixelFormat() already runs
    // under them.
    arv_device_set_range_check_policy(device, ARV_RANGE_CHECK_POLICY_ENABLE);
    arv_device_set_access_check_policy(device, ARV_ACCESS_CHECK_POLICY_ENABLE);
    choosePixelFormat();
  }

  ~AravisCamera() override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    g_clear_object(&camera_);
  }

  bool IsOpen() const override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return open_;
  }

  void Close() override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // From here GrabOne() refuses to work, while the node map can still be asked.
    open_ = false;  // the object (and the node map's device) lives until destruction
  }

  CameraNodeMap& NodeMap() override { return nodes_; }

  QString ModelName() override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ErrorSlot e;
    const QString model = text(arv_camera_get_model_name(camera_, e.out()));
    return e ? QString() : model;
  }

  // Error means that no buffer came (closed, failed or timed out); Failed means that a buffer came
  // but could not be used. The frame is written only on Ok.
  GrabStatus GrabOne(int timeoutMs, cv::Mat& frame, CameraError& error) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!open_) {
      error = {QStringLiteral("camera closed"), QStringLiteral("GrabOne"), QStringLiteral(__FILE__), __LINE__};
      return GrabStatus::Error;
    }
    ErrorSlot e;
    // Milliseconds become microseconds, widened to 64 bits before multiplying: 5000 gives
    // 5,000,000. Zero and negative values are raised to 1 ms, since Aravis takes a timeout of 0 as
    // waiting without limit.
    const guint64 timeoutUs = static_cast<guint64>(std::max(1, timeoutMs)) * 1000u;
    ArvBuffer* buffer = arv_camera_acquisition(camera_, timeoutUs, e.out());
    if (!buffer) {
      // No buffer and no GError is taken as a wait that ran out, and the last field of the error
      // is set to true for this case alone.
      if (e) {
        error = errorFrom(e.get(), QStringLiteral("arv_camera_acquisition"), __FILE__, __LINE__);
      } else {
        error = {QStringLiteral("no frame within %1 ms").arg(timeoutMs), QStringLiteral("arv_camera_acquisition"),
                 QStringLiteral(__FILE__), __LINE__, true};
      }
      return GrabStatus::Error;
    }
    // convert() copies the pixels into the caller's frame, so the buffer can be released straight
    // after it.
    const GrabStatus status = convert(buffer, frame, error);
    g_object_unref(buffer);
    return status;
  }

 private:
  // Stops at the first format the camera accepts. When it refuses them all it keeps its own
  // format, and convert() decides frame by frame whether that is usable.
  void choosePixelFormat() {
    ErrorSlot e;
    for (const Conversion& c : kConversions) {
      arv_camera_set_pixel_format_from_string(camera_, c.format, e.out());
      if (!e) return;
    }
  }

  GrabStatus convert(ArvBuffer* buffer, cv::Mat& frame, CameraError& error) {
    const ArvBufferStatus status = arv_buffer_get_status(buffer);
    if (status != ARV_BUFFER_STATUS_SUCCESS) {
      error = {QStringLiteral("buffer status %1").arg(int(status)), QStringLiteral("ArvBuffer"),
               QStringLiteral(__FILE__), __LINE__};
      return GrabStatus::Failed;
    }
    const int width = arv_buffer_get_image_width(buffer);
    const int height = arv_buffer_get_image_height(buffer);
    // The row is chosen by the format stored in the buffer, not by the one asked for, so a camera
    // that kept another listed format still converts correctly.
    const ArvPixelFormat format = arv_buffer_get_image_pixel_format(buffer);
    size_t size = 0;
    const void* data = arv_buffer_get_image_data(buffer, &size);
    for (const Conversion& c : kConversions) {
      if (c.pixelFormat != format) continue;
      // A 640 x 480 frame needs 921,600 bytes as BGR8 and 307,200 as Mono8. The comparison with
      // size comes last in the test below, so a product of negative dimensions is never relied on.
      const size_t need = static_cast<size_t>(width) * height * CV_ELEM_SIZE(c.cvType);
      if (!data || width <= 0 || height <= 0 || size < need) break;
      // Only a header over Aravis's memory, with rows taken as unpadded. The const_cast satisfies
      // cv::Mat's constructor; the data is only read.
      const cv::Mat raw(height, width, c.cvType, const_cast<void*>(data));
      if (c.code < 0) {
        raw.copyTo(frame);
      } else {
        cv::cvtColor(raw, frame, c.code);
      }
      return GrabStatus::Ok;
    }
    // Reached both for a format without a row and for a listed format whose data is absent or too
    // short; the message gives the format in hex with the dimensions.
    error = {QStringLiteral("unusable frame (format 0x%1, %2 x %3)").arg(format, 0, 16).arg(width).arg(height),
             QStringLiteral("ArvBuffer"), QStringLiteral(__FILE__), __LINE__};
    return GrabStatus::Failed;
  }

  // Declared before nodes_, which is constructed with a reference to it and destroyed before it.
  mutable std::recursive_mutex mutex_;
  ArvCamera* camera_;
  AravisNodeMap nodes_;
  bool open_ = true;
};

}  // namespace

AravisSystem::AravisSystem() = default;
AravisSystem::~AravisSystem() = default;

void AravisSystem::EnableFakeCamera(const QString& genicamFile, bool onlyFake) {
  std::lock_guard<std::mutex> lock(systemMutex());
  // Aravis keeps the pointer: the text must live as long as the process.
  static std::string file;
  if (file.empty()) {
    file = QFile::encodeName(genicamFile).toStdString();
    arv_set_fake_camera_genicam_filename(file.c_str());
  }
  arv_enable_interface("Fake");
  if (onlyFake) {
    // Passing onlyFake as false on a later call does not bring these interfaces back.
    for (const char* other : {"GigEVision", "USB3Vision"}) arv_disable_interface(other);
  }
}

std::vector<CameraDeviceInfo> AravisSystem::EnumerateDevices() {
  std::lock_guard<std::mutex> lock(systemMutex());
  // The indices below refer to the list as last updated, so the lock is held from the update until
  // every entry has been copied.
  arv_update_device_list();
  std::vector<CameraDeviceInfo> devices;
  const unsigned n = arv_get_n_devices();
  for (unsigned i = 0; i < n; ++i) {
    devices.push_back({text(arv_get_device_id(i)), text(arv_get_device_serial_nbr(i)), text(arv_get_device_model(i)),
                       text(arv_get_device_vendor(i)), text(arv_get_device_protocol(i))});
  }
  return devices;
}

std::unique_ptr<GenICamCamera> AravisSystem::OpenDevice(const QString& id, CameraError& error) {
  std::lock_guard<std::mutex> lock(systemMutex());
  ErrorSlot e;
  const QByteArray name = id.toUtf8();
  ArvCamera* camera = arv_camera_new(name.constData(), e.out());
  if (!camera) {
    // An error without a GError still gets a text naming the id. The output is left untouched when
    // the open succeeds.
    error = e ? errorFrom(e.get(), QStringLiteral("arv_camera_new"), __FILE__, __LINE__)
              : CameraError{QStringLiteral("no camera '%1'").arg(id), QStringLiteral("arv_camera_new"),
                            QStringLiteral(__FILE__), __LINE__};
    return nullptr;
  }
  // Ownership of the camera reference passes to the wrapper here.
  return std::make_unique<AravisCamera>(camera);
}

}  // namespace mv
