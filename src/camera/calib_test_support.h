#pragma once
// Helpers of the calibration tests: the chessboard photos of the opencv-doc
// package, and a Basler capture of the simulated camera on a temporary data
// root whose scene the test sets frame by frame.

#include "camera/calib_common.h"
#include "camera/camera_test_support.h"
#include "camera/capture.h"
#include "camera/capture_setup.h"
#include "foundation/cap_param_basler.h"
#include "foundation/settings.h"

#include <QFile>
#include <QFileInfo>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <vector>

namespace calibtest {

// The photos of the Debian package opencv-doc: 13 views (no left10) of a
// board of 9 x 6 inner corners, 640 x 480, and the package's calibration from
// them. A missing photo is an empty image: the tests that need one fail.
inline const QString kPhotoDir = QStringLiteral("/usr/share/doc/opencv-doc/examples/data");

inline QString photoPath(int n) { return kPhotoDir + QStringLiteral("/left%1.jpg").arg(n, 2, 10, QLatin1Char('0')); }

inline cv::Mat photo(int n) { return cv::imread(QFile::encodeName(photoPath(n)).toStdString(), cv::IMREAD_COLOR); }

inline std::vector<int> photoNumbers() { return {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14}; }

// Fails the calling test when the package's photos are missing.
inline ::testing::AssertionResult photosPresent() {
  for (int n : photoNumbers()) {
    if (!QFileInfo::exists(photoPath(n))) {
      return ::testing::AssertionFailure() << photoPath(n).toStdString()
                                           << " is missing: the opencv-doc package (scripts/install-deps installs it)"
                                              " holds the calibration photos";
    }
  }
  return ::testing::AssertionSuccess();
}

struct Reference {
  double fx, fy, cx, cy;
};

// The published calibration of the 13 photos.
inline Reference packageIntrinsics() { return {535.9, 535.9, 342.3, 235.6}; }

// The largest distance of a corner from the straight line through its row or
// column, over a found board of cols x rows; negative when it is not found.
inline double worstLineBend(const cv::Mat& image, int cols = 9, int rows = 6) {
  std::vector<cv::Point2f> corners;
  if (!cv::findChessboardCorners(image, cv::Size(cols, rows), corners, cv::CALIB_CB_ADAPTIVE_THRESH)) return -1;
  cv::Mat grey;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  cv::cornerSubPix(grey, corners, cv::Size(11, 11), cv::Size(-1, -1),
                   cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01));
  double worst = 0;
  const auto bend = [&](const std::vector<cv::Point2f>& line) {
    cv::Vec4f l;
    cv::fitLine(line, l, cv::DIST_L2, 0, 0.01, 0.01);
    for (const cv::Point2f& p : line) {
      worst = std::max(worst, double(std::abs((p.x - l[2]) * l[1] - (p.y - l[3]) * l[0])));
    }
  };
  for (int r = 0; r < rows; ++r) bend({corners.begin() + r * cols, corners.begin() + (r + 1) * cols});
  for (int c = 0; c < cols; ++c) {
    std::vector<cv::Point2f> column;
    for (int r = 0; r < rows; ++r) column.push_back(corners[r * cols + c]);
    bend(column);
  }
  return worst;
}

// A Basler capture of the simulated camera, width x height at the sensor's
// corner, the whole frame as input area; the scene shows what the test sets.
class CaptureFixture : public ::testing::Test {
 protected:
  CaptureFixture() : sim(&log.clock()), settings(0) {}

  std::unique_ptr<CKRCapture> open(int width, int height) {
    sim.devices.Scene().SetPictures({cv::Mat(height, width, CV_8UC3, cv::Scalar(128, 128, 128))});
    auto c = std::make_unique<CKRCapture>(KR_CAMERA_TYPE_BASLER, 0, 0);
    CCapParamBasler* p = c->BaslerParam();
    p->m_nWidth = width;
    p->m_nHeight = height;
    p->m_nOffsetX = 0;
    p->m_nOffsetY = 0;
    p->m_rcInputImage = QRect(0, 0, width, height);
    settings.m_baslerParam.Copy(*p);
    EXPECT_TRUE(c->InitCamera());
    return c;
  }
  // The scene shows this picture from the next grab on.
  void show(const cv::Mat& picture) { sim.devices.Scene().SetPictures({picture}); }
  QString calibrationFile() const { return root.dir.filePath(QStringLiteral("Calibration.xml")); }

  camtest::LogCapture log;
  camtest::SimScope sim;
  camtest::TempDataRoot root;
  CKRSettings settings;
};

}  // namespace calibtest

inline void PrintTo(const KRCalibMessage& m, std::ostream* os) {
  *os << "{lead " << m.leadId << ", id " << m.id << ", " << m.arg1 << "/" << m.arg2 << ", path \""
      << m.failedPath.toStdString() << "\"}";
}
