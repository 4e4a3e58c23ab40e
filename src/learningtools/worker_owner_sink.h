#pragma once
// What the learning and test workers do to the controls of the window that
// owns them, declared here and implemented by the screens and dialogs over
// the UI dispatcher (shell/ui_dispatcher.h). Every call is posted: it returns
// at once and is carried out on the user-interface thread, or dropped when the
// owner is gone. A worker never waits for its owner.
//
// Two objects, because owners differ in what they have: every owner may give
// a progress bar (KRWorkerProgressBar); only the learning-result screen and
// the recognition-rate test dialog give a sink (KRWorkerOwnerSink) for texts,
// buttons, controls and boxes. A worker without a sink moves the bar and
// writes the log, nothing else.

#include "model/progress.h"
#include "platform/event.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class CKRCalcThread;

// Polls the handles (stop, quit) without waiting: the index of the first one
// found set (0 stop, 1 quit), or 258 (mv::kWaitTimeout) when none is.
int KRWorkerPoll(int count, mv::Event* const* handles);
// Returns from the calling step with the poll's result when stop or quit is
// set (the steps poll between all their own steps).
#define KR_RETURN_IF_STOPPED(count, handles)                     \
  do {                                                           \
    const int kr_polled_ = KRWorkerPoll((count), (handles));     \
    if (kr_polled_ != mv::kWaitTimeout) return kr_polled_;       \
  } while (false)

// The end of a one-shot worker's run, for owners that wait for it: the
// worker's step sets its run-end event (manual reset) on every way out; the
// owner resets it before each start (KRStartRun) and waits with KRWaitRunEnd.
class KRRunEndSignal {
 public:
  explicit KRRunEndSignal(mv::Event& runEnd) : m_runEnd(runEnd) {}
  ~KRRunEndSignal() { m_runEnd.set(); }
  KRRunEndSignal(const KRRunEndSignal&) = delete;
  KRRunEndSignal& operator=(const KRRunEndSignal&) = delete;

 private:
  mv::Event& m_runEnd;
};
// Clears the run-end event and starts a run.
bool KRStartRun(CKRCalcThread& worker, mv::Event& runEnd);
// Waits for the run's end and for the worker to be back in its wait (so that
// the next start is not taken for a start during the run); false when
// timeoutMs passed first.
bool KRWaitRunEnd(CKRCalcThread& worker, mv::Event& runEnd, int timeoutMs);

// The named buttons of an owner screen a worker shows and hides.
enum class KROwnerButton { Back, Correct, Reflect, Delete };

class KRWorkerOwnerSink {
 public:
  virtual ~KRWorkerOwnerSink() = default;
  // The owner's message text (the learning-result screen's message window,
  // the dialog's status line), redrawn at once.
  virtual void SetText(const QString& text) = 0;
  virtual void ShowButton(KROwnerButton button, bool show) = 0;
  // Enables or disables one of the owner's controls by its identifier.
  virtual void EnableControl(int controlId, bool enable) = 0;
  // A message box of type (MB_* buttons and icon), topmost and in front. The
  // worker does not wait for the answer.
  virtual void ShowMessageBox(const QString& text, int type) = 0;
  // A click of the owner's back button, as if the clerk had pressed it.
  virtual void ClickBackButton() = 0;
};

// A progress bar of the owner. The reads answer from the last values set
// (a worker never asks the user-interface thread), so long operations that
// take a mv::ProgressSink (archive loads, trainings) can move it too.
class KRWorkerProgressBar : public mv::ProgressSink {
 public:
  virtual void SetRange(int lower, int upper) = 0;
  // One step up (the bar's step is 1).
  virtual void StepIt() = 0;
  virtual void Show(bool show) = 0;
  virtual int lower() const = 0;
};

// The state of a bar as the user-interface side applies it.
struct KRProgressBarState {
  int lower = 0;
  int upper = 100;
  int position = 0;
  bool visible = true;
};

// A KRWorkerProgressBar over the UI dispatcher: every change updates the
// values kept here and posts one call of apply (with the newest state) to the
// receiver `dispatcherId`; while such a call is pending no other is posted.
// Usable while the receiver is registered. Any thread; create and destroy it
// on the user-interface thread, after the workers that use it have stopped.
class KRDispatchedProgressBar : public KRWorkerProgressBar {
 public:
  KRDispatchedProgressBar(int dispatcherId, std::function<void(const KRProgressBarState&)> apply,
                          const KRProgressBarState& initial = {});
  ~KRDispatchedProgressBar() override;
  KRDispatchedProgressBar(const KRDispatchedProgressBar&) = delete;
  KRDispatchedProgressBar& operator=(const KRDispatchedProgressBar&) = delete;

  bool usable() const override;
  int position() const override;
  int upper() const override;
  int lower() const override;
  void setPosition(int position) override;
  void SetRange(int lower, int upper) override;
  void StepIt() override;
  void Show(bool show) override;

  struct Shared;

 private:
  void Changed(const std::function<void(KRProgressBarState&)>& change);
  int m_nDispatcherId;
  std::shared_ptr<Shared> m_shared;
};
