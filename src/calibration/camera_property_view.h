#pragma once
// CKRCameraPropertySettingView: the camera adjustment. With the chessboard
// near the centre the start button runs the automatic adjustment worker,
// whose texts and button visibility reach the screen through the
// UiDispatcher; its end arrives as OnAutoCameraPropertyDone. A detail
// button opens the camera type's manual dialog; for a Basler camera the
// adjustment's target brightness is a number box (0 to 255).

#include "calibration/calib_view.h"
#include "calibration/camera_property_port.h"

#include "shell/ui/screen_ports.h"

#include <QPointer>
#include <QSpinBox>

#include <memory>

class CKRAutoCameraPropertyThread;
class CDlgGainSetupSub;
class KRChessColorFit;

// The target brightness box: whole numbers 0 to 255 typed or stepped;
// its text is read as typed.
class KRBrightnessBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;
  using QAbstractSpinBox::lineEdit;
};

class CKRCameraPropertySettingView : public CKRCalibView,
                                     public KRCameraPropertyResetFlag,
                                     public KRCameraPropertyScreen {
 public:
  static constexpr int IDC_BTN_DETAIL = 1147;
  static constexpr int IDC_STC_TARGET = 1148;
  static constexpr int IDC_EDT_TARGET = 1149;
  static constexpr int KR_BTN_DETAIL = 97;
  static constexpr int ID_CAMERA_PROPERTY = 32906;

  explicit CKRCameraPropertySettingView(CKRClientDoc* doc);
  ~CKRCameraPropertySettingView() override;

  bool OnCreate() override;
  void InitialUpdate() override;
  void LayoutControls(int cx, int cy) override;
  void DrawContents(QPainter& painter, const mv::Rect& rect) override;
  void OnSwitchView(bool activated) override;
  void StartThread(unsigned flags) override;
  void StopThread(unsigned flags, bool wait) override;
  void UpdateControlVisible(int flag) override;
  void UpdateMessage(QString text) override;
  void OnCommand(int id, int code) override;
  bool OnMenuCommand(int id) override;
  bool UpdateMenuCommand(int id, KRCommandUI& ui) override;
  bool OnWorkerMessage(int msg, int wParam) override;

  void OnBnClickBtnBack() override;
  void OnBnClickBtnShot() override { OnAutoCameraPropertySetting(); }
  void OnAutoCameraPropertySetting();
  void OnBnClickBtnDetailSetting();
  void OnCameraProperty();
  void OnAutoCameraPropertyDone(int success);
  // save: the box's text into the target (a number cut to 0..255, else
  // BASLER_TARGET_BRIGHTNESS); load: the target into the box.
  void DoDataExchange(bool save);

  void SetResetBeforeAdjust(int flag) override;
  void ClearOpenedFromMenu() override { SetResetBeforeAdjust(0); }

  // ----- For tests -----
  CKRAutoCameraPropertyThread& AdjustWorker() { return *m_thAuto; }
  KRBrightnessBox* TargetBox() const { return m_spnTarget; }
  CKRButton* DetailButton() const { return m_btnDetail; }
  int m_nTargetBrightness = 190;

 protected:
  std::vector<CKRCalcThread*> Workers() override;
  // The detail button and, for a Basler camera, the target brightness box.
  void CameraAnswered(bool there) override;

 private:
  bool IsBasler() const;

  QPointer<CKRButton> m_btnDetail;
  QPointer<CKRStatic> m_stcTarget;
  QPointer<KRBrightnessBox> m_spnTarget;
  // The colour fit the adjustment ends with, over the capture object it
  // adjusted; declared before the worker so that it outlives it.
  std::unique_ptr<KRChessColorFit> m_colorFit;
  std::unique_ptr<CKRAutoCameraPropertyThread> m_thAuto;
  std::unique_ptr<CDlgGainSetupSub> m_dlgGainSetup;
};
