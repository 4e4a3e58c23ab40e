#pragma once
// CResultListCtrl: the sample list of the learning-result dialog, a
// QTableView over one item's CKRResultList: a thumbnail of the region image,
// the sample's keys, flags and features, in rows of one fixed height whose
// colours show excluded, low-reliability and ordinary samples.
//
// Thumbnails live in a cache of bounded size, not in the samples; an image
// file found missing is remembered until the next reload, and each day
// folder of the image folder is listed once per reload, so a scroll reads
// only the files of the rows it shows.

#include "model/result_list.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QStringList>
#include <QTableView>

// A column of the sample list: title, format (1 right-aligned, 2 centred,
// other left-aligned) and width in pixels.
struct KRResultColumn {
  QString title;
  int format = 2;
  int width = 40;
};

// The background of a row: the selection colour, or by the sample's flags
// with odd and even rows striped.
QColor KRResultRowColor(const CKRResult* result, int row, bool selected, const QColor& highlight,
                        const QColor& window);
// The text of a column (1 and up) of a row.
QString KRResultCellText(const CKRResult& result, int row, int column);

class KRResultListModel : public QAbstractTableModel {
 public:
  explicit KRResultListModel(QObject* parent = nullptr);

  // Shows list (not owned; null: no rows) with count rows.
  void SetResultList(CKRResultList* list, int count);
  void SetItemCount(int count);
  void SetColumns(const std::vector<KRResultColumn>& columns);
  // Forgets cached thumbnails, missing files and folder listings.
  void Reload();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The thumbnail of row (loaded on first use; null when there is no file).
  QImage Thumbnail(int row) const;
  int CachedThumbnails() const { return m_thumbs.count(); }
  qint64 CachedBytes() const;

  QString m_strImageFolder;
  int m_nThumbSize = 50;
  QColor m_highlight{0, 120, 215};
  QColor m_window{Qt::white};

 private:
  QString ImageFileOf(const CKRResult& r) const;

  CKRResultList* m_pList = nullptr;
  int m_nCount = 0;
  std::vector<KRResultColumn> m_columns;
  mutable QCache<QString, QImage> m_thumbs;       // by image key, cost in KiB
  mutable QSet<QString> m_missing;                 // image keys without a file
  mutable QHash<QString, QStringList> m_listings;  // day folder -> sorted file names
};

class CResultListCtrl : public QTableView {
 public:
  explicit CResultListCtrl(QWidget* parent = nullptr);

  void SetResultList(CKRResultList* list, int count) { m_model.SetResultList(list, count); }
  void SetColumns(const std::vector<KRResultColumn>& columns);
  void SetRowHeight(int height);
  KRResultListModel& Model() { return m_model; }
  // The selected rows, ascending.
  std::vector<int> SelectedRows() const;
  void SelectRow(int row);

 private:
  KRResultListModel m_model;
};
