#pragma once
// LinkCommandSnapshot: which file each command-file name of the POS link
// folder held at one moment. A POS writes each command once and waits, and
// may write the next one (the next customer's start.txt) as soon as it has
// its answer: a command served late, or a sale answered, removes only the
// files it saw, still unchanged; a file written since under the same name,
// or one that was not there, is another command, left for its own message.
//
// A file is told apart by its device and inode, its size, and its
// modification and status-change times with nanoseconds (a file renamed
// into place, or written anew, differs in one of them). The times only tell
// files apart here: the order of the POS's commands is the order the folder's
// watcher learned of them (LinkCommandHandlers).

#include "shell/link_files.h"

#include <QString>

#include <array>
#include <optional>

namespace mv {

struct LinkFileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
  long long modifiedSec = 0;
  long long modifiedNsec = 0;
  long long changedSec = 0;
  long long changedNsec = 0;
  bool operator==(const LinkFileIdentity& other) const = default;
};

// The identity of what path names (not followed when it is a link); nothing
// when nothing is there. A share path is mapped.
std::optional<LinkFileIdentity> ReadLinkFileIdentity(const QString& path);

class LinkCommandSnapshot {
 public:
  // Nothing seen.
  LinkCommandSnapshot() = default;
  // The command files of the link folder as they are now (empty folder:
  // nothing seen).
  static LinkCommandSnapshot Take(const QString& folder);

  // The identity seen of the command file of mask (one KR_LINK_FILE_ bit).
  std::optional<LinkFileIdentity> Seen(int mask) const;
  // Whether the file at path is the very file seen under mask's name.
  bool StillHolds(int mask, const QString& path) const;
  // The same, with the command file of mask as the later snapshot saw it.
  LinkCommandSnapshot WithFileOf(int mask, const LinkCommandSnapshot& later) const;
  // What the command of mask consumes of it: its own file, and of the others
  // only those already served, still as served saw them. Commands are served
  // in the order the POS put them in place, so what was served before this
  // one is what it answers (a cancel.txt: the customer on the screen),
  // whatever the files' times say; a file whose message was not served yet is
  // a command of its own, even when the POS wrote it right after this one,
  // before this one's message came (its message follows).
  LinkCommandSnapshot OwnAndServed(int mask, const LinkCommandSnapshot& served) const;

 private:
  static int IndexOf(int mask);
  std::array<std::optional<LinkFileIdentity>, kLinkCommandFileCount> m_files;
};

// The mask of the command file whose appearance posts msg (WM_KR_LINK_START
// .. WM_KR_LINK_SHUTDOWN), or 0.
int LinkCommandFileMaskOf(int msg);

}  // namespace mv
