#pragma once
// CKRSalesItemView (view 7): marks the items the recogniser offers at the
// checkout (the recognition-target flags of the item master); back writes
// the marks, saves the master and rebuilds the items on sale.

#include "maintenance/item_grid_screen.h"

class CKRCheckBox;

inline constexpr int IDC_CHK_SALES_ITEM_ONLY = 1128;
inline constexpr int IDC_STC_SALES_ITEM_ONLY = 1129;

class CKRSalesItemView : public mv::maint::ItemGridScreen {
 public:
  explicit CKRSalesItemView(CKRClientDoc* doc);
  ~CKRSalesItemView() override;

  bool OnCreate() override;
  void LayoutControls(int cx, int cy) override;
  void DrawContents(QPainter& painter, const mv::Rect& rect) override;
  void OnSwitchView(bool activated) override;
  void OnCommand(int id, int code) override;

  void OnBnClickBtnBack();
  void OnStnClickItemList();
  void OnBnClickCheckSalesItemOnly();

  CKRItemList m_source;
  CKRItemList m_shown;
  CKRCheckBox* OnlyBox() const { return m_chkOnly; }
  // Writes the item master (tests make it fail); the caller holds both locks.
  std::function<bool(CKRItemList& master)> m_fnWriteMaster;

 protected:
  bool TabClearsSelection() const override { return false; }

 private:
  void WriteMarks();
  void Bind();
  CKRCheckBox* m_chkOnly = nullptr;
  CKRStatic* m_stcOnly = nullptr;
};
