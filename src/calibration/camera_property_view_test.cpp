#include "calibration/calib_test_support.h"
#include "calibration/camera_property_view.h"
#include "calibration/camera_setting_view.h"

#include "camera/auto_camera_property_thread.h"
#include "camera/camera_owner.h"
#include "platform/clock.h"
#include "shell/string_table.h"

#include "shell/ui/app_test_support.h"
#include "shell/ui/main_frame.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTimer>
#include <QLineEdit>

namespace mv::calib::test {
namespace {

class CameraProperty : public CalibFixture {
 protected:
  CameraProperty() {
    OpenCamera(160, 120, cv::Mat(120, 160, CV_8UC3, cv::Scalar(90, 100, 110)));
    view = Make<CKRCameraPropertySettingView>(KR_VIEW_CAMERA_PROPERTY_SETTING);
  }
  CKRCameraPropertySettingView* view = nullptr;
};

TEST_F(CameraProperty, BrightnessTextIsCutToTheByteRangeOrFallsBackToTheSetting) {
  ASSERT_TRUE(Enter(nav, *view));
  ASSERT_TRUE(view->TargetBox()->isVisibleTo(view));
  EXPECT_EQ(view->TargetBox()->value(), S().m_baslerParam.m_nBaslerTargetBrightness);
  const std::pair<const char*, int> cases[] = {{"300", 255}, {"", 190}, {"abc", 190}, {"-7", 0}, {"42", 42}};
  for (const auto& [text, expected] : cases) {
    view->TargetBox()->lineEdit()->setText(QString::fromLatin1(text));
    view->DoDataExchange(true);
    EXPECT_EQ(view->m_nTargetBrightness, expected) << text;
    view->DoDataExchange(false);
    EXPECT_EQ(view->TargetBox()->value(), expected) << text;
  }
}

TEST_F(CameraProperty, InLinkModeOnlyASuccessfulAdjustmentGoesOnToTheTray) {
  terminal->LinkMode();
  ASSERT_TRUE(Enter(nav, *view));
  // The worker's end arrives through the dispatcher.
  view->WorkerOwner().PostToOwner(WM_KR_AUTO_CAMERA_PROPERTY_DONE, 0, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(nav.active, KR_VIEW_CAMERA_PROPERTY_SETTING);
  view->WorkerOwner().PostToOwner(WM_KR_AUTO_CAMERA_PROPERTY_DONE, 1, 0);
  ASSERT_TRUE(PumpUntil([&] { return nav.active == KR_VIEW_BACKGROUND_PARAM_SETTING; }));
}

TEST_F(CameraProperty, OutsideLinkModeSuccessStays) {
  ASSERT_TRUE(Enter(nav, *view));
  view->OnAutoCameraPropertyDone(1);
  EXPECT_EQ(nav.active, KR_VIEW_CAMERA_PROPERTY_SETTING);
}

TEST_F(CameraProperty, WorkerTextsAndButtonVisibilityArriveThroughTheDispatcher) {
  ASSERT_TRUE(Enter(nav, *view));
  view->WorkerOwner().ShowMessage(LoadKRString(40385), 0);
  view->WorkerOwner().SetControlsVisible(false);
  EXPECT_EQ(view->MessageText(), LoadKRString(40074));  // nothing happens off the UI loop
  ASSERT_TRUE(PumpUntil([&] { return !view->BackButton()->isVisibleTo(view); }));
  EXPECT_EQ(view->MessageText(), LoadKRString(40385));
}

TEST_F(CameraProperty, BackDuringAnAdjustmentAsksAndNoKeepsItRunning) {
  // A real clock, so that the worker's question (no board in view) waits
  // for the answer the test does not deliver.
  mv::setSleeper(nullptr);
  ASSERT_TRUE(Enter(nav, *view));
  view->AdjustWorker().m_nQuestionTimeoutMs = 60000;
  view->OnCommand(IDC_CALIB_SHOT, 0);
  EXPECT_FALSE(view->ShotButton()->isVisibleTo(view));
  EXPECT_FALSE(view->DetailButton()->isVisibleTo(view));
  EXPECT_FALSE(view->TargetBox()->isEnabled());
  ASSERT_TRUE(PumpUntil([&] { return WorkerUnderWay(view->AdjustWorker()); }, 30000));
  terminal->messages.QueueAnswer(IDNO);
  view->OnBnClickBtnBack();
  ASSERT_FALSE(terminal->messages.shown.empty());
  EXPECT_EQ(terminal->messages.shown.back().text, LoadKRString(40382));
  EXPECT_EQ(terminal->messages.shown.back().type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_TRUE(WorkerUnderWay(view->AdjustWorker()));
  EXPECT_EQ(nav.active, KR_VIEW_CAMERA_PROPERTY_SETTING);
  // Yes leaves, and leaving stops the adjustment.
  terminal->messages.QueueAnswer(IDYES);
  view->OnBnClickBtnBack();
  EXPECT_EQ(nav.active, KR_VIEW_CAMERA_SETTING);
  EXPECT_FALSE(WorkerUnderWay(view->AdjustWorker()));
}

// With the board on the tray the screen's adjustment ends by fitting the
// colour normalisation: the board's measured cell colours become the chess
// medians, and the capture object and the settings hold the same fit.
TEST_F(CameraProperty, AnAdjustmentOnTheBoardRefitsTheColourNormalisation) {
  // Real pauses: every exposure the adjustment writes reaches the simulated
  // camera's frames only after it has settled, and the capture waits for it.
  mv::setSleeper(nullptr);
  S().m_baslerParam.m_dExposureTime = 3000;  // too dark for the target
  OpenCamera(1024, 768, cv::Mat(768, 1024, CV_8UC3, cv::Scalar(90, 100, 110)));
  sim->Scene().SetPictures({});  // synthetic trays
  sim->Scene().SetChessboard(true);
  const CCapParamBasler before = S().m_baslerParam;
  ASSERT_TRUE(Enter(nav, *view));
  const QString prompt = view->MessageText();
  view->OnCommand(IDC_CALIB_SHOT, 0);
  // Done: the worker waits again, its last text is shown (it arrives through
  // the dispatcher, after the worker may already wait) and the back button
  // is back.
  const QString adjusting = LoadKRString(40385);
  ASSERT_TRUE(PumpUntil(
      [&] {
        return view->MessageText() != prompt && view->MessageText() != adjusting &&
               !WorkerUnderWay(view->AdjustWorker()) && view->BackButton()->isVisibleTo(view);
      },
      60000));
  ASSERT_EQ(view->MessageText(), LoadKRString(40041)) << BoxTexts().join(u'|').toStdString();
  const CCapParamBasler& after = S().m_baslerParam;
  EXPECT_NE(after.m_nChessWhiteMedianG, before.m_nChessWhiteMedianG);
  EXPECT_GT(after.m_nChessWhiteMedianG, after.m_nChessBlackMedianG + 80) << "white and black cells measured";
  std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
  const CCapParamBasler* current = capture->BaslerParam();
  EXPECT_DOUBLE_EQ(current->m_dNormalizeImageColorParamAR, after.m_dNormalizeImageColorParamAR);
  EXPECT_DOUBLE_EQ(current->m_dNormalizeImageColorParamBB, after.m_dNormalizeImageColorParamBB);
  EXPECT_EQ(current->m_nChessBlackMedianR, after.m_nChessBlackMedianR);
}

// While a detail dialog is open (the Basler setup, the MCM4302 brightness
// target) the frame's cursor hiding is suspended and the cursor shown; it is
// armed again afterwards.
TEST_F(CameraProperty, TheCursorStaysWhileADetailDialogIsOpen) {
  mv::RecordingCursor cursor;
  CMainFrame frame(doc.get());
  struct Case {
    const char* what;
    bool basler;
  };
  for (const Case& c : {Case{"Basler setup", true}, Case{"brightness target", false}}) {
    SCOPED_TRACE(c.what);
    if (!c.basler) OpenMcmCamera(cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 100, 110)));
    ASSERT_TRUE(Enter(nav, *view));
    frame.m_bAutoHideCursor = true;
    cursor.shown = false;
    bool open = false, autoHide = true, shown = false;
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (dialog == nullptr) return;
      open = true;
      autoHide = frame.m_bAutoHideCursor;
      shown = cursor.shown;
      static_cast<QDialog*>(dialog)->reject();
    });
    view->OnCommand(CKRCameraPropertySettingView::IDC_BTN_DETAIL, 0);
    ASSERT_TRUE(open);
    EXPECT_FALSE(autoHide);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(frame.m_bAutoHideCursor) << "armed again for the next movement";
    EXPECT_TRUE(cursor.shown);
    nav.Switch(KR_VIEW_CAMERA_SETTING);
  }
}

TEST_F(CameraProperty, TheMenuPathAsksForTheResetAndTheLinkPathDoesNot) {
  Make<CKRCameraSettingView>(KR_VIEW_CAMERA_SETTING);
  view->ClearOpenedFromMenu();
  EXPECT_EQ(view->AdjustWorker().m_bInitCamera, 0);
  nav.views[KR_VIEW_CAMERA_SETTING]->OnCommand(1134, 0);
  EXPECT_EQ(nav.active, KR_VIEW_CAMERA_PROPERTY_SETTING);
  EXPECT_EQ(view->AdjustWorker().m_bInitCamera, 1);
}

TEST_F(CameraProperty, LinkModeBackClearsCameraTxtAndWaitsForThePos) {
  terminal->LinkMode();
  QFile camera(terminal->InLink(QStringLiteral("camera.txt")));
  ASSERT_TRUE(camera.open(QIODevice::WriteOnly));
  camera.close();
  ASSERT_TRUE(Enter(nav, *view));
  view->OnBnClickBtnBack();
  EXPECT_EQ(nav.active, KR_VIEW_LINK_WAIT);
  EXPECT_FALSE(QFile::exists(terminal->InLink(QStringLiteral("camera.txt"))));
}

}  // namespace
}  // namespace mv::calib::test
