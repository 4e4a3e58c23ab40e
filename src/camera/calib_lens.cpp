#include "camera/calib_lens.h"

KRLensSeries::KRLensSeries(CKRCapture& capture, const CKRSettings&, QString calibrationFile)
    : m_capture(capture), m_nCount(5), m_strFile(std::move(calibrationFile)) {}
KRCalibMessage KRLensSeries::Begin() { return {}; }
KRLensSeries::ShotResult KRLensSeries::Shot() { return {}; }
int KRLensSeries::ShotCount() { return 0; }
KRCalibMessage KRLensSeries::guidance(int) const { return {}; }
KRLensSeries::ShotResult KRLensSeries::complete() { return {}; }
