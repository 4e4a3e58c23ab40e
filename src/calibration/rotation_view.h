#pragma once
// CKRRotationSettingView: how every camera frame is turned (0, 90, 180 or
// 270 degrees) before anything else is done with it. Four radio buttons
// (their labels act as them) apply a new rotation at once: the input area
// becomes the whole turned frame, the lens and bird's-eye calibrations made
// for the old orientation are dropped, and the settings are saved. With a
// camera the turn is applied under the capture lock as the camera starts
// again: while another screen's grab still ends it waits for the lock (the
// radio shows the choice meanwhile). A turn still waiting as the screen is
// left is applied once the lock comes free; when the lock stays taken for
// m_nTurnBoundMs the technician is told that the turn was not made. The
// screen shows the live raw frame and has no action button.

#include "calibration/calib_view.h"

#include <array>

class CKRRadioButton;

class CKRRotationSettingView : public CKRCalibView {
 public:
  static constexpr int IDC_RADIO_FIRST = 1136;  // 0, 90, 180, 270 degrees: 1136..1139
  static constexpr int IDC_LABEL_FIRST = 1140;  // their labels: 1140..1143

  explicit CKRRotationSettingView(CKRClientDoc* doc);

  bool OnCreate() override;
  void LayoutControls(int cx, int cy) override;
  void DrawContents(QPainter& painter, const mv::Rect& rect) override;
  void OnSwitchView(bool activated) override;
  void OnCommand(int id, int code) override;

  // The radio button of a rotation type (0-3) was pressed.
  void OnBnClickBtnRotate(int type);
  // Its label was tapped: the same.
  void OnStnClickRotate(int type);

  CKRRadioButton* Radio(int type) const { return m_radio[static_cast<size_t>(type)]; }
  CKRStatic* Label(int type) const { return m_label[static_cast<size_t>(type)]; }
  // The radio that is checked, -1 for none.
  int CheckedType() const;

  // How long a turn waits for the capture lock after the screen was left (ms).
  int m_nTurnBoundMs = 20000;

 protected:
  bool RestoresCorrections() const override { return true; }
  // The radio of the camera's turn once the camera is there; a turn chosen
  // while it was being opened again is applied to the settings when not.
  void CameraAnswered(bool there) override;
  // Applies a turn chosen while the camera was stopped.
  void BeginCamera(CKRCapture& capture) override;

 private:
  void CheckRadio(int type);
  // The turn applied to the settings and, when given, to the capture
  // (whose lock the caller holds); a file not written is shown (in a box
  // when the screen was left).
  void ApplyRotation(CKRCapture* capture, int type, bool left = false);
  // The turn chosen last: the one waiting for the camera start, else the
  // one in force.
  int ChosenType() const;
  // Applies the waiting turn once the capture lock is free, tried again
  // every so often for msLeft, while the screen stays left.
  void ApplyPendingTurn(int activation, int msLeft);

  int m_nPendingType = -1;  // a turn waiting for the camera start

  std::array<QPointer<CKRRadioButton>, 4> m_radio;
  std::array<QPointer<CKRStatic>, 4> m_label;
};
