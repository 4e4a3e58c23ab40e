#pragma once
// CCapParamBasler: the parameter set of a Basler USB camera (section
// "BASLER"): exposure, gain and white balance of the camera, the limits and
// gains of the automatic adjustment, the chessboard reference medians, the
// colour normalisation of every frame, the USB throughput limit and the serial
// number of the camera to open. GetProperties and SetProperties exchange the
// automatic modes, gain, exposure time and white-balance ratios with the
// camera's node map.
//
// Member names follow the ini keys: m_ + type (n int, d real, str text) +
// the key in camel case (BALANCE_RATIO_R: m_dBalanceRatioR).

#include "foundation/cap_param.h"

namespace mv {
class CameraNodeMap;
}

class CCapParamBasler : public CCapParam {
 public:
  CCapParamBasler();
  CCapParamBasler(const CCapParamBasler&) = default;
  ~CCapParamBasler() override;

  CCapParamBasler& operator=(const CCapParamBasler& src);
  bool operator==(const CCapParamBasler& other) const;
  bool operator!=(const CCapParamBasler& other) const;
  using CCapParam::operator==;
  using CCapParam::operator!=;

  void Copy(const CCapParam& src) override;
  void Copy(const CCapParamBasler& src);
  bool IsEqual(const CCapParam& other) const override;
  bool IsEqual(const CCapParamBasler& other) const;
  void Init() override;
  void ReadIni(const mv::IniFile& ini, const QString& section) override;
  void WriteIni(mv::IniFile& ini, const QString& section) const override;
  virtual bool IsValid() const;

  // The own fields (not the common ones) at their initial values.
  void SetBaslerDefaults();

  // Reads the automatic modes, gain, exposure time and (when the camera has
  // a writable BalanceRatioSelector) the white-balance ratios from the open
  // camera. False at the first failure; what was read before it stays.
  bool GetProperties(mv::CameraNodeMap& nodeMap);
  // Applies them to the camera in the same order. A value whose automatic
  // mode is switched on here (gain, exposure time, balance ratios) is left to
  // the camera and logged. False at the first failure (a missing feature, a
  // refused value); what was written before it stays on the camera.
  bool SetProperties(mv::CameraNodeMap& nodeMap);

  // ---- fields, in file order ----
  int m_nGainAuto;                         // GAIN_AUTO (switch)
  double m_dGain;                          // GAIN
  int m_nExposureAuto;                     // EXPOSURE_AUTO (switch)
  double m_dExposureTime;                  // EXPOSURE_TIME, microseconds
  double m_dDualShotExposureTime;          // DUAL_SHOT_EXPOSURE_TIME
  double m_dDefDualShotExposureTime;       // DEF_DUAL_SHOT_EXPOSURE_TIME
  double m_dDualShotMaxExposureRate;       // DUAL_SHOT_MAX_EXPOSURE_RATE
  int m_nBalanceWhiteAuto;                 // BALANCE_WHITE_AUTO (switch)
  double m_dBalanceRatioR;                 // BALANCE_RATIO_R
  double m_dBalanceRatioG;                 // BALANCE_RATIO_G
  double m_dBalanceRatioB;                 // BALANCE_RATIO_B
  int m_nMaxLargeLoopCount;                // MAX_LARGE_LOOP_COUNT
  int m_nMaxSmallLoopCount;                // MAX_SMALL_LOOP_COUNT
  int m_nLargeLoopSleepTime;               // LARGE_LOOP_SLEEP_TIME, ms
  int m_nSmallLoopSleepTime;               // SMALL_LOOP_SLEEP_TIME, ms
  int m_nMaxExposureTime;                  // MAX_EXPOSURE_TIME
  int m_nBaslerTargetBrightness;           // BASLER_TARGET_BRIGHTNESS
  double m_dBaslerDisMaxBrightness;        // BASLER_DIS_MAX_BRIGHTNESS
  double m_dBaslerDisMaxWhiteBalance;      // BASLER_DIS_MAX_WHITEBALANCE
  double m_dBaslerAutoBrightnessParamKp;   // BASLER_AUTO_BRIGHTNESS_PARAM_KP
  double m_dBaslerAutoBrightnessParamKi;   // BASLER_AUTO_BRIGHTNESS_PARAM_KI
  double m_dBaslerAutoWhiteBalanceParamKp; // BASLER_AUTO_WHITEBALANCE_PARAM_KP
  double m_dBaslerAutoWhiteBalanceParamKi; // BASLER_AUTO_WHITEBALANCE_PARAM_KI
  int m_nDeviceLinkThroughputLimitMode;    // DEVICE_LINK_THROUGHPUT_LIMIT_MODE (1: on)
  int m_nDeviceLinkThroughputLimit;        // DEVICE_LINK_THROUGHPUT_LIMIT, bytes/s
  int m_nChessWhiteMedianR;                // CHESS_WHITE_MEDIAN_R
  int m_nChessWhiteMedianG;                // CHESS_WHITE_MEDIAN_G
  int m_nChessWhiteMedianB;                // CHESS_WHITE_MEDIAN_B
  int m_nChessBlackMedianR;                // CHESS_BLACK_MEDIAN_R
  int m_nChessBlackMedianG;                // CHESS_BLACK_MEDIAN_G
  int m_nChessBlackMedianB;                // CHESS_BLACK_MEDIAN_B
  double m_dNormalizeImageColorParamAR;    // NORMALIZE_IMAGE_COLOR_PARAM_A_R (factor)
  double m_dNormalizeImageColorParamAG;    // NORMALIZE_IMAGE_COLOR_PARAM_A_G
  double m_dNormalizeImageColorParamAB;    // NORMALIZE_IMAGE_COLOR_PARAM_A_B
  double m_dNormalizeImageColorParamBR;    // NORMALIZE_IMAGE_COLOR_PARAM_B_R (offset)
  double m_dNormalizeImageColorParamBG;    // NORMALIZE_IMAGE_COLOR_PARAM_B_G
  double m_dNormalizeImageColorParamBB;    // NORMALIZE_IMAGE_COLOR_PARAM_B_B
  QString m_strSerialNumber;               // SERIAL_NUMBER
};
