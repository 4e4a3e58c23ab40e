#include "camera/ui/camera_dialog_openers.h"

#include "camera/ui/camera_ui_test_support.h"
#include "camera/ui/dlg_basler_camera_setup.h"
#include "camera/ui/dlg_gain_setup.h"
#include "camera/ui/dlg_gain_setup_ex.h"
#include "camera/ui/dlg_gain_setup_sub.h"
#include "foundation/camera_node_map.h"

#include <QApplication>
#include <QSlider>
#include <QTimer>

namespace {

// Runs what the user does once the modal dialog of type T is up.
template <class T>
void whenShown(std::function<void(T&)> act) {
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
  settings.m_baslerParam = *capture.BaslerParam();
  bool ran = false;
  whenShown<CDlgBaslerCameraSetup>([&](CDlgBaslerCameraSetup& d) {
    d.findChild<QSlider*>(QStringLiteral("1065"))->setValue(1500);
    double gain = 0;
    nodes->getFloat(QStringLiteral("Gain"), gain);
    EXPECT_DOUBLE_EQ(gain, 15.0) << "live";
    box.QueueAnswer(IDNO);
    d.OnOK();
    ran = true;
  });
  kr_camui::RunBaslerCameraSetup(settings, &capture);
  ASSERT_TRUE(ran);
  double gain = 0;
  ASSERT_TRUE(nodes->getFloat(QStringLiteral("Gain"), gain));
  EXPECT_DOUBLE_EQ(gain, 4.0);
  EXPECT_DOUBLE_EQ(capture.BaslerParam()->m_dGain, 4.0);
  EXPECT_FALSE(iniExists());
}

TEST_F(Openers, TheBrightnessTargetIsStoredOnOkOnly) {
  settings.TARGET_CHESSBOARD_COLOR = 73;
  whenShown<CDlgGainSetupEx>([](CDlgGainSetupEx& d) { static_cast<QDialog&>(d).reject(); });
  EXPECT_FALSE(kr_camui::RunBrightnessTarget(settings));
  EXPECT_FALSE(iniExists());
  whenShown<CDlgGainSetupEx>([](CDlgGainSetupEx& d) {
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
  CDlgGainSetup* first = kr_camui::OpenGainSetup(full, nullptr, &capture, settings);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->m_nReferenceValue, 66);
  EXPECT_EQ(first->m_nBoardNo, 0);
  CDlgGainSetup* second = kr_camui::OpenGainSetup(full, nullptr, &capture, settings);
  EXPECT_EQ(full.get(), second);
  EXPECT_TRUE(second->isVisible());
  EXPECT_TRUE(kr_camui::OpenGainSetupSub(sub, nullptr, &capture, settings)->isVisible());
}

}  // namespace
