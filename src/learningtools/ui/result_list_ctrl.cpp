/*
 * Turns a list of recognition samples into table rows and loads their thumbnails on demand. The
 * view asks the model for data by role; the text and colour roles go to the two free functions,
 * while the decoration role of column 0 goes through Thumbnail. That looks in the image cache,
 * then in the set of known misses, and only then on disk through ImageFileOf, which keeps its
 * folder listings. These three stores change inside const methods and are emptied together by
 * Reload.
 */
#include "learningtools/ui/result_list_ctrl.h"

#include "foundation/kr_utility.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QImageReader>

#include <algorithm>

namespace {
// A generous bound for the thumbnails of a few screens of rows.
constexpr int kThumbCacheKiB = 48 * 1024;
}  // namespace

// The order of the tests is the priority: selection, missing sample, excluded, low reliability,
// then plain striping. A corrected sample loses the low-reliability colour but not the excluded
// one. Rows count from 0, so the second row is the first odd one.
QColor KRResultRowColor(const CKRResult* r, int row, bool selected, const QColor& highlight, const QColor& window) {
  if (selected) return highlight;
  if (!r) return window;
  const bool odd = row % 2 == 1;
  if (r->m_nDataType & DATA_TYPE_EXCLUDED) return odd ? QColor(255, 153, 153) : QColor(255, 160, 160);
  if ((r->m_nDataType & DATA_TYPE_LOW_RELIABILITY) && !(r->m_nDataType & DATA_TYPE_CORRECTED))
    return odd ? QColor(255, 255, 153) : QColor(255, 255, 160);
  return odd ? QColor(245, 245, 245) : window;
}

QString KRResultCellText(const CKRResult& r, int row, int column) {
  switch (column) {
    case 1: return QString::number(row + 1);
    case 2: return r.m_strTerminalCode;
    case 3: return r.m_strRecogDateTime;
    case 4: return QString::number(r.m_nRecogNumber);
    case 5: return QString::number(r.m_nItemNumber);
    case 6: return QString::number(r.m_nDataType & DATA_TYPE_KIND_MASK);
    case 7:
      // High reliability wins when both flags are set.
      if (r.m_nDataType & DATA_TYPE_HIGH_RELIABILITY) return QStringLiteral("H");
      return r.m_nDataType & DATA_TYPE_LOW_RELIABILITY ? QStringLiteral("L") : QString();
    case 8: return r.m_nDataType & DATA_TYPE_CORRECTED ? QStringLiteral("▲") : QString();
    case 9: return QString::number(r.m_nSubNumber);
    case 10: return QString::number(r.m_nRank);
    case 11: return QString::asprintf("%.2lf", r.m_resultData.m_dDistance);
    default: {
      // Features start at column 12, so column 14 shows feature 2. Column 0 gives -12 here and,
      // like a column past the last feature, yields an empty text.
      const int f = column - 12;
      if (f < 0 || f >= static_cast<int>(r.m_arrFeature.size())) return {};
      return QString::asprintf("%13g", r.m_arrFeature[f]);
    }
  }
}

KRResultListModel::KRResultListModel(QObject* parent) : QAbstractTableModel(parent) {
  m_thumbs.setMaxCost(kThumbCacheKiB);
}

// The count is clamped to the list's size at this moment only. If the list shrinks later, this or
// SetItemCount must be called again before the view reads rows, because data() checks just the
// stored count. Cached thumbnails stay valid, being keyed by sample and not by row.
void KRResultListModel::SetResultList(CKRResultList* list, int count) {
  beginResetModel();
  m_pList = list;
  m_nCount = list ? std::clamp(count, 0, static_cast<int>(list->size())) : 0;
  endResetModel();
}

void KRResultListModel::SetItemCount(int count) { SetResultList(m_pList, count); }

void KRResultListModel::SetColumns(const std::vector<KRResultColumn>& columns) {
  beginResetModel();
  m_columns = columns;
  endResetModel();
}

// Emits no model signal, so visible rows change only when the view next asks for them.
void KRResultListModel::Reload() {
  m_thumbs.clear();
  m_missing.clear();
  m_listings.clear();
}

qint64 KRResultListModel::CachedBytes() const {
  qint64 bytes = 0;
  for (const QString& key : m_thumbs.keys())
    if (const QImage* img = m_thumbs.object(key)) bytes += img->sizeInBytes();
  return bytes;
}

// A valid parent means a child level, which a flat table does not have.
int KRResultListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_nCount; }

int KRResultListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant KRResultListModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < static_cast<int>(m_columns.size()))
    return m_columns[section].title;
  return {};
}

QVariant KRResultListModel::data(const QModelIndex& index, int role) const {
  if (!m_pList || index.row() >= m_nCount) return {};
  const CKRResult& r = (*m_pList)[index.row()];
  switch (role) {
    case Qt::DisplayRole:
      return index.column() == 0 ? QVariant() : QVariant(KRResultCellText(r, index.row(), index.column()));
    case Qt::DecorationRole:
      if (index.column() == 0) {
        // Reached for the rows the view asks about, so images are read as they scroll into sight.
        const QImage img = Thumbnail(index.row());
        if (!img.isNull()) return img;
      }
      return {};
    // Passes false for the selection because the model does not know it.
    case Qt::BackgroundRole: return KRResultRowColor(&r, index.row(), false, m_highlight, m_window);
    case Qt::TextAlignmentRole: {
      const int format = index.column() < static_cast<int>(m_columns.size()) ? m_columns[index.column()].format : 0;
      const Qt::Alignment h = format == 1 ? Qt::AlignRight : format == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
      return QVariant::fromValue(h | Qt::AlignVCenter);
    }
    default: return {};
  }
}

QString KRResultListModel::ImageFileOf(const CKRResult& r) const {
  // The day is the first 8 characters: "20240601-101010" gives "20240601".
  const QString day = r.m_strRecogDateTime.left(8);
  const QString pattern = CKRUtility::MakeRecogItemImagePattern(r.m_strTerminalCode, day, r.m_strRecogDateTime,
                                                               r.m_nRecogNumber, r.m_nItemNumber, r.m_nSubNumber,
                                                               QStringLiteral("*"), m_strImageFolder);
  const QFileInfo info(pattern);
  const QString folder = info.path();
  auto it = m_listings.find(folder);
  if (it == m_listings.end()) {
    // Sorted by name, which the binary search below relies on. A missing folder gives an empty
    // list that is kept too, so files added later stay unseen until Reload.
    QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    it = m_listings.insert(folder, names);
  }
  // "<prefix>*.*": the first file of the sorted listing that starts with the prefix.
  QString prefix = info.fileName();
  prefix.truncate(prefix.indexOf(u'*'));
  const QStringList& names = *it;
  // Names sharing a prefix are neighbours in the sorted list and none sorts before the prefix
  // itself, so testing the one name found here is enough.
  const auto at = std::lower_bound(names.begin(), names.end(), prefix);
  if (at == names.end() || !at->startsWith(prefix)) return {};
  return QDir(folder).filePath(*at);
}

QImage KRResultListModel::Thumbnail(int row) const {
  if (!m_pList || row < 0 || row >= m_nCount) return {};
  const CKRResult& r = (*m_pList)[row];
  // The size is part of the key, so after a change of row height an image of the old size is not
  // returned.
  const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6")
                          .arg(r.m_strTerminalCode, r.m_strRecogDateTime)
                          .arg(r.m_nRecogNumber)
                          .arg(r.m_nItemNumber)
                          .arg(r.m_nSubNumber)
                          .arg(m_nThumbSize);
  if (const QImage* cached = m_thumbs.object(key)) return *cached;
  if (m_missing.contains(key)) return {};
  const QString file = ImageFileOf(r);
  QImage img;
  if (!file.isEmpty()) {
    QImageReader reader(file);
    const QSize full = reader.size();
    // Asks the reader for the reduced size directly. With a thumbnail size of 100, a 200 x 300
    // picture is fitted into 96 x 96 and becomes 64 x 96; a smaller picture is enlarged. If the
    // format reports no size, the image is read at full size.
    if (full.isValid()) reader.setScaledSize(full.scaled(m_nThumbSize - 4, m_nThumbSize - 4, Qt::KeepAspectRatio));
    img = reader.read();
  }
  // Covers both a missing file and one that cannot be decoded.
  if (img.isNull()) {
    m_missing.insert(key);
    return {};
  }
  // The cache owns the new copy and may delete it at once if it exceeds the limit, hence the local
  // image is returned. The cost is at least 1, so tiny images count as well.
  m_thumbs.insert(key, new QImage(img), std::max<qsizetype>(1, img.sizeInBytes() / 1024));
  return img;
}

CResultListCtrl::CResultListCtrl(QWidget* parent) : QTableView(parent) {
  setModel(&m_model);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setShowGrid(true);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->hide();
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setIconSize(QSize(50, 50));
  SetRowHeight(50);
}

void CResultListCtrl::SetColumns(const std::vector<KRResultColumn>& columns) {
  // The model goes first, since widths can be set only for columns the header already has.
  m_model.SetColumns(columns);
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) setColumnWidth(i, columns[i].width);
}

// Row height, thumbnail size and icon size change together. The icon is 4 pixels smaller than the
// row, matching the box Thumbnail scales into.
void CResultListCtrl::SetRowHeight(int height) {
  m_model.m_nThumbSize = height;
  verticalHeader()->setDefaultSectionSize(height);
  verticalHeader()->setMinimumSectionSize(std::min(height, 10));
  setIconSize(QSize(height - 4, height - 4));
}

std::vector<int> CResultListCtrl::SelectedRows() const {
  std::vector<int> rows;
  if (!selectionModel()) return rows;
  for (const QModelIndex& i : selectionModel()->selectedRows()) rows.push_back(i.row());
  // The selection model gives no row order to rely on.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// A row out of range, such as -1, just clears the selection.
void CResultListCtrl::SelectRow(int row) {
  clearSelection();
  if (row >= 0 && row < m_model.rowCount()) {
    selectRow(row);
    setCurrentIndex(m_model.index(row, 0));
  }
}
