#include "camera/calib_background.h"

std::optional<cv::Vec3b> KRMeasureCentreColour(const cv::Mat&) { return std::nullopt; }
int KRSelectTrayRegion(const std::vector<KRRegionStat>&, int) { return -1; }
std::optional<int> KRMeasureTrayAvgL(const cv::Mat&, const cv::Mat&, const tagWATERSHED_PARAMS&) { return std::nullopt; }
KRBackgroundValues KRMeasureBackground(const cv::Mat&, const cv::Mat&, const CExtractRegionParam&) { return {}; }
void KRStoreBackground(const KRBackgroundValues&, CExtractRegionParam&) {}
struct KRCaptureBackgroundCamera::Lock {};
KRCaptureBackgroundCamera::KRCaptureBackgroundCamera(CKRCapture& capture) : m_capture(capture) {}
KRCaptureBackgroundCamera::~KRCaptureBackgroundCamera() = default;
void KRCaptureBackgroundCamera::Begin() {}
void KRCaptureBackgroundCamera::End() {}
bool KRCaptureBackgroundCamera::SetExposureTime(double, QString&) { return false; }
bool KRCaptureBackgroundCamera::Grab(int) { return false; }
cv::Mat KRCaptureBackgroundCamera::InputImage() { return {}; }
cv::Mat KRCaptureBackgroundCamera::NormalizedImage() { return {}; }
bool KRCaptureBackgroundCamera::Exposures(double&, double&) { return false; }
KRBackgroundOutcome KRAutoBackgroundSetting(KRBackgroundCamera&, CKRSettings&) { return {}; }
