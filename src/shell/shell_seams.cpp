/*
 * Each user-facing service of the shell is reached through a process-wide slot that returns the
 * installed implementation, or a headless fallback while none is installed; the accessors and
 * setters near the end only forward to these slots. A converter turns pipe-separated dialog
 * filters into Qt's form. The progress adapter carries positions from a worker to the dialog
 * through the UiDispatcher, and shares its state with the posted jobs so that they may outlive it.
 */
#include "shell/shell_seams.h"

#include "foundation/log_manager.h"
#include "shell/ui_dispatcher.h"

#include <atomic>

namespace mv {

namespace {

class HeadlessMessageBox : public MessageBoxSeam {
 public:
  int ShowMessage(const QString& text, int type) override {
    CKRLogManager::Write(KR_LOG_INFO, QStringLiteral("MessageBox"), text);
    // Only the low nibble picks the answer, so icon bits make no difference: MB_YESNO |
    // MB_ICONQUESTION is 0x24, masks to 0x04 and gives IDNO. MB_YESNOCANCEL (0x03) falls to the
    // default.
    switch (type & 0x0F) {
      case MB_OK:
      case MB_OKCANCEL: return IDOK;
      case MB_YESNO: return IDNO;
      default: return IDCANCEL;
    }
  }
};

class HeadlessFileDialog : public FileDialogSeam {
 public:
  bool GetFileNames(const FileDialogRequest&, QStringList*) override { return false; }
};

class SilentSound : public SoundSeam {
 public:
  void PlaySoundFile(const QString&, bool) override {}
};

class NoProgressDialog : public ProgressDialogSeam {
 public:
  bool Exists() const override { return false; }
  void Show(bool) override {}
  void SetMsg(const QString&) override {}
  QString GetMsg() const override { return {}; }
  void SetRange(int, int) override {}
  void GetRange(int* lower, int* upper) const override {
    if (lower != nullptr) *lower = 0;
    if (upper != nullptr) *upper = 0;
  }
  void SetPos(int) override {}
  int GetPos() const override { return 0; }
};

class StartAtOnceChildWait : public ChildWaitDialog {
 public:
  void Open(const QString&) override {}
  void SetMessage(const QString&) override {}
  ChildWaitButton WaitForButton(int) override { return ChildWaitButton::Start; }
  void Close() override {}
};

// Holds a bare pointer. get() hands out a reference that set() does not track, so an object being
// replaced must outlive the calls already made through it.
template <class Seam, class Default>
class Slot {
 public:
  Seam& get() {
    Seam* s = installed_.load();
    return s != nullptr ? *s : fallback_;
  }
  void set(Seam* s) { installed_.store(s); }

 private:
  Default fallback_;
  std::atomic<Seam*> installed_{nullptr};
};

Slot<MessageBoxSeam, HeadlessMessageBox>& MessageBoxSlot() {
  static Slot<MessageBoxSeam, HeadlessMessageBox> slot;
  return slot;
}
Slot<FileDialogSeam, HeadlessFileDialog>& FileDialogSlot() {
  static Slot<FileDialogSeam, HeadlessFileDialog> slot;
  return slot;
}
Slot<SoundSeam, SilentSound>& SoundSlot() {
  static Slot<SoundSeam, SilentSound> slot;
  return slot;
}
Slot<ProgressDialogSeam, NoProgressDialog>& ProgressSlot() {
  static Slot<ProgressDialogSeam, NoProgressDialog> slot;
  return slot;
}
Slot<ChildWaitDialog, StartAtOnceChildWait>& ChildWaitSlot() {
  static Slot<ChildWaitDialog, StartAtOnceChildWait> slot;
  return slot;
}

// "(*.csv)" style tail of a caption removed: the patterns follow separately.
QString CaptionText(const QString& caption) {
  const qsizetype paren = caption.indexOf(QLatin1Char('('));
  return (paren < 0 ? caption : caption.left(paren)).trimmed();
}

// Blank entries are dropped and the rest trimmed: "*.jpg; *.png;" gives "*.jpg *.png".
QString QtPatterns(const QString& patterns) {
  QStringList out;
  for (const QString& p : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString t = p.trimmed();
    if (t.isEmpty()) continue;
    out.append(t == QLatin1String("*.*") ? QStringLiteral("*") : t);
  }
  return out.join(QLatin1Char(' '));
}

}  // namespace

QString ToQtFileFilter(const QString& systemFilter) {
  const QStringList parts = systemFilter.split(QLatin1Char('|'));
  QStringList filters;
  // Walks pairs of caption and patterns. "a|*.x||" splits into four parts, the last two empty, so
  // the second pair ends the loop. A last caption without patterns is ignored, and an empty filter
  // is a single part, which gives an empty result.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty() && parts[i + 1].isEmpty()) break;  // the closing "||"
    filters.append(CaptionText(parts[i]) + QStringLiteral(" (") + QtPatterns(parts[i + 1]) + QLatin1Char(')'));
  }
  return filters.join(QStringLiteral(";;"));
}

// ----- ProgressSinkAdapter -----

struct ProgressSinkAdapter::Shared {
  ProgressDialogSeam* dialog = nullptr;  // cleared by the adapter's destructor (UI thread)
  std::atomic<bool> usable{false};
  std::atomic<int> upper{0};
  std::atomic<int> position{0};
  // -1 means that no job is posted; otherwise this is the position the posted job will deliver.
  std::atomic<int> pending{-1};
};

// Existence and upper bound are read once here, so a later change of the dialog's range goes
// unseen.
ProgressSinkAdapter::ProgressSinkAdapter(ProgressDialogSeam& dialog) : shared_(std::make_shared<Shared>()) {
  shared_->dialog = &dialog;
  shared_->usable.store(dialog.Exists());
  int lower = 0;
  int upper = 0;
  dialog.GetRange(&lower, &upper);
  shared_->upper.store(upper);
  shared_->position.store(dialog.GetPos());
}

// Queued jobs keep Shared alive through their own pointer; the cleared dialog makes them do
// nothing.
ProgressSinkAdapter::~ProgressSinkAdapter() { shared_->dialog = nullptr; }

bool ProgressSinkAdapter::usable() const { return shared_->usable.load(); }

int ProgressSinkAdapter::position() const { return shared_->position.load(); }

int ProgressSinkAdapter::upper() const { return shared_->upper.load(); }

void ProgressSinkAdapter::setPosition(int position) {
  shared_->position.store(position);
  if (UiDispatcher::IsUiThread()) {
    if (shared_->dialog != nullptr) shared_->dialog->SetPos(position);
    return;
  }
  // One job in flight at a time carries the newest position.
  if (shared_->pending.exchange(position) != -1) return;
  std::shared_ptr<Shared> shared = shared_;
  UiDispatcher::RunOnUi(UiDispatcher::AppTarget(), [shared] {
    // Emptied before SetPos, so that a position set meanwhile posts a new job instead of being
    // lost. When a worker sets 5, 6 and 7 before this runs, only the 5 posts a job, and that job
    // takes the 7.
    const int newest = shared->pending.exchange(-1);
    if (newest >= 0 && shared->dialog != nullptr) shared->dialog->SetPos(newest);
  });
}

// ----- installed instances -----

MessageBoxSeam& messageBox() { return MessageBoxSlot().get(); }
FileDialogSeam& fileDialog() { return FileDialogSlot().get(); }
SoundSeam& sound() { return SoundSlot().get(); }
ProgressDialogSeam& progressDialog() { return ProgressSlot().get(); }
ChildWaitDialog& childWaitDialog() { return ChildWaitSlot().get(); }
void setMessageBox(MessageBoxSeam* seam) { MessageBoxSlot().set(seam); }
void setFileDialog(FileDialogSeam* seam) { FileDialogSlot().set(seam); }
void setSound(SoundSeam* seam) { SoundSlot().set(seam); }
void setProgressDialog(ProgressDialogSeam* seam) { ProgressSlot().set(seam); }
void setChildWaitDialog(ChildWaitDialog* seam) { ChildWaitSlot().set(seam); }

void ShowMessageFromAnyThread(const QString& text, int type) {
  if (UiDispatcher::IsUiThread()) {
    messageBox().ShowMessage(text, type);
    return;
  }
  if (!UiDispatcher::IsInstalled()) {  // no user interface to show it on
    CKRLogManager::Write(KR_LOG_INFO, QStringLiteral("MessageBox"), text);
    return;
  }
  // The text is captured by value because the caller may have returned before the job runs. The
  // box is looked up inside the job, so the seam installed at that moment shows it.
  UiDispatcher::RunOnUi(UiDispatcher::AppTarget(), [text, type] { messageBox().ShowMessage(text, type); });
}

}  // namespace mv
