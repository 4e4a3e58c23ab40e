#pragma once
// The steps of the camera start that configure a capture object from the
// settings; the main screen's camera start and mvtool share them.

#include <QString>

class CCapParam;
class CKRCapture;
class CKRSettings;

// The settings' parameter set of the capture's camera: camera type 1 the
// BASLER set; type 0 the CAMERA_MCM4302 set when the capture found its board,
// else the web camera's set by the name of the capture's set (a new
// "CAMERA_%d" entry when there is none; null without a set). The camera start, the camera
// settings saves and the set-up screens choose by this one rule. The caller
// holds the capture's parameter lock.
CCapParam* KRSettingsCapParam(CKRCapture& capture, CKRSettings& settings);

// The correction switches (APPLY_DISTORTION_CORRECTION, APPLY_BIRDS_EYES_VIEW),
// the rotation (IMAGE_ROTATE_TYPE) and the settings' parameter set of the
// camera copied into the capture: type 0 the CAMERA_MCM4302 set when the
// board is there (and the board chosen written back to its DEVICE_NO, in
// memory), else the web camera's set found by the camera's name; type 1 the
// BASLER set.
void KRConfigureCapture(CKRCapture& capture, CKRSettings& settings);

// After the camera opened: the input rectangle clamped to the (rotated) frame.
void KRClampInputImageRect(CKRCapture& capture);

// The chessboard and device geometry into the calibration record, the
// calibration file loaded for the rotated frame when it exists, and for a
// Basler camera with IS_NORMALIZE_IMAGE_COLOR the colour table from its set.
void KRLoadCaptureCalibration(CKRCapture& capture, const CKRSettings& settings, const QString& calibrationFile);
