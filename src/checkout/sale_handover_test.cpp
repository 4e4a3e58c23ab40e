// The recognition screen's sale worker as the program builds it, on a POS
// terminal: a settled tray is handed over by the real worker, which asks the
// main screen's daily clean-up worker on the first sale of a day and leaves
// the settled tray on the customer window for SUB_WINDOW_DISP_TIME.

#include "checkout/recognize_view.h"

// The POS link's fixture terminal reads its master from the POS link's
// test data.
#undef MV_TESTDATA_DIR
#define MV_TESTDATA_DIR MV_POSLINK_TESTDATA_DIR
#include "poslink/poslink_test_support.h"

#include "foundation/app_context.h"
#include "foundation/kr_messages.h"
#include "foundation/system_services.h"
#include "shell/seam_doubles.h"
#include "shell/ui/dlg_sub_window.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/screen_ports.h"
#include "shell/ui/ui_test_support.h"
#include "shell/ui_dispatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace poslink_test;

// Delivers posted events until done() or the time is up (by default only
// a fault's hang).
bool PumpUntil(const std::function<bool()>& done, int ms = 60000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

// The main screen as the recognition screen finds it on the view table: its
// clean-up worker and whether its real-time learning runs.
class MainScreenDouble : public CKRClientView, public KRMainScreen {
 public:
  explicit MainScreenDouble(CKRClientDoc* doc) : CKRClientView(doc) {}
  mv::MainScreenPort& Port() override { return port; }
  bool InitCamera(bool) override { return false; }
  DailyCleanupHook* DailyCleanup() override { return &cleanup; }
  bool IsRealtimeLearningRunning() const override { return learning; }
  mv::RecordingMainScreenPort port;
  RecordingCleanupHook cleanup;
  bool learning = false;
};

// Counts the paints of a widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

// The customer's camera: a frame always there.
class LiveCamera : public KRLiveFrameSource {
 public:
  bool IsCameraAvailable() override { return true; }
  cv::Size FrameSize() override { return frame.size(); }
  bool CopyFrame(cv::Mat& into) override {
    frame.copyTo(into);
    return true;
  }
  cv::Mat frame{300, 400, CV_8UC3, cv::Scalar(0, 255, 0)};
};

class RecognitionScreenSale : public ::testing::Test {
 protected:
  RecognitionScreenSale() {
    SetKRSettings(&t.settings);  // the screens' store
    mv::setMonitorSource(&monitors);
    CKRUtility::ResetMonitorTable();
    CKRUtility::EnumMonitors();
    frame.Create();
    t.settings.RECOG_IMAGES_BACKUP_DAYS = 30;
    view = std::make_unique<CKRRecognizeView>(&t.doc);
    view->resize(400, 300);
    view->m_pApp = &t.app;
    view->m_getView = [this](int index) -> CKRClientView* { return index == KR_VIEW_MAIN ? main : nullptr; };
  }
  ~RecognitionScreenSale() override {
    view.reset();
    frame.m_pSubWindow = nullptr;
    sub.reset();
    mv::setMonitorSource(nullptr);
    SetKRSettings(nullptr);
  }

  void AddCustomerWindow() {
    sub = std::make_unique<CDlgSubWindow>(&frame);
    sub->SetFrameSource(&live);
    sub->Create();
    frame.m_pSubWindow = sub.get();
    sub->show();
  }
  // A recognised tray (its picture, outlines and region pictures as the
  // screen has them) settled with account 1; true once the worker is done.
  bool Sell() {
    CKRResultList sold = tray({"4901", "4902"});
    sold.m_imgTray = cv::Mat(300, 400, CV_8UC3, cv::Scalar(40, 40, 40));
    sold.m_pLearnParam = &t.settings.m_learnParam;
    for (size_t i = 0; i < sold.size(); ++i) {
      const int x = 25 + 60 * static_cast<int>(i);
      sold[i].m_ptArr.m_points = {{x, 100}, {x + 50, 100}, {x + 50, 150}, {x, 150}};
      sold[i].m_imgRegion = cv::Mat(50, 50, CV_8UC3, cv::Scalar(0, 120, 200));
      sold[i].m_imgMask = cv::Mat(50, 50, CV_8UC1, cv::Scalar(255));
    }
    sold.m_nStage = RESULT_STAGE_RECOGNIZED;
    t.SetTrays({sold});
    const qsizetype files = t.PosFiles().size();
    view->OnBnClickBtnAccount1();
    return PumpUntil([&] { return t.PosFiles().size() == files + 1 && !view->IsCalculating(); });
  }

  struct Ui {
    Ui() {
      mv::TestApp();
      mv::UiDispatcher::Install();
    }
  } ui;  // the application before any widget
  SaleTerminal t;
  mv::FakeMonitorSource monitors{{{0, QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 768), mv::kMonitorPrimary},
                                  {0, QRect(1024, 0, 640, 480), QRect(1024, 0, 640, 480), 0}}};
  CMainFrame frame{&t.doc};
  LiveCamera live;
  std::unique_ptr<CDlgSubWindow> sub;
  MainScreenDouble mainScreen{&t.doc};
  CKRClientView* main = &mainScreen;
  std::unique_ptr<CKRRecognizeView> view;
};

// The first sale of a day asks the main screen's clean-up worker (the one
// clean-up of the terminal) and only then counts the day as cleaned up;
// while real-time learning runs, or without a clean-up worker, the day stays
// due and a later sale asks again.
TEST_F(RecognitionScreenSale, TheFirstSaleOfADayAsksTheMainScreensCleanUp) {
  const qint64 yesterday = t.clock.now().addDays(-1).toSecsSinceEpoch();
  t.doc.m_tHousekeepingDate.store(yesterday);

  main = nullptr;  // no main screen: no clean-up worker
  ASSERT_TRUE(Sell());
  EXPECT_EQ(t.doc.m_tHousekeepingDate.load(), yesterday);

  main = &mainScreen;
  mainScreen.learning = true;
  ASSERT_TRUE(Sell());
  EXPECT_TRUE(mainScreen.cleanup.requests.empty());
  EXPECT_EQ(t.doc.m_tHousekeepingDate.load(), yesterday);

  mainScreen.learning = false;
  ASSERT_TRUE(Sell());
  ASSERT_EQ(mainScreen.cleanup.requests.size(), 1u);
  EXPECT_TRUE(mainScreen.cleanup.requests[0].deleteRecogImages);
  EXPECT_EQ(t.doc.m_tHousekeepingDate.load(), t.clock.now().toSecsSinceEpoch());

  ASSERT_TRUE(Sell());
  EXPECT_EQ(mainScreen.cleanup.requests.size(), 1u) << "once a day";
}

// After the sale the customer keeps seeing the settled tray: new camera
// frames do not repaint the window until the frame's live timer, started
// with SUB_WINDOW_DISP_TIME, brings the live picture back.
TEST_F(RecognitionScreenSale, TheCustomerKeepsSeeingTheSettledTrayForTheDisplayTime) {
  AddCustomerWindow();
  // A display time no loaded machine outlasts while the test looks; its
  // end is then brought as the frame's timer brings it.
  t.settings.SUB_WINDOW_DISP_TIME = 600000;
  PaintCounter counter(sub.get());
  ASSERT_TRUE(Sell());
  EXPECT_EQ(sub->m_bRefresh.load(), 0);
  EXPECT_EQ(frame.m_nLiveTimer, TIMER_KR_SUB_WINDOW_LIVE);
  PumpUntil([] { return false; }, 30);
  counter.paints = 0;
  sub->OnUpdateImage();  // a new camera frame
  PumpUntil([] { return false; }, 30);
  EXPECT_EQ(counter.paints, 0) << "the settled tray stays";

  frame.OnTimer(TIMER_KR_SUB_WINDOW_LIVE);
  ASSERT_TRUE(PumpUntil([&] { return sub->m_bRefresh.load() == 1; })) << "the live picture comes back";
  EXPECT_EQ(frame.m_nLiveTimer, -1);
  sub->OnUpdateImage();
  EXPECT_TRUE(PumpUntil([&] { return counter.paints > 0; }));
}

}  // namespace
