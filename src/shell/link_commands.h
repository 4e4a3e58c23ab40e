#pragma once
// The handlers of the nine link messages: the eight command files of the POS
// link folder (WM_KR_LINK_START .. WM_KR_LINK_SHUTDOWN) and the parent
// folder's start file of a child terminal (WM_KR_LINK_SYNC_PARENT_CHILD).
//
// One object handles all nine. Register() gives it a UiDispatcher id, which
// becomes the watchers' owner (CKRClientAppData::SetLinkCommandTarget); the
// watchers post to it. Messages are handled on the UI thread one at a time:
// a message that arrives while a handler runs (during a message box, say)
// waits until that handler has finished. Once the frame is closing, messages
// are dropped (exit.txt followed by start.txt serves only the exit).
//
// The POS's commands are served in the order it put them in place, which is
// the order the watcher learned of them (CKRFileChangeNotifyThread): it
// posts each message with its place in that order (wParam), and a command
// that waits (for a sale being finished, for a dropped tray capture) holds
// every command learned after it until it is served, even one whose times
// are older (a share that keeps a file's times on a move). A message posted
// again by what let go of a waiting command (kLinkCommandWake) only lets the
// queue go on; one from elsewhere, without a place, counts as learned when
// it comes. A file written anew under a command's name is another command,
// in the place its own message gives it. A message for a file already
// served serves nothing more.
//
// The handlers log under the frame's names ("CMainFrame::OnStartFileCreated"
// and so on) and answer a failure with "error.txt" and the removal of their
// command file. Every pause goes through the sleeper.
//
// A command consumes the command files that were in the link folder when
// its message first came (LinkCommandSnapshot), even when it is served
// later (it waited for a sale): what it removes is only those files, still
// unchanged. A command the POS wrote since (the next customer's start.txt
// after a cancel.txt) stays for its own message. A command file is one
// command from its creation until it is removed: its text landing after it
// was queued or served is still that command (the watcher posts it again),
// and only a file made anew under the name, or one written again once its
// serve was complete, is the POS's next command (mv::ServedLinkCommands, kept
// in the application data, so that a screen or a sale that finishes a
// command removes only the file it served:
// CKRClientAppData::FinishServedLinkCommand).
//
// A command other than cancel.txt tells that the POS has handled a result it
// read and left in the folder: the document's step KeepResultsThePosHandled
// decides that before the command is answered.

#include "shell/link_command_snapshot.h"

#include <QString>

#include <deque>
#include <tuple>

class CKRClientAppData;
class CKRClientDoc;

namespace mv {

class FramePort;
class MainScreenPort;

class LinkCommandHandlers {
 public:
  LinkCommandHandlers(CKRClientAppData& app, CKRClientDoc& doc, FramePort& frame, MainScreenPort& mainScreen);
  ~LinkCommandHandlers();
  LinkCommandHandlers(const LinkCommandHandlers&) = delete;
  LinkCommandHandlers& operator=(const LinkCommandHandlers&) = delete;

  // Registers with the UiDispatcher (UI thread) and makes this object the
  // watchers' owner. Returns the id.
  int Register();
  int DispatcherId() const { return m_nId; }

  // Handles a link message now, or after the one in progress. learned: the
  // message's place in the order the watcher learned of the files (its
  // wParam); 0 for a message without one; kLinkCommandWake for a waiting
  // command's message posted again.
  void OnMessage(int msg, qintptr learned = 0);

  void OnStartFileCreated();
  void OnStartMasterFileCreated();
  void OnStartCaptureFileCreated();
  void OnStartMaintenanceFileCreated();
  void OnStartCameraFileCreated();
  void OnCancelFileCreated();
  void OnExitFileCreated();
  void OnShutdownFileCreated();
  void OnStartSyncParentChildFileCreated();

 private:
  // A message as it came: its place in the watcher's order, and the command
  // files as it found them.
  struct Message {
    int msg = 0;
    qintptr learned = 0;
    LinkCommandSnapshot arrived;
  };
  // Where a command stands in the order it was learned of: the watcher's
  // place (for a message without one, the last place known when it came),
  // then the order the messages came in.
  struct Learned {
    qintptr place = 0;
    unsigned long long arrival = 0;
    bool operator<(const Learned& other) const {
      return std::tie(place, arrival) < std::tie(other.place, other.arrival);
    }
  };
  // A command not served yet, with the command files as its message first
  // found them.
  struct Queued {
    int msg = 0;
    LinkCommandSnapshot arrived;
    Learned learned;
  };
  enum class Arrival { Queued, Wake, AlreadyServed };

  void Handle(const Message& message);
  // Puts the command of a message in the queue in the order it was learned
  // of; a message for a command queued already is a wake (what held the
  // queue up may have let go).
  Arrival Enqueue(const Message& message);
  Learned LearnedNow(qintptr learned);
  void Insert(Queued command);
  static bool GoesBefore(const Queued& a, const Queued& b);
  // Serves the queue from its front until it is empty or its front waits.
  void ServeQueue();
  void Serve(int msg, const LinkCommandSnapshot& arrived);
  // The command files as a message finds them when it comes.
  LinkCommandSnapshot Arrived(int msg) const;
  bool Prologue(const QString& context, int mask, bool clearTraining, const QString& logText,
                bool acceptShutdownTest = false);
  void Fail(int code, int mask);
  bool CameraCheck(int mask);
  void BringForward(int view);
  // Stops the live workers, sets the capture mode, drops the trays of the
  // customer before (with a tray capture still under way) and runs the
  // recognise action; while a tray is still worked on, only brings the
  // terminal forward. A command that comes while a sale worker still
  // finishes its sale, or while a dropped tray capture still ends, waits
  // for it.
  void StartCapture(int msg, int captureMode, int masterMode, int linkState);
  // Either screen's sale worker is handing a sale over or finishing it.
  bool IsSaleBeingFinished() const;
  // When blocked, msg waits (logged with what it waits for): it stays at the
  // front of the queue, and whoever lets go posts it again. True then.
  bool WaitFor(int msg, bool blocked, const char* what);
  bool WaitsForSale(int msg);
  bool ReadLines(const QString& context, int mask, const QString& failText, QStringList* lines);
  void TakeDeleteLists(const QString& context);
  void PostToMainScreen(int bits);

  CKRClientAppData& m_app;
  CKRClientDoc& m_doc;
  FramePort& m_frame;
  MainScreenPort& m_main;
  int m_nId = 0;
  bool m_bBusy = false;
  std::deque<Message> m_pending;
  qintptr m_nLastLearned = 0;
  unsigned long long m_nArrivals = 0;
  // The POS's commands not served yet, in the order it put them in place;
  // the front one may wait (m_nWaitingMsg).
  std::deque<Queued> m_queue;
  int m_nWaitingMsg = 0;
  // Set by WaitFor while a command is served: it waits.
  bool m_bWaits = false;
  // The command files there when the command being handled first came, and
  // what it consumes of them.
  LinkCommandSnapshot m_arrived;
  LinkCommandSnapshot m_consumed;
};

}  // namespace mv
