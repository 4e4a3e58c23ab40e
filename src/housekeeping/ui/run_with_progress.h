#pragma once
// RunWithProgress: runs a long core (a housekeeping operation, the POS
// import, a load or a deletion) on a worker thread while the application's
// progress dialog stays on show and keeps repainting, the user-interface
// thread keeps serving its timers and paint events, and user input to every
// window is dropped. It returns when the core has ended, with the core's
// result; the caller shows its boxes afterwards.
//
//   mv::DocOpResult r = mv::RunWithProgress<mv::DocOpResult>(
//       [&](mv::ProgressSink* sink) { return mv::InitDocSyncParent(doc, sink); });
//
// The core gets a thread-safe sink over the dialog's bar (its range is the
// one the caller set). A core that must ask the user something half-way
// calls AskOnUi from the worker: the question runs on the user-interface
// thread (input is let through to it) and the worker waits for the answer.
//
// UI thread only; not re-entrant from a core (a core runs on the worker).

#include "shell/shell_seams.h"

#include <functional>
#include <optional>
#include <utility>

namespace mv {

struct RunOptions {
  bool showDialog = true;  // show (and repaint) the dialog before the run
  bool hideDialog = true;  // hide it after the run
  // Offer the dialog's cancel for the run (input to it gets through); a
  // press makes the core's sink answer cancelled(), and the core ends early.
  bool cancellable = false;
};

// Runs work on a worker; see above. An exception leaving work is caught
// and rethrown on the calling thread.
void RunWithProgressVoid(const std::function<void(ProgressSink*)>& work, const RunOptions& options = {},
                         ProgressDialogSeam* dialog = nullptr);

template <class T>
T RunWithProgress(const std::function<T(ProgressSink*)>& work, const RunOptions& options = {},
                  ProgressDialogSeam* dialog = nullptr) {
  std::optional<T> result;
  RunWithProgressVoid([&](ProgressSink* sink) { result.emplace(work(sink)); }, options, dialog);
  return std::move(*result);
}

// From the core of a run: runs ask on the user-interface thread, with the
// progress dialog hidden around it and user input let through, and returns
// its answer. Called on the UI thread itself (no run), it just runs ask.
bool AskOnUi(const std::function<bool()>& ask);

// Whether a RunWithProgress is under way (user input is being dropped).
bool IsRunningWithProgress();

}  // namespace mv
