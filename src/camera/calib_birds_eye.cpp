/*
 * Takes a shot in two stages, each under its own hold of the capture lock. The first makes sure a
 * lens-corrected frame exists and reduces it to a lightness image; the second searches that image,
 * computes the perspective in a copy of the calibration record and puts the copy in force. The
 * gate is asked again before each change, so a screen left midway stops the shot at the next one.
 */
#include "camera/calib_birds_eye.h"

#include "camera/capture.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "model/point_arr.h"

#include <algorithm>

namespace {

const QString kContext = QStringLiteral("KRBirdsEyeShot");

KRBirdsEyeResult NotTaken() {
  KRBirdsEyeResult result;
  result.message = {0, KR_MSG_SHOT_NOT_TAKEN, -1, -1, {}};
  return result;
}

}  // namespace

bool KRBoardReachesPillarSide(const std::vector<cv::Point>& outerCorners, cv::Size image, int rotateType) {
  if (outerCorners.size() < 4) return false;
  // Minimum and maximum over the points make the result independent of the order in which the
  // finder lists the corners.
  int left = outerCorners[0].x, right = left, top = outerCorners[0].y, bottom = top;
  for (const cv::Point& p : outerCorners) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  const int w = image.width, h = image.height;
  // The comparisons are strict: in a 640 x 480 image type 1 needs a bottom above 360, so 360
  // itself fails, and type 3 a top below 120.
  switch (rotateType) {
    case 0: return right > 3 * w / 4;
    case 1: return bottom > 3 * h / 4;
    case 2: return left < w / 4;
    case 3: return top < h / 4;
    default: return false;
  }
}

KRCalibMessage KRBirdsEyeGuidance(int deviceType) {
  return {0, deviceType == 4 ? KR_MSG_BIRDS_GUIDE_CENTRE : KR_MSG_BIRDS_GUIDE_PILLAR, -1, -1, {}};
}

KRCalibMessage KRBirdsEyeBegin(CKRCapture& capture, bool grab) {
  CKRCapture::CaptureLock lock = capture.LockCapture();
  // Without a camera the switches are still set and only the grab is skipped; a failed grab does
  // not alter the guidance returned.
  KRSetCorrectionSwitches(capture, true, false, grab && capture.IsCameraAvailable());
  return KRBirdsEyeGuidance(capture.m_calib.m_nDeviceType);
}

KRBirdsEyeResult KRBirdsEyeShot(CKRCapture& capture, const CKRSettings& settings, const QString& calibrationFile) {
  return KRBirdsEyeShot(capture, settings.IMAGE_ROTATE_TYPE, calibrationFile);
}

KRBirdsEyeResult KRBirdsEyeShot(CKRCapture& capture, int rotateType, const QString& calibrationFile, KRShotGate* gate) {
  KRBirdsEyeResult result;
  if (!capture.IsCameraAvailable() || KRShotGate::IsClosed(gate)) return result;
  cv::Mat lightness;
  {
    CKRCapture::CaptureLock lock = capture.LockCapture();
    if (!capture.m_bDistortion || capture.m_bBirdsEye) {
      {
        // The change ends with this block, before the grab, so closing the gate need not wait for
        // the camera.
        const KRShotGate::Change change = KRShotGate::Begin(gate);
        if (!change) return result;
        KRSetCorrectionSwitches(capture, true, false, false);
      }
      // One grab with them: the lens-corrected frame searched below. When
      // the camera does not answer it there is no such frame to search: the
      // board was not looked for.
      if (!capture.CapCamera(KR_SHOT_NORMAL)) return NotTaken();
    }
    lightness = KRSharpenedLightness(capture.m_pImgUndistort);
  }
  if (lightness.empty()) return NotTaken();

  CKRCapture::CaptureLock lock = capture.LockCapture();
  CKRCameraCalib& calib = capture.m_calib;
  const KRCalibMessage guidance = KRBirdsEyeGuidance(calib.m_nDeviceType);
  // The perspective and its maps are made in a record of their own (its
  // perspective new), so that the one in force stays whole until the gate
  // grants the change.
  CKRCameraCalib made = calib;
  made.m_pPerspective.release();
  bool placed = true;
  if (made.m_nDeviceType != 4) {
    CPointArr corners;
    // The position is judged only once the board is found; device type 4 skips both tests here.
    placed = made.FindChessboard(lightness, corners, false) == KR_CHESS_FOUND &&
             KRBoardReachesPillarSide(corners.m_points, lightness.size(), rotateType);
  }
  if (!placed || !made.CalcBirdsView(lightness, rotateType)) {
    result.message = guidance;
    result.message.leadId = KR_MSG_CHESS_NOT_FOUND;
    return result;
  }
  const cv::Size size = KRCaptureFrameSize(capture);
  made.BuildUndistortMaps(size.width, size.height);
  {
    const KRShotGate::Change change = KRShotGate::Begin(gate);
    if (!change) return {};
    // The record is replaced before saving because Save writes from it. A failed write undoes
    // nothing: success stays true and the new perspective remains in use.
    calib = made;
    result.success = true;
    result.saved = calib.Save(calibrationFile);
    capture.m_bBirdsEye = true;
  }
  result.message = {0, KR_MSG_BIRDS_DONE, -1, -1, {}};
  if (!result.saved) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext,
                         QStringLiteral("the calibration file was not saved: %1").arg(calibrationFile));
    result.message.failedPath = calibrationFile;
  }
  return result;
}
