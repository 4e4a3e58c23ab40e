#pragma once
// Our MCM4302 control libraries (the functions and codes of the maker's kit,
// mv::Mcm4302U): a simulated board set for tests and for running without a
// camera, and a layer over the V4L2 controls of a real UVC camera.
//
// Both keep the sensor properties of boards 0..3 themselves, check every value
// against the kit's range (shutter speed 1..6144), take repeated Inits without
// a Fini, lock internally (the dialogs and the adjustment worker call from two
// threads), keep a call log ("SetGain(0, 128)") and let tests make the next N
// calls of a function answer a chosen code. ErrMsg hands the text of a code to
// a callback the user interface installs (a modal box there).

#include "foundation/mcm4302u.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <mutex>

namespace mv {

// Codes of our layers beyond the kit's kMcmOk, kMcmBadBoard, kMcmNotOpened.
inline constexpr int kMcmNotPresent = 101;    // no camera on that board
inline constexpr int kMcmBusyTimeout = 103;   // still busy when the wait ended
inline constexpr int kMcmOutOfRange = 201;    // a value outside the property's range
inline constexpr int kMcmBadGroup = 202;      // a frame-rate row other than 0..2
inline constexpr int kMcmDeviceRefused = 203;  // the device refused the value

// The sensor properties of a board, in the kit's order.
enum class McmProperty {
  Brightness,
  Saturation,
  Sharpness,
  Gamma,
  Contrast,
  BackLight,
  Flip,
  Mirror,
  Privacy,
  SpecialEffect,
  WhiteBalanceAuto,
  WhiteBalanceLock,
  WhiteBalancePattern,
  WhiteBalanceRed,
  WhiteBalanceGreen,
  WhiteBalanceBlue,
  AutoExposure,
  ExposureLock,
  FrameRateFix,
  ShutterSpeed,
  Gain,
  FlickerAuto,
  FlickerMode,
  FlickerDat,
  Count
};
inline constexpr int kMcmPropertyCount = static_cast<int>(McmProperty::Count);

struct McmPropertyRange {
  const char* name;  // "ShutterSpeed"
  int minimum;
  int maximum;
  int kitDefault;  // the value after DefaultGains (the kit defaults of the parameter set)
};
const McmPropertyRange& McmRange(McmProperty p);

// The values of one board, and the frame-rate choices of its three rows.
struct McmBoardValues {
  int value[kMcmPropertyCount] = {};
  int frameRate[3] = {};
  int operator[](McmProperty p) const { return value[static_cast<int>(p)]; }
};

// The white-balance gains a board applies (blue, green, red): the user gains
// with pattern 0, a preset's gains with patterns 1-4.
void McmEffectiveWhiteBalance(const McmBoardValues& v, int& blue, int& green, int& red);

class Mcm4302Layer : public Mcm4302U {
 public:
  using ErrMsgCallback = std::function<void(int code, const QString& text)>;

  Mcm4302Layer();

  // ----- Test and user-interface hooks -----
  // The next count calls of function (its name without "M25U870_", such as
  // "SetGain" or "Init_ForDirectShow") answer code without doing anything.
  void InjectFailure(const QString& function, int code, int count = 1);
  // Every call so far, as "SetGain(0, 128)", "GetGain(0)", "GetBoardNum(4)".
  QStringList CallLog() const;
  void ClearCallLog();
  void SetErrMsgCallback(ErrMsgCallback callback);
  McmBoardValues Values(int board) const;
  bool IsOpen(int board) const;

  // ----- The kit's functions -----
  int M25U870_GetBoardNum(unsigned* count, std::array<int, kMcmMaxBoards>* present) override;
  int M25U870_Init_ForDirectShow(int board) override;
  int M25U870_Fini(int board) override;
  int M25U870_GetErrText(int code, QByteArray* text) override;
  int M25U870_ErrMsg(int code) override;
  int M25U870_SetWhiteBalanceRGB(int board, int r, int g, int b) override;
  int M25U870_SetFrameRateCtrl(int board, int group, int choice) override;
  int M25U870_DefaultGains(int board) override;
  int M25U870_CameraBusyWait(int board, int* state, int timeoutMs) override;

#define MV_MCM_SETTER(name) \
  int M25U870_Set##name(int board, int value) override { return set(#name, McmProperty::name, board, value); }
#define MV_MCM_GETTER(name) \
  int M25U870_Get##name(int board, int* value) override { return get(#name, McmProperty::name, board, value); }
  MV_MCM_SETTER(Brightness)
  MV_MCM_SETTER(Saturation)
  MV_MCM_SETTER(Sharpness)
  MV_MCM_SETTER(Gamma)
  MV_MCM_SETTER(Contrast)
  MV_MCM_SETTER(BackLight)
  MV_MCM_SETTER(Flip)
  MV_MCM_SETTER(Mirror)
  MV_MCM_SETTER(Privacy)
  MV_MCM_SETTER(SpecialEffect)
  MV_MCM_SETTER(WhiteBalanceAuto)
  MV_MCM_SETTER(WhiteBalanceLock)
  MV_MCM_SETTER(WhiteBalancePattern)
  MV_MCM_SETTER(WhiteBalanceRed)
  MV_MCM_SETTER(WhiteBalanceGreen)
  MV_MCM_SETTER(WhiteBalanceBlue)
  MV_MCM_SETTER(ShutterSpeed)
  MV_MCM_SETTER(Gain)
  MV_MCM_SETTER(FlickerAuto)
  MV_MCM_SETTER(FlickerMode)
  MV_MCM_SETTER(FlickerDat)
  MV_MCM_GETTER(Brightness)
  MV_MCM_GETTER(Saturation)
  MV_MCM_GETTER(Sharpness)
  MV_MCM_GETTER(Gamma)
  MV_MCM_GETTER(Contrast)
  MV_MCM_GETTER(WhiteBalanceAuto)
  MV_MCM_GETTER(WhiteBalanceLock)
  MV_MCM_GETTER(WhiteBalancePattern)
  MV_MCM_GETTER(WhiteBalanceRed)
  MV_MCM_GETTER(WhiteBalanceGreen)
  MV_MCM_GETTER(WhiteBalanceBlue)
  MV_MCM_GETTER(ShutterSpeed)
  MV_MCM_GETTER(Gain)
#undef MV_MCM_SETTER
#undef MV_MCM_GETTER
  // The kit names these three differently from the properties they set.
  int M25U870_SetAutoExposure(int board, int value) override {
    return set("AutoExposure", McmProperty::AutoExposure, board, value);
  }
  int M25U870_SetExposureLock(int board, int value) override {
    return set("ExposureLock", McmProperty::ExposureLock, board, value);
  }
  int M25U870_SetFrameRateFix(int board, int value) override {
    return set("FrameRateFix", McmProperty::FrameRateFix, board, value);
  }
  int M25U870_GetAutoExposure(int board, int* value) override {
    return get("AutoExposure", McmProperty::AutoExposure, board, value);
  }
  int M25U870_GetExposureLock(int board, int* value) override {
    return get("ExposureLock", McmProperty::ExposureLock, board, value);
  }
  int M25U870_GetFrameRateFix(int board, int* value) override {
    return get("FrameRateFix", McmProperty::FrameRateFix, board, value);
  }

 protected:
  // ----- What a concrete layer decides -----
  // Whether a camera sits on the board (asked by GetBoardNum and Init).
  virtual bool BoardPresent(int board) const = 0;
  // Passes a checked value on to the device; a code other than kMcmOk leaves
  // the stored value unchanged. Called with the layer's lock held.
  virtual int ApplyToDevice(int board, McmProperty p, int value) = 0;
  // Reads the device's value where it has one; false keeps the stored value.
  virtual bool ReadFromDevice(int board, McmProperty p, int& value) = 0;
  // Time the camera stays busy after a start (ms); the busy wait lasts it.
  virtual int BusyTimeMs() const { return 0; }

  mutable std::recursive_mutex mutex_;

 private:
  int set(const char* name, McmProperty p, int board, int value);
  int get(const char* name, McmProperty p, int board, int* value);
  // Logs the call; answers an injected code, kMcmBadBoard or (for board
  // calls) kMcmNotOpened, else -1 to go on.
  int enter(const QString& call, const char* function, int board, bool needsOpen);

  struct Injected {
    int code;
    int remaining;
  };
  QStringList log_;
  std::map<QString, Injected> injected_;
  bool open_[kMcmMaxBoards] = {};
  McmBoardValues values_[kMcmMaxBoards];
  ErrMsgCallback errMsg_;
};

// Boards of the simulated camera; board 0 present unless told otherwise.
class Mcm4302Sim : public Mcm4302Layer {
 public:
  Mcm4302Sim();
  void SetPresent(int board, bool present);
  // Whether a camera sits on the board (not a call of the kit: not logged).
  bool IsPresent(int board) const;
  // How long a camera stays busy; a busy wait shorter than that answers
  // kMcmBusyTimeout after its own time.
  void SetBusyTimeMs(int ms);

 protected:
  bool BoardPresent(int board) const override;
  int ApplyToDevice(int board, McmProperty p, int value) override;
  bool ReadFromDevice(int board, McmProperty p, int& value) override;
  int BusyTimeMs() const override;

 private:
  bool present_[kMcmMaxBoards] = {true, false, false, false};
  int busyMs_ = 0;
};

class V4l2Api;

// Boards of real MCM4302 cameras: the V4L2 capture devices whose name holds
// "MCM4302", in the order of the video inputs. A property with a V4L2 control
// goes to the device; one without is kept and read back.
class Mcm4302V4l2 : public Mcm4302Layer {
 public:
  // The api must outlive this object.
  explicit Mcm4302V4l2(V4l2Api& api);

 protected:
  bool BoardPresent(int board) const override;
  int ApplyToDevice(int board, McmProperty p, int value) override;
  bool ReadFromDevice(int board, McmProperty p, int& value) override;

 private:
  QString boardPath(int board) const;
  V4l2Api& api_;
};

}  // namespace mv
