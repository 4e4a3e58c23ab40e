/*
 * Runs the checkout save against real files in a temporary directory: a name collision, an empty
 * picture and a missing directory.
 */
#include "checkout/checkout_picture.h"

#include <QDir>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

namespace {

TEST(CheckoutPicture, OneJpegPerTrayEvenWithinOneSecond) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("20240305-093000.jpg"));
  cv::Mat tray(120, 160, CV_8UC3, cv::Scalar(30, 120, 200));
  QString first, second;
  ASSERT_TRUE(KRSaveCheckoutPicture(tray, path, 90, &first));
  EXPECT_EQ(first, path);
  // The same path with another colour, so that the two files can be told apart.
  tray.setTo(cv::Scalar(200, 120, 30));
  ASSERT_TRUE(KRSaveCheckoutPicture(tray, path, 90, &second));
  EXPECT_EQ(second, dir.filePath(QStringLiteral("20240305-093000_1.jpg")));

  const cv::Mat a = cv::imread(first.toStdString()), b = cv::imread(second.toStdString());
  // cv::Mat takes rows then columns, cv::Size width then height: 120 x 160 becomes 160 x 120.
  ASSERT_EQ(a.size(), cv::Size(160, 120));
  // Channel 2 is red in BGR; the tolerance of 4 allows for JPEG loss.
  EXPECT_NEAR(a.at<cv::Vec3b>(60, 80)[2], 200, 4) << "the first tray's picture is kept";
  EXPECT_NEAR(b.at<cv::Vec3b>(60, 80)[2], 30, 4);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no temporary file left";
}

TEST(CheckoutPicture, FailuresReportFalseAndNoName) {
  QTemporaryDir dir;
  // Filled beforehand, to prove that a failure clears it.
  QString saved = QStringLiteral("stale");
  EXPECT_FALSE(KRSaveCheckoutPicture(cv::Mat(), dir.filePath(QStringLiteral("a.jpg")), 90, &saved));
  EXPECT_TRUE(saved.isEmpty());
  const cv::Mat tray(10, 10, CV_8UC3, cv::Scalar::all(0));
  EXPECT_FALSE(KRSaveCheckoutPicture(tray, dir.filePath(QStringLiteral("missing/a.jpg")), 90, &saved));
  EXPECT_TRUE(saved.isEmpty());
}

}  // namespace
