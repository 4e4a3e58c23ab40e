#pragma once
// CCapParamMCM4302: the parameter set of the MCM4302 USB camera (section
// "CAMERA_MCM4302"): the sensor properties, the board number, two start-up
// switches and the pauses the control library needs between calls. The
// device operations drive the camera's board through the control library in
// use (mv::mcm4302u()); each pauses WAIT_TIME ms after every call (through
// mv::sleeper()) and stops at the first failing call, logging the library's
// text of the failure.
//
// Member names follow the ini keys: m_n + the key in camel case
// (WHITEBALANCE_R: m_nWhiteBalanceR, EXPOSURE_FPS_FIX: m_nExposureFpsFix).

#include "foundation/cap_param.h"

#include <QByteArray>

class CCapParamMCM4302 : public CCapParam {
 public:
  // Capacity of the error text (bytes, terminating zero included).
  static constexpr int kErrTextSize = 512;
  // Time-out handed to the library's busy wait, milliseconds.
  static constexpr int kBusyWaitTimeoutMs = 10000;

  CCapParamMCM4302();
  CCapParamMCM4302(const CCapParamMCM4302&) = default;

  CCapParamMCM4302& operator=(const CCapParamMCM4302& src);
  bool operator==(const CCapParamMCM4302& other) const;
  bool operator!=(const CCapParamMCM4302& other) const;
  using CCapParam::operator==;
  using CCapParam::operator!=;

  void Copy(const CCapParam& src) override;
  void Copy(const CCapParamMCM4302& src);
  bool IsEqual(const CCapParam& other) const override;
  bool IsEqual(const CCapParamMCM4302& other) const;
  void Init() override;
  void ReadIni(const mv::IniFile& ini, const QString& section) override;
  void WriteIni(mv::IniFile& ini, const QString& section) const override;

  // The sensor properties (BRIGHTNESS to FPS_C) at their initial values;
  // the board number, the switches and the pauses stay.
  void SetKitDefaults();

  // Device operations on board DEVICE_NO; true when every call returned 0.
  // Reads the sensor properties from the camera.
  bool GetProperties();
  // Applies the sensor properties: brightness (first with manual exposure,
  // last otherwise), saturation, sharpness, contrast, gamma, then
  // SetPropertiesWB and SetPropertiesGain.
  bool SetProperties();
  // White-balance lock, automatic, pattern; the red, green and blue gains
  // only when the white balance is not automatic.
  bool SetPropertiesWB();
  // Exposure lock, automatic exposure, frame-rate fix; shutter speed and
  // gain only when the exposure is not automatic.
  bool SetPropertiesGain();
  // Automatic exposure on, then off: the sensor settles its exposure once and
  // keeps it.
  bool SetPropertiesGainInit();
  // Waits until the camera is no longer busy (at most kBusyWaitTimeoutMs).
  bool CameraBusyWait();

  // ---- fields, in file order ----
  int m_nInitGain;            // INIT_GAIN (switch): SetPropertiesGainInit at camera start
  int m_nInitBusyWait;        // INIT_BUSY_WAIT (switch): then CameraBusyWait
  int m_nDeviceNo;            // DEVICE_NO: board number (0..3)
  // The library's text of the last failed call (ANSI code page, at most
  // kErrTextSize - 1 bytes); not stored, copied or compared.
  QByteArray m_szErrText;
  int m_nBrightness;          // BRIGHTNESS
  int m_nSaturation;          // SATURATION
  int m_nSharpness;           // SHARPNESS
  int m_nGamma;               // GAMMA
  int m_nContrast;            // CONTRAST
  int m_nBacklight;           // BACKLIGHT (switch)
  int m_nFlip;                // FLIP (switch)
  int m_nMirror;              // MIRROR (switch)
  int m_nPrivacy;             // PRIVACY (switch)
  int m_nSpecialEffect;       // SPECIAL_EFFECT
  int m_nWhiteBalanceAuto;    // WHITEBALANCE_AUTO (switch)
  int m_nWhiteBalanceLock;    // WHITEBALANCE_LOCK (switch)
  int m_nWhiteBalancePattern; // WHITEBALANCE_PATTERN
  int m_nWhiteBalanceR;       // WHITEBALANCE_R
  int m_nWhiteBalanceG;       // WHITEBALANCE_G
  int m_nWhiteBalanceB;       // WHITEBALANCE_B
  int m_nExposureAuto;        // EXPOSURE_AUTO (switch)
  int m_nExposureFpsFix;      // EXPOSURE_FPS_FIX (switch)
  int m_nExposureLock;        // EXPOSURE_LOCK (switch)
  int m_nShutterSpeed;        // SHUTTER_SPEED
  int m_nGain;                // GAIN
  int m_nFlickerAuto;         // FLICKER_AUTO (switch)
  int m_nFlickerMode;         // FLICKER_MODE
  int m_nFlickerLess;         // FLICKER_LESS
  int m_nFpsA;                // FPS_A
  int m_nFpsB;                // FPS_B
  int m_nFpsC;                // FPS_C
  int m_nWaitTime;            // WAIT_TIME: pause after every library call, ms
  int m_nWaitTimeOnError;     // WAIT_TIME_ON_ERROR: extra pause after a failed call, ms
};
