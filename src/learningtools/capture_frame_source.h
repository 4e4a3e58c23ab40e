#pragma once
// The region worker's frames from the capture object: its input-area image
// and colour-normalised input-area image, copied under the capture lock.

#include "learningtools/extract_region_thread.h"

class CKRCapture;

class KRCaptureFrameSource : public KRFrameSource {
 public:
  explicit KRCaptureFrameSource(CKRCapture& capture) : m_capture(capture) {}
  bool IsCameraAvailable() override;
  // The copies take the images' sizes (an input area or rotation changed
  // since the last copy never writes past an image).
  bool CopyFrames(cv::Mat& input, cv::Mat& normalized) override;

 private:
  CKRCapture& m_capture;
};
