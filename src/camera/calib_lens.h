#pragma once
// The lens series of the lens-distortion screen: N shots of the chessboard
// in different places (N = CHESSBOARD_IMAGE_COUNT), then the camera's lens
// model from them, written to the calibration file and applied to the live
// camera at once.
//
// The series lives in the capture's calibration record (shot count and
// collected corners); the lens model in force changes only when a series is
// complete, so leaving the screen after some shots keeps the old calibration
// and the next Begin starts again at 1/N. Rebuilt maps keep an existing
// bird's-eye perspective (combined maps).
//
// All work with the capture runs under its capture lock: a live worker may
// keep grabbing meanwhile; no grab sees half-built maps.

#include "camera/calib_common.h"

#include <QString>

class CKRCapture;
class CKRSettings;

class KRLensSeries {
 public:
  // What one shot gave.
  struct ShotResult {
    KRCalibMessage message;  // what the message window shows
    bool counted = false;    // the board was found and the shot counted
    bool complete = false;   // the series was completed: hide the shot button
    bool saved = false;      // complete and the calibration file written
  };

  // calibrationFile: where a complete series is written
  // (CKRUtility::GetCalibrationFile() in the program).
  KRLensSeries(CKRCapture& capture, const CKRSettings& settings, QString calibrationFile);

  // Activation: a fresh series of N shots (AllocMatrices; the lens model in
  // force stays), both correction switches off so that the live image is the
  // raw frame (with grab, one grab with them; a screen leaves it to its live
  // worker). Returns the first guidance 40081 with (1, N).
  KRCalibMessage Begin(bool grab = true);

  // One press of the shot button: the switches turned off first (with one
  // grab) when either is on; then the raw frame is copied, sharpened and
  // searched. A found board is counted (40082 with the next number); a miss
  // shows 40069 over 40082 with the same number. The N-th found board
  // completes the series: lens model, maps, file write, switches (1, 0) and
  // one grab, all under the capture lock; 40083 after a good write, else
  // 40083 with the not-saved line and the path (logged; the old file stays).
  // When the camera does not answer that last grab the series stays
  // complete and saved, and 40083 comes over 41304 (its outcome is not on
  // show). A shot whose own grab the camera does not answer has no frame to
  // search: not counted, it says so (41301), not that the board was missed.
  // A press after a completed series starts a new one (the frame unused).
  // Without an available camera nothing happens (message id 0). With a
  // gate, the switches, the lens model in force and the file change only
  // through it: once it is closed nothing changes (message id 0). The new
  // lens model and its maps are made beside the one in force, which they
  // replace in one step.
  ShotResult Shot(KRShotGate* gate = nullptr);

  // The series length N and the shots counted so far.
  int SeriesLength() const { return m_nCount; }
  int ShotCount();

 private:
  KRCalibMessage guidance(int nextShot) const;
  ShotResult complete(KRShotGate* gate);

  CKRCapture& m_capture;
  int m_nCount;
  QString m_strFile;
  cv::Mat m_lightness;  // the finder's input, its buffer reused from shot to shot
};
