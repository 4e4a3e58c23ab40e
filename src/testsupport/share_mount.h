#pragma once
// ShareMount: a test share mounted at a path, for tests of code that must
// follow a folder through mounts: a share mounted after the program started
// (until then the path shows the empty mount point), unmounted a moment,
// mounted again, or another share mounted at the same path.
//
// Two kinds:
//  - Overlay: overlayfs whose upper folder is the backing folder. A local
//    file system: inotify sees the changes made through the mount, and files
//    keep their birth times.
//  - Fuse: bindfs of the backing folder. A FUSE file system, which the link
//    watcher takes for a network share and polls; no birth times.
//
// Like a real remount, each mount after the first has a device number that
// no earlier mount of this share had: the kernel hands out the lowest free
// number, so the one an unmount frees is held by a placeholder mount, and a
// mount that still got an earlier number is moved aside and kept.
//
// It mounts only in the mount namespace that scripts/in-mount-namespace made
// for the test program (the *_mount_test.cpp programs run under it), never in
// the host's. Declare it after whatever holds the mount point: it unmounts
// when it goes, placeholders included.

#include <QString>
#include <QTemporaryDir>

#include <vector>

namespace mv {

class ShareMount {
 public:
  enum class Kind { Overlay, Fuse };

  ShareMount(Kind kind, QString mountPoint);
  ~ShareMount();
  ShareMount(const ShareMount&) = delete;
  ShareMount& operator=(const ShareMount&) = delete;

  // Mounts the share at the mount point (made when missing). False, with
  // Error(), when that fails or the mount got an earlier mount's device.
  bool Mount();
  // Mounts another share at the same path: another folder (AnotherBacking()),
  // with files of its own.
  bool MountAnother();
  // Unmounts whichever is mounted; unless leaveMountPoint, the mount point
  // is removed after, so that nothing is at the path.
  bool Unmount(bool leaveMountPoint = true);

  const QString& Path() const { return mountPoint_; }
  // The share's folder as the machine that serves it holds it: what a POS
  // writes while the share is not mounted goes here. While it is mounted,
  // write through Path() on an Overlay share (overlayfs does not follow
  // changes made beside it); a Fuse share shows changes made here, without
  // notifications, as a network share does.
  const QString& Backing() const { return backing_; }
  const QString& AnotherBacking() const { return anotherBacking_; }
  // The device of the current mount (0 when none).
  unsigned long long Device() const { return device_; }
  const QString& Error() const { return error_; }

 private:
  bool MountFolder(const QString& backing, const QString& work);
  bool MountOnce(const QString& backing, const QString& work);
  bool MoveAside();
  bool Fail(const QString& what);
  void HoldFreedDevice(unsigned long long device);

  Kind kind_;
  QString mountPoint_;
  QTemporaryDir scratch_;
  QString backing_;
  QString anotherBacking_;
  bool mounted_ = false;
  unsigned long long device_ = 0;             // of the current mount
  std::vector<unsigned long long> devices_;  // of every mount so far
  std::vector<QString> placeholders_;        // mounted, holding freed device numbers
  QString error_;
};

}  // namespace mv
