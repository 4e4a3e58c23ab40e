#pragma once
// CKRDistortionParamSettingView: the lens calibration. The technician lays
// the chessboard in N places (CHESSBOARD_IMAGE_COUNT) and presses the shot
// button each time; the N-th found board gives the lens model, written to
// the calibration file and applied at once. The screen shows the
// undistorted frame (the raw frame while the series collects).

#include "calibration/calib_view.h"

#include <memory>

class KRLensSeries;

class CKRDistortionParamSettingView : public CKRCalibView {
 public:
  explicit CKRDistortionParamSettingView(CKRClientDoc* doc);
  ~CKRDistortionParamSettingView() override;

  bool OnCreate() override;
  void OnSwitchView(bool activated) override;
  void OnBnClickBtnShot() override { OnBnClickBtnStart(); }
  void OnBnClickBtnStart();

 protected:
  void BeginCamera(CKRCapture& capture) override;
  bool RestoresCorrections() const override { return true; }

 private:
  // Shared with a shot still running on the shot worker.
  std::shared_ptr<KRLensSeries> m_series;
};
