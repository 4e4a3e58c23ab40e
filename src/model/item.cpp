/*
 * Holds one sales item with its picture, and the list of items that is searched by code and
 * sorted. Copying an item clones its picture, so copies share no pixels, and copying a list does
 * this for each item. Sorting reads codes as numbers where it can, while the lookups compare the
 * exact text.
 */
#include "model/item.h"

#include "foundation/kr_utility.h"

#include <QFile>
#include <QFileInfo>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>

CKRItem::CKRItem(const CKRItem& other) { Copy(other, true); }

CKRItem& CKRItem::operator=(const CKRItem& other) {
  Copy(other, true);
  return *this;
}

QString CKRItem::GetItemNameForDisp() const {
  QString s = m_strItemName;
  // The doubled form is how Windows and Qt labels show a literal ampersand; a single one would
  // mark a shortcut key.
  s.replace(u'&', QStringLiteral("&&"));
  return s;
}

void CKRItem::Copy(const CKRItem& src, bool copyImage) {
  if (&src == this) return;
  m_strItemCode = src.m_strItemCode;
  m_strItemName = src.m_strItemName;
  m_strSortString = src.m_strSortString;
  m_dUnitPrice = src.m_dUnitPrice;
  m_strGroupCode = src.m_strGroupCode;
  m_nEnableFlag = src.m_nEnableFlag;
  m_nLearningLevel = src.m_nLearningLevel;
  // With copyImage false the target keeps the picture it already had. A plain Mat assignment would
  // share the pixels between both items, hence the clone.
  if (copyImage) m_imgItem = src.m_imgItem.empty() ? cv::Mat() : src.m_imgItem.clone();
}

bool CKRItem::LoadImage(const QString& path) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return false;
  // From here on the old picture is gone, so a file that cannot be decoded leaves the item without
  // one. A missing path, refused above, leaves the old picture in place.
  m_imgItem.release();
  cv::Mat loaded = cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_COLOR);
  if (loaded.empty()) return false;
  constexpr int kMax = 320;
  if (loaded.cols > kMax || loaded.rows > kMax) {
    // Largest rectangle of the picture's aspect inside 320 x 320, centred.
    const QRect fitted = CKRUtility::GetFitRect(QRect(0, 0, kMax, kMax), loaded.cols, loaded.rows);
    // A very long, thin picture can have a side that shrinks to 0, and cv::resize does not accept
    // an empty size.
    const int w = std::max(fitted.width(), 1);
    const int h = std::max(fitted.height(), 1);
    cv::resize(loaded, m_imgItem, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
  } else {
    // The decoded buffer is ours alone: keep it rather than copy it.
    m_imgItem = std::move(loaded);
  }
  return !m_imgItem.empty();
}

// Reads leading blanks, a sign and then digits up to the first other character, so "12A" gives 12.
// Without a digit it returns false and leaves value untouched; a number out of range is clamped to
// the nearest limit.
bool KRItemCodeNumber(const QString& code, long long& value) {
  const qsizetype n = code.size();
  qsizetype i = 0;
  while (i < n && (code[i] == u' ' || (code[i] >= u'\t' && code[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < n && (code[i] == u'+' || code[i] == u'-')) {
    negative = code[i] == u'-';
    ++i;
  }
  if (i >= n || code[i] < u'0' || code[i] > u'9') return false;
  unsigned long long magnitude = 0;
  bool overflow = false;
  for (; i < n && code[i] >= u'0' && code[i] <= u'9'; ++i) {
    const unsigned d = code[i].unicode() - u'0';
    // Tests for overflow before multiplying, since an unsigned product would wrap unnoticed. The
    // remaining digits are still passed over.
    if (magnitude > (ULLONG_MAX - d) / 10) {
      overflow = true;
    } else {
      magnitude = magnitude * 10 + d;
    }
  }
  if (negative) {
    // The negative range reaches one further than LLONG_MAX. Subtracting in unsigned arithmetic
    // avoids negating a signed value that has no positive counterpart.
    value = (overflow || magnitude > static_cast<unsigned long long>(LLONG_MAX) + 1ULL)
                ? LLONG_MIN
                : static_cast<long long>(0ULL - magnitude);
  } else {
    value = (overflow || magnitude > static_cast<unsigned long long>(LLONG_MAX))
                ? LLONG_MAX
                : static_cast<long long>(magnitude);
  }
  return true;
}

bool CKRItem::operator<(const CKRItem& other) const {
  long long a = 0, b = 0;
  const bool aNum = KRItemCodeNumber(m_strItemCode, a);
  const bool bNum = KRItemCodeNumber(other.m_strItemCode, b);
  // "9" comes before "10" here. "007" and "7" rank as equal although they are different codes to
  // FindIndex.
  if (aNum && bNum) return a < b;
  if (aNum) return true;
  if (bNum) return false;
  return m_strItemCode < other.m_strItemCode;
}

CKRItemList::CKRItemList(const CKRItemList& other) : std::vector<CKRItem>() { Copy(other); }

CKRItemList& CKRItemList::operator=(const CKRItemList& other) {
  Copy(other);
  return *this;
}

void CKRItemList::Copy(const CKRItemList& src) {
  if (&src == this) return;
  // Calls the base class operator by name; a plain assignment of src would come back through
  // CKRItemList::operator= to this method without end.
  std::vector<CKRItem>::operator=(static_cast<const std::vector<CKRItem>&>(src));
  m_strError = src.m_strError;
}

void CKRItemList::Clear() {
  clear();
  m_strError.clear();
}

CKRItem* CKRItemList::FindItem(const QString& itemCode) {
  const int i = FindIndex(itemCode);
  return i < 0 ? nullptr : &(*this)[i];
}

const CKRItem* CKRItemList::FindItem(const QString& itemCode) const {
  const int i = FindIndex(itemCode);
  return i < 0 ? nullptr : &(*this)[i];
}

int CKRItemList::FindIndex(const QString& itemCode) const {
  // An empty code matches nothing, even if the list holds an item without a code. Among duplicates
  // the first one wins.
  if (itemCode.isEmpty()) return -1;
  for (size_t i = 0; i < size(); ++i) {
    if ((*this)[i].m_strItemCode == itemCode) return static_cast<int>(i);
  }
  return -1;
}

// Stable, so items whose codes rank as equal keep their order.
void CKRItemList::Sort() { std::stable_sort(begin(), end()); }
