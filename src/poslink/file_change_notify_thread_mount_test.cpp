// The link-folder watcher through real mounts of a share at the link folder's
// path: mounted after the watcher started, unmounted a moment and mounted
// again (another device), another share mounted there or a folder made anew.
// Auto mode: an Overlay share is a local file system (inotify), a Fuse share
// a network one (polled).

#include "poslink/file_change_notify_thread.h"

#include "poslink/link_order_test_support.h"
#include "poslink/poslink_test_support.h"
#include "poslink/watcher_test_support.h"

#include "foundation/log_manager.h"
#include "testsupport/share_mount.h"

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace {

using namespace watcher_test;
using Kind = mv::ShareMount::Kind;

// A terminal's watcher on the link folder at path (Auto mode), with its
// owner and its log.
struct Terminal {
  explicit Terminal(const QString& path) {
    EXPECT_TRUE(CKRLogManager::Init(KR_LOG_INFO, logs.path(), 0));
    watcher.m_nPollIntervalMs = 50;
    // A folder out of sight, or another one at the path, is no failure to
    // back off from: a back-off longer than any wait here.
    watcher.m_nBackoffFirstMs = watcher.m_nBackoffMaxMs = 600000;
    watcher.SetWatch(path, kLinkFiles, kLinkMessages, inbox.poster(path));
    EXPECT_TRUE(watcher.Start());
    EXPECT_TRUE(waitUntil([&] { return watcher.ArmCount() > 0; }));
  }
  ~Terminal() {
    watcher.QuitAndWait();
    CKRLogManager::ResetForTest();
  }
  QString Log() const { return poslink_test::logText(logs.path()); }

  QTemporaryDir logs;
  Inbox inbox;
  CKRFileChangeNotifyThread watcher;
};

class WatcherThroughMounts : public ::testing::TestWithParam<Kind> {
 protected:
  // The POS puts a command in place on the share: an Overlay share is
  // written through the mount (overlayfs does not follow changes made
  // beside it), a Fuse share on the machine that serves it.
  void PosWrites(const QString& name, const QByteArray& text) {
    const QString folder = GetParam() == Kind::Overlay ? path : share.Backing();
    poslink_test::PosPrepares(folder + "/." + name, text);
    poslink_test::PosPutsInPlace(folder + "/." + name, folder + "/" + name);
  }
  // Written while the share is not mounted, or into another share.
  static void WriteInto(const QString& folder, const QString& name, const QByteArray& text) {
    ASSERT_TRUE(poslink_test::writeBytes(folder + "/" + name, text));
  }

  QTemporaryDir dir;
  QString path = dir.filePath("link");
  mv::ShareMount share{GetParam(), path};
};

// The terminal starts before the share is mounted: it watches the empty
// mount point, and the share mounted there later is watched, in the mode
// chosen for it, its command served.
TEST_P(WatcherThroughMounts, AShareMountedAfterTheStartIsWatched) {
  ASSERT_TRUE(QDir().mkpath(path));
  WriteInto(share.Backing(), "start.txt", "C:\\tray\\1.jpg\r\n");
  Terminal terminal(path);
  EXPECT_FALSE(terminal.watcher.IsPolling()) << "the mount point is a local folder";

  ASSERT_TRUE(share.Mount()) << share.Error().toStdString();
  EXPECT_EQ(terminal.inbox.waitFor(1), std::vector<int>{WM_KR_LINK_START});
  EXPECT_EQ(terminal.inbox.texts(), std::vector<QByteArray>{"C:\\tray\\1.jpg\r\n"});
  EXPECT_EQ(terminal.watcher.IsPolling(), GetParam() == Kind::Fuse);

  PosWrites("cancel.txt", "");
  EXPECT_EQ(terminal.inbox.waitFor(2), (std::vector<int>{WM_KR_LINK_START, WM_KR_LINK_CANCEL}));
  EXPECT_FALSE(terminal.Log().contains("Error")) << terminal.Log().toStdString();
}

// The share goes for a moment (the path shows the empty mount point, or
// nothing) and comes back with another device number. What the POS wrote
// meanwhile is served in its order, the exit.txt too; the start.txt served
// before is not served again. Neither is an error in the log.
TEST_P(WatcherThroughMounts, AShareBackAfterAMomentServesWhatCameMeanwhileAndNothingTwice) {
  const struct {
    const char* name;
    bool leaveMountPoint;
  } cases[] = {{"unmounted", true}, {"gone, mount point and all", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(share.Mount()) << share.Error().toStdString();
    {
      Terminal terminal(path);
      CKRFileChangeNotifyThread& watcher = terminal.watcher;
      PosWrites("start.txt", "C:\\tray\\1.jpg\r\n");
      ASSERT_EQ(terminal.inbox.waitFor(1), std::vector<int>{WM_KR_LINK_START});

      const int arms = watcher.ArmCount();
      const int failures = watcher.FailureCount();
      ASSERT_TRUE(share.Unmount(c.leaveMountPoint)) << share.Error().toStdString();
      if (c.leaveMountPoint) {
        ASSERT_TRUE(waitUntil([&] { return watcher.ArmCount() > arms; })) << "watching the mount point";
      } else {
        ASSERT_TRUE(waitUntil([&] { return watcher.FailureCount() > failures; })) << "out of sight";
      }
      WriteInto(share.Backing(), "cancel.txt", "");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past a tick of the file times
      WriteInto(share.Backing(), "exit.txt", "");
      ASSERT_TRUE(share.Mount()) << share.Error().toStdString();
      EXPECT_EQ(terminal.inbox.waitFor(3), (std::vector<int>{WM_KR_LINK_START, WM_KR_LINK_CANCEL, WM_KR_LINK_EXIT}));

      PosWrites("master.txt", "");
      EXPECT_EQ(terminal.inbox.waitFor(4),
                (std::vector<int>{WM_KR_LINK_START, WM_KR_LINK_CANCEL, WM_KR_LINK_EXIT, WM_KR_LINK_MASTER}));
      const QString log = terminal.Log();
      EXPECT_EQ(log.count("Warning"), c.leaveMountPoint ? 0 : 1) << log.toStdString();
      EXPECT_EQ(log.count("the link folder is back"), c.leaveMountPoint ? 0 : 1) << log.toStdString();
      EXPECT_FALSE(log.contains("Error")) << log.toStdString();
    }
    ASSERT_TRUE(share.Unmount());
    ASSERT_TRUE(QDir(share.Backing()).removeRecursively() && QDir().mkpath(share.Backing()));
  }
}

// Another share mounted at the path, or a folder made anew there, holding a
// command under the name of one served before: it is served, in the mode
// chosen for that folder.
TEST_P(WatcherThroughMounts, AnotherFolderAtThePathServesWhatItHolds) {
  const struct {
    const char* name;
    bool anotherShare;  // else a local folder made aside and renamed to the path
  } cases[] = {{"another share", true}, {"a folder made anew", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(share.Mount()) << share.Error().toStdString();
    {
      Terminal terminal(path);
      PosWrites("start.txt", "C:\\tray\\1.jpg\r\n");
      ASSERT_EQ(terminal.inbox.waitFor(1), std::vector<int>{WM_KR_LINK_START});

      ASSERT_TRUE(share.Unmount(false)) << share.Error().toStdString();
      if (c.anotherShare) {
        WriteInto(share.AnotherBacking(), "start.txt", "C:\\tray\\2.jpg\r\n");
        ASSERT_TRUE(share.MountAnother()) << share.Error().toStdString();
      } else {
        const QString aside = dir.filePath("new");
        ASSERT_TRUE(QDir().mkpath(aside));
        WriteInto(aside, "start.txt", "C:\\tray\\2.jpg\r\n");
        ASSERT_TRUE(QDir().rename(aside, path));
      }
      EXPECT_EQ(terminal.inbox.waitFor(2), (std::vector<int>{WM_KR_LINK_START, WM_KR_LINK_START}));
      EXPECT_EQ(terminal.inbox.texts().back(), "C:\\tray\\2.jpg\r\n");
      EXPECT_EQ(terminal.watcher.IsPolling(), c.anotherShare && GetParam() == Kind::Fuse);
      EXPECT_FALSE(terminal.Log().contains("Error")) << terminal.Log().toStdString();
    }
    if (c.anotherShare) {
      ASSERT_TRUE(share.Unmount());
    }
    ASSERT_TRUE(QDir(path).removeRecursively());
    ASSERT_TRUE(QDir(share.Backing()).removeRecursively() && QDir().mkpath(share.Backing()));
  }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, WatcherThroughMounts, ::testing::Values(Kind::Overlay, Kind::Fuse),
                         [](const auto& info) { return info.param == Kind::Overlay ? "OverlayInotify" : "FusePolled"; });

}  // namespace
