// Sales killed with SIGKILL at random moments. A child process starts as
// the program does (finishing what the last life owed its own files) and
// sells synthetic trays through the worker's real run (real writers, the
// settings file of a data root, real POS folders) and reports each
// acknowledged sale on a pipe; the parent kills it and starts the next life,
// as a terminal that loses power and is switched on again. Afterwards every
// acknowledged sale is in the POS folder exactly once, every record is whole
// and no recognition number was given twice; and after one more start every
// sale the POS folder holds has its statistics record, timing line and
// stored results exactly once, and no other sale has any. MV_CRASH_ITERATIONS sets how many
// kills per family (default 200); a slow run (a sanitizer build on a loaded
// host) stops killing after MV_CRASH_SECONDS (default 240) and checks the
// lives it had.

#include "poslink/export_recog_item.h"
#include "poslink/owed_sale_recovery.h"

#include "poslink/poslink_test_support.h"

#include "model/utf16_file.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>
#include <map>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace poslink_test;

// Items 6000-6999 carry a sale's number modulo 1000, items 7000-7999 the
// thousands: each sale is recognisable by its two codes.
CKRItemList CrashMaster() {
  CKRItemList master;
  for (int i = 0; i < 2000; ++i) {
    CKRItem item;
    item.m_strItemCode = QString::number(6000 + i);
    item.m_strItemName = QStringLiteral("パン%1").arg(i);
    item.m_dUnitPrice = 100 + i % 300;
    master.push_back(item);
  }
  return master;
}

std::vector<CKRResultList> SaleTrays(int sale) {
  return {tray({QString::number(6000 + sale % 1000), QString::number(7000 + sale / 1000)})};
}

// The sale a record is for, from its codes (the 13-digit code field after
// "100" or "0,"); -1 when they do not name one.
int SaleOfRecord(const QByteArray& bytes) {
  static const QRegularExpression code(QStringLiteral("(?:^|\\n)(?:100|0,)(\\d{13})"));
  int low = -1, high = -1;
  auto it = code.globalMatch(QString::fromLatin1(bytes));
  while (it.hasNext()) {
    const int c = it.next().captured(1).toInt();
    if (c >= 6000 && c < 7000 && low < 0) low = c - 6000;
    else if (c >= 7000 && c < 8000 && high < 0) high = c - 7000;
    else return -1;
  }
  return low < 0 || high < 0 ? -1 : high * 1000 + low;
}

// The day of every sale: a day's numbers start again on the next.
const QDateTime kSaleDay(QDate(2026, 3, 14), QTime(0, 0));

struct Family {
  const char* linkType;
  bool linkFolder;  // records in the link folder (else the account folder)
};

// The terminal the children share: its data root and settings file, and the
// folders the POS reads.
struct CrashTerminal {
  explicit CrashTerminal(const Family& family) : family(family) {
    pos = data.scratch() + QStringLiteral("/pos");
    link = data.scratch() + QStringLiteral("/link");
    QDir().mkpath(pos);
    QDir().mkpath(link);
    CKRSettings settings(0);
    settings.TERMINAL_CODE = QStringLiteral("7");
    settings.LINK_TYPE = QString::fromUtf8(family.linkType);
    settings.ACCOUNT_PATH = pos;
    settings.LINK_PATH = link;
    settings.IS_CHECK_PREV_ACCOUNT = 0;  // the stand-in POS never takes its files
    settings.MAKE_MASTER_DATA = 0;
    settings.m_learnParam.IS_REALTIME_LEARNING = 0;
    EXPECT_TRUE(settings.Save());
    EXPECT_TRUE(settings.SaveLastRecog());
  }
  QString Folder() const { return family.linkFolder ? link : pos; }

  Family family;
  DataRoot data;
  CKRItemList master = CrashMaster();
  QString pos;
  QString link;
};

// One life of the terminal: loads the settings file, then sells sales
// first, first + 1, ... and reports "A <sale> <number>" for each
// acknowledged one and "F <sale> <error>" for a failure. Its clock starts
// `first` seconds after the sale day's midnight and moves one second per
// sale, so the time-stamped record names of all lives differ (and up to
// 4320 lives of 20 sales stay within the day). Returns after `sales`.
void SellSales(const CrashTerminal& terminal, int first, int sales, int reportFd) {
  mv::ManualClock clock(kSaleDay.addSecs(first));
  mv::RecordingSleeper sleeper;
  mv::setClock(&clock);
  mv::setSleeper(&sleeper);
  CKRSettings settings(0);
  settings.Load();
  CKRClientDoc doc(&settings);
  doc.m_ItemMaster = terminal.master;
  doc.RecalcItemListForSale();
  doc.m_tHousekeepingDate.store(clock.now().toSecsSinceEpoch());
  RecordingExportOwnerSink sink;
  SaleJournal journal;
  {
    // The start finishes what the last life owed.
    CKRSettings copy(0);
    copy = settings;
    ExportRunServices start(&copy, &doc, &sink);
    QStringList notices;
    FinishOwedSalesAtStart(start, &notices);
    for (const QString& notice : notices) {
      const QByteArray line = "F start " + notice.toUtf8().replace('\n', ' ') + '\n';
      if (reportFd >= 0 && ::write(reportFd, line.constData(), line.size()) != line.size()) _exit(3);
    }
    if (reportFd < 0) EXPECT_TRUE(notices.isEmpty()) << notices.join("\n").toStdString();
  }
  mv::Event stop, quit;
  mv::EventStopSet stops(std::vector<mv::Event*>{&stop, &quit});
  for (int sale = first; sale < first + sales; ++sale) {
    doc.ClearResultList();
    CKRResultList& tray = doc.m_ResultListArr[0];
    tray = SaleTrays(sale)[0];
    tray.m_tmRecog = clock.now();
    // Small pictures: the stored results hold the tray and its regions.
    tray.m_imgTray = cv::Mat(8, 8, CV_8UC3, cv::Scalar(200, 180, 160));
    tray.m_pLearnParam = &settings.m_learnParam;
    for (CKRResult& region : tray) {
      region.m_imgRegion = cv::Mat(4, 4, CV_8UC3, cv::Scalar(90, 120, 150));
      region.m_imgMask = cv::Mat(4, 4, CV_8UC1, cv::Scalar(255));
    }
    CKRSettings copy(0);
    copy = settings;
    ExportRunServices services(&copy, &doc, &sink);
    services.liveSettings = &settings;
    services.journal = &journal;
    QString error;
    const int result = ExportRecogItem(ExportRunRequest{}, services, stops, &error);
    const QByteArray line = result == mv::kWaitTimeout && error.isEmpty()
                                ? QByteArray("A ") + QByteArray::number(sale) + ' ' +
                                      QByteArray::number(copy.LAST_RECOG_NO) + '\n'
                                : QByteArray("F ") + QByteArray::number(sale) + ' ' + error.toUtf8().replace('\n', ' ') +
                                      '\n';
    if (reportFd >= 0 && ::write(reportFd, line.constData(), line.size()) != line.size()) _exit(3);
    sink.Clear();
    sleeper.clear();
    clock.advanceMs(1000);
  }
  mv::setSleeper(nullptr);
  mv::setClock(nullptr);
}

// The sale a statistics record is for, from the codes of its lines; -1
// when they do not name one.
int SaleOfStatistics(const QString& text) {
  int low = -1, high = -1;
  for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
    const int c = line.section(u',', 0, 0).toInt();
    if (c >= 6000 && c < 7000 && low < 0) low = c - 6000;
    else if (c >= 7000 && c < 8000 && high < 0) high = c - 7000;
    else return -1;
  }
  return low < 0 || high < 0 ? -1 : high * 1000 + low;
}

// The terminal's own files after a start: each sale whose record the POS
// folder holds has one statistics record, one timing line and its stored
// rows, each once; no other sale has any.
void ExpectOwnFilesHoldThePosSales(const std::map<int, int>& recordsOfSale) {
  std::map<int, int> statisticsOfSale;  // sale -> statistics records
  std::set<int> numbers;                // of the statistics records
  std::multiset<int> timed;             // numbers of the timing lines
  QDirIterator it(CKRUtility::GetRecogCheckOutDir(), QDir::Files, QDirIterator::Subdirectories);
  static const QRegularExpression record(QStringLiteral("^Recog_.*_(\\d+)\\.txt$"));
  while (it.hasNext()) {
    const QString path = it.next();
    const QString text = mv::decodeUtf16File(readBytes(path));
    if (const QRegularExpressionMatch m = record.match(it.fileName()); m.hasMatch()) {
      const int sale = SaleOfStatistics(text);
      EXPECT_GE(sale, 0) << it.fileName().toStdString() << " names no sale: " << text.toStdString();
      ++statisticsOfSale[sale];
      numbers.insert(m.captured(1).toInt());
    } else if (it.fileName().startsWith(QStringLiteral("RecogTime_"))) {
      for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = line.section(u',', 0, 0).toInt(&ok);
        if (ok) timed.insert(n);
      }
    }
  }
  for (const auto& [sale, records] : recordsOfSale) {
    EXPECT_EQ(statisticsOfSale[sale], 1) << "sale " << sale << " is at the POS";
  }
  for (const auto& [sale, records] : statisticsOfSale) {
    EXPECT_TRUE(recordsOfSale.count(sale)) << "sale " << sale << " has statistics but the POS never got it";
  }
  EXPECT_EQ(std::set<int>(timed.begin(), timed.end()), numbers) << "a timing line per statistics record";
  EXPECT_EQ(timed.size(), numbers.size()) << "no timing line twice";
  // The stored rows: every key once, the numbers those of the statistics.
  std::multiset<std::pair<int, int>> rows;
  for (const QString& name : QDir(CKRUtility::GetRecogDataDir()).entryList({"RecogItem_*.csv"}, QDir::Files)) {
    // Every field of a row is quoted.
    const QString text = mv::decodeUtf16File(readBytes(CKRUtility::GetRecogDataDir() + "/" + name)).remove(u'"');
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
      bool ok = false;
      const int n = line.section(u',', 2, 2).toInt(&ok);
      if (ok) rows.emplace(n, line.section(u',', 3, 3).toInt());
    }
  }
  std::set<int> stored;
  for (const auto& row : rows) {
    EXPECT_EQ(rows.count(row), 1u) << "row " << row.first << "/" << row.second << " stored twice";
    stored.insert(row.first);
  }
  EXPECT_EQ(stored, numbers) << "stored results of exactly the trays the POS has";
}

QByteArray ReadAll(int fd) {
  QByteArray bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) bytes.append(buffer, static_cast<int>(n));
    else if (n == 0 || errno != EINTR) return bytes;
  }
}

class HandOverCrash : public ::testing::TestWithParam<Family> {};

TEST_P(HandOverCrash, AcknowledgedSalesAreInThePosFolderOnceAndWhole) {
  const int iterations = qEnvironmentVariableIsSet("MV_CRASH_ITERATIONS")
                             ? qEnvironmentVariableIntValue("MV_CRASH_ITERATIONS")
                             : 200;
  constexpr int kSalesPerLife = 20;
  const Family family = GetParam();

  // The kills fall within the time of a start and about six sales on this
  // disk.
  useconds_t window = 0;
  {
    CrashTerminal scratch(family);
    QElapsedTimer timer;
    timer.start();
    SellSales(scratch, 0, 3, -1);
    window = static_cast<useconds_t>(std::max<qint64>(2 * timer.nsecsElapsed() / 1000, 10000));
  }

  const qint64 budgetMs = 1000 * (qEnvironmentVariableIsSet("MV_CRASH_SECONDS")
                                      ? qEnvironmentVariableIntValue("MV_CRASH_SECONDS")
                                      : 240);
  QElapsedTimer spent;
  spent.start();

  CrashTerminal terminal(family);
  std::mt19937 rng(1234);
  std::map<int, int> numberOfAcknowledged;  // sale -> its recognition number
  QStringList failures;
  int livesSold = 0;
  int lives = 0;
  for (int it = 0; it < iterations && spent.elapsed() < budgetMs; ++it) {
    ++lives;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int first = it * kSalesPerLife;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      SellSales(terminal, first, kSalesPerLife, fds[1]);
      for (;;) pause();  // a life ends only by the kill
    }
    ::close(fds[1]);
    usleep(static_cast<useconds_t>(rng() % window));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const QByteArray report = ReadAll(fds[0]);
    ::close(fds[0]);
    bool sold = false;
    for (const QByteArray& line : report.split('\n')) {
      const QList<QByteArray> fields = line.split(' ');
      if (fields.size() >= 3 && fields[0] == "A") {
        numberOfAcknowledged[fields[1].toInt()] = fields[2].toInt();
        sold = true;
      } else if (!line.isEmpty()) {
        failures.append(QString::fromUtf8(line));
      }
    }
    // A slow machine (a sanitizer build, a loaded CI host) may need longer
    // than the measured sales to start a child: while fewer than half of the
    // lives have sold, each life that sold nothing widens the window, so the
    // kills still fall among sales without the window growing past need.
    livesSold += sold ? 1 : 0;
    if (!sold && 2 * livesSold < it + 1) window = std::min<useconds_t>(window + window / 2, 30'000'000);
  }
  EXPECT_TRUE(failures.isEmpty()) << failures.join("\n").toStdString();
  EXPECT_GE(lives, std::min(iterations, 10)) << "too few lives within the time budget";
  EXPECT_GT(numberOfAcknowledged.size(), static_cast<size_t>(lives / 4)) << "the kills leave time to sell";

  // Every record whole, every acknowledged sale in exactly one of them.
  const QString pattern = family.linkFolder ? QStringLiteral("RCVPLU*.csv") : QStringLiteral("TM01*.TXT");
  std::map<int, int> records;  // sale -> records holding it
  for (const QString& name : QDir(terminal.Folder()).entryList({pattern}, QDir::Files)) {
    const QByteArray bytes = readBytes(terminal.Folder() + "/" + name);
    const int sale = SaleOfRecord(bytes);
    ASSERT_GE(sale, 0) << name.toStdString() << " names no sale: " << bytes.toStdString();
    QByteArray expected = FormatTeraokaRecords(SaleTrays(sale), terminal.master);
    if (!family.linkFolder) {
      ASSERT_TRUE(FormatTm01Records(SaleTrays(sale), terminal.master, 0, KR_RECORD_ENCODING_ANSI, expected));
      if (numberOfAcknowledged.count(sale)) {
        EXPECT_EQ(name, QFileInfo(MakeTm01FilePath(terminal.Folder(), numberOfAcknowledged[sale])).fileName());
      }
    }
    EXPECT_EQ(bytes, expected) << name.toStdString() << " is partial";
    ++records[sale];
  }
  for (const auto& [sale, number] : numberOfAcknowledged) {
    EXPECT_EQ(records[sale], 1) << "sale " << sale << " (number " << number << ")";
  }
  // One more start, and the terminal's own files hold what the POS holds.
  SellSales(terminal, iterations * kSalesPerLife, 0, -1);
  ExpectOwnFilesHoldThePosSales(records);

  // No number given twice, and the settings file is past every one given.
  std::set<int> numbers;
  for (const auto& [sale, number] : numberOfAcknowledged) {
    EXPECT_TRUE(numbers.insert(number).second) << "number " << number << " given twice";
  }
  mv::ManualClock sameDay(kSaleDay);
  mv::setClock(&sameDay);
  CKRSettings settings(0);
  settings.Load();
  mv::setClock(nullptr);
  if (!numbers.empty()) EXPECT_GE(settings.LAST_RECOG_NO, *numbers.rbegin());
}

INSTANTIATE_TEST_SUITE_P(Families, HandOverCrash,
                         ::testing::Values(Family{"STANDARD", false}, Family{"TEC-SW", false},
                                           Family{"TERAOKA", true}),
                         [](const ::testing::TestParamInfo<Family>& info) {
                           return std::string(info.param.linkFolder ? "Teraoka" : info.index == 0 ? "Standard" : "Tec");
                         });

}  // namespace
