#include "learningtools/learning_result_store.h"

#include "learningtools/file_fault_test_support.h"
#include "learningtools/learning_result_ops.h"
#include "model/db_test_support.h"
#include "model/sample_file_lines.h"
#include "model/sample_writer_test_support.h"
#include "model/utf16_file.h"
#include "platform/durable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kDim = 4;

CKRResult makeSample(const QString& terminal, const QString& when, int number, const QString& code) {
  CKRResult r;
  r.m_strTerminalCode = terminal;
  r.m_strRecogDateTime = when;
  r.m_nRecogNumber = number;
  r.m_nItemNumber = 1;
  r.m_nSubNumber = 0;
  r.m_nDataType = 1;
  r.m_nRank = 1;
  r.m_resultData.m_strItemCode = code;
  r.m_resultData.m_dDistance = 0.5;
  r.m_arrFeature = {1.0 * number, 2.0, 3.0, 4.0};
  return r;
}

// Samples of May, June and July; June is the range edited.
CKRResultListMap threeMonths() {
  CKRResultListMap map;
  map["A"].push_back(makeSample("T1", "20240531-235959", 1, "A"));
  map["A"].push_back(makeSample("T1", "20240601-000000", 2, "A"));
  map["A"].push_back(makeSample("T1", "20240615-120000", 3, "A"));
  map["B"].push_back(makeSample("T2", "20240630-235959", 4, "B"));
  map["B"].push_back(makeSample("T1", "20240701-000000", 5, "B"));
  return map;
}

std::set<std::pair<int, QString>> numbersAndCodes(const CKRResultListMap& map) {
  std::set<std::pair<int, QString>> out;
  for (const auto& [code, list] : map)
    for (const auto& r : list) out.insert({r.m_nRecogNumber, r.GetItemCode()});
  return out;
}

// The edit every save test makes: delete sample 3, move sample 2 to C.
void edit(CKRResultListMap& june) {
  auto& a = june["A"];
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].m_nRecogNumber == 3) KRDeleteSamples(a, {static_cast<int>(i)});
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].m_nRecogNumber == 2) KRMoveSamples(june, "A", {static_cast<int>(i)}, "C");
}

QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class FileStore : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = dir.filePath("RecogData");
    ASSERT_TRUE(QDir().mkpath(folder));
    CKRResultListMap all = threeMonths();
    ASSERT_TRUE(all.SaveCsv(folder));
    source.folder = folder;
  }
  CKRResultListMap loadJune() {
    CKRResultListMap june;
    EXPECT_TRUE(KRLoadSamples(source, "202406", "202406", kDim, june));
    return june;
  }
  std::map<QString, QByteArray> snapshot() {
    std::map<QString, QByteArray> out;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) out[name] = readBytes(QDir(folder).filePath(name));
    return out;
  }

  QTemporaryDir dir;
  QString folder;
  KRSampleSource source;
};

TEST_F(FileStore, OnlyTheRangeLoadsAndASaveWritesTheEdit) {
  CKRResultListMap june = loadJune();
  EXPECT_EQ(numbersAndCodes(june), (std::set<std::pair<int, QString>>{{2, "A"}, {3, "A"}, {4, "B"}}));
  const KRSampleKeys loaded = KRSampleKeysOf(june);
  edit(june);
  const auto before = snapshot();
  ASSERT_TRUE(KRSaveSamplesToFiles(folder, KRMonthList("202406", "202406"), loaded, june, kDim, nullptr));
  // Rows outside the range are untouched.
  const auto after = snapshot();
  EXPECT_EQ(after.at("RecogItem_T1_20240531.csv"), before.at("RecogItem_T1_20240531.csv"));
  EXPECT_EQ(after.at("RecogItem_T1_20240701.csv"), before.at("RecogItem_T1_20240701.csv"));
  EXPECT_EQ(after.count("RecogItem_T1_20240615.csv"), 0u);  // left without samples: deleted
  EXPECT_EQ(numbersAndCodes(loadJune()), (std::set<std::pair<int, QString>>{{2, "C"}, {4, "B"}}));
  // A second save changes nothing.
  CKRResultListMap again = loadJune();
  ASSERT_TRUE(KRSaveSamplesToFiles(folder, KRMonthList("202406", "202406"), KRSampleKeysOf(again), again, kDim,
                                   nullptr));
  EXPECT_EQ(snapshot(), after);
}

// Samples stored after the dialog loaded its range (a child still selling,
// its sale appending to today's file or starting a new day file) are kept
// by the save: only the samples the edit removed go.
TEST_F(FileStore, ASaveKeepsWhatWasStoredAfterTheLoad) {
  CKRResultListMap june = loadJune();
  const KRSampleKeys loaded = KRSampleKeysOf(june);
  CKRResultListMap sold;
  sold["A"].push_back(makeSample("T1", "20240615-130000", 9, "A"));
  sold["B"].push_back(makeSample("T1", "20240620-090000", 10, "B"));
  ASSERT_TRUE(sold.SaveCsv(folder));
  edit(june);
  ASSERT_TRUE(KRSaveSamplesToFiles(folder, KRMonthList("202406", "202406"), loaded, june, kDim, nullptr));
  EXPECT_EQ(numbersAndCodes(loadJune()), (std::set<std::pair<int, QString>>{{2, "C"}, {4, "B"}, {9, "A"}, {10, "B"}}));
}

// The bar moves once per day file over the files of every month of the
// range (May 1, June 3, July 1 here), from where it stood to its end, and the
// map does not keep the caller's bar.
TEST_F(FileStore, TheBarMovesByDayFileOverEveryMonth) {
  struct Case {
    const char* from;
    const char* to;
    int start;
    int upper;
    std::vector<int> positions;
  };
  const Case cases[] = {
      {"202405", "202407", 0, 100, {20, 40, 60, 80, 100}},
      {"202406", "202406", 4, 10, {6, 8, 10}},
      // Too short a bar for a share per month: May moves it not at all.
      {"202405", "202407", 0, 2, {1, 2}},
      {"202408", "202409", 0, 100, {}},  // no files: the bar stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + "-" + c.to + " upper " + std::to_string(c.upper));
    mv::RecordingProgress bar(0, c.upper, c.start);
    CKRResultListMap map;
    ASSERT_TRUE(KRLoadSamples(source, c.from, c.to, kDim, map, &bar));
    EXPECT_EQ(bar.positions(), c.positions);
    EXPECT_EQ(map.m_pProgress, nullptr);
  }
  mv::RecordingProgress bar(0, 100, 0);
  CKRResultListMap all;
  ASSERT_TRUE(KRLoadSamples(source, "202405", "202407", kDim, all, &bar));
  EXPECT_EQ(all.GetResultCount(), 5);
}

TEST_F(FileStore, RowsOfAnotherLayoutSurvive) {
  const QString day = QDir(folder).filePath("RecogItem_T1_20240601.csv");
  mv::Utf16File f;
  ASSERT_TRUE(f.open(day, mv::Utf16File::Mode::Append));
  const QString odd = QStringLiteral("\"T1\",\"20240601-010101\",\"9\",\"1\",\"1\",\"0\",\"A\",\"1\",\"0.5\",\"1\"");
  ASSERT_TRUE(f.write(odd + QStringLiteral("\r\n")));
  f.close();
  CKRResultListMap june = loadJune();
  ASSERT_TRUE(KRSaveSamplesToFiles(folder, KRMonthList("202406", "202406"), KRSampleKeysOf(june), june, kDim, nullptr));
  QString text;
  mv::Utf16File r;
  ASSERT_TRUE(r.open(day, mv::Utf16File::Mode::Read));
  ASSERT_TRUE(r.readAll(text));
  EXPECT_TRUE(text.contains(odd));
}

TEST_F(FileStore, AFailedSaveLeavesEveryDayFileOldOrNew) {
  CKRResultListMap june = loadJune();
  const KRSampleKeys loaded = KRSampleKeysOf(june);
  edit(june);
  const auto before = snapshot();
  mv::FaultyFileOps faulty;
  mv::setFileOps(&faulty);
  faulty.failNth(mv::FaultyFileOps::Write, 2);
  QString why;
  EXPECT_FALSE(KRSaveSamplesToFiles(folder, KRMonthList("202406", "202406"), loaded, june, kDim, &why));
  mv::setFileOps(nullptr);
  EXPECT_TRUE(faulty.struck());
  EXPECT_EQ(snapshot(), before);  // nothing renamed, no temporary file left

  // A stop between renames: each file is either its old or its new content.
  KRFileSaveHooks hooks;
  hooks.beforeRename = [](int k) { return k < 1; };
  EXPECT_FALSE(KRSaveSamplesToFiles(folder, KRMonthList("202406", "202406"), loaded, june, kDim, &why, hooks));
  const auto mid = snapshot();
  CKRResultListMap done = june;
  ASSERT_TRUE(KRSaveSamplesToFiles(folder, KRMonthList("202406", "202406"), loaded, done, kDim, nullptr));
  const auto after = snapshot();
  for (const auto& [name, bytes] : mid) {
    const bool isOld = before.count(name) && before.at(name) == bytes;
    const bool isNew = after.count(name) && after.at(name) == bytes;
    EXPECT_TRUE(isOld || isNew) << name.toStdString();
  }
}

// Another program (a child terminal on its share) appends to a day file
// without the program's lock while the save runs: its rows survive, on a day
// file that is rewritten and on one the edit empties.
TEST_F(FileStore, RowsAnotherProgramAppendsDuringTheSaveSurvive) {
  struct Case {
    const char* name;
    const char* day;  // the file appended to, just before the first rename
    int number;
  };
  const Case cases[] = {
      {"a file that is rewritten", "20240601", 20},
      {"a file the edit empties", "20240615", 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    SetUp();
    CKRResultListMap june = loadJune();
    const KRSampleKeys loaded = KRSampleKeysOf(june);
    edit(june);
    const CKRResult sold = makeSample("T1", QString(c.day) + "-200000", c.number, "D");
    const QString day = QDir(folder).filePath(QString("RecogItem_T1_%1.csv").arg(c.day));
    KRFileSaveHooks hooks;
    hooks.beforeRename = [&](int k) {
      // A plain append, as the other program's: no lock of this program.
      if (k == 0) {
        QString row;
        sold.AppendRecogItemRow(row);
        row += "\r\n";
        QFile f(day);
        EXPECT_TRUE(f.open(QIODevice::Append));
        f.write(reinterpret_cast<const char*>(row.utf16()), row.size() * 2);
      }
      return true;
    };
    QString why;
    ASSERT_TRUE(KRSaveSamplesToFiles(folder, KRMonthList("202406", "202406"), loaded, june, kDim, &why, hooks))
        << why.toStdString();
    EXPECT_EQ(numbersAndCodes(loadJune()),
              (std::set<std::pair<int, QString>>{{2, "C"}, {4, "B"}, {c.number, "D"}}));
  }
}

// A day file of the range that is there but cannot be read would be written
// from the dialog's rows alone: the save refuses, names it and writes nothing.
TEST_F(FileStore, AnUnreadableDayFileRefusesTheSave) {
  CKRResultListMap june = loadJune();
  const KRSampleKeys loaded = KRSampleKeysOf(june);
  edit(june);
  // The edit holds a sample of a day file that cannot be read (a folder
  // where the file should be).
  june["B"].push_back(makeSample("T3", "20240610-100000", 30, "B"));
  const QString blocked = QDir(folder).filePath("RecogItem_T3_20240610.csv");
  ASSERT_TRUE(QDir().mkpath(blocked));
  const auto before = snapshot();
  QString why;
  KRFileSaveRefusals refused;
  EXPECT_FALSE(KRSaveSamplesToFiles(folder, KRMonthList("202406", "202406"), loaded, june, kDim, &why, {}, &refused));
  EXPECT_EQ(refused.unreadable, QStringList{QFileInfo(blocked).absoluteFilePath()});
  EXPECT_TRUE(why.contains(blocked)) << why.toStdString();
  EXPECT_EQ(snapshot(), before);
}

// A day file another program keeps writing to is never read at rest: the
// save refuses, naming it as written by another program, and renames
// nothing, so a sample the edit moves between that file and another is
// neither lost nor doubled.
TEST_F(FileStore, ADayFileThatKeepsChangingRefusesTheWholeSave) {
  const char* const days[] = {
      "20240601",  // rewritten first
      "20240615",  // emptied by the edit, deleted last
  };
  for (const char* day : days) {
    SCOPED_TRACE(day);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    SetUp();
    CKRResultListMap june = loadJune();
    const KRSampleKeys loaded = KRSampleKeysOf(june);
    edit(june);
    const QString name = QString("RecogItem_T1_%1.csv").arg(day);
    const QString path = QDir(folder).filePath(name);
    // Every read of that file is followed by a plain append, as another
    // program's sale (no lock of this program).
    int appended = 0;
    KRFileSaveHooks hooks;
    hooks.afterRead = [&](const QString& read) {
      if (QFileInfo(read).fileName() != name) return;
      QString row;
      makeSample("T1", QString(day) + "-210000", 100 + appended, "D").AppendRecogItemRow(row);
      row += "\r\n";
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::Append));
      f.write(reinterpret_cast<const char*>(row.utf16()), row.size() * 2);
      ++appended;
    };
    hooks.beforeRename = [](int) {
      ADD_FAILURE() << "a rename was begun";
      return true;
    };
    auto before = snapshot();
    QString why;
    KRFileSaveRefusals refused;
    EXPECT_FALSE(
        KRSaveSamplesToFiles(folder, KRMonthList("202406", "202406"), loaded, june, kDim, &why, hooks, &refused));
    EXPECT_EQ(refused.changing, QStringList{QFileInfo(path).absoluteFilePath()});
    EXPECT_TRUE(refused.unreadable.isEmpty());
    EXPECT_TRUE(why.startsWith("day files another program is writing:")) << why.toStdString();
    EXPECT_TRUE(why.contains(name)) << why.toStdString();
    // Every file as it was, but for the other program's rows; no temporary
    // file left.
    const auto after = snapshot();
    ASSERT_GT(appended, 1);
    ASSERT_EQ(after.count(name), 1u);
    EXPECT_TRUE(after.at(name).startsWith(before.at(name)));
    before.erase(name);
    auto others = after;
    others.erase(name);
    EXPECT_EQ(others, before);
    EXPECT_EQ(numbersAndCodes(loadJune()).count({2, "A"}), 1u);
  }
}

// The rows of a sample file, without its header.
std::vector<QString> rowsOf(const QString& path) {
  mv::SampleFileLines lines;
  EXPECT_TRUE(mv::ReadSampleFileLines(path, lines, nullptr));
  return lines.rows;
}

// How often each sample number is stored.
std::map<int, int> numberCounts(const CKRResultListMap& map) {
  std::map<int, int> out;
  for (const auto& [code, list] : map)
    for (const auto& r : list) ++out[r.m_nRecogNumber];
  return out;
}

// Appends a sale's row as another program does: a plain append, no lock of
// this program; a new file gets the mark and the header first.
void appendSale(const QString& path, const CKRResult& sale) {
  QString text;
  if (!QFileInfo::exists(path)) text = QChar(0xFEFF) + CKRResult::RecogItemHeader(kDim) + "\r\n";
  sale.AppendRecogItemRow(text);
  text += "\r\n";
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::Append));
  f.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// Once the renames have begun, the save finishes or takes back every file it
// placed. Two samples sit in another day's file than their own, so the save
// moves them: 7 from the first file renamed to a later new one (lost if the
// save stopped between), 8 from the file the edit empties (deleted last) to
// an earlier new one (doubled if it stopped between). Another program starts
// selling into one file just before a rename; its rows are taken in while it
// pauses, and a file it keeps writing to, or a rename that fails, has every
// placed file taken back.
TEST_F(FileStore, OnceTheRenamesBeginTheSaveFinishesOrTakesBackWhatItPlaced) {
  struct Case {
    const char* name;
    const char* file;     // the file the other program writes to
    int startAt;          // before the k-th rename
    int burst;            // reads of that file it appends a row after (-1: every read)
    int failRename;       // the n-th rename fails (0: none)
    bool saved;
  };
  const Case cases[] = {
      {"a burst into the file receiving a moved sample is taken in", "RecogItem_T1_20240620.csv", 2, 2, 0, true},
      {"a burst into the file the edit empties is taken in", "RecogItem_T1_20240615.csv", 3, 1, 0, true},
      {"the file receiving a moved sample keeps changing", "RecogItem_T1_20240620.csv", 2, -1, 0, false},
      {"the file the edit empties keeps changing", "RecogItem_T1_20240615.csv", 3, -1, 0, false},
      {"a file already in is sold into before a rename fails", "RecogItem_T1_20240601.csv", 1, 0, 3, false},
      {"the third rename fails", "", -1, 0, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    SetUp();
    appendSale(QDir(folder).filePath("RecogItem_T1_20240601.csv"), makeSample("T1", "20240620-090000", 7, "A"));
    appendSale(QDir(folder).filePath("RecogItem_T1_20240615.csv"), makeSample("T1", "20240602-090000", 8, "B"));
    CKRResultListMap june = loadJune();
    ASSERT_EQ(numberCounts(june), (std::map<int, int>{{2, 1}, {3, 1}, {4, 1}, {7, 1}, {8, 1}}));
    const KRSampleKeys loaded = KRSampleKeysOf(june);
    edit(june);
    const auto before = snapshot();

    const QString path = QDir(folder).filePath(c.file);
    int sold = 0;
    bool selling = false;
    int afterReads = 0;
    const auto sell = [&] {
      appendSale(path, makeSample("T1", QString(c.file).mid(13, 8) + "-210000", 100 + sold, "D"));
      ++sold;
    };
    KRFileSaveHooks hooks;
    hooks.beforeRename = [&](int k) {
      if (k == c.startAt) {
        selling = true;
        sell();
      }
      return true;
    };
    hooks.afterRead = [&](const QString& read) {
      if (!selling || QFileInfo(read).fileName() != c.file) return;
      if (c.burst >= 0 && afterReads++ >= c.burst) return;
      sell();
    };
    mv::FaultyFileOps faulty;
    if (c.failRename > 0) {
      faulty.failNth(mv::FaultyFileOps::Rename, c.failRename);
      mv::setFileOps(&faulty);
    }
    QString why;
    KRFileSaveRefusals refused;
    const bool saved =
        KRSaveSamplesToFiles(folder, KRMonthList("202406", "202406"), loaded, june, kDim, &why, hooks, &refused);
    mv::setFileOps(nullptr);
    EXPECT_EQ(saved, c.saved) << why.toStdString();
    if (c.failRename > 0) {
      EXPECT_TRUE(faulty.struck());
    }

    // Every sample once, each of the other program's rows once.
    std::map<int, int> expected = c.saved ? std::map<int, int>{{2, 1}, {4, 1}, {7, 1}, {8, 1}}
                                          : std::map<int, int>{{2, 1}, {3, 1}, {4, 1}, {7, 1}, {8, 1}};
    for (int i = 0; i < sold; ++i) expected[100 + i] = 1;
    const CKRResultListMap stored = loadJune();
    EXPECT_EQ(numberCounts(stored), expected);
    if (c.saved) {
      EXPECT_TRUE(refused.empty());
      EXPECT_EQ(numbersAndCodes(stored).count({2, "C"}), 1u);
      for (const auto& [day, number] : {std::pair{"20240620", 7}, std::pair{"20240602", 8}}) {
        CKRResultListMap one;
        ASSERT_TRUE(one.LoadCsv({QDir(folder).filePath(QString("RecogItem_T1_%1.csv").arg(day))}, kDim, -1));
        EXPECT_EQ(numberCounts(one).count(number), 1u) << day;
      }
      continue;
    }
    // Taken back: every file as it was, the other program's rows after
    // its own; nothing left of the save.
    if (c.startAt >= 0) {
      ASSERT_GT(sold, 0) << "the other program never sold";
    }
    EXPECT_EQ(numbersAndCodes(stored).count({2, "A"}), 1u);
    auto after = snapshot();
    for (const auto& [name, bytes] : before) {
      SCOPED_TRACE(name.toStdString());
      ASSERT_EQ(after.count(name), 1u);
      std::vector<QString> rows = rowsOf(QDir(folder).filePath(name));
      if (name == c.file) {
        ASSERT_GE(rows.size(), static_cast<size_t>(sold));
        rows.resize(rows.size() - sold);
      }
      QFile written(dir.filePath("before.csv"));
      ASSERT_TRUE(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
      written.write(bytes);
      written.close();
      EXPECT_EQ(rows, rowsOf(dir.filePath("before.csv")));
      after.erase(name);
    }
    // A file the save had newly made is gone again, unless the other
    // program wrote to it: then it holds only that program's rows.
    if (after.count(c.file)) {
      EXPECT_EQ(before.count(c.file), 0u);
      EXPECT_EQ(rowsOf(path).size(), static_cast<size_t>(sold));
      after.erase(c.file);
    }
    EXPECT_TRUE(after.empty()) << after.begin()->first.toStdString();
    if (c.failRename > 0) {
      EXPECT_EQ(refused.notWritten, QStringList{QFileInfo(QDir(folder).filePath("RecogItem_T1_20240620.csv"))
                                                    .absoluteFilePath()});
      EXPECT_TRUE(refused.notPutBack.isEmpty());
    } else {
      EXPECT_EQ(refused.changing, QStringList{QFileInfo(path).absoluteFilePath()});
      EXPECT_TRUE(why.contains("another program")) << why.toStdString();
    }
  }
}

// The rows of every day file of the folder, by name.
std::map<QString, std::vector<QString>> rowsByFile(const QString& folder) {
  std::map<QString, std::vector<QString>> out;
  for (const QString& name : QDir(folder).entryList({"RecogItem_*.csv"}, QDir::Files))
    out[name] = rowsOf(QDir(folder).filePath(name));
  return out;
}

// A day file the edit empties whose removal fails is no saved edit: the save
// is taken back (its deleted sample stays stored, once, the moved one in its
// old place only), says so and names the file.
TEST_F(FileStore, ADayFileThatCannotBeRemovedTakesTheSaveBack) {
  CKRResultListMap june = loadJune();
  const KRSampleKeys loaded = KRSampleKeysOf(june);
  edit(june);
  const auto before = rowsByFile(folder);
  const QString emptied = QFileInfo(QDir(folder).filePath("RecogItem_T1_20240615.csv")).absoluteFilePath();
  lttest::FailingFileOps ops;
  ops.unlinkFails = {emptied};
  mv::setFileOps(&ops);
  QString why;
  KRFileSaveRefusals refused;
  const bool saved =
      KRSaveSamplesToFiles(folder, KRMonthList("202406", "202406"), loaded, june, kDim, &why, {}, &refused);
  mv::setFileOps(nullptr);
  EXPECT_FALSE(saved);
  EXPECT_EQ(refused.notWritten, QStringList{emptied});
  EXPECT_TRUE(refused.notPutBack.isEmpty());
  EXPECT_TRUE(why.contains(emptied)) << why.toStdString();
  EXPECT_EQ(rowsByFile(folder), before);
  EXPECT_EQ(numbersAndCodes(loadJune()), (std::set<std::pair<int, QString>>{{2, "A"}, {3, "A"}, {4, "B"}}));
}

// A take-back that cannot put one file back still puts back every other one
// and names the one it could not, which holds what the save wrote. The save
// moves sample 7 from the day file renamed first to a later new one, and 8
// from the file the edit empties to an earlier new one; that file's removal
// fails, so every placed file is to be put back. With the first file put
// back, 7 is stored, in its old place, whichever other file stays.
TEST_F(FileStore, ATakeBackPutsBackEveryFileItCanAndNamesTheOthers) {
  struct Case {
    const char* name;
    const char* stuck;   // the day file that cannot be put back
    bool removal;        // its putting back is a removal (a file the save made), else a rename
  };
  const Case cases[] = {
      {"a file the save made cannot be removed again", "RecogItem_T1_20240602.csv", true},
      {"a rewritten file cannot be renamed back", "RecogItem_T2_20240630.csv", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    SetUp();
    appendSale(QDir(folder).filePath("RecogItem_T1_20240601.csv"), makeSample("T1", "20240620-090000", 7, "A"));
    appendSale(QDir(folder).filePath("RecogItem_T1_20240615.csv"), makeSample("T1", "20240602-090000", 8, "B"));
    CKRResultListMap june = loadJune();
    const KRSampleKeys loaded = KRSampleKeysOf(june);
    edit(june);
    const auto before = rowsByFile(folder);
    // What the save writes, to compare the stuck file with.
    QTemporaryDir other;
    const QString saved = other.filePath("RecogData");
    ASSERT_TRUE(QDir().mkpath(saved));
    for (const auto& [name, rows] : before) {
      ASSERT_TRUE(QFile::copy(QDir(folder).filePath(name), QDir(saved).filePath(name)));
    }
    ASSERT_TRUE(KRSaveSamplesToFiles(saved, KRMonthList("202406", "202406"), loaded, june, kDim, nullptr));
    const auto after = rowsByFile(saved);

    const auto path = [&](const char* name) { return QFileInfo(QDir(folder).filePath(name)).absoluteFilePath(); };
    lttest::FailingFileOps ops;
    ops.unlinkFails = {path("RecogItem_T1_20240615.csv")};
    if (c.removal) {
      ops.unlinkFails.insert(path(c.stuck));
    } else {
      ops.renameFailsFrom[path(c.stuck)] = 2;  // its placing goes through, its putting back does not
    }
    mv::setFileOps(&ops);
    QString why;
    KRFileSaveRefusals refused;
    EXPECT_FALSE(KRSaveSamplesToFiles(folder, KRMonthList("202406", "202406"), loaded, june, kDim, &why, {}, &refused));
    mv::setFileOps(nullptr);
    EXPECT_EQ(refused.notWritten, QStringList{path("RecogItem_T1_20240615.csv")});
    EXPECT_EQ(refused.notPutBack, QStringList{path(c.stuck)});
    EXPECT_TRUE(why.contains(path(c.stuck))) << why.toStdString();

    auto now = rowsByFile(folder);
    ASSERT_EQ(now.count(c.stuck), 1u);
    EXPECT_EQ(now.at(c.stuck), after.at(c.stuck));
    now.erase(c.stuck);
    auto expected = before;
    expected.erase(c.stuck);
    EXPECT_EQ(now, expected);
    const std::map<int, int> stored = numberCounts(loadJune());
    ASSERT_EQ(stored.count(7), 1u);
    EXPECT_EQ(stored.at(7), 1);
  }
}

// Another program of ours (a child terminal selling into its own folder while
// the parent saves the edit) stores a sale's row in a day file the save
// rewrites at the worst moment: after the save's last check of the file,
// just before the new file is renamed over it. The sale waits for the rename
// and goes into the new file instead of the one being replaced; over many
// saves each of its rows is stored once.
TEST_F(FileStore, ARowAnotherProgramAppendsJustBeforeTheRenameSurvives) {
  CKRResultListMap june = loadJune();
  const KRSampleKeys loaded = KRSampleKeysOf(june);
  edit(june);
  const QString days[] = {QFileInfo(QDir(folder).filePath("RecogItem_T1_20240601.csv")).absoluteFilePath(),
                          QFileInfo(QDir(folder).filePath("RecogItem_T2_20240630.csv")).absoluteFilePath()};
  int go[2], report[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other program: on each word it stores a sale's row in the day file
    // named, as the terminal stores them; at the end it reports how many.
    ::close(go[1]);
    ::close(report[0]);
    int sold = 0;
    for (char day = 0; ::read(go[0], &day, 1) == 1 && day != 'q';) {
      const bool first = day == '0';
      const CKRResult sale = makeSample(first ? "T1" : "T2", first ? "20240601-200000" : "20240630-200000",
                                        1000 + sold, "D");
      if (!sale.SaveRecogItemFile(days[first ? 0 : 1])) _exit(2);
      ++sold;
    }
    _exit(::write(report[1], &sold, sizeof sold) == sizeof sold ? 0 : 3);
  }
  ::close(go[0]);
  ::close(report[1]);

  KRFileSaveHooks hooks;
  int asked = 0;
  hooks.beforeReplace = [&](const QString& path) {
    const char day = path == days[0] ? '0' : path == days[1] ? '1' : 0;
    if (day == 0) return;
    EXPECT_EQ(::write(go[1], &day, 1), 1);
    ++asked;
    // Time for the sale to reach the file while the save is about to rename.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  constexpr int kSaves = 20;
  int saves = 0;
  QString why;
  while (saves < kSaves &&
         KRSaveSamplesToFiles(folder, KRMonthList("202406", "202406"), loaded, june, kDim, &why, hooks)) {
    ++saves;
  }
  EXPECT_EQ(saves, kSaves) << why.toStdString();
  EXPECT_EQ(::write(go[1], "q", 1), 1);
  int sold = -1;
  EXPECT_EQ(::read(report[0], &sold, sizeof sold), static_cast<ssize_t>(sizeof sold));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(go[1]);
  ::close(report[0]);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(sold, asked);
  ASSERT_GE(sold, 2 * kSaves);

  std::map<int, int> expected{{2, 1}, {4, 1}};
  for (int i = 0; i < sold; ++i) expected[1000 + i] = 1;
  EXPECT_EQ(numberCounts(loadJune()), expected);
}

// Another program of ours (a child terminal) has a region of samples open in
// a day file the save rewrites (the file held under its locks, a sample every
// 100 ms) for longer than the lock's wait: the save does not rename the file
// without the lock. It says it could not save and names the file; every file
// keeps its rows, and that one the other program's too.
TEST_F(FileStore, ADayFileAnotherProgramHoldsBeyondTheWaitIsNotReplaced) {
  CKRResultListMap june = loadJune();
  const KRSampleKeys loaded = KRSampleKeysOf(june);
  edit(june);
  const QString name = "RecogItem_T1_20240601.csv";
  const QString day = QFileInfo(QDir(folder).filePath(name)).absoluteFilePath();
  const auto before = rowsByFile(folder);
  mvtest::OtherProgram other;
  ASSERT_TRUE(other.running());
  constexpr int kRows = 8;
  const mvtest::ProgramLockWait wait(std::chrono::milliseconds(200));
  ASSERT_TRUE(other.Open({day, "T1", "20240601-200000", "D", 1000, kRows, kDim, 100}));
  QString why;
  KRFileSaveRefusals refused;
  const bool saved =
      KRSaveSamplesToFiles(folder, KRMonthList("202406", "202406"), loaded, june, kDim, &why, {}, &refused);
  EXPECT_TRUE(other.WaitClosed());
  EXPECT_FALSE(saved);
  EXPECT_EQ(refused.changing, QStringList{day});
  EXPECT_TRUE(why.startsWith("day files another program is writing:")) << why.toStdString();

  auto after = rowsByFile(folder);
  ASSERT_EQ(after.count(name), 1u);
  std::vector<QString>& rows = after.at(name);
  ASSERT_EQ(rows.size(), before.at(name).size() + kRows) << "a row of the other program was lost";
  rows.resize(before.at(name).size());
  EXPECT_EQ(after, before);
}

// A save stopped by a failing rename takes back the day file it had placed
// while another program of ours stores a sale in it: the sale waits for the
// file's lock until the old rows are back, and is stored once.
TEST_F(FileStore, ASaleStoredWhileTheSaveIsTakenBackSurvives) {
  CKRResultListMap june = loadJune();
  const KRSampleKeys loaded = KRSampleKeysOf(june);
  edit(june);
  mvtest::OtherProgram other;
  ASSERT_TRUE(other.running());
  KRFileSaveHooks hooks;
  QStringList putBack;
  hooks.beforePutBack = [&](const QString& path) {
    putBack << QFileInfo(path).fileName();
    EXPECT_TRUE(other.Start({path, "T1", "20240601-200000", "D", 1000, 1, kDim, 0}));
    // Time for the sale to reach the file while its old rows are about to go back.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  mv::FaultyFileOps faulty;
  faulty.failNth(mv::FaultyFileOps::Rename, 2);
  mv::setFileOps(&faulty);
  QString why;
  KRFileSaveRefusals refused;
  const bool saved =
      KRSaveSamplesToFiles(folder, KRMonthList("202406", "202406"), loaded, june, kDim, &why, hooks, &refused);
  mv::setFileOps(nullptr);
  EXPECT_FALSE(saved);
  EXPECT_TRUE(faulty.struck());
  ASSERT_EQ(putBack, QStringList{"RecogItem_T1_20240601.csv"});
  EXPECT_TRUE(other.WaitOpened());
  EXPECT_TRUE(other.WaitClosed());
  EXPECT_TRUE(refused.notPutBack.isEmpty());
  EXPECT_EQ(numberCounts(loadJune()), (std::map<int, int>{{2, 1}, {3, 1}, {4, 1}, {1000, 1}}));
  EXPECT_EQ(numbersAndCodes(loadJune()).count({2, "A"}), 1u);
}

TEST_F(FileStore, ExportReadsBackThroughTheLoader) {
  CKRResultListMap june = loadJune();
  const QString path = dir.filePath("export/RecogItem_T1_20240620.csv");
  QDir().mkpath(dir.filePath("export"));
  ASSERT_TRUE(KRExportSamples(june, kDim, path, nullptr));
  EXPECT_TRUE(readBytes(path).startsWith("\xFF\xFE"));
  CKRResultListMap back;
  ASSERT_TRUE(back.LoadCsv({path}, kDim, -1));
  EXPECT_EQ(numbersAndCodes(back), numbersAndCodes(june));
  ASSERT_TRUE(KRExportSamples(CKRResultListMap(), kDim, path, nullptr));
  EXPECT_EQ(readBytes(path), QByteArray("\xFF\xFE", 2));
  // Without leave to replace, an existing file stays and is reported.
  bool exists = false;
  EXPECT_FALSE(KRExportSamples(june, kDim, path, nullptr, false, &exists));
  EXPECT_TRUE(exists);
  EXPECT_EQ(readBytes(path), QByteArray("\xFF\xFE", 2));
  EXPECT_EQ(QDir(dir.filePath("export")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

class DbStore : public ::testing::Test {
 protected:
  void SetUp() override {
    MV_REQUIRE_DB(fresh);
    CKRResultListMap all = threeMonths();
    int n = 0;
    ASSERT_TRUE(all.SaveToDB(&n, fresh.database(), nullptr, false));
    source.useDb = true;
    source.database = fresh.database();
  }
  CKRResultListMap load(const QString& from, const QString& to) {
    CKRResultListMap m;
    EXPECT_TRUE(KRLoadSamples(source, from, to, kDim, m));
    return m;
  }
  mvtest::FreshDatabase fresh;
  KRSampleSource source;
};

TEST_F(DbStore, SaveWritesTheEditInOneTransaction) {
  CKRResultListMap june = load("202406", "202406");
  EXPECT_EQ(numbersAndCodes(june), (std::set<std::pair<int, QString>>{{2, "A"}, {3, "A"}, {4, "B"}}));
  const KRSampleKeys loaded = KRSampleKeysOf(june);
  edit(june);
  QString why;
  ASSERT_TRUE(KRSaveSamplesToDb(fresh.database(), loaded, june, kDim, &why)) << why.toStdString();
  EXPECT_EQ(numbersAndCodes(load("202405", "202407")),
            (std::set<std::pair<int, QString>>{{1, "A"}, {2, "C"}, {4, "B"}, {5, "B"}}));
  const CKRResultListMap again = load("202406", "202406");
  ASSERT_TRUE(KRSaveSamplesToDb(fresh.database(), KRSampleKeysOf(again), again, kDim, &why));
  EXPECT_EQ(numbersAndCodes(load("202405", "202407")).size(), 4u);

  // An item code too long for its column, placed last: everything rolls back.
  CKRResultListMap bad = load("202406", "202406");
  const KRSampleKeys badLoaded = KRSampleKeysOf(bad);
  KRDeleteSamples(bad["B"], {0});
  bad["ZZ"].push_back(makeSample("T1", "20240620-101010", 8, QString(80, u'Z')));
  EXPECT_FALSE(KRSaveSamplesToDb(fresh.database(), badLoaded, bad, kDim, &why));
  EXPECT_FALSE(why.isEmpty());
  EXPECT_EQ(numbersAndCodes(load("202405", "202407")),
            (std::set<std::pair<int, QString>>{{1, "A"}, {2, "C"}, {4, "B"}, {5, "B"}}));
}

// A row stored after the load is not the edit's to delete.
TEST_F(DbStore, ASaveKeepsWhatWasStoredAfterTheLoad) {
  CKRResultListMap june = load("202406", "202406");
  const KRSampleKeys loaded = KRSampleKeysOf(june);
  CKRResultListMap sold;
  sold["A"].push_back(makeSample("T1", "20240615-130000", 9, "A"));
  int n = 0;
  ASSERT_TRUE(sold.SaveToDB(&n, fresh.database(), nullptr, false));
  edit(june);
  QString why;
  ASSERT_TRUE(KRSaveSamplesToDb(fresh.database(), loaded, june, kDim, &why)) << why.toStdString();
  EXPECT_EQ(numbersAndCodes(load("202405", "202407")),
            (std::set<std::pair<int, QString>>{{1, "A"}, {2, "C"}, {4, "B"}, {5, "B"}, {9, "A"}}));
}

TEST_F(DbStore, TheBarMovesByRow) {
  mv::RecordingProgress bar(0, 6, 0);
  CKRResultListMap june;
  ASSERT_TRUE(KRLoadSamples(source, "202406", "202406", kDim, june, &bar));
  EXPECT_EQ(bar.positions(), (std::vector<int>{2, 4, 6}));  // three rows
  EXPECT_EQ(june.m_pProgress, nullptr);
}

TEST_F(DbStore, ImportUpdatesKnownKeys) {
  CKRResultListMap known = threeMonths();
  int updated = -1, inserted = -1;
  QString why;
  ASSERT_TRUE(KRImportSamples(fresh.database(), known, kDim, &updated, &inserted, &why)) << why.toStdString();
  EXPECT_EQ(updated, 5);
  EXPECT_EQ(inserted, 0);
  // One failing row keeps nothing of the others.
  CKRResultListMap mixed;
  mixed["N"].push_back(makeSample("T9", "20240610-101010", 20, "N"));
  mixed["Z"].push_back(makeSample("T9", "20240610-101011", 21, QString(80, u'Z')));
  EXPECT_FALSE(KRImportSamples(fresh.database(), mixed, kDim, &updated, &inserted, &why));
  EXPECT_EQ(load("202406", "202406").count("N"), 0u);
}

}  // namespace
