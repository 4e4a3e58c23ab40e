/*
 * Carries a worker's requests to its owner screen, or notes them as text lines. In the dispatching
 * sink, calls on the owner's controls go through OnControls, while UpdateImage, SwitchView and
 * StartThread post plain messages and RunOnUiThread passes its work straight on; the owner's id
 * addresses them all. In the recording sink, calls meet in Record, which appends under a mutex and
 * then tells onCall. Each sink owns one progress object, which Progress() lends out and which dies
 * with the sink.
 */
#include "poslink/export_owner_sink.h"

#include "foundation/kr_messages.h"
#include "shell/ui_dispatcher.h"

// ----- the program's sink -----

// The owner's bar seen from the worker: positions go to the UI thread, reads
// answer from what was last sent.
class DispatcherExportOwnerSink::PostedProgress : public mv::ProgressSink {
 public:
  PostedProgress(DispatcherExportOwnerSink& sink, int upper) : sink_(sink), upper_(upper) {}
  bool usable() const override { return mv::UiDispatcher::IsRegistered(sink_.ownerId_); }
  int position() const override { return position_.load(); }
  int upper() const override { return upper_; }
  void setPosition(int position) override {
    // Stored before the bar's call is posted, so position() answers with the new value at once,
    // even while the bar still shows the old one.
    position_.store(position);
    sink_.OnControls([position](ExportOwnerControls& c) { c.SetProgressPos(position); });
  }

 private:
  DispatcherExportOwnerSink& sink_;
  // Only reported to callers; setPosition does not clamp to it.
  const int upper_;
  std::atomic<int> position_{0};
};

DispatcherExportOwnerSink::DispatcherExportOwnerSink(int ownerId, ExportOwnerControls* controls, int progressUpper)
    : ownerId_(ownerId), controls_(controls), progress_(std::make_unique<PostedProgress>(*this, progressUpper)) {}

// Defined here because unique_ptr needs the complete PostedProgress to delete it, and the header
// only declares that class.
DispatcherExportOwnerSink::~DispatcherExportOwnerSink() = default;

void DispatcherExportOwnerSink::OnControls(std::function<void(ExportOwnerControls&)> call) {
  // Without controls these calls are dropped, but posted messages and RunOnUiThread still go out,
  // as they need only the owner's id.
  if (controls_ == nullptr) return;
  // The lambda takes a copy of the pointer instead of this, so a call still queued does not need
  // the sink to be alive, only the controls.
  ExportOwnerControls* controls = controls_;
  mv::UiDispatcher::RunOnUi(ownerId_, [controls, call = std::move(call)] { call(*controls); });
}

void DispatcherExportOwnerSink::RefreshTitle() {
  OnControls([](ExportOwnerControls& c) { c.UpdateWindowTitle(); });
}

void DispatcherExportOwnerSink::ShowMessage(const QString& text, int picture) {
  OnControls([text, picture](ExportOwnerControls& c) { c.ShowMessage(text, picture); });
}

void DispatcherExportOwnerSink::HideMessage() {
  OnControls([](ExportOwnerControls& c) { c.HideMessage(); });
}

void DispatcherExportOwnerSink::ShowMessageFor(const QString& text, int picture, int ms) {
  OnControls([text, picture, ms](ExportOwnerControls& c) { c.ShowMessageFor(text, picture, ms); });
}

void DispatcherExportOwnerSink::ShowProgress(bool show) {
  OnControls([show](ExportOwnerControls& c) { c.ShowProgress(show); });
}

// Not null here, even when the sink was built without controls.
mv::ProgressSink* DispatcherExportOwnerSink::Progress() { return progress_.get(); }

void DispatcherExportOwnerSink::Beep(int type) {
  OnControls([type](ExportOwnerControls& c) { c.Beep(type); });
}

void DispatcherExportOwnerSink::UpdateImage() { mv::UiDispatcher::Post(ownerId_, WM_KR_UPDATE_IMAGE, 0, 0); }

void DispatcherExportOwnerSink::RestoreButtons() {
  OnControls([](ExportOwnerControls& c) { c.RestoreButtons(); });
}

void DispatcherExportOwnerSink::SwitchView(int index) { mv::UiDispatcher::Post(ownerId_, WM_KR_SWITCH_VIEW, index); }

void DispatcherExportOwnerSink::StartThread(int bits) { mv::UiDispatcher::Post(ownerId_, WM_KR_START_THREAD, bits); }

void DispatcherExportOwnerSink::ResumeLive() {
  OnControls([](ExportOwnerControls& c) { c.ResumeLive(); });
}

void DispatcherExportOwnerSink::StartSubWindowLiveTimer(int ms) {
  OnControls([ms](ExportOwnerControls& c) { c.StartSubWindowLiveTimer(ms); });
}

void DispatcherExportOwnerSink::RunOnUiThread(std::function<void()> work) {
  mv::UiDispatcher::RunOnUi(ownerId_, std::move(work));
}

// ----- the recording sink -----

class RecordingExportOwnerSink::RecordedProgress : public mv::ProgressSink {
 public:
  bool usable() const override { return true; }
  int position() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    // 0 before the first position and again after clear().
    return positions_.empty() ? 0 : positions_.back();
  }
  int upper() const override { return 100; }
  void setPosition(int position) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Repeats and steps backwards are kept as they come: 10, 10, 5 gives three entries.
    positions_.push_back(position);
  }
  std::vector<int> positions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return positions_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    positions_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int> positions_;
};

RecordingExportOwnerSink::RecordingExportOwnerSink() : progress_(std::make_unique<RecordedProgress>()) {}

RecordingExportOwnerSink::~RecordingExportOwnerSink() = default;

void RecordingExportOwnerSink::Record(const QString& call) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.append(call);
  }
  // Called after the lock is released: the mutex is not recursive, so a callback that reads
  // Calls() would otherwise deadlock. onCall itself is read without the lock, so set it before
  // other threads use the sink.
  if (onCall) onCall(call);
}

void RecordingExportOwnerSink::RefreshTitle() { Record(QStringLiteral("title")); }

void RecordingExportOwnerSink::ShowMessage(const QString& text, int picture) {
  Record(QStringLiteral("message:%1:%2").arg(text).arg(picture));
}

void RecordingExportOwnerSink::HideMessage() { Record(QStringLiteral("hide-message")); }

void RecordingExportOwnerSink::ShowMessageFor(const QString& text, int picture, int ms) {
  Record(QStringLiteral("message-for:%1:%2:%3").arg(text).arg(picture).arg(ms));
}

void RecordingExportOwnerSink::ShowProgress(bool show) { Record(QStringLiteral("progress:%1").arg(show ? 1 : 0)); }

mv::ProgressSink* RecordingExportOwnerSink::Progress() { return progress_.get(); }

void RecordingExportOwnerSink::Beep(int type) { Record(QStringLiteral("beep:%1").arg(type)); }

void RecordingExportOwnerSink::UpdateImage() { Record(QStringLiteral("update-image")); }

void RecordingExportOwnerSink::RestoreButtons() { Record(QStringLiteral("buttons")); }

void RecordingExportOwnerSink::SwitchView(int index) { Record(QStringLiteral("view:%1").arg(index)); }

void RecordingExportOwnerSink::StartThread(int bits) { Record(QStringLiteral("thread:%1").arg(bits)); }

void RecordingExportOwnerSink::ResumeLive() { Record(QStringLiteral("live")); }

void RecordingExportOwnerSink::StartSubWindowLiveTimer(int ms) { Record(QStringLiteral("sub-window:%1").arg(ms)); }

void RecordingExportOwnerSink::RunOnUiThread(std::function<void()> work) {
  // Noted when the work is handed over, not when it runs. Work that calls RefreshTitle therefore
  // leaves "ui-work" before "title".
  Record(QStringLiteral("ui-work"));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (defer_) {
      deferred_.push_back(std::move(work));
      return;
    }
  }
  // Runs outside the lock, so the work may call this sink again.
  work();
}

void RecordingExportOwnerSink::SetDeferWork(bool defer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Switching this off does not run what is already held; that still waits for RunDeferredWork,
  // while new work runs at once and so overtakes it.
  defer_ = defer;
}

int RecordingExportOwnerSink::RunDeferredWork() {
  int ran = 0;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (deferred_.empty()) return ran;
      work = std::move(deferred_.front());
      deferred_.pop_front();
    }
    // Taken off the queue first and run unlocked, so work may hand over more. With two held and
    // the first adding a third while deferring is on, this call runs all three and returns 3.
    work();
    ++ran;
  }
}

QStringList RecordingExportOwnerSink::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

QStringList RecordingExportOwnerSink::CallsStartingWith(const QString& prefix) const {
  QStringList out;
  // Works on the copy from Calls(), which takes the lock itself; locking here as well would
  // deadlock.
  for (const QString& call : Calls()) {
    if (call.startsWith(prefix)) out.append(call);
  }
  return out;
}

// Positions have their own list and mutex, so their order relative to the recorded calls is not
// known.
std::vector<int> RecordingExportOwnerSink::ProgressPositions() const { return progress_->positions(); }

void RecordingExportOwnerSink::Clear() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Held work and the defer switch are left as they are; only the recorded lines and, below, the
    // positions go.
    calls_.clear();
  }
  progress_->clear();
}
