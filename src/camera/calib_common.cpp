#include "camera/calib_common.h"

#include "camera/capture.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/parallel_for.h"
#include "foundation/settings.h"

#include <QStringList>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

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

namespace {

// The sharpening kernel (centre 25/9, the eight others -2/9) in whole
// numbers: a channel value x with the 3 x 3 sum S around it becomes
// round((27x - 2S) / 9), clamped to 0..255. v = 27x - 2S lies in this range;
// v / 9 never ends in .5, so the rounding matches the float filter's.
constexpr int kSharpMin = -2 * 9 * 255;
constexpr int kSharpMax = 27 * 255;
constexpr int kLightnessBits = 16;

// Tables of the fused sharpening and lightness: per channel, v -> the
// channel's share of the relative luminance Y (sRGB decoded, D65 weights) in
// 16-bit fixed point; and Y -> 8-bit Lab lightness.
struct LightnessTables {
  std::vector<int32_t> share[3];  // B, G, R
  std::vector<uchar> lightness;
};

const LightnessTables& lightnessTables() {
  static const LightnessTables tables = [] {
    LightnessTables t;
    const double weight[3] = {0.072169, 0.715160, 0.212671};
    const double scale = (1 << kLightnessBits) - 1;
    for (int c = 0; c < 3; ++c) {
      t.share[c].resize(kSharpMax - kSharpMin + 1);
      for (int v = kSharpMin; v <= kSharpMax; ++v) {
        const int sharp = std::clamp(v < 0 ? 0 : (2 * v + 9) / 18, 0, 255);
        const double x = sharp / 255.0;
        const double linear = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        t.share[c][v - kSharpMin] = static_cast<int32_t>(std::lround(weight[c] * linear * scale));
      }
    }
    // The three rounded shares may sum a little above the scale.
    t.lightness.resize((1 << kLightnessBits) + 4);
    for (size_t i = 0; i < t.lightness.size(); ++i) {
      const double y = std::min(1.0, i / scale);
      const double l = y > 0.008856 ? 116.0 * std::cbrt(y) - 16.0 : 903.3 * y;
      t.lightness[i] = cv::saturate_cast<uchar>(l * 255.0 / 100.0);
    }
    return t;
  }();
  return tables;
}

// Rows [begin, end) of the sharpened lightness, in one pass over the frame.
void sharpenedLightnessRows(const cv::Mat& bgr, cv::Mat& out, int begin, int end) {
  const LightnessTables& t = lightnessTables();
  const int32_t* shareB = t.share[0].data() - kSharpMin;
  const int32_t* shareG = t.share[1].data() - kSharpMin;
  const int32_t* shareR = t.share[2].data() - kSharpMin;
  const int rows = bgr.rows, cols = bgr.cols;
  // Column sums of three rows, with one replicated pixel on either side.
  std::vector<uint16_t> sums(static_cast<size_t>(cols + 2) * 3);
  uint16_t* s = sums.data() + 3;
  for (int y = begin; y < end; ++y) {
    const uchar* up = bgr.ptr<uchar>(std::max(y - 1, 0));
    const uchar* mid = bgr.ptr<uchar>(y);
    const uchar* down = bgr.ptr<uchar>(std::min(y + 1, rows - 1));
    for (int i = 0; i < cols * 3; ++i) s[i] = static_cast<uint16_t>(up[i] + mid[i] + down[i]);
    for (int c = 0; c < 3; ++c) {
      s[c - 3] = s[c];
      s[cols * 3 + c] = s[(cols - 1) * 3 + c];
    }
    uchar* o = out.ptr<uchar>(y);
    for (int x = 0; x < cols; ++x) {
      const int i = 3 * x;
      const int vb = 27 * mid[i] - 2 * (s[i - 3] + s[i] + s[i + 3]);
      const int vg = 27 * mid[i + 1] - 2 * (s[i - 2] + s[i + 1] + s[i + 4]);
      const int vr = 27 * mid[i + 2] - 2 * (s[i - 1] + s[i + 2] + s[i + 5]);
      o[x] = t.lightness[shareB[vb] + shareG[vg] + shareR[vr]];
    }
  }
}

}  // namespace

void KRSharpenedLightness(const cv::Mat& bgr, cv::Mat& out) {
  if (bgr.empty() || bgr.type() != CV_8UC3) {
    out.release();
    return;
  }
  out.create(bgr.size(), CV_8UC1);
  KRParallelFor(
      cv::Range(0, bgr.rows), [&](const cv::Range& r) { sharpenedLightnessRows(bgr, out, r.start, r.end); },
      std::max(1, bgr.rows / 64));
}

cv::Mat KRSharpenedLightness(const cv::Mat& bgr) {
  cv::Mat out;
  KRSharpenedLightness(bgr, out);
  return out;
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

bool KRRestoreCorrectionSwitches(CKRCapture& capture, const CKRSettings& settings, int lockBoundMs) {
  if (lockBoundMs < 0) {
    KRSetCorrectionSwitches(capture, settings.APPLY_DISTORTION_CORRECTION != 0, settings.APPLY_BIRDS_EYES_VIEW != 0,
                            false);
    return true;
  }
  CKRCapture::CaptureLock lock = capture.TryLockCapture(lockBoundMs);
  capture.m_bDistortion = settings.APPLY_DISTORTION_CORRECTION != 0;
  capture.m_bBirdsEye = settings.APPLY_BIRDS_EYES_VIEW != 0;
  return lock.owns_lock();
}

bool KRSetCorrectionSwitches(CKRCapture& capture, bool distortion, bool birdsEye, bool grab) {
  CKRCapture::CaptureLock lock = capture.LockCapture();
  capture.m_bDistortion = distortion;
  capture.m_bBirdsEye = birdsEye;
  return !grab || capture.CapCamera(KR_SHOT_NORMAL);
}

KRShotGate::Change KRShotGate::Begin(KRShotGate* gate) {
  Change change;
  if (gate == nullptr) return change;
  change.m_lock = std::unique_lock<std::timed_mutex>(gate->m_mutex);
  change.m_granted = !gate->IsClosed();
  return change;
}

bool KRShotGate::Close(int boundMs, const QString& context) {
  // Closed first: a change that begins from now on is refused, and one that
  // began before holds the gate until it is made.
  m_bClosed.store(true);
  std::unique_lock<std::timed_mutex> wait(m_mutex, std::defer_lock);
  if (wait.try_lock_for(std::chrono::milliseconds(std::max(0, boundMs)))) return true;
  CKRLogManager::Write(KR_LOG_ERROR, context,
                       QStringLiteral("a shot's change did not end within %1 ms: it is made after the leave.").arg(boundMs));
  return false;
}

int KRClampBrightnessText(const QString& text) {
  bool ok = false;
  const long long value = text.trimmed().toLongLong(&ok);
  if (!ok) return 190;
  return static_cast<int>(std::clamp<long long>(value, 0, 255));
}

namespace {

bool ReportNotSaved(const QString& path, const QString& context, QString* notSaved) {
  const QString text = kKRCalibNotSaved.arg(path);
  CKRLogManager::Write(KR_LOG_ERROR, context, text);
  if (notSaved != nullptr) *notSaved = text;
  return false;
}

}  // namespace

bool KRSaveImageChecked(CKRSettings& settings, const QString& context, QString* notSaved) {
  return settings.SaveImage() || ReportNotSaved(settings.GetIniPath(), context, notSaved);
}

bool KRSaveCalibrationChecked(CKRCapture& capture, const QString& context, QString* notSaved) {
  return capture.SaveCalibration() || ReportNotSaved(CKRUtility::GetCalibrationFile(), context, notSaved);
}
