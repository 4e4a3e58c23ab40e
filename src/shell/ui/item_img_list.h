#pragma once
// The item grid: the items of an item list ordered by their reading, with
// index jumps, level and check marks, code and price, and up to four icon
// buttons per cell (thumbnail, learn, edit, upload) whose taps select the
// cell's item and send WM_KR_ITEM_*_ICON to the parent.
//
// Item pictures are loaded on demand while painting, under the bound list's
// lock (other threads copy the list under it).

#include "shell/ui/img_list.h"
#include "shell/ui/kr_button.h"

#include "model/item.h"

#include <optional>

// Icon-button kinds, in the order of their flags.
inline constexpr int KR_ICON_THUMBNAIL = 0;
inline constexpr int KR_ICON_LEARN = 1;
inline constexpr int KR_ICON_EDIT = 2;
inline constexpr int KR_ICON_UPLOAD = 3;

// A reading lower-cased unit by unit (the same on every system).
QString KRLowerReading(const QString& reading);

class CKRItemImgList : public CKRImgList, public KRCommandTarget {
 public:
  explicit CKRItemImgList(QWidget* parent = nullptr);
  ~CKRItemImgList() override;

  void DrawCellBack(QPainter& painter, const mv::Rect& caption, int cell) override;
  void DrawCell(QPainter& painter, const mv::Rect& area, int cell) override;
  bool IsSelected(int cell) const override;
  int GetDataIndex(int cell) const override;
  void DrawCellButtons(QPainter& painter, const mv::Rect& list) override;
  void CreateCellButtons(const mv::Rect& list) override;

  // Binds the items (null: none) and orders them; the selection is kept.
  void SetItemList(CKRItemList* items);
  // The item at the smallest selected index; null in multi-select mode, with
  // no selection or a selection outside the list.
  CKRItem* GetSelectItem();
  void DrawLevelIcon(int level, QPainter& painter, const mv::Rect& rect);

  // Icon taps (ids 1-200 from the list's own buttons).
  void OnCommand(int id, int code) override;

  CKRItemList* m_pItemList = nullptr;
  std::vector<int> m_arrOrder;        // item indices by reading
  std::vector<int> m_arrIndexOffset;  // first cell of each index key
  int m_nIndexKey = 0;
  int m_bLevel = 0;
  int m_bIconButton[4] = {0, 0, 0, 0};
  int m_bShowCode = 1;
  std::optional<QFont> m_codeFont;   // the control's font while unset
  std::optional<QFont> m_priceFont;

 private:
  void OnIconCommand(int id, int base, int message);
  const CKRItem* ItemOfCell(int cell) const;
  mv::Rect IconRect(const mv::Rect& cell, int kind) const;

  QImage m_iconImage[4][3];  // per kind: normal, pressed, disabled
  std::vector<CKRButton*> m_arrButtons[4];
  std::vector<mv::Rect> m_arrButtonRect[4];  // parent coordinates
  KRKeyedPicture m_keyedLevel[3];
};
