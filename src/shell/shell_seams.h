#pragma once
// Seams of the application shell: everything the shell's logic asks of the
// user or of the machine's user-facing services, as small interfaces. The
// real implementations are widgets (shell/ui, installed by app/); the ones
// installed by default answer headless (see each default); tests install the
// doubles of shell/seam_doubles.h.
//
// Install with the set* function (nullptr restores the default); the caller
// keeps ownership and must restore before the object dies. Every seam here is
// called on the UI thread only, unless its comment says otherwise; from a
// worker go through UiDispatcher (RunOnUi) or use ProgressSinkAdapter.

#include "model/progress.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QObject;

// ----- Message boxes -----
// Types: the low nibble chooses the buttons, bits 4-7 the icon; the box is
// always topmost and brought to the foreground.
inline constexpr int MB_OK = 0x00;
inline constexpr int MB_OKCANCEL = 0x01;
inline constexpr int MB_YESNOCANCEL = 0x03;
inline constexpr int MB_YESNO = 0x04;
inline constexpr int MB_ICONERROR = 0x10;
inline constexpr int MB_ICONQUESTION = 0x20;
inline constexpr int MB_ICONWARNING = 0x30;
inline constexpr int MB_ICONINFORMATION = 0x40;
// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

namespace mv {

// Captions for a box's buttons in place of its own ("はい", "いいえ", ...);
// an empty one keeps the box's.
struct MessageBoxCaptions {
  QString yes, no, ok, cancel;
};

class MessageBoxSeam {
 public:
  virtual ~MessageBoxSeam() = default;
  // Shows text with the buttons and icon of type; returns the button pressed
  // (IDOK, IDCANCEL, IDYES or IDNO).
  virtual int ShowMessage(const QString& text, int type) = 0;
  // The same with some buttons captioned otherwise (the learning question's
  // No is "あとで反映する"); a box that cannot caption its buttons shows its
  // own.
  virtual int ShowMessageWith(const QString& text, int type, const MessageBoxCaptions& captions) {
    (void)captions;
    return ShowMessage(text, type);
  }
};

// ----- File dialogs -----
struct FileDialogRequest {
  bool save = false;           // save dialog (no overwrite question) or open dialog
  bool multiSelect = false;    // open only
  QString filter;              // the system's form: "caption|patterns|caption|patterns||"
  int filterIndex = 0;         // the filter shown first, 1-based; 0 the first
  QString defaultExt;          // without the dot; appended to a name typed without one
  QString defaultName;         // file name proposed
  QString initialDir;          // folder shown first
  bool folder = false;         // choose one existing folder (open only); filter and names unused
  QString title;               // window title; empty for the dialog's own
};

class FileDialogSeam {
 public:
  virtual ~FileDialogSeam() = default;
  // Shows the dialog. False on cancel (paths untouched); otherwise the chosen
  // absolute paths are appended to paths (one unless multiSelect; one folder
  // with folder).
  virtual bool GetFileNames(const FileDialogRequest& request, QStringList* paths) = 0;
};

// "item master file (*.csv)|*.csv|all files (*.*)|*.*||" becomes
// "item master file (*.csv);;all files (*)": each caption keeps its text
// before the first "(" and gets its patterns, ";" separated patterns become
// blank-separated and "*.*" becomes "*".
QString ToQtFileFilter(const QString& systemFilter);

// ----- Sounds -----
class SoundSeam {
 public:
  virtual ~SoundSeam() = default;
  // Plays a sound file (absolute path); async returns at once.
  virtual void PlaySoundFile(const QString& path, bool async) = 0;
};

// ----- The progress dialog (the application's one CDlgProgress) -----
// Every operation is a no-op, 0 or "" while the dialog has no window
// (Exists() false).
class ProgressDialogSeam {
 public:
  virtual ~ProgressDialogSeam() = default;
  virtual bool Exists() const = 0;
  virtual void Show(bool show) = 0;
  virtual void SetMsg(const QString& text) = 0;
  virtual QString GetMsg() const = 0;
  virtual void SetRange(int lower, int upper) = 0;
  virtual void GetRange(int* lower, int* upper) const = 0;
  // Sets the bar and repaints it at once.
  virtual void SetPos(int position) = 0;
  virtual int GetPos() const = 0;
  // A cancel button under the bar that calls onCancel (UI thread) once when
  // pressed; an empty function takes it away. For operations that can end
  // early; the default dialog has none.
  virtual void OfferCancel(std::function<void()> onCancel) { (void)onCancel; }
  // Presses the offered cancel, if any, as the person would (an end request
  // while an operation runs).
  virtual void PressCancel() {}
  // Whether user input to receiver must get through while a run drops the
  // rest: the offered cancel and its window.
  virtual bool TakesInputDuringRun(const QObject* receiver) const {
    (void)receiver;
    return false;
  }
};

// A thread-safe mv::ProgressSink over the progress dialog, for long
// operations that run on a worker (sample archive loads, trainings). Reads
// answer from the last known values; positions set from a worker reach the
// dialog through the UiDispatcher (only the newest pending position is sent);
// on the UI thread they are set at once. Create it after the dialog's range
// is set, and create and destroy it on the UI thread; positions still pending
// when it is destroyed are dropped.
class ProgressSinkAdapter : public ProgressSink {
 public:
  explicit ProgressSinkAdapter(ProgressDialogSeam& dialog);
  ~ProgressSinkAdapter() override;
  ProgressSinkAdapter(const ProgressSinkAdapter&) = delete;
  ProgressSinkAdapter& operator=(const ProgressSinkAdapter&) = delete;
  bool usable() const override;
  int position() const override;
  int upper() const override;
  void setPosition(int position) override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// ----- The wait-for-children dialog of a parent's start-up -----
enum class ChildWaitButton { None, Start, Retry };

class ChildWaitDialog {
 public:
  virtual ~ChildWaitDialog() = default;
  // Shows the dialog (modal to the rest of the program) with its text.
  virtual void Open(const QString& text) = 0;
  virtual void SetMessage(const QString& text) = 0;
  // Keeps the program responsive for up to ms milliseconds; returns at once
  // with the button pressed (start, 1227; retry, 1309), else None.
  virtual ChildWaitButton WaitForButton(int ms) = 0;
  virtual void Close() = 0;
};

// ----- Installed instances -----
MessageBoxSeam& messageBox();
FileDialogSeam& fileDialog();
SoundSeam& sound();
ProgressDialogSeam& progressDialog();
ChildWaitDialog& childWaitDialog();
void setMessageBox(MessageBoxSeam* seam);
void setFileDialog(FileDialogSeam* seam);
void setSound(SoundSeam* seam);
void setProgressDialog(ProgressDialogSeam* seam);
void setChildWaitDialog(ChildWaitDialog* seam);

// Defaults (no display): the message box logs the text at level 3 and answers
// IDOK for OK and OK/Cancel boxes without a question, otherwise the safe
// answer (IDNO for yes/no boxes, IDCANCEL for the others); the file dialog
// cancels; the sound plays nothing; the progress dialog has no window; the
// child-wait dialog answers the start button at once.

// Shows a message from any thread: at once on the UI thread, else posted to
// the UI thread (the answer is lost: use it for notices only).
void ShowMessageFromAnyThread(const QString& text, int type);

}  // namespace mv
