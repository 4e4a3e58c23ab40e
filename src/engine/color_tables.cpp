/*
 * Converts one pixel to Lab and back once per process; call_once makes concurrent callers wait
 * until that has finished.
 */
#include "engine/color_tables.h"

#include <opencv2/imgproc.hpp>

#include <mutex>

namespace mv {

void EnsureColorTablesReady() {
  static std::once_flag once;
  std::call_once(once, [] {
    const cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(90, 140, 200));
    cv::Mat lab, bgr;
    cv::cvtColor(pixel, lab, cv::COLOR_BGR2Lab);
    cv::cvtColor(lab, bgr, cv::COLOR_Lab2BGR);
  });
}

}  // namespace mv
