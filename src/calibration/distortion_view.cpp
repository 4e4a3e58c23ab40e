#include "calibration/distortion_view.h"

#include "camera/calib_lens.h"
#include "camera/capture.h"

#include "shell/string_table.h"

#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"

CKRDistortionParamSettingView::CKRDistortionParamSettingView(CKRClientDoc* doc)
    : CKRCalibView(doc, FrameSpec{KR_VIEW_DISTORTION_PARAM_SETTING, 40080, 0, 40066, Slot::Undistort, true}) {}

CKRDistortionParamSettingView::~CKRDistortionParamSettingView() = default;

bool CKRDistortionParamSettingView::OnCreate() {
  if (!CKRCalibView::OnCreate()) return false;
  m_stcMessage->SetWindowText(
      KRFormatCalibMessage({0, KR_MSG_LENS_FIRST, 1, KRChessboardImageCount(S()), {}}, [](int id) { return LoadKRString(id); }));
  return true;
}

void CKRDistortionParamSettingView::BeginCamera(CKRCapture& capture) {
  // A fresh series each time the screen is shown; the lens model in force
  // stays until a series is complete.
  m_series = std::make_shared<KRLensSeries>(capture, S(), CKRUtility::GetCalibrationFile());
  ShowCalibMessage(m_series->Begin(false));
}

void CKRDistortionParamSettingView::OnSwitchView(bool activated) {
  CKRCalibView::OnSwitchView(activated);
  // The series belongs to one visit (and to the capture object of it).
  if (!activated) m_series.reset();
}

void CKRDistortionParamSettingView::OnBnClickBtnStart() {
  KRLogScope scope(3, QStringLiteral("CKRDistortionParamSettingView::OnBnClickBtnStart"));
  if (!IsCameraAvailable() || m_series == nullptr) return;
  // The search (and the calibration of a complete series, with its grab)
  // runs on the shot worker.
  auto series = m_series;
  auto result = std::make_shared<KRLensSeries::ShotResult>();
  RunShot([series, result](KRShotGate& gate) { *result = series->Shot(&gate); },
          [this, result] {
            ShowCalibMessage(result->message);
            if (m_btnShot != nullptr) m_btnShot->setVisible(!result->complete);
          });
}
