#include "poslink/export_recog_item_thread.h"

#include "poslink/poslink_test_support.h"

#include "foundation/kr_messages.h"
#include "shell/ui_dispatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace poslink_test;
using mv::UiDispatcher;

// This thread as the UI thread of a core application.
void EnsureApp() {
  static int argc = 1;
  static char name[] = "mv_poslink_tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  UiDispatcher::Install();
}

void Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool PumpUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// The owner screen as the program's sink reaches it: its controls and its
// messages, recorded in the order the UI thread gets them.
class OwnerScreen : public ExportOwnerControls {
 public:
  OwnerScreen() {
    id = UiDispatcher::Register([this](int msg, qintptr w, qintptr) {
      Got(QStringLiteral("msg:%1:%2").arg(msg - WM_USER).arg(w));
    });
  }
  ~OwnerScreen() override { UiDispatcher::Unregister(id); }
  void UpdateWindowTitle() override { Got("title"); }
  void ShowMessage(const QString& text, int picture) override { Got(QStringLiteral("message:%1:%2").arg(text).arg(picture)); }
  void HideMessage() override { Got("hide-message"); }
  void ShowMessageFor(const QString& text, int picture, int ms) override {
    Got(QStringLiteral("message-for:%1:%2:%3").arg(text).arg(picture).arg(ms));
  }
  void ShowProgress(bool show) override { Got(QStringLiteral("progress:%1").arg(show)); }
  void SetProgressPos(int position) override { Got(QStringLiteral("pos:%1").arg(position)); }
  void Beep(int type) override { Got(QStringLiteral("beep:%1").arg(type)); }
  void RestoreButtons() override { Got("buttons"); }
  void StartSubWindowLiveTimer(int ms) override { Got(QStringLiteral("sub-window:%1").arg(ms)); }

  void Got(const QString& call) {
    EXPECT_TRUE(UiDispatcher::IsUiThread()) << call.toStdString();
    calls.append(call);
  }
  int id = 0;
  QStringList calls;
};

bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

struct Rig {
  Rig() {
    EnsureApp();
    worker.m_pDoc = &t.doc;
    worker.m_pSettings = &t.settings;
    worker.m_pApp = &t.app;
    worker.m_pSink = &sink;
    worker.m_pCleanup = &t.cleanup;
    worker.m_pJournal = &t.journal;
    worker.m_pWriters = &t.writers;
  }
  SaleTerminal t;
  OwnerScreen owner;
  DispatcherExportOwnerSink sink{owner.id, &owner};
  CKRExportRecogItemThread worker;
};

// The worker finishes its part without the UI thread (nothing is sent, only
// posted); until the UI thread has settled the sale no second start is
// taken, then the owner's calls arrive there in order.
TEST(ExportRecogItemThread, NeverWaitsForTheUiThreadAndTakesNoStartUntilSettled) {
  Rig rig;
  rig.t.SetTrays({tray({"4901"}), tray({"4902"})});
  ASSERT_TRUE(rig.worker.Start());
  EXPECT_FALSE(rig.worker.Start()) << "a press during the run is not taken";
  ASSERT_TRUE(waitFor([&] { return QFile::exists(rig.t.pos + "/TM010042.TXT") && rig.worker.GetState() == CALC_STATE_WAIT; }))
      << "the worker got through without the UI thread";
  EXPECT_TRUE(rig.owner.calls.isEmpty());
  EXPECT_TRUE(rig.t.doc.IsResultExist()) << "the trays are settled on the UI thread";
  EXPECT_TRUE(rig.worker.IsRunBusy());
  EXPECT_FALSE(rig.worker.Start());

  ASSERT_TRUE(PumpUntil([&] { return !rig.worker.IsRunBusy(); }));
  Pump();
  EXPECT_EQ(rig.owner.calls,
            (QStringList{"title", "message:商品データ送信完了:0", "progress:0", "beep:64", "msg:3:0", "hide-message",
                         "msg:1:0", "buttons"}));
  EXPECT_FALSE(rig.t.doc.IsResultExist());
  EXPECT_EQ(rig.t.settings.LAST_RECOG_NO, 43);

  rig.t.SetTrays({tray({"4901"})});
  ASSERT_TRUE(rig.worker.Start());
  ASSERT_TRUE(PumpUntil([&] { return !rig.worker.IsRunBusy(); }));
  EXPECT_TRUE(QFile::exists(rig.t.pos + "/TM010044.TXT"));
}

// The clerk waits for the sale: the worker runs at the priority of the
// screen that made it, not at the lowest of the background workers.
TEST(ExportRecogItemThread, TheSaleRunsAtThePriorityOfItsScreen) {
  struct PriorityWriters : ScriptedSaleWriters {
    bool TakeNumbers(CKRSettings& settings, int count, int* first, const std::function<void(int)>& alongside) override {
      nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
      return ScriptedSaleWriters::TakeNumbers(settings, count, first, alongside);
    }
    std::atomic<int> nice{-100};
  } writers;
  Rig rig;
  rig.worker.m_pWriters = &writers;
  rig.t.SetTrays({tray({"4901"})});
  ASSERT_TRUE(rig.worker.Start());
  ASSERT_TRUE(PumpUntil([&] { return !rig.worker.IsRunBusy(); }));
  EXPECT_EQ(writers.nice.load(), getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
}

// The POS starts the next tray as soon as it holds the sale's answer, which
// can be before the UI thread has finished the sale. Such a start waits (as
// the link-command handlers do while the worker is busy) and comes again
// once the owner has switched to its next screen and the worker is free:
// served earlier, its tray would be switched away unseen.
TEST(ExportRecogItemThread, AStartQueuedBeforeTheSaleEndsIsServedAfterTheViewSwitch) {
  Rig rig;
  const int linkTarget = UiDispatcher::Register([&](int msg, qintptr, qintptr) {
    if (msg != WM_KR_LINK_START) return;
    if (rig.worker.IsRunBusy()) {
      rig.t.app.DeferLinkCommand(msg);
      rig.owner.calls.append(QStringLiteral("start-waits"));
    } else {
      rig.owner.calls.append(QStringLiteral("start-served"));
    }
  });
  rig.t.app.SetLinkCommandTarget(linkTarget);
  rig.t.SetTrays({tray({"4901"})});
  ASSERT_TRUE(rig.worker.Start());
  ASSERT_TRUE(waitFor([&] { return QFile::exists(rig.t.pos + "/TM010042.TXT") && rig.worker.GetState() == CALC_STATE_WAIT; }));
  UiDispatcher::Post(linkTarget, WM_KR_LINK_START);  // behind the sale's end
  ASSERT_TRUE(PumpUntil([&] { return rig.owner.calls.contains("start-served"); }));
  Pump();
  UiDispatcher::Unregister(linkTarget);
  const QString calls = rig.owner.calls.join(' ');
  const qsizetype switched = rig.owner.calls.indexOf(QStringLiteral("msg:%1:0").arg(WM_KR_SWITCH_VIEW - WM_USER));
  ASSERT_GE(switched, 0) << calls.toStdString();
  EXPECT_GT(rig.owner.calls.indexOf("start-served"), switched) << calls.toStdString();
  EXPECT_EQ(rig.owner.calls.count("start-served"), 1) << calls.toStdString();
}

// A run that throws shows the exception's text, keeps the trays and takes
// the next start (a retry).
TEST(ExportRecogItemThread, AnExceptionIsShownAndTheRetryHandsOverOnce) {
  struct Throwing : ScriptedSaleWriters {
    bool WriteCheckoutData(SaleTrays trays, const CKRItemList& master, const CheckoutDataParams& params,
                           PosFailure* failure, std::vector<bool>* written) override {
      if (++calls == 1) throw std::runtime_error("disk on fire");
      return ScriptedSaleWriters::WriteCheckoutData(trays, master, params, failure, written);
    }
    int calls = 0;
  } writers;
  Rig rig;
  rig.worker.m_pWriters = &writers;
  rig.t.SetTrays({tray({"4901"})});
  ASSERT_TRUE(rig.worker.Start());
  ASSERT_TRUE(waitFor([&] { return !rig.worker.IsRunBusy(); }));
  EXPECT_EQ(rig.worker.GetErrorText(), "disk on fire");
  ASSERT_TRUE(PumpUntil([&] { return rig.owner.calls.contains("buttons"); }));
  EXPECT_TRUE(rig.owner.calls.contains("message:disk on fire:4"));
  EXPECT_TRUE(rig.t.doc.IsResultExist());

  ASSERT_TRUE(rig.worker.Start());
  ASSERT_TRUE(PumpUntil([&] { return !rig.worker.IsRunBusy(); }));
  EXPECT_EQ(rig.t.PosFiles(), QStringList{"TM010042.TXT"});
  EXPECT_FALSE(rig.t.doc.IsResultExist());
}

// The owner's sink outlives nothing: once the owner has unregistered, what
// the worker still posts is dropped.
TEST(DispatcherExportOwnerSink, CallsForAGoneOwnerAreDropped) {
  EnsureApp();
  OwnerScreen owner;
  DispatcherExportOwnerSink sink(owner.id, &owner);
  std::thread([&] {
    sink.ShowMessage("a", 0);
    sink.Progress()->setPosition(40);
    sink.SwitchView(KR_VIEW_LINK_WAIT);
  }).join();
  EXPECT_EQ(sink.Progress()->position(), 40);
  ASSERT_TRUE(PumpUntil([&] { return owner.calls.size() == 3; }));
  EXPECT_EQ(owner.calls, (QStringList{"message:a:0", "pos:40", "msg:1:18"}));
  UiDispatcher::Unregister(owner.id);
  EXPECT_FALSE(sink.Progress()->usable());
  sink.RestoreButtons();
  sink.StartThread(KR_THREAD_LEARNING_PLAIN);
  Pump();
  EXPECT_EQ(owner.calls.size(), 3);
}

}  // namespace
