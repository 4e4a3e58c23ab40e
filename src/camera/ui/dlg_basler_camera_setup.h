#pragma once
// CDlgBaslerCameraSetup: gain, white-balance ratios and exposure time of the
// Basler camera, set live while the technician watches the image, the
// camera's one-shot white balance, the second shot's exposure, the reset of
// the colour normalisation, and storing the result in the settings' BASLER
// set. Modal. The dialog keeps a working copy of the capture's set and
// writes the settings only through "保存", Yes when closing, or
// "画像補正初期化"; the opener re-applies the settings' set afterwards, so
// that an unsaved camera change is undone.

#include "camera/ui/camera_ui_support.h"

#include "foundation/cap_param_basler.h"

#include <QDialog>

#include <atomic>
#include <memory>

class CKRCapture;
class CKRSettings;

namespace mv {
class CameraNodeMap;
}

class CDlgBaslerCameraSetup : public QDialog {
 public:
  // The rows: gain, the three ratios, the exposure, the second shot's
  // exposure.
  enum Row { kGain, kRed, kGreen, kBlue, kExposure, kDualExposure, kRowCount };

  CDlgBaslerCameraSetup();
  ~CDlgBaslerCameraSetup() override;

  // The opener's members.
  void SetCapture(CKRCapture* capture) { m_capture.Set(capture); }
  CKRSettings* m_pSettings = nullptr;

  // The working copy from the capture's current set, slider ranges, refresh.
  void OnInitDialog();
  int DoModal();

  // A slider's new position.
  void OnHScroll(Row row, int position);
  // "－" (sign -1) or "＋" (sign +1).
  void OnStep(Row row, int sign);
  // On a worker; the dialog is disabled until it is done.
  void OnAutoWhiteBalance();
  void OnBnClickedButtonInitNormalize();
  void OnSave();
  // "閉じる" and the close box: asks to save when the settings' set differs
  // from the working copy.
  void OnOK();
  void OnClose();

  const CCapParamBasler& WorkingCopy() const { return m_param; }
  const kr_camui::SliderRow& RowControls(Row row) const { return m_rows[row]; }
  bool IsBusy() const { return m_runner.Busy(); }
  bool WaitIdle(int timeoutMs = 10000) { return m_runner.WaitIdle(timeoutMs); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  double& Field(Row row);
  int Scale(Row row) const;
  void Refresh();
  void ShowRow(Row row);
  // The selector can take a channel (write-only or read-write).
  bool SelectorWritable();
  // Writes the row's feature; camera errors end silently.
  void WriteNode(Row row, double value);
  std::shared_ptr<mv::CameraNodeMap> Nodes() const;
  // Asks to save when the settings' set differs from the working copy and
  // saves on Yes; false (the dialog stays open) on Cancel.
  bool SaveOnClose();
  int ExposureMax() const;

  CCapParamBasler m_param;
  kr_camui::CaptureRef m_capture;
  kr_camui::SliderRow m_rows[kRowCount];
  std::atomic<bool> m_bCancelWhiteBalance{false};
  kr_camui::DeviceJobRunner m_runner;
};
