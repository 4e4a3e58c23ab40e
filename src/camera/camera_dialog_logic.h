#pragma once
// What the camera dialogs compute and the device sequences they run, kept
// free of widgets so that it is tested headless and run off the user-interface
// thread: the Basler dialog's scales, steps and automatic white balance, the
// imaging-device geometry (millimetres to pixels, the ROI rules, centring,
// presets), the brightness scale and the sensor texts of the MCM4302 dialogs,
// the enabling rules and call chains of the sensor panel, the colour box and
// its statistics (which the main screen computes), and the lines of the two
// pick lists.

#include <QRect>
#include <QSize>
#include <QString>

#include <opencv2/core.hpp>

#include <atomic>
#include <vector>

class CCapParamMCM4302;
class CKRSettings;

namespace mv {
class CameraNodeMap;
class Mcm4302U;
}  // namespace mv

namespace kr_camdlg {

// ----- Basler camera setup -----
inline constexpr double kGainMin = 0.0;
inline constexpr double kGainMax = 23.0;
inline constexpr double kGainStep = 0.25;
inline constexpr double kRatioMin = 1.0;
inline constexpr double kRatioMax = 15.0;
inline constexpr double kRatioStep = 0.024;
inline constexpr double kExposureMin = 35.0;
inline constexpr double kExposureStep = 1000.0;
inline constexpr int kGainScale = 100;
inline constexpr int kRatioScale = 100000;

// The exposure sliders' upper end: MAX_EXPOSURE_TIME x 1000 x 0.8, truncated.
int BaslerExposureMax(int maxExposureTime);
// "－"/"＋" steps (delta signed), kept within their bounds.
double StepGain(double value, double delta);
double StepRatio(double value, double delta);
double StepExposure(double value, double delta, int exposureMax);
// Slider position of a scaled value, truncated.
int ScaledPosition(double value, int scale);
// "%.2lf" and "%.0lf".
QString TwoDecimals(double value);
QString NoDecimals(double value);

// The camera's one-shot white balance: "Once", then a read every pollMs
// until it reads "Off" (at most maxPolls reads), then the three ratios.
struct AutoWhiteBalanceResult {
  bool started = false;     // BalanceWhiteAuto exists, is writable and took "Once"
  bool reachedOff = false;  // it read "Off" within the bound
  int polls = 0;            // reads made
  bool ratiosRead = false;  // the selector was writable and the three ratios read
  double ratio[3] = {0, 0, 0};  // red, green, blue
  bool error = false;       // a camera call failed
};
inline constexpr int kAwbPollMs = 1000;
inline constexpr int kAwbMaxPolls = 30;
// Pauses through mv::sleeper(); cancelled (checked before every pause) ends
// the wait as at the bound.
AutoWhiteBalanceResult RunAutoWhiteBalance(mv::CameraNodeMap& nodes, int pollMs = kAwbPollMs,
                                           int maxPolls = kAwbMaxPolls, const std::atomic<bool>* cancelled = nullptr);

// ----- Imaging-device settings -----
inline constexpr int kRoiMin = 100;
inline constexpr int kDeviceTypeCount = 5;
inline constexpr int kDeviceTypeOther = 4;
inline constexpr int kPresetOffsetLess = 30;

// trunc(imageSize / (cellCount - 1) / cellMm x mm + 0.999999); 0 when the
// calibration gives no scale.
int MmToPx(int imageSize, int cellCount, double cellMm, double mm);
// The device's width and height in pixels from the settings' chessboard.
int DeviceWidthPx(const CKRSettings& settings, double widthMm);
int DeviceHeightPx(const CKRSettings& settings, double heightMm);
// Rounded toward zero to an even number.
int EvenTowardZero(int value);
// The ROI size rule: even, at least 100, at most maximum - offset.
int RoiSize(int value, int maximum, int offset);
// The offset rule: even, at least 0, at most maximum - size.
int RoiOffset(int value, int maximum, int size);
// Half of maximum - size, rounded down to an even number, 0 when negative.
int CenteredOffset(int maximum, int size);

struct DevicePreset {
  bool valid = false;  // type 4 has none
  double centreMm = 0;
  double offsetYMm = 0;
  double widthMm = 0;
  double heightMm = 0;
  bool centred = false;  // the offsets are the centred ones less 30
  int offsetX = 0;
  int offsetY = 0;
};
DevicePreset ImagingDevicePreset(int type);
// The combo's text of a type (Japanese or English).
QString ImagingDeviceTypeText(int type, bool japanese);

// The dialog's values.
struct DeviceGeometry {
  int type = 0;
  double centreMm = 0;
  double offsetYMm = 0;
  double widthMm = 0;
  double heightMm = 0;
  int maxWidth = 0;
  int maxHeight = 0;
  int roiWidth = 0;
  int roiHeight = 0;
  int offsetX = 0;
  int offsetY = 0;
};
// Choosing a type 0-3: its millimetres, the ROI from the pixels + 60 and its
// offsets, clamped to maximum - ROI size so that the ROI stays on the sensor.
// Type 4 (or the type already chosen) changes nothing but the type.
DeviceGeometry ApplyDevicePreset(const DeviceGeometry& g, int type, int widthPx, int heightPx);

// ----- Brightness and gain (MCM4302) -----
// TARGET_CHESSBOARD_COLOR to the step -10..+10 (C integer division) and back.
int BrightnessStep(int value);
int BrightnessFromPosition(int position);
// "%+d".
QString SignedStep(int step);
// "%.2lf" of (value - 1) x 0.0488 + 0.0488: the shutter time in ms.
QString ShutterText(int value);
// "%5.3lf" of value x 0.05 + 0.4.
QString GammaText(int value);
// The shutter slider's range; a larger value (the adjustment goes to 6144)
// sits at the slider's end.
inline constexpr int kShutterSliderMax = 1248;
int ShutterSliderPosition(int value);

// The sliders of the sensor panels.
enum class McmSlider { Brightness, Saturation, Sharpness, Gamma, Contrast, Red, Green, Blue, Shutter, Gain, Flicker };
struct McmSliderSpec {
  McmSlider which;
  int sliderId;
  int editId;
  const char* label;  // UTF-8
  int minimum;
  int maximum;
  int CCapParamMCM4302::*field;
};
const std::vector<McmSliderSpec>& McmSliders();
const McmSliderSpec& McmSliderOf(McmSlider which);
// The slider's edit text of a value.
QString McmSliderText(McmSlider which, int value);
// Calls the slider's setter; kMcmOk or the code.
int CallMcmSetter(mv::Mcm4302U& lib, McmSlider which, int board, int value);

// The sensor panel's enabling rules.
struct McmEnabling {
  bool brightness;    // label, slider 1038, edit 1043, back-light 1090
  bool wbAuto;        // 1053
  bool wbLock;        // 1054
  bool wbManual;      // options 1048-1052, R/G/B rows
  bool shutterGain;   // shutter and gain rows
  bool frameAuto;     // 1062
  bool exposureAuto;  // 1061
  bool exposureLock;  // 1063
  bool flickerModes;  // 1070-1072
  bool flickerDat;    // "F" row
};
McmEnabling McmEnablingOf(const CCapParamMCM4302& p);

// ----- Call chains of the sensor panels -----
// Each changes the set's fields and calls the library on board DEVICE_NO,
// pausing after every call (50 ms after a slider's, 100 ms after the
// others'), and answers kMcmOk or the first failing code, which ends it. The
// caller holds the capture's parameter lock.
inline constexpr int kSliderPauseMs = 50;
inline constexpr int kSwitchPauseMs = 100;
int ChainSlider(CCapParamMCM4302& p, mv::Mcm4302U& lib, McmSlider which, int value);
enum class McmSwitch { BackLight, Flip, Mirror, Privacy };
int ChainSwitch(CCapParamMCM4302& p, mv::Mcm4302U& lib, McmSwitch which, bool on);
int ChainSpecialEffect(CCapParamMCM4302& p, mv::Mcm4302U& lib, int effect);
int ChainWhiteBalanceAuto(CCapParamMCM4302& p, mv::Mcm4302U& lib, bool on);
int ChainWhiteBalanceLock(CCapParamMCM4302& p, mv::Mcm4302U& lib, bool on);
int ChainWhiteBalancePattern(CCapParamMCM4302& p, mv::Mcm4302U& lib, int pattern);
int ChainExposureAuto(CCapParamMCM4302& p, mv::Mcm4302U& lib, bool on);
int ChainFrameAuto(CCapParamMCM4302& p, mv::Mcm4302U& lib, bool on);
int ChainExposureLock(CCapParamMCM4302& p, mv::Mcm4302U& lib, bool on);
int ChainFlickerAuto(CCapParamMCM4302& p, mv::Mcm4302U& lib, bool on);
int ChainFlickerMode(CCapParamMCM4302& p, mv::Mcm4302U& lib, int mode);
// Row 0 "X>800", 1 "X=800", 2 "X<800"; index -1 (no option checked) keeps
// the field.
int ChainFrameRateRow(CCapParamMCM4302& p, mv::Mcm4302U& lib, int row, int index);
// "読み込み": the library's default gains, then the set's kit defaults
// written and read back. The library's failing code, else kMcmOk; a failure
// inside the set's own operations (logged there) answers kSetFailed.
inline constexpr int kSetFailed = -1;
int ChainLoadDefaults(CCapParamMCM4302& p, mv::Mcm4302U& lib);
// "センサー初期化": automatic exposure once, the busy wait, the exposure
// group. True when all three succeeded (failures are logged by the set).
bool ChainInitSensor(CCapParamMCM4302& p);
// FLICKER_LESS of a flicker mode: 157, 188, 0.
int FlickerLessOf(int mode);

// ----- Colour statistics -----
enum ColorSpace { kColorHsv = 0, kColorLab = 1, kColorRgb = 2 };
inline constexpr int kCursorHalfInit = 40;
inline constexpr int kCursorHalfMin = 10;
inline constexpr int kCursorHalfMax = 200;
inline constexpr int kCursorHalfStep = 5;
inline constexpr int kCursorMove = 10;
int NextColorSpace(int space);
QString ColorSpaceName(int space);        // "RGB", "HSV", "Lab"
QString ColorChannelCaption(int space, int row);  // "R", "H", "L", ...
// The channel a row shows: RGB rows show the image's channels 2, 1, 0.
int ColorRowChannel(int space, int row);
// The cursor box in input-area coordinates: the square of the half size
// around the centre of area moved by (dx, dy), normalised and cut to area.
QRect ColorCursorBox(const QRect& area, int dx, int dy, int half);
// Mean and standard deviation of each channel inside box (clipped to the
// image) of an 8-bit BGR image, in the colour space: RGB as is, HSV or Lab
// after OpenCV's conversion of the box. False (nothing written) for another
// space or an empty box.
bool ColorStatistics(const cv::Mat& bgr, const QRect& box, int space, double mean[4], double stddev[4]);

// ----- Pick lists -----
QString DpiLine(const QSize& size);                     // "W:%d x H:%d"
QString CameraLine(int index, const QString& name);     // "%d : %s", "×" for no name
QString MarkCurrent(const QString& line);               // line + "  ※"

}  // namespace kr_camdlg
