#pragma once
// LinkFolderWatcher: what the application needs of a link-folder watcher
// (CKRFileChangeNotifyThread of the POS link, which implements it; app/ hands
// it to CKRClientAppData). The application fills the watch while the worker
// is not running, starts it, restarts it when it has ended, and stops it with
// a bound at exit.
//
// The worker posts one message per listed file that appears, once its text
// is complete: UiDispatcher::Post(ownerId, messages[i], place, 0), in the
// order the files were put in place as far as it can tell, place being the
// message's place in that order (it grows with every message). A file that
// stays is not reported again, also not after its share was remounted; one
// written again in place (another text) is, and the handlers tell whether
// it is the same command or the next one.

#include <QString>
#include <QStringList>

#include <vector>

namespace mv {

struct LinkWatch {
  int ownerId = 0;            // UiDispatcher id the messages go to
  QString folder;             // the watched folder (may be a share path)
  QStringList files;          // full paths of the watched files
  std::vector<int> states;    // per file: 0 absent, 1 present
  std::vector<int> messages;  // per file: the message posted when it appears
  // The file posted first among files put in place at the same time whose
  // order the watcher cannot tell (-1: none).
  int firstWhenUnordered = -1;
};

class LinkFolderWatcher {
 public:
  virtual ~LinkFolderWatcher() = default;
  // Replaces what is watched. Called only while IsRunning() is false.
  virtual void SetWatch(const LinkWatch& watch) = 0;
  // Starts the worker (CKRCalcThread::Start); false only when its thread
  // cannot be created.
  virtual bool Start() = 0;
  // The worker is watching (CKRCalcThread state 2, running).
  virtual bool IsRunning() const = 0;
  // Ends the worker (quit) and waits for it at most timeoutMs; false when
  // the bound was hit (the worker is then left to end on its own).
  virtual bool StopAndWait(int timeoutMs) = 0;
};

}  // namespace mv
