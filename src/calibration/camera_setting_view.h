#pragma once
// CKRCameraSettingView: the camera setting menu, from which the technician
// reaches the six setting screens in the order the set-up is meant to be
// done. No camera image and no worker.

#include "calibration/calib_view.h"

#include <array>

class CKRCameraSettingView : public CKRCalibView {
 public:
  explicit CKRCameraSettingView(CKRClientDoc* doc);

  bool OnCreate() override;
  void LayoutControls(int cx, int cy) override;
  void DrawContents(QPainter& painter, const mv::Rect& rect) override;
  void OnSwitchView(bool activated) override;
  void OnCommand(int id, int code) override;
  void InitialUpdate() override {}

  void OnBnClickBtnBack() override;
  void OnBnClickBtnRotationSetting();
  void OnBnClickBtnDistortionParamSetting();
  void OnBnClickBtnBirdsViewParamSetting();
  void OnBnClickBtnInputImageAreaSetting();
  void OnBnClickBtnCameraPropertySetting();
  void OnBnClickBtnBackgroundParamSetting();

  CKRButton* MenuButton(int index) const { return m_btnMenu[static_cast<size_t>(index)]; }

 private:
  std::array<QPointer<CKRButton>, 6> m_btnMenu;
};
