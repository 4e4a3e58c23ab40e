#pragma once
// Share paths. A network share is mounted by the system (fstab or autofs with
// a credentials file) at <share root>/<host>/<share>; the program names a
// file on it as "\\host\share\rest" (or "//host/share/rest"), the way the
// settings, the bootstrap ini and the other terminals' settings store it, and
// opens the mapped path <share root>/host/share/rest.
//
// This is pure path arithmetic plus the process-wide share root; checking
// that a share is there is the share seam's work (system_services.h).

#include <QString>

namespace mv {

// The default share root.
inline constexpr const char* kDefaultShareRoot = "/mnt/miravel-shares";

// The share root, process-wide, without a trailing "/". Setting an empty text
// restores the default.
void setShareRoot(const QString& root);
QString shareRoot();

// "\\host..." or "//host..." with a host name after the two separators.
bool isSharePath(const QString& path);

// A share path as the path of its mount point and below; any other path
// unchanged, so mapping twice is mapping once. A share path with a ".." part
// (which could climb out of the share root) gives an empty text.
QString mapSharePath(const QString& path);

// Where a path lies on a share, for a share path or for a path below the
// share root (what mapSharePath made of one).
struct ShareLocation {
  QString host;
  // <share root>/host/share: the folder a share is mounted on; empty when the
  // path names no share below its host.
  QString mountPoint;
};
// False (location emptied) for a path on no share.
bool shareLocationOf(const QString& path, ShareLocation& location);

}  // namespace mv
