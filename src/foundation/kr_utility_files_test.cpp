/*
 * Checks the CKRUtility helpers for paths, dates, shares, files and hosts by running them on
 * literal tables and on real files in a temporary folder. The share root, module folder, clock,
 * sleeper and pinger are process-wide state, so a test that replaces one of them sets it back
 * before it ends; otherwise later tests in the same run would see it. File tests do this through a
 * shared fixture, which also places the share root inside the temporary folder, so that a share
 * path lands in a folder the test can create. Plain tests do it by hand in their last lines.
 * Pauses and pings are read back from the recording fakes, which makes the number of attempts and
 * their order checkable.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <ctime>

#include "foundation/kr_ping.h"
#include "foundation/kr_utility.h"
#include "foundation/share_test_support.h"
#include "platform/clock.h"

namespace {

// An ASSERT here returns from the helper alone: the calling test is marked as failed but runs on.
// The default content is a single byte, "x", which the tests on links compare against later.
void PutFile(const QString& path, const QByteArray& bytes = "x") {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that cannot be opened gives a marker text and not an empty array, so a missing file
// cannot pass for an empty one in a comparison.
QByteArray BytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Installs a recording sleeper and a fake pinger for one test.
class FilesTest : public ::testing::Test {
 protected:
  // If the temporary folder could not be made, the ASSERT leaves before a fake is installed;
  // googletest then skips the test body but still runs TearDown. With this root,
  // \\posserver\data\dir maps to shares/posserver/data/dir in the temporary folder. The shares
  // folder itself is not created here; tests that need it call mkpath.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    mv::setSleeper(&sleeper_);
    mv::setPinger(&pinger_);
    CKRUtility::SetShareRoot(dir_.filePath(QStringLiteral("shares")));
  }
  // The process-wide pointers refer to members of this fixture, so they must be cleared before the
  // fixture is destroyed.
  void TearDown() override {
    CKRUtility::SetShareRoot(QString());
    mv::setPinger(nullptr);
    mv::setSleeper(nullptr);
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }

  // Removes its folder and what is in it when the fixture goes.
  QTemporaryDir dir_;
  // Collects the pauses that the retry loops ask for, in order, so a test can tell how many
  // attempts were made.
  mv::RecordingSleeper sleeper_;
  // Hosts count as unreachable until a test calls setReachable, and the requests are kept in
  // order.
  mv::FakePinger pinger_;
};

TEST(PathPieces, Table) {
  // An unscoped enum, so a failure message prints the operation as a number, from 0 for Remove to
  // 4 for Drive.
  enum Op { Remove, Strip, Base, Ext, Drive };
  struct Case {
    Op op;
    QString in;
    QString out;
  };
  // The rows sit on the edges of the rules. In "C:\file.txt" the last separator is at index 2,
  // right after the colon, so it belongs to the root and three characters stay. In
  // "/data/dir.d/file" the last dot (9) comes before the last separator (11), so it is part of the
  // folder name and there is no extension. "1:/x" has no drive because a drive must start with a
  // letter.
  const Case cases[] = {
      {Remove, "/data/dir/file.txt", "/data/dir"},
      {Remove, "/data/dir/", "/data/dir"},
      {Remove, "/file.txt", "/"},
      {Remove, "/", "/"},
      {Remove, "file.txt", ""},
      {Remove, "C:\\dir\\file.txt", "C:\\dir"},
      {Remove, "C:\\file.txt", "C:\\"},
      {Strip, "/data/dir/file.txt", "file.txt"},
      {Strip, "file.txt", "file.txt"},
      {Strip, "\\\\host\\share\\a.csv", "a.csv"},
      {Base, "/data/dir/file.tar.gz", "file.tar"},
      {Base, "/data/dir.d/file", "file"},
      {Base, "file.txt", "file"},
      {Ext, "/data/dir/file.tar.gz", "gz"},
      {Ext, "/data/dir.d/file", ""},
      {Ext, "/data/file.", ""},
      {Drive, "C:\\dir\\file", "C:"},
      {Drive, "/data/file", ""},
      {Drive, "1:/x", ""},
  };
  for (const Case& c : cases) {
    // The helpers edit their argument in place, so each row works on a copy and the input stays
    // available for the message.
    QString p = c.in;
    switch (c.op) {
      case Remove: CKRUtility::RemoveFileSpec(p); break;
      case Strip: CKRUtility::StripPath(p); break;
      case Base: CKRUtility::GetFileBaseName(p); break;
      case Ext: CKRUtility::GetFileExt(p); break;
      case Drive: CKRUtility::GetDrive(p); break;
    }
    EXPECT_EQ(p, c.out) << "op " << c.op << " of " << c.in.toStdString();
  }
}

TEST(PathPieces, ModuleDirCanBePointedElsewhere) {
  const QString real = CKRUtility::GetModuleDir();
  EXPECT_FALSE(real.isEmpty());
  EXPECT_FALSE(real.endsWith(QLatin1Char('/')));
  EXPECT_TRUE(QFileInfo(real).isDir());
  // The trailing slash is there to be cut: SetModuleDir stores the folder without it.
  CKRUtility::SetModuleDir(QStringLiteral("/tmp/elsewhere/"));
  EXPECT_EQ(CKRUtility::GetModuleDir(), QStringLiteral("/tmp/elsewhere"));
  // An empty folder drops the override, and GetModuleDir goes back to working the folder out from
  // the running program. Without this step later tests would see the made-up folder.
  CKRUtility::SetModuleDir(QString());
  EXPECT_EQ(CKRUtility::GetModuleDir(), real);
  // The real folder starts with "/", so GetDrive finds no letter and colon and clears the text.
  EXPECT_EQ(CKRUtility::GetModuleDrive(), QString());
}

TEST(SharePaths, MapToMountPointsUnderTheShareRoot) {
  // Holds only while no earlier test has left a share root of its own behind.
  EXPECT_EQ(CKRUtility::GetShareRoot(), QStringLiteral("/mnt/miravel-shares"));
  CKRUtility::SetShareRoot(QStringLiteral("/srv/shares/"));
  // Two leading separators of either kind mark a share, and the backslashes of such a path become
  // slashes. A backslash in a path that is no share is left alone, as in "relative\name". A share
  // path with ".." maps to an empty text, which CheckPath, DeleteDir and the retry functions take
  // as a failure.
  const std::pair<QString, QString> cases[] = {
      {"\\\\pos01\\share\\dir\\f.txt", "/srv/shares/pos01/share/dir/f.txt"},
      {"//pos01/share/dir/f.txt", "/srv/shares/pos01/share/dir/f.txt"},
      {"\\\\192.168.0.5\\fspos", "/srv/shares/192.168.0.5/fspos"},
      {"\\\\pos01\\share\\dir\\", "/srv/shares/pos01/share/dir/"},
      {"/local/path", "/local/path"},
      {"relative\\name", "relative\\name"},
      {"\\\\pos01\\share\\..\\..\\etc", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CKRUtility::MapSharePath(in), out) << in.toStdString();
  CKRUtility::SetShareRoot(QString());
  EXPECT_EQ(CKRUtility::GetShareRoot(), QStringLiteral("/mnt/miravel-shares"));
}

TEST(Dates, StringToDateTable) {
  struct Case {
    QString text;
    bool ok;
    int year, month, day;
  };
  // The length picks the layout: 8 characters are read without separators, 10 with one character
  // skipped at index 4 and one at index 7, whatever it is. "2015/2/28" has 9 characters and is
  // refused outright. "abcd0101" fails because its year reads as -1, while year 0 is accepted.
  const Case cases[] = {
      {"20150304", true, 2015, 3, 4},
      {"20150230", true, 2015, 2, 30},  // the day is not checked against the month
      {"2015/03/04", true, 2015, 3, 4},
      {"2015x03y04", true, 2015, 3, 4},
      {"00000101", true, 0, 1, 1},
      {"2015/2/28", false, 0, 0, 0},
      {"20151301", false, 0, 0, 0},
      {"20150100", false, 0, 0, 0},
      {"20150132", false, 0, 0, 0},
      {"abcd0101", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The fields get values beforehand so that the checks can tell which ones StringToDate writes.
    // On success the time is zeroed but the weekday is not worked out: 4 March 2015 was a
    // Wednesday (3), yet the field still holds 5. On failure the range checks come before the
    // first write, so the old date and time survive.
    struct tm t {};
    t.tm_hour = 9;
    t.tm_wday = 5;
    t.tm_mday = 17;
    const bool ok = CKRUtility::StringToDate(c.text, t);
    EXPECT_EQ(ok, c.ok) << c.text.toStdString();
    if (ok) {
      EXPECT_EQ(t.tm_year + 1900, c.year);
      EXPECT_EQ(t.tm_mon + 1, c.month);
      EXPECT_EQ(t.tm_mday, c.day);
      EXPECT_EQ(t.tm_hour, 0);
      EXPECT_EQ(t.tm_wday, 5);  // left as it was
    } else {
      EXPECT_EQ(t.tm_mday, 17);  // untouched
      EXPECT_EQ(t.tm_hour, 9);
    }
  }
}

TEST(Dates, NowAddDaysAndFormats) {
  // Two seconds before the end of a year, so that a step of one day changes day, month and year
  // together.
  mv::ManualClock clock(QDateTime(QDate(2015, 12, 31), QTime(23, 59, 58)));
  mv::setClock(&clock);
  EXPECT_EQ(CKRUtility::GetTodayString(), QStringLiteral("20151231"));
  EXPECT_EQ(CKRUtility::GetNowString(), QStringLiteral("20151231-235958"));
  EXPECT_EQ(CKRUtility::FormatToday(QStringLiteral("%04d/%02d/%02d")), QStringLiteral("2015/12/31"));
  EXPECT_EQ(CKRUtility::FormatNow(QStringLiteral("%04d-%02d-%02d %02d:%02d:%02d")),
            QStringLiteral("2015-12-31 23:59:58"));

  struct tm t {};
  CKRUtility::GetNowTm(t);
  EXPECT_EQ(t.tm_wday, 4);  // a Thursday
  // Counted from 0: the last of the 365 days of 2015 is 364.
  EXPECT_EQ(t.tm_yday, 364);
  // Year, month and day become decimal digits: 2015 * 10000 + 12 * 100 + 31 = 20151231.
  EXPECT_EQ(CKRUtility::DateToInt(t), 20151231);

  // The steps add up, as t is carried from one to the next. 1 January 2016 plus 59 days is 29
  // February, since 2016 is a leap year; 366 days back from there is 28 February 2015. The last
  // step adds nothing and must leave the date as it is.
  const std::pair<int, int> steps[] = {{1, 20160101}, {59, 20160229}, {-366, 20150228}, {0, 20150228}};
  for (const auto& [days, expected] : steps) {
    CKRUtility::AddDays(days, t);
    int value = 0;
    CKRUtility::DateToInt(t, value);
    EXPECT_EQ(value, expected) << days;
  }
  // The time of day has survived the steps because AddDays counts in UTC, where no change to or
  // from daylight time can move the hour.
  EXPECT_EQ(t.tm_hour, 23);
  EXPECT_EQ(t.tm_wday, 6);  // 28 February 2015 was a Saturday
  // 31 days of January plus 28 of February, less one because the count starts at 0.
  EXPECT_EQ(t.tm_yday, 58);
  EXPECT_EQ(CKRUtility::FormatDateTime(QStringLiteral("%04d%02d%02d-%02d%02d%02d"), t),
            QStringLiteral("20150228-235958"));
  EXPECT_EQ(CKRUtility::FormatDate(QStringLiteral("%04d%02d%02d"), t), QStringLiteral("20150228"));
  // A format may use fewer values than it is offered: the year goes to "%d", month and day are
  // ignored, and "%%" takes no value.
  EXPECT_EQ(CKRUtility::FormatDate(QStringLiteral("%d%%"), t), QStringLiteral("2015%"));
  // Formats that FormatDate cannot serve give an empty text: "%s" wants something other than an
  // int, and four conversions are more than the three values of a date.
  EXPECT_EQ(CKRUtility::FormatDate(QStringLiteral("%s"), t), QString());
  EXPECT_EQ(CKRUtility::FormatDate(QStringLiteral("%d%d%d%d"), t), QString());
  // The clock is a local variable, so it must be taken out before the test returns. The checks
  // above are EXPECTs, which do not leave early, so this line is reached even after a failure.
  mv::setClock(nullptr);
}

TEST_F(FilesTest, ExistAndCreate) {
  EXPECT_FALSE(CKRUtility::IsDirExist(QString()));
  EXPECT_FALSE(CKRUtility::IsFileExist(QString()));
  EXPECT_FALSE(CKRUtility::CreateDir(QString()));
  EXPECT_FALSE(CKRUtility::IsDirectory(QString()));

  const QString sub = Path(QStringLiteral("a"));
  EXPECT_FALSE(CKRUtility::IsDirExist(sub));
  EXPECT_TRUE(CKRUtility::CreateDir(sub));
  EXPECT_TRUE(CKRUtility::CreateDir(sub));  // exists already
  EXPECT_TRUE(CKRUtility::IsDirExist(sub));
  EXPECT_TRUE(CKRUtility::IsFileExist(sub));  // anything at the path
  // mkdir does not create missing parents, and "b" does not exist.
  EXPECT_FALSE(CKRUtility::CreateDir(Path(QStringLiteral("b/c"))));  // one level only

  PutFile(Path(QStringLiteral("a/f.txt")));
  EXPECT_TRUE(CKRUtility::IsFileExist(Path(QStringLiteral("a/f.txt"))));
  EXPECT_FALSE(CKRUtility::IsDirExist(Path(QStringLiteral("a/f.txt"))));
  EXPECT_FALSE(CKRUtility::IsDirectory(Path(QStringLiteral("a/f.txt"))));
  // Local paths do not reach the ping step: CheckPath runs the check directly when the path is on
  // no share.
  EXPECT_TRUE(pinger_.requests().isEmpty());
}

TEST_F(FilesTest, SharePathsWithNumericHostsArePingedFirst) {
  // The folders really exist where the share paths map to, so a "missing" answer further down can
  // come from the ping alone.
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("shares/127.0.0.1/data/dir"))));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("shares/posserver/data/dir"))));
  const QString numeric = QStringLiteral("\\\\127.0.0.1\\data\\dir");
  const QString named = QStringLiteral("\\\\posserver\\data\\dir");

  // The host does not answer: reported missing though the mount point exists.
  EXPECT_FALSE(CKRUtility::IsDirExist(numeric));
  EXPECT_FALSE(CKRUtility::IsFileExist(numeric));
  EXPECT_FALSE(CKRUtility::CreateDir(numeric + QStringLiteral("\\new")));
  // One request for each of the three calls: an unanswered ping is not remembered, the host is
  // asked again.
  EXPECT_EQ(pinger_.requests(), (QStringList{"127.0.0.1", "127.0.0.1", "127.0.0.1"}));
  EXPECT_EQ(pinger_.lastPayload(), QByteArray("ICMP SEND DATA"));
  EXPECT_EQ(pinger_.lastTimeoutMs(), 1000);

  pinger_.setReachable(QStringLiteral("127.0.0.1"), true);
  EXPECT_TRUE(CKRUtility::IsDirExist(numeric));
  EXPECT_TRUE(CKRUtility::CreateDir(numeric + QStringLiteral("\\new")));
  // The folder was created at the mapped place under the share root, not at a path with the
  // share's literal name.
  EXPECT_TRUE(QFileInfo(Path(QStringLiteral("shares/127.0.0.1/data/dir/new"))).isDir());

  // Named hosts are not pinged.
  const qsizetype asked = pinger_.requests().size();
  EXPECT_TRUE(CKRUtility::IsDirExist(named));
  // Slashes in front mark a share just as backslashes do.
  EXPECT_TRUE(CKRUtility::IsDirExist(QStringLiteral("//posserver/data/dir")));
  EXPECT_EQ(pinger_.requests().size(), asked);

  // A path the data-path getters mapped already is on the same share.
  pinger_.setReachable(QStringLiteral("127.0.0.1"), false);
  EXPECT_FALSE(CKRUtility::IsDirExist(CKRUtility::MapSharePath(numeric)));
  // The mapped form is still recognised as a share through the share root it starts with, and its
  // host is pinged once more.
  EXPECT_EQ(pinger_.requests().size(), asked + 1);
}

TEST_F(FilesTest, ChecksOnAShareThatStoppedAnsweringGiveUp) {
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("shares/posserver/data/dir"))));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("shares/other/data/dir"))));
  // A check of the share that never returns, as on a server that has gone.
  share_test::HangingCheck hanging;
  const QString share = Path(QStringLiteral("shares/posserver/data"));
  // The key has to equal the mount point that CheckPath works out for \\posserver\data, because
  // checks are held back by key. The wait here is 10 ms, so the hanging check is in place quickly,
  // and the three calls below fail although the folder exists.
  EXPECT_EQ(mv::RunBoundedCheck(share, 10, hanging.check()), ETIMEDOUT);
  EXPECT_FALSE(CKRUtility::IsDirExist(QStringLiteral("\\\\posserver\\data\\dir")));
  EXPECT_FALSE(CKRUtility::IsFileExist(share + QStringLiteral("/dir")));
  EXPECT_FALSE(CKRUtility::CreateDir(QStringLiteral("//posserver/data/new")));
  // Another mount point has its own key, so the stuck share does not hold it up.
  EXPECT_TRUE(CKRUtility::IsDirExist(QStringLiteral("//other/data/dir")));
  // An ASSERT, because the next check can succeed only once the hanging one has ended.
  ASSERT_TRUE(hanging.release());
  EXPECT_TRUE(CKRUtility::IsDirExist(QStringLiteral("//posserver/data/dir")));
  // The refused CreateDir was dropped, not put off: releasing the share did not bring the folder
  // into being.
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("shares/posserver/data/new"))));
}

TEST_F(FilesTest, GetSubDirs) {
  QStringList list{QStringLiteral("kept")};
  EXPECT_FALSE(CKRUtility::GetSubDirs(list, Path(QStringLiteral("missing"))));
  // A failed call leaves the list as it was. A successful one empties it first, which is why
  // "kept" is gone in the last check.
  EXPECT_EQ(list, QStringList{"kept"});
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("top/b"))));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("top/A"))));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("top/.hidden"))));
  PutFile(Path(QStringLiteral("top/file")));
  EXPECT_TRUE(CKRUtility::GetSubDirs(list, Path(QStringLiteral("top/"))));
  // The slash after "top" is trimmed before the names are joined on, so no path has a double
  // slash. Hidden folders are listed, the plain file is not.
  EXPECT_EQ(list, (QStringList{Path("top/.hidden"), Path("top/A"), Path("top/b")}));
}

// DeleteDir removes the files of a folder first, then goes into the sub-folders, then removes the
// folder itself, since rmdir takes only an empty one. Both flags are handed down unchanged to the
// sub-folders.
TEST_F(FilesTest, DeleteDir) {
  EXPECT_FALSE(CKRUtility::DeleteDir(Path(QStringLiteral("missing")), true, true));

  // Both flags clear: only the files directly in the folder go.
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("d/sub"))));
  PutFile(Path(QStringLiteral("d/f1")));
  PutFile(Path(QStringLiteral("d/.f2")));
  PutFile(Path(QStringLiteral("d/sub/f3")));
  EXPECT_TRUE(CKRUtility::DeleteDir(Path(QStringLiteral("d")), false, false));
  EXPECT_EQ(QDir(Path(QStringLiteral("d"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"sub"});
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("d/sub/f3"))));

  // Recursing without removing folders empties the tree but keeps its folders.
  EXPECT_TRUE(CKRUtility::DeleteDir(Path(QStringLiteral("d/")), false, true));
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("d/sub/f3"))));
  // The sub-folder stays because removeFolder is false at each level, not just at the top.
  EXPECT_TRUE(QFileInfo(Path(QStringLiteral("d/sub"))).isDir());

  // Both flags: the whole tree goes.
  PutFile(Path(QStringLiteral("d/sub/f4")));
  EXPECT_TRUE(CKRUtility::DeleteDir(Path(QStringLiteral("d")), true, true));
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("d"))));
}

TEST_F(FilesTest, DeleteDirNeverFollowsSymbolicLinks) {
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("outside/inner"))));
  PutFile(Path(QStringLiteral("outside/precious")));
  PutFile(Path(QStringLiteral("outside/inner/precious2")));
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("victim/sub"))));
  // Three kinds of link are planted: to a folder, to a file, and to nothing. If one of them were
  // left behind, its folder would not be empty and the final rmdir would fail.
  ASSERT_TRUE(QFile::link(Path(QStringLiteral("outside")), Path(QStringLiteral("victim/sub/linkdir"))));
  ASSERT_TRUE(QFile::link(Path(QStringLiteral("outside/precious")), Path(QStringLiteral("victim/linkfile"))));
  ASSERT_TRUE(QFile::link(Path(QStringLiteral("nowhere")), Path(QStringLiteral("victim/dangling"))));

  EXPECT_TRUE(CKRUtility::DeleteDir(Path(QStringLiteral("victim")), true, true));
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("victim"))));
  EXPECT_EQ(BytesOf(Path(QStringLiteral("outside/precious"))), QByteArray("x"));
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("outside/inner/precious2"))));

  // A clean-up over the sub-folders of a data folder: a link among them is
  // not listed, and a link handed over as the folder itself is not followed.
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("data/day1"))));
  ASSERT_TRUE(QFile::link(Path(QStringLiteral("outside")), Path(QStringLiteral("data/day2"))));
  QStringList subs;
  ASSERT_TRUE(CKRUtility::GetSubDirs(subs, Path(QStringLiteral("data"))));
  EXPECT_EQ(subs, QStringList{Path(QStringLiteral("data/day1"))});
  // With a link as the folder itself, DeleteDir returns before it lists or deletes an entry,
  // whatever removeFolder says.
  for (bool removeFolder : {false, true}) {
    EXPECT_FALSE(CKRUtility::DeleteDir(Path(QStringLiteral("data/day2")), removeFolder, true));
  }
  EXPECT_TRUE(QFileInfo(Path(QStringLiteral("data/day2"))).isSymLink());
  EXPECT_EQ(BytesOf(Path(QStringLiteral("outside/precious"))), QByteArray("x"));
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("outside/inner/precious2"))));
}

TEST_F(FilesTest, DeleteDirStopsAtTheFirstSubFolderThatFails) {
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("d/a"))));
  PutFile(Path(QStringLiteral("d/a/f")));
  // A sub-folder that cannot be listed cannot be deleted.
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("d/b"))));
  // Takes away the read permission that DeleteDir asks for before it lists a folder. Root can read
  // the folder regardless, hence the skip below.
  QFile::setPermissions(Path(QStringLiteral("d/b")), QFileDevice::Permissions());
  if (QFileInfo(Path(QStringLiteral("d/b"))).isReadable()) {
    QFile::setPermissions(Path(QStringLiteral("d/b")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner);
    // scripts/test runs this test again as an unprivileged user.
    GTEST_SKIP() << "running with permission checks disabled (root)";
  }
  // Sub-folders are taken in name order, so "a" is deleted before "b" fails. The failure then
  // returns at once, ahead of the rmdir on "d", so a false result can leave a half-emptied tree.
  EXPECT_FALSE(CKRUtility::DeleteDir(Path(QStringLiteral("d")), true, true));
  EXPECT_TRUE(QFileInfo(Path(QStringLiteral("d"))).isDir());
  // Gives the permissions back so that the clean-up of the temporary folder can list this one.
  QFile::setPermissions(Path(QStringLiteral("d/b")),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(FilesTest, RetriesPauseThroughTheSleeper) {
  // A file that cannot be deleted: five attempts, four pauses of 100 ms.
  EXPECT_FALSE(CKRUtility::DeleteFileRetry(Path(QStringLiteral("missing"))));
  // The fifth failure returns before it pauses, which gives one pause fewer than attempts.
  EXPECT_EQ(sleeper_.pauses(), (std::vector<int>{100, 100, 100, 100}));
  // An empty path is turned down ahead of the retry loop.
  EXPECT_FALSE(CKRUtility::DeleteFileRetry(QString()));

  sleeper_.clear();
  PutFile(Path(QStringLiteral("f")));
  EXPECT_TRUE(CKRUtility::DeleteFileRetry(Path(QStringLiteral("f"))));
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("f"))));
  EXPECT_TRUE(sleeper_.pauses().empty());

  // Copy and move check the source once, without retrying.
  EXPECT_FALSE(CKRUtility::CopyFileRetry(Path(QStringLiteral("missing")), Path(QStringLiteral("t"))));
  EXPECT_FALSE(CKRUtility::MoveFileRetry(Path(QStringLiteral("missing")), Path(QStringLiteral("t"))));
  EXPECT_TRUE(sleeper_.pauses().empty());

  // A target folder that does not exist: five attempts, four pauses of 50 ms.
  PutFile(Path(QStringLiteral("src")));
  EXPECT_FALSE(CKRUtility::CopyFileRetry(Path(QStringLiteral("src")), Path(QStringLiteral("no/such/t"))));
  EXPECT_EQ(sleeper_.pauses(), (std::vector<int>{50, 50, 50, 50}));
  sleeper_.clear();
  // The rename fails because the target folder is missing, not because the target is on another
  // file system, so MoveOnce does not fall back to copying, and the source stays.
  EXPECT_FALSE(CKRUtility::MoveFileRetry(Path(QStringLiteral("src")), Path(QStringLiteral("no/such/t"))));
  EXPECT_EQ(sleeper_.pauses(), (std::vector<int>{50, 50, 50, 50}));
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("src"))));
}

TEST_F(FilesTest, CopyAndMoveReplaceTheTarget) {
  PutFile(Path(QStringLiteral("src")), "new content");
  PutFile(Path(QStringLiteral("dst")), "old");
  QFile::setPermissions(Path(QStringLiteral("src")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // A time far in the past, so the copy cannot have it by chance from being written just now.
  const QDateTime stamp(QDate(2014, 5, 6), QTime(7, 8, 9));
  {
    // The time can be set only on an open file, and the block closes it before the copy starts.
    QFile f(Path(QStringLiteral("src")));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
  }
  EXPECT_TRUE(CKRUtility::CopyFileRetry(Path(QStringLiteral("src")), Path(QStringLiteral("dst"))));
  EXPECT_EQ(BytesOf(Path(QStringLiteral("dst"))), QByteArray("new content"));
  EXPECT_EQ(QFileInfo(Path(QStringLiteral("dst"))).lastModified(), stamp);
  // Qt reports the owner's rights a second time as those of the current user, so read and write
  // show up as 0x6000 and 0x0600 together. The mask keeps the permission bits of owner, user,
  // group and others.
  EXPECT_EQ(QFile::permissions(Path(QStringLiteral("dst"))) & 0x7777,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
  // No temporary file left beside the target.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 2);

  PutFile(Path(QStringLiteral("dst")), "old again");
  // Source and target are in the same folder, so this is a plain rename over the old file, without
  // the copy step.
  EXPECT_TRUE(CKRUtility::MoveFileRetry(Path(QStringLiteral("src")), Path(QStringLiteral("dst"))));
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("src"))));
  EXPECT_EQ(BytesOf(Path(QStringLiteral("dst"))), QByteArray("new content"));
  EXPECT_TRUE(sleeper_.pauses().empty());
}

TEST_F(FilesTest, FindFiles) {
  // A folder whose name fits "*.log", to show that the search returns folders as well as files.
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("f/sub.log"))));
  for (const char* name : {"20150301.log", "20150302.LOG", "a.txt", "noext", "TM010001.TXT", "tm010002.txt"}) {
    PutFile(Path(QStringLiteral("f/") + QLatin1String(name)));
  }
  const QString folder = Path(QStringLiteral("f"));
  QStringList list;
  // The folder ends with a slash and the pattern starts with one; FindFiles drops both before
  // joining them with its own.
  EXPECT_TRUE(CKRUtility::FindFiles(list, folder + QLatin1Char('/'), QStringLiteral("/*.log")));
  const QStringList logs{folder + "/20150301.log", folder + "/20150302.LOG", folder + "/sub.log"};
  EXPECT_EQ(list, logs);
  // The list is not emptied first.
  EXPECT_TRUE(CKRUtility::FindFilesByPattern(list, folder + QStringLiteral("/*.log")));
  EXPECT_EQ(list, logs + logs);

  list.clear();
  // Each "?" stands for exactly one character, here "0001" and "0002", and letters match in either
  // case.
  EXPECT_TRUE(CKRUtility::FindFiles(list, folder, QStringLiteral("TM01????.TXT")));
  EXPECT_EQ(list, (QStringList{folder + "/TM010001.TXT", folder + "/tm010002.txt"}));
  list.clear();
  EXPECT_TRUE(CKRUtility::FindFiles(list, folder, QStringLiteral("*.*")));
  // Six files and the folder. "noext" is among them though it has no dot, because "*.*" is treated
  // as matching any name.
  EXPECT_EQ(list.size(), 7);
  // The result tells whether the list holds anything at the end, so old entries would turn a
  // search without hits into a true.
  list.clear();
  EXPECT_FALSE(CKRUtility::FindFiles(list, folder, QStringLiteral("*.csv")));
  EXPECT_FALSE(CKRUtility::FindFiles(list, Path(QStringLiteral("missing")), QStringLiteral("*")));
}

TEST(NetworkHosts, UncHostsAndAddresses) {
  struct Case {
    QString path;
    bool numeric;
    QString after;
  };
  // The path is replaced by its host when it names one, numeric or not; the result tells whether
  // that host is numeric. Paths that are no share stay as they were.
  const Case cases[] = {
      {"\\\\192.168.1.20\\share\\dir", true, "192.168.1.20"},
      {"//192.168.1.20/share", true, "192.168.1.20"},
      {"\\\\posserver\\share", false, "posserver"},
      {"\\\\192.168.1.20", true, "192.168.1.20"},
      {"C:\\data\\x\\y.txt", false, "C:\\data\\x\\y.txt"},
      {"/data/local/file", false, "/data/local/file"},
      {"\\\\1.2.34", false, "\\\\1.2.34"},  // 8 characters: not looked at
  };
  for (const Case& c : cases) {
    QString p = c.path;
    EXPECT_EQ(CKRUtility::GetUncIpHost(p), c.numeric) << c.path.toStdString();
    EXPECT_EQ(p, c.after);
  }
  const std::pair<QString, bool> addresses[] = {
      {"127.0.0.1", true},  {"192.168.0.255", true}, {"255.255.255.255", false}, {"1.2.3.256", false},
      {"posserver", false}, {"", false},              {"１.２.３.４", false},     {"0.0.0.0", true},
  };
  for (const auto& [text, ok] : addresses) EXPECT_EQ(CKRUtility::IsIpAddress(text), ok) << text.toStdString();
}

TEST(NetworkHosts, PingGoesThroughTheSeam) {
  mv::FakePinger fake;
  mv::setPinger(&fake);
  // Set to 99 so that the zeros below prove that Ping writes both values even when it sends
  // nothing.
  unsigned long status = 99, time = 99;
  EXPECT_FALSE(CKRUtility::Ping(QStringLiteral("posserver"), &status, &time));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(time, 0u);
  EXPECT_TRUE(fake.requests().isEmpty());  // nothing sent for a name

  EXPECT_FALSE(CKRUtility::Ping(QStringLiteral("127.0.0.1"), &status, &time));
  fake.setReachable(QStringLiteral("127.0.0.1"), true);
  EXPECT_TRUE(CKRUtility::Ping(QStringLiteral("127.0.0.1"), &status, &time));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(time, 1u);
  EXPECT_TRUE(CKRUtility::Ping(QStringLiteral("127.0.0.1")));
  // Three calls with an address gave three requests; the call with a name added none.
  EXPECT_EQ(fake.requests().size(), 3);
  mv::setPinger(nullptr);
}

// The real echo on the loopback address, by whichever way this system allows.
TEST(NetworkHosts, SystemPingerReachesLoopback) {
  // Starts as false, so a way of pinging counts as present only if the call reports it; the checks
  // below then ask for a reply just from those that are.
  bool socketAvailable = false;
  mv::EchoResult bySocket =
      mv::SystemPinger::echoBySocket(QStringLiteral("127.0.0.1"), "ICMP SEND DATA", 1000, &socketAvailable);
  bool programAvailable = false;
  mv::EchoResult byProgram = mv::SystemPinger::echoByProgram(QStringLiteral("127.0.0.1"), 1000, &programAvailable);
  if (!socketAvailable && !programAvailable) GTEST_SKIP() << "neither ICMP sockets nor the ping program here";
  if (socketAvailable) {
    EXPECT_TRUE(bySocket.replied);
  }
  if (programAvailable) {
    EXPECT_TRUE(byProgram.replied);
  }
  // No fake is installed here, so this goes through Ping to the real pinger, and passes if the
  // earlier tests took theirs out.
  EXPECT_TRUE(CKRUtility::Ping(QStringLiteral("127.0.0.1")));
}

}  // namespace
