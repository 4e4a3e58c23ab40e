#pragma once
// CKRItemListView (view 6): the items of the item master (or the items on
// sale) as a paged picture grid, narrowed by learning level, searched by
// text; a pick serves the screen that opened the list, the cell icons lead
// to the picture capture, the learning capture, the item form and the
// head-office upload.

#include "maintenance/item_grid_screen.h"
#include "maintenance/maintenance_rules.h"

#include "shell/ui/screen_ports.h"

class CKRCheckBox;
class CKREdit;

inline constexpr int IDC_CHK_LEVEL_BAD = 1111;
inline constexpr int IDC_CHK_LEVEL_NOT_TOO_BAD = 1112;
inline constexpr int IDC_CHK_LEVEL_GOOD = 1113;
inline constexpr int IDC_STC_ITEM_IMAGE_NOT_EXIST = 1114;
inline constexpr int IDC_CHK_ITEM_IMAGE_NOT_EXIST = 1115;
inline constexpr int IDC_EDIT_SEARCH = 1116;
inline constexpr int IDC_BTN_SEARCH = 1053;
inline constexpr int IDC_BTN_KEYBOARD = 1117;

class CKRItemListView : public mv::maint::ItemGridScreen, public KRItemListScreen {
 public:
  explicit CKRItemListView(CKRClientDoc* doc);
  ~CKRItemListView() override;

  bool OnCreate() override;
  void LayoutControls(int cx, int cy) override;
  void DrawContents(QPainter& painter, const mv::Rect& rect) override;
  void OnSwitchView(bool activated) override;
  void OnCommand(int id, int code) override;
  void OnControlMessage(int msg, qintptr wParam, qintptr lParam) override;

  void SetItemList(CKRItemList& source);
  void UpdateLearningLevel();
  void UpdateItemMaster();
  void ResetCondition();
  void SetSelectTarget(int showPrice) override;

  void OnBnClickBtnBack();
  void OnBnClickBtnSearch();
  void OnBnClickBtnKeyboard();
  void OnStnClickItemList();
  void OnBnClickCheck(int id);
  void OnThumbnailIconButtonClicked();
  void OnLearnIconButtonClicked();
  void OnEditIconButtonClicked();
  void OnUploadIconButtonClicked();

  // Opening as the openers do: back view, target view, search row, image
  // filter row, learning marks.
  void SetOpenMode(int backView, int targetView, bool search, bool imageFilter, bool levelMarks) override;
  CKRItem* SelectedItem() override { return m_grid != nullptr ? m_grid->GetSelectItem() : nullptr; }

  int m_nTargetView = 5;
  int m_bSearch = 0;
  int m_bItemImageFilter = 0;
  int m_bLevelMarks = 1;
  CKRItemList m_source;  // copy of the source list with levels
  CKRItemList m_shown;   // what passes the filters
  CKRItem m_learningItem;  // the item handed to the learning capture (a copy)
  CKREdit* SearchBox() const { return m_edtSearch; }
  CKRCheckBox* Check(int id) const;

 private:
  mv::maint::LevelFilter Filter() const;
  void AfterFilterChange();
  CKRItem* PickedItem();

  CKRCheckBox* m_chk[4] = {nullptr, nullptr, nullptr, nullptr};  // bad, not too bad, good, no picture
  CKRWnd* m_stcNoImage = nullptr;
  CKREdit* m_edtSearch = nullptr;
  CKRButton* m_btnSearch = nullptr;
  CKRButton* m_btnKeyboard = nullptr;
  mv::maint::ItemSearch m_search;
  bool m_searchPrepared = false;
};
