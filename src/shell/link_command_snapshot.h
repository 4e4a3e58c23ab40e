#pragma once
// LinkCommandSnapshot: which file each command-file name of the POS link
// folder held at one moment, and in which folder. A POS writes each command
// once and waits, and may write the next one (the next customer's start.txt)
// as soon as it has its answer: a command served late, or a sale answered,
// removes only the files it saw, still unchanged; a file written since under
// the same name, or one that was not there, is another command, left for its
// own message.
//
// The link folder is often a share mounted at its path: mounted after the
// program starts, unmounted a moment, mounted again with another device
// number. A file is therefore known relative to the folder it lies in
// (FolderIdentity::SameFolder), never by the device number: the same file
// seen through two mounts of one share is the same file, and a file of the
// empty mount point or of a folder made anew is another one.
//
// A file is one command from its creation until it is removed (SameFile: its
// folder, inode and birth time): a POS that opens start.txt, writes its text
// and closes it has written one command, however late the text lands. Its
// size and times say whether it was written since (SameState): what was
// served and answered is removed only while it is still as it was then.
// The times only tell states apart here: the order of the POS's commands is
// the order the folder's watcher learned of them (LinkCommandHandlers).

#include "shell/link_files.h"

#include "platform/folder_identity.h"

#include <QString>

#include <array>
#include <optional>

namespace mv {

struct LinkFileIdentity {
  // The folder the file was seen in. A record of an earlier version of the
  // program knows only the device number (folder unset).
  std::optional<FolderIdentity> folder;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  // Birth time, where the file system keeps one.
  bool hasBirth = false;
  long long bornSec = 0;
  long long bornNsec = 0;
  long long size = 0;
  long long modifiedSec = 0;
  long long modifiedNsec = 0;
  long long changedSec = 0;
  long long changedNsec = 0;

  // The same file: in the same folder, whatever device a mount gave it, with
  // the same inode and birth time.
  bool SameFile(const LinkFileIdentity& other) const;
  // The same file, nothing written into it since: also its size and times.
  bool SameState(const LinkFileIdentity& other) const;
};

// Whether two optional identities are the same file in the same state (both
// absent counts as the same).
bool SameState(const std::optional<LinkFileIdentity>& a, const std::optional<LinkFileIdentity>& b);

// The identity of what path names (not followed when it is a link); nothing
// when nothing is there. A share path is mapped.
std::optional<LinkFileIdentity> ReadLinkFileIdentity(const QString& path);

class LinkCommandSnapshot {
 public:
  // Nothing seen.
  LinkCommandSnapshot() = default;
  // The command files of the link folder as they are now, all read through
  // the one folder at the path (empty or no folder: nothing seen).
  static LinkCommandSnapshot Take(const QString& folder);
  // Nothing seen yet in folder (files are added with WithFile).
  static LinkCommandSnapshot InFolder(const std::optional<FolderIdentity>& folder);

  // The folder the snapshot looked into; nothing when none was there.
  const std::optional<FolderIdentity>& Folder() const { return m_folder; }
  // The identity seen of the command file of mask (one KR_LINK_FILE_ bit).
  std::optional<LinkFileIdentity> Seen(int mask) const;
  // Whether the file at path is the file seen under mask's name, unchanged.
  bool StillHolds(int mask, const QString& path) const;
  // The same, with the command file of mask as the later snapshot saw it.
  LinkCommandSnapshot WithFileOf(int mask, const LinkCommandSnapshot& later) const;
  // The same, with the command file of mask given (nothing: none).
  LinkCommandSnapshot WithFile(int mask, const std::optional<LinkFileIdentity>& file) const;
  // What the command of mask consumes of it: its own file, and of the others
  // only those already served, as served saw them (removed only while they
  // are still so). Commands are served
  // in the order the POS put them in place, so what was served before this
  // one is what it answers (a cancel.txt: the customer on the screen),
  // whatever the files' times say; a file whose message was not served yet is
  // a command of its own, even when the POS wrote it right after this one,
  // before this one's message came (its message follows).
  LinkCommandSnapshot OwnAndServed(int mask, const LinkCommandSnapshot& served) const;
  // A command file other than cancel.txt that this later snapshot holds
  // and before did not, as it is (written or made anew since): the POS's
  // next command. Snapshots of two different folders tell nothing (false).
  bool CommandWrittenSince(const LinkCommandSnapshot& before) const;

  static int IndexOf(int mask);

 private:
  std::optional<FolderIdentity> m_folder;
  std::array<std::optional<LinkFileIdentity>, kLinkCommandFileCount> m_files;
};

// What the terminal has served of each command name, and whether that serve
// is complete. A file that is the one served (SameFile) is that command while
// its serve goes on, whatever is written into it meanwhile (its text landing
// after it was served): its newer state is noted. Once the serve is complete
// (the command was answered and its file removed, or left as it was), only
// that very state is the command; the file written again after that, or a
// file made anew, is the POS's next command.
class ServedLinkCommands {
 public:
  // Whether file is the command served under mask's name (its message again,
  // or its text landing while it is served).
  bool IsServed(int mask, const LinkFileIdentity& file) const;
  // The command of mask is served with file; for the file being served, a
  // newer state (its text landed) replaces the one noted.
  void Serve(int mask, const LinkFileIdentity& file);
  // The serve of mask's command is complete: its file was removed (gone) or
  // left as consumed (the state it was answered in).
  void Complete(int mask, const std::optional<LinkFileIdentity>& consumed, bool removed);
  // The files served, as last noted (whether or not complete): what a later
  // command consumes of them (a cancel.txt takes the customer's start.txt
  // with it) and what a sale answers.
  LinkCommandSnapshot Files() const;

 private:
  struct Entry {
    std::optional<LinkFileIdentity> file;
    bool complete = false;
  };
  std::array<Entry, kLinkCommandFileCount> m_entries;
};

// The mask of the command file whose appearance posts msg (WM_KR_LINK_START
// .. WM_KR_LINK_SHUTDOWN), or 0.
int LinkCommandFileMaskOf(int msg);

}  // namespace mv
