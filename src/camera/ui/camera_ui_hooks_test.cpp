/*
 * Checks the control dialog and both hooks against a recorded V4L2 api and simulated boards,
 * without real hardware. The fixture offers one device with two controls and one with none, and
 * its destructor takes the hooks out again so that they do not reach into the next test.
 */
#include "camera/ui/camera_ui_hooks.h"

#include "camera/mcm4302_layer.h"
#include "camera/ui/camera_ui_test_support.h"
#include "camera/v4l2_input.h"
#include "camera/video_input.h"

#include <QApplication>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

#include <linux/videodev2.h>

#include <thread>

namespace {

class CameraHooks : public camuitest::DialogFixture {
 protected:
  CameraHooks() {
    mv::RecordedV4l2Api::Device d;
    d.node.path = QStringLiteral("simulated:0");
    // The values are minimum, maximum, step and default. The current brightness of 140 set below
    // differs from the default of 128, so the test can tell which one the slider shows.
    d.controls[V4L2_CID_BRIGHTNESS] = {0, 255, 1, 128};
    d.controls[V4L2_CID_GAIN] = {0, 100, 1, 10};
    d.values[V4L2_CID_BRIGHTNESS] = 140;
    d.values[V4L2_CID_GAIN] = 10;
    api.devices.push_back(d);
    mv::RecordedV4l2Api::Device bare;
    bare.node.path = QStringLiteral("/dev/video9");
    api.devices.push_back(bare);
  }
  ~CameraHooks() override {
    // The installed hook points to api, a member of this fixture, so it is cleared before api is
    // destroyed.
    mv::SetPropertyPageHook(nullptr);
    sim.devices.Boards().SetErrMsgCallback(nullptr);
  }
  mv::RecordedV4l2Api api;
};

TEST_F(CameraHooks, ThePropertyPageOffersTheDevicesControls) {
  CDlgV4l2Controls dlg(api, QStringLiteral("simulated:0"), QStringLiteral("MCM4302"));
  EXPECT_EQ(dlg.ControlCount(), 2);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("MCM4302"));
  auto* brightness = dlg.findChild<QSlider*>(QString::number(V4L2_CID_BRIGHTNESS));
  ASSERT_NE(brightness, nullptr);
  EXPECT_EQ(brightness->value(), 140);
  // The change signal writes to the device at once; the dialog is neither shown nor closed with
  // OK.
  brightness->setValue(90);
  int value = 0;
  ASSERT_TRUE(api.GetControl(QStringLiteral("simulated:0"), V4L2_CID_BRIGHTNESS, value));
  EXPECT_EQ(value, 90);
  EXPECT_EQ(dlg.findChild<QLineEdit*>(QString::number(V4L2_CID_BRIGHTNESS) + QStringLiteral("_value"))->text(),
            QStringLiteral("90"));

  // No controls means a count of 0, the case in which the hook returns false instead of opening
  // the dialog.
  CDlgV4l2Controls bare(api, QStringLiteral("/dev/video9"), QString());
  EXPECT_EQ(bare.ControlCount(), 0);
}

TEST_F(CameraHooks, TheCapturesPropertyPageOpensTheDialogModally) {
  InstallPropertyPageHook(&api);
  CKRCapture capture(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
  QString shown;
  // Queued first because ShowPropertyPage blocks until the dialog is closed, which this action
  // does.
  QTimer::singleShot(0, [&shown] {
    if (auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      shown = w->windowTitle();
      w->done(IDOK);
    }
  });
  EXPECT_TRUE(capture.ShowPropertyPage());
  EXPECT_FALSE(shown.isEmpty());
}

TEST_F(CameraHooks, TheLibrarysErrorBoxShowsOnTheUserInterfaceThread) {
  InstallMcmErrMsgBox(&sim.devices.Boards());
  sim.devices.Boards().M25U870_ErrMsg(mv::kMcmOutOfRange);
  ASSERT_EQ(box.shown.size(), 1u) << "at once on the user-interface thread";
  EXPECT_EQ(box.shown[0].type, MB_OK | MB_ICONERROR);
  EXPECT_FALSE(box.shown[0].text.isEmpty());

  std::thread worker([this] { sim.devices.Boards().M25U870_ErrMsg(mv::kMcmNotOpened); });
  // join processes no events, so a worker waiting for its box would hang here.
  worker.join();
  EXPECT_EQ(box.shown.size(), 1u) << "the worker did not wait for the box";
  // The posted box needs the event loop. Five passes at most let a missing box fail the check
  // below instead of looping for ever.
  for (int i = 0; i < 5 && box.shown.size() < 2; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(box.shown.size(), 2u);
}

}  // namespace
