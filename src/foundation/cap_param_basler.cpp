/*
 * Keeps the settings of a Basler camera and carries them between memory, an ini section and the
 * open camera. One table, kFields, ties each numeric setting to its key, member, kind and initial
 * value, and copying, comparing, resetting, reading and writing all loop over it. The serial
 * number is text and stays outside the table, so those operations treat it separately.
 * GetProperties and SetProperties do not use the table: they talk to the node map feature by
 * feature, automatic modes before the values they control, and stop at the first error after
 * logging it.
 */
#include "foundation/cap_param_basler.h"

#include "foundation/camera_node_map.h"
#include "foundation/cap_param_text.h"
#include "foundation/log_manager.h"
#include "platform/ini_file.h"
#include "platform/number_text.h"

#include <array>

namespace {

// Init uses this size for both the capture window and the input rectangle, so a fresh set's input
// area covers its whole frame.
constexpr int kDefaultWidth = 1124;
constexpr int kDefaultHeight = 1390;
constexpr int kDefaultOffsetX = 830;
constexpr int kDefaultOffsetY = 260;
constexpr int kTextBuffer = 2048;
// Reals are saved with four decimals, so finer differences do not survive a save and reload:
// 0.00123 comes back as 0.0012.
constexpr int kRealDecimals = 4;

// The kind chooses the written form and, for reals, whether a negative value from the file is
// accepted. Int and Switch are read alike.
enum class Kind {
  Int,     // "%d", taken as read
  Switch,  // an int written as 0/1
  Real,    // "%.4lf"; a negative or unreadable value gives the default
  Factor,  // "%.4lf"; negative values are taken, an unreadable one gives the default
};

// One row of the settings table. Exactly one of i and d is set, and the loops test i to tell an
// int member from a real one.
struct Field {
  const char* key;
  Kind kind;
  int CCapParamBasler::*i;
  double CCapParamBasler::*d;
  // Initial value, also used when the file lacks the key. Int defaults are held as double, which
  // is exact for any 32-bit int, and cast back on use.
  double def;
};

// The four helpers fill the unused member pointer with nullptr, so a row built by them always has
// the one pointer that suits its kind.
constexpr Field intField(const char* key, int CCapParamBasler::*m, int def) {
  return {key, Kind::Int, m, nullptr, double(def)};
}
constexpr Field switchField(const char* key, int CCapParamBasler::*m, int def) {
  return {key, Kind::Switch, m, nullptr, double(def)};
}
constexpr Field realField(const char* key, double CCapParamBasler::*m, double def) {
  return {key, Kind::Real, nullptr, m, def};
}
constexpr Field factorField(const char* key, double CCapParamBasler::*m, double def) {
  return {key, Kind::Factor, nullptr, m, def};
}

using P = CCapParamBasler;

// The own fields in file order with their initial values.
const std::array<Field, 37> kFields = {{
    switchField("GAIN_AUTO", &P::m_nGainAuto, 0),
    realField("GAIN", &P::m_dGain, 0.0),
    switchField("EXPOSURE_AUTO", &P::m_nExposureAuto, 0),
    realField("EXPOSURE_TIME", &P::m_dExposureTime, 10000.0),
    realField("DUAL_SHOT_EXPOSURE_TIME", &P::m_dDualShotExposureTime, 6000.0),
    realField("DEF_DUAL_SHOT_EXPOSURE_TIME", &P::m_dDefDualShotExposureTime, 6000.0),
    realField("DUAL_SHOT_MAX_EXPOSURE_RATE", &P::m_dDualShotMaxExposureRate, 0.6),
    switchField("BALANCE_WHITE_AUTO", &P::m_nBalanceWhiteAuto, 0),
    realField("BALANCE_RATIO_R", &P::m_dBalanceRatioR, 1.6),
    realField("BALANCE_RATIO_G", &P::m_dBalanceRatioG, 1.0),
    realField("BALANCE_RATIO_B", &P::m_dBalanceRatioB, 1.5),
    intField("MAX_LARGE_LOOP_COUNT", &P::m_nMaxLargeLoopCount, 3),
    intField("MAX_SMALL_LOOP_COUNT", &P::m_nMaxSmallLoopCount, 5),
    intField("LARGE_LOOP_SLEEP_TIME", &P::m_nLargeLoopSleepTime, 3000),
    intField("SMALL_LOOP_SLEEP_TIME", &P::m_nSmallLoopSleepTime, 500),
    intField("MAX_EXPOSURE_TIME", &P::m_nMaxExposureTime, 10000),
    intField("BASLER_TARGET_BRIGHTNESS", &P::m_nBaslerTargetBrightness, 190),
    realField("BASLER_DIS_MAX_BRIGHTNESS", &P::m_dBaslerDisMaxBrightness, 2.0),
    realField("BASLER_DIS_MAX_WHITEBALANCE", &P::m_dBaslerDisMaxWhiteBalance, 2.0),
    realField("BASLER_AUTO_BRIGHTNESS_PARAM_KP", &P::m_dBaslerAutoBrightnessParamKp, 50.0),
    realField("BASLER_AUTO_BRIGHTNESS_PARAM_KI", &P::m_dBaslerAutoBrightnessParamKi, 50.0),
    realField("BASLER_AUTO_WHITEBALANCE_PARAM_KP", &P::m_dBaslerAutoWhiteBalanceParamKp, 0.002),
    realField("BASLER_AUTO_WHITEBALANCE_PARAM_KI", &P::m_dBaslerAutoWhiteBalanceParamKi, 0.002),
    intField("DEVICE_LINK_THROUGHPUT_LIMIT_MODE", &P::m_nDeviceLinkThroughputLimitMode, 1),
    intField("DEVICE_LINK_THROUGHPUT_LIMIT", &P::m_nDeviceLinkThroughputLimit, 32000000),
    intField("CHESS_WHITE_MEDIAN_R", &P::m_nChessWhiteMedianR, 200),
    intField("CHESS_WHITE_MEDIAN_G", &P::m_nChessWhiteMedianG, 200),
    intField("CHESS_WHITE_MEDIAN_B", &P::m_nChessWhiteMedianB, 200),
    intField("CHESS_BLACK_MEDIAN_R", &P::m_nChessBlackMedianR, 60),
    intField("CHESS_BLACK_MEDIAN_G", &P::m_nChessBlackMedianG, 60),
    intField("CHESS_BLACK_MEDIAN_B", &P::m_nChessBlackMedianB, 60),
    factorField("NORMALIZE_IMAGE_COLOR_PARAM_A_R", &P::m_dNormalizeImageColorParamAR, 1.0),
    factorField("NORMALIZE_IMAGE_COLOR_PARAM_A_G", &P::m_dNormalizeImageColorParamAG, 1.0),
    factorField("NORMALIZE_IMAGE_COLOR_PARAM_A_B", &P::m_dNormalizeImageColorParamAB, 1.0),
    factorField("NORMALIZE_IMAGE_COLOR_PARAM_B_R", &P::m_dNormalizeImageColorParamBR, 0.0),
    factorField("NORMALIZE_IMAGE_COLOR_PARAM_B_G", &P::m_dNormalizeImageColorParamBG, 0.0),
    factorField("NORMALIZE_IMAGE_COLOR_PARAM_B_B", &P::m_dNormalizeImageColorParamBB, 0.0),
}};

const QString kGetContext = QStringLiteral("CCapParamBasler::GetProperties");
const QString kSetContext = QStringLiteral("CCapParamBasler::SetProperties");
const QString kContinuous = QStringLiteral("Continuous");
const QString kOff = QStringLiteral("Off");
const QString kBalanceRatioSelector = QStringLiteral("BalanceRatioSelector");
const QString kBalanceRatio = QStringLiteral("BalanceRatio");

// Reads lastError() before any other node map call can replace it. Returns false so that a caller
// can log and leave in one statement.
bool fail(mv::CameraNodeMap& nodeMap, const QString& context) {
  CKRLogManager::Write(KR_LOG_ERROR, context, nodeMap.lastError());
  return false;
}

}  // namespace

CCapParamBasler::CCapParamBasler() { CCapParamBasler::Init(); }

CCapParamBasler::~CCapParamBasler() = default;

// This does not override the base operator, whose parameter type differs. An assignment through a
// CCapParam reference runs the base operator, which gets here by way of the virtual Copy.
CCapParamBasler& CCapParamBasler::operator=(const CCapParamBasler& src) {
  Copy(src);
  return *this;
}

bool CCapParamBasler::operator==(const CCapParamBasler& other) const { return IsEqual(other); }

bool CCapParamBasler::operator!=(const CCapParamBasler& other) const { return !IsEqual(other); }

// Picks the depth of the copy by the real type of the source. Since *same has the derived type,
// the call goes to the other overload and not back to this one. From another camera kind only the
// common fields are taken, and the Basler ones keep their values.
void CCapParamBasler::Copy(const CCapParam& src) {
  if (const auto* same = dynamic_cast<const CCapParamBasler*>(&src)) {
    Copy(*same);
  } else {
    CCapParam::Copy(src);
  }
}

void CCapParamBasler::Copy(const CCapParamBasler& src) {
  if (&src == this) return;
  // The qualified name is needed: a plain Copy(src) would choose this same overload again and
  // never end.
  CCapParam::Copy(src);
  for (const Field& f : kFields) {
    if (f.i) {
      this->*f.i = src.*f.i;
    } else {
      this->*f.d = src.*f.d;
    }
  }
  // Not in kFields, so it is copied by hand here, as it is handled by hand in IsEqual, Init,
  // ReadIni and WriteIni. A new text setting needs the same five places.
  m_strSerialNumber = src.m_strSerialNumber;
}

bool CCapParamBasler::IsEqual(const CCapParam& other) const {
  if (const auto* same = dynamic_cast<const CCapParamBasler*>(&other)) return IsEqual(*same);
  // Against another camera kind only the common fields decide, so two sets of different kinds can
  // compare equal.
  return CCapParam::IsEqual(other);
}

bool CCapParamBasler::IsEqual(const CCapParamBasler& other) const {
  if (!CCapParam::IsEqual(other)) return false;
  for (const Field& f : kFields) {
    // Reals are compared exactly, without a tolerance, so a value rounded by saving counts as a
    // change.
    if (f.i ? this->*f.i != other.*f.i : this->*f.d != other.*f.d) return false;
  }
  return m_strSerialNumber == other.m_strSerialNumber;
}

void CCapParamBasler::Init() {
  // The base runs first because it sets the general size and input rectangle, which the lines
  // below replace. Its margins and empty camera name stay.
  CCapParam::Init();
  m_nWidth = kDefaultWidth;
  m_nHeight = kDefaultHeight;
  m_nOffsetX = kDefaultOffsetX;
  m_nOffsetY = kDefaultOffsetY;
  m_rcInputImage = QRect(0, 0, kDefaultWidth, kDefaultHeight);
  SetBaslerDefaults();
  m_strSerialNumber.clear();
}

// Resets only the table's settings. The serial number, capture size, offsets and input area are
// left alone, so it can be called on a set in use without losing its choice of camera.
void CCapParamBasler::SetBaslerDefaults() {
  for (const Field& f : kFields) {
    if (f.i) {
      this->*f.i = static_cast<int>(f.def);
    } else {
      this->*f.d = f.def;
    }
  }
}

bool CCapParamBasler::IsValid() const { return true; }

void CCapParamBasler::ReadIni(const mv::IniFile& ini, const QString& section) {
  // Passes a fresh Basler set as defaults: a missing WIDTH then reads as 1124, not as the base
  // class's 640.
  ReadCommonIni(ini, section, CCapParamBasler());

  for (const Field& f : kFields) {
    const QString key = QString::fromLatin1(f.key);
    if (f.i) {
      // No range check: a switch stored as 5 stays 5 in memory, and SetProperties treats any value
      // but 0 as on.
      this->*f.i = ini.readInt(section, key, static_cast<int>(f.def));
      continue;
    }
    const QString text = ini.readString(section, key, mv::formatFixed(f.def, kRealDecimals), kTextBuffer);
    double value = 0.0;
    const bool scanned = !text.isEmpty() && mv::capparam::scanLeadingReal(text, value);
    if (!scanned) {
      // An empty or unreadable normalisation value would otherwise become
      // -1.0 and black out every frame: it reads as the default like the rest.
      value = f.def;
    } else if (f.kind == Kind::Real && value < 0.0) {
      // Only Real rejects negatives: EXPOSURE_TIME=-5 reads as 10000, while a normalisation offset
      // of -12.5 is kept because its kind is Factor.
      value = f.def;
    }
    this->*f.d = value;
  }
  m_strSerialNumber = ini.readString(section, QStringLiteral("SERIAL_NUMBER"), QString(), kTextBuffer);
}

void CCapParamBasler::WriteIni(mv::IniFile& ini, const QString& section) const {
  // The common keys are written first, then the table in its row order, then the serial number.
  CCapParam::WriteIni(ini, section);
  for (const Field& f : kFields) {
    const QString key = QString::fromLatin1(f.key);
    QString text;
    switch (f.kind) {
      case Kind::Int: text = mv::formatInt(this->*f.i); break;
      case Kind::Switch: text = mv::capparam::formatSwitch(this->*f.i); break;
      case Kind::Real:
      case Kind::Factor: text = mv::formatFixed(this->*f.d, kRealDecimals); break;
    }
    ini.writeString(section, key, text);
  }
  ini.writeString(section, QStringLiteral("SERIAL_NUMBER"), m_strSerialNumber);
}

// The members are updated as the values arrive, not collected first. A caller that needs all or
// nothing should read into a copy.
bool CCapParamBasler::GetProperties(mv::CameraNodeMap& nodeMap) {
  QString mode;
  double value = 0.0;

  if (!nodeMap.getEnum(QStringLiteral("GainAuto"), mode)) return fail(nodeMap, kGetContext);
  // Only "Continuous" counts as on; any other mode, such as "Once", is stored as 0.
  m_nGainAuto = mode == kContinuous ? 1 : 0;
  if (!nodeMap.getFloat(QStringLiteral("Gain"), value)) return fail(nodeMap, kGetContext);
  m_dGain = value;
  if (!nodeMap.getEnum(QStringLiteral("ExposureAuto"), mode)) return fail(nodeMap, kGetContext);
  m_nExposureAuto = mode == kContinuous ? 1 : 0;
  if (!nodeMap.getFloat(QStringLiteral("ExposureTime"), value)) return fail(nodeMap, kGetContext);
  m_dExposureTime = value;
  if (!nodeMap.getEnum(QStringLiteral("BalanceWhiteAuto"), mode)) return fail(nodeMap, kGetContext);
  m_nBalanceWhiteAuto = mode == kContinuous ? 1 : 0;

  // A camera whose selector cannot be written is not an error: the ratios keep their present
  // values and the call still succeeds.
  if (mv::isWritable(nodeMap.access(kBalanceRatioSelector))) {
    const std::array<std::pair<QString, double CCapParamBasler::*>, 3> ratios = {{
        {QStringLiteral("Red"), &CCapParamBasler::m_dBalanceRatioR},
        {QStringLiteral("Green"), &CCapParamBasler::m_dBalanceRatioG},
        {QStringLiteral("Blue"), &CCapParamBasler::m_dBalanceRatioB},
    }};
    for (const auto& [channel, member] : ratios) {
      // BalanceRatio is a single feature that shows the channel chosen by the selector, so the
      // selector has to be set before each read. It is left on "Blue" after the loop.
      if (!nodeMap.setEnum(kBalanceRatioSelector, channel)) return fail(nodeMap, kGetContext);
      if (!nodeMap.getFloat(kBalanceRatio, value)) return fail(nodeMap, kGetContext);
      this->*member = value;
    }
  }
  return true;
}

bool CCapParamBasler::SetProperties(mv::CameraNodeMap& nodeMap) {
  // An automatic mode is switched only on a camera that offers it. True in
  // *on when it was switched on: the camera then owns the value it adjusts,
  // whose feature is read-only meanwhile.
  const auto setAuto = [&nodeMap](const QString& feature, int flag, bool* on) {
    *on = false;
    // An automatic mode that cannot be written is skipped and counts as success. *on stays false,
    // so the caller goes on to write the fixed value.
    if (!mv::isWritable(nodeMap.access(feature))) return true;
    if (!nodeMap.setEnum(feature, flag != 0 ? kContinuous : kOff)) return false;
    *on = flag != 0;
    return true;
  };
  // Logged as information, not as an error, so that the log explains why the stored value was not
  // sent.
  const auto leftToCamera = [](const QString& what) {
    CKRLogManager::Write(KR_LOG_INFO, kSetContext, what + QStringLiteral(" left to the camera's automatic mode"));
  };

  bool gainAuto = false;
  bool exposureAuto = false;
  bool balanceAuto = false;
  // The mode has to be set before the value. With GainAuto still on, Gain is read-only and writing
  // it would fail; switching it to "Off" first frees it.
  if (!setAuto(QStringLiteral("GainAuto"), m_nGainAuto, &gainAuto)) return fail(nodeMap, kSetContext);
  if (gainAuto) {
    leftToCamera(QStringLiteral("Gain"));
  } else if (!nodeMap.setFloat(QStringLiteral("Gain"), m_dGain)) {
    return fail(nodeMap, kSetContext);
  }
  // Same order and reason as for the gain. By now the gain settings are already on the camera and
  // are not rolled back if this fails.
  if (!setAuto(QStringLiteral("ExposureAuto"), m_nExposureAuto, &exposureAuto)) return fail(nodeMap, kSetContext);
  if (exposureAuto) {
    leftToCamera(QStringLiteral("ExposureTime"));
  } else if (!nodeMap.setFloat(QStringLiteral("ExposureTime"), m_dExposureTime)) {
    return fail(nodeMap, kSetContext);
  }
  if (!setAuto(QStringLiteral("BalanceWhiteAuto"), m_nBalanceWhiteAuto, &balanceAuto)) {
    return fail(nodeMap, kSetContext);
  }

  // Three outcomes: the camera adjusts the ratios itself, the stored ratios are written, or,
  // without a writable selector, nothing is sent and the call still succeeds.
  if (balanceAuto) {
    leftToCamera(kBalanceRatio);
  } else if (mv::isWritable(nodeMap.access(kBalanceRatioSelector))) {
    const std::array<std::pair<QString, double>, 3> ratios = {{
        {QStringLiteral("Red"), m_dBalanceRatioR},
        {QStringLiteral("Green"), m_dBalanceRatioG},
        {QStringLiteral("Blue"), m_dBalanceRatioB},
    }};
    for (const auto& [channel, ratio] : ratios) {
      // The selector decides which channel the next BalanceRatio write changes, so each pair of
      // calls has to stay together and in this order.
      if (!nodeMap.setEnum(kBalanceRatioSelector, channel)) return fail(nodeMap, kSetContext);
      if (!nodeMap.setFloat(kBalanceRatio, ratio)) return fail(nodeMap, kSetContext);
    }
  }
  return true;
}
