// The program's own closes during an operation run under the progress
// dialog: the run drops the window manager's close button, but Qt brings
// the program's own close of the frame the same way, as a spontaneous close
// event. The end of the session (SIGTERM, SIGHUP), the POS's exit.txt and
// the maintenance menu's close must still end the program, after the
// operation's handler has returned.

#include "housekeeping/ui/run_with_progress.h"

#include "shell/ui/app_test_support.h"
#include "shell/ui/dlg_progress.h"
#include "shell/ui/end_session.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/message_box.h"

#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/link_commands.h"
#include "shell/shell_test_support.h"

#include "foundation/kr_messages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

namespace {

// How long the operation waits for its cancel: a head office that never
// answers, held to a bound that only a lost cancel reaches.
constexpr int kOperationBoundMs = 60000;
// The program's loop, bounded: a close that is lost never ends it.
constexpr int kLoopBoundMs = 60000;

class OwnCloseDuringARunTest : public mv::WithTestApp, public ::testing::Test {
 protected:
  OwnCloseDuringARunTest() : doc(terminal.settings.get()) {
    mv::EnsureDispatcher();
    terminal.LinkMode();
    dialog.Create();
    mv::setProgressDialog(&dialog);
    mv::setMessageBox(&boxes);
    app.m_pSettings = terminal.settings.get();
    doc.m_pApp = &app;
  }
  ~OwnCloseDuringARunTest() override {
    handlers.reset();
    frame.reset();
    mv::setMessageBox(&terminal.messages);
    mv::setProgressDialog(&terminal.progress);
  }

  void MakeFrame() {
    screens.journal.clear();
    screens.Register({KR_VIEW_MAIN, KR_VIEW_MAINTENANCE});
    frame = std::make_unique<CMainFrame>(&doc);
    ASSERT_TRUE(frame->Create());
    doc.m_pFrame = frame.get();
    ASSERT_TRUE(frame->CreateAllView());
    app.SetFrame(frame.get(), frame->DispatcherId());
    handlers = std::make_unique<mv::LinkCommandHandlers>(app, doc, *frame, screens.main->port);
    handlers->Register();
    frame->show();
    frame->SwitchView(KR_VIEW_MAINTENANCE);
  }

  shelltest::Terminal terminal;
  CDlgProgress dialog;
  KRDialogMessageBox boxes;
  mv::ScreenFactories screens;
  CKRClientAppData app;
  CKRClientDoc doc;
  std::unique_ptr<CMainFrame> frame;
  std::unique_ptr<mv::LinkCommandHandlers> handlers;
};

TEST_F(OwnCloseDuringARunTest, EveryOwnCloseEndsTheProgramAfterTheOperationsHandler) {
  // A signal is served as the application object serves it once started.
  KREndSessionSignals ending([this](int) {
    mv::progressDialog().PressCancel();
    frame->OnEndSession(true);
  });
  ASSERT_TRUE(ending.IsInstalled());
  const struct {
    const char* name;
    std::function<void()> close;
  } cases[] = {
      {"SIGTERM", [] { std::raise(SIGTERM); }},
      {"SIGHUP", [] { std::raise(SIGHUP); }},
      {"exit.txt",
       [this] {
         ASSERT_TRUE(shelltest::WriteBytes(terminal.InLink(QStringLiteral("exit.txt")), shelltest::PosFile({})));
         mv::UiDispatcher::Post(handlers->DispatcherId(), WM_KR_LINK_EXIT);
       }},
      {"the maintenance menu's close", [this] { frame->Close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFrame();
    auto* screen = static_cast<mv::RecordingScreen*>(frame->GetView(KR_VIEW_MAINTENANCE));
    bool dialogShown = false;
    screen->onCommand = [&, screen](int) {
      // The settings screen's address check, on a head office that does
      // not answer: the close comes while it waits.
      dialog.SetRange(0, 1);
      QTimer::singleShot(100, frame.get(), [&] {
        dialogShown = dialog.isVisible();
        c.close();
      });
      const bool cancelled = mv::RunWithProgress<bool>(
          [](mv::ProgressSink* sink) {
            QElapsedTimer waited;
            waited.start();
            while (!sink->cancelled() && waited.elapsed() < kOperationBoundMs) {
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return sink->cancelled();
          },
          {.cancellable = true});
      // Its handler tells the result, and goes on with its screen.
      const int answer = CKRClientView::KRMessageBox(QStringLiteral("result"), MB_OK | MB_ICONERROR);
      screen->layouts += 1;
      screens.journal.append(QStringLiteral("cancelled %1 answered %2 listed %3")
                                 .arg(cancelled ? 1 : 0)
                                 .arg(answer)
                                 .arg(frame->GetView(KR_VIEW_MAINTENANCE) == screen ? 1 : 0));
    };
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    bound.start(kLoopBoundMs);
    QTimer::singleShot(0, screen, [screen] { screen->OnCommand(1, 0); });
    EXPECT_EQ(QApplication::exec(), 0) << "the program did not end";
    bound.stop();
    EXPECT_TRUE(dialogShown);
    // The operation ended early, its handler ran to its end with its
    // screen whole, and the screens went after it.
    const qsizetype handled = screens.journal.indexOf(QStringLiteral("cancelled 1 answered %1 listed 1").arg(IDOK));
    const qsizetype destroyed = screens.journal.indexOf(QStringLiteral("4 destroyed"));
    EXPECT_GE(handled, 0) << screens.journal.join(u',').toStdString();
    EXPECT_GT(destroyed, handled) << screens.journal.join(u',').toStdString();
    EXPECT_FALSE(frame->isVisible());
    handlers.reset();
    frame.reset();
  }
}

// A run the dialog offers no cancel for (a save, an import) cannot be cut
// short: the end of the session waits for it to finish, and its handler to
// return, then the program ends. The window manager's close button during a
// run is dropped, as all other input: the program goes on.
TEST_F(OwnCloseDuringARunTest, ARunThatCannotBeCancelledFinishesFirstAndTheWindowManagersCloseIsDropped) {
  std::atomic<bool> sessionEnding{false};
  KREndSessionSignals ending([this, &sessionEnding](int) {
    sessionEnding = true;
    mv::progressDialog().PressCancel();
    frame->OnEndSession(true);
  });
  ASSERT_TRUE(ending.IsInstalled());
  const struct {
    const char* name;
    std::function<void()> close;
    bool ends;  // the close ends the session (handled as it ends)
  } cases[] = {
      {"SIGTERM", [] { std::raise(SIGTERM); }, true},
      {"the window manager's close",
       [this] {
         // As the window system brings it: to the frame's window.
         QCloseEvent close;
         QSpontaneKeyEvent::setSpontaneous(&close);
         QCoreApplication::instance()->notify(frame->windowHandle(), &close);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFrame();
    auto* screen = static_cast<mv::RecordingScreen*>(frame->GetView(KR_VIEW_MAINTENANCE));
    screen->onCommand = [&, screen](int) {
      dialog.SetRange(0, 1);
      // The operation runs until the close has been handled (bounded), and
      // then ends on its own: "whole" when the run lasted until then.
      sessionEnding = false;
      std::atomic<bool> closed{false};
      QTimer::singleShot(100, frame.get(), [&] {
        c.close();
        closed = true;
      });
      const auto handled = [&] { return closed && (!c.ends || sessionEnding); };
      const bool cancelled = mv::RunWithProgress<bool>([&handled](mv::ProgressSink* sink) {
        QElapsedTimer waited;
        waited.start();
        while (!handled() && waited.elapsed() < kOperationBoundMs) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return sink->cancelled();
      });
      screens.journal.append(QStringLiteral("ran %1 cancelled %2 listed %3")
                                 .arg(handled() ? QStringLiteral("whole") : QStringLiteral("short"))
                                 .arg(cancelled ? 1 : 0)
                                 .arg(frame->GetView(KR_VIEW_MAINTENANCE) == screen ? 1 : 0));
      // The program goes on after a dropped close: this test ends it.
      if (!c.ends) {
        QTimer::singleShot(300, frame.get(), [this] {
          screens.journal.append(frame->IsClosing() || !frame->isVisible() ? QStringLiteral("closing")
                                                                           : QStringLiteral("goes on"));
          frame->Close();
        });
      }
    };
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    bound.start(kLoopBoundMs);
    QTimer::singleShot(0, screen, [screen] { screen->OnCommand(1, 0); });
    EXPECT_EQ(QApplication::exec(), 0) << "the program did not end";
    bound.stop();
    const qsizetype handled = screens.journal.indexOf(QStringLiteral("ran whole cancelled 0 listed 1"));
    const qsizetype destroyed = screens.journal.indexOf(QStringLiteral("4 destroyed"));
    EXPECT_GE(handled, 0) << screens.journal.join(u',').toStdString();
    EXPECT_GT(destroyed, handled) << screens.journal.join(u',').toStdString();
    EXPECT_EQ(screens.journal.contains(QStringLiteral("goes on")), !c.ends);
    handlers.reset();
    frame.reset();
  }
}

}  // namespace
