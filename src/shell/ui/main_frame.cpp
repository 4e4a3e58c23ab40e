/*
 * Runs the application's top window: it builds the menu, the status bar and a stack of screens,
 * keeps one screen active and routes commands, timers and mouse input to it. Create makes the main
 * screen; CreateAllView makes the others and the customer sub-window and then initialises them.
 * The event filter installed on the application sees input before its receiver does: it first
 * drops what was made for an earlier screen, then posts a copy of the mouse input to the active
 * screen. Commands pass through CommandState and ExecuteCommand, which ask the screen, the
 * document, the frame and the application hooks in that order. Closing is put off while a
 * handler's event loop is still running, because DestroyViews frees the screens.
 */
#include "shell/ui/main_frame.h"

#include "shell/ui/checkout_dialogs.h"

#include "shell/ui/cursor_control.h"
#include "shell/ui/dlg_eject.h"
#include "shell/ui/dlg_sub_window.h"
#include "shell/ui/exit_guard.h"
#include "shell/ui/kr_font.h"
#include "shell/ui/message_box.h"
#include "shell/ui/own_close.h"
#include "shell/ui/screen_ports.h"
#include "shell/ui/screen_registry.h"

#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/main_screen_port.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"
#include "shell/ui_dispatcher.h"

#include "foundation/app_context.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QStatusBar>
#include <QThread>
#include <QTouchEvent>
#include <QWindow>

#include <chrono>
#include <optional>

namespace {

QString Ctx(const char* method) { return QStringLiteral("CMainFrame::") + QLatin1String(method); }

// Told when the maintenance menu is asked for while a sale is handed over.
constexpr int kMaintenanceDuringSaleText = 41502;

// Set by the constructor and cleared by the destructor. It is atomic, so the pointer can be read
// from any thread, but reading it does not keep the frame alive.
std::atomic<CMainFrame*> g_frame{nullptr};

// Looks the settings up on each call and falls back to one default-made set, so the frame's code
// need not test for null.
const CKRSettings& FrameSettings() {
  static const CKRSettings defaults(0);
  const CKRSettings* s = KRSettings();
  return s != nullptr ? *s : defaults;
}

// The main screen's port while there is no main screen: no capture object,
// no workers; what would need the screen is logged once.
class AbsentMainScreen : public mv::MainScreenPort {
 public:
  int DispatcherId() const override { return 0; }
  CKRCapture* GetCapture() override { return nullptr; }
  bool HasCapture() const override { return false; }
  bool IsBaslerCameraClosed() override { return false; }
  bool InitCamera() override { return false; }
  int GetLargeLoopSleepTime() override { return -1; }
  bool IsCameraAvailable() override { return false; }
  void StartThread(int bits) override { Note("StartThread"); }
  void StopThread(int, bool) override {}
  void SetCaptureMode(const mv::CaptureModeRequest&) override { Note("SetCaptureMode"); }
  void RecognizeCamera() override { Note("RecognizeCamera"); }

 private:
  // One flag serves all operations: after StartThread has been logged, a later SetCaptureMode
  // leaves no line of its own.
  void Note(const char* what) {
    if (noted_) return;
    noted_ = true;
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CMainFrame::MainScreen"),
                         QStringLiteral("no main screen in this build: %1 not done").arg(QLatin1String(what)));
  }
  bool noted_ = false;
};

// A single object for the whole process, so the reference MainScreen() hands out stays valid and
// can be compared by address.
AbsentMainScreen& Absent() {
  static AbsentMainScreen absent;
  return absent;
}

// ForwardMouse and IsDuplicate cast to QMouseEvent on the strength of this test, so a type added
// here must really be carried by that class.
bool IsMouse(QEvent::Type t) {
  return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease || t == QEvent::MouseButtonDblClick ||
         t == QEvent::MouseMove;
}

// Takes the buttons held after the event: a left press with Shift gives MK_LBUTTON | MK_SHIFT,
// while the release of that button no longer carries MK_LBUTTON.
unsigned KeyFlags(const QMouseEvent& e) {
  unsigned keys = 0;
  if (e.buttons() & Qt::LeftButton) keys |= MK_LBUTTON;
  if (e.buttons() & Qt::RightButton) keys |= MK_RBUTTON;
  if (e.buttons() & Qt::MiddleButton) keys |= MK_MBUTTON;
  if (e.modifiers() & Qt::ShiftModifier) keys |= MK_SHIFT;
  if (e.modifiers() & Qt::ControlModifier) keys |= MK_CONTROL;
  return keys;
}

// The one clock for the times given to m_shownInput. It does not jump when the system time is set,
// so differences between two readings stay meaningful.
qint64 SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What a press, a touch or a key is named by in mv::ShownScreenInput.
constexpr int kTouchSequence = 1 << 30;
// The high bit keeps the three kinds of name apart: Qt's mouse buttons end at 1 << 26 and its key
// codes stay below 1 << 29. F6, 0x01000035, becomes 0x21000035, which can be neither a button nor
// the touch name.
constexpr int kKeySequence = 1 << 29;

// CommandState and ExecuteCommand both branch on this list, and an id in it ends at the document:
// when the document refuses, neither the frame nor the application hook is asked.
bool IsDocCommand(int id) {
  return id == ID_LOAD_LEARNING_RESULT || id == ID_SAVE_ITEM_MASTER || id == ID_LOAD_ITEM_MASTER ||
         id == ID_ADD_ITEM_MASTER || id == ID_IMPORT_ITEM_MASTER || id == ID_EXPORT_ITEM_MASTER;
}

// The menu: popups of (command, text, shortcut); 0 is a separator.
struct MenuEntry {
  int id;
  // UTF-8. AddCommand cuts the text at a tab, so the key named behind the tab is for the reader of
  // the table; the working key comes from the shortcut field.
  const char* text;
  const char* shortcut;
};
struct MenuPopup {
  const char* title;
  std::vector<MenuEntry> entries;
};

// Built at the first call and kept. The entries point to string literals, so they need no owner.
const std::vector<MenuPopup>& MenuLayout() {
  static const std::vector<MenuPopup> layout = {
      {"ファイル(&F)",
       {{ID_LOAD_LEARNING_RESULT, "学習結果を開く(&O)...", ""},
        {ID_SAVE_ITEM_MASTER, "商品マスタを保存する(&S)...", ""},
        {ID_LOAD_ITEM_MASTER, "商品マスタを開く(&M)...", ""},
        {ID_ADD_ITEM_MASTER, "商品マスタに追加する(&I)...", ""},
        {ID_IMPORT_ITEM_MASTER, "商品マスタのインポート(&I)...", ""},
        {ID_EXPORT_ITEM_MASTER, "商品マスタのエクスポート(&X)", ""}}},
      {"識別(&R)",
       {{32866, "カメラから識別(&C)", ""},
        {32867, "ファイルから識別(&F)", ""},
        {0, "", ""},
        {32806, "領域抽出の設定(&E)...", ""},
        {32844, "分割の設定(&S)...", ""},
        {32849, "識別の設定(&G)...", ""},
        {32850, "学習の設定(&L)...", ""},
        {32929, "形状マッチングの設定(&H)...", ""},
        {32955, "同期の設定(&Y)...", ""},
        {32829, "識別率テスト(&Z)...", ""},
        {32799, "学習結果を作成する(&C)...", ""}}},
      {"カメラ(&C)",
       {{32906, "カメラのプロパティ(&P)...", ""},
        {32949, "色情報の表示(&C)", ""},
        {32925, "撮影装置の設定(&I)...", ""},
        {32927, "カメラの再接続(&N)...", ""},
        {32947, "チェスボードの検出テスト(&O)", ""}}},
      {"メンテナンス(&M)",
       {{32934, "すべての学習結果を削除する(&D)...", ""},
        {32936, "設定ファイルを読み込む(&J)", ""},
        {32912, "設定ファイルを保存する(&K)", ""},
        {32951, "設定ファイルを編集する(&T)", ""},
        {32944, "バックアップ(&B)", ""},
        {32945, "リストア(&R) ...", ""},
        {0, "", ""},
        {ID_EJECT_USB, "USBメモリの取り外し(&U)", ""},
        {ID_SETTING_POS, "POS設定(&A)...", ""}}},
      {"表示(&V)",
       {{ID_VIEW_MAIN, "識別画像取込(&S)", ""},
        {ID_VIEW_MAINTENANCE, "メンテナンス(&M)", ""},
        {ID_VIEW_LINK_WAIT, "連携待機(&L)", ""},
        {0, "", ""},
        {ID_FULL_SCREEN, "最大化(&A)\tAlt+Enter", "Alt+Return"},
        {ID_NORMAL_SCREEN, "最大化を終了(&E)\tEsc", "Esc"},
        {0, "", ""},
        {ID_MAINTENANCE_MODE, "メンテナンスモード(&A)", ""},
        {ID_TRAINING_MODE, "トレーニングモード(&T)", ""},
        {ID_LEARNING_MODE, "学習モード(&B)", ""},
        {ID_SCREEN_KEYBOARD, "スクリーンキーボード(&D)...", ""}}},
      {"ヘルプ(&H)", {{ID_APP_ABOUT, "バージョン情報(&A)...", ""}}},
  };
  return layout;
}

}  // namespace

CMainFrame* KRMainFrame() { return g_frame.load(); }

// Puts y in the upper and x in the lower 16 bits: (-1, 2) becomes 0x0002FFFF. The step through
// quint16 keeps a negative x from spreading its sign bits over y. A reader has to sign-extend each
// half, and coordinates outside -32768 to 32767 wrap.
qintptr KRPackPoint(int x, int y) {
  return static_cast<qintptr>((static_cast<quint32>(static_cast<quint16>(y)) << 16) |
                              static_cast<quint32>(static_cast<quint16>(x)));
}

CMainFrame::CMainFrame(CKRClientDoc* doc) : QMainWindow(nullptr), m_pDocument(doc) {
  g_frame.store(this);
  // Each timer fires once per start; OnTimer then resets its id slot through StopTimer.
  for (auto* timer : {&m_timerCursor, &m_timerLive, &m_timerClear}) timer->setSingleShot(true);
  m_timerCursor.callOnTimeout([this] { OnTimer(TIMER_KR_HIDE_CURSOR); });
  m_timerLive.callOnTimeout([this] { OnTimer(TIMER_KR_SUB_WINDOW_LIVE); });
  m_timerClear.callOnTimeout([this] { OnTimer(TIMER_KR_SUB_WINDOW_CLEAR); });
  // The handler is empty because the id is used here for RunOnUi, which brings its own function.
  // The id is taken only when a dispatcher is installed, and the destructor gives back just an id
  // other than 0.
  if (mv::UiDispatcher::IsInstalled()) m_nDispatcherId = mv::UiDispatcher::Register([](int, qintptr, qintptr) {});
  // A filter on the application object sees the events of every window, dialogs and the sub-window
  // included, which is why the handlers below first ask IsOwnWidget.
  qApp->installEventFilter(this);
}

// The filter goes first, so that events sent while the screens are torn down no longer reach code
// that reads the view table. After a normal close DestroyViews has already run and returns at
// once.
CMainFrame::~CMainFrame() {
  qApp->removeEventFilter(this);
  DestroyViews();
  ClearDocumentPointers();
  if (m_nDispatcherId != 0) mv::UiDispatcher::Unregister(m_nDispatcherId);
  CMainFrame* self = this;
  // Clears the global pointer only if it still names this frame; one stored since by another frame
  // is kept.
  g_frame.compare_exchange_strong(self, nullptr);
}

// False only when the main screen has a factory but could not be made. With no factory the frame
// comes up with an empty screen area and the result is still true.
bool CMainFrame::Create() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("OnCreate"));
  setWindowTitle(LoadKRString(57344));
  m_pStack = new QStackedWidget(this);
  // The frame's background shows where no screen is.
  QPalette palette = m_pStack->palette();
  palette.setColor(QPalette::Window, KRToQColor(FrameSettings().BACK_GROUND_COLOR));
  m_pStack->setPalette(palette);
  m_pStack->setAutoFillBackground(true);
  // A stack makes the first widget added its current page. This blank page takes that place, so no
  // screen becomes current merely by being added, and the background shows until one is chosen.
  m_pStack->addWidget(new QWidget(m_pStack));
  setCentralWidget(m_pStack);
  CreateStatusBar();
  CreateMenu();
  CreateFonts();
  // Has to follow the status bar and the menu, since the minimum size includes their heights.
  setMinimumSize(GetMinTrackSize());
  resize(GetMinTrackSize());

  // The main screen, made with the frame as the document's first view.
  if (KRScreenFactoryOf(KR_VIEW_MAIN)) {
    CKRClientView* view = MakeScreen(KR_VIEW_MAIN);
    if (view == nullptr) return false;
    // The screen is made current and active before its first update, so that ActiveView() already
    // answers it from inside OnInitialUpdate.
    m_pStack->setCurrentWidget(view);
    view->m_bActive = 1;
    m_nActiveView = KR_VIEW_MAIN;
    view->OnInitialUpdate();
  } else {
    MakeScreen(KR_VIEW_MAIN);  // logs the empty slot
  }
  return true;
}

void CMainFrame::CreateStatusBar() {
  m_pFrameRateLabel = new QLabel(QStringLiteral(" 0.0 [1/sec]"), this);
  statusBar()->addPermanentWidget(m_pFrameRateLabel);
  m_frameRateTimer.setInterval(500);
  // The label polls the rate twice a second. The value is atomic, so its writer need not touch a
  // widget; relaxed order is enough because nothing else is read along with it. A rate of 12.34
  // shows as "12.3 [1/sec]".
  m_frameRateTimer.callOnTimeout([this] {
    m_pFrameRateLabel->setText(QString::asprintf("%-#.1f [1/sec]", m_dFrameRate.load(std::memory_order_relaxed)));
  });
  m_frameRateTimer.start();
}

// Makes the action of a command and files it under its id, where Action() finds it; a second
// action with the same id replaces the first in that table. With a null menu the command can be
// reached by its key alone.
QAction* CMainFrame::AddCommand(QMenu* menu, int id, const QString& text, const QKeySequence& shortcut) {
  auto* action = new QAction(text.section(QLatin1Char('\t'), 0, 0), this);
  action->setData(id);
  if (!shortcut.isEmpty()) {
    action->setShortcut(shortcut);
    // On the frame itself, so that the keys work while the menu is detached.
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
  }
  QObject::connect(action, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
  if (menu != nullptr) menu->addAction(action);
  m_actions[id] = action;
  return action;
}

void CMainFrame::CreateMenu() {
  QMenuBar* bar = menuBar();
  for (const MenuPopup& popup : MenuLayout()) {
    QMenu* menu = bar->addMenu(QString::fromUtf8(popup.title));
    for (const MenuEntry& entry : popup.entries) {
      if (entry.id == 0) {
        menu->addSeparator();
        continue;
      }
      AddCommand(menu, entry.id, QString::fromUtf8(entry.text), QKeySequence(QString::fromLatin1(entry.shortcut)));
    }
    // States are computed when a popup opens, not when something changes, so a screen need not
    // report changes to the menu.
    QObject::connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenu(menu); });
    // Create builds the menu before any screen exists, so this first state comes from the
    // document, the frame and the application hook.
    UpdateMenu(menu);
  }
  // The test commands have keys only.
  AddCommand(nullptr, ID_RECOGNIZE, QString(), QKeySequence(Qt::Key_F6));
  AddCommand(nullptr, ID_ACCOUNT, QString(), QKeySequence(Qt::Key_F7));
  AddCommand(nullptr, ID_SHUTDOWN, QString(), QKeySequence(Qt::Key_F8));
}

void CMainFrame::UpdateMenu(QMenu* menu) {
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    const int id = action->data().toInt();
    const KRCommandUI ui = CommandState(id);
    // Keys of always-enabled commands must keep working.
    action->setEnabled(ui.enabled || !action->shortcut().isEmpty());
    // Checkable only while checked, so an entry that is off shows no empty box. The order matters:
    // Qt ignores setChecked(true) on an action that is not checkable.
    action->setCheckable(ui.checked);
    action->setChecked(ui.checked);
  }
}

void CMainFrame::CreateFonts() {
  const CKRSettings& s = FrameSettings();
  // The sizes stand in the order of the font indices. An index added before KR_FONT_COUNT without
  // a size here would get size 0.
  const int sizes[KR_FONT_COUNT] = {s.FONT_SIZE,          s.FONT_SIZE_LABEL_EDIT,   s.FONT_SIZE_TITLE,
                                    s.FONT_SIZE_MESSAGE,  s.FONT_SIZE_ITEM_LIST,    s.FONT_SIZE_CORRECT_LIST,
                                    s.FONT_SIZE_SUM_PRICE};
  for (int i = 0; i < KR_FONT_COUNT; ++i) m_font[static_cast<size_t>(i)] = KRMakePointFont(s.FONT_NAME, sizes[i]);
}

// The smallest size for the screen area plus the bars. It uses their size hints, which are valid
// before the frame is shown: 1024 x 768 with a menu of 22 and a status bar of 20 gives 1024 x 810.
QSize CMainFrame::GetMinTrackSize() const {
  const QSize client = FrameSettings().MIN_DISPLAY_SIZE;
  int extra = 0;
  if (menuBar() != nullptr) extra += menuBar()->sizeHint().height();
  if (statusBar() != nullptr) extra += statusBar()->sizeHint().height();
  return QSize(client.width(), client.height() + extra);
}

// ----- View table -----

CKRClientView* CMainFrame::MakeScreen(int index) {
  const KRScreenInfo& info = KRScreenInfoOf(index);
  const KRScreenFactory factory = KRScreenFactoryOf(index);
  // An empty slot is not an error for the callers: it is logged once per index and null is
  // returned. They tell it from a failed creation by asking for the factory again.
  if (!factory) {
    if (!m_slotLogged[index]) {
      m_slotLogged[index] = true;
      CKRLogManager::Write(KR_LOG_ERROR, Ctx("CreateAllView"),
                           QStringLiteral("no %1 in this build: screen %2 stays empty")
                               .arg(QLatin1String(info.className))
                               .arg(index));
    }
    return nullptr;
  }
  // Factories take the document by reference, so without a document the screen counts as not
  // created and the user is told.
  CKRClientView* view = m_pDocument != nullptr ? factory(*m_pDocument) : nullptr;
  if (view == nullptr) {
    const QString text = QStringLiteral("not create %1.").arg(QLatin1String(index == 0 ? info.className : info.windowName));
    mv::messageBox().ShowMessage(text, MB_ICONERROR);
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("CreateAllView"), text);
    return nullptr;
  }
  view->setObjectName(QLatin1String(info.windowName));
  view->hide();
  // The stack becomes the screen's parent and would delete it with itself; m_pView only points to
  // it. DestroyView therefore has to take out a screen that must outlive the stack.
  m_pStack->addWidget(view);
  m_pView[static_cast<size_t>(index)] = view;
  return view;
}

// Works in two passes: all screens and the sub-window are made first, and only then is each screen
// initialised, so OnInitialUpdate can already find the others through GetView. The main screen is
// left out, as Create has made and updated it.
bool CMainFrame::CreateAllView() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("CreateAllView"));
  const int* order = KRScreenCreationOrder();
  for (int n = 1; n < KR_VIEW_COUNT; ++n) {
    const int index = order[n];
    // A repeated call makes only the screens that are missing; the last loop, however, runs
    // OnInitialUpdate again on those that were there.
    if (m_pView[static_cast<size_t>(index)] != nullptr) continue;
    if (MakeScreen(index) == nullptr && KRScreenFactoryOf(index)) return false;
  }
  const CKRSettings& s = FrameSettings();
  // The table is read anew before the monitors are counted, because the count helps decide whether
  // there is a customer sub-window.
  CKRUtility::ResetMonitorTable();
  CKRUtility::EnumMonitors();
  if (mv::ShouldCreateSubWindow(m_pSubWindow != nullptr, CKRUtility::GetMonitorCount(), s.CUSTOMER_DISPLAY_TYPE)) {
    m_pSubWindow = new CDlgSubWindow(this);
    if (!m_pSubWindow->Create()) {
      // The pointer is reset together with the delete, since the rest of the frame takes a
      // non-null m_pSubWindow for a usable window.
      delete m_pSubWindow;
      m_pSubWindow = nullptr;
      const QString text = QStringLiteral("not create SubDlgWindow.");
      mv::messageBox().ShowMessage(text, MB_ICONERROR);
      CKRLogManager::Write(KR_LOG_ERROR, Ctx("CreateAllView"), text);
      return false;
    }
  }
  for (int n = 1; n < KR_VIEW_COUNT; ++n) {
    if (CKRClientView* view = m_pView[static_cast<size_t>(order[n])]) view->OnInitialUpdate();
  }
  return true;
}

// Any index outside the table gives null. ActiveView() relies on this once DestroyView has set the
// active index to -1.
CKRClientView* CMainFrame::GetView(int index) const {
  if (index < 0 || index >= KR_VIEW_COUNT) return nullptr;
  return m_pView[static_cast<size_t>(index)];
}

CKRClientView* CMainFrame::ActiveView() const { return GetView(m_nActiveView); }

QWidget* CMainFrame::ScreenArea() const { return m_pStack; }

// Returns the screen that was active before, the same screen when it was active already, and null
// when the argument is null or not in the table; in the null cases nothing has been changed.
CKRClientView* CMainFrame::SwitchView(CKRClientView* view) {
  if (view == nullptr) return nullptr;
  KRLogScope scope(KR_LOG_DEBUG, Ctx("SwitchView"));
  CKRClientView* old = ActiveView();
  if (view == old) {
    // Switching to the active screen still runs its hook, so the screen can start over, but it
    // gets no matching call with false first.
    view->OnSwitchView(true);
    NoteViewShown();
    return view;
  }
  int index = -1;
  for (int i = 0; i < KR_VIEW_COUNT; ++i) {
    if (m_pView[static_cast<size_t>(i)] == view) index = i;
  }
  if (index < 0) return nullptr;
  m_pStack->setCurrentWidget(view);
  // Index and flags are set before the hooks run: inside OnSwitchView, ActiveView() and posted
  // input already mean the new screen. The old screen's hook runs first, so it can let go of
  // things before the new one takes them up.
  m_nActiveView = index;
  view->update();
  if (old != nullptr) old->m_bActive = 0;
  view->m_bActive = 1;
  if (old != nullptr) old->OnSwitchView(false);
  view->OnSwitchView(true);
  NoteViewShown();
  return old;
}

void CMainFrame::NoteViewShown() {
  // Painted anew, so that it counts as shown from the next paint on, which
  // comes as soon as the event loop runs.
  if (CKRClientView* view = ActiveView()) view->update();
  // Both ways through SwitchView come here, so returning to the screen already shown also starts a
  // new wait for its paint, which NoteViewPainted ends.
  m_shownInput.Activated(SteadyMs());
}

void CMainFrame::NoteViewPainted() {
  // Most paints follow no switch; with nothing pending they leave the recorded times alone.
  if (!m_shownInput.IsPaintPending() && !m_shownInput.IsAreaPaintPending()) return;
  m_shownInput.Painted(SteadyMs());
}

// The area comes in the view's coordinates and is kept in those of the stack, the same that
// ScreenAreaPoint gives for a press, so the two can be compared. Areas of a screen that is not
// active are ignored.
void CMainFrame::NoteAreaShown(const QWidget* view, const QRect& area) {
  if (view == nullptr || view != ActiveView() || m_pStack == nullptr) return;
  m_shownInput.AreaShown(QRect(view->mapTo(m_pStack, area.topLeft()), area.size()), SteadyMs());
}

// The event filter calls this for every object that is shown, moved or resized. Only a visible
// control inside the active screen counts; the screen itself is left to NoteViewShown. The cast is
// valid only after the isWidgetType test.
void CMainFrame::NoteControlShown(QObject* receiver) {
  CKRClientView* view = ActiveView();
  if (view == nullptr || m_pStack == nullptr || !receiver->isWidgetType()) return;
  auto* control = static_cast<QWidget*>(receiver);
  if (control == view || !control->isVisible() || !view->isAncestorOf(control)) return;
  m_shownInput.AreaShown(QRect(control->mapTo(m_pStack, QPoint(0, 0)), control->size()), SteadyMs());
}

// An index without a screen ends in SwitchView(nullptr), which does nothing.
void CMainFrame::SwitchView(int index) { SwitchView(GetView(index)); }

// Looked up on every call, because the answer changes: before the main screen is made and after it
// is destroyed this is the absent port. A kept reference would dangle once the screen is deleted.
mv::MainScreenPort& CMainFrame::MainScreen() {
  if (KRMainScreen* main = MainScreenView()) return main->Port();
  return Absent();
}

KRMainScreen* CMainFrame::MainScreenView() const { return dynamic_cast<KRMainScreen*>(GetView(KR_VIEW_MAIN)); }

// Frees one screen; true when it is gone or never existed, false when its workers would not stop.
// The index is not checked here and has to lie within the table.
bool CMainFrame::DestroyView(int index) {
  CKRClientView* view = m_pView[static_cast<size_t>(index)];
  if (view == nullptr) return true;
  // The slot is emptied before the wait, so that whatever asks for this screen in the meantime
  // gets null rather than a screen about to be deleted.
  m_pView[static_cast<size_t>(index)] = nullptr;
  if (index == m_nActiveView) m_nActiveView = -1;
  // The stop is only requested here; the wait that follows has a time limit, so a stuck worker
  // cannot block the close for ever.
  view->StopThread(KR_THREAD_ALL, false);
  if (!view->WaitThreadsStopped(kScreenStopTimeoutMs)) {
    // Its workers still run on the screen's objects: the screen is left
    // alive and the process ends without waiting for them.
    CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnDestroy"),
                         QStringLiteral("the workers of screen %1 did not stop within %2 ms; the screen is left")
                             .arg(index)
                             .arg(kScreenStopTimeoutMs));
    m_pStack->removeWidget(view);
    view->hide();
    // Without a parent the screen is not deleted along with the stack, so the workers still
    // running keep valid objects.
    view->setParent(nullptr);
    KRNoteThreadLeftRunning();
    return false;
  }
  delete view;
  return true;
}

void CMainFrame::DestroyViews() {
  // Both closeEvent and the destructor call this; the flag makes the second call do nothing.
  if (m_bDestroyed) return;
  m_bDestroyed = true;
  KRLogScope scope(KR_LOG_DEBUG, Ctx("OnDestroy"));
  // Stopped before anything is deleted, because two of the timers act on the sub-window.
  StopTimer(m_timerCursor, m_nCursorTimer);
  StopTimer(m_timerLive, m_nLiveTimer);
  StopTimer(m_timerClear, m_nClearTimer);
  const int* order = KRScreenCreationOrder();
  for (int n = 1; n < KR_VIEW_COUNT; ++n) DestroyView(order[n]);
  delete m_pSubWindow;
  m_pSubWindow = nullptr;
  // Must come before the main screen is destroyed: afterwards MainScreen() answers the absent
  // port, the comparison would fail and the document would keep a pointer to a deleted screen.
  if (m_pDocument != nullptr && m_pDocument->m_pMainScreen == &MainScreen()) m_pDocument->m_pMainScreen = nullptr;
  DestroyView(KR_VIEW_MAIN);
  // A close from full screen may find the cursor hidden; it is given back here.
  ShowCursor(true);
}

void CMainFrame::ClearDocumentPointers() {
  if (m_pDocument == nullptr) return;
  // Compared as a FramePort, the type the document stores, and cleared only when the document
  // still points to this frame.
  if (m_pDocument->m_pFrame == static_cast<mv::FramePort*>(this)) m_pDocument->m_pFrame = nullptr;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Stays set from here on. The event filter reads it to decline modal dialogs that handlers still
  // open during the close.
  m_bClosing = true;
  if (IsHandlerLoopRunning()) {
    // Destroying the screens now would free the one whose handler waits
    // under that loop: the loop is ended first, the close comes after.
    event->ignore();
    DeferClose();
    return;
  }
  {
    KRLogScope scope(KR_LOG_DEBUG, Ctx("OnClose"));
    DestroyViews();
  }
  event->accept();
  // The customer sub-window is another top-level: end the loop explicitly,
  // and unconditionally (quit() would first ask every other window).
  QCoreApplication::exit(0);
}

// Level 1 is the application's own loop; a dialog run from a handler makes it 2. The modal and
// popup tests also catch a window that is already up while its loop has not started, or that has
// none.
bool CMainFrame::IsHandlerLoopRunning() {
  return QThread::currentThread()->loopLevel() > 1 || QApplication::activeModalWidget() != nullptr ||
         QApplication::activePopupWidget() != nullptr;
}

// Each further close request answers the open dialogs again, but the flag lets only one chain of
// retries run.
void CMainFrame::DeferClose() {
  AnswerOpenDialogs();
  if (m_bCloseDeferred) return;
  m_bCloseDeferred = true;
  CKRLogManager::Write(KR_LOG_INFO, Ctx("OnClose"),
                       QStringLiteral("the open dialogs are answered; the frame closes when their handlers have returned"));
  QTimer::singleShot(0, this, [this] { RetryDeferredClose(); });
}

// Comes back every kDeferredCloseRetryMs until no handler loop is left, declining dialogs opened
// in between.
void CMainFrame::RetryDeferredClose() {
  if (IsHandlerLoopRunning()) {
    // A wait with a loop of its own (a worker finishing) is waited for.
    AnswerOpenDialogs();
    QTimer::singleShot(kDeferredCloseRetryMs, this, [this] { RetryDeferredClose(); });
    return;
  }
  // Reset before the close is sent, so that closeEvent can defer once more if a loop has started
  // by then.
  m_bCloseDeferred = false;
  mv::CloseOwnWindow(this);
}

void CMainFrame::AnswerOpenDialogs() {
  // The progress dialog's offered cancel is its declined answer: the
  // operation under it ends early and its handler returns.
  mv::progressDialog().PressCancel();
  // An open menu or other popup runs a loop too and counts in IsHandlerLoopRunning, so it has to
  // be closed as well.
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // Only visible modal windows are answered; other top-level windows are left as they are.
    if (window->isVisible() && window->isModal()) AnswerDeclined(window);
  }
}

void CMainFrame::AnswerDeclined(QWidget* window) {
  // Queued, so that the answer reaches a dialog inside its own loop (one
  // being shown has not entered it yet).
  QTimer::singleShot(0, window, [window] {
    if (!window->isVisible()) return;
    // Tested before the general dialog case, so that a message box returns its own declining
    // answer to its caller and not the plain reject code.
    if (auto* box = dynamic_cast<CKRMessageBox*>(window)) {
      box->done(box->DeclineAnswer());
    } else if (auto* dialog = qobject_cast<QDialog*>(window)) {
      dialog->reject();
    } else {
      mv::CloseOwnWindow(window);
    }
  });
}

// ----- Full screen and foreground -----

void CMainFrame::SetFullScreen(bool full) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("SetFullScreen"));
  // The window's real flag decides, not m_bFullScreen. A call for the mode already in force
  // returns here and so does not restore a minimised frame either.
  const bool frameless = (windowFlags() & Qt::FramelessWindowHint) != 0;
  if (frameless == full) return;
  m_bFullScreen = full;
  statusBar()->setVisible(!full);
  ExchangeWindowFlags(full ? (Qt::Window | Qt::FramelessWindowHint) : Qt::Window);
  RestoreIfMinimized();
  menuBar()->setVisible(!full);
  // Monitors may have been plugged in or removed since the last switch. SetFullScreenSub, called
  // further down, reads the table filled here.
  CKRUtility::ResetMonitorTable();
  CKRUtility::EnumMonitors();
  std::vector<CKRUtility::MonitorInfo> monitors;
  for (int i = 0; i < CKRUtility::GetMonitorCount(); ++i) {
    CKRUtility::MonitorInfo info;
    // Monitors that give no information are skipped, so the chosen index counts within this vector
    // and not in the system's numbering: if monitor 0 fails, monitors[0] is monitor 1.
    if (CKRUtility::GetMonitorInfo(i, info)) monitors.push_back(info);
  }
  const int index = mv::ChooseFrameMonitor(FrameSettings().MAIN_DISPLAY_INDEX, monitors);
  if (full) {
    // The minimum size is lifted first; otherwise the frame could not shrink to a monitor smaller
    // than that minimum.
    setMinimumSize(0, 0);
    if (index >= 0) setGeometry(monitors[static_cast<size_t>(index)].rcMonitor);
  } else {
    setMinimumSize(GetMinTrackSize());
    // With no monitor chosen the frame keeps its place and size, and only the mode changes.
    if (index >= 0) {
      resize(GetMinTrackSize());
      move(monitors[static_cast<size_t>(index)].rcMonitor.topLeft());
    }
  }
  // Needed because setWindowFlags hides a window whose flags it changes.
  show();
  SetFullScreenSub(full);
  // A hide still pending from earlier must not fire into the new mode. In full screen the cursor
  // disappears at once, and m_bAutoHideCursor lets each mouse move bring it back for a while.
  StopCursorTimer();
  ShowCursor(!full);
  m_bAutoHideCursor = full;
}

void CMainFrame::ExchangeWindowFlags(Qt::WindowFlags flags) {
  if (!isMinimized()) {
    // Withdrawn and mapped anew: a single transition the window manager
    // carries out in order.
    setWindowFlags(flags);
    return;
  }
  // A minimised frame is not withdrawn: the window manager works through the
  // withdrawal and the restore that follows in its own time; it may map the
  // window itself between our unmap and our map (our map is then lost and the
  // frame stays withdrawn) or hand the icon's hidden state on to the new
  // window. The decoration changes in place; the restore brings it back.
  overrideWindowFlags(flags);
  // overrideWindowFlags changes only the widget's own record, so the native window has to be told
  // separately. There is no handle before the window has first been created.
  if (QWindow* window = windowHandle()) window->setFlags(flags);
}

// Places the customer window on its monitor. It is hidden when there is no monitor for it; leaving
// full screen does not move or hide it otherwise.
void CMainFrame::SetFullScreenSub(bool full) {
  if (m_pSubWindow == nullptr) return;
  KRLogScope scope(KR_LOG_DEBUG, Ctx("SetFullScreenSub"));
  std::vector<CKRUtility::MonitorInfo> monitors;
  for (int i = 0; i < CKRUtility::GetMonitorCount(); ++i) {
    CKRUtility::MonitorInfo info;
    if (CKRUtility::GetMonitorInfo(i, info)) monitors.push_back(info);
  }
  const int index = mv::ChooseCustomerMonitor(FrameSettings().CUSTOMER_DISPLAY_INDEX, monitors);
  if (index < 0) {
    m_pSubWindow->hide();
    return;
  }
  if (!full) return;
  m_pSubWindow->setGeometry(monitors[static_cast<size_t>(index)].rcMonitor);
  m_pSubWindow->show();
}

void CMainFrame::SetForeground(bool front) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("SetForeground"));
  if (front) RestoreIfMinimized();
  QWidget* windows[] = {this, m_pSubWindow};
  for (QWidget* w : windows) {
    if (w == nullptr) continue;
    if (front) {
      w->raise();
      w->activateWindow();
    } else {
      w->lower();
    }
  }
}

void CMainFrame::RestoreIfMinimized() {
  if (!isMinimized()) return;
  // A link-mode start leaves the frame minimised, and raising alone keeps it
  // so. Full screen is the frame's own geometry, not a window state: the
  // frame comes back at the place and size its mode gave it.
  CKRLogManager::Write(KR_LOG_DEBUG, Ctx("RestoreIfMinimized"), QStringLiteral("the minimised frame is restored"));
  // Clears only the minimised bit; the other state bits are kept.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
}

void CMainFrame::ShowFrame() {
  // A minimised frame stays so here: restored now, the full-screen switch
  // that follows would withdraw it while the window manager still brings it
  // back. That switch, or the foreground call, restores it.
  show();
  // A hidden sub-window stays hidden, since SetFullScreenSub may have hidden it for want of a
  // monitor.
  if (m_pSubWindow != nullptr && m_pSubWindow->isVisible()) m_pSubWindow->show();
}

// Paints before it returns, unlike update(), which waits for the event loop. Callers must be on
// the UI thread.
void CMainFrame::RepaintNow() { repaint(); }

void CMainFrame::Close() {
  // Asked for by a handler (the maintenance menu's close, exit.txt): the
  // frame closes once that handler has returned, never under it; what is
  // queued for the screens meanwhile is dropped.
  m_bClosing = true;
  // The timer can also fire inside a dialog's loop; closeEvent then notices that loop and defers
  // the close further.
  QTimer::singleShot(0, this, [this] { mv::CloseOwnWindow(this); });
}

void CMainFrame::UpdateWindowTitle() {
  if (CKRClientView* view = ActiveView()) view->UpdateWindowTitle();
}

void CMainFrame::RefreshTrays() {
  // Only marks the windows for painting, so several calls in a row end in one paint.
  if (CKRClientView* view = ActiveView()) view->update();
  if (m_pSubWindow != nullptr) m_pSubWindow->update();
}

// False also when there is no recognition screen or when it does not implement the interface.
bool CMainFrame::IsRecognitionBusy() const {
  const auto* screen = dynamic_cast<const KRRecognitionScreen*>(GetView(KR_VIEW_RECOGNIZE));
  return screen != nullptr && screen->IsCalculating();
}

bool CMainFrame::IsSaleBeingFinished() const {
  const auto* screen = dynamic_cast<const KRRecognitionScreen*>(GetView(KR_VIEW_RECOGNIZE));
  return screen != nullptr && screen->IsSaleBeingFinished();
}

void CMainFrame::StopViewThread(int index, int bits, bool wait) {
  if (CKRClientView* view = GetView(index)) view->StopThread(static_cast<unsigned>(bits), wait);
}

void CMainFrame::ClearCameraPropertyOpenedFromMenu() {
  if (auto* screen = dynamic_cast<KRCameraPropertyScreen*>(GetView(KR_VIEW_CAMERA_PROPERTY_SETTING))) {
    screen->ClearOpenedFromMenu();
  }
}

// ----- Timers and cursor -----

void CMainFrame::StartTimer(QTimer& timer, int& idSlot, int id, int ms) {
  // Starting a running timer begins its time anew. A negative time counts as 0, so -50 fires on
  // the next pass of the event loop.
  timer.stop();
  timer.start(std::max(ms, 0));
  idSlot = id;
}

void CMainFrame::StopTimer(QTimer& timer, int& idSlot) {
  timer.stop();
  // -1 in the slot means that the timer is not running.
  idSlot = -1;
}

void CMainFrame::StartCursorTimer() { StartTimer(m_timerCursor, m_nCursorTimer, TIMER_KR_HIDE_CURSOR, KR_HIDE_CURSOR_MS); }

void CMainFrame::StopCursorTimer() { StopTimer(m_timerCursor, m_nCursorTimer); }

void CMainFrame::StartSubWindowLiveTimer(int elapseMs) {
  // A QTimer may be started only from the thread it lives in. A call from another thread is run
  // again on the UI thread, where it passes this test.
  if (!mv::UiDispatcher::IsUiThread()) {
    mv::UiDispatcher::RunOnUi(m_nDispatcherId, [this, elapseMs] { StartSubWindowLiveTimer(elapseMs); });
    return;
  }
  StartTimer(m_timerLive, m_nLiveTimer, TIMER_KR_SUB_WINDOW_LIVE, elapseMs);
}

void CMainFrame::StartSubWindowClearTimer(int elapseMs) {
  if (!mv::UiDispatcher::IsUiThread()) {
    mv::UiDispatcher::RunOnUi(m_nDispatcherId, [this, elapseMs] { StartSubWindowClearTimer(elapseMs); });
    return;
  }
  StartTimer(m_timerClear, m_nClearTimer, TIMER_KR_SUB_WINDOW_CLEAR, elapseMs);
}

void CMainFrame::OnTimer(int id) {
  switch (id) {
    case TIMER_KR_HIDE_CURSOR:
      StopCursorTimer();
      // Goes by the mode at the time the timer fires, so outside full screen the cursor is shown,
      // not hidden.
      ShowCursor(!m_bFullScreen);
      break;
    case TIMER_KR_SUB_WINDOW_LIVE:
      StopTimer(m_timerLive, m_nLiveTimer);
      // Only sets a flag and paints nothing here; the sub-window has to pick it up.
      if (m_pSubWindow != nullptr) m_pSubWindow->m_bRefresh.store(1);
      break;
    case TIMER_KR_SUB_WINDOW_CLEAR:
      StopTimer(m_timerClear, m_nClearTimer);
      if (m_pSubWindow != nullptr) {
        // The flag is cleared before the repaint, which runs at once and would otherwise still
        // find the tray marked as shown.
        m_pSubWindow->m_bShowTray.store(0);
        m_pSubWindow->repaint();
      }
      break;
    default:
      break;
  }
}

void CMainFrame::ShowCursor(bool show) { KRCursorVisibility().ShowCursor(show); }

// ----- Commands -----

void CMainFrame::OnFullScreen() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnFullScreen"));
  SetFullScreen(true);
}

void CMainFrame::OnNormalScreen() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnNormalScreen"));
  SetFullScreen(false);
}

void CMainFrame::OnViewMain() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnViewMain"));
  // The capture mode is set back to a default request before the switch, so it is already in force
  // when the screen's hook runs. With no main screen the request is only logged.
  MainScreen().SetCaptureMode(mv::CaptureModeRequest{});
  SwitchView(GetView(KR_VIEW_MAIN));
}

void CMainFrame::OnViewMaintenance() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnViewMaintenance"));
  OpenMaintenance();
}

// The menu command and the mouse gesture both come through here, so neither gets past the test for
// a running sale. The recognition screen and the main screen's port are both asked, and either can
// refuse.
void CMainFrame::OpenMaintenance() {
  // The menu sets the customer's trays aside and its screens capture into
  // the trays; a sale being handed over settles the trays it was made of
  // when it ends. The clerk opens the menu once it has.
  if (IsSaleBeingFinished() || MainScreen().IsSaleBeingFinished()) {
    CKRLogManager::Write(KR_LOG_INFO, Ctx("OpenMaintenance"),
                         QStringLiteral("a sale is being handed over: the maintenance menu is not opened"));
    CKRClientView::KRMessageBox(LoadKRString(kMaintenanceDuringSaleText), MB_ICONWARNING);
    return;
  }
  SwitchView(GetView(KR_VIEW_MAINTENANCE));
}

void CMainFrame::OnViewLinkWait() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnViewLinkWait"));
  SwitchView(GetView(KR_VIEW_LINK_WAIT));
}

void CMainFrame::OnEjectUsb() {
  // exec() runs its own event loop, so a close that arrives while the dialog is open takes the
  // deferred path in closeEvent.
  CDlgEject dialog(this);
  dialog.exec();
}

// Works only in the shutdown test: the key then stands for a right-button release at (0, 0), given
// directly to the main or recognition screen, whichever is active. On other screens it does
// nothing.
void CMainFrame::OnRecognize() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnRecognize"));
  if (!CKRUtility::IsShutdownTest()) return;
  if (m_nActiveView == KR_VIEW_MAIN || m_nActiveView == KR_VIEW_RECOGNIZE) {
    if (CKRClientView* view = ActiveView()) view->RBtnUp(0, 0, 0);
  }
}

void CMainFrame::OnAccount() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnAccount"));
  if (!CKRUtility::IsShutdownTest()) return;
  // Goes to the recognition screen whether or not it is the active one, unlike OnRecognize.
  if (CKRClientView* view = GetView(KR_VIEW_RECOGNIZE)) view->MBtnUp(0, 0, 0);
}

void CMainFrame::OnShutdown() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnShutdown"));
  if (!CKRUtility::IsShutdownTest()) return;
  // Set before the workers are stopped, so that code reading the flag while this call waits
  // already sees the exit.
  if (m_pDocument != nullptr) m_pDocument->m_bExiting.store(1);
  // Waits for the named workers, so that capture has ended before the system is told to go down.
  MainScreen().StopThread(KR_THREAD_CAPTURE | KR_THREAD_EXTRACT_REGION | KR_THREAD_AUTO_CAMERA_PROPERTY, true);
  CKRUtility::ExitWindowsMV(FrameSettings().SHUTDOWN_TYPE);
}

void CMainFrame::OnEndSession(bool ending) {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnEndSession"));
  CKRLogManager::Write(KR_LOG_INFO, Ctx("OnEndSession"), ending ? QStringLiteral("Ending") : QStringLiteral("Not Ending"));
  // A session end that was called off is only logged; workers and frame go on.
  if (!ending) return;
  MainScreen().StopThread(KR_THREAD_CAPTURE | KR_THREAD_EXTRACT_REGION | KR_THREAD_AUTO_CAMERA_PROPERTY, true);
  mv::CloseOwnWindow(this);
}

void CMainFrame::OnSettingPos() {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnSettingPos"));
  KRCheckoutDialogs& dialogs = KRCheckoutDialogsOf();
  if (!dialogs.settingPos) {
    KRLogMissingDialog(Ctx("OnSettingPos"), QStringLiteral("The POS link settings dialog"));
    return;
  }
  if (m_pDocument == nullptr) return;
  dialogs.settingPos(this, &m_pDocument->Settings());
}

// True means that the id belongs to the frame, not that something happened: a test key outside the
// test is taken here too and goes no further.
bool CMainFrame::FrameCommand(int id) {
  switch (id) {
    case ID_FULL_SCREEN: OnFullScreen(); return true;
    case ID_NORMAL_SCREEN: OnNormalScreen(); return true;
    case ID_VIEW_MAIN: OnViewMain(); return true;
    case ID_VIEW_MAINTENANCE: OnViewMaintenance(); return true;
    case ID_VIEW_LINK_WAIT: OnViewLinkWait(); return true;
    case ID_EJECT_USB: OnEjectUsb(); return true;
    case ID_RECOGNIZE: OnRecognize(); return true;
    case ID_ACCOUNT: OnAccount(); return true;
    case ID_SHUTDOWN: OnShutdown(); return true;
    case ID_SETTING_POS: OnSettingPos(); return true;
    default: return false;
  }
}

// Covers the same ids as FrameCommand, and the two must be kept in step: an id missing here is
// reported as disabled unless the screen or the application hook answers for it, and
// ExecuteCommand then refuses it. The pairs are enabled, checked.
bool CMainFrame::FrameCommandUI(int id, KRCommandUI& ui) const {
  const int active = m_nActiveView;
  switch (id) {
    case ID_FULL_SCREEN:
      ui = {true, m_bFullScreen};
      return true;
    case ID_NORMAL_SCREEN:
      ui = {true, !m_bFullScreen};
      return true;
    case ID_VIEW_MAIN: {
      // Relies on the numbering of the screens: each index from KR_VIEW_MAIN to KR_VIEW_CORRECT
      // counts as this group. The entry is ticked and disabled while one of them is active. The
      // maintenance entry uses its range in the same way.
      const bool on = active >= KR_VIEW_MAIN && active <= KR_VIEW_CORRECT;
      ui = {!on, on};
      return true;
    }
    case ID_VIEW_MAINTENANCE: {
      const bool on = active >= KR_VIEW_MAINTENANCE && active <= KR_VIEW_ENVIRONMENT_SETTING;
      ui = {!on, on};
      return true;
    }
    case ID_VIEW_LINK_WAIT: {
      const bool on = active == KR_VIEW_LINK_WAIT;
      // Offered in link mode only, and not while the screen is already showing.
      ui = {!on && FrameSettings().IsLinkMode(), on};
      return true;
    }
    // Always enabled, so that the keys get through; the three test commands check for the shutdown
    // test in their handlers.
    case ID_EJECT_USB:
    case ID_RECOGNIZE:
    case ID_ACCOUNT:
    case ID_SHUTDOWN:
      ui = {true, false};
      return true;
    case ID_SETTING_POS:
      ui = {static_cast<bool>(KRCheckoutDialogsOf().settingPos), false};
      return true;
    default:
      return false;
  }
}

// The first that knows the id decides: the active screen, the document, the frame, then the
// application hook. A screen can therefore override a frame command. An id nobody knows is
// disabled and unchecked.
KRCommandUI CMainFrame::CommandState(int id) const {
  KRCommandUI ui;
  if (CKRClientView* view = ActiveView(); view != nullptr && view->UpdateMenuCommand(id, ui)) return ui;
  if (IsDocCommand(id)) {
    ui.enabled = m_pDocument != nullptr && m_pDocument->OnUpdateDocCommand();
    return ui;
  }
  if (FrameCommandUI(id, ui)) return ui;
  if (m_appCommandUI && m_appCommandUI(id, ui)) return ui;
  return KRCommandUI{false, false};
}

bool CMainFrame::ExecuteCommand(int id) {
  // Asked anew at the time of the call, because the menu's state may be old and entries with a key
  // are never greyed out.
  if (!CommandState(id).enabled) return false;
  // A screen that declines the command passes it on, in the same order that CommandState uses.
  if (CKRClientView* view = ActiveView(); view != nullptr && view->OnMenuCommand(id)) return true;
  if (IsDocCommand(id)) return m_pDocument != nullptr && m_pDocument->OnCommand(id);
  if (FrameCommand(id)) return true;
  return m_appCommand && m_appCommand(id);
}

QAction* CMainFrame::Action(int id) const {
  const auto it = m_actions.find(id);
  return it == m_actions.end() ? nullptr : it->second;
}

// ----- Mouse -----

QPoint CMainFrame::ScreenAreaPoint(const QPointF& global) const {
  // The stack's coordinates are those of the screens; areas noted as shown and points posted to a
  // screen both use them.
  return m_pStack != nullptr ? m_pStack->mapFromGlobal(global.toPoint()) : mapFromGlobal(global.toPoint());
}

bool CMainFrame::IsOwnWidget(QObject* receiver) const {
  if (receiver == nullptr || !receiver->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(receiver);
  // Dialogs, open menus and the customer sub-window are windows of their own and fail this test,
  // even when the frame is their parent.
  if (widget->window() != this) return false;
  // The menu bar is no part of the screen area (it was not in the client
  // area of the system's windows either).
  const QMenuBar* bar = menuBar();
  return !(widget == bar || bar->isAncestorOf(widget));
}

// Recognises the copies Qt sends up the parent chain and records every other event as the latest,
// so it must be called once per delivery. A press on a label is recorded; the same press arriving
// at the screen behind it matches in type, time, point and buttons and is reported as a duplicate.
bool CMainFrame::IsDuplicate(QObject* receiver, const QEvent* event) {
  const auto* e = static_cast<const QMouseEvent*>(event);
  // Qt's copies for the parents carry the global point in whole pixels.
  const QPoint global = e->globalPosition().toPoint();
  const bool sameEvent = m_last.type == e->type() && m_last.timestamp == e->timestamp() && m_last.global == global &&
                         m_last.buttons == static_cast<int>(e->buttons());
  bool parentOfLast = false;
  if (sameEvent && receiver->isWidgetType() && m_last.receiver && m_last.receiver->isWidgetType()) {
    parentOfLast = static_cast<QWidget*>(receiver)->isAncestorOf(static_cast<QWidget*>(m_last.receiver.data()));
  }
  if (sameEvent && parentOfLast) {
    // Qt hands an event the child did not take on to its parent: the same
    // physical event, forwarded once already.
    m_last.receiver = receiver;
    return true;
  }
  m_last = {e->type(), e->timestamp(), global, static_cast<int>(e->buttons()), receiver};
  return false;
}

// True when the event has to be swallowed. Each press, touch or key is a sequence with its own
// name, and m_shownInput is told its beginning, continuation and end, so that it can treat the
// later steps in line with the first.
bool CMainFrame::IsMadeForEarlierScreen(QObject* receiver, QEvent* event) {
  using Step = mv::ShownScreenInput::Step;
  constexpr auto kTap = mv::ShownScreenInput::Kind::Tap;
  constexpr auto kKey = mv::ShownScreenInput::Kind::Key;
  if (!event->isInputEvent()) return false;
  auto* input = static_cast<QInputEvent*>(event);
  // The program's own events carry no time: they always count.
  const quint64 time = input->timestamp();
  if (time == 0) return false;
  const qint64 now = SteadyMs();
  // Dialogs, the menu bar and the customer sub-window keep their input; it
  // tells the clocks' distance all the same.
  if (!IsOwnWidget(receiver)) {
    m_shownInput.Observe(time, now);
    return false;
  }
  bool drop = false;
  bool begins = false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // Qt sends a double click in place of the second press, so it begins a sequence like a press
      // does.
      begins = true;
      const auto* press = static_cast<QMouseEvent*>(event);
      drop = m_shownInput.Drop(kTap, Step::Begin, press->button(), time, now,
                               ScreenAreaPoint(press->globalPosition()));
      break;
    }
    case QEvent::MouseButtonRelease:
      drop = m_shownInput.Drop(kTap, Step::End, static_cast<QMouseEvent*>(event)->button(), time, now);
      break;
    case QEvent::MouseMove: {
      // A move counts with the presses it is made with.
      const int held = static_cast<int>(static_cast<QMouseEvent*>(event)->buttons());
      if (held == 0) m_shownInput.Observe(time, now);
      // Walks through the held buttons bit by bit: with left and right held, held is 3, so 1 and 2
      // are asked and 4 ends the loop. Every held button is asked, and one dropped sequence is
      // enough to drop the move. The test for 0 ends the loop if the bit is shifted out.
      for (int button = 1; button != 0 && button <= held; button <<= 1) {
        if ((held & button) != 0 && m_shownInput.Drop(kTap, Step::Continue, button, time, now)) drop = true;
      }
      break;
    }
    case QEvent::TouchBegin: {
      begins = true;
      const auto* touch = static_cast<QTouchEvent*>(event);
      // Stays empty for a touch that brings no points; otherwise the first finger stands for the
      // whole touch.
      std::optional<QPoint> at;
      if (!touch->points().isEmpty()) at = ScreenAreaPoint(touch->points().first().globalPosition());
      drop = m_shownInput.Drop(kTap, Step::Begin, kTouchSequence, time, now, at);
      break;
    }
    case QEvent::TouchUpdate:
      drop = m_shownInput.Drop(kTap, Step::Continue, kTouchSequence, time, now);
      break;
    case QEvent::TouchEnd:
      drop = m_shownInput.Drop(kTap, Step::End, kTouchSequence, time, now);
      break;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
      // Qt offers a key as ShortcutOverride before the KeyPress. Both use the same name, but only
      // the press counts as the beginning, so a dropped key is logged once.
      begins = event->type() == QEvent::KeyPress;
      drop = m_shownInput.Drop(kKey, Step::Begin, kKeySequence | static_cast<QKeyEvent*>(event)->key(), time, now);
      // Taken by the focus widget, so that no shortcut of the frame runs;
      // the key press that follows is dropped in turn.
      if (drop) event->accept();
      break;
    case QEvent::KeyRelease:
      drop = m_shownInput.Drop(kKey, Step::End, kKeySequence | static_cast<QKeyEvent*>(event)->key(), time, now);
      break;
    default:
      m_shownInput.Observe(time, now);
      break;
  }
  // Only the beginning is logged; the moves and the release that belong to it are dropped without
  // a line.
  if (drop && begins) {
    const QString text = m_shownInput.WasLastDropForArea()
                             ? QStringLiteral("a tap made before what lies under it on screen %1 was shown is dropped")
                             : QStringLiteral("input made before screen %1 was shown is dropped");
    CKRLogManager::Write(KR_LOG_INFO, Ctx("PreTranslateMessage"), text.arg(m_nActiveView));
  }
  return drop;
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Comes first: returning true keeps the event from its receiver, and the active screen gets no
  // copy of it either.
  if (IsMadeForEarlierScreen(watched, event)) return true;
  if (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) NoteControlShown(watched);
  if (IsMouse(type)) {
    // IsDuplicate records what it sees, so it is asked only after the widget is known to be the
    // frame's; input in dialogs leaves the record untouched.
    if (IsOwnWidget(watched) && !IsDuplicate(watched, event)) ForwardMouse(watched, event);
  } else if (type == QEvent::Leave) {
    if (IsOwnWidget(watched)) ForwardLeave(watched);
  } else if (type == QEvent::Show && m_bClosing && watched->isWidgetType()) {
    // A dialog that a handler opens after its first one was answered.
    auto* window = static_cast<QWidget*>(watched);
    if (window->isWindow() && window->isModal()) AnswerDeclined(window);
  }
  return QMainWindow::eventFilter(watched, event);
}

// Queued, so the screen handles the message after the current event is done. With no active screen
// the message is lost.
void CMainFrame::PostToActive(int msg, qintptr wParam, qintptr lParam) {
  if (CKRClientView* view = ActiveView()) mv::UiDispatcher::Post(view->DispatcherId(), msg, wParam, lParam);
}

void CMainFrame::ForwardMouse(QObject* receiver, QEvent* event) {
  // Input a control drops (made while its handler ran) is not a tap either.
  if (CKRWnd::IsDroppedInput(receiver, event)) return;
  const auto* e = static_cast<const QMouseEvent*>(event);
  const QPoint point = ScreenAreaPoint(e->globalPosition());
  const unsigned keys = KeyFlags(*e);
  const qintptr packed = KRPackPoint(point.x(), point.y());
  const QSize client = m_pStack != nullptr ? m_pStack->size() : size();
  switch (event->type()) {
    case QEvent::MouseMove:
      // Each move in full screen shows the cursor and restarts the hide timer, so it vanishes only
      // after the mouse has rested.
      if (m_bFullScreen && m_bAutoHideCursor) {
        ShowCursor(true);
        StartCursorTimer();
      }
      PostToActive(WM_KR_MOUSE_MOVE, keys, packed);
      break;
    case QEvent::MouseButtonPress:
      if (e->button() == Qt::LeftButton) PostToActive(WM_KR_LBUTTON_DOWN, keys, packed);
      else if (e->button() == Qt::RightButton) PostToActive(WM_KR_RBUTTON_DOWN, keys, packed);
      else if (e->button() == Qt::MiddleButton) PostToActive(WM_KR_MBUTTON_DOWN, keys, packed);
      break;
    case QEvent::MouseButtonRelease:
      if (e->button() == Qt::LeftButton) {
        // Taken before the gesture runs: the release goes to the screen the tap was made on, even
        // if the gesture brings up another.
        const CKRClientView* target = ActiveView();
        RunGesture(m_gestures.OnTap(point, client, m_nActiveView));
        if (target != nullptr) {
          // Asked now, before the control under the point takes the release.
          const unsigned onControl = target->IsTapOnControl(point.x(), point.y()) ? MK_KR_ON_CONTROL : 0;
          mv::UiDispatcher::Post(target->DispatcherId(), WM_KR_LBUTTON_UP, keys | onControl, packed);
        }
      } else if (e->button() == Qt::RightButton) {
        PostToActive(WM_KR_RBUTTON_UP, keys, packed);
      } else if (e->button() == Qt::MiddleButton) {
        PostToActive(WM_KR_MBUTTON_UP, keys, packed);
      }
      break;
    case QEvent::MouseButtonDblClick:
      // Only the gesture sees a double click; the screen gets no button-down message for it, but
      // the release that follows is posted as usual.
      if (e->button() == Qt::LeftButton) RunGesture(m_gestures.OnDoubleClick(point, client, m_nActiveView));
      break;
    default:
      break;
  }
}

// Only controls that asked through TrackLeave report the pointer leaving; for other widgets
// nothing is posted.
void CMainFrame::ForwardLeave(QObject* receiver) {
  const auto* control = dynamic_cast<const CKRWnd*>(receiver);
  if (control == nullptr || !control->IsLeaveTracked()) return;
  PostToActive(WM_KR_MOUSE_LEAVE, 0, 0);
}

void CMainFrame::RunGesture(mv::GestureAction action) {
  if (action == mv::GestureAction::None) return;
  // Not inside the event being delivered: a switch to full screen makes the
  // window anew.
  mv::UiDispatcher::RunOnUi(m_nDispatcherId, [this, action] {
    if (action == mv::GestureAction::ToggleFullScreen) {
      // The mode is read when the queued action runs, so the toggle starts from the state the
      // frame has then, not from the one at the time of the tap.
      if (m_bFullScreen) OnNormalScreen();
      else OnFullScreen();
    } else if (action == mv::GestureAction::OpenMaintenance) {
      OpenMaintenance();
    }
  });
}
