#pragma once
// CKRBackgroundParamSettingView: registers the empty tray as the region
// extraction's background reference. The screen shows the colour-normalised
// input area as the recognition will see it; the shot button measures the
// tray once (on the shot worker, the live worker stopped meanwhile) and
// saves the result. It leaves the capture's correction switches as they are.

#include "calibration/calib_view.h"

class CKRBackgroundParamSettingView : public CKRCalibView {
 public:
  explicit CKRBackgroundParamSettingView(CKRClientDoc* doc);

  void OnBnClickBtnShot() override { OnBnClickBtnStart(); }
  void OnBnClickBtnStart();
  void OnBnClickBtnBack() override;
  // The automatic background setting.
  void OnAutoBackgroundParamSetting();
};
