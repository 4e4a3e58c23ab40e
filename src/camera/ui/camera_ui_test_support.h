#pragma once
// Helpers of the camera dialog tests: the one QApplication with the
// UiDispatcher, a settings store whose "Miravel.ini" lies in a temporary data
// root, the simulated devices with a zero-time sleeper, and a recording
// message box.

#include "camera/camera_test_support.h"
#include "camera/capture.h"
#include "camera/mcm4302_layer.h"
#include "camera/ui/camera_ui_hooks.h"
#include "camera/ui/mcm_panel.h"
#include "foundation/cap_param_basler.h"
#include "foundation/cap_param_mcm4302.h"
#include "foundation/kr_utility.h"
#include "foundation/settings.h"
#include "platform/ini_file.h"
#include "shell/seam_doubles.h"
#include "shell/shell_seams.h"
#include "shell/ui/ui_test_support.h"
#include "shell/ui_dispatcher.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace camuitest {

inline void EnsureApp() {
  mv::TestApp();
  mv::UiDispatcher::Install();
}

// A data root in a temporary folder (the settings file and the calibration
// file live there), the log, the simulated devices and a recording box.
class DialogFixture : public ::testing::Test {
 protected:
  DialogFixture() : sim(&log.clock()) {
    EnsureApp();
    mv::setMessageBox(&box);
  }
  ~DialogFixture() override { mv::setMessageBox(nullptr); }

  // A Basler capture of the simulated camera with a 64 x 48 window on a
  // plain scene, opened.
  std::unique_ptr<CKRCapture> openSmallBasler() {
    sim.devices.Scene().SetPictures({cv::Mat(48, 64, CV_8UC3, cv::Scalar(90, 100, 110))});
    auto c = std::make_unique<CKRCapture>(KR_CAMERA_TYPE_BASLER, 0, 0);
    CCapParamBasler* p = c->BaslerParam();
    p->m_nWidth = 64;
    p->m_nHeight = 48;
    p->m_nOffsetX = 0;
    p->m_nOffsetY = 0;
    p->m_rcInputImage = QRect(0, 0, 64, 48);
    EXPECT_TRUE(c->InitCamera());
    return c;
  }

  // The saved settings file's value of a key; "(none)" when absent.
  QString saved(const QString& section, const QString& key) const {
    return mv::IniFile::getString(settings.GetIniPath(), section, key, QStringLiteral("(none)"), 256);
  }
  bool iniExists() const { return QFile::exists(settings.GetIniPath()); }
  QStringList boxTexts() const {
    QStringList out;
    for (const auto& s : box.shown) out << s.text;
    return out;
  }

  camtest::TempDataRoot root;
  camtest::LogCapture log;
  camtest::SimScope sim;
  mv::RecordingMessageBox box;
  CKRSettings settings{0};
};

// A type-0 capture of the simulated board 0, opened, its pauses zero and
// the library's error box installed.
class McmPanels : public DialogFixture {
 protected:
  McmPanels() {
    capture = std::make_unique<CKRCapture>(KR_CAMERA_TYPE_DIRECTSHOW, 0, 0);
    EXPECT_TRUE(capture->InitCamera());
    p()->m_nWaitTime = 0;
    p()->m_nWaitTimeOnError = 0;
    InstallMcmErrMsgBox(&boards());
    boards().ClearCallLog();
    sim.sleeper.clear();
  }
  ~McmPanels() override { boards().SetErrMsgCallback(nullptr); }

  mv::Mcm4302Sim& boards() { return sim.devices.Boards(); }
  CCapParamMCM4302* p() { return capture->Mcm4302Param(); }
  template <class T>
  T* ctrl(QWidget& dlg, int id) {
    return dlg.findChild<T*>(QString::number(id));
  }
  void open(CDlgMcmPanel& dlg) {
    dlg.SetCapture(capture.get());
    dlg.m_pSettings = &settings;
    dlg.Create();
    boards().ClearCallLog();
    sim.sleeper.clear();
  }
  void click(QWidget& dlg, int id) { QTest::mouseClick(ctrl<QAbstractButton>(dlg, id), Qt::LeftButton); }

  std::unique_ptr<CKRCapture> capture;
};

}  // namespace camuitest
