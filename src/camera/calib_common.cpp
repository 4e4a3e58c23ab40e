#include "camera/calib_common.h"

#include "camera/capture.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"

#include <QStringList>

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

// Replaces the first "%d" of text by n.
QString fillNumber(QString text, int n) {
  const int at = text.indexOf(QStringLiteral("%d"));
  if (at >= 0) text.replace(at, 2, QString::number(n));
  return text;
}

}  // namespace

QString KRFormatCalibMessage(const KRCalibMessage& message, const std::function<QString(int)>& loadString) {
  QStringList lines;
  if (message.leadId != 0) lines << loadString(message.leadId);
  if (message.id != 0) {
    QString text = loadString(message.id);
    if (message.arg1 >= 0) text = fillNumber(text, message.arg1);
    if (message.arg2 >= 0) text = fillNumber(text, message.arg2);
    lines << text;
  }
  if (!message.failedPath.isEmpty()) lines << kKRCalibNotSaved.arg(message.failedPath);
  return lines.join(QLatin1Char('\n'));
}

cv::Mat KRSharpenedLightness(const cv::Mat& bgr) {
  if (bgr.empty() || bgr.type() != CV_8UC3) return {};
  cv::Mat kernel(3, 3, CV_32F, cv::Scalar(-2.0f / 9.0f));
  kernel.at<float>(1, 1) = 25.0f / 9.0f;
  cv::Mat sharp;
  cv::filter2D(bgr, sharp, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  cv::Mat lab;
  cv::cvtColor(sharp, lab, cv::COLOR_BGR2Lab);
  cv::Mat lightness;
  cv::extractChannel(lab, lightness, 0);
  return lightness;
}

cv::Size KRCaptureFrameSize(CKRCapture& capture) {
  std::lock_guard<std::recursive_mutex> lock(capture.m_csParam);
  if (!capture.m_pCapParam) return {};
  const int w = capture.m_pCapParam->m_nWidth, h = capture.m_pCapParam->m_nHeight;
  return capture.m_bTranspose ? cv::Size(h, w) : cv::Size(w, h);
}

int KRChessboardImageCount(const CKRSettings& settings) {
  const int n = settings.CHESSBOARD_IMAGE_COUNT;
  if (n >= 1) return n;
  CKRLogManager::Write(KR_LOG_WARNING, QStringLiteral("KRChessboardImageCount"),
                       QStringLiteral("CHESSBOARD_IMAGE_COUNT %1 is below 1: 5 shots are taken.").arg(n));
  return 5;
}

void KRRestoreCorrectionSwitches(CKRCapture& capture, const CKRSettings& settings) {
  KRSetCorrectionSwitches(capture, settings.APPLY_DISTORTION_CORRECTION != 0, settings.APPLY_BIRDS_EYES_VIEW != 0,
                          false);
}

bool KRSetCorrectionSwitches(CKRCapture& capture, bool distortion, bool birdsEye, bool grab) {
  CKRCapture::CaptureLock lock = capture.LockCapture();
  capture.m_bDistortion = distortion;
  capture.m_bBirdsEye = birdsEye;
  return !grab || capture.CapCamera(KR_SHOT_NORMAL);
}

int KRClampBrightnessText(const QString& text) {
  bool ok = false;
  const long long value = text.trimmed().toLongLong(&ok);
  if (!ok) return 190;
  return static_cast<int>(std::clamp<long long>(value, 0, 255));
}
