/*
 * Checks how an archive of recognition results, held as one list per item code, is read from and
 * written to CSV files. Helper functions build rows and wrap them into UTF-16 files in a temporary
 * folder; the tests load those with LoadCsv and compare the lists, their order and the load
 * counters. Saving is checked from the other end: the written files are read as text, parsed, or
 * loaded back. Progress and stop objects are attached to a map through plain pointers before the
 * call, so they have to outlive it.
 */
#include "model/result_list_map.h"
#include "model/test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

namespace {

// Nine fixed columns, then one feature column titled "1". This fits the 1 that the tests pass to
// LoadCsv: a row with another number of fields is skipped.
const QString kHeader1 = QStringLiteral(
    "\"端末コード\",\"登録日付時刻\",\"識別番号\",\"枝番\",\"データ区分\",\"改番\",\"商品コード\",\"候補順位\",\"類似度\",\"1\"");

// Builds the row with AppendRecogItemRow, the class's own writer, so the samples follow its column
// order and quoting. The text has no line end; callers add the one they want to test.
QString row(const QString& terminal, const QString& dateTime, int number, int item, const QString& code, double f = 0.5) {
  CKRResult r;
  r.m_strTerminalCode = terminal;
  r.m_strRecogDateTime = dateTime;
  r.m_nRecogNumber = number;
  r.m_nItemNumber = item;
  r.m_resultData = CKRResultData(code, 1.0);
  r.m_nRank = 1;
  r.m_arrFeature = {f};
  QString out;
  r.AppendRecogItemRow(out);
  return out;
}

// Returns the path so that calls can be nested in a path list. With no rows the file holds just
// the header, which the progress test relies on.
QString writeSampleFile(const QDir& dir, const QString& name, const QStringList& rows) {
  const QString path = dir.filePath(name);
  QString text = kHeader1 + "\r\n";
  for (const QString& r : rows) text += r + "\r\n";
  mvtest::writeBytes(path, mvtest::utf16le(text));
  return path;
}

// Keeps the order of the list, so one comparison checks both which results are present and how
// they are sorted.
QStringList dates(const CKRResultList& list) {
  QStringList out;
  for (const CKRResult& r : list) out << r.m_strRecogDateTime;
  return out;
}

// The third argument of LoadCsv limits the files read per terminal: 0 reads all six rows, 1 reads
// the newest file of each terminal.
TEST(ResultListMapTest, LoadNewestFirstAndFilesPerTerminal) {
  QTemporaryDir tmp;
  QDir dir(tmp.path());
  const QStringList paths = {
      writeSampleFile(dir, "RecogItem_T1_20240101.csv", {row("T1", "20240101-090000", 1, 1, "A"),
                                                         row("T1", "20240101-120000", 2, 1, "A")}),
      writeSampleFile(dir, "RecogItem_T1_20240102.csv", {row("T1", "20240102-080000", 3, 1, "A"),
                                                         row("T1", "20240102-080000", 3, 2, "B")}),
      writeSampleFile(dir, "RecogItem_A_B_20240101.csv", {row("A_B", "20240101-070000", 1, 1, "A")}),
      writeSampleFile(dir, "RecogItem_A_B_20231231.csv", {row("A_B", "20231231-070000", 1, 1, "C")}),
  };

  CKRResultListMap all;
  ASSERT_TRUE(all.LoadCsv(paths, 1, 0));
  EXPECT_EQ(all.GetResultCount(), 6);
  // The order holds across files and terminals and also inside a file: the 09:00 row of T1 stands
  // before the 12:00 row in its file but comes out after it.
  EXPECT_EQ(dates(all["A"]), QStringList({"20240102-080000", "20240101-120000", "20240101-090000", "20240101-070000"}));
  EXPECT_EQ(all.m_loadStats.files, 4);
  EXPECT_EQ(all.m_loadStats.rows, 6);

  // One file per terminal: the newest of T1 and of A_B (a code with "_").
  CKRResultListMap newest;
  ASSERT_TRUE(newest.LoadCsv(paths, 1, 1));
  // T1 keeps its file of 20240102 with two rows and A_B its file of 20240101 with one, which makes
  // 3.
  EXPECT_EQ(newest.GetResultCount(), 3);
  EXPECT_EQ(dates(newest["A"]), QStringList({"20240102-080000", "20240101-070000"}));
  // Code C occurs just in the dropped file of 20231231. count() is used because indexing would
  // create an empty list.
  EXPECT_EQ(newest.count("C"), 0u);

  QString terminal, date;
  // The folder is ignored and the name is split at its last underscore. A split at the first one
  // would give terminal "A" instead of "A_B".
  EXPECT_TRUE(CKRResultListMap::ParseSampleFileName("/x/RecogItem_A_B_20240101.csv", terminal, date));
  EXPECT_EQ(terminal, "A_B");
  EXPECT_EQ(date, "20240101");
}

// Without a limit every file given is read, also several whose names give
// the same terminal and day (exports chosen from other folders, or names
// that give none); a path given twice is read once.
TEST(ResultListMapTest, WithoutALimitEveryFileIsRead) {
  QTemporaryDir tmp;
  QDir dir(tmp.path());
  ASSERT_TRUE(dir.mkpath("a") && dir.mkpath("b"));
  const QString first = writeSampleFile(QDir(dir.filePath("a")), "RecogItem_T1_20240101.csv",
                                        {row("T1", "20240101-090000", 1, 1, "A")});
  // Five paths for four files. The copies in a and b share their file name, so duplicates have to
  // be recognised by path and not by name.
  const QStringList paths = {
      first,
      writeSampleFile(QDir(dir.filePath("b")), "RecogItem_T1_20240101.csv", {row("T1", "20240101-100000", 2, 1, "A")}),
      writeSampleFile(dir, "export.csv", {row("T2", "20240105-090000", 3, 1, "B")}),
      writeSampleFile(dir, "export2.csv", {row("T2", "20240106-090000", 4, 1, "B")}),
      first,
  };
  // Zero and a negative number both mean no limit.
  for (const int limit : {0, -1}) {
    CKRResultListMap map;
    ASSERT_TRUE(map.LoadCsv(paths, 1, limit));
    EXPECT_EQ(dates(map["A"]), QStringList({"20240101-100000", "20240101-090000"})) << limit;
    EXPECT_EQ(dates(map["B"]), QStringList({"20240106-090000", "20240105-090000"})) << limit;
    EXPECT_EQ(map.m_loadStats.files, 4) << limit;
  }
}

// Rows go to the list of their own item code, also into an archive whose
// list of another code holds a result relabelled by its owner.
TEST(ResultListMapTest, RowsAreFiledUnderTheirItemCode) {
  QTemporaryDir tmp;
  QDir dir(tmp.path());
  const QStringList paths = {writeSampleFile(
      dir, "RecogItem_T1_20240101.csv",
      {row("T1", "20240101-090000", 1, 1, "A"), row("T1", "20240101-090000", 1, 2, "B"),
       row("T1", "20240101-090000", 1, 3, "B")})};
  CKRResultListMap map;
  CKRResult relabelled;
  relabelled.m_resultData = CKRResultData("B", 1.0);
  relabelled.m_strRecogDateTime = "20231231-000000";
  // This result sits in list A while its own code says B. A loader that judged a list by the code
  // of an entry in it would put the new B rows here.
  map["A"].push_back(relabelled);
  ASSERT_TRUE(map.LoadCsv(paths, 1, 0));
  // A holds the relabelled result and the first row; B holds the second and third rows.
  ASSERT_EQ(map["A"].size(), 2u);
  ASSERT_EQ(map["B"].size(), 2u);
  // The relabelled result was given no terminal code, so finding T1 throughout list B shows that
  // it was not moved there.
  for (const CKRResult& r : map["B"]) EXPECT_EQ(r.m_strTerminalCode, "T1");
}

// A load into the storage of old samples reads exactly what a fresh load
// reads (nothing of the old samples shows through: not their count, not their
// longer feature vectors) and parses into that storage instead of new memory.
TEST(ResultListMapTest, LoadIntoSpareStorageOfOldSamples) {
  QTemporaryDir tmp;
  QDir dir(tmp.path());
  const QStringList paths = {writeSampleFile(
      dir, "RecogItem_T1_20240101.csv",
      {row("T1", "20240101-090000", 1, 1, "A", 0.25), row("T1", "20240101-100000", 2, 1, "A", 0.75),
       row("T1", "20240101-100000", 2, 2, "N", 0.5)})};
  CKRResultListMap old;
  for (int i = 0; i < 5; ++i) {
    CKRResult r;
    r.m_resultData = CKRResultData("A", 1.0);
    r.m_strRecogDateTime = "20230101-000000";
    // Eight values leave room for the single feature of a new row, so the buffer can be reused
    // without growing. A leftover length or a 9.5 would show up in the comparison with the fresh
    // load.
    r.m_arrFeature.assign(8, 9.5);
    old["A"].push_back(r);
  }
  old["GONE"].push_back(old["A"].front());
  // Addresses are noted after the last push_back, since a growing list may move its entries. They
  // are later compared as addresses and not read through.
  const CKRResult* oldArrayOfA = old["A"].data();
  std::set<const double*> oldFeatures;
  for (const auto& [code, list] : old)
    for (const CKRResult& r : list) oldFeatures.insert(r.m_arrFeature.data());

  KRSpareSamples spare(std::move(old));
  EXPECT_TRUE(old.empty());
  // Five results under A and one under GONE, each with its own feature buffer.
  EXPECT_EQ(spare.SpareFeatureCount(), 6u);
  CKRResultListMap reused;
  ASSERT_TRUE(reused.LoadCsv(paths, 1, 0, &spare));
  CKRResultListMap fresh;
  ASSERT_TRUE(fresh.LoadCsv(paths, 1, 0));

  ASSERT_EQ(reused.size(), fresh.size());
  for (const auto& [code, list] : fresh) {
    ASSERT_EQ(reused[code].size(), list.size()) << code.toStdString();
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(reused[code][i].m_arrFeature, list[i].m_arrFeature);
      EXPECT_EQ(reused[code][i].m_strRecogDateTime, list[i].m_strRecogDateTime);
    }
  }
  // A code without new rows must not survive as an empty list.
  EXPECT_EQ(reused.count("GONE"), 0u);
  // Two new A rows fit into the array that held five, so the list keeps its address.
  EXPECT_EQ(reused["A"].data(), oldArrayOfA);
  // Code N had no list before, yet its row uses an old feature buffer too: the buffers are handed
  // out across codes.
  for (const auto& [code, list] : reused)
    for (const CKRResult& r : list) EXPECT_EQ(oldFeatures.count(r.m_arrFeature.data()), 1u) << code.toStdString();
  // Six spare buffers less the three rows read.
  EXPECT_EQ(spare.SpareFeatureCount(), 3u);
}

// Covers the steps reported during a load and what remains in the archive when a stop arrives at
// different moments.
TEST(ResultListMapTest, ProgressAndStop) {
  QTemporaryDir tmp;
  QDir dir(tmp.path());
  QStringList paths;
  for (int day = 1; day <= 4; ++day) {
    const QString d = QString("2024010%1").arg(day);
    paths << writeSampleFile(dir, "RecogItem_T_" + d + ".csv", {row("T", d + "-100000", day, 1, "A")});
  }
  paths << writeSampleFile(dir, "RecogItem_T_20240109.csv", {});  // header only: no step
  paths << dir.filePath("RecogItem_T_20240110.csv");              // missing: no step

  mv::RecordingProgress bar(0, 100, 10);
  CKRResultListMap map;
  map.m_pProgress = &bar;
  ASSERT_TRUE(map.LoadCsv(paths, 1, 0));
  // Six units (the paths given); four files advance; then the final position.
  EXPECT_EQ(bar.positions(), std::vector<int>({25, 40, 55, 70, 100}));

  // A stop while grouping the paths leaves the archive as it was.
  mv::CountingStopSet stopAtOnce(1);
  CKRResultListMap before;
  before["X"].push_back(CKRResult());
  before.m_pStopEvents = &stopAtOnce;
  EXPECT_FALSE(before.LoadCsv(paths, 1, 0));
  EXPECT_EQ(before.GetResultCount(), 1);
  // The wait result tells the caller that the load was ended by a stop event.
  EXPECT_NE(before.m_dwWaitResult, mv::kWaitTimeout);

  // Files go newest first: 0110 (missing), 0109 (header only), 0104, 0103,
  // ... A stop before the fifth file keeps the rows read so far.
  mv::CountingStopSet stopLater(static_cast<int>(paths.size()) + 5);
  CKRResultListMap during;
  during.m_pStopEvents = &stopLater;
  EXPECT_FALSE(during.LoadCsv(paths, 1, 0));
  EXPECT_EQ(dates(during["A"]), QStringList({"20240104-100000", "20240103-100000"}));
}

// Damaged files do not make LoadCsv fail. Unusable rows are counted as skipped and the remaining
// ones are still loaded.
TEST(ResultListMapTest, BadInputTable) {
  const QString good = row("T", "20240101-000000", 1, 1, "A");
  const QString good2 = row("T", "20240101-000001", 2, 1, "B");
  struct Case {
    const char* name;
    QByteArray bytes;
    int rows;
    int skipped;
  };
  const QString h = kHeader1;
  auto le = [](const QString& s) { return mvtest::utf16le(s); };
  QByteArray cut = le(h + "\r\n" + good + "\r\n" + good2);
  cut.chop(1);  // in the middle of the last character
  // The numbers are rows kept and rows skipped. In the first case the rows with 3 and 11 fields
  // are skipped and good2 remains: 1 and 2. A feature that is not a number does not cost the row.
  // The cut file loses just its closing quote, so both rows count. The junk case passes its length
  // because the zero bytes would otherwise end the literal early.
  const std::vector<Case> cases = {
      {"wrong field counts", le(h + "\r\n\"T\",\"D\",\"1\"\r\n" + good + ",\"9\"\r\n" + good2 + "\r\n"), 1, 2},
      {"empty code", le(h + "\r\n" + row("T", "D", 1, 1, "") + "\r\n" + good + "\r\n"), 1, 1},
      {"non-numeric features", le(h + "\r\n" + row("T", "D", 1, 1, "A").replace("\"0.5\"", "\"abc\"") + "\r\n"), 1, 0},
      {"missing BOM", mvtest::utf16le(h + "\r\n" + good + "\r\n", false), 1, 0},
      {"LF only", le(h + "\n" + good + "\n" + good2 + "\n"), 2, 0},
      {"CR only", le(h + "\r" + good + "\r" + good2 + "\r"), 2, 0},
      {"cut in a character", cut, 2, 0},
      {"UTF-8 with BOM", QByteArray("\xEF\xBB\xBF") + (h + "\r\n" + good + "\r\n").toUtf8(), 1, 0},
      {"only a BOM", QByteArray("\xFF\xFE"), 0, 0},
      {"binary junk", QByteArray("\xFF\xFE\x00\xD8\x00\xD8\x0A\x00\x41\x00", 10), 0, 1},
  };
  QTemporaryDir tmp;
  for (const Case& c : cases) {
    const QString path = QDir(tmp.path()).filePath("RecogItem_T_20240101.csv");
    mvtest::writeBytes(path, c.bytes);
    // A new map for each case, so neither rows nor counters carry over from the one before.
    CKRResultListMap map;
    ASSERT_TRUE(map.LoadCsv({path}, 1, 0)) << c.name;
    EXPECT_EQ(map.GetResultCount(), c.rows) << c.name;
    EXPECT_EQ(map.m_loadStats.skipped, c.skipped) << c.name;
  }
}

// Drops the two BOM bytes and reads the rest as 16-bit units in the byte order of the host. A file
// too short for a BOM gives an empty string.
QString readText(const QString& path) {
  const QByteArray b = mvtest::readBytes(path);
  if (b.size() < 2) return {};
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData() + 2), (b.size() - 2) / 2);
}

// Two terminals, three days and two items make 12 results for six files. Appending, sorting,
// progress, loading back and failure are then checked on this one archive.
TEST(ResultListMapTest, SaveCsvPerTerminalAndDay) {
  // Stands in for the real pauses between write attempts and records them, so the failing save at
  // the end takes no real time. It has to live as long as the saves.
  mvtest::InstantSleeper sleeper;
  QTemporaryDir tmp;
  QDir dir(tmp.path());
  CKRResultListMap map;
  int n = 0;
  for (const QString terminal : {"T1", "T2"}) {
    for (const QString day : {"20240101", "20240102", "20240103"}) {
      for (int item = 2; item >= 1; --item) {
        CKRResult r;
        r.m_strTerminalCode = terminal;
        r.m_strRecogDateTime = day + "-120000";
        r.m_nRecogNumber = 1;
        r.m_nItemNumber = item;
        r.m_resultData = CKRResultData(item == 1 ? "A" : "B", 0.5);
        r.m_arrFeature = {double(++n)};
        // The two items of a tray go to different lists, so SaveCsv must gather the rows of one
        // file across item codes.
        map[r.m_resultData.m_strItemCode].push_back(r);
      }
    }
  }
  // An existing file keeps its header and gets no second one.
  const QString existing = dir.filePath("RecogItem_T1_20240101.csv");
  mvtest::writeBytes(existing, mvtest::utf16le(kHeader1 + "\r\n" + row("T1", "20231231-000000", 9, 9, "Z") + "\r\n"));

  mv::RecordingProgress bar(0, 12, 0);
  map.m_pProgress = &bar;
  ASSERT_TRUE(map.SaveCsv(tmp.path()));
  EXPECT_EQ(dir.entryList({"RecogItem_*.csv"}, QDir::Files).size(), 6);
  // One step per result, not per file.
  EXPECT_EQ(bar.positions().size(), 12u);
  EXPECT_EQ(bar.positions().back(), 12);

  const QStringList lines = readText(existing).split("\r\n");
  ASSERT_EQ(lines.size(), 5);  // header, old row, two new rows, empty tail
  EXPECT_EQ(lines[0], kHeader1);
  EXPECT_TRUE(lines[2].contains("\"1\",\"A\"") || lines[2].contains(",\"A\","));
  CKRResult first, second;
  // Parsing the line checks that the written row can be read again with one feature, independent
  // of its exact text.
  ASSERT_TRUE(first.ParseRecogItemCsv(lines[2], 1));
  ASSERT_TRUE(second.ParseRecogItemCsv(lines[3], 1));
  EXPECT_EQ(first.m_nItemNumber, 1);  // sorted by item number within the tray
  EXPECT_EQ(second.m_nItemNumber, 2);

  const QStringList fresh = readText(dir.filePath("RecogItem_T2_20240103.csv")).split("\r\n");
  EXPECT_EQ(fresh[0], kHeader1);
  EXPECT_EQ(fresh.size(), 4);

  // The written archive loads back whole.
  CKRResultListMap back;
  QStringList files;
  for (const QString& name : dir.entryList({"RecogItem_*.csv"}, QDir::Files)) files << dir.filePath(name);
  ASSERT_TRUE(back.LoadCsv(files, 1, 0));
  // The 12 saved results and the old row Z that was already in the T1 file.
  EXPECT_EQ(back.GetResultCount(), 13);

  CKRResultListMap empty;
  QTemporaryDir other;
  // Nothing to save counts as success and creates no file.
  EXPECT_TRUE(empty.SaveCsv(other.path()));
  EXPECT_TRUE(QDir(other.path()).entryList(QDir::Files).isEmpty());

  // A folder that cannot take files fails.
  EXPECT_FALSE(map.SaveCsv(dir.filePath("missing/folder")));
  // Nine pauses lie between ten attempts. The count covers the whole test, so the earlier saves
  // did not pause, and the failing one gave up at its first file instead of retrying all six.
  EXPECT_EQ(sleeper.sleeper.pauses(), std::vector<int>(9, 100));  // ten attempts
}

// Terminal code and date come from outside and may hold path separators. The file name must encode
// them so that the file stays in the target folder and ParseSampleFileName restores the original
// text.
TEST(ResultListMapTest, OutsideCodesNeverLeaveTheFolder) {
  QTemporaryDir tmp;
  QDir dir(tmp.path());
  // The target lies one level below the temporary folder, so a file written one level too high
  // would be found by the check on that folder.
  dir.mkdir("out");
  CKRResultListMap map;
  CKRResult r;
  r.m_strTerminalCode = "../../evil";
  r.m_strRecogDateTime = "../x/y-1";
  r.m_resultData = CKRResultData("A", 1);
  map["A"].push_back(r);
  ASSERT_TRUE(map.SaveCsv(dir.filePath("out")));
  const QStringList written = QDir(dir.filePath("out")).entryList(QDir::Files);
  ASSERT_EQ(written.size(), 1);
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files).size(), 0);
  QString terminal, date;
  CKRResultListMap::ParseSampleFileName(written[0], terminal, date);
  EXPECT_EQ(terminal, "../../evil");
  // The date-time has eight characters, as many as a day like 20240101, and comes back whole.
  EXPECT_EQ(date, "../x/y-1");
}

// The flag selects the form: true replaces the file with text in the code page, false appends to a
// UTF-16 file.
TEST(ResultListMapTest, SaveRecogItemCsvForms) {
  mvtest::InstantSleeper sleeper;
  QTemporaryDir tmp;
  CKRResultListMap map;
  CKRResult r;
  r.m_strTerminalCode = "T";
  r.m_strRecogDateTime = "20240101-000000";
  r.m_resultData = CKRResultData("パン", 1);
  r.m_arrFeature = {2.0};
  map["パン"].push_back(r);
  const QString ansi = QDir(tmp.path()).filePath("export.csv");
  mvtest::writeBytes(ansi, "old content");
  ASSERT_TRUE(map.SaveRecogItemCsv(ansi, true));
  const QByteArray bytes = mvtest::readBytes(ansi);
  EXPECT_TRUE(bytes.startsWith("\"\x92\x5b"));  // CP932, no BOM
  // The feature 2.0 is written without a decimal part, and the last row ends with a line break.
  EXPECT_TRUE(bytes.endsWith("\"2\"\r\n"));

  const QString unicode = QDir(tmp.path()).filePath("u.csv");
  ASSERT_TRUE(map.SaveRecogItemCsv(unicode, false));
  ASSERT_TRUE(map.SaveRecogItemCsv(unicode, false));
  // The second call finds the file and appends its row without a header. The fourth piece is the
  // empty text after the last line break.
  EXPECT_EQ(readText(unicode).split("\r\n").size(), 4);  // one header, two rows
  EXPECT_FALSE(map.SaveRecogItemCsv(QDir(tmp.path()).filePath("no/dir.csv"), true));

  // A code the code page cannot hold would read back as another code: the
  // export fails and the old file stays.
  CKRResult odd = r;
  odd.m_resultData = CKRResultData("パン\u00E4\U0001F35E", 1);
  // The archive now holds one result that can be converted and one that cannot; the second is
  // enough to fail the whole export.
  map["odd"].push_back(odd);
  EXPECT_FALSE(map.SaveRecogItemCsv(ansi, true));
  // Equal bytes show that the failed export did not write even the row that would have converted.
  EXPECT_EQ(mvtest::readBytes(ansi), bytes);
}

}  // namespace
