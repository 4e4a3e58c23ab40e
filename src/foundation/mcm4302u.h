#pragma once
// The control library of the MCM4302 USB camera: the same functions and
// result codes as the maker's "MCM4302U" kit. Frames never come through it;
// it only reads and sets the sensor's properties of a board (0..3) that has
// been opened with M25U870_Init_ForDirectShow.
//
// Every function returns 0 on success, kMcmBadBoard for a board outside 0..3,
// kMcmNotOpened for a board that is not open, other nonzero values for the
// layer's own errors (M25U870_GetErrText gives their text). Output pointers
// must not be null.
//
// The process uses one layer at a time, reached through mcm4302u(): the
// capture object installs the real one (a simulated board or the V4L2 layer)
// when it starts, tests install a recording fake. Until one is installed,
// every board call answers kMcmNotOpened.

#include <QByteArray>

#include <array>

namespace mv {

inline constexpr int kMcmOk = 0;
inline constexpr int kMcmBadBoard = 4;
inline constexpr int kMcmNotOpened = 102;
// Number of boards the library can drive.
inline constexpr int kMcmMaxBoards = 4;
// Size of the buffer the library's error text is limited to (bytes,
// terminating zero included).
inline constexpr int kMcmErrTextSize = 256;

class Mcm4302U {
 public:
  virtual ~Mcm4302U() = default;

  // Boards: *count in is the number of boards to probe (0 or above 4 means 4),
  // out the number found; present[i] is 1 for a board found, else 0.
  virtual int M25U870_GetBoardNum(unsigned* count, std::array<int, kMcmMaxBoards>* present) = 0;
  virtual int M25U870_Init_ForDirectShow(int board) = 0;
  virtual int M25U870_Fini(int board) = 0;

  // Narrow (ANSI code page) text of a result code, at most
  // kMcmErrTextSize - 1 bytes. Not board-first.
  virtual int M25U870_GetErrText(int code, QByteArray* text) = 0;
  // Shows the text of a code to the user (modal).
  virtual int M25U870_ErrMsg(int code) = 0;

  virtual int M25U870_SetWhiteBalanceRGB(int board, int r, int g, int b) = 0;
  // group 0/1/2: the rows "X>800", "X=800", "X<800".
  virtual int M25U870_SetFrameRateCtrl(int board, int group, int choice) = 0;
  virtual int M25U870_DefaultGains(int board) = 0;
  // Returns when the camera is no longer busy or after timeoutMs.
  virtual int M25U870_CameraBusyWait(int board, int* state, int timeoutMs) = 0;

  // Setters (board, value).
  virtual int M25U870_SetBrightness(int board, int value) = 0;
  virtual int M25U870_SetSaturation(int board, int value) = 0;
  virtual int M25U870_SetSharpness(int board, int value) = 0;
  virtual int M25U870_SetGamma(int board, int value) = 0;
  virtual int M25U870_SetContrast(int board, int value) = 0;
  virtual int M25U870_SetBackLight(int board, int value) = 0;
  virtual int M25U870_SetFlip(int board, int value) = 0;
  virtual int M25U870_SetMirror(int board, int value) = 0;
  virtual int M25U870_SetPrivacy(int board, int value) = 0;
  // 0 normal, 1 mono, 2 sepia, 3 negative.
  virtual int M25U870_SetSpecialEffect(int board, int value) = 0;
  virtual int M25U870_SetWhiteBalanceAuto(int board, int value) = 0;
  virtual int M25U870_SetWhiteBalanceLock(int board, int value) = 0;
  // 0 user gains, 1-4 the presets 6500 K, 5500 K, 4500 K, 2800 K.
  virtual int M25U870_SetWhiteBalancePattern(int board, int value) = 0;
  virtual int M25U870_SetWhiteBalanceRed(int board, int value) = 0;
  virtual int M25U870_SetWhiteBalanceGreen(int board, int value) = 0;
  virtual int M25U870_SetWhiteBalanceBlue(int board, int value) = 0;
  virtual int M25U870_SetAutoExposure(int board, int value) = 0;
  virtual int M25U870_SetExposureLock(int board, int value) = 0;
  virtual int M25U870_SetFrameRateFix(int board, int value) = 0;
  virtual int M25U870_SetShutterSpeed(int board, int value) = 0;
  virtual int M25U870_SetGain(int board, int value) = 0;
  virtual int M25U870_SetFlickerAuto(int board, int value) = 0;
  // 0 60 Hz, 1 50 Hz, 2 off.
  virtual int M25U870_SetFlickerMode(int board, int value) = 0;
  virtual int M25U870_SetFlickerDat(int board, int value) = 0;

  // Getters (board, address of the value).
  virtual int M25U870_GetBrightness(int board, int* value) = 0;
  virtual int M25U870_GetSaturation(int board, int* value) = 0;
  virtual int M25U870_GetSharpness(int board, int* value) = 0;
  virtual int M25U870_GetGamma(int board, int* value) = 0;
  virtual int M25U870_GetContrast(int board, int* value) = 0;
  virtual int M25U870_GetWhiteBalanceAuto(int board, int* value) = 0;
  virtual int M25U870_GetWhiteBalanceLock(int board, int* value) = 0;
  virtual int M25U870_GetWhiteBalancePattern(int board, int* value) = 0;
  virtual int M25U870_GetWhiteBalanceRed(int board, int* value) = 0;
  virtual int M25U870_GetWhiteBalanceGreen(int board, int* value) = 0;
  virtual int M25U870_GetWhiteBalanceBlue(int board, int* value) = 0;
  virtual int M25U870_GetAutoExposure(int board, int* value) = 0;
  virtual int M25U870_GetExposureLock(int board, int* value) = 0;
  virtual int M25U870_GetFrameRateFix(int board, int* value) = 0;
  virtual int M25U870_GetShutterSpeed(int board, int* value) = 0;
  virtual int M25U870_GetGain(int board, int* value) = 0;
};

// The layer in use; the built-in "no board" layer unless one was installed.
Mcm4302U& mcm4302u();
// Installs a layer (nullptr restores the built-in one). The caller keeps
// ownership and must restore before the layer dies.
void setMcm4302u(Mcm4302U* layer);

}  // namespace mv
