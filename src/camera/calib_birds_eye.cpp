#include "camera/calib_birds_eye.h"

bool KRBoardReachesPillarSide(const std::vector<cv::Point>&, cv::Size, int) { return false; }
KRCalibMessage KRBirdsEyeGuidance(int) { return {}; }
KRCalibMessage KRBirdsEyeBegin(CKRCapture&) { return {}; }
KRBirdsEyeResult KRBirdsEyeShot(CKRCapture&, const CKRSettings&, const QString&) { return {}; }
