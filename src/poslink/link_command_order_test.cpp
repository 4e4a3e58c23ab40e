// The POS's commands through the real link-folder watcher (notified and
// polled) and the real link-command handlers: a POS stand-in prepares its
// command texts aside and renames them into place, back to back (one tick
// of the file times on a local disk), on a folder whose times are a share's
// (2 s), or a share's that keeps a file's times on a move. The terminal
// serves them in the order the POS put them in place, and a cancel answers
// the customer on the screen.

#include "poslink/link_folder_watcher_adapter.h"
#include "poslink/link_order_test_support.h"
#include "poslink/watcher_test_support.h"

#include "foundation/kr_messages.h"
#include "shell/link_commands_test_support.h"

#include <chrono>
#include <ctime>
#include <thread>
#include <functional>
#include <optional>
#include <ostream>

inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(u',').toStdString() << ']'; }

namespace {

using Mode = CKRFileChangeNotifyThread::WatchMode;
using poslink_test::PosPrepares;
using poslink_test::PosPutsInPlace;
using poslink_test::ShareTimes;

enum class Times { LocalDisk, Share, ShareKeepingTimesOnAMove };

// A link terminal whose frame and main screen record what they are asked,
// its watcher started as the program starts it.
struct Checkout : shelltest::LinkCommandTerminal {
  Checkout(Mode mode, Times times) : watcher(mode) {
    if (times != Times::LocalDisk) share.emplace(2, times == Times::ShareKeepingTimesOnAMove);
    watcher.Thread().m_nPollIntervalMs = 20;
    app.SetWatchers(&watcher, nullptr);
    EXPECT_TRUE(app.StartWatchFilePos(false));
    EXPECT_TRUE(shelltest::PumpUntil([&] { return watcher.Thread().ArmCount() > 0; }));
  }
  ~Checkout() { watcher.StopAndWait(5000); }

  QString Link(const char* name) const { return terminal.InLink(QString::fromLatin1(name)); }
  QString Aside(const char* name) const { return terminal.InLink(QStringLiteral(".") + QString::fromLatin1(name)); }
  // The POS makes a command ready aside, its text written seconds ago.
  void Prepares(const char* name, const QString& line, int secondsAgo) {
    PosPrepares(Aside(name), shelltest::PosFile({line}), static_cast<long long>(std::time(nullptr)) - secondsAgo);
  }
  void PutsInPlace(const char* name) { PosPutsInPlace(Aside(name), Link(name)); }
  // The customer's tray is taken: its start served.
  bool Started(int customers) {
    return shelltest::PumpUntil([&] { return mainScreen.calls.count(QStringLiteral("RecognizeCamera")) == customers; });
  }
  // Commands told to wait: for the sale, or behind one that waits.
  bool Waiting(int commands) {
    return shelltest::PumpUntil([&] { return terminal.LogCount(QStringLiteral("the command waits")) == commands; });
  }
  bool Served(const char* name) {
    return shelltest::PumpUntil([&] { return !QFile::exists(Link(name)); });
  }
  // The screens the commands brought, in order: 0 a customer's tray, 18
  // the link-wait screen of a cancel.
  QStringList Screens() const { return frame.calls.filter(QStringLiteral("SwitchView")); }

  std::optional<ShareTimes> share;
  KRLinkFolderWatcher watcher;
};

class LinkCommandOrder : public ::testing::TestWithParam<Mode> {};

TEST_P(LinkCommandOrder, ServedInTheOrderThePosPutThemInPlace) {
  const struct {
    const char* name;
    std::vector<Times> times;
    std::function<void(Checkout&)> pos;
    QStringList screens;
    bool startStays;  // the next customer's start.txt, until its tray is settled
    bool notifiedOnly = false;  // a polled look finding both cannot tell their order: the cancel goes first
  } cases[] = {
      // It made the next customer's start ready, then cancels the customer on
      // the screen and puts the cancel in place first, the start right after.
      {"a cancel, then the next customer's start prepared before it",
       {Times::LocalDisk, Times::Share},
       [](Checkout& c) {
         c.Prepares("start.txt", c.terminal.InLink("next.jpg"), 20);
         c.Prepares("cancel.txt", QString(), 10);
         c.PutsInPlace("cancel.txt");
         c.PutsInPlace("start.txt");
         ASSERT_TRUE(c.Started(2));
         ASSERT_TRUE(c.Served("cancel.txt"));
       },
       {"SwitchView 0", "SwitchView 18", "SwitchView 0"}, true},
      // The next customer's start waits behind the last customer's sale,
      // still being finished; the POS cancels that customer meanwhile.
      {"a start waiting behind a sale, then its cancel",
       {Times::LocalDisk, Times::Share, Times::ShareKeepingTimesOnAMove},
       [](Checkout& c) {
         c.frame.saleBeingFinished = true;
         c.frame.recognitionBusy = true;
         c.Prepares("start.txt", c.terminal.InLink("next.jpg"), 10);
         c.Prepares("cancel.txt", QString(), 20);
         c.PutsInPlace("start.txt");
         ASSERT_TRUE(c.Waiting(1));
         c.PutsInPlace("cancel.txt");
         ASSERT_TRUE(c.Waiting(2));
         c.frame.saleBeingFinished = false;
         c.frame.recognitionBusy = false;
         c.app.ResumeDeferredLinkCommand();
         ASSERT_TRUE(c.Served("cancel.txt"));
         ASSERT_TRUE(c.Started(2));
       },
       {"SwitchView 0", "SwitchView 0", "SwitchView 18"}, false},
      // A cancel made ready before the customer's start, put in place once
      // the customer is on the screen.
      {"a cancel of older times than the start it answers",
       {Times::LocalDisk, Times::Share, Times::ShareKeepingTimesOnAMove},
       [](Checkout& c) {
         c.Prepares("cancel.txt", QString(), 20);
         c.PutsInPlace("cancel.txt");
         ASSERT_TRUE(c.Served("cancel.txt"));
       },
       {"SwitchView 0", "SwitchView 18"}, false},
      // It asks for the next customer and cancels that one at once: the
      // cancel's text was ready first.
      {"the next customer's start, then its cancel, back to back",
       {Times::LocalDisk, Times::Share},
       [](Checkout& c) {
         c.Prepares("cancel.txt", QString(), 20);
         c.Prepares("start.txt", c.terminal.InLink("next.jpg"), 10);
         c.PutsInPlace("start.txt");
         c.PutsInPlace("cancel.txt");
         ASSERT_TRUE(c.Served("cancel.txt"));
         ASSERT_TRUE(c.Started(2));
       },
       {"SwitchView 0", "SwitchView 0", "SwitchView 18"}, false, true},
  };
  for (const auto& c : cases) {
    if (c.notifiedOnly && GetParam() == Mode::Poll) continue;
    for (const Times times : c.times) {
      SCOPED_TRACE(std::string(c.name) + (times == Times::LocalDisk ? ", local disk"
                                          : times == Times::Share   ? ", a share's 2-s times"
                                                                    : ", a share keeping times on a move"));
      Checkout checkout(GetParam(), times);
      checkout.Prepares("start.txt", QString(), 0);
      checkout.PutsInPlace("start.txt");
      ASSERT_TRUE(checkout.Started(1)) << "the customer on the screen";
      ASSERT_NO_FATAL_FAILURE(c.pos(checkout));
      EXPECT_EQ(checkout.Screens(), c.screens);
      EXPECT_EQ(checkout.mainScreen.calls.count(QStringLiteral("RecognizeCamera")), c.screens.count("SwitchView 0"));
      EXPECT_FALSE(QFile::exists(checkout.Link("cancel.txt")));
      EXPECT_EQ(QFile::exists(checkout.Link("start.txt")), c.startStays) << "the start the cancel answers goes with it";
      if (c.startStays) {
        EXPECT_EQ(shelltest::ReadBytes(checkout.Link("start.txt")),
                  shelltest::PosFile({checkout.terminal.InLink("next.jpg")}));
      }
      EXPECT_EQ(checkout.app.m_nLinkState.load(), c.startStays ? KR_LINK_STATE_RECOGNIZE : KR_LINK_STATE_NONE);
    }
  }
}

// A POS that writes its commands in place (open, write, close): on a share
// the creation and the text reach the terminal apart. A command is served
// once its text is there, and is one command until it is removed: its text
// landing, or the file written again before it is served, serves it once; a
// file written again once its serve was complete (the customer answered) is
// the POS's next command, and so is the same name written again in one
// burst after a cancel.
TEST_P(LinkCommandOrder, CommandsWrittenInPlaceAreServedOnceEachWithTheirText) {
  const auto writesInPlace = [](Checkout& c, const char* name, const QString& line, int pauseMs) {
    watcher_test::PosWritesInPlace(c.Link(name), shelltest::PosFile({line}), [pauseMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    });
  };
  // A polled share posts a file once it stood for a poll: the pauses stay
  // within it.
  const int poll = GetParam() == Mode::Poll ? 500 : 20;
  for (const int pauseMs : {3, 10, 50, 300}) {
    SCOPED_TRACE("its text " + std::to_string(pauseMs) + " ms after the file was made");
    Checkout c(GetParam(), Times::LocalDisk);
    c.watcher.Thread().m_nPollIntervalMs = poll;
    const QString tray = c.terminal.InLink("tray_1.jpg");
    writesInPlace(c, "start.txt", tray, pauseMs);
    ASSERT_TRUE(c.Started(1));
    EXPECT_EQ(c.app.GetLinkStartFile(), tray) << "served with its whole text";

    // The customer answered (the sale removes the start it served), and the
    // POS's next start written in place at once: a command of its own.
    const mv::LinkCommandSnapshot answered = c.app.ServedLinkCommands();
    EXPECT_TRUE(c.app.StartLinkPos(false, false, KR_LINK_FILE_START, &answered));
    const QString next = c.terminal.InLink("tray_2.jpg");
    writesInPlace(c, "start.txt", next, pauseMs);
    ASSERT_TRUE(c.Started(2));
    EXPECT_EQ(c.app.GetLinkStartFile(), next);

    // The sale could not remove the start it answered (written over by the
    // POS's next customer the moment the result was there): kept, and that
    // next customer served in its turn.
    const mv::LinkCommandSnapshot servedSecond = c.app.ServedLinkCommands();
    const QString third = c.terminal.InLink("tray_3.jpg");
    writesInPlace(c, "start.txt", third, 0);
    EXPECT_TRUE(c.app.StartLinkPos(false, false, KR_LINK_FILE_START, &servedSecond));
    ASSERT_TRUE(QFile::exists(c.Link("start.txt"))) << "the POS's next command stays";
    ASSERT_TRUE(c.Started(3));
    EXPECT_EQ(c.app.GetLinkStartFile(), third);
    EXPECT_EQ(c.Screens().count("SwitchView 0"), 3);
  }
  // The customer on the screen cancelled and the next one asked for in one
  // burst, the start written over the one served: cancel first, then the
  // next customer, whose start stays for its sale.
  {
    Checkout c(GetParam(), Times::LocalDisk);
    c.watcher.Thread().m_nPollIntervalMs = poll;
    writesInPlace(c, "start.txt", c.terminal.InLink("tray_1.jpg"), 0);
    ASSERT_TRUE(c.Started(1));
    writesInPlace(c, "cancel.txt", QString(), 0);
    writesInPlace(c, "start.txt", c.terminal.InLink("tray_2.jpg"), 0);
    ASSERT_TRUE(c.Started(2));
    ASSERT_TRUE(c.Served("cancel.txt"));
    EXPECT_EQ(c.Screens(), (QStringList{"SwitchView 0", "SwitchView 18", "SwitchView 0"}));
    EXPECT_EQ(c.app.GetLinkStartFile(), c.terminal.InLink("tray_2.jpg"));
    EXPECT_TRUE(QFile::exists(c.Link("start.txt")));
  }
}

INSTANTIATE_TEST_SUITE_P(BothModes, LinkCommandOrder, ::testing::Values(Mode::Notify, Mode::Poll),
                         [](const auto& info) { return info.param == Mode::Notify ? "Inotify" : "Polling"; });

}  // namespace
