// The recognition and correction screens driven as the frame drives them:
// the whole path of a sale (recognise, tap, pick another candidate, settle)
// and the faults around it (back, cancel, retry, cancel.txt and close while
// the feature workers are held, while the correction screen is open and
// while the hand-over is held or fails). Real feature workers, a trained
// model, a fake sale worker; the test suite also runs them under ASan and
// TSan.

#include "checkout/correct_view.h"
#include "checkout/recognize_view.h"

#include "foundation/kr_messages.h"
#include "learningtools/learningtools_test_support.h"
#include "poslink/client_doc_pos.h"
#include "poslink/doc_pos_import.h"
#include "poslink/export_recog_item.h"
#include "poslink/sale_journal.h"
#include "platform/clock.h"
#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "foundation/kr_utility.h"
#include "foundation/system_services.h"
#include "shell/link_files.h"
#include "shell/shell_test_support.h"
#include "shell/string_table.h"
#include "shell/ui/app_test_support.h"
#include "shell/ui/checkout_dialogs.h"
#include "shell/ui/dlg_sub_window.h"
#include "shell/text_format.h"
#include "shell/ui/img_list.h"
#include "shell/ui/kr_button.h"
#include "shell/ui/main_frame.h"
#include "shell/seam_doubles.h"
#include "shell/ui/recognize_ports.h"
#include "shell/ui/screen_registry.h"
#include "shell/ui/stamped_input_test_support.h"
#include "shell/ui/ui_test_support.h"
#include "shell/ui_dispatcher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTest>
#include <QThread>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// The widget application before any test of this program makes a plain one.
class WidgetsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    mv::TestApp();
    mv::UiDispatcher::Install();
  }
};
const ::testing::Environment* const kWidgets = ::testing::AddGlobalTestEnvironment(new WidgetsEnvironment);

using shelltest::Gate;

// The model's learner, held at a gate before every recognition.
class HeldLearner : public CKRLearningNearestNeighbor {
 public:
  explicit HeldLearner(Gate& gate) : gate_(gate) {}
  int Recognize(CKRResult& region) override {
    gate_.Pass();
    return CKRLearningNearestNeighbor::Recognize(region);
  }

 private:
  Gate& gate_;
};

// What the frame does with screen switches: the screen left, the next one
// activated, every switch recorded.
struct FrameDouble {
  std::map<int, CKRClientView*> views;
  std::vector<int> switches;
  int current = -1;
  void Switch(int index) {
    switches.push_back(index);
    if (views.count(current) != 0) views[current]->OnSwitchView(false);
    current = index;
    if (views.count(index) != 0) views[index]->OnSwitchView(true);
  }
};

// The sale worker as the screen sees it: a run on its own thread (held at a
// gate when asked), then on the UI thread either the sale (the trays
// recorded and cleared, the main screen) or an error (buttons back).
class FakeSale : public KRSaleHandOver {
 public:
  FakeSale(CKRClientDoc& doc, CKRRecognizeView& view, FrameDouble& frame) : doc_(doc), view_(view), frame_(frame) {}
  ~FakeSale() override { Quit(0); }
  bool Start(int, bool, bool) override {
    bool idle = false;
    if (!busy_.compare_exchange_strong(idle, true)) return false;
    ++starts;
    if (thread_.joinable()) thread_.join();
    const int id = view_.DispatcherId();
    thread_ = std::thread([this, id] {
      gate.Pass();
      const bool fail = failNext.exchange(false);
      mv::UiDispatcher::RunOnUi(id, [this, fail] {
        if (fail) {
          busy_ = false;
          view_.RestoreButtons();
          return;
        }
        std::vector<CKRResultList> trays;
        doc_.GetResultListArr(trays);
        QStringList codes;
        for (const CKRResultList& t : trays) {
          for (const CKRResult& r : t) {
            if (!r.IsExcluded()) codes << r.GetItemCode();
          }
        }
        sales.push_back(codes);
        doc_.ClearResultList();
        doc_.m_EditHistMan.Clear();
        busy_ = false;
        frame_.Switch(KR_VIEW_MAIN);
      });
    });
    return true;
  }
  bool IsBusy() const override { return busy_.load(); }
  void Stop() override {}
  bool WaitStopped(int) override { return true; }
  bool Quit(int) override {
    gate.Open();
    if (thread_.joinable()) thread_.join();
    return true;
  }

  Gate gate;
  std::atomic<bool> failNext{false};
  std::atomic<int> starts{0};
  std::vector<QStringList> sales;

 private:
  CKRClientDoc& doc_;
  CKRRecognizeView& view_;
  FrameDouble& frame_;
  std::atomic<bool> busy_{false};
  std::thread thread_;
};

// The main screen as the retry sees it: the capture held at a gate on a
// thread of its own, then, on the UI thread and only while the retry still
// wants it, the new tray (fill) or none.
class FakeTraySource : public CKRClientView, public KRRecognizeTraySource {
 public:
  explicit FakeTraySource(CKRClientDoc* doc) : CKRClientView(doc) {}
  ~FakeTraySource() override {
    gate.Open();
    for (std::thread& t : threads_) t.join();
  }
  void StartImageCapture(std::function<bool()> wanted, std::function<void(CaptureEnd)> done) override {
    ++starts;
    const int id = DispatcherId();
    threads_.emplace_back([this, id, wanted, done] {
      gate.Pass();
      mv::UiDispatcher::RunOnUi(id, [this, wanted, done] {
        if (!wanted()) {
          ++dropped;
          return;
        }
        if (!fill) {
          done(CaptureEnd::Failed);
          return;
        }
        fill(GetDocument()->GetCurrentResultList());
        done(CaptureEnd::Captured);
      });
    });
  }
  bool SetImageFile(const QString&) override { return false; }
  bool CheckChessboardAtRecognize() override { return false; }
  bool IsCameraAvailable() override { return true; }
  QRect ExtractRect() override { return {}; }

  Gate gate;
  int starts = 0;
  int dropped = 0;
  std::function<void(CKRResultList&)> fill;

 private:
  std::vector<std::thread> threads_;
};

bool PumpUntil(const std::function<bool()>& done, int timeoutMs = shelltest::kHangGuardMs) {
  return shelltest::PumpUntil(done, timeoutMs);
}

// Bread i of a 400 x 300 tray: a 50 x 50 square at (25 + 60 i, 100). (Trays
// this small are drawn by Qt without its helper threads, which a TSan build
// cannot see through.)
cv::Point Centre(int i) { return {50 + 60 * i, 125}; }

struct Checkout : ::testing::Test {
  Checkout() {
    CKRSettings& s = *terminal.settings;
    s.EXTRACT_FEATURE_THREAD_NUM = 4;
    s.SPLIT_COMBINE_MODE = 1;
    s.PLU_EXPORT_TYPE = 1;
    s.IS_GATHER_ACCOUNT = 0;
    s.SWITCH_RECOG_BUTTON_DISP = 0;
    s.ITEM_LIST_COUNT = 5;
    s.m_learnParam.LEARNING_RECOGNIZE_MODE = 3;
    s.m_splitRegionParam.SPLIT_REGION_MODE &= ~0x10;
    learner->m_nLearnerKind = 3;
    learner->m_learnParam.LEARNING_RECOGNIZE_MODE = 3;
    learner->m_learnParam.INIT_EXCLUDE_SCORE = 0.0;
    learner->Train(model.archive, nullptr);
    doc.InstallLearner(0, learner);
    doc.m_ItemMaster = model.itemList;
    doc.RecalcItemListForSale();

    recognize = std::make_unique<CKRRecognizeView>(&doc);
    correct = std::make_unique<CKRCorrectView>(&doc);
    for (CKRClientView* v : {static_cast<CKRClientView*>(recognize.get()), static_cast<CKRClientView*>(correct.get())}) {
      v->resize(400, 300);
      v->OnInitialUpdate();
    }
    recognize->m_pApp = &app;
    recognize->m_switchView = [this](int i) { frame.Switch(i); };
    correct->m_switchView = [this](int i) { frame.Switch(i); };
    frame.views[KR_VIEW_RECOGNIZE] = recognize.get();
    frame.views[KR_VIEW_CORRECT] = correct.get();
    auto sale = std::make_unique<FakeSale>(doc, *recognize, frame);
    this->sale = sale.get();
    recognize->SetSaleHandOver(std::move(sale));
  }
  ~Checkout() override {
    gate.Open();
    recognize.reset();
    correct.reset();
  }

  // The current tray: breads of the model's items at truth, features drawn
  // (stage 2), as the main screen and the extraction leave it.
  void Tray(const std::vector<int>& truth) {
    CKRResultList& list = doc.GetCurrentResultList();
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    lttest::FillTray(list, model, truth, 7);
    list.m_imgTray = cv::Mat(300, 400, CV_8UC3, cv::Scalar(40, 40, 40));
    list.m_imgWork = list.m_imgTray;
    for (size_t i = 0; i < list.size(); ++i) {
      const int x = 25 + 60 * static_cast<int>(i);
      list[i].m_ptArr.m_points = {{x, 100}, {x + 50, 100}, {x + 50, 150}, {x, 150}};
      list[i].m_imgMask = cv::Mat(50, 50, CV_8UC1, cv::Scalar(255));
    }
  }
  // A copy of the current tray's regions (what a region step finds again).
  std::vector<CKRResult> TrayRegions() {
    CKRResultList& list = doc.GetCurrentResultList();
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    return std::vector<CKRResult>(list.begin(), list.end());
  }
  // A new tray as the main screen hands it over (pictures, no regions yet);
  // returns the regions its region step is to find.
  std::vector<CKRResult> TrayBeforeItsRegionStep(const std::vector<int>& truth) {
    Tray(truth);
    const std::vector<CKRResult> regions = TrayRegions();
    CKRResultList& list = doc.GetCurrentResultList();
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    list.clear();
    list.m_nStage = RESULT_STAGE_NONE;
    return regions;
  }
  // Recognition starts as the main screen hands the tray over.
  void Recognise() {
    doc.m_EditHistMan.Clear();
    frame.Switch(KR_VIEW_RECOGNIZE);
  }
  bool Recognised() { return recognize->m_bResultReady.load() == 1 && !recognize->IsCalculating(); }
  // Once every feature worker has ended its job and is back at its wait,
  // all that the stopped workers posted is queued: delivered here, however
  // long the machine took to end them. (A worker handed its job but not yet
  // woken still reads as waiting: its job is what tells.)
  void DeliverWhatTheStoppedWorkersPosted() {
    ASSERT_TRUE(PumpUntil([&] {
      for (size_t k = 0; k < recognize->m_featureWorkers.Size(); ++k) {
        const CKRExtractFeatureThread& worker = recognize->m_featureWorkers.Worker(k);
        const int state = worker.GetState();
        if (worker.IsJobActive() || (state != CALC_STATE_WAIT && state != CALC_STATE_NEW)) return false;
      }
      return true;
    }));
    shelltest::Pump();
  }
  QPoint Screen(int i) { return recognize->ImageToScreen(Centre(i)); }
  // Everything a fault may leave half done, checked together: the trays
  // empty and at stage 0, one current tray, no history, no pending work.
  void ExpectDropped(const char* when) {
    EXPECT_EQ(doc.m_nResultListCount.load(), 1) << when;
    EXPECT_EQ(doc.m_nResultListIndex.load(), 0) << when;
    const CKRResultList& list = doc.GetCurrentResultList();
    EXPECT_TRUE(list.empty()) << when;
    EXPECT_EQ(list.m_nStage, RESULT_STAGE_NONE) << when;
    EXPECT_TRUE(doc.m_EditHistMan.IsEmpty()) << when;
    EXPECT_FALSE(recognize->IsCalculating()) << when;
  }

  shelltest::Terminal terminal;
  Gate gate;
  lttest::SyntheticModel model = lttest::MakeModel(5, 20, 11, 3);
  std::shared_ptr<HeldLearner> learner = std::make_shared<HeldLearner>(gate);
  CKRClientDoc doc{terminal.settings.get()};
  CKRClientAppData app;
  FrameDouble frame;
  std::unique_ptr<CKRRecognizeView> recognize;
  std::unique_ptr<CKRCorrectView> correct;
  FakeSale* sale = nullptr;
};

// A new tray's region step runs on a worker. While it is held the UI thread
// goes on delivering, the screen counts as calculating (retry starts no
// second tray) and the tray is untouched; let go, its regions come back
// through the dispatcher and the tray is recognised. A screen left while
// the step runs drops what it brings.
TEST_F(Checkout, TheRegionStepRunsOffTheUiThread) {
  struct Case {
    const char* what;
    bool leave;
  };
  for (const Case& c : {Case{"the screen stays", false}, Case{"the screen is left", true}}) {
    SCOPED_TRACE(c.what);
    const std::vector<CKRResult> regions = TrayBeforeItsRegionStep({0, 3, 1});
    CKRResultList& list = doc.GetCurrentResultList();
    // Held for a bounded time, so that a step run on the UI thread fails
    // the checks below instead of hanging (a bound no loaded machine
    // reaches while the step runs where it should).
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> entered{false}, finished{false}, onUiThread{false};
    recognize->SetRegionStep([&, released](CKRResultList& tray) {
      onUiThread = mv::UiDispatcher::IsUiThread();
      entered = true;
      released.wait_for(std::chrono::milliseconds(shelltest::kHangGuardMs));
      tray.assign(regions.begin(), regions.end());
      tray.m_nStage = RESULT_STAGE_REGION;
      finished = true;
    });
    const int starts = recognize->m_nWorkerStarts.load();
    Recognise();
    ASSERT_TRUE(PumpUntil([&] { return entered.load(); }));
    EXPECT_FALSE(onUiThread.load());
    bool delivered = false, heldWhenDelivered = false;
    mv::UiDispatcher::RunOnUi(recognize->DispatcherId(), [&] {
      delivered = true;
      heldWhenDelivered = !finished.load();
    });
    EXPECT_TRUE(PumpUntil([&] { return delivered; }));
    EXPECT_TRUE(heldWhenDelivered) << "the UI thread delivered while the step was held";
    EXPECT_TRUE(recognize->IsCalculating());
    recognize->OnBnClickBtnRetry();
    EXPECT_EQ(frame.current, KR_VIEW_RECOGNIZE);
    {
      std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
      EXPECT_TRUE(list.empty()) << "untouched while the step runs";
    }
    if (c.leave) frame.Switch(KR_VIEW_MAIN);
    release.set_value();
    if (c.leave) {
      ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
      PumpUntil([] { return false; }, 100);  // whatever the step still posts
      EXPECT_TRUE(list.empty());
      EXPECT_EQ(list.m_nStage, RESULT_STAGE_NONE);
      EXPECT_EQ(recognize->m_nWorkerStarts.load(), starts);
      EXPECT_FALSE(recognize->IsCalculating());
      continue;
    }
    ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list.m_nStage, RESULT_STAGE_RECOGNIZED);
    EXPECT_EQ(recognize->m_nWorkerStarts.load(), starts + 1);
  }
}

// The retry's camera capture runs on the main screen's worker. While it is
// held the UI thread goes on delivering, the screen shows no buttons and
// counts as calculating (a second retry and account start nothing); the new
// tray is then recognised. A screen left meanwhile (cancel.txt) takes no
// tray; a capture that brings none goes back to the previous screen.
TEST_F(Checkout, TheRetrysCaptureRunsOffTheUiThread) {
  enum class Then { Arrives, ScreenLeft, NoTray };
  struct Case {
    const char* what;
    Then then;
  };
  for (const Case& c : {Case{"a new tray arrives", Then::Arrives}, Case{"the screen is left", Then::ScreenLeft},
                        Case{"no tray comes", Then::NoTray}}) {
    SCOPED_TRACE(c.what);
    Tray({0, 3, 1});
    CKRResultList& list = doc.GetCurrentResultList();
    const std::vector<CKRResult> regions = TrayRegions();
    Recognise();
    ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
    FakeTraySource source(&doc);
    source.gate.Close();
    if (c.then != Then::NoTray) {
      source.fill = [](CKRResultList& tray) {
        std::lock_guard<std::recursive_mutex> lock(tray.m_csImage);
        tray.m_imgTray = cv::Mat(300, 400, CV_8UC3, cv::Scalar(40, 40, 40));
        tray.m_imgWork = tray.m_imgTray;
      };
    }
    recognize->m_getView = [&](int i) -> CKRClientView* { return i == KR_VIEW_MAIN ? &source : nullptr; };
    recognize->SetRegionStep([&](CKRResultList& tray) {
      tray.assign(regions.begin(), regions.end());
      tray.m_nStage = RESULT_STAGE_REGION;
    });
    const int starts = recognize->m_nWorkerStarts.load();
    recognize->OnBnClickBtnRetry();
    ASSERT_TRUE(PumpUntil([&] { return source.gate.Waiting() > 0; })) << "the capture is held on its thread";
    bool delivered = false;
    mv::UiDispatcher::RunOnUi(recognize->DispatcherId(), [&] { delivered = true; });
    EXPECT_TRUE(PumpUntil([&] { return delivered; })) << "the UI thread delivers while the capture waits";
    EXPECT_TRUE(recognize->IsCalculating());
    EXPECT_EQ(recognize->m_bResultReady.load(), 0);
    EXPECT_TRUE(recognize->m_btnRetry->isHidden());
    EXPECT_TRUE(recognize->m_btnAccount1->isHidden());
    recognize->OnBnClickBtnRetry();
    recognize->OnBnClickBtnAccount1();
    EXPECT_EQ(source.starts, 1) << "no second capture";
    EXPECT_EQ(sale->starts.load(), 0) << "no settling while the tray is taken";
    if (c.then == Then::ScreenLeft) {
      frame.Switch(KR_VIEW_LINK_WAIT);
      doc.ClearResultList();
      doc.m_EditHistMan.Clear();
    }
    source.gate.Open();
    switch (c.then) {
      case Then::Arrives:
        ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
        EXPECT_EQ(frame.current, KR_VIEW_RECOGNIZE);
        EXPECT_EQ(list.size(), 3u);
        EXPECT_EQ(list.m_nStage, RESULT_STAGE_RECOGNIZED);
        EXPECT_EQ(recognize->m_nWorkerStarts.load(), starts + 1);
        break;
      case Then::ScreenLeft:
        ASSERT_TRUE(PumpUntil([&] { return source.dropped == 1; }));
        EXPECT_EQ(frame.current, KR_VIEW_LINK_WAIT);
        ExpectDropped("left while the tray was taken");
        EXPECT_TRUE(list.m_imgTray.empty());
        break;
      case Then::NoTray:
        ASSERT_TRUE(PumpUntil([&] { return frame.current == KR_VIEW_MAIN; }));
        ExpectDropped("no tray came");
        break;
    }
    recognize->m_getView = nullptr;
    recognize->SetRegionStep(nullptr);
    frame.Switch(-1);
  }
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

// A tray's steps run on workers, so the screen paints in its event loop:
// the switch that brings the tray paints nothing itself (a whole-screen
// paint there held the UI thread).
TEST_F(Checkout, ATraysStepsLeaveThePaintingToTheEventLoop) {
  PaintCounter counter;
  recognize->installEventFilter(&counter);
  recognize->show();
  ASSERT_TRUE(PumpUntil([&] { return counter.paints > 0; })) << "the shown screen is painted";
  const std::vector<CKRResult> regions = TrayBeforeItsRegionStep({0, 3, 1});
  recognize->SetRegionStep([&](CKRResultList& tray) {
    tray.assign(regions.begin(), regions.end());
    tray.m_nStage = RESULT_STAGE_REGION;
  });
  const int before = counter.paints;
  Recognise();
  EXPECT_EQ(counter.paints, before) << "the recognise step painted the screen itself";
  ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
  EXPECT_GT(counter.paints, before) << "the event loop paints the tray";
  recognize->removeEventFilter(&counter);
  recognize->SetRegionStep(nullptr);
  recognize->hide();
  frame.Switch(-1);
}

TEST_F(Checkout, RecogniseTapPickAnotherCandidateAndSettle) {
  const std::vector<int> truth = {0, 3, 1};
  Tray(truth);
  Recognise();
  ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
  EXPECT_EQ(recognize->m_nWorkerStarts.load(), 1);
  const CKRResultList& list = doc.GetCurrentResultList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.m_nStage, RESULT_STAGE_RECOGNIZED);
  for (size_t i = 0; i < truth.size(); ++i) EXPECT_EQ(list[i].GetItemCode(), model.items[truth[i]].code);
  EXPECT_DOUBLE_EQ(list.m_dAmount, lttest::TotalOf(truth));
  EXPECT_TRUE(recognize->m_btnAccount1->isVisibleTo(recognize.get()));
  EXPECT_FALSE(recognize->m_btnAccount2->isVisibleTo(recognize.get())) << "PLU_EXPORT_TYPE has bit 0 only";
  EXPECT_EQ(doc.m_EditHistMan.GetUndoCount(), 0) << "one tray, one push: the base";
  EXPECT_FALSE(doc.m_EditHistMan.IsEmpty());

  recognize->OnStnClickImage(Screen(1));
  ASSERT_EQ(frame.current, KR_VIEW_CORRECT);
  EXPECT_EQ(list.m_nSelected, 1);
  EXPECT_EQ(correct->m_lstCandidate->m_nCount, static_cast<int>(list[1].m_listCandidate.size()));
  EXPECT_EQ(correct->m_lstCandidate->m_setSelect, (std::set<int>{0})) << "the chosen item is the first candidate";

  const QString other = list[1].m_listCandidate.GetAt(1)->m_strItemCode;
  correct->m_lstCandidate->m_setSelect = {1};
  correct->OnStnClickList();
  ASSERT_EQ(frame.current, KR_VIEW_RECOGNIZE);
  EXPECT_EQ(list[1].GetItemCode(), other);
  EXPECT_TRUE(list[1].IsCorrected());
  EXPECT_EQ(doc.m_EditHistMan.GetUndoCount(), 1);
  EXPECT_EQ(recognize->m_nWorkerStarts.load(), 1) << "a recognised tray is not recognised again";
  ASSERT_TRUE(Recognised());

  recognize->OnBnClickBtnAccount1();
  recognize->OnBnClickBtnAccount1();  // a second quick press
  ASSERT_TRUE(PumpUntil([&] { return !sale->IsBusy() && frame.current == KR_VIEW_MAIN; }));
  EXPECT_EQ(sale->starts.load(), 1) << "two presses, one hand-over";
  ASSERT_EQ(sale->sales.size(), 1u);
  EXPECT_EQ(sale->sales[0], (QStringList{model.items[0].code, other, model.items[1].code}));
  EXPECT_FALSE(doc.IsResultExist()) << "the main screen comes back empty";
  ExpectDropped("after the sale");
}

TEST_F(Checkout, ATrayWithoutBreadIsRecognisedAtOnceWithItsUndoBase) {
  Tray({});
  doc.GetCurrentResultList().m_nStage = RESULT_STAGE_REGION;
  Recognise();
  EXPECT_EQ(recognize->m_nWorkerStarts.load(), 0);
  EXPECT_EQ(doc.GetCurrentResultList().m_nStage, RESULT_STAGE_RECOGNIZED);
  EXPECT_FALSE(doc.m_EditHistMan.IsEmpty());
  EXPECT_EQ(recognize->m_bResultReady.load(), 1);
  EXPECT_FALSE(recognize->m_btnAccount1->isVisibleTo(recognize.get())) << "nothing to settle";
  EXPECT_TRUE(recognize->m_btnRetry->isVisibleTo(recognize.get()));
}

// The customer display on a second monitor while a tray comes to the
// recognition screen. The main screen leaves it following the camera (live
// frames green) with the last tray picture it handed over (red); the
// wallpaper is blue.
class CustomerDisplay {
 public:
  class LiveCamera : public KRLiveFrameSource {
   public:
    bool IsCameraAvailable() override { return true; }
    cv::Size FrameSize() override { return frame.size(); }
    bool CopyFrame(cv::Mat& into) override {
      ++copies;
      frame.copyTo(into);
      return true;
    }
    cv::Mat frame{300, 400, CV_8UC3, cv::Scalar(0, 255, 0)};
    int copies = 0;
  };

  explicit CustomerDisplay(CKRClientDoc& doc) : frame(&doc) {
    mv::setMonitorSource(&monitors);
    CKRUtility::ResetMonitorTable();
    CKRUtility::EnumMonitors();
    frame.Create();
    sub = std::make_unique<CDlgSubWindow>(&frame);
    sub->SetFrameSource(&live);
    sub->Create();
    frame.m_pSubWindow = sub.get();
    sub->m_pTrayImage = cv::Mat(300, 400, CV_8UC3, cv::Scalar(0, 0, 255));
    sub->m_pWallPaper = cv::Mat(300, 400, CV_8UC3, cv::Scalar(255, 0, 0));
    sub->m_bShowTray = 1;
    sub->m_bCopyLive = 1;
  }
  ~CustomerDisplay() {
    frame.m_pSubWindow = nullptr;
    sub.reset();
    mv::setMonitorSource(nullptr);
  }

  // How many sampled pixels of what the customer sees are red, green and
  // blue.
  std::map<QRgb, int> Seen() {
    QImage image(sub->size(), QImage::Format_RGB32);
    QPainter painter(&image);
    sub->DrawWindow(painter);
    painter.end();
    std::map<QRgb, int> seen;
    for (int y = 0; y < image.height(); y += 8) {
      for (int x = 0; x < image.width(); x += 8) ++seen[image.pixel(x, y)];
    }
    return seen;
  }

  static constexpr QRect kCustomerMonitor{1024, 0, 640, 480};
  mv::FakeMonitorSource monitors{{{0, QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 768), mv::kMonitorPrimary},
                                  {0, kCustomerMonitor, kCustomerMonitor, 0}}};
  CMainFrame frame;
  LiveCamera live;
  std::unique_ptr<CDlgSubWindow> sub;
};

// Only a checkout tray from the camera is shown to the customer; a tray
// from a file and every learning or item-picture tray leave the wallpaper.
// Either way the window stops following the camera, goes full screen on
// the customer's monitor, and a checkout tray (re)starts the wait for the
// wallpaper.
TEST_F(Checkout, TheCustomerSeesOnlyACameraCheckoutTrayFullScreen) {
  struct Case {
    const char* what;
    int captureMode;
    bool fromCamera;
    int wallpaperWaitMs;
    bool trayShown;
    bool clearTimer;
  };
  const Case cases[] = {
      {"checkout from the camera", 0, true, 300000, true, true},
      {"checkout from a file", 0, false, 300000, false, true},
      {"checkout without a wallpaper wait", 0, true, 0, true, false},
      {"learning capture", 1, true, 300000, false, false},
      {"item-picture capture", 2, true, 300000, false, false},
  };
  const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CustomerDisplay display(doc);
    terminal.settings->SUB_WINDOW_WAIT_WALLPAPER_TIME = c.wallpaperWaitMs;
    recognize->m_nCaptureMode = c.captureMode;
    recognize->SetCaptureImage(c.fromCamera);
    Tray({});
    doc.GetCurrentResultList().m_nStage = RESULT_STAGE_REGION;
    Recognise();

    CDlgSubWindow& sub = *display.sub;
    EXPECT_EQ(sub.m_bShowTray.load(), c.trayShown ? 1 : 0);
    EXPECT_EQ(sub.m_bCopyLive.load(), 0);
    EXPECT_TRUE(sub.isVisible());
    EXPECT_EQ(sub.geometry(), CustomerDisplay::kCustomerMonitor);
    EXPECT_EQ(display.frame.m_nClearTimer, c.clearTimer ? TIMER_KR_SUB_WINDOW_CLEAR : -1);

    const int copiesBefore = display.live.copies;
    std::map<QRgb, int> seen = display.Seen();
    EXPECT_EQ(display.live.copies, copiesBefore) << "the live picture is no longer copied";
    EXPECT_EQ(seen[green], 0);
    const int samples = (sub.width() / 8) * (sub.height() / 8);
    EXPECT_GT(seen[c.trayShown ? red : blue], samples / 4);
    EXPECT_EQ(seen[c.trayShown ? blue : red], 0);
    frame.Switch(-1);  // the screen is left before the next tray
  }
}

// The customer keeps seeing the tray while the clerk corrects a bread: the
// correction screen starts the wait for the wallpaper again.
TEST_F(Checkout, CorrectingABreadRestartsTheCustomersWaitForTheWallpaper) {
  CustomerDisplay display(doc);
  terminal.settings->SUB_WINDOW_WAIT_WALLPAPER_TIME = 300000;
  Tray({0, 1});
  Recognise();
  ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
  ASSERT_EQ(display.frame.m_nClearTimer, TIMER_KR_SUB_WINDOW_CLEAR);
  display.frame.OnTimer(TIMER_KR_SUB_WINDOW_CLEAR);  // the wait ran out while the clerk looked
  ASSERT_EQ(display.frame.m_nClearTimer, -1);
  recognize->OnStnClickImage(Screen(1));
  ASSERT_EQ(frame.current, KR_VIEW_CORRECT);
  EXPECT_EQ(display.frame.m_nClearTimer, TIMER_KR_SUB_WINDOW_CLEAR);
}

// The customer's window follows the tray region by region: every feature
// worker posts its region's update to it as to the screen.
TEST_F(Checkout, TheCustomersWindowHearsOfEveryRegion) {
  CustomerDisplay display(doc);
  gate.Close();
  Tray({0, 1, 2, 3});
  Recognise();
  ASSERT_TRUE(PumpUntil([&] { return gate.Waiting() > 0; }));
  ASSERT_GT(recognize->m_featureWorkers.Size(), 0u);
  for (size_t k = 0; k < recognize->m_featureWorkers.Size(); ++k) {
    EXPECT_EQ(recognize->m_featureWorkers.Worker(k).m_nNotifyId, display.sub->DispatcherId()) << k;
  }
  // A worker holds the results while it recognises: the window still paints
  // at once, without waiting for it.
  display.sub->grab();
  EXPECT_GT(gate.Waiting(), 0) << "painted while the worker still held the results";
  gate.Open();
  ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
  frame.Switch(-1);
}

// While the workers are held inside a recognition, back, cancel, retry,
// taps and account do nothing; cancel.txt (the screen left for the
// link-wait screen, which drops the trays) and close end the workers; the
// held worker's late finish lands nowhere.
TEST_F(Checkout, FaultsWhileTheWorkersAreHeldLeaveTraysStagesAndHistoryConsistent) {
  struct Case {
    const char* what;
    std::function<void(Checkout&)> act;
    bool dropsTray;
  } cases[] = {
      {"back", [](Checkout& t) { t.recognize->OnBnClickBtnBack(); }, false},
      {"cancel", [](Checkout& t) { t.recognize->OnBnClickBtnCancel(); }, false},
      {"retry", [](Checkout& t) { t.recognize->OnBnClickBtnRetry(); }, false},
      {"right button", [](Checkout& t) { t.recognize->RBtnUp(0, 0, 0); }, false},
      {"tap", [](Checkout& t) { t.recognize->OnStnClickImage(t.Screen(0)); }, false},
      {"account", [](Checkout& t) { t.recognize->OnBnClickBtnAccount1(); }, false},
      {"cancel.txt",
       [](Checkout& t) {
         // The held worker is let go a little later, while the screen waits.
         std::thread release([&t] {
           std::this_thread::sleep_for(std::chrono::milliseconds(50));
           t.gate.Open();
         });
         t.frame.Switch(KR_VIEW_LINK_WAIT);
         t.doc.ClearResultList();
         t.doc.m_EditHistMan.Clear();
         release.join();
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gate.Close();
    Tray({0, 1, 2, 3, 4, 0});
    Recognise();
    ASSERT_TRUE(PumpUntil([&] { return gate.Waiting() > 0; })) << "a worker is held in its recognition";
    ASSERT_TRUE(recognize->IsCalculating());
    c.act(*this);
    if (c.dropsTray) {
      gate.Open();
      DeliverWhatTheStoppedWorkersPosted();
      ExpectDropped(c.what);
      EXPECT_EQ(sale->starts.load(), 0);
      continue;
    }
    EXPECT_EQ(frame.current, KR_VIEW_RECOGNIZE) << "ignored while calculating";
    EXPECT_EQ(doc.GetCurrentResultList().size(), 6u);
    EXPECT_TRUE(doc.m_EditHistMan.IsEmpty()) << "no step before the tray is recognised";
    gate.Open();
    ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
    EXPECT_EQ(doc.GetCurrentResultList().m_nStage, RESULT_STAGE_RECOGNIZED);
    EXPECT_EQ(doc.m_EditHistMan.GetUndoCount(), 0);
    EXPECT_FALSE(doc.m_EditHistMan.IsEmpty());
    EXPECT_EQ(sale->starts.load(), 0);
  }

  // Close: the screen is destroyed with a worker held.
  gate.Close();
  Tray({0, 1, 2});
  Recognise();
  ASSERT_TRUE(PumpUntil([&] { return gate.Waiting() > 0; }));
  std::thread release([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.Open();
  });
  frame.views.erase(KR_VIEW_RECOGNIZE);
  recognize.reset();
  release.join();
  PumpUntil([] { return false; }, 100);
  EXPECT_TRUE(doc.m_EditHistMan.GetUndoCount() == 0);
}

// Back and cancel with the correction screen open; back after the sale
// failed; the hand-over held: each leaves the trays and history consistent.
TEST_F(Checkout, CorrectionOpenHandOverHeldAndHandOverError) {
  Tray({2, 4});
  Recognise();
  ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
  recognize->OnStnClickImage(Screen(0));
  ASSERT_EQ(frame.current, KR_VIEW_CORRECT);
  // cancel.txt while the correction screen is open.
  frame.Switch(KR_VIEW_LINK_WAIT);
  doc.ClearResultList();
  doc.m_EditHistMan.Clear();
  ExpectDropped("cancel.txt with the correction screen open");
  correct->OnBnClickBtnExclude();  // a late press on the correction screen
  EXPECT_TRUE(doc.m_EditHistMan.IsEmpty()) << "nothing tapped any more: the exclusion does nothing";

  // The hand-over fails: the trays stay, the buttons come back, a second
  // account hands over once.
  Tray({2, 4});
  Recognise();
  ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
  sale->failNext = true;
  recognize->OnBnClickBtnAccount1();
  EXPECT_FALSE(recognize->m_btnAccount1->isVisibleTo(recognize.get())) << "buttons hidden while the sale runs";
  ASSERT_TRUE(PumpUntil([&] { return !sale->IsBusy(); }));
  PumpUntil([] { return false; }, 50);
  EXPECT_TRUE(doc.IsResultExist()) << "an error keeps the trays";
  EXPECT_TRUE(recognize->m_btnAccount1->isVisibleTo(recognize.get())) << "account is offered again";
  EXPECT_TRUE(sale->sales.empty());

  // The hand-over held: back, cancel and the next tray are ignored.
  sale->gate.Close();
  recognize->OnBnClickBtnAccount1();
  recognize->OnBnClickBtnBack();
  recognize->OnBnClickBtnCancel();
  recognize->OnBnClickBtnNewTray();
  EXPECT_EQ(frame.current, KR_VIEW_RECOGNIZE);
  EXPECT_EQ(doc.m_nResultListCount.load(), 1);
  EXPECT_TRUE(doc.IsResultExist()) << "trays are cleared only after the worker's success";
  sale->gate.Open();
  ASSERT_TRUE(PumpUntil([&] { return frame.current == KR_VIEW_MAIN; }));
  EXPECT_EQ(sale->sales.size(), 1u);
  ExpectDropped("after the retried sale");
}

// The current tray as the sale journal holds it after a hand-over that failed
// once the POS had the sale; forgotten again when the guard goes.
class HeldAtPos {
 public:
  explicit HeldAtPos(const CKRClientDoc& doc) : sale_(std::make_shared<SaleJournal::HeldSale>()) {
    sale_->key.trays.resize(1);
    {
      std::lock_guard<std::recursive_mutex> trays(doc.m_csResultListArr);
      const CKRResultList& current = doc.m_ResultListArr[static_cast<size_t>(doc.m_nResultListIndex.load())];
      std::lock_guard<std::recursive_mutex> lock(current.m_csImage);
      sale_->key.trays[0].identity = TrayIdentity::Of(current);
    }
    SharedSaleJournal().Hold(sale_, true);
    SharedSaleJournal().MarkHandedOver(sale_->key);
  }
  ~HeldAtPos() { SharedSaleJournal().Forget(sale_->key); }
  HeldAtPos(const HeldAtPos&) = delete;
  HeldAtPos& operator=(const HeldAtPos&) = delete;

 private:
  std::shared_ptr<SaleJournal::HeldSale> sale_;
};

// The tray of a sale the POS already has is sold as recorded, so nothing
// changes what the screen shows of it: a tap (the correction screen), undo,
// the split and combine pens, a stroke of the split-and-combine pen, retry
// (its button and the right button), the tuning dialogs, in learning
// capture the exclusion tap, and 次のトレイ (a tray gathered with the held
// sale would be totalled with it yet sold alone) are each refused with the
// reason, and the tray, its total, the painted screen and the undo history
// stay as they were. On a tray of no recorded sale each of them takes effect.
TEST_F(Checkout, ATrayOfASaleAtThePosIsNotCorrected) {
  const QString refusal = QStringLiteral("この会計はすでにPOSに送信済みのため、訂正できません。");
  struct Case {
    const char* what;
    int captureMode;
    int splitCombineMode;
    std::function<void(Checkout&)> act;
    std::function<bool(Checkout&)> tookEffect;  // on a tray of no recorded sale
  };
  const auto stroke = [](Checkout& t) {
    // From bread 0 to bread 1: a combine stroke of the split-and-combine
    // pen, then the screen's own release after the tool, as the frame does.
    KRRegionPen& pen = *t.recognize->m_pSplitCombinePen;
    const QPoint a = t.Screen(0), b = t.Screen(1);
    pen.LBtnDown(0, a.x(), a.y());
    pen.MouseMove(0, a.x() + 10, a.y() + 20);
    pen.MouseMove(0, b.x(), b.y());
    pen.LBtnUp(0, b.x(), b.y());
    t.recognize->LBtnUp(0, b.x(), b.y());
  };
  const auto trayDropped = [](Checkout& t) { return t.doc.GetCurrentResultList().empty(); };
  int dialogs = 0;
  KRRecognizeDialogs extraction;
  extraction.extractRegion = [&dialogs](CKRSettings&, CKRResultList&, const QRect&) {
    ++dialogs;
    return true;
  };
  const Case cases[] = {
      {"tap", 0, 1, [](Checkout& t) { t.recognize->OnStnClickImage(t.Screen(0)); },
       [](Checkout& t) { return t.frame.current == KR_VIEW_CORRECT; }},
      {"undo", 0, 1, [](Checkout& t) { t.recognize->OnBnClickBtnUndo(); },
       [](Checkout& t) { return t.doc.m_EditHistMan.GetUndoCount() == 0; }},
      {"split", 0, 1, [](Checkout& t) { t.recognize->OnBnClickBtnSplit(); },
       [](Checkout& t) { return t.recognize->m_pTool == t.recognize->m_pSplitPen.get(); }},
      {"combine", 0, 1, [](Checkout& t) { t.recognize->OnBnClickBtnCombine(); },
       [](Checkout& t) { return t.recognize->m_pTool == t.recognize->m_pCombinePen.get(); }},
      {"split-and-combine pen", 0, 2, stroke, [](Checkout& t) { return t.doc.GetCurrentResultList().size() != 2; }},
      {"retry", 0, 1, [](Checkout& t) { t.recognize->OnBnClickBtnRetry(); }, trayDropped},
      {"right button", 0, 1, [](Checkout& t) { t.recognize->RBtnUp(0, 0, 0); }, trayDropped},
      {"extraction dialog", 0, 1, [](Checkout& t) { t.recognize->OnMenuCommand(ID_EXTRACT_REGION); },
       [&dialogs](Checkout&) { return dialogs == 1; }},
      {"exclusion tap in learning capture", 1, 1, [](Checkout& t) { t.recognize->OnStnClickImage(t.Screen(0)); },
       [](Checkout& t) { return t.doc.GetCurrentResultList()[0].IsExcluded(); }},
      // Last: taken, it leaves a second, empty slot behind.
      {"next tray", 0, 1, [](Checkout& t) { t.recognize->OnBnClickBtnNewTray(); },
       [](Checkout& t) { return t.frame.current == KR_VIEW_MAIN && t.doc.m_nResultListCount.load() == 2; }},
  };
  struct Shown {
    QStringList breads;
    double amount = 0;
    int undoSteps = 0;
    int selected = -1;
    int view = -1;
    QImage screen;
  };
  const auto look = [this] {
    Shown shown;
    const CKRResultList& list = doc.GetCurrentResultList();
    for (const CKRResult& r : list) {
      QStringList outline;
      for (const cv::Point& p : r.m_ptArr.m_points) outline << QStringLiteral("%1,%2").arg(p.x).arg(p.y);
      shown.breads << r.GetItemCode() + (r.IsExcluded() ? QStringLiteral(" excluded ") : QStringLiteral(" ")) +
                          outline.join(u' ');
    }
    shown.amount = list.m_dAmount;
    shown.undoSteps = doc.m_EditHistMan.GetUndoCount();
    shown.selected = list.m_nSelected;
    shown.view = frame.current;
    shown.screen = recognize->grab().toImage();
    return shown;
  };
  struct DialogsScope {
    KRRecognizeDialogs kept = KRGetRecognizeDialogs();
    ~DialogsScope() { KRSetRecognizeDialogs(kept); }
  } dialogsScope;
  KRSetRecognizeDialogs(extraction);
  recognize->show();
  for (const Case& c : cases) {
    for (const bool held : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (held ? ", held" : ", not held"));
      terminal.settings->SPLIT_COMBINE_MODE = c.splitCombineMode;
      recognize->m_nCaptureMode = c.captureMode;
      dialogs = 0;
      Tray({2, 4});
      Recognise();
      ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
      // An edit before the sale: bread 1 corrected (or marked in learning
      // capture), so that there is a step to undo.
      recognize->OnStnClickImage(Screen(1));
      if (c.captureMode == 0) {
        ASSERT_EQ(frame.current, KR_VIEW_CORRECT);
        correct->m_lstCandidate->m_setSelect = {1};
        correct->OnStnClickList();
      }
      ASSERT_EQ(frame.current, KR_VIEW_RECOGNIZE);
      ASSERT_EQ(doc.m_EditHistMan.GetUndoCount(), 1);
      std::optional<HeldAtPos> sale;
      if (held) sale.emplace(doc);
      terminal.messages.shown.clear();
      const Shown before = look();

      c.act(*this);
      if (!held) {
        EXPECT_TRUE(c.tookEffect(*this));
        EXPECT_TRUE(terminal.messages.shown.empty());
        ASSERT_TRUE(PumpUntil([&] { return !recognize->IsCalculating(); }));
        continue;
      }
      EXPECT_EQ(terminal.messages.shown.size(), 1u);
      for (const mv::RecordingMessageBox::Shown& m : terminal.messages.shown) {
        EXPECT_EQ(m.text, refusal);
        EXPECT_EQ(m.type, MB_ICONWARNING) << "shown as the tap's refusal is";
      }
      EXPECT_FALSE(recognize->IsCalculating()) << "nothing recognised again";
      EXPECT_EQ(dialogs, 0);
      const Shown after = look();
      EXPECT_EQ(after.breads, before.breads);
      EXPECT_EQ(after.amount, before.amount);
      EXPECT_EQ(after.undoSteps, before.undoSteps);
      EXPECT_FALSE(doc.m_EditHistMan.IsEmpty());
      EXPECT_EQ(after.view, KR_VIEW_RECOGNIZE);
      EXPECT_EQ(doc.m_nResultListCount.load(), 1) << "no tray beside it";
      EXPECT_EQ(after.selected, before.selected) << "no region chosen";
      EXPECT_EQ(after.screen, before.screen) << "the screen shows the tray as it was";
    }
  }
  recognize->hide();
}

// Workers stopped before the end of a tray leave it unrecognised: account
// is neither offered nor taken (no sale without the tray's items); the
// retry recognises the tray again and then it is settled.
TEST_F(Checkout, AnUnfinishedRecognitionIsNeverSettled) {
  gate.Close();
  Tray({0, 1, 2, 3});
  Recognise();
  ASSERT_TRUE(PumpUntil([&] { return gate.Waiting() > 0; }));
  recognize->StopThread(KR_THREAD_EXTRACT_FEATURE, false);
  gate.Open();
  ASSERT_TRUE(PumpUntil([&] { return !recognize->IsCalculating(); }));
  DeliverWhatTheStoppedWorkersPosted();
  ASSERT_LT(doc.GetCurrentResultList().m_nStage, RESULT_STAGE_RECOGNIZED);
  recognize->UpdateButtonVisible(recognize->IsCalculating());
  EXPECT_FALSE(recognize->m_btnAccount1->isVisibleTo(recognize.get())) << "not offered";
  EXPECT_TRUE(recognize->m_btnRetry->isVisibleTo(recognize.get()));
  for (const auto& press : std::vector<std::function<void()>>{[&] { recognize->OnBnClickBtnAccount1(); },
                                                             [&] { recognize->MBtnUp(0, 0, 0); }}) {
    press();
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(sale->starts.load(), 0) << "not taken";
  }
  EXPECT_EQ(doc.GetCurrentResultList().size(), 4u) << "the tray is kept to be recognised again";

  // Recognised again (the tray as the main screen hands it over once more).
  Tray({0, 1, 2, 3});
  Recognise();
  ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
  EXPECT_TRUE(recognize->m_btnAccount1->isVisibleTo(recognize.get()));
  recognize->OnBnClickBtnAccount1();
  ASSERT_TRUE(PumpUntil([&] { return sale->sales.size() == 1; }));
  EXPECT_EQ(sale->sales[0].size(), 4);
  for (const QString& code : sale->sales[0]) EXPECT_FALSE(code.isEmpty());
}

// A tray is sold by what it sells. When every bread's item has gone from
// the prices (deleted from the master while the tray was on the screen), 登録
// answers as for an empty tray and hands nothing over: a POS customer is
// never sent an empty sale. One bread that still sells is a sale.
TEST_F(Checkout, ATrayOfWhichNothingSellsIsNotSettledAsAnEmptySale) {
  const struct {
    const char* what;
    std::vector<int> gone;  // the model's items dropped from the master
    bool settled;
  } cases[] = {
      {"every bread's item gone", {0, 1}, false},
      {"one bread's item gone", {1}, true},
  };
  const CKRItemList master = doc.m_ItemMaster;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      auto lock = LockBothItemLists(doc);
      doc.m_ItemMaster = master;
      doc.RecalcItemListForSale();
    }
    terminal.messages.shown.clear();
    sale->sales.clear();
    Tray({0, 1, 1});
    Recognise();
    ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
    {
      auto lock = LockBothItemLists(doc);
      for (const int item : c.gone) {
        const QString code = model.items[static_cast<size_t>(item)].code;
        doc.m_ItemMaster.erase(std::remove_if(doc.m_ItemMaster.begin(), doc.m_ItemMaster.end(),
                                              [&](const CKRItem& i) { return i.m_strItemCode == code; }),
                               doc.m_ItemMaster.end());
      }
      doc.RecalcItemListForSale();
    }
    const int starts = sale->starts.load();
    recognize->OnBnClickBtnAccount1();
    if (c.settled) {
      ASSERT_TRUE(PumpUntil([&] { return sale->sales.size() == 1; }));
      EXPECT_TRUE(terminal.messages.shown.empty());
      continue;
    }
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(sale->starts.load(), starts) << "nothing handed over";
    ASSERT_EQ(terminal.messages.shown.size(), 1u);
    EXPECT_EQ(terminal.messages.shown[0].text, LoadKRString(40162));
    EXPECT_EQ(doc.GetCurrentResultList().size(), 3u) << "the tray stays on the screen";
    doc.DropTrays();
  }
}

TEST_F(Checkout, BackDropsEveryTrayWithItsCheckoutPicture) {
  Tray({1});
  Recognise();
  ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
  const QString picture = terminal.root + QStringLiteral("/Tmp/20261213-120000.jpg");
  QDir().mkpath(terminal.root + QStringLiteral("/Tmp"));
  ASSERT_TRUE(recognize->SaveCheckoutImage(picture));
  doc.GetCurrentResultList().m_strCheckoutImageFile = picture;
  recognize->OnBnClickBtnBack();
  EXPECT_EQ(frame.current, KR_VIEW_MAIN);
  EXPECT_FALSE(QFile::exists(picture));
  ExpectDropped("back");
}

// What the sale journal would hold for the current tray: its sale at the
// POS, or with part of its serial stream (the first unit) at the register.
class HeldSaleOfTray {
 public:
  HeldSaleOfTray(CKRClientDoc& doc, bool wholeAtPos) : sale_(std::make_shared<SaleJournal::HeldSale>()) {
    {
      const CKRResultList& current = doc.GetCurrentResultList();
      std::lock_guard<std::recursive_mutex> lock(current.m_csImage);
      sale_->trays.push_back(current);
    }
    {
      std::lock_guard<std::recursive_mutex> lock(doc.m_ItemMaster.m_lock);
      sale_->master = doc.m_ItemMaster;
    }
    sale_->key = SaleKey::Of(sale_->trays, sale_->master);
    SharedSaleJournal().RecordNumbers(sale_->key, 42);
    SharedSaleJournal().Hold(sale_, true);
    if (wholeAtPos) {
      SharedSaleJournal().MarkHandedOver(sale_->key);
    } else {
      SharedSaleJournal().SetSerialAccepted(sale_->key, SerialLineSettings{}, 15);
    }
  }
  ~HeldSaleOfTray() { SharedSaleJournal().Forget(sale_->key); }
  HeldSaleOfTray(const HeldSaleOfTray&) = delete;
  HeldSaleOfTray& operator=(const HeldSaleOfTray&) = delete;
  QString FirstCode() const { return sale_->trays[0][0].GetItemCode(); }

 private:
  std::shared_ptr<SaleJournal::HeldSale> sale_;
};

// Back and cancel drop a held sale's tray but keep its checkout picture: the
// sale's copy still writes its statistics with it. When the register took
// part of the sale, the clerk is told which items it has (the rest is never
// sent with another customer's).
TEST_F(Checkout, BackAndCancelKeepWhatAHeldSaleStillNeeds) {
  doc.m_pHeldTrays = &SharedHeldTrays();
  QDir().mkpath(terminal.root + QStringLiteral("/Tmp"));
  const struct {
    const char* name;
    std::function<void(CKRRecognizeView&)> press;
  } presses[] = {{"back", [](CKRRecognizeView& v) { v.OnBnClickBtnBack(); }},
                 {"cancel", [](CKRRecognizeView& v) { v.OnBnClickBtnCancel(); }}};
  enum class Holding { None, AtPos, PartAtRegister };
  for (const auto& p : presses) {
    for (const Holding holding : {Holding::None, Holding::AtPos, Holding::PartAtRegister}) {
      SCOPED_TRACE(std::string(p.name) + ", holding " + std::to_string(static_cast<int>(holding)));
      Tray({1, 2});
      Recognise();
      ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
      const QString picture = terminal.root + QStringLiteral("/Tmp/20261213-120000.jpg");
      ASSERT_TRUE(recognize->SaveCheckoutImage(picture));
      doc.GetCurrentResultList().m_strCheckoutImageFile = picture;
      std::optional<HeldSaleOfTray> held;
      if (holding != Holding::None) held.emplace(doc, holding == Holding::AtPos);
      terminal.messages.shown.clear();

      p.press(*recognize);
      ExpectDropped(p.name);
      EXPECT_EQ(QFile::exists(picture), holding != Holding::None);
      if (holding == Holding::PartAtRegister) {
        ASSERT_EQ(terminal.messages.shown.size(), 1u);
        EXPECT_TRUE(terminal.messages.shown[0].text.contains(held->FirstCode())) << terminal.messages.shown[0].text.toStdString();
        EXPECT_TRUE(terminal.LogHas(QStringLiteral("left the screen while the register had only part of it")));
      } else {
        EXPECT_TRUE(terminal.messages.shown.empty());
      }
      QFile::remove(picture);
    }
  }
  doc.m_pHeldTrays = nullptr;
}

// After any change of the items or their prices the recognition screen
// (labels, count, total), the customer's window and the sale agree on the
// tray: a price change; an item taken off sale (its breads already on the
// tray stay sold at its price: the sale sells what the master holds); the
// item back on sale; a POS import that drops one item from the master (its
// breads no longer sold: each marked as such on the screen and counted
// apart above the total) and reprices another. For a tray recognised
// before the change, one whose feature workers (started with the old
// items) are still recognising it when the change comes, and a held tray,
// which keeps the prices its sale was recorded with.
TEST_F(Checkout, WhatIsShownIsWhatIsChargedAfterAnyChangeOfTheItems) {
  mv::RecordingTextMeasurer measurer;
  CKRSettings& s = *terminal.settings;
  s.SHOW_NAME = 1;
  s.SHOW_PRICE = 1;
  s.SHOW_COUNT = 1;
  s.SHOW_SUM_PRICE = 1;
  s.TAX_TYPE = 0;
  s.LINK_POS = 0x11;
  s.LINK_TYPE = QStringLiteral("STANDARD");
  s.LINK_PATH = terminal.link;
  mv::pos::InstallPosImportDocSteps(doc.m_steps);
  doc.m_pHeldTrays = &SharedHeldTrays();

  const std::vector<int> truth = {0, 1, 1, 2};
  const QString changed = model.items[1].code;  // two breads of the tray
  const QString repriced = model.items[2].code;
  const CKRItemList start = doc.m_ItemMaster;
  const auto setItems = [this](const std::function<void(CKRItemList&)>& change) {
    auto lock = LockBothItemLists(doc);
    change(doc.m_ItemMaster);
    EXPECT_TRUE(doc.StoreItemMaster());
    doc.RecalcItemListForSale();
  };
  const auto setOnSale = [&](int flag) { setItems([&](CKRItemList& m) { m.FindItem(changed)->m_nEnableFlag = flag; }); };
  const struct {
    const char* name;
    std::function<void()> apply;
    int gone;  // breads of the tray whose item it drops
  } changes[] = {
      {"a price change", [&] { setItems([&](CKRItemList& m) { m.FindItem(changed)->m_dUnitPrice += 1000; }); }, 0},
      {"off sale", [&] { setOnSale(0); }, 0},
      {"back on sale", [&] { setOnSale(0); setOnSale(1); }, 0},
      {"an import that drops an item and reprices another",
       [&] {
         const QByteArray delta = "00002 0000\r\n0," + changed.toLatin1() + ",gone,,0\r\n1," + repriced.toLatin1() +
                                  ",item " + repriced.toLatin1() + ",,999\r\n";
         EXPECT_TRUE(shelltest::WriteBytes(terminal.InLink(QStringLiteral("PLUDELTA20240102090000.csv")), delta));
         QString error;
         auto lock = LockBothItemLists(doc);
         EXPECT_TRUE(doc.m_steps.ImportItemMaster(doc, error)) << error.toStdString();
       },
       2},
  };

  // What the sale charges for the trays on the screen, by its own pricing:
  // a held tray as its sale was recorded, any other at the prices the sale
  // takes; and the labels that shows.
  struct Charge {
    int count = 0;
    double amount = 0.0;
    QStringList labels;
  };
  const auto charged = [&] {
    Charge charge;
    std::vector<CKRResultList> trays;
    doc.GetResultListArr(trays);
    for (const CKRResultList& tray : trays) {
      const std::shared_ptr<const SaleJournal::HeldSale> held =
          SharedSaleJournal().HeldSaleOfTray(TrayIdentity::Of(tray));
      const CKRItemList prices = held ? held->master : CopyItemMasterForSale(doc);
      ForEachSoldItem(SaleTrays(&tray, 1), prices, [&](const CKRItem& item) {
        ++charge.count;
        charge.amount += item.m_dUnitPrice;
        charge.labels << WrapTextByBytes(item.m_strItemName, s.AUTO_RETURN_BYTE) + QLatin1Char('|') +
                             KRMonetaryUnitText(s.MONETARY_UNIT) +
                             FormatPrice(item.m_dUnitPrice, s.DECIMAL_PLACES, s.TAX_ITEM_ROUND_TYPE);
      });
    }
    charge.labels.sort();
    return charge;
  };

  CustomerDisplay display(doc);
  recognize->show();
  enum class TrayState { Recognised, BeingRecognised, Held };
  for (const auto& change : changes) {
    for (const TrayState state : {TrayState::Recognised, TrayState::BeingRecognised, TrayState::Held}) {
      SCOPED_TRACE(std::string(change.name) + ", tray " + std::to_string(static_cast<int>(state)));
      setItems([&](CKRItemList& m) { m = start; });
      Tray(truth);
      std::optional<HeldSaleOfTray> held;
      if (state == TrayState::BeingRecognised) {
        gate.Close();
        Recognise();
        ASSERT_TRUE(PumpUntil([&] { return gate.Waiting() > 0; }));
        // The change comes from another thread (an import runs on one) and
        // waits for the region being recognised; the workers go on once
        // the new prices are there. Nothing is painted meanwhile: a paint
        // would wait for the held region too.
        const std::shared_ptr<const CKRItemList> before = doc.SalePrices();
        std::atomic<bool> done{false};
        std::thread changer([&] {
          change.apply();
          done = true;
        });
        QElapsedTimer waited;
        waited.start();
        while (doc.SalePrices() == before && waited.elapsed() < 20000) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const bool swapped = doc.SalePrices() != before;
        gate.Open();
        EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
        changer.join();
        ASSERT_TRUE(swapped);
        ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
      } else {
        Recognise();
        ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
        if (state == TrayState::Held) held.emplace(doc, true);
        change.apply();
      }
      const Charge charge = charged();
      ASSERT_GT(charge.count, 0);
      const QString total = recognize->TotalLines(charge.count, charge.amount, 0.0).back().value;

      measurer.lines.clear();
      recognize->grab();
      EXPECT_TRUE(measurer.lines.contains(total)) << "the screen's total is not " << total.toStdString();
      QStringList labels;
      int marks = 0;
      for (const KRNamePriceLabel& label : recognize->m_placedLabels) {
        if (label.sold) labels << label.nameText + u'|' + label.priceText;
        else marks += label.nameText == LoadKRString(41501) && !label.hidden ? 1 : 0;
      }
      labels.sort();
      EXPECT_EQ(labels, charge.labels) << "the labels drawn";
      // A held tray is sold as recorded: its breads all sell.
      const int gone = state == TrayState::Held ? 0 : change.gone;
      EXPECT_EQ(marks, gone) << "breads marked as not sold";
      const QString unsold = recognize->UnsoldLine(std::max(gone, 1)).value;
      EXPECT_EQ(measurer.lines.contains(unsold), gone > 0) << "the count of breads not sold";

      measurer.lines.clear();
      display.Seen();
      EXPECT_TRUE(measurer.lines.contains(total)) << "the customer's total is not " << total.toStdString();
      EXPECT_DOUBLE_EQ(doc.GetCurrentResultList().m_dAmount, charge.amount) << "the tray's own total";
    }
  }
  recognize->hide();
  setItems([&](CKRItemList& m) { m = start; });
  doc.m_pHeldTrays = nullptr;
}

// Retry that gets no new tray in link state RECOGNIZE: the POS learns of
// the camera through error.txt and the link-wait screen follows.
TEST_F(Checkout, RetryWithoutACameraInLinkStateRecognizeWritesTheErrorFile) {
  terminal.LinkMode();
  app.m_pSettings = terminal.settings.get();
  app.m_nLinkState = KR_LINK_STATE_RECOGNIZE;
  Tray({1, 2});
  Recognise();
  ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
  recognize->OnBnClickBtnRetry();  // no main screen: no grab
  EXPECT_EQ(frame.current, KR_VIEW_LINK_WAIT);
  QFile error(terminal.InLink(QStringLiteral("error.txt")));
  ASSERT_TRUE(error.open(QIODevice::ReadOnly));
  EXPECT_EQ(error.readAll(), QByteArray::number(KR_LINK_ERROR_CAMERA));
  EXPECT_TRUE(doc.GetCurrentResultList().empty());
  EXPECT_TRUE(doc.m_EditHistMan.IsEmpty()) << "the failed retry starts no history";
}

// 戻る and 取消 in link mode remove the start.txt or capture.txt the terminal
// served and nothing the POS wrote since: the next customer's start.txt,
// renamed over the served one meanwhile, stays for its own message.
TEST_F(Checkout, BackAndCancelInLinkModeRemoveOnlyTheCommandServed) {
  terminal.LinkMode();
  app.m_pSettings = terminal.settings.get();
  const auto posWrites = [&](const char* name) {
    ASSERT_TRUE(shelltest::PosWrites(terminal.InLink(QString::fromLatin1(name)), shelltest::PosFile({""})));
  };
  const struct {
    const char* name;
    void (CKRRecognizeView::*press)();
    const char* file;
    int linkState;
    bool nextWritten;
  } cases[] = {
      {"戻る, start.txt", &CKRRecognizeView::OnBnClickBtnBack, "start.txt", KR_LINK_STATE_RECOGNIZE, false},
      {"戻る, the next start.txt written meanwhile", &CKRRecognizeView::OnBnClickBtnBack, "start.txt",
       KR_LINK_STATE_RECOGNIZE, true},
      {"戻る, capture.txt", &CKRRecognizeView::OnBnClickBtnBack, "capture.txt", KR_LINK_STATE_CAPTURE, false},
      {"取消, start.txt", &CKRRecognizeView::OnBnClickBtnCancel, "start.txt", KR_LINK_STATE_RECOGNIZE, false},
      {"取消, the next start.txt written meanwhile", &CKRRecognizeView::OnBnClickBtnCancel, "start.txt",
       KR_LINK_STATE_RECOGNIZE, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(posWrites(c.file));
    app.SetServedLinkCommands(app.LinkCommandFilesNow());  // as the link-command handlers served it
    app.m_nLinkState = c.linkState;
    Tray({1, 2});
    Recognise();
    ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
    if (c.nextWritten) {
      ASSERT_NO_FATAL_FAILURE(posWrites(c.file));
    }

    (recognize.get()->*c.press)();
    EXPECT_EQ(frame.current, KR_VIEW_LINK_WAIT);
    EXPECT_EQ(QFile::exists(terminal.InLink(QString::fromLatin1(c.file))), c.nextWritten);
    QFile::remove(terminal.InLink(QString::fromLatin1(c.file)));
  }
}

// Excluding on the correction screen takes the bread out of the total with
// one undo step; undo on the recognition screen brings it back.
TEST_F(Checkout, ExcludeOnTheCorrectionScreenAndUndoIt) {
  const std::vector<int> truth = {1, 2};
  Tray(truth);
  Recognise();
  ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
  const CKRResultList& list = doc.GetCurrentResultList();
  recognize->OnStnClickImage(Screen(1));
  ASSERT_EQ(frame.current, KR_VIEW_CORRECT);
  correct->OnBnClickBtnExclude();
  ASSERT_EQ(frame.current, KR_VIEW_RECOGNIZE);
  EXPECT_TRUE(list[1].IsExcluded());
  EXPECT_TRUE(list[1].IsCorrected());
  EXPECT_DOUBLE_EQ(list.m_dAmount, lttest::PriceOf(1));
  EXPECT_EQ(doc.m_EditHistMan.GetUndoCount(), 1);
  EXPECT_TRUE(recognize->m_btnUndo->isVisibleTo(recognize.get()));

  recognize->OnBnClickBtnUndo();
  EXPECT_FALSE(doc.GetCurrentResultList()[1].IsExcluded());
  EXPECT_DOUBLE_EQ(doc.GetCurrentResultList().m_dAmount, lttest::TotalOf(truth));
  EXPECT_EQ(doc.m_EditHistMan.GetUndoCount(), 0);
  EXPECT_EQ(recognize->m_nWorkerStarts.load(), 1) << "the undone tray is shown, not recognised again";
}

// Without button pictures beside the program (as here), every shown button
// of both screens paints a captioned face and is what a tap at its centre
// reaches, above the tray picture and the bottom bar.
TEST_F(Checkout, ButtonsWithoutInstalledPicturesShowCaptionsAndTakeTaps) {
  recognize->resize(800, 600);
  correct->resize(800, 600);
  Tray({0, 1});
  Recognise();
  ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
  recognize->OnStnClickImage(Screen(0));
  ASSERT_EQ(frame.current, KR_VIEW_CORRECT);
  const auto check = [](QWidget* screen, CKRButton* button) {
    ASSERT_NE(button, nullptr);
    if (!button->isVisibleTo(screen)) return;
    SCOPED_TRACE(button->GetWindowText().toStdString());
    EXPECT_FALSE(button->GetWindowText().isEmpty());
    EXPECT_EQ(screen->childAt(button->geometry().center()), button);
    const QImage face = button->grab().toImage();
    int dark = 0;
    for (int y = 0; y < face.height(); ++y) {
      for (int x = 0; x < face.width(); ++x) dark += qGray(face.pixel(x, y)) < 64 ? 1 : 0;
    }
    EXPECT_GT(dark, face.width()) << "the border and caption are painted";
  };
  for (CKRButton* b : {correct->m_btnExclude.data(), correct->m_btnBack.data(), correct->m_btnPrev.data(),
                       correct->m_btnNext.data()}) {
    check(correct.get(), b);
  }
  correct->OnBnClickBtnBack();
  ASSERT_EQ(frame.current, KR_VIEW_RECOGNIZE);
  ASSERT_TRUE(recognize->m_btnAccount1->isVisibleTo(recognize.get()));
  for (CKRButton* b : {recognize->m_btnRetry.data(), recognize->m_btnAccount1.data(), recognize->m_btnSplit.data(),
                       recognize->m_btnCombine.data()}) {
    check(recognize.get(), b);
  }
}

// The item screens as the recognition screen finds them on the view table.
class ItemListDouble : public mv::RecordingScreen, public KRItemListScreen {
 public:
  explicit ItemListDouble(CKRClientDoc* doc) : mv::RecordingScreen(doc, KR_VIEW_ITEM_LIST) {}
  void SetOpenMode(int, int, bool, bool, bool) override {}
  void SetSelectTarget(int) override {}
  CKRItem* SelectedItem() override { return selected; }
  CKRItem* selected = nullptr;
};
class ItemMasterDouble : public mv::RecordingScreen, public KRItemMasterScreen {
 public:
  explicit ItemMasterDouble(CKRClientDoc* doc) : mv::RecordingScreen(doc, KR_VIEW_ITEM_MASTER) {}
  void TakeCapturedPicture(const QString& path) override { taken = path; }
  QString taken;
};

// Item-picture capture: the cut picture goes to the item list's selected
// item (its picture file and the master's thumbnail) or to the item master
// screen's edited item, and that screen follows.
TEST_F(Checkout, ACutItemPictureGoesToTheItemScreenThatAskedForIt) {
  ItemListDouble itemList(&doc);
  ItemMasterDouble itemMaster(&doc);
  recognize->m_getView = [&](int index) -> CKRClientView* {
    if (index == KR_VIEW_ITEM_LIST) return &itemList;
    if (index == KR_VIEW_ITEM_MASTER) return &itemMaster;
    return nullptr;
  };
  CKRItem chosen;
  chosen.m_strItemCode = model.items[2].code;
  itemList.selected = &chosen;
  recognize->m_nCaptureMode = 2;

  for (int back : {KR_VIEW_ITEM_LIST, KR_VIEW_ITEM_MASTER}) {
    SCOPED_TRACE(back);
    recognize->m_nBackScreen = back;
    Tray({0, 1});
    Recognise();
    ASSERT_TRUE(Recognised());
    recognize->OnStnClickImage(Screen(1));
    EXPECT_EQ(frame.current, back);
    EXPECT_TRUE(doc.GetCurrentResultList().empty()) << "the tray is dropped";
  }
  const QString file = CKRUtility::GetItemImageFile(chosen.m_strItemCode);
  EXPECT_TRUE(QFileInfo::exists(file));
  {
    std::lock_guard<std::recursive_mutex> lock(doc.m_ItemMaster.m_lock);
    const CKRItem* item = doc.m_ItemMaster.FindItem(chosen.m_strItemCode);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->m_imgItem.empty()) << "the master's item shows its new picture";
  }
  EXPECT_EQ(itemMaster.taken, CKRUtility::GetItemImageTmpFile());
}

// Leaving a learning capture: from the maintenance menu, the item list or in
// link mode the clerk is asked whether to apply the samples now, No reading
// "あとで反映する". Yes has the learning result screen apply them and return
// where the capture came from (the link-wait screen in link mode); No in
// link state MASTER answers the POS and waits; Cancel keeps the capture on.
TEST_F(Checkout, ExitLearningAsksToApplyNowAndTellsTheLearningResultScreenWhereToReturn) {
  struct Opened {
    int returnScreen;
    bool applyNow;
  };
  std::vector<Opened> opened;
  KRCheckoutDialogs& dialogs = KRCheckoutDialogsOf();
  const KRCheckoutDialogs kept = dialogs;
  dialogs.learningResultScreen = [&](int returnScreen, bool applyNow) { opened.push_back({returnScreen, applyNow}); };
  struct Case {
    const char* what;
    int opener;
    bool linkMode;
    int answer;  // 0: no question
    int screen;  // where the clerk ends (-1: stays)
    int returnScreen;  // told to the learning result screen (-1: not opened)
    bool masterAnswered;
  };
  const Case cases[] = {
      {"from the item master screen", KR_VIEW_ITEM_MASTER, false, 0, KR_VIEW_ITEM_MASTER, -1, false},
      {"maintenance, yes", KR_VIEW_MAINTENANCE, false, IDYES, KR_VIEW_LEARNING_RESULT, KR_VIEW_MAINTENANCE, false},
      {"item list, yes", KR_VIEW_ITEM_LIST, false, IDYES, KR_VIEW_LEARNING_RESULT, KR_VIEW_ITEM_LIST, false},
      {"link mode, yes", KR_VIEW_LINK_WAIT, true, IDYES, KR_VIEW_LEARNING_RESULT, KR_VIEW_LINK_WAIT, false},
      {"maintenance, later", KR_VIEW_MAINTENANCE, false, IDNO, KR_VIEW_MAINTENANCE, -1, false},
      {"link mode, later", KR_VIEW_LINK_WAIT, true, IDNO, KR_VIEW_LINK_WAIT, -1, true},
      {"maintenance, cancel", KR_VIEW_MAINTENANCE, false, IDCANCEL, -1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    opened.clear();
    terminal.messages.shown.clear();
    frame.current = KR_VIEW_RECOGNIZE;
    if (c.linkMode) {
      terminal.LinkMode();
      app.m_pSettings = terminal.settings.get();
      app.m_nLinkState = KR_LINK_STATE_MASTER;
      ASSERT_TRUE(shelltest::WriteBytes(terminal.InLink(QStringLiteral("master.txt")), "100"));
    } else {
      terminal.settings->m_nCmdLinkFlags = 0;
      app.m_nLinkState = KR_LINK_STATE_NONE;
    }
    recognize->m_nCaptureMode = 1;
    recognize->m_nExitScreen = c.opener;
    if (c.answer != 0) terminal.messages.QueueAnswer(c.answer);
    recognize->OnBnClickBtnExitLearning();

    if (c.answer == 0) {
      EXPECT_TRUE(terminal.messages.shown.empty());
    } else {
      ASSERT_EQ(terminal.messages.shown.size(), 1u);
      EXPECT_EQ(terminal.messages.shown[0].text, QStringLiteral("学習結果をすぐに反映しますか？"));
      EXPECT_EQ(terminal.messages.shown[0].type, MB_YESNOCANCEL | MB_ICONQUESTION);
      EXPECT_EQ(terminal.messages.shown[0].captions.no, QStringLiteral("あとで反映する"));
    }
    EXPECT_EQ(frame.current, c.screen == -1 ? KR_VIEW_RECOGNIZE : c.screen);
    if (c.returnScreen == -1) {
      EXPECT_TRUE(opened.empty());
    } else {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0].returnScreen, c.returnScreen);
      EXPECT_TRUE(opened[0].applyNow);
    }
    if (c.linkMode) {
      EXPECT_EQ(QFile::exists(terminal.InLink(QStringLiteral("master.txt"))), !c.masterAnswered);
    }
    EXPECT_EQ(app.m_bLearningPending.load(), 1);
  }
  dialogs = kept;
}

// Item-picture capture for a POS (capture.txt): the picture goes to the file
// the POS named only when that is a picture file inside the link folders; a
// target that cannot take it is answered with error.txt (3), never with an
// exception, and the terminal waits for the next command either way.
TEST_F(Checkout, AnItemPictureForThePosIsWrittenOnlyToAPictureFileInTheLinkFolder) {
  terminal.LinkMode();
  app.m_pSettings = terminal.settings.get();
  recognize->m_nCaptureMode = 2;
  struct Case {
    const char* what;
    QString target;
    bool written;
  };
  const Case cases[] = {
      {"a picture file", terminal.InLink(QStringLiteral("item.jpg")), true},
      {"a text file", terminal.InLink(QStringLiteral("item.txt")), false},
      {"no extension", terminal.InLink(QStringLiteral("item")), false},
      {"a folder that does not exist", terminal.InLink(QStringLiteral("missing/item.jpg")), false},
      {"outside the link folder", terminal.root + QStringLiteral("/item.jpg"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(terminal.InLink(QStringLiteral("error.txt")));
    ASSERT_TRUE(shelltest::WriteBytes(terminal.InLink(QStringLiteral("capture.txt")), c.target.toUtf8()));
    app.m_nLinkState = KR_LINK_STATE_CAPTURE;
    app.SetLinkCaptureFile(c.target);
    Tray({0, 1});
    Recognise();
    ASSERT_TRUE(Recognised());
    recognize->OnStnClickImage(Screen(1));
    EXPECT_EQ(frame.current, KR_VIEW_LINK_WAIT);
    EXPECT_EQ(QFileInfo::exists(c.target), c.written);
    EXPECT_EQ(shelltest::ReadBytes(terminal.InLink(QStringLiteral("error.txt"))), c.written ? QByteArray() : QByteArray("3"));
    EXPECT_FALSE(QFile::exists(terminal.InLink(QStringLiteral("capture.txt")))) << "the command is answered";
    EXPECT_TRUE(doc.GetCurrentResultList().empty());
  }
  EXPECT_FALSE(cv::imread(terminal.InLink(QStringLiteral("item.jpg")).toStdString()).empty());
}

// Two trays settled within one second: the second picture is saved beside
// the first as "_1" and the tray keeps its name, so the picture goes with
// the sale; each tray's checkout time is the second its picture is named
// after.
TEST_F(Checkout, TheSecondCheckoutPictureOfASecondIsKeptWithItsTray) {
  mv::ManualClock clock(QDateTime(QDate(2026, 3, 14), QTime(9, 30, 0)));
  struct ClockScope {
    explicit ClockScope(mv::Clock* c) { mv::setClock(c); }
    ~ClockScope() { mv::setClock(nullptr); }
  } clockScope(&clock);
  QDir().mkpath(CKRUtility::GetTmpDir());
  const QString first = CKRUtility::GetCaptureTmpFile();
  Tray({0});
  Recognise();
  ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
  recognize->OnBnClickBtnNewTray();
  ASSERT_EQ(frame.current, KR_VIEW_MAIN);
  ASSERT_EQ(doc.m_nResultListIndex.load(), 1);
  Tray({1});
  Recognise();
  ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
  sale->gate.Close();  // the trays as the sale worker is handed them
  recognize->OnBnClickBtnAccount1();
  {
    std::lock_guard<std::recursive_mutex> lock(doc.m_csResultListArr);
    // The sale's time stamps and the pictures' names read the same clock.
    EXPECT_EQ(doc.m_ResultListArr[0].m_tmCheckout, clock.now());
    EXPECT_EQ(doc.m_ResultListArr[1].m_tmCheckout, clock.now());
    EXPECT_EQ(doc.m_ResultListArr[0].m_strCheckoutImageFile, first);
    const QString second = doc.m_ResultListArr[1].m_strCheckoutImageFile;
    EXPECT_EQ(second, QFileInfo(first).path() + QStringLiteral("/") + QFileInfo(first).completeBaseName() +
                          QStringLiteral("_1.jpg"));
    EXPECT_TRUE(QFileInfo::exists(second));
  }
  sale->gate.Open();
  ASSERT_TRUE(PumpUntil([&] { return frame.current == KR_VIEW_MAIN && !sale->IsBusy(); }));
}

// A tray that arrives in link mode brings the frame forward (the POS's
// window is in front while it waits); outside link mode, and on the way
// back from the correction screen, the frame stays as it is.
TEST_F(Checkout, ATrayArrivingInLinkModeBringsTheFrameForward) {
  struct Case {
    const char* what;
    int linkPos;
    bool forward;
  } cases[] = {{"link mode", CKRSettings::kCmdLinkMode, true}, {"stand-alone", 0, false}};
  mv::RecordingFramePort port;
  doc.m_pFrame = &port;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    terminal.settings->LINK_POS = c.linkPos;
    port.calls.clear();
    Tray({0, 1});
    Recognise();
    EXPECT_EQ(port.calls.count(QStringLiteral("SetForeground 1")), c.forward ? 1 : 0);
    ASSERT_TRUE(PumpUntil([&] { return Recognised(); }));
    recognize->OnStnClickImage(Screen(0));
    ASSERT_EQ(frame.current, KR_VIEW_CORRECT);
    correct->OnBnClickBtnBack();
    ASSERT_EQ(frame.current, KR_VIEW_RECOGNIZE);
    EXPECT_EQ(port.calls.count(QStringLiteral("SetForeground 1")), c.forward ? 1 : 0) << "the same tray again";
  }
  doc.m_pFrame = nullptr;
  terminal.settings->LINK_POS = 0;
}

// Taps through the frame, as the clerk makes them, on a screen wider than
// the tray picture (the demonstration camera's tray), with taps outside
// every control toggling the buttons. A tap on a button whose handler hides
// it (the last undo; account, which hides every button while the sale is
// handed over) is a tap on that button: the buttons and the total stay. A
// tap beside every control and the picture still toggles them.
TEST_F(Checkout, TapsThroughTheFrameOnButtonsTheirHandlersHideKeepTheButtons) {
  struct Case {
    const char* what;
    std::function<QWidget*()> target;  // null: an empty spot of the screen
    bool toggles;
  };
  terminal.settings->SWITCH_RECOG_BUTTON_DISP = 1;
  // The frame owns the screen from here on.
  CKRRecognizeView* view = recognize.get();
  KRClearScreenFactories();
  KRRegisterScreen(KR_VIEW_RECOGNIZE, [this](CKRClientDoc&) -> CKRClientView* { return recognize.release(); });
  CMainFrame main(&doc);
  ASSERT_TRUE(main.Create());
  ASSERT_TRUE(main.CreateAllView());
  KRClearScreenFactories();
  ASSERT_EQ(main.GetView(KR_VIEW_RECOGNIZE), view);
  main.resize(900, 420);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  const auto recognised = [&] { return view->m_bResultReady.load() == 1 && !view->IsCalculating(); };

  const Case cases[] = {
      {"the last undo", [&] { return static_cast<QWidget*>(view->m_btnUndo.data()); }, false},
      {"account while the sale is handed over", [&] { return static_cast<QWidget*>(view->m_btnAccount1.data()); },
       false},
      {"an empty spot", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tray({1, 2});
    doc.m_EditHistMan.Clear();
    frame.current = KR_VIEW_RECOGNIZE;
    main.SwitchView(view);
    ASSERT_TRUE(PumpUntil(recognised));
    // One undo step: a bread excluded on the correction screen.
    view->OnStnClickImage(view->ImageToScreen(Centre(1)));
    ASSERT_EQ(frame.current, KR_VIEW_CORRECT);
    correct->OnBnClickBtnExclude();
    ASSERT_EQ(frame.current, KR_VIEW_RECOGNIZE);
    ASSERT_EQ(doc.m_EditHistMan.GetUndoCount(), 1);
    ASSERT_TRUE(view->m_btnUndo->isVisible());
    ASSERT_EQ(view->m_bShowControls.load(), 1);
    // The clerk taps the screen once it has been on the display a moment.
    ASSERT_TRUE(PumpUntil([&] { return main.IsShownViewPainted(); }));
    QThread::msleep(mv::ShownScreenInput::kSeenAfterPaintMs);
    sale->gate.Close();
    if (c.target) {
      QWidget* button = c.target();
      ASSERT_FALSE(button->geometry().intersects(view->m_wndImage->geometry())) << "outside the tray picture";
      QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    } else {
      const QPoint spot(view->m_wndImage->geometry().right() + 10, view->height() / 2);
      ASSERT_EQ(view->childAt(spot), nullptr);
      QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, spot);
    }
    shelltest::Pump();
    EXPECT_EQ(view->m_bShowControls.load(), c.toggles ? 0 : 1);
    sale->failNext = true;  // the trays stay for the next row
    sale->gate.Open();
    ASSERT_TRUE(PumpUntil([&] { return !sale->IsBusy() && recognised(); }));
    if (!c.toggles) {
      EXPECT_TRUE(view->m_btnRetry->isVisible()) << "the buttons are back";
      EXPECT_TRUE(view->m_btnAccount1->isVisible());
    }
    view->m_bShowControls = 1;
    doc.ClearResultList();
  }
  // The frame's screen goes with the frame; the fixture has none left.
  main.DestroyViews();
}

// The total is drawn by the screen, not a control: when it appears on a
// screen on show for a while (the controls brought back by a tap beside
// them), a tap on it made before its paint does not count, and one made once
// it can have been seen does (a tap beside the controls toggles them).
TEST_F(Checkout, ATapOnATotalThatAppearedCountsOnlyOnceItCanHaveBeenSeen) {
  terminal.settings->SWITCH_RECOG_BUTTON_DISP = 1;
  CKRRecognizeView* view = recognize.get();
  KRClearScreenFactories();
  KRRegisterScreen(KR_VIEW_RECOGNIZE, [this](CKRClientDoc&) -> CKRClientView* { return recognize.release(); });
  CMainFrame main(&doc);
  ASSERT_TRUE(main.Create());
  ASSERT_TRUE(main.CreateAllView());
  KRClearScreenFactories();
  main.resize(1280, 960);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  constexpr int kSeenWithMargin = mv::ShownScreenInput::kSeenAfterPaintMs + 10;
  const mv::StampedInput input;
  const auto tapAt = [&](const QPoint& spot, int madeAt) {
    QWindow* window = main.windowHandle();
    const QPointF at = view->mapTo(&main, spot);
    for (const bool press : {true, false}) {
      qt_handleMouseEvent(window, at, main.mapToGlobal(at), press ? Qt::LeftButton : Qt::NoButton, Qt::LeftButton,
                          press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, Qt::NoModifier,
                          madeAt + (press ? 0 : 1));
    }
    shelltest::Pump();
  };
  const auto seen = [&] {
    ASSERT_TRUE(PumpUntil([&] { return main.IsShownViewPainted(); }));
    QThread::msleep(kSeenWithMargin);
  };

  Tray({1, 2});
  doc.m_EditHistMan.Clear();
  frame.current = KR_VIEW_RECOGNIZE;
  main.SwitchView(view);
  ASSERT_TRUE(PumpUntil([&] { return view->m_bResultReady.load() == 1 && !view->IsCalculating(); }));
  KRTrayPrice price;
  {
    CKRResultList& list = doc.GetCurrentResultList();
    std::lock_guard<std::recursive_mutex> image(list.m_csImage);
    std::lock_guard<std::recursive_mutex> results(list.m_csResults);
    price = doc.PriceOf(list);
  }
  const QPoint total =
      view->TotalRect(price, mv::Rect{0, 0, view->width(), view->height()}, view->m_btnAccount1->width())
          .ToQRect()
          .center();
  const QPoint beside(view->m_wndImage->geometry().right() + 10, view->height() / 2);
  ASSERT_EQ(view->childAt(beside), nullptr);
  seen();
  tapAt(beside, input.Now());
  ASSERT_EQ(view->m_bShowControls.load(), 0) << "a tap beside the controls hides them";
  main.RepaintNow();
  seen();
  tapAt(beside, input.Now());
  ASSERT_EQ(view->m_bShowControls.load(), 1) << "and brings them back, with the total";
  const int beforePaint = input.Now();
  main.RepaintNow();
  tapAt(total, beforePaint);
  EXPECT_EQ(view->m_bShowControls.load(), 1) << "a tap on the total made before it was painted counted";
  QThread::msleep(kSeenWithMargin);
  tapAt(total, input.Now());
  EXPECT_EQ(view->m_bShowControls.load(), 0) << "a tap on the total once it can have been seen";
  view->m_bShowControls = 1;
  doc.ClearResultList();
  main.DestroyViews();
}

}  // namespace
