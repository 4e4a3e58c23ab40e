// The learning-result creation worker: a run from sample files (the result
// file, the installed learner, an empty Tmp), the failures it reports, the
// progress ranges, a stop while reading, a failing sub learner, a failing
// move, two runs at once, the database case, and an install while the
// feature workers recognise.

#include "learningtools/create_learning_thread.h"

#include "engine/learning_minor.h"
#include "foundation/kr_utility.h"
#include "learningtools/extract_feature_thread.h"
#include "learningtools/learners.h"
#include "learningtools/learningtools_test_support.h"
#include "learningtools/worker_owner_doubles.h"
#include "model/db_test_support.h"
#include "platform/ini_file.h"
#include "shell/client_data.h"
#include "shell/shell_test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <thread>

namespace {

const QString kReflectFailed = QStringLiteral("学習結果の反映に失敗しました。");
const QString kReflected = QStringLiteral("学習結果を反映しました。");

// Samples of count items, spread over three terminals (one sample file each).
CKRResultListMap Samples(int count, int perItem, uint32_t seed, int firstItem = 0) {
  // Items 0 to firstItem - 1 are generated too but get no samples, so a caller can ask for items
  // beyond another archive's. Samples(3, 10, seed, 2) makes five items, uses items 2, 3 and 4, and
  // returns 30 samples.
  const auto items = mv::test::MakeSyntheticItems(firstItem + count, CLearnParam().GetFeatureLength(), seed, 6.0);
  std::mt19937 rng(seed + 1);
  CKRResultListMap archive;
  int number = 0;
  for (int i = firstItem; i < firstItem + count; ++i) {
    for (int k = 0; k < perItem; ++k) {
      CKRResult r = mv::test::MakeSample(items[static_cast<size_t>(i)].code,
                                         mv::test::DrawSample(items[static_cast<size_t>(i)], rng), ++number);
      // With the date fixed below, the terminal code alone spreads the samples over files: numbers
      // 1, 2, 3 go to T2, T3, T1, and so on round.
      r.m_strTerminalCode = QStringLiteral("T%1").arg(1 + number % 3);
      r.m_strRecogDateTime = QStringLiteral("20240301-120000");
      r.m_nItemNumber = number;
      archive[r.GetItemCode()].push_back(r);
    }
  }
  return archive;
}

// Reads the folder at the moment of the call, so the samples must be written first; Fill depends
// on this too.
QStringList SampleFiles() {
  QStringList files;
  CKRUtility::FindRecogItemFiles(files, QString(), QString());
  return files;
}

// Folders are listed as well, so a leftover folder also fails the emptiness checks. The dot
// entries are left out because they would keep the list from ever being empty.
QStringList TmpFiles() { return QDir(CKRUtility::GetTmpDir()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }

// A learner of the same layout read back from a model file.
std::unique_ptr<CKRLearningMinor> ModelOf(const QString& path, const CLearnParam& param) {
  auto m = std::make_unique<CKRLearningMinor>();
  m->m_learnParam = param;
  m->Load(path);
  return m;
}

// Compares item codes, sample counts and feature means. The size check is an ASSERT because the
// loop indexes both arrays by the length of the first; it leaves only this helper, and the calling
// test goes on.
void ExpectSameModel(const CKRLearning& a, const CKRLearning& b) {
  EXPECT_EQ(a.m_arrItemCode, b.m_arrItemCode);
  EXPECT_EQ(a.m_arrDataCount, b.m_arrDataCount);
  ASSERT_EQ(a.m_arrFeatureAve.size(), b.m_arrFeatureAve.size());
  for (size_t i = 0; i < a.m_arrFeatureAve.size(); ++i) EXPECT_DOUBLE_EQ(a.m_arrFeatureAve[i], b.m_arrFeatureAve[i]);
}

// Holds what one run needs: a terminal with its settings, the document data with a learner in slot
// 0, recorders for sink and bar, and a dispatcher id as owner. The terminal is declared before the
// data, so it is built first and destroyed last.
struct LearningRun : ::testing::Test {
  LearningRun() {
    settings().m_learnParam.INIT_EXCLUDE_SCORE = 0.0;
    data.LoadLearning(0);
    // The callback does nothing. The registration only supplies a live id, because with owner id 0
    // the run would not set the learning-result name.
    owner = mv::UiDispatcher::Register([](int, qintptr, qintptr) {});
  }
  ~LearningRun() override { mv::UiDispatcher::Unregister(owner); }
  CKRSettings& settings() { return *terminal.settings; }
  void WriteSamples(const CKRResultListMap& archive) {
    CKRResultListMap copy = archive;
    ASSERT_TRUE(copy.SaveCsv(CKRUtility::GetRecogDataDir()));
  }
  // The learning-result screen's worker.
  void Fill(CKRCreateLearningThread& w) {
    w.m_pClientData = &data;
    w.m_pSettings = terminal.settings.get();
    w.m_arrDataFile = SampleFiles();
    w.m_pProgress = &bar;
    w.m_pSink = &sink;
    w.m_nOwnerId = owner;
  }
  // Runs Calc on the test's own thread, so everything can be checked as soon as it returns. The
  // result is the place in handles of the event that ended the run (0 stop, 1 quit), or the
  // timeout value when neither did.
  int RunHere(CKRCreateLearningThread& w) { return w.Calc(2, handles); }
  // The model the run trains from the sample files, trained here.
  std::unique_ptr<CKRLearningMinor> ExpectedModel() {
    CKRResultListMap archive;
    // Uses the same files, feature length and day limit as the settings give the worker, so both
    // trainings start from the same samples.
    archive.LoadCsv(SampleFiles(), settings().m_learnParam.GetFeatureLength(),
                    settings().m_learnParam.MAX_LEARNING_DATA_DAYS);
    auto m = std::make_unique<CKRLearningMinor>();
    m->m_learnParam = settings().m_learnParam;
    m->Train(archive, nullptr);
    return m;
  }

  shelltest::Terminal terminal;
  CKRClientData data;
  KRRecordingOwnerSink sink;
  KRRecordingProgressBar bar;
  mv::Event stop, quit;
  mv::Event* handles[2] = {&stop, &quit};
  int owner = 0;
};

TEST_F(LearningRun, SampleFilesGiveTheResultFileAndTheInstalledModelAndLeaveTmpEmpty) {
  WriteSamples(Samples(4, 12, 3));
  ASSERT_EQ(SampleFiles().size(), 3);
  // Taken before the run, so the comparison afterwards shows that the install fills the existing
  // object instead of putting another one in the slot. Whoever already holds this pointer
  // therefore gets the new model.
  const std::shared_ptr<CKRLearning> slot = data.GetLearner(0);
  CKRCreateLearningThread w;
  Fill(w);
  w.m_bReturnWhenDone = 1;
  EXPECT_EQ(RunHere(w), mv::kWaitTimeout);

  const QString file = CKRUtility::GetLearningResultFile(0);
  ASSERT_TRUE(QFile::exists(file));
  EXPECT_EQ(data.GetLearner(0), slot);  // the same learner, with the new model
  EXPECT_EQ(slot->GetItemCount(), 4);
  // The installed model is checked against two sources: the file read back, which covers saving
  // and moving, and a separate training, which covers the samples used.
  ExpectSameModel(*slot, *ModelOf(file, settings().m_learnParam));
  ExpectSameModel(*slot, *ExpectedModel());
  EXPECT_TRUE(TmpFiles().isEmpty()) << TmpFiles().join(" ").toStdString();

  EXPECT_EQ(sink.Texts(), QStringList({"学習結果を読み込んでいます ...", "学習結果を解析しています ...",
                                       "学習結果を反映しています ...", kReflected}));
  EXPECT_TRUE(sink.IsShown(KROwnerButton::Back));
  EXPECT_FALSE(sink.IsShown(KROwnerButton::Reflect));
  EXPECT_FALSE(sink.IsShown(KROwnerButton::Correct));
  EXPECT_EQ(bar.Ranges(), (std::vector<std::pair<int, int>>{{0, 200}}));
  EXPECT_EQ(bar.position(), 200);
  EXPECT_TRUE(bar.IsVisible());  // kept: m_bKeepProgress 1
  // Back to the previous screen one second after the final text.
  EXPECT_EQ(sink.Calls().last(), "back-click");
  EXPECT_EQ(terminal.sleeper.pauses().back(), 1000);
  // The name is set through the owner's dispatcher and not by the run itself, so events must be
  // pumped before it can be seen.
  EXPECT_TRUE(shelltest::PumpUntil([&] { return data.m_strLearningResultName == "LearningResult.xml"; }));
}

// A model that failed to load at start-up set DELETE_LEARNING; a good one
// trained and written since ends that, so the next start keeps it.
TEST_F(LearningRun, AGoodModelWrittenClearsTheFailedModelFlag) {
  // The flag is also written to the ini file first, so the 0 expected there at the end must have
  // been written after this point. The default of -1 in that check makes a missing key fail as
  // well.
  settings().DELETE_LEARNING = 1;
  ASSERT_TRUE(settings().SaveDeleteLearning());
  WriteSamples(Samples(3, 10, 7));
  CKRCreateLearningThread w;
  Fill(w);
  ASSERT_EQ(RunHere(w), mv::kWaitTimeout);
  ASSERT_TRUE(QFile::exists(CKRUtility::GetLearningResultFile(0)));
  EXPECT_TRUE(shelltest::PumpUntil([&] { return settings().DELETE_LEARNING == 0; }));
  EXPECT_EQ(mv::IniFile::getInt(settings().GetIniPath(), QStringLiteral("LEARNING"), QStringLiteral("DELETE_LEARNING"), -1),
            0);
}

TEST_F(LearningRun, WithoutSampleFilesTheRunFailsAtOnceAndLeavesTheBarAlone) {
  CKRCreateLearningThread w;
  Fill(w);
  EXPECT_EQ(RunHere(w), 0);
  // A failure and a stop both return 0; the text is what tells them apart here. It is the general
  // failure line, a line break and the reason.
  EXPECT_EQ(sink.Texts(), QStringList{kReflectFailed + "\n" + "学習データがありません。"});
  EXPECT_TRUE(sink.IsShown(KROwnerButton::Back));
  EXPECT_TRUE(sink.IsShown(KROwnerButton::Reflect));
  EXPECT_FALSE(bar.WasTouched());

  // The main screen's worker: no texts, and the bar hidden at the end.
  w.m_pSink = nullptr;
  w.m_bKeepProgress = 0;
  WriteSamples(Samples(2, 8, 5));
  // Fill took its list while the folder was still empty, so the list has to be read again before
  // the same worker runs a second time.
  w.m_arrDataFile = SampleFiles();
  EXPECT_EQ(RunHere(w), mv::kWaitTimeout);
  EXPECT_FALSE(bar.IsVisible());
  EXPECT_EQ(data.GetLearner(0)->GetItemCount(), 2);
}

TEST_F(LearningRun, TheProgressRangeCountsEveryRequestedPart) {
  WriteSamples(Samples(3, 10, 7));
  // Slots 1 and 2 need learners of the configured kinds before the run, since it installs into the
  // slots of the document.
  data.LoadLearningSub1(settings().m_learnParam.LEARNING_RECOGNIZE_MODE_SUB_1);
  data.LoadLearningSub2(settings().m_learnParam.LEARNING_RECOGNIZE_MODE_SUB_2);
  CKRCreateLearningThread w;
  Fill(w);
  w.m_bSub1 = w.m_bSub2 = w.m_bAutoGroup = w.m_bUserGroup = 1;
  EXPECT_EQ(RunHere(w), mv::kWaitTimeout);
  // The main learner alone gives a range of 200, as in the first test; the four further parts
  // requested here add 400 together.
  EXPECT_EQ(bar.Ranges(), (std::vector<std::pair<int, int>>{{0, 600}}));
  EXPECT_EQ(sink.LastText(), kReflected);
  // Both sub learners of one kind share one result file.
  EXPECT_TRUE(QFile::exists(CKRUtility::GetLearningResultSubFile(settings().m_learnParam.LEARNING_RECOGNIZE_MODE_SUB_1)));
  EXPECT_EQ(data.GetLearner(1)->GetItemCount(), 3);
  EXPECT_EQ(data.GetLearner(2)->GetItemCount(), 3);
  EXPECT_TRUE(TmpFiles().isEmpty());
}

// Sets a stop event when the bar first moves (the first sample file read).
class StopOnFirstMove : public KRRecordingProgressBar {
 public:
  void setPosition(int position) override {
    KRRecordingProgressBar::setPosition(position);
    // Position 0 does not count: it may be a mere reset of the bar before anything was read, and a
    // stop there would test an earlier point of the run.
    if (position > 0 && stop != nullptr) stop->set();
  }
  void StepIt() override {
    KRRecordingProgressBar::StepIt();
    if (stop != nullptr) stop->set();
  }
  mv::Event* stop = nullptr;
};

TEST_F(LearningRun, AStopWhileReadingEndsTheRunWithoutText) {
  WriteSamples(Samples(3, 10, 9));
  StopOnFirstMove moving;
  moving.stop = &stop;
  CKRCreateLearningThread w;
  Fill(w);
  w.m_pProgress = &moving;
  // 0 is the place of the stop event in handles. The analysing text is missing from the list
  // below, so the run ended before it announced the training.
  EXPECT_EQ(RunHere(w), 0);
  EXPECT_EQ(sink.Texts(), QStringList{"学習結果を読み込んでいます ..."});
  EXPECT_EQ(data.GetLearner(0)->GetItemCount(), 0);
  EXPECT_FALSE(QFile::exists(CKRUtility::GetLearningResultFile(0)));
}

// A minor-component learner whose training fails (not by a stop) in one role.
class FailingLearner : public CKRLearningMinor {
 public:
  int Train(const CKRResultListMap& samples, const CKRItemList* items, const CKRResult* leaveOut) override {
    // Returns 0 while no stop event is set, so the run has to treat this as a failed training and
    // go on to report it.
    if (m_nRole == 1) return 0;
    return CKRLearningMinor::Train(samples, items, leaveOut);
  }
};

TEST_F(LearningRun, AFailingSubLearnerKeepsTheMainInstalledAndReplacesNoFile) {
  WriteSamples(Samples(3, 10, 11));
  data.LoadLearningSub1(0);
  CKRCreateLearningThread w;
  Fill(w);
  settings().m_learnParam.LEARNING_RECOGNIZE_MODE_SUB_1 = 0;
  w.m_bSub1 = 1;
  // The factory ignores kind and role, so the failure depends on m_nRole being set on the learner
  // before Train is called.
  w.m_fnNewLearner = [](int, int) { return std::make_unique<FailingLearner>(); };
  // A failed learner still counts as a run that went through; only the text and the buttons show
  // the failure.
  EXPECT_EQ(RunHere(w), mv::kWaitTimeout);
  EXPECT_EQ(data.GetLearner(0)->GetItemCount(), 3);
  EXPECT_FALSE(QFile::exists(CKRUtility::GetLearningResultFile(0)));
  EXPECT_EQ(sink.LastText(), kReflectFailed);
  EXPECT_TRUE(sink.IsShown(KROwnerButton::Reflect));
  EXPECT_TRUE(TmpFiles().isEmpty());
}

TEST_F(LearningRun, AFailedMoveIsReportedAndKeepsTheName) {
  WriteSamples(Samples(3, 10, 13));
  // A folder where the result file belongs: nothing can be moved onto it.
  const QString file = CKRUtility::GetLearningResultFile(0);
  // The inner folder keeps the outer one from being empty, so it cannot be replaced as an empty
  // folder might be.
  ASSERT_TRUE(QDir().mkpath(file + "/inside"));
  data.m_strLearningResultName = "before";
  CKRCreateLearningThread w;
  Fill(w);
  EXPECT_EQ(RunHere(w), mv::kWaitTimeout);
  EXPECT_EQ(sink.LastText(), kReflectFailed);
  EXPECT_TRUE(terminal.LogHas("cannot move"));
  // Delivers whatever is queued, so a name set by mistake would show up before the check instead
  // of after the test.
  shelltest::Pump();
  EXPECT_EQ(data.m_strLearningResultName, "before");
  EXPECT_TRUE(TmpFiles().isEmpty());
}

TEST_F(LearningRun, TwoRunsAtOnceEndWithTheFileOfTheInstalledModel) {
  const QString dir = CKRUtility::GetRecogDataDir();
  for (int round = 0; round < 3; ++round) {
    // Two owners with different samples (different files) run together.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    WriteSamples(Samples(2, 10, 20 + round));
    const QStringList few = SampleFiles();
    WriteSamples(Samples(3, 10, 40 + round, 2));
    const QStringList all = SampleFiles();
    CKRCreateLearningThread a, b;
    Fill(a);
    Fill(b);
    a.m_arrDataFile = few;
    b.m_arrDataFile = all;
    // Fill gave both workers the same sink and bar, which two threads would then use at once.
    a.m_pSink = b.m_pSink = nullptr;
    a.m_pProgress = b.m_pProgress = nullptr;
    a.m_nPriority = b.m_nPriority = THREAD_PRIORITY_NORMAL;
    ASSERT_TRUE(KRStartRun(a, a.m_evRunEnd));
    ASSERT_TRUE(KRStartRun(b, b.m_evRunEnd));
    ASSERT_TRUE(KRWaitRunEnd(a, a.m_evRunEnd, 60000));
    ASSERT_TRUE(KRWaitRunEnd(b, b.m_evRunEnd, 60000));
    SCOPED_TRACE(round);
    // Either run may finish last, so the slot is compared with the file and not with a fixed
    // model. Were install and move not one locked step, a could install, b install and move, and
    // then a move: b's model would be running beside a's file.
    ExpectSameModel(*data.GetLearner(0), *ModelOf(CKRUtility::GetLearningResultFile(0), settings().m_learnParam));
    EXPECT_TRUE(TmpFiles().isEmpty());
  }
}

TEST_F(LearningRun, TheDatabaseCaseReadsEverySampleRow) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  settings().DB_USED = 1;
  settings().SERVER_NAME.clear();
  settings().USER_NAME = "SYSDBA";
  settings().PASSWORD = "test-password";
  // The empty database must be at the path the settings name before the samples are saved, as
  // saving and the run both find it through the settings.
  ASSERT_TRUE(QFile::copy(fresh.path(), settings().GetDatabasePath()));
  CKRResultListMap samples = Samples(3, 6, 15);
  int inserted = 0, updated = 0;
  ASSERT_TRUE(samples.SaveToDB(&inserted, KRDatabase::FromSettings(settings()), &updated, false));
  ASSERT_EQ(inserted, 18);

  CKRCreateLearningThread w;
  Fill(w);
  w.m_arrDataFile.clear();  // no files: the database is read
  EXPECT_EQ(RunHere(w), mv::kWaitTimeout);
  EXPECT_EQ(sink.LastText(), kReflected);
  EXPECT_EQ(data.GetLearner(0)->GetItemCount(), 3);
  // Three items with six samples each make 18 rows, and all of them must have reached the
  // training.
  EXPECT_EQ(data.GetLearner(0)->m_nDataCount, 18);
}

// Four feature workers recognise one tray again and again while a learning
// run installs a new model: every region is answered wholly by the old model
// or wholly by the new one.
TEST_F(LearningRun, AnInstallWhileFeatureWorkersRecogniseGivesOldOrNewAnswers) {
  const lttest::SyntheticModel old = lttest::MakeModel(4, 20, 50);
  {
    // The install is done with the process-wide lock held. The block ends before the learning run
    // starts, because that run takes the same lock to install its own model.
    std::lock_guard<std::mutex> lock(KRLearningInstallLock());
    CKRLearningMinor trained;
    static_cast<CKRLearningMinor&>(trained) = static_cast<const CKRLearningMinor&>(*old.learner);
    // Layout and kind are set after the copy, so that the copy cannot overwrite them.
    trained.m_learnParam = settings().m_learnParam;
    trained.m_nLearnerKind = 0;
    QString why;
    ASSERT_TRUE(KRInstallTrainedLearner(data, 0, trained, QString(), &why)) << why.toStdString();
  }
  WriteSamples(Samples(4, 20, 60));
  // Trained in advance from the files the run will read, so the answers of the new model are known
  // before it is installed.
  const std::unique_ptr<CKRLearningMinor> fresh = ExpectedModel();
  const std::shared_ptr<CKRLearning> slot = data.GetLearner(0);
  CKRLearningMinor before;
  // A copy is needed because the run changes the slot's learner in place; the pointer alone would
  // lead to the new model later.
  before = static_cast<const CKRLearningMinor&>(*slot);

  CKRResultList tray;
  lttest::FillTray(tray, old, {0, 1, 2, 3, 0, 1, 2, 3}, 70);
  CKRItemList items = old.itemList;
  using Answer = std::vector<std::pair<QString, double>>;
  // Keeps the candidates in order with their exact distances, so an answer mixed from two models
  // would match neither reference.
  auto answerOf = [](const CKRResult& r) {
    Answer a;
    for (const CKRResultData& c : r.m_listCandidate) a.emplace_back(c.m_strItemCode, c.m_dDistance);
    return a;
  };
  // What each model answers for each region.
  auto answers = [&](CKRLearning& model) {
    CKRResultList copy = tray;
    std::vector<Answer> out;
    for (size_t i = 0; i < copy.size(); ++i) {
      copy.Recognize(100, static_cast<int>(i), &model, nullptr, nullptr, &items);
      out.push_back(answerOf(copy[i]));
    }
    return out;
  };
  CKRLearningMinor newModel;
  newModel = *fresh;
  const auto oldAnswers = answers(before);
  const auto newAnswers = answers(newModel);
  // If both models answered alike, the loop below could not tell old from new.
  ASSERT_NE(oldAnswers[0], newAnswers[0]);

  CKRCreateLearningThread learning;
  Fill(learning);
  learning.m_pSink = nullptr;
  learning.m_pProgress = nullptr;
  learning.m_nPriority = THREAD_PRIORITY_NORMAL;
  KRFeatureWorkerPool pool;
  pool.m_nPriority = THREAD_PRIORITY_NORMAL;
  struct Hook : KRRecognizedTrayHook {
    void OnTrayRecognized(CKRResultList&) override { done.set(); }
    mv::Event done{true, false};
  } hook;
  KRFeatureTrayJob job;
  job.itemList = &items;
  job.learners.main = slot;
  job.hook = &hook;
  int oldTrays = 0, newTrays = 0, afterEnd = 0;
  ASSERT_TRUE(KRStartRun(learning, learning.m_evRunEnd));
  // Goes on until five trays were started after the run's end, so the new model is sure to be
  // asked, with 2000 trays as the upper limit.
  for (int t = 0; t < 2000 && afterEnd < 5; ++t) {
    if (learning.m_evRunEnd.isSet()) ++afterEnd;
    // Each tray starts from a fresh copy: a list already at the recognised stage would be skipped
    // by the workers, and the hook would not be called again.
    CKRResultList list = tray;
    job.resultList = &list;
    hook.done.reset();
    ASSERT_TRUE(pool.Start(job, 4));
    ASSERT_EQ(hook.done.wait(20000), 0);
    // The hook fires while a worker is still inside its region and holds a lock of the list. The
    // workers must be done before the list goes out of scope.
    ASSERT_TRUE(pool.StopAll());
    for (size_t i = 0; i < list.size(); ++i) {
      const Answer got = answerOf(list[i]);
      const bool isOld = got == oldAnswers[i];
      const bool isNew = got == newAnswers[i];
      ASSERT_TRUE(isOld || isNew) << "tray " << t << " region " << i;
      (isOld ? oldTrays : newTrays) += 1;
    }
  }
  ASSERT_TRUE(KRWaitRunEnd(learning, learning.m_evRunEnd, 60000));
  // Old and new answers must both occur, which shows that the install fell between recognitions.
  EXPECT_GT(oldTrays, 0);
  EXPECT_GT(newTrays, 0);
}

}  // namespace
