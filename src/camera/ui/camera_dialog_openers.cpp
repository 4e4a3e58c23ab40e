/*
 * Wraps each camera dialog in the work around it: values go from the settings, the capture or the
 * camera into the dialog, the dialog runs, and accepted values are copied back and saved. The
 * modal openers return after their dialog has closed, while the panel openers leave a visible
 * panel in the caller's slot. The capture's parameter sets are touched under its m_csParam lock,
 * which is not held while a modal dialog is up.
 */
#include "camera/ui/camera_dialog_openers.h"

#include "camera/camera_texts.h"
#include "camera/capture.h"
#include "camera/ui/camera_ui_support.h"
#include "camera/ui/dlg_basler_camera_setup.h"
#include "camera/ui/dlg_camera_device_type.h"
#include "camera/ui/dlg_gain_setup.h"
#include "camera/ui/dlg_gain_setup_ex.h"
#include "camera/ui/dlg_gain_setup_sub.h"
#include "foundation/camera_node_map.h"
#include "foundation/cap_param_basler.h"
#include "foundation/cap_param_mcm4302.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "shell/shell_seams.h"

namespace kr_camui {

void RunBaslerCameraSetup(CKRSettings& settings, CKRCapture* capture) {
  {
    // The inner scope destroys the dialog before the parameters are restored, so nothing its
    // destructor does comes after the restored set.
    CDlgBaslerCameraSetup dlg;
    dlg.m_pSettings = &settings;
    dlg.SetCapture(capture);
    dlg.DoModal();
  }
  if (capture == nullptr) return;
  bool applied = false;
  {
    // Assignment and device write share one lock, so another thread that takes m_csParam cannot
    // find the restored set before the camera has been given it.
    std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
    CCapParamBasler* p = capture->BaslerParam();
    const auto nodes = capture->NodeMap();
    if (p != nullptr) {
      *p = settings.m_baslerParam;
      // A missing Basler set or node map leaves applied false and ends in the same log entry as a
      // failed SetProperties.
      applied = nodes && p->SetProperties(*nodes);
    }
  }
  if (!applied) {
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("kr_camui::RunBaslerCameraSetup"),
                         kr_camera_text::kPropertiesFailed);
  }
}

bool RunBrightnessTarget(CKRSettings& settings) {
  CDlgGainSetupEx dlg;
  dlg.m_nValue = settings.TARGET_CHESSBOARD_COLOR;
  if (dlg.DoModal() != IDOK) return false;
  settings.TARGET_CHESSBOARD_COLOR = dlg.m_nValue;
  // The result of the save does not change the return value: true means that OK was pressed, even
  // when the file could not be written.
  SaveImageOrSay(settings, QStringLiteral("kr_camui::RunBrightnessTarget"));
  return true;
}

CDlgGainSetup* OpenGainSetup(std::unique_ptr<CDlgGainSetup>& slot, QWidget* parent, CKRCapture* capture,
                             CKRSettings& settings) {
  // Destroys the old panel before the new one is built. With the assignment alone, make_unique
  // would construct the new panel while the old one still existed.
  slot.reset();
  slot = std::make_unique<CDlgGainSetup>(parent);
  if (capture != nullptr) {
    std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
    // Without a capture or an MCM4302 set, m_nBoardNo keeps the value the dialog was constructed
    // with.
    if (const CCapParamMCM4302* p = capture->Mcm4302Param()) slot->m_nBoardNo = p->m_nDeviceNo;
  }
  slot->m_nReferenceValue = settings.TARGET_CHESSBOARD_COLOR;
  slot->m_pSettings = &settings;
  slot->SetCapture(capture);
  slot->Create();
  return slot.get();
}

CDlgGainSetupSub* OpenGainSetupSub(std::unique_ptr<CDlgGainSetupSub>& slot, QWidget* parent, CKRCapture* capture,
                                   CKRSettings& settings) {
  slot.reset();
  slot = std::make_unique<CDlgGainSetupSub>(parent);
  slot->m_pSettings = &settings;
  slot->SetCapture(capture);
  slot->Create();
  return slot.get();
}

bool RunImagingDeviceDialog(CKRSettings& settings, CKRCapture* capture, int mainViewId) {
  const auto nodes = capture != nullptr ? capture->NodeMap() : nullptr;
  if (!nodes) return false;
  std::int64_t v[6] = {};
  const char* const names[6] = {"WidthMax", "HeightMax", "Width", "Height", "OffsetX", "OffsetY"};
  // All six values are read before the dialog exists, so one failed read returns with nothing
  // shown. v follows the order of names: v[2] is Width, v[4] is OffsetX.
  for (int i = 0; i < 6; ++i) {
    if (!nodes->getInt(QString::fromLatin1(names[i]), v[i])) {
      CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("kr_camui::RunImagingDeviceDialog"), nodes->lastError());
      return false;
    }
  }
  CDlgCameraDeviceType dlg;
  dlg.m_nWidthMax = static_cast<int>(v[0]);
  dlg.m_nHeightMax = static_cast<int>(v[1]);
  dlg.m_nWidth = static_cast<int>(v[2]);
  dlg.m_nHeight = static_cast<int>(v[3]);
  dlg.m_nOffsetX = static_cast<int>(v[4]);
  dlg.m_nOffsetY = static_cast<int>(v[5]);
  dlg.m_nDeviceType = settings.IMAGING_DEVICE_TYPE;
  dlg.m_dCenterFromCameraMm = settings.DEVICE_CENTER_FROM_CAMERA_MM;
  dlg.m_dCenterOffsetYMm = settings.DEVICE_CENTER_OFFSET_Y_MM;
  dlg.m_dDeviceWidthMm = settings.DEVICE_WIDTH_MM;
  dlg.m_dDeviceHeightMm = settings.DEVICE_HEIGHT_MM;
  dlg.m_pBaslerParam = &settings.m_baslerParam;
  dlg.m_pSettings = &settings;
  dlg.m_nMainViewId = mainViewId;
  dlg.SetCapture(capture);
  if (dlg.DoModal() != IDOK) return false;
  CCapParamBasler& b = settings.m_baslerParam;
  // Compares with the stored Basler set, not with what the camera reported: a stored width of 640
  // and an accepted 800 enter the branch, an equal geometry keeps rotation and corrections. The
  // test has to come before b is overwritten below.
  if (dlg.m_nWidth != b.m_nWidth || dlg.m_nHeight != b.m_nHeight || dlg.m_nOffsetX != b.m_nOffsetX ||
      dlg.m_nOffsetY != b.m_nOffsetY) {
    // A new picture geometry: the rotation and the corrections start afresh.
    settings.IMAGE_ROTATE_TYPE = 0;
    capture->SetRotateType(0);
    capture->ResetDistortion();
    capture->ResetBirdsView();
    SaveCalibrationOrSay(*capture, QStringLiteral("kr_camui::RunImagingDeviceDialog"));
    // The input area is relative to the picture, so the offsets stay out of it: 640 x 480 at
    // offset 2, 0 still gives QRect(0, 0, 640, 480).
    b.m_rcInputImage = QRect(0, 0, dlg.m_nWidth, dlg.m_nHeight);
    b.m_nMarginTop = b.m_nMarginBottom = b.m_nMarginLeft = b.m_nMarginRight = 20;
  }
  b.m_nWidth = dlg.m_nWidth;
  b.m_nHeight = dlg.m_nHeight;
  b.m_nOffsetX = dlg.m_nOffsetX;
  b.m_nOffsetY = dlg.m_nOffsetY;
  {
    std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
    // Copies the whole set, so the capture also takes over the other Basler values in the
    // settings, not just the ROI.
    if (CCapParamBasler* p = capture->BaslerParam()) *p = b;
  }
  settings.IMAGING_DEVICE_TYPE = dlg.m_nDeviceType;
  settings.DEVICE_CENTER_FROM_CAMERA_MM = dlg.m_dCenterFromCameraMm;
  settings.DEVICE_CENTER_OFFSET_Y_MM = dlg.m_dCenterOffsetYMm;
  settings.DEVICE_WIDTH_MM = dlg.m_dDeviceWidthMm;
  settings.DEVICE_HEIGHT_MM = dlg.m_dDeviceHeightMm;
  SaveImageOrSay(settings, QStringLiteral("kr_camui::RunImagingDeviceDialog"));
  return true;
}

}  // namespace kr_camui
