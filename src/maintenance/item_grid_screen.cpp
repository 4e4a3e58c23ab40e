/*
 * Base of the screens that show items as a paged grid of pictures, with back, prev and next
 * buttons and a row of index tabs below it. The controls are created once and then placed by the
 * layout, which ends by refreshing the page. Paging and the tabs change the page or index key held
 * in the grid and then go through the same refresh, which sets the label, rebuilds the cell
 * buttons and swaps pictures in memory. Picture loading and release share the item list with other
 * code and hold its lock.
 */
#include "maintenance/item_grid_screen.h"

#include "maintenance/maintenance_rules.h"

#include "shell/string_table.h"

#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"

namespace mv::maint {

namespace {

constexpr int kBackPicture = 35;
constexpr int kPrevPicture = 24;
constexpr int kNextPicture = 23;
constexpr int kSortPicture = 56;  // "sort1"; tab i uses kSortPicture + i

}  // namespace

ItemGridScreen::ItemGridScreen(CKRClientDoc* doc) : MaintenanceScreen(doc) {}

// Stops at the first control that cannot be made and returns false, leaving the later pointers
// unset.
bool ItemGridScreen::CreateGridControls(const QString& title) {
  m_btnBack = MakeButton({IDC_BTN_BACK, 40057, kBackPicture, "do not create back button.", {160, 60}});
  if (m_btnBack == nullptr) return false;
  m_btnPrev = MakeButton({IDC_BTN_PREV, 40111, kPrevPicture, "do not create prev button.", {100, 60}});
  if (m_btnPrev == nullptr) return false;
  m_btnNext = MakeButton({IDC_BTN_NEXT, 40112, kNextPicture, "do not create next button.", {100, 60}});
  if (m_btnNext == nullptr) return false;
  const QStringList labels = CKRUtility::GetIndexLabels();
  // Bounded by the identifier range as well as by the labels, since OnBnClickBtnSort gets the tab
  // number back by subtracting IDC_BTN_SORT_FIRST.
  for (int i = 0; i < labels.size() && i <= IDC_BTN_SORT_LAST - IDC_BTN_SORT_FIRST; ++i) {
    // Kept in a named variable because MakeButton is given a pointer into its bytes.
    const QByteArray failure = QStringLiteral("do not create sort %1 button.").arg(i + 1).toLatin1();
    const bool wide = CKRUtility::GetLanguage() != 0 && i == labels.size() - 1;
    CKRButton* tab = MakeButton({IDC_BTN_SORT_FIRST + i, 0, kSortPicture + i, failure.constData(), {wide ? 120 : 60, 60}});
    if (tab == nullptr) return false;
    tab->SetWindowText(labels[i]);
    m_tabs.push_back(tab);
  }
  m_grid = MakeControl<CKRItemImgList>(IDC_ITEM_LIST, QString(), "do not create item grid.");
  if (m_grid == nullptr) return false;
  m_stcPage = MakeControl<CKRWnd>(IDC_STC_PAGE, QString(), "do not create page number label.");
  if (m_stcPage == nullptr) return false;
  m_stcCount = MakeControl<CKRWnd>(IDC_STC_ITEM_COUNT, QString(), "do not create item count label.");
  if (m_stcCount == nullptr) return false;
  m_stcTitleMessage = MakeControl<CKRWnd>(IDC_STC_TITLE_MESSAGE, title, "do not create title message label.");
  if (m_stcTitleMessage == nullptr) return false;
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
  m_stcPage->m_nAlign = KR_ALIGN_RIGHT | KR_ALIGN_VCENTER;
  m_stcCount->m_nAlign = KR_ALIGN_RIGHT | KR_ALIGN_VCENTER;
  return true;
}

// Works from the edges inward: the title strip of height t at the top, the button band of height 2
// * m + hb at the bottom, the tabs between back and prev, and the grid in what remains below
// toolRow. hb is the tallest of the three buttons, so the band holds each of them.
void ItemGridScreen::LayoutGrid(int cx, int cy, int toolRow) {
  if (m_grid == nullptr) return;
  const int m = M();
  const int t = T();
  auto at = [](int x, int y, int w, int h) { return mv::Rect{x, y, x + w, y + h}; };
  const QSize back = ButtonSize(kBackPicture);
  const QSize prev = ButtonSize(kPrevPicture);
  const QSize next = ButtonSize(kNextPicture);
  int hb = std::max({back.height(), prev.height(), next.height()});
  m_stcTitle->MoveWindow(at(0, 0, cx, t));
  const int labelWidth = Length(KR_LEN_WIDTH_200);
  m_stcCount->MoveWindow(at(cx - m - labelWidth, 0, labelWidth, t));
  m_stcPage->MoveWindow(at(cx - 2 * m - 2 * labelWidth, 0, labelWidth, t));
  m_stcTitleMessage->MoveWindow(at(m, 0, std::max(0, cx - 4 * m - 2 * labelWidth), t));
  m_stcBand->MoveWindow(at(0, cy - 2 * m - hb, cx, 2 * m + hb));
  m_btnBack->MoveWindow(at(m, cy - m - back.height(), back.width(), back.height()));
  m_btnNext->MoveWindow(at(cx - m - next.width(), cy - m - next.height(), next.width(), next.height()));
  m_btnPrev->MoveWindow(
      at(cx - 2 * m - next.width() - prev.width(), cy - m - prev.height(), prev.width(), prev.height()));
  // The tabs between back and prev, evenly spaced, scaled down together
  // (never up) when they do not fit.
  const int left = 2 * m + back.width();
  const int right = cx - 3 * m - next.width() - prev.width();
  const int rows = CKRUtility::GetLanguage() == 0 ? 1 : 2;
  // With two rows the first takes the odd tab: 11 tabs give 6 and 5.
  const int perRow = rows == 1 ? static_cast<int>(m_tabs.size()) : (static_cast<int>(m_tabs.size()) + 1) / 2;
  int natural = 0;
  for (int i = 0; i < perRow && i < static_cast<int>(m_tabs.size()); ++i) natural += ButtonSize(kSortPicture + i).width();
  const int space = std::max(0, right - left);
  // Twelve tabs of 60 need 720; in a space of 590 the scale is about 0.82 and each tab becomes 49
  // wide. The test for natural above 0 also avoids a division by zero when there are no tabs.
  const double scale = natural > 0 && natural > space ? static_cast<double>(space) / natural : 1.0;
  for (int row = 0; row < rows; ++row) {
    const int first = row * perRow;
    const int last = std::min(static_cast<int>(m_tabs.size()), first + perRow);
    int widths = 0;
    for (int i = first; i < last; ++i) widths += static_cast<int>(ButtonSize(kSortPicture + i).width() * scale);
    const int n = last - first;
    // The free width is split into n + 1 gaps, so there is one before the first tab and one after
    // the last: 8 tabs of 60 in 590 leave 110, or 12 per gap.
    const int gap = n > 0 ? (space - widths) / (n + 1) : 0;
    int x = left + gap;
    const int h = static_cast<int>(ButtonSize(kSortPicture).height() * scale) / rows;
    const int y = cy - m - hb + row * (hb / rows);
    for (int i = first; i < last; ++i) {
      const int w = static_cast<int>(ButtonSize(kSortPicture + i).width() * scale);
      m_tabs[static_cast<size_t>(i)]->MoveWindow(at(x, y, w, std::max(1, h)));
      x += w + gap;
    }
  }
  const int top = t + toolRow + m;
  const int bottom = cy - 2 * m - hb - m;
  // In a window too low for the grid, bottom can lie above top; the rectangle then keeps a height
  // of 1.
  const mv::Rect gridRect{m, top, cx - m, std::max(top + 1, bottom)};
  m_grid->MoveWindow(gridRect);
  m_grid->m_nCellWidth = std::max(1, ListLength(KR_LIST_ITEM_CELL_WIDTH));
  m_grid->m_nCellHeight = std::max(1, ListLength(KR_LIST_ITEM_CELL_HEIGHT));
  m_grid->m_nCaptionHeight = ListLabelHeight();
  m_grid->SetGrid(gridRect.right - gridRect.left, gridRect.bottom - gridRect.top);
  m_grid->CalcCellRects(gridRect);
  if (KRMainFrame() != nullptr) {
    m_stcTitleMessage->m_font = ScaledFont(KR_FONT_TITLE);
    m_stcPage->m_font = ScaledFont(KR_FONT_NORMAL);
    m_stcCount->m_font = ScaledFont(KR_FONT_NORMAL);
    m_grid->m_font = ScaledFont(KR_FONT_ITEM_LIST);
    for (CKRButton* b : {m_btnBack, m_btnPrev, m_btnNext}) b->m_font = ScaledFont(KR_FONT_NORMAL);
    for (CKRButton* b : m_tabs) b->m_font = ScaledFont(KR_FONT_NORMAL);
  }
  for (CKRButton* b : {m_btnBack, m_btnPrev, m_btnNext}) StyleButton(b);
  for (CKRButton* b : m_tabs) StyleButton(b);
  // A new size can change how many items fit on a page, so the label, cell buttons and pictures
  // are worked out again.
  UpdatePageNumber();
}

QString ItemGridScreen::PageLabel() const { return m_stcPage != nullptr ? m_stcPage->GetWindowText() : QString(); }
QString ItemGridScreen::CountLabel() const { return m_stcCount != nullptr ? m_stcCount->GetWindowText() : QString(); }

// Call this after any change of page, index key or grid size. Far pictures are released before the
// page's own are loaded, so that both sets are not held at once.
void ItemGridScreen::UpdatePageNumber() {
  if (m_grid == nullptr) return;
  m_stcPage->SetWindowText(PageText(m_grid->m_nPage, m_grid->m_nCount, m_grid->GetPerPage()));
  m_grid->CreateCellButtons(m_grid->GetParentRect());
  m_stcPage->Redraw();
  ReleaseFarPictures();
  LoadPagePictures();
}

void ItemGridScreen::LoadPagePictures() {
  CKRItemList* items = m_grid->m_pItemList;
  if (items == nullptr || m_grid->m_nPage < 0) return;
  std::lock_guard<std::recursive_mutex> lock(items->m_lock);
  const int perPage = m_grid->GetPerPage();
  const int count = static_cast<int>(items->size());
  // Page 2 with 12 cells per page covers cells 24 to 35. A cell is a place in the grid, and
  // GetDataIndex turns it into an index into the item list.
  for (int cell = m_grid->m_nPage * perPage; cell < (m_grid->m_nPage + 1) * perPage; ++cell) {
    if (!m_grid->IsValidIndex(cell)) continue;
    const int index = m_grid->GetDataIndex(cell);
    if (index < 0 || index >= count) continue;
    CKRItem& item = (*items)[static_cast<size_t>(index)];
    // Pictures kept from a neighbouring page are not read again; an item whose picture is still
    // empty is tried again at the next refresh.
    if (item.m_imgItem.empty()) item.LoadImage(CKRUtility::GetItemImageFile(item.GetItemCode()));
  }
}

// Keeps the pictures of the current page and its two neighbours and releases those of all other
// items in the list. With three pages or fewer every page is current or a neighbour, so nothing is
// done.
void ItemGridScreen::ReleaseFarPictures() {
  CKRItemList* items = m_grid->m_pItemList;
  const int perPage = m_grid->GetPerPage();
  const int pages = PageCount(m_grid->m_nCount, perPage);
  if (items == nullptr || pages <= 3) return;
  std::lock_guard<std::recursive_mutex> lock(items->m_lock);
  const int count = static_cast<int>(items->size());
  std::vector<char> keep(items->size(), 0);
  for (int step = -1; step <= 1; ++step) {
    // Wraps at both ends. The second addition of pages is needed because % keeps the sign in C++:
    // for page 0 of 5, step -1 gives -1, then 4, so pages 4, 0 and 1 are kept.
    const int page = ((m_grid->m_nPage + step) % pages + pages) % pages;
    for (int cell = page * perPage; cell < (page + 1) * perPage; ++cell) {
      const int index = m_grid->GetDataIndex(cell);
      if (index >= 0 && index < count) keep[static_cast<size_t>(index)] = 1;
    }
  }
  for (int i = 0; i < count; ++i)
    if (keep[static_cast<size_t>(i)] == 0) (*items)[static_cast<size_t>(i)].m_imgItem.release();
  // Their fitted copies go with them, before the new page's pictures are read.
  m_grid->ForgetReleasedPictures();
}

// UpdatePageNumber leaves this label alone, so code that changes m_nCount has to call this as
// well.
void ItemGridScreen::UpdateItemCount() {
  if (m_grid == nullptr) return;
  m_stcCount->SetWindowText(CountText(m_grid->m_nCount));
  m_stcCount->Redraw();
}

// Moves only the grid; the page label, cell buttons and pictures stay as they were until
// UpdatePageNumber is called.
void ItemGridScreen::FirstPage() {
  m_grid->m_nPage = 0;
  if (PageCount(m_grid->m_nCount, m_grid->GetPerPage()) > 0) m_grid->Redraw();
}

void ItemGridScreen::OnBnClickBtnPrev() {
  if (TurnGridPage(*m_grid, -1)) UpdatePageNumber();
}

void ItemGridScreen::OnBnClickBtnNext() {
  if (TurnGridPage(*m_grid, +1)) UpdatePageNumber();
}

// The key and page are set before UpdatePageNumber, which reads the grid to choose the pictures to
// load. Identifiers beyond the index keys are ignored.
void ItemGridScreen::OnBnClickBtnSort(int id) {
  const int tab = id - IDC_BTN_SORT_FIRST;
  if (tab < 0 || tab >= CKRUtility::GetIndexKeys().size()) return;
  m_grid->m_nIndexKey = tab;
  FirstPage();
  if (TabClearsSelection()) m_grid->SetSelect(-1);
  UpdatePageNumber();
  update();
}

void ItemGridScreen::DrawGridControls(QPainter& painter) {
  // The title strip stands ahead of its labels and the band ahead of its buttons, because both are
  // backgrounds that cover the same area.
  std::vector<CKRWnd*> order = {m_stcTitle, m_stcPage, m_stcCount, m_stcTitleMessage, m_grid,
                                m_stcBand,  m_btnBack, m_btnPrev,  m_btnNext};
  order.insert(order.end(), m_tabs.begin(), m_tabs.end());
  DrawControls(painter, order);
}

}  // namespace mv::maint
