#pragma once
// The shape the item list and the sales item screens share: a title bar with
// the title message, the item count and the page number, the item grid, and
// a bottom bar with back, the index tabs, prev and next.

#include "maintenance/maintenance_screen.h"

#include "shell/ui/item_img_list.h"

class CKRStatic;

inline constexpr int IDC_BTN_PREV = 1033;
inline constexpr int IDC_BTN_NEXT = 1034;
inline constexpr int IDC_STC_PAGE = 1035;
inline constexpr int IDC_ITEM_LIST = 1109;
inline constexpr int IDC_STC_ITEM_COUNT = 1110;
inline constexpr int IDC_STC_TITLE_MESSAGE = 1120;
inline constexpr int IDC_BTN_SORT_FIRST = 1079;
inline constexpr int IDC_BTN_SORT_LAST = 1108;

namespace mv::maint {

class ItemGridScreen : public MaintenanceScreen {
 public:
  explicit ItemGridScreen(CKRClientDoc* doc);

  CKRItemImgList* Grid() const { return m_grid; }
  QString PageLabel() const;
  QString CountLabel() const;
  void OnBnClickBtnPrev();
  void OnBnClickBtnNext();
  void OnBnClickBtnSort(int id);

  int m_nBackView = 4;

 protected:
  // The common controls; false after a reported failure.
  bool CreateGridControls(const QString& title);
  // Lays the bars and the grid out; toolRow: the height of a tool row below
  // the title bar (0 without).
  void LayoutGrid(int cx, int cy, int toolRow);
  // The page label and the cell buttons of the current page.
  void UpdatePageNumber();
  // Pictures are loaded into the shown list while painting; only the
  // current page and its two neighbours keep theirs, so paging through a
  // large master holds a few pages of pictures (not the whole master's), and
  // a new page's pictures reuse the memory given back by the far pages.
  void ReleaseFarPictures();
  // The page's missing pictures read one after another before it is
  // painted: a decode between cell paints ran about twice as long as the
  // same decodes back to back (measured on the item list bench).
  void LoadPagePictures();
  void UpdateItemCount();
  // Page 0 (redrawn when there are pages), tab 0 unless keepTab.
  void FirstPage();
  void DrawGridControls(QPainter& painter);
  // Whether the tab press clears the selection (the sales marks live in it).
  virtual bool TabClearsSelection() const { return true; }

  CKRItemImgList* m_grid = nullptr;
  CKRStatic* m_stcTitle = nullptr;
  CKRWnd* m_stcTitleMessage = nullptr;
  CKRWnd* m_stcPage = nullptr;
  CKRWnd* m_stcCount = nullptr;
  CKRStatic* m_stcBand = nullptr;
  CKRButton* m_btnBack = nullptr;
  CKRButton* m_btnPrev = nullptr;
  CKRButton* m_btnNext = nullptr;
  std::vector<CKRButton*> m_tabs;
};

}  // namespace mv::maint
