// The recognition-rate test: candidate rows and ranks by the true item, the
// "合計" row and the rates on a small clustered archive with one confusable
// sample, true leave-one-out, the same files for any worker count and file
// order, a stop after the first item, refused sets, item codes in file names,
// failures reported once, and the stop latency.

#include "learningtools/recog_rate.h"

#include "foundation/kr_utility.h"
#include "learningtools/learningtools_test_support.h"
#include "learningtools/recog_test_thread.h"
#include "learningtools/worker_owner_doubles.h"
#include "model/utf16_file.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// The store's parameters: the default layout; no distance excludes a sample,
// so every tested sample is judged.
CLearnParam StoreParam() {
  CLearnParam p;
  p.INIT_EXCLUDE_SCORE = 0.0;
  return p;
}

// Label and cloud are separate arguments, so a sample can carry one item's code and another item's
// features. The number picks one of five days and the second: 7 becomes 20240112-101507. Times
// stay distinct as long as the numbers lie within one span of 60.
CKRResult Sample(const mv::test::SyntheticItem& from, const QString& code, std::mt19937& rng, int number) {
  CKRResult r = mv::test::MakeSample(code, mv::test::DrawSample(from, rng), number);
  r.m_strTerminalCode = QStringLiteral("T1");
  r.m_strRecogDateTime = QStringLiteral("202401%1-1015%2").arg(10 + number % 5).arg(number % 60, 2, 10, QChar('0'));
  r.m_nItemNumber = 1;
  return r;
}

// count items of perItem samples, well apart; the last sample of the first
// item is drawn from the second item's cloud (a confusable sample).
CKRResultListMap ClusteredArchive(int count, int perItem, bool confusable) {
  const std::vector<mv::test::SyntheticItem> items =
      mv::test::MakeSyntheticItems(count, CLearnParam().GetFeatureLength(), 31, 8.0);
  // The fixed seed makes calls with the same arguments return the same samples, which the exact
  // rates expected below rest on.
  std::mt19937 rng(4);
  CKRResultListMap archive;
  int number = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    for (int k = 0; k < perItem; ++k) {
      // Needs at least two items, since items[1] is read. With five samples per item the odd one
      // has number 4 and so the date 20240114, the latest of its item, which puts it in the first
      // row of the candidate file.
      const bool odd = confusable && i == 0 && k == perItem - 1;
      archive[items[i].code].push_back(Sample(odd ? items[1] : items[i], items[i].code, rng, number++));
    }
  }
  return archive;
}

// Writes the archive as sample files, the rows of each file in reversed
// order when asked.
void WriteSamples(const CKRResultListMap& archive, const QString& folder, bool reversed = false) {
  std::vector<const CKRResult*> all;
  for (const auto& entry : archive) {
    for (const CKRResult& r : entry.second) all.push_back(&r);
  }
  if (reversed) std::reverse(all.begin(), all.end());
  for (const CKRResult* r : all) {
    // The day in the path groups the rows: numbers 0 to 14 of a 3 by 5 archive go to five files of
    // three rows. Reversing the whole list thus reverses each file too.
    const QString path =
        CKRResultListMap::SampleFilePath(folder, r->m_strTerminalCode, r->m_strRecogDateTime.left(8));
    ASSERT_TRUE(r->SaveRecogItemFile(path));
  }
}

// A file that cannot be read gives an empty list, so the size checks in the tests also catch a
// file that was not written. Skipping empty parts keeps the closing line break from counting as a
// row.
QStringList ReadLines(const QString& path) {
  mv::Utf16File file;
  QString text;
  if (!file.open(path, mv::Utf16File::Mode::Read) || !file.readAll(text)) return {};
  return text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QStringList Fields(const QString& line) {
  QStringList fields;
  CKRUtility::SplitCsvLine(line, fields);
  for (QString& f : fields) f.remove(u'"');
  return fields;
}

// Every output file by name, the output time of the summaries masked.
std::map<QString, QString> OutputFiles(const QString& folder) {
  std::map<QString, QString> files;
  // Multiline mode lets the pattern match at the start of each line of the joined text, so every
  // summary row has its own stamp masked: 20240110-101500,5 becomes *,5.
  static const QRegularExpression time(QStringLiteral("^\\d{8}-\\d{6},"), QRegularExpression::MultilineOption);
  for (const QString& name : QDir(folder).entryList({QStringLiteral("Recog*")}, QDir::Files, QDir::Name)) {
    if (name.startsWith(QStringLiteral("RecogItem_"))) continue;
    files[name] = ReadLines(QDir(folder).filePath(name)).join(u'\n').replace(time, QStringLiteral("*,"));
  }
  return files;
}

// Gives each test its own temporary folder, removed with its content at the end. The recorders
// outlast a single run, so a second run adds to what the first one left.
struct RateTest : ::testing::Test {
  KRRecogTest& Make(const QString& data, std::vector<CLearnParam> sets, int workers, const QString& out = {}) {
    // Replaces the previous test, so a reference from an earlier call becomes invalid and results
    // needed later must be copied first. With an empty out the results land in the data folder.
    test = std::make_unique<KRRecogTest>();
    test->m_strDataDir = data;
    test->m_strOutputDir = out;
    test->m_storeParam = StoreParam();
    test->m_arrParam = std::move(sets);
    test->m_nWorkers = workers;
    return *test;
  }
  QTemporaryDir dir;
  KRRecordingOwnerSink sink;
  KRRecordingProgressBar bar;
  std::unique_ptr<KRRecogTest> test;
};

TEST_F(RateTest, RanksByTheTrueItemAndRatesOfTheClusteredArchive) {
  const CKRResultListMap archive = ClusteredArchive(3, 5, true);
  WriteSamples(archive, dir.path());
  KRRecogTest& t = Make(dir.path(), {StoreParam()}, 1);
  ASSERT_TRUE(t.CheckSets().isEmpty());
  // A finished run returns kWaitTimeout, and so does a failed one in the failure test below. The
  // outcome is told by Failed(), so both are checked.
  EXPECT_EQ(KRRunRecogTest(t, &sink, &bar), mv::kWaitTimeout);
  ASSERT_FALSE(t.Failed()) << t.ErrorText().toStdString();

  for (const auto& [code, samples] : archive) {
    const QStringList rows = ReadLines(dir.filePath("RecogCandidate_" + code + ".csv"));
    ASSERT_EQ(rows.size(), 1 + 5) << code.toStdString();  // header and one row per sample
    for (const QString& row : rows.mid(1)) {
      const QStringList f = Fields(row);
      // Key columns, then the similarity, then up to five candidates with
      // their distances (three items: three candidates).
      ASSERT_EQ(f.size(), 8 + 1 + 3 * 2);
      QStringList candidates;
      for (int c = 9; c < f.size(); c += 2) candidates << f[c];
      // Field 7 is the one-based place of the true code among the candidates, or -1 when the code
      // is not in the row.
      const int rank = f[7].toInt();
      if (candidates.indexOf(code) >= 0) {
        EXPECT_EQ(rank, candidates.indexOf(code) + 1) << row.toStdString();
      } else {
        EXPECT_EQ(rank, -1) << row.toStdString();
      }
      EXPECT_EQ(f[4].toInt() & 0x3F, 0) << "tested copies are of kind 0 without flags";
    }
  }
  // The confusable sample (newest first: the first row) lost to its look-alike.
  const QStringList first = Fields(ReadLines(dir.filePath("RecogCandidate_1001.csv"))[1]);
  EXPECT_EQ(first[6], "1002");
  const int confusableRank = first[7].toInt();
  EXPECT_GT(confusableRank, 1);

  const QStringList summary = ReadLines(dir.filePath("RecogSummary.csv"));
  ASSERT_GE(summary.size(), 2);
  const QStringList total = summary[1].split(u',');
  ASSERT_EQ(total.size(), 50);
  EXPECT_EQ(total[4], "合計");
  EXPECT_EQ(total[7], "15");      // 総個数
  EXPECT_EQ(total[15], "14");     // 個数１位
  // 14 first places of 15 are 93.33 percent; the file shows one decimal, the result structure
  // below two.
  EXPECT_EQ(total[30], "93.3");   // 識別率１位
  // The same rows; each file stamps the second it was written at.
  const auto withoutStamp = [](QStringList rows) {
    // Starts at 1 to leave the header whole; section(',', 1) drops the first field and keeps the
    // rest. Otherwise two files written on either side of a second's change would differ.
    for (int i = 1; i < rows.size(); ++i) rows[i] = rows[i].section(u',', 1);
    return rows;
  };
  EXPECT_EQ(withoutStamp(ReadLines(dir.filePath("RecogSummaryret.csv"))), withoutStamp(summary));
  for (const char* name : {"RecogSummary_5.csv", "RecogSummary_10.csv", "RecogSummary_15.csv"}) {
    EXPECT_TRUE(QFile::exists(dir.filePath(name))) << name;
  }

  const std::vector<KRRecogTestSetResult> results = t.Results();
  ASSERT_EQ(results.size(), 1u);
  const KRRecogTestSetResult& r = results[0];
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.name, StoreParam().GetParamName());
  EXPECT_EQ(r.tested, 15);
  EXPECT_EQ(r.judged, 15);
  EXPECT_EQ(r.excluded, 0);
  EXPECT_EQ(r.absent, 0);
  EXPECT_DOUBLE_EQ(r.top[0], 93.33);
  // top[1] also counts second places, so the rate is 15 of 15 when the confusable sample came
  // second and stays at 14 of 15 when it came third.
  EXPECT_DOUBLE_EQ(r.top[1], confusableRank == 2 ? 100.0 : 93.33);
  EXPECT_DOUBLE_EQ(r.strictTop1, 93.33);

  // Progress counts the held-out recognitions; worker 0 locked and freed the
  // dialog's controls.
  ASSERT_FALSE(bar.Ranges().empty());
  EXPECT_EQ(bar.Ranges().back(), std::make_pair(0, 15));
  EXPECT_EQ(bar.Positions()[bar.Positions().size() - 2], 15);
  EXPECT_TRUE(sink.Calls().contains("disable:1025"));
  EXPECT_TRUE(sink.Calls().contains("enable:1025"));
  EXPECT_TRUE(sink.Texts().contains("識別テスト中です ... 15 / 15"));
  EXPECT_EQ(sink.LastText(), "終了しました ...");
  EXPECT_TRUE(sink.Boxes().isEmpty());
}

// Holding out the item's one sample leaves nothing of its code to match, so a first place for 2001
// would mean that the tested sample was still among the training data.
TEST_F(RateTest, AnItemWithASingleSampleIsNeverFirst) {
  CKRResultListMap archive = ClusteredArchive(3, 4, false);
  std::mt19937 rng(8);
  const auto lone = mv::test::MakeSyntheticItems(4, CLearnParam().GetFeatureLength(), 77, 8.0)[3];
  archive["2001"].push_back(Sample(lone, "2001", rng, 90));
  WriteSamples(archive, dir.path());
  KRRecogTest& t = Make(dir.path(), {StoreParam()}, 1);
  KRRunRecogTest(t, nullptr, nullptr);
  ASSERT_FALSE(t.Failed()) << t.ErrorText().toStdString();
  const QStringList rows = ReadLines(dir.filePath("RecogCandidate_2001.csv"));
  ASSERT_EQ(rows.size(), 2);
  const QStringList f = Fields(rows[1]);
  EXPECT_NE(f[6], "2001");
  EXPECT_NE(f[7], "1");
}

TEST_F(RateTest, TheSameFilesForAnyWorkerCountAndFileOrder) {
  const CKRResultListMap archive = ClusteredArchive(4, 5, true);
  std::vector<CLearnParam> sets;
  // The second string keeps kinds 0 to 2 and 8 to 13, and the third is its complement with kinds 3
  // to 7, so each kind is on in two of the three sets.
  for (const char* switches : {"11111111111111", "11100000111111", "00011111000000"}) {
    CLearnParam p = StoreParam();
    ASSERT_TRUE(KRApplyFeatureSwitches(p, switches));
    sets.push_back(p);
  }
  const QString one = dir.filePath("one"), three = dir.filePath("three");
  QDir().mkpath(one);
  QDir().mkpath(three);
  WriteSamples(archive, one);
  WriteSamples(archive, three, true);

  KRRunRecogTest(Make(one, sets, 1), nullptr, nullptr);
  ASSERT_FALSE(test->Failed()) << test->ErrorText().toStdString();
  const std::vector<KRRecogTestSetResult> byOne = test->Results();
  // Worker count and row order change together, so a result that depends on scheduling or on the
  // order of reading shows as a difference between the two folders.
  KRRunRecogTest(Make(three, sets, 3), &sink, &bar);
  ASSERT_FALSE(test->Failed()) << test->ErrorText().toStdString();

  const auto a = OutputFiles(one), b = OutputFiles(three);
  EXPECT_EQ(a.size(), 4u + 4u + 2u);  // candidates of 4 items, 4 numbered summaries, the 2 whole-set ones
  EXPECT_EQ(a, b);
  // Each set appended its block: three "合計" rows in the whole-set summary.
  EXPECT_EQ(a.at("RecogSummary.csv").count("合計"), 3);
  for (size_t p = 0; p < sets.size(); ++p) {
    EXPECT_EQ(test->Results()[p].name, sets[p].GetParamName());
    EXPECT_EQ(test->Results()[p].top[0], byOne[p].top[0]);
  }
  EXPECT_EQ(bar.Ranges().back(), std::make_pair(0, 20 * 3));
  EXPECT_EQ(sink.Boxes().size(), 0);
}

// Stops the worker once it has tested stopAt samples.
class StoppingBar : public KRRecordingProgressBar {
 public:
  void setPosition(int position) override {
    KRRecordingProgressBar::setPosition(position);
    // The stop is raised from inside the progress call, so it falls at an exact step, whatever the
    // machine's speed. The event is not owned and must outlive the run.
    if (position == stopAt && stop != nullptr) stop->set();
  }
  int stopAt = 0;
  mv::Event* stop = nullptr;
};

TEST_F(RateTest, AStopAfterTheFirstItemKeepsItsFilesAndWritesNoWholeSetSummary) {
  WriteSamples(ClusteredArchive(3, 5, false), dir.path());
  KRRecogTest& t = Make(dir.path(), {StoreParam()}, 1);
  CKRRecogTestThread worker;
  worker.m_nPriority = THREAD_PRIORITY_NORMAL;
  worker.m_pTest = &t;
  worker.m_pSink = &sink;
  StoppingBar stopping;
  // Five is the number of samples per item, so the stop comes as the last sample of the first item
  // is reported.
  stopping.stopAt = 5;
  stopping.stop = &worker.m_evStop;
  worker.m_pProgress = &stopping;
  ASSERT_TRUE(KRStartRun(worker, worker.m_evRunEnd));
  // The files can be read once the run has ended. The bar is declared after the worker and so
  // destroyed before it; the wait keeps the worker from calling a dead object.
  ASSERT_TRUE(KRWaitRunEnd(worker, worker.m_evRunEnd, 30000));

  EXPECT_EQ(ReadLines(dir.filePath("RecogCandidate_1001.csv")).size(), 6);
  EXPECT_TRUE(QFile::exists(dir.filePath("RecogSummary_5.csv")));
  EXPECT_FALSE(QFile::exists(dir.filePath("RecogCandidate_1002.csv")));
  EXPECT_FALSE(QFile::exists(dir.filePath("RecogSummary.csv")));
  EXPECT_FALSE(QFile::exists(dir.filePath("RecogSummaryret.csv")));
  EXPECT_FALSE(t.Results()[0].complete);
  EXPECT_FALSE(t.Failed());
  EXPECT_EQ(sink.LastText(), "終了しました ...");  // the controls come back after a stop too
  EXPECT_TRUE(sink.Calls().contains("enable:1"));
}

TEST(RateTestSets, SetsThatDoNotFitTheStoredSamplesAreRefusedByName) {
  KRRecogTest t;
  t.m_storeParam = StoreParam();
  CLearnParam fine = StoreParam();
  CLearnParam none = StoreParam();
  ASSERT_TRUE(KRApplyFeatureSwitches(none, "00000000000000"));
  CLearnParam longer = StoreParam();
  longer.REGION_COUNT = 4;
  longer.UpdateFeatureLayout();
  CLearnParam lab = StoreParam();
  lab.COLOR_TYPE = 0;
  t.m_arrParam = {fine, none, longer, lab};
  const QStringList reasons = t.CheckSets();
  // The set fine gives no reason, none and lab give one each, and longer gives two (length and
  // region count): four lines in the order of the sets.
  ASSERT_EQ(reasons.size(), 4) << reasons.join("\n").toStdString();
  // In the program's language, as the technician reads them.
  EXPECT_EQ(reasons[0], none.GetParamName() + " : 使用する特徴量がありません。");
  EXPECT_EQ(reasons[1], QStringLiteral("%1 : 特徴量の次元数 126 が最初の学習パラメータの次元数 %2 と異なります。")
                            .arg(longer.GetParamName())
                            .arg(fine.GetFeatureLength()));
  EXPECT_EQ(reasons[2], longer.GetParamName() + " : 学習データの特徴量と抽出の設定が異なります。（REGION_COUNT）");
  EXPECT_EQ(reasons[3], lab.GetParamName() + " : 学習データの特徴量と抽出の設定が異なります。（COLOR_TYPE）");

  // Samples extracted with only some kinds cannot test the others.
  t.m_storeParam.EXTRACT_ALL_FEATURE = 0;
  // With EXTRACT_ALL_FEATURE off the store's own switches decide which kinds the samples hold. The
  // last character turns off the last kind, which fine uses.
  ASSERT_TRUE(KRApplyFeatureSwitches(t.m_storeParam, "11111111111110"));
  t.m_arrParam = {fine};
  EXPECT_EQ(t.CheckSets(), QStringList{fine.GetParamName() + " : 学習データに MODE_REGION の特徴量がありません。"});
  t.m_storeParam = StoreParam();
  t.m_nWorkers = 9;
  EXPECT_EQ(t.CheckSets(), QStringList{"計算スレッド数 9 は指定できません。1 から 8 までを指定してください。"});
  t.m_nWorkers = 1;
  t.m_arrParam.clear();
  EXPECT_EQ(t.CheckSets(), QStringList{"検査する学習パラメータがありません。"});

  CLearnParam p;
  EXPECT_FALSE(KRApplyFeatureSwitches(p, "1111"));
  // Any character other than 0 turns its kind on, so x and - both read as 1. The shorter text
  // above is refused for its length.
  EXPECT_TRUE(KRApplyFeatureSwitches(p, "1x0000000000-1"));
  EXPECT_EQ(p.GetFeatureSwitchText(), "11000000000011");
}

TEST_F(RateTest, ItemCodesNeverLeadAFileOutOfTheOutputFolder) {
  CKRResultListMap archive = ClusteredArchive(2, 3, false);
  // The right side is evaluated first, so begin() still means the archive without the new key. The
  // copies keep terminal and time; code and item number are then changed to tell them from their
  // originals.
  archive["../x"] = archive.begin()->second;
  for (CKRResult& r : archive["../x"]) {
    r.m_resultData.m_strItemCode = "../x";
    r.m_nItemNumber = 2;
  }
  const QString data = dir.filePath("data"), out = dir.filePath("data/out");
  QDir().mkpath(out);
  WriteSamples(archive, data);
  KRRunRecogTest(Make(data, {StoreParam()}, 1, out), nullptr, nullptr);
  ASSERT_FALSE(test->Failed()) << test->ErrorText().toStdString();
  EXPECT_TRUE(QFile::exists(out + "/RecogCandidate_..%2Fx.csv"));
  // Used as a bare path, ../x.csv would lead from out to data/x.csv, and from data to x.csv in the
  // test folder. The slash is written as %2F while the dots stay.
  EXPECT_FALSE(QFile::exists(data + "/x.csv"));
  EXPECT_FALSE(QFile::exists(dir.filePath("x.csv")));
}

TEST_F(RateTest, FailuresAreReportedOnceByWorkerZero) {
  struct Case {
    const char* what;
    bool samples;
    const char* itemMaster;
    bool outputIsAFile;
    const char* error;
  };
  const Case cases[] = {
      {"empty folder", false, "", false, "学習データのファイルがありません。\nフォルダ："},
      {"item master", true, "missing.csv", false, "商品マスタの読み込みに失敗しました。"},
      {"unwritable output", true, "", true, "ファイルに書き込めません。\nファイル名："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir data;
    if (c.samples) WriteSamples(ClusteredArchive(2, 3, false), data.path());
    const QString out = data.filePath("out");
    // A plain file where the output folder should be makes a write below that path fail.
    if (c.outputIsAFile) QFile(out).open(QIODevice::WriteOnly);
    // Two workers and two sets give a failure several chances to be reported; the sink must still
    // hold exactly one box.
    KRRecogTest& t = Make(data.path(), {StoreParam(), StoreParam()}, 2, c.outputIsAFile ? out : QString());
    if (*c.itemMaster != 0) t.m_strItemMasterFile = data.filePath(c.itemMaster);
    sink.Clear();
    EXPECT_EQ(KRRunRecogTest(t, &sink, &bar), mv::kWaitTimeout);
    EXPECT_TRUE(t.Failed());
    EXPECT_TRUE(t.ErrorText().contains(QString::fromUtf8(c.error))) << t.ErrorText().toStdString();
    EXPECT_EQ(sink.Boxes(), QStringList{t.ErrorText()});
  }
}

// Counted in progress steps, not in time (the stop's latency is a time, for
// a benchmark): the stop ends the worker within the step under way.
TEST_F(RateTest, AStopEndsAWorkerWithinTheStepUnderWay) {
  const std::vector<mv::test::SyntheticItem> items = mv::test::MakeSyntheticItems(20, CLearnParam().GetFeatureLength(), 3);
  CKRResultListMap archive = mv::test::MakeSyntheticArchive(items, 50, 5);
  for (auto& entry : archive) {
    for (CKRResult& r : entry.second) {
      r.m_strTerminalCode = "T1";
      r.m_strRecogDateTime = "20240110-101500";
      r.m_nItemNumber = r.m_nRecogNumber + 1;
    }
  }
  ASSERT_TRUE(archive.SaveCsv(dir.path()));
  KRRecogTest& t = Make(dir.path(), {StoreParam()}, 1);
  CKRRecogTestThread worker;
  worker.m_pTest = &t;
  worker.m_pProgress = &bar;
  worker.m_nPriority = THREAD_PRIORITY_NORMAL;
  ASSERT_TRUE(KRStartRun(worker, worker.m_evRunEnd));
  // Well into the test (a training is under way nearly all the time).
  for (int i = 0; i < 12000 && bar.position() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(bar.position(), 3);
  // Read before the stop is set, so a step that ends in between is covered by the one extra step
  // allowed below.
  const int atStop = bar.position();
  worker.m_evStop.set();
  ASSERT_TRUE(KRWaitRunEnd(worker, worker.m_evRunEnd, 60000));
  EXPECT_LE(bar.position(), atStop + 1) << "steps went on after the stop";
  // 20 items of 50 samples give 1000 steps, so a lower position shows that the run was cut short.
  EXPECT_LT(bar.position(), 1000);
}

}  // namespace
