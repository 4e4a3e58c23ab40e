#pragma once
// CDlgMcmPanel: what the two MCM4302 sensor panels (CDlgGainSetupSub and
// CDlgGainSetup) share. Every control acts at once on the camera through the
// control library in use (mv::mcm4302u()) and on the capture object's
// current parameter set, under the capture's parameter lock. A slider makes
// one call and its 50 ms pause on the user-interface thread; a switch, an
// option or a button runs its chain of paused calls on a worker, the panel
// disabled meanwhile, and refreshes when it is done. A failing call is shown
// with the library's error box (M25U870_ErrMsg) and ends its chain; the set
// keeps the values tried.
//
// The panels are modeless. Their opener deletes them before it re-creates or
// deletes the capture object (the destructor waits for a running chain); a
// panel whose capture object is gone anyway makes no call at all.

#include "camera/camera_dialog_logic.h"
#include "camera/ui/camera_ui_support.h"

#include <QDialog>

#include <functional>
#include <map>

class CCapParamMCM4302;
class CKRCapture;
class CKRSettings;

class CDlgMcmPanel : public QDialog {
 public:
  ~CDlgMcmPanel() override;

  // The capture object whose current set (an MCM4302 set) the panel edits.
  void SetCapture(CKRCapture* capture);
  CKRCapture* Capture() const { return m_capture.Get(); }
  // Slider ranges and pages, then the refresh. Nothing is read from the
  // camera: the panel shows the set as the capture holds it.
  virtual void OnInitDialog();
  // Initialises and shows the window when hidden.
  void Create();
  // Every control from the capture's set, then the enabling rules.
  virtual void Refresh();

  // "初期値読み込み" / "読み込み" and "センサー初期化" (on a worker).
  void OnBnClickedBtnDefault();
  void OnBnClickedBtnInitSensor();
  // "閉じる": the camera's values read into the capture's set and stored in
  // the settings (on a worker, then saved here); the panel hides.
  void OnOK();
  // Esc and the close box: hides, stores nothing.
  void OnCancel();

  // A slider's change (the slider's handler).
  void OnSliderChanged(kr_camdlg::McmSlider which, int position);

  // A sequence is running on the worker.
  bool IsBusy() const { return m_runner.Busy(); }
  // Waits for the running sequence (tests).
  bool WaitIdle(int timeoutMs = 10000) { return m_runner.WaitIdle(timeoutMs); }

  CKRSettings* m_pSettings = nullptr;

 protected:
  CDlgMcmPanel(QWidget* parent, const QString& caption);
  // Adds the rows of the sliders to the grid from row on.
  void AddSliders(class QGridLayout* grid, int row, const std::vector<kr_camdlg::McmSlider>& which);
  // Runs a chain on the worker; refresh: also after a failure.
  void RunChain(std::function<int(CCapParamMCM4302&)> chain, bool refresh);
  // A copy of the capture's set taken under its lock; false when there is
  // no usable capture or set.
  bool Snapshot(CCapParamMCM4302& out) const;
  // What OnOK stores besides the set (under the settings, UI thread).
  virtual void StoreExtra() {}
  // The enabling rules of the panel.
  virtual void ApplyEnabling(const CCapParamMCM4302& p) = 0;
  const kr_camui::SliderRow* Row(kr_camdlg::McmSlider which) const;
  void reject() override { OnCancel(); }
  // A trace line pair for a handler.
  QString Ctx(const char* method) const;

 private:
  void ShowSlider(kr_camdlg::McmSlider which, int value);

  std::map<kr_camdlg::McmSlider, kr_camui::SliderRow> m_rows;
  kr_camui::CaptureRef m_capture;
  kr_camui::DeviceJobRunner m_runner;
  QString m_strClass;
};
