/*
 * Shows the item master or the items on sale as a filtered picture grid and routes each pick to
 * the screen that needs it. On activation the chosen list is share-copied into m_source, each copy
 * gets its learning level, and the items that pass the check boxes go to m_shown, whose address
 * the grid holds. Control presses arrive through OnCommand and cell icon presses through
 * OnControlMessage, and most handlers then read the grid's selection and switch view. SetOpenMode
 * has to run before the activation that should use its back view and row flags. Rebuilding m_shown
 * ends the life of item pointers taken from the grid.
 */
#include "maintenance/item_list_view.h"

#include "maintenance/item_master_view.h"
#include "maintenance/recog_edit_view.h"

#include "housekeeping/doc_operations.h"
#include "housekeeping/head_office_exchange.h"
#include "housekeeping/ui/run_with_progress.h"

#include "shell/ui/kr_edit.h"

#include "shell/client_doc.h"
#include "shell/main_screen_port.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"

#include "engine/learning.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"

#include <QFile>
#include <QHash>
#include <QPainter>

using namespace mv::maint;

namespace {

const QString kContext = QStringLiteral("CKRItemListView");
constexpr int kSearchPicture = 42;    // "next_search"
constexpr int kKeyboardPicture = 86;  // "keyboard"

}  // namespace

CKRItemListView::CKRItemListView(CKRClientDoc* doc) : ItemGridScreen(doc) {
  m_strTitle = QStringLiteral("商品マスタ照会");
  m_nTargetView = 5;
}

CKRItemListView::~CKRItemListView() = default;

// Stops at the first control that cannot be made, so the members after it stay null. The edit box
// is made directly, not through MakeControl, which is why its ID and object name are set by hand.
bool CKRItemListView::OnCreate() {
  if (!CreateGridControls(LoadKRString(40126))) return false;
  const int ids[4] = {IDC_CHK_LEVEL_BAD, IDC_CHK_LEVEL_NOT_TOO_BAD, IDC_CHK_LEVEL_GOOD, IDC_CHK_ITEM_IMAGE_NOT_EXIST};
  const char* failures[4] = {"do not create learning level bad checkbox.",
                             "do not create learning level not too bad checkbox.",
                             "do not create learning level good checkbox.", "do not create item image not exist checkbox."};
  // The index is the meaning of a box: 0 bad, 1 not too bad, 2 good, 3 no picture. Filter,
  // LayoutControls and DrawContents rely on it, so ids, failures and m_chk have to keep the same
  // order.
  for (int i = 0; i < 4; ++i) {
    m_chk[i] = MakeControl<CKRCheckBox>(ids[i], i == 3 ? QStringLiteral("商品画像なし") : QString(), failures[i]);
    if (m_chk[i] == nullptr) return false;
  }
  m_stcNoImage = MakeControl<CKRWnd>(IDC_STC_ITEM_IMAGE_NOT_EXIST, QStringLiteral("商品画像なし"),
                                     "do not create item image not exist label.");
  if (m_stcNoImage == nullptr) return false;
  m_edtSearch = new CKREdit(this);
  m_edtSearch->SetDlgCtrlID(IDC_EDIT_SEARCH);
  m_edtSearch->setObjectName(QString::number(IDC_EDIT_SEARCH));
  m_edtSearch->setMaxLength(100);
  m_btnSearch = MakeButton({IDC_BTN_SEARCH, 0, kSearchPicture, "do not create search button.", {160, 60}});
  if (m_btnSearch == nullptr) return false;
  m_btnSearch->SetWindowText(QStringLiteral("検 索"));
  m_btnKeyboard = MakeButton({IDC_BTN_KEYBOARD, 0, kKeyboardPicture, "do not create keyboard button.", {160, 60}});
  if (m_btnKeyboard == nullptr) return false;
  m_btnKeyboard->SetWindowText(QStringLiteral("キーボード"));
  return true;
}

// Skips boxes that do not exist yet and returns null for an ID that belongs to no box, so callers
// have to test the result.
CKRCheckBox* CKRItemListView::Check(int id) const {
  for (CKRCheckBox* box : m_chk) {
    if (box != nullptr && box->GetDlgCtrlID() == id) return box;
  }
  return nullptr;
}

// Stores the values without touching a control; the title, source list, filter result and layout
// follow at the next OnSwitchView(true).
void CKRItemListView::SetOpenMode(int backView, int targetView, bool search, bool imageFilter, bool levelMarks) {
  m_nBackView = backView;
  m_nTargetView = targetView;
  m_bSearch = search ? 1 : 0;
  m_bItemImageFilter = imageFilter ? 1 : 0;
  m_bLevelMarks = levelMarks ? 1 : 0;
}

// Before OnCreate there is no grid, and the price setting is then dropped, not kept for later.
void CKRItemListView::SetSelectTarget(int showPrice) {
  if (m_grid != nullptr) m_grid->SetShowPrice(showPrice != 0);
}

// Reads the four boxes without null tests, so it may run only after OnCreate has succeeded.
LevelFilter CKRItemListView::Filter() const {
  LevelFilter f;
  f.bad = m_chk[0]->GetCheck() != 0;
  f.notTooBad = m_chk[1]->GetCheck() != 0;
  f.good = m_chk[2]->GetCheck() != 0;
  f.noPicture = m_chk[3]->GetCheck() != 0;
  return f;
}

void CKRItemListView::OnSwitchView(bool activated) {
  CKRClientView::OnSwitchView(activated);
  if (activated && m_grid != nullptr) {
    const CKRSettings& s = Settings();
    m_grid->m_bShowCode = s.SHOW_CODE_ITEM_LIST;
    m_grid->m_bHighlight = 1;
    m_grid->m_bLevel = 1;
    // The plan depends on the back view, so the same list offers different cell icons and another
    // title according to who opened it.
    const ItemListPlan plan = PlanItemList(m_nBackView, s.IS_PARENT != 0, s.PROVIDE_SERVICE_TYPE);
    for (int i = 0; i < 4; ++i) m_grid->m_bIconButton[i] = plan.icons[i] ? 1 : 0;
    m_stcTitleMessage->SetWindowText(plan.selection ? QStringLiteral("商品の選択") : LoadKRString(40126));
    // Back view 3 takes the items on sale, any other the whole master. The order from here on
    // matters: levels are set before the filter tests them, the count and page labels describe the
    // filtered list, and the layout comes last because SetOpenMode may have changed which rows
    // show.
    if (CKRClientDoc* doc = GetDocument()) SetItemList(m_nBackView == 3 ? doc->m_ItemListForSale : doc->m_ItemMaster);
    UpdateItemMaster();
    UpdateItemCount();
    UpdatePageNumber();
    LayoutControls(width(), height());
  }
  PumpPaintMessages(this);
}

// The source is locked only while it is copied. Levels are written to the copy, so the document's
// list is not changed by them, and the learner's lock is taken after the source's lock is
// released.
void CKRItemListView::SetItemList(CKRItemList& source) {
  {
    std::lock_guard<std::recursive_mutex> lock(source.m_lock);
    ShareCopy(source, m_source);
  }
  UpdateLearningLevel();
}

// Gives each item of m_source the level for its number of learned data. A code the learner does
// not know counts as 0, and so does every code when there is no document or learner. A code with
// 12 data gets GetLearningLevel(12), an unknown one GetLearningLevel(0).
void CKRItemListView::UpdateLearningLevel() {
  CKRClientDoc* doc = GetDocument();
  std::shared_ptr<CKRLearning> learner = doc != nullptr ? doc->GetLearner(0) : nullptr;
  const CKRSettings& s = Settings();
  // One pass over the learner's codes, not one search of them per item.
  QHash<QString, int> counts;
  if (learner) {
    std::lock_guard<std::recursive_mutex> lock(learner->GetLock());
    counts.reserve(learner->GetItemCount());
    // Should a code come twice, insert replaces the earlier value and the last count stands.
    for (int i = 0; i < learner->GetItemCount(); ++i) counts.insert(learner->GetItemCode(i), learner->GetDataCount(i));
  }
  for (CKRItem& item : m_source) item.m_nLearningLevel = s.GetLearningLevel(counts.value(item.m_strItemCode, 0));
}

// Filters from m_source each time, never from m_shown, so clearing a box brings back the items it
// had hidden. The picture test looks for the file on disk, not for a picture held in memory.
void CKRItemListView::UpdateItemMaster() {
  const auto pictureExists = [](const QString& code) { return QFile::exists(CKRUtility::GetItemImageFile(code)); };
  FilterItems(m_source, Filter(), pictureExists, m_shown);
  m_grid->SetItemList(&m_shown);
  m_searchPrepared = false;  // prepared by the first search of this list
}

// Puts the boxes, page, selection, index key and search text back to their start. The list is not
// filtered again here: the cleared boxes take effect at the next UpdateItemMaster, which
// activation calls.
void CKRItemListView::ResetCondition() {
  for (CKRCheckBox* box : m_chk) {
    if (box != nullptr) box->SetCheck(0);
  }
  if (m_grid == nullptr) return;
  FirstPage();
  m_grid->SetSelect(-1);
  m_grid->m_nIndexKey = 0;
  if (m_edtSearch != nullptr) m_edtSearch->clear();
}

void CKRItemListView::LayoutControls(int cx, int cy) {
  if (m_grid == nullptr) return;
  // One tool row serves the marks, the picture filter and the search, so its height is reserved as
  // soon as one of them is on.
  const bool toolRow = m_bLevelMarks || m_bItemImageFilter || m_bSearch;
  const int r = Length(KR_LEN_CONTROL_HEIGHT);
  const int m = M();
  const int t = T();
  LayoutGrid(cx, cy, toolRow ? r + m : 0);
  // x walks from left to right through the tool row. A level box and its mark take two squares and
  // a margin: with r = 40 and m = 10 the boxes stand at 10, 100 and 190, and x ends at 280. This
  // space is kept even when the marks are hidden, whereas the picture filter moves x only when it
  // shows.
  int x = m;
  const int y = t + m / 2;
  auto at = [](int x0, int y0, int w, int h) { return mv::Rect{x0, y0, x0 + w, y0 + h}; };
  // good, not too bad, bad: each box followed by its mark.
  for (int i : {2, 1, 0}) {
    m_chk[i]->setVisible(m_bLevelMarks != 0);
    m_chk[i]->MoveWindow(at(x, y, r, r));
    x += 2 * r + m;
  }
  m_chk[3]->setVisible(m_bItemImageFilter != 0);
  m_stcNoImage->setVisible(m_bItemImageFilter != 0);
  if (m_bItemImageFilter) {
    m_chk[3]->MoveWindow(at(x, y, r, r));
    m_stcNoImage->MoveWindow(at(x + r, y, Length(KR_LEN_WIDTH_160), r));
    x += r + Length(KR_LEN_WIDTH_160) + m;
  }
  m_edtSearch->setVisible(m_bSearch != 0);
  m_btnSearch->setVisible(m_bSearch != 0);
  m_btnKeyboard->setVisible(m_bSearch != 0);
  const QSize search = ButtonSize(kSearchPicture);
  const QSize keyboard = ButtonSize(kKeyboardPicture);
  // The edit box gets what both buttons and three margins leave, but not less than 0 nor more than
  // the 480 length. With cx = 1000, x = 280, m = 10 and two buttons of 160, that is 1000 - 280 -
  // 30 - 320 = 370.
  const int edit = std::max(0, cx - x - 3 * m - search.width() - keyboard.width());
  m_edtSearch->setGeometry(x, y, std::min(edit, Length(KR_LEN_WIDTH_480)), r);
  x += std::min(edit, Length(KR_LEN_WIDTH_480)) + m;
  m_btnSearch->MoveWindow(at(x, y, search.width(), std::min(search.height(), r)));
  x += search.width() + m;
  m_btnKeyboard->MoveWindow(at(x, y, keyboard.width(), std::min(keyboard.height(), r)));
  if (KRMainFrame() != nullptr) {
    m_edtSearch->SetEditFont(ScaledFont(KR_FONT_LABEL_EDIT));
    m_btnSearch->m_font = ScaledFont(KR_FONT_NORMAL);
    m_btnKeyboard->m_font = ScaledFont(KR_FONT_NORMAL);
    m_stcNoImage->m_font = ScaledFont(KR_FONT_LABEL_EDIT);
  }
  StyleButton(m_btnSearch);
  StyleButton(m_btnKeyboard);
}

void CKRItemListView::DrawContents(QPainter& painter, const mv::Rect&) {
  DrawGridControls(painter);
  DrawControls(painter, {m_chk[0], m_chk[1], m_chk[2], m_stcNoImage, m_chk[3], m_btnSearch, m_btnKeyboard});
  if (!m_bLevelMarks) return;
  for (int i = 0; i < 3; ++i) {
    // The mark fills a square of the box's own height directly to its right, the second square
    // LayoutControls reserves. Icon numbers start at 1, so box 0 (bad) gets icon 1 and box 2
    // (good) icon 3.
    const mv::Rect box = m_chk[i]->GetParentRect();
    const int side = box.bottom - box.top;
    m_grid->DrawLevelIcon(i + 1, painter, mv::Rect{box.right, box.top, box.right + side, box.bottom});
  }
}

void CKRItemListView::OnCommand(int id, int) {
  // The index tabs own a closed range of IDs, 1079 to 1108, so they are tested as a range ahead of
  // the single IDs.
  if (id >= IDC_BTN_SORT_FIRST && id <= IDC_BTN_SORT_LAST) {
    OnBnClickBtnSort(id);
    return;
  }
  switch (id) {
    case IDC_BTN_BACK: OnBnClickBtnBack(); break;
    case IDC_BTN_PREV: OnBnClickBtnPrev(); break;
    case IDC_BTN_NEXT: OnBnClickBtnNext(); break;
    case IDC_BTN_SEARCH: OnBnClickBtnSearch(); break;
    case IDC_BTN_KEYBOARD: OnBnClickBtnKeyboard(); break;
    case IDC_ITEM_LIST: OnStnClickItemList(); break;
    case IDC_CHK_LEVEL_BAD:
    case IDC_CHK_LEVEL_NOT_TOO_BAD:
    case IDC_CHK_LEVEL_GOOD:
    case IDC_CHK_ITEM_IMAGE_NOT_EXIST: OnBnClickCheck(id); break;
    // The label has no check state of its own; a press on it is passed on under the ID of its box.
    case IDC_STC_ITEM_IMAGE_NOT_EXIST: OnBnClickCheck(IDC_CHK_ITEM_IMAGE_NOT_EXIST); break;
    default: break;
  }
}

void CKRItemListView::OnControlMessage(int msg, qintptr, qintptr) {
  switch (msg) {
    case WM_KR_ITEM_THUMBNAIL_ICON: OnThumbnailIconButtonClicked(); break;
    case WM_KR_ITEM_LEARN_ICON: OnLearnIconButtonClicked(); break;
    case WM_KR_ITEM_EDIT_ICON: OnEditIconButtonClicked(); break;
    case WM_KR_ITEM_UPLOAD_ICON: OnUploadIconButtonClicked(); break;
    default: break;
  }
}

// The filter runs first because the steps after it read the new list. The selection holds indexes
// into m_shown, and after a rebuild an old index could stand for another item, so it is cleared.
void CKRItemListView::AfterFilterChange() {
  UpdateItemMaster();
  FirstPage();
  m_grid->SetSelect(-1);
  m_grid->m_nIndexKey = 0;
  UpdateItemCount();
  UpdatePageNumber();
  LayoutControls(width(), height());
}

void CKRItemListView::OnBnClickCheck(int id) {
  CKRCheckBox* box = Check(id);
  if (box == nullptr) return;
  // The box does not flip itself on a press; the state is turned here, before Filter reads it.
  box->SetCheck(box->GetCheck() != 0 ? 0 : 1);
  box->Redraw();
  AfterFilterChange();
}

void CKRItemListView::OnBnClickBtnBack() { nav().Switch(m_nBackView); }

void CKRItemListView::OnBnClickBtnKeyboard() { CKRUtility::ShowScreenKeyboard(); }

// Moves the selection to the next item that matches. Cells follow the display order while the
// selection holds item indexes, so the search runs over cells and itemOfCell translates. Starting
// from the current selection lets repeated presses step through the matches.
void CKRItemListView::OnBnClickBtnSearch() {
  const QString text = m_edtSearch->text();
  if (text.isEmpty() || m_grid->m_pItemList == nullptr || m_grid->m_nCount <= 0) return;
  const int count = m_grid->m_nCount;
  const auto itemOfCell = [this](int cell) { return m_grid->GetDataIndex(cell); };
  const int selected = m_grid->m_setSelect.empty() ? -1 : *m_grid->m_setSelect.begin();
  const int start = SearchStart(count, selected, itemOfCell);
  // The search data is built once per list and reused until UpdateItemMaster replaces m_shown.
  if (!m_searchPrepared) {
    m_search.Prepare(m_shown);
    m_searchPrepared = true;
  }
  const SearchText search = PrepareSearch(text);
  // A search that finds nothing tests every item: in list order, without
  // mapping each cell to its item.
  const int cell = m_search.MatchesAny(search) ? m_search.FindNext(count, start, itemOfCell, search) : -1;
  if (cell < 0) {
    KRMessageBox(QStringLiteral("一致する商品がありません。"), MB_OK | MB_ICONINFORMATION);
    return;
  }
  // The selection needs the item index, but the page comes from the cell: with 20 cells a page,
  // cell 45 is on page 45 / 20 = 2, the third page.
  m_grid->SetSelect(itemOfCell(cell));
  const int perPage = m_grid->GetPerPage();
  if (perPage > 0 && cell / perPage < PageCount(count, perPage)) {
    m_grid->m_nPage = cell / perPage;
    m_grid->Redraw();
    UpdatePageNumber();
  }
}

// Pending paints run first, then the selection is read. The result may be null and otherwise
// points into the shown list, so a caller that needs the item for longer has to copy it.
CKRItem* CKRItemListView::PickedItem() {
  PumpPaintMessages(this);
  return m_grid->GetSelectItem();
}

void CKRItemListView::OnStnClickItemList() {
  // With any other target a tap just leaves the item selected.
  if (m_nTargetView != KR_VIEW_RECOGNIZE && m_nTargetView != KR_VIEW_RECOG_EDIT) return;
  CKRItem* item = PickedItem();
  CKRClientDoc* doc = GetDocument();
  if (item == nullptr || doc == nullptr) return;
  mv::sound().PlaySoundFile(QStringLiteral("sound/click.wav"), true);
  if (m_nTargetView == KR_VIEW_RECOGNIZE) {
    CKRResultList& list = doc->GetCurrentResultList();
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    const int selected = list.m_nSelected;
    // Without a valid selected result nothing is corrected, yet the view still switches below.
    if (selected >= 0 && selected < static_cast<int>(list.size())) {
      CKRResult& result = list[static_cast<size_t>(selected)];
      // If the picked item is among the result's candidates, that candidate's whole data is taken
      // over. Otherwise just the code is replaced and the distance is marked as unset, as no
      // recognition measured it.
      if (const CKRResultData* candidate = result.m_listCandidate.Find(item->m_strItemCode)) {
        result.m_resultData = *candidate;
      } else {
        result.m_resultData.m_strItemCode = item->m_strItemCode;
        result.m_resultData.m_dDistance = KR_DISTANCE_UNSET;
      }
      // Keeps the bits in 0x303, drops the others and sets 0x20: 0x513 becomes 0x103 and then
      // 0x123.
      result.m_nDataType = (result.m_nDataType & 0x303) | 0x20;
      doc->RepriceTray(list);
      // The list's image lock is held: the step is recorded for this list
      // without the tray array's lock, which comes before it.
      doc->m_EditHistMan.AddHistOf(list, CUpdateHint(1));
    }
  } else if (auto* edit = ScreenAt<CKRRecogEditView>(KR_VIEW_RECOG_EDIT)) {
    edit->Open(*item, Settings().RECOG_IMAGES_BACKUP_DAYS);
  }
  nav().Switch(m_nTargetView);
}

void CKRItemListView::OnThumbnailIconButtonClicked() {
  if (PickedItem() == nullptr) return;
  m_nTargetView = KR_VIEW_MAIN;
  mv::MainScreenPort* main = MainScreen();
  if (main == nullptr) return;
  mv::CaptureModeRequest request;
  request.captureMode = 2;
  request.exitScreen = KR_VIEW_ITEM_LIST;
  request.backScreen = KR_VIEW_ITEM_LIST;
  // The capture mode is set before the switch, so the main view already has it when it is
  // activated; the recognition starts after the switch. Both ways out lead back to this list.
  main->SetCaptureMode(request);
  nav().Switch(KR_VIEW_MAIN);
  mv::sound().PlaySoundFile(QStringLiteral("sound/capture.wav"), true);
  main->RecognizeCamera();
}

void CKRItemListView::OnLearnIconButtonClicked() {
  CKRItem* item = PickedItem();
  if (item == nullptr) return;
  m_nTargetView = KR_VIEW_MAIN;
  // The capture gets its own copy: the shown list is rebuilt at the next
  // activation, which a learning capture always leads back to.
  m_learningItem = ShareCopyItem(*item);
  if (mv::MainScreenPort* main = MainScreen()) {
    mv::CaptureModeRequest request;
    request.captureMode = 1;
    request.masterMode = 1;
    request.exitScreen = KR_VIEW_ITEM_LIST;
    request.backScreen = KR_VIEW_ITEM_LIST;
    // The request carries a pointer, so the copy is a member, not a local. The next press of the
    // learn icon overwrites it.
    request.item = &m_learningItem;
    main->SetCaptureMode(request);
  }
  if (CKRClientDoc* doc = GetDocument()) doc->m_nLearnCount.store(0);
  nav().Switch(KR_VIEW_MAIN);
}

void CKRItemListView::OnEditIconButtonClicked() {
  CKRItem* item = PickedItem();
  if (item == nullptr) return;
  m_nTargetView = KR_VIEW_ITEM_MASTER;
  if (auto* form = ScreenAt<CKRItemMasterView>(KR_VIEW_ITEM_MASTER)) {
    // The form receives its mode and its own copy of the item before it is shown.
    form->SetItemMasterMode(1);
    form->m_item.Copy(*item, true);
  }
  nav().Switch(KR_VIEW_ITEM_MASTER);
}

void CKRItemListView::OnUploadIconButtonClicked() {
  const QString context = kContext + QStringLiteral("::OnUploadIconButtonClicked");
  KRLogScope scope(KR_LOG_DEBUG, context);
  CKRItem* selected = PickedItem();
  CKRClientDoc* doc = GetDocument();
  if (selected == nullptr || doc == nullptr) return;
  // The code and name are used across message boxes and the upload, so they come from a copy and
  // not from a pointer into the shown list.
  const CKRItem item = ShareCopyItem(*selected);
  int learnerCount = 0;
  if (std::shared_ptr<CKRLearning> learner = doc->GetLearner(0)) {
    // The learner is locked for the lookup alone and is free again before a message box waits for
    // the user. An unknown code gives index -1 and counts as 0.
    std::lock_guard<std::recursive_mutex> lock(learner->GetLock());
    const int index = learner->FindItemCode(item.m_strItemCode);
    learnerCount = index >= 0 ? learner->GetDataCount(index) : 0;
  }
  if (!mv::HasLearningDataToUpload(Settings(), item.m_strItemCode, learnerCount)) {
    KRMessageBox(LoadKRString(40450), MB_OK | MB_ICONWARNING);
    return;
  }
  if (KRMessageBox(LoadKRString(40446), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  mv::ProgressDialogSeam& dialog = mv::progressDialog();
  // The dialog is reset ahead of the run so that it does not open with the position or text of an
  // earlier one.
  dialog.SetRange(0, 7);
  dialog.SetPos(0);
  dialog.SetMsg(LoadKRString(40458));
  // The overwrite question comes between the core's check and its send.
  const auto overwrite = [] {
    return mv::AskOnUi([] { return KRMessageBox(LoadKRString(40449), MB_YESNO | MB_ICONWARNING) == IDYES; });
  };
  const mv::DocOpResult r = mv::RunWithProgress<mv::DocOpResult>(
      [&](mv::ProgressSink* sink) {
        return mv::ProvideServiceUploadItem(*doc, item.m_strItemCode, item.m_strItemName, sink, overwrite);
      },
      {.cancellable = true});
  // An empty message means there is nothing to tell; otherwise the result brings its own icon.
  if (!r.message.isEmpty()) KRMessageBox(r.message, MB_OK | r.icon);
}
