#include "camera/calib_input_area.h"

KRArea KRInputAreaOf(const KRArea& d) { return d; }
KRArea KRInitialDisplayArea(const QRect&, cv::Size) { return {}; }
cv::Point KRViewToImagePoint(const QPoint&, const QRect&, cv::Size) { return {-1, -1}; }
int KRInputAreaHitTest(const KRArea&, cv::Point, cv::Size) { return 0; }
KRArea KRInputAreaDrag(const KRArea& d, int, cv::Point, cv::Size) { return d; }
std::vector<std::pair<cv::Point, cv::Point>> KRDashSegments(cv::Point, cv::Point) { return {}; }
void KRDrawInputArea(cv::Mat&, const KRArea&, int) {}
KRPanelValues KRPanelOf(const KRArea&) { return {}; }
KRPanelRanges KRPanelRangesOf(const KRArea&, cv::Size) { return {}; }
KRArea KRPanelRead(const KRPanelValues&, cv::Size) { return {}; }
bool KRSaveInputArea(CKRCapture&, CKRSettings&, const KRArea&, QString*) { return false; }
