#pragma once
// CKRItem: one item (kind of bread) of the item master. CKRItemList: an
// ordered list of items by value with the text of its last database error and
// a lock that its holders take; none of the list's own operations locks.

#include <QByteArray>
#include <QString>
#include <opencv2/core.hpp>

#include <mutex>
#include <vector>

class KRDatabase;  // database (item_db.cpp)

class CKRItem {
 public:
  CKRItem() = default;
  CKRItem(const CKRItem& other);
  CKRItem(CKRItem&&) noexcept = default;
  CKRItem& operator=(const CKRItem& other);
  CKRItem& operator=(CKRItem&&) noexcept = default;
  virtual ~CKRItem() = default;

  QString GetItemCode() const { return m_strItemCode; }
  QString GetItemName() const { return m_strItemName; }
  QString GetSortString() const { return m_strSortString; }
  QString GetGroupCode() const { return m_strGroupCode; }
  void SetItemCode(const QString& s) { m_strItemCode = s; }
  void SetItemName(const QString& s) { m_strItemName = s; }
  void SetSortString(const QString& s) { m_strSortString = s; }
  void SetGroupCode(const QString& s) { m_strGroupCode = s; }

  // The name with every "&" doubled, for captions that take "&" as a mnemonic.
  QString GetItemNameForDisp() const;

  // Copies every field; the image only when copyImage is set (a clone, or
  // none when the source has none); otherwise this item keeps its own.
  void Copy(const CKRItem& src, bool copyImage);

  // Loads the thumbnail from a picture file, shrunk to fit 320 x 320 when
  // larger. False and unchanged when the path is empty or names no file;
  // false and without image when the file cannot be decoded.
  bool LoadImage(const QString& path);

  // Item order: codes that begin with a number (read as a signed 64-bit
  // integer after leading blanks, like "%I64d") come first, by that number;
  // other codes follow in UTF-16 code-unit order. An empty code is a text.
  bool operator<(const CKRItem& other) const;

  QString m_strItemCode;
  QString m_strItemName;
  QString m_strSortString;  // kana reading
  double m_dUnitPrice = 0.0;
  QString m_strGroupCode;
  int m_nEnableFlag = 1;     // 1: recognition target
  cv::Mat m_imgItem;         // thumbnail, at most 320 x 320; empty when none
  int m_nLearningLevel = 0;  // 0 not computed, 1..3
};

// Leading signed 64-bit number of an item code as "%I64d" reads it; false
// when the code does not begin with one (after blanks). Saturates on overflow.
bool KRItemCodeNumber(const QString& code, long long& value);

class CKRItemList : public std::vector<CKRItem> {
 public:
  CKRItemList() = default;
  CKRItemList(const CKRItemList& other);
  CKRItemList& operator=(const CKRItemList& other);
  virtual ~CKRItemList() = default;

  // This list becomes item-by-item copies of src (images cloned) and takes
  // its error text. Nothing when src is this list.
  void Copy(const CKRItemList& src);
  // Removes every item and empties the error text.
  void Clear();

  // First item in list order with exactly that code; null for an empty code.
  CKRItem* FindItem(const QString& itemCode);
  const CKRItem* FindItem(const QString& itemCode) const;
  // Its index, or -1.
  int FindIndex(const QString& itemCode) const;

  // Stable sort by CKRItem::operator<.
  void Sort();

  // The item master file (item_master_file.cpp).
  bool LoadCsv(const QString& path);
  bool SaveCsv(const QString& path) const;
  // The bytes SaveCsv writes.
  QByteArray CsvBytes() const;

  // ----- Database: table MV_ITEM (item_db.cpp) -----
  // Replaces the list by the table's rows in item-code order. False without
  // connection settings (list unchanged) or after a failure (m_strError).
  bool LoadFromDB(const KRDatabase& database);
  // Replaces the table's rows by the list's items in one transaction; after a
  // failure the table keeps its former rows.
  bool SaveToDB(const KRDatabase& database);
  // ----- end of database -----

  QString m_strError;
  // Guards the list; taken by its holders, never by the list itself.
  mutable std::recursive_mutex m_lock;
};
