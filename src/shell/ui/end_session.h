#pragma once
// The end of the user's session: SIGTERM, SIGHUP and SIGINT (an
// interrupt from the terminal it was started from) reach the UI thread
// through a pipe written by the signal handler (the only thing a handler
// may safely do) and read by a socket notifier, which runs the handler
// given here. One instance at a time; the previous signal actions come
// back when it is destroyed (or the signals are ignored from then on, see
// KRIgnoreEndSessionSignalsAfterRelease).
//
// While it is installed the database client library, which catches SIGTERM
// and SIGINT itself and chains to this handler, leaves the program's
// connections open for the signals noted here (KRDbLeaveSignalsToProgram,
// KRDbNoteSessionEndSignal): the end of the session runs with the database,
// and a sale being written is finished.

#include <functional>
#include <memory>

class QSocketNotifier;

class KREndSessionSignals {
 public:
  explicit KREndSessionSignals(std::function<void(int signal)> handler);
  ~KREndSessionSignals();
  KREndSessionSignals(const KREndSessionSignals&) = delete;
  KREndSessionSignals& operator=(const KREndSessionSignals&) = delete;

  bool IsInstalled() const { return m_bInstalled; }
  // Runs the handler for the signals noted since the event loop last
  // looked (when none runs, they wait in the pipe).
  void ServePending() { OnReadable(); }

 private:
  void OnReadable();

  std::function<void(int)> m_handler;
  std::unique_ptr<QSocketNotifier> m_notifier;
  bool m_bInstalled = false;
};

// For a program whose session ends with its process: the release of the
// end-of-session handling (its last write done) leaves the three signals
// ignored for the rest of the process, in place of the actions before it.
// Each signal goes from handled to ignored in one step, so that no moment
// is left in which a late signal would take its default action and end the
// process half way through its teardown (code 143). Called before the
// release; without it the release puts the actions back.
void KRIgnoreEndSessionSignalsAfterRelease();
