/*
 * Mounts a share of each kind in a temporary folder and compares what the path shows with the
 * backing folders, through repeated unmounts, a second share and a refused mount. File system
 * type, inode, birth time and device number tell the mounts apart. The fixture makes a fresh share
 * for each test, and both kinds run through the same test bodies.
 */
#include "testsupport/share_mount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <set>

namespace {

using Kind = mv::ShareMount::Kind;

constexpr unsigned long kOverlayMagic = 0x794C7630UL;
constexpr unsigned long kFuseMagic = 0x65735546UL;

// A failed statfs gives 0, which equals neither constant, so the type check fails instead of
// passing by accident.
unsigned long FileSystemType(const QString& path) {
  struct statfs info {};
  return ::statfs(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<unsigned long>(info.f_type) : 0;
}

// Inode and birth time (0: none): what stays with a folder through remounts.
std::pair<unsigned long long, long long> FolderOf(const QString& path) {
  struct statx info {};
  if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_INO | STATX_BTIME, &info) != 0) return {};
  // The mask says whether the file system supplied a birth time; without this test an unset field
  // could be taken for one.
  return {info.stx_ino, (info.stx_mask & STATX_BTIME) ? info.stx_btime.tv_sec : 0};
}

bool Write(const QString& path, const QByteArray& text) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

QByteArray Read(const QString& path) {
  QFile f(path);
  // The marker keeps a file that cannot be opened distinct from one that is empty.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class ShareMountTest : public ::testing::TestWithParam<Kind> {
 protected:
  QTemporaryDir dir;
  QString path = dir.filePath(QStringLiteral("link"));
  // Declared after dir, so it is destroyed first: the share must be unmounted before QTemporaryDir
  // removes the folder that holds the mount point.
  mv::ShareMount share{GetParam(), path};
};

// The share shows its backing folder at the path; every remount has a new
// device number but the same folder; another share there is another folder.
TEST_P(ShareMountTest, RemountsKeepTheFolderAndChangeTheDevice) {
  ASSERT_TRUE(Write(share.Backing() + QStringLiteral("/start.txt"), "written while away"));
  // Devices seen in this test; insert() reports false for a number already in it, also for the
  // other share's mount below.
  std::set<unsigned long long> devices;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(share.Mount()) << share.Error().toStdString();
    EXPECT_EQ(FileSystemType(path), GetParam() == Kind::Overlay ? kOverlayMagic : kFuseMagic);
    EXPECT_EQ(Read(path + QStringLiteral("/start.txt")), "written while away");
    EXPECT_EQ(FolderOf(path).first, FolderOf(share.Backing()).first);
    EXPECT_EQ(FolderOf(path).second, GetParam() == Kind::Overlay ? FolderOf(share.Backing()).second : 0)
        << "birth times on the local kind only";
    EXPECT_TRUE(devices.insert(share.Device()).second) << "device " << share.Device() << " again";
    ASSERT_TRUE(share.Unmount()) << share.Error().toStdString();
    EXPECT_TRUE(QDir(path).isEmpty()) << "the empty mount point";
  }

  ASSERT_TRUE(Write(share.AnotherBacking() + QStringLiteral("/exit.txt"), "another"));
  ASSERT_TRUE(share.MountAnother()) << share.Error().toStdString();
  EXPECT_EQ(QDir(path).entryList(QDir::Files), QStringList{QStringLiteral("exit.txt")});
  EXPECT_NE(FolderOf(path).first, FolderOf(share.Backing()).first);
  EXPECT_TRUE(devices.insert(share.Device()).second);

  ASSERT_TRUE(share.Unmount(false)) << share.Error().toStdString();
  EXPECT_FALSE(QFileInfo::exists(path)) << "nothing at the path";
}

// Written through the mount, the file lands in the backing folder.
TEST_P(ShareMountTest, WritesThroughTheMountReachTheBacking) {
  ASSERT_TRUE(share.Mount()) << share.Error().toStdString();
  ASSERT_TRUE(Write(path + QStringLiteral("/cancel.txt"), "through"));
  EXPECT_EQ(Read(share.Backing() + QStringLiteral("/cancel.txt")), "through");
}

// A program run outside the namespace the wrapper made mounts nothing.
TEST_P(ShareMountTest, MountsOnlyInTheTestsOwnNamespace) {
  const QByteArray made = qgetenv("MV_MOUNT_NAMESPACE");
  qunsetenv("MV_MOUNT_NAMESPACE");
  EXPECT_FALSE(share.Mount());
  // The variable belongs to the whole process, so it is put back right after the attempt, before
  // later tests try to mount.
  qputenv("MV_MOUNT_NAMESPACE", made);
  EXPECT_FALSE(QFileInfo::exists(path)) << "not even a mount point made";
}

INSTANTIATE_TEST_SUITE_P(BothKinds, ShareMountTest, ::testing::Values(Kind::Overlay, Kind::Fuse),
                         [](const auto& info) { return info.param == Kind::Overlay ? "Overlay" : "Fuse"; });

}  // namespace
