/*
 * Checks durable writes, appends and folder listings against real files in temporary folders that
 * vanish with their scope. Failures are injected by installing a FailingOps through OpsGuard,
 * which puts the real operations back when its scope ends; everything else reaches the kernel. The
 * write tests compare the target's bytes and then the folder's whole file list, so a temporary
 * file left beside the target fails them too. Files a test needs beforehand are written before the
 * failing operations go in.
 */
#include "platform/durable_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <map>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mv {
namespace {

// A file that cannot be opened yields a marker text rather than empty bytes, so a missing file is
// never mistaken for an empty one.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Fails the n-th call of one operation with the given errno.
class FailingOps : public FileOps {
 public:
  // None matches no override, which leaves an object that only shortens writes.
  enum Step { None, Open, Write, Fsync, Rename };
  FailingOps(Step step, int err) : step_(step), err_(err) {}
  int open(const char* p, int f, mode_t m) override { return hit(Open) ? -1 : FileOps::open(p, f, m); }
  ssize_t write(int fd, const void* d, size_t n) override {
    // Short writes first, so the loop that continues them is exercised too.
    if (hit(Write)) return -1;
    return FileOps::write(fd, d, n > 3 ? 3 : n);
  }
  int fsync(int fd) override { return hit(Fsync) ? -1 : FileOps::fsync(fd); }
  int rename(const char* a, const char* b) override { return hit(Rename) ? -1 : FileOps::rename(a, b); }
  // Shares the Rename step with rename(), so a case fails the final move whichever of the two
  // calls the writer uses.
  int renameNoReplace(const char* a, const char* b) override {
    return hit(Rename) ? -1 : FileOps::renameNoReplace(a, b);
  }

 private:
  // Keeps no count: each call of the chosen step fails. errno is set here because callers read it
  // as they would after a failed system call.
  bool hit(Step s) {
    if (s != step_) return false;
    errno = err_;
    return true;
  }
  Step step_;
  int err_;
};

// Declare it after the operations object it installs: locals are destroyed in reverse order, so
// the seam is restored before that object dies, also when an ASSERT returns early.
struct OpsGuard {
  explicit OpsGuard(FileOps* ops) { setFileOps(ops); }
  ~OpsGuard() { setFileOps(nullptr); }
};

TEST(DurableFileTest, WritesReplacesAndKeepsTheModeOfAnExistingFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.txt");
  ASSERT_TRUE(writeFileDurably(path, "first"));
  // 0600 differs from the default createMode of 0644, so the check below can tell a kept mode from
  // a newly given one.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
  ASSERT_TRUE(writeFileDurably(path, "second"));
  EXPECT_EQ(readAll(path), "second");
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.txt"});
}

TEST(DurableFileTest, NoReplaceKeepsAnExistingFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("TM01.TXT");
  DurableWriteOptions keep;
  keep.replace = DurableReplace::NoReplace;
  ASSERT_TRUE(writeFileDurably(path, "sale 1", keep));
  QString error;
  int err = 0;
  EXPECT_FALSE(writeFileDurably(path, "sale 2", keep, &error, &err));
  EXPECT_EQ(err, EEXIST);
  EXPECT_EQ(readAll(path), "sale 1");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"TM01.TXT"});
}

TEST(DurableFileTest, AFailingStepLeavesTheOldFileAndNoTemporaryFile) {
  // Each step has its own errno, so a matching err shows that the failing step's code came through
  // and was not overwritten by the clean-up after it.
  const struct {
    FailingOps::Step step;
    int err;
  } cases[] = {{FailingOps::Open, EACCES}, {FailingOps::Write, ENOSPC}, {FailingOps::Fsync, EIO},
               {FailingOps::Rename, EXDEV}};
  for (const auto& c : cases) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ItemMaster.csv");
    // Must run before the guard is installed, or the injected failure would hit this write as
    // well.
    ASSERT_TRUE(writeFileDurably(path, "old master"));
    FailingOps ops(c.step, c.err);
    OpsGuard guard(&ops);
    QString error;
    int err = 0;
    // On a mismatch the step prints as its number, from 1 for Open to 4 for Rename.
    EXPECT_FALSE(writeFileDurably(path, "new master, longer", {}, &error, &err)) << c.step;
    EXPECT_EQ(err, c.err) << c.step;
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_EQ(readAll(path), "old master") << c.step;
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"ItemMaster.csv"}) << c.step;
  }
}

TEST(DurableFileTest, ShortWritesAreContinued) {
  QTemporaryDir dir;
  // Fails nothing but writes at most 3 bytes a call.
  struct NoFail : FailingOps {
    NoFail() : FailingOps(None, 0) {}
  } shortWrites;
  OpsGuard guard(&shortWrites);
  // At 3 bytes a call, 1000 bytes need at least 334 writes: 333 full ones and one of a single
  // byte.
  const QByteArray bytes(1000, 'x');
  ASSERT_TRUE(writeFileDurably(dir.filePath("b"), bytes));
  EXPECT_EQ(readAll(dir.filePath("b")), bytes);
}

TEST(DurableFileTest, ListDirDescribesLinksAsLinksAndFailsOnAMissingFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(writeFileDurably(dir.filePath("file"), "12345"));
  ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
  // The link points at a folder, so a listing that followed it would report S_IFDIR instead of
  // S_IFLNK.
  ASSERT_TRUE(QFile::link(dir.filePath("sub"), dir.filePath("link")));
  std::vector<DirEntry> entries;
  ASSERT_EQ(fileOps().listDir(QFile::encodeName(dir.path()).constData(), entries), 0);
  // The map sorts by name, which makes the comparison independent of the order the entries were
  // listed in.
  std::map<std::string, mode_t> types;
  for (const DirEntry& e : entries) types[e.name] = e.st.st_mode & S_IFMT;
  EXPECT_EQ(types, (std::map<std::string, mode_t>{{"file", S_IFREG}, {"link", S_IFLNK}, {"sub", S_IFDIR}}));
  EXPECT_EQ(fileOps().listDir(QFile::encodeName(dir.filePath("missing")).constData(), entries), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(DurableFileTest, NamedTemporaryFileAndALeftoverOneTakenOver) {
  QTemporaryDir dir;
  const QString path = dir.filePath("TM010012.TXT");
  // A crashed attempt left its temporary file just now.
  QFile leftover(dir.filePath("TM010012.tmp"));
  ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
  leftover.write("half a rec");
  leftover.close();

  DurableWriteOptions options;
  options.replace = DurableReplace::NoReplace;
  options.tempName = QStringLiteral("TM010012.tmp");
  int err = 0;
  options.takeOverLeftoverTemp = true;
  ASSERT_TRUE(writeFileDurably(path, "record", options));
  EXPECT_EQ(readAll(path), "record");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"TM010012.TXT"});

  options.tempName = QStringLiteral("../x.tmp");
  // This target does not exist, so the refusal comes from the folder part in tempName and not from
  // NoReplace.
  EXPECT_FALSE(writeFileDurably(dir.filePath("other.TXT"), "record", options, nullptr, &err));
  EXPECT_EQ(err, EINVAL);
}

// A rewrite killed after the sync of its temporary file leaves it behind:
// the next rewrite replaces it at once. A temporary file a live writer holds
// (prepared, not yet committed) is left alone however old it is: the other
// write fails, and the live one still goes in.
TEST(DurableFileTest, ALeftoverTemporaryFileIsReplacedAtOnceALiveWritersIsLeftAlone) {
  const struct {
    const char* name;
    bool live;
  } cases[] = {{"left by a rewrite killed after its sync", false}, {"held by a live writer", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath("RecogItem_1_20260314.csv");
    const QString temp = path + ".tmp";
    ASSERT_TRUE(writeFileDurably(path, "old rows"));
    // Stays empty in the killed case. It is declared after dir, so it is destroyed while the
    // folder still exists.
    DurableWrite live;
    if (c.live) {
      ASSERT_TRUE(live.prepare(path, "their rows"));
      // Older than any age a leftover could be told by.
      const struct timeval longAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
      // Has to follow prepare(), whose writing sets a fresh time. One hour is far past the minute
      // after which a file without lock support counts as a leftover.
      ASSERT_EQ(::utimes(QFile::encodeName(temp).constData(), longAgo), 0);
    } else {
      // The child takes the lock itself. SIGKILL runs no destructor, so the temporary file stays,
      // while the kernel closes the child's descriptors and thereby frees the lock. The _exit
      // calls likewise skip destructors, as the child's copy of dir would otherwise delete the
      // folder under the parent.
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        DurableWrite killed;
        if (!killed.prepare(path, "their rows")) _exit(1);
        ::kill(::getpid(), SIGKILL);
        _exit(2);
      }
      int status = 0;
      // Waiting until the child is gone ensures its lock is released before the parent writes.
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed after its sync";
    }
    ASSERT_EQ(readAll(temp), "their rows");

    QString error;
    int err = 0;
    const bool written = writeFileDurably(path, "new rows", {}, &error, &err);
    if (c.live) {
      EXPECT_FALSE(written);
      // The options are the defaults, so the existing target is no obstacle; EEXIST here stems
      // from the held temporary file.
      EXPECT_EQ(err, EEXIST) << error.toStdString();
      EXPECT_EQ(readAll(temp), "their rows");
      EXPECT_EQ(readAll(path), "old rows");
      ASSERT_TRUE(live.commit());
      EXPECT_EQ(readAll(path), "their rows");
    } else {
      EXPECT_TRUE(written) << error.toStdString();
      EXPECT_EQ(readAll(path), "new rows");
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"RecogItem_1_20260314.csv"});
  }
}

TEST(DurableFileTest, AppendCreatesAppendsAndReportsAFailedStep) {
  QTemporaryDir dir;
  const QString path = dir.filePath("times.csv");
  ASSERT_TRUE(appendFileDurably(path, "head\n"));
  ASSERT_TRUE(appendFileDurably(path, "line\n"));
  EXPECT_EQ(readAll(path), "head\nline\n");

  FailingOps ops(FailingOps::Fsync, EIO);
  OpsGuard guard(&ops);
  QString error;
  int err = 0;
  // The file's content is not checked afterwards, because bytes appended before the failed sync
  // stay in it.
  EXPECT_FALSE(appendFileDurably(path, "more\n", &error, &err));
  EXPECT_EQ(err, EIO);
  EXPECT_TRUE(error.contains(path));
}

// The two halves: a prepared write leaves the target alone until its commit;
// one dropped before its commit leaves nothing; a target that appeared in
// between is kept (NoReplace) and the commit fails.
TEST(DurableFileTest, PreparedWritesCommitDiscardAndNoReplaceAtCommit) {
  QTemporaryDir dir;
  const QString path = dir.filePath("TM010001.TXT");
  DurableWriteOptions options;
  options.replace = DurableReplace::NoReplace;
  options.tempName = "TM010001.tmp";
  {
    DurableWrite write;
    ASSERT_TRUE(write.prepare(path, "record", options));
    EXPECT_TRUE(write.pending());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(readAll(dir.filePath("TM010001.tmp")), "record");
    // The move hands over the pending state, so the emptied source neither commits nor removes the
    // temporary file when it is destroyed.
    DurableWrite moved = std::move(write);
    EXPECT_FALSE(write.pending());
    ASSERT_TRUE(moved.commit());
    EXPECT_EQ(readAll(path), "record");
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"TM010001.TXT"});

  const QString second = dir.filePath("TM010002.TXT");
  options.tempName = "TM010002.tmp";
  {
    DurableWrite dropped;
    ASSERT_TRUE(dropped.prepare(second, "x", options));
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"TM010001.TXT"});

  DurableWrite late;
  ASSERT_TRUE(late.prepare(second, "mine", options));
  // Uses the default temporary name, TM010002.TXT.tmp, and so does not collide with the
  // TM010002.tmp that the prepared write holds.
  ASSERT_TRUE(writeFileDurably(second, "theirs"));
  QString error;
  int err = 0;
  EXPECT_FALSE(late.commit(&error, &err));
  EXPECT_EQ(err, EEXIST);
  EXPECT_EQ(readAll(second), "theirs");
  // late is still alive here, so the failed commit itself must have removed the temporary file,
  // not the destructor.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"TM010001.TXT", "TM010002.TXT"}));
}

}  // namespace
}  // namespace mv
