#include "shell/ui/main_frame.h"

#include "shell/ui/app_test_support.h"
#include "shell/ui/dlg_sub_window.h"
#include "shell/ui/exit_guard.h"
#include "shell/ui/kr_button.h"
#include "shell/ui/message_box.h"
#include "shell/ui/monitor_source_qt.h"
#include "shell/ui/stamped_input_test_support.h"

#include "shell/client_doc.h"

#include "foundation/system_services.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <thread>

namespace {

CKRUtility::MonitorInfo Monitor(const QRect& rect, bool primary) {
  CKRUtility::MonitorInfo m;
  m.rcMonitor = rect;
  m.rcWork = rect;
  m.dwFlags = primary ? CKRUtility::MONITORINFOF_PRIMARY : 0;
  return m;
}

// Records the cursor and the frame's flag while a box is open.
class CursorCheckingBox : public mv::MessageBoxSeam {
 public:
  int ShowMessage(const QString& text, int) override {
    CMainFrame* frame = KRMainFrame();
    cursorShown = KRCursorVisibility().IsCursorShown();
    autoHide = frame != nullptr && frame->m_bAutoHideCursor;
    timer = frame != nullptr ? frame->m_nCursorTimer : 0;
    texts.append(text);
    return IDOK;
  }
  bool cursorShown = false;
  bool autoHide = true;
  int timer = 0;
  QStringList texts;
};

class MainFrameTest : public mv::WithTestApp, public ::testing::Test {
 protected:
  MainFrameTest()
      : monitors({Monitor(QRect(0, 0, 1024, 768), true)}), doc(terminal.settings.get()) {
    mv::setMonitorSource(&monitors);
    CKRUtility::ResetMonitorTable();
    CKRUtility::EnumMonitors();
    doc.m_pFrame = nullptr;
  }
  ~MainFrameTest() override {
    frame.reset();
    mv::setMonitorSource(nullptr);
    KRResetThreadLeftRunning();
  }

  // A frame with recording screens at the indices.
  CMainFrame& MakeFrame(const std::vector<int>& indices, bool createAll = true) {
    screens.Register(indices);
    frame = std::make_unique<CMainFrame>(&doc);
    EXPECT_TRUE(frame->Create());
    doc.m_pFrame = frame.get();
    if (createAll) EXPECT_TRUE(frame->CreateAllView());
    return *frame;
  }
  std::vector<int> AllScreens() const {
    std::vector<int> all;
    for (int i = 0; i < KR_VIEW_COUNT; ++i) all.push_back(i);
    return all;
  }
  mv::RecordingScreen* Screen(int index) const { return static_cast<mv::RecordingScreen*>(frame->GetView(index)); }
  // The journal lines of one kind ("InitialUpdate", ...).
  QStringList Journal(const QString& kind) const {
    QStringList lines;
    for (const QString& line : screens.journal) {
      if (line.section(QLatin1Char(' '), 1).startsWith(kind)) lines.append(line);
    }
    return lines;
  }
  QStringList ForwardedTo(int index, const QString& kind) const {
    QStringList lines;
    for (const QString& line : Screen(index)->Calls()) {
      if (line.startsWith(kind)) lines.append(line);
    }
    return lines;
  }

  shelltest::Terminal terminal;
  mv::FakeMonitorSource monitors;
  mv::RecordingCursor cursor;
  mv::ScreenFactories screens;
  CKRClientDoc doc;
  std::unique_ptr<CMainFrame> frame;
};

TEST_F(MainFrameTest, ScreensAreCreatedAndUpdatedInTheTableOrder) {
  CMainFrame& f = MakeFrame(AllScreens());
  EXPECT_EQ(screens.made, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15, 16, 11, 12, 13, 17, 18}));
  QStringList updated;
  for (const QString& line : Journal(QStringLiteral("InitialUpdate"))) updated.append(line.section(QLatin1Char(' '), 0, 0));
  EXPECT_EQ(updated.join(QLatin1Char(',')), QStringLiteral("0,1,2,3,4,5,6,7,8,9,10,14,15,16,11,12,13,17,18"));
  EXPECT_EQ(f.ActiveViewIndex(), KR_VIEW_MAIN);
  EXPECT_EQ(f.GetView(0)->m_bActive, 1);
  EXPECT_EQ(f.GetView(11)->objectName(), QStringLiteral("RotationSettingView"));
  EXPECT_EQ(f.GetView(19), nullptr);
  EXPECT_EQ(f.GetView(-1), nullptr);
}

TEST_F(MainFrameTest, EmptySlotsAreLoggedOnceAndCannotBeSwitchedTo) {
  CMainFrame& f = MakeFrame({KR_VIEW_MAIN, KR_VIEW_MAINTENANCE});
  EXPECT_EQ(f.GetView(KR_VIEW_RECOGNIZE), nullptr);
  EXPECT_EQ(f.SwitchView(f.GetView(KR_VIEW_RECOGNIZE)), nullptr);
  EXPECT_EQ(CKRClientView::SwitchView(KR_VIEW_RECOGNIZE), nullptr);
  EXPECT_EQ(f.ActiveViewIndex(), KR_VIEW_MAIN);
  EXPECT_EQ(terminal.LogCount(QStringLiteral("CKRRecognizeView in this build")), 1);
  EXPECT_EQ(terminal.LogCount(QStringLiteral("in this build: screen")), 17);
  EXPECT_TRUE(terminal.messages.shown.empty());
}

TEST_F(MainFrameTest, WithoutAnyScreenTheFrameShowsItsBackground) {
  terminal.settings->BACK_GROUND_COLOR = KRRgb(12, 34, 56);
  CMainFrame& f = MakeFrame({});
  EXPECT_EQ(f.ActiveViewIndex(), -1);
  EXPECT_EQ(&f.MainScreen(), &f.MainScreen());
  EXPECT_FALSE(f.MainScreen().HasCapture());
  f.resize(400, 300);
  const QImage shot = f.ScreenArea()->grab().toImage();
  EXPECT_EQ(shot.pixel(shot.width() / 2, shot.height() / 2), qRgb(12, 34, 56));
}

TEST_F(MainFrameTest, AFailingFactoryStopsTheCreationWithItsMessage) {
  screens.Register({KR_VIEW_MAIN});
  KRRegisterScreen(KR_VIEW_CORRECT, [](CKRClientDoc&) -> CKRClientView* { return nullptr; });
  frame = std::make_unique<CMainFrame>(&doc);
  ASSERT_TRUE(frame->Create());
  EXPECT_FALSE(frame->CreateAllView());
  ASSERT_EQ(terminal.messages.shown.size(), 1u);
  EXPECT_EQ(terminal.messages.shown[0].text, QStringLiteral("not create CorrectView."));
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("not create CorrectView.")));
}

TEST_F(MainFrameTest, SwitchingCallsTheOldScreenFirst) {
  CMainFrame& f = MakeFrame({KR_VIEW_MAIN, KR_VIEW_MAINTENANCE});
  screens.journal.clear();
  EXPECT_EQ(f.SwitchView(f.GetView(KR_VIEW_MAINTENANCE)), f.GetView(KR_VIEW_MAIN));
  EXPECT_EQ(screens.journal, (QStringList{QStringLiteral("0 OnSwitchView 0"), QStringLiteral("4 OnSwitchView 1")}));
  EXPECT_EQ(f.GetView(KR_VIEW_MAIN)->m_bActive, 0);
  EXPECT_EQ(f.GetView(KR_VIEW_MAINTENANCE)->m_bActive, 1);

  screens.journal.clear();
  EXPECT_EQ(f.SwitchView(f.GetView(KR_VIEW_MAINTENANCE)), f.GetView(KR_VIEW_MAINTENANCE));
  EXPECT_EQ(screens.journal, (QStringList{QStringLiteral("4 OnSwitchView 1")}));

  // Outside the table: the main screen.
  EXPECT_EQ(CKRClientView::SwitchView(19), f.GetView(KR_VIEW_MAINTENANCE));
  EXPECT_EQ(f.ActiveViewIndex(), KR_VIEW_MAIN);
  // A worker's switch message.
  mv::UiDispatcher::Post(f.GetView(0)->DispatcherId(), WM_KR_SWITCH_VIEW, KR_VIEW_MAINTENANCE, 0);
  EXPECT_TRUE(mv::PumpUntil([&] { return f.ActiveViewIndex() == KR_VIEW_MAINTENANCE; }));
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Miravel"));
}

TEST_F(MainFrameTest, FullScreenOnTheChosenMonitorAndNormalAtItsCorner) {
  monitors = mv::FakeMonitorSource({Monitor(QRect(0, 0, 1280, 1024), true), Monitor(QRect(1280, 0, 1920, 1080), false)});
  struct Case {
    int index;
    QRect full;
  } cases[] = {{1, QRect(1280, 0, 1920, 1080)}, {-1, QRect(0, 0, 1280, 1024)}, {7, QRect(0, 0, 1280, 1024)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    terminal.settings->MAIN_DISPLAY_INDEX = c.index;
    MakeFrame({KR_VIEW_MAIN});
    frame->SetFullScreen(true);
    EXPECT_TRUE(frame->m_bFullScreen);
    EXPECT_TRUE(frame->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(frame->geometry(), c.full);
    EXPECT_FALSE(frame->menuBar()->isVisible());
    EXPECT_FALSE(frame->statusBar()->isVisible());
    EXPECT_FALSE(cursor.shown);
    EXPECT_TRUE(frame->m_bAutoHideCursor);

    frame->SetFullScreen(false);
    EXPECT_FALSE(frame->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(frame->pos(), c.full.topLeft());
    EXPECT_EQ(frame->size(), frame->GetMinTrackSize());
    EXPECT_TRUE(cursor.shown);
    frame.reset();
    screens.made.clear();
  }
}

TEST_F(MainFrameTest, MonitorTableOrderedByLeftThenTopWithThePrimaryFlagged) {
  const auto table = KRMonitorTable({{QRect(1920, 0, 800, 600), {}, false},
                                     {QRect(0, 600, 640, 480), {}, false},
                                     {QRect(0, 0, 1920, 600), QRect(0, 30, 1920, 570), true}});
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].rcMonitor, QRect(0, 0, 1920, 600));
  EXPECT_EQ(table[0].rcWork, QRect(0, 30, 1920, 570));
  EXPECT_EQ(table[0].dwFlags, CKRUtility::MONITORINFOF_PRIMARY);
  EXPECT_EQ(table[1].rcMonitor, QRect(0, 600, 640, 480));
  EXPECT_EQ(table[1].rcWork, table[1].rcMonitor);
  EXPECT_EQ(table[2].dwFlags, 0u);
}

TEST_F(MainFrameTest, SubWindowOnTheCustomerMonitorOnlyWithTwoMonitors) {
  MakeFrame({KR_VIEW_MAIN});
  EXPECT_EQ(frame->m_pSubWindow, nullptr);
  frame->SetFullScreenSub(true);  // nothing without it
  frame.reset();

  monitors = mv::FakeMonitorSource({Monitor(QRect(0, 0, 1280, 1024), true), Monitor(QRect(1280, 0, 800, 600), false)});
  terminal.settings->CUSTOMER_DISPLAY_INDEX = -1;
  MakeFrame({KR_VIEW_MAIN});
  ASSERT_NE(frame->m_pSubWindow, nullptr);
  frame->SetFullScreen(true);
  EXPECT_EQ(frame->m_pSubWindow->geometry(), QRect(1280, 0, 800, 600));
  EXPECT_TRUE(frame->m_pSubWindow->isVisible());
  terminal.settings->CUSTOMER_DISPLAY_INDEX = 0;
  frame->SetFullScreenSub(true);
  EXPECT_EQ(frame->m_pSubWindow->geometry(), QRect(0, 0, 1280, 1024));
}

TEST_F(MainFrameTest, TheLiveTimerCanBeAskedForFromAWorker) {
  monitors = mv::FakeMonitorSource({Monitor(QRect(0, 0, 1280, 1024), true), Monitor(QRect(1280, 0, 800, 600), false)});
  MakeFrame({KR_VIEW_MAIN});
  ASSERT_NE(frame->m_pSubWindow, nullptr);
  frame->m_pSubWindow->m_bRefresh = 0;
  std::thread worker([&] { frame->StartSubWindowLiveTimer(30); });
  worker.join();
  EXPECT_TRUE(mv::PumpUntil([&] { return frame->m_nLiveTimer == TIMER_KR_SUB_WINDOW_LIVE; }));
  EXPECT_TRUE(mv::PumpUntil([&] { return frame->m_pSubWindow->m_bRefresh.load() == 1; }));
  EXPECT_EQ(frame->m_nLiveTimer, -1);

  frame->m_pSubWindow->m_bShowTray = 1;
  frame->StartSubWindowClearTimer(10);
  EXPECT_EQ(frame->m_nClearTimer, TIMER_KR_SUB_WINDOW_CLEAR);
  EXPECT_TRUE(mv::PumpUntil([&] { return frame->m_pSubWindow->m_bShowTray.load() == 0; }));
}

TEST_F(MainFrameTest, CursorHidesAfterTheTimerAndShowsOnMovement) {
  MakeFrame({KR_VIEW_MAIN});
  frame->SetFullScreen(true);
  EXPECT_FALSE(cursor.shown);
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), frame->mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(frame->GetView(0), &move);
  EXPECT_TRUE(cursor.shown);
  EXPECT_EQ(frame->m_nCursorTimer, TIMER_KR_HIDE_CURSOR);
  frame->OnTimer(TIMER_KR_HIDE_CURSOR);
  EXPECT_FALSE(cursor.shown);
  EXPECT_EQ(frame->m_nCursorTimer, -1);

  // A screen's message box shows the cursor while it is open and leaves it
  // shown, the hiding armed again for the next movement.
  CursorCheckingBox box;
  mv::setMessageBox(&box);
  CKRClientView::KRMessageBox(QStringLiteral("?"), MB_OK);
  mv::setMessageBox(&terminal.messages);
  EXPECT_TRUE(box.cursorShown);
  EXPECT_FALSE(box.autoHide);
  EXPECT_EQ(box.timer, -1);
  EXPECT_TRUE(cursor.shown);
  EXPECT_TRUE(frame->m_bAutoHideCursor);
  EXPECT_EQ(frame->m_nCursorTimer, -1);

  // Outside full screen the hiding stays off.
  frame->SetFullScreen(false);
  mv::setMessageBox(&box);
  CKRClientView::KRMessageBox(QStringLiteral("?"), MB_OK);
  mv::setMessageBox(&terminal.messages);
  EXPECT_FALSE(frame->m_bAutoHideCursor);
}

TEST_F(MainFrameTest, EachMouseEventReachesTheActiveScreenOnce) {
  MakeFrame({KR_VIEW_MAIN, KR_VIEW_MAINTENANCE});
  frame->resize(640, 480);
  frame->show();
  auto* child = new QWidget(frame->GetView(0));  // takes no mouse: Qt hands the event on to the screen
  child->setGeometry(100, 50, 40, 40);
  child->show();
  QTest::mousePress(child, Qt::LeftButton, Qt::ShiftModifier, QPoint(3, 4));
  QTest::mouseRelease(child, Qt::LeftButton, Qt::ShiftModifier, QPoint(3, 4));
  QTest::mouseClick(frame->GetView(0), Qt::RightButton, Qt::NoModifier, QPoint(7, 9));
  shelltest::Pump();
  const QPoint at = child->mapTo(frame->ScreenArea(), QPoint(3, 4));
  EXPECT_EQ(ForwardedTo(0, QStringLiteral("LBtnDown")),
            (QStringList{QStringLiteral("LBtnDown %1 %2 %3").arg(MK_LBUTTON | MK_SHIFT).arg(at.x()).arg(at.y())}));
  EXPECT_EQ(ForwardedTo(0, QStringLiteral("LBtnUp")),
            (QStringList{QStringLiteral("LBtnUp %1 %2 %3").arg(MK_SHIFT).arg(at.x()).arg(at.y())}));
  EXPECT_EQ(ForwardedTo(0, QStringLiteral("RBtnDown")).size(), 1);
  EXPECT_EQ(ForwardedTo(0, QStringLiteral("RBtnUp")), (QStringList{QStringLiteral("RBtnUp 0 7 9")}));
  EXPECT_TRUE(ForwardedTo(KR_VIEW_MAINTENANCE, QStringLiteral("LBtn")).isEmpty());

  // Clicks on the menu bar are not the screen's.
  Screen(0)->ClearCalls();
  QTest::mouseClick(frame->menuBar(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
  shelltest::Pump();
  EXPECT_TRUE(ForwardedTo(0, QStringLiteral("LBtn")).isEmpty());
  QTest::mouseClick(frame->menuBar(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));  // close the menu again
}

TEST_F(MainFrameTest, LeaveIsForwardedOnlyFromControlsThatAskedForIt) {
  MakeFrame({KR_VIEW_MAIN});
  frame->resize(640, 480);
  frame->show();
  auto* button = new CKRButton();
  ASSERT_TRUE(button->Create(QStringLiteral("B"), frame->GetView(0), mv::Rect{10, 10, 110, 60}, 77));
  auto* plain = new QWidget(frame->GetView(0));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(plain, &leave);
  QApplication::sendEvent(button, &leave);  // the button has not asked
  QMouseEvent hover(QEvent::MouseMove, QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(button, &hover);  // a hover asks for the leave
  ASSERT_TRUE(button->IsLeaveTracked());
  QApplication::sendEvent(button, &leave);
  shelltest::Pump();
  EXPECT_EQ(ForwardedTo(0, QStringLiteral("MouseLeave")).size(), 1);
}

TEST_F(MainFrameTest, ATapMadeDuringAButtonsHandlerIsNeitherForwardedNorCounted) {
  MakeFrame({KR_VIEW_MAIN, KR_VIEW_MAINTENANCE});
  frame->resize(640, 480);
  frame->show();
  auto* button = new CKRButton();
  ASSERT_TRUE(button->Create(QStringLiteral("B"), frame->GetView(0), mv::Rect{0, 0, 100, 60}, 77));
  button->show();
  int handled = 0;
  Screen(0)->onCommand = [&](int) {
    ++handled;
    // The clerk taps the top-left corner again while the handler runs.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  };
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  shelltest::Pump();
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(ForwardedTo(0, QStringLiteral("LBtnDown")).size(), 1);
  EXPECT_EQ(ForwardedTo(0, QStringLiteral("LBtnUp")).size(), 1);
  EXPECT_EQ(frame->Gestures().TopLeftTapCount(), 1);
}

// A tap counts on the screen the clerk saw when making it: one made before
// the screen on show was shown and delivered after (the program was busy) is
// dropped, press, release and key alike, and so is a tap made a moment after
// the screen was painted, before anybody can have seen it (keys typed ahead
// count from the paint on); the program's own events and the dialogs' input
// are not dropped.
TEST_F(MainFrameTest, InputMadeBeforeTheScreenWasShownDoesNotCountOnIt) {
  ASSERT_TRUE(shelltest::WriteBytes(terminal.program + QStringLiteral("/KRData.ini"),
                                    "[SYSTEM]\r\nIS_SHUTDOWN_TEST=1\r\n[DIRECTORY]\r\nROOT_DIR=" +
                                        terminal.root.toUtf8() + "\r\n"));
  MakeFrame({KR_VIEW_MAIN, KR_VIEW_RECOGNIZE});
  frame->resize(640, 480);
  frame->show();
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
  // The same place on both screens: 識別 on the first, 登録 on the next.
  CKRButton* buttons[2] = {new CKRButton(), new CKRButton()};
  ASSERT_TRUE(buttons[0]->Create(QStringLiteral("識別"), frame->GetView(KR_VIEW_MAIN), mv::Rect{10, 10, 110, 60}, 1));
  ASSERT_TRUE(buttons[1]->Create(QStringLiteral("登録"), frame->GetView(KR_VIEW_RECOGNIZE), mv::Rect{10, 10, 110, 60}, 2));
  QStringList commands;
  for (int view : {KR_VIEW_MAIN, KR_VIEW_RECOGNIZE}) {
    Screen(view)->onCommand = [&commands, view](int id) { commands.append(QStringLiteral("%1 %2").arg(view).arg(id)); };
  }
  const mv::StampedInput input;
  // The screen is shown anew (switched to, or its activation run again) a
  // moment later: the program was busy meanwhile. The clerk's next tap comes
  // a moment after.
  const auto showAnew = [&](int view) {
    QThread::msleep(5);
    frame->SwitchView(frame->GetView(view));
    frame->RepaintNow();
    QThread::msleep(5);
  };

  frame->RepaintNow();
  QThread::msleep(mv::ShownScreenInput::kSeenAfterPaintMs);
  input.Tap(buttons[0], input.Now());
  shelltest::Pump();
  ASSERT_EQ(commands, QStringList{QStringLiteral("0 1")});
  Screen(KR_VIEW_RECOGNIZE)->ClearCalls();

  // A tap made on the first screen, delivered once the next is on show.
  const int early = input.Now();
  showAnew(KR_VIEW_RECOGNIZE);
  input.Tap(buttons[1], early);
  // Pressed on the first screen, let go on the next: the whole tap goes.
  const int pressed = input.Now();
  showAnew(KR_VIEW_RECOGNIZE);
  input.Mouse(QTest::MousePress, buttons[1], pressed);
  input.Mouse(QTest::MouseRelease, buttons[1], input.Now());
  // A key made before the screen's activation ran again (F6 recognises).
  const int key = input.Now();
  showAnew(KR_VIEW_RECOGNIZE);
  input.Key(buttons[1], Qt::Key_F6, key);
  // Made a moment after the paint and delivered at once (the program was not
  // busy): a tap goes, a key typed ahead counts.
  showAnew(KR_VIEW_RECOGNIZE);
  input.Tap(buttons[1], input.Now());
  input.Key(buttons[1], Qt::Key_F6, input.Now());
  shelltest::Pump();
  EXPECT_EQ(commands, QStringList{QStringLiteral("0 1")});
  EXPECT_TRUE(ForwardedTo(KR_VIEW_RECOGNIZE, QStringLiteral("LBtn")).isEmpty());
  EXPECT_EQ(ForwardedTo(KR_VIEW_RECOGNIZE, QStringLiteral("RBtnUp")), (QStringList{QStringLiteral("RBtnUp 0 0 0")}));
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("input made before screen 1 was shown is dropped")));

  // Made on the screen on show once it can have been seen: they count.
  QThread::msleep(mv::ShownScreenInput::kSeenAfterPaintMs);
  input.Tap(buttons[1], input.Now());
  input.Key(buttons[1], Qt::Key_F6, input.Now());
  shelltest::Pump();
  EXPECT_EQ(commands, (QStringList{QStringLiteral("0 1"), QStringLiteral("1 2")}));
  EXPECT_EQ(ForwardedTo(KR_VIEW_RECOGNIZE, QStringLiteral("LBtnUp")).size(), 1);
  EXPECT_EQ(ForwardedTo(KR_VIEW_RECOGNIZE, QStringLiteral("RBtnUp")).size(), 2);

  // The program's own events carry no time; a dialog's input is its own.
  showAnew(KR_VIEW_RECOGNIZE);
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    const QPointF at(buttons[1]->rect().center());
    QMouseEvent own(type, at, buttons[1]->mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(buttons[1], &own);
  }
  QDialog dialog;
  auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
  ok->setGeometry(10, 10, 80, 30);
  int clicked = 0;
  QObject::connect(ok, &QPushButton::clicked, [&] { ++clicked; });
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const int onDialog = input.Now();
  showAnew(KR_VIEW_RECOGNIZE);
  input.Tap(ok, onDialog);
  shelltest::Pump();
  EXPECT_EQ(commands.count(QStringLiteral("1 2")), 2);
  EXPECT_EQ(clicked, 1);
}

// The tray's results come after the recognition screen was shown and seen:
// 登録 is shown and the total drawn on a screen painted long before. A tap
// on either counts only once it can have been seen, from its own paint on;
// one made while its paint was still to come goes, as does the rest of it.
TEST_F(MainFrameTest, ATapOnWhatAppearedLaterCountsFromItsOwnPaint) {
  MakeFrame({KR_VIEW_MAIN, KR_VIEW_RECOGNIZE});
  frame->resize(640, 480);
  frame->show();
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
  CKRClientView* screen = frame->GetView(KR_VIEW_RECOGNIZE);
  auto* account = new CKRButton();
  ASSERT_TRUE(account->Create(QStringLiteral("登録"), screen, mv::Rect{10, 10, 110, 60}, 2, false));
  // Where the screen draws the total; a plain widget there only to aim taps.
  const mv::Rect total{200, 10, 300, 60};
  auto* onTotal = new QWidget(screen);
  onTotal->setGeometry(total.ToQRect());
  QStringList commands;
  Screen(KR_VIEW_RECOGNIZE)->onCommand = [&commands](int id) { commands.append(QString::number(id)); };
  const mv::StampedInput input;
  // Past the 150 ms: the two clocks' milliseconds need not tick together.
  constexpr int kSeenWithMargin = mv::ShownScreenInput::kSeenAfterPaintMs + 10;
  frame->SwitchView(screen);
  frame->RepaintNow();
  QThread::msleep(kSeenWithMargin);
  input.Tap(onTotal, input.Now());
  shelltest::Pump();
  ASSERT_EQ(ForwardedTo(KR_VIEW_RECOGNIZE, QStringLiteral("LBtnUp")).size(), 1) << "the screen was seen";
  Screen(KR_VIEW_RECOGNIZE)->ClearCalls();

  // The results: 登録 and the total appear; taps made before their paint.
  account->show();
  frame->NoteAreaShown(screen, total.ToQRect());
  const int beforePaint = input.Now();
  frame->RepaintNow();
  input.Tap(account, beforePaint);
  input.Tap(onTotal, beforePaint);
  shelltest::Pump();
  EXPECT_TRUE(commands.isEmpty()) << "登録 settled before anybody saw it";
  EXPECT_TRUE(ForwardedTo(KR_VIEW_RECOGNIZE, QStringLiteral("LBtn")).isEmpty());
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("a tap made before what lies under it on screen 1 was shown is dropped")));

  QThread::msleep(kSeenWithMargin);
  input.Tap(account, input.Now());
  input.Tap(onTotal, input.Now());
  shelltest::Pump();
  EXPECT_EQ(commands, QStringList{QStringLiteral("2")});
  EXPECT_EQ(ForwardedTo(KR_VIEW_RECOGNIZE, QStringLiteral("LBtnUp")).size(), 2);
}

TEST_F(MainFrameTest, CornerTapsToggleFullScreenAndTopLeftTapsOpenMaintenance) {
  MakeFrame({KR_VIEW_MAIN, KR_VIEW_MAINTENANCE});
  frame->SetFullScreen(true);
  QWidget* area = frame->ScreenArea();
  const QSize s = area->size();
  for (const QPoint& p : {QPoint(5, 5), QPoint(s.width() - 5, s.height() - 5), QPoint(s.width() - 5, 5),
                          QPoint(5, s.height() - 5)}) {
    QTest::mouseClick(frame->GetView(0), Qt::LeftButton, Qt::NoModifier, frame->GetView(0)->mapFrom(area, p));
  }
  EXPECT_TRUE(mv::PumpUntil([&] { return !frame->m_bFullScreen; }));

  for (int i = 0; i < 5; ++i) QTest::mouseClick(frame->GetView(0), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  EXPECT_TRUE(mv::PumpUntil([&] { return frame->ActiveViewIndex() == KR_VIEW_MAINTENANCE; }));
}

TEST_F(MainFrameTest, MenuStatesFollowTheActiveScreen) {
  MakeFrame({KR_VIEW_MAIN, KR_VIEW_MAINTENANCE});
  Screen(KR_VIEW_MAIN)->menuCommands = {32866};
  auto state = [&](int id) { return frame->CommandState(id); };
  EXPECT_FALSE(state(ID_VIEW_MAIN).enabled);
  EXPECT_TRUE(state(ID_VIEW_MAIN).checked);
  EXPECT_TRUE(state(ID_VIEW_MAINTENANCE).enabled);
  EXPECT_TRUE(state(ID_LOAD_ITEM_MASTER).enabled);
  EXPECT_TRUE(state(32866).enabled);      // the screen knows it
  EXPECT_FALSE(state(32906).enabled);     // nobody in this build knows it
  EXPECT_FALSE(state(ID_SETTING_POS).enabled);
  EXPECT_FALSE(state(ID_VIEW_LINK_WAIT).enabled);
  EXPECT_TRUE(state(ID_NORMAL_SCREEN).checked);
  EXPECT_TRUE(frame->ExecuteCommand(32866));
  EXPECT_TRUE(Screen(0)->Calls().contains(QStringLiteral("OnMenuCommand 32866")));
  EXPECT_FALSE(frame->ExecuteCommand(32906));

  EXPECT_TRUE(frame->ExecuteCommand(ID_VIEW_MAINTENANCE));
  EXPECT_EQ(frame->ActiveViewIndex(), KR_VIEW_MAINTENANCE);
  EXPECT_TRUE(state(ID_VIEW_MAINTENANCE).checked);
  EXPECT_FALSE(state(ID_VIEW_MAINTENANCE).enabled);
  EXPECT_FALSE(state(ID_LOAD_ITEM_MASTER).enabled);
  EXPECT_FALSE(state(32866).enabled);
  EXPECT_TRUE(frame->ExecuteCommand(ID_VIEW_MAIN));
  EXPECT_EQ(frame->ActiveViewIndex(), KR_VIEW_MAIN);
  ASSERT_EQ(screens.main->port.captureModes.size(), 1u);
  EXPECT_EQ(screens.main->port.captureModes[0].captureMode, 0);
}

TEST_F(MainFrameTest, FrameRateLabelShowsTheWorkersValue) {
  MakeFrame({});
  frame->m_dFrameRate.store(12.34);
  QLabel* label = nullptr;
  for (QLabel* l : frame->statusBar()->findChildren<QLabel*>()) {
    if (l->text().contains(QStringLiteral("[1/sec]"))) label = l;
  }
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral(" 0.0 [1/sec]"));
  EXPECT_TRUE(mv::PumpUntil([&] { return label->text() == QStringLiteral("12.3 [1/sec]"); }, 3000));
}

TEST_F(MainFrameTest, StuckWorkersLeaveTheirScreenAliveAndAreNoted) {
  MakeFrame({KR_VIEW_MAIN, KR_VIEW_RECOGNIZE});
  Screen(KR_VIEW_RECOGNIZE)->workersEnd = false;
  QPointer<CKRClientView> stuck = frame->GetView(KR_VIEW_RECOGNIZE);
  frame->DestroyViews();
  EXPECT_TRUE(KRIsThreadLeftRunning());
  ASSERT_FALSE(stuck.isNull());
  EXPECT_EQ(stuck->parent(), nullptr);
  EXPECT_TRUE(screens.journal.contains(QStringLiteral("0 destroyed")));
  EXPECT_TRUE(screens.journal.contains(QStringLiteral("1 StopThread 0xffff 0")));
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("did not stop within 10000 ms")));
  delete stuck.data();
}

TEST_F(MainFrameTest, TestKeysDoNothingUnlessTheShutdownTestIsOn) {
  MakeFrame({KR_VIEW_MAIN, KR_VIEW_RECOGNIZE});
  frame->OnRecognize();
  frame->OnAccount();
  frame->OnShutdown();
  EXPECT_TRUE(ForwardedTo(0, QStringLiteral("RBtnUp")).isEmpty());
  EXPECT_TRUE(terminal.power.calls().empty());
  EXPECT_EQ(doc.m_bExiting.load(), 0);

  ASSERT_TRUE(shelltest::WriteBytes(terminal.program + QStringLiteral("/KRData.ini"),
                                    "[SYSTEM]\r\nIS_SHUTDOWN_TEST=1\r\n[DIRECTORY]\r\nROOT_DIR=" +
                                        terminal.root.toUtf8() + "\r\n"));
  frame->OnRecognize();
  frame->OnAccount();
  frame->OnShutdown();
  EXPECT_EQ(ForwardedTo(0, QStringLiteral("RBtnUp")), (QStringList{QStringLiteral("RBtnUp 0 0 0")}));
  EXPECT_EQ(ForwardedTo(KR_VIEW_RECOGNIZE, QStringLiteral("MBtnUp")), (QStringList{QStringLiteral("MBtnUp 0 0 0")}));
  EXPECT_EQ(doc.m_bExiting.load(), 1);
  EXPECT_EQ(screens.main->port.calls, (QStringList{QStringLiteral("StopThread 0x103 1")}));
  EXPECT_EQ(terminal.power.calls().size(), 1u);
}

TEST_F(MainFrameTest, EndOfSessionStopsTheLiveWorkersAndClosesTheFrame) {
  MakeFrame({KR_VIEW_MAIN, KR_VIEW_RECOGNIZE});
  frame->show();
  frame->OnEndSession(true);
  EXPECT_TRUE(screens.journal.contains(QStringLiteral("0 port StopThread 0x103 1")));
  EXPECT_TRUE(screens.journal.contains(QStringLiteral("1 destroyed")));
  EXPECT_TRUE(screens.journal.contains(QStringLiteral("0 destroyed")));
  EXPECT_FALSE(frame->isVisible());
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("Ending")));
}

TEST_F(MainFrameTest, AFrameThatGoesClearsTheDocumentsPointersToIt) {
  MakeFrame({KR_VIEW_MAIN});
  doc.m_pMainScreen = &frame->MainScreen();
  frame.reset();
  EXPECT_EQ(doc.m_pFrame, nullptr);
  EXPECT_EQ(doc.m_pMainScreen, nullptr);
  // The next frame's menu asks the document, which no longer names the first.
  MakeFrame({KR_VIEW_MAIN});
  EXPECT_TRUE(frame->CommandState(ID_LOAD_LEARNING_RESULT).enabled);
}

// Counts the frame's withdrawals (hide events). A minimised frame withdrawn
// on its way back crosses the window manager's own handling of the icon: it
// may map the window between the unmap and the new map, and the frame then
// stays withdrawn for good.
class Withdrawals : public QObject {
 public:
  explicit Withdrawals(QWidget* frame) : frame_(frame) { frame->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == frame_ && event->type() == QEvent::Hide) ++count;
    return false;
  }
  int count = 0;

 private:
  QWidget* frame_;
};

TEST_F(MainFrameTest, BringingTheMinimisedLinkFrameForwardRestoresIt) {
  // The two ways forward: a served POS command, and a second start's
  // activation of this one.
  const struct {
    const char* name;
    std::function<void(CMainFrame&)> forward;
    bool fullScreen;
  } cases[] = {
      {"start.txt",
       [](CMainFrame& f) {
         f.ShowFrame();
         f.SwitchView(KR_VIEW_MAIN);
         f.SetFullScreen(true);
         f.SetForeground(true);
       },
       true},
      {"activation", [](CMainFrame& f) { f.SetForeground(true); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFrame({KR_VIEW_MAIN, KR_VIEW_LINK_WAIT});
    // As a link-mode start leaves it.
    frame->SetFullScreen(false);
    frame->showMinimized();
    frame->SwitchView(KR_VIEW_LINK_WAIT);
    ASSERT_TRUE(frame->isMinimized());
    Withdrawals withdrawals(frame.get());
    c.forward(*frame);
    EXPECT_EQ(withdrawals.count, 0) << "the frame was withdrawn on its way back";
    EXPECT_FALSE(frame->isMinimized());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->m_bFullScreen, c.fullScreen);
    // The window system's window carries the mode, not only the widget.
    ASSERT_NE(frame->windowHandle(), nullptr);
    EXPECT_EQ(frame->windowHandle()->flags().testFlag(Qt::FramelessWindowHint), c.fullScreen);
    if (c.fullScreen) {
      EXPECT_EQ(frame->geometry(), QRect(0, 0, 1024, 768));
    }
    frame.reset();
  }
}

// A close asked for while a screen's message box is open (SIGTERM, the POS's
// exit.txt): the box is answered as declined, the handler goes on with its
// screen whole, and the frame closes only once the handler has returned.
TEST_F(MainFrameTest, ACloseWhileABoxIsOpenAnswersItAndClosesAfterTheHandler) {
  KRDialogMessageBox dialogs;
  mv::setMessageBox(&dialogs);
  const struct {
    unsigned type;
    int answer;
    bool endOfSession;
  } cases[] = {{MB_OK, IDOK, true},
               {MB_OKCANCEL, IDCANCEL, false},
               {MB_YESNO, IDNO, true},
               {MB_YESNOCANCEL, IDCANCEL, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    screens.journal.clear();
    MakeFrame({KR_VIEW_MAIN, KR_VIEW_MAINTENANCE});
    frame->show();
    frame->SwitchView(KR_VIEW_MAINTENANCE);
    mv::RecordingScreen* screen = Screen(KR_VIEW_MAINTENANCE);
    screen->onCommand = [&, screen](int) {
      QTimer::singleShot(0, frame.get(), [&] {
        if (c.endOfSession) frame->OnEndSession(true);
        else frame->Close();
      });
      const int answer = CKRClientView::KRMessageBox(QStringLiteral("question"), c.type | MB_ICONQUESTION);
      // The handler goes on with its screen, as handlers do after a box.
      screen->layouts += 1;
      screens.journal.append(QStringLiteral("answered %1 listed %2")
                                 .arg(answer)
                                 .arg(frame->GetView(KR_VIEW_MAINTENANCE) == screen ? 1 : 0));
    };
    // The program's own loop, bounded.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    bound.start(10000);
    QTimer::singleShot(0, screen, [screen] { screen->OnCommand(1, 0); });
    EXPECT_EQ(QApplication::exec(), 0);
    const qsizetype answered = screens.journal.indexOf(QStringLiteral("answered %1 listed 1").arg(c.answer));
    const qsizetype destroyed = screens.journal.indexOf(QStringLiteral("4 destroyed"));
    EXPECT_GE(answered, 0) << screens.journal.join(u',').toStdString();
    EXPECT_GT(destroyed, answered) << screens.journal.join(u',').toStdString();
    EXPECT_TRUE(frame->IsClosing());
    EXPECT_FALSE(frame->isVisible());
    frame.reset();
  }
  mv::setMessageBox(&terminal.messages);
}

}  // namespace
