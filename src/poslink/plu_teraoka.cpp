/*
 * Reads the TERAOKA item master in one pass over its trimmed lines. The first line decides whether
 * the file is a full update with a header or a change list that starts with data, and ReadRow then
 * accepts or skips each data line. Skipped rows are no error in themselves, but in a full update
 * they make the count differ.
 */
#include "poslink/plu_teraoka.h"

#include "poslink/pos_file.h"


namespace mv::pos {

namespace {

constexpr int kHeaderLength = 15;
constexpr int kMinFields = 5;

bool ReadRow(const PosCsvFields& f, PluRow& row) {
  if (f.size() < kMinFields) return false;
  int kind = 0;
  if (f[0].isEmpty() || !ReadWholeInt(f[0], kind) || kind > 1) return false;
  if (f[1].isEmpty()) return false;
  double price = 0;
  if (!f[4].isEmpty() && !ReadPrice(f[4], price)) return false;
  row.remove = kind <= 0;
  // The caller reuses row after moving from it, so the item starts afresh here; members not set
  // below get their defaults.
  row.item = CKRItem();
  row.item.m_strItemCode = f[1].toString();
  row.item.m_strItemName = f[2].toString();
  row.item.m_strSortString = f[3].isEmpty() ? HiraganaOf(row.item.m_strItemName) : f[3].toString();
  row.item.m_dUnitPrice = price;
  return true;
}

}  // namespace

TeraokaPluFile ParseTeraokaPlu(const QByteArray& bytes) {
  TeraokaPluFile out;
  const QString text = DecodePosText(bytes, kPosAnsi);
  const std::vector<QStringView> lines = SplitTrimmedLines(text);
  // Built before the format checks, so a rejected file has its log text too.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.logText.append(u'\n');
    out.logText.append(lines[i]);
  }
  if (lines.empty()) {
    out.status = PosFileStatus::Empty;
    return out;
  }
  const QStringView first = lines.front();
  size_t start = 0;
  if (first.size() == kHeaderLength && first.startsWith(u"FUPDT")) {
    // The length test above keeps this slice in range. "FUPDT00002xABCD" gives "00002", a count of
    // 2.
    if (!ReadWholeInt(first.sliced(5, 5), out.headerCount) || out.headerCount < 0) {
      out.status = PosFileStatus::BadFormat;
      return out;
    }
    out.fullUpdate = true;
    start = 1;
  } else if (!first.startsWith(u'0') && !first.startsWith(u'1')) {
    // Only the first character was tested: a line starting "10," gets through and is skipped by
    // ReadRow, while one starting "-1," ends here.
    out.status = PosFileStatus::BadFormat;
    return out;
  }
  out.rows.reserve(lines.size() - start);
  PosCsvFields fields;
  PluRow row;
  for (size_t i = start; i < lines.size(); ++i) {
    fields.Split(lines[i]);
    if (ReadRow(fields, row)) out.rows.push_back(std::move(row));
  }
  // The rows stay in the result on a mismatch.
  out.status = out.fullUpdate && static_cast<int>(out.rows.size()) != out.headerCount
                   ? PosFileStatus::CountMismatch
                   : PosFileStatus::Ok;
  return out;
}

bool IsTeraokaPluName(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(u'.');
  // Characters before the last dot are counted, so the folder must already be removed.
  return (dot < 0 ? fileName.size() : dot) == 19;
}

}  // namespace mv::pos
