#pragma once
// CKRClientAppData: the part of the application object CKRClientApp that
// needs no widgets: the run's mode flags, the state of the POS link command
// being served, the two paths the last start.txt and capture.txt named, and
// the link folder operations (folder checks, command-file clearing,
// "error.txt", the two folder watchers). CKRClientApp of shell/ui holds one
// and installs it with SetKRAppData so that screens and workers reach it.
//
// Threads: the flags and the link state are atomics, the two paths are
// guarded; StartLinkPos, DeleteLinkFilePos, SetLinkErrorFile and
// DeleteLinkErrorFile may run on any thread (the sale export worker calls
// StartLinkPos): their file work runs on the caller's thread, the frame is
// sent back on the UI thread and message boxes are shown only there. The
// watcher operations run on the UI thread.

#include "shell/link_command_snapshot.h"
#include "shell/link_files.h"

#include <QString>

#include <atomic>
#include <deque>
#include <mutex>

class CKRSettings;

namespace mv {
class FramePort;
class LinkFolderWatcher;
}  // namespace mv

// The wParam of a waiting command's message posted again: it names no new
// file, it only lets the link-command handlers go on.
constexpr qintptr kLinkCommandWake = -1;

class CKRClientAppData {
 public:
  CKRClientAppData() = default;
  CKRClientAppData(const CKRClientAppData&) = delete;
  CKRClientAppData& operator=(const CKRClientAppData&) = delete;

  // ----- Wiring (app/) -----
  // The settings store (owned by the application).
  CKRSettings* m_pSettings = nullptr;
  // The frame and its UiDispatcher id (0 and null while there is none).
  void SetFrame(mv::FramePort* frame, int frameDispatcherId);
  // The UiDispatcher id the watchers post the link messages to (the
  // link-command handlers).
  void SetLinkCommandTarget(int dispatcherId) { m_nLinkCommandTarget.store(dispatcherId); }
  // The two watchers (owned by the application; either may be null).
  void SetWatchers(mv::LinkFolderWatcher* posWatcher, mv::LinkFolderWatcher* parentWatcher);

  // ----- State shared by the frame, the screens and the workers -----
  std::atomic<int> m_bMaintenanceMode{0};
  std::atomic<int> m_bTrainingMode{0};
  std::atomic<int> m_bLearningMode{0};
  std::atomic<int> m_bLearningPending{0};
  std::atomic<int> m_bChildSyncPending{0};
  std::atomic<int> m_nLinkState{KR_LINK_STATE_NONE};

  // The checked path of the last start.txt and capture.txt (empty when none
  // or refused).
  QString GetLinkStartFile() const;
  void SetLinkStartFile(const QString& path);
  QString GetLinkCaptureFile() const;
  void SetLinkCaptureFile(const QString& path);
  // In link mode, the customer of a served start.txt is still being served:
  // the link state is the recognise command's and its start.txt is still in
  // the link folder (the sale, 戻る or 取消 removes it).
  bool IsLinkCustomerWaiting() const;

  // ----- Link folder operations -----
  // The program's start: checks the link folder and, when it is there,
  // removes what an earlier exchange left (the two remembered files when they
  // are regular files, every command file); fills and starts the POS watcher
  // (also when the folder is not there yet: a share mounted later is watched
  // once it is), then StartLinkPos. A "result.txt" is left to the sale
  // records: the start has already decided what it means.
  bool StartWatchFilePos(bool showMessage);
  // Starts the POS watcher again when it is not running, without clearing the
  // link folder: what the POS wrote there since is answered, not removed (the
  // clean folder belongs to the program's start only). TRUE.
  bool ReStartWatchFilePos();
  // The common end of a served command: checks the link folder (empty: 40275;
  // connection refused: 40276; missing: 40277; each with 40241, shown when
  // showMessage, logged at level 1), removes the command files of mask and,
  // in link mode with toBack, sends the frame behind the POS window. With
  // consumed, only the files of mask that are still the ones it saw.
  bool StartLinkPos(bool showMessage, bool toBack, int mask, const mv::LinkCommandSnapshot* consumed = nullptr);
  // Removes every command file whose mask bit is set; a missing file is no
  // error. With consumed, a file written since that snapshot (another file
  // under the name, or one it did not see) is another command of the POS:
  // kept, and logged; the serve of each served command it consumed is
  // complete (ServedLinkCommands::Complete), removed or not.
  void DeleteLinkFilePos(int mask, const mv::LinkCommandSnapshot* consumed = nullptr);
  // The command files of the link folder as they are now (any thread).
  mv::LinkCommandSnapshot LinkCommandFilesNow() const;
  // What the link-command handlers have served, one command per name, and
  // whether each serve is complete (any thread).
  mv::ServedLinkCommands ServedCommands() const;
  // The command of mask is served with file (or, while it is served, its
  // text landed: the newer state).
  void ServeLinkCommand(int mask, const mv::LinkFileIdentity& file);
  // The files served, as last noted: what a sale answers.
  mv::LinkCommandSnapshot ServedLinkCommands() const;
  // Serves every file of the snapshot at once (tests that stand for the
  // handlers).
  void SetServedLinkCommands(const mv::LinkCommandSnapshot& served);
  // StartLinkPos for a command a screen finishes (戻る, 取消): of the files
  // of mask it removes only those still the ones served. A file the POS
  // wrote since under the same name is its next command, served in its turn.
  bool FinishServedLinkCommand(bool showMessage, bool toBack, int mask);
  // Writes the code (decimal digits, no line end) to "error.txt" under a
  // temporary name renamed into place, so that the POS never reads it empty.
  // Codes of 8 or more are refused.
  bool SetLinkErrorFile(int code);
  // Removes "error.txt" (retrying); TRUE when it is gone.
  bool DeleteLinkErrorFile();
  // On a child terminal: checks the parent folder, removes its start file,
  // fills and starts the parent watcher, StartLinkParent. TRUE at once on a
  // parent.
  bool StartWatchFileParent(bool showMessage);
  bool ReStartWatchFileParent();
  // On a child: checks the parent folder (empty: 40278; missing: 40251) and
  // removes its start file. TRUE at once on a parent.
  bool StartLinkParent(bool showMessage);
  void DeleteLinkFileParent();
  // Ends both watchers, waiting at most timeoutMs for each; a hit bound is
  // logged at level 1. False when a bound was hit.
  bool StopWatchers(int timeoutMs);

  // POS commands that wait (for the previous sale being finished, for a
  // dropped tray capture): their files stay in the link folder, and once
  // what held them up lets go their messages are posted to the link-command
  // handlers again, as wakes (wParam kLinkCommandWake), and served in the
  // order the POS put them in place. A command already waiting is not
  // queued twice (its file is the same). Any thread.
  void DeferLinkCommand(int msg);
  void ResumeDeferredLinkCommand();

 private:
  bool CheckLinkFolder(bool showMessage, const QString& context);
  // Fills and starts the POS watcher unless it runs; false when it cannot.
  bool StartPosWatcher(const QString& context);
  // Notes on the served commands that the serve of mask ended (answered:
  // the file it consumed).
  void CompleteServe(int mask, const std::optional<mv::LinkFileIdentity>& answered, bool removed);
  bool CheckParentFolder(const QString& folder, bool showMessage, const QString& context);
  void SendFrameToBack();
  void RemoveRememberedFile(const QString& path, const QString& context);

  mutable std::mutex m_csLinkFiles;
  QString m_strLinkStartFile;
  QString m_strLinkCaptureFile;
  std::atomic<mv::FramePort*> m_pFrame{nullptr};
  std::atomic<int> m_nFrameTarget{0};
  std::atomic<int> m_nLinkCommandTarget{0};
  std::mutex m_csDeferred;
  std::deque<int> m_deferredLinkCommands;
  mv::ServedLinkCommands m_servedLinkCommands;  // guarded by m_csLinkFiles
  mv::LinkFolderWatcher* m_pWatchPos = nullptr;
  mv::LinkFolderWatcher* m_pWatchParent = nullptr;
};

// The installed application data, or nullptr.
CKRClientAppData* KRAppData();
// Installs it (nullptr removes it); the caller keeps ownership.
void SetKRAppData(CKRClientAppData* data);
