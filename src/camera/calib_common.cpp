#include "camera/calib_common.h"

QString KRFormatCalibMessage(const KRCalibMessage&, const std::function<QString(int)>&) { return {}; }
cv::Mat KRSharpenedLightness(const cv::Mat&) { return {}; }
cv::Size KRCaptureFrameSize(CKRCapture&) { return {}; }
int KRChessboardImageCount(const CKRSettings&) { return 5; }
void KRRestoreCorrectionSwitches(CKRCapture&, const CKRSettings&) {}
bool KRSetCorrectionSwitches(CKRCapture&, bool, bool, bool) { return false; }
int KRClampBrightnessText(const QString&) { return 190; }
