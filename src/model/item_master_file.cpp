// The item master file: UTF-16LE with BOM, CR LF, one header line and one
// quoted line per item.

#include "model/csv_fields.h"
#include "model/item.h"
#include "model/number_io.h"
#include "model/utf16_file.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "platform/number_text.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

namespace {

// Written as the first line. LoadCsv drops the first line without comparing it with this text.
const char16_t kHeader[] = u"\"商品コード\",\"商品名\",\"ふりがな\",\"単価\",\"グループ\",\"識別対象フラグ\"";

}  // namespace

QByteArray CKRItemList::CsvBytes() const {
  QString text;
  // A guess of 64 characters per line that only saves reallocations; longer lines still fit.
  text.reserve(64 + static_cast<qsizetype>(size()) * 64);
  text.append(QStringView(kHeader)).append(u"\r\n");
  for (const CKRItem& item : *this) {
    mv::csv::appendQuoted(text, item.m_strItemCode);
    text.append(u',');
    mv::csv::appendQuoted(text, item.m_strItemName);
    text.append(u',');
    mv::csv::appendQuoted(text, item.m_strSortString);
    text.append(u',');
    mv::csv::appendQuoted(text, mv::formatFixed(item.m_dUnitPrice, 2));
    text.append(u',');
    mv::csv::appendQuoted(text, item.m_strGroupCode);
    text.append(item.m_nEnableFlag != 0 ? u",\"1\"\r\n" : u",\"0\"\r\n");
  }
  // Two bytes for the byte order mark and two for each UTF-16 code unit: 10 units give 22 bytes.
  // The buffer may start uninitialized because the lines below fill all of it.
  QByteArray bytes(2 + text.size() * 2, Qt::Uninitialized);
  bytes[0] = '\xFF';
  bytes[1] = '\xFE';
  // Converts explicitly, so the file is little-endian whatever the byte order of the machine.
  qToLittleEndian<quint16>(text.utf16(), text.size(), bytes.data() + 2);
  return bytes;
}

bool CKRItemList::SaveCsv(const QString& path) const {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CKRItemList::SaveCsv"));
  const QByteArray bytes = CsvBytes();
  // The old file stays untouched until the new one is complete on disk.
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) {
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRItemList::SaveCsv"),
                         QStringLiteral("%1 (%2)").arg(out.errorString(), path));
    return false;
  }
  // commit() puts the finished temporary file in the place of the old one; a short write must not
  // get that far.
  if (out.write(bytes) != bytes.size() || !out.commit()) {
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRItemList::SaveCsv"),
                         QStringLiteral("%1 (%2)").arg(out.errorString(), path));
    out.cancelWriting();
    return false;
  }
  return true;
}

// A missing file leaves the list alone; a file that cannot be read or has no header line leaves it
// empty. Lines that do not fit are skipped and counted, and the result is still true, even when no
// line was taken.
bool CKRItemList::LoadCsv(const QString& path) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CKRItemList::LoadCsv"));
  if (path.isEmpty() || !QFileInfo::exists(path)) return false;
  clear();
  mv::Utf16File file;
  if (!file.open(path, mv::Utf16File::Mode::Read)) return false;
  QString text;
  const bool read = file.readAll(text);
  file.close();
  if (!read) return false;
  QStringView rest(text);
  QStringView line;
  if (!mv::csv::nextLine(rest, line)) return false;  // no header line
  std::vector<mv::csv::Field> fields;
  int skipped = 0;
  while (mv::csv::nextLine(rest, line)) {
    // Trimmed first, so a line of blanks counts as empty and not as skipped.
    line = mv::csv::trimmed(line);
    if (line.isEmpty()) continue;
    mv::csv::split(line, fields);
    // Reading and group, fields 2 and 4, may be empty.
    if (fields.size() != 6 || fields[0].isEmpty() || fields[1].isEmpty() || fields[3].isEmpty() ||
        fields[5].isEmpty()) {
      ++skipped;
      continue;
    }
    // Price: "." is the decimal point; grouping commas are dropped.
    QString price = fields[3].value();
    // "1,200.00" becomes "1200.00" and is read as 1200.
    price.remove(u',');
    double value = 0;
    if (!mv::num::scanReal(price, value)) {
      ++skipped;
      continue;
    }
    // Flag: "%d" into a value that starts at -1.
    const QStringView flagText = fields[5].raw;
    // Looks past blanks and one sign for a digit, since a text without a number must give -1 and
    // not 0. "x" gives -1 and is skipped, "-1" is read as -1 and skipped too, "0" disables and "2"
    // enables the item.
    qsizetype i = 0;
    while (i < flagText.size() && mv::csv::isBlank(flagText[i])) ++i;
    if (i < flagText.size() && (flagText[i] == u'+' || flagText[i] == u'-')) ++i;
    const bool hasDigit = i < flagText.size() && flagText[i] >= u'0' && flagText[i] <= u'9';
    const int flag = hasDigit ? mv::num::leadingInt(flagText) : -1;
    if (flag < 0) {
      ++skipped;
      continue;
    }
    CKRItem item;
    item.m_strItemCode = fields[0].value();
    item.m_strItemName = fields[1].value();
    item.m_strSortString = fields[2].value();
    // An empty reading is made from the name, so "メロンパン" gets "めろんぱん".
    if (item.m_strSortString.isEmpty()) item.m_strSortString = CKRUtility::ToHiragana(item.m_strItemName);
    item.m_dUnitPrice = value;
    item.m_strGroupCode = fields[4].value();
    item.m_nEnableFlag = flag > 0 ? 1 : 0;
    push_back(std::move(item));
  }
  // One warning for the whole file; the header and empty lines are not in the number.
  if (skipped > 0) {
    CKRLogManager::Write(KR_LOG_WARNING, QStringLiteral("CKRItemList::LoadCsv"),
                         QStringLiteral("%1 lines could not be read in %2").arg(skipped).arg(path));
  }
  return true;
}
