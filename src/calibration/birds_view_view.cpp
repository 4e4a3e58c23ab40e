/*
 * Shows the message KRBirdsEyeBegin returns when the camera begins, and on a press has RunShot run
 * KRBirdsEyeShot, whose result the second lambda turns into a message and the shot button's
 * visibility.
 */
#include "calibration/birds_view_view.h"

#include "camera/calib_birds_eye.h"
#include "camera/capture.h"

#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"

#include <memory>

CKRBirdsViewParamSettingView::CKRBirdsViewParamSettingView(CKRClientDoc* doc)
    : CKRCalibView(doc, FrameSpec{KR_VIEW_BIRDS_VIEW_PARAM_SETTING, 40065, KR_MSG_BIRDS_GUIDE_PILLAR, 40066, Slot::BirdsEye, true}) {}

void CKRBirdsViewParamSettingView::BeginCamera(CKRCapture& capture) {
  ShowCalibMessage(KRBirdsEyeBegin(capture, false));
}

void CKRBirdsViewParamSettingView::OnBnClickBtnStart() {
  KRLogScope scope(3, QStringLiteral("CKRBirdsViewParamSettingView::OnBnClickBtnStart"));
  CKRCapture* capture = Capture();
  if (capture == nullptr || !capture->IsCameraAvailable()) return;
  // The search and the perspective run on the shot worker.
  const int rotateType = S().IMAGE_ROTATE_TYPE;
  // Read before RunShot, like the rotation type, and captured by value, so the work lambda needs
  // no access to the view.
  const QString file = CKRUtility::GetCalibrationFile();
  // Shared by both lambdas: the first fills it, the second reads it after this method has
  // returned.
  auto result = std::make_shared<KRBirdsEyeResult>();
  RunShot([capture, rotateType, file, result](KRShotGate& gate) {
            *result = KRBirdsEyeShot(*capture, rotateType, file, &gate);
          },
          [this, result] {
            ShowCalibMessage(result->message);
            // A failed search leaves the button up for another try; a success hides it.
            if (m_btnShot != nullptr) m_btnShot->setVisible(!result->success);
          });
}
