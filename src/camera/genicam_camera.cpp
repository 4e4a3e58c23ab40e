/*
 * Builds a CameraError's message from the shared camera text template.
 */
#include "camera/genicam_camera.h"

#include "camera/camera_texts.h"

namespace mv {

QString CameraError::Format() const {
  return kr_camera_text::kErrorDetails.arg(description, source, file).arg(line);
}

}  // namespace mv
