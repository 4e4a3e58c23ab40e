/*
 * Shows a list of items as a paged grid in reading order, with captions, marks, code, price and
 * optional icon buttons in each cell. SetItemList takes a snapshot of the sort order and of where
 * each index key starts; GetDataIndex then turns a cell number into an item index, and drawing,
 * selection and icon taps go through it. It has to be called again when items are added, removed
 * or get other readings. Drawing holds the item list's lock, because it may load pictures into the
 * items.
 */
#include "shell/ui/item_img_list.h"

#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"

#include <QPainter>

#include <algorithm>
#include <mutex>

namespace {

// Picture ids of the four icon kinds.
constexpr int kIconPictureId[4] = {51, 52, 53, 54};
// First command id of each kind's buttons; 50 ids each.
constexpr int kIconIdBase[4] = {1, 51, 101, 151};
// Indexed by icon kind like the two tables above, so the three must keep the same order as the
// KR_ICON_ values.
constexpr int kIconMessage[4] = {WM_KR_ITEM_THUMBNAIL_ICON, WM_KR_ITEM_LEARN_ICON, WM_KR_ITEM_EDIT_ICON,
                                 WM_KR_ITEM_UPLOAD_ICON};
// Level n stands at index n - 1.
constexpr int kLevelPicture[3] = {IDB_LEVEL_1, IDB_LEVEL_2, IDB_LEVEL_3};

}  // namespace

// Works on single UTF-16 units, so the length never changes and surrogate halves stay as they are.
// Sorting and the index offsets both use this form.
QString KRLowerReading(const QString& reading) {
  QString lowered = reading;
  for (QChar& c : lowered) c = c.toLower();
  return lowered;
}

// Loads all icon states once, from the module folder as it is set at this moment. A file that
// cannot be read leaves a null image.
CKRItemImgList::CKRItemImgList(QWidget* parent) : CKRImgList(parent) {
  m_nOutlineWidth = 4;
  const QString folder = CKRUtility::GetModuleDir();
  for (int kind = 0; kind < 4; ++kind) {
    for (int state = 0; state < 3; ++state) {
      const QString file = folder + CKRUtility::GetButtonImageFile(kIconPictureId[kind], state);
      m_iconImage[kind][state] = QImage(file).convertToFormat(QImage::Format_RGB32);
    }
  }
}

CKRItemImgList::~CKRItemImgList() = default;

// Binds the list without taking ownership; null empties the grid. Sets the count, the reading
// order and the start offset of each index key.
void CKRItemImgList::SetItemList(CKRItemList* items) {
  m_pItemList = items;
  m_arrOrder.clear();
  const QStringList keys = CKRUtility::GetIndexKeys();
  m_arrIndexOffset.assign(keys.size(), 0);
  if (items == nullptr) {
    m_nCount = 0;
    ClampPage();
    return;
  }
  std::vector<QString> readings;
  {
    // Held only while the readings are copied. Sorting and counting below work on the copies and
    // do not keep other threads waiting.
    std::lock_guard<std::recursive_mutex> lock(items->m_lock);
    m_nCount = static_cast<int>(items->size());
    readings.reserve(items->size());
    for (const CKRItem& item : *items) readings.push_back(KRLowerReading(item.GetSortString()));
  }
  ClampPage();

  m_arrOrder.resize(readings.size());
  for (size_t i = 0; i < readings.size(); ++i) m_arrOrder[i] = static_cast<int>(i);
  // Sorts item indexes, not items, so the bound list keeps its order. Stable, so items with equal
  // readings stay in list order. For か, あ, さ the result is 1, 0, 2.
  std::stable_sort(m_arrOrder.begin(), m_arrOrder.end(),
                   [&readings](int a, int b) { return readings[a] < readings[b]; });

  const bool japanese = CKRUtility::GetLanguage() == 0;
  // The plain comparison would place "＃" (U+FF03) after katakana too, so the Japanese case
  // compares with the first katakana letter instead.
  const QString katakanaStart = QStringLiteral("ァ");
  for (const QString& reading : readings) {
    if (reading.isEmpty()) continue;
    for (qsizetype k = 0; k < keys.size(); ++k) {
      // In Japanese "＃" gathers everything that sorts before katakana.
      const bool before = japanese && keys[k] == QStringLiteral("＃") ? reading < katakanaStart : keys[k] > reading;
      // Each offset is the number of non-empty readings that sort before the key. An equal reading
      // is not counted, so the grid starts at it: か, あ, さ gives か the offset 1.
      if (before) ++m_arrIndexOffset[k];
    }
  }
}

// Item index for a cell number counted over all pages. A cell outside the data comes back
// unchanged, so callers must still check the range.
int CKRItemImgList::GetDataIndex(int cell) const {
  if (!IsValidIndex(cell) || m_arrOrder.empty()) return cell;
  const int offset =
      m_nIndexKey >= 0 && m_nIndexKey < static_cast<int>(m_arrIndexOffset.size()) ? m_arrIndexOffset[m_nIndexKey] : 0;
  const int count = static_cast<int>(m_arrOrder.size());
  // Starts at the key's offset and wraps round, so earlier items follow at the end: with 5 items
  // and offset 3, cell 4 reads order[7 % 5] = order[2].
  return m_arrOrder[(cell + offset) % count];
}

bool CKRItemImgList::IsSelected(int cell) const {
  // The set holds item indexes, not cells, so a selection stays with its item when another index
  // key moves the cells.
  return IsValidIndex(cell) && m_setSelect.count(GetDataIndex(cell)) != 0;
}

// Returns a pointer into the bound list, not a copy; null in multiple selection, with nothing
// selected, or when the index no longer lies in the list.
CKRItem* CKRItemImgList::GetSelectItem() {
  if (m_bMultiSelect || m_setSelect.empty() || m_pItemList == nullptr) return nullptr;
  const int index = *m_setSelect.begin();
  if (index < 0 || index >= static_cast<int>(m_pItemList->size())) return nullptr;
  return &(*m_pItemList)[index];
}

// The drawing methods call this with the list's lock held and keep it while they use the pointer.
// The range check is needed for cells outside the data and for a list that has become shorter
// since it was bound.
const CKRItem* CKRItemImgList::ItemOfCell(int cell) const {
  if (m_pItemList == nullptr) return nullptr;
  const int index = GetDataIndex(cell);
  if (index < 0 || index >= static_cast<int>(m_pItemList->size())) return nullptr;
  return &(*m_pItemList)[index];
}

void CKRItemImgList::DrawCellBack(QPainter& painter, const mv::Rect& caption, int cell) {
  if (m_pItemList == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(m_pItemList->m_lock);
  const CKRItem* item = ItemOfCell(cell);
  if (item == nullptr) return;
  DrawTextThickWnd(painter, QLatin1Char(' ') + item->GetItemNameForDisp(), m_nAlign, CaptionColor(cell), caption);
}

// Paints from back to front: picture, level mark, check mark, code, price. The lock covers the
// whole method, since the item is both read and filled here.
void CKRItemImgList::DrawCell(QPainter& painter, const mv::Rect& area, int cell) {
  if (m_pItemList == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(m_pItemList->m_lock);
  auto* item = const_cast<CKRItem*>(ItemOfCell(cell));
  if (item == nullptr) return;

  // Loads the picture on first need. If it is still empty afterwards, the next paint tries again.
  if (item->m_imgItem.empty()) item->LoadImage(CKRUtility::GetItemImageFile(item->GetItemCode()));
  if (!item->m_imgItem.empty()) DrawFitted(painter, item->m_imgItem, area);
  else DrawNoImage(painter, area);

  if (m_bLevel && item->m_nLearningLevel >= 1) {
    // The level 3 picture sets the size for every level, so the marks are equally large in all
    // cells.
    const QImage& level3 = KRBuiltInPicture(IDB_LEVEL_3);
    // Scales with the selection border and rounds to the nearest pixel: a width of 4 gives 4.8 and
    // so 5.
    const int inset = static_cast<int>(m_nSelectWidth * 1.2 + 0.5);
    DrawLevelIcon(item->m_nLearningLevel, painter, CornerMarkRect(area, inset, level3));
  }
  DrawCheckMark(painter, area, IsSelected(cell));

  int codeHeight = 0;
  if (m_bShowCode) {
    const QFont& font = m_codeFont ? *m_codeFont : m_font;
    const int inset = static_cast<int>(m_nSelectWidth * 1.5 + 0.5);
    const mv::Rect box = KRDeflate(area, inset, inset);
    DrawTextOutlined(item->GetItemCode(), 0, box, font, m_nOutlineWidth, m_crOutline, m_crText, m_nThickness, painter);
    codeHeight = KRMeasureText(item->GetItemCode(), font).height();
  }
  if (m_bShowPrice) {
    const int inset = static_cast<int>(m_nSelectWidth + 0.5);
    mv::Rect box = KRDeflate(area, inset, inset);
    // Moves the price below the code, which occupies the same corner; without a code the price
    // starts at the top.
    if (m_bShowCode) box.top += inset + codeHeight;
    DrawPrice(painter, item->m_dUnitPrice, box, m_priceFont ? *m_priceFont : m_font);
  }
}

void CKRItemImgList::DrawLevelIcon(int level, QPainter& painter, const mv::Rect& rect) {
  // Keeps the table index within 0 to 2. DrawCell has already left out levels below 1, so this
  // mainly drops those above 3.
  if (level < 1 || level > 3) return;
  KRDrawPicture(painter, m_keyedLevel[level - 1].Get(&KRBuiltInPicture(kLevelPicture[level - 1]), KR_KEY_RED), rect);
}

// Place of an icon at the bottom of a cell, in the cell's coordinates. The height is the mark size
// but at most 62, the width follows at 67 to 62 and is cut to whole pixels: 30 gives 32.
mv::Rect CKRItemImgList::IconRect(const mv::Rect& cell, int kind) const {
  const int h = std::min(m_nMarkSize, 62);
  const int w = static_cast<int>(h / 62.0 * 67);
  if (kind == KR_ICON_UPLOAD) return {cell.left, cell.bottom - h, cell.left + w, cell.bottom};
  // From the right edge leftwards: edit, learn, thumbnail; a kind that is
  // off leaves no gap.
  int right = cell.right;
  for (int k : {KR_ICON_EDIT, KR_ICON_LEARN, KR_ICON_THUMBNAIL}) {
    if (k == kind) return {right - w, cell.bottom - h, right, cell.bottom};
    // Only kinds that are switched on take up room. In a cell ending at 100 with 32-pixel icons,
    // edit takes 68 to 100, and thumbnail 36 to 68 if learn is off.
    if (m_bIconButton[k]) right -= w;
  }
  return {};
}

// Replaces all icon buttons with those for the current page, so it has to run again after the page
// or the cell rectangles change.
void CKRItemImgList::CreateCellButtons(const mv::Rect& list) {
  for (int kind = 0; kind < 4; ++kind) {
    // A tap on an icon may lead here (a new page): its button goes once
    // its handler has returned.
    for (CKRButton* button : m_arrButtons[kind]) {
      // Deletion waits for the event loop, so the button is hidden to disappear at once.
      button->hide();
      button->deleteLater();
    }
    m_arrButtons[kind].clear();
    m_arrButtonRect[kind].clear();
  }
  if (m_arrCellRect.empty()) return;
  // Cell rectangles are in the parent's coordinates, while a child button is placed relative to
  // this list. The first cell's corner serves as the list's origin.
  const int dx = m_arrCellRect.front().left;
  const int dy = m_arrCellRect.front().top;
  const int perPage = GetPerPage();
  for (int kind = 0; kind < 4; ++kind) {
    if (!m_bIconButton[kind]) continue;
    for (int j = 0; j < static_cast<int>(m_arrCellRect.size()); ++j) {
      // The last page may have fewer items than cells; empty cells get no buttons.
      if (!IsValidIndex(j + perPage * m_nPage)) continue;
      const mv::Rect r = IconRect(m_arrCellRect[j], kind);
      auto* button = new CKRButton(this);
      // The id carries the position on the page, not the cell number. OnIconCommand adds the page
      // back.
      button->Create(QString(), this, mv::Rect{r.left - dx, r.top - dy, r.right - dx, r.bottom - dy},
                     j + kIconIdBase[kind]);
      button->SetImages(&m_iconImage[kind][0], &m_iconImage[kind][0], &m_iconImage[kind][1],
                        &m_iconImage[kind][2]);
      m_arrButtons[kind].push_back(button);
      // Keeps the rectangle without the shift, because DrawCellButtons paints in the same
      // coordinates as the cells. Both arrays grow together and share their index.
      m_arrButtonRect[kind].push_back(r);
    }
  }
}

void CKRItemImgList::DrawCellButtons(QPainter& painter, const mv::Rect& list) {
  for (int kind = 0; kind < 4; ++kind) {
    for (size_t j = 0; j < m_arrButtons[kind].size(); ++j)
      m_arrButtons[kind][j]->DrawWnd(painter, m_arrButtonRect[kind][j]);
  }
}

// Finds the icon kind from the range its id falls in: 103 lies in 101 to 150 and is the third
// kind. Ids outside the ranges are ignored.
void CKRItemImgList::OnCommand(int id, int code) {
  for (int kind = 0; kind < 4; ++kind) {
    if (id >= kIconIdBase[kind] && id < kIconIdBase[kind] + 50) {
      OnIconCommand(id, kIconIdBase[kind], kIconMessage[kind]);
      return;
    }
  }
}

void CKRItemImgList::OnIconCommand(int id, int base, int message) {
  // For id 103 on page 1 with 4 cells per page: 103 - 101 + 4 = 6.
  const int cell = id - base + GetPerPage() * m_nPage;
  // Selects before telling the parent, so the parent's handler can ask GetSelectItem which item
  // was meant; the message itself carries no index.
  SetSelect(GetDataIndex(cell));
  KRSendControlMessage(this, message, 0, 0);
}
