#include "housekeeping/ui/run_with_progress.h"

#include "shell/ui/own_close.h"

#include "foundation/log_manager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace mv {

namespace {

// One run's meeting point of the worker and the user-interface thread. The
// worker only writes this state under its mutex; the user-interface thread
// looks at it from a timer of the run's loop. (Posting a call to the loop
// from the worker would hand a Qt object between the threads through Qt's
// own locks, which the thread sanitizer cannot see.)
struct RunState {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  bool answered = false;
  bool answer = false;
  std::function<void()> question;  // a question for the user-interface thread
  QEventLoop* loop = nullptr;
  ProgressDialogSeam* dialog = nullptr;
  bool dialogShown = false;
};

// How often the run's loop looks for a question or the end of the work.
constexpr int kServePeriodMs = 5;

// UI thread: asks a waiting question, and ends the loop once the work is done.
void Serve(RunState& state) {
  std::function<void()> question;
  bool done = false;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    question.swap(state.question);
    done = state.done;
  }
  if (question) question();
  if (done) state.loop->quit();
}

thread_local RunState* t_run = nullptr;  // the run a worker serves
int g_runs = 0;                          // UI thread: runs under way
int g_letInput = 0;                      // UI thread: a question is on show

bool IsUserInput(const QEvent& event) {
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
      return true;
    case QEvent::Close:
      // The window manager's close button. The program's own closes (the
      // end of the session, exit.txt) come the same way and go through: the
      // frame waits for the run's handler itself.
      return event.spontaneous() && !IsOwnCloseUnderWay();
    default:
      return false;
  }
}

// Drops user input to every object of the application while installed,
// except what the dialog takes during a run (its offered cancel).
class InputBlocker : public QObject {
 public:
  explicit InputBlocker(const ProgressDialogSeam& dialog) : dialog_(dialog) {}
  bool eventFilter(QObject* receiver, QEvent* event) override {
    return g_letInput == 0 && IsUserInput(*event) && !dialog_.TakesInputDuringRun(receiver);
  }

 private:
  const ProgressDialogSeam& dialog_;
};

// The core's sink: the dialog's bar, and the dialog's cancel as a flag the
// core polls from its thread.
class CancellableSink : public ProgressSink {
 public:
  explicit CancellableSink(ProgressSink& bar) : bar_(bar) {}
  bool usable() const override { return bar_.usable(); }
  int position() const override { return bar_.position(); }
  int upper() const override { return bar_.upper(); }
  void setPosition(int position) override {
    positionSet_.store(true);
    bar_.setPosition(position);
  }
  bool cancelled() const override { return cancelled_.load(); }
  void Cancel() { cancelled_.store(true); }
  // UI thread, after the core ended: the dialog shows the core's last
  // position. A position the core set just before it ended may still be on
  // its way to the dialog (or the run's loop never ran, the core was that
  // quick), and the bar drops what is on its way once the run is over.
  void ShowLastPosition() {
    if (positionSet_.load()) bar_.setPosition(bar_.position());
  }

 private:
  ProgressSink& bar_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> positionSet_{false};
};

}  // namespace

bool IsRunningWithProgress() { return g_runs > 0; }

void RunWithProgressVoid(const std::function<void(ProgressSink*)>& work, const RunOptions& options,
                         ProgressDialogSeam* dialogArg) {
  ProgressDialogSeam& dialog = dialogArg != nullptr ? *dialogArg : progressDialog();
  if (options.showDialog) dialog.Show(true);
  ProgressSinkAdapter bar(dialog);
  CancellableSink sink(bar);
  if (options.cancellable) dialog.OfferCancel([&sink] { sink.Cancel(); });
  QEventLoop loop;
  RunState state;
  state.loop = &loop;
  state.dialog = &dialog;
  state.dialogShown = options.showDialog;
  InputBlocker blocker(dialog);
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr) app->installEventFilter(&blocker);
  ++g_runs;
  std::exception_ptr error;
  std::thread worker([&] {
    t_run = &state;
    try {
      work(&sink);
    } catch (...) {
      error = std::current_exception();
    }
    t_run = nullptr;
    std::lock_guard<std::mutex> lock(state.mutex);
    state.done = true;
  });
  QTimer serve;
  QObject::connect(&serve, &QTimer::timeout, &loop, [&state] { Serve(state); });
  serve.start(kServePeriodMs);
  bool done = false;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    done = state.done;
  }
  if (!done) loop.exec();
  serve.stop();
  worker.join();
  sink.ShowLastPosition();
  --g_runs;
  if (app != nullptr) app->removeEventFilter(&blocker);
  if (options.cancellable) dialog.OfferCancel({});
  // Input that arrived during the run has been dropped; posted paint and
  // timer events were served by the loop.
  if (options.hideDialog) dialog.Show(false);
  if (error) std::rethrow_exception(error);
}

bool AskOnUi(const std::function<bool()>& ask) {
  RunState* state = t_run;
  if (state == nullptr) return ask();
  std::unique_lock<std::mutex> lock(state->mutex);
  state->answered = false;
  state->question = [state, &ask] {
    if (state->dialogShown) state->dialog->Show(false);
    ++g_letInput;
    bool answer = false;
    try {
      answer = ask();
    } catch (...) {
      CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("AskOnUi"), QStringLiteral("question failed"));
    }
    --g_letInput;
    if (state->dialogShown) state->dialog->Show(true);
    std::lock_guard<std::mutex> answerLock(state->mutex);
    state->answer = answer;
    state->answered = true;
    state->changed.notify_all();
  };
  // The user-interface thread runs the run's loop until this worker ends, so
  // the question is always served; the wait lasts as long as the person takes.
  state->changed.wait(lock, [state] { return state->answered; });
  return state->answer;
}

}  // namespace mv
