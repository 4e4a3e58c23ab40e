#pragma once
// Close-up photos of single breads, like the photos a shop takes with a phone
// to register its breads (for tests and mvtool, not part of the product): the
// bread fills most of a small square frame, on a background that differs from
// photo to photo (cloths, boards, plates, tables in any colour), with uneven
// light and JPEG compression. The same code, seed and size give the same
// photo (with the same OpenCV build).

#include <QString>

#include <opencv2/core.hpp>

#include <cstdint>

namespace mv {

struct SynthPhotoOptions {
  int size = 150;         // width and height in pixels
  int jpegQuality = 85;   // 1..100; 0 leaves the photo uncompressed
  uint64_t seed = 1;
};

// A photo of one bread of the kind `code` (see SynthKinds); an unknown code
// gives a bread of the first kind. 8-bit BGR, options.size square.
cv::Mat RenderSynthPhoto(const QString& code, const SynthPhotoOptions& options);

}  // namespace mv
