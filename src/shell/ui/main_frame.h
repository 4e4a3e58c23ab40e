#pragma once
// CMainFrame: the program's one top-level window. It owns the table of the
// nineteen screens (a stacked widget shows the active one), creates them
// once, switches between them, runs the full-screen mode on the configured
// monitor, places the customer sub-window, hides the cursor when it is not
// used, forwards every mouse event of its window to the active screen,
// recognises the hidden corner taps, keeps three timers, and carries the
// menu (which is detached in full screen, its shortcuts staying on the
// frame).
//
// Screens come from the factories of the screen registry; an index without
// one stays empty (logged once) and switching to it does nothing. The frame
// is the shell's mv::FramePort.
//
// Threads: everything runs on the UI thread except m_dFrameRate (written by
// the live-capture worker) and the two sub-window timers, which any thread
// may ask for.

#include "shell/ui/client_view.h"

#include "shell/frame_logic.h"
#include "shell/frame_port.h"

#include <QFont>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>
#include <atomic>
#include <functional>
#include <map>

class CDlgSubWindow;
class CKRClientDoc;
class KRMainScreen;
class QAction;
class QLabel;
class QMenu;
class QStackedWidget;

namespace mv {
class MainScreenPort;
}

// Timer ids (-1: not running).
inline constexpr int TIMER_KR_HIDE_CURSOR = 1;
inline constexpr int TIMER_KR_SUB_WINDOW_LIVE = 2;
inline constexpr int TIMER_KR_SUB_WINDOW_CLEAR = 3;
inline constexpr int KR_HIDE_CURSOR_MS = 2000;

// Command ids of the frame's menu and accelerators.
inline constexpr int ID_VIEW_MAIN = 32774;
inline constexpr int ID_FULL_SCREEN = 32782;
inline constexpr int ID_NORMAL_SCREEN = 32788;
inline constexpr int ID_VIEW_MAINTENANCE = 32821;
inline constexpr int ID_VIEW_LINK_WAIT = 32921;
inline constexpr int ID_EJECT_USB = 32931;
inline constexpr int ID_SETTING_POS = 32965;
inline constexpr int ID_SHUTDOWN = 32966;
inline constexpr int ID_RECOGNIZE = 32969;
inline constexpr int ID_ACCOUNT = 32970;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_MAINTENANCE_MODE = 32961;
inline constexpr int ID_TRAINING_MODE = 32962;
inline constexpr int ID_LEARNING_MODE = 32963;
inline constexpr int ID_SCREEN_KEYBOARD = 32972;

// The fonts of the frame, in the order of m_font.
enum KRFrameFont {
  KR_FONT_NORMAL = 0,   // FONT_SIZE
  KR_FONT_LABEL_EDIT,   // FONT_SIZE_LABEL_EDIT
  KR_FONT_TITLE,        // FONT_SIZE_TITLE
  KR_FONT_MESSAGE,      // FONT_SIZE_MESSAGE
  KR_FONT_ITEM_LIST,    // FONT_SIZE_ITEM_LIST
  KR_FONT_CORRECT_LIST, // FONT_SIZE_CORRECT_LIST
  KR_FONT_SUM_PRICE,    // FONT_SIZE_SUM_PRICE
  KR_FONT_COUNT
};

// The mouse event as the frame forwards it: key flags and the point packed
// as signed 16-bit x (low) and y (high).
inline constexpr unsigned MK_LBUTTON = 0x0001;
inline constexpr unsigned MK_RBUTTON = 0x0002;
inline constexpr unsigned MK_SHIFT = 0x0004;
inline constexpr unsigned MK_CONTROL = 0x0008;
inline constexpr unsigned MK_MBUTTON = 0x0010;
// Set on a left-button release that lay on one of the screen's own controls
// at the moment it was made (CKRClientView::IsTapOnControl): the message
// reaches the screen only after that control's handler, which may have
// hidden or moved it.
inline constexpr unsigned MK_KR_ON_CONTROL = 0x8000;
qintptr KRPackPoint(int x, int y);

class CMainFrame : public QMainWindow, public mv::FramePort {
 public:
  explicit CMainFrame(CKRClientDoc* doc);
  ~CMainFrame() override;

  // The window's creation: status bar, menu, title, fonts, and the main
  // screen from its factory (initially updated). False when the main
  // screen's factory failed.
  bool Create();
  // Creates screens 1 to 18 and the customer sub-window, then their initial
  // update in creation order. False (after the message) when one fails.
  bool CreateAllView();

  CKRClientView* GetView(int index) const;
  // Makes view the active screen; returns the screen active before, null
  // for a null view (then nothing happens).
  CKRClientView* SwitchView(CKRClientView* view);
  CKRClientView* ActiveView() const;
  int ActiveViewIndex() const { return m_nActiveView; }
  // The active screen was switched to or activated again: taps made before
  // it is painted, and a moment after (mv::ShownScreenInput), no longer
  // count on it (they were made on what the screen showed before).
  void NoteViewShown();
  // The active screen has painted itself: once shown anew, it is on the
  // display from now on.
  void NoteViewPainted();
  // Something of view appeared at area (view's coordinates) later than the
  // screen itself (a total drawn anew): a tap on it counts only a moment
  // after the next paint (mv::ShownScreenInput::AreaShown). The controls of
  // the screen on show are followed without being named (shown or moved).
  void NoteAreaShown(const QWidget* view, const QRect& area);
  // Whether the screen on show, and what appeared on it since, has been
  // painted (taps made mv::ShownScreenInput::kSeenAfterPaintMs later count
  // on it).
  bool IsShownViewPainted() const { return !m_shownInput.IsPaintPending() && !m_shownInput.IsAreaPaintPending(); }
  // The main screen's port; a port answering "no capture object, nothing
  // to start" while there is no main screen.
  mv::MainScreenPort& MainScreen();
  KRMainScreen* MainScreenView() const;

  void SetFullScreen(bool full) override;
  void SetFullScreenSub(bool full);
  void SetForeground(bool front) override;
  // The outer size of a normal frame whose screen area is MIN_DISPLAY_SIZE.
  QSize GetMinTrackSize() const;

  // ----- Timers -----
  void StartCursorTimer();
  void StopCursorTimer();
  // Any thread.
  void StartSubWindowLiveTimer(int elapseMs);
  void StartSubWindowClearTimer(int elapseMs);
  void OnTimer(int id);
  void ShowCursor(bool show);

  // ----- Commands -----
  void OnFullScreen();
  void OnNormalScreen();
  void OnViewMain();
  void OnViewMaintenance();
  void OnViewLinkWait();
  void OnEjectUsb();
  void OnRecognize();
  void OnAccount();
  void OnShutdown();
  void OnSettingPos();
  // The end of the user's session (SIGTERM, SIGHUP): stops the main
  // screen's live workers, waiting, and closes without the document's
  // clean-up.
  void OnEndSession(bool ending);
  // Runs a menu command through the active screen, the document, the frame
  // and the application; false when none knows it or it is disabled.
  bool ExecuteCommand(int id);
  KRCommandUI CommandState(int id) const;
  QAction* Action(int id) const;
  // The application's commands (installed by the application object).
  std::function<bool(int id)> m_appCommand;
  std::function<bool(int id, KRCommandUI& ui)> m_appCommandUI;

  // ----- Mouse -----
  // The filter on the application: every mouse event of this window once;
  // the input of this window made for an earlier screen is dropped.
  bool eventFilter(QObject* watched, QEvent* event) override;

  // ----- mv::FramePort -----
  int GetActiveViewIndex() const override { return m_nActiveView; }
  void SwitchView(int index) override;
  void ShowFrame() override;
  bool IsFullScreen() const override { return m_bFullScreen; }
  void RepaintNow() override;
  void Close() override;
  bool IsClosing() const override { return m_bClosing; }
  void UpdateWindowTitle() override;
  void RefreshTrays() override;
  bool IsRecognitionBusy() const override;
  bool IsSaleBeingFinished() const override;
  void StopViewThread(int index, int bits, bool wait) override;
  void ClearCameraPropertyOpenedFromMenu() override;

  int DispatcherId() const { return m_nDispatcherId; }
  CKRClientDoc* GetDocument() const { return m_pDocument; }
  // The screen area (the stacked widget).
  QWidget* ScreenArea() const;
  const mv::CornerGestures& Gestures() const { return m_gestures; }
  // Destroys the screens (creation order, then the main screen) and the
  // sub-window, each screen's workers stopped with a bounded wait first.
  void DestroyViews();
  // Answers every open dialog as declined (a message box with the answer
  // that agrees to nothing), queued so that one being shown is answered
  // inside its own loop; a popup is closed, and the progress dialog's
  // offered cancel is pressed.
  static void AnswerOpenDialogs();

  std::atomic<double> m_dFrameRate{0.0};
  CDlgSubWindow* m_pSubWindow = nullptr;
  bool m_bFullScreen = false;
  bool m_bAutoHideCursor = false;
  int m_nCursorTimer = -1;
  int m_nLiveTimer = -1;
  int m_nClearTimer = -1;
  std::array<QFont, KR_FONT_COUNT> m_font;
  // Waiting for a screen's workers at its destruction.
  static constexpr int kScreenStopTimeoutMs = 10000;
  // How often a close that waits for the handlers under it looks again.
  static constexpr int kDeferredCloseRetryMs = 20;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateStatusBar();
  void CreateMenu();
  void CreateFonts();
  QAction* AddCommand(QMenu* menu, int id, const QString& text, const QKeySequence& shortcut = {});
  void UpdateMenu(QMenu* menu);
  CKRClientView* MakeScreen(int index);
  void RunGesture(mv::GestureAction action);
  // The maintenance menu (the corner gesture, the menu bar), refused with
  // the reason while a sale is handed over.
  void OpenMaintenance();
  void ForwardMouse(QObject* receiver, QEvent* event);
  // Whether an input event for receiver was made before the active screen
  // was shown (or belongs to a press that was): then it is dropped.
  bool IsMadeForEarlierScreen(QObject* receiver, QEvent* event);
  // A control of the screen on show was shown or moved: what lies there now
  // is new to the clerk.
  void NoteControlShown(QObject* receiver);
  void ForwardLeave(QObject* receiver);
  bool IsOwnWidget(QObject* receiver) const;
  bool IsDuplicate(QObject* receiver, const QEvent* event);
  void PostToActive(int msg, qintptr wParam, qintptr lParam);
  void StartTimer(QTimer& timer, int& idSlot, int id, int ms);
  void StopTimer(QTimer& timer, int& idSlot);
  bool FrameCommand(int id);
  bool FrameCommandUI(int id, KRCommandUI& ui) const;
  bool DestroyView(int index);
  // Whether a handler is still running under an event loop of its own (a
  // message box, a dialog, a menu, a wait): the program's loop is the first,
  // any further one runs inside a handler.
  static bool IsHandlerLoopRunning();
  // A close asked for under such a loop: the open dialogs are answered as
  // declined, and the frame closes once their handlers have returned.
  void DeferClose();
  void RetryDeferredClose();
  static void AnswerDeclined(QWidget* dialog);
  void ClearDocumentPointers();
  // Brings a minimised frame back in its mode (full screen or normal).
  void RestoreIfMinimized();
  // The frame's window flags: a shown frame is withdrawn and mapped anew,
  // a minimised one is changed in place.
  void ExchangeWindowFlags(Qt::WindowFlags flags);
  QPoint ScreenAreaPoint(const QPointF& global) const;

  CKRClientDoc* m_pDocument;
  QStackedWidget* m_pStack = nullptr;
  QLabel* m_pFrameRateLabel = nullptr;
  QTimer m_frameRateTimer;
  std::array<CKRClientView*, 19> m_pView{};
  bool m_slotLogged[19] = {};
  int m_nActiveView = -1;
  std::map<int, QAction*> m_actions;
  QTimer m_timerCursor;
  QTimer m_timerLive;
  QTimer m_timerClear;
  mv::CornerGestures m_gestures;
  mv::ShownScreenInput m_shownInput;
  int m_nDispatcherId = 0;
  bool m_bDestroyed = false;
  bool m_bClosing = false;
  bool m_bCloseDeferred = false;
  // The last forwarded event, so that its propagation to parents is not
  // forwarded again.
  struct LastEvent {
    int type = 0;
    quint64 timestamp = 0;
    QPoint global;
    int buttons = 0;
    QPointer<QObject> receiver;
  } m_last;
};

// The frame, or null (AfxGetMainWnd of the screens).
CMainFrame* KRMainFrame();
