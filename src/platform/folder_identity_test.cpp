// Which folder a path leads to: a folder made anew at the same path is
// another folder, the same folder reached through another path is the same.

#include "platform/folder_identity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(FolderIdentity, TellsAFolderMadeAnewFromTheOneItReplaces) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString path = root.path() + "/link";
  EXPECT_FALSE(mv::ReadFolderIdentity(path)) << "nothing is there yet";
  ASSERT_TRUE(QDir().mkdir(path));
  const std::optional<mv::FolderIdentity> first = mv::ReadFolderIdentity(path);
  ASSERT_TRUE(first);

  // The same folder through a link and through an open descriptor.
  ASSERT_EQ(::symlink(QFile::encodeName(path).constData(), QFile::encodeName(root.path() + "/alias").constData()), 0);
  const std::optional<mv::FolderIdentity> alias = mv::ReadFolderIdentity(root.path() + "/alias");
  ASSERT_TRUE(alias);
  EXPECT_TRUE(alias->SameMount(*first));
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const std::optional<mv::FolderIdentity> open = mv::ReadFolderIdentity(fd);
  ::close(fd);
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->SameMount(*first));

  // Removed and made again: another inode or, where the inode comes back,
  // another birth time (this machine's file systems keep one).
  ASSERT_TRUE(QDir().rmdir(path));
  ASSERT_TRUE(QDir().mkdir(path + ".tmp"));  // takes the freed inode if any
  ASSERT_TRUE(QDir().mkdir(path));
  const std::optional<mv::FolderIdentity> anew = mv::ReadFolderIdentity(path);
  ASSERT_TRUE(anew);
  if (first->hasBirth) {
    EXPECT_FALSE(anew->SameFolder(*first));
  }

  // A file is no folder.
  QFile file(root.path() + "/file");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_FALSE(mv::ReadFolderIdentity(root.path() + "/file"));
}

TEST(FolderIdentity, TheSameFolderOnAnotherDeviceIsTheSameFolderNotTheSameMount) {
  mv::FolderIdentity a{41, 7, true, 100, 5};
  mv::FolderIdentity b = a;
  b.device = 42;
  EXPECT_TRUE(b.SameFolder(a));
  EXPECT_FALSE(b.SameMount(a));
  b.bornNsec = 6;
  EXPECT_FALSE(b.SameFolder(a));
  mv::FolderIdentity noBirth{41, 7, false, 0, 0};
  EXPECT_FALSE(noBirth.SameFolder(a)) << "a mount that keeps no birth time is another kind of mount";
}

}  // namespace
