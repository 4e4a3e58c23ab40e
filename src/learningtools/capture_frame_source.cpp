#include "learningtools/capture_frame_source.h"

#include "camera/capture.h"

bool KRCaptureFrameSource::IsCameraAvailable() { return m_capture.IsCameraAvailable(); }

bool KRCaptureFrameSource::CopyFrames(cv::Mat& input, cv::Mat& normalized) {
  // The worker runs at the lowest priority: it takes the pair each grab
  // publishes and holds the capture lock only for the first pass after a
  // pause, before grabs publish again.
  if (m_capture.TakeRegionFrames(input, normalized, m_nSeen)) return true;
  CKRCapture::CaptureLock lock = m_capture.LockCapture();
  if (m_capture.m_pImgInput.empty() || m_capture.m_pImgNormalize.empty()) return false;
  m_capture.m_pImgInput.copyTo(input);
  m_capture.m_pImgNormalize.copyTo(normalized);
  return true;
}
