#pragma once
// KRLinkFolderWatcher: a CKRFileChangeNotifyThread as the application holds
// its two watchers (mv::LinkFolderWatcher of the shell). Its messages go to
// the watch's owner through the UiDispatcher, so they are delivered on the UI
// thread or dropped once the owner is gone; the worker never blocks on it.
//
// The watch follows the folder's path for as long as it runs: a share
// mounted there after the start, unmounted a moment, mounted again or made
// anew is watched without a restart, and a command file is posted once its
// text is complete (see CKRFileChangeNotifyThread).

#include "poslink/file_change_notify_thread.h"
#include "shell/link_folder_watcher.h"

#include <atomic>
#include <memory>

class KRLinkFolderWatcher : public mv::LinkFolderWatcher {
 public:
  explicit KRLinkFolderWatcher(CKRFileChangeNotifyThread::WatchMode mode = CKRFileChangeNotifyThread::WatchMode::Auto);
  // Ends the worker; when an earlier StopAndWait hit its bound, the worker is
  // left to end on its own rather than waited for.
  ~KRLinkFolderWatcher() override;

  void SetWatch(const mv::LinkWatch& watch) override;
  // Starts a pass and returns once its watch is set up and has taken its
  // first look (or could not be set up, or after m_nSetUpBoundMs): what is
  // put in place afterwards is seen, and what was there is reported once it
  // stood. A folder that is not there yet (a share not mounted) does not
  // hold it: the pass logs a warning and watches it once it is there.
  bool Start() override;
  bool IsRunning() const override;
  bool StopAndWait(int timeoutMs) override;

  CKRFileChangeNotifyThread& Thread() { return *m_thread; }

  int m_nSetUpBoundMs = 5000;

 private:
  void WaitUntilSetUp(int arms, int failures, int ends) const;

  std::unique_ptr<CKRFileChangeNotifyThread> m_thread;
  CKRFileChangeNotifyThread::WatchMode m_mode;
  bool m_bStuck = false;
  std::atomic<bool> m_bStarted{false};
  std::atomic<int> m_nEndsAtStart{0};
};
