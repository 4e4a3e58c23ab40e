/*
 * Does the arithmetic, the texts and the camera call sequences behind the camera setting dialogs.
 * The plain functions step and limit values, turn millimetres into pixels, fit a region of
 * interest to the sensor and gather colour statistics. Most Chain functions store the new value in
 * the parameter set before sending it to the board, so after a failed call the set can be ahead of
 * the hardware. Library calls made through call() are followed by a pause, and chains of several
 * calls generally end at the first non-zero code. One slider table ties each slider to its
 * parameter field.
 */
#include "camera/camera_dialog_logic.h"

#include "foundation/camera_node_map.h"
#include "foundation/cap_param_mcm4302.h"
#include "foundation/mcm4302u.h"
#include "foundation/settings.h"
#include "platform/clock.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace kr_camdlg {

namespace {

QString formatFixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

void pause(int ms) { mv::sleeper().sleepMs(ms); }

// One library call of a chain and its pause.
int call(int code, int pauseMs) {
  // The library call has already run as the argument, so the pause comes after it, also when it
  // failed.
  pause(pauseMs);
  return code;
}

}  // namespace

// ----- Basler camera setup -----

int BaslerExposureMax(int maxExposureTime) { return static_cast<int>(maxExposureTime * 1000.0 * 0.8); }

double StepGain(double value, double delta) { return std::clamp(value + delta, kGainMin, kGainMax); }

double StepRatio(double value, double delta) { return std::clamp(value + delta, kRatioMin, kRatioMax); }

// The lower limit is tested first, so a maximum below kExposureMin is still handled, which
// std::clamp does not allow. With BaslerExposureMax(10) the upper limit is 10 * 1000 * 0.8 = 8000.
double StepExposure(double value, double delta, int exposureMax) {
  const double v = value + delta;
  if (v < kExposureMin) return kExposureMin;
  if (v > exposureMax) return exposureMax;
  return v;
}

// Cuts the fraction off and does not round: 1.239 at a scale of 100 gives 123.
int ScaledPosition(double value, int scale) { return static_cast<int>(value * scale); }

QString TwoDecimals(double value) { return formatFixed(value, 2); }

QString NoDecimals(double value) { return formatFixed(value, 0); }

// Blocks the calling thread for up to maxPolls pauses of pollMs each. If the automatic node is not
// writable, the run is skipped, started stays false and the present ratios are still read.
AutoWhiteBalanceResult RunAutoWhiteBalance(mv::CameraNodeMap& nodes, int pollMs, int maxPolls, const std::atomic<bool>* cancelled) {
  AutoWhiteBalanceResult r;
  const QString awb = QStringLiteral("BalanceWhiteAuto");
  if (mv::isWritable(nodes.access(awb))) {
    if (!nodes.setEnum(awb, QStringLiteral("Once"))) {
      r.error = true;
      return r;
    }
    r.started = true;
    // Cancelling is looked at before each pause, so a request made during a pause takes effect
    // only after the poll that follows it.
    while (r.polls < maxPolls && !(cancelled != nullptr && cancelled->load())) {
      pause(pollMs);
      QString value;
      ++r.polls;
      if (!nodes.getEnum(awb, value)) {
        r.error = true;
        return r;
      }
      // A one-shot balance returns the node to Off by itself, which is the sign that it has
      // finished.
      if (value == QLatin1String("Off")) {
        r.reachedOff = true;
        break;
      }
    }
    // Running out of polls or being cancelled is not reported as an error. The caller recognises
    // it by started being true and reachedOff false; the ratios are not read then.
    if (!r.reachedOff) return r;
  }
  const QString selector = QStringLiteral("BalanceRatioSelector");
  if (!mv::isWritable(nodes.access(selector))) return r;
  static const char* const kChannels[3] = {"Red", "Green", "Blue"};
  for (int c = 0; c < 3; ++c) {
    // BalanceRatio refers to the channel last selected, so the selector has to be set before each
    // read. A failure midway leaves earlier ratios filled in, but ratiosRead stays false.
    if (!nodes.setEnum(selector, QString::fromLatin1(kChannels[c])) ||
        !nodes.getFloat(QStringLiteral("BalanceRatio"), r.ratio[c])) {
      r.error = true;
      return r;
    }
  }
  r.ratiosRead = true;
  return r;
}

// ----- Imaging-device settings -----

int MmToPx(int imageSize, int cellCount, double cellMm, double mm) {
  // Also keeps the divisions below from dividing by zero; a board that is not set up gives 0
  // pixels.
  if (cellCount <= 1 || cellMm <= 0) return 0;
  // A count of n spans n - 1 intervals, and the added fraction rounds up. With 800 px, 9 columns
  // and 10 mm cells there are 800 / 8 / 10 = 10 px per mm, so 25 mm gives 250 and 25.01 mm gives
  // 251.
  return static_cast<int>(static_cast<double>(imageSize) / (cellCount - 1) / cellMm * mm + 0.999999);
}

int DeviceWidthPx(const CKRSettings& s, double widthMm) {
  return MmToPx(s.CHESSBOARD_IMG_WIDTH, s.CHESSBOARD_COLUMN_COUNT, s.CHESS_WIDTH_MM, widthMm);
}

int DeviceHeightPx(const CKRSettings& s, double heightMm) {
  return MmToPx(s.CHESSBOARD_IMG_HEIGHT, s.CHESSBOARD_ROW_COUNT, s.CHESS_HEIGHT_MM, heightMm);
}

// Integer division drops the remainder toward zero, so 7 becomes 6 and -7 becomes -6.
int EvenTowardZero(int value) { return value / 2 * 2; }

// The sensor limit is applied last and wins over kRoiMin, so the result can be smaller than that
// minimum, or odd if the remaining room is odd. A value of 701 on a 640 sensor at offset 100 gives
// 540.
int RoiSize(int value, int maximum, int offset) {
  int v = EvenTowardZero(value);
  if (v < kRoiMin) v = kRoiMin;
  if (v > maximum - offset) v = maximum - offset;
  return v;
}

// Counterpart of RoiSize() with the size held fixed. A value of 301 with maximum 640 and size 400
// becomes 300, then 240. A size larger than the maximum gives 0.
int RoiOffset(int value, int maximum, int size) {
  int v = EvenTowardZero(value);
  if (v < 0) v = 0;
  if (v > maximum - size) v = std::max(0, maximum - size);
  return v;
}

int CenteredOffset(int maximum, int size) {
  const int room = maximum - size;
  if (room <= 0) return 0;
  // Halves the room and rounds down to an even offset: 1000 with a size of 494 leaves 506, half of
  // that is 253, and the result is 252.
  return std::min(room / 2 / 2 * 2, room);
}

// Types 0 to 2 carry fixed offsets, while type 3 asks for centring and its zero offsets are not
// used. Other types give a default preset, which ApplyDevicePreset() tells apart by its valid
// flag.
DevicePreset ImagingDevicePreset(int type) {
  switch (type) {
    case 0: return {true, 190.0, 5.0, 380.0, 475.0, false, 860 - kPresetOffsetLess, 290 - kPresetOffsetLess};
    case 1: return {true, 247.5, 0.0, 475.0, 380.0, false, 660 - kPresetOffsetLess, 430 - kPresetOffsetLess};
    case 2: return {true, 202.5, 0.0, 385.0, 380.0, false, 860 - kPresetOffsetLess, 420 - kPresetOffsetLess};
    case 3: return {true, 380.0, 5.0, 755.0, 485.0, true, 0, 0};
    default: return {};
  }
}

QString ImagingDeviceTypeText(int type, bool japanese) {
  static const char* const kJa[kDeviceTypeCount] = {"長方形 縦型（長辺カメラタイプ）", "長方形 横型（短辺カメラタイプ）",
                                                     "正方形", "特大", "その他"};
  static const char* const kEn[kDeviceTypeCount] = {
      "Rectangular vertical type (long side camera type)", "Rectangular horizontal type (short side camera type)",
      "Square type", "Extra large type (not used)", "Other types (not used)"};
  // Keeps the table index in range; an unknown type gets an empty text.
  if (type < 0 || type >= kDeviceTypeCount) return {};
  return QString::fromUtf8(japanese ? kJa[type] : kEn[type]);
}

// Choosing the type already set changes nothing, so values adjusted by hand survive. The input is
// left alone and a changed copy is returned.
DeviceGeometry ApplyDevicePreset(const DeviceGeometry& g, int type, int widthPx, int heightPx) {
  DeviceGeometry out = g;
  if (type == g.type) return out;
  out.type = type;
  const DevicePreset p = ImagingDevicePreset(type);
  // A type without a preset is still recorded, with the rest of the geometry kept.
  if (!p.valid) return out;
  out.centreMm = p.centreMm;
  out.offsetYMm = p.offsetYMm;
  out.widthMm = p.widthMm;
  out.heightMm = p.heightMm;
  // Adds 60 px to the device size. The offset passed is 0 because the old offsets are replaced
  // below, once the new size is known.
  out.roiWidth = RoiSize(widthPx + 60, g.maxWidth, 0);
  out.roiHeight = RoiSize(heightPx + 60, g.maxHeight, 0);
  // The fixed offsets already have kPresetOffsetLess taken off in the table, so the centred ones
  // lose it here. That can make them negative, which the clamping below turns into 0.
  const int x = p.centred ? CenteredOffset(g.maxWidth, out.roiWidth) - kPresetOffsetLess : p.offsetX;
  const int y = p.centred ? CenteredOffset(g.maxHeight, out.roiHeight) - kPresetOffsetLess : p.offsetY;
  // The table's offsets may put the ROI beyond the sensor of a smaller
  // camera, which then would not open at all: keep it on the sensor.
  out.offsetX = std::clamp(x, 0, std::max(0, g.maxWidth - out.roiWidth));
  // The inner max keeps the upper bound from falling below 0, because std::clamp needs its bounds
  // in order.
  out.offsetY = std::clamp(y, 0, std::max(0, g.maxHeight - out.roiHeight));
  return out;
}

// ----- Brightness and gain -----

int BrightnessStep(int value) { return value / 5 - 14; }

// Matches BrightnessStep() so that the step shown is the position less 10: position 10 gives 70,
// and 70 / 5 - 14 = 0.
int BrightnessFromPosition(int position) { return position * 5 + 20; }

// Zero is shown as +0; a negative number brings its own sign.
QString SignedStep(int step) { return (step >= 0 ? QStringLiteral("+") : QString()) + QString::number(step); }

// Works out to value * 0.0488, so 150 is shown as 7.32.
QString ShutterText(int value) { return formatFixed((value - 1) * 0.0488 + 0.0488, 2); }

// Position 0 is shown as 0.400 and position 12 as 1.000.
QString GammaText(int value) { return formatFixed(value * 0.05 + 0.4, 3).rightJustified(5); }

int ShutterSliderPosition(int value) { return std::clamp(value, 1, kShutterSliderMax); }

const std::vector<McmSliderSpec>& McmSliders() {
  using P = CCapParamMCM4302;
  // The rows must stay in the order of the McmSlider values, because McmSliderOf() uses the value
  // as an index. The member pointer at the end of a row is what ChainSlider() writes through.
  static const std::vector<McmSliderSpec> kSpecs = {
      {McmSlider::Brightness, 1038, 1043, "明るさ", 0, 200, &P::m_nBrightness},
      {McmSlider::Saturation, 1055, 1044, "彩度", 0, 255, &P::m_nSaturation},
      {McmSlider::Sharpness, 1040, 1045, "鮮明さ", 0, 34, &P::m_nSharpness},
      {McmSlider::Gamma, 1041, 1046, "ｶﾞﾝﾏ", 0, 12, &P::m_nGamma},
      {McmSlider::Contrast, 1042, 1047, "ｺﾝﾄﾗｽﾄ", 0, 20, &P::m_nContrast},
      {McmSlider::Red, 1039, 1058, "R", 0, 255, &P::m_nWhiteBalanceR},
      {McmSlider::Green, 1056, 1059, "G", 0, 255, &P::m_nWhiteBalanceG},
      {McmSlider::Blue, 1057, 1060, "B", 0, 255, &P::m_nWhiteBalanceB},
      {McmSlider::Shutter, 1064, 1068, "ｼｬｯﾀｰsp", 1, kShutterSliderMax, &P::m_nShutterSpeed},
      {McmSlider::Gain, 1065, 1069, "ゲイン", 0, 511, &P::m_nGain},
      {McmSlider::Flicker, 1076, 1077, "F", 0, 255, &P::m_nFlickerLess},
  };
  return kSpecs;
}

const McmSliderSpec& McmSliderOf(McmSlider which) { return McmSliders()[static_cast<size_t>(which)]; }

QString McmSliderText(McmSlider which, int value) {
  if (which == McmSlider::Shutter) return ShutterText(value);
  if (which == McmSlider::Gamma) return GammaText(value);
  return QString::number(value);
}

int CallMcmSetter(mv::Mcm4302U& lib, McmSlider which, int board, int value) {
  // There is no default label, so a compiler that checks switches can point out a slider added
  // without its setter.
  switch (which) {
    case McmSlider::Brightness: return lib.M25U870_SetBrightness(board, value);
    case McmSlider::Saturation: return lib.M25U870_SetSaturation(board, value);
    case McmSlider::Sharpness: return lib.M25U870_SetSharpness(board, value);
    case McmSlider::Gamma: return lib.M25U870_SetGamma(board, value);
    case McmSlider::Contrast: return lib.M25U870_SetContrast(board, value);
    case McmSlider::Red: return lib.M25U870_SetWhiteBalanceRed(board, value);
    case McmSlider::Green: return lib.M25U870_SetWhiteBalanceGreen(board, value);
    case McmSlider::Blue: return lib.M25U870_SetWhiteBalanceBlue(board, value);
    case McmSlider::Shutter: return lib.M25U870_SetShutterSpeed(board, value);
    case McmSlider::Gain: return lib.M25U870_SetGain(board, value);
    case McmSlider::Flicker: return lib.M25U870_SetFlickerDat(board, value);
  }
  return mv::kMcmOk;
}

// Derives which controls can be used from the parameter set alone, so it has to be evaluated again
// after a chain has changed the set.
McmEnabling McmEnablingOf(const CCapParamMCM4302& p) {
  const bool expAuto = p.m_nExposureAuto != 0;
  const bool expLock = p.m_nExposureLock != 0;
  const bool wbAuto = p.m_nWhiteBalanceAuto != 0;
  const bool wbLock = p.m_nWhiteBalanceLock != 0;
  McmEnabling e{};
  e.brightness = expAuto && !expLock;
  // Automatic and lock depend on each other. When locked in automatic mode, only the lock can be
  // changed; when locked in manual mode, only the automatic switch and the manual gains can. The
  // latter is the state ChainWhiteBalanceAuto() leaves after switching off.
  e.wbAuto = !wbLock || !wbAuto;
  e.wbLock = !wbLock || wbAuto;
  e.wbManual = wbLock && !wbAuto;
  e.shutterGain = !expAuto;
  e.frameAuto = !expLock;
  // A locked automatic exposure has to be unlocked before it can be switched off. Without the
  // lock, the switch is available only while the frame rate is not fixed.
  e.exposureAuto = expLock ? !expAuto : p.m_nExposureFpsFix == 0;
  e.exposureLock = !expLock || expAuto;
  e.flickerModes = p.m_nFlickerAuto == 0;
  e.flickerDat = p.m_nFlickerAuto == 0 && p.m_nFlickerMode != 2;
  return e;
}

// ----- Call chains -----

int ChainSlider(CCapParamMCM4302& p, mv::Mcm4302U& lib, McmSlider which, int value) {
  // Stored before the call, so the set keeps the new value even if the board refuses it.
  p.*McmSliderOf(which).field = value;
  return call(CallMcmSetter(lib, which, p.m_nDeviceNo, value), kSliderPauseMs);
}

int ChainSwitch(CCapParamMCM4302& p, mv::Mcm4302U& lib, McmSwitch which, bool on) {
  const int v = on ? 1 : 0;
  const int board = p.m_nDeviceNo;
  switch (which) {
    case McmSwitch::BackLight: p.m_nBacklight = v; return call(lib.M25U870_SetBackLight(board, v), kSwitchPauseMs);
    case McmSwitch::Flip: p.m_nFlip = v; return call(lib.M25U870_SetFlip(board, v), kSwitchPauseMs);
    case McmSwitch::Mirror: p.m_nMirror = v; return call(lib.M25U870_SetMirror(board, v), kSwitchPauseMs);
    case McmSwitch::Privacy: p.m_nPrivacy = v; return call(lib.M25U870_SetPrivacy(board, v), kSwitchPauseMs);
  }
  return mv::kMcmOk;
}

int ChainSpecialEffect(CCapParamMCM4302& p, mv::Mcm4302U& lib, int effect) {
  p.m_nSpecialEffect = effect;
  return call(lib.M25U870_SetSpecialEffect(p.m_nDeviceNo, effect), kSwitchPauseMs);
}

// The lock is kept opposite to the automatic mode and is sent first. Both fields change before the
// first call. Switching on ends after two calls, while switching off goes on to clear the pattern
// and send the stored manual gains.
int ChainWhiteBalanceAuto(CCapParamMCM4302& p, mv::Mcm4302U& lib, bool on) {
  const int board = p.m_nDeviceNo;
  p.m_nWhiteBalanceAuto = on ? 1 : 0;
  p.m_nWhiteBalanceLock = on ? 0 : 1;
  if (int rc = call(lib.M25U870_SetWhiteBalanceLock(board, p.m_nWhiteBalanceLock), kSwitchPauseMs)) return rc;
  if (int rc = call(lib.M25U870_SetWhiteBalanceAuto(board, p.m_nWhiteBalanceAuto), kSwitchPauseMs)) return rc;
  if (on) return mv::kMcmOk;
  p.m_nWhiteBalancePattern = 0;
  if (int rc = call(lib.M25U870_SetWhiteBalancePattern(board, 0), kSwitchPauseMs)) return rc;
  return call(lib.M25U870_SetWhiteBalanceRGB(board, p.m_nWhiteBalanceR, p.m_nWhiteBalanceG, p.m_nWhiteBalanceB),
              kSwitchPauseMs);
}

int ChainWhiteBalanceLock(CCapParamMCM4302& p, mv::Mcm4302U& lib, bool on) {
  p.m_nWhiteBalanceLock = on ? 1 : 0;
  return call(lib.M25U870_SetWhiteBalanceLock(p.m_nDeviceNo, p.m_nWhiteBalanceLock), kSwitchPauseMs);
}

int ChainWhiteBalancePattern(CCapParamMCM4302& p, mv::Mcm4302U& lib, int pattern) {
  // Row 0 is a filler so that patterns 1 to 4 can index the table directly. Columns are red, green
  // and blue.
  static const int kPresetGains[5][3] = {{0, 0, 0}, {204, 79, 62}, {128, 66, 58}, {165, 146, 195}, {126, 163, 236}};
  const int board = p.m_nDeviceNo;
  p.m_nWhiteBalancePattern = pattern;
  const int rc = call(lib.M25U870_SetWhiteBalancePattern(board, pattern), kSwitchPauseMs);
  // The gains are taken over even if the pattern call failed, though they are then not sent.
  // Pattern 1 stores 204, 79 and 62; a pattern outside 1 to 4 sends the gains already in the set.
  if (pattern >= 1 && pattern <= 4) {
    p.m_nWhiteBalanceR = kPresetGains[pattern][0];
    p.m_nWhiteBalanceG = kPresetGains[pattern][1];
    p.m_nWhiteBalanceB = kPresetGains[pattern][2];
  }
  if (rc) return rc;
  return call(lib.M25U870_SetWhiteBalanceRGB(board, p.m_nWhiteBalanceR, p.m_nWhiteBalanceG, p.m_nWhiteBalanceB),
              kSwitchPauseMs);
}

int ChainExposureAuto(CCapParamMCM4302& p, mv::Mcm4302U& lib, bool on) {
  const int board = p.m_nDeviceNo;
  p.m_nExposureAuto = on ? 1 : 0;
  if (on) {
    // The manual values go first so that the sensor starts from them; their
    // failures are not the user's concern here.
    if (call(lib.M25U870_SetShutterSpeed(board, p.m_nShutterSpeed), kSwitchPauseMs) == mv::kMcmOk) {
      // Sent only if the shutter call succeeded. Its result is dropped, so it cannot stop the
      // switch to automatic.
      call(lib.M25U870_SetGain(board, p.m_nGain), kSwitchPauseMs);
    }
  }
  p.m_nExposureLock = on ? 0 : 1;
  if (int rc = call(lib.M25U870_SetExposureLock(board, p.m_nExposureLock), kSwitchPauseMs)) return rc;
  if (int rc = call(lib.M25U870_SetAutoExposure(board, p.m_nExposureAuto), kSwitchPauseMs)) return rc;
  if (on) return mv::kMcmOk;
  // The manual values follow once automatic exposure is off; the gain is sent only if the shutter
  // speed was accepted.
  if (int rc = call(lib.M25U870_SetShutterSpeed(board, p.m_nShutterSpeed), kSwitchPauseMs)) return rc;
  return call(lib.M25U870_SetGain(board, p.m_nGain), kSwitchPauseMs);
}

// Releasing the fixed frame rate also turns automatic exposure on. The exposure field is changed
// only after the first call succeeds, and the exposure lock is not touched.
int ChainFrameAuto(CCapParamMCM4302& p, mv::Mcm4302U& lib, bool on) {
  const int board = p.m_nDeviceNo;
  p.m_nExposureFpsFix = on ? 1 : 0;
  if (int rc = call(lib.M25U870_SetFrameRateFix(board, p.m_nExposureFpsFix), kSwitchPauseMs)) return rc;
  if (on) return mv::kMcmOk;
  p.m_nExposureAuto = 1;
  return call(lib.M25U870_SetAutoExposure(board, 1), kSwitchPauseMs);
}

int ChainExposureLock(CCapParamMCM4302& p, mv::Mcm4302U& lib, bool on) {
  p.m_nExposureLock = on ? 1 : 0;
  return call(lib.M25U870_SetExposureLock(p.m_nDeviceNo, p.m_nExposureLock), kSwitchPauseMs);
}

int FlickerLessOf(int mode) {
  switch (mode) {
    case 0: return 157;
    case 1: return 188;
    default: return 0;
  }
}

// Switching off sends the stored mode and then the value that belongs to it. Switching on sends
// only the automatic flag.
int ChainFlickerAuto(CCapParamMCM4302& p, mv::Mcm4302U& lib, bool on) {
  const int board = p.m_nDeviceNo;
  p.m_nFlickerAuto = on ? 1 : 0;
  if (int rc = call(lib.M25U870_SetFlickerAuto(board, p.m_nFlickerAuto), kSwitchPauseMs)) return rc;
  if (on) return mv::kMcmOk;
  const int rc = call(lib.M25U870_SetFlickerMode(board, p.m_nFlickerMode), kSwitchPauseMs);
  // Derived even when the mode call failed, so mode and value still agree within the set.
  p.m_nFlickerLess = FlickerLessOf(p.m_nFlickerMode);
  if (rc) return rc;
  return call(lib.M25U870_SetFlickerDat(board, p.m_nFlickerLess), kSwitchPauseMs);
}

int ChainFlickerMode(CCapParamMCM4302& p, mv::Mcm4302U& lib, int mode) {
  p.m_nFlickerMode = mode;
  const int rc = call(lib.M25U870_SetFlickerMode(p.m_nDeviceNo, mode), kSwitchPauseMs);
  // Only stored here. The value is sent by ChainFlickerAuto() when it switches off, or by the
  // flicker slider.
  p.m_nFlickerLess = FlickerLessOf(mode);
  return rc;
}

int ChainFrameRateRow(CCapParamMCM4302& p, mv::Mcm4302U& lib, int row, int index) {
  int* field = row == 0 ? &p.m_nFpsA : row == 1 ? &p.m_nFpsB : &p.m_nFpsC;
  // A negative index, as a list without a selection gives, keeps the stored rate and sends it
  // again. Any row other than 0 and 1 means the third field.
  if (index >= 0) *field = index;
  return call(lib.M25U870_SetFrameRateCtrl(p.m_nDeviceNo, row, *field), kSwitchPauseMs);
}

// The library resets its gains first. Only if that works does the set take the kit defaults, write
// them to the board and read the board's values back. Property failures come back as kSetFailed,
// not as a library code.
int ChainLoadDefaults(CCapParamMCM4302& p, mv::Mcm4302U& lib) {
  const int rc = lib.M25U870_DefaultGains(p.m_nDeviceNo);
  pause(50);
  if (rc) return rc;
  pause(200);
  p.SetKitDefaults();
  if (!p.SetProperties()) return kSetFailed;
  pause(50);
  return p.GetProperties() ? mv::kMcmOk : kSetFailed;
}

bool ChainInitSensor(CCapParamMCM4302& p) {
  // Each step runs only if the one before succeeded, so the gains are not written unless the busy
  // wait ended well.
  return p.SetPropertiesGainInit() && p.CameraBusyWait() && p.SetPropertiesGain();
}

// ----- Colour statistics -----

int NextColorSpace(int space) { return space >= kColorRgb ? kColorHsv : space + 1; }

QString ColorSpaceName(int space) {
  switch (space) {
    case kColorHsv: return QStringLiteral("HSV");
    case kColorLab: return QStringLiteral("Lab");
    default: return QStringLiteral("RGB");
  }
}

QString ColorChannelCaption(int space, int row) {
  static const char* const kCaptions[3][3] = {{"H", "S", "V"}, {"L", "a", "b"}, {"R", "G", "B"}};
  // An unknown space falls back to RGB. The space constants serve as row numbers of the caption
  // table, so both must keep the same order.
  const int s = space == kColorHsv || space == kColorLab ? space : kColorRgb;
  return QString::fromLatin1(kCaptions[s][std::clamp(row, 0, 2)]);
}

// OpenCV keeps RGB pictures as blue, green, red, so the R in row 0 is channel 2. HSV and Lab
// channels are already in display order.
int ColorRowChannel(int space, int row) { return space == kColorRgb ? 2 - row : row; }

// The offsets count from the middle of the area. For a 640 x 480 area at the origin, no offset and
// a half size of 5, the box starts at (315, 235) and measures 10 x 10. Parts outside are cut off,
// which can leave it empty.
QRect ColorCursorBox(const QRect& area, int dx, int dy, int half) {
  const int cx = area.left() + area.width() / 2 + dx;
  const int cy = area.top() + area.height() / 2 + dy;
  return QRect(cx - half, cy - half, 2 * half, 2 * half).normalized().intersected(area);
}

// All checks come before the first write, so mean and stddev keep their old contents when this
// returns false.
bool ColorStatistics(const cv::Mat& bgr, const QRect& box, int space, double mean[4], double stddev[4]) {
  if (space != kColorHsv && space != kColorLab && space != kColorRgb) return false;
  if (bgr.empty() || bgr.type() != CV_8UC3) return false;
  const QRect r = box.intersected(QRect(0, 0, bgr.cols, bgr.rows));
  if (r.isEmpty()) return false;
  // Refers to the picture's own pixels without copying, so only the box is converted.
  cv::Mat roi = bgr(cv::Rect(r.x(), r.y(), r.width(), r.height()));
  cv::Mat converted;
  if (space == kColorHsv) cv::cvtColor(roi, converted, cv::COLOR_BGR2HSV);
  else if (space == kColorLab) cv::cvtColor(roi, converted, cv::COLOR_BGR2Lab);
  else converted = roi;
  cv::Scalar m;
  cv::Scalar s;
  cv::meanStdDev(converted, m, s);
  // The pictures have three channels, so the fourth value is 0. HSV and Lab figures are in
  // OpenCV's 8-bit units, where hue runs from 0 to 179.
  for (int i = 0; i < 4; ++i) {
    mean[i] = m[i];
    stddev[i] = s[i];
  }
  return true;
}

// ----- Pick lists -----

QString DpiLine(const QSize& size) { return QStringLiteral("W:%1 x H:%2").arg(size.width()).arg(size.height()); }

QString CameraLine(int index, const QString& name) {
  // The name is filled in last, so a percent sign followed by a digit in a device name is not
  // taken for a placeholder.
  return QStringLiteral("%1 : %2").arg(index).arg(name.isEmpty() ? QStringLiteral("×") : name);
}

QString MarkCurrent(const QString& line) { return line + QStringLiteral("  ※"); }

}  // namespace kr_camdlg
