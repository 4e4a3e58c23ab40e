/*
 * Simulates one USB camera in memory, so that callers can list, open, configure and grab without
 * hardware. The system, its open cameras and their node maps hold the same Shared block, so a
 * setting or fault made through one is seen by the others. A node write is checked for access,
 * then range, and stored there; a grab turns the stored values into channel factors and applies
 * them to the scene's picture. One mutex guards the block, but pauses and image work run after it
 * is released. Exposure changes reach the frames only after a settle time measured on clock().
 */
#include "camera/basler_sim.h"

#include "camera/sim_scene.h"
#include "platform/clock.h"

#include <opencv2/core.hpp>

#include <array>
#include <cmath>
#include <map>
#include <optional>

namespace mv {
namespace {

const QString kOff = QStringLiteral("Off");
const QString kOnce = QStringLiteral("Once");
const QString kContinuous = QStringLiteral("Continuous");
// Built from the three strings above, so it must stay below them: objects in one source file are
// initialised in the order they are written.
const QStringList kAutoEntries = {kOff, kOnce, kContinuous};
// The order is that of Shared::ratio: the selector is an index into this list and is used directly
// as the index into the ratios.
const QStringList kChannels = {QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")};
const QStringList kSpeeds = {QStringLiteral("LowSpeed"), QStringLiteral("FullSpeed"), QStringLiteral("HighSpeed"),
                             QStringLiteral("SuperSpeed")};
const QStringList kOnOff = {QStringLiteral("On"), QStringLiteral("Off")};

// Lower bound of Width and Height only; the offsets start at 0. It is a multiple of kRoiIncrement,
// which the step check in setIntLocked relies on to accept just even sizes.
constexpr int kMinRoi = 16;
constexpr int kRoiIncrement = 2;
constexpr double kMaxGain = 24.0;
constexpr double kMinExposure = 35.0;
constexpr double kMaxExposure = 10000000.0;
constexpr double kMaxRatio = 15.98;
constexpr int64_t kMinLimit = 5000000;
constexpr int64_t kMaxLimit = 400000000;
// Reads of BalanceWhiteAuto after "Once" before it reads "Off".
constexpr int kAwbPolls = 2;
// Frames whose exposure is kept for FrameExposures (a live stream runs for days).
constexpr size_t kKeptFrameExposures = 256;
// The sensor's response per channel (blue, green, red).
constexpr double kResponse[3] = {1.0 / 1.5, 1.0, 1.0 / 1.6};

}  // namespace

// Held by shared_ptr, so an open camera keeps it alive even after the system is destroyed. Its
// methods take no lock themselves: the caller holds the mutex.
struct BaslerSimSystem::Shared {
  std::mutex mutex;  // configuration, faults and the camera's values
  // Not owned. Open cameras reach the scene through this pointer too, so it has to outlive them as
  // well as the system.
  SimScene* scene = nullptr;
  BaslerSimDevice device;
  bool unplugged = false;
  int failOpens = 0;
  // Grabs still to fail, by kind. The map is walked in the order of the enum, which decides the
  // kind that comes first when several are pending.
  std::map<SimGrabFault, int> grabFaults;
  int grabDelayMs = 0;
  std::set<QString> refused;
  // Counts attempts, including those that fail; the same goes for grabs below.
  int opens = 0;
  int grabs = 0;
  QStringList writes;

  // The camera's values (kept across open and close).
  int64_t width = 0, height = 0, offsetX = 0, offsetY = 0;
  double gain = 0.0;
  double exposure = 10000.0;          // ExposureTime as written
  double framesExposure = 10000.0;    // what frames are taken at until ...
  // At the initial 0 no change is pending, so frames use exposure from the start.
  qint64 exposureSettledAtMs = 0;     // ... then, on mv::clock(), at exposure
  std::vector<double> frameExposures;
  double ratio[3] = {1.0, 1.0, 1.0};  // red, green, blue
  QString gainAuto = kOff, exposureAuto = kOff, balanceWhiteAuto = kOff;
  // Reads of BalanceWhiteAuto left before "Once" turns into "Off"; meaningful only while that mode
  // is "Once".
  int awbPolls = 0;
  int selector = 0;  // index into kChannels
  QString limitMode = QStringLiteral("Off");
  int64_t limit = 360000000;

  // Goes back to the full sensor. Needed whenever the device changes, since the old size and
  // offsets might not fit the new sensor.
  void resetRoi() {
    width = device.sensorWidth;
    height = device.sensorHeight;
    offsetX = offsetY = 0;
  }
  static qint64 nowMs() { return clock().now().toMSecsSinceEpoch(); }
  double exposureAt(qint64 ms) const { return ms >= exposureSettledAtMs ? exposure : framesExposure; }
  // A new exposure reaches the frames one frame period after the frame
  // under way, which itself runs at most the new exposure long.
  void writeExposure(double value) {
    // Writing the current value again must not restart the settle time.
    if (value == exposure) return;
    const qint64 now = nowMs();
    // Taken before exposure is overwritten, because it may still need the old value. If an earlier
    // change has not settled, the frames stay at the exposure before it: with 10000 changed to
    // 20000 and then to 5000 within the settle time, frames go from 10000 straight to 5000.
    framesExposure = exposureAt(now);
    exposure = value;
    // Rounded up so that a change never counts as settled too early. With a period of 71429 and a
    // new exposure of 20000, 91429 µs become 92 ms.
    exposureSettledAtMs = now + static_cast<qint64>(std::ceil((device.framePeriodUs + value) / 1000.0));
  }
  // The per-channel factors of a frame (blue, green, red) at an exposure.
  std::array<double, 3> factors(double exposureUs) const {
    // Light is 1 at 10000 µs and 0 dB. At 20000 µs and 6 dB it is 2 x 1.995, about 3.99.
    const double light = exposureUs / 10000.0 * std::pow(10.0, gain / 20.0);
    // ratio is stored red first while images are blue first, hence the crossed indices 2, 1, 0.
    return {light * ratio[2] * kResponse[0], light * ratio[1] * kResponse[1], light * ratio[0] * kResponse[2]};
  }
};

namespace {

using Shared = BaslerSimSystem::Shared;

// One entry of the write log, completed with the write's outcome.
class WriteRecord {
 public:
  WriteRecord(Shared& s, const QString& feature, const QString& value)
      : s_(s), entry_(feature + QLatin1Char('=') + value) {}
  // Adds the entry and hands the outcome through, so a setter can log and return in one
  // expression. The caller must hold the shared lock, as the log belongs to Shared.
  bool done(bool ok) {
    s_.writes << (ok ? entry_ : entry_ + QStringLiteral(" refused"));
    return ok;
  }

 private:
  Shared& s_;
  QString entry_;
};

// The node map of an open simulated camera. Every call takes the shared
// lock, which also serialises it with the camera's grabs.
class SimNodeMap : public CameraNodeMap {
 public:
  explicit SimNodeMap(std::shared_ptr<Shared> s) : s_(std::move(s)) {}

  // The public calls lock and then use the "Locked" helpers. The mutex is not recursive, so code
  // that already holds it must call the helpers, never these.
  NodeAccess access(const QString& f) const override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    return accessLocked(f);
  }

  bool getEnum(const QString& f, QString& value) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (!readable(f)) return false;
    if (f == QLatin1String("GainAuto")) value = s_->gainAuto;
    else if (f == QLatin1String("ExposureAuto")) value = s_->exposureAuto;
    else if (f == QLatin1String("BalanceWhiteAuto")) {
      // The countdown runs only while the mode is "Once". Starting from 2, the first read leaves 1
      // and still gives "Once"; the second reaches 0 and gives "Off", which also makes
      // BalanceRatio writable again.
      if (s_->balanceWhiteAuto == kOnce && --s_->awbPolls <= 0) s_->balanceWhiteAuto = kOff;
      value = s_->balanceWhiteAuto;
    } else if (f == QLatin1String("BalanceRatioSelector")) value = kChannels[s_->selector];
    else if (f == QLatin1String("BslUSBSpeedMode")) value = s_->device.speedMode;
    else if (f == QLatin1String("DeviceLinkThroughputLimitMode")) value = s_->limitMode;
    else return fail(f, QStringLiteral("not an enumeration"));
    return true;
  }

  bool setEnum(const QString& f, const QString& value) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    // Created before any check, so that refused writes are logged too.
    WriteRecord record(*s_, f, value);
    return record.done(setEnumLocked(f, value));
  }

  // Expects the shared lock to be held. Access is checked before the value, so a feature that is
  // not writable reports that even when the entry is wrong as well.
  bool setEnumLocked(const QString& f, const QString& value) {
    if (!writable(f)) return false;
    const auto check = [&](const QStringList& entries) {
      return entries.contains(value) ? true : fail(f, QStringLiteral("no entry '%1'").arg(value));
    };
    if (f == QLatin1String("GainAuto") || f == QLatin1String("ExposureAuto")) {
      if (!check(kAutoEntries)) return false;
      // "Once" settles at once in the simulation: nothing left to adjust.
      (f == QLatin1String("GainAuto") ? s_->gainAuto : s_->exposureAuto) = value == kOnce ? kOff : value;
    } else if (f == QLatin1String("BalanceWhiteAuto")) {
      if (!check(kAutoEntries)) return false;
      s_->balanceWhiteAuto = value;
      if (value == kOnce) {
        // The ratios change right here, during the write; the polls only delay when the mode reads
        // "Off". The other modes leave the ratios as they are.
        balanceOnce();
        s_->awbPolls = kAwbPolls;
      }
    } else if (f == QLatin1String("BalanceRatioSelector")) {
      if (!check(kChannels)) return false;
      // The check above ensures that the value is in the list, so the index is 0 to 2 and never
      // -1.
      s_->selector = static_cast<int>(kChannels.indexOf(value));
    } else if (f == QLatin1String("DeviceLinkThroughputLimitMode")) {
      if (!check(kOnOff)) return false;
      s_->limitMode = value;
    } else {
      return fail(f, QStringLiteral("not an enumeration"));
    }
    return true;
  }

  bool getFloat(const QString& f, double& value) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (!readable(f)) return false;
    if (f == QLatin1String("Gain")) value = s_->gain;
    else if (f == QLatin1String("ExposureTime")) value = s_->exposure;
    else if (f == QLatin1String("BalanceRatio")) value = s_->ratio[s_->selector];
    else return fail(f, QStringLiteral("not a float"));
    return true;
  }

  bool setFloat(const QString& f, double value) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    WriteRecord record(*s_, f, QString::number(value, 'g', 10));
    return record.done(setFloatLocked(f, value));
  }

  // Each branch picks the target and its limits; one shared check then guards the store, so a
  // refused value leaves the old one in place. Expects the shared lock to be held.
  bool setFloatLocked(const QString& f, double value) {
    if (!writable(f)) return false;
    double* target = nullptr;
    double lo = 0.0, hi = 0.0;
    if (f == QLatin1String("Gain")) {
      target = &s_->gain;
      hi = kMaxGain;
    } else if (f == QLatin1String("ExposureTime")) {
      target = &s_->exposure;
      lo = kMinExposure;
      hi = kMaxExposure;
    } else if (f == QLatin1String("BalanceRatio")) {
      // The channel is the one selected at this moment, so the selector has to be written before
      // the ratio.
      target = &s_->ratio[s_->selector];
      hi = kMaxRatio;
    } else {
      return fail(f, QStringLiteral("not a float"));
    }
    // The finite test is needed for NaN, which compares false against both limits and would
    // otherwise pass.
    if (!std::isfinite(value) || value < lo || value > hi) {
      return fail(f, QStringLiteral("value %1 outside %2..%3").arg(value).arg(lo).arg(hi));
    }
    // Exposure must not be stored directly: writeExposure also remembers the old value and starts
    // the settle time.
    if (target == &s_->exposure) {
      s_->writeExposure(value);
    } else {
      *target = value;
    }
    return true;
  }

  bool getInt(const QString& f, int64_t& value) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (!readable(f)) return false;
    if (f == QLatin1String("Width")) value = s_->width;
    else if (f == QLatin1String("Height")) value = s_->height;
    else if (f == QLatin1String("OffsetX")) value = s_->offsetX;
    else if (f == QLatin1String("OffsetY")) value = s_->offsetY;
    else if (f == QLatin1String("WidthMax")) value = s_->device.sensorWidth;
    else if (f == QLatin1String("HeightMax")) value = s_->device.sensorHeight;
    else if (f == QLatin1String("DeviceLinkThroughputLimit")) value = s_->limit;
    else return fail(f, QStringLiteral("not an integer"));
    return true;
  }

  bool setInt(const QString& f, int64_t value) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    WriteRecord record(*s_, f, QString::number(value));
    return record.done(setIntLocked(f, value));
  }

  // The limits depend on the other values of the same axis, so the order of writes matters. At
  // full width 2592 the largest OffsetX is 0: Width has to be reduced first, and to enlarge it
  // again the offset has to go down first. Expects the shared lock to be held.
  bool setIntLocked(const QString& f, int64_t value) {
    if (!writable(f)) return false;
    int64_t* target = nullptr;
    int64_t lo = 0, hi = 0, inc = kRoiIncrement;
    const int64_t sw = s_->device.sensorWidth, sh = s_->device.sensorHeight;
    if (f == QLatin1String("Width")) {
      target = &s_->width;
      lo = kMinRoi;
      // Keeps the region on the sensor: with a sensor width of 2592 and OffsetX 100, Width may be
      // at most 2492.
      hi = sw - s_->offsetX;
    } else if (f == QLatin1String("Height")) {
      target = &s_->height;
      lo = kMinRoi;
      hi = sh - s_->offsetY;
    } else if (f == QLatin1String("OffsetX")) {
      target = &s_->offsetX;
      hi = sw - s_->width;
    } else if (f == QLatin1String("OffsetY")) {
      target = &s_->offsetY;
      hi = sh - s_->height;
    } else if (f == QLatin1String("DeviceLinkThroughputLimit")) {
      target = &s_->limit;
      lo = kMinLimit;
      hi = kMaxLimit;
      // Any whole number in the range is accepted, unlike the region values, which move in steps
      // of two.
      inc = 1;
    } else {
      return fail(f, QStringLiteral("not an integer"));
    }
    if (value < lo || value > hi) return fail(f, QStringLiteral("value %1 outside %2..%3").arg(value).arg(lo).arg(hi));
    // Steps count from the lower limit. For Width, 18 - 16 = 2 passes and 17 - 16 = 1 is refused.
    if ((value - lo) % inc != 0) return fail(f, QStringLiteral("value %1 not a multiple of %2").arg(value).arg(inc));
    *target = value;
    return true;
  }

  // Gives the text of the latest failure; a later success does not clear it. It takes only the
  // error mutex, so it does not wait for a call that holds the shared lock.
  QString lastError() const override {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return error_;
  }

 private:
  // Derives access from the current modes at each call, so nothing has to be updated when a mode
  // changes. Unplugging and refused writes are not reflected here; readable and writable test
  // those. Unknown names give NotAvailable.
  NodeAccess accessLocked(const QString& f) const {
    static const QStringList readOnly = {QStringLiteral("WidthMax"), QStringLiteral("HeightMax"),
                                         QStringLiteral("BslUSBSpeedMode")};
    static const QStringList readWrite = {
        QStringLiteral("Width"),         QStringLiteral("Height"),         QStringLiteral("OffsetX"),
        QStringLiteral("OffsetY"),       QStringLiteral("GainAuto"),       QStringLiteral("ExposureAuto"),
        QStringLiteral("BalanceWhiteAuto"), QStringLiteral("DeviceLinkThroughputLimitMode")};
    if (readOnly.contains(f)) return NodeAccess::ReadOnly;
    if (readWrite.contains(f)) return NodeAccess::ReadWrite;
    // While an automatic mode is anything but "Off", its value can be read but not written.
    const auto lockedBy = [](const QString& mode) { return mode == kOff ? NodeAccess::ReadWrite : NodeAccess::ReadOnly; };
    if (f == QLatin1String("Gain")) return lockedBy(s_->gainAuto);
    if (f == QLatin1String("ExposureTime")) return lockedBy(s_->exposureAuto);
    if (f == QLatin1String("BalanceRatioSelector")) return s_->device.selectorAccess;
    if (f == QLatin1String("BalanceRatio")) {
      // Without a selector the ratio is absent too. With a selector that is only readable, the
      // ratio of the current channel can still be written.
      if (s_->device.selectorAccess == NodeAccess::NotAvailable) return NodeAccess::NotAvailable;
      return lockedBy(s_->balanceWhiteAuto);
    }
    if (f == QLatin1String("DeviceLinkThroughputLimit")) {
      return s_->limitMode == QLatin1String("On") ? NodeAccess::ReadWrite : NodeAccess::ReadOnly;
    }
    return NodeAccess::NotAvailable;
  }

  bool readable(const QString& f) {
    if (s_->unplugged) return fail(f, QStringLiteral("device removed"));
    if (isReadable(accessLocked(f))) return true;
    return fail(f, QStringLiteral("not readable"));
  }

  // The order decides the message: a removed device hides every other reason, and a configured
  // refusal shows only for features that are otherwise writable.
  bool writable(const QString& f) {
    if (s_->unplugged) return fail(f, QStringLiteral("device removed"));
    if (!isWritable(accessLocked(f))) return fail(f, QStringLiteral("not writable"));
    if (s_->refused.count(f)) return fail(f, QStringLiteral("write refused by the camera"));
    return true;
  }

  // Returns false so that callers can report and leave in one statement. It is called with the
  // shared lock held and takes the error mutex second; keep that order, as taking them the other
  // way round elsewhere could deadlock.
  bool fail(const QString& f, const QString& why) {
    std::lock_guard<std::mutex> lock(errorMutex_);
    error_ = QStringLiteral("%1: %2").arg(f, why);
    return false;
  }

  // Balance ratios that make the scene's channel means equal, green kept.
  void balanceOnce() {
    if (!s_->scene) return;
    const cv::Mat view = s_->scene->View(cv::Size(int(s_->width), int(s_->height)));
    if (view.empty()) return;
    const cv::Scalar mean = cv::mean(view);
    // The factors already contain the current ratios, so the result below is a correction to them,
    // and balancing an already balanced picture changes nothing. Light is common to all three
    // channels and cancels out in the quotients.
    const auto f = s_->factors(s_->exposure);
    const double seen[3] = {mean[0] * f[0], mean[1] * f[1], mean[2] * f[2]};  // blue, green, red
    // Avoids dividing by zero: when blue or red is entirely dark, both ratios stay as they were.
    if (seen[0] <= 0 || seen[2] <= 0) return;
    // For a grey scene of mean 100 with light 1 and all ratios 1, blue is seen as 66.7, green as
    // 100 and red as 62.5. Red becomes 100 / 62.5 = 1.6 and blue 100 / 66.7 = 1.5. The limit keeps
    // the result within what a write of BalanceRatio would accept.
    s_->ratio[0] = std::min(kMaxRatio, s_->ratio[0] * seen[1] / seen[2]);
    s_->ratio[2] = std::min(kMaxRatio, s_->ratio[2] * seen[1] / seen[0]);
  }

  std::shared_ptr<Shared> s_;
  mutable std::mutex errorMutex_;
  QString error_;
};

class BaslerSimCamera : public GenICamCamera {
 public:
  // The camera and its node map hold the same block, so a value written through the map applies to
  // the next grab.
  explicit BaslerSimCamera(std::shared_ptr<Shared> s) : s_(s), nodes_(s) {}

  bool IsOpen() const override { return open_.load(); }
  void Close() override { open_.store(false); }
  CameraNodeMap& NodeMap() override { return nodes_; }

  // Milliseconds until frames have the exposure last written, 0 once it has settled, and -1 when
  // the device does not tell. Directly after the 92 ms change worked out in writeExposure it
  // returns 92, and 50 ms later 42.
  int ExposureSettleMs() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (!s_->device.tellsExposure) return -1;
    return static_cast<int>(std::max<qint64>(0, s_->exposureSettledAtMs - Shared::nowMs()));
  }

  // 0.0 means unknown: either the device does not tell, or this camera has not yet taken a frame.
  // Grabs that end in a fault leave the previous value.
  double LastFrameExposureUs() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    return s_->device.tellsExposure ? lastExposure_ : 0.0;
  }

  QString ModelName() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    return s_->device.modelName;
  }

  // Works in three stages: under the lock it counts the grab and claims a fault; without it, it
  // waits; then it locks again to copy the settings and develops the picture unlocked. Grabs on
  // one camera must not overlap, because lut_ is used outside the lock.
  GrabStatus GrabOne(int timeoutMs, cv::Mat& frame, CameraError& error) override {
    int delay = 0;
    std::optional<SimGrabFault> fault;
    {
      std::lock_guard<std::mutex> lock(s_->mutex);
      ++s_->grabs;
      delay = s_->grabDelayMs;
      // Tested before the faults, so a grab on a closed or unplugged camera uses up none of them.
      if (!open_.load() || s_->unplugged) {
        error = {QStringLiteral("Device has been removed"), QStringLiteral("GrabOne"), QStringLiteral(__FILE__),
                 __LINE__};
        return GrabStatus::Error;
      }
      // At most one fault is taken per grab, and the reference lets the count in the map go down.
      // With one Timeout and two NoFrame pending, the first two grabs give NoFrame and the third
      // Timeout, in whatever order they were requested.
      for (auto& [kind, count] : s_->grabFaults) {
        if (count > 0) {
          --count;
          fault = kind;
          break;
        }
      }
    }
    // Pauses run without the lock, so that the node map stays usable.
    if (delay > 0) sleeper().sleepMs(delay);
    // Leaves before the exposure is recorded, so FrameExposures lists only grabs that got as far
    // as a picture.
    if (fault) return faulted(*fault, timeoutMs, error);

    cv::Mat view;
    std::array<double, 3> f;
    cv::Size size;
    {
      std::lock_guard<std::mutex> lock(s_->mutex);
      // Read after the delay, so an exposure that settled during the pause already applies to this
      // frame.
      lastExposure_ = s_->exposureAt(Shared::nowMs());
      if (s_->frameExposures.size() >= kKeptFrameExposures) s_->frameExposures.erase(s_->frameExposures.begin());
      s_->frameExposures.push_back(lastExposure_);
      // Factors and size are copied together under the lock; a write that arrives while the
      // picture is developed affects the next frame, not half of this one.
      f = s_->factors(lastExposure_);
      size = cv::Size(int(s_->width), int(s_->height));
    }
    // Captures local variables by reference, so it has to finish before GrabOne returns.
    const auto develop = [&] {
      if (s_->scene) view = s_->scene->View(size);
      // Covers both a missing scene and one that returns no picture. The grey is still scaled by
      // the factors: at light 1 and ratio 1, blue becomes 128 / 1.5, rounded to 85.
      if (view.empty()) view = cv::Mat(size, CV_8UC3, cv::Scalar(128, 128, 128));
      // One table per channel: the light scaling and the saturation together.
      lut_.create(1, 256, CV_8UC3);
      auto* entry = lut_.ptr<cv::Vec3b>();
      for (int i = 0; i < 256; ++i) {
        // Values beyond the range are clipped instead of wrapping round: at a factor of 1.5, 100
        // becomes 150 and 200 becomes 255.
        for (int c = 0; c < 3; ++c) entry[i][c] = cv::saturate_cast<uchar>(i * f[c]);
      }
      // Writes the result to frame and leaves view untouched, which matters as view may share its
      // pixels with the scene.
      cv::LUT(view, lut_, frame);
    };
    if (s_->scene) {
      s_->scene->RunAsCamera(develop);
    } else {
      develop();
    }
    return GrabStatus::Ok;
  }

 private:
  // Runs without the shared lock, so a simulated time-out does not block the node map or the
  // configuration calls. None of the outcomes touches the caller's frame.
  GrabStatus faulted(SimGrabFault fault, int timeoutMs, CameraError& error) {
    switch (fault) {
      case SimGrabFault::NoFrame:
        return GrabStatus::NoFrame;
      case SimGrabFault::Failed:
        error = {QStringLiteral("Image transfer incomplete (simulated)"), QStringLiteral("GrabOne"),
                 QStringLiteral(__FILE__), __LINE__};
        return GrabStatus::Failed;
      case SimGrabFault::Timeout:
        if (timeoutMs > 0) {
          // The whole time-out, as inside a camera library: a stop of the
          // grabbing worker does not end it.
          PauseWakeSuspend inLibrary;
          sleeper().sleepMs(timeoutMs);
        }
        error = {QStringLiteral("Grab timed out after %1 ms").arg(timeoutMs), QStringLiteral("GrabOne"),
                 QStringLiteral(__FILE__), __LINE__, true};
        return GrabStatus::Error;
    }
    return GrabStatus::NoFrame;
  }

  std::shared_ptr<Shared> s_;
  SimNodeMap nodes_;
  std::atomic<bool> open_{true};
  cv::Mat lut_;
  double lastExposure_ = 0.0;  // under the shared lock
};

// Used both for listing and for opening, so that a listed id can be opened; the default device
// gives "Simulated-21870001".
QString deviceId(const BaslerSimDevice& d) { return QStringLiteral("Simulated-") + d.serialNumber; }

}  // namespace

BaslerSimSystem::BaslerSimSystem(SimScene* scene, const BaslerSimDevice& device) : shared_(std::make_shared<Shared>()) {
  shared_->scene = scene;
  shared_->device = device;
  // Has to follow the device assignment, since it copies the sensor size. No lock is needed, as
  // nobody else can hold the block yet.
  shared_->resetRoi();
}

BaslerSimSystem::~BaslerSimSystem() = default;

// Cameras already open see the new device at once. Only the region is reset; gain, exposure,
// ratios, modes and pending faults stay.
void BaslerSimSystem::SetDevice(const BaslerSimDevice& device) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->device = device;
  shared_->resetRoi();
}

void BaslerSimSystem::SetUnplugged(bool unplugged) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->unplugged = unplugged;
}

// Replaces the number still pending and does not add to it, so 0 cancels the fault. FailNextGrabs
// does the same for each kind separately.
void BaslerSimSystem::FailNextOpens(int count) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->failOpens = count;
}

void BaslerSimSystem::FailNextGrabs(SimGrabFault fault, int count) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->grabFaults[fault] = count;
}

void BaslerSimSystem::SetGrabDelayMs(int ms) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->grabDelayMs = ms;
}

void BaslerSimSystem::RefuseWrites(const QString& feature, bool refuse) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (refuse) {
    shared_->refused.insert(feature);
  } else {
    shared_->refused.erase(feature);
  }
}

int BaslerSimSystem::OpenCount() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->opens;
}

int BaslerSimSystem::GrabCount() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->grabs;
}

QStringList BaslerSimSystem::WriteLog() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->writes;
}

// Returns a copy, so the caller can go through it while grabs continue. The frames of all cameras
// opened from this system are in it.
std::vector<double> BaslerSimSystem::FrameExposures() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->frameExposures;
}

void BaslerSimSystem::ClearWriteLog() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->writes.clear();
}

std::vector<CameraDeviceInfo> BaslerSimSystem::EnumerateDevices() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (shared_->unplugged) return {};
  const BaslerSimDevice& d = shared_->device;
  return {{deviceId(d), d.serialNumber, d.modelName, QStringLiteral("Basler"), QStringLiteral("Simulated")}};
}

std::unique_ptr<GenICamCamera> BaslerSimSystem::OpenDevice(const QString& id, CameraError& error) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  ++shared_->opens;
  // An unknown id or an unplugged device is reported first and does not use up one of the failures
  // requested with FailNextOpens.
  if (shared_->unplugged || id != deviceId(shared_->device)) {
    error = {QStringLiteral("No device with the id '%1'").arg(id), QStringLiteral("OpenDevice"),
             QStringLiteral(__FILE__), __LINE__};
    return nullptr;
  }
  if (shared_->failOpens > 0) {
    --shared_->failOpens;
    error = {QStringLiteral("The device could not be opened (simulated)"), QStringLiteral("OpenDevice"),
             QStringLiteral(__FILE__), __LINE__};
    return nullptr;
  }
  // Nothing prevents a second open while one camera is in use; both then work on the same values,
  // and closing one does not close the other.
  return std::make_unique<BaslerSimCamera>(shared_);
}

}  // namespace mv
