/*
 * Checks the CSV text that CKRResult writes and reads, by saving rows to files in a temporary
 * folder and comparing the bytes or parsing the lines back. sample() supplies a row with fixed
 * keys, so a test varies just the item code, the distance and the features. Rows are written by
 * CKRResult itself or through CKRResultListMap::SaveCsv and come back through ParseRecogItemCsv,
 * whose second argument is the number of features expected. The last test holds an
 * mv::SampleFileLock while another thread appends.
 */
#include "model/result.h"
#include "model/result_list_map.h"
#include "model/sample_file_lock.h"
#include "model/test_support.h"

#include "platform/number_text.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace {

const QString kKeyHeader = QStringLiteral(
    "\"端末コード\",\"登録日付時刻\",\"識別番号\",\"枝番\",\"データ区分\",\"改番\",\"商品コード\",\"候補順位\",\"類似度\"");

// The keys are the same on every call, and the data type 0x121 appears in a row as decimal 289.
CKRResult sample(const QString& code, double distance, std::vector<double> features) {
  CKRResult r;
  r.m_strTerminalCode = "T1";
  r.m_strRecogDateTime = "20240102-030405";
  r.m_nRecogNumber = 12;
  r.m_nItemNumber = 3;
  r.m_nDataType = 0x121;
  r.m_nSubNumber = 0;
  r.m_resultData = CKRResultData(code, distance);
  r.m_nRank = 1;
  r.m_arrFeature = std::move(features);
  return r;
}

TEST(SampleFileTest, AppendWritesHeaderOnceByteExact) {
  QTemporaryDir dir;
  const QString path = dir.filePath("RecogItem_T1_20240102.csv");
  ASSERT_TRUE(sample("A\"B", 0.1, {1.0, 2.5e-7}).SaveRecogItemFile(path));
  ASSERT_TRUE(sample("C,D", 12345678.901234567, {-3.0, 1e20}).SaveRecogItemFile(path));
  // A quote inside a field is doubled, and a comma stays as it is because the field is quoted.
  // Numbers keep 13 significant digits, so 12345678.901234567 is written as 12345678.90123.
  const QString expected = kKeyHeader + ",\"1\",\"2\"\r\n" +
                           "\"T1\",\"20240102-030405\",\"12\",\"3\",\"289\",\"0\",\"A\"\"B\",\"1\",\"0.1\",\"1\",\"2.5e-07\"\r\n" +
                           "\"T1\",\"20240102-030405\",\"12\",\"3\",\"289\",\"0\",\"C,D\",\"1\",\"12345678.90123\",\"-3\",\"1e+20\"\r\n";
  EXPECT_EQ(mvtest::readBytes(path), mvtest::utf16le(expected));

  // Both rows read back unchanged, quote and comma included.
  const QString text = expected;
  const QStringList lines = text.split("\r\n");
  CKRResult a, c;
  ASSERT_TRUE(a.ParseRecogItemCsv(lines[1], 2));
  ASSERT_TRUE(c.ParseRecogItemCsv(lines[2], 2));
  EXPECT_EQ(a.m_resultData.m_strItemCode, "A\"B");
  EXPECT_EQ(c.m_resultData.m_strItemCode, "C,D");
  EXPECT_EQ(a.m_resultData.m_dDistance, 0.1);
  EXPECT_EQ(a.m_arrFeature[1], 2.5e-7);
  EXPECT_EQ(c.m_nDataType, 0x121);
}

TEST(SampleFileTest, NoFeaturesGiveNineColumns) {
  QTemporaryDir dir;
  const QString path = dir.filePath("s.csv");
  ASSERT_TRUE(sample("X", 1.5, {}).SaveRecogItemFile(path));
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(mvtest::readBytes(path).constData() + 2));
  const QStringList lines = text.split("\r\n");
  EXPECT_EQ(lines[0], kKeyHeader);
  CKRResult r;
  EXPECT_TRUE(r.ParseRecogItemCsv(lines[1], 0));
  EXPECT_FALSE(CKRResult().ParseRecogItemCsv(lines[1], 1));
}

TEST(SampleFileTest, NumbersUseAPointUnderACommaLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // The returned pointer may be overwritten by the next setlocale call, so the name is copied
  // before the locale changes.
  const std::string saved = old ? old : "C";
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  QString row;
  sample("A", 0.1, {1234.5}).AppendRecogItemRow(row);
  CKRResult back;
  const bool parsed = back.ParseRecogItemCsv(row, 1);
  // The locale is process-wide and a failed ASSERT leaves the test at once, so it is restored
  // before the checks. Writing and parsing have both run under the comma locale by now.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_TRUE(row.endsWith("\"0.1\",\"1234.5\""));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(back.m_resultData.m_dDistance, 0.1);
  EXPECT_EQ(back.m_arrFeature[0], 1234.5);
}

TEST(SampleFileTest, GeneralFormatMatchesTheSharedFormatter) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mant(-10, 10);
  std::uniform_int_distribution<int> expo(-30, 30);
  for (int i = 0; i < 2000; ++i) {
    const double v = mant(rng) * std::pow(10.0, expo(rng));
    // Without features the distance is the last field, so the end of the row is enough to check
    // it.
    CKRResult r = sample("A", v, {});
    QString row;
    r.AppendRecogItemRow(row);
    const QString expected = "\"" + mv::formatGeneral(v, 13) + "\"";
    ASSERT_TRUE(row.endsWith(expected)) << row.toStdString() << " vs " << expected.toStdString();
  }
}

TEST(SampleFileTest, ParseTable) {
  struct Case {
    const char* name;
    QString line;
    int n;
    bool ok;
    QString code = {};
    double distance = KR_DISTANCE_UNSET;
    std::vector<double> features = {};
  };
  // A line needs exactly nine fields plus n features: with n = 1, nine fields are too few and
  // eleven too many. Numbers are read from the front of the text, so " 3.5kg" gives 3.5 and "+2e1"
  // gives 20. Unreadable text becomes 0 in a feature but leaves a distance at KR_DISTANCE_UNSET.
  const std::vector<Case> cases = {
      {"plain", R"("T","D","1","2","0","0","A","1","2.5","1.5","x")", 2, true, "A", 2.5, {1.5, 0.0}},
      {"unquoted", "T,D,1,2,0,0,A,1,2.5,7", 1, true, "A", 2.5, {7.0}},
      {"too few", R"("T","D","1","2","0","0","A","1","2.5")", 1, false},
      {"too many", R"("T","D","1","2","0","0","A","1","2.5","1","2")", 1, false},
      {"empty code", R"("T","D","1","2","0","0","","1","2.5","1")", 1, false},
      {"unreadable distance stays unset", R"("T","D","1","2","0","0","A","1","abc","1")", 1, true, "A",
       KR_DISTANCE_UNSET, {1.0}},
      {"nan distance becomes unset", R"("T","D","1","2","0","0","A","1","nan","1")", 1, true, "A", KR_DISTANCE_UNSET,
       {1.0}},
      {"prefix number read", R"("T","D","1","2","0","0","A","1"," 3.5kg","+2e1")", 1, true, "A", 3.5, {20.0}},
      {"empty line", "", 0, false},
      {"trailing CR trimmed", "\"T\",\"D\",\"1\",\"2\",\"0\",\"0\",\"A\",\"1\",\"4\"\r", 0, true, "A", 4.0, {}},
  };
  for (const Case& c : cases) {
    CKRResult r;
    EXPECT_EQ(r.ParseRecogItemCsv(c.line, c.n), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(r.m_resultData.m_strItemCode, c.code) << c.name;
    EXPECT_EQ(r.m_resultData.m_dDistance, c.distance) << c.name;
    EXPECT_EQ(r.m_arrFeature, c.features) << c.name;
  }
  // An empty item code rejects the row after the keys were stored.
  CKRResult r;
  // Fields are stored from left to right and the code is the seventh, so a caller that gets false
  // may hold a partly filled result.
  EXPECT_FALSE(r.ParseRecogItemCsv(QStringLiteral(R"("T9","20240101-000000","x7","2","17","3","","1","2.5")"), 0));
  EXPECT_EQ(r.m_strTerminalCode, "T9");
  EXPECT_EQ(r.m_nRecogNumber, 0);  // not a number: 0
  EXPECT_EQ(r.m_nDataType, 17);
  EXPECT_EQ(r.m_nSubNumber, 3);
  EXPECT_EQ(r.m_nRank, -1);  // not reached
}

TEST(SampleFileTest, CandidateFileColumns) {
  QTemporaryDir dir;
  CKRResult r = sample("A", 1.0, {});
  r.m_listCandidate.insert(CKRResultData("B", 2.0));
  r.m_listCandidate.insert(CKRResultData("A", 1.0));
  const QString p1 = dir.filePath("c1.csv");
  ASSERT_TRUE(r.SaveRecogCandidateFile(p1, 1));
  const QString p15 = dir.filePath("c15.csv");
  ASSERT_TRUE(r.SaveRecogCandidateFile(p15, 15));
  ASSERT_TRUE(r.SaveRecogCandidateFile(p15, 15));

  auto lines = [](const QString& path) {
    const QByteArray b = mvtest::readBytes(path);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData() + 2), (b.size() - 2) / 2).split("\r\n");
  };
  const QStringList one = lines(p1);
  EXPECT_EQ(one[0].count(u',') + 1, 8);
  EXPECT_EQ(one[1].count(u',') + 1, 8);
  const QStringList all = lines(p15);
  ASSERT_EQ(all.size(), 4);  // header, two rows, empty tail
  // Asking for 15 candidates still gives a header for five: nine leading columns and five pairs
  // make 19. A row carries pairs only for the candidates it has, so two make 9 + 4 = 13.
  EXPECT_EQ(all[0].count(u',') + 1, 19);
  EXPECT_TRUE(all[0].endsWith(R"("5位","類似度")"));
  EXPECT_EQ(all[1].count(u',') + 1, 13);
  EXPECT_TRUE(all[1].endsWith(R"("1","A","1","B","2")"));

  // An unopenable candidate file fails at once, without retrying.
  EXPECT_FALSE(r.SaveRecogCandidateFile(dir.filePath("no/such/folder/c.csv"), 1));
}

TEST(SampleFileTest, AppendingToACutFileKeepsNewRowsReadable) {
  QTemporaryDir dir;
  const QString path = dir.filePath("cut.csv");
  QByteArray bytes = mvtest::utf16le(kKeyHeader + "\r\n\"T1\",\"2024");
  bytes.append('\x32');  // half of a character
  mvtest::writeBytes(path, bytes);
  ASSERT_TRUE(sample("Z", 1.0, {}).SaveRecogItemFile(path));
  const QByteArray after = mvtest::readBytes(path);
  // The odd byte must not shift the new text: an append straight after it would pair every later
  // byte with the wrong neighbour.
  ASSERT_EQ(after.size() % 2, 0);
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(after.constData() + 2), (after.size() - 2) / 2);
  const QStringList lines = text.split("\r\n");
  ASSERT_GE(lines.size(), 3);
  CKRResult r;
  EXPECT_TRUE(r.ParseRecogItemCsv(lines[2], 0));
  EXPECT_EQ(r.m_resultData.m_strItemCode, "Z");
}

// Both appenders of sample rows wait while another writer holds the file's
// lock (a rewrite reads, filters and renames under it).
TEST(SampleFileTest, AppendersWaitForTheFileLock) {
  QTemporaryDir dir;
  const QString path = dir.filePath("RecogItem_T1_20240102.csv");
  for (int way = 0; way < 2; ++way) {
    std::atomic<bool> done{false};
    // Declared outside the lock's scope so that the join comes after the lock is released; joining
    // while it is held would wait forever.
    std::thread appender;
    {
      // A differently spelled path names the same lock.
      mv::SampleFileLock lock(dir.path() + "/./RecogItem_T1_20240102.csv");
      appender = std::thread([&] {
        if (way == 0) {
          EXPECT_TRUE(sample("A", 1.0, {1.0}).SaveRecogItemFile(path));
        } else {
          CKRResultListMap map;
          map["A"].push_back(sample("A", 1.0, {1.0}));
          // SaveCsv gets only the folder and builds the file name from the row, here the same file
          // as path.
          EXPECT_TRUE(map.SaveCsv(dir.path()));
        }
        done = true;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // A thread that is slow to start also leaves done false, so a busy machine cannot make this
      // check fail.
      EXPECT_FALSE(done.load()) << way;
    }
    appender.join();
    EXPECT_TRUE(done.load()) << way;
  }
}

}  // namespace
