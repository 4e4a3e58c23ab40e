/*
 * Runs calibration helpers over small tables of inputs and expected results: message text, the
 * gate that stops changes to a shot, settings with fallbacks, and the sharpened lightness image.
 * Log lines count as results too, so a refused setting or a close that timed out must leave an
 * exact number of them. The gate is tested across two threads, ordered by atomic flags. The
 * lightness is checked first at one edge, then pixel by pixel against a separate OpenCV
 * computation.
 */
#include "camera/calib_common.h"

#include "camera/calib_test_support.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(CalibCommon, MessagesFromTheStringTable) {
  const auto table = [](int id) {
    switch (id) {
      case KR_MSG_CHESS_NOT_FOUND: return QStringLiteral("not found");
      case KR_MSG_LENS_NEXT: return QStringLiteral("move it\n(%d/%d)");
      default: return QStringLiteral("done");
    }
  };
  EXPECT_EQ(KRFormatCalibMessage({KR_MSG_CHESS_NOT_FOUND, KR_MSG_LENS_NEXT, 3, 5, {}}, table),
            QStringLiteral("not found\nmove it\n(3/5)"));
  // Id 0 adds no line: the table would answer "done" for it, and a second "done" would show.
  EXPECT_EQ(KRFormatCalibMessage({0, KR_MSG_LENS_DONE, -1, -1, QStringLiteral("/x/Calibration.xml")}, table),
            QStringLiteral("done\n") + kKRCalibNotSaved.arg(QStringLiteral("/x/Calibration.xml")));
  EXPECT_EQ(KRFormatCalibMessage({}, table), QString());
}

// A shot's gate: without a gate every change is granted; closing refuses
// every later change and waits for one under way: at once when none is,
// until it ends when it ends within the bound, and not past the bound
// (false, logged; that change is still made).
TEST(CalibCommon, AClosedShotGateGrantsNoChangeAndWaitsForOneUnderWay) {
  camtest::LogCapture log;
  EXPECT_TRUE(KRShotGate::Begin(nullptr));
  EXPECT_FALSE(KRShotGate::IsClosed(nullptr));
  struct Case {
    const char* what;
    int changeMs;  // how long a change under way lasts; -1: none
    int boundMs;
    bool waited;
  };
  // The timings leave slack for a slow scheduler: 80 ms against a bound of 2000, 400 ms against
  // 40. The case that times out stands last because the loop shares one log, and a count of 0
  // could not hold after its line.
  for (const Case& c : {Case{"no change under way", -1, 0, true}, Case{"a change that ends in time", 80, 2000, true},
                        Case{"a change that outlasts the bound", 400, 40, false}}) {
    SCOPED_TRACE(c.what);
    KRShotGate gate;
    // This change is a temporary, given back at the end of the statement, so it is not under way
    // at the close.
    EXPECT_TRUE(KRShotGate::Begin(&gate)) << "open";
    std::atomic<bool> inside{false}, granted{false}, ended{false};
    std::thread change;
    if (c.changeMs >= 0) {
      change = std::thread([&] {
        const KRShotGate::Change held = KRShotGate::Begin(&gate);
        granted = static_cast<bool>(held);
        // Set after granted, so once the main thread sees it, the change is under way and granted
        // holds its result.
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(c.changeMs));
        ended = true;  // before the change is given back
      });
      while (!inside) std::this_thread::yield();
    }
    EXPECT_EQ(gate.Close(c.boundMs, QStringLiteral("test")), c.waited);
    if (change.joinable()) {
      EXPECT_TRUE(granted) << "a change begun before the close is made";
      if (c.waited) {
        EXPECT_TRUE(ended) << "the close waited for it";
      }
      // The thread uses the gate and the flags by reference, so it must end before they leave
      // scope, even after a close that gave up.
      change.join();
    }
    EXPECT_TRUE(gate.IsClosed());
    EXPECT_FALSE(KRShotGate::Begin(&gate)) << "no change after the close";
    EXPECT_EQ(log.matching(QStringLiteral("did not end within")).size(), c.waited ? 0 : 1);
  }
}

TEST(CalibCommon, SeriesLengthAndBrightness) {
  camtest::LogCapture log;
  CKRSettings settings(0);
  // 0 and -3 are refused and read as 5, so two log lines are due; 1 is still accepted.
  for (const auto& [set, read] : {std::pair{5, 5}, std::pair{13, 13}, std::pair{1, 1}, std::pair{0, 5}, std::pair{-3, 5}}) {
    settings.CHESSBOARD_IMAGE_COUNT = set;
    EXPECT_EQ(KRChessboardImageCount(settings), read) << set;
  }
  EXPECT_EQ(log.matching(QStringLiteral("CHESSBOARD_IMAGE_COUNT")).size(), 2) << "each refused value is logged";

  // Numbers beyond 0 to 255 go to the nearer end, and text that is no number reads 190.
  for (const auto& [text, value] : {std::pair{"300", 255}, std::pair{"", 190}, std::pair{"abc", 190},
                                    std::pair{"-4", 0}, std::pair{" 77 ", 77}, std::pair{"255", 255}}) {
    EXPECT_EQ(KRClampBrightnessText(QString::fromLatin1(text)), value) << "\"" << text << "\"";
  }
}

TEST(CalibCommon, SwitchesFromTheSettingsAndSharpenedLightness) {
  camtest::LogCapture log;
  camtest::SimScope sim(&log.clock());
  CKRCapture capture(KR_CAMERA_TYPE_BASLER, 0, 0);
  CKRSettings settings(0);
  for (const auto& [d, b] : {std::pair{1, 1}, std::pair{0, 1}, std::pair{1, 0}, std::pair{0, 0}}) {
    // Starts each switch opposite to its setting, so a restore that leaves one alone fails.
    capture.m_bDistortion = !d;
    capture.m_bBirdsEye = !b;
    settings.APPLY_DISTORTION_CORRECTION = d;
    settings.APPLY_BIRDS_EYES_VIEW = b;
    KRRestoreCorrectionSwitches(capture, settings);
    EXPECT_EQ(capture.m_bDistortion.load(), d != 0);
    EXPECT_EQ(capture.m_bBirdsEye.load(), b != 0);
  }

  cv::Mat image(40, 60, CV_8UC3, cv::Scalar(50, 100, 150));
  cv::rectangle(image, cv::Rect(20, 10, 20, 20), cv::Scalar(200, 200, 200), cv::FILLED);
  // at() takes row, then column: (20, 19) is the last dark pixel left of the square, (20, 20) its
  // first bright one.
  const cv::Mat l = KRSharpenedLightness(image);
  ASSERT_EQ(l.type(), CV_8UC1);
  ASSERT_EQ(l.size(), image.size());
  cv::Mat lab;
  cv::cvtColor(image, lab, cv::COLOR_BGR2Lab);
  EXPECT_NEAR(l.at<uchar>(2, 2), lab.at<cv::Vec3b>(2, 2)[0], 1) << "a flat area keeps its lightness";
  EXPECT_LT(l.at<uchar>(20, 19), lab.at<cv::Vec3b>(20, 19)[0] - 1) << "the dark side of an edge darkens";
  EXPECT_GT(l.at<uchar>(20, 20), lab.at<cv::Vec3b>(20, 20)[0] + 1) << "the bright side brightens";
  EXPECT_TRUE(KRSharpenedLightness(cv::Mat(4, 4, CV_8UC1)).empty());
}

// The one-pass lightness against OpenCV's float filter and Lab conversion:
// within one level everywhere, equal nearly everywhere; on noise (every
// clamp and border case), on a region of a larger image (rows not
// contiguous; the region is an image of its own), on one row and one
// column, and into a reused buffer.
TEST(CalibCommon, SharpenedLightnessMatchesFilterAndLabConversion) {
  const auto reference = [](const cv::Mat& bgr) {
    // The weights add up to 1 (25/9 less eight times 2/9), so a flat area keeps its value.
    cv::Mat kernel(3, 3, CV_32F, cv::Scalar(-2.0f / 9.0f));
    kernel.at<float>(1, 1) = 25.0f / 9.0f;
    cv::Mat sharp, lab, l;
    cv::filter2D(bgr, sharp, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
    cv::cvtColor(sharp, lab, cv::COLOR_BGR2Lab);
    cv::extractChannel(lab, l, 0);
    return l;
  };
  cv::Mat noise(97, 131, CV_8UC3);
  cv::randu(noise, 0, 256);
  cv::Mat smooth;
  cv::GaussianBlur(noise, smooth, cv::Size(7, 7), 2.0);
  cv::Mat big(200, 300, CV_8UC3);
  cv::randu(big, 0, 256);
  const cv::Mat cases[] = {noise, smooth, big(cv::Rect(17, 9, 120, 80)), noise.row(5).clone(),
                           noise.col(7).clone()};
  cv::Mat reused(200, 250, CV_8UC1);
  const uchar* buffer = reused.data;
  for (const cv::Mat& image : cases) {
    cv::Mat diff;
    cv::absdiff(KRSharpenedLightness(image), reference(image), diff);
    double largest = 0;
    cv::minMaxLoc(diff, nullptr, &largest);
    EXPECT_LE(largest, 1) << image.size();
    // Up to a quarter of the pixels may be one level off: 3176 of the 12707 in the noise image, 24
    // of the 97 in the single column.
    EXPECT_LT(cv::countNonZero(diff), static_cast<int>(image.total() / 4) + 1) << image.size();
  }
  KRSharpenedLightness(big(cv::Rect(0, 0, 250, 200)), reused);
  EXPECT_EQ(reused.data, buffer) << "a buffer of the frame's size is kept";
  EXPECT_EQ(cv::countNonZero(reused != KRSharpenedLightness(big(cv::Rect(0, 0, 250, 200)))), 0);
}

}  // namespace
