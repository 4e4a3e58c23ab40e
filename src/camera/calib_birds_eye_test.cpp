#include "camera/calib_birds_eye.h"

#include "camera/calib_lens.h"
#include "camera/calib_test_support.h"
#include "testsupport/chessboard_render.h"

namespace {

using calibtest::photo;

// The position test by rotation type: the board's outer corners must reach
// the outer quarter of the image on the pillar's side (800 x 600: 600, 450,
// 200, 150); other types never pass.
TEST(BirdsEyePosition, QuarterOnThePillarSideByRotation) {
  const cv::Size image(800, 600);
  const auto box = [](int l, int t, int r, int b) { return std::vector<cv::Point>{{l, t}, {r, t}, {l, b}, {r, b}}; };
  struct Case {
    std::vector<cv::Point> corners;
    int type;
    bool pass;
  };
  const Case cases[] = {
      {box(300, 200, 601, 400), 0, true},  {box(300, 200, 600, 400), 0, false},  // right > 3W/4
      {box(300, 200, 500, 451), 1, true},  {box(300, 200, 500, 450), 1, false},  // bottom > 3H/4
      {box(199, 200, 500, 400), 2, true},  {box(200, 200, 500, 400), 2, false},  // left < W/4
      {box(300, 149, 500, 400), 3, true},  {box(300, 150, 500, 400), 3, false},  // top < H/4
      {box(0, 0, 800, 600), 4, false},     {box(0, 0, 800, 600), 7, false},      {box(0, 0, 800, 600), -1, false},
      {{{0, 0}, {800, 600}}, 0, false},  // fewer than four corners
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KRBoardReachesPillarSide(c.corners, image, c.type), c.pass) << "type " << c.type << " " << c.corners[1];
  }
  // Divisions cut toward zero: 3 * 801 / 4 = 600.
  EXPECT_TRUE(KRBoardReachesPillarSide(box(0, 0, 601, 10), cv::Size(801, 600), 0));
}

class BirdsEye : public calibtest::CaptureFixture {
 protected:
  // The outer inner corners of a cols x rows board in the bird's-eye image
  // of the next grab; empty when the board is not found.
  std::vector<cv::Point2f> outerCornersSeen(int cols, int rows) {
    EXPECT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
    const cv::Mat bird = capture->CloneImages().birdsEye;
    std::vector<cv::Point2f> c;
    if (!cv::findChessboardCorners(bird, cv::Size(cols, rows), c, cv::CALIB_CB_ADAPTIVE_THRESH)) return {};
    cv::Mat grey;
    cv::cvtColor(bird, grey, cv::COLOR_BGR2GRAY);
    cv::cornerSubPix(grey, c, cv::Size(5, 5), cv::Size(-1, -1),
                     cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01));
    const int n = cols * rows;
    return {c[0], c[cols - 1], c[n - cols], c[n - 1]};
  }
  // The largest distance of the corners from the nearest corner of the
  // centred w x h rectangle (or of its upright h x w form, whichever fits).
  static double offRectangle(const std::vector<cv::Point2f>& corners, cv::Size frame, int w, int h) {
    double best = 1e9;
    for (const cv::Size r : {cv::Size(w, h), cv::Size(h, w)}) {
      const double l = (frame.width - r.width) / 2.0, t = (frame.height - r.height) / 2.0;
      const std::vector<cv::Point2d> rect = {{l, t}, {l + r.width, t}, {l, t + r.height}, {l + r.width, t + r.height}};
      double worst = 0;
      for (const cv::Point2f& p : corners) {
        double nearest = 1e9;
        for (const cv::Point2d& q : rect) nearest = std::min(nearest, cv::norm(cv::Point2d(p) - q));
        worst = std::max(worst, nearest);
      }
      best = std::min(best, worst);
    }
    return corners.size() == 4 ? best : 1e9;
  }
  void configure(int deviceType, int width, int height) {
    settings.IMAGING_DEVICE_TYPE = deviceType;
    settings.CHESSBOARD_IMG_WIDTH = width;
    settings.CHESSBOARD_IMG_HEIGHT = height;
    settings.CHESSBOARD_IMG_OFFSET_X = 0;
    settings.CHESSBOARD_IMG_OFFSET_Y = 0;
    KRLoadCaptureCalibration(*capture, settings, QString());
  }
  std::unique_ptr<CKRCapture> capture;
};

// A 10 x 6 board under a known homography, an ideal lens, device type 4: the
// board lands on the centred target rectangle, the perspective is saved and
// the live image is warped; a board away from the pillar fails for device
// type 0 and changes nothing.
TEST_F(BirdsEye, SyntheticBoardLandsOnTheTargetRectangle) {
  capture = open(800, 600);
  settings.CHESSBOARD_COLUMN_COUNT = 10;
  settings.CHESSBOARD_ROW_COUNT = 6;
  mv::ChessboardSpec spec;
  spec.cols = 10;
  spec.rows = 6;
  const cv::Matx33d h = mv::BoardToImage(spec, {90, 120}, {560, 150}, {600, 470}, {70, 430});
  const cv::Mat board = mv::RenderChessboard(spec, cv::Size(800, 600), h).image;

  configure(0, 450, 250);
  CKRCameraCalib& calib = capture->m_calib;
  calib.m_pIntrinsic = (cv::Mat_<float>(3, 3) << 700, 0, 400, 0, 700, 300, 0, 0, 1);
  calib.m_pDistortion = cv::Mat::zeros(5, 1, CV_32F);
  calib.BuildUndistortMaps(800, 600);
  capture->m_bBirdsEye = true;
  EXPECT_EQ(KRBirdsEyeBegin(*capture), (KRCalibMessage{0, KR_MSG_BIRDS_GUIDE_PILLAR, -1, -1, {}}));
  EXPECT_TRUE(capture->m_bDistortion);
  EXPECT_FALSE(capture->m_bBirdsEye);
  show(board);
  ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
  settings.IMAGE_ROTATE_TYPE = 0;  // the board ends at x 600, not beyond 3/4 of 800
  const KRBirdsEyeResult missed = KRBirdsEyeShot(*capture, settings, calibrationFile());
  EXPECT_FALSE(missed.success);
  EXPECT_EQ(missed.message, (KRCalibMessage{KR_MSG_CHESS_NOT_FOUND, KR_MSG_BIRDS_GUIDE_PILLAR, -1, -1, {}}));
  EXPECT_TRUE(calib.m_pPerspective.empty());
  EXPECT_FALSE(capture->m_bBirdsEye);
  EXPECT_FALSE(QFileInfo::exists(calibrationFile()));
  settings.IMAGE_ROTATE_TYPE = 2;  // it begins at x 70, within the left quarter
  EXPECT_TRUE(KRBirdsEyeShot(*capture, settings, calibrationFile()).success) << "rotation type 2 passes";

  calib.m_pPerspective.release();
  configure(4, 450, 250);
  EXPECT_EQ(KRBirdsEyeBegin(*capture).id, KR_MSG_BIRDS_GUIDE_CENTRE);
  settings.IMAGE_ROTATE_TYPE = 0;
  const KRBirdsEyeResult done = KRBirdsEyeShot(*capture, settings, calibrationFile());
  EXPECT_TRUE(done.success);
  EXPECT_TRUE(done.saved);
  EXPECT_EQ(done.message, (KRCalibMessage{0, KR_MSG_BIRDS_DONE, -1, -1, {}}));
  EXPECT_TRUE(capture->m_bBirdsEye);
  cv::FileStorage fs(QFile::encodeName(calibrationFile()).toStdString(), cv::FileStorage::READ);
  cv::Mat saved;
  fs["perspective"] >> saved;
  EXPECT_EQ(saved.size(), cv::Size(3, 3));
  EXPECT_LE(offRectangle(outerCornersSeen(10, 6), cv::Size(800, 600), 450, 250), 2.0);
}

// After the lens series of left01-05, device type 4 and a 320 x 180 target:
// the outer corners of left01 and left04 land on the rectangle.
TEST_F(BirdsEye, PhotosAfterTheLensSeries) {
  ASSERT_TRUE(calibtest::photosPresent());
  capture = open(640, 480);
  settings.CHESSBOARD_COLUMN_COUNT = 9;
  settings.CHESSBOARD_ROW_COUNT = 6;
  settings.CHESSBOARD_IMAGE_COUNT = 5;
  configure(4, 320, 180);
  KRLensSeries series(*capture, settings, calibrationFile());
  series.Begin();
  for (int n = 1; n <= 5; ++n) {
    show(photo(n));
    ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
    series.Shot();
  }
  ASSERT_TRUE(capture->m_bDistortion);
  for (int n : {1, 4}) {
    show(photo(n));
    ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
    ASSERT_TRUE(KRBirdsEyeShot(*capture, settings, calibrationFile()).success) << "left" << n;
    EXPECT_LE(offRectangle(outerCornersSeen(9, 6), cv::Size(640, 480), 320, 180), 1.0) << "left" << n;
    KRBirdsEyeBegin(*capture);
  }
}

}  // namespace
