#pragma once
// Test doubles of the shell's seams and ports, for the tests of every library
// that uses them: each records what it was asked, in order, and answers what
// the test scripted. Not thread-safe unless said: use them on the UI thread.

#include "platform/clock.h"
#include "shell/frame_port.h"
#include "shell/link_command_file.h"
#include "shell/link_folder_watcher.h"
#include "shell/main_screen_port.h"
#include "shell/shell_seams.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

namespace mv {

// Answers from a queue (then the default answer); records every box.
class RecordingMessageBox : public MessageBoxSeam {
 public:
  struct Shown {
    QString text;
    int type;
    MessageBoxCaptions captions;
  };
  int ShowMessage(const QString& text, int type) override;
  int ShowMessageWith(const QString& text, int type, const MessageBoxCaptions& captions) override;
  void QueueAnswer(int answer) { answers_.push_back(answer); }
  std::vector<Shown> shown;
  int defaultAnswer = IDOK;

 private:
  std::deque<int> answers_;
};

// Answers each dialog with the next queued selection; cancels when none is
// queued. Records the requests.
class ScriptedFileDialog : public FileDialogSeam {
 public:
  bool GetFileNames(const FileDialogRequest& request, QStringList* paths) override;
  void QueueSelection(const QStringList& paths) { selections_.push_back(paths); }
  std::vector<FileDialogRequest> requests;

 private:
  std::deque<QStringList> selections_;
};

class RecordingSound : public SoundSeam {
 public:
  void PlaySoundFile(const QString& path, bool async) override { played.append(path); (void)async; }
  QStringList played;
};

// A progress dialog whose window exists; every position set is recorded.
class RecordingProgressDialog : public ProgressDialogSeam {
 public:
  bool Exists() const override { return exists; }
  void Show(bool show) override { shown = show; }
  void SetMsg(const QString& text) override;
  QString GetMsg() const override;
  void SetRange(int lower, int upper) override;
  void GetRange(int* lower, int* upper) const override;
  void SetPos(int position) override;
  int GetPos() const override;
  std::vector<int> Positions() const;
  QStringList Messages() const;
  void OfferCancel(std::function<void()> onCancel) override { this->onCancel = std::move(onCancel); }
  void PressCancel() override {
    if (onCancel) onCancel();
  }
  bool exists = true;
  bool shown = false;
  std::function<void()> onCancel;  // what the offered cancel calls

 private:
  mutable std::mutex mutex_;
  QString msg_;
  int lower_ = 0;
  int upper_ = 100;
  int pos_ = 0;
  std::vector<int> positions_;
  QStringList messages_;
};

// Presses the queued buttons, one per wait (None when the queue is empty);
// each wait moves the clock, when given, by its length.
class ScriptedChildWaitDialog : public ChildWaitDialog {
 public:
  explicit ScriptedChildWaitDialog(ManualClock* clock = nullptr) : clock_(clock) {}
  void Open(const QString& text) override;
  void SetMessage(const QString& text) override { texts.append(text); }
  ChildWaitButton WaitForButton(int ms) override;
  void Close() override { ++closed; }
  void QueueButton(ChildWaitButton b) { buttons_.push_back(b); }
  QStringList texts;  // every text shown, in order
  int opened = 0;
  int closed = 0;
  int waits = 0;

 private:
  ManualClock* clock_;
  std::deque<ChildWaitButton> buttons_;
};

// Records every call as a line ("SwitchView 0", "SetForeground 1", ...).
class RecordingFramePort : public FramePort {
 public:
  int GetActiveViewIndex() const override { return activeView; }
  void SwitchView(int index) override;
  void ShowFrame() override { calls.append(QStringLiteral("ShowFrame")); }
  void SetFullScreen(bool full) override;
  bool IsFullScreen() const override { return fullScreen; }
  void SetForeground(bool front) override;
  void RepaintNow() override { calls.append(QStringLiteral("RepaintNow")); }
  void RefreshTrays() override { calls.append(QStringLiteral("RefreshTrays")); }
  void Close() override { calls.append(QStringLiteral("Close")); }
  bool IsClosing() const override { return closing; }
  void UpdateWindowTitle() override { calls.append(QStringLiteral("UpdateWindowTitle")); }
  bool IsRecognitionBusy() const override { return recognitionBusy; }
  bool IsSaleBeingFinished() const override { return saleBeingFinished; }
  void StopViewThread(int index, int bits, bool wait) override;
  void ClearCameraPropertyOpenedFromMenu() override { calls.append(QStringLiteral("ClearCameraPropertyOpenedFromMenu")); }
  int activeView = 0;
  bool fullScreen = false;
  bool recognitionBusy = false;
  bool saleBeingFinished = false;
  bool closing = false;
  QStringList calls;
};

// Records every call as a line ("StopThread 0x103 1", "RecognizeCamera", ...).
class RecordingMainScreenPort : public MainScreenPort {
 public:
  int DispatcherId() const override { return dispatcherId; }
  CKRCapture* GetCapture() override { return nullptr; }
  bool HasCapture() const override { return hasCapture; }
  bool IsBaslerCameraClosed() override { return baslerClosed; }
  bool InitCamera() override;
  int GetLargeLoopSleepTime() override { return largeLoopSleepTime; }
  bool IsCameraAvailable() override { return cameraAvailable; }
  void StartThread(int bits) override;
  void StopThread(int bits, bool wait) override;
  void SetCaptureMode(const CaptureModeRequest& request) override;
  void RecognizeCamera() override { calls.append(QStringLiteral("RecognizeCamera")); }
  bool IsSaleBeingFinished() const override { return saleBeingFinished; }
  bool IsTrayCaptureEnding() const override { return trayCaptureEnding; }
  // A capture under way (trayCapturing) is dropped and then ends.
  void DropTrayCapture() override;
  void ShowNotice(const QString& text) override { calls.append(QStringLiteral("ShowNotice:") + text); }
  bool saleBeingFinished = false;
  bool trayCaptureEnding = false;
  bool trayCapturing = false;
  int dispatcherId = 0;
  bool hasCapture = true;
  bool baslerClosed = false;
  bool cameraAvailable = true;
  int largeLoopSleepTime = -1;
  QStringList calls;
  std::vector<CaptureModeRequest> captureModes;
  QString lastItemCode;  // code of the last capture mode's item
};

// Fails the first `failures` opens (all with -1), then reads for real.
// Thread-safe.
class FailingLinkFileOpener : public LinkFileOpener {
 public:
  explicit FailingLinkFileOpener(int failures) : failures_(failures) {}
  bool Read(const QString& path, qsizetype maxBytes, QByteArray* bytes, QString* error) override;
  int Attempts() const { return attempts_.load(); }

 private:
  std::atomic<int> failures_;
  std::atomic<int> attempts_{0};
};

// A watcher without a thread: records the watch and the calls.
class FakeLinkFolderWatcher : public LinkFolderWatcher {
 public:
  void SetWatch(const LinkWatch& w) override {
    watch = w;
    ++setCount;
  }
  bool Start() override {
    ++startCount;
    running = startResult;
    return startResult;
  }
  bool IsRunning() const override { return running; }
  bool StopAndWait(int timeoutMs) override {
    ++stopCount;
    lastTimeout = timeoutMs;
    running = false;
    return stopResult;
  }
  LinkWatch watch;
  int setCount = 0;
  int startCount = 0;
  int stopCount = 0;
  int lastTimeout = 0;
  bool running = false;
  bool startResult = true;
  bool stopResult = true;
};

// Installs a double for its lifetime.
template <class Seam, void (*Set)(Seam*)>
class ScopedSeam {
 public:
  explicit ScopedSeam(Seam* seam) { Set(seam); }
  ~ScopedSeam() { Set(nullptr); }
  ScopedSeam(const ScopedSeam&) = delete;
  ScopedSeam& operator=(const ScopedSeam&) = delete;
};

}  // namespace mv
