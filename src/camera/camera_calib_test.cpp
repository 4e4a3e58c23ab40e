/*
 * Tests the chessboard calibration on real photos, on rendered boards and on small hand-made
 * matrices. The photo tests calibrate from five views and check the lens, the straightness of
 * corrected rows and the place of the board in the bird's-eye view. Rendered boards have known
 * corners, so finder results and derived offsets can be compared with exact numbers. The remaining
 * tests cover saving and loading, the remap tables and the masked medians. Wherever a test changes
 * the lens or the perspective and then remaps, it rebuilds the tables in between.
 */
#include "camera/camera_calib.h"

#include "camera/calib_test_support.h"
#include "camera/camera_test_support.h"
#include "model/point_arr.h"
#include "testsupport/chessboard_render.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>

namespace {

using calibtest::kPhotoDir;
using calibtest::photo;
using calibtest::photoNumbers;

// Focal lengths and image centre in pixels.
struct Reference {
  double fx, fy, cx, cy;
};

// Reads the reference from the package's own file. The entries are taken as double, so the stored
// matrix must be of that type.
Reference packageIntrinsics() {
  cv::FileStorage fs(QFile::encodeName(kPhotoDir + QStringLiteral("/left_intrinsics.yml")).toStdString(),
                     cv::FileStorage::READ);
  cv::Mat k;
  fs["camera_matrix"] >> k;
  return {k.at<double>(0, 0), k.at<double>(1, 1), k.at<double>(0, 2), k.at<double>(1, 2)};
}

// The photos show 9 x 6 inner corners, which the record's default of 10 columns would never match.
// An image count of 5 makes left01 to left05 exactly one full series.
CKRCameraCalib photoRecord() {
  CKRCameraCalib calib;
  calib.m_nColumnCount = 9;
  calib.m_nRowCount = 6;
  calib.m_nImageCount = 5;
  return calib;
}

// The largest distance of a corner from the straight line through its row,
// over all rows of a found board; negative when the board is not found.
double worstRowBend(const cv::Mat& image) {
  std::vector<cv::Point2f> corners;
  if (!cv::findChessboardCorners(image, cv::Size(9, 6), corners, cv::CALIB_CB_ADAPTIVE_THRESH)) return -1;
  cv::Mat grey;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  // Refined like the class's own corners, because the bends compared below are around one pixel.
  cv::cornerSubPix(grey, corners, cv::Size(11, 11), cv::Size(-1, -1),
                   cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01));
  double worst = 0;
  for (int r = 0; r < 6; ++r) {
    const std::vector<cv::Point2f> row(corners.begin() + r * 9, corners.begin() + r * 9 + 9);
    cv::Vec4f line;
    cv::fitLine(row, line, cv::DIST_L2, 0, 0.01, 0.01);
    for (const cv::Point2f& p : row) {
      // fitLine returns a unit direction and a point on the line, so this cross product is the
      // distance at right angles to it. For a level line it is simply the difference in y.
      worst = std::max(worst, double(std::abs((p.x - line[2]) * line[1] - (p.y - line[3]) * line[0])));
    }
  }
  return worst;
}

// Skips no test when the photos are absent: the assertion in SetUp fails it before its body runs.
class PackagePhotos : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QFileInfo::exists(kPhotoDir + QStringLiteral("/left01.jpg")))
        << "the opencv-doc package (scripts/install-deps installs it) holds the calibration photos";
  }
  // The lens from left01-05.
  static CKRCameraCalib calibrated() {
    // Uses EXPECT because ASSERT cannot return from a function that gives back a value. The record
    // comes back with lens matrices but no tables, so tests that remap build them first.
    CKRCameraCalib calib = photoRecord();
    calib.AllocMatrices();
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(calib.FindChessboardForDistortion(photo(n)), KR_CHESS_FOUND) << n;
    EXPECT_TRUE(calib.CalibrateDistortion(640, 480));
    return calib;
  }
};

TEST_F(PackagePhotos, FiveViewsGiveThePackagesLens) {
  const CKRCameraCalib calib = calibrated();
  const Reference ref = packageIntrinsics();
  ASSERT_EQ(calib.m_pIntrinsic.type(), CV_32F);
  // cv::Size is width by height, so this stands for 5 rows and 1 column.
  ASSERT_EQ(calib.m_pDistortion.size(), cv::Size(1, 5));
  const double fx = calib.m_pIntrinsic.at<float>(0, 0), fy = calib.m_pIntrinsic.at<float>(1, 1);
  const double cx = calib.m_pIntrinsic.at<float>(0, 2), cy = calib.m_pIntrinsic.at<float>(1, 2);
  // The reference need not match exactly, as only five views are used here: 1 percent of the focal
  // length is allowed, and 6 pixels for the centre.
  EXPECT_NEAR(fx, ref.fx, 0.01 * ref.fx);
  EXPECT_NEAR(fy, ref.fy, 0.01 * ref.fy);
  EXPECT_NEAR(cx, ref.cx, 6.0);
  EXPECT_NEAR(cy, ref.cy, 6.0);
  EXPECT_LT(calib.GetReprojectionError(), 1.0);
}

TEST_F(PackagePhotos, UndistortedPhotosHaveStraightRows) {
  CKRCameraCalib calib = calibrated();
  // CalibrateDistortion leaves the tables alone; without this call Undistort returns false.
  calib.BuildUndistortMaps(640, 480);
  // Goes through all 13 photos, eight of which had no part in the calibration, so the lens must
  // hold beyond its own input.
  for (int n : photoNumbers()) {
    const cv::Mat raw = photo(n);
    cv::Mat straight;
    ASSERT_TRUE(calib.Undistort(raw, straight)) << n;
    const double bent = worstRowBend(straight);
    ASSERT_GE(bent, 0) << "board found in undistorted left" << n;
    EXPECT_LE(bent, 0.75) << "left" << n;
    // The raw photo has to be clearly bent, otherwise straight rows after the correction would
    // prove nothing. A board not found gives -1 and fails here too.
    EXPECT_GT(worstRowBend(raw), 1.0) << "the raw left" << n << " is bent";
  }
}

// The bird's-eye perspective from the undistorted photo; the raw photo warped
// with it shows the board's outer corners on the destination rectangle.
TEST_F(PackagePhotos, BirdsEyeViewPutsTheBoardOnItsRectangle) {
  struct Case {
    int photo;
    bool landscape;
  };
  // Two photos with the board lying and two with it upright, so both branches that order the
  // source corners are run.
  for (const Case& c : {Case{1, true}, Case{9, true}, Case{12, false}, Case{6, false}}) {
    CKRCameraCalib calib = calibrated();
    // 400 / 8 and 250 / 5 both give 50 pixels per square, so the squares stay square in the view.
    calib.m_nImgWidth = 400;  // the board's 8 x 5 squares between its outer corners
    calib.m_nImgHeight = 250;
    calib.m_nImgOffsetX = 12;
    calib.m_nImgOffsetY = -20;
    calib.BuildUndistortMaps(640, 480);
    const cv::Mat raw = photo(c.photo);
    cv::Mat straight;
    ASSERT_TRUE(calib.Undistort(raw, straight));
    ASSERT_TRUE(calib.CalcBirdsView(straight, 0)) << c.photo;
    EXPECT_EQ(calib.m_nImgOffsetX, 12) << "device type 4 keeps the offsets";
    // The second build folds the new perspective into the bird's-eye tables; the first one ran
    // without a perspective.
    calib.BuildUndistortMaps(640, 480);
    cv::Mat bird;
    // Takes the raw photo, not the straightened one: these tables already contain the lens
    // correction, which would otherwise be applied twice.
    ASSERT_TRUE(calib.WarpBirdsView(raw, bird));

    const int tw = c.landscape ? 400 : 250, th = c.landscape ? 250 : 400;
    // Worked by hand from the offsets 12 and -20: a lying board starts at (120 - 12, 115 + 20) =
    // (108, 135), an upright one at (195 - 12, 40 + 20) = (183, 60).
    const double left = (640 - tw) * 0.5 - 12, top = (480 - th) * 0.5 + 20;
    const std::vector<cv::Point2d> rect = {{left, top}, {left + tw, top}, {left, top + th}, {left + tw, top + th}};
    std::vector<cv::Point2f> corners;
    ASSERT_TRUE(cv::findChessboardCorners(bird, cv::Size(9, 6), corners, cv::CALIB_CB_ADAPTIVE_THRESH)) << c.photo;
    cv::Mat grey;
    cv::cvtColor(bird, grey, cv::COLOR_BGR2GRAY);
    cv::cornerSubPix(grey, corners, cv::Size(5, 5), cv::Size(-1, -1),
                     cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01));
    // The finder may start at either end of the board, so each outer corner is compared with the
    // nearest corner of the rectangle instead of a fixed one.
    for (const cv::Point2f& outer : {corners[0], corners[8], corners[45], corners[53]}) {
      double nearest = 1e9;
      for (const cv::Point2d& r : rect) nearest = std::min(nearest, cv::norm(cv::Point2d(outer) - r));
      EXPECT_LE(nearest, 1.0) << "left" << c.photo << " corner " << outer;
    }
  }
}

// ----- Synthetic boards -----

mv::RenderedChessboard landscapeBoard(int cols, int rows, bool coverPart = false) {
  // The four points form a slightly skewed shape about 480 wide and 280 high, so the board is seen
  // as landscape. The cover hides its right end from x = 560 on, which leaves the finder without a
  // whole board.
  mv::ChessboardSpec spec;
  spec.cols = cols;
  spec.rows = rows;
  const cv::Matx33d h = mv::BoardToImage(spec, {160, 150}, {640, 170}, {630, 450}, {170, 430});
  mv::RenderedChessboard board = mv::RenderChessboard(spec, cv::Size(800, 600), h);
  if (coverPart) cv::rectangle(board.image, cv::Rect(560, 100, 200, 420), cv::Scalar(120, 130, 125), cv::FILLED);
  return board;
}

// Follows one series through its states in order: no matrices, a miss, four shots, too few to
// calibrate, the fifth shot, full. Repeating one image is enough, because only the counting is
// tested and no lens is computed from it.
TEST(CameraCalib, FinderCodesAndOuterCorners) {
  CKRCameraCalib calib;
  calib.m_nColumnCount = 9;
  calib.m_nRowCount = 6;
  calib.m_nImageCount = 5;
  const mv::RenderedChessboard board = landscapeBoard(9, 6);
  const mv::RenderedChessboard covered = landscapeBoard(9, 6, true);

  EXPECT_EQ(calib.FindChessboardForDistortion(board.image), KR_CHESS_NO_MATRICES);
  calib.AllocMatrices();
  EXPECT_EQ(calib.FindChessboardForDistortion(covered.image), KR_CHESS_NOT_FOUND);
  // A miss must not use up a shot.
  EXPECT_EQ(calib.m_nShotCount, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(calib.FindChessboardForDistortion(board.image), KR_CHESS_FOUND);
  EXPECT_FALSE(calib.CalibrateDistortion(800, 600)) << "four shots of five";
  EXPECT_EQ(calib.FindChessboardForDistortion(board.image), KR_CHESS_FOUND);
  EXPECT_EQ(calib.FindChessboardForDistortion(board.image), KR_CHESS_SHOTS_FULL);
  EXPECT_EQ(calib.m_nShotCount, 5);
  // Shot 2, corner 10: row 1, column 1 of the board.
  EXPECT_EQ(calib.m_pObjectPoints.at<float>(2 * 54 + 10, 0), 1.0f);
  EXPECT_EQ(calib.m_pObjectPoints.at<float>(2 * 54 + 10, 1), 1.0f);
  // Checked against the corner known from the rendering, which also shows that the third shot was
  // written to its own block.
  EXPECT_NEAR(calib.m_pImagePoints.at<float>(2 * 54 + 10, 0), board.corners[10].x, 0.3);

  CPointArr points;
  points.m_points = {{1, 1}};
  EXPECT_EQ(calib.FindChessboard(covered.image, points, false), KR_CHESS_NOT_FOUND);
  // The point put in beforehand must survive the miss.
  EXPECT_EQ(points.m_points, (KRPoints{{1, 1}})) << "left alone";
  ASSERT_EQ(calib.FindChessboard(board.image, points, false), KR_CHESS_FOUND);
  ASSERT_EQ(points.m_points.size(), 4u);
  const int outer[4] = {0, 8, 45, 53};
  for (int i = 0; i < 4; ++i) {
    // A whole pixel is allowed, as FindChessboard cuts the fraction off the coordinates.
    EXPECT_LE(std::abs(points.m_points[i].x - board.corners[outer[i]].x), 1.0) << i;
    EXPECT_LE(std::abs(points.m_points[i].y - board.corners[outer[i]].y), 1.0) << i;
  }
  ASSERT_EQ(calib.FindChessboard(board.image, points, true), KR_CHESS_FOUND);
  EXPECT_EQ(points.m_points.size(), 54u);
}

TEST(CameraCalib, OffsetsFromTheDeviceGeometryByRotation) {
  const mv::RenderedChessboard board = landscapeBoard(10, 6);
  // Rows case: A = 7 x 25 / 2 + 17.5 = 105, K = 2.8 both ways:
  // D = trunc(2.8 x (300 - 105) + 0.5) = 546; columns case: A = 148.5, D = 424;
  // F = trunc(2.8 x 10 + 0.5) = 28. A landscape board with a wide target
  // takes the columns case for rotations 0 and 2.
  struct Case {
    // Rotation type and the offsets expected from it.
    int rotation;
    int x, y;
  };
  // Rotation 7 is no valid type: it takes the rows case with the signs of rotation 0, hence -546
  // where rotation 0 has -424. F is 28 throughout, because 630 / 9 / 25 and 350 / 5 / 25 are both
  // 2.8.
  for (const Case& c : {Case{0, -424, 28}, Case{1, -28, -546}, Case{2, 424, -28}, Case{3, 28, 546}, Case{7, -546, 28}}) {
    CKRCameraCalib calib;
    calib.m_nColumnCount = 10;
    calib.m_nRowCount = 6;
    calib.m_nImgWidth = 630;
    calib.m_nImgHeight = 350;
    // Any type but 4 makes CalcBirdsView derive the offsets itself.
    calib.m_nDeviceType = 0;
    calib.m_dDeviceCenterFromCamera = 300.0;
    calib.m_dDeviceCenterOffsetY = 10.0;
    ASSERT_TRUE(calib.CalcBirdsView(board.image, c.rotation));
    EXPECT_EQ(calib.m_nImgOffsetX, c.x) << "rotation " << c.rotation;
    EXPECT_EQ(calib.m_nImgOffsetY, c.y) << "rotation " << c.rotation;
    EXPECT_EQ(calib.m_pPerspective.type(), CV_32F);
  }
}

TEST(CameraCalib, UnusableGeometryLeavesTheRecordAlone) {
  const mv::RenderedChessboard board = landscapeBoard(10, 6);
  // Each entry spoils one value of a default record, whose 10 x 6 geometry fits the rendered
  // board, so the refusal comes from that value alone.
  for (const auto& spoil : std::vector<std::function<void(CKRCameraCalib&)>>{
           [](CKRCameraCalib& c) { c.m_dChessWidth = 0.0; },
           [](CKRCameraCalib& c) { c.m_dChessHeight = -1.0; },
           [](CKRCameraCalib& c) { c.m_nRowCount = 1; },
       }) {
    CKRCameraCalib calib;
    calib.m_nDeviceType = 0;
    // Device type 0 would replace this offset, so finding 5 afterwards shows that the refusal came
    // before any change.
    calib.m_nImgOffsetX = 5;
    spoil(calib);
    EXPECT_FALSE(calib.CalcBirdsView(board.image, 0));
    EXPECT_TRUE(calib.m_pPerspective.empty());
    EXPECT_EQ(calib.m_nImgOffsetX, 5);
  }
}

TEST(CameraCalib, SaveLoadAndTheTablesTheyGive) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Calibration.xml"));
  CKRCameraCalib calib;
  // A made-up lens with focal length 500 and its centre in the middle of a 640 x 480 frame.
  calib.m_pIntrinsic = (cv::Mat_<float>(3, 3) << 500, 0, 320, 0, 500, 240, 0, 0, 1);
  calib.m_pDistortion = (cv::Mat_<float>(5, 1) << -0.2f, 0.05f, 0, 0, 0);
  ASSERT_TRUE(calib.Save(path));

  // Reads the file with OpenCV directly, so the names and shapes on disk are checked without the
  // help of Load.
  cv::FileStorage fs(QFile::encodeName(path).toStdString(), cv::FileStorage::READ);
  cv::Mat k, d;
  fs["intrinsic"] >> k;
  fs["distortion"] >> d;
  EXPECT_EQ(k.type(), CV_32F);
  EXPECT_EQ(d.size(), cv::Size(1, 5));
  EXPECT_TRUE(fs["perspective"].empty()) << "only present matrices are written";
  fs.release();

  CKRCameraCalib loaded;
  ASSERT_TRUE(loaded.Load(path, 640, 480));
  // Exactly zero: the floats must survive the way through the text unchanged.
  EXPECT_EQ(cv::norm(loaded.m_pIntrinsic, calib.m_pIntrinsic), 0.0);
  EXPECT_TRUE(loaded.m_pPerspective.empty());
  ASSERT_FALSE(loaded.m_pMapX.empty());
  EXPECT_EQ(cv::norm(loaded.m_pBirdMapX, loaded.m_pMapX, cv::NORM_INF), 0.0) << "no perspective: the same tables";
  EXPECT_EQ(cv::norm(loaded.m_pBirdMapY, loaded.m_pMapY, cv::NORM_INF), 0.0);

  // A perspective that sends part of the output outside the frame: those
  // entries are -1, which the remap paints black.
  loaded.m_pPerspective = (cv::Mat_<float>(3, 3) << 1, 0, -100, 0, 1, 0, 0, 0, 1);
  // The matrix was assigned directly, so the tables follow only with this call.
  loaded.BuildUndistortMaps(640, 480);
  // The perspective shifts by -100: output column 50 looks at -50, outside the frame, while column
  // 400 looks at 300, inside it.
  EXPECT_EQ(loaded.m_pBirdMapX.at<float>(240, 50), -1.0f);
  EXPECT_NE(loaded.m_pBirdMapX.at<float>(240, 400), -1.0f);
  // On an all-white source, a black pixel can only come from the border value.
  const cv::Mat white(480, 640, CV_8UC3, cv::Scalar::all(255));
  cv::Mat bird;
  ASSERT_TRUE(loaded.WarpBirdsView(white, bird));
  EXPECT_EQ(bird.at<cv::Vec3b>(240, 50), cv::Vec3b(0, 0, 0));
  // Second round trip, now with a perspective, which the first file did not hold.
  ASSERT_TRUE(loaded.Save(path));
  CKRCameraCalib again;
  ASSERT_TRUE(again.Load(path, 640, 480));
  EXPECT_FALSE(again.m_pPerspective.empty());

  CKRCameraCalib none;
  // A missing file gives false and leaves neither lens nor tables, so both corrections must refuse
  // as well.
  EXPECT_FALSE(none.Load(dir.filePath(QStringLiteral("missing.xml")), 640, 480));
  cv::Mat out;
  EXPECT_FALSE(none.Undistort(white, out));
  EXPECT_FALSE(none.WarpBirdsView(white, out));
  EXPECT_TRUE(none.m_pMapX.empty() && none.m_pBirdMapX.empty());

  // A file where a folder should be: nothing written, and said so.
  EXPECT_FALSE(calib.Save(path + QStringLiteral("/Calibration.xml")));
}

TEST(CameraCalib, MaskedMedians) {
  cv::Mat image(1, 4, CV_8UC3);
  const int values[4] = {40, 10, 30, 20};
  // Unsorted on purpose, and a different spread in each channel shows that each gets its own
  // median.
  for (int i = 0; i < 4; ++i) image.at<cv::Vec3b>(0, i) = cv::Vec3b(values[i], 100 + i, 7);
  // Medians are never negative, so a result left unwritten would show.
  double b = -1, g = -1, r = -1;
  CalcMaskedColorStat(image, cv::Mat(), b, g, r);
  EXPECT_EQ(b, 30.0) << "the upper of the two middle values";
  // Green holds 100 to 103, and the element at index 4 / 2 = 2 is 102.
  EXPECT_EQ(g, 102.0);
  EXPECT_EQ(r, 7.0);
  cv::Mat mask = cv::Mat::zeros(1, 4, CV_8UC1);
  mask.at<uchar>(0, 0) = mask.at<uchar>(0, 3) = 255;
  CalcMaskedColorStat(image, mask, b, g, r);
  EXPECT_EQ(b + g + r, 0.0) << "two pixels are too few";
  // A mask value of 1 counts as much as 255. The three pixels now selected hold 40, 20 and 10 in
  // blue, and index 3 / 2 = 1 gives 20.
  mask.at<uchar>(0, 1) = 1;
  CalcMaskedColorStat(image, mask, b, g, r);
  EXPECT_EQ(b, 20.0);
}

}  // namespace
