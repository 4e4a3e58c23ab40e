/*
 * Checks the decision functions of the main and link-wait screens with plain values, so no camera,
 * worker or window is needed. Functions with many input combinations are driven by tables of
 * cases, one row per combination with its expected result. The file queue and learning date tests
 * instead run in sequence, feeding the result of one call into the next, so their statements
 * cannot be reordered. KRRunRetryFailure is not called; the retry test looks only at the plan.
 */
#include "checkout/main_rules.h"

#include "foundation/kr_messages.h"
#include "shell/link_files.h"

#include <gtest/gtest.h>

#include <ostream>

// Lets GoogleTest print a QString as quoted text when a comparison fails; without it the string
// would be shown as a container of single characters. It stands outside the unnamed namespace
// because argument-dependent lookup searches the namespace QString belongs to.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Types 4 and -1 lie outside the handled cases and must give the same result as 0, no flip and no
// transpose.
TEST(MainRules, RotateTypeTable) {
  struct Case {
    int type;
    int flip;
    bool transpose;
  } cases[] = {{0, -2, false}, {1, 1, true}, {2, -1, false}, {3, 0, true}, {4, -2, false}, {-1, -2, false}};
  for (const Case& c : cases) {
    const KRRotation r = KRRotationOfType(c.type);
    EXPECT_EQ(r.flipMode, c.flip) << c.type;
    EXPECT_EQ(r.transpose, c.transpose) << c.type;
  }
  // A 1600 by 1200 frame keeps its shape for types 0 and 2 and comes back as 1200 by 1600 for 1
  // and 3.
  EXPECT_EQ(KRCalibrationFrameSize(0, 1600, 1200), QSize(1600, 1200));
  EXPECT_EQ(KRCalibrationFrameSize(2, 1600, 1200), QSize(1600, 1200));
  EXPECT_EQ(KRCalibrationFrameSize(1, 1600, 1200), QSize(1200, 1600));
  EXPECT_EQ(KRCalibrationFrameSize(3, 1600, 1200), QSize(1200, 1600));
}

// Every row uses a 1600 by 1200 frame. In the second row the edges 2100 and 1997 drop to 1600 and
// 1200, and with left at 100 and top raised to 0 this leaves 1500 by 1200. In the transposed row
// the limits are 1200 and 1600: the right edge 1500 drops to 1200, giving width 1100, while the
// bottom edge 1500 fits and the height stays 1400.
TEST(MainRules, InputRectangleIsClampedToTheFrameAndItsQuarterTurn) {
  struct Case {
    QRect rect;
    bool transpose;
    QRect expected;
  } cases[] = {
      {QRect(-10, 5, 100, 100), false, QRect(0, 5, 90, 100)},           // negative left raised to 0
      {QRect(100, -3, 2000, 2000), false, QRect(100, 0, 1500, 1200)},  // right and bottom lowered
      {QRect(100, 100, 1400, 1400), true, QRect(100, 100, 1100, 1400)},  // right against the height
      {QRect(0, 0, 1600, 1200), false, QRect(0, 0, 1600, 1200)},        // inside: unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(KRClampInputRect(c.rect, 1600, 1200, c.transpose), c.expected) << c.rect.x();
}

TEST(MainRules, CameraStartTable) {
  // The first four columns are the inputs and the last four the expected plan. The last row shows
  // that deleteOld and fail can be set together: the old object is dropped before the unknown type
  // is refused.
  struct Case {
    int showButton, type;
    bool hasCapture, recreate;
    bool skip, deleteOld, create, fail;
  } cases[] = {
      {0, 0, true, true, true, false, false, false},    // no camera button: capture object untouched
      {1, 0, false, false, false, false, true, false},  // DirectShow, none yet
      {1, 1, true, false, false, false, false, false},  // kept and re-opened
      {1, 1, true, true, false, true, true, false},     // recreate
      {1, 2, false, false, false, false, false, true},  // unknown type
      {1, 5, true, true, false, true, false, true},
  };
  for (const Case& c : cases) {
    const KRCameraStartPlan p = KRPlanCameraStart(c.showButton, c.type, c.hasCapture, c.recreate);
    EXPECT_EQ(p.skip, c.skip);
    EXPECT_EQ(p.deleteOld, c.deleteOld);
    EXPECT_EQ(p.create, c.create);
    EXPECT_EQ(p.fail, c.fail);
  }
  EXPECT_TRUE(KRKeepCaptureAfterFailedOpen(1));
  EXPECT_FALSE(KRKeepCaptureAfterFailedOpen(0));
  EXPECT_EQ(KRCameraReadyAfterOpen(1, false), 1) << "a Basler object that failed to open stays ready";
  EXPECT_EQ(KRCameraReadyAfterOpen(0, false), 0);
  EXPECT_EQ(KRCameraReadyAfterOpen(0, true), 1);
}

TEST(MainRules, DualShotOrderAndKeptNames) {
  // Compares whole vectors, so the order of the two shots is checked as well as their number.
  EXPECT_EQ(KRCaptureShots(1, 1), (std::vector<int>{KR_SHOT_DUAL_FIRST, KR_SHOT_DUAL_SECOND}));
  EXPECT_EQ(KRCaptureShots(1, 0), (std::vector<int>{KR_SHOT_DUAL_SECOND}));
  EXPECT_EQ(KRCaptureShots(0, 1), (std::vector<int>{KR_SHOT_DUAL_SECOND})) << "only a Basler camera shoots twice";

  // Last number 41 gives 42, padded to four digits in all three names.
  const KRCaptureFiles files = KRCaptureFileNames("T01", "20261213", "20261213-101500", 41, "jpg");
  // The folder of the shown picture comes from CKRUtility, so only the date folder and the ending
  // are checked. The kept files are checked from their own subfolder onwards.
  EXPECT_TRUE(files.shown.endsWith("_0042.jpg")) << files.shown.toStdString();
  EXPECT_TRUE(files.shown.contains("/20261213/"));
  EXPECT_TRUE(files.preConvert.endsWith("RecogImagesPreCvt/20261213/#Recog_T01_20261213-101500_0042.jpg"))
      << files.preConvert.toStdString();
  EXPECT_TRUE(files.dualFirst.endsWith("RecogImagesDual/20261213/#Recog_T01_20261213-101500_0042.jpg"));
}

TEST(MainRules, WorkerBitTable) {
  using W = KRMainWorker;
  // Pins the full start order; moving a row of the worker table breaks this comparison.
  EXPECT_EQ(KRStartOrder(KR_THREAD_ALL),
            (std::vector<W>{W::Capture, W::ExtractRegion, W::Learning, W::DeleteCount, W::DeleteItem,
                            W::DeleteResultList, W::Export, W::Backup, W::AutoCameraProperty}));
  // Region extraction comes before capture here, the reverse of the start order above.
  EXPECT_EQ(KRStopOrder(KR_THREAD_CAPTURE | KR_THREAD_EXTRACT_REGION | KR_THREAD_AUTO_CAMERA_PROPERTY),
            (std::vector<W>{W::ExtractRegion, W::Capture, W::AutoCameraProperty}));
  // Both learning bits address the one worker once.
  EXPECT_EQ(KRStartOrder(KR_THREAD_LEARNING | KR_THREAD_LEARNING_PLAIN), (std::vector<W>{W::Learning}));
  // Bits that address nothing, and the feature bit of the recognition screen.
  EXPECT_TRUE(KRStartOrder(0x0004 | 0x0080 | 0x0200 | 0x0800 | KR_THREAD_EXTRACT_FEATURE).empty());
  // Going from workers back to bits gives the two flags joined by OR.
  EXPECT_EQ(KRWorkerBits({W::Capture, W::ExtractRegion}), unsigned(KR_THREAD_CAPTURE | KR_THREAD_EXTRACT_REGION));

  struct Case {
    W worker;
    // The braces fill the state in field order: hasCapture, cameraAvailable, cameraType,
    // realtimeRecogType, dbUsed, running. Fields left out keep their defaults, so inserting a
    // field in the middle of the struct would silently shift these rows.
    KRWorkerStartState state;
    bool starts;
  } cases[] = {
      {W::Capture, {false, false, 1}, false},            // no capture object
      {W::Capture, {true, false, 0}, false},             // DirectShow not open
      {W::Capture, {true, false, 1}, true},              // Basler: as soon as the object exists
      {W::ExtractRegion, {true, true, 0, 0}, false},     // realtime recognition off
      {W::ExtractRegion, {true, true, 0, 2}, true},
      {W::ExtractRegion, {true, false, 1, 3}, false},
      {W::DeleteCount, {false, false, 0, 0, 1}, false},  // samples in the database
      {W::DeleteCount, {false, false, 0, 0, 0}, true},
      {W::DeleteCount, {false, false, 0, 0, 0, true}, false},
      {W::Learning, {false, false, 0, 0, 0, true}, false},
      {W::AutoCameraProperty, {false, false, 0, 0, 0, false}, true},
      {W::Export, {false, false, 0, 0, 0, true}, true},  // absorbed by the worker itself
  };
  for (const Case& c : cases) EXPECT_EQ(KRWorkerMayStart(c.worker, c.state), c.starts) << KRWorkerName(c.worker);
}

TEST(MainRules, LearningDateAndExtraLearners) {
  // 0x5 has bits 0 and 2 set, hence extra learners 0 and 2 on and 1 and 3 off. The empty last date
  // makes this the first run of the day.
  KRLearningStart first = KRPlanLearningStart(KR_THREAD_LEARNING, 0x5, QString(), "20261213");
  EXPECT_TRUE(first.firstRunOfDay);
  EXPECT_EQ(first.lastLearningDate, "20261213");
  EXPECT_EQ(first.extra[0], 1);
  EXPECT_EQ(first.extra[1], 0);
  EXPECT_EQ(first.extra[2], 1);
  EXPECT_EQ(first.extra[3], 0);
  // Passes the date returned by the first start back in, as a caller must, so the same day no
  // longer counts as a first run.
  const KRLearningStart second = KRPlanLearningStart(KR_THREAD_LEARNING, 0x5, first.lastLearningDate, "20261213");
  EXPECT_FALSE(second.firstRunOfDay);
  // All four extra bits are set in 0xF, so the zeros below can only come from the plain bit. The
  // date check is unaffected by that bit: the day before still makes it a first run.
  const KRLearningStart plain =
      KRPlanLearningStart(KR_THREAD_LEARNING | KR_THREAD_LEARNING_PLAIN, 0xF, "20261212", "20261213");
  EXPECT_TRUE(plain.firstRunOfDay);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(plain.extra[k], 0) << "the plain bit decides";
}

TEST(MainRules, RecogniseBranches) {
  // Several rows set conditions that compete, to pin the priority: closing wins with an open
  // camera and a live list, and a closed camera wins over a live list. Realtime value 4 has
  // neither of the two low bits set, so a picture is taken even at stage 3.
  struct Case {
    bool closing, open;
    int realtime, stage;
    KRRecognizeStep step;
  } cases[] = {
      {true, false, 0, 0, KRRecognizeStep::Nothing},
      {true, true, 1, 2, KRRecognizeStep::Nothing},
      {false, false, 1, 2, KRRecognizeStep::CameraNotOpen},
      {false, true, 1, 0, KRRecognizeStep::TakePicture},
      {false, true, 2, 1, KRRecognizeStep::UseLiveList},
      {false, true, 0, 3, KRRecognizeStep::TakePicture},  // live list ignored without realtime recognition
      {false, true, 4, 3, KRRecognizeStep::TakePicture},
  };
  for (const Case& c : cases) EXPECT_EQ(KRRecognizeCameraStep(c.closing, c.open, c.realtime, c.stage), c.step);
  // The chessboard flag is set as well, which shows that a failed capture is decided first.
  EXPECT_EQ(KRAfterCapture(false, true), KRAfterCaptureStep::RestartWorkers) << "grab failure";
  EXPECT_EQ(KRAfterCapture(true, true), KRAfterCaptureStep::Chessboard) << "chessboard: screen 2";
  EXPECT_EQ(KRAfterCapture(true, false), KRAfterCaptureStep::Recognize);
}

TEST(MainRules, FileQueueLosesAFileOnlyWhenItLoadedFromTheQueue) {
  // One queue is carried through the whole test, so each step starts from what the previous one
  // left.
  std::deque<QString> queue = {"a.jpg", "b.jpg", "c.jpg"};
  bool fromQueue = false;
  EXPECT_EQ(KRImageFileToLoad(queue, QString(), &fromQueue), "a.jpg");
  EXPECT_TRUE(fromQueue);
  // Reports a failed load first, then a successful one with the same fromQueue value; only the
  // second removes a.jpg.
  KRAfterImageFileLoad(queue, fromQueue, false);
  EXPECT_EQ(queue.size(), 3u) << "an unreadable file leaves the queue as it was";
  KRAfterImageFileLoad(queue, fromQueue, true);
  EXPECT_EQ(queue, (std::deque<QString>{"b.jpg", "c.jpg"}));
  // A given path wins even though two files are still waiting.
  EXPECT_EQ(KRImageFileToLoad(queue, "kept.jpg", &fromQueue), "kept.jpg");
  EXPECT_FALSE(fromQueue);
  KRAfterImageFileLoad(queue, fromQueue, true);
  EXPECT_EQ(queue.size(), 2u) << "a named file (retry) does not take from the queue";
  // With nothing to load, fromQueue must be false as well, so the later call has nothing to pop.
  std::deque<QString> empty;
  EXPECT_TRUE(KRImageFileToLoad(empty, QString(), &fromQueue).isEmpty());
  EXPECT_FALSE(fromQueue);
}

TEST(MainRules, RetryFailureInLinkStateRecognizeAnswersThePosAndShowsLinkWait) {
  // No camera and no file button is the one combination that writes the error; the two checks
  // further down change one of these at a time.
  const KRRetryFailurePlan link = KRPlanRetryFailure(true, KR_LINK_STATE_RECOGNIZE, false, 0, 0);
  EXPECT_TRUE(link.writeCameraError);
  EXPECT_TRUE(link.startLinkPos);
  EXPECT_EQ(link.switchTo, KR_VIEW_LINK_WAIT);
  EXPECT_FALSE(KRPlanRetryFailure(true, KR_LINK_STATE_RECOGNIZE, false, 1, 0).writeCameraError)
      << "the file button can still serve";
  EXPECT_FALSE(KRPlanRetryFailure(true, KR_LINK_STATE_CAPTURE, true, 0, 0).writeCameraError);
  // The return screen 6 is passed through unchanged. The link state alone is not enough when link
  // mode is off.
  const KRRetryFailurePlan outside = KRPlanRetryFailure(false, KR_LINK_STATE_RECOGNIZE, false, 0, 6);
  EXPECT_FALSE(outside.startLinkPos);
  EXPECT_EQ(outside.switchTo, 6);
  // Link mode is on, but the maintenance state lies outside the accepted range, so the return
  // screen is used.
  EXPECT_EQ(KRPlanRetryFailure(true, KR_LINK_STATE_MAINTENANCE, false, 0, 4).switchTo, 4);
}

TEST(MainRules, LinkWaitActivationRestartsOnlyIdleWatchers) {
  struct Case {
    // The first four columns are the inputs, the last three the expected plan. The row with both
    // watchers running still expects the window sent to the back, as that depends on link mode
    // alone.
    bool link;
    int isParent;
    bool posRunning, parentRunning;
    bool pos, back, parent;
  } cases[] = {
      {false, 1, false, false, false, false, false},
      {false, 0, false, false, false, false, true},  // a child outside link mode still watches its parent
      {true, 1, false, false, true, true, false},
      {true, 1, true, false, false, true, false},    // already running: not restarted
      {true, 0, true, true, false, true, false},
  };
  for (const Case& c : cases) {
    const KRLinkWaitPlan p = KRPlanLinkWaitActivation(c.link, c.isParent, c.posRunning, c.parentRunning);
    EXPECT_EQ(p.restartPosWatch, c.pos);
    EXPECT_EQ(p.sendToBack, c.back);
    EXPECT_EQ(p.restartParentWatch, c.parent);
  }
}

TEST(MainRules, AccountAndRestoreGenerations) {
  // A result exists in this call too, so the running hand-over must be what decides.
  EXPECT_EQ(KRPlanAccount(true, true), KRAccountStep::AlreadyHandingOver) << "a second quick press";
  EXPECT_EQ(KRPlanAccount(false, true), KRAccountStep::HandOver);
  EXPECT_EQ(KRPlanAccount(false, false), KRAccountStep::NothingToSettle);
  EXPECT_EQ(KRNothingToSettleText(0), 40162);
  EXPECT_EQ(KRNothingToSettleText(1), 40163);

  // Rejected are a ten-character name with dashes, a short name, and one of eight characters
  // ending in a letter. The last entry is accepted despite its trailing slash, and the later date
  // stays first because the input order is kept.
  const std::vector<KRGeneration> g =
      KRRestoreGenerations({"/b/20261201", "/b/2026-12-02", "/b/abc", "/b/2026120x", "/b/20261130/"});
  // A fatal check, because the lines below index both elements.
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].label, "2026/12/01");
  EXPECT_EQ(g[0].path, "/b/20261201");
  EXPECT_EQ(g[1].label, "2026/11/30");
}

}  // namespace
