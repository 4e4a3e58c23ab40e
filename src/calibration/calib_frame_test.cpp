// The frame, the menu and the chessboard notice as screens.

#include "calibration/calib_test_support.h"
#include "calibration/background_view.h"
#include "calibration/birds_view_view.h"
#include "calibration/camera_property_port.h"
#include "calibration/camera_setting_view.h"
#include "calibration/distortion_view.h"
#include "calibration/find_chessboard_view.h"
#include "calibration/input_area_view.h"
#include "calibration/rotation_view.h"

#include "camera/calib_common.h"
#include "camera/calib_rotation.h"
#include "camera/capture_image_thread.h"
#include "camera/capture_lock_test_support.h"
#include "platform/clock.h"
#include "shell/link_files.h"
#include "shell/string_table.h"
#include "shell/ui/frame_fonts_test_support.h"
#include "shell/ui/kr_button.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace mv::calib::test {
namespace {

// A setting screen of the frame that wants the lens correction only, as
// the lens screen does.
class LensLikeView : public CKRCalibView {
 public:
  explicit LensLikeView(CKRClientDoc* doc)
      : CKRCalibView(doc, FrameSpec{KR_VIEW_DISTORTION_PARAM_SETTING, 40080, 40081, 40066, Slot::Undistort, true}) {}
  void BeginCamera(CKRCapture& capture) override { KRSetCorrectionSwitches(capture, true, false, false); }
  bool RestoresCorrections() const override { return true; }
};

// A setting screen whose shot's work fails.
class FailingShotView : public CKRCalibView {
 public:
  explicit FailingShotView(CKRClientDoc* doc)
      : CKRCalibView(doc, FrameSpec{KR_VIEW_BIRDS_VIEW_PARAM_SETTING, 40065, 40067, 40066, Slot::Undistort, true}) {}
  void OnBnClickBtnShot() override {
    RunShot([](KRShotGate&) { throw std::runtime_error("the search failed"); }, [] {});
  }
};

// The screens' open of a lost camera, held: each ask is counted and waits
// until the test answers it (at most the hang guard; the answer is then
// "not there"); there opens the camera for real.
class HeldOpen {
 public:
  ~HeldOpen() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_answer = 0;
    m_cv.notify_all();
    m_cv.wait(lock, [this] { return m_inside == 0; });
  }
  std::function<bool(CKRCapture&)> Open() {
    return [this](CKRCapture& capture) {
      std::unique_lock<std::mutex> lock(m_mutex);
      ++m_asks;
      ++m_inside;
      m_cv.notify_all();
      m_gaveUp = !m_cv.wait_for(lock, std::chrono::milliseconds(shelltest::kHangGuardMs), [this] { return m_answer >= 0; });
      const bool there = m_answer == 1;
      m_answer = -1;
      lock.unlock();
      const bool opened = there && capture.InitCamera();
      lock.lock();
      --m_inside;
      m_cv.notify_all();
      return opened;
    };
  }
  // Answers the ask that waits.
  void Answer(bool there) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = there ? 1 : 0;
    m_cv.notify_all();
  }
  bool Waiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inside > 0 && m_answer < 0;
  }
  int Asks() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_asks;
  }
  // True when an ask was answered by the guard: whatever waited for it
  // went on only then.
  bool GaveUp() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_gaveUp;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_asks = 0, m_inside = 0;
  int m_answer = -1;  // -1: none yet
  bool m_gaveUp = false;
};

class ResetFlagScreen : public CKRClientView, public KRCameraPropertyResetFlag {
 public:
  void SetResetBeforeAdjust(int flag) override { this->flag = flag; }
  int flag = -1;
};

using CalibFrame = CalibFixture;

TEST_F(CalibFrame, WithoutCameraShowsNoImageStartsNothingAndLeavesTheSwitches) {
  auto* view = Make<LensLikeView>(KR_VIEW_DISTORTION_PARAM_SETTING);
  nav.Switch(KR_VIEW_DISTORTION_PARAM_SETTING);
  EXPECT_EQ(view->ImageWindow()->m_bNoImage, 1);
  EXPECT_EQ(view->ImageWindow()->m_ppImage, nullptr);
  EXPECT_FALSE(view->LiveWorker().IsThreadCreated());
  nav.Switch(KR_VIEW_CAMERA_SETTING);
  EXPECT_FALSE(view->LiveWorker().IsThreadCreated());

  // With a capture object whose camera is closed and not there: the same,
  // and the switches stay as they were.
  sim->Basler().SetUnplugged(true);
  capture = std::make_unique<CKRCapture>(KR_CAMERA_TYPE_BASLER, 0, 0);
  port.capture = capture.get();
  capture->m_bDistortion = false;
  capture->m_bBirdsEye = true;
  nav.Switch(KR_VIEW_DISTORTION_PARAM_SETTING);
  nav.Switch(KR_VIEW_CAMERA_SETTING);
  EXPECT_FALSE(capture->m_bDistortion);
  EXPECT_TRUE(capture->m_bBirdsEye);
  EXPECT_FALSE(view->LiveWorker().IsThreadCreated());
}

TEST_F(CalibFrame, LiveImageArrivesThroughTheDispatcherAndLeavingPutsTheConfiguredSwitches) {
  OpenCamera(160, 120, cv::Mat(120, 160, CV_8UC3, cv::Scalar(40, 80, 120)));
  S().UPDATE_RATE = 0;
  auto* view = Make<LensLikeView>(KR_VIEW_DISTORTION_PARAM_SETTING);
  EXPECT_EQ(view->LiveWorker().m_nFrameRate.load(), 3);
  S().UPDATE_RATE = 30;
  view->OnInitialUpdate();
  capture->m_bBirdsEye = true;
  ASSERT_TRUE(Enter(nav, *view));
  // The screen's choice while it is shown.
  EXPECT_TRUE(capture->m_bDistortion);
  EXPECT_FALSE(capture->m_bBirdsEye);
  EXPECT_EQ(view->ImageWindow()->m_ppImage, &view->ShownImage());
  ASSERT_FALSE(view->ShownImage().empty());
  EXPECT_EQ(view->ShownImage().cols, 160);
  EXPECT_TRUE(view->LiveWorker().IsThreadCreated());
  // The image window is fitted to the frame's aspect.
  const mv::Rect image = view->ImageWindow()->GetParentRect();
  EXPECT_NEAR(static_cast<double>(image.Width()) / image.Height(), 4.0 / 3.0, 0.02);
  // Frames keep coming: the copy's buffer is reused.
  const uchar* buffer = view->ShownImage().data;
  ASSERT_TRUE(PumpUntil([&] { return view->FramesShown() >= 2; }, 30000));
  EXPECT_EQ(view->ShownImage().data, buffer);

  // Leaving: the worker ends and the switches are those of the settings.
  S().APPLY_DISTORTION_CORRECTION = 0;
  S().APPLY_BIRDS_EYES_VIEW = 1;
  nav.Switch(KR_VIEW_CAMERA_SETTING);
  EXPECT_TRUE(PumpUntil([&] { return !mv::calib::WorkerUnderWay(view->LiveWorker()); }));
  EXPECT_EQ(view->ImageWindow()->m_ppImage, nullptr);
  EXPECT_FALSE(capture->m_bDistortion);
  EXPECT_TRUE(capture->m_bBirdsEye);
}

TEST_F(CalibFrame, MenuButtonsOpenTheirScreensAndTheCameraPathAsksForTheReset) {
  auto* menu = Make<CKRCameraSettingView>(KR_VIEW_CAMERA_SETTING);
  ResetFlagScreen property;
  nav.views[KR_VIEW_CAMERA_PROPERTY_SETTING] = &property;
  EXPECT_EQ(menu->MenuButton(0)->GetWindowText(), FormatInteger(1) + QStringLiteral(".画像の回転"));
  const std::pair<int, int> rows[] = {{1130, KR_VIEW_ROTATION_SETTING},        {1131, KR_VIEW_DISTORTION_PARAM_SETTING},
                                      {1132, KR_VIEW_BIRDS_VIEW_PARAM_SETTING}, {1133, KR_VIEW_INPUT_IMAGE_AREA_SETTING},
                                      {1134, KR_VIEW_CAMERA_PROPERTY_SETTING},  {1135, KR_VIEW_BACKGROUND_PARAM_SETTING},
                                      {1032, KR_VIEW_MAINTENANCE}};
  for (const auto& [id, target] : rows) {
    nav.switches.clear();
    menu->OnCommand(id, 0);
    ASSERT_EQ(nav.switches.size(), 1u) << id;
    EXPECT_EQ(nav.switches[0], target) << id;
  }
  EXPECT_EQ(property.flag, 1);
  nav.views.erase(KR_VIEW_CAMERA_PROPERTY_SETTING);
}

// The title and the button band are made after the buttons that lie on
// them: they must not take those buttons' taps.
TEST_F(CalibFrame, EveryButtonTakesTheTapOnItsFace) {
  const std::pair<const char*, std::function<CKRClientView*()>> screens[] = {
      {"camera setting", [this] { return Make<CKRCameraSettingView>(KR_VIEW_CAMERA_SETTING); }},
      {"lens", [this] { return Make<CKRDistortionParamSettingView>(KR_VIEW_DISTORTION_PARAM_SETTING); }},
      {"angle", [this] { return Make<CKRBirdsViewParamSettingView>(KR_VIEW_BIRDS_VIEW_PARAM_SETTING); }},
  };
  for (const auto& [name, make] : screens) {
    SCOPED_TRACE(name);
    CKRClientView* screen = make();
    int buttons = 0;
    // The controls carry no meta-object of their own: found as widgets.
    for (QWidget* widget : screen->findChildren<QWidget*>()) {
      auto* button = dynamic_cast<CKRButton*>(widget);
      if (button == nullptr || button->width() <= 2 || button->height() <= 2) continue;
      button->show();  // the shot button shows once a camera is open
      ++buttons;
      EXPECT_EQ(screen->childAt(button->mapTo(screen, button->rect().center())), button)
          << "\"" << button->GetWindowText().toStdString() << "\" is covered";
    }
    EXPECT_GT(buttons, 0);
  }
}

// The menu's buttons draw their faces without installed pictures: every
// caption fits inside its face at the button font the program uses, on the
// base screen and on a larger one, and no two buttons overlap.
TEST_F(CalibFrame, MenuCaptionsFitTheirFaces) {
  mv::test::FrameWithFonts fonts(S());
  auto* menu = Make<CKRCameraSettingView>(KR_VIEW_CAMERA_SETTING);
  std::vector<CKRButton*> buttons = {menu->BackButton()};
  for (int i = 0; i < 6; ++i) buttons.push_back(menu->MenuButton(i));
  for (const QSize screen : {QSize(1024, 768), QSize(1600, 1200)}) {
    SCOPED_TRACE(screen.width());
    menu->resize(screen);
    menu->CalcLayout(screen.width(), screen.height());
    menu->LayoutControls(screen.width(), screen.height());
    const double scale = screen.width() / 1024.0;
    const int buttonFont = KRScaleFont(fonts.frame.m_font[KR_FONT_NORMAL], scale, S().FONT_SIZE_MIN).pixelSize();
    for (size_t i = 0; i < buttons.size(); ++i) {
      EXPECT_EQ(buttons[i]->m_font.pixelSize(), buttonFont);
      EXPECT_TRUE(mv::test::CaptionFits(*buttons[i]));
      EXPECT_TRUE(menu->rect().contains(buttons[i]->geometry())) << i;
      for (size_t j = i + 1; j < buttons.size(); ++j) {
        EXPECT_FALSE(buttons[i]->geometry().intersects(buttons[j]->geometry())) << i << " and " << j;
      }
    }
  }
}

// The live worker gives an MCM4302 camera up when its reads keep failing.
// The screen then does what the main screen does: its worker stops, the
// camera is opened again and the screen activated again; a camera that
// answers again is shown live, one that stays away is said to be missing
// (40342) and nothing runs.
TEST_F(CalibFrame, ALostCameraIsOpenedAgainOrSaidToBeMissing) {
  OpenMcmCamera(cv::Mat(480, 640, CV_8UC3, cv::Scalar(60, 90, 120)));
  auto* view = Make<LensLikeView>(KR_VIEW_DISTORTION_PARAM_SETTING);
  // Failed reads give the camera up here, never grabs that a loaded machine
  // made slow.
  view->LiveWorker().m_nSlowLimit = 0;
  const QString lost = LoadKRString(40342);
  const QString lostLine = lost.section(QLatin1Char('\n'), 0, 0);  // the text's first line, as logged
  struct Case {
    const char* what;
    bool unplugged;
  };
  for (const Case& c : {Case{"reads fail for a while", false}, Case{"unplugged", true}}) {
    SCOPED_TRACE(c.what);
    nav.Switch(KR_VIEW_DISTORTION_PARAM_SETTING);
    ASSERT_TRUE(PumpUntil([&] { return view->FramesShown() > 0; }));
    const int logged = terminal->LogLines().filter(lostLine).size();
    if (c.unplugged) {
      sim->Videos().SetUnplugged(true);
    } else {
      sim->Videos().FailNextReads(2 * CKRCaptureImageThread::kSlowGrabsToGiveUp);  // two reads a grab
    }
    ASSERT_TRUE(PumpUntil([&] { return terminal->LogLines().filter(lostLine).size() > logged; })) << "given up";
    if (c.unplugged) {
      ASSERT_TRUE(PumpUntil([&] { return !WorkerUnderWay(view->LiveWorker()); }));
      EXPECT_EQ(view->MessageText(), lost);
      EXPECT_EQ(view->ImageWindow()->m_ppImage, nullptr);
      PumpUntil([] { return false; }, 200);
      EXPECT_FALSE(WorkerUnderWay(view->LiveWorker())) << "nothing runs without the camera";
    } else {
      const int shown = view->FramesShown();
      ASSERT_TRUE(PumpUntil([&] { return view->FramesShown() > shown + 3; })) << "live again";
      EXPECT_TRUE(WorkerUnderWay(view->LiveWorker()));
      EXPECT_TRUE(capture->IsCameraAvailable());
    }
    nav.Switch(KR_VIEW_CAMERA_SETTING);
  }
  sim->Videos().SetUnplugged(false);
}

// A camera a grab lost (its reconnect found none) is opened again on the
// screen's open worker, never on the user-interface thread: entering a
// screen (the rotation screen too) asks for it once, and a press of the
// shot button on a screen whose camera stayed away asks again, each
// returning while the open is held. Meanwhile the screen shows the camera
// as not there (no picture, no shot button, no turn) and keeps answering;
// the press asks the technician to wait. Once the camera answers, the
// screen starts it.
TEST_F(CalibFrame, ALostCameraIsOpenedAgainAsideOncePerEntryOrPress) {
  struct Case {
    const char* what;
    int view;
    bool press;  // entered while the camera stays away, then the shot button
  };
  OpenCamera(160, 120, cv::Mat(120, 160, CV_8UC3, cv::Scalar(60, 90, 120)));
  Make<LensLikeView>(KR_VIEW_DISTORTION_PARAM_SETTING);
  Make<CKRRotationSettingView>(KR_VIEW_ROTATION_SETTING);
  for (const Case& c : {Case{"the lens screen entered", KR_VIEW_DISTORTION_PARAM_SETTING, false},
                        Case{"the rotation screen entered", KR_VIEW_ROTATION_SETTING, false},
                        Case{"the shot button pressed", KR_VIEW_DISTORTION_PARAM_SETTING, true}}) {
    SCOPED_TRACE(c.what);
    auto* view = static_cast<CKRCalibView*>(nav.views[c.view]);
    auto* rotation = dynamic_cast<CKRRotationSettingView*>(view);
    // A grab meets the camera gone; it is back, but closed until opened again.
    sim->Basler().SetUnplugged(true);
    {
      auto lock = capture->LockCapture();
      ASSERT_FALSE(capture->CapCamera(KR_SHOT_NORMAL));
    }
    ASSERT_FALSE(capture->IsCameraAvailable());
    sim->Basler().SetUnplugged(false);
    HeldOpen held;
    view->m_openCamera = held.Open();
    nav.Switch(c.view);
    if (c.press) {
      EXPECT_FALSE(held.GaveUp()) << "the entry returned while the open was held";
      ASSERT_TRUE(PumpUntil([&] { return held.Waiting(); }));
      held.Answer(false);
      ASSERT_TRUE(PumpUntil([&] { return !view->IsStartingCamera(); })) << "not there";
      ASSERT_TRUE(view->ShotButton()->isVisibleTo(view)) << "its press tries the camera again";
      view->OnCommand(IDC_CALIB_SHOT, 0);
      EXPECT_TRUE(view->IsShooting());
      EXPECT_EQ(view->MessageText(), LoadKRString(kCalibPleaseWaitText));
    }
    EXPECT_FALSE(held.GaveUp()) << "the user-interface thread returned while the open was held";
    ASSERT_TRUE(PumpUntil([&] { return held.Waiting(); })) << "the open is asked";
    EXPECT_EQ(view->ImageWindow()->m_ppImage, nullptr);
    if (view->ShotButton() != nullptr) {
      EXPECT_FALSE(view->ShotButton()->isVisibleTo(view));
    }
    if (rotation != nullptr) {
      EXPECT_EQ(rotation->CheckedType(), -1);
    }
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(PumpUntil([&] { return ticked; })) << "events run while the open is held";
    EXPECT_TRUE(held.Waiting());
    held.Answer(true);
    ASSERT_TRUE(PumpUntil([&] { return !view->IsStartingCamera(); }) && ShowsAFrame(*view)) << "the camera starts";
    EXPECT_TRUE(capture->IsCameraAvailable());
    EXPECT_FALSE(view->IsShooting());
    EXPECT_EQ(held.Asks(), c.press ? 2 : 1) << "once per entry and press";
    if (rotation != nullptr) {
      EXPECT_EQ(rotation->CheckedType(), KRRotationTypeOfCapture(*capture));
    }
    nav.Switch(KR_VIEW_CAMERA_SETTING);
  }
}

// A shot whose own grab meets a lost camera takes no picture and says so
// (41301: press the shot button again); its reconnect finds no camera and
// leaves it closed. The screen opens it again when the technician follows
// the advice: on the next press of the shot button, which then takes the
// shot, or on entering the screen again, which shows the camera live. A
// camera still away is said to be so again.
TEST_F(CalibFrame, AShotThatMetALostCameraCanBeTakenAgainOnceTheCameraIsBack) {
  struct Case {
    const char* what;
    bool enterAgain;  // else the shot button is pressed again
    bool cameraBack;
  };
  OpenCamera(320, 240, cv::Mat(240, 320, CV_8UC3, cv::Scalar(60, 90, 120)));
  auto* view = Make<CKRDistortionParamSettingView>(KR_VIEW_DISTORTION_PARAM_SETTING);
  Make<CKRCameraSettingView>(KR_VIEW_CAMERA_SETTING);
  const QString notTaken = LoadKRString(kCalibShotNotTakenText);
  for (const Case& c : {Case{"the shot button again", false, true}, Case{"the screen entered again", true, true},
                        Case{"the shot button again, the camera still away", false, false}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Enter(nav, *view));
    {
      // The camera goes while the shot waits for the lock: the shot's own
      // grab (for a switch it must change first) meets it.
      camtest::CaptureLockHolder holder(*capture);
      capture->m_bDistortion = true;
      view->OnCommand(IDC_CALIB_SHOT, 0);
      ASSERT_TRUE(view->IsShooting());
      sim->Basler().SetUnplugged(true);
    }
    ASSERT_TRUE(PumpUntil([&] { return !view->IsShooting(); })) << "the shot ended";
    EXPECT_EQ(view->MessageText(), notTaken);
    ASSERT_FALSE(capture->IsCameraAvailable()) << "the reconnect found no camera";
    ASSERT_TRUE(view->ShotButton()->isVisibleTo(view));

    sim->Basler().SetUnplugged(!c.cameraBack);
    if (c.enterAgain) {
      nav.Switch(KR_VIEW_CAMERA_SETTING);
      ASSERT_TRUE(Enter(nav, *view));
    } else {
      view->OnCommand(IDC_CALIB_SHOT, 0);
      ASSERT_TRUE(PumpUntil([&] { return !view->IsShooting(); })) << "the shot ended";
    }
    EXPECT_EQ(capture->IsCameraAvailable(), c.cameraBack);
    if (!c.cameraBack) {
      EXPECT_EQ(view->MessageText(), notTaken) << "said again";
      EXPECT_TRUE(view->ShotButton()->isVisibleTo(view));
      sim->Basler().SetUnplugged(false);
      nav.Switch(KR_VIEW_CAMERA_SETTING);
      continue;
    }
    if (!c.enterAgain) {
      EXPECT_TRUE(view->MessageText().startsWith(LoadKRString(KR_MSG_CHESS_NOT_FOUND)))
          << "the shot was taken: " << view->MessageText().toStdString();
    }
    const int shown = view->FramesShown();
    EXPECT_TRUE(PumpUntil([&] { return view->FramesShown() > shown + 1; })) << "live again";
    nav.Switch(KR_VIEW_CAMERA_SETTING);
  }
}

// A Basler camera whose grabs time out keeps one grab retrying and
// reconnecting (two passes of tries: many seconds) under the capture lock;
// an aborted grab still waits out the time-out it is in. Neither a turn of
// the rotation nor leaving a screen waits for it on the user-interface
// thread (at most about half a second: a call that waits longer sees the
// held time-out end before it comes back): leaving puts the switches back
// at once, the worker ends on its own, its abort is taken back then, and
// the camera grabs again; a turn is applied, and the camera starts on the
// turned frame, once the worker has ended.
TEST_F(CalibFrame, ATurnOrALeaveDoesNotWaitForAGrabThatTimesOut) {
  enum class Action { Leave, Turn };
  struct Case {
    const char* what;
    int view;
    Action action;
  };
  S().APPLY_DISTORTION_CORRECTION = 0;
  S().APPLY_BIRDS_EYES_VIEW = 0;
  S().IMAGE_ROTATE_TYPE = 0;
  S().m_baslerParam.m_nMaxExposureTime = 1500;  // the grab's time-out (ms), also after a turn
  OpenCamera(320, 240, cv::Mat(240, 320, CV_8UC3, cv::Scalar(60, 90, 120)));
  Make<LensLikeView>(KR_VIEW_DISTORTION_PARAM_SETTING);
  Make<CKRRotationSettingView>(KR_VIEW_ROTATION_SETTING);
  for (const Case& c : {Case{"leaving", KR_VIEW_DISTORTION_PARAM_SETTING, Action::Leave},
                        Case{"a turn", KR_VIEW_ROTATION_SETTING, Action::Turn}}) {
    SCOPED_TRACE(c.what);
    auto* view = static_cast<CKRCalibView*>(nav.views[c.view]);
    ASSERT_TRUE(Enter(nav, *view));
    if (c.action == Action::Leave) ASSERT_TRUE(capture->m_bDistortion);
    // Real time, but the worker's grab time-out lasts until the test ends it.
    camtest::GrabTimeOutHold hold(1500);
    sim->Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 1000);
    ASSERT_TRUE(PumpUntil([&] { return hold.Holding(); })) << "inside a grab's time-out";
    hold.Call([&] {
      if (c.action == Action::Leave) {
        nav.Switch(KR_VIEW_CAMERA_SETTING);
      } else {
        view->OnCommand(CKRRotationSettingView::IDC_RADIO_FIRST + 1, 0);
      }
    });
    EXPECT_TRUE(hold.Holding()) << "the user-interface thread returned before the worker's grab ended";
    EXPECT_FALSE(hold.TimeOutOnMakersThread());
    sim->Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 0);
    hold.End();
    if (c.action == Action::Leave) {
      EXPECT_FALSE(capture->m_bDistortion) << "the switches are back at once";
      EXPECT_TRUE(PumpUntil([&] { return !WorkerUnderWay(view->LiveWorker()) && !capture->IsAborted(); }))
          << "the worker ends and its abort is taken back";
    } else {
      EXPECT_EQ(static_cast<CKRRotationSettingView*>(view)->CheckedType(), 1);
      EXPECT_TRUE(PumpUntil([&] { return !view->IsStartingCamera() && view->ShownImage().cols == 240; }))
          << "turned and live once the worker has ended";
      EXPECT_EQ(S().IMAGE_ROTATE_TYPE, 1);
      nav.Switch(KR_VIEW_CAMERA_SETTING);
      ASSERT_TRUE(PumpUntil([&] { return !WorkerUnderWay(view->LiveWorker()) && !capture->IsAborted(); }));
    }
    auto lock = capture->LockCapture();
    EXPECT_TRUE(capture->CapCamera(KR_SHOT_NORMAL));
  }
}

// A screen whose camera never started (another screen's grab kept the
// capture lock) chose no switches: leaving neither waits for that lock nor
// puts switches back that the screen never changed.
TEST_F(CalibFrame, LeavingAScreenWhoseCameraNeverStartedWaitsForNothingAndChangesNothing) {
  S().APPLY_DISTORTION_CORRECTION = 1;
  S().APPLY_BIRDS_EYES_VIEW = 1;
  OpenCamera(320, 240, cv::Mat(240, 320, CV_8UC3, cv::Scalar(60, 90, 120)));
  auto* view = Make<LensLikeView>(KR_VIEW_DISTORTION_PARAM_SETTING);
  capture->m_bDistortion = false;
  capture->m_bBirdsEye = false;
  const int tray = 0;  // the other owner, whose grab holds the lock
  capture->SetAbort(&tray, true);
  camtest::CaptureLockHolder holder(*capture);
  nav.Switch(KR_VIEW_DISTORTION_PARAM_SETTING);
  ASSERT_TRUE(view->IsStartingCamera());
  nav.Switch(KR_VIEW_CAMERA_SETTING);
  EXPECT_FALSE(holder.GaveUp()) << "the leave returned while the other grab held the lock";
  EXPECT_FALSE(capture->m_bDistortion) << "the screen chose no switches";
  EXPECT_FALSE(capture->m_bBirdsEye);
  holder.Release();
  capture->SetAbort(&tray, false);
}

// Another screen's grab may still hold the capture lock with the grabs
// aborted (a tray capture as the main screen is left): the screen shows at
// once, without its shot button, and starts its camera (the correction
// switches set, live frames) once the lock is free and that owner has taken
// its abort back; a screen left before then starts nothing.
TEST_F(CalibFrame, EnteringWhileAnotherGrabHoldsTheLockShowsAtOnceAndStartsTheCameraLater) {
  struct Case {
    const char* what;
    bool leaveFirst;
  };
  S().APPLY_DISTORTION_CORRECTION = 0;
  S().APPLY_BIRDS_EYES_VIEW = 0;
  OpenCamera(320, 240, cv::Mat(240, 320, CV_8UC3, cv::Scalar(60, 90, 120)));
  auto* view = Make<LensLikeView>(KR_VIEW_DISTORTION_PARAM_SETTING);
  for (const Case& c : {Case{"the lock comes free while shown", false}, Case{"the screen is left first", true}}) {
    SCOPED_TRACE(c.what);
    const int tray = 0;  // the other owner
    capture->SetAbort(&tray, true);
    camtest::CaptureLockHolder holder(*capture);
    nav.Switch(KR_VIEW_DISTORTION_PARAM_SETTING);
    EXPECT_FALSE(holder.GaveUp()) << "the entry returned while the other grab held the lock";
    EXPECT_FALSE(view->ShotButton()->isVisibleTo(view));
    EXPECT_FALSE(WorkerUnderWay(view->LiveWorker()));
    if (c.leaveFirst) nav.Switch(KR_VIEW_CAMERA_SETTING);
    holder.Release();
    capture->SetAbort(&tray, false);
    if (c.leaveFirst) {
      PumpUntil([] { return false; }, 300);
      EXPECT_FALSE(WorkerUnderWay(view->LiveWorker())) << "nothing starts for a screen left";
      EXPECT_FALSE(capture->m_bDistortion);
      continue;
    }
    const int shown = view->FramesShown();
    EXPECT_TRUE(PumpUntil([&] { return view->FramesShown() > shown + 2; })) << "live once the lock is free";
    EXPECT_FALSE(capture->IsAborted());
    EXPECT_TRUE(capture->m_bDistortion) << "the screen's switches";
    EXPECT_TRUE(view->ShotButton()->isVisibleTo(view));
    nav.Switch(KR_VIEW_CAMERA_SETTING);
  }
}

// A Basler camera whose grabs time out keeps a grab retrying and
// reconnecting under the capture lock for many seconds. The screens' camera
// start grabs on the live worker, as does a turn of the rotation: the
// screen shows at once with its guidance (the shot button waits for the
// first frame), the user-interface thread keeps running while the grabs
// time out, and leaving ends within about one grab time-out.
TEST_F(CalibFrame, ACameraWhoseGrabsTimeOutNeverHoldsTheScreen) {
  // Real time: the camera waits out its time-outs; one waited out on the
  // user-interface thread is noted.
  camtest::GrabTimeOutHold timeOuts(300);
  timeOuts.End();
  // The settings' set, which the camera gets (again at a turn).
  CCapParamBasler& p = S().m_baslerParam;
  p.m_nMaxExposureTime = 300;  // the grab's time-out (ms)
  p.m_nSmallLoopSleepTime = 100;
  p.m_nLargeLoopSleepTime = 300;
  OpenCamera(320, 240, cv::Mat(240, 320, CV_8UC3, cv::Scalar(60, 90, 120)));
  S().CHESSBOARD_IMAGE_COUNT = 5;
  struct Case {
    const char* what;
    CKRCalibView* view;
    QString guidance;
    bool turn;
  };
  const QString lensFirst =
      KRFormatCalibMessage({0, KR_MSG_LENS_FIRST, 1, 5, {}}, [](int id) { return LoadKRString(id); });
  auto* angle = Make<CKRBirdsViewParamSettingView>(KR_VIEW_BIRDS_VIEW_PARAM_SETTING);
  const Case cases[] = {
      {"lens", Make<CKRDistortionParamSettingView>(KR_VIEW_DISTORTION_PARAM_SETTING), lensFirst, false},
      {"angle", angle, LoadKRString(capture->m_calib.m_nDeviceType == 4 ? 40417 : 40067), false},
      {"rotation", Make<CKRRotationSettingView>(KR_VIEW_ROTATION_SETTING), QString(), true},
  };
  sim->Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 100000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int grabs = sim->Basler().GrabCount();
    nav.Switch(c.view->ViewIndex());
    EXPECT_FALSE(timeOuts.TimeOutOnMakersThread()) << "the entry grabs nothing";
    if (!c.guidance.isEmpty()) {
      EXPECT_EQ(c.view->MessageText(), c.guidance);
    }
    if (c.turn) {
      c.view->OnCommand(CKRRotationSettingView::IDC_RADIO_FIRST + 1, 0);
      EXPECT_FALSE(timeOuts.TimeOutOnMakersThread()) << "the turn grabs nothing";
      EXPECT_TRUE(PumpUntil([&] { return S().IMAGE_ROTATE_TYPE == 1; }))
          << "applied once the worker's aborted grab has ended";
    }
    ASSERT_TRUE(PumpUntil([&] { return sim->Basler().GrabCount() >= grabs + 2; }))
        << "the worker is inside the retries";
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(PumpUntil([&] { return ticked; })) << "events run while the grabs time out";
    if (c.view->ShotButton() != nullptr) {
      EXPECT_FALSE(c.view->ShotButton()->isVisibleTo(c.view));
    }
    EXPECT_TRUE(c.view->IsStartingCamera()) << "no frame yet";
    nav.Switch(KR_VIEW_CAMERA_SETTING);
    EXPECT_FALSE(timeOuts.TimeOutOnMakersThread()) << "the leave waited out no grab";
    EXPECT_TRUE(PumpUntil([&] { return !WorkerUnderWay(c.view->LiveWorker()) && !capture->IsAborted(); }));
  }
  sim->Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 0);
}

// The main screen's tray capture may still be ending as a calibration
// screen shows: its grab aborted, the capture lock held. The abort is that
// capture's owner's: neither leaving the screen nor a turn of the rotation
// takes it back (the capture's retries would go on for many seconds more,
// the lock held). The turn does not wait for the lock either: the radio
// shows it, and the turn is applied, and the camera starts on the turned
// frame, once the lock is free and the owner has taken its abort back.
TEST_F(CalibFrame, LeavingOrTurningKeepsTheAbortOfATrayCaptureStillEnding) {
  S().IMAGE_ROTATE_TYPE = 0;
  OpenCamera(160, 120, cv::Mat(120, 160, CV_8UC3, cv::Scalar(60, 90, 120)));
  auto* view = Make<CKRRotationSettingView>(KR_VIEW_ROTATION_SETTING);
  const int tray = 0;  // the tray capture's owner
  capture->SetAbort(&tray, true);
  camtest::CaptureLockHolder holder(*capture);
  nav.Switch(KR_VIEW_ROTATION_SETTING);
  nav.Switch(KR_VIEW_CAMERA_SETTING);
  EXPECT_TRUE(capture->IsAborted()) << "leaving keeps the tray's abort";
  nav.Switch(KR_VIEW_ROTATION_SETTING);
  view->OnCommand(CKRRotationSettingView::IDC_RADIO_FIRST + 1, 0);
  EXPECT_FALSE(holder.GaveUp()) << "the turn returned while the tray capture held the lock";
  EXPECT_TRUE(capture->IsAborted()) << "the turn keeps the tray's abort";
  EXPECT_EQ(view->CheckedType(), 1);
  holder.Release();
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(S().IMAGE_ROTATE_TYPE, 0) << "the grabs are still ending";
  EXPECT_FALSE(WorkerUnderWay(view->LiveWorker()));
  capture->SetAbort(&tray, false);
  EXPECT_TRUE(PumpUntil([&] { return !view->IsStartingCamera() && view->ShownImage().cols == 120; }))
      << "turned and live once the tray capture has ended";
  EXPECT_EQ(S().IMAGE_ROTATE_TYPE, 1);
  EXPECT_EQ(KRRotationTypeOfCapture(*capture), 1);
  nav.Switch(KR_VIEW_CAMERA_SETTING);
}

// The live worker tells the screen of failed grabs too: the picture and
// the shot button, which works on the picture, come with the first frame
// really grabbed, not with a grab that brought none.
TEST_F(CalibFrame, TheShotButtonWaitsForAFrameReallyGrabbed) {
  OpenCamera(320, 240, cv::Mat(240, 320, CV_8UC3, cv::Scalar(60, 90, 120)));
  auto* view = Make<LensLikeView>(KR_VIEW_DISTORTION_PARAM_SETTING);
  const int grabs = sim->Basler().GrabCount();
  sim->Basler().FailNextGrabs(mv::SimGrabFault::Failed, 1000000);
  nav.Switch(KR_VIEW_DISTORTION_PARAM_SETTING);
  ASSERT_TRUE(PumpUntil([&] { return sim->Basler().GrabCount() >= grabs + 50; })) << "grabs fail";
  PumpUntil([] { return false; }, 100);
  EXPECT_FALSE(view->ShotButton()->isVisibleTo(view));
  EXPECT_TRUE(view->IsStartingCamera());
  EXPECT_EQ(view->FramesShown(), 0);
  EXPECT_EQ(view->ImageWindow()->m_ppImage, nullptr);
  sim->Basler().FailNextGrabs(mv::SimGrabFault::Failed, 0);
  EXPECT_TRUE(PumpUntil([&] { return view->ShotButton()->isVisibleTo(view); })) << "with the first frame";
  EXPECT_EQ(view->ImageWindow()->m_ppImage, &view->ShownImage());
  nav.Switch(KR_VIEW_CAMERA_SETTING);
}

// The shots of the lens, angle and tray screens and the input area's save
// grab or wait for the capture lock, which a camera whose grabs time out
// holds for many seconds: they run on the screen's shot worker. The press
// returns at once, the technician is asked to wait and the screen keeps
// answering; the outcome follows once the camera answers again, and the
// live picture with it.
TEST_F(CalibFrame, ShotsRunOffTheUserInterfaceThreadWhileTheCameraTimesOut) {
  struct Case {
    const char* what;
    int view;
    bool back;         // the back button saves (the input area)
    int outcomeId;     // the message after the shot (0: the menu follows)
  };
  mv::setSleeper(nullptr);  // real time: the camera waits out its time-outs
  CCapParamBasler& p = S().m_baslerParam;
  p.m_nMaxExposureTime = 300;  // the grab's time-out (ms)
  p.m_nSmallLoopSleepTime = 100;
  p.m_nLargeLoopSleepTime = 300;
  OpenCamera(320, 240, cv::Mat(240, 320, CV_8UC3, cv::Scalar(60, 90, 120)));
  S().m_extractRegionParam.EXTRACT_REGION_TYPE = 0;  // the centre colour: any frame is measured
  Make<CKRDistortionParamSettingView>(KR_VIEW_DISTORTION_PARAM_SETTING);
  Make<CKRBirdsViewParamSettingView>(KR_VIEW_BIRDS_VIEW_PARAM_SETTING);
  Make<CKRBackgroundParamSettingView>(KR_VIEW_BACKGROUND_PARAM_SETTING);
  Make<CKRInputImageAreaSettingView>(KR_VIEW_INPUT_IMAGE_AREA_SETTING);
  const Case cases[] = {
      {"lens", KR_VIEW_DISTORTION_PARAM_SETTING, false, KR_MSG_CHESS_NOT_FOUND},
      {"angle", KR_VIEW_BIRDS_VIEW_PARAM_SETTING, false, KR_MSG_CHESS_NOT_FOUND},
      {"tray registration", KR_VIEW_BACKGROUND_PARAM_SETTING, false, KR_MSG_BACKGROUND_DONE},
      {"input area", KR_VIEW_INPUT_IMAGE_AREA_SETTING, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* view = static_cast<CKRCalibView*>(nav.views[c.view]);
    ASSERT_TRUE(Enter(nav, *view));
    // The live worker's grab time-out lasts until the press has returned and
    // the events have run (a press that waited for the worker's stop would
    // see it end first).
    camtest::GrabTimeOutHold hold(300);
    sim->Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 100000);
    ASSERT_TRUE(PumpUntil([&] { return hold.Holding(); })) << "inside a grab's time-out";
    hold.Call([&] { view->OnCommand(c.back ? IDC_CALIB_BACK : IDC_CALIB_SHOT, 0); });
    EXPECT_TRUE(hold.Holding()) << "the press returned before the live worker's grab ended";
    EXPECT_TRUE(view->IsShooting());
    EXPECT_EQ(view->MessageText(), LoadKRString(40030));
    if (view->ShotButton() != nullptr) {
      EXPECT_FALSE(view->ShotButton()->isVisibleTo(view));
    }
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(PumpUntil([&] { return ticked; }));
    EXPECT_TRUE(view->IsShooting()) << "events ran while the shot waited";
    sim->Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 0);
    hold.End();
    ASSERT_TRUE(PumpUntil([&] { return !view->IsShooting(); })) << "the outcome";
    if (c.outcomeId == 0) {
      EXPECT_EQ(nav.active, KR_VIEW_CAMERA_SETTING);
      EXPECT_EQ(S().m_baslerParam.m_rcInputImage, QRect(20, 20, 280, 200));
      auto lock = capture->LockCapture();
      EXPECT_EQ(capture->m_pImgInput.size(), cv::Size(280, 200)) << "the save's own grab";
      continue;
    }
    EXPECT_TRUE(view->MessageText().startsWith(LoadKRString(c.outcomeId))) << view->MessageText().toStdString();
    const int shown = view->FramesShown();
    EXPECT_TRUE(PumpUntil([&] { return view->FramesShown() > shown + 1; })) << "live again";
    nav.Switch(KR_VIEW_CAMERA_SETTING);
  }
}

// A shot that cannot have the camera within its bounds (another grab keeps
// the capture lock, so the live worker cannot end) takes no picture and
// says so: the lens screen's shot asks for another press, the input area's
// save for another 戻る; a shot whose work fails says that instead. The
// screen stays, with its shot button, and is live again once the camera
// answers.
TEST_F(CalibFrame, AShotThatTakesNoPictureSaysSo) {
  mv::test::FrameWithFonts fonts(S());
  struct Case {
    const char* what;
    int view;
    bool back;      // the back button saves (the input area)
    bool lockHeld;  // the camera keeps busy
    int textId;
  };
  OpenCamera(320, 240, cv::Mat(240, 320, CV_8UC3, cv::Scalar(60, 90, 120)));
  Make<CKRDistortionParamSettingView>(KR_VIEW_DISTORTION_PARAM_SETTING);
  Make<CKRInputImageAreaSettingView>(KR_VIEW_INPUT_IMAGE_AREA_SETTING);
  Make<FailingShotView>(KR_VIEW_BIRDS_VIEW_PARAM_SETTING);
  const Case cases[] = {
      {"the lens shot", KR_VIEW_DISTORTION_PARAM_SETTING, false, true, kCalibShotNotTakenText},
      {"the input area's save", KR_VIEW_INPUT_IMAGE_AREA_SETTING, true, true, kCalibAreaNotAppliedText},
      {"a shot whose work fails", KR_VIEW_BIRDS_VIEW_PARAM_SETTING, false, false, kCalibShotFailedText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* view = static_cast<CKRCalibView*>(nav.views[c.view]);
    // A camera kept busy is given up after a short bound; a free one is
    // waited for as long as a loaded machine needs.
    if (c.lockHeld) view->m_nShotWaitBoundMs = 200;
    ASSERT_TRUE(Enter(nav, *view));
    std::unique_ptr<camtest::CaptureLockHolder> holder;
    if (c.lockHeld) holder = std::make_unique<camtest::CaptureLockHolder>(*capture);
    view->OnCommand(c.back ? IDC_CALIB_BACK : IDC_CALIB_SHOT, 0);
    ASSERT_TRUE(PumpUntil([&] { return !view->IsShooting(); })) << "the shot ended";
    EXPECT_EQ(view->MessageText(), LoadKRString(c.textId));
    EXPECT_FALSE(LoadKRString(c.textId).isEmpty());
    // Painted above the picture, inside the screen.
    view->show();
    const QImage shot = view->grab().toImage();
    const QRect message = view->MessageWindow()->geometry();
    EXPECT_TRUE(view->rect().contains(message));
    EXPECT_FALSE(message.intersects(view->ImageWindow()->geometry()));
    int ink = 0;
    for (int y = message.top(); y <= message.bottom(); ++y) {
      for (int x = message.left(); x <= message.right(); ++x) ink += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
    }
    EXPECT_GT(ink, 1000) << "the text is drawn";
    EXPECT_EQ(nav.active, c.view) << "the screen stays";
    if (view->ShotButton() != nullptr) {
      EXPECT_TRUE(view->ShotButton()->isVisibleTo(view));
    }
    holder.reset();
    const int shown = view->FramesShown();
    EXPECT_TRUE(PumpUntil([&] { return view->FramesShown() > shown + 1; })) << "live again";
    nav.Switch(KR_VIEW_CAMERA_SETTING);
  }
}

// A turn chosen while the camera start waits for another grab's capture
// lock, then 戻る: the turn is applied as soon as the lock comes free; a
// lock that stays taken past the bound tells the technician the turn was
// not made.
TEST_F(CalibFrame, ATurnWaitingAsTheScreenIsLeftIsAppliedOrTold) {
  struct Case {
    const char* what;
    bool lockComesFree;
    int turn;
  };
  S().IMAGE_ROTATE_TYPE = 0;
  OpenCamera(160, 120, cv::Mat(120, 160, CV_8UC3, cv::Scalar(60, 90, 120)));
  auto* view = Make<CKRRotationSettingView>(KR_VIEW_ROTATION_SETTING);
  for (const Case& c : {Case{"the lock comes free", true, 1}, Case{"the lock stays taken", false, 2}}) {
    SCOPED_TRACE(c.what);
    // A lock kept taken is given up after a short bound; one that comes free
    // is waited for as long as a loaded machine needs.
    view->m_nTurnBoundMs = c.lockComesFree ? shelltest::kHangGuardMs : 300;
    terminal->messages.shown.clear();
    const int before = S().IMAGE_ROTATE_TYPE;
    const int tray = 0;  // the other owner, whose grab holds the lock
    capture->SetAbort(&tray, true);
    auto holder = std::make_unique<camtest::CaptureLockHolder>(*capture);
    nav.Switch(KR_VIEW_ROTATION_SETTING);
    view->OnCommand(CKRRotationSettingView::IDC_RADIO_FIRST + c.turn, 0);
    EXPECT_EQ(view->CheckedType(), c.turn);
    view->OnCommand(IDC_CALIB_BACK, 0);
    ASSERT_EQ(nav.active, KR_VIEW_CAMERA_SETTING);
    EXPECT_EQ(S().IMAGE_ROTATE_TYPE, before) << "the lock is still taken";
    if (c.lockComesFree) {
      holder.reset();
      EXPECT_TRUE(PumpUntil([&] { return S().IMAGE_ROTATE_TYPE == c.turn; }));
      EXPECT_EQ(KRRotationTypeOfCapture(*capture), c.turn);
      EXPECT_TRUE(BoxTexts().isEmpty());
    } else {
      EXPECT_TRUE(PumpUntil([&] { return !BoxTexts().isEmpty(); }));
      EXPECT_EQ(BoxTexts(), QStringList{kKRCalibTurnNotApplied});
      EXPECT_EQ(S().IMAGE_ROTATE_TYPE, before) << "nothing was turned";
      EXPECT_EQ(KRRotationTypeOfCapture(*capture), before);
      holder.reset();
    }
    capture->SetAbort(&tray, false);
  }
}

class ChessboardNotice : public CalibFixture {
 protected:
  ChessboardNotice() {
    view = Make<CKRFindChessboardView>(KR_VIEW_FIND_CHESSBOARD);
    view->m_later = [this](int ms, std::function<void()> fn) {
      delays.push_back(ms);
      pending = std::move(fn);
    };
    view->SetPicture(cv::Mat(48, 64, CV_8UC3, cv::Scalar(1, 2, 3)), KR_VIEW_LINK_WAIT);
    doc->m_ImageFileQueue = {QStringLiteral("a.jpg"), QStringLiteral("b.jpg")};
  }
  CKRFindChessboardView* view = nullptr;
  std::vector<int> delays;
  std::function<void()> pending;
};

TEST_F(ChessboardNotice, ReturnsAfterTheTimerAndIgnoresTapsMeanwhile) {
  nav.Switch(KR_VIEW_FIND_CHESSBOARD);
  ASSERT_EQ(delays, std::vector<int>{1500});
  EXPECT_TRUE(view->MessageLabel()->isVisibleTo(view));
  EXPECT_EQ(view->ImageWindow()->m_ppImage, &view->Picture());
  // Nothing happens inside the activation, and a tap waits for the notice.
  EXPECT_EQ(nav.switches, std::vector<int>{KR_VIEW_FIND_CHESSBOARD});
  view->OnCommand(IDC_CALIB_BACK, 0);
  EXPECT_EQ(nav.active, KR_VIEW_FIND_CHESSBOARD);
  pending();
  EXPECT_EQ(nav.active, KR_VIEW_LINK_WAIT);
  EXPECT_TRUE(doc->m_ImageFileQueue.empty());
  EXPECT_FALSE(view->MessageLabel()->isVisibleTo(view));
  // Outside link mode the command files stay.
  EXPECT_FALSE(QFile::exists(terminal->InLink(QStringLiteral("start.txt"))));
}

// The notice shows its picture (bitmap 361, drawn blue with its key colour
// left out) left of the text.
TEST_F(ChessboardNotice, TheNoticeShowsItsPictureBesideTheText) {
  view->show();
  nav.Switch(KR_VIEW_FIND_CHESSBOARD);
  const QImage shot = view->grab().toImage();
  const QRect label = view->MessageLabel()->geometry();
  int picture = 0, key = 0, leftOfCentre = 0;
  for (int y = label.top(); y <= label.bottom(); ++y) {
    for (int x = label.left(); x <= label.right(); ++x) {
      const QRgb c = shot.pixel(x, y);
      if (c == qRgb(30, 110, 210)) {
        ++picture;
        if (x < label.center().x()) ++leftOfCentre;
      }
      if (c == qRgb(136, 136, 255)) ++key;
    }
  }
  EXPECT_GT(picture, 2000) << "the blue disc of the picture";
  EXPECT_EQ(leftOfCentre, picture) << "beside the text, on its left";
  EXPECT_EQ(key, 0) << "no key colour shows";
}

TEST_F(ChessboardNotice, InLinkModeTheReturnClearsStartMasterAndCaptureFiles) {
  terminal->LinkMode();
  for (const char* name : {"start.txt", "master.txt", "capture.txt", "camera.txt"}) {
    QFile f(terminal->InLink(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  nav.Switch(KR_VIEW_FIND_CHESSBOARD);
  pending();
  EXPECT_EQ(nav.active, KR_VIEW_LINK_WAIT);
  EXPECT_FALSE(QFile::exists(terminal->InLink(QStringLiteral("start.txt"))));
  EXPECT_FALSE(QFile::exists(terminal->InLink(QStringLiteral("master.txt"))));
  EXPECT_FALSE(QFile::exists(terminal->InLink(QStringLiteral("capture.txt"))));
  EXPECT_TRUE(QFile::exists(terminal->InLink(QStringLiteral("camera.txt"))));
}

TEST_F(ChessboardNotice, TheDefaultTimerReturnsAfterAboutOneAndAHalfSeconds) {
  CKRFindChessboardView real(doc.get());
  ASSERT_TRUE(real.OnCreate());
  real.SetPicture(cv::Mat(8, 8, CV_8UC3), KR_VIEW_MAIN);
  nav.views[KR_VIEW_MAIN + 100] = nullptr;
  QElapsedTimer timer;
  timer.start();
  real.OnSwitchView(true);
  EXPECT_TRUE(real.IsWaiting());
  ASSERT_TRUE(PumpUntil([&] { return !real.IsWaiting(); }, 20000));
  EXPECT_GE(timer.elapsed(), 1400);
  EXPECT_EQ(nav.switches.back(), KR_VIEW_MAIN);
}

}  // namespace
}  // namespace mv::calib::test
