/*
 * Holds what the screens have in common: list sizes, painting, message and mouse handling,
 * switching, boxes and the window title, plus the controls of the capture mode. Messages arrive
 * through the UI dispatcher in OnMessage, which repaints, switches or starts work, and passes
 * mouse input on to the active tool and the screen's own handlers. Painting and layout do nothing
 * until OnInitialUpdate has run, so it must be called once the screen is built. The main frame is
 * looked up on each use and may be missing.
 */
#include "shell/ui/client_view.h"

#include "shell/ui/cursor_shown_scope.h"
#include "shell/ui/kr_button.h"
#include "shell/ui/main_frame.h"

#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"
#include "shell/ui_dispatcher.h"

#include "engine/learning.h"
#include "foundation/kr_constants.h"
#include "foundation/app_context.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "model/item.h"
#include "model/result_list.h"

#include <QFileInfo>
#include <QPainter>
#include <QResizeEvent>

#include <optional>

namespace {

QString Ctx(const char* method) { return QStringLiteral("CKRClientView::") + QLatin1String(method); }

// The frame's packed client point: x in the low, y in the high 16 bits,
// both signed.
int LowWord(qintptr l) { return static_cast<qint16>(static_cast<quint16>(l & 0xFFFF)); }
int HighWord(qintptr l) { return static_cast<qint16>(static_cast<quint16>((l >> 16) & 0xFFFF)); }

// As an unsigned number a negative index becomes very large, so one comparison catches both ends:
// -1 and KR_VIEW_COUNT both give the main screen.
int ClampIndex(int index) { return static_cast<unsigned>(index) < static_cast<unsigned>(KR_VIEW_COUNT) ? index : KR_VIEW_MAIN; }

}  // namespace

CKRClientView::CKRClientView(CKRClientDoc* doc, QWidget* parent)
    : QWidget(parent),
      m_pDefaultTool(std::make_unique<CKRClientViewTool>(this)),
      m_pDocument(doc) {
  m_strTitle = LoadKRString(57344);
  m_crBackColor = Settings().BACK_GROUND_COLOR;
  m_pTool = m_pDefaultTool.get();
  // Every pixel is painted: no erase, no system background.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  // Without a dispatcher the screen simply receives no messages. The destructor takes an id of 0
  // to mean that it was not registered.
  if (mv::UiDispatcher::IsInstalled()) {
    m_nDispatcherId = mv::UiDispatcher::Register([this](int msg, qintptr w, qintptr l) { OnMessage(msg, w, l); });
  }
}

// Leaves the dispatcher first, so that no message reaches a screen that is being taken apart. A
// tool set from outside is not owned but is still told to deactivate, so it must be alive at this
// point.
CKRClientView::~CKRClientView() {
  if (m_nDispatcherId != 0) mv::UiDispatcher::Unregister(m_nDispatcherId);
  if (m_pTool != nullptr && m_pTool != m_pDefaultTool.get()) m_pTool->Deactivate();
}

// Fills v[0] to v[11], so the array needs at least twelve entries. Each cell is an even share of
// its list's space, cut to 95 percent to leave a gap, all in whole numbers. With w 1280, a width
// rate of 50 and 4 columns, v[1] is 640 and v[2] is 160 * 95 / 100 = 152.
void CKRClientView::CalcBaseListLengths(const CKRSettings& s, int w, int h, bool japanese, int* v, int* labelHeight) {
  constexpr int band = 60;
  // A row or column count of 0 in the settings counts as 1, which avoids a division by zero.
  const auto safe = [](int n) { return n != 0 ? n : 1; };
  v[0] = 0;
  v[1] = w * s.CORRECT_LIST_WIDTH_RATE / 100;
  v[2] = (v[1] / safe(s.CORRECT_LIST_COL)) * 95 / 100;
  v[3] = ((h - band - 32) / safe(s.CORRECT_LIST_ROW)) * 95 / 100;
  v[4] = (w / safe(s.ITEM_LIST_COL)) * 95 / 100;
  // The other languages give up more height: of 1024 pixels Japanese leaves 862 for the item rows,
  // the others 810.
  const int x = japanese ? h - band - 102 : h - 2 * band - 94;
  v[5] = (x / safe(s.ITEM_LIST_ROW)) * 95 / 100;
  *labelHeight = v[5] * s.LIST_LABEL_HEIGHT_RATE / 100;
  for (int i = 6; i <= 9; ++i) v[i] = h * 25 / 100;
  // Uses v[9], so the loop above has to run first. With h 1024 that is 256, and a width of 1280
  // leaves 992 to share among the columns.
  v[10] = ((w - v[9] - 32) / safe(s.RECOG_LIST_COL)) * 95 / 100;
  v[11] = ((h - band - 144) / safe(s.RECOG_LIST_ROW)) * 95 / 100;
}

// The list sizes are worked out before InitialUpdate(), so a derived screen can use them there.
// The initialized flag is set only after that call. Resize events that came earlier were ignored,
// so the layout is done here for the size the widget has by now.
void CKRClientView::OnInitialUpdate() {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("OnInitialUpdate"));
  if (m_pSettings == nullptr) m_pSettings = KRSettings();
  const CKRSettings& s = Settings();
  QSize base = s.BASE_DISPLAY_SIZE;
  // A zero in either dimension means that no base display is set, so the primary monitor's size is
  // taken.
  if (base.width() == 0 || base.height() == 0) {
    CKRUtility::MonitorInfo primary;
    // No primary monitor either: the painter's own base display.
    base = CKRUtility::GetPrimaryMonitorInfo(primary) ? primary.rcMonitor.size() : QSize(1024, 768);
  }
  CalcBaseListLengths(s, base.width(), base.height(), CKRUtility::GetLanguage() == 0, m_nBaseListLength,
                      &m_nBaseListLabelHeight);
  InitialUpdate();
  m_bInitialized = 1;
  CalcLayout(width(), height());
  LayoutControls(width(), height());
  update();
}

// ----- Painting and size -----

void CKRClientView::paintEvent(QPaintEvent*) {
  if (!m_bInitialized) return;
  QPainter painter(this);
  const mv::Rect client{0, 0, width(), height()};
  // Qt erases nothing for this widget, so the whole area must be filled before the contents are
  // drawn.
  painter.fillRect(client.ToQRect(), KRToQColor(m_crBackColor));
  DrawContents(painter, client);
}

// The base class handles the event first, so the frame is told only after the painting is done,
// and only for the screen that is on show.
bool CKRClientView::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::Paint) {
    if (auto* frame = dynamic_cast<CMainFrame*>(window()); frame != nullptr && frame->ActiveView() == this) {
      frame->NoteViewPainted();
    }
  }
  return handled;
}

// Does nothing for a screen whose window is not the main frame.
void CKRClientView::NoteAreaShown(const mv::Rect& rect) {
  if (auto* frame = dynamic_cast<CMainFrame*>(window()); frame != nullptr) frame->NoteAreaShown(this, rect.ToQRect());
}

void CKRClientView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!m_bInitialized) return;
  CalcLayout(width(), height());
  LayoutControls(width(), height());
}

void CKRClientView::UpdateImage(int) { update(); }

void CKRClientView::OnSwitchView(bool activated) {
  if (!activated) return;
  UpdateWindowTitle();
  // Activated again while on show (a retry, an undo, a camera reconnect):
  // a tap made on what it showed before no longer counts.
  if (auto* frame = dynamic_cast<CMainFrame*>(window()); frame != nullptr && frame->ActiveView() == this) {
    frame->NoteViewShown();
  }
}

// ----- Messages -----

void CKRClientView::OnMessage(int msg, qintptr wParam, qintptr lParam) {
  switch (msg) {
    case WM_KR_SWITCH_VIEW: {
      KRLogScope scope(KR_LOG_DEBUG, Ctx("OnSwitchView"));
      // An index out of range is dropped here. SwitchView() would instead turn it into the main
      // screen.
      if (wParam >= 0 && wParam < KR_VIEW_COUNT) SwitchView(static_cast<int>(wParam));
      return;
    }
    case WM_KR_START_THREAD:
      StartThread(static_cast<unsigned>(wParam));
      return;
    // Workers post these once per frame or per region: the repaints they
    // ask for are left to the event loop, which folds the ones that queue up
    // into one (a repaint here, whole screen each time, held the UI thread
    // for tens of milliseconds per region).
    case WM_KR_UPDATE_IMAGE:
      // The base version only asks for a repaint, but a derived screen may replace it, so the
      // repaint is requested here in any case. Qt merges the two requests.
      UpdateImage(static_cast<int>(wParam));
      update();
      return;
    case WM_KR_UPDATE_CONTROL_VISIBLE:
      UpdateControlVisible(static_cast<int>(wParam));
      update();
      return;
    case WM_KR_INIT_CAMERA: {
      KRLogScope scope(KR_LOG_INFO, Ctx("OnInitCamera"));
      CKRLogManager::Write(KR_LOG_ERROR, Ctx("OnInitCamera"), LoadKRString(40342));
      InitCamera();
      update();
      return;
    }
    default:
      break;
  }
  // Relies on the mouse messages having consecutive numbers, from the left button's press to the
  // mouse leaving. Other unknown messages are ignored.
  if (msg >= WM_KR_LBUTTON_DOWN && msg <= WM_KR_MOUSE_LEAVE) {
    RouteMouse(msg, static_cast<unsigned>(wParam), LowWord(lParam), HighWord(lParam));
  }
}

// A button event goes through three stages: the screen's Pre handler, the active tool, then the
// screen's own handler. Moving and leaving have no Pre stage and are not logged.
void CKRClientView::RouteMouse(int msg, unsigned keys, int x, int y) {
  static const char* const kNames[] = {"OnKRLButtonDown", "OnKRRButtonDown", "OnKRMButtonDown",
                                       "OnKRLButtonUp",   "OnKRRButtonUp",   "OnKRMButtonUp"};
  std::optional<KRLogScope> scope;
  // The names are indexed by the distance from the first mouse message, so the table must keep the
  // order of the message numbers.
  if (msg <= WM_KR_MBUTTON_UP) scope.emplace(KR_LOG_DEBUG, Ctx(kNames[msg - WM_KR_LBUTTON_DOWN]));
  // The tool is read once, so a Pre handler that sets another tool affects only the next event;
  // this one still goes to the tool that was active when it arrived.
  CTool* tool = m_pTool;
  switch (msg) {
    case WM_KR_LBUTTON_DOWN:
      PreLBtnDown(keys, x, y);
      if (tool) tool->LBtnDown(keys, x, y);
      LBtnDown(keys, x, y);
      break;
    case WM_KR_RBUTTON_DOWN:
      PreRBtnDown(keys, x, y);
      if (tool) tool->RBtnDown(keys, x, y);
      RBtnDown(keys, x, y);
      break;
    case WM_KR_MBUTTON_DOWN:
      PreMBtnDown(keys, x, y);
      if (tool) tool->MBtnDown(keys, x, y);
      MBtnDown(keys, x, y);
      break;
    case WM_KR_LBUTTON_UP:
      PreLBtnUp(keys, x, y);
      if (tool) tool->LBtnUp(keys, x, y);
      LBtnUp(keys, x, y);
      break;
    case WM_KR_RBUTTON_UP:
      PreRBtnUp(keys, x, y);
      if (tool) tool->RBtnUp(keys, x, y);
      RBtnUp(keys, x, y);
      break;
    case WM_KR_MBUTTON_UP:
      PreMBtnUp(keys, x, y);
      if (tool) tool->MBtnUp(keys, x, y);
      MBtnUp(keys, x, y);
      break;
    case WM_KR_MOUSE_MOVE:
      if (tool) tool->MouseMove(keys, x, y);
      MouseMove(keys, x, y);
      break;
    case WM_KR_MOUSE_LEAVE:
      if (tool) tool->MouseLeave();
      MouseLeave();
      break;
    default:
      break;
  }
}

// ----- Class operations -----

CKRClientView* CKRClientView::SwitchView(int index) {
  CKRLogManager::Write(KR_LOG_DEBUG, Ctx("SwitchView"), QStringLiteral("SwitchView to %1").arg(index));
  CMainFrame* frame = KRMainFrame();
  if (frame == nullptr) return nullptr;
  return frame->SwitchView(frame->GetView(ClampIndex(index)));
}

CKRClientView* CKRClientView::GetView(int index) {
  CMainFrame* frame = KRMainFrame();
  return frame != nullptr ? frame->GetView(ClampIndex(index)) : nullptr;
}

int CKRClientView::KRMessageBox(const QString& text, unsigned type) { return KRMessageBox(text, type, {}); }

int CKRClientView::KRMessageBox(const QString& text, unsigned type, const mv::MessageBoxCaptions& captions) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("KRMessageBox"));
  // A named object, so it lives until the box has been answered and not just for this line.
  const KRCursorShownScope cursor;
  return mv::messageBox().ShowMessageWith(text, static_cast<int>(type), captions);
}

// Returns true only when at least one path was chosen. The list is emptied first, so a cancelled
// dialog leaves no old paths behind.
bool CKRClientView::GetImageFileName(QStringList& paths, bool single, bool itemImage) {
  KRLogScope scope(KR_LOG_DEBUG, Ctx("GetImageFileName"));
  paths.clear();
  CKRClientDoc* doc = m_pDocument;
  mv::FileDialogRequest request;
  request.multiSelect = !single;
  request.filter = KR_FILTER_IMAGE;
  request.filterIndex = Settings().IMAGE_FILTER_INDEX;
  // Item images and recognition images each remember their own last folder, which is updated below
  // after a choice.
  if (doc != nullptr) request.initialDir = itemImage ? doc->m_strItemImageDir : doc->m_strRecogImageDir;

  CMainFrame* frame = KRMainFrame();
  if (frame != nullptr) {
    // Hiding is switched off and the timer stopped before the cursor is shown, so that it cannot
    // vanish while the dialog is open. Both paths, chosen or cancelled, switch hiding on again
    // below.
    frame->m_bAutoHideCursor = false;
    frame->StopCursorTimer();
    frame->ShowCursor(true);
  }
  QStringList chosen;
  const bool ok = mv::fileDialog().GetFileNames(request, &chosen);
  if (ok && !chosen.isEmpty()) {
    paths = single ? QStringList{chosen.front()} : chosen;
    if (doc != nullptr) {
      const QString folder = QFileInfo(paths.front()).absolutePath();
      (itemImage ? doc->m_strItemImageDir : doc->m_strRecogImageDir) = folder;
    }
  }
  if (frame != nullptr) {
    frame->m_bAutoHideCursor = true;
    frame->StopCursorTimer();
  }
  return ok && !paths.isEmpty();
}

// Puts the title together from the parts that exist, for example "Title [model] [refusal text]
// [tray.jpg]". Without a document it is the plain title.
QString CKRClientView::WindowTitle() const {
  QString title = m_strTitle;
  CKRClientDoc* doc = m_pDocument;
  if (doc == nullptr) return title;
  if (!doc->m_strLearningResultName.isEmpty()) title += QStringLiteral(" [%1]").arg(doc->m_strLearningResultName);
  // A refused model leaves the terminal recognising nothing.
  if (const std::shared_ptr<CKRLearning> learner = doc->GetLearner(0);
      learner != nullptr && !learner->GetRefusedReason().isEmpty()) {
    title += QStringLiteral(" [%1]").arg(LoadKRString(40018));
  }
  QString imageName;
  {
    // The index is checked under the list's lock, because the list may change between the check
    // and the use. The image's lock is taken inside it, and any other code holding both must keep
    // that order. The name is taken out so that the rest runs without the locks.
    std::lock_guard<std::recursive_mutex> lock(doc->m_csResultListArr);
    const int index = doc->m_nResultListIndex.load();
    if (index >= 0 && index < static_cast<int>(doc->m_ResultListArr.size())) {
      const CKRResultList& list = doc->m_ResultListArr[static_cast<size_t>(index)];
      std::lock_guard<std::recursive_mutex> image(list.m_csImage);
      imageName = list.GetImageName();
    }
  }
  if (!imageName.isEmpty()) {
    title += QStringLiteral(" [%1]").arg(QFileInfo(imageName).fileName());
    if (!doc->m_ImageFileQueue.empty()) {
      title += QStringLiteral(" %1 other images").arg(doc->m_ImageFileQueue.size() + 1);
    }
  }
  return title;
}

void CKRClientView::UpdateWindowTitle() {
  CMainFrame* frame = KRMainFrame();
  if (frame != nullptr) frame->setWindowTitle(WindowTitle());
}

// Setting the same tool again activates it once more without a deactivation. Null is allowed:
// mouse input then reaches only the screen's own handlers. The tool is not owned by the screen.
void CKRClientView::SetTool(CTool* tool) {
  if (tool == m_pTool) {
    if (tool != nullptr) tool->Activate();
    return;
  }
  if (m_pTool != nullptr) m_pTool->Deactivate();
  m_pTool = tool;
  if (m_pTool != nullptr) m_pTool->Activate();
}

// ----- CKRCaptureMode -----

CKRCaptureMode::CKRCaptureMode() = default;

CKRCaptureMode::~CKRCaptureMode() {
  // The controls are children of the screen; whichever goes first takes
  // them with it.
  delete m_btnExitLearning.data();
  delete m_btnBack.data();
  delete m_btnCancel.data();
  delete m_stcMode.data();
  delete m_stcCaptureMode.data();
  delete m_wndItemImage.data();
  delete m_stcItemInfo.data();
}

// The slot is filled only when the control was really created. On failure the control is deleted,
// the message is shown and logged, and the slot stays as it was.
template <class Control>
bool CKRCaptureMode::MakeControl(QPointer<Control>& slot, QWidget* parent, int id, const QString& text,
                                 const char* failure) {
  auto* control = new Control();
  if (!control->Create(text, parent, mv::Rect{}, id)) {
    delete control;
    const QString message = QString::fromLatin1(failure);
    mv::messageBox().ShowMessage(message, MB_ICONERROR);
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRCaptureMode::CreateControlCaptureMode"), message);
    return false;
  }
  slot = control;
  return true;
}

// Stops at the first control that fails. Those made before it stay in their slots until the
// destructor or the parent deletes them.
bool CKRCaptureMode::CreateControlCaptureMode(QWidget* parent) {
  if (!MakeControl(m_btnExitLearning, parent, IDC_BTN_EXIT_LEARNING, LoadKRString(40064),
                   "do not create exit learning button.")) {
    return false;
  }
  if (!MakeControl(m_btnBack, parent, IDC_BTN_BACK, LoadKRString(40057), "do not create back button.")) return false;
  if (!MakeControl(m_btnCancel, parent, IDC_BTN_CANCEL, LoadKRString(40338), "do not create cancel button.")) {
    return false;
  }
  if (!MakeControl(m_wndItemImage, parent, IDC_ITEM_IMAGE, QString(), "do not create item image window.")) return false;
  m_wndItemImage->m_ppImage = m_pItemImage;
  if (!MakeControl(m_stcMode, parent, IDC_STC_MODE, LoadKRString(40324), "do not test mode label.")) return false;
  m_stcMode->m_nAlign = 0x11;
  m_stcMode->m_bFrame = 0;
  m_stcMode->m_crBack = KRRgb(220, 220, 220);
  if (!MakeControl(m_stcCaptureMode, parent, IDC_STC_CAPTURE_MODE, LoadKRString(40155),
                   "do not create capture mode label.")) {
    return false;
  }
  m_stcCaptureMode->m_nAlign = 0x20;
  // The text given here stays only until the first UpdateCaptureModeInfo(), which replaces it.
  if (!MakeControl(m_stcItemInfo, parent, IDC_STC_CAPTURE_MODE, QStringLiteral("Ampan\n￥１２６"),
                   "do not create item info label.")) {
    return false;
  }
  m_stcItemInfo->m_nAlign = 0;
  return true;
}

// Keeps a copy of its own, so the caller may change or free the item afterwards. The old copy may
// be freed here while m_pItemImage still points into it, so UpdateCaptureModeInfo() has to follow
// before the image is drawn again.
void CKRCaptureMode::SetCaptureItem(const CKRItem* item) {
  if (item == nullptr) {
    m_pItem.reset();
    return;
  }
  auto copy = std::make_shared<CKRItem>();
  copy->Copy(*item, true);
  // Reads the picture from the item's file only when the copy came without one.
  if (copy->m_imgItem.empty()) copy->LoadImage(CKRUtility::GetItemImageFile(copy->m_strItemCode));
  m_pItem = std::move(copy);
}

void CKRCaptureMode::UpdateCaptureModeInfo() {
  QString modeText;
  QString info;
  // Cleared first, so that a mode without an item, or an item without a picture, shows no earlier
  // image.
  m_pItemImage = nullptr;
  // Mode 1 shows the item's name and picture, mode 2 only its own text; in another mode the labels
  // are emptied.
  if (m_nCaptureMode == 1) {
    modeText = LoadKRString(m_nMasterMode == 0 ? 40061 : 40062);
    if (m_pItem != nullptr) {
      info = m_pItem->GetItemNameForDisp();
      if (!m_pItem->m_imgItem.empty()) m_pItemImage = &m_pItem->m_imgItem;
    }
  } else if (m_nCaptureMode == 2) {
    modeText = LoadKRString(40063);
  }
  if (m_stcCaptureMode) {
    m_stcCaptureMode->SetWindowText(modeText);
    m_stcCaptureMode->Redraw();
  }
  if (m_stcItemInfo) {
    m_stcItemInfo->SetWindowText(info);
    m_stcItemInfo->Redraw();
  }
  if (m_wndItemImage) {
    // The window gets a pointer into m_pItem, not a copy of the image, so the item must stay in
    // place while it is shown.
    m_wndItemImage->m_ppImage = m_pItemImage;
    m_wndItemImage->Redraw();
  }
}

// With both modes on, the two names are joined by the full-width ampersand; with neither, the
// label is empty. Missing application data counts as both off.
void CKRCaptureMode::UpdateModeLabel(CKRCaptureMode* mode) {
  if (mode == nullptr || !mode->m_stcMode) return;
  const CKRClientAppData* app = KRAppData();
  const bool training = app != nullptr && app->m_bTrainingMode.load() != 0;
  const bool learning = app != nullptr && app->m_bLearningMode.load() != 0;
  QString text;
  if (training) text += LoadKRString(40324);
  if (training && learning) text += QStringLiteral("＆");
  if (learning) text += LoadKRString(40158);
  mode->m_stcMode->SetWindowText(text);
}
