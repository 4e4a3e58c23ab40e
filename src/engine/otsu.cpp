/*
 * Finds thresholds by scoring the splits of a histogram by the variance between the two classes
 * and keeping the first best one. The 256-level search serves both the whole-image threshold and
 * the local map, which runs it on overlapping windows and interpolates the results. The masked
 * form instead bins the image's own value range and searches that float histogram. A pixel becomes
 * foreground only when it lies strictly above its threshold.
 */
#include "engine/otsu.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>

namespace {

constexpr int kCell = 32;

using Histogram = std::array<long long, 256>;

// Best split of a 256-level histogram; candidates 0..254, strictly higher
// scores win.
int otsuOfHistogram(const Histogram& h) {
  long long n = 0;
  double total = 0.0;
  for (int v = 0; v < 256; ++v) {
    n += h[v];
    total += static_cast<double>(v) * static_cast<double>(h[v]);
  }
  if (n == 0) return -1;
  const double dn = static_cast<double>(n);
  int best = 0;
  double bestScore = 0.0;
  long long w0 = 0;
  double sum0 = 0.0;
  for (int t = 0; t < 255; ++t) {
    w0 += h[t];
    sum0 += static_cast<double>(t) * static_cast<double>(h[t]);
    const long long w1 = n - w0;
    const double mu0 = w0 > 0 ? sum0 / static_cast<double>(w0) : 0.0;
    const double mu1 = w1 > 0 ? (total - sum0) / static_cast<double>(w1) : 0.0;
    const double d = mu0 - mu1;
    const double score = (static_cast<double>(w0) / dn) * (static_cast<double>(w1) / dn) * d * d;
    if (score > bestScore) {
      bestScore = score;
      best = t;
    }
  }
  return best;
}

void addRows(Histogram& h, const cv::Mat& image, const cv::Rect& r) {
  for (int y = r.y; y < r.y + r.height; ++y) {
    const uchar* row = image.ptr<uchar>(y);
    for (int x = r.x; x < r.x + r.width; ++x) ++h[row[x]];
  }
}

}  // namespace

int CalcImageOtsuThreshold(const cv::Mat& image) {
  if (image.empty()) return -1;
  CV_Assert(image.type() == CV_8UC1);
  Histogram h{};
  addRows(h, image, cv::Rect(0, 0, image.cols, image.rows));
  return otsuOfHistogram(h);
}

void MakeLocalThresholdMap(cv::Mat& map, double offset, const cv::Mat& image) {
  CV_Assert(image.type() == CV_8UC1);
  const int w = image.cols;
  const int h = image.rows;
  const int nx = w / kCell;
  const int ny = h / kCell;
  if (nx == 0 || ny == 0) {
    map.create(image.size(), CV_8UC1);
    map.setTo(255);
    return;
  }
  cv::Mat cells(ny, nx, CV_8UC1);
  for (int r = 0; r < ny; ++r) {
    // Windows overlap and are cut at the border: in an image 100 rows high, cell row 0 covers rows
    // 0 to 32 and cell row 1 covers 0 to 64.
    const int y0 = std::max(0, kCell * r - kCell);
    const int y1 = std::min(h - 1, kCell * r + kCell);
    for (int c = 0; c < nx; ++c) {
      const int x0 = std::max(0, kCell * c - kCell);
      const int x1 = std::min(w - 1, kCell * c + kCell);
      Histogram hist{};
      addRows(hist, image, cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1));
      // Saturation keeps the cell within 0 to 255: a threshold of 50 with offset -300 becomes 255,
      // which no pixel exceeds.
      cells.at<uchar>(r, c) = cv::saturate_cast<uchar>(otsuOfHistogram(hist) - offset);
    }
  }
  cv::resize(cells, map, image.size(), 0, 0, cv::INTER_LINEAR);
}

void ThresholdLocalOtsu(const cv::Mat& image, cv::Mat& dst, double maxValue, double offset) {
  cv::Mat map;
  MakeLocalThresholdMap(map, offset, image);
  cv::Mat diff;
  cv::subtract(image, map, diff);  // saturates at 0
  cv::threshold(diff, dst, 0, maxValue, cv::THRESH_BINARY);
}

float CalcOtsuThreshold(const cv::Mat& hist, float lo, float hi) {
  CV_Assert(hist.depth() == CV_32F && hist.isContinuous());
  const int n = static_cast<int>(hist.total());
  if (n <= 0) return lo;
  const float* bins = hist.ptr<float>();
  std::vector<long long> c(static_cast<size_t>(n));
  long long total = 0;
  double indexSum = 0.0;
  for (int i = 0; i < n; ++i) {
    c[i] = static_cast<long long>(bins[i]);
    total += c[i];
    indexSum += static_cast<double>(i) * static_cast<double>(c[i]);
  }
  int best = 0;
  if (total > 0) {
    double bestScore = 0.0;
    long long w0 = 0;
    double sum0 = 0.0;
    for (int i = 0; i < n; ++i) {
      w0 += c[i];
      sum0 += static_cast<double>(i) * static_cast<double>(c[i]);
      const long long w1 = total - w0;
      const double mu0 = w0 > 0 ? sum0 / static_cast<double>(w0) : 0.0;
      const double mu1 = w1 > 0 ? (indexSum - sum0) / static_cast<double>(w1) : 0.0;
      const double d = mu0 - mu1;
      const double score = static_cast<double>(w0) * static_cast<double>(w1) * d * d / static_cast<double>(total);
      if (score > bestScore) {
        bestScore = score;
        best = i;
      }
    }
  }
  // With 10 bins over 0 to 100 and best = 3 this is 0 + 10 * 3.5 = 35. Without any counts best is
  // still 0, which gives the centre of the first bin.
  return lo + (hi - lo) / static_cast<float>(n) * (static_cast<float>(best) + 0.5f);
}

void ThresholdOtsuWithMask(const cv::Mat& image, double maxValue, cv::Mat& dst, const cv::Mat& mask) {
  if (image.empty()) {
    dst.release();
    return;
  }
  CV_Assert(image.type() == CV_8UC1);
  const bool masked = !mask.empty();
  if (masked) CV_Assert(mask.type() == CV_8UC1 && mask.size() == image.size());
  double mn = 0.0;
  double mx = 0.0;
  cv::minMaxLoc(image, &mn, &mx);
  float t = 0.0f;
  // A flat image has no range to bin: t stays 0, so its pixels pass unless they are 0.
  if (mx > mn) {
    const int n = std::min(static_cast<int>(mx - mn), 100);
    const float range[] = {static_cast<float>(mn), static_cast<float>(mx)};
    const float* ranges[] = {range};
    const int channels[] = {0};
    cv::Mat hist;
    // The upper bound is exclusive, so pixels at the maximum are not counted: 10, 20 and 40 give
    // 30 bins of width 1, only 10 and 20 count, and t becomes 10.5.
    cv::calcHist(&image, 1, channels, masked ? mask : cv::Mat(), hist, 1, &n, ranges, true, false);
    t = CalcOtsuThreshold(hist, range[0], range[1]);
  }
  cv::threshold(image, dst, t, maxValue, cv::THRESH_BINARY);
  // The AND is bitwise, so a mask value of 1 turns 255 into 1.
  if (masked) cv::bitwise_and(dst, mask, dst);
}
