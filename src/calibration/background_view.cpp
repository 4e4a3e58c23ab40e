#include "calibration/background_view.h"

#include "camera/calib_background.h"
#include "camera/calib_common.h"
#include "camera/capture.h"

#include "shell/client_app_data.h"
#include "shell/string_table.h"

#include "foundation/kr_messages.h"
#include "foundation/log_manager.h"

#include <memory>

namespace {

QString Ctx(const char* name) { return QStringLiteral("CKRBackgroundParamSettingView::") + QString::fromLatin1(name); }

}  // namespace

CKRBackgroundParamSettingView::CKRBackgroundParamSettingView(CKRClientDoc* doc)
    : CKRCalibView(doc, FrameSpec{KR_VIEW_BACKGROUND_PARAM_SETTING, 40055, 40058, 40056, Slot::Normalize, false}) {}

void CKRBackgroundParamSettingView::OnBnClickBtnStart() {
  KRLogScope scope(3, Ctx("OnBnClickBtnStart"));
  OnAutoBackgroundParamSetting();
}

void CKRBackgroundParamSettingView::OnAutoBackgroundParamSetting() {
  CKRCapture* capture = Capture();
  if (capture == nullptr || !capture->IsCameraAvailable()) return;
  // The grabs and the measurement run on the shot worker with copies of
  // what they read; the values are stored and saved here, where the
  // settings live.
  const CKRSettings& s = S();
  const CExtractRegionParam param = s.m_extractRegionParam;
  const int cameraType = s.CAMERA_TYPE, dualShot = s.IS_DUAL_SHOT;
  auto measured = std::make_shared<KRBackgroundMeasurement>();
  RunShot(
      [capture, param, cameraType, dualShot, measured](KRShotGate&) {
        KRCaptureBackgroundCamera camera(*capture);
        *measured = KRMeasureBackgroundOnCamera(camera, param, cameraType, dualShot);
      },
      [this, measured] {
        // One registration per activation: the shot button stays hidden after it.
        if (m_btnShot != nullptr) m_btnShot->hide();
        const KRBackgroundOutcome outcome = KRStoreBackgroundMeasurement(*measured, S());
        if (outcome.messageId == KR_MSG_BACKGROUND_DONE) {
          // The technician sees what was set, and a switch of the extraction type.
          SetMessage(KRBackgroundDoneText(outcome.values, [](int id) { return LoadKRString(id); }));
        } else {
          KRCalibMessage message;
          message.id = outcome.messageId;
          message.failedPath = outcome.failedPath;
          ShowCalibMessage(message);
        }
      });
}

void CKRBackgroundParamSettingView::OnBnClickBtnBack() {
  KRLogScope scope(3, Ctx("OnBnClickBtnBack"));
  if (S().IsLinkMode()) {
    if (CKRClientAppData* app = App()) app->StartLinkPos(true, true, KR_LINK_FILE_CAMERA);
    mv::nav().Switch(KR_VIEW_LINK_WAIT);
  } else {
    mv::nav().Switch(KR_VIEW_CAMERA_SETTING);
  }
}
