/*
 * Finds the dark and bright cells of the calibration chessboard, fits a straight line per colour
 * channel that carries both cell colours onto grey targets, and stores the six line values.
 * NormalizeImageColorByChessboard runs the whole chain: it shrinks the picture, has
 * FindChessCellMasks build the two masks and passes them on to the fit. The picture given to the
 * fit must be the one the masks were made from, since they are compared pixel by pixel. Nothing is
 * stored unless all three channels fit; the reset skips the fit and goes straight to the store.
 */
#include "camera/chess_color.h"

#include "camera/calib_common.h"
#include "camera/camera_calib.h"
#include "camera/capture.h"
#include "foundation/cap_param_basler.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "model/point_arr.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace mv {

namespace {

const QString kContext = QStringLiteral("CKRMainView::NormalizeImageColor");

// With an empty mask cv::mean gives 0, which would pass for a very dark cell, so the caller checks
// the masks first.
double MeanOfChannels(const cv::Mat& image, const cv::Mat& mask) {
  const cv::Scalar m = cv::mean(image, mask);
  return (m[0] + m[1] + m[2]) / 3.0;
}

void WriteSix(CCapParamBasler& p, const NormalizeColorFit& fit) {
  p.m_dNormalizeImageColorParamAR = fit.a[0];
  p.m_dNormalizeImageColorParamAG = fit.a[1];
  p.m_dNormalizeImageColorParamAB = fit.a[2];
  p.m_dNormalizeImageColorParamBR = fit.b[0];
  p.m_dNormalizeImageColorParamBG = fit.b[1];
  p.m_dNormalizeImageColorParamBB = fit.b[2];
}

}  // namespace

bool FindChessCellMasks(const cv::Mat& image, int rows, int cols, cv::Mat& dark, cv::Mat& bright, bool quickLook) {
  // Released before the checks, so that an early return cannot leave cells of a previous call
  // behind.
  dark.release();
  bright.release();
  if (image.empty() || image.type() != CV_8UC3 || rows < 2 || cols < 2) return false;
  const cv::Mat lightness = KRSharpenedLightness(image);
  // At the recognise press nearly every picture is a tray: the quick look
  // for a board's corner pattern turns those away in a millisecond, where
  // the full search spends a good part of the tray's time before it gives up.
  if (quickLook && !cv::checkChessboard(lightness, cv::Size(cols, rows))) return false;
  CKRCameraCalib finder;
  finder.m_nRowCount = rows;
  finder.m_nColumnCount = cols;
  CPointArr corners;
  if (finder.FindChessboard(lightness, corners, true) != KR_CHESS_FOUND) return false;
  // The lambda k below indexes without a bounds check, so the list must be complete: 6 rows of 9
  // corners need 54 points.
  if (corners.m_points.size() != static_cast<size_t>(rows) * static_cast<size_t>(cols)) return false;

  cv::Mat cellA = cv::Mat::zeros(image.size(), CV_8UC1);
  cv::Mat cellB = cv::Mat::zeros(image.size(), CV_8UC1);
  const auto k = [&](int r, int c) { return corners.m_points[static_cast<size_t>(r * cols + c)]; };
  // Cells lie between inner corners, so 6 x 9 corners give 5 x 8 = 40 cells, 20 for each mask.
  for (int r = 0; r + 1 < rows; ++r) {
    for (int c = 0; c + 1 < cols; ++c) {
      const std::vector<std::vector<cv::Point>> cell = {{k(r, c), k(r, c + 1), k(r + 1, c + 1), k(r + 1, c)}};
      cv::fillPoly((r % 2) == (c % 2) ? cellA : cellB, cell, cv::Scalar(255), cv::LINE_8);
    }
  }
  // fillPoly also paints the outline, so neighbouring cells share border pixels. Each 3 x 3 pass
  // takes one pixel off every side; two passes part the masks and keep blended edge pixels out of
  // the fit.
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  for (int i = 0; i < 2; ++i) {
    cv::erode(cellA, cellA, square);
    cv::erode(cellB, cellB, square);
  }
  if (cv::countNonZero(cellA) == 0 || cv::countNonZero(cellB) == 0) return false;
  // Parity says which cells belong together but not which group is dark, so the picture decides.
  const bool aIsDark = MeanOfChannels(image, cellA) < MeanOfChannels(image, cellB);
  dark = aIsDark ? cellA : cellB;
  bright = aIsDark ? cellB : cellA;
  return true;
}

std::optional<NormalizeColorFit> FitNormalizeColor(const cv::Mat& image, const cv::Mat& dark, const cv::Mat& bright,
                                                   double darkTarget, double brightTarget) {
  if (image.empty() || image.type() != CV_8UC3 || dark.size() != image.size() || bright.size() != image.size() ||
      dark.type() != CV_8UC1 || bright.type() != CV_8UC1) {
    return std::nullopt;
  }
  std::vector<cv::Point2f> points[3];  // blue, green, red as the image stores them
  for (int y = 0; y < image.rows; ++y) {
    const auto* pixel = image.ptr<cv::Vec3b>(y);
    const uchar* d = dark.ptr<uchar>(y);
    const uchar* w = bright.ptr<uchar>(y);
    for (int x = 0; x < image.cols; ++x) {
      if (d[x] == 0 && w[x] == 0) continue;
      // A pixel set in both masks counts as dark.
      const float target = static_cast<float>(d[x] > 0 ? darkTarget : brightTarget);
      for (int c = 0; c < 3; ++c) points[c].emplace_back(static_cast<float>(pixel[x][c]), target);
    }
  }
  NormalizeColorFit fit;
  for (int c = 0; c < 3; ++c) {
    if (points[c].size() < 2) return std::nullopt;
    cv::Vec4f line;
    // cv::fitLine returns a direction (vx, vy) and a point (x0, y0) on the line. Cells of 70 and
    // 190 with targets 60 and 200 give a = 140 / 120 = 1.1667 and b = 60 - 1.1667 * 70 = -21.667.
    cv::fitLine(points[c], line, cv::DIST_L2, 0, 0.01, 0.01);
    const double vx = line[0], vy = line[1], x0 = line[2], y0 = line[3];
    if (vx == 0.0) return std::nullopt;
    const double a = vy / vx;
    const double b = y0 - a * x0;
    // One unusable channel rejects the whole fit, so a caller gets three good channels or none.
    if (!std::isfinite(a) || !std::isfinite(b) || a <= 0.0) return std::nullopt;
    fit.a[2 - c] = a;  // channel 0 is blue: stored as the last (red, green, blue)
    fit.b[2 - c] = b;
  }
  return fit;
}

bool CalcNormalizeImageColorParam(const cv::Mat& dark, const cv::Mat& bright, const cv::Mat& image,
                                  CKRCapture* capture, CKRSettings& settings) {
  const CCapParamBasler& s = settings.m_baslerParam;
  const double darkTarget = (s.m_nChessBlackMedianR + s.m_nChessBlackMedianG + s.m_nChessBlackMedianB) / 3.0;
  const double brightTarget = (s.m_nChessWhiteMedianR + s.m_nChessWhiteMedianG + s.m_nChessWhiteMedianB) / 3.0;
  const std::optional<NormalizeColorFit> fit = FitNormalizeColor(image, dark, bright, darkTarget, brightTarget);
  if (!fit) {
    CKRLogManager::Write(KR_LOG_WARNING, kContext, QStringLiteral("no usable colour fit; nothing stored"));
    return false;
  }
  return StoreNormalizeColor(capture, settings, *fit);
}

bool StoreNormalizeColor(CKRCapture* capture, CKRSettings& settings, const NormalizeColorFit& fit) {
  if (capture != nullptr) {
    // The capture lock comes before the parameter mutex; code that takes both must keep this
    // order, or two threads can block each other.
    CKRCapture::CaptureLock lock = capture->LockCapture();
    std::lock_guard<std::recursive_mutex> paramLock(capture->m_csParam);
    capture->SetNormalizeColorParam(fit.a[0], fit.a[1], fit.a[2], fit.b[0], fit.b[1], fit.b[2]);
    // Fetched after the six values are set, so that the copied set includes them.
    const CCapParamBasler* current = capture->BaslerParam();
    if (capture->m_nCameraType == 1 && current != nullptr) {
      settings.m_baslerParam.Copy(*current);
    } else {
      WriteSix(settings.m_baslerParam, fit);
    }
  } else {
    WriteSix(settings.m_baslerParam, fit);
  }
  // After a failed save the new values stay in memory; there is no rollback.
  if (!settings.SaveImage()) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("the image and camera settings could not be saved"));
    return false;
  }
  return true;
}

bool ResetNormalizeImageColorParam(CKRCapture* capture, CKRSettings& settings) {
  // The default fit is the identity. A null capture is allowed here and resets the settings alone.
  return StoreNormalizeColor(capture, settings, NormalizeColorFit{});
}

bool NormalizeImageColorByChessboard(const cv::Mat& image, CKRCapture* capture, CKRSettings& settings) {
  if (capture == nullptr || image.empty() || image.type() != CV_8UC3) return false;
  // Integer division drops the remainder: 1280 x 960 becomes 320 x 240, and a side under 4 pixels
  // becomes 0, which cv::resize does not accept.
  const cv::Size quarterSize(image.cols / 4, image.rows / 4);
  if (quarterSize.width < 1 || quarterSize.height < 1) return false;
  cv::Mat quarter;
  cv::resize(image, quarter, quarterSize, 0, 0, cv::INTER_CUBIC);
  int rows = 0, cols = 0;
  {
    // Held just while the two counts are copied, so the slow search does not block the capture.
    CKRCapture::CaptureLock lock = capture->LockCapture();
    rows = capture->m_calib.m_nRowCount;
    cols = capture->m_calib.m_nColumnCount;
  }
  cv::Mat dark, bright;
  if (!FindChessCellMasks(quarter, rows, cols, dark, bright, true)) return false;
  return CalcNormalizeImageColorParam(dark, bright, quarter, capture, settings);
}

}  // namespace mv
