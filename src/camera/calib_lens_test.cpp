#include "camera/calib_lens.h"

#include "camera/calib_birds_eye.h"
#include "camera/calib_test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using calibtest::photo;

class LensSeries : public calibtest::CaptureFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(calibtest::photosPresent());
    capture = open(640, 480);
    settings.CHESSBOARD_COLUMN_COUNT = 9;
    settings.CHESSBOARD_ROW_COUNT = 6;
    KRLoadCaptureCalibration(*capture, settings, QString());
  }
  KRCalibMessage next(int shot, int of, bool missed = false) const {
    return {missed ? KR_MSG_CHESS_NOT_FOUND : 0, KR_MSG_LENS_NEXT, shot, of, {}};
  }
  // Shows the photo, grabs it as the live worker does, and presses the shot
  // button.
  KRLensSeries::ShotResult shoot(KRLensSeries& series, const cv::Mat& picture) {
    show(picture);
    EXPECT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
    return series.Shot();
  }
  std::unique_ptr<CKRCapture> capture;
};

cv::Mat matrixInFile(const QString& path, const char* name) {
  cv::FileStorage fs(QFile::encodeName(path).toStdString(), cv::FileStorage::READ);
  cv::Mat m;
  if (fs.isOpened()) fs[name] >> m;
  return m;
}

// Lens series of the package's photos: the messages of every shot, a miss
// that repeats the number, the lens model near the published one, the file,
// and (for five views) photos that are straighter once undistorted.
TEST_F(LensSeries, PhotoSeriesCalibratesTheLens) {
  struct Case {
    std::vector<int> shots;
  };
  for (const Case& c : {Case{{1, 2, 3, 4, 5}}, Case{calibtest::photoNumbers()}}) {
    const int n = static_cast<int>(c.shots.size());
    settings.CHESSBOARD_IMAGE_COUNT = n;
    KRLensSeries series(*capture, settings, calibrationFile());
    EXPECT_EQ(series.Begin(), (KRCalibMessage{0, KR_MSG_LENS_FIRST, 1, n, {}}));
    EXPECT_FALSE(capture->m_bDistortion);
    EXPECT_FALSE(capture->m_bBirdsEye);
    for (int i = 0; i < n; ++i) {
      if (i == 2) {
        const KRLensSeries::ShotResult miss = shoot(series, cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 100, 110)));
        EXPECT_FALSE(miss.counted);
        EXPECT_EQ(miss.message, next(3, n, true)) << "a board-free frame repeats the number";
      }
      const KRLensSeries::ShotResult r = shoot(series, photo(c.shots[i]));
      ASSERT_TRUE(r.counted) << "left" << c.shots[i];
      if (i + 1 < n) {
        EXPECT_EQ(r.message, next(i + 2, n));
        EXPECT_FALSE(r.complete);
      } else {
        EXPECT_EQ(r.message, (KRCalibMessage{0, KR_MSG_LENS_DONE, -1, -1, {}}));
        EXPECT_TRUE(r.complete);
        EXPECT_TRUE(r.saved);
      }
    }
    const calibtest::Reference ref = calibtest::packageIntrinsics();
    cv::Mat k = matrixInFile(calibrationFile(), "intrinsic");
    ASSERT_EQ(k.size(), cv::Size(3, 3));
    ASSERT_EQ(matrixInFile(calibrationFile(), "distortion").size(), cv::Size(1, 5));
    k.convertTo(k, CV_64F);
    EXPECT_NEAR(k.at<double>(0, 0), ref.fx, 0.03 * ref.fx) << n << " views";
    EXPECT_NEAR(k.at<double>(1, 1), ref.fy, 0.03 * ref.fy) << n << " views";
    EXPECT_NEAR(k.at<double>(0, 2), ref.cx, 8.0) << n << " views";
    EXPECT_NEAR(k.at<double>(1, 2), ref.cy, 8.0) << n << " views";
    EXPECT_TRUE(capture->m_bDistortion) << "the live image is undistorted";
    EXPECT_FALSE(capture->m_bBirdsEye);

    if (n == 5) {
      std::vector<double> raw, straight;
      for (int other : {6, 7, 8, 9, 11, 12, 13, 14}) {
        show(photo(other));
        ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
        const CKRCapture::Images images = capture->CloneImages();
        raw.push_back(calibtest::worstLineBend(images.raw));
        straight.push_back(calibtest::worstLineBend(images.undistort));
        ASSERT_GE(raw.back(), 0) << "left" << other;
        ASSERT_GE(straight.back(), 0) << "undistorted left" << other;
      }
      std::nth_element(raw.begin(), raw.begin() + 4, raw.end());
      std::nth_element(straight.begin(), straight.begin() + 4, straight.end());
      EXPECT_LE(straight[4], raw[4] / 2) << "median bend " << raw[4] << " -> " << straight[4];
    }
    EXPECT_EQ(series.Shot().message, next(1, n)) << "a press after the series starts a new one";
  }
}

// Leaving after two shots: the next activation starts at 1/N and the lens in
// force stays; a completed series keeps an existing perspective in the maps.
TEST_F(LensSeries, AbandonedSeriesAndExistingPerspective) {
  settings.CHESSBOARD_IMAGE_COUNT = 5;
  CKRCameraCalib& calib = capture->m_calib;
  const cv::Mat oldK = (cv::Mat_<float>(3, 3) << 500, 0, 320, 0, 500, 240, 0, 0, 1);
  calib.m_pIntrinsic = oldK.clone();
  calib.m_pDistortion = cv::Mat::zeros(5, 1, CV_32F);
  calib.m_pPerspective = (cv::Mat_<float>(3, 3) << 1, 0, 10, 0, 1, 5, 0, 0, 1);
  calib.BuildUndistortMaps(640, 480);

  KRLensSeries series(*capture, settings, calibrationFile());
  series.Begin();
  ASSERT_TRUE(shoot(series, photo(1)).counted);
  ASSERT_TRUE(shoot(series, photo(2)).counted);
  EXPECT_EQ(series.ShotCount(), 2);
  EXPECT_EQ(series.Begin(), (KRCalibMessage{0, KR_MSG_LENS_FIRST, 1, 5, {}}));
  EXPECT_EQ(series.ShotCount(), 0);
  EXPECT_EQ(cv::norm(calib.m_pIntrinsic, oldK), 0.0) << "the old calibration stays in force";
  EXPECT_FALSE(QFileInfo::exists(calibrationFile()));

  for (int n = 1; n <= 5; ++n) ASSERT_TRUE(shoot(series, photo(n)).counted);
  EXPECT_GT(cv::norm(calib.m_pIntrinsic, oldK), 1.0);
  ASSERT_FALSE(calib.m_pBirdMapX.empty()) << "the combined maps were rebuilt";
  EXPECT_EQ(calib.m_pBirdMapX.size(), cv::Size(640, 480));
  EXPECT_FALSE(matrixInFile(calibrationFile(), "perspective").empty());
}

// A failed write: the series completes, the lens applies, and the message
// says where it could not be saved; without a camera a shot does nothing.
TEST_F(LensSeries, FailedWriteAndNoCamera) {
  settings.CHESSBOARD_IMAGE_COUNT = 5;
  const QString blocked = root.dir.filePath(QStringLiteral("file/Calibration.xml"));
  QFile file(root.dir.filePath(QStringLiteral("file")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  KRLensSeries series(*capture, settings, blocked);
  series.Begin();
  KRLensSeries::ShotResult last;
  for (int n = 1; n <= 5; ++n) last = shoot(series, photo(n));
  EXPECT_TRUE(last.complete);
  EXPECT_FALSE(last.saved);
  EXPECT_EQ(last.message, (KRCalibMessage{0, KR_MSG_LENS_DONE, -1, -1, blocked}));
  EXPECT_FALSE(log.matching(blocked).isEmpty()) << "the failure is logged";

  capture->Cleanup();
  EXPECT_EQ(series.Shot().message.id, 0);
}

// The camera lost in the middle of a shot (unplugged: its grabs fail and it
// does not open again). A lens or bird's-eye shot whose own grab fails (the
// switches it needs were off) says the camera did not answer, not that the
// board was not found, and counts and changes nothing; the shot button is
// to be pressed again. The grab that shows a completed lens series failing
// leaves the series complete and saved, and the message says its outcome
// could not be shown.
TEST_F(LensSeries, ACameraLostDuringAShotIsSaid) {
  enum class Grab { LensShot, BirdsEyeShot, LensCompletion };
  struct Case {
    const char* what;
    Grab grab;
    KRCalibMessage said;
  };
  settings.CHESSBOARD_IMAGE_COUNT = 2;
  settings.IMAGING_DEVICE_TYPE = 4;  // the board anywhere: the bird's-eye shot would take photo 1
  settings.CHESSBOARD_IMG_WIDTH = 320;
  settings.CHESSBOARD_IMG_HEIGHT = 180;
  mv::BaslerSimSystem& camera = sim.devices.Basler();
  const Case cases[] = {
      {"the lens shot's own grab", Grab::LensShot, {0, KR_MSG_SHOT_NOT_TAKEN, -1, -1, {}}},
      {"the bird's-eye shot's own grab", Grab::BirdsEyeShot, {0, KR_MSG_SHOT_NOT_TAKEN, -1, -1, {}}},
      {"the grab after a completed lens series", Grab::LensCompletion,
       {KR_MSG_LENS_DONE, KR_MSG_OUTCOME_NOT_SHOWN, -1, -1, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    camera.SetUnplugged(false);
    QFile::remove(calibrationFile());
    capture.reset();
    capture = open(640, 480);
    KRLoadCaptureCalibration(*capture, settings, QString());
    KRLensSeries series(*capture, settings, calibrationFile());
    if (c.grab == Grab::BirdsEyeShot) {
      KRBirdsEyeBegin(*capture);
    } else {
      series.Begin();
    }
    if (c.grab == Grab::LensCompletion) {
      ASSERT_TRUE(shoot(series, photo(1)).counted);
    }
    show(photo(c.grab == Grab::LensCompletion ? 2 : 1));
    ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
    {
      // A switch the shot must change first, so that it grabs.
      CKRCapture::CaptureLock lock = capture->LockCapture();
      if (c.grab == Grab::LensShot) capture->m_bDistortion = true;
      if (c.grab == Grab::BirdsEyeShot) capture->m_bBirdsEye = true;
    }
    camera.SetUnplugged(true);

    KRCalibMessage said;
    bool changed = false;
    if (c.grab == Grab::BirdsEyeShot) {
      const KRBirdsEyeResult r = KRBirdsEyeShot(*capture, 0, calibrationFile());
      said = r.message;
      changed = r.success;
    } else {
      const KRLensSeries::ShotResult r = series.Shot();
      said = r.message;
      changed = r.counted;
    }
    EXPECT_EQ(said, c.said);
    EXPECT_FALSE(capture->IsCameraAvailable()) << "the camera is gone";
    if (c.grab == Grab::LensCompletion) {
      EXPECT_TRUE(changed);
      EXPECT_FALSE(capture->m_calib.m_pIntrinsic.empty()) << "the lens model in force";
      EXPECT_TRUE(QFileInfo::exists(calibrationFile())) << "and saved";
    } else {
      EXPECT_FALSE(changed);
      EXPECT_EQ(series.ShotCount(), 0);
      EXPECT_TRUE(capture->m_calib.m_pPerspective.empty());
      EXPECT_FALSE(QFileInfo::exists(calibrationFile()));
    }
  }
  camera.SetUnplugged(false);
}

// A shot whose gate closes while it runs (its screen was left): the last
// shot of a lens series and a bird's-eye shot on a board they would take
// change nothing: not the switches, not the lens model or perspective in
// force, not the file. The close comes while another change holds the gate,
// so the shot meets the closed gate whichever step it has reached. The same
// shot through an open gate takes.
TEST_F(LensSeries, AShotWhoseGateClosesWhileItRunsChangesNothing) {
  struct Case {
    const char* what;
    bool lens;
  };
  settings.CHESSBOARD_IMAGE_COUNT = 2;
  settings.IMAGING_DEVICE_TYPE = 4;
  settings.CHESSBOARD_IMG_WIDTH = 320;
  settings.CHESSBOARD_IMG_HEIGHT = 180;
  for (const Case& c : {Case{"the lens series' last shot", true}, Case{"the bird's-eye shot", false}}) {
    SCOPED_TRACE(c.what);
    {
      CKRCapture::CaptureLock lock = capture->LockCapture();
      capture->m_calib.Release();
    }
    QFile::remove(calibrationFile());
    KRLoadCaptureCalibration(*capture, settings, QString());
    KRLensSeries series(*capture, settings, calibrationFile());
    const auto prepare = [&] {
      if (c.lens) {
        series.Begin();
        ASSERT_TRUE(shoot(series, photo(1)).counted);
        show(photo(2));
      } else {
        KRBirdsEyeBegin(*capture);
        show(photo(1));
      }
      ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
    };
    prepare();
    const bool distortion = capture->m_bDistortion, birdsEye = capture->m_bBirdsEye;

    KRShotGate gate;
    std::atomic<bool> held{false}, release{false}, done{false};
    std::thread other([&] {
      const KRShotGate::Change change = KRShotGate::Begin(&gate);
      held = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!held) std::this_thread::yield();
    KRCalibMessage message{0, 1, -1, -1, {}};
    bool changed = true;
    std::thread shot([&] {
      if (c.lens) {
        const KRLensSeries::ShotResult r = series.Shot(&gate);
        message = r.message;
        changed = r.complete;
      } else {
        const KRBirdsEyeResult r = KRBirdsEyeShot(*capture, 0, calibrationFile(), &gate);
        message = r.message;
        changed = r.success;
      }
      done = true;
    });
    // The shot has begun once it holds the capture lock (or has ended).
    for (;;) {
      std::unique_lock<std::recursive_mutex> probe(capture->m_csCapture, std::try_to_lock);
      if (!probe.owns_lock() || done) break;
      probe.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(gate.Close(0, QStringLiteral("test"))) << "the other change holds the gate";
    release = true;
    other.join();
    shot.join();
    EXPECT_FALSE(changed);
    EXPECT_EQ(message.id, 0) << "nothing to show";
    EXPECT_EQ(capture->m_bDistortion.load(), distortion);
    EXPECT_EQ(capture->m_bBirdsEye.load(), birdsEye);
    EXPECT_TRUE(capture->m_calib.m_pIntrinsic.empty());
    EXPECT_TRUE(capture->m_calib.m_pPerspective.empty());
    EXPECT_FALSE(QFileInfo::exists(calibrationFile()));

    prepare();
    KRShotGate open;
    if (c.lens) {
      EXPECT_TRUE(series.Shot(&open).complete);
    } else {
      EXPECT_TRUE(KRBirdsEyeShot(*capture, 0, calibrationFile(), &open).success);
    }
    EXPECT_TRUE(QFileInfo::exists(calibrationFile()));
  }
}

}  // namespace
