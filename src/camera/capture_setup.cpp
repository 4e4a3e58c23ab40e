/*
 * Carries the settings into a capture object around the opening of its camera: switches, rotation
 * and parameter set first, then the input rectangle cut to the frame, then the calibration
 * geometry and the colour table. The steps meet in the capture's own parameter set, which they
 * change or read in place under m_csParam. The calibration step also holds the capture lock, taken
 * before the parameter lock.
 */
#include "camera/capture_setup.h"

#include "camera/capture.h"
#include "foundation/cap_param_basler.h"
#include "foundation/cap_param_mcm4302.h"
#include "foundation/kr_utility.h"
#include "foundation/settings.h"

#include <algorithm>

// The Basler and MCM4302 results are addresses of members of settings, so they live no longer than
// it does.
CCapParam* KRSettingsCapParam(CKRCapture& capture, CKRSettings& settings) {
  if (capture.m_nCameraType == KR_CAMERA_TYPE_BASLER) return &settings.m_baslerParam;
  if (capture.IsMCM4302()) return &settings.m_mcm4302Param;
  if (!capture.m_pCapParam) return nullptr;
  return settings.FindWebCameraParam(capture.m_pCapParam->m_strCameraName);
}

void KRConfigureCapture(CKRCapture& capture, CKRSettings& settings) {
  // The board number goes back before the Copy below reads the same set. If board 2 was asked for
  // and board 1 found, the set says 1 by the time it is copied.
  if (capture.m_nCameraType == KR_CAMERA_TYPE_DIRECTSHOW && capture.m_nBoardNo != settings.m_mcm4302Param.m_nDeviceNo &&
      capture.IsMCM4302()) {
    settings.m_mcm4302Param.m_nDeviceNo = capture.m_nBoardNo;
  }
  capture.m_bDistortion = settings.APPLY_DISTORTION_CORRECTION != 0;
  capture.m_bBirdsEye = settings.APPLY_BIRDS_EYES_VIEW != 0;
  capture.SetRotateType(settings.IMAGE_ROTATE_TYPE);

  // One hold of the lock covers the null test, the choice of the set and the copy.
  std::lock_guard<std::recursive_mutex> lock(capture.m_csParam);
  if (!capture.m_pCapParam) return;
  if (CCapParam* set = KRSettingsCapParam(capture, settings)) capture.m_pCapParam->Copy(*set);
}

void KRClampInputImageRect(CKRCapture& capture) {
  std::lock_guard<std::recursive_mutex> lock(capture.m_csParam);
  CCapParam* p = capture.m_pCapParam.get();
  if (!p) return;
  const bool turned = capture.m_bTranspose;
  const int frameWidth = turned ? p->m_nHeight : p->m_nWidth;
  const int frameHeight = turned ? p->m_nWidth : p->m_nHeight;
  // Kept as left, top, right, bottom, right and bottom exclusive.
  const int left = std::max(0, p->m_rcInputImage.x());
  const int top = std::max(0, p->m_rcInputImage.y());
  // x() + width() is the exclusive edge, while QRect::right() would be one less. (30, 20, 30, 30)
  // in a 40 x 30 frame becomes (30, 20, 10, 10). A rectangle wholly outside gets a negative width
  // or height, which QRect counts as empty.
  const int right = std::min(frameWidth, p->m_rcInputImage.x() + p->m_rcInputImage.width());
  const int bottom = std::min(frameHeight, p->m_rcInputImage.y() + p->m_rcInputImage.height());
  p->m_rcInputImage = QRect(left, top, right - left, bottom - top);
}

void KRLoadCaptureCalibration(CKRCapture& capture, const CKRSettings& settings, const QString& calibrationFile) {
  CKRCapture::CaptureLock lock = capture.LockCapture();
  CKRCameraCalib& c = capture.m_calib;
  c.m_nImageCount = settings.CHESSBOARD_IMAGE_COUNT;
  c.m_nRowCount = settings.CHESSBOARD_ROW_COUNT;
  c.m_nColumnCount = settings.CHESSBOARD_COLUMN_COUNT;
  c.m_nImgHeight = settings.CHESSBOARD_IMG_HEIGHT;
  c.m_nImgWidth = settings.CHESSBOARD_IMG_WIDTH;
  c.m_nImgOffsetY = settings.CHESSBOARD_IMG_OFFSET_Y;
  c.m_nImgOffsetX = settings.CHESSBOARD_IMG_OFFSET_X;
  c.m_nDeviceType = settings.IMAGING_DEVICE_TYPE;
  c.m_dDeviceCenterFromCamera = settings.DEVICE_CENTER_FROM_CAMERA_MM;
  c.m_dDeviceCenterOffsetY = settings.DEVICE_CENTER_OFFSET_Y_MM;
  c.m_dChessWidth = settings.CHESS_WIDTH_MM;
  c.m_dChessHeight = settings.CHESS_HEIGHT_MM;
  c.m_dChessMarginTop = settings.CHESS_MARGIN_TOP_MM;
  c.m_dChessMarginLeft = settings.CHESS_MARGIN_LEFT_MM;

  std::lock_guard<std::recursive_mutex> paramLock(capture.m_csParam);
  CCapParam* p = capture.m_pCapParam.get();
  if (!p) return;
  if (!calibrationFile.isEmpty() && CKRUtility::IsFileExist(calibrationFile)) {
    // Types 1 and 3 swap the sides, so a 640 x 480 set loads the calibration for a 480 x 640
    // frame.
    const bool turned = settings.IMAGE_ROTATE_TYPE == 1 || settings.IMAGE_ROTATE_TYPE == 3;
    c.Load(calibrationFile, turned ? p->m_nHeight : p->m_nWidth, turned ? p->m_nWidth : p->m_nHeight);
  }
  if (capture.m_nCameraType == KR_CAMERA_TYPE_BASLER && settings.IS_NORMALIZE_IMAGE_COLOR != 0) {
    if (const CCapParamBasler* b = capture.BaslerParam()) {
      capture.SetNormalizeColorParam(b->m_dNormalizeImageColorParamAR, b->m_dNormalizeImageColorParamAG,
                                     b->m_dNormalizeImageColorParamAB, b->m_dNormalizeImageColorParamBR,
                                     b->m_dNormalizeImageColorParamBG, b->m_dNormalizeImageColorParamBB);
    }
  }
}
