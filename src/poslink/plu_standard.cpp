/*
 * Parses a standard item master and picks the stamp out of its file name. The header is checked
 * first and a bad one ends the parse; after that a bad row is counted and skipped, and the status
 * is settled by comparing the accepted rows with the header's count.
 */
#include "poslink/plu_standard.h"

#include "poslink/pos_file.h"


namespace mv::pos {

namespace {

constexpr int kHeaderLength = 10;
constexpr int kCountDigits = 5;

// One data row, or false when it breaks a rule.
bool ReadRow(const PosCsvFields& f, PluRow& row) {
  // Four fields mean no reading, five include it; the price is the last field either way.
  if (f.size() != 4 && f.size() != 5) return false;
  int kind = 0;
  if (f[0].isEmpty() || !ReadWholeInt(f[0], kind) || kind > 1) return false;
  const QStringView code = f[1];
  const QStringView name = f[2];
  const QStringView priceText = f[f.size() - 1];
  if (code.isEmpty() || name.isEmpty() || priceText.isEmpty()) return false;
  double price = 0;
  if (!ReadPrice(priceText, price)) return false;
  row.remove = kind <= 0;
  // The caller reuses one row and moves it out, so the item starts fresh here, after the last
  // check that can fail.
  row.item = CKRItem();
  row.item.m_strItemCode = code.toString();
  row.item.m_strItemName = name.toString();
  row.item.m_strSortString =
      HiraganaOf(f.size() == 5 && !f[3].isEmpty() ? f[3].toString() : row.item.m_strItemName);
  row.item.m_dUnitPrice = price;
  return true;
}

}  // namespace

StandardPluFile ParseStandardPlu(const QByteArray& bytes, int encoding) {
  StandardPluFile out;
  const QString text = DecodePosText(bytes, encoding);
  const std::vector<QStringView> lines = SplitTrimmedLines(text);
  if (lines.empty()) {
    out.status = PosFileStatus::Empty;
    return out;
  }
  const QStringView header = lines.front();
  // The last five characters are not examined: "00002ABCDE" announces 2 rows.
  if (header.size() != kHeaderLength || !ReadWholeInt(header.first(kCountDigits), out.headerCount) ||
      out.headerCount < 0) {
    out.status = PosFileStatus::BadFormat;
    return out;
  }
  out.rows.reserve(lines.size() - 1);
  PosCsvFields fields;
  PluRow row;
  for (size_t i = 1; i < lines.size(); ++i) {
    fields.Split(lines[i]);
    if (ReadRow(fields, row)) {
      out.rows.push_back(std::move(row));
    } else {
      ++out.skippedRows;
    }
  }
  // On a mismatch the accepted rows are still returned, so callers must look at status before
  // using them.
  out.status = static_cast<int>(out.rows.size()) == out.headerCount ? PosFileStatus::Ok
                                                                      : PosFileStatus::CountMismatch;
  return out;
}

// 26 is 8 characters of prefix and tag, 14 of stamp and 4 of ".csv"; the length alone is tested.
bool IsStandardPluName(const QString& fileName) { return fileName.size() >= 26; }

// A name shorter than 22 characters gives a shorter or empty stamp, so check the name first.
QString StandardPluStamp(const QString& fileName) { return fileName.mid(8, 14); }

}  // namespace mv::pos
