#pragma once
// CKRBirdsViewParamSettingView: the angle correction. With the lens
// correction on, one shot of the chessboard lying on the counter gives the
// perspective that turns the board into an upright rectangle in the centre
// of every later frame; it is written to the calibration file and applied
// at once. The screen shows the corrected frame.

#include "calibration/calib_view.h"

class CKRBirdsViewParamSettingView : public CKRCalibView {
 public:
  explicit CKRBirdsViewParamSettingView(CKRClientDoc* doc);

  void OnBnClickBtnShot() override { OnBnClickBtnStart(); }
  void OnBnClickBtnStart();

 protected:
  void BeginCamera(CKRCapture& capture) override;
  bool RestoresCorrections() const override { return true; }
};
