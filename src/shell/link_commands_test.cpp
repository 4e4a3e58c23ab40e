#include "shell/link_commands.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_messages.h"
#include "foundation/system_services.h"
#include "model/db_test_support.h"
#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/link_commands_test_support.h"
#include "shell/shell_test_support.h"
#include "shell/string_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

CKRItem Item(const QString& code, double price) {
  CKRItem item;
  item.m_strItemCode = code;
  item.m_strItemName = QStringLiteral("bread ") + code;
  item.m_dUnitPrice = price;
  return item;
}

class LinkCommandsTest : public ::testing::Test, public shelltest::LinkCommandTerminal {
 public:
  explicit LinkCommandsTest(const QByteArray& systemLines = {}) : LinkCommandTerminal(systemLines) {
    doc.m_steps.BackupItemMaster = [](CKRClientDoc&) { return true; };
    mainScreen.dispatcherId = mv::UiDispatcher::Register([this](int msg, qintptr w, qintptr) {
      mainPosts.append(QStringLiteral("%1 0x%2").arg(msg).arg(w, 0, 16));
    });
    {
      auto lock = LockBothItemLists(doc);
      doc.m_ItemMaster.push_back(Item("100", 12000));
      doc.m_ItemMaster.push_back(Item("200", 150));
      doc.RecalcItemListForSale();
    }
    frame.calls.clear();
  }
  ~LinkCommandsTest() override { mv::UiDispatcher::Unregister(mainScreen.dispatcherId); }

  CKRSettings& S() { return *terminal.settings; }
  QString Link(const char* name) const { return terminal.InLink(QString::fromLatin1(name)); }
  // A command file as a POS writes it: whole, renamed into place (over the
  // last one of its name when that is still there).
  void Command(const char* name, const QStringList& lines = {}) {
    ASSERT_TRUE(shelltest::PosWrites(Link(name), shelltest::PosFile(lines)));
  }
  QByteArray ErrorFile() const { return shelltest::ReadBytes(terminal.InLink(QStringLiteral("error.txt"))); }
  bool Exists(const char* name) const { return QFile::exists(Link(name)); }

  QStringList mainPosts;
};

// ----- the failure table -----

TEST_F(LinkCommandsTest, FailuresAnswerWithTheirCodeAndRemoveTheirFile) {
  struct Case {
    const char* name;
    const char* file;
    int msg;
    QStringList lines;
    std::function<void(LinkCommandsTest&)> setup;
    const char* code;
    QString log;
  };
  const auto noCamera = [](LinkCommandsTest& t) { t.mainScreen.cameraAvailable = false; };
  const auto noCaptureObject = [](LinkCommandsTest& t) { t.mainScreen.hasCapture = false; };
  const Case cases[] = {
      {"start, camera", "start.txt", WM_KR_LINK_START, {"", "0"}, noCamera, "1", "The camera is not available. "},
      {"master, no capture object", "master.txt", WM_KR_LINK_MASTER, {"100"}, noCaptureObject, "1",
       "The camera is not available. "},
      {"capture, camera", "capture.txt", WM_KR_LINK_CAPTURE, {"x"}, noCamera, "1", "The camera is not available. "},
      {"master, unknown code", "master.txt", WM_KR_LINK_MASTER, {"999"}, nullptr, "3",
       "the item code is not exist. code : 999"},
      {"capture, no path", "capture.txt", WM_KR_LINK_CAPTURE, {""}, nullptr, "3",
       "there is no capture image file path in the link file."},
      {"capture, path outside the link folder", "capture.txt", WM_KR_LINK_CAPTURE, {"/etc/item.jpg"}, nullptr, "3",
       "the path in capture.txt is refused (outside the link folders): /etc/item.jpg"},
      // The item picture could not be written there.
      {"capture, a target that is no picture file", "capture.txt", WM_KR_LINK_CAPTURE, {terminal.InLink("item.txt")},
       nullptr, "3", "the path in capture.txt is refused (not a picture file: " + terminal.InLink("item.txt")},
      // Garbage without a line end is one long line: the log shows its start.
      {"capture, a long line of garbage", "capture.txt", WM_KR_LINK_CAPTURE, {"/x" + QString(5000, QChar(u'#'))},
       nullptr, "3", "/x" + QString(198, QChar(u'#')) + "... (5002 characters)"},
      {"maintenance on a VINX child", "maintenance.txt", WM_KR_LINK_MAINTENANCE, {},
       [](LinkCommandsTest& t) {
         t.terminal.LinkMode(QStringLiteral("VINX"));
         t.S().IS_PARENT = 0;
       },
       "4", "Invalid link type for child with maintenance.txt."},
      {"master from a database that cannot be read", "master.txt", WM_KR_LINK_MASTER, {"100"},
       [](LinkCommandsTest& t) {
         t.S().DB_USED = 1;
         t.S().USER_NAME.clear();  // no connection settings: the read fails at once
       },
       "5", LoadKRString(40015)},
      {"master import fails", "master.txt", WM_KR_LINK_MASTER, {"100"},
       [](LinkCommandsTest& t) {
         t.doc.m_steps.ImportItemMaster = [](CKRClientDoc&, QString& e) {
           e = QStringLiteral("bad PLU file");
           return false;
         };
       },
       "5", "bad PLU file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    terminal.LinkMode();
    S().IS_PARENT = 1;
    S().DB_USED = 0;
    S().SHOW_RECOGNIZE_FILE_BUTTON = 0;
    mainScreen = mv::RecordingMainScreenPort{};
    mainScreen.dispatcherId = 0;
    doc.m_steps.ImportItemMaster = [](CKRClientDoc&, QString&) { return true; };
    app.m_nLinkState.store(KR_LINK_STATE_CAMERA);
    app.m_bTrainingMode.store(1);
    if (c.setup) c.setup(*this);
    Command(c.file, c.lines);
    handlers.OnMessage(c.msg);
    EXPECT_EQ(ErrorFile(), QByteArray(c.code));
    EXPECT_FALSE(Exists(c.file));
    EXPECT_TRUE(terminal.LogHas(c.log));
    for (const QString& line : terminal.LogLines()) EXPECT_LT(line.size(), 1000);
    EXPECT_EQ(app.m_nLinkState.load(), KR_LINK_STATE_CAMERA);  // unchanged by a failure
    EXPECT_EQ(app.m_bTrainingMode.load(), 0);
    EXPECT_FALSE(mainScreen.calls.contains(QStringLiteral("RecognizeCamera")));
    QFile::remove(terminal.InLink(QStringLiteral("error.txt")));
  }
}

TEST_F(LinkCommandsTest, UnreadableCommandFilesAnswerTwoAfterTwelveAttempts) {
  const struct {
    const char* file;
    int msg;
    const char* log;
  } cases[] = {
      {"start.txt", WM_KR_LINK_START, "The file '%1' was not opened. "},
      {"master.txt", WM_KR_LINK_MASTER, "The file '%1' was not opened."},
      {"capture.txt", WM_KR_LINK_CAPTURE, "The file '%1' was not opened. "},
  };
  doc.m_steps.ImportItemMaster = [](CKRClientDoc&, QString&) { return true; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    mv::FailingLinkFileOpener opener(1000);
    mv::setLinkFileOpener(&opener);
    terminal.sleeper.clear();
    Command(c.file, {"100"});
    handlers.OnMessage(c.msg);
    mv::setLinkFileOpener(nullptr);
    EXPECT_EQ(opener.Attempts(), 12);
    EXPECT_EQ(ErrorFile(), QByteArray("2"));
    EXPECT_FALSE(Exists(c.file));
    EXPECT_TRUE(terminal.LogHas(QString::fromLatin1(c.log).arg(Link(c.file))));
    EXPECT_EQ(terminal.sleeper.pauses(), std::vector<int>(11, 100));
  }
}

TEST_F(LinkCommandsTest, CameraCheckOpensAClosedBaslerCameraAndWaits) {
  mainScreen.baslerClosed = true;
  mainScreen.largeLoopSleepTime = 3000;
  Command("start.txt", {""});
  handlers.OnMessage(WM_KR_LINK_START);
  EXPECT_EQ(mainScreen.calls.first(), QStringLiteral("InitCamera"));
  EXPECT_EQ(terminal.sleeper.pauses().front(), 3000);
  EXPECT_TRUE(mainScreen.calls.contains(QStringLiteral("RecognizeCamera")));

  // Without a camera the file button lets it go on.
  mainScreen = mv::RecordingMainScreenPort{};
  mainScreen.hasCapture = false;
  S().SHOW_RECOGNIZE_FILE_BUTTON = 1;
  Command("start.txt", {""});
  handlers.OnMessage(WM_KR_LINK_START);
  EXPECT_TRUE(mainScreen.calls.contains(QStringLiteral("RecognizeCamera")));
}

// ----- start.txt -----

TEST_F(LinkCommandsTest, StartRecognisesATrayInOrder) {
  const struct {
    const char* name;
    QStringList lines;
    int training;
    QString stored;
  } cases[] = {
      {"one line", {"/placeholder"}, 0, ""},
      {"training", {"", " 1 "}, 1, ""},
      {"line two not 1", {"", "2"}, 0, ""},
      {"empty file", {}, 0, ""},
      {"a file in the link folder", {terminal.InLink("sale.csv"), "1"}, 1, terminal.InLink("sale.csv")},
      {"outside: refused, still recognised", {"/etc/sale.csv"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mainScreen.calls.clear();
    frame.calls.clear();
    terminal.sound.played.clear();
    app.SetLinkStartFile(QStringLiteral("/stale"));
    ASSERT_TRUE(shelltest::WriteBytes(terminal.InLink(QStringLiteral("error.txt")), "3"));
    Command("start.txt", c.lines.value(0) == QLatin1String("/placeholder") ? QStringList{terminal.InLink("a.csv")}
                                                                            : c.lines);
    handlers.OnMessage(WM_KR_LINK_START);
    EXPECT_EQ(app.m_bTrainingMode.load(), c.training);
    if (QString(c.name) == QLatin1String("one line")) {
      EXPECT_EQ(app.GetLinkStartFile(), terminal.InLink("a.csv"));
    } else {
      EXPECT_EQ(app.GetLinkStartFile(), c.stored);
    }
    EXPECT_EQ(mainScreen.calls,
              (QStringList{"DropTrayCapture", "StopThread 0x103 1", "SetCaptureMode 0", "RecognizeCamera"}));
    ASSERT_FALSE(mainScreen.captureModes.empty());
    EXPECT_EQ(mainScreen.captureModes.back().exitScreen, KR_VIEW_LINK_WAIT);
    EXPECT_EQ(mainScreen.captureModes.back().backScreen, KR_VIEW_LINK_WAIT);
    EXPECT_EQ(mainScreen.captureModes.back().item, nullptr);
    EXPECT_EQ(frame.calls, (QStringList{"ShowFrame", "SwitchView 0", "SetFullScreen 1", "SetForeground 1"}));
    EXPECT_EQ(terminal.sound.played, QStringList{terminal.program + "/sound/capture.wav"});
    EXPECT_EQ(app.m_nLinkState.load(), KR_LINK_STATE_RECOGNIZE);
    EXPECT_TRUE(Exists("start.txt"));     // stays until the tray is settled
    EXPECT_TRUE(ErrorFile().isEmpty());  // the old error answer is gone
  }
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("the path in start.txt is refused (outside the link folders): /etc/sale.csv")));
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("start link : recognize")));
}

TEST_F(LinkCommandsTest, StartWhileTheTrayIsStillWorkedOnOnlyComesForward) {
  frame.recognitionBusy = true;
  Command("start.txt", {""});
  handlers.OnMessage(WM_KR_LINK_START);
  EXPECT_EQ(frame.calls, (QStringList{"ShowFrame", "SetFullScreen 1", "SetForeground 1"}));
  EXPECT_FALSE(mainScreen.calls.contains(QStringLiteral("RecognizeCamera")));
  EXPECT_TRUE(Exists("start.txt"));

  // Outside link mode nothing at all happens.
  frame.calls.clear();
  S().m_nCmdLinkFlags = 0;
  handlers.OnMessage(WM_KR_LINK_START);
  EXPECT_TRUE(frame.calls.isEmpty());
  EXPECT_TRUE(Exists("start.txt"));
}

// The POS may start the next tray as soon as it holds the last sale's
// answer, before the terminal has finished that sale: the command waits for
// the sale and is served then, once (not just brought forward and lost).
// The same holds for a sale settled on the main screen (its own worker), and
// for a tray capture that was dropped and still ends its grabs: a recognise
// press then would only be asked to wait, and no second press comes from a
// POS.
TEST_F(LinkCommandsTest, StartWhileTheLastSaleIsFinishedIsServedAfterIt) {
  struct Asked {
    const char* file;
    int msg;
    QStringList lines;
  };
  const Asked commands[] = {{"start.txt", WM_KR_LINK_START, {""}},
                              {"capture.txt", WM_KR_LINK_CAPTURE, {terminal.InLink("items/new.jpg")}}};
  struct Hold {
    const char* name;
    bool* flag;
    bool recognitionBusy;
  };
  const Hold holds[] = {{"the recognition screen's sale worker", &frame.saleBeingFinished, true},
                        {"the main screen's sale worker", &mainScreen.saleBeingFinished, false},
                        {"a dropped tray capture ending", &mainScreen.trayCaptureEnding, false}};
  for (const Hold& h : holds) {
    for (const Asked& c : commands) {
      SCOPED_TRACE(std::string(h.name) + ", " + c.file);
      frame.calls.clear();
      mainScreen.calls.clear();
      frame.recognitionBusy = h.recognitionBusy;
      *h.flag = true;
      ASSERT_TRUE(QDir().mkpath(terminal.link + "/items"));
      Command(c.file, c.lines);
      handlers.OnMessage(c.msg);
      QCoreApplication::processEvents();
      EXPECT_TRUE(frame.calls.isEmpty());
      EXPECT_FALSE(mainScreen.calls.contains(QStringLiteral("RecognizeCamera")));
      EXPECT_TRUE(Exists(c.file));

      // What held it up lets go: the command comes again, and only once.
      frame.recognitionBusy = false;
      *h.flag = false;
      app.ResumeDeferredLinkCommand();
      app.ResumeDeferredLinkCommand();
      QCoreApplication::processEvents();
      EXPECT_EQ(mainScreen.calls.count(QStringLiteral("RecognizeCamera")), 1);
    }
  }
}

// Trays as the sale journal sees them: tray ids listed as held.
class HeldById : public KRHeldTrays {
 public:
  bool IsHeld(const CKRResultList& tray) const override { return held.count(tray.m_nTrayId) != 0; }
  std::shared_ptr<const CKRItemList> RecordedPrices(const CKRResultList&) const override { return nullptr; }
  QString TraysLeaving(const std::vector<const CKRResultList*>& trays) override {
    for (const CKRResultList* t : trays) leaving.push_back(t->m_nTrayId);
    return notice;
  }
  std::set<std::uint64_t> held;
  std::vector<std::uint64_t> leaving;
  QString notice;
};

// Each start.txt is a new customer and a cancel.txt leaves nothing behind:
// every gathered tray of the customer before leaves the screen, so none is
// counted, shown or sold with the next one. A held sale's tray keeps its
// pictures (its copy still writes them), the others' are deleted, and what
// the journal says of a held sale reaches the clerk on the main screen. A
// cancel that comes while a sale is being finished waits for it.
TEST_F(LinkCommandsTest, EachStartIsANewCustomerAndACancelLeavesNothingBehind) {
  HeldById journal;
  doc.m_pHeldTrays = &journal;
  QDir().mkpath(CKRUtility::GetTmpDir());
  const auto gatherTwoTrays = [&](QStringList* pictures) {
    for (int slot = 0; slot < 2; ++slot) {
      if (slot == 1) {
        ASSERT_TRUE(doc.AddResultList());
      }
      CKRResultList& list = doc.GetCurrentResultList();
      std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
      list.Clear(true);
      list.push_back(CKRResult());
      list[0].m_resultData.m_strItemCode = QStringLiteral("100");
      list.m_nStage = RESULT_STAGE_RECOGNIZED;
      list.m_strCheckoutImageFile = CKRUtility::GetTmpDir() + QStringLiteral("/checkout%1.jpg").arg(slot);
      ASSERT_TRUE(shelltest::WriteBytes(list.m_strCheckoutImageFile, "jpg"));
      pictures->append(list.m_strCheckoutImageFile);
    }
    journal.held = {doc.m_ResultListArr[0].m_nTrayId};
    journal.leaving.clear();
    doc.m_ImageFileQueue.push_back(QStringLiteral("/trays/next.jpg"));
  };
  const struct {
    const char* file;
    int msg;
    QString notice;
  } cases[] = {{"start.txt", WM_KR_LINK_START, QStringLiteral("part of the last sale is at the register")},
               {"cancel.txt", WM_KR_LINK_CANCEL, QString()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    QStringList pictures;
    ASSERT_NO_FATAL_FAILURE(gatherTwoTrays(&pictures));
    const std::uint64_t heldTray = doc.m_ResultListArr[0].m_nTrayId;
    const std::uint64_t otherTray = doc.m_ResultListArr[1].m_nTrayId;
    journal.notice = c.notice;
    mainScreen.calls.clear();
    mainScreen.saleBeingFinished = true;
    Command(c.file, {""});
    handlers.OnMessage(c.msg);
    QCoreApplication::processEvents();
    EXPECT_EQ(doc.m_nResultListCount.load(), 2) << "nothing is dropped while a sale is finished";

    mainScreen.saleBeingFinished = false;
    app.ResumeDeferredLinkCommand();
    QCoreApplication::processEvents();
    EXPECT_FALSE(doc.IsResultExist());
    EXPECT_EQ(doc.m_nResultListCount.load(), 1);
    EXPECT_TRUE(doc.m_ImageFileQueue.empty());
    EXPECT_EQ(journal.leaving, (std::vector<std::uint64_t>{heldTray, otherTray}));
    EXPECT_TRUE(QFile::exists(pictures[0])) << "the held sale's picture";
    EXPECT_FALSE(QFile::exists(pictures[1]));
    EXPECT_EQ(mainScreen.calls.contains(QStringLiteral("ShowNotice:") + c.notice), !c.notice.isEmpty());
  }
  doc.m_pHeldTrays = nullptr;
}

// Several commands waiting for the same sale are each served once it is
// finished, in the order they came; the same command twice is one command
// (its file is one file).
TEST_F(LinkCommandsTest, CommandsWaitingForTheLastSaleAreServedInTheirOrder) {
  ASSERT_TRUE(QDir().mkpath(terminal.link + "/items"));
  frame.recognitionBusy = true;
  frame.saleBeingFinished = true;
  Command("start.txt", {""});
  handlers.OnMessage(WM_KR_LINK_START);
  Command("capture.txt", {terminal.InLink("items/new.jpg")});
  handlers.OnMessage(WM_KR_LINK_CAPTURE);
  handlers.OnMessage(WM_KR_LINK_START);
  QCoreApplication::processEvents();
  EXPECT_TRUE(mainScreen.captureModes.empty());

  frame.recognitionBusy = false;
  frame.saleBeingFinished = false;
  app.ResumeDeferredLinkCommand();
  QCoreApplication::processEvents();
  std::vector<int> served;
  for (const mv::CaptureModeRequest& r : mainScreen.captureModes) served.push_back(r.captureMode);
  EXPECT_EQ(served, (std::vector<int>{0, 2}));
  EXPECT_EQ(mainScreen.calls.count(QStringLiteral("RecognizeCamera")), 2);

  // Nothing is left waiting.
  app.ResumeDeferredLinkCommand();
  QCoreApplication::processEvents();
  EXPECT_EQ(mainScreen.captureModes.size(), 2u);
}

// Every start.txt is served once, whatever came before it. A cancel.txt
// that waits for a sale being finished consumes only the commands that were
// there when it came: the next customer's start.txt, written after it (over
// the last customer's start.txt, which a failed hand-over leaves in place,
// or alone after a good one), is served after the cancel. Written before the
// cancel, the start is served first and the cancel then drops that
// customer, as at rest. A start that meets a dropped tray capture still
// ending waits for it, whichever order the two came in. Both files may be in
// place before either message comes (the UI thread was busy): their
// messages, in the order the watcher learned of the files, decide.
TEST_F(LinkCommandsTest, EveryStartIsServedOnceWhateverCameBeforeIt) {
  struct Moment {
    const char* name;
    bool* hold;
    bool recognitionBusy;
    bool lastStartStays;  // the customer before's start.txt, never answered
  };
  const Moment moments[] = {
      {"a sale finishing after a failed hand-over", &frame.saleBeingFinished, true, true},
      {"a sale finishing after a good hand-over", &mainScreen.saleBeingFinished, false, false},
      {"a dropped tray capture ending", &mainScreen.trayCaptureEnding, false, false},
      {"at rest", nullptr, false, false},
  };
  qintptr learned = 0;  // the watcher's place of each message
  for (const Moment& m : moments) {
    for (const int order : {0, 1, 2, 3}) {
      const bool cancelFirst = order % 2 == 0;
      const bool messagesLate = order >= 2;
      SCOPED_TRACE(std::string(m.name) + (cancelFirst ? ", cancel.txt then start.txt" : ", start.txt then cancel.txt") +
                   (messagesLate ? ", both written before their messages" : ""));
      for (const QString& f : QDir(terminal.link).entryList({"*.txt"}, QDir::Files)) QFile::remove(terminal.link + '/' + f);
      mainScreen.calls.clear();
      app.m_nLinkState.store(KR_LINK_STATE_RECOGNIZE);
      if (m.lastStartStays) Command("start.txt", {""});
      if (m.hold != nullptr) *m.hold = true;
      frame.recognitionBusy = m.recognitionBusy;
      const std::pair<const char*, int> cancel{"cancel.txt", WM_KR_LINK_CANCEL}, start{"start.txt", WM_KR_LINK_START};
      const std::vector commands = cancelFirst ? std::vector{cancel, start} : std::vector{start, cancel};
      for (const auto& [file, msg] : commands) {
        Command(file, {""});
        if (messagesLate) continue;
        handlers.OnMessage(msg, ++learned);
        shelltest::Pump();
      }
      for (const auto& [file, msg] : messagesLate ? commands : std::vector<std::pair<const char*, int>>{}) {
        handlers.OnMessage(msg, ++learned);
        shelltest::Pump();
      }

      // What held them up lets go.
      if (m.hold != nullptr) *m.hold = false;
      frame.recognitionBusy = false;
      app.ResumeDeferredLinkCommand();
      shelltest::Pump();
      EXPECT_EQ(mainScreen.calls.count(QStringLiteral("RecognizeCamera")), 1) << "the start served once";
      EXPECT_FALSE(Exists("cancel.txt"));
      if (cancelFirst) {
        EXPECT_TRUE(Exists("start.txt")) << "the served start stays until its tray is settled";
        EXPECT_EQ(app.m_nLinkState.load(), KR_LINK_STATE_RECOGNIZE);
      } else {
        EXPECT_FALSE(Exists("start.txt")) << "the cancelled customer's start goes with the cancel";
        EXPECT_EQ(app.m_nLinkState.load(), KR_LINK_STATE_NONE);
      }
    }
  }
}

// A cancel.txt that waits for a failing sale holds every command the POS
// wrote after it: each is served after the cancel, in its order, however
// its message meets the cancel's. The next customer's start.txt is served
// (it stays until its tray is settled), also when its message comes after
// the sale let go but before the waiting cancel was posted again; a
// master.txt is served too, never left in the folder unanswered.
TEST_F(LinkCommandsTest, CommandsWrittenAfterAWaitingCancelAreServedAfterIt) {
  enum class Message { WhileTheSaleIsFinished, AfterTheSaleLetGo };
  const struct {
    const char* name;
    const char* file;
    int msg;
    QStringList lines;
    Message message;
    bool stays;     // the command served keeps its file (a tray, a learning capture)
    int linkState;  // as the last command served leaves it
  } cases[] = {
      {"start.txt", "start.txt", WM_KR_LINK_START, {""}, Message::WhileTheSaleIsFinished, true, KR_LINK_STATE_RECOGNIZE},
      {"start.txt, its message between the sale's end and the cancel's", "start.txt", WM_KR_LINK_START, {""},
       Message::AfterTheSaleLetGo, true, KR_LINK_STATE_RECOGNIZE},
      {"master.txt naming an item", "master.txt", WM_KR_LINK_MASTER, {"200"}, Message::WhileTheSaleIsFinished, true,
       KR_LINK_STATE_MASTER},
      {"master.txt reloading the master", "master.txt", WM_KR_LINK_MASTER, {""}, Message::WhileTheSaleIsFinished, false,
       KR_LINK_STATE_NONE},
  };
  doc.m_steps.ImportItemMaster = [](CKRClientDoc& d, QString&) {
    d.RecalcItemListForSale();
    return true;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& f : QDir(terminal.link).entryList({"*.txt"}, QDir::Files)) QFile::remove(terminal.link + '/' + f);
    // The customer before: served, its sale failing (its start.txt stays).
    Command("start.txt", {""});
    handlers.OnMessage(WM_KR_LINK_START);
    frame.calls.clear();
    mainScreen.calls.clear();
    frame.saleBeingFinished = true;
    frame.recognitionBusy = true;

    Command("cancel.txt");
    handlers.OnMessage(WM_KR_LINK_CANCEL);
    Command(c.file, c.lines);
    if (c.message == Message::WhileTheSaleIsFinished) handlers.OnMessage(c.msg);
    shelltest::Pump();
    EXPECT_TRUE(frame.calls.isEmpty()) << "nothing is served while the cancel waits";

    frame.saleBeingFinished = false;
    frame.recognitionBusy = false;
    app.ResumeDeferredLinkCommand();  // the cancel's message, posted again
    if (c.message == Message::AfterTheSaleLetGo) handlers.OnMessage(c.msg);
    shelltest::Pump();
    ASSERT_TRUE(frame.calls.contains(QStringLiteral("SwitchView 18")));
    EXPECT_FALSE(Exists("cancel.txt"));
    EXPECT_EQ(Exists(c.file), c.stays);
    EXPECT_EQ(app.m_nLinkState.load(), c.linkState);
    EXPECT_TRUE(ErrorFile().isEmpty());
    if (c.msg == WM_KR_LINK_START) {
      EXPECT_EQ(mainScreen.calls.count(QStringLiteral("RecognizeCamera")), 1) << "the next customer's tray is taken";
    }
    if (c.stays) {
      EXPECT_GT(frame.calls.lastIndexOf(QStringLiteral("SwitchView 0")), frame.calls.indexOf(QStringLiteral("SwitchView 18")))
          << "served after the cancel: " << frame.calls.join(u',').toStdString();
    }
  }
}

// A start waits for the last sale; the POS cancels that customer and puts
// the next customer's start in place over the waiting one. What let go of
// the waiting start posts it again before the watcher's messages of the two
// new files come: that wake serves no file the watcher has not placed yet;
// the cancel and the new start follow in their places, the start staying for
// its tray.
TEST_F(LinkCommandsTest, AWaitingStartWrittenAnewIsServedInTheNewFilesPlace) {
  frame.saleBeingFinished = true;
  frame.recognitionBusy = true;
  Command("start.txt", {""});
  handlers.OnMessage(WM_KR_LINK_START, 1);
  shelltest::Pump();
  ASSERT_TRUE(mainScreen.calls.isEmpty()) << "the start waits for the sale";

  Command("cancel.txt");
  Command("start.txt", {terminal.InLink("next.jpg")});
  frame.saleBeingFinished = false;
  frame.recognitionBusy = false;
  app.ResumeDeferredLinkCommand();
  shelltest::Pump();
  handlers.OnMessage(WM_KR_LINK_CANCEL, 2);
  handlers.OnMessage(WM_KR_LINK_START, 3);
  shelltest::Pump();
  EXPECT_EQ(frame.calls.filter(QStringLiteral("SwitchView")), (QStringList{"SwitchView 18", "SwitchView 0"}));
  EXPECT_EQ(mainScreen.calls.count(QStringLiteral("RecognizeCamera")), 1);
  EXPECT_FALSE(Exists("cancel.txt"));
  EXPECT_EQ(shelltest::ReadBytes(Link("start.txt")), shelltest::PosFile({terminal.InLink("next.jpg")}));
  EXPECT_EQ(app.m_nLinkState.load(), KR_LINK_STATE_RECOGNIZE);
}

// ----- master.txt -----

TEST_F(LinkCommandsTest, MasterReloadsAndPreparesLearningCapture) {
  int imports = 0;
  doc.m_steps.ImportItemMaster = [&](CKRClientDoc& d, QString&) {
    ++imports;
    d.RecalcItemListForSale();  // as an import that replaced the master
    return true;
  };
  // An empty line: reload only, the file goes, no screen switch; the trays
  // are drawn again at the prices they will now be sold at.
  Command("master.txt", {""});
  handlers.OnMessage(WM_KR_LINK_MASTER);
  EXPECT_EQ(imports, 1);
  EXPECT_FALSE(Exists("master.txt"));
  EXPECT_EQ(frame.calls, QStringList{"RefreshTrays"});
  EXPECT_EQ(app.m_nLinkState.load(), KR_LINK_STATE_NONE);
  frame.calls.clear();

  // A known code: learning capture of that item.
  doc.m_nLearnCount.store(9);
  Command("master.txt", {"200"});
  handlers.OnMessage(WM_KR_LINK_MASTER);
  ASSERT_FALSE(mainScreen.captureModes.empty());
  const mv::CaptureModeRequest& r = mainScreen.captureModes.back();
  EXPECT_EQ(r.captureMode, 1);
  EXPECT_EQ(r.masterMode, 1);
  EXPECT_EQ(r.exitScreen, KR_VIEW_LINK_WAIT);
  EXPECT_EQ(mainScreen.lastItemCode, QStringLiteral("200"));
  EXPECT_EQ(doc.m_nLearnCount.load(), 0);
  EXPECT_EQ(app.m_nLinkState.load(), KR_LINK_STATE_MASTER);
  EXPECT_EQ(frame.calls, (QStringList{"RefreshTrays", "ShowFrame", "SwitchView 0", "SetFullScreen 1", "SetForeground 1"}));
  EXPECT_TRUE(Exists("master.txt"));  // the main screen removes it when the capture ends
}

// The import converts the POS's rows itself and stores the master; the
// command divides nothing more, whether an export was there or not.
TEST_F(LinkCommandsTest, EnglishMvposMasterCommandLeavesTheUnitToTheImport) {
  ASSERT_TRUE(shelltest::WriteBytes(terminal.program + "/KRData.ini",
                                    "[SYSTEM]\r\nLANGUAGE=1\r\n[DIRECTORY]\r\nROOT_DIR=" + terminal.root.toUtf8() + "\r\n"));
  CKRUtility::ResetBootstrapCacheForTest();
  // A change list that named item 100 alone: item 200 was there before.
  doc.m_steps.ImportItemMaster = [](CKRClientDoc& d, QString&) {
    d.m_ItemMaster.Clear();
    d.m_ItemMaster.push_back(Item("100", 150));
    d.m_ItemMaster.push_back(Item("200", 50));
    d.RecalcItemListForSale();
    return d.StoreItemMaster();
  };
  const struct {
    const char* name;
    bool exportFound;
  } cases[] = {{"an export was imported", true}, {"no export file (40262)", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.exportFound) {
      doc.m_steps.ImportItemMaster = [](CKRClientDoc&, QString& e) {
        e = LoadKRString(40262);
        return false;
      };
    }
    Command("master.txt", {""});
    handlers.OnMessage(WM_KR_LINK_MASTER);
    ASSERT_EQ(doc.m_ItemMaster.size(), 2u);
    EXPECT_EQ(doc.m_ItemMaster[0].m_dUnitPrice, 150);
    EXPECT_EQ(doc.m_ItemMaster[1].m_dUnitPrice, 50);
    EXPECT_EQ(doc.m_ItemListForSale[1].m_dUnitPrice, 50);
    EXPECT_TRUE(ErrorFile().isEmpty());

    CKRClientDoc restarted(nullptr);
    EXPECT_TRUE(CKRClientDoc::InitDoc(&restarted));
    ASSERT_EQ(restarted.m_ItemMaster.size(), 2u);
    EXPECT_EQ(restarted.m_ItemMaster[1].m_dUnitPrice, 50);
  }
}

// In database mode the table is the POS's and keeps its hundredths: every
// read divides (master.txt and start-up alike), and a save of the terminal
// writes them back in that unit.
TEST_F(LinkCommandsTest, EnglishMvposDatabaseKeepsThePosUnitInTheTable) {
  ASSERT_TRUE(shelltest::WriteBytes(terminal.program + "/KRData.ini",
                                    "[SYSTEM]\r\nLANGUAGE=1\r\n[DIRECTORY]\r\nROOT_DIR=" + terminal.root.toUtf8() + "\r\n"));
  CKRUtility::ResetBootstrapCacheForTest();
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  S().DB_USED = 1;
  S().SERVER_NAME.clear();
  S().PASSWORD = QStringLiteral("test-password");
  ASSERT_TRUE(QFile::copy(fresh.path(), S().GetDatabasePath()));
  const KRDatabase db = KRDatabase::FromSettings(S());
  {
    CKRItemList pos;
    pos.push_back(Item("100", 12000));
    ASSERT_TRUE(pos.SaveToDB(db));
  }
  Command("master.txt", {""});
  handlers.OnMessage(WM_KR_LINK_MASTER);
  ASSERT_EQ(doc.m_ItemMaster.size(), 1u);
  EXPECT_EQ(doc.m_ItemMaster[0].m_dUnitPrice, 120);

  CKRClientDoc restarted(nullptr);
  EXPECT_TRUE(CKRClientDoc::InitDoc(&restarted));
  ASSERT_EQ(restarted.m_ItemMaster.size(), 1u);
  EXPECT_EQ(restarted.m_ItemMaster[0].m_dUnitPrice, 120);

  {
    std::lock_guard<std::recursive_mutex> lock(restarted.m_ItemMaster.m_lock);
    ASSERT_TRUE(restarted.StoreItemMaster());
  }
  const auto rows = mvtest::Query(db, QStringLiteral("SELECT UNIT_PRICE FROM MV_ITEM"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].toDouble(), 12000);
  EXPECT_EQ(restarted.m_ItemMaster[0].m_dUnitPrice, 120);  // memory keeps what the terminal means
}

// ----- capture, maintenance, camera, cancel -----

TEST_F(LinkCommandsTest, CaptureMaintenanceCameraAndCancel) {
  Command("capture.txt", {terminal.InLink("items/new.jpg")});
  ASSERT_TRUE(QDir().mkpath(terminal.link + "/items"));
  handlers.OnMessage(WM_KR_LINK_CAPTURE);
  EXPECT_EQ(app.GetLinkCaptureFile(), terminal.InLink("items/new.jpg"));
  EXPECT_EQ(app.m_nLinkState.load(), KR_LINK_STATE_CAPTURE);
  ASSERT_FALSE(mainScreen.captureModes.empty());
  EXPECT_EQ(mainScreen.captureModes.back().captureMode, 2);
  EXPECT_EQ(mainScreen.captureModes.back().masterMode, 1);
  EXPECT_EQ(mainScreen.calls, (QStringList{"DropTrayCapture", "StopThread 0x103 1", "SetCaptureMode 2", "RecognizeCamera"}));

  // The menu sets the customer's trays aside: it waits while a sale of
  // them is handed over, and opens once that is done.
  frame.calls.clear();
  frame.saleBeingFinished = true;
  Command("maintenance.txt");
  handlers.OnMessage(WM_KR_LINK_MAINTENANCE);
  QCoreApplication::processEvents();
  EXPECT_EQ(frame.calls, QStringList{}) << "no menu while the sale is handed over";
  frame.saleBeingFinished = false;
  app.ResumeDeferredLinkCommand();
  QCoreApplication::processEvents();
  EXPECT_EQ(app.m_nLinkState.load(), KR_LINK_STATE_MAINTENANCE);
  EXPECT_EQ(frame.calls, (QStringList{"ShowFrame", "SwitchView 4", "SetFullScreen 1", "SetForeground 1"}));

  frame.calls.clear();
  Command("camera.txt");
  handlers.OnMessage(WM_KR_LINK_CAMERA);
  EXPECT_EQ(app.m_nLinkState.load(), KR_LINK_STATE_CAMERA);
  EXPECT_EQ(frame.calls, (QStringList{"StopViewThread 15 0x1 1", "ClearCameraPropertyOpenedFromMenu", "ShowFrame",
                                      "SwitchView 15", "SetFullScreen 1", "SetForeground 1"}));

  // The cancel takes the commands served before it (the customer's start and
  // capture) with it; a command whose message has not come yet is one of its
  // own (the POS wrote it after the cancel) and stays for that message.
  frame.calls.clear();
  Command("start.txt");
  handlers.OnMessage(WM_KR_LINK_START);
  for (const char* f : {"master.txt", "shutdown.txt"}) Command(f);
  Command("cancel.txt");
  handlers.OnMessage(WM_KR_LINK_CANCEL);
  EXPECT_EQ(app.m_nLinkState.load(), KR_LINK_STATE_NONE);
  EXPECT_EQ(frame.calls.mid(frame.calls.indexOf("SwitchView 18")),
            (QStringList{"SwitchView 18", "SetForeground 0", "RepaintNow"}));
  EXPECT_EQ(QDir(terminal.link).entryList({"*.txt"}, QDir::Files), (QStringList{"master.txt", "shutdown.txt"}));
}

// ----- exit.txt and shutdown.txt -----

TEST_F(LinkCommandsTest, ExitClosesOrPowersOffOnTeraoka) {
  QStringList exitSteps;
  doc.m_steps.InitDocDeleteRecogImage = [&](CKRClientDoc&) {
    exitSteps.append(QStringLiteral("deleted"));
    return true;
  };
  S().RECOG_IMAGES_BACKUP_DAYS = 3;
  S().SHUTDOWN_TYPE = 2;
  const struct {
    const char* type;
    bool powerOff;
  } cases[] = {{"TERAOKA", true}, {"MVPOS", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    terminal.LinkMode(QString::fromLatin1(c.type), 0x21);
    frame.calls.clear();
    mainScreen.calls.clear();
    terminal.sleeper.clear();
    const size_t powerOffs = terminal.power.calls().size();
    Command("exit.txt");
    handlers.OnMessage(WM_KR_LINK_EXIT);
    EXPECT_EQ(doc.m_bExiting.load(), 1);
    EXPECT_EQ(app.m_nLinkState.load(), KR_LINK_STATE_EXIT);
    EXPECT_FALSE(exitSteps.isEmpty());
    EXPECT_EQ(mainScreen.calls, QStringList{"StopThread 0x1 1"});
    EXPECT_EQ(terminal.sleeper.pauses(), (std::vector<int>{500, 1000}));
    EXPECT_FALSE(Exists("exit.txt"));
    EXPECT_EQ(terminal.power.calls().size() - powerOffs, c.powerOff ? 1u : 0u);
    EXPECT_EQ(frame.calls.contains(QStringLiteral("Close")), !c.powerOff);
  }
  EXPECT_EQ(terminal.power.calls().back(), 2);

  // Outside link mode: only the first pause.
  doc.m_bExiting.store(0);
  S().m_nCmdLinkFlags = 0;
  terminal.sleeper.clear();
  frame.calls.clear();
  Command("exit.txt");
  handlers.OnMessage(WM_KR_LINK_EXIT);
  EXPECT_EQ(terminal.sleeper.pauses(), std::vector<int>{500});
  EXPECT_EQ(doc.m_bExiting.load(), 0);
  EXPECT_TRUE(frame.calls.isEmpty());
}

class ShutdownTestMode : public LinkCommandsTest {
 protected:
  ShutdownTestMode() : LinkCommandsTest("IS_SHUTDOWN_TEST=1\r\n") {}
};

TEST_F(LinkCommandsTest, ShutdownOutsideLinkModeNeedsTheTestSwitch) {
  S().m_nCmdLinkFlags = 0;
  S().LINK_PATH = terminal.link;
  Command("shutdown.txt");
  handlers.OnMessage(WM_KR_LINK_SHUTDOWN);
  EXPECT_TRUE(terminal.power.calls().empty());
  EXPECT_TRUE(Exists("shutdown.txt"));
}

TEST_F(ShutdownTestMode, ShutdownPowersOff) {
  S().m_nCmdLinkFlags = 0;
  S().LINK_PATH = terminal.link;
  S().SHUTDOWN_TYPE = 1;
  mainScreen.cameraAvailable = false;
  Command("shutdown.txt");
  handlers.OnMessage(WM_KR_LINK_SHUTDOWN);
  EXPECT_EQ(terminal.power.calls(), std::vector<int>{1});
  EXPECT_EQ(terminal.sleeper.pauses(), (std::vector<int>{500, 3000}));
  EXPECT_EQ(app.m_nLinkState.load(), KR_LINK_STATE_SHUTDOWN);
  EXPECT_FALSE(Exists("shutdown.txt"));
  EXPECT_TRUE(mainScreen.calls.isEmpty());  // no camera: nothing to stop
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("ExitWindowsMV")));
}

// ----- the parent's synchronisation file -----

TEST_F(LinkCommandsTest, ChildTakesDeletionListsAndTheParentsMaster) {
  S().IS_PARENT = 0;
  const QString start = terminal.InParent(QStringLiteral("start.txt"));
  const QString master = terminal.InParent(QStringLiteral("ItemMaster.csv"));
  const QString items = terminal.InParent(QStringLiteral("DeleteRecogDataItemMaster_20240601.csv"));
  const QString badItems = terminal.InParent(QStringLiteral("DeleteRecogDataItemMaster_20240602.csv"));
  const QString results = terminal.InParent(QStringLiteral("DeleteRecogDataResultList_20240601.csv"));
  const auto writeFiles = [&] {
    CKRItemList list;
    list.push_back(Item("7", 70));
    ASSERT_TRUE(list.SaveCsv(master));
    list.push_back(Item("8", 80));
    ASSERT_TRUE(list.SaveCsv(items));
    ASSERT_TRUE(shelltest::WriteBytes(badItems, QByteArray()));
    CKRResultList samples;
    CKRResult r;
    r.m_resultData = CKRResultData(QStringLiteral("7"), 0.0);
    r.m_strTerminalCode = QStringLiteral("0002");
    r.m_strRecogDateTime = QStringLiteral("20240601-101010");
    r.m_nRecogNumber = 12;
    r.m_nItemNumber = 3;
    samples.push_back(r);
    CKRResultListMap map;
    map[QStringLiteral("7")] = samples;
    ASSERT_TRUE(map.SaveRecogItemCsv(results, false));
    ASSERT_TRUE(shelltest::WriteBytes(start, "x"));
  };

  // A parent: nothing.
  S().IS_PARENT = 1;
  writeFiles();
  handlers.OnMessage(WM_KR_LINK_SYNC_PARENT_CHILD);
  EXPECT_TRUE(QFile::exists(start));
  EXPECT_TRUE(doc.m_ItemListToDelete.empty());

  // An MVPOS child: the master stays where it is, the lists are taken.
  S().IS_PARENT = 0;
  terminal.LinkMode(QStringLiteral("MVPOS"));
  handlers.OnMessage(WM_KR_LINK_SYNC_PARENT_CHILD);
  EXPECT_TRUE(QFile::exists(master));
  EXPECT_EQ(doc.m_ItemMaster.size(), 2u);
  ASSERT_EQ(doc.m_ItemListToDelete.size(), 2u);
  EXPECT_EQ(doc.m_ItemListToDelete[1].m_strItemCode, QStringLiteral("8"));
  ASSERT_EQ(doc.m_ResultListToDelete.size(), 1u);
  EXPECT_FALSE(QFile::exists(items));
  EXPECT_FALSE(QFile::exists(results));
  EXPECT_TRUE(QFile::exists(badItems));  // unreadable: kept and logged
  EXPECT_FALSE(QFile::exists(start));
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("7, 8")));
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("0002-20240601-101010[12]3")));
  ASSERT_TRUE(shelltest::PumpUntil([&] { return mainPosts.size() == 3; }));
  EXPECT_EQ(mainPosts, (QStringList{QStringLiteral("%1 0x2000").arg(WM_KR_START_THREAD),
                                    QStringLiteral("%1 0x4000").arg(WM_KR_START_THREAD),
                                    QStringLiteral("%1 0x20").arg(WM_KR_START_THREAD)}));

  // Another child: the parent's master replaces its own, and its file goes.
  QFile::remove(badItems);
  writeFiles();
  QFile::remove(badItems);
  S().m_nCmdLinkFlags = 0;
  S().LINK_TYPE = QStringLiteral("STANDARD");
  handlers.OnMessage(WM_KR_LINK_SYNC_PARENT_CHILD);
  ASSERT_EQ(doc.m_ItemMaster.size(), 1u);
  EXPECT_EQ(doc.m_ItemMaster[0].m_strItemCode, QStringLiteral("7"));
  EXPECT_FALSE(QFile::exists(master));
  EXPECT_EQ(doc.m_ItemListToDelete.size(), 4u);
}

// ----- one message at a time -----

TEST_F(LinkCommandsTest, AMessageDuringAHandlerWaitsForIt) {
  QStringList order;
  const int id = handlers.DispatcherId();
  ASSERT_NE(id, 0);
  // The import shows a box: the event loop runs inside the handler and a
  // maintenance message arrives meanwhile.
  doc.m_steps.ImportItemMaster = [&](CKRClientDoc& d, QString&) {
    d.RecalcItemListForSale();
    order.append(QStringLiteral("import begins"));
    mv::UiDispatcher::Post(id, WM_KR_LINK_MAINTENANCE);
    shelltest::Pump();
    order.append(QStringLiteral("import ends"));
    return true;
  };
  Command("master.txt", {"100"});
  Command("maintenance.txt");
  mv::UiDispatcher::Post(id, WM_KR_LINK_MASTER);
  ASSERT_TRUE(shelltest::PumpUntil([&] { return app.m_nLinkState.load() == KR_LINK_STATE_MAINTENANCE; }));
  EXPECT_EQ(order, (QStringList{"import begins", "import ends"}));
  // The master handler finished (its state, then the maintenance one).
  EXPECT_EQ(frame.calls, (QStringList{"RefreshTrays", "ShowFrame", "SwitchView 0", "SetFullScreen 1", "SetForeground 1",
                                      "ShowFrame", "SwitchView 4", "SetFullScreen 1", "SetForeground 1"}));
}

}  // namespace
