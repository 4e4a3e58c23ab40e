#pragma once
// UiDispatcher: the one way from any thread to the user-interface thread.
//
// A receiver (a screen, the frame, the link-command handlers, a dialog)
// registers a handler on the UI thread and gets a numeric id. Workers,
// watchers and other libraries keep that id, never a pointer, and post to it
// from any thread:
//
//   int id = mv::UiDispatcher::Register([this](int msg, qintptr w, qintptr l) { ... });
//   mv::UiDispatcher::Post(id, WM_KR_START_THREAD, KR_THREAD_LEARNING);   // any thread
//   mv::UiDispatcher::RunOnUi(id, [=] { label->setText(text); });        // any thread
//   mv::UiDispatcher::Unregister(id);                                    // UI thread, before the receiver dies
//
// Guarantees:
//   - everything is delivered on the UI thread, as queued Qt events, in the
//     order each posting thread posted it (posts of different threads
//     interleave in arrival order);
//   - a post whose id is not registered when it is delivered is dropped and
//     counted (DroppedCount); ids are never reused, so a post for a receiver
//     that is gone never reaches a newer one;
//   - nothing posts or waits while holding a dispatcher lock that a handler
//     could need: handlers may post, register and unregister freely;
//   - RunOnUiAndWait never waits longer than its bound, so a worker cannot
//     hang on a stalled UI thread.
//
// The dispatcher lives for the whole process: Install() it once on the UI
// thread after the QCoreApplication exists. Before Install (or after the
// application is gone) posts are dropped and counted. The class is Qt Core
// only, so libraries below the widgets use it directly.

#include <QtGlobal>

#include <functional>

namespace mv {

class UiDispatcher {
 public:
  using Handler = std::function<void(int msg, qintptr wParam, qintptr lParam)>;

  UiDispatcher() = delete;

  // Makes the calling thread the UI thread and starts delivering. Needs a
  // QCoreApplication; idempotent on the same thread.
  static void Install();
  static bool IsInstalled();
  // True on the thread that called Install.
  static bool IsUiThread();

  // The id of the application itself, registered by Install and never
  // removed: for work that belongs to no receiver (a message box asked for
  // by a worker, a progress bar update).
  static int AppTarget();

  // UI thread only. Ids start at 1; 0 is never an id.
  static int Register(Handler handler);
  static void Unregister(int id);
  // Any thread: whether the id is registered right now.
  static bool IsRegistered(int id);

  // Any thread. False (and counted as dropped) when the dispatcher is not
  // installed or the id is not registered at the time of the post.
  static bool Post(int id, int msg, qintptr wParam = 0, qintptr lParam = 0);
  static bool RunOnUi(int id, std::function<void()> fn);

  // Runs fn on the UI thread and waits until it has run, at most timeoutMs
  // (negative: no bound; avoid). On the UI thread itself fn runs at once.
  // False when the bound was reached before fn started (fn then never runs)
  // or when the dispatcher is not installed. Once fn has started the call
  // waits for it to finish, so fn must be short; capture by value whatever
  // fn needs, since after a false return the caller's stack is gone.
  static bool RunOnUiAndWait(std::function<void()> fn, int timeoutMs);

  // Posts and jobs dropped so far (receiver gone, not installed, timed out).
  static long long DroppedCount();
  // Posts and jobs delivered so far.
  static long long DeliveredCount();
};

}  // namespace mv
