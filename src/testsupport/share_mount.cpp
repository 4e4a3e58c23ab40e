#include "testsupport/share_mount.h"

#include "testsupport/run_program.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mv {
namespace {

// How many placeholders an unmount may mount before it holds the number it
// freed: a number another program freed meanwhile goes first.
constexpr int kPlaceholderTries = 8;

QString SystemText() { return QString::fromLocal8Bit(std::strerror(errno)); }

std::optional<unsigned long long> DeviceOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return static_cast<unsigned long long>(info.st_dev);
}

// Whether this program runs in the namespace scripts/in-mount-namespace made
// for it: mounts made there do not reach the host.
bool InPrivateMountNamespace() {
  char now[64] = {};
  const ssize_t length = ::readlink("/proc/self/ns/mnt", now, sizeof now - 1);
  const QByteArray made = qgetenv("MV_MOUNT_NAMESPACE");
  return length > 0 && !made.isEmpty() && made == QByteArray(now, static_cast<qsizetype>(length));
}

// An unmount that a look of the code under test, which has the folder open
// for a moment, would refuse.
bool UnmountWhenFree(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (::umount2(native.constData(), 0) == 0) return true;
    if (errno != EBUSY) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

ShareMount::ShareMount(Kind kind, QString mountPoint) : kind_(kind), mountPoint_(std::move(mountPoint)) {
  backing_ = scratch_.filePath(QStringLiteral("share"));
  anotherBacking_ = scratch_.filePath(QStringLiteral("another"));
  for (const char* folder : {"share", "share-work", "another", "another-work", "lower"}) {
    QDir().mkpath(scratch_.filePath(QString::fromLatin1(folder)));
  }
}

ShareMount::~ShareMount() {
  if (mounted_) ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
  for (const QString& placeholder : placeholders_) ::umount2(QFile::encodeName(placeholder).constData(), MNT_DETACH);
}

bool ShareMount::Fail(const QString& what) {
  error_ = what;
  return false;
}

bool ShareMount::Mount() { return MountFolder(backing_, scratch_.filePath(QStringLiteral("share-work"))); }

bool ShareMount::MountAnother() {
  return MountFolder(anotherBacking_, scratch_.filePath(QStringLiteral("another-work")));
}

bool ShareMount::MountFolder(const QString& backing, const QString& work) {
  if (!InPrivateMountNamespace()) {
    return Fail(QStringLiteral("not in a mount namespace of its own: run the test under scripts/in-mount-namespace"));
  }
  if (mounted_) return Fail(QStringLiteral("already mounted"));
  if (!QDir().mkpath(mountPoint_)) return Fail(QStringLiteral("cannot make the mount point ") + mountPoint_);
  // A number an earlier mount freed may come back even past the
  // placeholders: a FUSE mount's number is freed when its daemon lets go,
  // which may be after the unmount returned, and other programs free
  // numbers too. Such a mount is moved aside and kept, holding the number,
  // and the share is mounted again.
  for (int attempt = 0; attempt < kPlaceholderTries; ++attempt) {
    if (!MountOnce(backing, work)) return false;
    const auto device = DeviceOf(mountPoint_);
    const auto parentDevice = DeviceOf(mountPoint_ + QStringLiteral("/.."));
    if (!device || device == parentDevice) {
      Unmount();
      return Fail(QStringLiteral("nothing mounted at ") + mountPoint_);
    }
    if (std::find(devices_.begin(), devices_.end(), *device) == devices_.end()) {
      devices_.push_back(*device);
      device_ = *device;
      return true;
    }
    if (!MoveAside()) return false;
  }
  return Fail(QStringLiteral("every mount got the device number of an earlier mount"));
}

bool ShareMount::MountOnce(const QString& backing, const QString& work) {
  if (kind_ == Kind::Overlay) {
    const QByteArray options = QFile::encodeName(QStringLiteral("lowerdir=%1,upperdir=%2,workdir=%3")
                                                     .arg(scratch_.filePath(QStringLiteral("lower")), backing, work));
    if (::mount("overlay", QFile::encodeName(mountPoint_).constData(), "overlay", 0, options.constData()) != 0) {
      return Fail(QStringLiteral("overlay mount failed: ") + SystemText());
    }
  } else {
    // bindfs returns once the mount is in place; its daemon serves it until
    // the unmount (or the end of the namespace's processes).
    const QString output = scratch_.filePath(QStringLiteral("bindfs.log"));
    if (RunProgramToFile(QStringLiteral("bindfs"), {backing, mountPoint_}, output, 10000) != 0) {
      QFile log(output);
      log.open(QIODevice::ReadOnly);
      return Fail(QStringLiteral("bindfs failed (scripts/install-deps installs it): ") +
                  QString::fromLocal8Bit(log.readAll()));
    }
  }
  mounted_ = true;
  return true;
}

// Moves the mount at the mount point to a placeholder folder, where it
// stays mounted until the end, with its device number.
bool ShareMount::MoveAside() {
  const QString placeholder = scratch_.filePath(QStringLiteral("hold-%1").arg(placeholders_.size()));
  if (!QDir().mkpath(placeholder) ||
      ::mount(QFile::encodeName(mountPoint_).constData(), QFile::encodeName(placeholder).constData(), nullptr,
              MS_MOVE, nullptr) != 0) {
    const QString reason = SystemText();
    Unmount();
    return Fail(QStringLiteral("cannot move a mount with an earlier device number aside: ") + reason);
  }
  placeholders_.push_back(placeholder);
  mounted_ = false;
  return true;
}

bool ShareMount::Unmount(bool leaveMountPoint) {
  if (!mounted_) return Fail(QStringLiteral("not mounted"));
  if (!UnmountWhenFree(mountPoint_)) return Fail(QStringLiteral("unmount failed: ") + SystemText());
  mounted_ = false;
  if (device_ != 0) HoldFreedDevice(device_);
  device_ = 0;
  if (!leaveMountPoint && ::rmdir(QFile::encodeName(mountPoint_).constData()) != 0) {
    return Fail(QStringLiteral("cannot remove the mount point: ") + SystemText());
  }
  return true;
}

void ShareMount::HoldFreedDevice(unsigned long long device) {
  for (int attempt = 0; attempt < kPlaceholderTries; ++attempt) {
    const QString placeholder = scratch_.filePath(QStringLiteral("hold-%1").arg(placeholders_.size()));
    if (!QDir().mkpath(placeholder) ||
        ::mount("placeholder", QFile::encodeName(placeholder).constData(), "tmpfs", 0, "size=4k") != 0) {
      return;  // the next mount's own check still tells a reused number
    }
    placeholders_.push_back(placeholder);
    if (DeviceOf(placeholder) == device) return;
  }
}

}  // namespace mv
