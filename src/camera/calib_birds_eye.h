#pragma once
// The bird's-eye step of the angle-correction screen: one shot of the
// chessboard lying on the counter gives the perspective that turns the board
// into an upright CHESSBOARD_IMG_WIDTH x CHESSBOARD_IMG_HEIGHT rectangle in the
// centre of every later corrected frame. The perspective is written to the
// calibration file ("perspective") and applied to the live camera at once.
//
// With a device type other than 4 the board must first reach the outer
// quarter of the image on the side of the device's pillar, which the
// rotation type names.

#include "camera/calib_common.h"

#include <QString>

#include <opencv2/core.hpp>

#include <vector>

class CKRCapture;
class CKRSettings;

// The position test: the bounding box of the board's four outer corners in
// an image of width W and height H (divisions cut toward zero) must reach:
// type 0 right > 3W/4, 1 bottom > 3H/4, 2 left < W/4, 3 top < H/4. Any other
// type fails, as do fewer than four corners.
bool KRBoardReachesPillarSide(const std::vector<cv::Point>& outerCorners, cv::Size image, int rotateType);

// The guidance text: 40417 for device type 4, else 40067.
KRCalibMessage KRBirdsEyeGuidance(int deviceType);

// Activation of the screen: distortion-correction switch on, bird's-eye
// switch off (with grab, one grab with them), and the guidance for the
// record's device type.
KRCalibMessage KRBirdsEyeBegin(CKRCapture& capture, bool grab = true);

struct KRBirdsEyeResult {
  // 40068 (with the not-saved line on a failed write), 40069 over the
  // guidance, or 41301 when the camera gave no frame to search
  KRCalibMessage message;
  bool success = false;    // perspective computed: hide the shot button
  bool saved = false;      // and written to the file
};

// One press of the shot button: the switches (1, 0) first (one grab) when
// they differ; the undistorted frame copied, sharpened, its lightness
// searched; the position test for device types other than 4
// (IMAGE_ROTATE_TYPE of settings); the perspective; on success the maps
// rebuilt for the delivered frame size, the file written and the bird's-eye
// switch turned on, under the capture lock. On failure nothing changes
// (distortion on, bird's-eye off). A grab the camera does not answer (lost
// on the way) leaves no frame to search: nothing more is done, and the
// message says the shot took no picture (41301), not that the board was
// not found. Without an available camera nothing happens (message id 0).
KRBirdsEyeResult KRBirdsEyeShot(CKRCapture& capture, const CKRSettings& settings, const QString& calibrationFile);
// The same with IMAGE_ROTATE_TYPE given (any thread: no settings read).
// With a gate, the switches, the perspective in force and the file change
// only through it: once it is closed nothing changes (message id 0). The
// perspective and its maps are made beside the ones in force, which they
// replace in one step.
KRBirdsEyeResult KRBirdsEyeShot(CKRCapture& capture, int rotateType, const QString& calibrationFile,
                                KRShotGate* gate = nullptr);
