/*
 * Drives the real dialogs through their openers and checks what is left in the settings, the
 * camera's nodes, the settings file, the message boxes and the log. A modal opener blocks its
 * caller, so those tests first queue the user's action with whenShown and then call the opener,
 * whose event loop runs the action. The last test runs a table of saves against a path that cannot
 * be written.
 */
#include "camera/ui/camera_dialog_openers.h"

#include "camera/ui/camera_ui_test_support.h"
#include "camera/ui/dlg_basler_camera_setup.h"
#include "camera/ui/dlg_gain_setup.h"
#include "camera/ui/dlg_gain_setup_ex.h"
#include "camera/ui/dlg_gain_setup_sub.h"
#include "camera/auto_camera_property_thread.h"
#include "camera/calib_common.h"
#include "camera/camera_texts.h"
#include "camera/ui/dlg_camera_device_type.h"
#include "foundation/camera_node_map.h"
#include "foundation/kr_messages.h"

#include <QApplication>
#include <QSlider>
#include <QTimer>

namespace {

// Runs what the user does once the modal dialog of type T is up.
template <class T>
void whenShown(std::function<void(T&)> act) {
  // A zero timer fires once an event loop runs, which here is the modal dialog's own. If the
  // active modal widget is not a T, act is skipped without a failure, so a test that depends on it
  // needs its own check.
  QTimer::singleShot(0, [act] {
    if (auto* d = dynamic_cast<T*>(QApplication::activeModalWidget())) act(*d);
  });
}

class Openers : public camuitest::DialogFixture {};

TEST_F(Openers, UnsavedBaslerChangesAreUndoneWhenTheDialogCloses) {
  auto owned = openSmallBasler();
  CKRCapture& capture = *owned;
  auto nodes = capture.NodeMap();
  capture.BaslerParam()->m_dGain = 4.0;
  ASSERT_TRUE(nodes->setFloat(QStringLiteral("Gain"), 4.0));
  // The capture's set, the camera's node and the settings all start at 4.0; the opener restores
  // from the settings.
  settings.m_baslerParam = *capture.BaslerParam();
  bool ran = false;
  whenShown<CDlgBaslerCameraSetup>([&](CDlgBaslerCameraSetup& d) {
    // Position 1500 becomes a gain of 15.0 on the camera while the dialog is still open, which
    // gives the opener something to undo.
    d.findChild<QSlider*>(QStringLiteral("1065"))->setValue(1500);
    double gain = 0;
    nodes->getFloat(QStringLiteral("Gain"), gain);
    EXPECT_DOUBLE_EQ(gain, 15.0) << "live";
    // Queued before OnOK, because a box shown inside that call takes its answer from this queue.
    box.QueueAnswer(IDNO);
    d.OnOK();
    ran = true;
  });
  kr_camui::RunBaslerCameraSetup(settings, &capture);
  // Without this check the test could pass with the gain never having moved from 4.0.
  ASSERT_TRUE(ran);
  double gain = 0;
  ASSERT_TRUE(nodes->getFloat(QStringLiteral("Gain"), gain));
  EXPECT_DOUBLE_EQ(gain, 4.0);
  EXPECT_DOUBLE_EQ(capture.BaslerParam()->m_dGain, 4.0);
  EXPECT_FALSE(iniExists());
}

TEST_F(Openers, TheBrightnessTargetIsStoredOnOkOnly) {
  settings.TARGET_CHESSBOARD_COLOR = 73;
  // The rejected run comes first, while no settings file exists yet, so a file found afterwards
  // would have to come from it.
  whenShown<CDlgGainSetupEx>([](CDlgGainSetupEx& d) { static_cast<QDialog&>(d).reject(); });
  EXPECT_FALSE(kr_camui::RunBrightnessTarget(settings));
  EXPECT_FALSE(iniExists());
  whenShown<CDlgGainSetupEx>([](CDlgGainSetupEx& d) {
    // A request for position 0 ends as 20 in both the settings and the file, so the stored target
    // is not simply the number passed to the slider.
    d.Slider()->setValue(0);
    d.OnOK();
  });
  EXPECT_TRUE(kr_camui::RunBrightnessTarget(settings));
  EXPECT_EQ(settings.TARGET_CHESSBOARD_COLOR, 20);
  EXPECT_EQ(saved(QStringLiteral("IMAGE"), QStringLiteral("TARGET_CHESSBOARD_COLOR")), QStringLiteral("20"));
}

TEST_F(Openers, ReopeningAPanelReplacesTheOldOne) {
  CKRCapture capture(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
  ASSERT_TRUE(capture.InitCamera());
  settings.TARGET_CHESSBOARD_COLOR = 66;
  std::unique_ptr<CDlgGainSetup> full;
  std::unique_ptr<CDlgGainSetupSub> sub;
  // With a null parent the slot is the panel's sole owner.
  CDlgGainSetup* first = kr_camui::OpenGainSetup(full, nullptr, &capture, settings);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->m_nReferenceValue, 66);
  EXPECT_EQ(first->m_nBoardNo, 0);
  // This call deletes the panel that first points to, so only second and the slot may be used from
  // here on.
  CDlgGainSetup* second = kr_camui::OpenGainSetup(full, nullptr, &capture, settings);
  EXPECT_EQ(full.get(), second);
  EXPECT_TRUE(second->isVisible());
  EXPECT_TRUE(kr_camui::OpenGainSetupSub(sub, nullptr, &capture, settings)->isVisible());
}

// Every camera save looks at its result: with a folder where the settings
// file should be, each place shows the not-saved text with the file's path
// (an error box, or the adjustment's message) and logs it, instead of
// saying it was done.
TEST_F(Openers, EveryCameraSaveThatFailsSaysSoWithThePath) {
  // An empty handler is enough: the dialogs only need a registered id as their main view. It is
  // unregistered after the last case.
  const int mainView = mv::UiDispatcher::Register([](int, qintptr, qintptr) {});
  settings.CAMERA_TYPE = KR_CAMERA_TYPE_BASLER;
  // One place that saves. Each save sets up its own capture or dialog, so the cases do not depend
  // on one another's objects.
  struct Case {
    const char* where;
    // Runs the save; what the technician was shown.
    std::function<QStringList()> save;
  };
  const Case cases[] = {
      {"the adjustment worker",
       [&] {
         // An even grey picture, 640 wide and 480 high, shows no chessboard; the owner below
         // answers the worker's question so that the run reaches its save.
         sim.devices.Scene().SetPictures({cv::Mat(480, 640, CV_8UC3, cv::Scalar(190, 190, 190))});
         CKRCapture capture(KR_CAMERA_TYPE_BASLER, 0, 0);
         CCapParamBasler* p = capture.BaslerParam();
         p->m_nWidth = 640;
         p->m_nHeight = 480;
         p->m_rcInputImage = QRect(0, 0, 640, 480);
         EXPECT_TRUE(capture.InitCamera());
         camtest::RecordingOwner owner;
         owner.answer = [](KRQuestion& q) { q.Answer(true); };  // go on without the board
         CKRAutoCameraPropertyThread worker;
         worker.m_pSettings = &settings;
         worker.m_pCapture = &capture;
         worker.m_pOwnerSink = &owner;
         mv::Event* const handles[2] = {&worker.m_evStop, &worker.m_evQuit};
         // Calc is called directly on the test's thread, so the owner's posts are complete when it
         // returns.
         worker.Calc(2, handles);
         EXPECT_EQ(owner.ownerPosts().back(), QStringLiteral("%1:0").arg(WM_KR_AUTO_CAMERA_PROPERTY_DONE))
             << "not a success";
         return owner.texts();
       }},
      {"適用 of the imaging-device dialog",
       [&] {
         auto capture = openSmallBasler();
         whenShown<CDlgCameraDeviceType>([](CDlgCameraDeviceType& d) {
           d.m_nOffsetX += 2;
           d.OnBnClickedButtonApply();
           // Cancelling after Apply makes the opener return before its own saves, so the text has
           // to come from Apply.
           d.OnCancel();
         });
         kr_camui::RunImagingDeviceDialog(settings, capture.get(), mainView);
         return boxTexts();
       }},
      {"the imaging-device opener",
       [&] {
         auto capture = openSmallBasler();
         whenShown<CDlgCameraDeviceType>([](CDlgCameraDeviceType& d) {
           d.m_nOffsetX += 2;
           d.OnOK();
         });
         kr_camui::RunImagingDeviceDialog(settings, capture.get(), mainView);
         return boxTexts();
       }},
      {"閉じる of an MCM4302 panel",
       [&] {
         CKRCapture capture(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
         EXPECT_TRUE(capture.InitCamera());
         // Declared after capture and therefore destroyed before it, since the panel uses a
         // capture it does not own.
         std::unique_ptr<CDlgGainSetupSub> panel;
         kr_camui::OpenGainSetupSub(panel, nullptr, &capture, settings);
         panel->OnOK();
         // A job may still be running when OnOK returns, so the boxes are read only after the
         // panel is idle.
         EXPECT_TRUE(panel->WaitIdle());
         return boxTexts();
       }},
      {"the brightness-target opener",
       [&] {
         whenShown<CDlgGainSetupEx>([](CDlgGainSetupEx& d) { d.OnOK(); });
         EXPECT_TRUE(kr_camui::RunBrightnessTarget(settings));
         return boxTexts();
       }},
      {"画像補正初期化 of the Basler setup",
       [&] {
         auto capture = openSmallBasler();
         CDlgBaslerCameraSetup dlg;
         dlg.m_pSettings = &settings;
         dlg.SetCapture(capture.get());
         // Called by hand because this case never runs DoModal.
         dlg.OnInitDialog();
         box.QueueAnswer(IDOK);  // initialise? yes
         dlg.OnBnClickedButtonInitNormalize();
         return boxTexts();
       }},
  };
  // The cases above are only stored so far; they run in the loop below, so each of them meets this
  // folder.
  ASSERT_TRUE(QDir().mkpath(settings.GetIniPath()));  // a folder where the file should go
  const QString notSaved = kKRCalibNotSaved.arg(settings.GetIniPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // Boxes and log entries pile up over the cases. Emptying the boxes and counting the log before
    // each save keeps an earlier failure from passing as this one: with 2 entries before, at least
    // 3 are needed after.
    box.shown.clear();
    const int logged = log.matching(notSaved).size();
    const QStringList shown = c.save();
    EXPECT_TRUE(shown.contains(notSaved)) << shown.join(u'|').toStdString();
    EXPECT_FALSE(shown.contains(kr_camera_text::kAdjustDone));
    EXPECT_GT(log.matching(notSaved).size(), logged) << "logged";
  }
  mv::UiDispatcher::Unregister(mainView);
}

}  // namespace
