#pragma once
// The region worker's frames from the capture object: its input-area image
// and colour-normalised input-area image, as the grabs publish them (copied
// under the capture lock only when none is published).

#include "learningtools/extract_region_thread.h"

#include <cstdint>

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
  std::uint64_t m_nSeen = 0;  // the number of the pair last taken
};
