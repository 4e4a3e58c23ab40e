#pragma once
// The rotation of the camera image (0, 90, 180, 270 degrees), held in three
// places kept in step: IMAGE_ROTATE_TYPE, the capture's flip code and
// transpose switch, and the input area of the camera's parameter set.
//
//   angle  type  flip  transpose  input area
//     0     0     -2      0       (0, 0, WIDTH, HEIGHT)
//    90     1      1      1       (0, 0, HEIGHT, WIDTH)
//   180     2     -1      0       (0, 0, WIDTH, HEIGHT)
//   270     3      0      1       (0, 0, HEIGHT, WIDTH)

#include <QRect>
#include <QString>

class CKRCapture;
class CKRSettings;
class CCapParam;

struct KRRotationRow {
  int type = 0;       // IMAGE_ROTATE_TYPE
  int angle = 0;      // degrees clockwise
  int flipMode = -2;  // capture flip code
  bool transpose = false;
};

// The row of a type 0-3 (others as 0).
KRRotationRow KRRotationOfTypeRow(int type);
// The type whose flip code and transpose switch the capture holds; -1 when
// they match no row (then no radio button is checked).
int KRRotationTypeOfCapture(CKRCapture& capture);
// The whole frame of a set turned by the type: (0, 0, WIDTH, HEIGHT), or
// (0, 0, HEIGHT, WIDTH) for 90 and 270.
QRect KRWholeFrameRect(const CCapParam& param, int type);

struct KRRotationChange {
  bool changed = false;        // the type differed and was set
  bool saved = false;          // the settings file written
  bool calibrationSaved = false;  // the emptied calibration file written
  QString failedPath;          // the file whose write failed
};

// Choosing a rotation type 0-3. The type in force does nothing. Otherwise
// IMAGE_ROTATE_TYPE = type; the calibration file is rewritten without the
// lens and bird's-eye calibrations; the camera's parameter set in the
// settings (KRSettingsCapParam with a capture, else BASLER for CAMERA_TYPE 1
// and CAMERA_MCM4302 for 0) gets the whole turned frame as input area and
// margins 20. With a capture object (may be null) all of that happens under
// its capture lock: flip and transpose set, both calibrations dropped from
// the record, its current set assigned from the settings' set, and one frame
// grabbed when its camera is available and grab is set (a screen leaves the
// grab to its live worker). Then the image and camera sections are saved.
// The screen stops its worker before and restarts it after.
KRRotationChange KRApplyRotation(CKRCapture* capture, CKRSettings& settings, int type, const QString& calibrationFile,
                                 bool grab = true);
