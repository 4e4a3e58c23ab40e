// A sale killed right after each of its steps, then the next start: the
// terminal's own files hold what the POS (or the register) has of it, each
// step once, and a sale the POS never got leaves nothing. The sale runs in a
// child process on the test's data root and folders, which ends at once
// (no destructor, no clean-up: as SIGKILL or a power cut leaves the disk)
// right after the step the case names; the parent then starts as the
// program does.

#include "poslink/export_recog_item.h"
#include "poslink/owed_sale_recovery.h"

#include "poslink/poslink_test_support.h"
#include "poslink/serial_pty_test_support.h"

#include "engine/extract_region.h"
#include "foundation/log_manager.h"
#include "model/sample_writer_test_support.h"
#include "model/utf16_file.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <utility>

namespace {

using namespace poslink_test;

// The real writers (the real result storage), ending the process right after
// the step named (and its nth call).
class KillingWriters : public ScriptedSaleWriters {
 public:
  KillingWriters(QString step, int nth) : step_(std::move(step)), nth_(nth) { realResults = true; }
  const QString& step() const { return step_; }

  bool TakeNumbers(CKRSettings& settings, int count, int* first, const std::function<void(int)>& alongside) override {
    return After("numbers", ScriptedSaleWriters::TakeNumbers(settings, count, first, alongside));
  }
  bool CommitRecord(PreparedRecord& prepared, PosFailure* failure) override {
    return After("commit", ScriptedSaleWriters::CommitRecord(prepared, failure));
  }
  // "first byte": killed before anything of the stream is saved (and sent);
  // "progress": right after the nth save of what the register has;
  // "written": right after the nth write came back, before that is saved.
  bool SendSerial(SaleTrays trays, const CKRItemList& master, const SerialLineSettings& line, PosFailure* failure,
                  const SerialSendOptions& options) override {
    SerialSendOptions counted = options;
    counted.onProgress = [this, &options](qint64 accepted, qint64 sending) {
      if (step_ == "first byte") _exit(0);
      if (sending == 0) After("written", true);
      if (options.onProgress) options.onProgress(accepted, sending);
      After("progress", true);
    };
    return After("serial", ScriptedSaleWriters::SendSerial(trays, master, line, failure, counted));
  }
  bool WriteCheckoutData(SaleTrays trays, const CKRItemList& master, const CheckoutDataParams& params,
                         PosFailure* failure, std::vector<bool>* written) override {
    return After("statistics", ScriptedSaleWriters::WriteCheckoutData(trays, master, params, failure, written));
  }
  bool SaveTrayResults(CKRResultList& tray, CKRSettings& settings, int number, int kind, const QString& stamp) override {
    return After("results", ScriptedSaleWriters::SaveTrayResults(tray, settings, number, kind, stamp));
  }
  RecogSamplesOutcome MakeSamples(const CKRResultList& tray, const CKRSettings& settings, int number,
                                  const QString& dateTime, mv::ProgressSink* progress, mv::StopEventSet* stop) override {
    const RecogSamplesOutcome outcome = SaleWriters::MakeSamples(tray, settings, number, dateTime, progress, stop);
    After("samples", true);
    return outcome;
  }
  RecogSamplesOutcome MakeMissingSamples(const CKRResultList& tray, const CKRSettings& settings, int number,
                                         const QString& dateTime, mv::ProgressSink* progress,
                                         mv::StopEventSet* stop) override {
    return SaleWriters::MakeMissingSamples(tray, settings, number, dateTime, progress, stop);
  }

 private:
  bool After(const QString& step, bool outcome) {
    if (step == step_ && ++calls_ == nth_) _exit(0);
    return outcome;
  }
  QString step_;
  int nth_;
  int calls_ = 0;
};

// Two trays with pictures and outlined regions, as the screens hand them.
std::vector<CKRResultList> TwoTrays(const CKRSettings& settings) {
  std::vector<CKRResultList> trays{tray({"4901", "!123", "4902"}), tray({"4903"})};
  for (CKRResultList& list : trays) {
    list.m_imgTray = cv::Mat(40, 60, CV_8UC3, cv::Scalar(200, 180, 160));
    list.m_pLearnParam = const_cast<CLearnParam*>(&settings.m_learnParam);
    int x = 1;
    for (CKRResult& r : list) {
      r.m_ptArr.m_points = {{x, 2}, {x + 10, 2}, {x + 10, 20}, {x, 20}};
      mv::CutOutRegion(list.m_imgTray, r.m_ptArr, r.m_imgRegion, r.m_imgMask);
      r.m_arrFeature = {0.25, 0.5};
      r.m_resultData.m_dDistance = 10;
      x += 15;
    }
  }
  return trays;
}

// Rows of the day's stored results by (number, item number, sub number).
std::multiset<std::tuple<int, int, int>> StoredRows() {
  std::multiset<std::tuple<int, int, int>> rows;
  QDirIterator it(CKRUtility::GetRecogDataDir(), {"RecogItem_*.csv"}, QDir::Files);
  while (it.hasNext()) {
    // Every field of a row is quoted.
    const QString text = mv::decodeUtf16File(readBytes(it.next())).remove(u'"');
    for (const QString& line : text.split("\r\n", Qt::SkipEmptyParts)) {
      bool ok = false;
      const int n = line.section(u',', 2, 2).toInt(&ok);
      if (ok) rows.emplace(n, line.section(u',', 3, 3).toInt(), line.section(u',', 5, 5).toInt());
    }
  }
  return rows;
}

std::multiset<int> TimingNumbers(const SaleTerminal& t) {
  std::multiset<int> numbers;
  const QString text = mv::decodeUtf16File(readBytes(t.DayDir() + "/RecogTime_7_20260314.csv"));
  for (const QString& line : text.split("\r\n", Qt::SkipEmptyParts)) {
    bool ok = false;
    const int n = line.section(u',', 0, 0).toInt(&ok);
    if (ok) numbers.insert(n);
  }
  return numbers;
}

QString Statistics(const SaleTerminal& t, int number) {
  const QStringList files =
      QDir(t.DayDir()).entryList({QStringLiteral("Recog_*_%1.txt").arg(number, 4, 10, QChar(u'0'))}, QDir::Files);
  return files.size() == 1 ? mv::decodeUtf16File(readBytes(t.DayDir() + "/" + files[0])) : QString();
}

struct KillCase {
  const char* name;
  QString linkType;
  bool linkMode;
  QString step;  // killed right after its nth call; empty: once the run ended
  int nth;
  QString failing;  // a step that fails (ScriptedSaleWriters' names)
  bool posHasIt;    // the POS (or the register) has some of the sale
  // What the statistics of 42 and 43 hold (the register's share).
  QStringList firstTray;
  bool secondTray;
  bool notice;  // the technician is told
  std::function<void(SaleTerminal&)> beforeStart;  // what the POS does meanwhile
  bool samples = false;  // learning samples are made of every sale
  bool realLine = false;  // the register on a real serial line, one unit a write
  // The notice of a sale killed with a write to the register under way: the
  // units confirmed, those under way (counted as the register's) and those
  // never sent.
  std::optional<QStringList> underWayNotice = std::nullopt;
  // The POS has not got it yet and may still (a result left in place): the
  // sale stays owed.
  bool stillOwed = false;
};

class KilledSale : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledSale, TheNextStartFinishesWhatThePosHasEachStepOnce) {
  const KillCase& c = GetParam();
  SaleTerminal t;
  t.settings.LINK_TYPE = c.linkType;
  t.settings.LINK_POS = c.linkMode ? 0x21 : 0;
  t.settings.ACCOUNT_PATH = t.pos;
  t.settings.MAKE_MASTER_DATA = c.samples ? 1 : 0;
  ASSERT_TRUE(t.settings.Save());
  std::optional<PtyPair> line;
  if (c.realLine) {
    EnsureCoreApplication();
    line.emplace();
    ASSERT_TRUE(line->ready());
    t.settings.COM_DEVICE = line->port();
    t.settings.COM_CODE_SEND_UNIT = 1;
  }
  ASSERT_TRUE(t.settings.Save());
  if (c.linkMode) ASSERT_TRUE(writeBytes(t.link + "/start.txt", "x"));
  const std::vector<CKRResultList> trays = TwoTrays(t.settings);
  t.SetTrays(trays);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    KillingWriters writers(c.step, c.nth);
    writers.realSerial = c.realLine;
    if (!c.failing.isEmpty()) writers.FailNth(c.failing, 1);
    t.Sell({}, &writers);
    _exit(c.step.isEmpty() ? 0 : 1);  // else the kill never came
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the sale was not killed after " << c.step.toStdString();
  if (line) {
    // The register has exactly the units the statistics will hold.
    std::vector<CKRResultList> share{tray(c.firstTray)};
    if (c.secondTray) share.push_back(trays[1]);
    const QByteArray expected = SerialSaleStream(share, goldenMaster(), SerialLineSettings::FromSettings(t.settings));
    EXPECT_EQ(line->read(expected.size() + 1, 300), expected);
  }
  if (c.beforeStart) c.beforeStart(t);

  // The next start, as the program's: a fresh journal, the trays gone.
  t.doc.ClearResultList();
  CKRSettings copy(0);
  copy = t.settings;
  ExportRunServices start(&copy, &t.doc, &t.sink);
  start.journal = &t.journal;
  QTemporaryDir logs;
  if (c.underWayNotice) ASSERT_TRUE(CKRLogManager::Init(KR_LOG_WARNING, logs.path(), 0));
  QStringList notices;
  EXPECT_EQ(FinishOwedSalesAtStart(start, &notices), c.stillOwed ? 1 : 0);
  EXPECT_EQ(notices.size(), c.notice ? 1 : 0) << notices.join("\n").toStdString();
  if (c.underWayNotice) {
    QString told = PosLinkText(KR_MSG_OWED_SALE_UNDER_WAY_AT_REGISTER);
    ASSERT_EQ(told.count("%s"), 4) << "the numbers and the three lists of units";
    for (const QString& field : QStringList{"42-43"} + *c.underWayNotice) {
      told.replace(told.indexOf("%s"), 2, field);
    }
    EXPECT_EQ(notices.value(0).toStdString(), told.toStdString())
        << "never \"not sent\" for a unit that may be at the register";
    const QString log = logText(logs.path());
    CKRLogManager::ResetForTest();
    const QString& notSent = c.underWayNotice->at(2);
    EXPECT_TRUE(log.contains(QStringLiteral("the units of %1 were under way").arg(c.underWayNotice->at(1))))
        << log.toStdString();
    EXPECT_TRUE(log.contains(notSent == "-" ? QStringLiteral("it lacks nothing")
                                            : QStringLiteral("it lacks %1, which are not sent").arg(notSent)))
        << log.toStdString();
  }
  EXPECT_EQ(OwedFirstNumbers(), c.stillOwed ? std::vector<int>{42} : std::vector<int>{});

  const CKRItemList master = goldenMaster();
  if (!c.posHasIt) {
    EXPECT_EQ(Statistics(t, 42), QString());
    EXPECT_EQ(TimingNumbers(t), std::multiset<int>{});
    EXPECT_EQ(StoredRows(), (std::multiset<std::tuple<int, int, int>>{})) << "a sale nobody got leaves nothing";
    EXPECT_TRUE(QDir(t.pos).entryList({"*.tmp"}, QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(t.link).entryList({"*.tmp"}, QDir::Files).isEmpty());
    return;
  }
  EXPECT_EQ(Statistics(t, 42), CheckoutTrayText(tray(c.firstTray), master));
  EXPECT_EQ(Statistics(t, 43), c.secondTray ? CheckoutTrayText(trays[1], master) : QString());
  EXPECT_EQ(TimingNumbers(t), (c.secondTray ? std::multiset<int>{42, 43} : std::multiset<int>{42}));
  // Stored once each: the two sold and the excluded region of the first tray
  // (scored within the exclusion's limit), the one of the second; and the
  // learning samples of each sold region (sub numbers from 1) once.
  std::multiset<std::tuple<int, int, int>> results, samples;
  for (const auto& row : StoredRows()) (std::get<2>(row) == 0 ? results : samples).insert(row);
  EXPECT_EQ(results, (std::multiset<std::tuple<int, int, int>>{{42, 1, 0}, {42, 2, 0}, {42, 3, 0}, {43, 1, 0}}));
  for (const auto& row : samples) EXPECT_EQ(samples.count(row), 1u) << "sample row stored twice";
  std::set<std::pair<int, int>> sampled;
  for (const auto& [n, item, sub] : samples) sampled.emplace(n, item);
  const std::set<std::pair<int, int>> sold{{42, 1}, {42, 3}, {43, 1}};
  EXPECT_EQ(sampled, (c.samples ? sold : std::set<std::pair<int, int>>()));
}

const auto kTakeResult = [](SaleTerminal& t) { QFile::remove(t.link + "/result.txt"); };

const QStringList kWhole{"4901", "4902"};

INSTANTIATE_TEST_SUITE_P(
    Steps, KilledSale,
    ::testing::Values(
        // A record file in the account folder.
        KillCase{"BeforeTheRecordIsInPlace", "STANDARD", false, "numbers", 1, {}, false, {}, false, false, nullptr},
        KillCase{"AfterTheRecordIsInPlace", "STANDARD", false, "commit", 1, {}, true, kWhole, true, false, nullptr},
        KillCase{"AfterTheStatistics", "STANDARD", false, "statistics", 1, {}, true, kWhole, true, false, nullptr},
        KillCase{"AfterTheFirstTraysResults", "STANDARD", false, "results", 1, {}, true, kWhole, true, false, nullptr},
        KillCase{"AfterEveryStep", "STANDARD", false, "results", 2, {}, true, kWhole, true, false, nullptr},
        KillCase{"AfterTheFirstTraysSamples", "STANDARD", false, "samples", 1, {}, true, kWhole, true, false, nullptr,
                 true},
        // A failed step: the sale is held, its trays on the screen, when the
        // program is killed.
        KillCase{"AfterAFailedStatistics", "STANDARD", false, "", 0, "statistics", true, kWhole, true, false, nullptr},
        KillCase{"AfterAFailedRecord", "STANDARD", false, "", 0, "commit", false, {}, false, false, nullptr},
        // result.txt in the link folder: the POS took it, or never did (the
        // start takes it back).
        KillCase{"OwnLinkBeforeTheResult", "MVPOS", true, "numbers", 1, {}, false, {}, false, false, kTakeResult},
        KillCase{"OwnLinkResultTaken", "MVPOS", true, "commit", 1, {}, true, kWhole, true, false, kTakeResult},
        KillCase{"OwnLinkResultNotTakenYet", "MVPOS", true, "commit", 1, {}, false, {}, false, false, nullptr,
                 false, false, std::nullopt, true},
        // The register: all of it; the first unit before the line failed;
        // killed before the first byte went (nothing to check at the
        // register); while its one write was under way (the register most
        // likely has all of it: recorded, and the technician is told which
        // units were confirmed and which were under way); once the line had
        // taken everything but did not drain.
        KillCase{"RegisterTookAll", "CASIO", false, "statistics", 1, {}, true, kWhole, true, false, nullptr},
        KillCase{"RegisterTookTheFirstUnit", "CASIO", false, "", 0, "serial", true, {"4901"}, false, true, nullptr},
        KillCase{"RegisterKilledBeforeTheFirstByte", "CASIO", false, "first byte", 1, {}, false, {}, false, false,
                 nullptr},
        KillCase{"RegisterKilledInTheFirstWrite", "CASIO", false, "progress", 1, {}, true, kWhole, true, true, nullptr,
                 false, false, QStringList{"-", "4901, 4902, 4903", "-"}},
        KillCase{"RegisterKilledBeforeTheLineDrained", "CASIO", false, "serial", 1, {}, true, kWhole, true, true,
                 nullptr},
        // Killed inside the stream on a real line, one unit a write: the
        // statistics hold the units the register has.
        KillCase{"RegisterHasOneUnit", "CASIO", false, "progress", 2, {}, true, {"4901"}, false, true, nullptr, false,
                 true},
        KillCase{"RegisterHasTwoUnits", "CASIO", false, "progress", 4, {}, true, kWhole, false, true, nullptr, false,
                 true},
        // Killed right after the first, a middle and the last write came
        // back, before that was saved: the register has the unit under way.
        KillCase{"RegisterHasTheFirstUnitUnconfirmed", "CASIO", false, "written", 1, {}, true, {"4901"}, false, true,
                 nullptr, false, true, QStringList{"-", "4901", "4902, 4903"}},
        KillCase{"RegisterHasAMiddleUnitUnconfirmed", "CASIO", false, "written", 2, {}, true, kWhole, false, true,
                 nullptr, false, true, QStringList{"4901", "4902", "4903"}},
        KillCase{"RegisterHasTheLastUnitUnconfirmed", "CASIO", false, "written", 3, {}, true, kWhole, true, true,
                 nullptr, false, true, QStringList{"4901, 4902", "4903", "-"}},
        // No POS at all: the terminal's own sale.
        KillCase{"StandAloneAfterTheNumbers", "", false, "numbers", 1, {}, true, kWhole, true, false, nullptr},
        KillCase{"StandAloneAfterTheStatistics", "", false, "statistics", 1, {}, true, kWhole, true, false, nullptr}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });


// ----- An own-link sale and the POS that takes its result.txt late -----

// The terminal's own files hold the sale of the two trays exactly once
// (statistics, timing lines, stored results and learning samples), or
// nothing of it.
void ExpectOwnFilesHold(const SaleTerminal& t, const std::vector<CKRResultList>& trays, bool sold) {
  const CKRItemList master = goldenMaster();
  if (!sold) {
    EXPECT_EQ(Statistics(t, 42), QString());
    EXPECT_EQ(TimingNumbers(t), std::multiset<int>{});
    EXPECT_EQ(StoredRows(), (std::multiset<std::tuple<int, int, int>>{})) << "a sale the POS has not got leaves nothing";
    return;
  }
  EXPECT_EQ(Statistics(t, 42), CheckoutTrayText(trays[0], master));
  EXPECT_EQ(Statistics(t, 43), CheckoutTrayText(trays[1], master));
  EXPECT_EQ(TimingNumbers(t), (std::multiset<int>{42, 43}));
  std::multiset<std::tuple<int, int, int>> results, samples;
  for (const auto& row : StoredRows()) (std::get<2>(row) == 0 ? results : samples).insert(row);
  EXPECT_EQ(results, (std::multiset<std::tuple<int, int, int>>{{42, 1, 0}, {42, 2, 0}, {42, 3, 0}, {43, 1, 0}}));
  std::set<std::pair<int, int>> sampled;
  for (const auto& [n, item, sub] : samples) {
    EXPECT_EQ(samples.count({n, item, sub}), 1u) << "sample row stored twice";
    sampled.emplace(n, item);
  }
  EXPECT_EQ(sampled, (std::set<std::pair<int, int>>{{42, 1}, {42, 3}, {43, 1}}));
}

// An own-link terminal with the customer the POS's start.txt asked for and
// the customer's two trays on the screen.
void OwnLinkCustomerOnTheScreen(SaleTerminal& t, std::vector<CKRResultList>& trays) {
  t.settings.LINK_TYPE = "MVPOS";
  t.settings.LINK_POS = 0x21;
  t.settings.MAKE_MASTER_DATA = 1;
  ASSERT_TRUE(t.settings.Save());
  ASSERT_TRUE(writeBytes(t.link + "/start.txt", "x"));
  trays = TwoTrays(t.settings);
  t.SetTrays(trays);
}

// How the program ended after the account press.
struct OwnLinkEnd {
  const char* name;
  QString step;  // killed right after its nth call; "wait": while it waits for the POS; empty: the session ends then
  int nth;
  bool posTakesAtOnce;  // the POS took result.txt while the sale ran
};

// When the POS takes result.txt: before the restart, during the start (so
// many microseconds after it begins), after it, or never.
struct PosTake {
  const char* name;
  enum { Before, During, After, Never } when;
  int delayUs = 0;
};

class OwnLinkRestart : public ::testing::TestWithParam<std::tuple<OwnLinkEnd, PosTake>> {};

// Whenever the POS takes the result and whenever the program ends, after
// the next start the POS and the terminal hold the same sales, each once:
// one the POS took is finished there; a result still in place stays there
// and owed, nothing of it recorded, until the POS takes it (then it is
// finished in the session) or writes its next command.
TEST_P(OwnLinkRestart, ThePosAndTheTerminalHoldTheSameSales) {
  const OwnLinkEnd& end = std::get<0>(GetParam());
  const PosTake& take = std::get<1>(GetParam());
  SaleTerminal t;
  std::vector<CKRResultList> trays;
  ASSERT_NO_FATAL_FAILURE(OwnLinkCustomerOnTheScreen(t, trays));
  t.ownPos.takeAfterMs = end.posTakesAtOnce ? 0 : -1;

  if (!end.step.isEmpty()) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Any pause of a sale that goes well is its wait for the POS.
      struct KillAtWait : mv::Sleeper {
        mv::Sleeper* next;
        bool kill;
        void sleepMs(int ms) override {
          if (kill) _exit(0);
          next->sleepMs(ms);
        }
      } paced;
      paced.next = &t.posPaced;
      paced.kill = end.step == "wait";
      mv::setSleeper(&paced);
      KillingWriters writers(end.step, end.nth);
      t.Sell({}, &writers);
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not killed after " << end.step.toStdString();
  } else {
    // SIGTERM while the sale waits for the POS: the run is stopped, then the
    // end of the session finishes what it can.
    struct StopAtWait : mv::Sleeper {
      mv::Sleeper* next;
      mv::Event* stop;
      void sleepMs(int ms) override {
        stop->set();
        next->sleepMs(ms);
      }
    } paced;
    paced.next = &t.posPaced;
    paced.stop = &t.stopEvent;
    mv::setSleeper(&paced);
    KillingWriters writers(QString(), 0);
    EXPECT_EQ(t.Sell({}, &writers), 0);
    mv::setSleeper(&t.posPaced);
    t.FinishHeldAtEnd();
  }

  if (take.when == PosTake::Before) {
    t.ownPos.takeAfterMs = 0;
    t.ownPos.Look();
  }
  std::thread pos;
  if (take.when == PosTake::During) {
    pos = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(take.delayUs));
      std::rename(QFile::encodeName(t.link + "/result.txt").constData(),
                  QFile::encodeName(t.ownPos.Folder() + "/sale_1.txt").constData());
    });
  }
  // The next start, as the program's: a fresh journal, the trays gone.
  t.NextStart();
  if (pos.joinable()) pos.join();
  if (take.when == PosTake::After) {
    t.ownPos.takeAfterMs = 0;
    t.ownPos.Look();
  }
  // The session ends: what it can tell of a result carried over it decides.
  t.FinishHeldAtEnd();

  const QStringList taken = t.ownPos.Taken();
  ASSERT_LE(taken.size(), 1);
  if (!taken.isEmpty()) EXPECT_EQ(t.ownPos.TakenBytes().value(0), FormatResultText(trays, goldenMaster()));
  ExpectOwnFilesHold(t, trays, !taken.isEmpty());
  QStringList left = t.LinkFiles();
  left.removeAll("start.txt");  // the watch's start removes it
  const bool resultLeft = left.removeAll("result.txt") == 1;
  EXPECT_EQ(left, QStringList{}) << "nothing half-written";
  if (resultLeft) {
    EXPECT_TRUE(taken.isEmpty());
    EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{42}) << "owed until the POS takes it or moves on";
  } else {
    EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{}) << "nothing is owed any more";
  }
  // A result the POS never took is never taken back by a start.
  if (take.when == PosTake::Never && !end.posTakesAtOnce && end.step != "numbers") EXPECT_TRUE(resultLeft);
  EXPECT_GE(t.FileNumber(), 43);
}

INSTANTIATE_TEST_SUITE_P(
    EndsAndTakes, OwnLinkRestart,
    ::testing::Combine(
        ::testing::Values(OwnLinkEnd{"BeforeTheResult", "numbers", 1, false},
                          OwnLinkEnd{"AfterTheResult", "commit", 1, false},
                          OwnLinkEnd{"WhileWaitingForThePos", "wait", 1, false},
                          OwnLinkEnd{"SessionEndsWhileWaiting", "", 0, false},
                          OwnLinkEnd{"AfterTheStatistics", "statistics", 1, true},
                          OwnLinkEnd{"AfterTheFirstTraysResults", "results", 1, true},
                          OwnLinkEnd{"AfterEveryStep", "samples", 2, true}),
        ::testing::Values(PosTake{"Before", PosTake::Before}, PosTake{"DuringAtOnce", PosTake::During, 0},
                          PosTake{"During300us", PosTake::During, 300}, PosTake{"During1ms", PosTake::During, 1000},
                          PosTake{"During5ms", PosTake::During, 5000}, PosTake{"After", PosTake::After},
                          PosTake{"Never", PosTake::Never})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });


// A POS that read the result and left it has handled it once it writes a
// command other than cancel.txt: a sale killed after that, or right after
// its result was put in place and before the POS's next command, is
// finished by the next start, and the result left is only removed. A
// cancel.txt says nothing of the result: it stays in place and owed.
struct LeftResult {
  const char* name;
  const char* step;     // the sale is killed right after it
  const char* command;  // the POS's command after the result
  bool whileTheSaleRuns;  // written the moment the result is in place (else after the kill)
  bool sold;
};

void PrintTo(const LeftResult& c, std::ostream* os) { *os << c.name; }

class OwnLinkResultLeft : public ::testing::TestWithParam<LeftResult> {};

TEST_P(OwnLinkResultLeft, IsFinalOnceThePosWroteItsNextCommand) {
  const LeftResult& c = GetParam();
  SaleTerminal t;
  std::vector<CKRResultList> trays;
  ASSERT_NO_FATAL_FAILURE(OwnLinkCustomerOnTheScreen(t, trays));
  t.ownPos.takeAfterMs = -1;
  const QString command = t.link + "/" + c.command;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct ReadAndLeft : KillingWriters {
      QString command;
      explicit ReadAndLeft(const char* step) : KillingWriters(step, 1) {}
      bool CommitRecord(PreparedRecord& prepared, PosFailure* failure) override {
        if (!ScriptedSaleWriters::CommitRecord(prepared, failure)) return false;
        if (!command.isEmpty()) writeBytes(command, "next");
        if (step() == "commit") _exit(0);
        return true;
      }
    } writers(c.step);
    if (c.whileTheSaleRuns) writers.command = command;
    t.Sell({}, &writers);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not killed after " << c.step;
  ASSERT_TRUE(QFile::exists(t.link + "/result.txt")) << "the POS left it";
  if (!c.whileTheSaleRuns) ASSERT_TRUE(writeBytes(command, "next"));

  EXPECT_EQ(t.NextStart(), c.sold ? 0 : 1);
  ExpectOwnFilesHold(t, trays, c.sold);
  QStringList left = t.LinkFiles();
  left.removeAll("start.txt");
  left.removeAll(c.command);
  if (c.sold) {
    EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{}) << "nothing is owed any more";
    EXPECT_EQ(left, QStringList{}) << "the result left behind is removed";
  } else {
    EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{42}) << "owed until the POS's next act";
    EXPECT_EQ(left, QStringList{"result.txt"}) << "the result stays where the POS may still take it";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnLinkResultLeft,
    ::testing::Values(LeftResult{"NextStartThenKilledAfterTheStatistics", "statistics", "start.txt", true, true},
                      LeftResult{"KilledRightAfterTheResultThenTheNextStart", "commit", "start.txt", false, true},
                      LeftResult{"KilledRightAfterTheResultThenMaster", "commit", "master.txt", false, true},
                      LeftResult{"KilledRightAfterTheResultThenOnlyACancel", "commit", "cancel.txt", false, false}),
    [](const ::testing::TestParamInfo<LeftResult>& info) { return std::string(info.param.name); });

// A sale stopped in the middle of its learning samples (the session ends
// while the worker writes them: exit.txt the moment the POS handled the
// result) is finished by the end of the session without storing a sample
// the stopped run already stored.
TEST(SessionEnd, FinishesASaleStoppedInItsSamplesWithEachSampleOnce) {
  SaleTerminal t;
  t.settings.MAKE_MASTER_DATA = 1;
  ASSERT_TRUE(t.settings.Save());
  const std::vector<CKRResultList> trays = TwoTrays(t.settings);
  t.SetTrays(trays);
  struct StoppedAfterTheFirstTraysSamples : KillingWriters {
    StoppedAfterTheFirstTraysSamples() : KillingWriters(QString(), 0) {}
    bool stopped = false;
    RecogSamplesOutcome MakeSamples(const CKRResultList& tray, const CKRSettings& settings, int number,
                                    const QString& dateTime, mv::ProgressSink* progress,
                                    mv::StopEventSet* stop) override {
      RecogSamplesOutcome outcome = SaleWriters::MakeSamples(tray, settings, number, dateTime, progress, stop);
      if (!std::exchange(stopped, true)) outcome.stopPoll = 0;  // the stop came after its last row
      return outcome;
    }
  } writers;
  t.Sell({}, &writers);
  ASSERT_TRUE(writers.stopped);
  EXPECT_EQ(t.FinishHeldAtEnd(&writers), 0);
  ExpectOwnFilesHold(t, trays, true);
}

// Another program (a parent's rewrite of the day file, on its share) keeps
// the day file locked past the wait while the second tray's samples are
// made: the samples step fails, and the sale stays held, its trays on the
// screen, with the message of a failed results step. The next press, the
// end of the session or the next start, once the file is free, makes the
// samples that are missing, each once.
TEST(HeldDayFile, ASaleWhoseSamplesWereRefusedIsHeldAndFinishedWithEachSampleOnce) {
  enum Then { NextPress, SessionEnds, NextStartAfterAKill };
  const struct {
    const char* name;
    Then then;
  } cases[] = {{"the next press", NextPress},
               {"the end of the session", SessionEnds},
               {"the next start", NextStartAfterAKill}};
  const mvtest::ProgramLockWait wait(std::chrono::milliseconds(100));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaleTerminal t;
    t.settings.MAKE_MASTER_DATA = 1;
    ASSERT_TRUE(t.settings.Save());
    const std::vector<CKRResultList> trays = TwoTrays(t.settings);
    t.SetTrays(trays);
    struct HeldForTheSecondTray : KillingWriters {
      HeldForTheSecondTray() : KillingWriters(QString(), 0) {}
      bool held = true;
      bool refused = false;
      RecogSamplesOutcome MakeSamples(const CKRResultList& tray, const CKRSettings& settings, int number,
                                      const QString& dateTime, mv::ProgressSink* progress,
                                      mv::StopEventSet* stop) override {
        // Another program's lock, as far as the sale can tell.
        std::optional<mv::SampleFileProgramLock> other;
        if (held && number == 43) {
          other.emplace(CKRUtility::GetRecogItemFile(settings.TERMINAL_CODE, dateTime.left(8)));
          refused = other->held();
        }
        return KillingWriters::MakeSamples(tray, settings, number, dateTime, progress, stop);
      }
    } writers;
    t.Sell({}, &writers);
    ASSERT_TRUE(writers.refused) << "the day file was not held";
    EXPECT_EQ(t.error.toStdString(),
              (PosLinkText(KR_MSG_RESULT_FAILED) + "\n" + PosLinkText(KR_MSG_SALE_AT_POS)).toStdString());
    EXPECT_TRUE(t.doc.IsResultExist()) << "the trays stay with the held sale";
    EXPECT_EQ(t.journal.size(), 1u);

    writers.held = false;
    switch (c.then) {
      case NextPress:
        t.Sell({}, &writers);
        EXPECT_EQ(t.error.toStdString(), "");
        EXPECT_FALSE(t.doc.IsResultExist());
        break;
      case SessionEnds:
        EXPECT_EQ(t.FinishHeldAtEnd(&writers), 0);
        break;
      case NextStartAfterAKill:
        EXPECT_EQ(t.NextStart(), 0);
        break;
    }
    EXPECT_EQ(t.PosFiles(), QStringList{"TM010042.TXT"}) << "handed over once";
    ExpectOwnFilesHold(t, trays, true);
    EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{}) << "nothing is owed any more";
  }
}

}  // namespace
