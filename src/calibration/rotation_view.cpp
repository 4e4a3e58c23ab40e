#include "calibration/rotation_view.h"

#include "camera/calib_common.h"
#include "camera/calib_rotation.h"
#include "camera/capture.h"

#include "shell/shell_seams.h"
#include "shell/string_table.h"

#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

QString Ctx(const char* name) { return QStringLiteral("CKRRotationSettingView::") + QString::fromLatin1(name); }

// The pause between two tries of a turn waiting for the capture lock (ms).
constexpr int kTurnRetryMs = 100;

constexpr const char* kRadioFailures[4] = {"do not create rotate 0 button.", "do not create rotate 90 button.",
                                           "do not create rotate 180 button.", "do not create rotate 270 button."};
constexpr const char* kLabelFailures[4] = {"do not create rotate 0 label.", "do not create rotate 90 label.",
                                           "do not create rotate 180 label.", "do not create rotate 270 label."};

}  // namespace

CKRRotationSettingView::CKRRotationSettingView(CKRClientDoc* doc)
    : CKRCalibView(doc, FrameSpec{KR_VIEW_ROTATION_SETTING, 40164, 0, 0, Slot::Raw, true}) {}

bool CKRRotationSettingView::OnCreate() {
  for (int t = 0; t < 4; ++t) {
    const QString text = LoadKRString(40165 + t);
    m_radio[static_cast<size_t>(t)] = MakeControl<CKRRadioButton>(IDC_RADIO_FIRST + t, text, kRadioFailures[t]);
    if (m_radio[static_cast<size_t>(t)] == nullptr) return false;
    m_label[static_cast<size_t>(t)] = MakeControl<CKRStatic>(IDC_LABEL_FIRST + t, text, kLabelFailures[t]);
    if (m_label[static_cast<size_t>(t)] == nullptr) return false;
  }
  // One group: checking one unchecks the other three.
  for (auto& radio : m_radio) {
    for (auto& other : m_radio) {
      if (other != radio) radio->m_group.push_back(other);
    }
  }
  if (!CKRCalibView::OnCreate()) return false;
  m_stcMessage->hide();
  for (CKRStatic* label : m_label) {
    label->m_crBack = m_crBackColor;
    label->m_bFrame = 0;
    label->m_bOutline = 0;
    label->m_nAlign = KR_ALIGN_VCENTER;
  }
  return true;
}

int CKRRotationSettingView::CheckedType() const {
  for (int t = 0; t < 4; ++t) {
    if (m_radio[static_cast<size_t>(t)]->GetCheck() != 0) return t;
  }
  return -1;
}

void CKRRotationSettingView::CheckRadio(int type) {
  for (int t = 0; t < 4; ++t) m_radio[static_cast<size_t>(t)]->SetCheck(t == type ? 1 : 0);
  for (CKRRadioButton* radio : m_radio) radio->Redraw();
}

void CKRRotationSettingView::LayoutControls(int cx, int cy) {
  if (!m_bCreated) return;
  CKRCalibView::LayoutControls(cx, cy);
  const int M = Length(KR_LEN_MARGIN);
  const int L = Length(KR_LEN_CONTROL_HEIGHT);
  const int T = Length(KR_LEN_TITLE_HEIGHT);
  const int K = Length(KR_LEN_WIDTH_160);
  const int H = PictureSize(mv::calib::KR_BTN_BACK).height() + 2 * M;
  const int firstTop = T + (cy - T - H) / 2 - (3 * M) / 2 - 2 * L;
  int radioX = M;
  int labelX = 2 * M + L;
  const QSize frame = IsCameraAvailable() ? ShownFrameSize() : QSize();
  if (!frame.isEmpty()) {
    // The image between the label column and the right edge; the columns
    // stay put when the frame turns between landscape and portrait.
    const QRect area(3 * M + L + K, T + M, cx - M - (3 * M + L + K), cy - M - H - (T + M));
    const QRect fit = CKRUtility::CalcFitRect(area, frame.width(), frame.height());
    const QRect turned = CKRUtility::CalcFitRect(area, frame.height(), frame.width());
    m_wndImage->MoveWindow(mv::Rect::FromQRect(fit));
    labelX = fit.united(turned).left() - M - K;
    radioX = labelX - M - L;
  }
  for (int t = 0; t < 4; ++t) {
    const int top = firstTop + t * (L + M);
    m_radio[static_cast<size_t>(t)]->MoveWindow(mv::Rect{radioX, top, radioX + L, top + L});
    m_label[static_cast<size_t>(t)]->MoveWindow(mv::Rect{labelX, top, labelX + K, top + L});
    m_label[static_cast<size_t>(t)]->m_font = ScaledFont(KR_FONT_LABEL_EDIT);
  }
}

void CKRRotationSettingView::DrawContents(QPainter& painter, const mv::Rect& rect) {
  CKRCalibView::DrawContents(painter, rect);
  for (CKRRadioButton* radio : m_radio) DrawControl(painter, radio);
  for (CKRStatic* label : m_label) DrawControl(painter, label);
}

void CKRRotationSettingView::OnSwitchView(bool activated) {
  // Until the camera is known to be there no turn shows, unless one chosen
  // on an earlier visit still waits for the camera (the camera start applies
  // it).
  if (activated) CheckRadio(m_nPendingType);
  CKRCalibView::OnSwitchView(activated);
  // A turn still waiting for the capture lock as the screen is left is
  // applied as soon as the lock comes free.
  if (!activated && m_nPendingType >= 0) ApplyPendingTurn(m_nActivation, m_nTurnBoundMs);
}

void CKRRotationSettingView::ApplyPendingTurn(int activation, int msLeft) {
  // Shown again meanwhile: the camera start applies it.
  if (m_nPendingType < 0 || activation != m_nActivation) return;
  CKRCapture* capture = Capture();
  if (capture == nullptr || !capture->IsCameraAvailable()) {
    // No camera: the next camera start takes the turn from the settings.
    ApplyRotation(nullptr, std::exchange(m_nPendingType, -1), true);
    return;
  }
  {
    CKRCapture::CaptureLock lock(capture->m_csCapture, std::try_to_lock);
    if (lock.owns_lock()) {
      ApplyRotation(capture, std::exchange(m_nPendingType, -1), true);
      return;
    }
  }
  if (msLeft <= 0) {
    // The camera kept its lock: the technician is told the turn was not made.
    const int type = std::exchange(m_nPendingType, -1);
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("ApplyPendingTurn"),
                         QStringLiteral("rotation %1 not applied: the camera stayed busy.").arg(type));
    KRMessageBox(kKRCalibTurnNotApplied, MB_ICONWARNING);
    return;
  }
  QPointer<CKRRotationSettingView> self(this);
  QTimer::singleShot(kTurnRetryMs, this, [self, activation, msLeft] {
    if (self != nullptr) self->ApplyPendingTurn(activation, msLeft - kTurnRetryMs);
  });
}

void CKRRotationSettingView::OnCommand(int id, int code) {
  if (id >= IDC_RADIO_FIRST && id < IDC_RADIO_FIRST + 4) OnBnClickBtnRotate(id - IDC_RADIO_FIRST);
  else if (id >= IDC_LABEL_FIRST && id < IDC_LABEL_FIRST + 4) OnStnClickRotate(id - IDC_LABEL_FIRST);
  else CKRCalibView::OnCommand(id, code);
}

void CKRRotationSettingView::OnStnClickRotate(int type) {
  KRLogScope scope(3, Ctx("OnStnClickRotate"));
  OnBnClickBtnRotate(type);
}

int CKRRotationSettingView::ChosenType() const { return m_nPendingType >= 0 ? m_nPendingType : S().IMAGE_ROTATE_TYPE; }

void CKRRotationSettingView::OnBnClickBtnRotate(int type) {
  KRLogScope scope(3, Ctx("OnBnClickBtnRotate"));
  CheckRadio(type);
  if (ChosenType() == type) return;
  if (IsOpeningCamera()) {
    // The camera may come back: the turn waits for the answer.
    m_nPendingType = type;
    return;
  }
  CKRCapture* capture = Capture();
  if (!m_bActiveCamera || capture == nullptr || !capture->IsCameraAvailable()) {
    ApplyRotation(nullptr, type);
    return;
  }
  // The worker is told to stop (not waited for: a grab of a camera that does
  // not answer ends aborted on its own); the camera start applies the turn
  // under the capture lock once the worker has ended, and the worker's
  // first grab shows the turned frame.
  m_nPendingType = type;
  StopThread(KR_THREAD_CAPTURE, false);
  StartCamera(mv::calib::kCalibLockBoundMs);
}

void CKRRotationSettingView::CameraAnswered(bool there) {
  if (there) {
    CKRCapture* capture = Capture();
    CheckRadio(m_nPendingType >= 0 ? m_nPendingType : capture != nullptr ? KRRotationTypeOfCapture(*capture) : -1);
    return;
  }
  // A turn chosen while the camera was being opened again goes to the
  // settings: the next camera start takes it from there.
  if (m_nPendingType >= 0) ApplyRotation(nullptr, std::exchange(m_nPendingType, -1));
}

void CKRRotationSettingView::BeginCamera(CKRCapture& capture) {
  if (m_nPendingType < 0) return;
  const int type = std::exchange(m_nPendingType, -1);
  ApplyRotation(&capture, type);
}

void CKRRotationSettingView::ApplyRotation(CKRCapture* capture, int type, bool left) {
  const KRRotationChange change = KRApplyRotation(capture, S(), type, CKRUtility::GetCalibrationFile(), false);
  if (!change.failedPath.isEmpty()) {
    const QString text = kKRCalibNotSaved.arg(change.failedPath);
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnBnClickBtnRotate"), text);
    // A turn applied after the screen was left is told in a box.
    if (left) KRMessageBox(text, MB_ICONWARNING);
    else SetMessage(text);
  }
}
