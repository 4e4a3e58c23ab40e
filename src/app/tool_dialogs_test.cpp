// The main screen's tool commands with the program's openers: each command
// opens its dialog on the real screen over the simulated camera, the live
// workers stay stopped while it shows and come back when it is closed.

#include "app/tool_dialogs.h"

#include "camera/camera_devices.h"
#include "camera/camera_dialog_logic.h"
#include "camera/capture.h"
#include "camera/ui/dlg_color.h"
#include "checkout/main_view.h"
#include "engine/learning.h"
#include "foundation/kr_messages.h"
#include "foundation/settings.h"
#include "learningtools/ui/dlg_create_learning.h"
#include "learningtools/ui/dlg_extract_region.h"
#include "learningtools/ui/dlg_learning.h"
#include "learningtools/ui/dlg_recog.h"
#include "learningtools/ui/dlg_recog_test.h"
#include "learningtools/ui/dlg_shape_match.h"
#include "learningtools/ui/dlg_split_region.h"
#include "shell/client_doc.h"
#include "shell/shell_test_support.h"
#include "shell/ui/checkout_dialogs.h"
#include "shell/ui/recognize_ports.h"
#include "shell/ui/ui_test_support.h"
#include "shell/ui_dispatcher.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

class WidgetsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    mv::TestApp();
    mv::UiDispatcher::Install();
    QStandardPaths::setTestModeEnabled(true);  // the rate test's profile
  }
};
const ::testing::Environment* const kWidgets = ::testing::AddGlobalTestEnvironment(new WidgetsEnvironment);

// The main screen over the simulated Basler camera with the live workers
// running, the program's tool-dialog opener plugged in.
class ToolDialogs : public ::testing::Test {
 protected:
  ToolDialogs() {
    mv::setSleeper(nullptr);  // the live workers pause for real
    mv::setCameraDevices(&devices);
    CKRSettings& s = *terminal.settings;
    s.CAMERA_TYPE = 1;
    s.SHOW_RECOGNIZE_CAMERA_BUTTON = 1;
    s.IS_NORMALIZE_IMAGE_COLOR = 0;
    s.TERMINAL_CODE = "T1";
    // Only the capture worker: the live region worker runs at the lowest
    // priority and may take seconds to stop on a loaded machine.
    s.REAL_TIME_RECOG_TYPE = 0;
    KRCheckoutDialogsOf().toolDialog = KROpenToolDialog;
    view = std::make_unique<CKRMainView>(&doc);
    view->resize(800, 600);
    view->OnInitialUpdate();
  }
  ~ToolDialogs() override {
    view.reset();
    KRCheckoutDialogsOf() = KRCheckoutDialogs{};
    mv::setCameraDevices(nullptr);
  }

  bool Live() { return view->Workers().IsUnderWay(KRMainWorker::Capture); }
  bool Stopped() { return !Live(); }
  void StartLive() {
    ASSERT_TRUE(view->InitCamera(false));
    view->StartThread(KR_THREAD_CAPTURE | KR_THREAD_EXTRACT_REGION);
    ASSERT_TRUE(shelltest::PumpUntil([&] { return Live(); }));
  }
  QDialog* DialogOf(int command) {
    return view->findChild<QDialog*>(QStringLiteral("KRToolDialog%1").arg(command), Qt::FindDirectChildrenOnly);
  }

  shelltest::Terminal terminal;
  mv::SimulatedCameraDevices devices;
  CKRClientDoc doc{terminal.settings.get()};
  std::unique_ptr<CKRMainView> view;
};

// Closes a dialog with Cancel as the clerk does (its close button).
void Cancel(QDialog* d) { QMetaObject::invokeMethod(d, "reject", Qt::DirectConnection); }

template <typename Dialog>
bool Is(QDialog* d) {
  return dynamic_cast<Dialog*>(d) != nullptr;
}

TEST_F(ToolDialogs, EachCommandOpensItsDialogAndClosingRestartsTheLiveWorkers) {
  const struct {
    int command;
    bool (*is)(QDialog*);
  } cases[] = {
      {32806, Is<CDlgExtractRegion>}, {32844, Is<CDlgSplitRegion>}, {32849, Is<CDlgRecog>},
      {32850, Is<CDlgLearning>},      {32929, Is<CDlgShapeMatch>},  {32829, Is<CDlgRecogTest>},
      {32799, Is<CDlgCreateLearning>},
  };
  StartLive();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    view->OnToolDialog(c.command);
    QDialog* d = DialogOf(c.command);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(c.is(d));
    EXPECT_TRUE(d->isVisible());
    shelltest::Pump();
    EXPECT_TRUE(Stopped()) << "the live workers wait while the dialog shows";
    Cancel(d);
    EXPECT_TRUE(shelltest::PumpUntil([&] { return Live(); })) << "closing restarts them through the dispatcher";
  }
}

TEST_F(ToolDialogs, TheTuningDialogsGetTheLivePictureAndItsExtractionRectangle) {
  StartLive();
  // The dialog is handed the picture the live workers took last: there is
  // one once the first frame is in, however long the machine takes for it.
  ASSERT_TRUE(shelltest::PumpUntil([&] {
    CKRCapture::CaptureLock lock = view->m_pCapture->LockCapture();
    return !view->m_pCapture->m_pImgNormalize.empty();
  }));
  view->OnToolDialog(32806);
  auto* d = dynamic_cast<CDlgExtractRegion*>(DialogOf(32806));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->m_pSettings, terminal.settings.get());
  QRect extract;
  cv::Size picture;
  {
    CKRCapture::CaptureLock lock = view->m_pCapture->LockCapture();
    picture = view->m_pCapture->m_pImgNormalize.size();
    std::lock_guard<std::recursive_mutex> plock(view->m_pCapture->m_csParam);
    extract = view->m_pCapture->m_pCapParam->GetExtractRect(view->m_pCapture->m_bTranspose.load());
  }
  EXPECT_FALSE(d->Reduced().empty()) << "the picture was handed over";
  EXPECT_FALSE(extract.isEmpty());
  EXPECT_EQ(d->m_rcExtract, cv::Rect(extract.x(), extract.y(), extract.width(), extract.height()) &
                                cv::Rect(0, 0, picture.width, picture.height));
  Cancel(d);
}

// A visible dialog is not made or filled again; the workers are stopped all
// the same. The learning-result dialog is made afresh every time.
TEST_F(ToolDialogs, AVisibleDialogIsKeptAndTheLearningResultDialogIsRenewed) {
  StartLive();
  view->OnToolDialog(32849);
  auto* recog = dynamic_cast<CDlgRecog*>(DialogOf(32849));
  ASSERT_NE(recog, nullptr);
  EXPECT_EQ(recog->m_pLearning, doc.Learning(terminal.settings->m_learnParam.LEARNING_RECOGNIZE_MODE).get());
  recog->m_values.IS_REALTIME_LEARNING = 7;  // an edit in progress
  view->StartThread(KR_THREAD_CAPTURE | KR_THREAD_EXTRACT_REGION);
  ASSERT_TRUE(shelltest::PumpUntil([&] { return Live(); }));
  view->OnToolDialog(32849);
  EXPECT_EQ(DialogOf(32849), recog);
  EXPECT_EQ(recog->m_values.IS_REALTIME_LEARNING, 7) << "not re-initialised";
  EXPECT_TRUE(Stopped());
  Cancel(recog);
  ASSERT_TRUE(shelltest::PumpUntil([&] { return Live(); }));

  view->OnToolDialog(32799);
  QPointer<QDialog> first = DialogOf(32799);
  ASSERT_FALSE(first.isNull());
  view->OnToolDialog(32799);
  EXPECT_TRUE(first.isNull()) << "the old one is deleted";
  auto* renewed = dynamic_cast<CDlgCreateLearning*>(DialogOf(32799));
  ASSERT_NE(renewed, nullptr);
  EXPECT_EQ(renewed->m_terminals, QStringList{"T1"});
  EXPECT_EQ(renewed->m_nRestartFlags, KR_THREAD_CAPTURE | KR_THREAD_EXTRACT_REGION);
  Cancel(renewed);
  EXPECT_TRUE(shelltest::PumpUntil([&] { return Live(); }));
}

TEST_F(ToolDialogs, ACommandWithoutItsDialogRestartsTheWorkersAtOnce) {
  StartLive();
  view->OnToolDialog(32955);  // the synchronisation type dialog is not in this build
  EXPECT_EQ(DialogOf(32955), nullptr);
  EXPECT_TRUE(shelltest::PumpUntil([&] { return Live(); }));
}

// The colour window toggles with its command; while it shows, a paint
// measures the cursor box of the pre-conversion picture.
TEST_F(ToolDialogs, TheColourWindowTogglesAndMeasuresTheCursorBox) {
  ASSERT_TRUE(view->InitCamera(false));
  ASSERT_TRUE(view->SetImageCapture(&doc.GetCurrentResultList()));
  KRCommandUI ui;
  view->OnShowColor();
  auto* color = view->findChild<CDlgColor*>();
  ASSERT_NE(color, nullptr);
  EXPECT_TRUE(color->isVisible());
  ASSERT_TRUE(view->UpdateMenuCommand(32949, ui));
  EXPECT_TRUE(ui.checked);

  view->grab();
  cv::Mat input;
  QRect area;
  {
    CKRCapture::CaptureLock lock = view->m_pCapture->LockCapture();
    input = view->m_pCapture->m_pImgInput.clone();
    std::lock_guard<std::recursive_mutex> plock(view->m_pCapture->m_csParam);
    area = view->m_pCapture->m_pCapParam->GetExtractRect(view->m_pCapture->m_bTranspose.load());
  }
  double mean[4] = {}, sd[4] = {};
  const QRect box = kr_camdlg::ColorCursorBox(area, 0, 0, color->m_nCursorSize);
  ASSERT_TRUE(kr_camdlg::ColorStatistics(input, box, color->m_nColorType, mean, sd));
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(color->m_dMean[c], mean[c], 1e-9) << c;
    EXPECT_NEAR(color->m_dStdDev[c], sd[c], 1e-9) << c;
  }

  view->OnShowColor();
  EXPECT_FALSE(color->isVisible());
  ASSERT_TRUE(view->UpdateMenuCommand(32949, ui));
  EXPECT_FALSE(ui.checked);
}

}  // namespace

namespace {

// The recognition screen's debug dialogs are modal on the tray: OK answers
// true and the recognition dialog hands the parameters to the learner.
TEST(RecognizeDebugDialogs, RunModallyOnTheTrayAndAnswerOk) {
  mv::TestApp();
  shelltest::Terminal terminal;
  const KRRecognizeDialogs dialogs = KRRecognizeToolDialogs();
  CKRResultList tray;
  tray.m_imgTray = cv::Mat(300, 400, CV_8UC3, cv::Scalar(30, 120, 200));
  auto answer = [](const char* slot) {
    QTimer::singleShot(0, [slot] {
      if (QWidget* modal = QApplication::activeModalWidget()) QMetaObject::invokeMethod(modal, slot);
    });
  };
  answer("accept");
  EXPECT_TRUE(dialogs.extractRegion(*terminal.settings, tray, QRect(10, 10, 200, 100)));
  answer("reject");
  EXPECT_FALSE(dialogs.splitRegion(*terminal.settings, tray, QRect()));
  auto learner = CKRClientData::CreateLearning(terminal.settings->m_learnParam.LEARNING_RECOGNIZE_MODE, 0);
  ASSERT_NE(learner, nullptr);
  terminal.settings->m_learnParam.HIGH_RELIABILITY_RATE = 2.5;
  answer("accept");
  EXPECT_TRUE(dialogs.recog(*terminal.settings, learner));
  EXPECT_DOUBLE_EQ(learner->m_learnParam.HIGH_RELIABILITY_RATE, 2.5);
}

}  // namespace
