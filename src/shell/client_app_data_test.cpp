/*
 * Exercises CKRClientAppData on real files in the folders of a test terminal, while fakes stand in
 * for the frame, the watchers and the network share. The fixture wires these to one object; a test
 * then sets the terminal's settings, puts files in place, calls an operation and compares the
 * folder's contents, the recorded calls, the message boxes and the log. The test thread is the UI
 * thread, so work posted by a worker shows up only after PumpUntil has run the event loop.
 */
#include "shell/client_app_data.h"

#include "foundation/kr_messages.h"
#include "foundation/system_services.h"
#include "platform/durable_file.h"
#include "shell/shell_test_support.h"
#include "shell/string_table.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Every open fails, as a file held by another program does.
class RefusingOps : public mv::FileOps {
 public:
  // Counts the attempt before failing, so that a test can tell how often a write was tried. errno
  // is set as the system call would set it.
  int open(const char*, int, mode_t) override {
    ++opens;
    errno = EACCES;
    return -1;
  }
  int opens = 0;
};

// Wires the object with recording fakes. terminal is declared first and so destroyed last, which
// keeps the settings alive for as long as app holds its raw pointer to them.
class AppDataTest : public ::testing::Test {
 protected:
  AppDataTest() {
    app.m_pSettings = terminal.settings.get();
    frameId = mv::UiDispatcher::Register({});
    app.SetFrame(&frame, frameId);
    app.SetWatchers(&posWatcher, &parentWatcher);
    // An arbitrary id that the fixture registers nothing under; the watch test looks for it again
    // in ownerId.
    app.SetLinkCommandTarget(77);
  }
  ~AppDataTest() override { mv::UiDispatcher::Unregister(frameId); }

  // The assertion ends just this helper when it fails, not the test that called it.
  void Touch(const QString& path) { ASSERT_TRUE(shelltest::WriteBytes(path, "x")); }
  // Hidden and system entries are included so that a leftover temporary file would show up.
  // Directories are not listed, and the sorting by name lets the tests compare against fixed
  // lists.
  QStringList LinkFolderFiles() const {
    return QDir(terminal.link).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  }

  shelltest::Terminal terminal;
  CKRClientAppData app;
  mv::RecordingFramePort frame;
  mv::FakeLinkFolderWatcher posWatcher;
  mv::FakeLinkFolderWatcher parentWatcher;
  int frameId = 0;
};

TEST_F(AppDataTest, ErrorFileHoldsTheCodeAloneAndRefusesEightOrMore) {
  terminal.LinkMode();
  const QString error = terminal.InLink(QStringLiteral("error.txt"));
  // 7 is the highest code accepted, so this loop and the refusal of 8 below meet exactly at the
  // limit.
  for (int code : {1, 5, 7}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(app.SetLinkErrorFile(code));
    EXPECT_EQ(shelltest::ReadBytes(error), QByteArray::number(code));
  }
  EXPECT_FALSE(app.SetLinkErrorFile(8));
  EXPECT_FALSE(app.SetLinkErrorFile(12));
  // The two refused codes must leave the last accepted one in the file.
  EXPECT_EQ(shelltest::ReadBytes(error), QByteArray("7"));
  EXPECT_EQ(LinkFolderFiles(), QStringList{"error.txt"});  // no temporary file left

  EXPECT_TRUE(app.DeleteLinkErrorFile());
  EXPECT_FALSE(QFile::exists(error));
  EXPECT_TRUE(app.DeleteLinkErrorFile());  // nothing to delete is no failure

  RefusingOps ops;
  // The replacement stays in force until it is reset with nullptr below, which has to happen
  // before ops goes out of scope.
  mv::setFileOps(&ops);
  EXPECT_FALSE(app.SetLinkErrorFile(3));
  mv::setFileOps(nullptr);
  EXPECT_EQ(ops.opens, 6);  // the first open and five more
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("Failed to open error file. ") + error));
  // error.txt was deleted above, so the failed attempts must not have created a new one.
  EXPECT_FALSE(QFile::exists(error));
}

TEST_F(AppDataTest, StartLinkPosChecksTheFolderThenClearsByMask) {
  mv::FakeShareAccess shares;
  mv::setShareAccess(&shares);
  struct Case {
    const char* name;
    QString folder;
    QString user;
    QString password;
    int connectError;
    bool show;
    bool ok;
    int message;      // 0 none
    bool logsPath;
    bool connects;
  };
  // A name below an existing folder that is not created, so that only the last part of the path is
  // missing.
  const QString missing = terminal.link + "/missing";
  const Case cases[] = {
      {"empty folder, shown", "", "", "", 0, true, false, 40275, false, false},
      {"empty folder, silent", "", "", "", 0, false, false, 40275, false, false},
      {"user without password: no connection", terminal.link, "pos", "", 0, true, true, 0, false, false},
      {"connection refused", "//pos/share", "pos", "pw", ECONNREFUSED, true, false, 40276, true, true},
      {"missing folder", missing, "", "", 0, true, false, 40277, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each row, so that the count of boxes belongs to that row alone.
    terminal.messages.shown.clear();
    terminal.LinkMode();
    terminal.settings->SetCmdLinkPath(c.folder);
    terminal.settings->LINK_USER = c.user;
    terminal.settings->LINK_PASSWORD = c.password;
    shares.setConnectResult(c.folder, c.connectError);
    // The list of connections grows over the rows, so the difference is compared and not the
    // total.
    const int connectsBefore = shares.connected().size();
    // With mask 0 and no sending back, the call comes down to the folder check.
    EXPECT_EQ(app.StartLinkPos(c.show, false, 0), c.ok);
    EXPECT_EQ(shares.connected().size() - connectsBefore, c.connects ? 1 : 0);
    if (c.message == 0) {
      EXPECT_TRUE(terminal.messages.shown.empty());
      continue;
    }
    const QString text = LoadKRErrorText(c.message);
    ASSERT_EQ(terminal.messages.shown.size(), c.show ? 1u : 0u);
    if (c.show) {
      EXPECT_EQ(terminal.messages.shown[0].text, text);
      EXPECT_EQ(terminal.messages.shown[0].type, MB_ICONERROR);
    }
    // Rows with a folder are recognised in the log by its path, the empty-folder rows by the
    // message text.
    EXPECT_TRUE(terminal.LogHas(c.logsPath ? QStringLiteral("Path : ") + c.folder : LoadKRString(c.message)));
  }
  mv::setShareAccess(nullptr);
  EXPECT_FALSE(terminal.LogHas(QStringLiteral("pw")));  // the password is never logged

  // Mask: exactly the selected command files go; the frame goes back only in
  // link mode with toBack.
  terminal.LinkMode();
  // An empty user skips the network login for the rest of the test.
  terminal.settings->LINK_USER.clear();
  for (const char* name : {"start.txt", "master.txt", "capture.txt", "cancel.txt", "result.txt", "error.txt"}) {
    Touch(terminal.InLink(QString::fromLatin1(name)));
  }
  EXPECT_TRUE(app.StartLinkPos(true, true, KR_LINK_FILE_START | KR_LINK_FILE_CAPTURE));
  // start.txt and capture.txt were selected and are gone. master.txt and cancel.txt are command
  // files outside the mask, while result.txt and error.txt are not command files.
  EXPECT_EQ(LinkFolderFiles(), (QStringList{"cancel.txt", "error.txt", "master.txt", "result.txt"}));
  EXPECT_EQ(frame.calls, (QStringList{"SetForeground 0", "RepaintNow"}));
  frame.calls.clear();
  EXPECT_TRUE(app.StartLinkPos(true, false, 0));
  EXPECT_TRUE(frame.calls.isEmpty());
  // Takes the terminal out of link mode. LINK_PATH is then set to the same folder, so that the
  // check still finds a folder and only the mode differs.
  terminal.settings->m_nCmdLinkFlags = 0;
  terminal.settings->LINK_PATH = terminal.link;
  EXPECT_TRUE(app.StartLinkPos(true, true, KR_LINK_FILE_ALL));
  EXPECT_TRUE(frame.calls.isEmpty());  // not in link mode
  // Even the full mask covers command files only, so error.txt and result.txt remain.
  EXPECT_EQ(LinkFolderFiles(), (QStringList{"error.txt", "result.txt"}));
}

TEST_F(AppDataTest, StartLinkPosFromAWorkerPostsTheFrameWork) {
  terminal.LinkMode();
  Touch(terminal.InLink(QStringLiteral("start.txt")));
  bool ok = false;
  // The worker is joined without running the event loop. If StartLinkPos waited for the frame,
  // this join would not return.
  std::thread worker([&] { ok = app.StartLinkPos(false, true, KR_LINK_FILE_START); });
  worker.join();
  EXPECT_TRUE(ok);
  EXPECT_FALSE(QFile::exists(terminal.InLink(QStringLiteral("start.txt"))));  // on the worker
  EXPECT_TRUE(frame.calls.isEmpty());                                        // not yet
  ASSERT_TRUE(shelltest::PumpUntil([&] { return frame.calls.size() == 2; }));
  EXPECT_EQ(frame.calls, (QStringList{"SetForeground 0", "RepaintNow"}));

  // A box asked for on a worker is shown on the UI thread.
  terminal.settings->SetCmdLinkPath(QString());
  std::thread failing([&] { ok = app.StartLinkPos(true, true, 0); });
  failing.join();
  EXPECT_FALSE(ok);
  // The worker has already ended with false although the box is still to come: asking for a box
  // does not block it.
  EXPECT_TRUE(terminal.messages.shown.empty());
  ASSERT_TRUE(shelltest::PumpUntil([&] { return !terminal.messages.shown.empty(); }));
  EXPECT_EQ(terminal.messages.shown[0].text, LoadKRErrorText(40275));
}

TEST_F(AppDataTest, WatchStartClearsTheFolderAndFillsTheWatcher) {
  terminal.LinkMode();
  ASSERT_TRUE(QDir().mkpath(terminal.link + "/keep"));
  for (const char* name : {"start.txt", "result.txt", "shutdown.txt", "sale.dat", "picture.jpg", "other.txt"}) {
    Touch(terminal.InLink(QString::fromLatin1(name)));
  }
  Touch(terminal.root + "/outside.txt");
  // A link inside the link folder to a file outside it: deleting must neither remove the link nor
  // reach its target.
  ASSERT_TRUE(QFile::link(terminal.root + "/outside.txt", terminal.InLink(QStringLiteral("alias.jpg"))));

  const struct {
    QString start;
    QString capture;
    QStringList left;
  } cases[] = {
      // Remembered regular files in the link folder go. A result.txt is the
      // sale records' to judge: the start has decided what it means.
      {terminal.InLink("sale.dat"), terminal.InLink("picture.jpg"), {"alias.jpg", "other.txt", "result.txt"}},
      // A folder, a link and a path outside the link folder stay.
      {terminal.link + "/keep", terminal.InLink("alias.jpg"), {"alias.jpg", "other.txt", "result.txt"}},
      {terminal.root + "/outside.txt", QString(), {"alias.jpg", "other.txt", "result.txt"}},
  };
  // The files are not put back between the rounds. The first round removes the command files and
  // the two remembered ones; the later rounds show that a folder, a link and an outside path cost
  // nothing more.
  for (const auto& c : cases) {
    app.SetLinkStartFile(c.start);
    app.SetLinkCaptureFile(c.capture);
    // Marks the fake as stopped, since a running watcher would be neither filled nor started
    // again.
    posWatcher.running = false;
    ASSERT_TRUE(app.StartWatchFilePos(true));
    EXPECT_EQ(LinkFolderFiles(), c.left);
  }
  // Needs its own check, because LinkFolderFiles leaves directories out.
  EXPECT_TRUE(QDir(terminal.link + "/keep").exists());
  // The file was reachable in two ways, through alias.jpg and by its own remembered path, and must
  // survive both.
  EXPECT_TRUE(QFile::exists(terminal.root + "/outside.txt"));

  ASSERT_EQ(posWatcher.watch.files.size(), 8);
  EXPECT_EQ(posWatcher.watch.ownerId, 77);
  EXPECT_EQ(posWatcher.watch.folder, terminal.link);
  // The order matters as much as the names: the position in this list decides which message a file
  // sends.
  const QStringList names = {"start.txt", "master.txt",  "capture.txt", "maintenance.txt",
                             "camera.txt", "cancel.txt", "exit.txt",    "shutdown.txt"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(posWatcher.watch.files[i], terminal.InLink(names[i]));
    EXPECT_EQ(posWatcher.watch.states[i], 0);
    EXPECT_EQ(posWatcher.watch.messages[i], WM_KR_LINK_START + i);
  }
  // Ties the far end of the range to its name: the eighth message, WM_KR_LINK_START + 7, must be
  // WM_KR_LINK_SHUTDOWN.
  EXPECT_EQ(posWatcher.watch.messages.back(), WM_KR_LINK_SHUTDOWN);
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("start to watch link path. Path : ") + terminal.link));

  // Running: the restart leaves it alone; ended: it is filled and started again.
  const int starts = posWatcher.startCount;
  posWatcher.running = true;
  EXPECT_TRUE(app.ReStartWatchFilePos());
  EXPECT_EQ(posWatcher.startCount, starts);
  // Started again, the watch clears nothing: what the POS wrote meanwhile
  // is answered in its turn (the clean folder is the program start's only).
  posWatcher.running = false;
  const int sets = posWatcher.setCount;
  Touch(terminal.InLink(QStringLiteral("start.txt")));
  EXPECT_TRUE(app.ReStartWatchFilePos());
  EXPECT_EQ(posWatcher.startCount, starts + 1);
  EXPECT_EQ(posWatcher.setCount, sets + 1);
  EXPECT_TRUE(QFile::exists(terminal.InLink(QStringLiteral("start.txt"))));

  // A link folder not there yet (a share mounted later) is watched all the
  // same, and the start says it is missing.
  const QString later = terminal.root + "/later";
  terminal.settings->SetCmdLinkPath(later);
  posWatcher.running = false;
  EXPECT_FALSE(app.StartWatchFilePos(true));
  // One start came from the restart above, the second from this call, although it returned false.
  EXPECT_EQ(posWatcher.startCount, starts + 2);
  EXPECT_EQ(posWatcher.watch.folder, later);
  ASSERT_FALSE(terminal.messages.shown.empty());
  EXPECT_EQ(terminal.messages.shown.back().text, LoadKRErrorText(40277));

  // Without a link folder named the watcher is not started.
  terminal.settings->SetCmdLinkPath(QString());
  posWatcher.running = false;
  EXPECT_FALSE(app.StartWatchFilePos(true));
  // The count stands still because an empty path is turned away before the watcher is touched.
  EXPECT_EQ(posWatcher.startCount, starts + 2);
}

TEST_F(AppDataTest, ParentFolderWatching) {
  // A parent terminal touches nothing.
  terminal.settings->IS_PARENT = 1;
  Touch(terminal.InParent(QStringLiteral("start.txt")));
  EXPECT_TRUE(app.StartWatchFileParent(true));
  EXPECT_TRUE(app.StartLinkParent(true));
  // Both calls above returned true without reaching the watcher or the folder.
  EXPECT_EQ(parentWatcher.startCount, 0);
  EXPECT_TRUE(QFile::exists(terminal.InParent(QStringLiteral("start.txt"))));

  // A child clears the start file and watches it.
  terminal.settings->IS_PARENT = 0;
  EXPECT_TRUE(app.StartWatchFileParent(true));
  // This is the very file the parent part left in place, so its absence shows that the child
  // removed it.
  EXPECT_FALSE(QFile::exists(terminal.InParent(QStringLiteral("start.txt"))));
  EXPECT_EQ(parentWatcher.watch.files, QStringList{terminal.InParent(QStringLiteral("start.txt"))});
  EXPECT_EQ(parentWatcher.watch.messages, std::vector<int>{WM_KR_LINK_SYNC_PARENT_CHILD});
  EXPECT_EQ(parentWatcher.watch.states, std::vector<int>{0});
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("start to watch link parent path. Path : ") + terminal.parent));

  // A parent folder that does not exist: 40251, shown only when asked.
  ASSERT_TRUE(QDir(terminal.parent).removeRecursively());
  terminal.messages.shown.clear();
  // The result is the same with and without a box; only the second call may show one.
  EXPECT_FALSE(app.StartLinkParent(false));
  EXPECT_TRUE(terminal.messages.shown.empty());
  EXPECT_FALSE(app.StartLinkParent(true));
  ASSERT_EQ(terminal.messages.shown.size(), 1u);
  EXPECT_EQ(terminal.messages.shown[0].text, LoadKRErrorText(40251));
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("Path : ") + terminal.parent));
}

TEST_F(AppDataTest, WatchersStopWithinTheirBound) {
  EXPECT_TRUE(app.StopWatchers(5000));
  EXPECT_EQ(posWatcher.lastTimeout, 5000);
  // The second watcher is asked to stop as well, not just the first.
  EXPECT_EQ(parentWatcher.stopCount, 1);
  posWatcher.stopResult = false;
  // One watcher that misses its bound is enough to make the whole result false.
  EXPECT_FALSE(app.StopWatchers(5000));
  // The entry names the watcher concerned and the bound that was passed in.
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("the link folder watcher did not end within 5000 ms")));
}

}  // namespace
