// The set-up cores against the live worker: while the worker grabs as fast
// as it can, lens series complete, the rotation changes and input areas are
// saved. Every change is made under the capture lock and ends with a grab,
// so whenever the lock is free the frames on show match the capture's state:
// the worker checks that after each of its grabs. Run under TSan by
// scripts/test, which also sees any access outside the lock.

#include "camera/calib_input_area.h"
#include "camera/calib_lens.h"
#include "camera/calib_rotation.h"
#include "camera/calib_test_support.h"
#include "camera/capture_image_thread.h"
#include "foundation/kr_messages.h"

#include <atomic>

namespace {

// Checks, on the worker's thread after each grab, that the frames agree with
// the rotation, the parameter set and the tables in force.
class CheckingOwner : public camtest::RecordingOwner {
 public:
  explicit CheckingOwner(CKRCapture& capture) : capture_(capture) {}
  void PostToOwner(int message, int wParam, int lParam) override {
    if (message == WM_KR_UPDATE_IMAGE) check();
    camtest::RecordingOwner::PostToOwner(message, wParam, lParam);
  }
  std::atomic<int> frames{0};
  std::atomic<int> mismatches{0};
  QString firstMismatch;  // written by the worker only, read after it stopped

 private:
  void check() {
    CKRCapture::CaptureLock lock = capture_.LockCapture();
    ++frames;
    QString problem;
    const cv::Size frame = KRCaptureFrameSize(capture_);
    if (KRRotationTypeOfCapture(capture_) < 0) problem = QStringLiteral("flip and transpose of no rotation");
    if (capture_.m_pImgRaw.size() != frame) problem = QStringLiteral("raw frame of another size than the set's");
    QRect area;
    {
      std::lock_guard<std::recursive_mutex> paramLock(capture_.m_csParam);
      area = capture_.m_pCapParam->GetInputImageRect(capture_.m_bTranspose);
    }
    if (capture_.m_pImgInput.size() != cv::Size(area.width(), area.height())) {
      problem = QStringLiteral("input area of another size than the set's");
    }
    const CKRCameraCalib& calib = capture_.m_calib;
    if (!calib.m_pMapX.empty() && calib.m_pMapX.size() != frame) problem = QStringLiteral("tables for another frame");
    if (!problem.isEmpty() && mismatches++ == 0) firstMismatch = problem;
  }
  CKRCapture& capture_;
};

class CalibStress : public calibtest::CaptureFixture {};

TEST_F(CalibStress, LiveWorkerNeverSeesAHalfMadeChange) {
  ASSERT_TRUE(calibtest::photosPresent());
  std::unique_ptr<CKRCapture> capture = open(640, 480);
  settings.CAMERA_TYPE = KR_CAMERA_TYPE_BASLER;
  settings.CHESSBOARD_COLUMN_COUNT = 9;
  settings.CHESSBOARD_ROW_COUNT = 6;
  settings.CHESSBOARD_IMAGE_COUNT = 3;
  KRLoadCaptureCalibration(*capture, settings, QString());
  ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));

  CheckingOwner owner(*capture);
  CKRCaptureImageThread worker;
  worker.m_pCapture = capture.get();
  worker.m_nFrameRate = 1000;  // the recording sleeper does not pause: as fast as it goes
  worker.m_pOwnerSink = &owner;
  worker.m_bRepeat = 1;
  worker.ResetTick();
  ASSERT_TRUE(worker.Start());

  const auto waitForFrames = [&](int more) {
    const int target = owner.frames + more;
    for (int i = 0; i < 20000 && owner.frames < target; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  int completed = 0;
  const int rotations[] = {2, 0, 1, 0};
  for (int round = 0; round < 4; ++round) {
    // A lens series on the photos; a shot may meet a frame grabbed before
    // its photo was shown, so each photo is shot until it counts.
    KRLensSeries series(*capture, settings, calibrationFile());
    series.Begin();
    for (int n = 1; n <= 3; ++n) {
      show(calibtest::photo(n));
      for (int tries = 0; tries < 50; ++tries) {
        waitForFrames(2);
        const KRLensSeries::ShotResult r = series.Shot();
        if (r.complete) ++completed;
        if (r.counted) break;
      }
    }
    KRApplyRotation(capture.get(), settings, rotations[round], calibrationFile());
    waitForFrames(3);
    const cv::Size frame = KRCaptureFrameSize(*capture);
    KRSaveInputArea(*capture, settings, {10 * round, 5 * round, frame.width - 7 * round, frame.height - 3 * round});
    waitForFrames(3);
  }
  worker.m_evStop.set();
  EXPECT_EQ(worker.m_evDone.wait(10000 * camtest::kTimeScale), 0);
  worker.QuitAndWait();

  EXPECT_GE(completed, 2) << "lens series completed while the worker ran";
  EXPECT_GT(owner.frames.load(), 50);
  EXPECT_EQ(owner.mismatches.load(), 0) << owner.firstMismatch.toStdString();
}

}  // namespace
