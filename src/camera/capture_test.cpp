/*
 * Runs CKRCapture against simulated cameras, boards and video devices and checks the pictures,
 * pauses, log lines and open counts that result. The first fixture opens a Basler capture on a
 * scene of known pixels, the second builds board and web camera captures of type 0. Faults are
 * armed in the simulation, a grab is made, and the sleeper's recorded pauses show which retries
 * and reconnects took place. Simulation and log live as long as one test, so cases looped inside a
 * test share them and must undo their faults or compare counts with earlier ones.
 */
#include "camera/capture.h"

#include "camera/camera_test_support.h"
#include "camera/camera_texts.h"
#include "camera/v4l2_input.h"
#include "foundation/cap_param_basler.h"
#include "foundation/cap_param_mcm4302.h"
#include "foundation/cap_param_web.h"
#include "foundation/kr_utility.h"
#include "platform/ini_file.h"

#include <linux/videodev2.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace {

namespace T = kr_camera_text;

// A frame whose pixels say where they are: blue = 10 x column, green =
// 10 x row, red 77.
cv::Mat positionFrame(int width, int height) {
  cv::Mat m(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    // The bytes wrap at 256: column 26 gives 260 - 256 = 4. A pixel therefore names its place
    // uniquely only up to 26 columns and 26 rows, which the 24 x 16 frames keep to.
    for (int x = 0; x < width; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b(10 * x, 10 * y, 77);
  }
  return m;
}

// Holds the simulated Basler camera and the log for one test. Tests get their capture from open(),
// which sets the window and the scene to the same size so that a grabbed pixel can be compared
// with positionFrame.
class BaslerCapture : public ::testing::Test {
 protected:
  BaslerCapture() : sim(&log.clock()) {}

  // A Basler capture of the simulated camera with a window of width x height
  // at the sensor's corner; the scene is exactly what the window sees.
  std::unique_ptr<CKRCapture> open(int width, int height, const QRect& input = QRect(), bool init = true) {
    sim.devices.Scene().SetPictures({positionFrame(width, height)});
    auto c = std::make_unique<CKRCapture>(KR_CAMERA_TYPE_BASLER, 0, 0);
    CCapParamBasler* p = c->BaslerParam();
    p->m_nWidth = width;
    p->m_nHeight = height;
    p->m_nOffsetX = 0;
    p->m_nOffsetY = 0;
    p->m_rcInputImage = input.isNull() ? QRect(0, 0, width, height) : input;
    // With init false the caller can still arm a fault that has to strike during the opening
    // itself.
    if (init) {
      EXPECT_TRUE(c->InitCamera());
    }
    // Forgets pauses made while opening, so a test can compare the whole list with those of its
    // own grabs.
    sim.sleeper.clear();
    return c;
  }

  // Must stay ahead of sim: members are built in this order, and sim's constructor takes the
  // address of the log's clock.
  camtest::LogCapture log;
  camtest::SimScope sim;
};

TEST_F(BaslerCapture, RotationTable) {
  // Where the frame's top-left pixel lands, and the raw image's size, for a
  // 24 x 16 frame.
  struct Case {
    int type;
    cv::Size size;
    cv::Point firstPixel;
  };
  // Type 1 turns clockwise: the first pixel goes to the right edge, x = 16 - 1 = 15. Type 3 turns
  // the other way and puts it at the bottom, y = 24 - 1 = 23. Type 2 is the half turn, and the
  // unknown type 9 leaves the frame as it is.
  for (const Case& c : {Case{0, {24, 16}, {0, 0}}, Case{1, {16, 24}, {15, 0}}, Case{2, {24, 16}, {23, 15}},
                        Case{3, {16, 24}, {0, 23}}, Case{9, {24, 16}, {0, 0}}}) {
    auto capture = open(24, 16);
    capture->SetRotateType(c.type);
    ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
    const CKRCapture::Images images = capture->CloneImages();
    ASSERT_EQ(images.raw.size(), c.size) << "type " << c.type;
    // Blue 0 and green 0 occur together only at column 0, row 0 of this frame, so the value proves
    // where that corner went.
    EXPECT_EQ(images.raw.at<cv::Vec3b>(c.firstPixel), cv::Vec3b(0, 0, 77)) << "type " << c.type;
    EXPECT_EQ(images.birdsEye.size(), c.size);
    // The input area is the set's rectangle clipped to the turned frame.
    EXPECT_EQ(images.input.size(), cv::Size(std::min(24, c.size.width), std::min(16, c.size.height)));
  }
}

TEST_F(BaslerCapture, CorrectionSwitches) {
  auto capture = open(64, 48);
  {
    // The matrices and the maps built from them are changed under one hold of the capture lock, as
    // a grab must not meet new matrices with old maps.
    CKRCapture::CaptureLock lock = capture->LockCapture();
    capture->m_calib.m_pIntrinsic = (cv::Mat_<float>(3, 3) << 60, 0, 32, 0, 60, 24, 0, 0, 1);
    capture->m_calib.m_pDistortion = (cv::Mat_<float>(5, 1) << -0.3f, 0, 0, 0, 0);
    // The matrix leads from an output pixel to its source, x + 5, so the view shows what lies five
    // columns further right.
    capture->m_calib.m_pPerspective = (cv::Mat_<float>(3, 3) << 1, 0, 5, 0, 1, 0, 0, 0, 1);
    capture->m_calib.BuildUndistortMaps(64, 48);
  }
  const auto grab = [&](bool distortion, bool birdsEye) {
    capture->m_bDistortion = distortion;
    capture->m_bBirdsEye = birdsEye;
    EXPECT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
    return capture->CloneImages();
  };
  CKRCapture::Images i = grab(false, true);
  // NORM_INF is the largest difference of any channel, so 0 means that the two pictures agree in
  // every pixel.
  EXPECT_EQ(cv::norm(i.birdsEye, i.raw, cv::NORM_INF), 0.0) << "no bird's-eye view without the lens correction";
  EXPECT_EQ(cv::norm(i.undistort, i.raw, cv::NORM_INF), 0.0);

  i = grab(true, false);
  EXPECT_GT(cv::norm(i.undistort, i.raw, cv::NORM_INF), 0.0) << "corrected";
  EXPECT_EQ(cv::norm(i.birdsEye, i.undistort, cv::NORM_INF), 0.0);

  {
    CKRCapture::CaptureLock lock = capture->LockCapture();
    // A marker colour. A grab that wrote the undistorted picture would replace it at row 20,
    // column 20 with something near (200, 200, 77); finding it again shows that the bird's-eye
    // view is made without that step.
    capture->m_pImgUndistort.setTo(cv::Scalar(1, 2, 3));
  }
  i = grab(true, true);
  EXPECT_EQ(i.undistort.at<cv::Vec3b>(20, 20), cv::Vec3b(1, 2, 3)) << "left as it was";
  EXPECT_GT(cv::norm(i.birdsEye, i.raw, cv::NORM_INF), 0.0);
  // at() takes the row first: output column 32 reads column 37. Five columns from the centre with
  // focal length 60, the distortion of -0.3 moves the sample by only about 0.01 column, too little
  // to change the rounded value.
  EXPECT_EQ(i.birdsEye.at<cv::Vec3b>(24, 32), i.raw.at<cv::Vec3b>(24, 37)) << "shifted by the perspective at the centre";
}

TEST_F(BaslerCapture, InputAreaIsClippedAndAnEmptyOneFailsWithoutRetry) {
  auto capture = open(40, 30, QRect(30, 20, 30, 30));
  ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
  CKRCapture::Images i = capture->CloneImages();
  // Of the 30 x 30 asked for, columns 30 to 39 and rows 20 to 29 lie in the 40 x 30 frame, which
  // leaves 10 x 10.
  EXPECT_EQ(i.input.size(), cv::Size(10, 10));
  EXPECT_EQ(i.input.at<cv::Vec3b>(0, 0), positionFrame(40, 30).at<cv::Vec3b>(20, 30));

  {
    std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
    // Starts beyond the 40 x 30 frame, so nothing is left after clipping. The camera itself has
    // delivered, so a new try or a reconnect could not help and the grab has to fail at once.
    capture->m_pCapParam->m_rcInputImage = QRect(100, 100, 20, 20);
  }
  const int opens = sim.devices.Basler().OpenCount();
  EXPECT_FALSE(capture->CapCamera(KR_SHOT_NORMAL));
  EXPECT_EQ(sim.devices.Basler().OpenCount(), opens) << "no reconnect";
  EXPECT_TRUE(sim.sleeper.pauses().empty()) << "no retry";
  EXPECT_EQ(log.matching(T::kInputAreaEmpty).size(), 1);
}

TEST_F(BaslerCapture, ColourTable) {
  auto capture = open(24, 16);
  // Both pictures come from one CloneImages call after one grab, so a difference between them can
  // only be the colour table's work.
  const auto normalized = [&] {
    EXPECT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
    const CKRCapture::Images i = capture->CloneImages();
    return std::make_pair(i.input, i.normalize);
  };
  auto [input, normalize] = normalized();
  EXPECT_EQ(cv::norm(input, normalize, cv::NORM_INF), 0.0) << "no table";

  capture->SetNormalizeColorParam(1, 1, 1, 0, 0, 0);
  std::tie(input, normalize) = normalized();
  EXPECT_EQ(cv::norm(input, normalize, cv::NORM_INF), 0.0) << "identity";

  capture->SetNormalizeColorParam(2, 2, 2, 0, 0, 0);
  std::tie(input, normalize) = normalized();
  EXPECT_EQ(normalize.at<cv::Vec3b>(5, 13), cv::Vec3b(255, 100, 154)) << "from (130, 50, 77): 128 and up saturate";
  EXPECT_EQ(capture->BaslerParam()->m_dNormalizeImageColorParamAR, 2.0) << "the Basler set keeps the values";

  capture->SetNormalizeColorParam(1, 1, 0.5, 0, 10, -5);  // red, green, blue factors; red, green, blue offsets
  std::tie(input, normalize) = normalized();
  // The parameters run red, green, blue but the pixel is stored blue, green, red. From (130, 50,
  // 77): blue 130 x 0.5 - 5 = 60, green 50 + 10 = 60, red unchanged.
  EXPECT_EQ(normalize.at<cv::Vec3b>(5, 13), cv::Vec3b(60, 60, 77));
}

TEST_F(BaslerCapture, AFailedTryIsRetriedAfterTheShortPause) {
  auto capture = open(24, 16);
  // Only one grab is spoilt, so the second try succeeds: one pause of 500 ms, one log line
  // carrying the name of the shot, and no reconnect pause of 3000 ms.
  sim.devices.Basler().FailNextGrabs(mv::SimGrabFault::NoFrame, 1);
  EXPECT_TRUE(capture->CapCamera(KR_SHOT_DUAL_FIRST));
  EXPECT_EQ(sim.sleeper.pauses(), (std::vector<int>{500}));
  EXPECT_EQ(log.matching(T::kGrabFalse), QStringList({"[CKRCapture::CapCamera] 1回目撮影 GrabOne is FALSE"}));
}

TEST_F(BaslerCapture, EveryTryFailingReconnectsTwiceThenGivesUp) {
  auto capture = open(24, 16);
  // More failures than the call can use up: two passes of five tries take 10, so no late try
  // succeeds by chance.
  sim.devices.Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 1000);
  const int opens = sim.devices.Basler().OpenCount();
  EXPECT_FALSE(capture->CapCamera(KR_SHOT_NORMAL));
  EXPECT_EQ(sim.devices.Basler().OpenCount() - opens, 2);
  std::vector<int> expected;
  for (int pass = 0; pass < 2; ++pass) {
    // A timed-out try leaves two pauses, its own wait and the one before the next try. open() does
    // not set the number of tries, so the 5 here has to follow the parameter set's value. The list
    // ends with 22 entries.
    for (int t = 0; t < 5; ++t) expected.insert(expected.end(), {10000, 500});  // the time-out, the short pause
    // The reconnect pause follows the second pass as well, so the call ends with a freshly opened
    // camera that is not tried again.
    expected.push_back(3000);
  }
  EXPECT_EQ(sim.sleeper.pauses(), expected);
  EXPECT_EQ(log.matching(T::kReconnect).size(), 2);
  const QStringList errors = log.matching(T::kGrabError);
  ASSERT_EQ(errors.size(), 10);
  EXPECT_TRUE(errors[0].contains(QStringLiteral("timed out after 10000 ms [GrabOne], file:"))) << errors[0].toStdString();
  EXPECT_TRUE(capture->IsCameraAvailable()) << "the reopened camera stays";
}

TEST_F(BaslerCapture, WithoutACameraNothingIsTriedAndOnlyTheReconnectsPause) {
  auto capture = open(24, 16);
  sim.devices.Basler().SetUnplugged(true);
  EXPECT_FALSE(capture->CapCamera(KR_SHOT_NORMAL));  // the grabs fail, the reconnects too
  // The call above was there to lose the camera; its pauses for failed tries must not mix with the
  // next call's. That one begins without a camera, so only the two reconnect pauses remain and no
  // 500 ms pause appears.
  sim.sleeper.clear();
  EXPECT_FALSE(capture->IsCameraAvailable());
  EXPECT_FALSE(capture->CapCamera(KR_SHOT_NORMAL));
  EXPECT_EQ(sim.sleeper.pauses(), (std::vector<int>{3000, 3000}));

  sim.devices.Basler().SetUnplugged(false);
  // The capture still has no open camera when this call begins, so its success has to come through
  // the reconnect inside the call.
  EXPECT_TRUE(capture->CapCamera(KR_SHOT_NORMAL)) << "the reconnect finds the camera again";
}

TEST_F(BaslerCapture, AnAbortEndsTheRetriesAtTheNextTry) {
  auto capture = open(24, 16);
  sim.devices.Basler().FailNextGrabs(mv::SimGrabFault::Failed, 1000);
  // The abort is filed under the address passed in, and the same address has to take it back
  // further down.
  capture->SetAbort(this, true);
  const int opens = sim.devices.Basler().OpenCount();
  EXPECT_FALSE(capture->CapCamera(KR_SHOT_NORMAL));
  EXPECT_EQ(sim.devices.Basler().OpenCount(), opens);
  EXPECT_EQ(sim.devices.Basler().GrabCount(), 0);
  capture->SetAbort(this, false);
  // The abort stopped the call before any grab, so the armed failures are still waiting. A count
  // of 0 clears them, otherwise the last grab would meet them.
  sim.devices.Basler().FailNextGrabs(mv::SimGrabFault::Failed, 0);
  EXPECT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
}

// A grab its owner gives up (the owner stops its workers: its screen was
// left, a shot takes the camera) met no fault: it is told as a warning,
// whether the abort came before a try or in the pause after a pass's last
// try.
TEST_F(BaslerCapture, AGrabGivenUpByItsOwnerIsAWarning) {
  // Sets the abort at the pause after a pass's last try.
  class AbortingSleeper : public mv::Sleeper {
   public:
    // Counts down the pauses and sets the abort at the last one, with itself as the owner. Later
    // pauses take the counter below zero, so the abort is set once.
    AbortingSleeper(CKRCapture& capture, int pauses) : m_capture(capture), m_pauses(pauses) {}
    void sleepMs(int) override {
      if (--m_pauses == 0) m_capture.SetAbort(this, true);
    }

   private:
    CKRCapture& m_capture;
    int m_pauses;
  };
  struct Case {
    const char* what;
    bool afterAPass;
  };
  const QString line = QStringLiteral("Warning [CKRCapture::CapCamera] ") + T::kShotNormal + QLatin1Char(' ') + T::kAborted;
  for (const Case& c : {Case{"before a try", false}, Case{"after a pass's tries", true}}) {
    SCOPED_TRACE(c.what);
    auto capture = open(24, 16);
    const int tries = capture->BaslerParam()->m_nMaxSmallLoopCount;
    // The countdown tests for zero after subtracting, so a start at 0 would go to -1 and the abort
    // would never come.
    ASSERT_GT(tries, 0);
    // This fault leaves one pause per try. A time-out would add its own wait as a second pause,
    // and the countdown would end in the middle of the pass.
    sim.devices.Basler().FailNextGrabs(mv::SimGrabFault::Failed, 1000);
    AbortingSleeper sleeper(*capture, c.afterAPass ? tries : 1);
    mv::setSleeper(&sleeper);
    if (!c.afterAPass) capture->SetAbort(&sleeper, true);
    // The simulated camera and the log run on through both cases, so grabs and warnings are
    // compared with their counts from before the call.
    const int grabs = sim.devices.Basler().GrabCount();
    const int logged = log.matching(T::kAborted).size();
    EXPECT_FALSE(capture->CapCamera(KR_SHOT_NORMAL));
    // The global sleeper points to a local object until here; it must be put back before that
    // object goes out of scope, and before an ASSERT can leave the test.
    mv::setSleeper(&sim.sleeper);
    EXPECT_EQ(sim.devices.Basler().GrabCount() - grabs, c.afterAPass ? tries : 0);
    EXPECT_TRUE(log.matching(T::kReconnect).isEmpty()) << "no reconnect for a grab given up";
    const QStringList told = log.matchingWithLevel(T::kAborted);
    ASSERT_EQ(told.size(), logged + 1);
    EXPECT_EQ(told.back(), line);
    sim.devices.Basler().FailNextGrabs(mv::SimGrabFault::Failed, 0);
  }
}

// Two owners stop their grabbing workers at once (a screen's live worker,
// another screen's tray capture): the grabs stay aborted until both have
// taken theirs back, and an owner that set its abort twice takes it back
// once.
TEST_F(BaslerCapture, AnAbortIsTakenBackOnlyByTheOwnerThatSetIt) {
  auto capture = open(24, 16);
  int screen = 0, tray = 0;  // two owners: only their addresses count
  capture->SetAbort(&screen, true);
  capture->SetAbort(&tray, true);
  capture->SetAbort(&screen, true);
  // A single shared flag would be cleared here, although the tray has not taken its abort back.
  capture->SetAbort(&screen, false);
  EXPECT_TRUE(capture->IsAborted()) << "the tray's abort stays";
  EXPECT_FALSE(capture->CapCamera(KR_SHOT_NORMAL));
  EXPECT_EQ(sim.devices.Basler().GrabCount(), 0);
  capture->SetAbort(&screen, false);
  EXPECT_TRUE(capture->IsAborted()) << "taking back twice takes back nothing of another's";
  capture->SetAbort(&tray, false);
  EXPECT_FALSE(capture->IsAborted());
  EXPECT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
}

TEST_F(BaslerCapture, OpenFailuresReleaseTheCamera) {
  struct Case {
    const char* refused;
    QString line;
  };
  for (const Case& c : {Case{"Width", T::kOpenError + QStringLiteral(" Width: write refused")},
                        Case{"ExposureTime", T::kPropertiesFailed}}) {
    // Left unopened so that the refused write hits InitCamera. The exposure case gets past the
    // window size and fails at the properties, so both a half-opened and a fully opened camera
    // have to be given back.
    auto capture = open(24, 16, QRect(), false);
    sim.devices.Basler().RefuseWrites(QString::fromLatin1(c.refused));
    EXPECT_FALSE(capture->InitCamera()) << c.refused;
    EXPECT_FALSE(capture->IsCameraAvailable());
    EXPECT_FALSE(capture->NodeMap());
    EXPECT_FALSE(log.matching(c.line).isEmpty()) << c.line.toStdString();
    // The refusal sticks to the node's name in the shared simulation; left in place, it would stop
    // the next case at Width before its own fault is reached.
    sim.devices.Basler().RefuseWrites(QString::fromLatin1(c.refused), false);
  }
  // The log holds the lines of both cases, so a count of 1 means that only one of the two failures
  // writes this line.
  EXPECT_EQ(log.matching(T::kOpenRetryError).size(), 1);
}

TEST_F(BaslerCapture, CaptureTestModeNumbersTheGrabs) {
  QTemporaryDir program;
  mv::IniFile bootstrap(program.filePath(QStringLiteral("KRData.ini")));
  bootstrap.writeString(QStringLiteral("SYSTEM"), QStringLiteral("IS_CAPTURE_TEST"), QStringLiteral("1"));
  ASSERT_TRUE(bootstrap.save());
  // The module directory is global state. It points to the temporary KRData.ini only while the
  // capture is made and opened, and the grabs are still numbered after it is reset, so the switch
  // is read by then and kept.
  CKRUtility::SetModuleDir(program.path());
  auto capture = open(24, 16);
  CKRUtility::SetModuleDir(QString());
  capture->CapCamera(KR_SHOT_NORMAL);
  capture->CapCamera(KR_SHOT_NORMAL);
  EXPECT_EQ(log.matching(QStringLiteral("CapNo : ")),
            QStringList({"[CKRCapture::CapCamera] CapNo : 1", "[CKRCapture::CapCamera] CapNo : 2"}));
}

TEST_F(BaslerCapture, ATrayCaptureBringsTheNextTray) {
  auto capture = open(24, 16);
  // Compared relative to this start, so the test does not depend on where opening the camera left
  // the scene.
  const int tray = sim.devices.Scene().TrayIndex();
  ASSERT_TRUE(capture->CapCamera(KR_SHOT_DUAL_FIRST));
  EXPECT_EQ(sim.devices.Scene().TrayIndex(), tray);
  ASSERT_TRUE(capture->CapCamera(KR_SHOT_DUAL_SECOND));
  EXPECT_EQ(sim.devices.Scene().TrayIndex(), tray + 1);
}

// A tray capture keeps shallow copies of the input-area pictures: the next
// grab (or a re-open) goes into new buffers and leaves the kept ones as they
// were; with nobody holding them the buffers are reused.
TEST_F(BaslerCapture, PicturesKeptWithoutACopyAreNeverWrittenAgain) {
  auto capture = open(24, 16);
  sim.devices.Scene().SetPictures({positionFrame(24, 16), cv::Mat(16, 24, CV_8UC3, cv::Scalar(1, 2, 3))});
  ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
  // The buffer's address stands for its identity: the same pointer after the next grab means that
  // no new memory was taken.
  const uchar* reused = capture->m_pImgInput.data;
  ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
  EXPECT_EQ(capture->m_pImgInput.data, reused) << "nobody holds it: the buffer is reused";

  // Copying a cv::Mat shares the pixels and raises the reference count, which is how the capture
  // can tell that somebody holds the buffer. The clone below is a real copy, so it still has the
  // old pixels if the shared buffer were overwritten.
  const cv::Mat input = capture->m_pImgInput, shown = capture->m_pImgNormalize;
  const cv::Mat expected = input.clone();
  // This grab still sees the first picture and moves the scene on afterwards, so the one below
  // gets (1, 2, 3). The kept buffers thus have to survive two grabs.
  ASSERT_TRUE(capture->CapCamera(KR_SHOT_DUAL_SECOND));  // the scene's next picture comes after it
  ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
  EXPECT_NE(capture->m_pImgInput.data, input.data);
  EXPECT_NE(capture->m_pImgNormalize.data, shown.data);
  EXPECT_EQ(capture->m_pImgInput.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
  EXPECT_EQ(cv::norm(input, expected, cv::NORM_INF), 0.0) << "the kept picture is the earlier tray's";
  // No colour table is set, so the normalized picture equals the input and one expected picture
  // serves for both.
  EXPECT_EQ(cv::norm(shown, expected, cv::NORM_INF), 0.0);

  const cv::Mat held = capture->m_pImgInput;
  ASSERT_TRUE(capture->InitCamera());  // a re-open clears the images
  EXPECT_EQ(held.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3)) << "not cleared under the holder";
}

// The paint takes the newest grab by swapping buffers: once, without a copy,
// and after the warm-up the two buffers go round without a new one.
TEST_F(BaslerCapture, TheLiveFrameIsTakenOnceByASwapOfTwoBuffers) {
  auto capture = open(24, 16);
  cv::Mat shown;
  // The number of the last frame this caller took. It is passed in and raised by each successful
  // take, and that is how the second take of a round knows there is nothing new.
  std::uint64_t seen = 0;
  EXPECT_FALSE(capture->TakeLiveFrame(shown, seen)) << "nothing grabbed yet";
  std::set<const uchar*> buffers;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
    const std::uint64_t before = seen;
    ASSERT_TRUE(capture->TakeLiveFrame(shown, seen));
    EXPECT_GT(seen, before);
    EXPECT_EQ(cv::norm(shown, capture->m_pImgNormalize, cv::NORM_INF), 0.0);
    EXPECT_NE(shown.data, capture->m_pImgNormalize.data) << "the screen's own buffer";
    EXPECT_FALSE(capture->TakeLiveFrame(shown, seen)) << "a frame is taken once";
    buffers.insert(shown.data);
  }
  // The first take hands in an empty Mat, so a second buffer has to come from a later grab. From
  // then on each take returns the buffer shown before, and six rounds see only two addresses.
  EXPECT_EQ(buffers.size(), 2u);
}

// The region worker's pair comes the same way, without the capture lock:
// asked for by the first take, then published by every grab, taken by a
// swap while another thread holds the capture lock, kept by a caller who
// already has the newest, and dropped when nobody takes it any more.
TEST_F(BaslerCapture, TheRegionFramesAreTakenBySwapsWithoutTheCaptureLock) {
  auto capture = open(24, 16, QRect(4, 2, 16, 12));
  cv::Mat input, normalized;
  std::uint64_t seen = 0;
  ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
  // The grab before this had no taker and published nothing. The failed take is itself the
  // request, so the loop below has to grab before it takes again.
  EXPECT_FALSE(capture->TakeRegionFrames(input, normalized, seen)) << "not asked for before";
  EXPECT_TRUE(input.empty());

  std::set<const uchar*> buffers;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
    const cv::Mat expectInput = capture->m_pImgInput.clone();
    const cv::Mat expectNormalized = capture->m_pImgNormalize.clone();
    const std::uint64_t before = seen;
    // The holder lets go when the take is done, or after a long bound that
    // only a take waiting for the lock reaches.
    std::atomic<bool> held{false}, taken{false}, boundHit{false};
    // The lock is held by another thread, so a take that needed it would have to wait. The flag
    // held makes sure that the take starts only after the lock is really owned.
    std::thread holder([&] {
      CKRCapture::CaptureLock lock = capture->LockCapture();
      held = true;
      // Without this limit, a take waiting for the lock and a holder waiting for the take would
      // block each other for good. As it is, such a take ends after 10 seconds with boundHit set.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!taken && !(boundHit = std::chrono::steady_clock::now() > until)) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();
    const bool took = capture->TakeRegionFrames(input, normalized, seen);
    taken = true;
    // Joined before the ASSERT below: a failing ASSERT leaves the function, and destroying a
    // thread that is still joinable ends the program.
    holder.join();
    EXPECT_FALSE(boundHit.load()) << "the take waited for the capture lock";
    ASSERT_TRUE(took);
    EXPECT_GT(seen, before);
    ASSERT_EQ(input.size(), cv::Size(16, 12));
    EXPECT_EQ(cv::norm(input, expectInput, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(normalized, expectNormalized, cv::NORM_INF), 0.0);
    EXPECT_NE(input.data, capture->m_pImgInput.data) << "the worker's own buffer";

    const uchar* kept = input.data;
    const std::uint64_t number = seen;
    // Unlike TakeLiveFrame, a repeated take answers true here: the caller's pair is still the
    // newest, so buffer and number stay as they are.
    EXPECT_TRUE(capture->TakeRegionFrames(input, normalized, seen)) << "the caller already has the newest";
    EXPECT_EQ(input.data, kept);
    EXPECT_EQ(seen, number);
    buffers.insert(input.data);
  }
  EXPECT_EQ(buffers.size(), 2u) << "two buffers go round";

  // The <= makes one grab more than the idle limit. As at the start, the failed take that follows
  // renews the request, and the next grab publishes again.
  for (int i = 0; i <= CKRCapture::kRegionFramesIdleGrabs; ++i) ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
  std::uint64_t fresh = 0;
  EXPECT_FALSE(capture->TakeRegionFrames(input, normalized, fresh)) << "dropped after grabs without a take";
  ASSERT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
  EXPECT_TRUE(capture->TakeRegionFrames(input, normalized, fresh)) << "asked for again";
}

TEST_F(BaslerCapture, TheLockHasABoundedWaitAndTablesAreSwappedWhole) {
  auto capture = open(64, 48);
  std::atomic<bool> held{false};
  std::thread holder([&] {
    CKRCapture::CaptureLock lock = capture->LockCapture();
    held = true;
    // Ten times the 20 ms the try below may wait, so the lock is still held when that gives up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  while (!held) std::this_thread::yield();
  EXPECT_FALSE(capture->TryLockCapture(20).owns_lock());
  holder.join();
  EXPECT_EQ(log.matching(QStringLiteral("capture lock not free after 20 ms")).size(), 1);
  // The lock returned is a temporary that lets go at the end of the statement, so the grabs that
  // follow find the capture free.
  EXPECT_TRUE(capture->TryLockCapture(20).owns_lock());

  // Grabs go on while another thread swaps the colour table.
  std::atomic<bool> done{false};
  std::thread grabber([&] {
    while (!done) capture->CapCamera(KR_SHOT_NORMAL);
  });
  // The first factor runs through 1, 2, 3, so each call brings a table that differs from the one
  // before while grabs read it. The grabber is stopped and joined before the capture it uses goes
  // away.
  for (int i = 0; i < 200; ++i) capture->SetNormalizeColorParam(1 + i % 3, 1, 1, 0, 0, 0);
  done = true;
  grabber.join();
}

// ----- Type 0 -----

class McmCapture : public ::testing::Test {
 protected:
  McmCapture() : sim(&log.clock()) {}
  camtest::LogCapture log;
  camtest::SimScope sim;
};

TEST_F(McmCapture, BoardChoice) {
  struct Case {
    std::array<bool, 4> present;
    int requested;
    int injected;  // GetBoardNum answers this code when non-zero
    int chosen;
    bool found;
    QString line;
  };
  // A board that is present is taken as asked. Otherwise the search falls back to the lowest one
  // present: 2 asked with 1 and 3 there gives 1, and 7, outside the four, gives 0. An error from
  // the board count means no board, even though board 0 is there.
  const std::vector<Case> cases = {
      {{true, false, false, false}, 0, 0, 0, true, {}},
      {{false, true, false, true}, 2, 0, 1, true, {}},
      {{false, false, true, false}, 2, 0, 2, true, {}},
      {{true, false, false, false}, 7, 0, 0, true, {}},
      {{false, false, false, false}, 0, 0, 0, false, T::kNoBoard},
      {{true, false, false, false}, 0, 55, 0, false, QStringLiteral("Camera control error 55")},
  };
  for (const Case& c : cases) {
    // All four are set for every case, as the boards of the case before are still in the
    // simulation.
    for (int b = 0; b < 4; ++b) sim.devices.Boards().SetPresent(b, c.present[b]);
    if (c.injected) sim.devices.Boards().InjectFailure(QStringLiteral("GetBoardNum"), c.injected);
    CKRCapture capture(KR_CAMERA_TYPE_DIRECTSHOW, 0, c.requested);
    EXPECT_EQ(capture.IsMCM4302(), c.found) << "requested " << c.requested;
    if (c.found) {
      EXPECT_EQ(capture.m_nBoardNo, c.chosen);
      EXPECT_TRUE(capture.Mcm4302Param()) << "an MCM4302 set";
      EXPECT_TRUE(sim.devices.Boards().IsOpen(c.chosen));
    } else {
      EXPECT_FALSE(capture.Mcm4302Param());
      EXPECT_FALSE(capture.InitCamera()) << "no board, no camera";
      EXPECT_FALSE(capture.GetPropertiesFromCamera());
      EXPECT_FALSE(log.matching(c.line).isEmpty()) << c.line.toStdString();
    }
  }
}

// A plain video camera without a board gets a web set named after it.
TEST_F(McmCapture, APlainCameraGetsAWebSetNamedAfterIt) {
  class PlainCamera : public mv::CameraDevices {
   public:
    // inputs_ is built from api_, so api_ has to stay declared before it.
    PlainCamera() : inputs_(api_), basler_(nullptr) {
      mv::RecordedV4l2Api::Device d;
      d.node = {QStringLiteral("/dev/video0"), 0};
      d.cap = {QStringLiteral("USB Camera"), V4L2_CAP_VIDEO_CAPTURE};
      api_.devices = {d};
      boards_.SetPresent(0, false);
    }
    mv::VideoInputSystem& VideoInputs() override { return inputs_; }
    mv::GenICamSystem& GenICam() override { return basler_; }
    mv::Mcm4302U& Mcm() override { return boards_; }
    bool IsSimulated() const override { return false; }

   private:
    mv::RecordedV4l2Api api_;
    mv::V4l2VideoInputs inputs_;
    mv::BaslerSimSystem basler_;
    mv::Mcm4302Sim boards_;
  } plain;
  mv::setCameraDevices(&plain);
  CKRCapture capture(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
  EXPECT_TRUE(capture.Init());
  EXPECT_TRUE(dynamic_cast<CCapParamWeb*>(capture.m_pCapParam.get()));
  EXPECT_EQ(capture.m_pCapParam->m_strCameraName, QStringLiteral("USB Camera"));
  EXPECT_FALSE(capture.InitCamera());
  // The global devices point to a local object until here; they are set back to the fixture's
  // before it goes out of scope.
  mv::setCameraDevices(&sim.devices);
}

TEST_F(McmCapture, ResolutionCheck) {
  struct Case {
    std::vector<QSize> sizes;
    bool answers;
    bool opens;
  };
  // The size wanted is the set's default, which the first list holds and the second lacks. An
  // empty list that was answered refuses the camera, while a device that cannot answer skips the
  // check and opens.
  for (const Case& c : {Case{{{640, 480}, {1600, 1200}}, true, true}, Case{{{640, 480}}, true, false},
                        Case{{}, true, false}, Case{{}, false, true}}) {
    sim.devices.Videos().SetFrameSizes(c.sizes, c.answers);
    CKRCapture capture(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
    capture.Mcm4302Param()->m_nWaitTime = 0;
    EXPECT_EQ(capture.InitCamera(), c.opens) << c.sizes.size() << " sizes, answers " << c.answers;
  }
}

TEST_F(McmCapture, FramesTwoReadsAndNoColourTable) {
  CKRCapture capture(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
  CCapParamMCM4302* p = capture.Mcm4302Param();
  p->m_nWaitTime = 0;
  p->m_nWidth = 640;
  p->m_nHeight = 480;
  p->m_rcInputImage = QRect(0, 0, 640, 480);
  sim.devices.Scene().SetPictures({positionFrame(640, 480)});
  ASSERT_TRUE(capture.InitCamera());
  EXPECT_EQ(log.matching(T::kCheckDpi).size(), 1);
  capture.SetNormalizeColorParam(2, 2, 2, 0, 0, 0);
  // Gives each read a pause of its own, so the reads of one grab can be counted from the sleeper's
  // list.
  sim.devices.Videos().SetReadDelayMs(7);
  sim.sleeper.clear();
  ASSERT_TRUE(capture.CapCamera(KR_SHOT_NORMAL));
  EXPECT_EQ(sim.sleeper.pauses(), (std::vector<int>{7, 7})) << "two reads";
  const CKRCapture::Images i = capture.CloneImages();
  EXPECT_EQ(cv::norm(i.input, i.normalize, cv::NORM_INF), 0.0) << "type 0 never applies the table";

  // Just enough failures for the two reads of one grab. The call still fails, so type 0 makes no
  // further try: a third read would have succeeded.
  sim.devices.Videos().FailNextReads(2);
  EXPECT_FALSE(capture.CapCamera(KR_SHOT_NORMAL));
  {
    std::lock_guard<std::recursive_mutex> lock(capture.m_csParam);
    capture.m_pCapParam->m_nHeight = 800;  // the device still gives 480 rows
    capture.m_pCapParam->m_rcInputImage = QRect(0, 0, 640, 800);
  }
  // A frame that came but does not hold the input area: cut to the frame.
  ASSERT_TRUE(capture.CapCamera(KR_SHOT_NORMAL)) << "an input area taller than the frame";
  EXPECT_EQ(capture.CloneImages().input.size(), cv::Size(640, 480));
}

TEST_F(McmCapture, CleanupReleasesTheOpenBoardOnly) {
  {
    CKRCapture capture(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
    capture.Mcm4302Param()->m_nWaitTime = 0;
    ASSERT_TRUE(capture.InitCamera());
  }
  EXPECT_FALSE(sim.devices.Boards().IsOpen(0));
  EXPECT_EQ(log.matching(QStringLiteral("M25U870_Fini end : 0")).size(), 1);
  {
    // Building it opens board 0 but InitCamera is not called, so its destructor writes no second
    // release line and the count stays at 1.
    CKRCapture unopened(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
  }
  EXPECT_TRUE(sim.devices.Boards().IsOpen(0)) << "not opened: not released (the layer takes the next Init)";
  EXPECT_EQ(log.matching(QStringLiteral("M25U870_Fini end")).size(), 1);
}

}  // namespace
