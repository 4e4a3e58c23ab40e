/*
 * Lets the user tick items in a paged grid and stores the ticks as flags in the document's item
 * master. Activation copies the master into m_source and gathers its flagged items in m_shown; the
 * grid points at one of the two, as the check box says. The ticks are indices into that list, so
 * WriteMarks must carry them back to m_source before the box flips or a list is rebuilt. Going
 * back copies the flags to the master and saves it, then either recomputes the items on sale or
 * restores the master.
 */
#include "maintenance/sales_item_view.h"

#include "maintenance/maintenance_rules.h"

#include "shell/client_doc.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"

#include "foundation/kr_messages.h"
#include "foundation/log_manager.h"

using namespace mv::maint;

namespace {
const QString kContext = QStringLiteral("CKRSalesItemView");
const QString kOnlyText = QStringLiteral("チェックした商品のみ表示");
}  // namespace

CKRSalesItemView::CKRSalesItemView(CKRClientDoc* doc) : ItemGridScreen(doc) {
  m_strTitle = QStringLiteral("識別する商品選択");
}

CKRSalesItemView::~CKRSalesItemView() = default;

bool CKRSalesItemView::OnCreate() {
  if (!CreateGridControls(QStringLiteral("識別する商品の選択"))) return false;
  m_chkOnly = MakeControl<CKRCheckBox>(IDC_CHK_SALES_ITEM_ONLY, kOnlyText, "do not create sales item only checkbox.");
  if (m_chkOnly == nullptr) return false;
  m_stcOnly = MakeControl<CKRStatic>(IDC_STC_SALES_ITEM_ONLY, kOnlyText, "do not create sales item only label.");
  if (m_stcOnly == nullptr) return false;
  m_stcOnly->m_bFrame = 0;
  m_stcOnly->m_crBack = KRRgb(220, 220, 220);
  m_grid->m_bMultiSelect = 1;
  m_grid->m_bCheckMark = 1;
  m_grid->m_bLevel = 0;
  m_grid->m_bShowPrice = 0;
  m_grid->m_bHighlight = 0;
  return true;
}

void CKRSalesItemView::Bind() {
  m_grid->SetItemList(m_chkOnly->GetCheck() != 0 ? &m_shown : &m_source);
  m_grid->m_bHighlight = 0;
  FirstPage();
  m_grid->m_nIndexKey = 0;
  m_grid->SetSelect(-1);
  // The set holds positions in the list bound above, so it is built anew after SetItemList: an
  // item at index 7 of m_source may be at index 2 of m_shown.
  m_grid->m_setSelect = MarkedIndices(*m_grid->m_pItemList);
  UpdateItemCount();
  UpdatePageNumber();
  LayoutControls(width(), height());
}

void CKRSalesItemView::OnSwitchView(bool activated) {
  CKRClientView::OnSwitchView(activated);
  if (m_grid == nullptr) return;
  if (activated) {
    m_chkOnly->SetCheck(1);
    if (CKRClientDoc* doc = GetDocument()) {
      // The lock covers just the copying. From here on the screen works on m_source, and the
      // master is untouched until OnBnClickBtnBack. Without a document m_source keeps what it
      // held.
      std::lock_guard<std::recursive_mutex> lock(doc->m_ItemMaster.m_lock);
      ShareCopy(doc->m_ItemMaster, m_source);
    }
    FlaggedItems(m_source, m_shown);
    Bind();
  } else {
    m_grid->SetItemList(nullptr);
  }
  PumpPaintMessages(this);
}

void CKRSalesItemView::WriteMarks() {
  // The qualified name is needed: inside the class a plain WriteMarks finds this method, which
  // takes no arguments. The check box state tells which list the indices count in.
  mv::maint::WriteMarks(m_source, m_shown, m_chkOnly->GetCheck() != 0, m_grid->m_setSelect);
}

void CKRSalesItemView::OnBnClickCheckSalesItemOnly() {
  // Must run while the box still has its old state, since the grid's indices belong to the list
  // shown until now. After the flip they would be applied to the other list and mark the wrong
  // items.
  WriteMarks();
  FlaggedItems(m_source, m_shown);
  // Flipped here rather than read, so a click on the label, which OnCommand sends here too, has
  // the same effect as one on the box.
  m_chkOnly->SetCheck(m_chkOnly->GetCheck() != 0 ? 0 : 1);
  m_chkOnly->Redraw();
  Bind();
}

void CKRSalesItemView::OnStnClickItemList() {
  mv::sound().PlaySoundFile(QStringLiteral("sound/click.wav"), true);
  PumpPaintMessages(this);
}

void CKRSalesItemView::OnBnClickBtnBack() {
  const QString context = kContext + QStringLiteral("::OnBnClickBtnBack");
  KRLogScope scope(KR_LOG_DEBUG, context);
  CKRClientDoc* doc = GetDocument();
  if (doc == nullptr) return;
  WriteMarks();
  QString failure;
  {
    // Held from the snapshot to the end of the save or the rollback, so another thread that takes
    // these locks cannot see flags that were never stored.
    auto locks = LockBothItemLists(*doc);
    CKRItemList before;
    ShareCopy(doc->m_ItemMaster, before);
    CopyFlagsToMaster(m_source, doc->m_ItemMaster);
    const bool written = m_fnWriteMaster ? m_fnWriteMaster(doc->m_ItemMaster) : doc->StoreItemMaster();
    if (written) {
      doc->RecalcItemListForSale();
    } else {
      // The master and the items on sale stay as they were, so that nothing
      // looks saved that is not.
      doc->m_ItemMaster.Clear();
      for (const CKRItem& item : before) doc->m_ItemMaster.push_back(ShareCopyItem(item));
      failure = LoadKRString(40020);
      if (const QString why = doc->ItemMasterSaveRefusal(); !why.isEmpty()) failure += QStringLiteral("\n\n") + why;
    }
  }
  if (!failure.isEmpty()) {
    // Said once the lists are free again, and the screen is left all the
    // same: a master that cannot be written (its table unread, a full disk)
    // would otherwise hold the technician here for good.
    CKRLogManager::Write(KR_LOG_ERROR, context, failure);
    KRMessageBox(failure, MB_OK | MB_ICONERROR);
  }
  nav().Switch(m_nBackView);
}

void CKRSalesItemView::LayoutControls(int cx, int cy) {
  if (m_grid == nullptr) return;
  const int r = Length(KR_LEN_CONTROL_HEIGHT);
  const int m = M();
  LayoutGrid(cx, cy, r + m);
  // The row starts m / 2 below T() and is r high: with r 40 and m 10 it runs from T() + 5 to T() +
  // 45, within the 50 passed to LayoutGrid.
  const int y = T() + m / 2;
  m_chkOnly->MoveWindow(mv::Rect{m, y, m + r, y + r});
  m_stcOnly->MoveWindow(mv::Rect{m + r, y, m + r + Length(KR_LEN_WIDTH_480), y + r});
  if (KRMainFrame() != nullptr) m_stcOnly->m_font = ScaledFont(KR_FONT_LABEL_EDIT);
}

void CKRSalesItemView::DrawContents(QPainter& painter, const mv::Rect&) {
  DrawControls(painter, {m_stcTitle, m_stcPage, m_stcCount, m_stcOnly, m_chkOnly, m_stcTitleMessage, m_grid, m_stcBand,
                         m_btnBack, m_btnPrev, m_btnNext});
  DrawControls(painter, std::vector<CKRWnd*>(m_tabs.begin(), m_tabs.end()));
}

void CKRSalesItemView::OnCommand(int id, int) {
  if (id >= IDC_BTN_SORT_FIRST && id <= IDC_BTN_SORT_LAST) {
    OnBnClickBtnSort(id);
    return;
  }
  switch (id) {
    case IDC_BTN_BACK: OnBnClickBtnBack(); break;
    case IDC_BTN_PREV: OnBnClickBtnPrev(); break;
    case IDC_BTN_NEXT: OnBnClickBtnNext(); break;
    case IDC_ITEM_LIST: OnStnClickItemList(); break;
    case IDC_CHK_SALES_ITEM_ONLY:
    case IDC_STC_SALES_ITEM_ONLY: OnBnClickCheckSalesItemOnly(); break;
    default: break;
  }
}
