/*
 * Shows the stored samples of one item in a paged grid and deletes the ones the user selects. Open
 * stores the item and the date range; the activation that follows gathers the children's samples,
 * loads, binds the grid and lays out the controls. LoadRecogData fills m_archive, then copies the
 * samples that pass the filter into m_shown and their archive positions into m_index, so that a
 * grid cell can be traced back. The grid is given the address of m_shown, so it is emptied before
 * a reload and bound again after it. A deletion ends in the same reload, whether it succeeded or
 * not.
 */
#include "maintenance/recog_edit_view.h"

#include "maintenance/maintenance_rules.h"

#include "housekeeping/doc_operations.h"
#include "housekeeping/ui/run_with_progress.h"

#include "shell/ui/result_img_list.h"
#include "shell/ui/text_draw.h"

#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"

#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "model/kr_database.h"
#include "platform/clock.h"

#include <QFile>
#include <QPainter>

using namespace mv::maint;

namespace {
const QString kContext = QStringLiteral("CKRRecogEditView");
constexpr int kBackPicture = 35;
constexpr int kDeletePicture = 45;
constexpr int kPrevPicture = 24;
constexpr int kNextPicture = 23;
constexpr int kDeleteId = 1058;
constexpr int kPrevId = 1033;
constexpr int kNextId = 1034;

// Packs a date into one integer that sorts in calendar order: 5 March 2024 gives 2024 * 10000 + 3
// * 100 + 5 = 20240305.
int DayNumber(const QDate& d) { return d.year() * 10000 + d.month() * 100 + d.day(); }

// The pixel width of a label's current text in its font.
int TextWidth(const CKRWnd* label) { return KRMeasureText(label->GetWindowText(), label->m_font).width(); }

// What a deletion of selected samples really did: the samples removed, then
// those found nowhere and those that could not be removed, when there are.
QString DeletionReport(int selected, int skipped, int notFound) {
  // The removed count is what is left of the selection: 3 selected, 0 skipped and 1 not found
  // reports 2. This text holds a literal %d, hence replace; the two below take arg.
  QString text = LoadKRString(40303).replace(QStringLiteral("%d"), QString::number(selected - skipped - notFound));
  if (notFound > 0) text += u'\n' + LoadKRString(40503).arg(notFound);
  if (skipped > 0) text += u'\n' + LoadKRString(40504).arg(skipped);
  return text;
}
}  // namespace

CKRRecogEditView::CKRRecogEditView(CKRClientDoc* doc) : MaintenanceScreen(doc) {
  m_strTitle = LoadKRString(40171);
  m_crBackColor = KRRgb(255, 255, 255);
  // Until Open sets a range, it is the current day alone.
  m_from = m_to = mv::clock().now().date();
}

CKRRecogEditView::~CKRRecogEditView() = default;

// Only stores the item and the range; nothing is read until the view is activated, so call this
// before switching to it. With 30 backup days the range runs from 30 days before today up to
// today.
void CKRRecogEditView::Open(const CKRItem& item, int backupDays) {
  m_item.Copy(item, true);
  const QDate today = mv::clock().now().date();
  m_from = today.addDays(-backupDays);
  m_to = today;
}

// Stops at the first control that cannot be created, which leaves the pointers of the later ones
// null.
bool CKRRecogEditView::OnCreate() {
  struct Spec {
    int id;
    int caption;
    int picture;
    const char* failure;
  };
  for (const Spec& s : {Spec{IDC_BTN_BACK, 40057, kBackPicture, "do not create back button."},
                        Spec{kDeleteId, 40116, kDeletePicture, "do not create delete button."},
                        Spec{kPrevId, 40111, kPrevPicture, "do not create prev button."},
                        Spec{kNextId, 40112, kNextPicture, "do not create next button."}}) {
    // Keyed by the command id, which OnCommand dispatches on and LayoutControls and DrawContents
    // use to look the button up.
    m_btn[s.id] = MakeButton({s.id, s.caption, s.picture, s.failure, {160, 60}});
    if (m_btn[s.id] == nullptr) return false;
  }
  m_grid = MakeControl<CKRResultImgList>(IDC_RESULT_LIST, QString(), "do not create result grid.");
  if (m_grid == nullptr) return false;
  // OnBnClickBtnDelete works through the whole set of selected cells, so one deletion can take
  // several samples.
  m_grid->m_bMultiSelect = 1;
  m_grid->m_strImageDir = CKRUtility::GetRecogItemImagesDir();
  m_stcPage = MakeControl<CKRWnd>(1035, LoadKRString(40079), "do not create page number label.");
  if (m_stcPage == nullptr) return false;
  m_stcCount = MakeControl<CKRWnd>(1110, LoadKRString(40108), "do not create item count label.");
  if (m_stcCount == nullptr) return false;
  m_stcName = MakeControl<CKRWnd>(1063, QString(), "do not create item name label.");
  if (m_stcName == nullptr) return false;
  m_wndImage = MakeControl<CKRImgWnd>(IDC_ITEM_IMAGE, QString(), "do not create item image window.");
  if (m_wndImage == nullptr) return false;
  m_wndImage->m_bNoImage = 1;
  m_stcTitleMessage = MakeControl<CKRWnd>(1120, LoadKRString(40171), "do not create title message label.");
  if (m_stcTitleMessage == nullptr) return false;
  // The title bar is the band behind the title: the title message label
  // alone shows the title, placed beside the page and count labels.
  m_stcTitle = MakeControl<CKRStatic>(IDC_STC_TITLE, QString(), "do not create title window.");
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
  return true;
}

// Before OnCreate has made the label this gives an empty string.
QString CKRRecogEditView::PageLabel() const { return m_stcPage != nullptr ? m_stcPage->GetWindowText() : QString(); }
QString CKRRecogEditView::CountLabel() const { return m_stcCount != nullptr ? m_stcCount->GetWindowText() : QString(); }

// Detaches the grid from m_shown. This has to come before LoadRecogData, which clears and refills
// that list. The selection goes too, because its cell numbers refer to positions in the old list.
void CKRRecogEditView::EmptyGrid() {
  m_grid->SetResultList(nullptr);
  m_grid->m_nPage = 0;
  m_grid->SetSelect(-1);
}

void CKRRecogEditView::BindGrid() {
  m_grid->SetResultList(&m_shown);
  // The page is clamped to the new list before the labels are written, since the page label reads
  // m_nPage. After a failed load m_shown is empty and the labels show zero.
  m_grid->ClampPage();
  UpdateLabels();
}

void CKRRecogEditView::UpdateLabels() {
  // The text depends on how many cells fit on a page, so LayoutControls calls this again once it
  // has sized the grid.
  m_stcPage->SetWindowText(PageText(m_grid->m_nPage, m_grid->m_nCount, m_grid->GetPerPage()));
  m_stcCount->SetWindowText(CountText(static_cast<int>(m_shown.size())));
  m_stcPage->Redraw();
  m_stcCount->Redraw();
}

void CKRRecogEditView::OnSwitchView(bool activated) {
  CKRClientView::OnSwitchView(activated);
  if (m_grid == nullptr) return;
  // Leaving the view empties only the grid. m_archive and m_shown keep their samples until the
  // next load clears them.
  if (!activated) {
    EmptyGrid();
    PumpPaintMessages(this);
    return;
  }
  m_stcName->SetWindowText(m_item.GetItemNameForDisp());
  EmptyGrid();
  // This first layout and repaint put the item name and an empty grid on the screen before the
  // slow gathering and loading start.
  LayoutControls(width(), height());
  repaint();
  // The result is not checked: when the gathering fails, the load still shows what is already
  // stored here.
  if (Settings().IS_PARENT != 0) SyncGetChildData();
  LoadRecogData();
  BindGrid();
  // The count label is as wide as its text, which BindGrid has just changed, and the labels beside
  // it are placed from that width. The measuring also uses the fonts that the first layout set at
  // its end.
  LayoutControls(width(), height());
  PumpPaintMessages(this);
}

bool CKRRecogEditView::SyncGetChildData() {
  CKRClientDoc* doc = GetDocument();
  if (doc == nullptr) return false;
  m_strErrorText.clear();
  // The gathering copies over the network: the dialog is on show from here
  // and the load that follows hides it.
  mv::ProgressDialogSeam& dialog = mv::progressDialog();
  dialog.SetRange(0, 100);
  dialog.SetPos(0);
  dialog.SetMsg(LoadKRString(40297));
  const mv::DocOpResult r = mv::RunWithProgress<mv::DocOpResult>(
      [&](mv::ProgressSink* sink) { return mv::SyncGetChildData(*doc, m_from, m_to, sink); }, {true, false});
  // A failure without a message shows no box and is told only by the return value. With a message,
  // the dialog is hidden before the box opens, and m_strErrorText keeps the document's last error,
  // which is separate from the text shown.
  if (!r.ok && !r.message.isEmpty()) {
    dialog.Show(false);
    m_strErrorText = doc->m_strLastError;
    KRMessageBox(r.message, MB_OK | MB_ICONERROR);
  }
  return r.ok;
}

// Returns false on a child terminal and after a failed load. An item without samples is no
// failure: the lists stay empty and the result is true.
bool CKRRecogEditView::LoadRecogData() {
  const QString context = kContext + QStringLiteral("::LoadRecogData");
  KRLogScope scope(KR_LOG_DEBUG, context);
  // The lists are cleared before the parent check below, so a child ends up with empty lists and
  // not with those of an earlier load.
  m_archive.clear();
  m_shown.clear();
  m_index.clear();
  const CKRSettings& s = Settings();
  // The dialog is hidden again on every way out.
  if (s.IS_PARENT == 0) return false;
  mv::ProgressDialogSeam& dialog = mv::progressDialog();
  dialog.SetRange(0, 100);
  dialog.SetPos(0);
  dialog.SetMsg(LoadKRString(40297));
  const int featureCount = s.m_learnParam.GetFeatureLength();
  const QString code = m_item.m_strItemCode;
  const QDateTime from(m_from, QTime(0, 0));
  const QDateTime to(m_to, QTime(0, 0));
  QStringList unreadable;
  const bool loaded = mv::RunWithProgress<bool>([&](mv::ProgressSink* sink) {
    // The sink is handed in for this run only, so the pointer is reset to null before the lambda
    // returns; m_archive outlives the run.
    m_archive.m_pProgress = sink;
    m_archive.m_nProgressSpan = 100;
    bool ok = false;
    if (s.DB_USED != 0) {
      // The database load is given the item code. The file load below is not, so m_archive can
      // then hold other items too, and the lookup by code further down picks out the right one.
      ok = m_archive.LoadFromDB(&from, &to, KRDatabase::FromSettings(s), featureCount, QString(), 0, false, nullptr,
                                nullptr, code);
    } else {
      QStringList files;
      CKRUtility::FindRecogItemFilesIn(files, QString(), QString(), CKRUtility::GetRecogDataDir());
      // The folder listing is cut down by the day in the file name, not by the dates of the
      // samples inside. A file whose name has no day is left out.
      ok = m_archive.LoadCsv(SampleFilesInRange(files, DayNumber(m_from), DayNumber(m_to)), featureCount, 0);
      // A day file that is there but cannot be read is a failed load: the
      // grid would otherwise look complete without its samples.
      unreadable = m_archive.m_loadStats.unreadable;
      ok = ok && unreadable.isEmpty();
    }
    m_archive.m_pProgress = nullptr;
    return ok;
  });
  if (!loaded) {
    // The message gives the number of unreadable files but names only the first. The readable
    // files may have been loaded by then, so the archive is cleared to leave no partial set
    // behind.
    QString text = LoadKRString(40299);
    if (!unreadable.isEmpty()) {
      text += QStringLiteral("\n\n読み込めないファイル: %1\n%2").arg(unreadable.size()).arg(unreadable.first());
      m_archive.clear();
    }
    CKRLogManager::Write(KR_LOG_ERROR, context, text);
    KRMessageBox(text, MB_OK | MB_ICONERROR);
    return false;
  }
  // An empty code skips the lookup and is treated like an item that has no samples.
  const auto it = code.isEmpty() ? m_archive.end() : m_archive.find(code);
  if (it != m_archive.end()) {
    const int mask = s.m_learnParam.LEARNING_DATA_TYPE;
    // m_shown and m_index grow together, so they stay equally long and cell n of the grid is entry
    // m_index[n] of the archive. If entries 1 and 3 of five fail the filter, m_index is 0, 2, 4,
    // and deleting cell 1 takes archive entry 2.
    for (int i = 0; i < static_cast<int>(it->second.size()); ++i) {
      const CKRResult& result = it->second[static_cast<size_t>(i)];
      if (!result.MatchFilter(mask)) continue;
      m_shown.push_back(result);
      m_index.push_back(i);
    }
  }
  m_grid->Redraw();
  return true;
}

void CKRRecogEditView::OnBnClickBtnDelete() {
  const QString context = kContext + QStringLiteral("::OnBnClickBtnDelete");
  KRLogScope scope(KR_LOG_DEBUG, context);
  CKRClientDoc* doc = GetDocument();
  if (doc == nullptr) return;
  if (m_grid->m_setSelect.empty()) {
    KRMessageBox(LoadKRString(40300), MB_OK | MB_ICONWARNING);
    return;
  }
  if (KRMessageBox(LoadKRString(40301), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // Holds copies of the samples, so the list does not depend on m_archive, which the reload at the
  // end clears.
  CKRResultList doomed;
  const auto it = m_archive.find(m_item.m_strItemCode);
  for (int cell : m_grid->m_setSelect) {
    // The cell is checked against m_shown before it is used on m_index, which has the same length.
    // Cells that match no sample are passed over; if none is left, the user gets the same warning
    // as for an empty selection.
    if (cell < 0 || cell >= static_cast<int>(m_shown.size()) || it == m_archive.end()) continue;
    const int index = m_index[static_cast<size_t>(cell)];
    if (index >= 0 && index < static_cast<int>(it->second.size())) doomed.push_back(it->second[static_cast<size_t>(index)]);
  }
  if (doomed.empty()) {
    KRMessageBox(LoadKRString(40300), MB_OK | MB_ICONWARNING);
    return;
  }
  mv::ProgressDialogSeam& dialog = mv::progressDialog();
  dialog.SetMsg(LoadKRString(40302));
  dialog.SetRange(0, 100);
  dialog.SetPos(0);
  const mv::DocOpResult r = mv::RunWithProgress<mv::DocOpResult>(
      [&](mv::ProgressSink* sink) { return mv::DeleteRecogDataResultList(*doc, doomed, sink); });
  QString text;
  if (r.ok) {
    // Counted from doomed and not from the selection, so cells that were passed over are not
    // reported as removed.
    text = DeletionReport(static_cast<int>(doomed.size()), r.samplesSkipped, r.samplesNotFound);
    const bool whole = r.samplesSkipped == 0 && r.samplesNotFound == 0;
    KRMessageBox(text, MB_OK | (whole ? MB_ICONINFORMATION : MB_ICONWARNING));
    if (CKRClientAppData* app = App()) {
      // Set whenever the operation as a whole succeeded, even if some samples were skipped or not
      // found. The child flag is added only on a parent that has children.
      app->m_bLearningPending.store(1);
      const CKRSettings& s = Settings();
      if (s.IS_PARENT != 0 && s.CHILD_COUNT > 0) app->m_bChildSyncPending.store(1);
    }
    CKRLogManager::Write(KR_LOG_INFO, context, text);
  } else {
    text = LoadKRString(40305);
    KRMessageBox(text, MB_OK | MB_ICONERROR);
    CKRLogManager::Write(KR_LOG_ERROR, context, text);
  }
  // Done after a failure as well, so the grid shows what is stored now. The order matters: detach,
  // load, bind, then lay out for the new label text. The page starts again at 0.
  EmptyGrid();
  LoadRecogData();
  BindGrid();
  LayoutControls(width(), height());
}

void CKRRecogEditView::OnBnClickBtnPrev() {
  if (TurnGridPage(*m_grid, -1)) UpdateLabels();
}

void CKRRecogEditView::OnBnClickBtnNext() {
  if (TurnGridPage(*m_grid, +1)) UpdateLabels();
}

void CKRRecogEditView::OnStnClickRecogList() {
  mv::sound().PlaySoundFile(QStringLiteral("sound/click.wav"), true);
}

void CKRRecogEditView::OnBnClickBtnBack() { nav().Switch(KR_VIEW_ITEM_MASTER); }

void CKRRecogEditView::OnCommand(int id, int) {
  switch (id) {
    case IDC_BTN_BACK: OnBnClickBtnBack(); break;
    case kDeleteId: OnBnClickBtnDelete(); break;
    case kPrevId: OnBnClickBtnPrev(); break;
    case kNextId: OnBnClickBtnNext(); break;
    case IDC_RESULT_LIST: OnStnClickRecogList(); break;
    default: break;
  }
}

void CKRRecogEditView::LayoutControls(int cx, int cy) {
  if (m_grid == nullptr) return;
  const int m = M();
  const int t = T();
  const int r = Length(KR_LEN_CONTROL_HEIGHT);
  const int lp = Length(KR_LEN_WIDTH_200);
  // Without a configured length the picture square takes a quarter of the view height.
  const int p = ListLength(KR_LIST_QUARTER_HEIGHT_6) > 0 ? ListLength(KR_LIST_QUARTER_HEIGHT_6) : cy / 4;
  auto at = [](int x, int y, int w, int h) { return mv::Rect{x, y, x + w, y + h}; };
  auto size = [&](int id) {
    const int pic = id == IDC_BTN_BACK ? kBackPicture : id == kDeleteId ? kDeletePicture : id == kPrevId ? kPrevPicture : kNextPicture;
    return ButtonSize(pic);
  };
  // The tallest button sets the height of the bottom band.
  const int hb = std::max({size(IDC_BTN_BACK).height(), size(kDeleteId).height(), size(kPrevId).height(),
                           size(kNextId).height()});
  // Loaded at the first layout that finds no image. While the image stays empty, each further
  // layout tries again.
  if (m_item.m_imgItem.empty()) m_item.LoadImage(CKRUtility::GetItemImageFile(m_item.m_strItemCode));
  m_stcTitle->MoveWindow(at(0, 0, cx, t));
  const int countWidth = TextWidth(m_stcCount);
  m_stcCount->MoveWindow(at(cx - m - countWidth, 0, countWidth, t));
  m_stcPage->MoveWindow(at(cx - m - countWidth - m - lp, 0, lp, t));
  const int titleWidth = TextWidth(m_stcTitleMessage);
  const int pageX = cx - m - countWidth - m - lp;
  // Centred, but pulled left to end 2 * m before the page label, and not further left than m. With
  // cx 1000, m 10, a count width of 60 and lp 200, pageX is 720; a title 500 wide would start at
  // 250 when centred, so it starts at 200 and ends at 700.
  m_stcTitleMessage->MoveWindow(at(std::max(m, std::min(cx / 2 - titleWidth / 2, pageX - 2 * m - titleWidth)), 0, titleWidth, t));
  m_stcName->MoveWindow(at(m, t, cx - m, r));
  mv::Rect picture = at(m, t + r + m / 2, p, p);
  if (!m_item.m_imgItem.empty()) {
    const QRect fit = CKRUtility::CalcFitRect(QRect(m, t + r + m / 2, p, p), m_item.m_imgItem.cols, m_item.m_imgItem.rows);
    // Only the fitted size is used; the picture keeps the top left corner of the square.
    picture = at(m, t + r + m / 2, fit.width(), fit.height());
  }
  m_wndImage->MoveWindow(picture);
  // Points into m_item, so the window shows whatever image m_item holds. Without an image it gets
  // null.
  m_wndImage->m_ppImage = m_item.m_imgItem.empty() ? nullptr : &m_item.m_imgItem;
  // Fills the space from the picture to the right edge and from the name row to the band. With cy
  // 800, t 60, r 40, m 10 and hb 60 the height is 620, so it runs from 100 to 720, where the band
  // begins. A very low view still gets a height of 1.
  const mv::Rect grid = at(2 * m + p, r + t, cx - 2 * m - p, std::max(1, cy - r - t - 2 * m - hb));
  m_grid->MoveWindow(grid);
  m_stcBand->MoveWindow(at(0, cy - 2 * m - hb, cx, 2 * m + hb));
  const QSize back = size(IDC_BTN_BACK);
  const QSize del = size(kDeleteId);
  const QSize next = size(kNextId);
  const QSize prev = size(kPrevId);
  m_btn[IDC_BTN_BACK]->MoveWindow(at(m, cy - m - back.height(), back.width(), back.height()));
  m_btn[kDeleteId]->MoveWindow(at(cx - m - del.width(), cy - m - back.height(), del.width(), del.height()));
  // Leaves a gap of 2 * m between next and delete, twice the gap between prev and next.
  const int nextX = cx - 3 * m - del.width() - next.width();
  m_btn[kNextId]->MoveWindow(at(nextX, cy - m - next.height(), next.width(), next.height()));
  m_btn[kPrevId]->MoveWindow(at(nextX - m - prev.width(), cy - m - prev.height(), prev.width(), prev.height()));
  for (auto& [id, b] : m_btn) StyleButton(b);
  // Kept at 1 or more so that no zero cell size is in place when SetGrid runs.
  m_grid->m_nCellWidth = std::max(1, ListLength(KR_LIST_RECOG_CELL_WIDTH));
  m_grid->m_nCellHeight = std::max(1, ListLength(KR_LIST_RECOG_CELL_HEIGHT));
  m_grid->SetGrid(grid.right - grid.left, grid.bottom - grid.top);
  UpdateLabels();
  if (KRMainFrame() != nullptr) {
    m_stcTitleMessage->m_font = ScaledFont(KR_FONT_TITLE);
    for (CKRWnd* w : {static_cast<CKRWnd*>(m_stcPage), m_stcCount, static_cast<CKRWnd*>(m_grid)}) w->m_font = ScaledFont(KR_FONT_LABEL_EDIT);
    m_stcName->m_font = ScaledFont(KR_FONT_NORMAL);
    m_wndImage->m_font = ScaledFont(KR_FONT_NORMAL);
    for (auto& [id, b] : m_btn) b->m_font = ScaledFont(KR_FONT_NORMAL);
  }
  // Comes last, once the grid has its place, cell size and page layout.
  m_grid->CalcCellRects(grid);
}

void CKRRecogEditView::DrawContents(QPainter& painter, const mv::Rect&) {
  // The title bar and the band stand before the labels and buttons that lie on them, so they are
  // painted underneath.
  DrawControls(painter, {m_stcTitle, m_grid, m_stcBand, m_btn[IDC_BTN_BACK], m_btn[kDeleteId], m_btn[kPrevId],
                         m_btn[kNextId], m_stcPage, m_stcCount, m_stcTitleMessage, m_stcName});
  const mv::Rect r = m_wndImage->GetParentRect();
  // The image window is not in the list above and is drawn here on a white ground with a black
  // border of 2 pixels: a 100 by 80 picture gets a black area of 104 by 84. An empty rectangle
  // draws nothing.
  if (r.right > r.left && r.bottom > r.top) {
    painter.fillRect(QRect(r.left - 2, r.top - 2, r.right - r.left + 4, r.bottom - r.top + 4), Qt::black);
    painter.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), Qt::white);
    m_wndImage->DrawWnd(painter, r);
  }
}
