// A tray's results stored again after their store stopped between two rows:
// killed (the next start finishes the sale, SaveMissingTrayResults) or failed
// (the clerk's next try, SaveTrayResults). Either way every row of the tray,
// and every picture its rows name, is there once, in the day's files and in
// the database. A killed store runs in a process of its own (this test
// program started again for the one case), which ends at once right after
// the row named: no destructor, no clean-up, no commit, as a kill leaves the
// disk. A process of its own, not a fork, because the embedded database
// engine a fork would share with this process is not fork-safe.

#include "poslink/sale_writers.h"

#include "poslink/poslink_test_support.h"

#include "engine/extract_region.h"
#include "model/csv_fields.h"
#include "model/db_test_support.h"
#include "model/utf16_file.h"
#include "testsupport/run_program.h"

#include <QDirIterator>
#include <opencv2/imgcodecs.hpp>

#include <map>
#include <tuple>

namespace {

using namespace poslink_test;

constexpr char kChildProgram[] = "MV_TRAY_STORE_CHILD_PROGRAM";
constexpr int kNumber = 42;
const QString kStamp = QStringLiteral("20260314-100003");
constexpr int kFeatures = 3;
constexpr int kCandidates = 2;

// How the first store ends: killed or failed right after a row (the failed
// write cutting that row short, in a file), or done whole with its answer
// lost (a server committed the rows, then the connection broke).
enum class Stop { Kill, Fail, FailCuttingTheRow, AnswerLost };

struct StoreCase {
  bool database;
  Stop stop;
  int afterRow;  // the store stops right after its nth row (from 1)
};

void PrintTo(const StoreCase& c, std::ostream* os) {
  *os << (c.database ? "database" : "files") << ", stop " << static_cast<int>(c.stop) << " after row " << c.afterRow;
}

std::string CaseName(const ::testing::TestParamInfo<StoreCase>& info) {
  const StoreCase& c = info.param;
  const std::string form = c.database ? "Database" : "Files";
  if (c.stop == Stop::AnswerLost) return form + "StoredWholeItsAnswerLost";
  const char* stop = c.stop == Stop::Kill ? "Killed" : c.stop == Stop::Fail ? "Failed" : "FailedCuttingItsRow";
  return form + stop + "AfterRow" + std::to_string(c.afterRow);
}

// Terminal 7 with every candidate column (keys first).
void SetUpStore(CKRSettings& s, bool database) {
  s.TERMINAL_CODE = QStringLiteral("7");
  s.RECOG_CANDIDATE_TYPE = 15;
  s.RECOG_IMAGE_EXT = 1;  // png
  s.IS_PARENT = 0;
  s.DB_USED = database ? 1 : 0;
  s.SERVER_NAME.clear();
  s.USER_NAME = QStringLiteral("SYSDBA");
  s.PASSWORD = QStringLiteral("test-password");
}

// Three regions stored (the second excluded, but scored within the
// exclusion's limit) and a fourth excluded far off, which is not: six rows,
// the result and the candidate row of each stored region.
CKRResultList StoreTray(const CKRSettings& settings) {
  CKRResultList list = tray({"4901", "!123", "4902", "!4903"});
  list.m_imgTray = cv::Mat(40, 80, CV_8UC3, cv::Scalar(200, 180, 160));
  list.m_pLearnParam = const_cast<CLearnParam*>(&settings.m_learnParam);
  int x = 1;
  for (CKRResult& r : list) {
    r.m_ptArr.m_points = {{x, 2}, {x + 10, 2}, {x + 10, 20}, {x, 20}};
    mv::CutOutRegion(list.m_imgTray, r.m_ptArr, r.m_imgRegion, r.m_imgMask);
    r.m_arrFeature = {0.25, x / 3.0, 0.75};
    r.m_resultData.m_dDistance = x == 1 + 45 ? 500 : 10 + x;
    r.m_listCandidate.insert(CKRResultData(r.m_resultData.m_strItemCode, r.m_resultData.m_dDistance));
    r.m_listCandidate.insert(CKRResultData(QStringLiteral("4905"), 300));
    x += 15;
  }
  return list;
}

const std::set<int> kStoredItems{1, 2, 3};

// The child's part: the store, ended right after its nth row.
[[noreturn]] void StoreAndDieAfterRow(const QString& program, const StoreCase& c) {
  CKRUtility::SetModuleDir(program);
  CKRUtility::ResetBootstrapCacheForTest();
  CKRSettings settings(0);
  SetUpStore(settings, c.database);
  CKRResultList list = StoreTray(settings);
  int rows = 0;
  KRSetTrayRowHook([&](KRTrayRow, int) {
    if (++rows == c.afterRow) _exit(0);
    return true;
  });
  SaleWriters().SaveTrayResults(list, settings, kNumber, 0, kStamp);
  _exit(3);  // the kill never came
}

// Lines of a day file by key (number, item number, sub number): how many
// hold every field of their kind and how many were cut short.
struct FileRows {
  std::map<std::tuple<int, int, int>, int> complete;
  int cut = 0;
};

FileRows ReadRows(const QString& path, int fields) {
  FileRows rows;
  const QString text = mv::decodeUtf16File(readBytes(path));
  std::vector<mv::csv::Field> parts;
  for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
    mv::csv::split(line, parts);
    if (parts[0].value() == QStringLiteral("端末コード")) continue;  // the header
    if (parts.size() != static_cast<size_t>(fields)) {
      ++rows.cut;
      continue;
    }
    ++rows.complete[{parts[2].value().toInt(), parts[3].value().toInt(), parts[5].value().toInt()}];
  }
  return rows;
}

// Each stored region of trays 41 and 42 once.
std::map<std::tuple<int, int, int>, int> EachOnce() {
  std::map<std::tuple<int, int, int>, int> once;
  for (int number : {41, kNumber}) {
    for (int item : kStoredItems) once[{number, item, 0}] = 1;
  }
  return once;
}

std::map<std::tuple<int, int, int>, int> TableRows(const KRDatabase& db, const QString& table) {
  const QString sql = QStringLiteral(
                          "SELECT RECOG_NUMBER, RECOG_ITEM_NUMBER, RECOG_SUB_NUMBER, COUNT(*) FROM %1 "
                          "GROUP BY RECOG_NUMBER, RECOG_ITEM_NUMBER, RECOG_SUB_NUMBER")
                          .arg(table == QStringLiteral("candidate") ? QStringLiteral("MV_RECOG_ITEM_CANDIDATE")
                                                                    : QStringLiteral("MV_RECOG_ITEM_FEATURE"));
  std::map<std::tuple<int, int, int>, int> rows;
  for (const QVariantList& row : mvtest::Query(db, sql)) {
    rows[{row[0].toInt(), row[1].toInt(), row[2].toInt()}] = row[3].toInt();
  }
  return rows;
}

// Cuts the last line of the file at path to its first half, line end
// included, as a write the disk filled part-way leaves it.
void CutLastLine(const QString& path) {
  QByteArray bytes = readBytes(path);
  const qsizetype lineStart = bytes.lastIndexOf(QByteArray("\n\0", 2), bytes.size() - 5) + 2;
  const qsizetype keep = lineStart + ((bytes.size() - lineStart) / 4) * 2;
  ASSERT_TRUE(writeBytes(path, bytes.left(keep)));
}

class StoredOnce : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoredOnce, AfterTheStoreStoppedBetweenTwoRowsAndWasDoneAgain) {
  const StoreCase& c = GetParam();
  if (const QByteArray program = qgetenv(kChildProgram); !program.isEmpty()) {
    StoreAndDieAfterRow(QString::fromLocal8Bit(program), c);
  }
  DataRoot data;
  CKRSettings settings(0);
  SetUpStore(settings, c.database);
  if (c.database) {
    mvtest::FreshDatabase fresh;
    MV_REQUIRE_DB(fresh);
    ASSERT_TRUE(QFile::copy(fresh.path(), settings.GetDatabasePath()));
  }
  SaleWriters writers;
  // An earlier sale's tray in the same files and tables.
  CKRResultList earlier = StoreTray(settings);
  ASSERT_TRUE(writers.SaveTrayResults(earlier, settings, 41, 0, QStringLiteral("20260314-095900")));

  CKRResultList list = StoreTray(settings);
  if (c.stop == Stop::Kill) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name());
    const QString output = data.scratch() + QStringLiteral("/child.txt");
    qputenv(kChildProgram, QFile::encodeName(data.scratch() + QStringLiteral("/program")));
    const int code =
        mv::RunProgramToFile(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(), {filter}, output, 120000);
    qunsetenv(kChildProgram);
    ASSERT_EQ(code, 0) << "not killed after row " << c.afterRow << ":\n" << readBytes(output).toStdString();
    EXPECT_TRUE(writers.SaveMissingTrayResults(list, settings, kNumber, 0, kStamp));
  } else if (c.stop == Stop::AnswerLost) {
    ASSERT_TRUE(writers.SaveTrayResults(list, settings, kNumber, 0, kStamp));
    EXPECT_TRUE(writers.SaveTrayResults(list, settings, kNumber, 0, kStamp));
  } else {
    int rows = 0;
    KRSetTrayRowHook([&](KRTrayRow, int) { return ++rows != c.afterRow; });
    const bool stored = writers.SaveTrayResults(list, settings, kNumber, 0, kStamp);
    KRSetTrayRowHook(nullptr);
    ASSERT_FALSE(stored);
    if (c.stop == Stop::FailCuttingTheRow) {
      CutLastLine(c.afterRow % 2 == 1 ? CKRUtility::GetRecogItemFile("7", "20260314")
                                      : CKRUtility::GetRecogCandidateFile("7", "20260314"));
    }
    EXPECT_TRUE(writers.SaveTrayResults(list, settings, kNumber, 0, kStamp));
  }

  if (c.database) {
    const KRDatabase db = KRDatabase::FromSettings(settings);
    EXPECT_EQ(TableRows(db, QStringLiteral("feature")), EachOnce());
    EXPECT_EQ(TableRows(db, QStringLiteral("candidate")), EachOnce());
  } else {
    const FileRows results = ReadRows(CKRUtility::GetRecogItemFile("7", "20260314"), 9 + kFeatures);
    const FileRows candidates =
        ReadRows(CKRUtility::GetRecogCandidateFile("7", "20260314"), 8 + 1 + 2 * kCandidates);
    EXPECT_EQ(results.complete, EachOnce());
    EXPECT_EQ(candidates.complete, EachOnce());
    // The line the failed write cut short stays, and no reader takes it for
    // a row; nothing else is cut.
    EXPECT_EQ(results.cut + candidates.cut, c.stop == Stop::FailCuttingTheRow ? 1 : 0);
  }
  // The tray picture, a mask and a region picture per stored region, each
  // whole and under its own name; no temporary file left.
  const QString images = CKRUtility::GetRecogImagesDir() + QStringLiteral("/20260314");
  EXPECT_FALSE(cv::imread(QFile::encodeName(images + "/Recog_7_20260314-100003_0042.png").toStdString()).empty());
  EXPECT_EQ(QDir(images + "-Mask").entryList({"Recog_7_20260314-100003_0042#*"}, QDir::Files).size(), 3);
  for (int item : kStoredItems) {
    const QString picture = CKRUtility::GetRecogItemImageFile("7", "20260314", kStamp, kNumber, item, 0, "jpg");
    EXPECT_FALSE(cv::imread(QFile::encodeName(picture).toStdString()).empty()) << picture.toStdString();
  }
  EXPECT_FALSE(QFile::exists(CKRUtility::GetRecogItemImageFile("7", "20260314", kStamp, kNumber, 4, 0, "jpg")));
  QDirIterator it(data.root(), {"*.tmp"}, QDir::Files, QDirIterator::Subdirectories);
  EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
}

// In the files after every row; in the database, whose transaction takes the
// tray's rows all or none, between the first result and candidate rows,
// after the first region and after the last row.
std::vector<StoreCase> StoreCases() {
  std::vector<StoreCase> cases;
  for (Stop stop : {Stop::Kill, Stop::Fail, Stop::FailCuttingTheRow}) {
    for (int row = 1; row <= 6; ++row) cases.push_back({false, stop, row});
  }
  for (Stop stop : {Stop::Kill, Stop::Fail}) {
    for (int row : {1, 2, 6}) cases.push_back({true, stop, row});
  }
  cases.push_back({true, Stop::AnswerLost, 0});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Stores, StoredOnce, ::testing::ValuesIn(StoreCases()), CaseName);

}  // namespace
