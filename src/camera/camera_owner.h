#pragma once
// What the camera workers need of the screen that owns them, declared here
// and implemented by the screens over the UI dispatcher. Every call returns at
// once and is carried out on the user-interface thread; what is addressed to
// a screen that is gone is dropped. A worker never waits for the user
// interface except through a KRQuestion, whose wait is bounded.

#include <QString>

#include <opencv2/core.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace mv {
class Event;
}

// An OK/Cancel question a worker asks its owner. The user interface shows
// it and answers; the worker waits for the answer, but not forever.
class KRQuestion {
 public:
  explicit KRQuestion(const QString& text) : text_(text) {}
  const QString& Text() const { return text_; }

  // The clerk's answer (user-interface side); only the first one counts.
  void Answer(bool ok);
  // True when the asker no longer waits (the box may close).
  bool IsWithdrawn() const;
  // Worker side: waits for the answer through mv::sleeper() in short steps,
  // at most timeoutMs, ending early when one of the events is set (they stay
  // set). True only for an OK; a time-out, a stop or no answer withdraw the
  // question and count as Cancel.
  bool WaitForOk(int timeoutMs, std::span<mv::Event* const> wake);

 private:
  QString text_;
  mutable std::mutex mutex_;
  std::optional<bool> answer_;
  bool withdrawn_ = false;
};

class KRCameraWorkerOwner {
 public:
  virtual ~KRCameraWorkerOwner() = default;
  // A message (WM_KR_...) to the owner screen.
  virtual void PostToOwner(int message, int wParam, int lParam) = 0;
  // The same to the second window (the customer sub-window).
  virtual void PostToSecond(int message, int wParam, int lParam) = 0;
  // Shows text in the owner's message label for timeMs (0: until replaced).
  // The worker itself waits the time afterwards where the screen would have.
  virtual void ShowMessage(const QString& text, int timeMs) = 0;
  // Shows (or hides) the owner's controls.
  virtual void SetControlsVisible(bool visible) = 0;
  // Shows an OK/Cancel question (exclamation icon, topmost, in front) and
  // answers it when the clerk does.
  virtual void AskOkCancel(const std::shared_ptr<KRQuestion>& question) = 0;
};

// The main screen's colour-normalisation fit from the chessboard's dark and
// bright cells, which the Basler adjustment asks for after it has measured
// the board. The checkout screens fill it.
class KRColorFitHook {
 public:
  virtual ~KRColorFitHook() = default;
  virtual bool CalcNormalizeImageColorParam(const cv::Mat& maskBlack, const cv::Mat& maskWhite,
                                            const cv::Mat& image) = 0;
  virtual void ResetNormalizeImageColorParam() = 0;
};
