/*
 * Carries out the M25U870 board control calls on a table of kept values per board, with either a
 * simulated device or a V4L2 camera behind it. A call takes the lock and passes enter, which logs
 * it, serves injected failures and checks the board. A property setter then checks the range,
 * hands the value to ApplyToDevice and keeps it once the device has accepted it. A getter
 * refreshes the kept value through ReadFromDevice where that works and otherwise answers from the
 * table. A board must be opened with Init_ForDirectShow before its properties can be used, and
 * Fini closes it again.
 */
#include "camera/mcm4302_layer.h"

#include "camera/v4l2_input.h"
#include "platform/clock.h"

#include <linux/videodev2.h>

#include <array>

namespace mv {
namespace {

// Rows are name, minimum, maximum and kit default. McmRange indexes this table with the
// McmProperty value, so the rows must stay in the order of that enumeration; a swapped pair would
// silently exchange limits and defaults.
constexpr std::array<McmPropertyRange, kMcmPropertyCount> kRanges = {{
    {"Brightness", 0, 200, 80},
    {"Saturation", 0, 255, 128},
    {"Sharpness", 0, 34, 0},
    {"Gamma", 0, 12, 2},
    {"Contrast", 0, 20, 5},
    {"BackLight", 0, 1, 0},
    {"Flip", 0, 1, 0},
    {"Mirror", 0, 1, 0},
    {"Privacy", 0, 1, 0},
    {"SpecialEffect", 0, 3, 0},
    {"WhiteBalanceAuto", 0, 1, 0},
    {"WhiteBalanceLock", 0, 1, 1},
    {"WhiteBalancePattern", 0, 4, 0},
    {"WhiteBalanceRed", 0, 255, 128},
    {"WhiteBalanceGreen", 0, 255, 116},
    {"WhiteBalanceBlue", 0, 255, 116},
    {"AutoExposure", 0, 1, 0},
    {"ExposureLock", 0, 1, 1},
    {"FrameRateFix", 0, 1, 0},
    {"ShutterSpeed", 1, 6144, 150},
    {"Gain", 0, 511, 128},
    {"FlickerAuto", 0, 1, 1},
    {"FlickerMode", 0, 2, 0},
    {"FlickerDat", 0, 255, 0},
}};

// Choices of the three frame-rate rows and their kit defaults.
constexpr int kFrameRateChoices[3] = {3, 3, 5};
// Each default is an index below its row's number of choices: 0 of 3, 2 of 3 and 1 of 5.
constexpr int kFrameRateDefaults[3] = {0, 2, 1};

// Preset gains (red, green, blue) of white-balance patterns 1-4.
constexpr int kPresetGains[4][3] = {{204, 79, 62}, {128, 66, 58}, {165, 146, 195}, {126, 163, 236}};

McmBoardValues kitDefaults() {
  McmBoardValues v;
  for (int i = 0; i < kMcmPropertyCount; ++i) v.value[i] = kRanges[i].kitDefault;
  for (int g = 0; g < 3; ++g) v.frameRate[g] = kFrameRateDefaults[g];
  return v;
}

// A code without its own text still gives a message, with the number in it.
QByteArray errorText(int code) {
  switch (code) {
    case kMcmOk: return "No error";
    case kMcmBadBoard: return "Board number out of range (0-3)";
    case kMcmNotOpened: return "Board not opened";
    case kMcmNotPresent: return "No camera on this board";
    case kMcmBusyTimeout: return "Camera still busy";
    case kMcmOutOfRange: return "Value out of range";
    case kMcmBadGroup: return "Frame rate row out of range (0-2)";
    case kMcmDeviceRefused: return "The camera refused the value";
    default: return "Camera control error " + QByteArray::number(code);
  }
}

}  // namespace

// The reference points into the constant table and stays valid for the whole run. The property is
// not range-checked.
const McmPropertyRange& McmRange(McmProperty p) { return kRanges[static_cast<int>(p)]; }

// A preset pattern overrides the three set gains. The outputs are ordered blue, green, red while
// the preset table holds red, green, blue: pattern 2 reads row 1 and gives red 128, green 66, blue
// 58. Pattern 0 uses the set gains, by default 128, 116 and 116.
void McmEffectiveWhiteBalance(const McmBoardValues& v, int& blue, int& green, int& red) {
  const int pattern = v[McmProperty::WhiteBalancePattern];
  if (pattern >= 1 && pattern <= 4) {
    red = kPresetGains[pattern - 1][0];
    green = kPresetGains[pattern - 1][1];
    blue = kPresetGains[pattern - 1][2];
    return;
  }
  red = v[McmProperty::WhiteBalanceRed];
  green = v[McmProperty::WhiteBalanceGreen];
  blue = v[McmProperty::WhiteBalanceBlue];
}

// ----- Mcm4302Layer -----

Mcm4302Layer::Mcm4302Layer() {
  // Boards hold the kit defaults before they are first opened, so Values has an answer at that
  // point too.
  for (McmBoardValues& v : values_) v = kitDefaults();
}

// Makes the next count calls of a function return code without doing their work. The key is the
// name without its prefix, such as Init_ForDirectShow. A second injection for the same name
// replaces the first, and a count of 0 or less removes it. The code must not be negative, because
// callers of enter take a negative result as leave to go on.
void Mcm4302Layer::InjectFailure(const QString& function, int code, int count) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (count <= 0) {
    injected_.erase(function);
  } else {
    injected_[function] = {code, count};
  }
}

QStringList Mcm4302Layer::CallLog() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A copy, so the caller can read it while other threads add calls.
  return log_;
}

void Mcm4302Layer::ClearCallLog() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  log_.clear();
}

void Mcm4302Layer::SetErrMsgCallback(ErrMsgCallback callback) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  errMsg_ = std::move(callback);
}

// Answers from the kept table without asking the device; a board number out of range gets the kit
// defaults.
McmBoardValues Mcm4302Layer::Values(int board) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return board >= 0 && board < kMcmMaxBoards ? values_[board] : kitDefaults();
}

bool Mcm4302Layer::IsOpen(int board) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return board >= 0 && board < kMcmMaxBoards && open_[board];
}

// Common start of the calls that name a board; the caller holds the lock. It returns -1 when the
// call may go on, and otherwise a code of 0 or more that the caller returns at once. The call is
// logged first, so refused calls appear in the log too, and an injected result comes before the
// board checks, so it also works on a closed board.
int Mcm4302Layer::enter(const QString& call, const char* function, int board, bool needsOpen) {
  log_ << call;
  const auto it = injected_.find(QString::fromLatin1(function));
  if (it != injected_.end()) {
    // Copied out first, because the erase below destroys the entry.
    const int code = it->second.code;
    if (--it->second.remaining <= 0) injected_.erase(it);
    return code;
  }
  if (board < 0 || board >= kMcmMaxBoards) return kMcmBadBoard;
  if (needsOpen && !open_[board]) return kMcmNotOpened;
  return -1;
}

int Mcm4302Layer::M25U870_GetBoardNum(unsigned* count, std::array<int, kMcmMaxBoards>* present) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // On entry count says how many board numbers to look at; 0 or too large a number means all of
  // them. With 2, boards 0 and 1 are looked at and the rest are marked absent. On success it
  // returns the number found.
  const unsigned probe = (*count == 0 || *count > kMcmMaxBoards) ? kMcmMaxBoards : *count;
  log_ << QStringLiteral("GetBoardNum(%1)").arg(*count);
  // There is no board number to check here, so the injected failure is handled without enter. In
  // that case neither output is written.
  const auto it = injected_.find(QStringLiteral("GetBoardNum"));
  if (it != injected_.end()) {
    const int code = it->second.code;
    if (--it->second.remaining <= 0) injected_.erase(it);
    return code;
  }
  unsigned found = 0;
  for (int i = 0; i < kMcmMaxBoards; ++i) {
    const bool here = static_cast<unsigned>(i) < probe && BoardPresent(i);
    (*present)[i] = here ? 1 : 0;
    if (here) ++found;
  }
  *count = found;
  return kMcmOk;
}

int Mcm4302Layer::M25U870_Init_ForDirectShow(int board) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The board need not be open yet, hence false for needsOpen.
  const int rc = enter(QStringLiteral("Init_ForDirectShow(%1)").arg(board), "Init_ForDirectShow", board, false);
  if (rc >= 0) return rc;
  // Presence is tested when a board is opened. Later calls test the open flag, so a board that
  // disappears stays open until Fini.
  if (!BoardPresent(board)) return kMcmNotPresent;
  open_[board] = true;  // an Init without Fini before it is taken as it comes
  return kMcmOk;
}

int Mcm4302Layer::M25U870_Fini(int board) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const int rc = enter(QStringLiteral("Fini(%1)").arg(board), "Fini", board, true);
  if (rc >= 0) return rc;
  // The kept values survive, and Init does not reset them, so a reopened board continues with its
  // last settings.
  open_[board] = false;
  return kMcmOk;
}

// Needs no open board and takes no injected failure. The text is cut to one byte less than
// kMcmErrTextSize.
int Mcm4302Layer::M25U870_GetErrText(int code, QByteArray* text) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  log_ << QStringLiteral("GetErrText(%1)").arg(code);
  *text = errorText(code).left(kMcmErrTextSize - 1);
  return kMcmOk;
}

int Mcm4302Layer::M25U870_ErrMsg(int code) {
  ErrMsgCallback callback;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log_ << QStringLiteral("ErrMsg(%1)").arg(code);
    // Copied under the lock, so that SetErrMsgCallback can replace the callback while this one is
    // running.
    callback = errMsg_;
  }
  // Outside the lock: the box is modal and other calls may come meanwhile.
  if (callback) callback(code, QString::fromUtf8(errorText(code)));
  return kMcmOk;
}

int Mcm4302Layer::M25U870_SetWhiteBalanceRGB(int board, int r, int g, int b) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const int rc =
      enter(QStringLiteral("SetWhiteBalanceRGB(%1, %2, %3, %4)").arg(board).arg(r).arg(g).arg(b),
            "SetWhiteBalanceRGB", board, true);
  if (rc >= 0) return rc;
  const std::array<std::pair<McmProperty, int>, 3> gains = {
      {{McmProperty::WhiteBalanceRed, r}, {McmProperty::WhiteBalanceGreen, g}, {McmProperty::WhiteBalanceBlue, b}}};
  // All three gains are checked before the first is applied, so a value out of range changes
  // nothing.
  for (const auto& [p, v] : gains) {
    if (v < McmRange(p).minimum || v > McmRange(p).maximum) return kMcmOutOfRange;
  }
  // Each gain is kept as soon as the device has taken it. If green is refused, red stays changed
  // in both places and blue is untouched.
  for (const auto& [p, v] : gains) {
    const int applied = ApplyToDevice(board, p, v);
    if (applied != kMcmOk) return applied;
    values_[board].value[static_cast<int>(p)] = v;
  }
  return kMcmOk;
}

int Mcm4302Layer::M25U870_SetFrameRateCtrl(int board, int group, int choice) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const int rc = enter(QStringLiteral("SetFrameRateCtrl(%1, %2, %3)").arg(board).arg(group).arg(choice),
                       "SetFrameRateCtrl", board, true);
  if (rc >= 0) return rc;
  if (group < 0 || group > 2) return kMcmBadGroup;
  if (choice < 0 || choice >= kFrameRateChoices[group]) return kMcmOutOfRange;
  // The choice is kept in the table and not sent to the device. Rows 0 and 1 take 0 to 2, row 2
  // takes 0 to 4.
  values_[board].frameRate[group] = choice;
  return kMcmOk;
}

int Mcm4302Layer::M25U870_DefaultGains(int board) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const int rc = enter(QStringLiteral("DefaultGains(%1)").arg(board), "DefaultGains", board, true);
  if (rc >= 0) return rc;
  const McmBoardValues defaults = kitDefaults();
  for (int i = 0; i < kMcmPropertyCount; ++i) ApplyToDevice(board, static_cast<McmProperty>(i), defaults.value[i]);
  // Replaces the whole record, so the frame-rate rows go back to their defaults along with the
  // properties.
  values_[board] = defaults;
  return kMcmOk;
}

int Mcm4302Layer::M25U870_CameraBusyWait(int board, int* state, int timeoutMs) {
  int busy = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const int rc =
        enter(QStringLiteral("CameraBusyWait(%1, %2)").arg(board).arg(timeoutMs), "CameraBusyWait", board, true);
    // An injected code ends the call without waiting. The state follows it: 0 for kMcmOk, 1 for
    // any other code.
    if (rc >= 0) {
      *state = rc == kMcmOk ? 0 : 1;
      return rc;
    }
    // Read under the lock, since SetBusyTimeMs may change it from another thread.
    busy = BusyTimeMs();
  }
  // The wait runs without the lock, so that other calls are not held up.
  if (busy <= timeoutMs) {
    // The camera gets ready in time. With a busy time of 300 and a timeout of 500 the call sleeps
    // 300 ms and reports state 0.
    if (busy > 0) sleeper().sleepMs(busy);
    *state = 0;
    return kMcmOk;
  }
  // The camera stays busy past the limit. With a busy time of 300 and a timeout of 100 the call
  // sleeps 100 ms and reports state 1.
  if (timeoutMs > 0) sleeper().sleepMs(timeoutMs);
  *state = 1;
  return kMcmBusyTimeout;
}

// Shared body of the property setters. The name is joined to "Set" for the log and for the
// injection key, so Gain is found as SetGain.
int Mcm4302Layer::set(const char* name, McmProperty p, int board, int value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const QByteArray function = QByteArray("Set") + name;
  const int rc =
      enter(QStringLiteral("%1(%2, %3)").arg(QLatin1String(function)).arg(board).arg(value), function.constData(),
            board, true);
  if (rc >= 0) return rc;
  const McmPropertyRange& range = McmRange(p);
  if (value < range.minimum || value > range.maximum) return kMcmOutOfRange;
  // The device comes first: if it refuses, the kept value still shows the last one accepted.
  const int applied = ApplyToDevice(board, p, value);
  if (applied != kMcmOk) return applied;
  values_[board].value[static_cast<int>(p)] = value;
  return kMcmOk;
}

// Shared body of the property getters. When enter refuses the call, the output is left untouched.
int Mcm4302Layer::get(const char* name, McmProperty p, int board, int* value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const QByteArray function = QByteArray("Get") + name;
  const int rc = enter(QStringLiteral("%1(%2)").arg(QLatin1String(function)).arg(board), function.constData(), board, true);
  if (rc >= 0) return rc;
  int read = 0;
  // A value read from the device replaces the kept one, so changes made outside this layer are
  // picked up. It is not checked against the range.
  if (ReadFromDevice(board, p, read)) values_[board].value[static_cast<int>(p)] = read;
  *value = values_[board][p];
  return kMcmOk;
}

// ----- Mcm4302Sim -----

Mcm4302Sim::Mcm4302Sim() = default;

void Mcm4302Sim::SetPresent(int board, bool present) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A board number out of range is ignored. Removing a board does not close it; it makes the next
  // Init fail.
  if (board >= 0 && board < kMcmMaxBoards) present_[board] = present;
}

void Mcm4302Sim::SetBusyTimeMs(int ms) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  busyMs_ = ms;
}

bool Mcm4302Sim::IsPresent(int board) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return BoardPresent(board);
}

// Takes no lock itself: the layer calls it with the lock held, and IsPresent takes the lock for
// outside callers.
bool Mcm4302Sim::BoardPresent(int board) const { return board >= 0 && board < kMcmMaxBoards && present_[board]; }

// Accepts every value, so in the simulation a setter fails on an injected code, a bad or closed
// board or the range check.
int Mcm4302Sim::ApplyToDevice(int, McmProperty, int) { return kMcmOk; }

// Reporting no reading makes the getters answer from the kept table.
bool Mcm4302Sim::ReadFromDevice(int, McmProperty, int&) { return false; }

int Mcm4302Sim::BusyTimeMs() const { return busyMs_; }

// ----- Mcm4302V4l2 -----

namespace {

// The V4L2 control of a property, and how the kit's value maps onto it.
struct V4l2Mapping {
  uint32_t cid = 0;  // 0: no control; the value is only kept
  // Both functions are null when cid is 0, so cid must be tested before either is called.
  int (*toDevice)(int) = nullptr;
  int (*fromDevice)(int) = nullptr;
};

int same(int v) { return v; }
// Any value but 0 switches to aperture priority, where the camera chooses the exposure time
// itself.
int exposureAutoToDevice(int v) { return v ? V4L2_EXPOSURE_APERTURE_PRIORITY : V4L2_EXPOSURE_MANUAL; }
// Every mode except manual reads as automatic, including modes that exposureAutoToDevice does not
// set.
int exposureAutoFromDevice(int v) { return v == V4L2_EXPOSURE_MANUAL ? 0 : 1; }
// Flicker mode 0 60 Hz, 1 50 Hz, 2 off.
int flickerToDevice(int v) {
  return v == 0 ? V4L2_CID_POWER_LINE_FREQUENCY_60HZ
                : v == 1 ? V4L2_CID_POWER_LINE_FREQUENCY_50HZ : V4L2_CID_POWER_LINE_FREQUENCY_DISABLED;
}
int flickerFromDevice(int v) {
  // Whatever is neither 60 nor 50 Hz reads as 2, so V4L2's own automatic setting also appears as
  // off.
  return v == V4L2_CID_POWER_LINE_FREQUENCY_60HZ ? 0 : v == V4L2_CID_POWER_LINE_FREQUENCY_50HZ ? 1 : 2;
}

// Properties that fall to the default, such as WhiteBalanceGreen and SpecialEffect, get cid 0 and
// live in the kept table alone.
V4l2Mapping mappingOf(McmProperty p) {
  switch (p) {
    case McmProperty::Brightness: return {V4L2_CID_BRIGHTNESS, same, same};
    case McmProperty::Saturation: return {V4L2_CID_SATURATION, same, same};
    case McmProperty::Sharpness: return {V4L2_CID_SHARPNESS, same, same};
    case McmProperty::Gamma: return {V4L2_CID_GAMMA, same, same};
    case McmProperty::Contrast: return {V4L2_CID_CONTRAST, same, same};
    case McmProperty::BackLight: return {V4L2_CID_BACKLIGHT_COMPENSATION, same, same};
    case McmProperty::Flip: return {V4L2_CID_VFLIP, same, same};
    case McmProperty::Mirror: return {V4L2_CID_HFLIP, same, same};
    case McmProperty::Privacy: return {V4L2_CID_PRIVACY, same, same};
    case McmProperty::WhiteBalanceAuto: return {V4L2_CID_AUTO_WHITE_BALANCE, same, same};
    case McmProperty::WhiteBalanceRed: return {V4L2_CID_RED_BALANCE, same, same};
    case McmProperty::WhiteBalanceBlue: return {V4L2_CID_BLUE_BALANCE, same, same};
    case McmProperty::AutoExposure: return {V4L2_CID_EXPOSURE_AUTO, exposureAutoToDevice, exposureAutoFromDevice};
    case McmProperty::ShutterSpeed: return {V4L2_CID_EXPOSURE_ABSOLUTE, same, same};
    case McmProperty::Gain: return {V4L2_CID_GAIN, same, same};
    case McmProperty::FlickerMode: return {V4L2_CID_POWER_LINE_FREQUENCY, flickerToDevice, flickerFromDevice};
    default: return {};
  }
}

const QString kBoardNameMark = QStringLiteral("MCM4302");

}  // namespace

Mcm4302V4l2::Mcm4302V4l2(V4l2Api& api) : api_(api) {}

// A board number is the position among the capture nodes whose card name contains the mark, in the
// order CaptureNodes lists them. If the first node is another camera and the next two match, board
// 1 is the third node. The search runs anew on each call, so numbers can shift when a camera is
// plugged in or removed.
QString Mcm4302V4l2::boardPath(int board) const {
  V4l2VideoInputs inputs(api_);
  int seen = 0;
  for (const V4l2Node& node : inputs.CaptureNodes()) {
    V4l2Capability cap;
    if (!api_.QueryCapability(node.path, cap) || !cap.card.contains(kBoardNameMark, Qt::CaseInsensitive)) continue;
    if (seen++ == board) return node.path;
  }
  return {};
}

bool Mcm4302V4l2::BoardPresent(int board) const {
  // The range test comes first, so a bad number does not start a search of the devices.
  return board >= 0 && board < kMcmMaxBoards && !boardPath(board).isEmpty();
}

int Mcm4302V4l2::ApplyToDevice(int board, McmProperty p, int value) {
  const V4l2Mapping m = mappingOf(p);
  if (m.cid == 0) return kMcmOk;
  const QString path = boardPath(board);
  V4l2ControlInfo info;
  // The query is used just to learn whether the camera has this control; the limits it reports are
  // not applied. A missing control counts as success, so the caller still keeps the value.
  if (path.isEmpty() || !api_.QueryControl(path, m.cid, info)) return kMcmOk;  // kept only
  return api_.SetControl(path, m.cid, m.toDevice(value)) ? kMcmOk : kMcmDeviceRefused;
}

bool Mcm4302V4l2::ReadFromDevice(int board, McmProperty p, int& value) {
  const V4l2Mapping m = mappingOf(p);
  if (m.cid == 0) return false;
  const QString path = boardPath(board);
  int raw = 0;
  // On failure value stays untouched and get falls back on the kept one.
  if (path.isEmpty() || !api_.GetControl(path, m.cid, raw)) return false;
  value = m.fromDevice(raw);
  return true;
}

}  // namespace mv
