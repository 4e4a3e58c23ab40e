// The learning-data deletion worker: sample files, the result file and the
// main learner go, with the progress range and texts; a missing result file
// is no failure; a file that cannot be deleted stops the run with 40048.

#include "learningtools/delete_learning_thread.h"

#include "engine/learning.h"
#include "foundation/kr_utility.h"
#include "learningtools/learningtools_test_support.h"
#include "learningtools/worker_owner_doubles.h"
#include "shell/client_data.h"
#include "shell/shell_test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

struct Deletion : ::testing::Test {
  Deletion() {
    data.LoadLearning(0);
    const lttest::SyntheticModel m = lttest::MakeModel(3, 10, 2);
    auto* learner = data.GetLearner(0).get();
    // The item codes are what the tests count: three of them, which must be 0 after a deletion and
    // still 3 after a failed one.
    learner->m_arrItemCode = m.learner->m_arrItemCode;  // a model to empty
    learner->m_arrDataCount = m.learner->m_arrDataCount;
  }
  QStringList MakeSampleFiles(int count) {
    QStringList files;
    for (int i = 0; i < count; ++i) {
      files << CKRUtility::GetRecogItemFile(QStringLiteral("T%1").arg(i), "20240101");
      // The worker only looks whether a file exists and deletes it, so the content plays no part.
      shelltest::WriteBytes(files.back(), "\xFF\xFE");
    }
    return files;
  }
  // Calls Calc on the test's own thread, so files, learner and recorders can be checked as soon as
  // it returns.
  int Run(CKRDeleteLearningThread& w) {
    w.m_pClientData = &data;
    w.m_pSettings = terminal.settings.get();
    w.m_pProgress = &bar;
    w.m_pSink = &sink;
    mv::Event* handles[2] = {&stop, &quit};
    return w.Calc(2, handles);
  }
  shelltest::Terminal terminal;
  CKRClientData data;
  KRRecordingOwnerSink sink;
  KRRecordingProgressBar bar;
  mv::Event stop, quit;
};

TEST_F(Deletion, SampleFilesResultFileAndTheMainLearnerGo) {
  // The second round runs without a result file and with a learner the first round has already
  // emptied; both must still count as success. The sink is cleared for each round, but the bar is
  // not, so only its last range is checked.
  for (bool resultFile : {true, false}) {
    SCOPED_TRACE(resultFile);
    sink.Clear();
    const QString result = CKRUtility::GetLearningResultFile(0);
    if (resultFile) {
      ASSERT_TRUE(shelltest::WriteBytes(result, "model"));
    }
    CKRDeleteLearningThread w;
    w.m_arrFile = MakeSampleFiles(3);
    w.m_arrFile << CKRUtility::GetRecogItemFile("gone", "20240101");  // missing: skipped
    EXPECT_EQ(Run(w), mv::kWaitTimeout);
    for (const QString& f : w.m_arrFile) {
      EXPECT_FALSE(QFile::exists(f)) << f.toStdString();
    }
    EXPECT_FALSE(QFile::exists(result));
    EXPECT_EQ(data.GetLearner(0)->GetItemCount(), 0);
    // Three sample files, the missing one and the final step make 5; the missing file takes its
    // step too.
    EXPECT_EQ(bar.Ranges().back(), std::make_pair(0, 5));
    EXPECT_EQ(bar.position(), 5);
    EXPECT_EQ(sink.Texts(), QStringList({"学習データを削除しています ...", "学習結果を削除しました。"}));
    EXPECT_TRUE(sink.IsShown(KROwnerButton::Back));
    EXPECT_FALSE(sink.IsShown(KROwnerButton::Delete));
    EXPECT_FALSE(sink.IsShown(KROwnerButton::Reflect));
  }
}

TEST_F(Deletion, AFileThatCannotBeDeletedStopsWith40048) {
  const QString result = CKRUtility::GetLearningResultFile(0);
  ASSERT_TRUE(shelltest::WriteBytes(result, "model"));
  CKRDeleteLearningThread w;
  const QStringList files = MakeSampleFiles(2);
  // A folder of that name (with something in it) cannot be deleted as a file.
  const QString stuck = CKRUtility::GetRecogItemFile("T9", "20240101");
  ASSERT_TRUE(QDir().mkpath(stuck + "/x"));
  // The folder stands between two real files, so the test sees both what was deleted before the
  // failure and what was left after it.
  w.m_arrFile = QStringList{files[0], stuck, files[1]};
  EXPECT_EQ(Run(w), mv::kWaitTimeout);
  EXPECT_FALSE(QFile::exists(w.m_arrFile[0]));
  EXPECT_TRUE(QFile::exists(w.m_arrFile[2]));  // the list ended at the failure
  EXPECT_TRUE(QFile::exists(result));
  // The learner is emptied only after every deletion succeeded, so its three items are still
  // there.
  EXPECT_EQ(data.GetLearner(0)->GetItemCount(), 3);
  EXPECT_EQ(sink.LastText(), "学習結果の削除に失敗しました。");
  EXPECT_TRUE(sink.IsShown(KROwnerButton::Delete));
  EXPECT_TRUE(sink.IsShown(KROwnerButton::Reflect));
  EXPECT_TRUE(sink.IsShown(KROwnerButton::Back));
}

TEST_F(Deletion, WithNoFileTheRangeIsOneAndAStopLeavesTheTexts) {
  CKRDeleteLearningThread w;
  w.m_bKeepProgress = 0;
  EXPECT_EQ(Run(w), mv::kWaitTimeout);
  // Without files only the step for the result file and learner remains, so the range is 0 to 1.
  EXPECT_EQ(bar.Ranges().back(), std::make_pair(0, 1));
  EXPECT_FALSE(bar.IsVisible());  // hidden at the end

  sink.Clear();
  // Set before the run starts: the worker polls before its first call to the sink, so not even the
  // buttons are touched and no file is deleted.
  stop.set();
  CKRDeleteLearningThread stopped;
  stopped.m_arrFile = MakeSampleFiles(2);
  EXPECT_EQ(Run(stopped), 0);
  EXPECT_TRUE(sink.Calls().isEmpty());
  EXPECT_TRUE(QFile::exists(stopped.m_arrFile[0]));
}

}  // namespace
