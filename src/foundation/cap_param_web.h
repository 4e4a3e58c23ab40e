#pragma once
// CCapParamWeb: the parameter set of a plain V4L2 camera (sections
// "CAMERA_1", "CAMERA_2", ...; the set of the connected camera is found by its
// NAME): frame rate, brightness, white balance, exposure and focus with their
// automatic switches.
//
// Member names follow the ini keys: m_n + the key in camel case.

#include "foundation/cap_param.h"

class CCapParamWeb : public CCapParam {
 public:
  CCapParamWeb();
  CCapParamWeb(const CCapParamWeb&) = default;

  CCapParamWeb& operator=(const CCapParamWeb& src);
  bool operator==(const CCapParamWeb& other) const;
  bool operator!=(const CCapParamWeb& other) const;
  using CCapParam::operator==;
  using CCapParam::operator!=;

  void Copy(const CCapParam& src) override;
  void Copy(const CCapParamWeb& src);
  bool IsEqual(const CCapParam& other) const override;
  bool IsEqual(const CCapParamWeb& other) const;
  void Init() override;
  void ReadIni(const mv::IniFile& ini, const QString& section) override;
  void WriteIni(mv::IniFile& ini, const QString& section) const override;

  // ---- fields, in file order ----
  int m_nFps;               // FPS: frames per second requested
  int m_nBrightness;        // BRIGHTNESS
  int m_nWhiteBalance;      // WHITEBALANCE: colour temperature value
  int m_nAutoWhiteBalance;  // AUTO_WHITEBALANCE (switch)
  int m_nExposure;          // EXPOSURE: the camera's exposure step
  int m_nAutoExposure;      // AUTO_EXPOSURE (switch)
  int m_nFocus;             // FOCUS
  int m_nAutoFocus;         // AUTO_FOCUS (switch)
};
