#pragma once
// CKRFileChangeNotifyThread: watches one link folder and posts a message for
// every watched file the POS puts there ("start.txt" -> WM_KR_LINK_START ...),
// once its text is complete. It neither reads nor deletes the files; the
// owner's handlers do.
//
// A pass watches until stop (result 0) or quit (result 1). It sets its watch
// up on the folder at the path: inotify, or, on a network file system (where
// inotify does not see other machines' changes) or when the owner asks,
// polling the folder every m_nPollIntervalMs. Either way a look (one
// reachability check, one ping for a share with a numeric host, and one
// listing) follows the setting up and every change of the folder's files.
//
// The watch follows the path. A link folder on a share is mounted after the
// terminal starts (until then the path shows the empty mount point),
// unmounted a moment, mounted again (another device), or made anew; a watch
// sees nothing of a folder mounted over the one it watches. So at least once
// per poll interval the pass compares the folder at the path with the one it
// watches (FolderIdentity::SameMount); when another is there, the watch moves
// to it at once: the mode is chosen again, the watch set up, and a look
// reports what it holds. A folder that is not there (or a share host that
// does not answer) is looked for again every poll interval: a warning in the
// log once per outage, an error once it has been away m_nOutOfSightErrorMs,
// and its return is information, since a share gone for a moment is ordinary
// in a shop. Other failures (no inotify, a folder that
// cannot be read) are errors, and the watch is set up again after a back-off
// (m_nBackoffFirstMs, doubling up to m_nBackoffMaxMs), interrupted by stop or
// quit.
//
// A command file is posted once its text is complete, never on the creation
// of an empty or growing file: a POS may create the file and write its text
// a moment later (on a share the two reach the terminal apart).
//  - inotify: a file renamed in (IN_MOVED_TO) or closed after writing
//    (IN_CLOSE_WRITE) is complete; a file the watcher learned of otherwise (a
//    creation without a close yet, a hard link, a writer that keeps it open,
//    a file found at the first look or after the watch moved) is complete
//    once it stood unchanged (size, modification time) for one poll interval.
//  - polled: once two looks one poll interval apart saw it unchanged.
// The time it stood counts from the first look that saw it as it is, also
// one of the same folder before a remount: a file the share held unchanged
// before it went is complete as soon as it is back.
// So a writer that pauses for longer than the poll interval gets its file
// posted half written: the interval bounds the pause it waits for.
// A file already posted is posted again when its text changes and is
// complete again (written again in place: the handlers decide whether that
// is the same command or the next one), as is another file made under the
// name. What decides "the same file" is the folder's identity (SameFolder:
// a remount of the same share keeps it, another folder at the path does not)
// with the file's inode and birth time, and its size and modification time
// for its text; a remount does not post the files it posted before.
//
// The messages go out in the order the files were put in place, as far as
// the watcher can tell: the files of an earlier look first; within one look
// by status-change time (a file renamed into place or written gets it then),
// and between two of the same time (the file system's clock ticks coarsely:
// a few milliseconds on a local disk, a second or two on a share) in the
// order of the notifications that completed them (the last one that
// completed a name gives its place, so a start.txt written again after a
// cancel.txt goes after it). A file's modification time never decides: a POS
// may prepare the next customer's start.txt before it writes the cancel.txt
// it puts in place first. Where the look cannot tell two files of the same
// time apart (a polled look, or a file no notification of the look completed,
// which goes after those one did), the file at m_nFirstWhenUnordered goes
// first (cancel.txt: it ends the customer before, never one the terminal
// cannot have shown yet), the others in the order of the list. Each message
// carries in wParam its place in that order: a number that grows with every
// message, across passes, so that the owner knows the order it learned of
// the files even when it serves them later.
//
// The watcher never removes or cleans anything. The owner fills the members
// (SetWatch) only while no pass runs, then starts a pass with Start().

#include "poslink/message_poster.h"

#include "foundation/calc_thread.h"
#include "platform/folder_identity.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <optional>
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
  // posting the message of the same position; every present flag cleared,
  // nothing counted as posted.
  void SetWatch(const QString& folder, const QStringList& names, const std::vector<unsigned>& messages,
                MessagePoster poster, WatchMode mode = WatchMode::Auto);

  // Ends the running pass and waits for it at most timeoutMs; true when no
  // pass runs afterwards (also when the thread was never started).
  bool Stop(int timeoutMs);

  int Calc(int count, mv::Event* const* handles) override;

  // Whether the current (or last) watch polls.
  bool IsPolling() const { return m_bPolling.load(); }
  // How often a watch was set up (first, after the folder at the path
  // changed, and again after failures; counted once its first look is taken)
  // and how many looks were taken, since construction: progress that owners
  // and tests can wait for.
  int ArmCount() const { return m_nArms.load(); }
  int LookCount() const { return m_nLooks.load(); }
  // How many passes have ended (stopped, or ended by an exception).
  int PassEndCount() const { return m_nPassEnds.load(); }
  // How many times a watch could not be set up or was lost, each logged: a
  // failure each time, a folder out of sight once per outage.
  int FailureCount() const { return m_nFailures.load(); }

  MessagePoster m_poster;            // the owner; empty: nothing is posted
  QString m_strFolder;               // the watched folder (a share path is mapped)
  QStringList m_arrFilePath;         // full path of every watched file
  std::vector<int> m_arrPresent;     // whether the file was there at the last look
  std::vector<unsigned> m_arrMessage;  // message of every watched file
  int m_bWatchSubtree = 0;           // only the folder itself is watched
  WatchMode m_mode = WatchMode::Auto;
  // How often the folder at the path is checked (and polled), and how long
  // a file learned of without its completion must stand unchanged.
  int m_nPollIntervalMs = 500;
  int m_nBackoffFirstMs = 1000;
  int m_nBackoffMaxMs = 30000;
  // How long the folder may be out of sight before that is logged as an
  // error (until then a warning).
  int m_nOutOfSightErrorMs = 30000;
  // The watched file posted first among files whose order a look cannot
  // tell (-1: none).
  int m_nFirstWhenUnordered = -1;

 private:
  using Clock = std::chrono::steady_clock;
  enum class Step { None, First, Wait, Retry };
  // How a watch ended when no stop or quit ended it.
  enum class Ending {
    Moved,       // another folder is at the path: watch it at once
    OutOfSight,  // no folder at the path, or its share host does not answer
    Failed,      // anything else: logged as an error, set up again after a back-off
  };
  struct PassEnd {
    int eventIndex = -1;  // the stop or quit index that ended it, or -1
    Ending ending = Ending::Failed;
    Step failed = Step::None;
    QString reason;       // the system's text of a failure, when it has one
    bool armed = false;   // the watch was set up before it ended
  };
  static PassEnd EndedBy(Ending ending, Step step = Step::None, const QString& reason = QString());

  // A watched file as a look saw it: which file (in which folder) and, as
  // far as size and modification time tell, which text.
  struct FileState {
    mv::FolderIdentity folder;
    unsigned long long inode = 0;
    bool hasBirth = false;
    long long bornSec = 0;
    unsigned bornNsec = 0;
    long long size = 0;
    long long modifiedSec = 0;
    unsigned modifiedNsec = 0;
    // The same file: the same folder (through whichever mount shows it), and
    // the same inode and birth time in it.
    bool SameFile(const FileState& other) const;
    bool SameText(const FileState& other) const;
  };
  struct Tracked {
    std::optional<FileState> last;  // as the last look that found it saw it
    Clock::time_point lastSince;    // since when it has been seen as it is
    std::optional<FileState> posted;  // as it was when it was last posted
  };
  // When a file was put in place: its status-change time.
  using PlacedAt = std::pair<long long, unsigned>;
  // Where the notifications of one wake completed each name: the place of
  // the last one that did (written and closed, or renamed in), from 1.
  using NotificationOrder = std::map<QString, int>;
  bool ReadState(const QString& path, FileState& state, PlacedAt& placed) const;


  PassEnd Watch(mv::Event* const* handles, int count);
  PassEnd WatchWithNotify(mv::Event* const* handles, int count);
  PassEnd WatchWithPolling(mv::Event* const* handles, int count);
  // Reads one wake's notifications; true when the watch was lost.
  bool ReadNotifications(int fd, NotificationOrder& completed);
  // The watched file named name was removed from the watched folder.
  void Removed(const QString& name);
  void SetUp();

  // One look at the watched folder. reachable: the caller has just found it
  // reachable; completed: the completions of the notifications that woke it
  // (none for a polled look); onlyOnChange: a poll that takes no look when
  // nothing changed since the last one and no file waits to stand.
  enum class Seen {
    Looked,
    Unchanged,    // a poll that found nothing changed
    Unreachable,  // the folder did not answer or could not be read: nothing changed
    Moved,        // another folder is at the path: nothing of the look counts
    Gone,         // no folder at the path
  };
  Seen Look(bool reachable, const NotificationOrder* completed = nullptr, bool onlyOnChange = false);
  // Moved or Gone when the path no longer leads to the watched folder.
  std::optional<Seen> Elsewhere() const;
  static Ending EndingOf(Seen elsewhere);
  // A file that has no post for its text yet, and when it will have stood
  // a poll interval.
  bool Waiting(size_t index) const;
  std::optional<Clock::time_point> NextStand() const;
  // A watched file one look found complete.
  struct Appearance {
    PlacedAt placed;
    int notified = 0;  // its place among the look's completions; 0: not known
    size_t index = 0;
  };
  // Posts the files of one look that appeared, in the order they were put
  // in place.
  void PostInOrder(std::vector<Appearance>& appeared);
  void ReportFailure(Step step, const QString& reason);
  void ReportOutOfSight();
  bool ChoosePolling() const;
  Clock::duration PollInterval() const;

  mv::FolderIdentity m_watched;           // the folder the current watch is on
  std::vector<Tracked> m_arrTracked;      // of every watched file
  std::set<QString> m_lastNames;          // the folder's names at the last look
  Clock::time_point m_lookedAt;           // when the last look began
  bool m_bOutOfSight = false;             // the folder is out of sight (logged once)
  bool m_bOutOfSightTooLong = false;      // and that long enough to be an error (logged once)
  Clock::time_point m_outOfSightSince;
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
