/*
 * Carries out the work shared by the sensor panels, between their controls, the capture's
 * parameter set and the camera. Create runs OnInitDialog, which sets the ranges and then refreshes
 * the controls from a locked copy of the set. Slider moves call the camera directly, while chains
 * and buttons run on m_runner with the panel disabled, and their completion step enables it again.
 * Each access to the set takes the capture's m_csParam.
 */
#include "camera/ui/mcm_panel.h"

#include "camera/capture.h"
#include "foundation/cap_param_mcm4302.h"
#include "foundation/log_manager.h"
#include "foundation/mcm4302u.h"
#include "foundation/settings.h"

#include "shell/shell_seams.h"

#include <QGridLayout>
#include <QSignalBlocker>
#include <QLineEdit>
#include <QSlider>

#include <memory>

using kr_camdlg::McmSlider;

CDlgMcmPanel::CDlgMcmPanel(QWidget* parent, const QString& caption) : QDialog(parent), m_strClass(caption) {
  setModal(false);
}

CDlgMcmPanel::~CDlgMcmPanel() = default;

QString CDlgMcmPanel::Ctx(const char* method) const { return m_strClass + QStringLiteral("::") + QLatin1String(method); }

void CDlgMcmPanel::SetCapture(CKRCapture* capture) {
  // A running sequence ends (its pauses cut short) before the owner replaces
  // or deletes the capture object.
  m_capture.Set(capture, [this](int boundMs) { return m_runner.Stop(boundMs); });
}

void CDlgMcmPanel::AddSliders(QGridLayout* grid, int row, const std::vector<McmSlider>& which) {
  for (McmSlider w : which) {
    const kr_camdlg::McmSliderSpec& spec = kr_camdlg::McmSliderOf(w);
    kr_camui::SliderRow r =
        kr_camui::AddSliderRow(grid, row++, QString::fromUtf8(spec.label), 0, spec.sliderId, 0, spec.editId);
    r.slider->setPageStep(1);
    // The slider's key is captured by value because the loop variable is gone when the signal
    // arrives.
    connect(r.slider, &QSlider::valueChanged, this, [this, w](int position) { OnSliderChanged(w, position); });
    m_rows[w] = r;
  }
}

const kr_camui::SliderRow* CDlgMcmPanel::Row(McmSlider which) const {
  auto it = m_rows.find(which);
  return it == m_rows.end() ? nullptr : &it->second;
}

void CDlgMcmPanel::OnInitDialog() {
  for (auto& [which, row] : m_rows) {
    const kr_camdlg::McmSliderSpec& spec = kr_camdlg::McmSliderOf(which);
    // A range that clamps the current position emits valueChanged, which would send an unwanted
    // value to the camera through OnSliderChanged.
    const QSignalBlocker block(row.slider);
    row.slider->setRange(spec.minimum, spec.maximum);
  }
  // Must follow the ranges, or the values shown would be clamped to the old ones.
  Refresh();
}

void CDlgMcmPanel::Create() {
  OnInitDialog();
  if (!isVisible()) show();
}

// Copies the set so that callers can update widgets without holding the lock. On false, out is
// left untouched.
bool CDlgMcmPanel::Snapshot(CCapParamMCM4302& out) const {
  CKRCapture* capture = m_capture.Get();
  if (capture == nullptr) return false;
  std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
  const CCapParamMCM4302* p = capture->Mcm4302Param();
  if (p == nullptr) return false;
  out = *p;
  return true;
}

void CDlgMcmPanel::ShowSlider(McmSlider which, int value) {
  const kr_camui::SliderRow* row = Row(which);
  if (row == nullptr) return;
  // The shutter slider ends at 1248; a larger value from the adjustment sits
  // at its end while the edit shows the true value.
  kr_camui::SetSliderQuietly(row->slider, which == McmSlider::Shutter ? kr_camdlg::ShutterSliderPosition(value) : value);
  row->edit->setText(kr_camdlg::McmSliderText(which, value));
}

void CDlgMcmPanel::Refresh() {
  CCapParamMCM4302 p;
  if (!Snapshot(p)) return;
  for (const auto& [which, row] : m_rows) ShowSlider(which, p.*kr_camdlg::McmSliderOf(which).field);
  ApplyEnabling(p);
}

void CDlgMcmPanel::OnSliderChanged(McmSlider which, int position) {
  CKRCapture* capture = m_capture.Get();
  if (capture == nullptr) return;
  int code = mv::kMcmOk;
  {
    std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
    CCapParamMCM4302* p = capture->Mcm4302Param();
    // A position equal to the set's value causes no camera call.
    if (p == nullptr || p->*kr_camdlg::McmSliderOf(which).field == position) return;
    code = kr_camdlg::ChainSlider(*p, mv::mcm4302u(), which, position);
  }
  if (const kr_camui::SliderRow* row = Row(which)) row->edit->setText(kr_camdlg::McmSliderText(which, position));
  // Outside the lock: the box is modal.
  if (code != mv::kMcmOk) mv::mcm4302u().M25U870_ErrMsg(code);
}

// Does nothing without a capture or while another sequence runs. If the set is missing on the
// worker, the chain is skipped and the code stays kMcmOk.
void CDlgMcmPanel::RunChain(std::function<int(CCapParamMCM4302&)> chain, bool refresh) {
  CKRCapture* capture = m_capture.Get();
  if (capture == nullptr || IsBusy()) return;
  setEnabled(false);
  // Shared by both steps below, as they outlive this call: the worker writes the code and the
  // completion reads it.
  auto code = std::make_shared<int>(mv::kMcmOk);
  m_runner.Start(
      [capture, chain = std::move(chain), code] {
        std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
        if (CCapParamMCM4302* p = capture->Mcm4302Param()) *code = chain(*p);
      },
      [this, code, refresh] {
        setEnabled(true);
        // Only positive codes open the box.
        if (*code > 0) mv::mcm4302u().M25U870_ErrMsg(*code);
        if (refresh) Refresh();
      });
}

void CDlgMcmPanel::OnBnClickedBtnDefault() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickedBtnDefault"));
  CKRCapture* capture = m_capture.Get();
  if (capture == nullptr || IsBusy()) return;
  setEnabled(false);
  auto code = std::make_shared<int>(mv::kMcmOk);
  m_runner.Start(
      [capture, code] {
        std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
        if (CCapParamMCM4302* p = capture->Mcm4302Param()) *code = kr_camdlg::ChainLoadDefaults(*p, mv::mcm4302u());
      },
      [this, code] {
        setEnabled(true);
        if (*code > 0) mv::mcm4302u().M25U870_ErrMsg(*code);
        // Only a complete load is shown; a failure inside the set's own
        // operations was logged there.
        if (*code == mv::kMcmOk) Refresh();
      });
}

void CDlgMcmPanel::OnBnClickedBtnInitSensor() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickedBtnInitSensor"));
  CKRCapture* capture = m_capture.Get();
  if (capture == nullptr || IsBusy()) return;
  setEnabled(false);
  m_runner.Start(
      [capture] {
        std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
        if (CCapParamMCM4302* p = capture->Mcm4302Param()) kr_camdlg::ChainInitSensor(*p);
      },
      [this] { setEnabled(true); });
}

// Reads the camera on the worker, then copies, saves and closes in the completion step. Without
// settings or a capture it closes at once and stores nothing, though still with IDOK; while a
// sequence runs, the request is dropped.
void CDlgMcmPanel::OnOK() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnOK"));
  CKRCapture* capture = m_capture.Get();
  if (m_pSettings == nullptr || capture == nullptr) {
    done(IDOK);
    return;
  }
  if (IsBusy()) return;
  setEnabled(false);
  m_runner.Start([capture] { capture->GetPropertiesFromCamera(); },
                 [this] {
                   setEnabled(true);
                   // Fetched again because the capture may have gone while the worker ran; the
                   // panel then closes without storing.
                   CKRCapture* c = m_capture.Get();
                   if (c != nullptr && m_pSettings != nullptr) {
                     {
                       // The lock covers only the copy, so it is not held while the settings are
                       // saved.
                       std::lock_guard<std::recursive_mutex> lock(c->m_csParam);
                       if (const CCapParamMCM4302* p = c->Mcm4302Param()) m_pSettings->m_mcm4302Param = *p;
                     }
                     StoreExtra();
                     kr_camui::SaveImageOrSay(*m_pSettings, Ctx("OnOK"));
                   }
                   done(IDOK);
                 });
}

void CDlgMcmPanel::OnCancel() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnCancel"));
  done(IDCANCEL);
}
