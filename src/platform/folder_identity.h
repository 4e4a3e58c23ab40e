#pragma once
// FolderIdentity: which folder a path leads to, as far as a remount can tell.
//
// A shop's link folder is often a network share mounted at its path. The
// share can be mounted after the program starts (until then the path shows
// the empty mount point), be unmounted a moment, or be mounted again, which
// gives it another device number. What stays with the folder through all of
// that is its inode number and, where the file system keeps one, its birth
// time; an empty mount point, another share mounted there, or a folder made
// anew at the path differ in one of them.
//
// So two identities name the same folder when inode and birth time agree
// (SameFolder), whatever their devices; they are the same mount of it only
// when the devices agree too (SameMount): a watch set on the folder of one
// mount sees nothing of the next one.

#include <QString>

#include <optional>

#include <sys/stat.h>

namespace mv {

struct FolderIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  // Birth time, when the file system keeps one (hasBirth).
  bool hasBirth = false;
  long long bornSec = 0;
  long long bornNsec = 0;

  bool SameFolder(const FolderIdentity& other) const {
    return inode == other.inode && hasBirth == other.hasBirth && bornSec == other.bornSec &&
           bornNsec == other.bornNsec;
  }
  bool SameMount(const FolderIdentity& other) const { return device == other.device && SameFolder(other); }
  bool operator==(const FolderIdentity& other) const = default;
};

// A birth time as statx gives it: where the file system keeps one. Some
// (FUSE, some NFS servers) answer with a zero one, which is none either.
struct BirthTime {
  bool known = false;
  long long sec = 0;
  long long nsec = 0;
};
BirthTime BirthOf(const struct statx& info);

// The identity of the folder at path (links followed, as opening it does);
// nothing when no folder can be reached there. path is a local path.
std::optional<FolderIdentity> ReadFolderIdentity(const QString& path);
// The identity of an open folder.
std::optional<FolderIdentity> ReadFolderIdentity(int folderFd);

// The text of an identity for logs and records: "<device>:<inode>:<born>".
QString FolderIdentityText(const FolderIdentity& identity);

}  // namespace mv
