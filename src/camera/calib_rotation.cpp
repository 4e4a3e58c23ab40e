#include "camera/calib_rotation.h"

KRRotationRow KRRotationOfTypeRow(int) { return {}; }
int KRRotationTypeOfCapture(CKRCapture&) { return -1; }
QRect KRWholeFrameRect(const CCapParam&, int) { return {}; }
KRRotationChange KRApplyRotation(CKRCapture*, CKRSettings&, int, const QString&) { return {}; }
