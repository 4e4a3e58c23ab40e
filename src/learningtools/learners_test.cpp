// Installing a trained learner into the document: copied or read back in
// place (the slot keeps its learner object), refused for a slot of another
// kind or an empty slot, and a model file that cannot be read leaves the
// running model alone.

#include "learningtools/learners.h"

#include "learningtools/learningtools_test_support.h"
#include "shell/client_data.h"
#include "shell/shell_test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Install : ::testing::Test {
  Install() { terminal.settings->m_learnParam.INIT_EXCLUDE_SCORE = 0.0; }
  shelltest::Terminal terminal;
  CKRClientData data;
  QTemporaryDir dir;
};

TEST_F(Install, TheSlotKeepsItsLearnerAndTakesTheModel) {
  for (int kind : {0, 3}) {
    SCOPED_TRACE(kind);
    data.LoadLearning(kind);
    const std::shared_ptr<CKRLearning> slot = data.GetLearner(0);
    const lttest::SyntheticModel m = lttest::MakeModel(4, 15, 3, kind);
    m.learner->m_learnParam = terminal.settings->m_learnParam;
    const QString file = dir.filePath(QStringLiteral("model%1.xml").arg(kind));
    ASSERT_EQ(m.learner->Save(file), 1);
    QString why;
    std::lock_guard<std::mutex> lock(KRLearningInstallLock());
    ASSERT_TRUE(KRInstallTrainedLearner(data, 0, *m.learner, file, &why)) << why.toStdString();
    EXPECT_EQ(data.GetLearner(0), slot);
    EXPECT_EQ(slot->m_arrItemCode, m.learner->m_arrItemCode);
    EXPECT_EQ(slot->m_arrDataCount, m.learner->m_arrDataCount);
    EXPECT_EQ(slot->m_nRole, 0);
  }
}

TEST_F(Install, ASlotOfAnotherKindOrAnUnreadableFileIsRefused) {
  data.LoadLearning(3);
  const lttest::SyntheticModel minor = lttest::MakeModel(3, 15, 5, 0);
  QString why;
  std::lock_guard<std::mutex> lock(KRLearningInstallLock());
  EXPECT_FALSE(KRInstallTrainedLearner(data, 0, *minor.learner, QString(), &why));
  EXPECT_TRUE(why.contains("kind 3")) << why.toStdString();
  EXPECT_FALSE(KRInstallTrainedLearner(data, 2, *minor.learner, QString(), &why));  // no learner there
  EXPECT_EQ(data.GetLearner(2), nullptr);

  // A nearest-mean model whose file is gone: the running model stays.
  const lttest::SyntheticModel nearest = lttest::MakeModel(3, 15, 6, 3);
  nearest.learner->m_learnParam = terminal.settings->m_learnParam;
  const QString file = dir.filePath("nearest.xml");
  ASSERT_EQ(nearest.learner->Save(file), 1);
  ASSERT_TRUE(KRInstallTrainedLearner(data, 0, *nearest.learner, file, &why));
  ASSERT_TRUE(QFile::remove(file));
  const lttest::SyntheticModel other = lttest::MakeModel(5, 15, 7, 3);
  EXPECT_FALSE(KRInstallTrainedLearner(data, 0, *other.learner, file, &why));
  EXPECT_EQ(data.GetLearner(0)->GetItemCount(), 3);
}

}  // namespace
