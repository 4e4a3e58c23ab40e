#include "poslink/export_recog_item.h"

#include "poslink/poslink_test_support.h"
#include "poslink/serial_pty_test_support.h"

#include "foundation/kr_messages.h"
#include "foundation/log_manager.h"
#include "engine/learning.h"
#include "model/utf16_file.h"
#include "platform/durable_file.h"

#include <QRegularExpression>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <utility>

namespace {

using namespace poslink_test;

const QString kSent = QStringLiteral("商品データ送信完了");
const QString kAwaitingPos = QStringLiteral("POSが会計結果を受け取るのを待っています ...");
const QString kLearned = QStringLiteral("学習データ作成完了");

QString ErrorText(int id, bool alone = false) {
  return alone ? PosLinkText(id) : PosLinkText(id) + "\n" + PosLinkText(KR_MSG_CONTACT_ADMIN);
}

// Two trays: an excluded and an unknown region in the first.
std::vector<CKRResultList> twoTrays() { return {tray({"4901", "!123", "9999", "123"}), tray({"4902"})}; }

// The recognition numbers of the day's timing file, in order.
std::vector<int> timingNumbers(const SaleTerminal& t) {
  std::vector<int> numbers;
  const QString text = mv::decodeUtf16File(readBytes(t.DayDir() + "/RecogTime_7_20260314.csv"));
  for (const QString& line : text.split("\r\n", Qt::SkipEmptyParts)) {
    bool ok = false;
    const int n = line.section(u',', 0, 0).toInt(&ok);
    if (ok) numbers.push_back(n);
  }
  return numbers;
}

QStringList finishedCalls(const QString& message) {
  return {"message:" + message + ":0", "progress:0", "beep:64", "update-image", "hide-message"};
}

struct WorkerCase {
  const char* name;
  QString linkType;
  bool accountFolder;    // ACCOUNT_PATH set
  bool linkMode;
  int captureMode;
  bool learning;
  bool training;
  QStringList posFiles;   // in the account folder
  QStringList linkFiles;  // in the link folder
  bool statistics;
  QStringList writerLog;
  QStringList calls;      // after "title"
};

class WorkerTable : public ::testing::TestWithParam<WorkerCase> {};

// Link type x capture mode x learning/training mode: what lands where, the
// numbers taken, the message and the owner's calls in order.
TEST_P(WorkerTable, FilesNumbersMessageAndOwnerCalls) {
  const WorkerCase& c = GetParam();
  SaleTerminal t;
  t.settings.LINK_TYPE = c.linkType;
  t.settings.ACCOUNT_PATH = c.accountFolder ? t.pos : QString();
  t.settings.LINK_POS = c.linkMode ? 0x21 : 0;
  ASSERT_TRUE(writeBytes(t.link + "/start.txt", "x"));
  t.SetTrays(twoTrays());
  ScriptedSaleWriters writers;
  ExportRunRequest request;
  request.captureMode = c.captureMode;
  request.learningMode = c.learning;
  request.trainingMode = c.training;

  EXPECT_EQ(t.Sell(request, &writers), mv::kWaitTimeout);
  EXPECT_EQ(t.error, QString());
  EXPECT_EQ(t.PosFiles(), c.posFiles);
  EXPECT_EQ(t.LinkFiles(), c.linkFiles);
  EXPECT_EQ(t.FileNumber(), 43) << "every tray takes a number, whatever the modes";
  EXPECT_EQ(t.settings.LAST_RECOG_NO, 43) << "the screens' store learns the numbers";
  const std::vector<int> expectedNumbers = c.statistics ? std::vector<int>{42, 43} : std::vector<int>{};
  EXPECT_EQ(timingNumbers(t), expectedNumbers);
  EXPECT_EQ(writers.log, c.writerLog);
  EXPECT_EQ(t.sink.Calls(), QStringList{"title"} + c.calls);
  EXPECT_EQ(t.releases, 1);
  EXPECT_FALSE(t.doc.IsResultExist()) << "the trays are cleared";
  EXPECT_EQ(t.journal.size(), 0u) << "a settled sale is forgotten";

  const std::vector<CKRResultList> sold = twoTrays();
  CKRItemList master = goldenMaster();
  for (const QString& name : c.posFiles + c.linkFiles) {
    if (name == "start.txt") continue;
    const QByteArray bytes = readBytes((c.posFiles.contains(name) ? t.pos : t.link) + "/" + name);
    if (name == "result.txt") {
      EXPECT_EQ(bytes, FormatResultText(sold, master));
    } else if (name.startsWith("RCVPLU")) {
      EXPECT_EQ(bytes, FormatTeraokaRecords(sold, master));
    } else {
      QByteArray expected;
      ASSERT_TRUE(FormatTm01Records(sold, master, 0, KR_RECORD_ENCODING_ANSI, expected));
      EXPECT_EQ(bytes, expected) << name.toStdString();
    }
  }
  const bool ownLinkSale = c.linkType == QStringLiteral("MVPOS") && c.captureMode == 0 && !c.learning;
  EXPECT_EQ(t.ownPos.TakenBytes(), ownLinkSale ? QList<QByteArray>{FormatResultText(sold, master)} : QList<QByteArray>{});
}

const QStringList kSaleEnd{"ui-work", "view:0", "ui-work", "release", "buttons"};
const QStringList kStored{"results:42:0:4901", "results:43:0:4902"};

INSTANTIATE_TEST_SUITE_P(
    Sales, WorkerTable,
    ::testing::Values(
        WorkerCase{"Standard", "STANDARD", true, false, 0, false, false, {"TM010042.TXT"}, {"start.txt"}, true,
                   kStored, QStringList{"ui-work"} + finishedCalls(kSent) + kSaleEnd},
        WorkerCase{"NoLink", "連携しない", true, false, 0, false, false, {}, {"start.txt"}, true, kStored,
                   QStringList{"ui-work"} + finishedCalls(kSent) + kSaleEnd},
        WorkerCase{"StandardWithoutAccountFolder", "STANDARD", false, false, 0, false, false, {}, {"start.txt"}, true,
                   kStored, QStringList{"ui-work"} + finishedCalls(kSent) + kSaleEnd},
        WorkerCase{"TecFscXml", "TEC-FSC-XML", true, false, 0, false, false, {"TM010042.TXT"}, {"start.txt"}, true,
                   kStored, QStringList{"ui-work"} + finishedCalls(kSent) + kSaleEnd},
        // A type the system does not know, or none at all, is no link.
        WorkerCase{"UnknownTypeIsNoLink", "TE", true, false, 0, false, false, {}, {"start.txt"}, true, kStored,
                   QStringList{"ui-work"} + finishedCalls(kSent) + kSaleEnd},
        WorkerCase{"EmptyTypeIsNoLink", "", true, false, 0, false, false, {}, {"start.txt"}, true, kStored,
                   QStringList{"ui-work"} + finishedCalls(kSent) + kSaleEnd},
        WorkerCase{"Casio", "CASIO", true, false, 0, false, false, {}, {"start.txt"}, true,
                   QStringList{"serial:0"} + kStored, QStringList{"ui-work"} + finishedCalls(kSent) + kSaleEnd},
        // result.txt: taken by the POS at once (ResultTakingPos).
        WorkerCase{"MvposInLinkMode", "MVPOS", true, true, 0, false, false, {}, {}, true, kStored,
                   {"ui-work", "message:" + kAwaitingPos + ":0", "hide-message", "ui-work", "view:18", "ui-work",
                    "release", "buttons"}},
        WorkerCase{"TeraokaInLinkMode", "TERAOKA", true, true, 0, false, false, {}, {"RCVPLU20260314100003.csv"},
                   true, kStored, {"ui-work", "ui-work", "view:18", "ui-work", "release", "buttons"}},
        WorkerCase{"AnnieInTheLinkFolder", "ANNIE", true, false, 0, false, false, {}, {"TM010042.TXT"}, true,
                   kStored, QStringList{"ui-work"} + finishedCalls(kSent) + kSaleEnd},
        WorkerCase{"LearningMode", "STANDARD", true, false, 0, true, false, {}, {"start.txt"}, false, kStored,
                   QStringList{"ui-work"} + finishedCalls(kSent) + kSaleEnd},
        WorkerCase{"TrainingMode", "STANDARD", true, false, 0, false, true, {"TM010042.TXT"}, {"start.txt"}, true, {},
                   QStringList{"ui-work"} + finishedCalls(kSent) + kSaleEnd},
        WorkerCase{"LearningCapture", "STANDARD", true, false, 1, false, false, {}, {"start.txt"}, false,
                   {"results:42:1:4901", "results:43:1:4902"},
                   QStringList{"ui-work"} + finishedCalls(kLearned) + kSaleEnd},
        WorkerCase{"LearningCaptureInLinkMode", "MVPOS", true, true, 1, false, false, {}, {"start.txt"}, false,
                   {"results:42:1:4901", "results:43:1:4902"}, {"ui-work", "ui-work", "view:0", "ui-work", "release", "buttons"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The main screen as owner: the same sale ends without the recognition
// screen's buttons; an error gives its buttons back and asks it for its live
// picture again, which it brings back by its own rule (never started by the
// worker: in link mode it runs only while a customer waits).
TEST(ExportRecogItem, MainScreenOwner) {
  SaleTerminal t;
  t.SetTrays(twoTrays());
  ExportRunRequest request;
  request.ownerKind = 0;
  request.hasSubWindow = true;
  ASSERT_EQ(t.Sell(request), mv::kWaitTimeout);
  EXPECT_EQ(t.sink.Calls().mid(t.sink.Calls().size() - 6),
            (QStringList{"hide-message", "sub-window:30000", "ui-work", "view:0", "ui-work", "release"}));

  t.sink.Clear();
  t.SetTrays(twoTrays());
  t.settings.ACCOUNT_PATH = t.pos + "/missing";
  ASSERT_EQ(t.Sell(request), mv::kWaitTimeout);
  EXPECT_EQ(t.sink.Calls(), (QStringList{"title", "message:" + ErrorText(KR_MSG_ACCOUNT_FOLDER_MISSING) + ":4",
                                         "progress:0", "beep:16", "update-image", "hide-message", "release",
                                         "buttons", "live", "update-image"}));
  EXPECT_EQ(t.sleeper.pauses(), (std::vector<int>{1000, 3000}));
}

struct ErrorCase {
  const char* name;
  std::function<void(SaleTerminal&, ScriptedShareLayer&)> setUp;
  QString errorText;
  int numbers;  // the number in the file afterwards
};

class WorkerErrors : public ::testing::TestWithParam<ErrorCase> {};

// A failure shows its message (with 40241 unless it stands alone), keeps the
// trays, hands nothing over and gives the buttons back as the run's last act.
TEST_P(WorkerErrors, ShownTraysKeptNothingHandedOver) {
  const ErrorCase& c = GetParam();
  SaleTerminal t;
  ScriptedShareLayer share;
  c.setUp(t, share);
  t.SetTrays(twoTrays());
  const QStringList before = t.PosFiles();
  EXPECT_EQ(t.Sell({}, nullptr, &share), mv::kWaitTimeout);
  EXPECT_EQ(t.error, c.errorText);
  EXPECT_EQ(t.PosFiles(), before);
  EXPECT_EQ(t.FileNumber(), c.numbers);
  EXPECT_TRUE(t.doc.IsResultExist());
  EXPECT_EQ(t.releases, 1);
  const QStringList calls = t.sink.Calls();
  const qsizetype shown = std::find_if(calls.begin(), calls.end(), [](const QString& call) {
                            return call.startsWith("message:") && call.endsWith(":4");
                          }) - calls.begin();
  EXPECT_EQ(calls.mid(shown),
            (QStringList{"message:" + c.errorText + ":4", "progress:0", "beep:16", "update-image", "hide-message",
                         "release", "buttons", "update-image"}));
  for (const QString& call : share.log) {
    if (call.startsWith("connected:")) {
      EXPECT_TRUE(share.log.contains("cancel:" + call.mid(10))) << "connection left open";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WorkerErrors,
    ::testing::Values(
        ErrorCase{"PreviousRecordLeft",
                  [](SaleTerminal& t, ScriptedShareLayer&) {
                    t.settings.IS_CHECK_PREV_ACCOUNT = 1;
                    writeBytes(t.pos + "/TM010007.TXT", "old");
                  },
                  ErrorText(KR_MSG_PREVIOUS_SALE_LEFT, true), 41},
        ErrorCase{"AccountFolderMissing", [](SaleTerminal& t, ScriptedShareLayer&) { t.settings.ACCOUNT_PATH += "/x"; },
                  ErrorText(KR_MSG_ACCOUNT_FOLDER_MISSING), 41},
        ErrorCase{"AccountShareRefused",
                  [](SaleTerminal& t, ScriptedShareLayer& s) {
                    t.settings.ACCOUNT_USER = "clerk";
                    t.settings.ACCOUNT_PASSWORD = "secret";
                    s.refuseConnect = true;
                  },
                  ErrorText(KR_MSG_ACCOUNT_FOLDER_CONNECT_FAILED), 41},
        ErrorCase{"AccountShareLost",
                  [](SaleTerminal& t, ScriptedShareLayer& s) {
                    t.settings.ACCOUNT_USER = "clerk";
                    t.settings.ACCOUNT_PASSWORD = "secret";
                    s.folderGone = true;
                  },
                  ErrorText(KR_MSG_ACCOUNT_FOLDER_MISSING), 41},
        ErrorCase{"LinkFolderNotSet",
                  [](SaleTerminal& t, ScriptedShareLayer&) {
                    t.settings.LINK_TYPE = "MVPOS";
                    t.settings.LINK_PATH.clear();
                  },
                  ErrorText(KR_MSG_LINK_FOLDER_NOT_SET), 41},
        ErrorCase{"LinkShareRefused",
                  [](SaleTerminal& t, ScriptedShareLayer& s) {
                    t.settings.LINK_TYPE = "TERAOKA";
                    t.settings.LINK_USER = "pos";
                    t.settings.LINK_PASSWORD = "secret";
                    s.refuseConnect = true;
                  },
                  ErrorText(KR_MSG_LINK_FOLDER_CONNECT_FAILED), 41},
        ErrorCase{"LinkFolderMissing",
                  [](SaleTerminal& t, ScriptedShareLayer&) {
                    t.settings.LINK_TYPE = "NRI";
                    t.settings.LINK_PATH += "/gone";
                  },
                  ErrorText(KR_MSG_LINK_FOLDER_MISSING), 41},
        ErrorCase{"RecordOfTheNumberLeft",
                  [](SaleTerminal& t, ScriptedShareLayer&) { writeBytes(t.pos + "/TM010042.TXT", "unread sale"); },
                  ErrorText(KR_MSG_PREVIOUS_SALE_LEFT, true), 43},
        ErrorCase{"NumbersNotSaved",
                  [](SaleTerminal& t, ScriptedShareLayer&) {
                    QFile::remove(t.settings.GetIniPath());
                    QDir().mkpath(t.settings.GetIniPath());
                  },
                  ErrorText(KR_MSG_ACCOUNT_FILE_FAILED), 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A record file is never replaced: the sale whose number names a file the
// POS has not taken yet waits (40329) with its numbers; once the POS took
// the file the retry hands the sale over under the same number.
TEST(ExportRecogItem, ARecordLeftInThePosFolderIsNeverReplaced) {
  SaleTerminal t;
  ASSERT_TRUE(writeBytes(t.pos + "/TM010042.TXT", "unread sale"));
  t.SetTrays(twoTrays());
  t.Sell();
  EXPECT_EQ(t.error, ErrorText(KR_MSG_PREVIOUS_SALE_LEFT, true));
  EXPECT_EQ(readBytes(t.pos + "/TM010042.TXT"), "unread sale");
  ASSERT_TRUE(QFile::remove(t.pos + "/TM010042.TXT"));
  t.Sell();
  EXPECT_EQ(t.error, QString());
  EXPECT_EQ(t.PosFiles(), QStringList{"TM010042.TXT"});
  EXPECT_EQ(t.FileNumber(), 43);
  EXPECT_EQ(timingNumbers(t), (std::vector<int>{42, 43}));
}

TEST(ExportRecogItem, NumbersWrapInTheRecordNameAndStopEndsTheRunAtOnce) {
  SaleTerminal t;
  t.settings.LAST_RECOG_NO = 9999;
  ASSERT_TRUE(t.settings.Save());
  t.SetTrays({tray({"4901"})});
  t.Sell();
  EXPECT_EQ(t.PosFiles(), QStringList{"TM010000.TXT"});

  t.SetTrays({tray({"4901"})});
  t.sink.Clear();
  t.stopEvent.set();
  EXPECT_EQ(t.Sell(), 0);
  EXPECT_EQ(t.sink.Calls(), QStringList{"release"});
  EXPECT_EQ(t.FileNumber(), 10000);
  EXPECT_EQ(t.PosFiles(), QStringList{"TM010000.TXT"});
}

// Each step failed once, then the clerk's second press: the sale reaches the
// POS once, under the numbers taken once, with one timing line, one stored
// result and one sample set per tray.
TEST(ExportRecogItem, AFailureAfterAnyStepThenARetryHandsOverOnce) {
  const std::pair<QString, int> kFailures[] = {
      {"numbers", 1},    {"prepare", 1}, {"commit", 1},  {"statistics", 1},
      {"results", 1},    {"results", 2}, {"samples", 1}, {"samples", 2},
  };
  for (const auto& [op, nth] : kFailures) {
    SCOPED_TRACE(op.toStdString() + " #" + std::to_string(nth));
    SaleTerminal t;
    t.settings.MAKE_MASTER_DATA = 1;
    t.SetTrays(twoTrays());
    ScriptedSaleWriters writers;
    writers.FailNth(op, nth);
    t.Sell({}, &writers);
    if (op != "samples") {
      EXPECT_FALSE(t.error.isEmpty());
    }
    EXPECT_TRUE(t.doc.IsResultExist()) << "the trays stay for the retry";
    t.stopEvent.reset();
    t.Sell({}, &writers);
    EXPECT_EQ(t.error, QString());
    EXPECT_FALSE(t.doc.IsResultExist());
    EXPECT_EQ(t.PosFiles(), QStringList{"TM010042.TXT"});
    QByteArray expected;
    ASSERT_TRUE(FormatTm01Records(twoTrays(), goldenMaster(), 0, KR_RECORD_ENCODING_ANSI, expected));
    EXPECT_EQ(readBytes(t.pos + "/TM010042.TXT"), expected);
    EXPECT_EQ(t.FileNumber(), 43);
    EXPECT_EQ(timingNumbers(t), (std::vector<int>{42, 43}));
    EXPECT_EQ(writers.log, (QStringList{"results:42:0:4901", "results:43:0:4902", "samples:42", "samples:43"}));
    EXPECT_EQ(QDir(t.pos).entryList(QDir::Files | QDir::Hidden), QStringList{"TM010042.TXT"}) << "no temporary file";
    EXPECT_EQ(t.releases, 2);
  }
}

// The serial line: a retry sends only what the register has not accepted.
TEST(ExportRecogItem, SerialRetrySendsOnlyTheRest) {
  SaleTerminal t;
  t.settings.LINK_TYPE = "CASIO";
  t.SetTrays(twoTrays());
  ScriptedSaleWriters writers;
  writers.FailNth("serial", 1);
  t.Sell({}, &writers);
  EXPECT_EQ(t.error, ErrorText(KR_MSG_ACCOUNT_FILE_FAILED) + "\n" + PosLinkText(KR_MSG_SALE_PART_AT_REGISTER));
  t.Sell({}, &writers);
  EXPECT_EQ(t.error, QString());
  EXPECT_EQ(writers.log.filter("serial:"), (QStringList{"serial:0", "serial:15"}));
}

// The clerk changes the tray after a failed attempt that recorded nothing:
// the changed tray is a new sale under new numbers and the attempt is logged
// as abandoned.
TEST(ExportRecogItem, ATrayChangedBeforeAnythingWasRecordedIsSoldAsItIsNow) {
  const struct {
    const char* name;
    QString linkType;
    QString failing;
  } cases[] = {
      {"file family, the record not put in place", "STANDARD", "commit"},
      {"serial, the port took nothing", "CASIO", "port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaleTerminal t;
    QTemporaryDir logs;
    ASSERT_TRUE(CKRLogManager::Init(KR_LOG_WARNING, logs.path(), 0));
    t.settings.LINK_TYPE = c.linkType;
    t.SetTrays({tray({"4901", "4902"})});
    ScriptedSaleWriters writers;
    writers.FailNth(c.failing, 1);
    t.Sell({}, &writers);
    ASSERT_FALSE(t.error.isEmpty());
    EXPECT_FALSE(t.error.contains(PosLinkText(KR_MSG_SALE_AT_POS)));
    t.doc.m_ResultListArr[0][1].m_resultData.m_strItemCode = "4903";
    t.Sell({}, &writers);
    EXPECT_EQ(t.error, QString());
    EXPECT_EQ(t.FileNumber(), 43);
    EXPECT_EQ(writers.log.filter("results:"), QStringList{"results:43:0:4901"});
    EXPECT_EQ(timingNumbers(t), std::vector<int>{43});
    if (c.linkType == "STANDARD") {
      QByteArray now;
      ASSERT_TRUE(FormatTm01Records(std::vector<CKRResultList>{tray({"4901", "4903"})}, goldenMaster(), 0,
                                    KR_RECORD_ENCODING_ANSI, now));
      EXPECT_EQ(t.PosFiles(), QStringList{"TM010043.TXT"});
      EXPECT_EQ(readBytes(t.pos + "/TM010043.TXT"), now);
    }
    EXPECT_TRUE(logText(logs.path()).contains("abandoned"));
    EXPECT_EQ(t.journal.size(), 0u);
    CKRLogManager::ResetForTest();
  }
}

// The tray text of the statistics of a recognition number ("" when none).
QString trayStatistics(const SaleTerminal& t, int number) {
  const QStringList files = QDir(t.DayDir()).entryList({QStringLiteral("Recog_*_%1.txt").arg(number, 4, 10, QChar(u'0'))}, QDir::Files);
  return files.size() == 1 ? mv::decodeUtf16File(readBytes(t.DayDir() + "/" + files[0])) : QString();
}

// What the POS took so far, in order: each record it found in its folder is
// taken away, as a POS does before it asks for the next customer.
struct PosIntake {
  QStringList records;  // bytes as text, one per record

  void Take(const QString& folder) {
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
      if (name == "start.txt" || name == "cancel.txt") continue;
      records.append(QString::fromLatin1(readBytes(folder + "/" + name).toHex()));
      QFile::remove(folder + "/" + name);
    }
  }
};

// The record a family's POS gets for a sale, as hex text.
QString RecordOf(const QString& linkType, const std::vector<CKRResultList>& sale, const CKRItemList& master) {
  if (linkType == "MVPOS") return QString::fromLatin1(FormatResultText(sale, master).toHex());
  if (linkType == "TERAOKA") return QString::fromLatin1(FormatTeraokaRecords(sale, master).toHex());
  QByteArray record;
  EXPECT_TRUE(FormatTm01Records(sale, master, 0, KR_RECORD_ENCODING_ANSI, record));
  return QString::fromLatin1(record.toHex());
}

// Once the POS has a sale, or the register part of it, and a later step
// failed, exactly the sale's trays are that sale: whatever the clerk does to
// them before the next press, the POS gets it once under its numbers, its
// statistics are those of the sale as the POS got it. Every other tray (the
// next tray, the slot emptied and filled again by the POS's next customer,
// a failed retry capture or the back button) is a sale of its own and
// reaches the POS once too, also when the held sale's trays left the screen.
// The failure tells the clerk that the POS has the sale.
TEST(ExportRecogItem, ASaleThePosHoldsIsNeverSoldAgainAndTheNextTrayAlwaysIs) {
  const struct {
    const char* name;
    QString linkType;
    bool linkMode;
    QString failing;
    int heldLine;
  } families[] = {
      {"file family, statistics failed", "STANDARD", false, "statistics", KR_MSG_SALE_AT_POS},
      {"file family, results failed", "STANDARD", false, "results", KR_MSG_SALE_AT_POS},
      {"link folder records, statistics failed", "ANNIE", false, "statistics", KR_MSG_SALE_AT_POS},
      {"link mode MVPOS, statistics failed", "MVPOS", true, "statistics", KR_MSG_SALE_AT_POS},
      {"link mode MVPOS, results failed", "MVPOS", true, "results", KR_MSG_SALE_AT_POS},
      {"link mode TERAOKA, statistics failed", "TERAOKA", true, "statistics", KR_MSG_SALE_AT_POS},
      {"serial, the register took the first unit", "CASIO", false, "serial", KR_MSG_SALE_PART_AT_REGISTER},
      {"serial, statistics failed", "CASIO", false, "statistics", KR_MSG_SALE_AT_POS},
  };
  const auto putNext = [](SaleTerminal& t, int slot) {
    CKRResultList next = tray({"4903"});
    next.m_tmRecog = t.clock.now();
    std::lock_guard<std::recursive_mutex> lock(t.doc.m_ResultListArr[slot].m_csImage);
    t.doc.m_ResultListArr[slot] = next;
  };
  const struct {
    const char* name;
    std::function<void(SaleTerminal&)> apply;
    bool nextTray;
    bool leftScreen = false;  // the held sale's trays are gone
  } changes[] = {
      {"retry as it is", [](SaleTerminal&) {}, false},
      {"next tray",
       [&](SaleTerminal& t) {
         ASSERT_TRUE(t.doc.AddResultList());
         putNext(t, 1);
       },
       true},
      // start.txt, cancel.txt then start.txt, a failed retry capture: the
      // current slot is emptied where it is and the next tray recognised
      // into it.
      {"the slot emptied and filled again",
       [&](SaleTerminal& t) {
         t.doc.GetCurrentResultList().Clear(true);
         putNext(t, 0);
       },
       true, true},
      {"the trays cleared (back, cancel), then the next tray",
       [&](SaleTerminal& t) {
         t.doc.ClearResultList();
         putNext(t, 0);
       },
       true, true},
      {"correction", [](SaleTerminal& t) { t.doc.m_ResultListArr[0][1].m_resultData.m_strItemCode = "4903"; }, false},
      {"units in another order", [](SaleTerminal& t) { std::swap(t.doc.m_ResultListArr[0][0], t.doc.m_ResultListArr[0][1]); },
       false},
      {"price change",
       [](SaleTerminal& t) {
         t.doc.m_ItemMaster.FindItem("4901")->m_dUnitPrice = 180;
         t.doc.RecalcItemListForSale();
       },
       false},
  };
  EnsureCoreApplication();
  const CKRItemList master = goldenMaster();
  const std::vector<CKRResultList> sold{tray({"4901", "4902"})};
  const std::vector<CKRResultList> next{tray({"4903"})};
  for (const auto& f : families) {
    for (const auto& c : changes) {
      SCOPED_TRACE(std::string(f.name) + ", " + c.name);
      SaleTerminal t;
      PtyPair pty;
      ASSERT_TRUE(pty.ready());
      t.settings.LINK_TYPE = f.linkType;
      t.settings.LINK_POS = f.linkMode ? 0x21 : 0;
      t.settings.COM_DEVICE = pty.port();
      t.SetTrays(sold);
      ScriptedSaleWriters writers;
      writers.realSerial = true;
      writers.FailNth(f.failing, 1);
      PosIntake intake;
      t.Sell({}, &writers);
      EXPECT_TRUE(t.error.contains(PosLinkText(f.heldLine))) << t.error.toStdString();
      ASSERT_TRUE(t.doc.IsResultExist());
      intake.Take(t.pos);
      intake.Take(t.link);
      intake.Take(t.ownPos.Folder());
      if (f.linkMode) {
        ASSERT_TRUE(writeBytes(t.link + "/start.txt", "x")) << "the POS asks for the next customer";
      }
      t.clock.advanceMs(5000);
      c.apply(t);
      t.Sell({}, &writers);
      EXPECT_EQ(t.error, QString());
      EXPECT_FALSE(t.doc.IsResultExist());
      EXPECT_EQ(t.journal.size(), 0u);
      intake.Take(t.pos);
      intake.Take(t.link);
      intake.Take(t.ownPos.Folder());
      if (f.linkMode) {
        EXPECT_EQ(t.LinkFiles().contains("start.txt"), !c.nextTray) << "served only when the next customer's tray went";
      }

      std::vector<std::vector<CKRResultList>> sales{sold};
      if (c.nextTray) sales.push_back(next);
      const int last = 41 + static_cast<int>(sales.size());
      EXPECT_EQ(t.FileNumber(), last);
      std::vector<int> numbers;
      QStringList results;
      QStringList records;
      QByteArray stream;
      // A sale the register took part of whose trays left the screen is
      // never resumed: the rest would open the next customer's stream.
      const bool restDropped = f.failing == "serial" && c.leftScreen;
      for (int n = 42; n <= last; ++n) {
        const std::vector<CKRResultList>& sale = sales[n - 42];
        numbers.push_back(n);
        results.append(QStringLiteral("results:%1:0:%2").arg(n).arg(sale[0][0].GetItemCode()));
        if (f.linkType != "CASIO") records.append(RecordOf(f.linkType, sale, master));
        const std::vector<CKRResultList> sent = n == 42 && restDropped ? std::vector<CKRResultList>{tray({"4901"})} : sale;
        stream += SerialSaleStream(sent, master, SerialLineSettings::FromSettings(t.settings));
        // Its statistics hold what the register took.
        EXPECT_EQ(trayStatistics(t, n), CheckoutTrayText(sent[0], master)) << n;
      }
      EXPECT_EQ(timingNumbers(t), numbers);
      EXPECT_EQ(writers.log.filter("results:"), results);
      EXPECT_EQ(intake.records, records) << "each sale at the POS once, in order";
      if (f.linkType == "CASIO") {
        EXPECT_EQ(pty.read(stream.size() + 1, 300), stream) << "every unit once, in order";
      }
    }
  }
}

// A held sale whose trays left the screen is finished from its copy by the
// next run; a step of its own that fails again is logged with its numbers,
// and the next customer's tray is sold all the same, without a word to the
// clerk about the old sale. The old sale's missing step is tried again by
// the run after, and written once.
TEST(ExportRecogItem, AHeldSaleThatLeftTheScreenNeverHoldsUpTheNextCustomer) {
  const struct {
    const char* name;
    QString failing;
    QStringList results;
    QStringList resultsAfter;
  } cases[] = {
      {"statistics", "statistics", {"results:42:0:4901", "results:43:0:4903"}, {"results:44:0:4904"}},
      {"results", "results", {"results:43:0:4903"}, {"results:42:0:4901", "results:44:0:4904"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaleTerminal t;
    QTemporaryDir logs;
    ASSERT_TRUE(CKRLogManager::Init(KR_LOG_WARNING, logs.path(), 0));
    t.SetTrays({tray({"4901", "4902"})});
    ScriptedSaleWriters writers;
    writers.FailNth(c.failing, 1);
    t.Sell({}, &writers);
    ASSERT_TRUE(t.error.contains(PosLinkText(KR_MSG_SALE_AT_POS)));
    writers.FailNth(c.failing, 1);  // the old sale's step fails again
    t.SetTrays({tray({"4903"})});
    t.Sell({}, &writers);
    EXPECT_EQ(t.error, QString());
    EXPECT_EQ(t.PosFiles(), (QStringList{"TM010042.TXT", "TM010043.TXT"}));
    EXPECT_EQ(writers.log.filter("results:"), c.results);
    EXPECT_FALSE(t.doc.IsResultExist());
    const QString log = logText(logs.path());
    EXPECT_TRUE(log.contains("recognition numbers 42-42 (its trays left the screen) could not be finished")) << log.toStdString();
    EXPECT_TRUE(log.contains("tried again with the next sale")) << log.toStdString();
    ASSERT_EQ(t.journal.size(), 1u) << "the old sale still misses a step";

    writers.log.clear();
    t.SetTrays({tray({"4904"})});
    t.Sell({}, &writers);
    EXPECT_EQ(t.error, QString());
    EXPECT_EQ(writers.log.filter("results:"), c.resultsAfter);
    std::vector<int> timing = timingNumbers(t);
    std::sort(timing.begin(), timing.end());
    EXPECT_EQ(timing, (std::vector<int>{42, 43, 44})) << "every tray's statistics once";
    EXPECT_EQ(t.journal.size(), 0u);
    CKRLogManager::ResetForTest();
  }
}

// The end of the session finishes every held sale's own steps from its
// copy, whether its trays are still on the screen or left it, and hands
// nothing over again; a sale it cannot finish is logged with its numbers and
// the steps it misses. Nothing is left in the journal.
TEST(ExportRecogItem, TheEndOfTheSessionFinishesTheHeldSales) {
  const struct {
    const char* name;
    bool leftScreen;
    bool failsAgain;
  } cases[] = {
      {"trays on the screen", false, false},
      {"trays left the screen", true, false},
      {"statistics fail again", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaleTerminal t;
    QTemporaryDir logs;
    ASSERT_TRUE(CKRLogManager::Init(KR_LOG_WARNING, logs.path(), 0));
    t.SetTrays(twoTrays());
    ScriptedSaleWriters writers;
    writers.FailNth("statistics", 1);
    t.Sell({}, &writers);
    ASSERT_TRUE(t.error.contains(PosLinkText(KR_MSG_SALE_AT_POS)));
    if (c.leftScreen) t.doc.ClearResultList();
    if (c.failsAgain) writers.FailNth("statistics", 1);

    EXPECT_EQ(t.FinishHeldAtEnd(&writers), c.failsAgain ? 1 : 0);
    EXPECT_EQ(t.PosFiles(), QStringList{"TM010042.TXT"}) << "handed over once";
    EXPECT_EQ(timingNumbers(t), c.failsAgain ? std::vector<int>{} : (std::vector<int>{42, 43}));
    EXPECT_EQ(writers.log.filter("results:"), (QStringList{"results:42:0:4901", "results:43:0:4902"}));
    EXPECT_EQ(t.journal.size(), 0u);
    const QString log = logText(logs.path());
    EXPECT_EQ(log.contains("the sale with recognition numbers 42-43 (the session ends) is left unfinished: statistics of "
                           "42 43 missing"),
              c.failsAgain)
        << log.toStdString();
    CKRLogManager::ResetForTest();
  }
}

// A serial sale the register took the first unit of, still on the screen
// when the session ends: its rest is never sent, its statistics and timing
// lines hold the unit the register took, and the log names what the
// register has and what it lacks.
TEST(ExportRecogItem, AtTheEndASaleTheRegisterTookPartOfIsCountedAsThatPart) {
  SaleTerminal t;
  QTemporaryDir logs;
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_WARNING, logs.path(), 0));
  t.settings.LINK_TYPE = "CASIO";
  t.SetTrays(twoTrays());
  ScriptedSaleWriters writers;
  writers.FailNth("serial", 1);
  t.Sell({}, &writers);
  ASSERT_TRUE(t.error.contains(PosLinkText(KR_MSG_SALE_PART_AT_REGISTER))) << t.error.toStdString();

  EXPECT_EQ(t.FinishHeldAtEnd(&writers), 0);
  EXPECT_EQ(writers.log.filter("serial:"), QStringList{"serial:0"}) << "the rest is never sent";
  const CKRItemList master = goldenMaster();
  EXPECT_EQ(trayStatistics(t, 42), CheckoutTrayText(tray({"4901"}), master));
  EXPECT_EQ(trayStatistics(t, 43), QString()) << "the register took nothing of the second tray";
  EXPECT_EQ(timingNumbers(t), std::vector<int>{42});
  EXPECT_EQ(writers.log.filter("results:"), (QStringList{"results:42:0:4901", "results:43:0:4902"}));
  const QString log = logText(logs.path());
  EXPECT_TRUE(log.contains("the session ends while the register has only part of the sale with recognition numbers "
                           "42-43 (15 bytes; the units of 4901); it lacks 123, 4902, which are not sent"))
      << log.toStdString();
  CKRLogManager::ResetForTest();
}

// An attempt of a POS family that takes no record (no account folder) that
// failed after its hand-over and is abandoned for a correction had sent the
// POS nothing: the log does not say that the POS received it.
TEST(ExportRecogItem, AnAbandonedAttemptWithoutARecordIsNotSaidToBeAtThePos) {
  SaleTerminal t;
  QTemporaryDir logs;
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_WARNING, logs.path(), 0));
  t.settings.ACCOUNT_PATH.clear();
  t.SetTrays({tray({"4901", "4902"})});
  ScriptedSaleWriters writers;
  writers.FailNth("statistics", 1);
  t.Sell({}, &writers);
  ASSERT_FALSE(t.error.isEmpty());
  t.doc.m_ResultListArr[0][1].m_resultData.m_strItemCode = "4903";
  t.Sell({}, &writers);
  EXPECT_EQ(t.error, QString());
  const QString log = logText(logs.path());
  EXPECT_TRUE(log.contains("the attempt with recognition numbers 42-42 is abandoned")) << log.toStdString();
  EXPECT_FALSE(log.contains("POS had received")) << log.toStdString();
  CKRLogManager::ResetForTest();
}

// The register took part of a held sale, then the settings changed before
// the retry: the rest of the stream the register began to take goes through
// the port as it is set up now, whatever the line's units or the link type
// are by then (a held sale is finished by the POS family it was made for,
// never as a record file of another POS).
TEST(ExportRecogItem, ASerialRetryResumesTheStreamTheRegisterBegan) {
  const struct {
    const char* name;
    std::function<void(CKRSettings&)> change;
  } changes[] = {
      {"the line's units",
       [](CKRSettings& s) {
         s.COM_PREFIX = "G";
         s.COM_CODE_DIGIT = 8;
       }},
      {"the link type", [](CKRSettings& s) { s.LINK_TYPE = "STANDARD"; }},
  };
  EnsureCoreApplication();
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    SaleTerminal t;
    PtyPair pty;
    ASSERT_TRUE(pty.ready());
    t.settings.LINK_TYPE = "CASIO";
    t.settings.COM_DEVICE = pty.port();
    t.SetTrays({tray({"4901", "4902"})});
    ScriptedSaleWriters writers;
    writers.realSerial = true;
    writers.FailNth("serial", 1);
    const QByteArray began = SerialSaleStream(std::vector<CKRResultList>{tray({"4901", "4902"})}, goldenMaster(),
                                              SerialLineSettings::FromSettings(t.settings));
    t.Sell({}, &writers);
    ASSERT_TRUE(t.error.contains(PosLinkText(KR_MSG_SALE_PART_AT_REGISTER)));
    EXPECT_EQ(HeldTrayCorrectionRefusal(t.doc, t.journal), PosLinkText(KR_MSG_CORRECTION_SALE_PART_AT_REGISTER))
        << "the refusal says what the failure said";
    c.change(t.settings);
    t.Sell({}, &writers);
    EXPECT_EQ(t.error, QString());
    EXPECT_EQ(pty.read(began.size() + 1, 300), began) << "the first unit once, then the rest of the same stream";
    EXPECT_EQ(t.PosFiles(), QStringList{}) << "no record file of the sale";
    EXPECT_EQ(timingNumbers(t), std::vector<int>{42});
  }
}

// A correction of a tray whose sale is recorded is refused: at the POS, or
// in the terminal's own files only; a tray added after it may be corrected.
TEST(ExportRecogItem, ACorrectionOfARecordedSaleIsRefused) {
  const struct {
    const char* name;
    QString linkType;
    QString failing;
    QString refusal;
  } cases[] = {
      {"at the POS", "STANDARD", "statistics", PosLinkText(KR_MSG_CORRECTION_SALE_AT_POS)},
      {"part of it at the register", "CASIO", "serial", PosLinkText(KR_MSG_CORRECTION_SALE_PART_AT_REGISTER)},
      {"in the statistics only", "連携しない", "results", PosLinkText(KR_MSG_CORRECTION_SALE_RECORDED)},
      {"nothing recorded", "STANDARD", "commit", QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaleTerminal t;
    t.settings.LINK_TYPE = c.linkType;
    t.SetTrays({tray({"4901", "4902"})});
    ScriptedSaleWriters writers;
    writers.FailNth(c.failing, 1);
    t.Sell({}, &writers);
    ASSERT_FALSE(t.error.isEmpty());
    EXPECT_EQ(HeldTrayCorrectionRefusal(t.doc, t.journal), c.refusal);
    ASSERT_TRUE(t.doc.AddResultList());
    EXPECT_EQ(HeldTrayCorrectionRefusal(t.doc, t.journal), QString()) << "the next tray";
    t.doc.m_nResultListIndex.store(0);
    t.doc.ClearResultList();
    EXPECT_EQ(HeldTrayCorrectionRefusal(t.doc, t.journal), QString()) << "the trays left the screen";
  }
}

// A sale recorded only in the terminal's own files (no POS takes part, or a
// learning capture) is held as well: a tray changed after a later step failed
// leaves no statistics, timing lines or results under numbers of an
// abandoned attempt; the day counts each tray once.
TEST(ExportRecogItem, ATrayChangedAfterItsStatisticsIsCountedOnce) {
  const struct {
    const char* name;
    QString linkType;
    int captureMode;
    std::vector<int> timing;
  } cases[] = {
      {"a sale without a POS", "連携しない", 0, {42, 43}},
      {"a learning capture", "STANDARD", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaleTerminal t;
    t.settings.LINK_TYPE = c.linkType;
    t.SetTrays(twoTrays());
    ScriptedSaleWriters writers;
    writers.FailNth("results", 2);
    ExportRunRequest request;
    request.captureMode = c.captureMode;
    t.Sell(request, &writers);
    ASSERT_FALSE(t.error.isEmpty());
    t.doc.m_ResultListArr[0][0].m_resultData.m_strItemCode = "4903";
    t.doc.m_ResultListArr[1][0].SetExcluded(true);
    t.Sell(request, &writers);
    EXPECT_EQ(t.error, QString());
    EXPECT_EQ(t.FileNumber(), 43);
    EXPECT_EQ(timingNumbers(t), c.timing);
    const QString kind = QString::number(c.captureMode);
    EXPECT_EQ(writers.log.filter("results:"), (QStringList{"results:42:" + kind + ":4901", "results:43:" + kind + ":4902"}));
    EXPECT_EQ(t.journal.size(), 0u);
  }
}
// In link mode the tray picture goes back onto the path start.txt named
// (inside the link folder only) and start.txt is removed.
TEST(ExportRecogItem, LinkModeHandsThePictureBackAndClearsStart) {
  SaleTerminal t;
  t.settings.LINK_TYPE = "MVPOS";
  t.settings.LINK_POS = 0x21;
  const QString picture = t.data.scratch() + "/checkout.jpg";
  ASSERT_TRUE(writeBytes(picture, "jpeg bytes"));
  ASSERT_TRUE(writeBytes(t.link + "/start.txt", "x"));
  auto trays = twoTrays();
  trays[0].m_strCheckoutImageFile = picture;
  t.SetTrays(trays);
  t.app.SetLinkStartFile(t.link + "/answer.jpg");
  t.Sell();
  EXPECT_EQ(t.error, QString());
  EXPECT_EQ(t.LinkFiles(), (QStringList{"answer.jpg"}));
  EXPECT_EQ(t.ownPos.Taken().size(), 1) << "the POS took result.txt";
  EXPECT_EQ(readBytes(t.link + "/answer.jpg"), "jpeg bytes");

  // A named path outside the link folder is refused; the sale goes on.
  t.SetTrays(trays);
  t.app.SetLinkStartFile(t.data.scratch() + "/elsewhere.jpg");
  t.Sell();
  EXPECT_EQ(t.error, QString());
  EXPECT_FALSE(QFile::exists(t.data.scratch() + "/elsewhere.jpg"));
}

// The sale answers the start.txt served for its customer, and removes that
// one alone, whatever landed in it before the sale went (its text written in
// place after it was served). A start.txt the POS renames into place over it
// before the sale is handed over (while the sale takes its numbers), or puts
// there the moment it has the sale (renamed in, or written in place over the
// answered one before the terminal removed it), is another command, kept
// for its own message: never answered with this customer's result.
TEST(ExportRecogItem, OnlyTheStartServedForTheCustomerIsAnswered) {
  SaleTerminal t;
  t.settings.LINK_TYPE = "MVPOS";
  t.settings.LINK_POS = 0x21;
  enum class Moment { WhileNumbersAreTaken, OnceThePosHasTheSale };
  enum class How { Nothing, RenamedIn, WrittenInPlace, ItsTextLands };
  struct NextStart : ScriptedSaleWriters {
    QString link;
    ResultTakingPos* taker = nullptr;
    Moment moment = Moment::WhileNumbersAreTaken;
    How how = How::Nothing;
    void Write() {
      const QString start = link + "/start.txt";
      switch (how) {
        case How::Nothing:
          break;
        case How::RenamedIn:
          EXPECT_TRUE(writeBytes(link + "/.start.pos", "next customer"));
          EXPECT_EQ(::rename(QFile::encodeName(link + "/.start.pos").constData(), QFile::encodeName(start).constData()),
                    0);
          break;
        case How::WrittenInPlace:
          EXPECT_TRUE(writeBytes(start, "next customer"));
          break;
        case How::ItsTextLands:
          EXPECT_TRUE(writeBytes(start, "x, its text written after it was served"));
          break;
      }
    }
    bool TakeNumbers(CKRSettings& settings, int count, int* first, const std::function<void(int)>& alongside) override {
      if (moment == Moment::WhileNumbersAreTaken) Write();
      return ScriptedSaleWriters::TakeNumbers(settings, count, first, alongside);
    }
    bool CommitRecord(PreparedRecord& prepared, PosFailure* failure) override {
      if (!ScriptedSaleWriters::CommitRecord(prepared, failure)) return false;
      taker->Look();  // the POS takes the sale at once
      if (moment == Moment::OnceThePosHasTheSale) Write();
      return true;
    }
  } pos;
  pos.link = t.link;
  pos.taker = &t.ownPos;
  const struct {
    const char* name;
    Moment moment;
    How how;
    bool nextStays;
  } cases[] = {
      {"no next start yet", Moment::WhileNumbersAreTaken, How::Nothing, false},
      {"its text lands in place while the sale takes its numbers", Moment::WhileNumbersAreTaken, How::ItsTextLands,
       false},
      {"the next start renamed in while the sale takes its numbers", Moment::WhileNumbersAreTaken, How::RenamedIn, true},
      {"the next start renamed in the moment the POS has the sale", Moment::OnceThePosHasTheSale, How::RenamedIn, true},
      {"the next start written in place the moment the POS has the sale", Moment::OnceThePosHasTheSale,
       How::WrittenInPlace, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pos.moment = c.moment;
    pos.how = c.how;
    ASSERT_TRUE(writeBytes(t.link + "/start.txt", "x"));
    t.SetTrays(twoTrays());
    t.Sell({}, &pos);  // the start.txt there now is the one served
    EXPECT_EQ(t.error, QString());
    EXPECT_EQ(t.LinkFiles(), c.nextStays ? QStringList{"start.txt"} : QStringList{});
    if (c.nextStays) EXPECT_EQ(readBytes(t.link + "/start.txt"), "next customer");
    EXPECT_EQ(t.ownPos.Taken().size(), static_cast<qsizetype>(&c - cases + 1)) << "each sale's result reached the POS";
    QFile::remove(t.link + "/start.txt");
  }
}

// An own-link sale's own files are written once the POS has taken its
// result.txt, or has handled it: a command other than cancel.txt written
// after the result was put in place (the next start.txt, master.txt,
// exit.txt) makes the sale final, taken away or left in the folder. A POS
// that takes it late, while the sale waits for it, gets it finished in the
// same run; one that does neither in time leaves the sale held and its
// trays settled, and the next customer's start (a command after the result)
// finishes it. A cancel.txt says nothing of the result: the sale waits a
// moment more for the take. While it waits, the screen says so.
TEST(ExportRecogItem, AnOwnLinkSaleIsRecordedOnceThePosHasTakenOrHandledItsResult) {
  const struct {
    const char* name;
    int takeAfterMs;            // the POS's delay in taking result.txt (-1: not while the sale waits)
    const char* nextCommand;    // written by the POS the moment the result appears ("": none)
    int waited;                 // how long the sale waited for the POS
    std::vector<int> firstRun;  // timing lines after the sale's own run
    bool takenLater;            // the POS takes the result before the next customer's sale
    int posSales;               // results the POS took away in the end
  } cases[] = {
      {"taken at once", 0, "", 20, {42}, false, 2},
      {"taken 2.5 s late, busy printing", 2500, "", 2520, {42}, false, 2},
      {"the next start first, the result taken after", 0, "start.txt", 0, {42}, true, 2},
      {"not taken in time, taken before the next sale", -1, "", 10000, {}, true, 2},
      {"not taken in time, read and left before the next start", -1, "", 10000, {}, false, 1},
      {"the next start first, the result read and left", -1, "start.txt", 0, {42}, false, 1},
      {"master.txt first, the result read and left", -1, "master.txt", 0, {42}, false, 1},
      {"exit.txt first, the result read and left", -1, "exit.txt", 0, {42}, false, 1},
      {"cancel.txt first, the result read and left", -1, "cancel.txt", 500, {}, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaleTerminal t;
    t.settings.LINK_TYPE = "MVPOS";
    t.settings.LINK_POS = 0x21;
    t.ownPos.takeAfterMs = c.takeAfterMs;
    struct NextCommandFirst : ScriptedSaleWriters {
      QString command;
      bool CommitRecord(PreparedRecord& prepared, PosFailure* failure) override {
        if (!ScriptedSaleWriters::CommitRecord(prepared, failure)) return false;
        if (!command.isEmpty()) EXPECT_TRUE(writeBytes(command, "next"));
        return true;
      }
    } writers;
    if (*c.nextCommand) writers.command = t.link + "/" + c.nextCommand;
    // At every pause of the wait the screen says what it waits for.
    const QString waiting = "message:" + PosLinkText(KR_MSG_AWAITING_POS) + ":0";
    auto lastMessage = [&t] {
      const QStringList calls = t.sink.Calls();
      for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        if (it->startsWith("message:") || *it == "hide-message") return *it;
      }
      return QString();
    };
    struct Watching : mv::Sleeper {
      mv::Sleeper* next = nullptr;
      std::function<void()> look;
      void sleepMs(int ms) override {
        look();
        next->sleepMs(ms);
      }
    } paced;
    int pausesWithoutWord = 0;
    paced.next = &t.posPaced;
    paced.look = [&] { pausesWithoutWord += lastMessage() == waiting ? 0 : 1; };
    mv::setSleeper(&paced);
    ASSERT_TRUE(writeBytes(t.link + "/start.txt", "x"));
    t.SetTrays({tray({"4901"})});
    const QDateTime pressed = t.clock.now();
    t.Sell({}, &writers);
    mv::setSleeper(&t.posPaced);
    EXPECT_EQ(t.error, QString());
    EXPECT_EQ(timingNumbers(t), c.firstRun);
    EXPECT_FALSE(t.doc.IsResultExist()) << "the trays are settled either way";
    EXPECT_EQ(pressed.msecsTo(t.clock.now()), c.waited) << "how long the sale waited for the POS";
    EXPECT_EQ(pausesWithoutWord, 0) << "the screen said nothing while the sale waited";
    EXPECT_NE(lastMessage(), waiting) << "the word stays after the wait";
    EXPECT_EQ(OwedFirstNumbers(), c.firstRun.empty() ? std::vector<int>{42} : std::vector<int>{})
        << "a sale neither taken nor handled stays owed";

    if (c.takenLater) {
      t.ownPos.takeAfterMs = 0;
      t.ownPos.Look();
    }
    t.ownPos.takeAfterMs = 0;
    writers.command.clear();
    for (const char* name : {"master.txt", "exit.txt", "cancel.txt"}) QFile::remove(t.link + "/" + name);
    ASSERT_TRUE(writeBytes(t.link + "/start.txt", "x"));
    t.SetTrays({tray({"4902"})});
    t.Sell({}, &writers);
    EXPECT_EQ(t.error, QString());
    std::vector<int> timing = timingNumbers(t);
    std::sort(timing.begin(), timing.end());
    EXPECT_EQ(timing, (std::vector<int>{42, 43})) << "both sales are final, each once";
    EXPECT_EQ(t.ownPos.Taken().size(), c.posSales);
    EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{});
    EXPECT_EQ(t.journal.size(), 0u);
    EXPECT_FALSE(QFile::exists(t.link + "/result.txt")) << "the result left behind is removed";
  }
}

// A held sale whose result the POS took (or handled) only after the wait
// does not slow the next customer: that customer's hand-over comes first,
// the held sale's own files after it, each sale's once.
TEST(ExportRecogItem, AHeldSaleIsFinishedAfterTheNextCustomersHandOver) {
  const struct {
    const char* name;
    bool takenLater;  // taken away after the wait; else read and left
  } cases[] = {{"taken after the wait", true}, {"read and left", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaleTerminal t;
    t.settings.LINK_TYPE = "MVPOS";
    t.settings.LINK_POS = 0x21;
    t.ownPos.takeAfterMs = -1;
    struct CommitLogged : ScriptedSaleWriters {
      bool CommitRecord(PreparedRecord& prepared, PosFailure* failure) override {
        log.append("commit");
        return ScriptedSaleWriters::CommitRecord(prepared, failure);
      }
    } writers;
    ASSERT_TRUE(writeBytes(t.link + "/start.txt", "x"));
    t.SetTrays({tray({"4901"})});
    t.Sell({}, &writers);
    ASSERT_EQ(OwedFirstNumbers(), std::vector<int>{42}) << "held after the wait";
    if (c.takenLater) {
      t.ownPos.takeAfterMs = 0;
      t.ownPos.Look();
    }
    t.ownPos.takeAfterMs = 0;
    writers.log.clear();
    ASSERT_TRUE(writeBytes(t.link + "/start.txt", "x"));
    t.SetTrays({tray({"4902"})});
    t.Sell({}, &writers);
    EXPECT_EQ(t.error, QString());
    const QStringList steps = writers.log.filter(QRegularExpression("^(commit|results)"));
    EXPECT_LT(steps.indexOf("commit"), steps.indexOf("results:42:0:4901")) << steps.join(", ").toStdString();
    EXPECT_EQ(steps.count("commit"), 1);
    EXPECT_EQ(steps.count("results:42:0:4901"), 1);
    EXPECT_EQ(steps.count("results:43:0:4902"), 1);
    EXPECT_EQ(timingNumbers(t), (std::vector<int>{43, 42})) << "the held sale's line after the new one's";
    EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{});
    EXPECT_EQ(t.journal.size(), 0u);
  }
}

// A result left in the folder and followed by no command of the POS is
// taken back when the next sale's result would replace it (no link mode:
// nothing waits, and no start comes between): the sale is void.
TEST(ExportRecogItem, AResultFollowedByNoCommandIsTakenBackByTheNextResult) {
  SaleTerminal t;
  t.settings.LINK_TYPE = "MVPOS";
  t.ownPos.takeAfterMs = -1;
  t.SetTrays({tray({"4901"})});
  t.Sell();
  EXPECT_EQ(t.error, QString());
  EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{42}) << "held until the POS takes it";
  t.SetTrays({tray({"4902"})});
  t.Sell();
  EXPECT_EQ(t.error, QString());
  EXPECT_EQ(timingNumbers(t), std::vector<int>{}) << "the first sale is void, the second not taken yet";
  EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{43});
  t.ownPos.takeAfterMs = 0;
  t.ownPos.Look();
  ASSERT_EQ(t.ownPos.TakenBytes().size(), 1);
  EXPECT_TRUE(t.ownPos.TakenBytes()[0].contains("4902")) << "the POS got the second sale only";
}

// The wait for the POS to take the result runs on the steady clock: the
// wall clock set back an hour while the sale waits holds neither the sale
// worker nor the POS's next command any longer than the wait.
TEST(ExportRecogItem, TheWaitForThePosToTakeTheResultIsNotStretchedByAClockSetBack) {
  SaleTerminal t;
  t.settings.LINK_TYPE = "MVPOS";
  t.settings.LINK_POS = 0x21;
  t.ownPos.takeAfterMs = -1;
  struct SetBackOnce : mv::Sleeper {
    mv::Sleeper* next = nullptr;
    mv::ManualClock* clock = nullptr;
    bool setBack = false;
    void sleepMs(int ms) override {
      next->sleepMs(ms);
      if (!std::exchange(setBack, true)) clock->set(clock->now().addSecs(-3600));
    }
  } paced;
  paced.next = &t.posPaced;
  paced.clock = &t.clock;
  mv::setSleeper(&paced);
  ASSERT_TRUE(writeBytes(t.link + "/start.txt", "x"));
  t.SetTrays({tray({"4901"})});
  t.Sell();
  mv::setSleeper(&t.posPaced);
  EXPECT_TRUE(paced.setBack);
  const std::vector<int> pauses = t.sleeper.pauses();
  EXPECT_EQ(std::accumulate(pauses.begin(), pauses.end(), 0), 10000) << "the wait's pauses, all told";
  EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{42}) << "held until the POS takes its result";
  EXPECT_EQ(timingNumbers(t), std::vector<int>{});
}

// The day's clean-up is handed to its own worker with a settings copy that
// holds IS_REALTIME_LEARNING 0 (the screens' store keeps its 1); while the
// real-time learner runs, or the clean-up is still busy, it waits and the
// stamp stays.
TEST(ExportRecogItem, DailyCleanUpRunsElsewhereOncePerDay) {
  SaleTerminal t;
  t.settings.m_learnParam.IS_REALTIME_LEARNING = 1;
  t.settings.m_learnParam.LEARNING_RECOGNIZE_MODE = 1;  // no real-time learning request
  t.settings.RECOG_CHECKOUT_BACKUP_DAYS = 0;
  const qint64 yesterday = t.clock.now().addDays(-1).toSecsSinceEpoch();
  t.doc.m_tHousekeepingDate.store(yesterday);

  t.learnerRunning = true;
  t.SetTrays(twoTrays());
  t.Sell();
  EXPECT_TRUE(t.cleanup.requests.empty());
  EXPECT_EQ(t.doc.m_tHousekeepingDate.load(), yesterday);

  t.learnerRunning = false;
  t.cleanup.busy = true;
  t.SetTrays(twoTrays());
  t.Sell();
  EXPECT_EQ(t.cleanup.requests.size(), 1u);
  EXPECT_EQ(t.doc.m_tHousekeepingDate.load(), yesterday);

  t.cleanup.busy = false;
  t.SetTrays(twoTrays());
  t.Sell();
  ASSERT_EQ(t.cleanup.requests.size(), 2u);
  EXPECT_TRUE(t.cleanup.requests[1].deleteRecogImages);
  EXPECT_TRUE(t.cleanup.requests[1].deleteRecogData);
  EXPECT_FALSE(t.cleanup.requests[1].deleteCheckoutData);
  EXPECT_EQ(t.cleanup.copies[1]->m_learnParam.IS_REALTIME_LEARNING, 0);
  EXPECT_EQ(t.settings.m_learnParam.IS_REALTIME_LEARNING, 1);
  const qint64 stamped = t.doc.m_tHousekeepingDate.load();
  EXPECT_GT(stamped, yesterday);
  // The buttons come back after the clean-up was handed over.
  EXPECT_EQ(t.sink.Calls().mid(t.sink.Calls().size() - 2), (QStringList{"release", "buttons"}));

  t.SetTrays(twoTrays());
  t.Sell();
  EXPECT_EQ(t.cleanup.requests.size(), 2u) << "once a day";
}

// Real-time learning is asked for when the learner lacks the sold items.
TEST(ExportRecogItem, RealtimeLearningIsRequestedBeforeTheButtons) {
  SaleTerminal t;
  t.settings.m_learnParam.IS_REALTIME_LEARNING = 1;
  t.settings.m_learnParam.LEARNING_RECOGNIZE_MODE = 0;
  t.doc.Learning(0)->m_learnParam.IS_REALTIME_LEARNING = 1;
  t.SetTrays(twoTrays());
  t.Sell();
  EXPECT_EQ(t.sink.Calls().mid(t.sink.Calls().size() - 5),
            (QStringList{"view:0", "thread:64", "ui-work", "release", "buttons"}));

  t.sink.Clear();
  t.SetTrays(twoTrays());
  ExportRunRequest training;
  training.trainingMode = true;  // no learning codes gathered
  t.doc.Learning(0)->m_learnParam.MAX_REALTIME_DATA_COUNT = 5;
  t.Sell(training);
  EXPECT_TRUE(t.sink.CallsStartingWith("thread:").isEmpty());
}

// Several pictures chosen for recognition: after the sale the next one is
// set on the UI thread and the recognition screen takes it; one that cannot
// be set is shown (40054), leaves the queue and the buttons come back.
TEST(ExportRecogItem, TheNextQueuedPictureOrItsFailure) {
  SaleTerminal t;
  const QString good = t.data.scratch() + "/next.png";
  ASSERT_TRUE(cv::imwrite(good.toStdString(), cv::Mat(12, 16, CV_8UC3, cv::Scalar(128, 128, 128))));
  const QString bad = t.data.scratch() + "/missing.jpg";
  t.doc.m_ImageFileQueue = {good, bad};
  t.sink.SetDeferWork(true);
  t.SetTrays(twoTrays());
  {
    CKRResultList& first = t.doc.m_ResultListArr[0];
    std::lock_guard<std::recursive_mutex> lock(first.m_csImage);
    t.doc.m_EditHistMan.AddHistOf(first, CUpdateHint());
  }
  t.Sell();
  EXPECT_EQ(t.releases, 0) << "the run is under way until the UI thread settles it";
  EXPECT_EQ(t.sink.RunDeferredWork(), 2);
  EXPECT_EQ(t.releases, 1);
  EXPECT_EQ(t.sink.Calls().mid(t.sink.Calls().size() - 2), (QStringList{"release", "view:1"}));
  EXPECT_EQ(t.doc.m_ImageFileQueue.size(), 1u);
  EXPECT_EQ(t.doc.GetCurrentResultList().m_imgTray.cols, 16);
  EXPECT_EQ(t.doc.GetCurrentResultList().m_pLearnParam, &t.settings.m_learnParam);
  // Every tray of the sale left the screen: the next file is a sale of its
  // own, and undo cannot bring a sold tray back.
  EXPECT_EQ(t.doc.m_nResultListCount.load(), 1);
  EXPECT_EQ(t.doc.m_nResultListIndex.load(), 0);
  EXPECT_FALSE(t.doc.IsResultExist());
  EXPECT_TRUE(t.doc.m_EditHistMan.IsEmpty());

  t.SetTrays(twoTrays());
  t.sink.Clear();
  t.Sell();
  t.sink.RunDeferredWork();
  EXPECT_TRUE(t.doc.m_ImageFileQueue.empty());
  EXPECT_EQ(t.sink.Calls().mid(t.sink.Calls().size() - 4),
            (QStringList{"message-for:" + ErrorText(KR_MSG_IMAGE_NOT_SET) + ":4:3000", "beep:16", "release",
                         "buttons"}));
}

// The real result storage: each tray's rows carry its own number.
TEST(ExportRecogItem, ResultsAreStoredUnderEachTraysNumber) {
  SaleTerminal t;
  auto trays = twoTrays();
  for (CKRResultList& tray : trays) {
    tray.m_imgTray = cv::Mat(8, 8, CV_8UC3, cv::Scalar(200, 180, 160));
    tray.m_pLearnParam = &t.settings.m_learnParam;
    for (CKRResult& region : tray) {
      region.m_imgRegion = cv::Mat(4, 4, CV_8UC3, cv::Scalar(90, 120, 150));
      region.m_imgMask = cv::Mat(4, 4, CV_8UC1, cv::Scalar(255));
    }
  }
  t.SetTrays(trays);
  ScriptedSaleWriters writers;
  writers.realResults = true;
  t.Sell({}, &writers);
  EXPECT_EQ(t.error, QString());
  const QString rows = mv::decodeUtf16File(readBytes(CKRUtility::GetRecogItemFile("7", "20260314")));
  std::map<QString, QString> numberOfCode;
  for (const QString& line : rows.split("\r\n", Qt::SkipEmptyParts).mid(1)) {
    auto field = [&](int i) { return line.section(u',', i, i).remove(u'"'); };
    numberOfCode[field(6)] = field(2);
  }
  EXPECT_EQ(numberOfCode["4901"], "42") << rows.toStdString();
  EXPECT_EQ(numberOfCode["123"], "42");
  EXPECT_EQ(numberOfCode["4902"], "43");
}

}  // namespace
