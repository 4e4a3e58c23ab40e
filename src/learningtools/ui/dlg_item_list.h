#pragma once
// CDlgItemList: the item picker (328, "商品一覧"). The opener copies the
// items in; the dialog lists them by reading (UTF-16 code units), and after
// OK (or a double click) the picked index (into the sorted list) and a copy
// of the picked item are read back.

#include "model/item.h"
#include "shell/ui/kr_wnd.h"

#include <QDialog>

class CItemListBox;

class CDlgItemList : public QDialog, public KRCommandTarget {
 public:
  explicit CDlgItemList(QWidget* parent = nullptr);
  ~CDlgItemList() override;

  // Sorts the items and fills the list (call after filling m_itemList).
  void OnInitDialog();
  void OnOK();
  void OnCommand(int id, int code) override;

  CKRItemList m_itemList;
  CKRItem m_item;
  int m_nIndex = -1;
  CItemListBox* ListBox() const { return m_pList; }

 protected:
  void accept() override { OnOK(); }

 private:
  CItemListBox* m_pList;
};
