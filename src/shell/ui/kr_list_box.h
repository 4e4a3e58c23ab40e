#pragma once
// List boxes with striped rows that draw themselves: the row number
// (CKRListBox), an item with its picture, code, price and name
// (CItemListBox), a sample-archive entry with its item and sample count
// (CResultItemListBox), or an item as a class with code and name columns
// (CClassListBox). Rows of items that are not recognition targets show light
// red. A right press selects the row under it (LBN_SELCHANGE) and a right
// release on the selected row sends LBN_KR_RCLICK; user changes of the
// selection send LBN_SELCHANGE and double clicks LBN_DBLCLK, as the system's
// list boxes do. Notifications go to the nearest KRCommandTarget ancestor
// with the list's id.

#include "model/item.h"
#include "model/result_list_map.h"

#include <QListWidget>
#include <QStyledItemDelegate>

inline constexpr int LBN_SELCHANGE = 0x0001;
inline constexpr int LBN_DBLCLK = 0x0002;
inline constexpr int LBN_KR_RCLICK = 0x0464;

class CKRListBox : public QListWidget {
 public:
  explicit CKRListBox(QWidget* parent = nullptr);
  ~CKRListBox() override;

  int GetDlgCtrlID() const { return m_nID; }
  void SetDlgCtrlID(int id) { m_nID = id; }
  // The number of rows (rows are filled by DrawItem, not by their text).
  void SetRowCount(int count);
  void SetItemHeight(int height);
  int GetItemHeight() const { return m_nItemHeight; }

  // Paints row in rect (list coordinates); the base shows the row number.
  virtual void DrawItem(QPainter& painter, const QRect& rect, int row, bool selected);
  // Every row is the item height high.
  virtual int MeasureItem(int row) const { return m_nItemHeight; }

  // The background of a row.
  virtual QColor RowColor(int row, bool selected) const;
  QColor TextColor(bool selected) const;

 protected:
  // Rows beyond the bound data are blank.
  virtual bool HasData(int row) const { return row >= 0 && row < count(); }

  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

  void Notify(int code);
  // text in rect shrunk by (dx, dy), left-aligned, vertically centred.
  void DrawTextLines(QPainter& painter, const QString& text, const QRect& rect, const QColor& color);

  int m_nItemHeight = 24;

 private:
  int m_nID = 0;
};

class CItemListBox : public CKRListBox {
 public:
  explicit CItemListBox(QWidget* parent = nullptr);
  ~CItemListBox() override;

  // Binds the items (row n shows item n) and sets the row count.
  void SetItemList(CKRItemList* items);

  void DrawItem(QPainter& painter, const QRect& rect, int row, bool selected) override;
  QColor RowColor(int row, bool selected) const override;

  CKRItemList* m_pItemList = nullptr;  // not owned
  QString m_strText;                   // kept for the owner; not read here

 protected:
  bool HasData(int row) const override;
  // Rows of items that are not recognition targets: light red.
  QColor TargetColor(const CKRItem* item, int row, bool selected) const;
  // The item's picture in the row's picture square (loaded on demand) and
  // the three text lines right of it.
  void DrawItemRow(QPainter& painter, const QRect& rect, CKRItem* item, const QString& text, const QColor& color);
};

class CResultItemListBox : public CItemListBox {
 public:
  explicit CResultItemListBox(QWidget* parent = nullptr);
  ~CResultItemListBox() override;

  // Binds the archive (row n shows its n-th entry by item code).
  void SetResultListMap(CKRResultListMap* archive);

  void DrawItem(QPainter& painter, const QRect& rect, int row, bool selected) override;
  QColor RowColor(int row, bool selected) const override;

  CKRResultListMap* m_pResultListMap = nullptr;  // not owned

 protected:
  bool HasData(int row) const override;

 private:
  const CKRResultListMap::value_type* Entry(int row) const;
};

class CClassListBox : public CKRListBox {
 public:
  explicit CClassListBox(QWidget* parent = nullptr);

  void SetItemList(CKRItemList* items);
  void DrawItem(QPainter& painter, const QRect& rect, int row, bool selected) override;
  QColor RowColor(int row, bool selected) const override;

  CKRItemList* m_pItemList = nullptr;  // not owned

 protected:
  bool HasData(int row) const override;
};
