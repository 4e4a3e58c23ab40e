/*
 * Applies a new image rotation to the settings, the live capture and the calibration file
 * together. A small constant table ties each type to its angle, flip code and transpose switch; it
 * is read by type when turning and searched by switches when asking what a capture holds. The
 * change sets the type first, then resets calibration and input area, and writes the settings file
 * last, so that the file holds the new values.
 */
#include "camera/calib_rotation.h"

#include "camera/camera_calib.h"
#include "camera/capture.h"
#include "camera/capture_setup.h"
#include "foundation/cap_param.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"

namespace {

const QString kContext = QStringLiteral("KRApplyRotation");

// The index of a row must equal its type, because the lookup by type indexes this table directly.
constexpr KRRotationRow kRows[] = {{0, 0, -2, false}, {1, 90, 1, true}, {2, 180, -1, false}, {3, 270, 0, true}};

// The whole turned frame with margins of 20 on each side.
void resetInputArea(CCapParam& param, int type) {
  param.m_rcInputImage = KRWholeFrameRect(param, type);
  param.m_nMarginTop = param.m_nMarginBottom = param.m_nMarginLeft = param.m_nMarginRight = CCapParam::kDefaultMargin;
}

// The set the settings keep for the configured camera when no capture object
// tells which camera is there.
CCapParam* configuredSet(CKRSettings& settings) {
  // Any other camera type yields null, and the caller then leaves all input areas as they are.
  if (settings.CAMERA_TYPE == KR_CAMERA_TYPE_BASLER) return &settings.m_baslerParam;
  if (settings.CAMERA_TYPE == KR_CAMERA_TYPE_DIRECTSHOW) return &settings.m_mcm4302Param;
  return nullptr;
}

}  // namespace

KRRotationRow KRRotationOfTypeRow(int type) { return type >= 0 && type <= 3 ? kRows[type] : kRows[0]; }

int KRRotationTypeOfCapture(CKRCapture& capture) {
  const int flip = capture.m_nFlipMode;
  const bool transpose = capture.m_bTranspose;
  for (const KRRotationRow& row : kRows) {
    // Both values must match: flip 1 without transpose fits no row and gives -1.
    if (row.flipMode == flip && row.transpose == transpose) return row.type;
  }
  return -1;
}

QRect KRWholeFrameRect(const CCapParam& param, int type) {
  return KRRotationOfTypeRow(type).transpose ? QRect(0, 0, param.m_nHeight, param.m_nWidth)
                                             : QRect(0, 0, param.m_nWidth, param.m_nHeight);
}

KRRotationChange KRApplyRotation(CKRCapture* capture, CKRSettings& settings, int type, const QString& calibrationFile,
                                 bool grab) {
  KRRotationChange change;
  // All flags stay false here, so a false saved means a failed write only when changed is true.
  if (settings.IMAGE_ROTATE_TYPE == type) return change;
  change.changed = true;
  settings.IMAGE_ROTATE_TYPE = type;
  if (capture) {
    CKRCapture::CaptureLock lock = capture->LockCapture();
    capture->SetRotateType(type);
    // Both resets come before Save, which writes the record as it then stands.
    capture->ResetDistortion();
    capture->ResetBirdsView();
    change.calibrationSaved = capture->m_calib.Save(calibrationFile);
    {
      // Taken inside the capture lock and released before the grab below.
      std::lock_guard<std::recursive_mutex> paramLock(capture->m_csParam);
      CCapParam* set = capture->m_pCapParam ? KRSettingsCapParam(*capture, settings) : configuredSet(settings);
      if (set) {
        resetInputArea(*set, type);
        if (capture->m_pCapParam) capture->m_pCapParam->Copy(*set);
      }
    }
    if (grab && capture->IsCameraAvailable()) capture->CapCamera(KR_SHOT_NORMAL);
  } else {
    // The next camera start must not apply a calibration made for the old
    // orientation.
    change.calibrationSaved = CKRCameraCalib().Save(calibrationFile);
    if (CCapParam* set = configuredSet(settings)) resetInputArea(*set, type);
  }
  if (!change.calibrationSaved) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext,
                         QStringLiteral("the calibration file was not saved: %1").arg(calibrationFile));
    change.failedPath = calibrationFile;
  }
  change.saved = settings.SaveImage();
  if (!change.saved) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext,
                         QStringLiteral("the settings were not saved: %1").arg(settings.GetIniPath()));
    // Replaces a calibration path set above: when both writes fail, only the log names both files.
    change.failedPath = settings.GetIniPath();
  }
  return change;
}
