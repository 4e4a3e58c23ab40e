/*
 * Runs the log's public functions against real files in a temporary folder and compares what is
 * read back, down to the byte-order mark. The log's state is process-wide, so the fixture resets
 * it around each of its tests and installs a clock and a sleeper of its own, which fixes the time
 * stamps and lets the pauses be counted. Apart from the tests of an uninitialised log, a test
 * calls Init first, because lines are refused until it succeeds. The last test needs neither files
 * nor a clock, so it does without the fixture and resets the state itself.
 */
#include "foundation/log_manager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "foundation/kr_utility.h"
#include "platform/clock.h"

namespace {

// Builds the expected bytes apart from the log's own encoder, low byte first: "ü" (U+00FC) becomes
// FC 00.
QByteArray Utf16Le(const QString& s) {
  QByteArray out;
  for (QChar c : s) {
    out.append(static_cast<char>(c.unicode() & 0xFF));
    out.append(static_cast<char>(c.unicode() >> 8));
  }
  return out;
}

// A file that cannot be opened gives the same empty result as an empty one; LinesOf turns both
// into its "<no BOM>" entry.
QByteArray BytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The lines of a log file (BOM checked and removed, split at CR LF).
QStringList LinesOf(const QString& path) {
  const QByteArray bytes = BytesOf(path);
  // The marker counts as one line, so a check on the number of lines alone can mistake a missing
  // file for a file with one line.
  if (!bytes.startsWith("\xFF\xFE")) return {QStringLiteral("<no BOM>")};
  QString text;
  // Starts behind the two BOM bytes; an odd byte at the end would be ignored. The casts to
  // unsigned char keep a byte such as 0xFC from being sign-extended and spoiling the high half of
  // the character.
  for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
    text.append(QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8))));
  }
  QStringList lines = text.split(QStringLiteral("\r\n"));
  // Every complete line ends in CR LF, so the split leaves an empty last element: "a\r\n" gives
  // "a" and "". A file with only the BOM thus yields an empty list.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

class LogTest : public ::testing::Test {
 protected:
  LogTest() : clock_(QDateTime(QDate(2015, 3, 4), QTime(10, 20, 30))), sleeper_(&clock_) {}
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // folder.
    ASSERT_TRUE(dir_.isValid());
    CKRLogManager::ResetForTest();
    mv::setClock(&clock_);
    mv::setSleeper(&sleeper_);
  }
  // The clock and the sleeper are members of the fixture, so their pointers have to be withdrawn
  // before it is destroyed. The reset also drops any working-set source a test has installed.
  void TearDown() override {
    CKRLogManager::ResetForTest();
    mv::setSleeper(nullptr);
    mv::setClock(nullptr);
  }
  QString Folder() const { return dir_.path(); }
  QString File(const QString& name) const { return dir_.filePath(name); }
  // Follows the date given to the constructor, not the clock: once a test has moved the clock past
  // midnight, this still names the file of 4 March.
  QString Today() const { return File(QStringLiteral("20150304.log")); }

  QTemporaryDir dir_;
  mv::ManualClock clock_;
  mv::RecordingSleeper sleeper_;
};

TEST_F(LogTest, FileIsByteExactWithWorkingSetAtLevel4) {
  // Init leaves the working-set source alone, so it can be set beforehand; ResetForTest would
  // remove it.
  CKRLogManager::SetWorkingSetSourceForTest([] { return 12345LL; });
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_DEBUG, Folder(), 30));
  EXPECT_EQ(BytesOf(Today()), QByteArray("\xFF\xFE"));  // created empty, with its BOM

  EXPECT_TRUE(CKRLogManager::WriteStart(KR_LOG_DEBUG, QStringLiteral("CKRSettings::Load")));
  // 10:20:30 plus 1500 ms is 10:20:31.5; the stamp has no fraction, so the next lines show 31.
  clock_.advanceMs(1500);
  // Only the line feed is replaced by a space; the lone carriage return stays. The figure 12345
  // appears on this error line too, because it depends on the configured level and not on the
  // level of the line.
  EXPECT_TRUE(CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRSettings::Load"),
                                   QStringLiteral("two\nlines\r and ü")));
  EXPECT_TRUE(CKRLogManager::WriteEnd(KR_LOG_DEBUG, QStringLiteral("CKRSettings::Load")));

  const QString expected = QStringLiteral(
      "2015-03-04 10:20:30 Debug   12345 [CKRSettings::Load] START\r\n"
      "2015-03-04 10:20:31 Error   12345 [CKRSettings::Load] two lines\r and ü\r\n"
      "2015-03-04 10:20:31 Debug   12345 [CKRSettings::Load] END\r\n");
  EXPECT_EQ(BytesOf(Today()), QByteArray("\xFF\xFE") + Utf16Le(expected));
}

TEST_F(LogTest, LevelTable) {
  const int lineLevels[] = {-1, 0, 1, 2, 3, 4, 5};
  // Pairs of the level given to Init and the level expected after clamping to 0..4: 7 becomes 4,
  // -3 becomes 0.
  const std::pair<int, int> configured[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {7, 4}, {-3, 0}};
  for (const auto& [given, effective] : configured) {
    CKRLogManager::ResetForTest();
    // ResetForTest does not touch files, and Init keeps an existing one, so without this the lines
    // of earlier rounds would be counted again.
    QFile::remove(Today());
    ASSERT_TRUE(CKRLogManager::Init(given, Folder(), 0));
    for (int level : lineLevels) {
      const bool written = CKRLogManager::WriteLine(QStringLiteral("line %1").arg(level), level);
      EXPECT_EQ(written, level <= effective) << "configured " << given << ", line " << level;
    }
    // The levels -1 to effective pass, which makes effective + 2 lines: given 7, the levels -1 to
    // 4 leave 6 lines and 5 is refused.
    EXPECT_EQ(LinesOf(Today()).size(), effective + 2) << "configured " << given;
  }

  // At level 3 the level texts stand without a working-set figure, the
  // message always at the 29th character.
  CKRLogManager::ResetForTest();
  QFile::remove(Today());
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_INFO, Folder(), 0));
  for (int level : {-1, 0, 1, 2, 3}) CKRLogManager::WriteLine(QStringLiteral("m"), level);
  // The stamp takes 19 characters, the padded level text 7, and a space follows each, 28 in all.
  // Level -1 passes because the filter has only an upper bound, and it gets the text for unknown
  // levels.
  EXPECT_EQ(LinesOf(Today()), (QStringList{
                                  "2015-03-04 10:20:30 Unknown m",
                                  "2015-03-04 10:20:30 None    m",
                                  "2015-03-04 10:20:30 Error   m",
                                  "2015-03-04 10:20:30 Warning m",
                                  "2015-03-04 10:20:30 Info    m",
                              }));
}

TEST_F(LogTest, NothingIsWrittenBeforeInit) {
  // Even the lowest named level is refused: a configured level of -1 means "not set" and is tested
  // separately from the comparison.
  EXPECT_FALSE(CKRLogManager::Write(KR_LOG_NONE, QStringLiteral("A"), QStringLiteral("b")));
  EXPECT_FALSE(CKRLogManager::WriteDailyLog(KR_LOG_NONE, QStringLiteral("b")));
  EXPECT_FALSE(CKRLogManager::WriteTestLog(KR_LOG_NONE, QStringLiteral("b")));
  EXPECT_TRUE(QDir(Folder()).entryList(QDir::Files).isEmpty());
}

TEST_F(LogTest, InitFailures) {
  // A folder whose parent is missing cannot be created (one level only).
  EXPECT_FALSE(CKRLogManager::Init(KR_LOG_INFO, File(QStringLiteral("a/b")), 30));
  // The failed Init has already stored its level, but the log stays switched off, and that alone
  // refuses the line.
  EXPECT_FALSE(CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("A"), QStringLiteral("b")));
  EXPECT_FALSE(QFileInfo::exists(File(QStringLiteral("a"))));
  // An empty folder would mean the file-system root.
  EXPECT_FALSE(CKRLogManager::Init(KR_LOG_INFO, QString(), 30));

  // A missing last level is created; with or without the final "/" the same
  // file is used.
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_INFO, File(QStringLiteral("Log")), 30));
  EXPECT_TRUE(CKRLogManager::Write(KR_LOG_INFO, QStringLiteral("A"), QStringLiteral("one")));
  // The second Init finds today's file and does not create it anew, so the first line survives and
  // two are counted.
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_INFO, File(QStringLiteral("Log/")), 30));
  EXPECT_TRUE(CKRLogManager::Write(KR_LOG_INFO, QStringLiteral("A"), QStringLiteral("two")));
  EXPECT_EQ(LinesOf(File(QStringLiteral("Log/20150304.log"))).size(), 2);
}

TEST_F(LogTest, LogFolderOnAShare) {
  CKRUtility::SetShareRoot(File(QStringLiteral("shares")));
  ASSERT_TRUE(QDir().mkpath(File(QStringLiteral("shares/logserver/logs"))));
  // The share path maps to shares/logserver/logs/Till1 below the temporary folder. Its parent was
  // made above, since Init creates only the last level.
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_INFO, QStringLiteral("\\\\logserver\\logs\\Till1"), 30));
  EXPECT_TRUE(CKRLogManager::Write(KR_LOG_INFO, QStringLiteral("A"), QStringLiteral("b")));
  // The share root is not part of the log's state, so the fixture's reset would not put it back.
  CKRUtility::SetShareRoot(QString());
  EXPECT_EQ(LinesOf(File(QStringLiteral("shares/logserver/logs/Till1/20150304.log"))),
            QStringList{"2015-03-04 10:20:30 Info    [A] b"});
}

TEST_F(LogTest, RetentionKeepsTheNewestDatedLogs) {
  // 35 dated logs up to today; Init keeps the newest 30.
  QStringList dated;
  // Runs from 29 January to 4 March 2015, both included, which makes 35 names.
  for (QDate d = QDate(2015, 3, 4).addDays(-34); d <= QDate(2015, 3, 4); d = d.addDays(1)) {
    dated << d.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
  }
  ASSERT_EQ(dated.size(), 35);
  // Near misses of the dated pattern: too few digits, nine digits, a leading letter, another
  // ending. They must neither be deleted nor count towards the number kept.
  const QStringList others = {"other.log", "2015.log", "201501011.log", "notes.txt", "x20150101.log"};
  for (const QString& name : dated + others) {
    QFile f(File(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_INFO, Folder(), 30));
  // 35 - 30 = 5, so the five oldest, 29 January to 2 February, must be gone. Both lists are sorted
  // so that only their contents are compared.
  QStringList expected = dated.mid(5) + others;
  expected.sort();
  QStringList present = QDir(Folder()).entryList(QDir::Files);
  present.sort();
  EXPECT_EQ(present, expected);

  // keep 0 or less deletes nothing.
  for (int keep : {0, -1}) {
    ASSERT_TRUE(CKRLogManager::Init(KR_LOG_INFO, Folder(), keep));
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files).size(), expected.size());
  }
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_INFO, Folder(), 1));
  present = QDir(Folder()).entryList(QDir::Files);
  present.sort();
  expected = QStringList{"20150304.log"} + others;
  expected.sort();
  EXPECT_EQ(present, expected);
}

TEST_F(LogTest, MidnightStartsANewFile) {
  clock_.set(QDateTime(QDate(2015, 3, 4), QTime(23, 59, 59, 900)));
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_INFO, Folder(), 30));
  EXPECT_TRUE(CKRLogManager::Write(KR_LOG_INFO, QStringLiteral("A"), QStringLiteral("before")));
  // 23:59:59.900 plus 200 ms is 00:00:00.100 on 5 March. Init is not called again: each write
  // derives its path from the clock, and the append adds the BOM when it finds the new file empty.
  clock_.advanceMs(200);
  EXPECT_TRUE(CKRLogManager::Write(KR_LOG_INFO, QStringLiteral("A"), QStringLiteral("after")));
  EXPECT_EQ(LinesOf(Today()), QStringList{"2015-03-04 23:59:59 Info    [A] before"});
  EXPECT_EQ(LinesOf(File(QStringLiteral("20150305.log"))), QStringList{"2015-03-05 00:00:00 Info    [A] after"});
}

TEST_F(LogTest, TestLogFollowsTheDailyLog) {
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_INFO, Folder(), 30));
  EXPECT_TRUE(CKRLogManager::Write(KR_LOG_INFO, QStringLiteral("A"), QStringLiteral("not in the test log")));
  CKRLogManager::SetTestLog(true);
  EXPECT_TRUE(CKRLogManager::Write(KR_LOG_INFO, QStringLiteral("A"), QStringLiteral("no camera yet")));
  EXPECT_FALSE(CKRLogManager::Write(KR_LOG_DEBUG, QStringLiteral("A"), QStringLiteral("filtered")));
  // The test log's path is built for each line, so a new name takes effect with the next write and
  // starts another file.
  CKRLogManager::SetLogCameraName(QStringLiteral("USB/Cam 1"));
  EXPECT_TRUE(CKRLogManager::Write(KR_LOG_INFO, QStringLiteral("A"), QStringLiteral("with camera")));

  EXPECT_EQ(LinesOf(Today()).size(), 3);
  EXPECT_EQ(LinesOf(File(QStringLiteral("Miravel_20150304_NoCamera.txt"))),
            QStringList{"2015-03-04 10:20:30 Info    [A] no camera yet"});
  // A separator in the camera name does not lead the file elsewhere.
  EXPECT_EQ(LinesOf(File(QStringLiteral("Miravel_20150304_USB_Cam 1.txt"))),
            QStringList{"2015-03-04 10:20:30 Info    [A] with camera"});
}

TEST_F(LogTest, FileHeldByAnotherWriterIsRetriedThenTheLineDropped) {
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_INFO, Folder(), 30));
  // A flock lock belongs to the open file description, so a second open within this process
  // conflicts with the log's own just as another process would.
  const int holder = ::open(QFile::encodeName(Today()).constData(), O_WRONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  EXPECT_FALSE(CKRLogManager::Write(KR_LOG_INFO, QStringLiteral("A"), QStringLiteral("lost")));
  // Seven attempts have six pauses between them; none follows the last.
  EXPECT_EQ(sleeper_.pauses(), std::vector<int>(6, 50));
  ::close(holder);
  EXPECT_TRUE(CKRLogManager::Write(KR_LOG_INFO, QStringLiteral("A"), QStringLiteral("kept")));
  EXPECT_EQ(LinesOf(Today()), QStringList{"2015-03-04 10:20:30 Info    [A] kept"});
}

// On its first pause, asks for the log's lock from another thread and
// records whether it got it, then lets go of the file the log waits for.
class ProbingSleeper : public mv::Sleeper {
 public:
  explicit ProbingSleeper(int& holder) : holder_(holder) {}
  void sleepMs(int) override {
    if (probed_) return;
    probed_ = true;
    // Kept beyond this call: a lock held by the caller is released only
    // after the pause.
    probe_ = std::async(std::launch::async, [] { return CKRLogManager::GetWorkingSetKB(); });
    // Reading the working set needs the log's mutex. If the pausing thread held it, the probe
    // would block and this wait would end after two seconds with false instead of hanging.
    lockFree = probe_.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    ::close(holder_);
    // Tells the test, through the reference, that the descriptor is closed, so that it does not
    // close it a second time.
    holder_ = -1;
  }
  bool lockFree = false;

 private:
  int& holder_;
  bool probed_ = false;
  // The destructor of a future from std::async waits for its task. As a local of sleepMs it could
  // wait forever for a mutex held by the caller; as a member it waits only when the sleeper is
  // destroyed, after the write has returned.
  std::future<long long> probe_;
};

TEST_F(LogTest, PausesForAFileHeldByAnotherWriterDoNotHoldTheLogLock) {
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_INFO, Folder(), 30));
  int holder = ::open(QFile::encodeName(Today()).constData(), O_WRONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  ProbingSleeper sleeper(holder);
  mv::setSleeper(&sleeper);
  // The first attempt finds the file locked, the pause releases it, and the second attempt writes
  // the line.
  EXPECT_TRUE(CKRLogManager::Write(KR_LOG_INFO, QStringLiteral("A"), QStringLiteral("after a pause")));
  // The local sleeper ends with this test body, before TearDown, so the fixture's own is installed
  // again here.
  mv::setSleeper(&sleeper_);
  if (holder >= 0) ::close(holder);
  EXPECT_TRUE(sleeper.lockFree);
  EXPECT_EQ(LinesOf(Today()), QStringList{"2015-03-04 10:20:30 Info    [A] after a pause"});
}

TEST_F(LogTest, ThreadsNeverInterleaveOrLoseLines) {
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_DEBUG, Folder(), 30));
  CKRLogManager::SetWorkingSetSourceForTest([] { return 777LL; });
  constexpr int kThreads = 8;
  constexpr int kLines = 150;
  const QString padding(200, QLatin1Char('x'));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &padding] {
      for (int i = 0; i < kLines; ++i) {
        // The scope lives for one pass of the loop, so each pass writes START, the message and
        // END, in that order for its thread: 8 * 150 * 3 = 3600 lines.
        KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("T%1").arg(t));
        CKRLogManager::Write(KR_LOG_INFO, QStringLiteral("T%1").arg(t), QStringLiteral("%1 %2").arg(i).arg(padding));
      }
    });
  }
  for (std::thread& th : threads) th.join();

  const QStringList lines = LinesOf(Today());
  ASSERT_EQ(lines.size(), kThreads * kLines * 3);
  // The pattern is tied to the constants above: a single digit for the thread number allows at
  // most ten threads, and x{200} must match the padding.
  static const QRegularExpression form(QStringLiteral(
      "^2015-03-04 10:20:30 (Debug  |Info   ) 777 \\[T(\\d)\\] (START|END|(\\d+) x{200})$"));
  std::set<std::pair<int, int>> seen;
  // Open scopes per thread, 0 or 1. Lines of different threads may alternate, but within one
  // thread START must find 0, and the message and END must find 1.
  std::vector<int> open(kThreads, 0);
  for (const QString& line : lines) {
    const QRegularExpressionMatch m = form.match(line);
    ASSERT_TRUE(m.hasMatch()) << line.toStdString();
    const int t = m.captured(2).toInt();
    if (m.captured(3) == QLatin1String("START")) {
      EXPECT_EQ(open[t]++, 0);
    } else if (m.captured(3) == QLatin1String("END")) {
      EXPECT_EQ(open[t]--, 1);
    } else {
      EXPECT_EQ(open[t], 1);
      seen.insert({t, m.captured(4).toInt()});
    }
  }
  // Repeated pairs would collapse in the set, so 1200 distinct ones together with the total of
  // 3600 lines show that no message was lost or written twice.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST_F(LogTest, StopwatchAndScopeLines) {
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_INFO, Folder(), 30));
  {
    // The inner block ends the scope before the file is read; otherwise the END line would be
    // missing from the six.
    KRLogScope scope(KR_LOG_INFO, QStringLiteral("CMainFrame::OnCreate"));
    CKRUtility::TraceStart(QStringLiteral("CKRRecognizeView::OnBnClickBtnRetry"));
    CKRUtility::TraceLap(QStringLiteral("extract"));
    CKRUtility::Trace(QStringLiteral("plain"), QStringLiteral("Ctx"));
    CKRUtility::TraceEnd();
  }
  const QStringList lines = LinesOf(Today());
  ASSERT_EQ(lines.size(), 6);
  const QString head = QStringLiteral("2015-03-04 10:20:30 Info    ");
  EXPECT_EQ(lines[0], head + QStringLiteral("[CMainFrame::OnCreate] START"));
  EXPECT_EQ(lines[1], head + QStringLiteral("[CKRRecognizeView::OnBnClickBtnRetry] ----- trace start -----"));
  // The elapsed time is matched only by its form, with six decimals. The line carries the
  // stopwatch's own context, not the one given to TraceStart.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[CKRUtility::Trace\\] \\d+\\.\\d{6}\\[s\\] : extract$"))
                  .match(lines[2].mid(head.size()))
                  .hasMatch())
      << lines[2].toStdString();
  EXPECT_EQ(lines[3], head + QStringLiteral("[Ctx] plain"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[CKRUtility::Trace\\] ----- trace end ----- sum \\d+\\.\\d{6}\\[s\\]$"))
                  .match(lines[4].mid(head.size()))
                  .hasMatch())
      << lines[4].toStdString();
  EXPECT_EQ(lines[5], head + QStringLiteral("[CMainFrame::OnCreate] END"));

  // Below the configured level the stopwatch writes nothing.
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_WARNING, Folder(), 30));
  CKRUtility::TraceStart();
  // Init reopened the same file for the day, so the six earlier lines are still there and an
  // unchanged count means nothing was added.
  EXPECT_EQ(LinesOf(Today()).size(), 6);
}

TEST(LogWorkingSet, ReadsTheResidentSet) {
  CKRLogManager::ResetForTest();
  // This query passes no level filter and needs no Init; without a replacement source it reads
  // VmRSS from /proc/self/status.
  EXPECT_GT(CKRLogManager::GetWorkingSetKB(), 0);
  CKRLogManager::SetWorkingSetSourceForTest([] { return 5LL; });
  EXPECT_EQ(CKRLogManager::GetWorkingSetKB(), 5);
  CKRLogManager::SetWorkingSetSourceForTest({});
  // Comparing with 5 rather than 0 tells the real figure from the replaced source, which would
  // still return 5.
  EXPECT_GT(CKRLogManager::GetWorkingSetKB(), 5);
}

}  // namespace
