#include "learningtools/capture_frame_source.h"

#include "camera/capture.h"

bool KRCaptureFrameSource::IsCameraAvailable() { return m_capture.IsCameraAvailable(); }

bool KRCaptureFrameSource::CopyFrames(cv::Mat& input, cv::Mat& normalized) {
  // Only the copies are made under the lock: the grab never waits for a
  // region pass.
  CKRCapture::CaptureLock lock = m_capture.LockCapture();
  if (m_capture.m_pImgInput.empty() || m_capture.m_pImgNormalize.empty()) return false;
  m_capture.m_pImgInput.copyTo(input);
  m_capture.m_pImgNormalize.copyTo(normalized);
  return true;
}
