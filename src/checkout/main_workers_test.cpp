#include "checkout/main_workers.h"

// The POS link's fixture terminal reads its master from the POS link's
// test data.
#undef MV_TESTDATA_DIR
#define MV_TESTDATA_DIR MV_POSLINK_TESTDATA_DIR
#include "poslink/poslink_test_support.h"

#include "engine/learning.h"
#include "engine/learning_test_support.h"
#include "camera/camera_devices.h"
#include "camera/capture.h"
#include "foundation/cap_param_basler.h"
#include "foundation/kr_messages.h"
#include "foundation/log_manager.h"
#include "platform/text_file.h"
#include "foundation/kr_utility.h"
#include "model/result_list_map.h"
#include "shell/ui/ui_test_support.h"
#include "shell/ui_dispatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

namespace {

using namespace poslink_test;

// Waits for something that must happen; the bound only keeps a fault from
// hanging the run (a loaded machine never reaches it).
bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

void EnsureApp() {
  mv::TestApp();
  mv::UiDispatcher::Install();
}

// A writer that holds the hand-over until released (the clerk's POS folder
// hangs).
struct HeldWriters : ScriptedSaleWriters {
  bool WriteCheckoutData(SaleTrays trays, const CKRItemList& master, const CheckoutDataParams& params,
                         PosFailure* failure, std::vector<bool>* written) override {
    {
      std::unique_lock<std::mutex> lock(mutex);
      entered = true;
      cv.notify_all();
      cv.wait(lock, [this] { return released; });
    }
    return ScriptedSaleWriters::WriteCheckoutData(trays, master, params, failure, written);
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    cv.notify_all();
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false;
  bool released = false;
};

struct Rig {
  Rig() {
    EnsureApp();
    KRMainWorkersEnv env;
    env.doc = &t.doc;
    env.settings = &t.settings;
    env.app = &t.app;
    env.exportSink = &t.sink;
    env.capture = [this] { return capture; };
    env.later = [this](int ms, std::function<void()> work) {
      delays.push_back(ms);
      pending.push_back(std::move(work));
    };
    workers = std::make_unique<KRMainWorkers>(std::move(env));
    workers->m_thExportRecogItem.m_pJournal = &t.journal;
    workers->m_thExportRecogItem.m_pWriters = &t.writers;
  }
  SaleTerminal t;
  CKRCapture* capture = nullptr;
  std::vector<int> delays;
  std::deque<std::function<void()>> pending;
  std::unique_ptr<KRMainWorkers> workers;
};

// Two quick account presses give one hand-over, and the trays are cleared
// only once the worker has sold them.
TEST(MainWorkers, TwoQuickAccountPressesGiveOneHandOver) {
  Rig rig;
  HeldWriters held;
  rig.workers->m_thExportRecogItem.m_pWriters = &held;
  rig.t.SetTrays({tray({"4901"}), tray({"4902"})});
  rig.workers->StartThread(KR_THREAD_EXPORT);
  ASSERT_TRUE(WaitFor([&] { std::lock_guard<std::mutex> l(held.mutex); return held.entered; }));
  EXPECT_TRUE(rig.workers->IsHandOverRunning());
  rig.workers->StartThread(KR_THREAD_EXPORT);  // the second press: absorbed
  EXPECT_TRUE(rig.t.doc.IsResultExist()) << "nothing cleared before the sale is written";
  held.Release();
  ASSERT_TRUE(WaitFor([&] { return !rig.workers->IsHandOverRunning(); }));
  EXPECT_EQ(rig.t.PosFiles().size(), 1) << "one hand-over";
  EXPECT_FALSE(rig.t.doc.IsResultExist());
}

// An error keeps the trays; account is offered again and the retry hands
// the trays over once.
TEST(MainWorkers, AFailedHandOverKeepsTheTraysForTheNextPress) {
  Rig rig;
  rig.t.writers.FailNth("prepare", 1);
  rig.t.SetTrays({tray({"4901"})});
  rig.workers->StartThread(KR_THREAD_EXPORT);
  ASSERT_TRUE(WaitFor([&] { return !rig.workers->IsHandOverRunning(); }));
  EXPECT_TRUE(rig.t.doc.IsResultExist());
  EXPECT_TRUE(rig.t.PosFiles().isEmpty());
  rig.workers->StartThread(KR_THREAD_EXPORT);
  ASSERT_TRUE(WaitFor([&] { return !rig.workers->IsHandOverRunning(); }));
  EXPECT_EQ(rig.t.PosFiles().size(), 1);
  EXPECT_FALSE(rig.t.doc.IsResultExist());
}

// A worker that does not stop within the bound is reported (its bit), so
// the command can restart what it stopped; the wait itself is bounded.
TEST(MainWorkers, AStopThatHitsItsBoundIsReportedNotWaitedOut) {
  Rig rig;
  HeldWriters held;
  rig.workers->m_thExportRecogItem.m_pWriters = &held;
  rig.t.SetTrays({tray({"4901"})});
  rig.workers->StartThread(KR_THREAD_EXPORT);
  ASSERT_TRUE(WaitFor([&] { std::lock_guard<std::mutex> l(held.mutex); return held.entered; }));
  // The writer stays held until the test releases it: a stop that waited
  // for the worker could not come back.
  const unsigned late = rig.workers->StopThread(KR_THREAD_EXPORT | KR_THREAD_CAPTURE, true, 100);
  EXPECT_EQ(late, unsigned(KR_THREAD_EXPORT));
  EXPECT_FALSE(rig.workers->WaitThreadsStopped(50));
  held.Release();
  ASSERT_TRUE(WaitFor([&] { return !rig.workers->IsHandOverRunning(); }));
  EXPECT_TRUE(rig.workers->WaitThreadsStopped(60000));
  // Idle workers and workers without a thread answer at once.
  EXPECT_EQ(rig.workers->StopThread(KR_THREAD_ALL, true, 100), 0u);
}

// The deletion lists: an empty pending list starts nothing; a filled one is
// handed over to the worker and the document's list is emptied.
TEST(MainWorkers, DeletionHandOver) {
  Rig rig;
  rig.workers->StartThread(KR_THREAD_DELETE_RECOG_DATA_ITEM);
  EXPECT_FALSE(rig.workers->m_thDeleteRecogDataItem.IsThreadCreated()) << "※ 商品未指定 ※: nothing starts";
  CKRItem item;
  item.SetItemCode("4901");
  {
    std::lock_guard<std::recursive_mutex> lock(rig.t.doc.m_ItemListToDelete.m_lock);
    rig.t.doc.m_ItemListToDelete.push_back(item);
  }
  rig.workers->StartThread(KR_THREAD_DELETE_RECOG_DATA_ITEM);
  EXPECT_TRUE(rig.workers->m_thDeleteRecogDataItem.IsThreadCreated());
  {
    std::lock_guard<std::recursive_mutex> lock(rig.t.doc.m_ItemListToDelete.m_lock);
    EXPECT_TRUE(rig.t.doc.m_ItemListToDelete.empty());
  }
  EXPECT_TRUE(rig.delays.empty()) << "an idle worker takes the list at once";
  ASSERT_TRUE(rig.workers->WaitThreadsStopped(10000));
}

// The learning date: the first start of a day is marked, a second one on
// the same day is not; a start while learning runs changes nothing.
TEST(MainWorkers, LearningDateAndWorkerConditions) {
  Rig rig;
  rig.t.settings.DB_USED = 0;
  rig.workers->StartThread(KR_THREAD_CAPTURE | KR_THREAD_EXTRACT_REGION);
  EXPECT_FALSE(rig.workers->m_thCapture.IsThreadCreated()) << "no capture object: nothing starts";
  EXPECT_FALSE(rig.workers->m_thExtractRegion.IsThreadCreated());
  rig.workers->StartThread(KR_THREAD_LEARNING);
  EXPECT_TRUE(rig.workers->LastLearningFirstOfDay());
  const QString date = rig.workers->LastLearningDate();
  EXPECT_EQ(date.size(), 8);
  ASSERT_TRUE(rig.workers->WaitThreadsStopped(20000));
  rig.workers->StartThread(KR_THREAD_LEARNING);
  EXPECT_FALSE(rig.workers->LastLearningFirstOfDay());
  ASSERT_TRUE(rig.workers->WaitThreadsStopped(20000));
}

// Real-time learning after the learning method was changed trains and
// installs a learner of the new kind and saves its model; no tray has to be
// recognised first.
TEST(MainWorkers, RealtimeLearningAfterTheMethodChangedInstallsTheNewKind) {
  Rig rig;
  CKRSettings& s = rig.t.settings;
  s.DB_USED = 0;
  s.m_learnParam.INIT_EXCLUDE_SCORE = 0.0;
  {
    const auto items = mv::test::MakeSyntheticItems(3, s.m_learnParam.GetFeatureLength(), 7, 6.0);
    std::mt19937 rng(8);
    CKRResultListMap archive;
    int number = 0;
    for (const auto& item : items) {
      for (int k = 0; k < 6; ++k) {
        CKRResult r = mv::test::MakeSample(item.code, mv::test::DrawSample(item, rng), ++number);
        r.m_strTerminalCode = QStringLiteral("7");
        r.m_strRecogDateTime = QStringLiteral("20260314-090000");
        archive[r.GetItemCode()].push_back(r);
      }
    }
    ASSERT_TRUE(archive.SaveCsv(CKRUtility::GetRecogDataDir()));
  }
  rig.t.doc.LoadLearning(0);
  s.m_learnParam.LEARNING_RECOGNIZE_MODE = 3;
  rig.workers->StartThread(KR_THREAD_LEARNING);
  ASSERT_EQ(rig.workers->m_thCreateLearning.m_evRunEnd.wait(20000), 0) << "the run ended";
  const std::shared_ptr<CKRLearning> learner = rig.t.doc.GetLearner(0);
  ASSERT_NE(learner, nullptr);
  EXPECT_EQ(learner->m_nLearnerKind, 3);
  EXPECT_TRUE(QFileInfo::exists(CKRUtility::GetLearningResultFile(3))) << "the model of the new kind is saved";
}

// The log at information level in a folder of its own; its lines after the
// time (the level, then the message).
class LeveledLog {
 public:
  LeveledLog() { CKRLogManager::Init(KR_LOG_INFO, dir_.path() + QStringLiteral("/"), 0); }
  ~LeveledLog() { CKRLogManager::ResetForTest(); }
  QStringList Lines() const {
    QStringList out;
    for (const QFileInfo& day : QDir(dir_.path()).entryInfoList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
      mv::TextFile file;
      if (!file.open(day.filePath(), mv::TextMode::Read, mv::TextEncoding::Utf16LE)) continue;
      QString line;
      while (file.readLine(line)) out << line.mid(20);  // "yyyy-MM-dd HH:mm:ss "
    }
    return out;
  }

 private:
  QTemporaryDir dir_;
};

// A Basler camera whose grabs time out keeps a grab retrying and
// reconnecting (two passes of tries: many seconds) under the capture lock.
// The stop of the live worker aborts it: the wait ends within about one grab
// time-out. A stop whose bound ends first leaves the worker late in its
// aborted grab; the abort is then taken back, by the poll the late stop left
// behind, as soon as the worker has ended: another screen may grab next,
// before this screen starts or stops anything again. A start asked for
// while the worker still ends (the screen shown again) starts it once it
// has ended. Either way the camera grabs again once the worker has stopped.
TEST(MainWorkers, StoppingTheLiveWorkerEndsAGrabThatTimesOut) {
  struct Case {
    const char* what;
    int boundMs;
  };
  mv::SimulatedCameraDevices devices;
  mv::setCameraDevices(&devices);
  for (const Case& c : {Case{"waited for", kWorkerStopBoundMs}, Case{"late", 10}}) {
    SCOPED_TRACE(c.what);
    Rig rig;
    const LeveledLog log;
    mv::setSleeper(nullptr);  // real time: the camera waits out its time-outs
    CKRCapture capture(KR_CAMERA_TYPE_BASLER, 0, 0);
    CCapParamBasler* p = capture.BaslerParam();
    p->m_nWidth = 320;
    p->m_nHeight = 240;
    p->m_rcInputImage = QRect(0, 0, 320, 240);
    p->m_nMaxExposureTime = 400;  // the grab's time-out (ms)
    ASSERT_TRUE(capture.InitCamera());
    rig.capture = &capture;
    rig.t.settings.CAMERA_TYPE = KR_CAMERA_TYPE_BASLER;
    devices.Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 1000);
    const int grabs = devices.Basler().GrabCount();
    rig.workers->StartThread(KR_THREAD_CAPTURE);
    ASSERT_TRUE(WaitFor([&] { return devices.Basler().GrabCount() >= grabs + 2; })) << "inside the retries";
    const int grabsAtStop = devices.Basler().GrabCount();
    const unsigned late = rig.workers->StopThread(KR_THREAD_CAPTURE, true, c.boundMs);
    if (c.boundMs == kWorkerStopBoundMs) {
      EXPECT_EQ(late, 0u);
      // Counted in grabs, not in time: the stop ends the tries with the grab
      // under way (one that began just before it may follow).
      EXPECT_LE(devices.Basler().GrabCount(), grabsAtStop + 1) << "ended within a grab time-out";
    } else {
      EXPECT_NE(late, 0u);
      // The caller chose to wait briefly and leaves the worker to the poll:
      // a warning, not an error, on a machine too busy for the short bound.
      EXPECT_EQ(log.Lines().filter(QStringLiteral("capture worker did not stop within 10 ms")).join('\n').toStdString(),
                "Warning [CKRMainView::StopThread] capture worker did not stop within 10 ms.");
      EXPECT_TRUE(capture.IsAborted()) << "kept while the worker still grabs";
      rig.workers->StartThread(KR_THREAD_CAPTURE);  // shown again while the worker still ends
      ASSERT_TRUE(WaitFor([&] { return !rig.workers->IsUnderWay(KRMainWorker::Capture); }));
      ASSERT_FALSE(rig.pending.empty()) << "a poll waits for the worker";
      EXPECT_EQ(rig.delays.front(), KRMainWorkers::kLateGrabberPollMs);
      // The polls the Rig's timer holds, run as their timer would.
      for (int polls = 0; polls < 10 && !rig.pending.empty(); ++polls) {
        std::function<void()> poll = std::move(rig.pending.front());
        rig.pending.pop_front();
        poll();
      }
      EXPECT_TRUE(WaitFor([&] { return rig.workers->IsUnderWay(KRMainWorker::Capture); })) << "started once it had ended";
      EXPECT_EQ(rig.workers->StopThread(KR_THREAD_CAPTURE, true), 0u);
    }
    EXPECT_FALSE(capture.IsAborted()) << "taken back once the worker stopped";
    devices.Basler().FailNextGrabs(mv::SimGrabFault::Timeout, 0);
    {
      auto lock = capture.LockCapture();
      EXPECT_TRUE(capture.CapCamera(KR_SHOT_DUAL_SECOND)) << "the tray's shot";
    }
    rig.workers.reset();
    rig.capture = nullptr;
  }
  mv::setCameraDevices(nullptr);
}

// A real-time learning run works on a copy of the settings taken when it
// starts: a tool dialog that writes the store meanwhile changes nothing the
// run reads.
TEST(MainWorkers, RealtimeLearningReadsACopyOfTheSettings) {
  Rig rig;
  rig.t.settings.DB_USED = 0;
  rig.t.settings.m_learnParam.LEARNING_RECOGNIZE_MODE = 3;
  rig.workers->StartThread(KR_THREAD_LEARNING);
  const CKRSettings* used = rig.workers->m_thCreateLearning.m_pSettings;
  ASSERT_NE(used, nullptr);
  EXPECT_NE(used, &rig.t.settings) << "the run does not read the live store";
  rig.t.settings.m_learnParam.LEARNING_RECOGNIZE_MODE = 0;  // the dialog's write
  EXPECT_EQ(used->m_learnParam.LEARNING_RECOGNIZE_MODE, 3);
  ASSERT_TRUE(rig.workers->WaitThreadsStopped(20000));
}

}  // namespace
