/*
 * Drives a run that creates or deletes learning results on a worker thread, and shows its text and
 * progress. A button press or an automatic opening ends in StartThread, which fills the worker's
 * fields, hands it this screen as sink and the shared bar, and starts it. The worker answers
 * through the sink methods, which pass through Posted so that controls are touched on the
 * user-interface thread. IsBusy ties it together: it keeps the two workers from starting over each
 * other and holds back presses and hover texts during a run.
 */
#include "maintenance/learning_result_view.h"

#include "maintenance/item_list_view.h"
#include "maintenance/maintenance_rules.h"

#include "learningtools/create_learning_thread.h"
#include "learningtools/delete_learning_thread.h"

#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/link_files.h"
#include "shell/main_screen_port.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"
#include "shell/ui_dispatcher.h"

#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"

#include <QProgressBar>

using namespace mv::maint;

namespace {
const QString kContext = QStringLiteral("CKRLearningResultView");
// These numbers go to MakeButton and again to ButtonSize in LayoutControls, so a button's place
// follows the size of its own picture.
constexpr int kReflectPicture = 87;
constexpr int kBackPicture = 35;
constexpr int kDeletePicture = 45;
constexpr int kCorrectPicture = 88;
}  // namespace

CKRLearningResultView::CKRLearningResultView(CKRClientDoc* doc)
    : MaintenanceScreen(doc),
      m_pCreate(std::make_unique<CKRCreateLearningThread>()),
      m_pDelete(std::make_unique<CKRDeleteLearningThread>()) {
  m_strTitle = LoadKRString(40142);
  m_crBackColor = KRRgb(238, 238, 238);
  m_pDelete->m_bKeepProgress = 1;
}

CKRLearningResultView::~CKRLearningResultView() {
  // Both workers are told to stop before either is destroyed, so the second is already winding
  // down while the first is waited for.
  StopThread(KR_THREAD_ALL, false);
  // The workers end with the screen: quit and wait for their threads before
  // the sink and the bar they use go.
  m_pCreate.reset();
  // Members are destroyed in reverse order of declaration, and the settings copy and the bar are
  // declared after the workers. Without these explicit resets they would go first, while a worker
  // still held raw pointers to them.
  m_pDelete.reset();
  m_pBar.reset();
}

// Stops at the first control that cannot be made and returns false; the pointers of the later ones
// then stay null, which is why other methods test a control before they use it.
bool CKRLearningResultView::OnCreate() {
  m_btnReflect = MakeButton({IDC_BTN_REFLECT, 40143, kReflectPicture, "do not create create button.", {160, 60}});
  if (m_btnReflect == nullptr) return false;
  m_btnBack = MakeButton({IDC_BTN_BACK, 40057, kBackPicture, "do not create back button.", {160, 60}});
  if (m_btnBack == nullptr) return false;
  m_btnDelete = MakeButton({1058, 40116, kDeletePicture, "do not create delete button.", {160, 60}});
  if (m_btnDelete == nullptr) return false;
  m_btnCorrect = MakeButton({IDC_BTN_CORRECT, 40181, kCorrectPicture, "do not create corrrect button.", {160, 60}});
  if (m_btnCorrect == nullptr) return false;
  m_stcMessage = MakeControl<CKRWnd>(IDC_STC_MESSAGE, LoadKRString(40144), "do not create messasge window.");
  if (m_stcMessage == nullptr) return false;
  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QString::number(IDC_PROGRESS_LEARNING));
  m_progress->setTextVisible(false);
  m_stcTitle = MakeControl<CKRStatic>(IDC_STC_TITLE, LoadKRString(40142), "do not create title window.");
  if (m_stcTitle == nullptr) return false;
  m_stcBand = MakeControl<CKRStatic>(IDC_STC_BAND, QString(), "do not create button window.");
  if (m_stcBand == nullptr) return false;
  // Backgrounds: under the buttons that lie on them, so that taps reach the buttons.
  m_stcTitle->lower();
  m_stcBand->lower();
  for (CKRStatic* s : {m_stcTitle, m_stcBand}) {
    s->m_crBack = KRRgb(220, 220, 220);
    s->m_bFrame = 0;
  }
  m_stcTitle->m_bOutline = 0;
  m_stcTitle->m_nAlign = KR_ALIGN_HCENTER | KR_ALIGN_VCENTER;
  m_stcMessage->m_bOutline = 0;
  // The guarded pointer turns null when the bar widget is deleted, so a progress state that is
  // delivered late is dropped instead of reaching a dead widget.
  QPointer<QProgressBar> bar = m_progress;
  m_pBar = std::make_unique<KRDispatchedProgressBar>(DispatcherId(), [bar](const KRProgressBarState& state) {
    if (bar.isNull()) return;
    bar->setRange(state.lower, state.upper);
    bar->setValue(state.position);
    bar->setVisible(state.visible);
  });
  return true;
}

// The started flag is not cleared after a run, so from the first start on the run-end event
// decides. A created thread alone is no proof of work in progress, as it may exist after its run
// has ended.
bool CKRLearningResultView::IsRunning(const CKRCalcThread& worker, const mv::Event& runEnd, bool started) const {
  return started && worker.IsThreadCreated() && !runEnd.isSet();
}

bool CKRLearningResultView::IsBusy() const {
  return IsRunning(*m_pCreate, m_pCreate->m_evRunEnd, m_bCreateStarted) ||
         IsRunning(*m_pDelete, m_pDelete->m_evRunEnd, m_bDeleteStarted);
}

QString CKRLearningResultView::MessageText() const {
  return m_stcMessage != nullptr ? m_stcMessage->GetWindowText() : QString();
}

// On the user-interface thread fn has finished when this returns; from a worker it may run later.
// The sink methods therefore capture their arguments by value, since references to the caller's
// variables could be dead by then.
bool CKRLearningResultView::Posted(std::function<void()> fn) {
  if (mv::UiDispatcher::IsUiThread()) {
    fn();
    return true;
  }
  return mv::UiDispatcher::RunOnUi(DispatcherId(), std::move(fn));
}

// Success is recognised by the text itself: the worker must send exactly string 40045, or the
// pending flag stays set. Other texts, such as the one that ends a deletion, only change the
// message line.
void CKRLearningResultView::SetText(const QString& text) {
  Posted([this, text] {
    // Only a reflection that ended well answers the pending learning data; a
    // failed or stopped one leaves it for the menu to ask again.
    if (text == LoadKRString(40045)) {
      if (CKRClientAppData* app = App()) app->m_bLearningPending.store(0);
    }
    m_stcMessage->SetWindowText(text);
    m_stcMessage->Redraw();
    PumpPaintMessages(this);
  });
}

void CKRLearningResultView::ShowButton(KROwnerButton button, bool show) {
  Posted([this, button, show] {
    // The delete button is the fallback: a value other than Back, Correct or Reflect lands there,
    // so a new KROwnerButton value needs its own branch.
    CKRButton* target = button == KROwnerButton::Back      ? m_btnBack
                        : button == KROwnerButton::Correct ? m_btnCorrect
                        : button == KROwnerButton::Reflect ? m_btnReflect
                                                           : m_btnDelete;
    target->setVisible(show);
    update();
  });
}

void CKRLearningResultView::EnableControl(int controlId, bool enable) {
  Posted([this, controlId, enable] {
    if (CKRButton* b = Button(controlId)) b->setEnabled(enable);
  });
}

// The user's answer is not handed back to the worker, so this suits notices and not questions.
void CKRLearningResultView::ShowMessageBox(const QString& text, int type) {
  Posted([text, type] { KRMessageBox(text, static_cast<unsigned>(type)); });
}

// Takes the same path as a real press, so the link-mode handling of the back button applies to an
// automatic return too.
void CKRLearningResultView::ClickBackButton() {
  Posted([this] { OnBnClickBtnBack(); });
}

void CKRLearningResultView::OnSwitchView(bool activated) {
  CKRClientView::OnSwitchView(activated);
  if (m_stcMessage == nullptr) return;
  if (activated) {
    IdleSubWindow(false);
    m_stcMessage->SetWindowText(LoadKRString(40144));
    // Decided before the run below starts, when IsBusy is still false for an automatic opening;
    // the automatic flag is what hides reflect and delete in that case.
    const LearningButtons buttons = LearningButtonsOnShow(m_bAutoReflect != 0, IsBusy());
    m_btnBack->setVisible(buttons.back);
    m_btnDelete->setVisible(buttons.del);
    m_btnCorrect->setVisible(buttons.correct);
    m_btnReflect->setVisible(buttons.reflect);
    if (m_bAutoReflect != 0) {
      // StartThread copies m_bAutoReflect into the worker's m_bReturnWhenDone, so the flag may be
      // cleared only afterwards. Clearing it makes the automatic run happen once: the next opening
      // waits for a press unless the flag is set again.
      StartThread(KR_THREAD_LEARNING);
      m_bAutoReflect = 0;
    }
    LayoutControls(width(), height());
  } else {
    // The workers are told to stop; they end their step on their own thread.
    StopThread(KR_THREAD_LEARNING | KR_THREAD_DELETE_LEARNING, false);
  }
  PumpPaintMessages(this);
}

// Starts nothing without a document or while a worker runs. If both flags are given, the
// reflection comes first and the second IsBusy test skips the deletion as long as that reflection
// is running.
void CKRLearningResultView::StartThread(unsigned flags) {
  CKRClientDoc* doc = GetDocument();
  if (doc == nullptr) return;
  if ((flags & KR_THREAD_LEARNING) != 0 && !IsBusy()) {
    // Real-time learning is told to stop; the install lock of the learning
    // workers keeps two runs consistent.
    if (mv::MainScreenPort* main = MainScreen()) main->StopThread(KR_THREAD_LEARNING, false);
    // Replaced only while neither worker runs, because a running worker reads the copy through a
    // raw pointer. Later changes to the live settings do not reach a run that has started.
    m_pSettingsCopy = std::make_unique<CKRSettings>(0);
    *m_pSettingsCopy = Settings();
    // The low four bits each switch one option. A value of 5 (binary 0101) sets m_bSub1 and
    // m_bAutoGroup and leaves m_bSub2 and m_bUserGroup off.
    const int option = m_pSettingsCopy->m_learnParam.SECOND_RECOG_TYPE;
    CKRCreateLearningThread& w = *m_pCreate;
    w.m_pClientData = doc;
    w.m_pSettings = m_pSettingsCopy.get();
    w.m_bMain = 1;
    w.m_bSub1 = (option & 0x1) != 0;
    w.m_bSub2 = (option & 0x2) != 0;
    w.m_bAutoGroup = (option & 0x4) != 0;
    w.m_bUserGroup = (option & 0x8) != 0;
    w.m_bLoadData = 1;
    w.m_bSave = 1;
    // The worker object outlives its runs, so paths from the last one must go first. With DB_USED
    // other than 0 the list stays empty.
    w.m_arrDataFile.clear();
    if (m_pSettingsCopy->DB_USED == 0) {
      CKRUtility::FindRecogItemFilesIn(w.m_arrDataFile, QString(), QString(), CKRUtility::GetRecogDataDir());
    }
    w.m_pProgress = m_pBar.get();
    w.m_bKeepProgress = 1;
    w.m_pSink = this;
    w.m_nOwnerId = DispatcherId();
    w.m_bReturnWhenDone = m_bAutoReflect;
    // The started flag is set only when the start succeeds; otherwise IsBusy and
    // WaitThreadsStopped would count a run that never began.
    if (KRStartRun(w, w.m_evRunEnd)) {
      m_bCreateStarted = true;
      if (w.IsThreadCreated()) CKRUtility::SetThreadAffinityAllCpus(w.GetThreadHandle());
    }
  }
  if ((flags & KR_THREAD_DELETE_LEARNING) != 0 && !IsBusy()) {
    if (!m_pSettingsCopy) {
      m_pSettingsCopy = std::make_unique<CKRSettings>(0);
      *m_pSettingsCopy = Settings();
    }
    CKRDeleteLearningThread& w = *m_pDelete;
    w.m_pClientData = doc;
    w.m_pSettings = m_pSettingsCopy.get();
    // Every sample file of the recognition-data folder, as the reflection
    // reads them: "delete all learning results" starts learning anew.
    w.m_arrFile.clear();
    CKRUtility::FindRecogItemFilesIn(w.m_arrFile, QString(), QString(), CKRUtility::GetRecogDataDir());
    w.m_pProgress = m_pBar.get();
    w.m_pSink = this;
    if (KRStartRun(w, w.m_evRunEnd)) m_bDeleteStarted = true;
  }
}

// Setting the event only asks a worker to stop. With wait, each worker named in flags is waited
// for in turn, up to the limit, and a timeout is not reported; WaitThreadsStopped gives a result.
void CKRLearningResultView::StopThread(unsigned flags, bool wait) {
  if ((flags & KR_THREAD_LEARNING) != 0 && m_pCreate && m_pCreate->IsThreadCreated()) {
    m_pCreate->m_evStop.set();
    if (wait) m_pCreate->m_evDone.wait(10000);
  }
  if ((flags & KR_THREAD_DELETE_LEARNING) != 0 && m_pDelete && m_pDelete->IsThreadCreated()) {
    m_pDelete->m_evStop.set();
    if (wait) m_pDelete->m_evDone.wait(10000);
  }
}

// The wait stands left of && on purpose: with ended first, a timeout of the first worker would
// skip the wait for the second. The limit counts for each worker, so 10000 can take up to 20000 ms
// in all. With nothing started it returns true at once.
bool CKRLearningResultView::WaitThreadsStopped(int timeoutMs) {
  bool ended = true;
  if (m_bCreateStarted) ended = KRWaitRunEnd(*m_pCreate, m_pCreate->m_evRunEnd, timeoutMs) && ended;
  if (m_bDeleteStarted) ended = KRWaitRunEnd(*m_pDelete, m_pDelete->m_evRunEnd, timeoutMs) && ended;
  return ended;
}

void CKRLearningResultView::LayoutControls(int cx, int cy) {
  if (m_stcTitle == nullptr) return;
  const int m = M();
  const int t = T();
  // Turns a position and size into the edges that mv::Rect holds: at(10, 20, 30, 40) gives {10,
  // 20, 40, 60}.
  auto at = [](int x, int y, int w, int h) { return mv::Rect{x, y, x + w, y + h}; };
  m_stcTitle->MoveWindow(at(0, 0, cx, t));
  // One sixth of the width stays free on either side: with cx 1200 the message starts at 200 and
  // is 800 wide. The bar below uses the same columns.
  m_stcMessage->MoveWindow(at(cx / 6, t + 2 * m, 4 * cx / 6, t));
  m_progress->setGeometry(cx / 6, 2 * t + 3 * m, 4 * cx / 6, t);
  const QSize back = ButtonSize(kBackPicture);
  const QSize correct = ButtonSize(kCorrectPicture);
  const QSize reflect = ButtonSize(kReflectPicture);
  const QSize del = ButtonSize(kDeletePicture);
  const int h = std::max({back.height(), correct.height(), reflect.height()});
  // The band leaves m above the tallest of these buttons and m below. With cy 800, m 10 and h 60
  // it starts at 720 and is 80 high, and the buttons end at 790.
  m_stcBand->MoveWindow(at(0, cy - 2 * m - h, cx, 2 * m + h));
  m_btnBack->MoveWindow(at(m, cy - m - back.height(), back.width(), back.height()));
  m_btnCorrect->MoveWindow(at(cx / 2 - correct.width() / 2, cy - m - correct.height(), correct.width(), correct.height()));
  m_btnReflect->MoveWindow(at(cx - m - reflect.width(), cy - m - reflect.height(), reflect.width(), reflect.height()));
  // Delete is centred on the same point as correct, so showing both at once would lay one over the
  // other.
  m_btnDelete->MoveWindow(at(cx / 2 - del.width() / 2, cy - m - del.height(), del.width(), del.height()));
  if (KRMainFrame() != nullptr) {
    m_stcTitle->m_font = ScaledFont(KR_FONT_TITLE);
    m_stcMessage->m_font = ScaledFont(KR_FONT_NORMAL);
    for (CKRButton* b : {m_btnReflect, m_btnBack, m_btnDelete, m_btnCorrect}) b->m_font = ScaledFont(KR_FONT_NORMAL);
  }
  for (CKRButton* b : {m_btnReflect, m_btnBack, m_btnDelete, m_btnCorrect}) StyleButton(b);
  StyleText(m_stcTitle);
  StyleText(m_stcMessage);
}

void CKRLearningResultView::DrawContents(QPainter& painter, const mv::Rect&) {
  DrawControls(painter, {m_stcTitle, m_stcMessage, m_stcBand, m_btnBack, m_btnDelete, m_btnCorrect, m_btnReflect});
}

void CKRLearningResultView::MouseMove(unsigned, int x, int y) {
  // During a run the message line belongs to the worker, and a hover text would overwrite its
  // report.
  if (IsBusy() || m_stcMessage == nullptr) return;
  const auto over = [x, y](CKRButton* b) {
    if (!b->IsWindowVisible()) return false;
    const mv::Rect r = b->GetParentRect();
    // HitTest gets a point relative to the button, so the button's corner is taken off first: x
    // 105 over a button whose left edge is 100 becomes 5.
    return b->HitTest(x - r.left, y - r.top);
  };
  QString text;
  if (over(m_btnDelete)) {
    text = LoadKRString(40145);
  } else if (over(m_btnReflect)) {
    text = LoadKRString(40144);
  } else if (over(m_btnCorrect)) {
    text = LoadKRString(40343);
  }
  // Away from the buttons the last text stays. An unchanged text is not set again, which spares a
  // redraw on each small mouse move.
  if (text.isEmpty() || text == m_stcMessage->GetWindowText()) return;
  m_stcMessage->SetWindowText(text);
  m_stcMessage->Redraw();
}

void CKRLearningResultView::OnCommand(int id, int) {
  switch (id) {
    case IDC_BTN_REFLECT: OnBnClickBtnReflect(); break;
    case IDC_BTN_BACK: OnBnClickBtnBack(); break;
    // The same literal is given to the delete button in OnCreate; the two must change together.
    case 1058: OnBnClickBtnDelete(); break;
    case IDC_BTN_CORRECT: OnBnClickBtnCorrect(); break;
    default: break;
  }
}

void CKRLearningResultView::OnBnClickBtnReflect() {
  KRLogScope scope(KR_LOG_DEBUG, kContext + QStringLiteral("::OnBnClickBtnReflect"));
  if (IsBusy()) return;
  StartThread(KR_THREAD_LEARNING);
  PumpPaintMessages(this);
}

void CKRLearningResultView::OnBnClickBtnDelete() {
  KRLogScope scope(KR_LOG_DEBUG, kContext + QStringLiteral("::OnBnClickBtnDelete"));
  if (IsBusy()) return;
  // Clears what the last run left on the bar before the question appears. Any answer but Yes
  // leaves the samples and the learning result as they are.
  m_progress->setValue(0);
  if (KRMessageBox(LoadKRString(40146), MB_YESNO | MB_ICONQUESTION) == IDYES) StartThread(KR_THREAD_DELETE_LEARNING);
  PumpPaintMessages(this);
}

void CKRLearningResultView::OnBnClickBtnCorrect() {
  KRLogScope scope(KR_LOG_DEBUG, kContext + QStringLiteral("::OnBnClickBtnCorrect"));
  if (IsBusy()) return;
  if (auto* list = ScreenAt<CKRItemListView>(KR_VIEW_ITEM_LIST)) {
    // The list gets its mode and select target before the switch, so they are in place when it is
    // shown.
    list->SetOpenMode(KR_VIEW_LEARNING_RESULT, KR_VIEW_RECOG_EDIT, true, false, true);
    list->SetSelectTarget(Settings().SHOW_PRICE_AT_ITEM_LIST);
  }
  nav().Switch(KR_VIEW_ITEM_LIST);
  PumpPaintMessages(this);
}

// Does not test IsBusy, unlike the other buttons: the user may leave during a run, and a worker's
// own request to return arrives here too, perhaps before its run counts as ended.
void CKRLearningResultView::OnBnClickBtnBack() {
  KRLogScope scope(KR_LOG_DEBUG, kContext + QStringLiteral("::OnBnClickBtnBack"));
  int target = m_nReturnView;
  if (Settings().IsLinkMode() && m_nReturnView == KR_VIEW_LINK_WAIT) {
    if (CKRClientAppData* app = App()) {
      // The mask names the command file of the request being served: maintenance in the
      // maintenance state, master in any other.
      const int mask = app->m_nLinkState.load() == KR_LINK_STATE_MAINTENANCE ? KR_LINK_FILE_MAINTENANCE : KR_LINK_FILE_MASTER;
      app->StartLinkPos(true, true, mask);
    }
    target = KR_VIEW_LINK_WAIT;
  }
  nav().Switch(target);
  m_progress->setValue(0);
}
