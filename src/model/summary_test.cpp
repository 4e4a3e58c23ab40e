/*
 * Checks how results are counted, grouped and written as summary rows. Hand-made results go either
 * straight into CountResult, where single counters are compared, or through SaveSummary into a
 * temporary file that is read back as UTF-16 and compared by line or by field. The saving tests
 * install a manual clock, because the output time is part of each row, and put the default back at
 * their end.
 */
#include "model/csv_fields.h"
#include "model/item.h"
#include "model/result_list_map.h"
#include "model/test_support.h"

#include "platform/clock.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <clocale>

namespace {

// Sets only the fields that the counting and grouping read; word carries the kind, state and
// reliability bits.
CKRResult result(const QString& terminal, const QString& dateTime, int number, const QString& code, int word, int rank) {
  CKRResult r;
  r.m_strTerminalCode = terminal;
  r.m_strRecogDateTime = dateTime;
  r.m_nRecogNumber = number;
  r.m_resultData.m_strItemCode = code;
  r.m_nDataType = word;
  r.m_nRank = rank;
  return r;
}

QString zeros(int n, const QString& zero) {
  QStringList parts;
  for (int i = 0; i < n; ++i) parts << zero;
  return parts.join(u',');
}

// Sends one result per case into a fresh record, so each expected number is 0 or 1 and shows
// directly which tests the result passed.
TEST(SummaryTest, CountResultRules) {
  struct Case {
    const char* name;
    int word, rank;
    int total, checkout, master, system, excluded, corrected, high, low, keys;
  };
  // The master, system and excluded cases also carry the high bit 0x100, yet expect no high count
  // and no read key: the earlier tests must win over reliability.
  const std::vector<Case> cases = {
      {"high rank 1", 0x100, 1, 1, 1, 0, 0, 0, 0, 1, 0, 1},
      {"excluded checkout", 0x110, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0},
      {"rank 0 counts as master", 0x100, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0},
      {"learning record", 0x101, 2, 1, 0, 1, 0, 0, 0, 0, 0, 0},
      {"system record", 0x102, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0},
      {"corrected low", 0x220, 3, 1, 1, 0, 0, 0, 1, 0, 1, 1},
      {"kind 4: no checkout but counted", 0x104, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    CKRSummaryRecord rec;
    CKRResultListMap::CountResult(result("T", "20240101-000000", 1, "A", c.word, c.rank), rec);
    EXPECT_EQ(rec.m_nTotal, c.total) << c.name;
    EXPECT_EQ(rec.m_nCheckout, c.checkout) << c.name;
    EXPECT_EQ(rec.m_nMaster, c.master) << c.name;
    EXPECT_EQ(rec.m_nSystem, c.system) << c.name;
    EXPECT_EQ(rec.m_nExcluded, c.excluded) << c.name;
    EXPECT_EQ(rec.m_nCorrected, c.corrected) << c.name;
    EXPECT_EQ(rec.m_nHigh, c.high) << c.name;
    EXPECT_EQ(rec.m_nLow, c.low) << c.name;
    EXPECT_EQ(static_cast<int>(rec.m_setReadKeys.size()), c.keys) << c.name;
  }
}

// Five results over two terminals, two days and two items are enough to fill all nine groups and
// to check the order of the rows.
TEST(SummaryTest, GroupsOfASmallArchive) {
  mv::ManualClock clock(QDateTime(QDate(2024, 1, 1), QTime(12, 0, 0)));
  mv::setClock(&clock);
  QTemporaryDir tmp;
  const QString path = QDir(tmp.path()).filePath("summary.csv");

  CKRResultListMap map;
  // Two results of the same read: they count as two items but leave one read key.
  map["A"].push_back(result("T1", "20240305-235912", 1, "A", 0x100, 1));
  map["A"].push_back(result("T1", "20240305-235912", 1, "A", 0x100, 1));
  map["A"].push_back(result("T2", "20240306-101010", 2, "A", 0x010, 1));
  // Rank 6 belongs in the last by-rank slot, so it adds to the denominator of the rates but to
  // none of the four rates shown.
  map["B"].push_back(result("T1", "20240305-235912", 1, "B", 0x100, 6));
  map["B"].push_back(result("T2", "20240306-101010", 2, "B", 0x000, 0));
  CKRItemList items;
  CKRItem a;
  a.m_strItemCode = "A";
  a.m_strItemName = "あんパン";
  items.push_back(a);

  // Rates are written with "." whatever the locale.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  // German writes decimals with a comma, which would split a rate into two columns. Where this
  // locale is not installed the call changes nothing.
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  const bool ok = map.SaveSummary(&items, path);
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_TRUE(ok);
  ASSERT_TRUE(map.SaveSummary(&items, path));  // appended, no second header
  mv::setClock(nullptr);

  const QByteArray bytes = mvtest::readBytes(path);
  ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
  // The two bytes of the byte order mark are skipped, and the rest is read as 16-bit units.
  const QStringList lines =
      QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2).split("\r\n");
  // One header, two blocks of 23 rows and the empty text after the last line end. A block is the
  // total row, two rows for each of the first seven groups, and four each for terminal with item
  // and item with date.
  ASSERT_EQ(lines.size(), 1 + 23 + 23 + 1);
  EXPECT_TRUE(lines[0].startsWith("出力時刻, 対象日付, 端末コード,"));
  // Header names are parted by a comma and a space, unlike the fields of the rows.
  EXPECT_EQ(lines[0].split(", ").size(), 50);

  const QString ot = "20240101-120000";
  const QString r67 = "66.7,66.7,66.7,66.7";
  const QString r0 = "0.0,0.0,0.0,0.0";
  // Of the five results, one is a master by its rank 0 and one is excluded, which leaves three
  // high ones of a single read. Two of them have rank 1, and 2 / 3 gives 66.7. The excluded result
  // still counts as checkout, hence 4.
  EXPECT_EQ(lines[1], ot + ",,,,合計,,1,5,4,1,0,1,0,3,0,2,0,0,0,1,2,0,0,0,1,0,0,0,0,0," + r67 + "," + r67 + "," + r0 + "," +
                          r67 + "," + r0);
  // T2 has only the excluded and the master result, so no read is counted and the rates have no
  // denominator: they must be 0.0.
  EXPECT_EQ(lines[3], ot + ",,T2,,,,0,2,1,1,0,1,0,0,0," + zeros(15, "0") + "," + zeros(20, "0.0"));

  // Rows 2 to 23 in file order: group by group, and sorted by key within each. An empty place
  // shows a text the group does not split by.
  const QStringList heads = {
      ",,T1,,,",
      ",,T2,,,",
      ",2024/03/05,,,,",
      ",2024/03/06,,,,",
      ",2024/03/05,T1,,,",
      ",2024/03/06,T2,,,",
      ",,,10:00～11:00,,",
      ",,,23:00～00:00,,",
      ",,T1,23:00～00:00,,",
      ",,T2,10:00～11:00,,",
      ",2024/03/05,T1,23:00～00:00,,",
      ",2024/03/06,T2,10:00～11:00,,",
      ",,,,A,あんパン",
      ",,,,B,",
      ",,T1,,A,あんパン",
      ",,T1,,B,",
      ",,T2,,A,あんパン",
      ",,T2,,B,",
      ",2024/03/05,,,A,あんパン",
      ",2024/03/06,,,A,あんパン",
      ",2024/03/05,,,B,",
      ",2024/03/06,,,B,",
  };
  for (int i = 0; i < heads.size(); ++i) {
    EXPECT_TRUE(lines[2 + i].startsWith(ot + heads[i] + ",")) << i << ": " << lines[2 + i].toStdString();
    // 49 commas make 50 columns; no text in this archive holds a comma of its own.
    EXPECT_EQ(lines[2 + i].count(u','), 49);
  }
  // Index 24 is the header plus the 23 rows of the first block. The clock stands still, so the
  // output time matches as well.
  EXPECT_EQ(lines[24], lines[1]);  // the second block starts with its total row

  CKRResultListMap empty;
  EXPECT_FALSE(empty.SaveSummary(nullptr, QDir(tmp.path()).filePath("none.csv")));
  EXPECT_FALSE(QFile::exists(QDir(tmp.path()).filePath("none.csv")));
  // The folder does not exist, so the file cannot be opened and the save must report it.
  EXPECT_FALSE(map.SaveSummary(nullptr, QDir(tmp.path()).filePath("no/such/dir.csv")));
}

// Item names, item codes and terminal codes come from outside (a POS import
// may bring "パン,大", or a name typed on two lines): every row keeps the
// header's fifty columns and stays one row for the program's own reader;
// each text reads back whole, a line break as a space, while plain texts stay
// unquoted.
TEST(SummaryTest, OutsideTextsKeepTheirRowAndColumns) {
  struct Case {
    const char* terminal;
    const char* code;
    const char* name;
    const char* readBack;  // the name as the reader gives it back
  };
  const Case cases[] = {
      {"T1", "A", "パン,大", "パン,大"},
      {"T,2", "B\"C", "say \"hi\"", "say \"hi\""},
      {"T4", "E", "plain", "plain"},
      {"T5", "F", "あん\nパン", "あん パン"},
      {"T6", "G", "あん\r\nパン,大", "あん パン,大"},
      {"T7", "H", "cr\ronly", "cr only"},
  };
  mv::ManualClock clock(QDateTime(QDate(2024, 1, 1), QTime(12, 0, 0)));
  mv::setClock(&clock);
  QTemporaryDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Each case gets a file of its own, named by the first character of its code, so each file
    // starts with a header.
    const QString path = QDir(tmp.path()).filePath(QString("%1.csv").arg(c.code[0]));
    CKRResultListMap map;
    map[c.code].push_back(result(c.terminal, "20240305-100000", 1, c.code, 0x100, 1));
    CKRItemList items;
    CKRItem item;
    item.m_strItemCode = c.code;
    item.m_strItemName = c.name;
    items.push_back(item);
    ASSERT_TRUE(map.SaveSummary(&items, path));

    const QByteArray bytes = mvtest::readBytes(path);
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    QStringView rest(text), line;
    std::vector<mv::csv::Field> fields;
    int rows = 0, named = 0;
    while (mv::csv::nextLine(rest, line)) {
      // Empty lines are passed over without being counted, so the first line with text is taken as
      // the header.
      if (line.isEmpty() || rows++ == 0) continue;  // the header
      mv::csv::split(line, fields);
      ASSERT_EQ(fields.size(), 50u) << line.toString().toStdString();
      // The terminal column is empty in the total row and in groups not split by terminal.
      if (!fields[2].isEmpty()) {
        EXPECT_EQ(fields[2].value(), c.terminal);
      }
      // Only rows of the item groups carry the code; the total row has its own label in this
      // column.
      if (fields[4].value() == c.code) {
        EXPECT_EQ(fields[5].value(), c.readBack);
        ++named;
      }
    }
    EXPECT_EQ(named, 3);  // per item, per terminal and item, per item and date
    if (QString(c.name) == "plain") {
      EXPECT_TRUE(text.contains(",T4,,E,plain,"));
    }
  }
  mv::setClock(nullptr);
}

// Ranks 1, 1 and 6 show the capping and the running sums together: up to rank 4 there are 2 of 3
// results, and only the last slot reaches 3.
TEST(SummaryTest, CumulativeRatesOfOneTray) {
  CKRSummaryRecord rec;
  for (int rank : {1, 1, 6}) CKRResultListMap::CountResult(result("T", "20240101-000000", 1, "A", 0x100, rank), rec);
  rec.MakeCumulative();
  EXPECT_EQ(rec.m_vecHighByRank, std::vector<int>({2, 0, 0, 0, 1}));
  EXPECT_EQ(rec.m_vecHighUpTo, std::vector<int>({2, 2, 2, 2, 3}));
  QString row;
  rec.FormatRow(row);
  EXPECT_TRUE(row.contains(",66.7,66.7,66.7,66.7,")) << row.toStdString();
  EXPECT_TRUE(row.endsWith("\n"));
}

}  // namespace
