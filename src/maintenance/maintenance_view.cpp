/*
 * Runs the maintenance menu. A table creates the buttons, a plan worked out from the settings
 * decides which are shown and in which cell, and OnCommand passes each tap to its handler. A
 * handler either prepares the target screen and then switches to it, or asks for confirmation,
 * runs a long job under the progress dialog and reports in a message box. The back button reads
 * the pending flags in the application data and may distribute and reflect before it leaves. Close
 * and shutdown share one stop sequence, which must finish before the program or the machine goes
 * down.
 */
#include "maintenance/maintenance_view.h"

#include "maintenance/item_list_view.h"
#include "maintenance/item_master_view.h"
#include "maintenance/learning_result_view.h"
#include "maintenance/sales_item_view.h"

#include "housekeeping/doc_operations.h"
#include "housekeeping/ui/run_with_progress.h"
#include "poslink/doc_pos_import.h"

#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/frame_port.h"
#include "shell/link_files.h"
#include "shell/main_screen_port.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"

#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "foundation/system_services.h"

#include <QFile>

using namespace mv::maint;

namespace {

const QString kContext = QStringLiteral("CKRMaintenanceView");
constexpr int kIdsPowerOffRefused = 41201;

// One row per button: button is the index into m_btn and the plan's arrays, id is what OnCommand
// receives, caption is a string table number, and picture is the number the layout asks the
// button's size with.
struct MenuButtonSpec {
  MenuButton button;
  int id;
  int caption;
  int picture;
  const char* failure;
  QSize fallback;
};

// Creation order of the buttons (regist first, shutdown last).
const MenuButtonSpec kButtons[] = {
    {kMenuRegist, IDC_BTN_REGIST, 40169, 26, "do not create regist button.", {450, 120}},
    {kMenuItemMaster, IDC_BTN_ITEM_MASTER, 40126, 31, "do not create item master button.", {450, 120}},
    {kMenuShoot, IDC_BTN_SHOOT, 40170, 27, "do not create shoot button.", {450, 120}},
    {kMenuSales, IDC_BTN_SALES, 40177, 28, "do not create sales button.", {450, 120}},
    {kMenuLinkPos, IDC_BTN_LINK_POS, 40178, 29, "do not create link pos button.", {450, 120}},
    {kMenuProvideService, IDC_BTN_PROVIDE_SERVICE, 40431, 39, "do not create provide service button.", {450, 120}},
    {kMenuSync, IDC_BTN_SYNC_PARENT_CHILD, 40179, 30, "do not create sync parent child button.", {450, 120}},
    {kMenuBack, IDC_BTN_BACK, 40057, 35, "do not create back button.", {160, 60}},
    {kMenuLearningResult, IDC_BTN_LEARNING_RESULT, 40142, 32, "do not create learning result button.", {450, 120}},
    {kMenuCameraSetting, IDC_BTN_CAMERA_SETTING, 40095, 33, "do not create camera setting button.", {160, 60}},
    {kMenuEnvironmentSetting, IDC_BTN_ENVIRONMENT_SETTING, 40084, 34, "do not create environment setting button.",
     {160, 60}},
    {kMenuClose, IDC_BTN_CLOSE, 40286, 37, "do not create close button.", {240, 60}},
    {kMenuShutdown, IDC_BTN_SHUTDOWN, 40287, 38, "do not shutdown button.", {240, 60}},
};

// Replaces the table's picture 30 on the sync button while link mode is on.
constexpr int kSyncChildPicture = 40;

int Picture(MenuButton b) {
  for (const MenuButtonSpec& s : kButtons) {
    if (s.button == b) return s.picture;
  }
  return 0;
}

// Anything but IDYES counts as a no. A given icon takes the place of the question mark, it is not
// added to it.
bool Yes(const QString& text, int icon = MB_ICONQUESTION) {
  return CKRClientView::KRMessageBox(text, MB_YESNO | icon) == IDYES;
}

}  // namespace

CKRMaintenanceView::CKRMaintenanceView(CKRClientDoc* doc) : MaintenanceScreen(doc) {
  m_strTitle = LoadKRString(40152);
  m_crBackColor = KRRgb(238, 238, 238);
}

CKRMaintenanceView::~CKRMaintenanceView() = default;

// Stops at the first control that cannot be made. The title is made after the buttons, so a
// non-null m_stcTitle tells LayoutControls that the buttons of the table exist.
bool CKRMaintenanceView::OnCreate() {
  for (const MenuButtonSpec& s : kButtons) {
    m_btn[s.button] = MakeButton({s.id, s.caption, s.picture, s.failure, s.fallback});
    if (m_btn[s.button] == nullptr) return false;
  }
  SetButtonPictures(m_btn[kMenuSync], Picture(kMenuSync));
  m_stcTitle = MakeControl<CKRStatic>(IDC_STC_TITLE, LoadKRString(40152), "do not create title window.");
  if (m_stcTitle == nullptr) return false;
  m_stcBand = MakeControl<CKRStatic>(IDC_STC_BAND, QString(), "do not create button window.");
  if (m_stcBand == nullptr) return false;
  // Backgrounds: under the buttons that lie on them, so that taps reach the buttons.
  m_stcTitle->lower();
  m_stcBand->lower();
  for (CKRStatic* label : {m_stcTitle, m_stcBand}) {
    label->m_crBack = KRRgb(220, 220, 220);
    label->m_bFrame = 0;
  }
  m_stcTitle->m_bOutline = 0;
  m_stcTitle->m_nAlign = KR_ALIGN_HCENTER | KR_ALIGN_VCENTER;
  return true;
}

// Worked out afresh on each call, with a missing application object counted as not in maintenance
// mode. OnSwitchView takes the visibility from it and LayoutControls the cells, so the layout must
// run again whenever the settings behind the plan have changed.
MenuPlan CKRMaintenanceView::Plan() const {
  return PlanMenu(MenuContext::FromSettings(Settings(), App() != nullptr && App()->m_bMaintenanceMode.load() != 0));
}

void CKRMaintenanceView::OnSwitchView(bool activated) {
  CKRClientView::OnSwitchView(activated);
  if (activated) {
    IdleSubWindow(true);
    if (CKRClientDoc* doc = GetDocument()) {
      // The customer's gathered trays wait for the clerk's return to the
      // main screen: the menu's screens capture into the trays.
      if (Settings().IS_GATHER_ACCOUNT != 0) doc->SetTraysAside();
      // Runs with or without gathering. Trays set aside just before are out of its reach; without
      // gathering this discards them.
      doc->ClearResultList();
    }
    const MenuPlan plan = Plan();
    for (int b = 0; b < kMenuButtonCount; ++b) {
      if (m_btn[b] != nullptr) m_btn[b]->setVisible(plan.shown[b]);
    }
    // Chosen again at each activation, so that a changed link setting shows: picture 40 with text
    // 40432 in link mode, otherwise picture 30 with text 40179.
    const bool link = Settings().IsLinkMode();
    SetButtonPictures(m_btn[kMenuSync], link ? kSyncChildPicture : Picture(kMenuSync));
    m_btn[kMenuSync]->SetWindowText(LoadKRString(link ? 40432 : 40179));
    // OnBnClickBtnShoot opens the item list without a reset of its own, so a condition left from
    // earlier use is dropped here.
    if (auto* list = ScreenAt<CKRItemListView>(KR_VIEW_ITEM_LIST)) list->ResetCondition();
    // The window size need not have changed, but the plan's cells may have.
    LayoutControls(width(), height());
  }
  PumpPaintMessages(this);
}

// Lays out a title bar at the top, a band at the bottom, and between them a grid of two columns
// and three rows. It can be called before the controls exist and then does nothing.
void CKRMaintenanceView::LayoutControls(int cx, int cy) {
  if (m_stcTitle == nullptr) return;
  const int m = M();
  const int t = T();
  auto size = [&](MenuButton b) { return ButtonSize(Picture(b)); };
  auto place = [&](MenuButton b, int x, int y) {
    const QSize s = size(b);
    m_btn[b]->MoveWindow(mv::Rect{x, y, x + s.width(), y + s.height()});
  };
  m_stcTitle->MoveWindow(mv::Rect{0, 0, cx, t});
  // Both buttons get the same right edge, 2 * m inside the window, so they would cover each other
  // if a plan showed both. The max keeps a button taller than the title on the screen: with t = 40
  // and a height of 60, the top would be -10 and becomes 0.
  for (MenuButton b : {kMenuClose, kMenuShutdown}) {
    place(b, cx - 2 * m - size(b).width(), std::max(0, t / 2 - size(b).height() / 2));
  }
  // The tallest of the three bottom buttons sets the band's height, with a margin m above and
  // below. With cy = 768, m = 10 and a height of 60, the band starts at 688 and the buttons run
  // from 698 to 758.
  const int band = std::max({size(kMenuBack).height(), size(kMenuCameraSetting).height(),
                             size(kMenuEnvironmentSetting).height()});
  m_stcBand->MoveWindow(mv::Rect{0, cy - 2 * m - band, cx, cy});
  place(kMenuBack, m, cy - m - size(kMenuBack).height());
  place(kMenuEnvironmentSetting, cx - m - size(kMenuEnvironmentSetting).width(),
        cy - m - size(kMenuEnvironmentSetting).height());
  // Stands to the left of the environment button with a gap of m. With cx = 1024, m = 10 and both
  // 160 wide, it covers 684 to 844 and its neighbour 854 to 1014.
  place(kMenuCameraSetting, cx - 2 * m - size(kMenuEnvironmentSetting).width() - size(kMenuCameraSetting).width(),
        cy - m - size(kMenuCameraSetting).height());

  const QSize regist = size(kMenuRegist);
  // Shares the free width between the two sides and the middle. With cx = 1024 and buttons 450
  // wide, gapX is 124 / 3 = 41, left is 83 / 2 = 41, and the columns start at 41 and 532.
  const int gapX = (cx - size(kMenuItemMaster).width() - regist.width()) / 3;
  const int left = (cx - 2 * regist.width() - gapX) / 2;
  const int column[2] = {left, left + regist.width() + gapX};
  // Four equal gaps: above, between and below the three rows. With cy = 768, m = 10, t = 60,
  // buttons 120 high and a band of 60, gapY is 268 / 4 = 67. The rows then start at 127, 314 and
  // 501, and the last ends at 621, 67 above the band.
  const int gapY =
      (cy - 2 * m - t - size(kMenuLinkPos).height() - size(kMenuShoot).height() - regist.height() - band) / 4;
  int row[3];
  row[0] = t + gapY;
  row[1] = row[0] + regist.height() + gapY;
  row[2] = row[1] + regist.height() + gapY;
  const MenuPlan plan = Plan();
  for (MenuButton b : {kMenuRegist, kMenuItemMaster, kMenuShoot, kMenuSales, kMenuLinkPos, kMenuProvideService,
                       kMenuSync, kMenuLearningResult}) {
    // A negative column marks a button without a cell, which is parked in the corner. Otherwise
    // column must be 0 or 1 and row 0 to 2, since they index the arrays above unchecked.
    const MenuCell cell = plan.cell[b];
    if (cell.column >= 0) {
      place(b, column[cell.column], row[cell.row]);
    } else {
      place(b, 0, 0);
    }
  }
  // Without a main frame the controls keep the fonts they have; the styling below still runs.
  if (KRMainFrame() != nullptr) {
    m_stcTitle->m_font = ScaledFont(KR_FONT_TITLE);
    for (CKRButton* b : m_btn) b->m_font = ScaledFont(KR_FONT_NORMAL);
  }
  for (int b = 0; b < kMenuButtonCount; ++b) StyleButton(m_btn[b], b == kMenuClose || b == kMenuShutdown);
  StyleText(m_stcTitle);
}

// The title and the band are listed ahead of the buttons that lie on them, in line with the
// stacking set in OnCreate. A new button on either belongs after it.
void CKRMaintenanceView::DrawContents(QPainter& painter, const mv::Rect&) {
  DrawControls(painter, {m_stcTitle, m_btn[kMenuRegist], m_btn[kMenuShoot], m_btn[kMenuSales], m_btn[kMenuLinkPos],
                         m_btn[kMenuProvideService], m_btn[kMenuSync], m_stcBand, m_btn[kMenuBack],
                         m_btn[kMenuItemMaster], m_btn[kMenuLearningResult], m_btn[kMenuCameraSetting],
                         m_btn[kMenuEnvironmentSetting], m_btn[kMenuClose], m_btn[kMenuShutdown]});
}

// The notification code is not looked at, and an unknown id is ignored.
void CKRMaintenanceView::OnCommand(int id, int) {
  switch (id) {
    case IDC_BTN_REGIST: OnBnClickBtnRegist(); break;
    case IDC_BTN_ITEM_MASTER: OnBnClickBtnItemMaster(); break;
    case IDC_BTN_SHOOT: OnBnClickBtnShoot(); break;
    case IDC_BTN_SALES: OnBnClickBtnSales(); break;
    case IDC_BTN_LINK_POS: OnBnClickBtnLinkPos(); break;
    case IDC_BTN_PROVIDE_SERVICE: OnBnClickBtnProvideService(); break;
    case IDC_BTN_SYNC_PARENT_CHILD: OnBnClickBtnSyncParentChild(); break;
    case IDC_BTN_BACK: OnBnClickBtnBack(); break;
    case IDC_BTN_LEARNING_RESULT: OnBnClickBtnLearningResult(); break;
    case IDC_BTN_CAMERA_SETTING: OnBnClickBtnCameraSetting(); break;
    case IDC_BTN_ENVIRONMENT_SETTING: OnBnClickBtnEnvironmentSetting(); break;
    case IDC_BTN_CLOSE: OnBnClickBtnClose(); break;
    case IDC_BTN_SHUTDOWN: OnBnClickBtnShutdown(); break;
    default: break;
  }
}

// The registration button passes mode 0, the item master button mode 1. The temporary item picture
// is removed even when the screen is not in the view table, so that one left from earlier work is
// not carried into the next item.
void CKRMaintenanceView::ResetItemMasterView(int mode) {
  if (auto* form = ScreenAt<CKRItemMasterView>(KR_VIEW_ITEM_MASTER)) {
    form->SetItemMasterMode(mode);
    form->ResetItem();
  }
  const QString tmp = CKRUtility::GetItemImageTmpFile();
  if (QFile::exists(tmp)) QFile::remove(tmp);
}

// Has to run before the switch to the item list. The two callers differ in targetView alone: -1
// from the item master button, 0 from the shoot button.
void CKRMaintenanceView::PrepareItemList(int targetView) {
  if (auto* list = ScreenAt<CKRItemListView>(KR_VIEW_ITEM_LIST)) {
    list->SetOpenMode(4, targetView, true, false, true);
    list->SetSelectTarget(Settings().SHOW_PRICE_AT_ITEM_LIST);
  }
}

void CKRMaintenanceView::OnBnClickBtnRegist() {
  KRLogScope scope(KR_LOG_DEBUG, kContext + QStringLiteral("::OnBnClickBtnRegist"));
  ResetItemMasterView(0);
  nav().Switch(KR_VIEW_ITEM_MASTER);
}

// The item form is put into mode 1 and emptied here already, although the list is shown first.
void CKRMaintenanceView::OnBnClickBtnItemMaster() {
  KRLogScope scope(KR_LOG_DEBUG, kContext + QStringLiteral("::OnBnClickBtnItemMaster"));
  ResetItemMasterView(1);
  if (auto* list = ScreenAt<CKRItemListView>(KR_VIEW_ITEM_LIST)) list->ResetCondition();
  PrepareItemList(-1);
  nav().Switch(KR_VIEW_ITEM_LIST);
}

void CKRMaintenanceView::OnBnClickBtnShoot() {
  KRLogScope scope(KR_LOG_DEBUG, kContext + QStringLiteral("::OnBnClickBtnShoot"));
  PrepareItemList(0);
  // The count starts again from 0 each time shooting is opened from the menu.
  if (CKRClientDoc* doc = GetDocument()) doc->m_nLearnCount.store(0);
  nav().Switch(KR_VIEW_ITEM_LIST);
}

void CKRMaintenanceView::OnBnClickBtnSales() {
  KRLogScope scope(KR_LOG_DEBUG, kContext + QStringLiteral("::OnBnClickBtnSales"));
  // 4 is this menu's own view number, so the sales screen leads back here.
  if (auto* sales = ScreenAt<CKRSalesItemView>(KR_VIEW_SALES_ITEM)) sales->m_nBackView = 4;
  nav().Switch(KR_VIEW_SALES_ITEM);
}

void CKRMaintenanceView::OnBnClickBtnLearningResult() {
  KRLogScope scope(KR_LOG_DEBUG, kContext + QStringLiteral("::OnBnClickBtnLearningResult"));
  // Sets the same fields as OpenLearningResultScreen: return to this menu, and apply the learning
  // data at once.
  if (auto* result = ScreenAt<CKRLearningResultView>(KR_VIEW_LEARNING_RESULT)) {
    result->m_nReturnView = 4;
    result->m_bAutoReflect = 1;
  }
  nav().Switch(KR_VIEW_LEARNING_RESULT);
}

void CKRMaintenanceView::OnBnClickBtnCameraSetting() { nav().Switch(KR_VIEW_CAMERA_SETTING); }
void CKRMaintenanceView::OnBnClickBtnEnvironmentSetting() { nav().Switch(KR_VIEW_ENVIRONMENT_SETTING); }

void CKRMaintenanceView::OnBnClickBtnLinkPos() {
  const QString context = kContext + QStringLiteral("::OnBnClickBtnLinkPos");
  KRLogScope scope(KR_LOG_DEBUG, context);
  CKRClientDoc* doc = GetDocument();
  const CKRSettings& s = Settings();
  const bool usable = s.IsLinkPos() && !s.GetLinkPath().isEmpty();
  // Leaves without a message unless this is a parent terminal with a POS link and a link folder
  // set.
  if (doc == nullptr || !usable || s.IS_PARENT == 0) return;
  if (!Yes(LoadKRString(40288))) return;
  QString error;
  int newItemFlag = 0;
  CKRItemList newItems;
  // Both item lists stay locked for the whole import and are released when the lambda returns,
  // before a message box can keep the user waiting. The lambda fills error, newItemFlag and
  // newItems by reference, so they are read only after the run.
  const bool ok = mv::RunWithProgress<bool>(
      [&](mv::ProgressSink*) {
        auto locks = LockBothItemLists(*doc);
        return mv::pos::ImportItemMaster(*doc, &error, &newItemFlag, &newItems);
      },
      {false, false});
  // The import's own error text is added when there is one. Returning here keeps a failed import
  // from marking the learning data as changed.
  if (!ok) {
    QString text = LoadKRString(40258);
    if (!error.isEmpty()) text += QStringLiteral("\n\n") + error;
    CKRLogManager::Write(KR_LOG_ERROR, context, text);
    KRMessageBox(text, MB_OK | MB_ICONERROR);
    return;
  }
  QString text = ImportMessage(newItemFlag, newItems);
  const QString linkPath = s.GetLinkPath();
  // Only these two link types eject, and only from a removable drive. It comes after the import
  // because the link folder is out of reach once its volume is gone. A failed eject changes the
  // added text from 40314 to 40315, while the import still counts as done.
  if ((s.IsLinkTypeTecSw() || s.IsLinkTypeTecFsc()) && CKRUtility::IsRemovableDrive(linkPath)) {
    // The eject takes the file system the link folder lies on off its drive.
    const bool ejected = CKRUtility::EjectVolume(linkPath);
    text += QStringLiteral("\n\n") + LoadKRString(ejected ? 40314 : 40315);
  }
  CKRLogManager::Write(KR_LOG_INFO, context, text);
  KRMessageBox(text, MB_OK | MB_ICONINFORMATION);
  mv::MarkLearningDataChanged(*doc);
}

void CKRMaintenanceView::OnBnClickBtnProvideService() {
  const QString context = kContext + QStringLiteral("::OnBnClickBtnProvideService");
  KRLogScope scope(KR_LOG_DEBUG, context);
  CKRClientDoc* doc = GetDocument();
  const CKRSettings& s = Settings();
  // Only the lowest bit of the service type matters here: 1 and 3 pass, 2 does not. As with the
  // POS import, a child terminal does nothing.
  if (doc == nullptr || (s.PROVIDE_SERVICE_TYPE & 0x1) == 0 || s.IS_PARENT == 0) return;
  if (!Yes(LoadKRString(40454), MB_ICONINFORMATION)) return;
  mv::ProgressDialogSeam& dialog = mv::progressDialog();
  dialog.SetRange(0, 14);
  dialog.SetPos(0);
  dialog.SetMsg(LoadKRString(40455));
  const mv::DocOpResult r =
      mv::RunWithProgress<mv::DocOpResult>([&](mv::ProgressSink* sink) { return mv::InitDocProvideService(*doc, sink); },
                                           {.cancellable = true});
  // Only a successful run marks the learning data as changed. Otherwise the message carries the
  // document's last error, if it has one.
  if (r.ok) {
    KRMessageBox(LoadKRString(40456), MB_OK | MB_ICONINFORMATION);
    mv::MarkLearningDataChanged(*doc);
    return;
  }
  QString text = LoadKRString(40444);
  if (!doc->m_strLastError.isEmpty()) text += QStringLiteral("\n\n") + doc->m_strLastError;
  CKRLogManager::Write(KR_LOG_ERROR, context, text);
  KRMessageBox(text, MB_OK | MB_ICONERROR);
}

// Fills text and icon on both outcomes, so a caller can show them without looking at the result.
// The message box is left to the caller, since the back button stays silent after a full success.
bool CKRMaintenanceView::Distribute(QString* text, int* icon) {
  CKRClientDoc* doc = GetDocument();
  const CKRSettings& s = Settings();
  const bool link = s.IsLinkMode();
  std::vector<int> pathOk;
  std::vector<int> hostOk;
  // A check step set in the document takes the place of the settings' own check.
  if (doc->m_steps.CheckChildTerminals) {
    doc->m_steps.CheckChildTerminals(*doc, pathOk, hostOk);
  } else {
    s.CheckChildTerminals(pathOk, hostOk);
  }
  bool someChildFailed = false;
  // A child without an entry counts as failed, just like one whose entry is 0. With CHILD_COUNT =
  // 3 and pathOk = {1, 0}, the second and third children have failed.
  for (int n = 0; n < s.CHILD_COUNT; ++n) {
    if (n >= static_cast<int>(pathOk.size()) || pathOk[static_cast<size_t>(n)] == 0) someChildFailed = true;
  }
  mv::ProgressDialogSeam& dialog = mv::progressDialog();
  dialog.SetRange(0, 5);
  dialog.SetPos(0);
  dialog.SetMsg(LoadKRString(40245));
  const mv::DocOpResult r =
      mv::RunWithProgress<mv::DocOpResult>([&](mv::ProgressSink* sink) { return mv::InitDocSyncParent(*doc, sink); });
  // Only a distribution that reached every child that took part clears the flag.
  if (r.ok && r.failedChildren.empty() && App() != nullptr) App()->m_bChildSyncPending.store(0);
  if (!r.ok) {
    *text = LoadKRString(link ? 40440 : 40293);
    *icon = MB_ICONERROR;
    return false;
  }
  // A child that failed the check beforehand and one that failed during the run both turn the
  // message into a warning. The pending flag above looks at the run's failures alone, so a warning
  // can appear although the flag was cleared.
  someChildFailed = someChildFailed || !r.failedChildren.empty();
  *text = LoadKRString(link ? 40438 : 40292);
  *icon = MB_ICONINFORMATION;
  if (someChildFailed) {
    *text += QStringLiteral("\n\n") + LoadKRString(link ? 40439 : 40399) + QStringLiteral("\n") + LoadKRString(40312);
    *icon = MB_ICONWARNING;
  }
  return true;
}

void CKRMaintenanceView::OnBnClickBtnSyncParentChild() {
  KRLogScope scope(KR_LOG_DEBUG, kContext + QStringLiteral("::OnBnClickBtnSyncParentChild"));
  if (GetDocument() == nullptr) return;
  if (!Yes(LoadKRString(Settings().IsLinkMode() ? 40437 : 40291))) return;
  QString text;
  int icon = 0;
  Distribute(&text, &icon);
  // The icon tells a failed run from a partial one, so only the former is logged as an error.
  if (icon == MB_ICONERROR) CKRLogManager::Write(KR_LOG_ERROR, kContext, text);
  KRMessageBox(text, MB_OK | icon);
}

// Called before a switch that will end on the main screen, and skipped when the way leads to the
// link-wait screen.
void CKRMaintenanceView::ResetMainCaptureMode(int returnScreen) {
  if (mv::MainScreenPort* main = MainScreen()) {
    mv::CaptureModeRequest plain;
    plain.captureMode = 0;
    plain.exitScreen = returnScreen;
    plain.backScreen = returnScreen;
    main->SetCaptureMode(plain);
  }
}

void CKRMaintenanceView::OnBnClickBtnBack() {
  const QString context = kContext + QStringLiteral("::OnBnClickBtnBack");
  KRLogScope scope(KR_LOG_DEBUG, context);
  CKRClientAppData* app = App();
  const CKRSettings& s = Settings();
  // The clerk came here from the main screen in the middle of a customer the
  // POS's start.txt asked for: the POS still waits for that sale, so the
  // menu leads back to the main screen of that customer (with the trays
  // gathered before, which waited aside), where the sale is finished, or
  // 戻る answers the POS. The link-wait screen would leave the POS waiting
  // for good.
  const bool customer = app != nullptr && app->IsLinkCustomerWaiting();
  if (customer) {
    CKRLogManager::Write(KR_LOG_INFO, context,
                         QStringLiteral("the POS still waits for its customer: back to the main screen"));
  }
  // In link mode with a waiting customer, toLinkWait is false and mainReturn is the link-wait
  // screen: the main screen opens and leads there afterwards. In link mode without one, the menu
  // goes to the link-wait screen itself and mainReturn is not used.
  const bool toLinkWait = s.IsLinkMode() && !customer;
  // Where the main screen's back and exit lead.
  const int mainReturn = customer ? KR_VIEW_LINK_WAIT : KR_VIEW_MAIN;
  // A pending distribution is no reason to ask when there is nobody to send to: a parent with
  // CHILD_COUNT = 0 and only the sync flag set leaves without a question.
  const bool hasChildren = s.IS_PARENT != 0 && s.CHILD_COUNT > 0;
  const MenuBackPlan plan = PlanMenuBack(app != nullptr && app->m_bLearningPending.load() != 0,
                                         app != nullptr && app->m_bChildSyncPending.load() != 0, hasChildren);
  // A no leaves both pending flags as they are and goes on to the normal way out below, so the
  // question comes again at the next back.
  if (plan.ask && Yes(LoadKRString(40441))) {
    // Distribution goes first because the reflection leaves this screen. If it fails, the error is
    // shown and the reflection still follows; the sync flag then stays set for another try.
    if (plan.distribute) {
      QString text;
      int icon = 0;
      const bool ran = Distribute(&text, &icon);
      if (!ran) {
        KRMessageBox(text, MB_OK | MB_ICONERROR);
      } else if (icon == MB_ICONWARNING) {
        KRMessageBox(text, MB_OK | MB_ICONINFORMATION);
      }
    }
    if (plan.reflect) {
      // The learning result screen takes over the way out, so the destination is handed to it and
      // this handler ends. A main screen destination has its capture mode reset now, as the code
      // below is not reached.
      if (auto* result = ScreenAt<CKRLearningResultView>(KR_VIEW_LEARNING_RESULT)) {
        result->m_bAutoReflect = 1;
        result->m_nReturnView = toLinkWait ? KR_VIEW_LINK_WAIT : KR_VIEW_MAIN;
      }
      if (!toLinkWait) ResetMainCaptureMode(mainReturn);
      nav().Switch(KR_VIEW_LEARNING_RESULT);
      return;
    }
  }
  if (toLinkWait) {
    // Ends the maintenance request by removing the maintenance.txt the menu was opened with,
    // before the link-wait screen is shown.
    if (app != nullptr) app->StartLinkPos(true, true, KR_LINK_FILE_MAINTENANCE);
    nav().Switch(KR_VIEW_LINK_WAIT);
    return;
  }
  ResetMainCaptureMode(mainReturn);
  nav().Switch(KR_VIEW_MAIN);
}

// The order matters: the exiting flag is raised first, then the main screen's workers are stopped,
// and only then does ExitDoc run its housekeeping, so that it does not work beside them. The
// progress dialog is still on the screen when this returns.
void CKRMaintenanceView::StopMainWorkersAndExit() {
  CKRClientDoc* doc = GetDocument();
  if (doc == nullptr) return;
  doc->m_bExiting.store(1);
  mv::ProgressDialogSeam& dialog = mv::progressDialog();
  dialog.SetRange(0, 9);
  dialog.SetPos(0);
  dialog.Show(true);
  // The main screen's stop waits for each worker with its own bound.
  if (mv::MainScreenPort* main = MainScreen()) {
    main->StopThread(KR_THREAD_CAPTURE | KR_THREAD_EXTRACT_REGION | KR_THREAD_AUTO_CAMERA_PROPERTY, true);
  }
  CKRClientDoc::ExitDoc(doc);
  dialog.SetMsg(LoadKRString(40296));
}

void CKRMaintenanceView::OnBnClickBtnClose() {
  KRLogScope scope(KR_LOG_DEBUG, kContext + QStringLiteral("::OnBnClickBtnClose"));
  if (!Yes(LoadKRString(40294))) return;
  StopMainWorkersAndExit();
  // The document is fetched again and its frame checked, as either may be missing; the stop
  // sequence has already run by now.
  if (CKRClientDoc* doc = GetDocument(); doc != nullptr && doc->m_pFrame != nullptr) doc->m_pFrame->Close();
}

void CKRMaintenanceView::OnBnClickBtnShutdown() {
  KRLogScope scope(KR_LOG_DEBUG, kContext + QStringLiteral("::OnBnClickBtnShutdown"));
  if (!Yes(LoadKRString(40295))) return;
  StopMainWorkersAndExit();
  // When the power-off is accepted the frame is not closed from here, because the machine is going
  // down. The steps below serve a refusal only.
  if (CKRUtility::ExitWindowsMV(Settings().SHUTDOWN_TYPE)) return;
  // The housekeeping has run and the workers are stopped: the program ends
  // as the close button ends it, and the technician learns why the machine
  // stays on.
  const QString text = LoadKRString(kIdsPowerOffRefused);
  CKRLogManager::Write(KR_LOG_ERROR, kContext + QStringLiteral("::OnBnClickBtnShutdown"), text);
  // StopMainWorkersAndExit left the dialog showing; it is hidden first so that it does not lie
  // over the message box.
  mv::progressDialog().Show(false);
  KRMessageBox(text, MB_OK | MB_ICONERROR);
  if (CKRClientDoc* doc = GetDocument(); doc != nullptr && doc->m_pFrame != nullptr) doc->m_pFrame->Close();
}
