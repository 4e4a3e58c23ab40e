/*
 * Draws list rows from data bound by pointer; the Qt rows are only empty placeholders. Qt asks the
 * delegate to paint a row, the delegate calls the list's virtual DrawItem, and that fills the
 * background from RowColor before it writes the text. The number of rows is set when data is
 * bound, so a list that has grown or shrunk must be bound again. Item lists are read under their
 * own lock. The input handlers compare the current row before and after a change to decide whether
 * to notify.
 */
#include "shell/ui/kr_list_box.h"

#include "shell/ui/cvv_image.h"
#include "shell/ui/kr_picture.h"
#include "shell/ui/kr_wnd.h"
#include "shell/ui/text_draw.h"

#include "foundation/kr_utility.h"
#include "shell/text_format.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <iterator>
#include <mutex>

namespace {

// Hands the painting and measuring of a row back to the list. The list is also the delegate's
// parent and deletes it, so list_ stays valid as long as the delegate lives.
class RowDelegate : public QStyledItemDelegate {
 public:
  explicit RowDelegate(CKRListBox* list) : QStyledItemDelegate(list), list_(list) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // DrawItem sets at least the pen; saving the state keeps that from the rows painted next.
    painter->save();
    list_->DrawItem(*painter, option.rect, index.row(), option.state & QStyle::State_Selected);
    painter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {option.rect.width(), list_->MeasureItem(index.row())};
  }

 private:
  CKRListBox* list_;
};

// Rows of a bound item list, read under the list's lock.
int ItemCount(CKRItemList* items) {
  if (items == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> lock(items->m_lock);
  return static_cast<int>(items->size());
}

// Adds 10 to each channel and stops at 255: 200 becomes 210, 250 becomes 255.
QColor Lighter10(const QColor& c) {
  auto up = [](int v) { return v >= 245 ? 255 : v + 10; };
  return QColor(up(c.red()), up(c.green()), up(c.blue()));
}

}  // namespace

// ----- CKRListBox -----

CKRListBox::CKRListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new RowDelegate(this));
  // Qt may measure one row and use its size for the others, so MeasureItem must not differ between
  // rows.
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
}

CKRListBox::~CKRListBox() = default;

// Rows are added and removed at the end only, so those that remain keep their place. takeItem
// gives up ownership, hence the delete.
void CKRListBox::SetRowCount(int count) {
  while (this->count() > count) delete takeItem(this->count() - 1);
  while (this->count() < count) addItem(QString());
}

void CKRListBox::SetItemHeight(int height) {
  m_nItemHeight = height;
  // Row heights reach Qt through sizeHint, so a new height needs a new layout.
  doItemsLayout();
}

QColor CKRListBox::RowColor(int row, bool selected) const {
  if (selected) return palette().color(QPalette::Highlight);
  // HasData is virtual: the derived list's data decides where the stripes end, and rows beyond it
  // keep the plain base colour.
  if (!HasData(row) || row % 2 == 0) return palette().color(QPalette::Base);
  return QColor(245, 245, 245);
}

QColor CKRListBox::TextColor(bool selected) const {
  return palette().color(selected ? QPalette::HighlightedText : QPalette::Text);
}

// Newlines in the text start new lines, as no single-line flag is set; the block of lines is
// centred as a whole.
void CKRListBox::DrawTextLines(QPainter& painter, const QString& text, const QRect& rect, const QColor& color) {
  painter.setPen(color);
  painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
}

void CKRListBox::DrawItem(QPainter& painter, const QRect& rect, int row, bool selected) {
  painter.fillRect(rect, RowColor(row, selected));
  DrawTextLines(painter, QString::number(row), rect.adjusted(2, 1, -2, -1), TextColor(selected));
}

void CKRListBox::Notify(int code) { KRSendCommand(this, m_nID, code); }

void CKRListBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    // A right press picks the row under it (not the system's default).
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index.row() != currentRow()) {
      setCurrentRow(index.row());
      Notify(LBN_SELCHANGE);
    }
    // The base class is not called, so Qt's own handling of a right press does not run.
    event->accept();
    return;
  }
  // Qt moves the current row inside its handler. Comparing before and after means that a press on
  // the row that is already current sends nothing.
  const int before = currentRow();
  QListWidget::mousePressEvent(event);
  if (currentRow() != before) Notify(LBN_SELCHANGE);
}

void CKRListBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // The press has already made its row current, so a release on another row or on empty space
    // sends nothing.
    if (index.isValid() && index.row() == currentRow()) Notify(LBN_KR_RCLICK);
    event->accept();
    return;
  }
  QListWidget::mouseReleaseEvent(event);
}

void CKRListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidget::mouseDoubleClickEvent(event);
  // Empty space below the last row has no valid index and sends nothing.
  if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) Notify(LBN_DBLCLK);
}

void CKRListBox::keyPressEvent(QKeyEvent* event) {
  // Rows are compared instead of keys, so any key that moves the current row is reported, and an
  // arrow key that cannot move further is not.
  const int before = currentRow();
  QListWidget::keyPressEvent(event);
  if (currentRow() != before) Notify(LBN_SELCHANGE);
}

// ----- CItemListBox -----

CItemListBox::CItemListBox(QWidget* parent) : CKRListBox(parent) {}

CItemListBox::~CItemListBox() = default;

void CItemListBox::SetItemList(CKRItemList* items) {
  m_pItemList = items;
  SetRowCount(ItemCount(items));
}

bool CItemListBox::HasData(int row) const { return row >= 0 && row < ItemCount(m_pItemList); }

// Light red replaces the usual colour only when the item exists, its m_nEnableFlag is 0 and the
// row is not selected. The stripes remain visible, as even rows use 160 and odd rows 153.
QColor CItemListBox::TargetColor(const CKRItem* item, int row, bool selected) const {
  if (selected || item == nullptr || item->m_nEnableFlag != 0) return CKRListBox::RowColor(row, selected);
  return row % 2 == 0 ? QColor(255, 160, 160) : QColor(255, 153, 153);
}

QColor CItemListBox::RowColor(int row, bool selected) const {
  if (m_pItemList == nullptr) return CKRListBox::RowColor(row, selected);
  // TargetColor can reach HasData, which locks the list again in ItemCount; this works only
  // because the mutex is recursive.
  std::lock_guard<std::recursive_mutex> lock(m_pItemList->m_lock);
  const CKRItem* item = row >= 0 && row < static_cast<int>(m_pItemList->size()) ? &(*m_pItemList)[row] : nullptr;
  return TargetColor(item, row, selected);
}

// Expects the background to be filled already. When item belongs to a shared list, the caller must
// hold that list's lock, because the item is read here and may get its picture loaded. A null item
// leaves the square blank.
void CItemListBox::DrawItemRow(QPainter& painter, const QRect& rect, CKRItem* item, const QString& text,
                               const QColor& color) {
  const QRect square(rect.left(), rect.top(), m_nItemHeight, rect.height());
  if (item != nullptr) {
    // The picture is loaded when its row is first painted and stays in the item. If it is still
    // empty after that, the row shows only its text.
    if (item->m_imgItem.empty()) item->LoadImage(CKRUtility::GetItemImageFile(item->GetItemCode()));
    if (!item->m_imgItem.empty()) {
      CvvImage picture;
      picture.Share(item->m_imgItem);
      const mv::Rect box = KRDeflate(mv::Rect::FromQRect(square), 2, 2);
      picture.StretchToDC(painter, KRFitRect(box, item->m_imgItem.cols, item->m_imgItem.rows));
    }
  }
  // QRect::right() is the last pixel inside. With a row from 0 to 299 and an item height of 60,
  // the square ends at 59 and the text area runs from 63 to 299, 237 pixels wide.
  const QRect textRect(square.right() + 1 + 3, rect.top(), rect.right() - square.right() - 3, rect.height());
  DrawTextLines(painter, text, textRect.adjusted(2, 1, -2, -1), color);
}

void CItemListBox::DrawItem(QPainter& painter, const QRect& rect, int row, bool selected) {
  painter.fillRect(rect, RowColor(row, selected));
  if (m_pItemList == nullptr) return;
  // RowColor has released its own lock by now, so the row is checked again under this one: the
  // list may have become shorter since its rows were counted.
  std::lock_guard<std::recursive_mutex> lock(m_pItemList->m_lock);
  if (row < 0 || row >= static_cast<int>(m_pItemList->size())) return;
  CKRItem& item = (*m_pItemList)[row];
  // A width of 15 pads on the left, so short codes and prices are right-aligned in their fields.
  // The name follows after an empty line.
  const QString text = QStringLiteral("%1%2\n\n%3")
                           .arg(item.GetItemCode(), 15)
                           .arg(FormatDecimal(item.m_dUnitPrice, 0), 15)
                           .arg(KRDisplayText(item.GetItemNameForDisp()));
  DrawItemRow(painter, rect, &item, text, TextColor(selected));
}

// ----- CResultItemListBox -----

CResultItemListBox::CResultItemListBox(QWidget* parent) : CItemListBox(parent) {}

CResultItemListBox::~CResultItemListBox() = default;

// The rows come from the archive, but codes, prices and names come from m_pItemList, which is set
// separately. Calling SetItemList after this would set the number of rows to that of the items.
void CResultItemListBox::SetResultListMap(CKRResultListMap* archive) {
  m_pResultListMap = archive;
  SetRowCount(archive != nullptr ? static_cast<int>(archive->size()) : 0);
}

const CKRResultListMap::value_type* CResultItemListBox::Entry(int row) const {
  if (m_pResultListMap == nullptr || row < 0 || row >= static_cast<int>(m_pResultListMap->size())) return nullptr;
  // Steps on from the first entry. The pointer leads into the archive and is valid only while the
  // entry stays there.
  return &*std::next(m_pResultListMap->begin(), row);
}

bool CResultItemListBox::HasData(int row) const { return Entry(row) != nullptr; }

QColor CResultItemListBox::RowColor(int row, bool selected) const {
  const auto* entry = Entry(row);
  // A row without an entry or without an item list cannot be marked red and takes the plain
  // colours.
  if (entry == nullptr || m_pItemList == nullptr) return TargetColor(nullptr, row, selected);
  std::lock_guard<std::recursive_mutex> lock(m_pItemList->m_lock);
  return TargetColor(m_pItemList->FindItem(entry->first), row, selected);
}

void CResultItemListBox::DrawItem(QPainter& painter, const QRect& rect, int row, bool selected) {
  painter.fillRect(rect, RowColor(row, selected));
  const auto* entry = Entry(row);
  if (entry == nullptr) return;
  // The lock starts out empty because there may be no item list to lock. Once taken it is held to
  // the end of the function, as item points into the list and DrawItemRow still uses it.
  std::unique_lock<std::recursive_mutex> lock;
  CKRItem* item = nullptr;
  if (m_pItemList != nullptr) {
    lock = std::unique_lock<std::recursive_mutex>(m_pItemList->m_lock);
    item = m_pItemList->FindItem(entry->first);
  }
  // Without its item the entry shows empty values.
  const QString text =
      QStringLiteral("%1 %2 %3個\n\n%4")
          .arg(item != nullptr ? item->GetItemCode() : QString(), 13)
          .arg(item != nullptr ? FormatDecimal(item->m_dUnitPrice, 0) : QString(), 6)
          .arg(item != nullptr ? FormatIntegerPlain(static_cast<qint64>(entry->second.size())) : QString(), 7)
          .arg(item != nullptr ? KRDisplayText(item->GetItemNameForDisp()) : QString());
  DrawItemRow(painter, rect, item, text, TextColor(selected));
}

// ----- CClassListBox -----

CClassListBox::CClassListBox(QWidget* parent) : CKRListBox(parent) {}

void CClassListBox::SetItemList(CKRItemList* items) {
  m_pItemList = items;
  SetRowCount(ItemCount(items));
}

bool CClassListBox::HasData(int row) const { return row >= 0 && row < ItemCount(m_pItemList); }

QColor CClassListBox::RowColor(int row, bool selected) const {
  // Carries the stripes into the selection: an even selected row is a little lighter than an odd
  // one.
  if (selected && row % 2 == 0) return Lighter10(palette().color(QPalette::Highlight));
  return CKRListBox::RowColor(row, selected);
}

void CClassListBox::DrawItem(QPainter& painter, const QRect& rect, int row, bool selected) {
  painter.fillRect(rect, RowColor(row, selected));
  if (m_pItemList == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(m_pItemList->m_lock);
  if (row < 0 || row >= static_cast<int>(m_pItemList->size())) return;
  const CKRItem& item = (*m_pItemList)[row];
  const int w = rect.width();
  const int third = w / 3;
  // For a row from 0 to 299, third is 100, the code runs from 25 to 97 and the name from 102 to
  // 297. Below a width of 120 the left margin stays at 10.
  const QRect code(QPoint(rect.left() + std::max(w / 12, 10), rect.top() + 2),
                   QPoint(rect.left() + third - 2 - 1, rect.bottom() - 2));
  const QRect name(QPoint(rect.left() + third + 2, rect.top() + 2), QPoint(rect.right() - 2, rect.bottom() - 2));
  DrawTextLines(painter, item.GetItemCode(), code, TextColor(selected));
  DrawTextLines(painter, KRDisplayText(item.GetItemNameForDisp()), name, TextColor(selected));
}
