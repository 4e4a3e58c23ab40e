/*
 * Holds the settings of a USB camera, stores them in an ini section and exchanges them with the
 * camera's control library. Initialising, copying, comparing and ini access loop over one table,
 * kFields, so a row added there is covered by all of them, while the device operations name their
 * fields one by one. Each operation creates a DeviceCalls, which logs, pauses and keeps the error
 * text around its library calls. The first failing call ends the operation with false, and
 * whatever earlier calls changed stays changed.
 */
#include "foundation/cap_param_mcm4302.h"

#include "foundation/cap_param_text.h"
#include "foundation/log_manager.h"
#include "foundation/mcm4302u.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/number_text.h"
#include "platform/text_file.h"

#include <array>

namespace {

constexpr int kDefaultWidth = 1600;
constexpr int kDefaultHeight = 1200;

using P = CCapParamMCM4302;

// Rows are filled by position. WHITEBALANCE_LOCK with 1, true, true starts at 1, is written as a
// switch and is reset by SetKitDefaults; DEVICE_NO with 0, false, false is a plain number that
// survives the reset. The array size must equal the number of rows: a larger one would leave rows
// with a null key and a null member pointer, which the loops would then use.
struct Field {
  const char* key;
  int P::*member;
  int initial;     // value after Init, and of a missing key
  bool isSwitch;   // written as 0/1
  bool kit;        // a sensor property (set by SetKitDefaults)
};

// The stored fields in file order (the error text is not stored).
const std::array<Field, 32> kFields = {{
    {"INIT_GAIN", &P::m_nInitGain, 0, true, false},
    {"INIT_BUSY_WAIT", &P::m_nInitBusyWait, 0, true, false},
    {"DEVICE_NO", &P::m_nDeviceNo, 0, false, false},
    {"BRIGHTNESS", &P::m_nBrightness, 80, false, true},
    {"SATURATION", &P::m_nSaturation, 128, false, true},
    {"SHARPNESS", &P::m_nSharpness, 0, false, true},
    {"GAMMA", &P::m_nGamma, 2, false, true},
    {"CONTRAST", &P::m_nContrast, 5, false, true},
    {"BACKLIGHT", &P::m_nBacklight, 0, true, true},
    {"FLIP", &P::m_nFlip, 0, true, true},
    {"MIRROR", &P::m_nMirror, 0, true, true},
    {"PRIVACY", &P::m_nPrivacy, 0, true, true},
    {"SPECIAL_EFFECT", &P::m_nSpecialEffect, 0, false, true},
    {"WHITEBALANCE_AUTO", &P::m_nWhiteBalanceAuto, 0, true, true},
    {"WHITEBALANCE_LOCK", &P::m_nWhiteBalanceLock, 1, true, true},
    {"WHITEBALANCE_PATTERN", &P::m_nWhiteBalancePattern, 0, false, true},
    {"WHITEBALANCE_R", &P::m_nWhiteBalanceR, 128, false, true},
    {"WHITEBALANCE_G", &P::m_nWhiteBalanceG, 116, false, true},
    {"WHITEBALANCE_B", &P::m_nWhiteBalanceB, 116, false, true},
    {"EXPOSURE_AUTO", &P::m_nExposureAuto, 0, true, true},
    {"EXPOSURE_FPS_FIX", &P::m_nExposureFpsFix, 0, true, true},
    {"EXPOSURE_LOCK", &P::m_nExposureLock, 1, true, true},
    {"SHUTTER_SPEED", &P::m_nShutterSpeed, 150, false, true},
    {"GAIN", &P::m_nGain, 128, false, true},
    {"FLICKER_AUTO", &P::m_nFlickerAuto, 1, true, true},
    {"FLICKER_MODE", &P::m_nFlickerMode, 0, false, true},
    {"FLICKER_LESS", &P::m_nFlickerLess, 0, false, true},
    {"FPS_A", &P::m_nFpsA, 0, false, true},
    {"FPS_B", &P::m_nFpsB, 2, false, true},
    {"FPS_C", &P::m_nFpsC, 1, false, true},
    {"WAIT_TIME", &P::m_nWaitTime, 500, false, false},
    {"WAIT_TIME_ON_ERROR", &P::m_nWaitTimeOnError, 500, false, false},
}};

using SetFn = int (mv::Mcm4302U::*)(int board, int value);
using GetFn = int (mv::Mcm4302U::*)(int board, int* value);

// The common frame of a device operation: entry line, one announced library
// call at a time with its pauses, the library's text of a failure as an error
// line (and no exit line), the exit line after the last call.
class DeviceCalls {
 public:
  // Keeps a reference to the parameter set, so it must not outlive it, and the reads and the error
  // text go straight into that object.
  DeviceCalls(P& param, const char* context)
      : param_(param), lib_(mv::mcm4302u()), context_(QString::fromLatin1(context)) {
    CKRLogManager::WriteStart(KR_LOG_INFO, context_);
  }

  bool set(const char* function, SetFn fn, int value) {
    return call(QString::fromLatin1(function), [&] { return (lib_.*fn)(param_.m_nDeviceNo, value); });
  }

  // The field changes only when the call succeeds.
  bool get(const char* function, GetFn fn, int P::*field) {
    return call(QString::fromLatin1(function), [&] {
      // A local takes the library's output, so a failing call cannot leave a half-valid number in
      // the parameter set. Returning rc hands the logging, pauses and error text to call().
      int value = 0;
      const int rc = (lib_.*fn)(param_.m_nDeviceNo, &value);
      if (rc == mv::kMcmOk) param_.*field = value;
      return rc;
    });
  }

  // Takes any callable that returns a result code, so calls with other arguments, such as the
  // three of the busy wait, share the same handling.
  template <typename Call>
  bool call(const QString& announce, Call&& makeCall) {
    // Logged before the call, so the log names the call in progress even if it does not return.
    CKRLogManager::Write(KR_LOG_INFO, context_, announce);
    const int rc = makeCall();
    // The pause comes before the result is looked at, so a failed call waits twice: with the
    // initial values 500 + 500 = 1000 ms before the error text is fetched.
    pause(param_.m_nWaitTime);
    if (rc == mv::kMcmOk) return true;

    pause(param_.m_nWaitTimeOnError);
    QByteArray text;
    lib_.M25U870_GetErrText(rc, &text);
    // Keeps at most 511 bytes, leaving room for the terminating zero within the 512 of
    // kErrTextSize. Shorter text is unchanged.
    text.truncate(P::kErrTextSize - 1);
    param_.m_szErrText = text;
    QString message = mv::fromAnsi(text);
    // With no text from the library, the log gets the announced call and the code instead, for
    // example "M25U870_SetGain: 7" for a code of 7. m_szErrText stays empty then.
    if (message.isEmpty()) message = announce + QStringLiteral(": ") + mv::formatInt(rc);
    CKRLogManager::Write(KR_LOG_ERROR, context_, message);
    return false;
  }

  bool finish() {
    CKRLogManager::WriteEnd(KR_LOG_INFO, context_);
    return true;
  }

  mv::Mcm4302U& lib() { return lib_; }

 private:
  // A negative pause from a damaged file is no pause.
  static void pause(int ms) {
    if (ms > 0) mv::sleeper().sleepMs(ms);
  }

  P& param_;
  mv::Mcm4302U& lib_;
  QString context_;
};

// Builds the logged name and the member pointer from the same word, so the log cannot name a
// different function from the one called: Gain gives the text "M25U870_SetGain" and the method of
// that name.
#define MCM_SET(calls, Name, value) \
  (calls).set("M25U870_Set" #Name, &mv::Mcm4302U::M25U870_Set##Name, (value))
// The last argument must be the bare name of an int field, because it becomes a pointer to member;
// MCM_SET takes any int value there.
#define MCM_GET(calls, Name, field) \
  (calls).get("M25U870_Get" #Name, &mv::Mcm4302U::M25U870_Get##Name, &P::field)

}  // namespace

// The int fields have no initialisers of their own, so Init must give them their first values. The
// call is qualified because a constructor does not dispatch to a derived class's override.
CCapParamMCM4302::CCapParamMCM4302() { CCapParamMCM4302::Init(); }

// Goes through Copy, so the target keeps its own error text.
CCapParamMCM4302& CCapParamMCM4302::operator=(const CCapParamMCM4302& src) {
  Copy(src);
  return *this;
}

bool CCapParamMCM4302::operator==(const CCapParamMCM4302& other) const { return IsEqual(other); }

bool CCapParamMCM4302::operator!=(const CCapParamMCM4302& other) const { return !IsEqual(other); }

// The run-time type decides. Another MCM4302 set is copied in full through the overload below;
// from any other set only the base class part is taken, and the fields of kFields stay as they
// are.
void CCapParamMCM4302::Copy(const CCapParam& src) {
  if (const auto* same = dynamic_cast<const CCapParamMCM4302*>(&src)) {
    Copy(*same);
  } else {
    CCapParam::Copy(src);
  }
}

void CCapParamMCM4302::Copy(const CCapParamMCM4302& src) {
  if (&src == this) return;
  CCapParam::Copy(src);
  for (const Field& f : kFields) this->*f.member = src.*f.member;
}

// Against a different kind of set, the base class comparison alone gives the answer, and the
// fields of kFields play no part.
bool CCapParamMCM4302::IsEqual(const CCapParam& other) const {
  if (const auto* same = dynamic_cast<const CCapParamMCM4302*>(&other)) return IsEqual(*same);
  return CCapParam::IsEqual(other);
}

bool CCapParamMCM4302::IsEqual(const CCapParamMCM4302& other) const {
  if (!CCapParam::IsEqual(other)) return false;
  for (const Field& f : kFields) {
    if (this->*f.member != other.*f.member) return false;
  }
  return true;
}

// The base class goes first so that the 1600 x 1200 size and rectangle set here are the ones that
// remain. The error text is not reset.
void CCapParamMCM4302::Init() {
  CCapParam::Init();
  m_nWidth = kDefaultWidth;
  m_nHeight = kDefaultHeight;
  m_rcInputImage = QRect(0, 0, kDefaultWidth, kDefaultHeight);
  for (const Field& f : kFields) this->*f.member = f.initial;
}

// Resets just the rows marked kit: m_nShutterSpeed returns to 150, but m_nWaitTime keeps its
// value.
void CCapParamMCM4302::SetKitDefaults() {
  for (const Field& f : kFields) {
    if (f.kit) this->*f.member = f.initial;
  }
}

void CCapParamMCM4302::ReadIni(const mv::IniFile& ini, const QString& section) {
  // The temporary is a freshly initialised set that supplies the defaults of the common keys. The
  // table's own keys fall back to f.initial in the same way, so a missing key does not keep the
  // value from before the read.
  ReadCommonIni(ini, section, CCapParamMCM4302());
  for (const Field& f : kFields) {
    this->*f.member = ini.readInt(section, QString::fromLatin1(f.key), f.initial);
  }
}

void CCapParamMCM4302::WriteIni(mv::IniFile& ini, const QString& section) const {
  CCapParam::WriteIni(ini, section);
  for (const Field& f : kFields) {
    // Only the text is reduced to 0 or 1; the member keeps its number. A switch holding 5
    // therefore compares unequal after being written and read back.
    const int v = this->*f.member;
    ini.writeString(section, QString::fromLatin1(f.key),
                    f.isSwitch ? mv::capparam::formatSwitch(v) : mv::formatInt(v));
  }
}

// Reads 16 values, each followed by a pause, so the initial WAIT_TIME of 500 ms adds about 8
// seconds. Colour gains, shutter speed and gain are read even in automatic mode, unlike in
// SetProperties. Fields not listed, such as flip, mirror and the flicker settings, keep their
// values.
bool CCapParamMCM4302::GetProperties() {
  DeviceCalls calls(*this, "CCapParamMCM4302::GetProperties");
  if (!MCM_GET(calls, Brightness, m_nBrightness)) return false;
  if (!MCM_GET(calls, Saturation, m_nSaturation)) return false;
  if (!MCM_GET(calls, Sharpness, m_nSharpness)) return false;
  if (!MCM_GET(calls, Contrast, m_nContrast)) return false;
  if (!MCM_GET(calls, Gamma, m_nGamma)) return false;
  if (!MCM_GET(calls, WhiteBalanceLock, m_nWhiteBalanceLock)) return false;
  if (!MCM_GET(calls, WhiteBalanceAuto, m_nWhiteBalanceAuto)) return false;
  if (!MCM_GET(calls, WhiteBalancePattern, m_nWhiteBalancePattern)) return false;
  if (!MCM_GET(calls, WhiteBalanceRed, m_nWhiteBalanceR)) return false;
  if (!MCM_GET(calls, WhiteBalanceGreen, m_nWhiteBalanceG)) return false;
  if (!MCM_GET(calls, WhiteBalanceBlue, m_nWhiteBalanceB)) return false;
  if (!MCM_GET(calls, ExposureLock, m_nExposureLock)) return false;
  if (!MCM_GET(calls, AutoExposure, m_nExposureAuto)) return false;
  if (!MCM_GET(calls, FrameRateFix, m_nExposureFpsFix)) return false;
  if (!MCM_GET(calls, ShutterSpeed, m_nShutterSpeed)) return false;
  if (!MCM_GET(calls, Gain, m_nGain)) return false;
  return calls.finish();
}

bool CCapParamMCM4302::SetProperties() {
  DeviceCalls calls(*this, "CCapParamMCM4302::SetProperties");
  // With automatic exposure or a fixed frame rate the brightness goes after
  // the exposure settings, otherwise first.
  const bool brightnessLast = m_nExposureAuto != 0 || m_nExposureFpsFix != 0;
  // Exactly one of the two brightness calls runs, here or at the end. A fixed frame rate alone is
  // enough to move it last, even with manual exposure.
  if (!brightnessLast && !MCM_SET(calls, Brightness, m_nBrightness)) return false;
  if (!MCM_SET(calls, Saturation, m_nSaturation)) return false;
  if (!MCM_SET(calls, Sharpness, m_nSharpness)) return false;
  if (!MCM_SET(calls, Contrast, m_nContrast)) return false;
  if (!MCM_SET(calls, Gamma, m_nGamma)) return false;
  // The nested operation writes its own start and end lines and has already logged a failure, so
  // only the result is passed on here.
  if (!SetPropertiesWB()) return false;
  if (!SetPropertiesGain()) return false;
  if (brightnessLast && !MCM_SET(calls, Brightness, m_nBrightness)) return false;
  return calls.finish();
}

bool CCapParamMCM4302::SetPropertiesWB() {
  DeviceCalls calls(*this, "CCapParamMCM4302::SetPropertiesWB");
  if (!MCM_SET(calls, WhiteBalanceLock, m_nWhiteBalanceLock)) return false;
  if (!MCM_SET(calls, WhiteBalanceAuto, m_nWhiteBalanceAuto)) return false;
  if (!MCM_SET(calls, WhiteBalancePattern, m_nWhiteBalancePattern)) return false;
  // Any nonzero value counts as automatic. The three gains are then not sent, but they stay in the
  // set for a later manual run.
  if (m_nWhiteBalanceAuto == 0) {
    if (!MCM_SET(calls, WhiteBalanceRed, m_nWhiteBalanceR)) return false;
    if (!MCM_SET(calls, WhiteBalanceGreen, m_nWhiteBalanceG)) return false;
    if (!MCM_SET(calls, WhiteBalanceBlue, m_nWhiteBalanceB)) return false;
  }
  return calls.finish();
}

bool CCapParamMCM4302::SetPropertiesGain() {
  DeviceCalls calls(*this, "CCapParamMCM4302::SetPropertiesGain");
  if (!MCM_SET(calls, ExposureLock, m_nExposureLock)) return false;
  if (!MCM_SET(calls, AutoExposure, m_nExposureAuto)) return false;
  if (!MCM_SET(calls, FrameRateFix, m_nExposureFpsFix)) return false;
  // The frame-rate fix does not count here: with manual exposure and a fixed rate, shutter speed
  // and gain are still sent, and SetProperties sends the brightness after them.
  if (m_nExposureAuto == 0) {
    if (!MCM_SET(calls, ShutterSpeed, m_nShutterSpeed)) return false;
    if (!MCM_SET(calls, Gain, m_nGain)) return false;
  }
  return calls.finish();
}

// Uses fixed values and neither reads nor changes m_nExposureAuto. The camera ends with automatic
// exposure off even if the set says on, so SetPropertiesGain has to run afterwards to apply the
// stored mode. If the second call fails, automatic exposure stays on.
bool CCapParamMCM4302::SetPropertiesGainInit() {
  DeviceCalls calls(*this, "CCapParamMCM4302::SetPropertiesGainInit");
  mv::Mcm4302U& lib = calls.lib();
  const int board = m_nDeviceNo;
  // Uses call() directly because both steps use the same function, and the added TRUE or FALSE
  // tells them apart in the log.
  if (!calls.call(QStringLiteral("M25U870_SetAutoExposure TRUE"),
                  [&] { return lib.M25U870_SetAutoExposure(board, 1); })) {
    return false;
  }
  if (!calls.call(QStringLiteral("M25U870_SetAutoExposure FALSE"),
                  [&] { return lib.M25U870_SetAutoExposure(board, 0); })) {
    return false;
  }
  return calls.finish();
}

// The result rests on the library's return code alone; state only receives the output the call
// requires. The usual WAIT_TIME pause follows on top of the library's own wait.
bool CCapParamMCM4302::CameraBusyWait() {
  DeviceCalls calls(*this, "CCapParamMCM4302::CameraBusyWait");
  mv::Mcm4302U& lib = calls.lib();
  const int board = m_nDeviceNo;
  int state = 0;
  if (!calls.call(QStringLiteral("M25U870_CameraBusyWait"),
                  [&] { return lib.M25U870_CameraBusyWait(board, &state, kBusyWaitTimeoutMs); })) {
    return false;
  }
  return calls.finish();
}
