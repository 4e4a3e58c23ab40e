// Recognition statistics of a sample archive and the summary file.

#include "model/csv_fields.h"
#include "model/item.h"
#include "model/result_list_map.h"
#include "model/utf16_file.h"

#include "foundation/log_manager.h"
#include "platform/clock.h"
#include "platform/number_text.h"

#include <QDateTime>

#include <algorithm>

namespace {

// A code or name from outside as one field of the summary. The program's own
// reader of its CSV files ends a line at every CR or LF, quoted or not, so a
// line break would split the row there: it is written as a space (the
// summary is a table to read, where a name's line break means nothing).
// Commas and quotes are quoted, which spreadsheets and that reader both
// take back whole.
QString summaryField(const QString& value) {
  QString text = value;
  // The pair goes first so that it becomes one space; after the two single replacements below it
  // would have become two.
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  text.replace(u'\r', u' ');
  text.replace(u'\n', u' ');
  return mv::csv::quotedWhenNeeded(text);
}

}  // namespace

// Gives the four vectors their five slots: slot k counts rank k + 1, and the last slot takes rank
// 5 and beyond. The other methods index 0 to 4 without checking, so the vectors must keep this
// size.
void CKRSummaryRecord::Reset() {
  m_strOutputTime.clear();
  m_strDate.clear();
  m_strTerminalCode.clear();
  m_strTimeBand.clear();
  m_strItemCode.clear();
  m_strItemName.clear();
  m_setReadKeys.clear();
  m_vecHighByRank.assign(5, 0);
  m_vecHighUpTo.assign(5, 0);
  m_vecLowByRank.assign(5, 0);
  m_vecLowUpTo.assign(5, 0);
  m_nHigh = m_nLow = m_nExcluded = m_nCorrected = m_nTotal = m_nCheckout = m_nMaster = m_nSystem = 0;
}

// Each rank's count is added to its own slot and to the slots after it, so by-rank {2, 0, 0, 0, 1}
// gives up-to {2, 2, 2, 2, 3}.
void CKRSummaryRecord::MakeCumulative() {
  for (int i = 0; i < 5; ++i) {
    for (int j = i; j < 5; ++j) {
      m_vecHighUpTo[j] += m_vecHighByRank[i];
      m_vecLowUpTo[j] += m_vecLowByRank[i];
    }
  }
}

// The up-to vectors are summed as they stand, so the records added must already be cumulative and
// the sum must not go through MakeCumulative again. A read key found in both records still counts
// as one read.
void CKRSummaryRecord::Add(const CKRSummaryRecord& o) {
  m_setReadKeys.insert(o.m_setReadKeys.begin(), o.m_setReadKeys.end());
  for (int i = 0; i < 5; ++i) {
    m_vecHighByRank[i] += o.m_vecHighByRank[i];
    m_vecHighUpTo[i] += o.m_vecHighUpTo[i];
    m_vecLowByRank[i] += o.m_vecLowByRank[i];
    m_vecLowUpTo[i] += o.m_vecLowUpTo[i];
  }
  m_nHigh += o.m_nHigh;
  m_nLow += o.m_nLow;
  m_nExcluded += o.m_nExcluded;
  m_nCorrected += o.m_nCorrected;
  m_nTotal += o.m_nTotal;
  m_nCheckout += o.m_nCheckout;
  m_nMaster += o.m_nMaster;
  m_nSystem += o.m_nSystem;
}

// Builds 50 columns in the order of kHeader: 6 texts, 9 counts, 15 by-rank counts and 20 rates. A
// column added or moved here needs the same change in the header. The up-to vectors must be filled
// before the call, or the rates come out as 0.0.
void CKRSummaryRecord::FormatRow(QString& out) const {
  QString date = m_strDate;
  // "20240305" becomes "2024/03/05". A text of another length stays as it is, such as the empty
  // date of a record not split by date.
  if (date.size() == 8) date = date.left(4) + u'/' + date.mid(4, 2) + u'/' + date.right(2);
  QStringList cols;
  cols.reserve(50);
  // Codes and names come from outside (a POS master may name an item "A,B"):
  // kept to their own column and row.
  cols << m_strOutputTime << date << summaryField(m_strTerminalCode) << m_strTimeBand << summaryField(m_strItemCode)
       << summaryField(m_strItemName);
  const int H = m_nHigh, L = m_nLow;
  // The number of reads is the size of the key set, since several results can belong to one read.
  for (int v : {static_cast<int>(m_setReadKeys.size()), m_nTotal, m_nCheckout, m_nMaster, m_nSystem, m_nExcluded,
                m_nCorrected, H, L}) {
    cols << QString::number(v);
  }
  for (int k = 0; k < 5; ++k) cols << QString::number(m_vecHighByRank[k] + m_vecLowByRank[k]);
  for (int k = 0; k < 5; ++k) cols << QString::number(m_vecHighByRank[k]);
  for (int k = 0; k < 5; ++k) cols << QString::number(m_vecLowByRank[k]);
  // Rates in percent, one decimal, "." whatever the locale; 0.0 without a
  // denominator.
  auto rate = [](int count, int denominator) {
    return mv::formatFixed(denominator == 0 ? 0.0 : static_cast<double>(count) / denominator * 100.0, 1);
  };
  // Four ranks are enough: rank 5 and beyond would bring the combined rate to 100 percent. The
  // first three blocks divide by all reliable results, so the high and low shares add up to the
  // combined rate before rounding. The last two divide by their own kind only.
  for (int k = 0; k < 4; ++k) cols << rate(m_vecHighUpTo[k] + m_vecLowUpTo[k], H + L);
  for (int k = 0; k < 4; ++k) cols << rate(m_vecHighUpTo[k], H + L);
  for (int k = 0; k < 4; ++k) cols << rate(m_vecLowUpTo[k], H + L);
  for (int k = 0; k < 4; ++k) cols << rate(m_vecHighUpTo[k], H);
  for (int k = 0; k < 4; ++k) cols << rate(m_vecLowUpTo[k], L);
  out.append(cols.join(u','));
  out.append(u'\n');
}

// Sorts one result into the counters by a fixed order of tests: system, master, excluded, then
// reliability. An early return keeps the result out of all later counters, so the rates and the
// read keys rest only on results that pass every test.
void CKRResultListMap::CountResult(const CKRResult& r, CKRSummaryRecord& rec) {
  const int word = r.m_nDataType;
  ++rec.m_nTotal;
  if (word & 0x2) {
    ++rec.m_nSystem;
    return;
  }
  // A rank below 1 has no by-rank slot and would give a negative index further down, so it must
  // leave here.
  if ((word & 0x1) || r.m_nRank < 1) {
    ++rec.m_nMaster;
    return;
  }
  // Counted before the exclusion test, so an excluded checkout result adds to both counters.
  if ((word & DATA_TYPE_KIND_MASK) == 0) ++rec.m_nCheckout;
  if (word & DATA_TYPE_EXCLUDED) {
    ++rec.m_nExcluded;
    return;
  }
  if (word & DATA_TYPE_CORRECTED) ++rec.m_nCorrected;
  // Rank 1 goes to slot 0; rank 6 is capped to 5 and goes to slot 4.
  const int index = std::min(r.m_nRank, 5) - 1;
  // High wins if both bits are set. With neither bit the result enters no by-rank slot, but its
  // read key is still added below.
  if (word & DATA_TYPE_HIGH_RELIABILITY) {
    ++rec.m_vecHighByRank[index];
    ++rec.m_nHigh;
  } else if (word & DATA_TYPE_LOW_RELIABILITY) {
    ++rec.m_vecLowByRank[index];
    ++rec.m_nLow;
  }
  // Terminal, day and read number name one read, as in "T1-20240305-1", so further results of the
  // same read leave the set unchanged.
  rec.m_setReadKeys.insert(r.m_strTerminalCode + u'-' + r.m_strRecogDateTime.left(8) + u'-' +
                           QString::number(r.m_nRecogNumber));
}

namespace {

const char16_t kHeader[] =
    u"出力時刻, 対象日付, 端末コード, 時間帯, 商品コード, 商品名, 読取回数, 総個数, 会計個数, マスタ登録個数, "
    u"システム登録個数, 精算除外個数, 訂正個数, 高信頼個数, 低信頼個数"
    u", 個数１位, ２位, ３位, ４位, ５位以下, 高信頼１位, ２位, ３位, ４位, ５位以下, 低信頼１位, ２位, ３位, ４位, ５位以下"
    u", 識別率１位, ２位まで, ３位まで, ４位まで, 高信頼割合１位, ２位まで, ３位まで, ４位まで, 低信頼割合１位, ２位まで, "
    u"３位まで, ４位まで"
    u", 高信頼のみ１位, ２位まで, ３位まで, ４位まで, 低信頼のみ１位, ２位まで, ３位まで, ４位まで\n";

// Which texts a new record of a group carries.
enum Part { kDate = 1, kTerminal = 2, kBand = 4, kItem = 8 };

// One way of splitting the results: parts says which texts form the key, and records holds one row
// per key. The map is ordered, so the rows of a group come out sorted by key.
struct Group {
  int parts;
  std::map<QString, CKRSummaryRecord> records;
};

}  // namespace

// Counts everything in memory first and opens the file only afterwards. An archive without results
// returns false and touches no file. Without items, or for a code not in it, the name column stays
// empty.
bool CKRResultListMap::SaveSummary(const CKRItemList* items, const QString& path) {
  if (GetResultCount() == 0) return false;
  KRLogScope scope(KR_LOG_INFO, QStringLiteral("CKRResultListMap::SaveSummary"));
  mv::ProgressRun progress(m_pProgress, m_nProgressSpan, static_cast<long long>(size()));
  const QString outputTime = mv::clock().now().toString(QStringLiteral("yyyyMMdd-HHmmss"));

  // per terminal, per date, per terminal and date, per hour, per terminal and
  // hour, per terminal, date and hour, per item, per terminal and item, per
  // item and date.
  Group groups[9] = {{kTerminal, {}},        {kDate, {}},         {kTerminal | kDate, {}},
                     {kBand, {}},            {kTerminal | kBand, {}}, {kTerminal | kDate | kBand, {}},
                     {kItem, {}},            {kTerminal | kItem, {}}, {kItem | kDate, {}}};

  for (const auto& [code, list] : *this) {
    progress.step();
    QString name;
    if (items != nullptr) {
      if (const CKRItem* item = items->FindItem(code)) name = item->m_strItemName;
    }
    for (const CKRResult& r : list) {
      const QString& terminal = r.m_strTerminalCode;
      const QString& text = r.m_strRecogDateTime;
      // "20240305-235912" gives date "20240305" and hour "23". A text too short for the cut is
      // used whole.
      const QString date = text.size() > 8 ? text.left(8) : text;
      const QString hour = text.size() > 11 ? text.mid(9, 2) : text;
      bool isNumber = false;
      // The band ends at the next hour and wraps at midnight: hour "23" gives "23:00～00:00".
      int next = hour.toInt(&isNumber, 10);
      next = isNumber ? (next + 1) % 24 : 0;
      if (!isNumber) {
        // Read the leading digits as a scan would.
        int lead = 0;
        int digits = 0;
        for (QChar c : hour) {
          if (c < u'0' || c > u'9') break;
          lead = lead * 10 + (c.unicode() - u'0');
          ++digits;
        }
        next = digits > 0 ? (lead + 1) % 24 : 0;
      }
      const QString band = hour + QStringLiteral(":00～") + QString::number(next).rightJustified(2, u'0') +
                           QStringLiteral(":00");
      for (Group& g : groups) {
        QStringList keyParts;
        // The terminal is put in front of the item, while date and hour follow, giving keys such
        // as "T1-A" or "A-20240305". This order also decides the order of the rows.
        if (g.parts & kItem) keyParts << code;
        if (g.parts & kTerminal) keyParts.prepend(terminal);
        if (g.parts & kDate) keyParts << date;
        if (g.parts & kBand) keyParts << hour;
        const QString key = keyParts.join(u'-');
        auto it = g.records.find(key);
        // The first result of a key makes the record. Only the texts the group splits by are set;
        // the others stay empty columns.
        if (it == g.records.end()) {
          CKRSummaryRecord rec;
          rec.m_strOutputTime = outputTime;
          if (g.parts & kDate) rec.m_strDate = date;
          if (g.parts & kTerminal) rec.m_strTerminalCode = terminal;
          if (g.parts & kBand) rec.m_strTimeBand = band;
          if (g.parts & kItem) {
            rec.m_strItemCode = code;
            rec.m_strItemName = name;
          }
          it = g.records.emplace(key, std::move(rec)).first;
        }
        CountResult(r, it->second);
      }
    }
  }
  // Runs once, after the last result is counted and before the total row adds up the up-to
  // vectors.
  for (Group& g : groups) {
    for (auto& entry : g.records) entry.second.MakeCumulative();
  }

  mv::Utf16File file;
  if (!file.open(path, mv::Utf16File::Mode::Append)) {
    const QString message = QStringLiteral("Can not open file \n\nfile path:%1\nmode:%2")
                                .arg(path, mv::Utf16File::modeText(mv::Utf16File::Mode::Append));
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRResultListMap::SaveSummary"), message);
    return false;
  }
  QString out;
  // A file of at most two bytes holds no more than the UTF-16 byte order mark, so it is new and
  // gets the header. Later saves append only their rows.
  if (file.size() <= 2) out.append(QStringView(kHeader));
  CKRSummaryRecord totalRow;
  totalRow.m_strOutputTime = outputTime;
  totalRow.m_strItemCode = QStringLiteral("合計");
  // Each result lies in exactly one per-terminal record, so summing this group counts it once.
  // Adding the other groups too would count it again.
  for (const auto& entry : groups[0].records) totalRow.Add(entry.second);
  totalRow.FormatRow(out);
  for (const Group& g : groups) {
    for (const auto& entry : g.records) entry.second.FormatRow(out);
  }
  // Turns the line ends of header and rows alike into CRLF; codes and names have already lost
  // their own line breaks in summaryField.
  out.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  const bool written = file.write(out);
  // The file is closed even after a failed write, and a failure of either step fails the save.
  const bool closed = file.close();
  if (!written || !closed) {
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRResultListMap::SaveSummary"),
                         QStringLiteral("%1 (%2)").arg(file.errorText(), path));
    return false;
  }
  return true;
}
