#pragma once
// CKRFileChangeNotifyThread: watches one link folder and posts a message for
// every watched file that appears in it ("start.txt" -> WM_KR_LINK_START ...).
// It neither reads nor deletes the files; the owner's handlers do.
//
// A pass watches until stop (result 0) or quit (result 1). It blocks once on
// stop, quit and an inotify descriptor; on a network file system, where
// inotify does not see other machines' changes, or when the owner asks, it
// polls the folder's listing every m_nPollIntervalMs instead. Either way a
// change of the folder's file names wakes one look: one reachability check
// (one ping for a share with a numeric host) and one listing, then a message
// for each watched file that is present now and was absent at the previous
// look. A look at an unreachable folder changes no flag, so a share that
// comes back does not post its files again.
//
// The messages go out in the order the files were put in place, as far as
// the watcher can tell: the files of an earlier look first; within one look
// by status-change time (a file renamed into place gets it then), and
// between two of the same time (the file system's clock ticks coarsely: a
// few milliseconds on a local disk, a second or two on a share) in the order
// of their notifications. A file's modification time never decides: a POS
// may prepare the next customer's start.txt before it writes the cancel.txt
// it puts in place first. Where the look cannot tell two files of the same
// time apart (a polled look, or a file whose notification has not been read
// yet, which goes after those whose notification was read), the file at
// m_nFirstWhenUnordered goes first (cancel.txt: it ends the customer before,
// never one the terminal cannot have shown yet), the others in the order of
// the list. Each message carries in wParam its place in that order: a number
// that grows with every message, across passes, so that the owner knows the
// order it learned of the files even when it serves them later.
//
// Polling sees no removals, and a file renamed over another of the same name
// is no removal to inotify either, so a look also tells the files apart: a
// watched file that is another file than at the previous look (another inode
// or birth time; where the file system keeps no birth time, another
// modification time or size) counts as a new appearance. So a command file
// removed and written again between two looks, or written anew over one
// still there, is reported once, like any other appearance.
//
// A failure (the folder missing or gone, the watch lost) is logged and the
// watch is set up again after a back-off (m_nBackoffFirstMs, doubling up to
// m_nBackoffMaxMs), interrupted by stop or quit; once it is set up again a
// look reports what appeared meanwhile.
//
// The owner fills the members (SetWatch) only while no pass runs, then
// starts a pass with Start().

#include "poslink/message_poster.h"

#include "foundation/calc_thread.h"

#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <utility>
#include <vector>

class CKRFileChangeNotifyThread : public CKRCalcThread {
 public:
  enum class WatchMode {
    Auto,    // polling on a network file system, inotify elsewhere
    Notify,  // inotify
    Poll,    // polling
  };

  CKRFileChangeNotifyThread();
  ~CKRFileChangeNotifyThread() override;

  // Watches folder for the files of names (plain names in the folder), each
  // posting the message of the same position; every present flag cleared.
  void SetWatch(const QString& folder, const QStringList& names, const std::vector<unsigned>& messages,
                MessagePoster poster, WatchMode mode = WatchMode::Auto);

  // Ends the running pass and waits for it at most timeoutMs; true when no
  // pass runs afterwards (also when the thread was never started).
  bool Stop(int timeoutMs);

  int Calc(int count, mv::Event* const* handles) override;

  // Whether the current (or last) pass polls.
  bool IsPolling() const { return m_bPolling.load(); }
  // How often a watch was set up (first and again after failures) and how
  // many looks were taken, since construction: progress that owners and
  // tests can wait for.
  int ArmCount() const { return m_nArms.load(); }
  int LookCount() const { return m_nLooks.load(); }
  // How many passes have ended (stopped, or ended by an exception).
  int PassEndCount() const { return m_nPassEnds.load(); }
  // How many times a watch could not be set up or was lost (each logged).
  int FailureCount() const { return m_nFailures.load(); }

  MessagePoster m_poster;            // the owner; empty: nothing is posted
  QString m_strFolder;               // the watched folder (a share path is mapped)
  QStringList m_arrFilePath;         // full path of every watched file
  std::vector<int> m_arrPresent;     // whether the file was there at the last look
  std::vector<unsigned> m_arrMessage;  // message of every watched file
  int m_bWatchSubtree = 0;           // only the folder itself is watched
  WatchMode m_mode = WatchMode::Auto;
  int m_nPollIntervalMs = 500;
  int m_nBackoffFirstMs = 1000;
  int m_nBackoffMaxMs = 30000;
  // The watched file posted first among files whose order a look cannot
  // tell (-1: none).
  int m_nFirstWhenUnordered = -1;

 private:
  enum class Step { None, First, Wait, Retry };
  struct PassEnd {
    int eventIndex = -1;  // the stop or quit index that ended it, or -1
    Step failed = Step::None;
    QString reason;       // the system's text of a failure, when it has one
    bool armed = false;   // the watch was set up before it ended
  };

  // Which file a path names, as far as polling can tell.
  struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long bornSec = 0;  // birth time, when the file system keeps it
    unsigned bornNsec = 0;
    long long modifiedSec = 0;  // modification time and size otherwise
    unsigned modifiedNsec = 0;
    long long size = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  // When a file was put in place: its status-change time.
  using PlacedAt = std::pair<long long, unsigned>;
  // Where the notifications of one wake put each name: the place of the
  // last one that put a file under it (created or renamed in), from 1.
  using NotificationOrder = std::map<QString, int>;
  static bool ReadIdentity(const QString& path, FileIdentity& identity, PlacedAt* placed = nullptr);
  // Whether a watched file in names is another file than at the last look.
  bool AnotherFileAppeared(const std::set<QString>& names) const;

  PassEnd WatchWithNotify(mv::Event* const* handles, int count, bool recovering);
  PassEnd WatchWithPolling(mv::Event* const* handles, int count, bool recovering);
  // One look at the folder; false (no flag changed) when it is unreachable.
  // reachable: the caller has just found the folder reachable; notified:
  // the order of the notifications that woke it (none for a polled look).
  bool Look(bool reachable = false, const NotificationOrder* notified = nullptr);
  // A watched file one look found appeared.
  struct Appearance {
    PlacedAt placed;
    int notified = 0;  // its place among the look's notifications; 0: not known
    size_t index = 0;
  };
  // Posts the files of one look that appeared, in the order they were put
  // in place.
  void PostInOrder(std::vector<Appearance>& appeared);
  void ReportFailure(Step step, const QString& reason);
  bool ChoosePolling() const;

  std::vector<FileIdentity> m_arrIdentity;  // of every watched file present at the last look
  std::atomic<bool> m_bPolling{false};
  std::atomic<int> m_nArms{0};
  std::atomic<int> m_nPassEnds{0};
  std::atomic<int> m_nFailures{0};
  std::atomic<int> m_nLooks{0};
  long m_nPosted = 0;  // messages posted since construction: the last one's place
};

// Whether folder lies on a file system whose changes inotify does not see
// (CIFS/SMB, NFS, FUSE, 9P, Ceph, AFS, Coda).
bool IsNetworkFileSystem(const QString& folder);
