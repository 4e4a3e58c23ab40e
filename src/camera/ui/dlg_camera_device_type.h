#pragma once
// CDlgCameraDeviceType: the geometry of the imaging device (the housing in
// which the Basler camera looks down on the tray): its type, the centre's
// distance from the camera and offset, its inner width and height in
// millimetres, and the camera's region of interest in sensor pixels.
// Choosing a type fills in its preset; the millimetres become pixels through
// the settings' chessboard calibration and the ROI follows them. "適用"
// stores everything at once and makes the main view restart its camera; OK
// hands the values back to the opener, which stores them. Modal.

#include "camera/ui/camera_ui_support.h"

#include <QDialog>

class CCapParamBasler;
class CKRCapture;
class CKRSettings;
class QComboBox;
class QLineEdit;
class QPushButton;

inline constexpr int IDC_COMBO_IMAGING_DEVICE_TYPE = 1349;
inline constexpr int IDC_EDIT_DEVICE_WIDTH_PX = 1343;
inline constexpr int IDC_EDIT_DEVICE_HEIGHT_PX = 1344;

class CDlgCameraDeviceType : public QDialog {
 public:
  // The slider rows.
  enum Row { kCentre, kCentreOffsetY, kDeviceWidth, kDeviceHeight, kRoiWidth, kRoiHeight, kOffsetX, kOffsetY, kRowCount };

  CDlgCameraDeviceType();
  ~CDlgCameraDeviceType() override;

  void OnInitDialog();
  int DoModal();

  // A slider's new position (and the end of a drag).
  void OnHScroll(Row row, int position);
  // "－" (sign -1) or "＋" (sign +1) of a row.
  void OnStep(Row row, int sign);
  void OnBnClickedButtonCenter();
  void OnBnClickedButtonApply();
  void OnCbnSelchangeComboImagingDeviceType();
  void OnOK();
  void OnCancel();

  QComboBox* Combo() const { return m_pCombo; }
  const kr_camui::SliderRow& RowControls(Row row) const { return m_rows[row]; }

  // ---- Members the opener sets ----
  int m_nDeviceType = 0;
  double m_dCenterFromCameraMm = 0;
  double m_dCenterOffsetYMm = 0;
  double m_dDeviceWidthMm = 0;
  double m_dDeviceHeightMm = 0;
  int m_nWidthMax = 0;
  int m_nHeightMax = 0;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nOffsetX = 0;
  int m_nOffsetY = 0;
  CCapParamBasler* m_pBaslerParam = nullptr;  // the settings' BASLER set
  CKRSettings* m_pSettings = nullptr;
  int m_nMainViewId = 0;  // the main view's UiDispatcher id
  void SetCapture(CKRCapture* capture) { m_capture.Set(capture); }

 protected:
  void reject() override { OnCancel(); }

 private:
  void Refresh();
  void ShowRow(Row row);
  void ShowPx(int widthPx, int heightPx);
  void ApplyEnabling();
  // The stored value in slider units.
  int StoredPosition(Row row) const;
  int Maximum(Row row) const;
  void SetRoiSizeFromPx(Row sizeRow, int px);
  int WidthPx() const;
  int HeightPx() const;

  kr_camui::CaptureRef m_capture;
  kr_camui::SliderRow m_rows[kRowCount];
  QLineEdit* m_pWidthPx;
  QLineEdit* m_pHeightPx;
  QComboBox* m_pCombo;
  QPushButton* m_pCenter;
};
