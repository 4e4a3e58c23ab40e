#pragma once
// ExportOwnerSink: how the sale worker reaches the screen that started it
// (the recognition screen or the main screen): its message label and
// progress bar, a beep, its buttons, view switches, worker starts, the
// customer window's timer and work that must run on the UI thread. Every
// call returns at once and may come from any thread; nothing waits for the
// UI thread, so a UI thread that waits for the worker cannot deadlock it.
//
// DispatcherExportOwnerSink is the program's form: each call is posted
// through the UiDispatcher to the owner's id, either as the owner's own
// message (WM_KR_SWITCH_VIEW, WM_KR_START_THREAD, WM_KR_UPDATE_IMAGE) or as a
// call of the owner's ExportOwnerControls on the UI thread; once the owner
// has unregistered, calls are dropped. RecordingExportOwnerSink records the
// calls in order for tests and tools.

#include "model/progress.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Pictures of the message label.
inline constexpr int KR_LABEL_PICTURE_NONE = 0;
inline constexpr int KR_LABEL_PICTURE_ERROR = 4;

class ExportOwnerSink {
 public:
  virtual ~ExportOwnerSink() = default;
  // The owner refreshes its window title and paints.
  virtual void RefreshTitle() = 0;
  // The message label with text and picture, shown; hidden.
  virtual void ShowMessage(const QString& text, int picture) = 0;
  virtual void HideMessage() = 0;
  // As ShowMessage; the owner hides the label again after ms.
  virtual void ShowMessageFor(const QString& text, int picture, int ms) = 0;
  // The progress bar shown or hidden, and the bar as a long operation moves
  // it (positions 0..its upper limit); null when the owner has none.
  virtual void ShowProgress(bool show) = 0;
  virtual mv::ProgressSink* Progress() = 0;
  // MB_ICONINFORMATION or MB_ICONERROR.
  virtual void Beep(int type) = 0;
  // WM_KR_UPDATE_IMAGE: the owner redraws.
  virtual void UpdateImage() = 0;
  // The owner shows its buttons by its own rules, not busy (the recognition
  // screen: buttons enabled and UpdateButtonVisible(0); the main screen: the
  // rules of its activation).
  virtual void RestoreButtons() = 0;
  // WM_KR_SWITCH_VIEW and WM_KR_START_THREAD, posted to the owner.
  virtual void SwitchView(int index) = 0;
  virtual void StartThread(int bits) = 0;
  // After a failed sale the owner's live picture comes back by the owner's
  // own rule (the main screen's in link mode: only while a POS customer
  // waits).
  virtual void ResumeLive() = 0;
  // The customer window keeps showing the settled tray: its live refresh off
  // and the frame's live timer started again with ms.
  virtual void StartSubWindowLiveTimer(int ms) = 0;
  // Runs work on the UI thread, after everything posted before it (the next
  // queued image lives there).
  virtual void RunOnUiThread(std::function<void()> work) = 0;
};

// What the owner screen offers the program's sink; called on the UI thread
// only.
class ExportOwnerControls {
 public:
  virtual ~ExportOwnerControls() = default;
  virtual void UpdateWindowTitle() = 0;
  virtual void ShowMessage(const QString& text, int picture) = 0;
  virtual void HideMessage() = 0;
  virtual void ShowMessageFor(const QString& text, int picture, int ms) = 0;
  virtual void ShowProgress(bool show) = 0;
  virtual void SetProgressPos(int position) = 0;
  virtual void Beep(int type) = 0;
  virtual void RestoreButtons() = 0;
  virtual void StartSubWindowLiveTimer(int ms) = 0;
  // An owner without a live picture has nothing to resume.
  virtual void ResumeLive() {}
};

class DispatcherExportOwnerSink : public ExportOwnerSink {
 public:
  // ownerId: the owner's UiDispatcher id; controls: the owner itself (its
  // calls are dropped once ownerId is unregistered, so controls must live
  // until then); progressUpper: the upper limit of the owner's bar.
  DispatcherExportOwnerSink(int ownerId, ExportOwnerControls* controls, int progressUpper = 100);
  ~DispatcherExportOwnerSink() override;

  void RefreshTitle() override;
  void ShowMessage(const QString& text, int picture) override;
  void HideMessage() override;
  void ShowMessageFor(const QString& text, int picture, int ms) override;
  void ShowProgress(bool show) override;
  mv::ProgressSink* Progress() override;
  void Beep(int type) override;
  void UpdateImage() override;
  void RestoreButtons() override;
  void SwitchView(int index) override;
  void StartThread(int bits) override;
  void ResumeLive() override;
  void StartSubWindowLiveTimer(int ms) override;
  void RunOnUiThread(std::function<void()> work) override;

 private:
  class PostedProgress;
  void OnControls(std::function<void(ExportOwnerControls&)> call);

  int ownerId_;
  ExportOwnerControls* controls_;
  std::unique_ptr<PostedProgress> progress_;
};

// Records every call as a line ("message:<text>:<picture>", "hide-message",
// "message-for:<text>:<picture>:<ms>", "progress:1", "beep:<type>",
// "update-image", "buttons", "view:<index>", "thread:<bits>", "live",
// "sub-window:<ms>", "title", "ui-work"); progress positions are recorded
// apart. Work for the UI thread runs at once, on the calling thread, unless
// deferred, when RunDeferredWork runs it. Thread-safe.
class RecordingExportOwnerSink : public ExportOwnerSink {
 public:
  RecordingExportOwnerSink();
  ~RecordingExportOwnerSink() override;

  void RefreshTitle() override;
  void ShowMessage(const QString& text, int picture) override;
  void HideMessage() override;
  void ShowMessageFor(const QString& text, int picture, int ms) override;
  void ShowProgress(bool show) override;
  mv::ProgressSink* Progress() override;
  void Beep(int type) override;
  void UpdateImage() override;
  void RestoreButtons() override;
  void SwitchView(int index) override;
  void StartThread(int bits) override;
  void ResumeLive() override;
  void StartSubWindowLiveTimer(int ms) override;
  void RunOnUiThread(std::function<void()> work) override;

  // Holds work for the UI thread until RunDeferredWork.
  void SetDeferWork(bool defer);
  // Runs the held work in order; returns how many ran.
  int RunDeferredWork();

  QStringList Calls() const;
  // The calls that start with prefix.
  QStringList CallsStartingWith(const QString& prefix) const;
  std::vector<int> ProgressPositions() const;
  void Clear();
  // Adds a line of the caller's own among the calls (for example when the
  // run released its start).
  void Note(const QString& line) { Record(line); }
  // Called after each recorded call (for tools that report progress).
  std::function<void(const QString& call)> onCall;

 private:
  class RecordedProgress;
  void Record(const QString& call);

  mutable std::mutex mutex_;
  QStringList calls_;
  bool defer_ = false;
  std::deque<std::function<void()>> deferred_;
  std::unique_ptr<RecordedProgress> progress_;
};
