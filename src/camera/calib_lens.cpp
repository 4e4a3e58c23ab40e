#include "camera/calib_lens.h"

#include "camera/capture.h"
#include "foundation/log_manager.h"

#include <utility>

namespace {

const QString kContext = QStringLiteral("KRLensSeries");

KRLensSeries::ShotResult NotTaken() {
  KRLensSeries::ShotResult result;
  result.message = {0, KR_MSG_SHOT_NOT_TAKEN, -1, -1, {}};
  return result;
}

}  // namespace

KRLensSeries::KRLensSeries(CKRCapture& capture, const CKRSettings& settings, QString calibrationFile)
    : m_capture(capture), m_nCount(KRChessboardImageCount(settings)), m_strFile(std::move(calibrationFile)) {}

KRCalibMessage KRLensSeries::Begin(bool grab) {
  CKRCapture::CaptureLock lock = m_capture.LockCapture();
  m_capture.m_calib.m_nImageCount = m_nCount;
  m_capture.m_calib.AllocMatrices();
  // One grab with the new switches, so that the frames on show match them.
  KRSetCorrectionSwitches(m_capture, false, false, grab && m_capture.IsCameraAvailable());
  return {0, KR_MSG_LENS_FIRST, 1, m_nCount, {}};
}

int KRLensSeries::ShotCount() {
  CKRCapture::CaptureLock lock = m_capture.LockCapture();
  return m_capture.m_calib.m_nShotCount;
}

KRCalibMessage KRLensSeries::guidance(int nextShot) const { return {0, KR_MSG_LENS_NEXT, nextShot, m_nCount, {}}; }

KRLensSeries::ShotResult KRLensSeries::Shot(KRShotGate* gate) {
  ShotResult result;
  if (!m_capture.IsCameraAvailable() || KRShotGate::IsClosed(gate)) return result;
  cv::Mat& lightness = m_lightness;
  {
    CKRCapture::CaptureLock lock = m_capture.LockCapture();
    if (m_capture.m_bDistortion || m_capture.m_bBirdsEye) {
      {
        const KRShotGate::Change change = KRShotGate::Begin(gate);
        if (!change) return result;
        KRSetCorrectionSwitches(m_capture, false, false, false);
      }
      // One grab with them: the raw frame searched below. A camera that
      // does not answer it has no frame to search: the shot is not counted.
      if (!m_capture.CapCamera(KR_SHOT_NORMAL)) return NotTaken();
    }
    CKRCameraCalib& calib = m_capture.m_calib;
    if (calib.m_nImageCount != m_nCount || calib.m_nShotCount >= m_nCount) {
      // A completed (or foreign) series: a new one starts; this frame is not used.
      calib.m_nImageCount = m_nCount;
      calib.AllocMatrices();
      result.message = guidance(1);
      return result;
    }
    // Read in place: the lightness is an image of its own, so no copy of
    // the frame is needed.
    KRSharpenedLightness(m_capture.m_pImgRaw, lightness);
  }
  if (lightness.empty()) return NotTaken();

  CKRCapture::CaptureLock lock = m_capture.LockCapture();
  CKRCameraCalib& calib = m_capture.m_calib;
  const int found = calib.FindChessboardForDistortion(lightness);
  const int n = calib.m_nShotCount;
  if (found != KR_CHESS_FOUND) {
    result.message = guidance(n + 1);
    if (found == KR_CHESS_NOT_FOUND) result.message.leadId = KR_MSG_CHESS_NOT_FOUND;
    return result;
  }
  result.counted = true;
  if (n < m_nCount) {
    result.message = guidance(n + 1);
    return result;
  }
  return complete(gate);
}

// Under the capture lock (the caller holds it).
KRLensSeries::ShotResult KRLensSeries::complete(KRShotGate* gate) {
  ShotResult result;
  result.counted = true;
  CKRCameraCalib& calib = m_capture.m_calib;
  const cv::Size frame = KRCaptureFrameSize(m_capture);
  // The model and its maps are made in a record of their own (its matrices
  // new), so that the one in force stays whole until the gate grants the
  // change.
  CKRCameraCalib made = calib;
  made.ReleaseDistortion();
  if (!made.CalibrateDistortion(frame.width, frame.height)) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("the lens calibration failed: a new series starts."));
    calib.AllocMatrices();
    result.message = {KR_MSG_CHESS_NOT_FOUND, KR_MSG_LENS_FIRST, 1, m_nCount, {}};
    return result;
  }
  made.BuildUndistortMaps(frame.width, frame.height);
  {
    const KRShotGate::Change change = KRShotGate::Begin(gate);
    if (!change) return {};
    calib = made;
    m_capture.m_bDistortion = true;
    m_capture.m_bBirdsEye = false;
    result.complete = true;
    result.saved = calib.Save(m_strFile);
  }
  result.message = {0, KR_MSG_LENS_DONE, -1, -1, {}};
  if (!result.saved) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("the calibration file was not saved: %1").arg(m_strFile));
    result.message.failedPath = m_strFile;
  }
  // The frame with the new model, for the live image. The series stays
  // complete and saved when the camera does not answer; the message says
  // that its outcome is not on show.
  if (!m_capture.CapCamera(KR_SHOT_NORMAL)) {
    result.message.leadId = KR_MSG_LENS_DONE;
    result.message.id = KR_MSG_OUTCOME_NOT_SHOWN;
  }
  return result;
}
