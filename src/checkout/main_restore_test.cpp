#include "checkout/main_restore.h"

#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "housekeeping/test_support.h"

#include <gtest/gtest.h>

namespace {

using mvtest::readFile;
using mvtest::writeFile;

// A temporary data root with a backup folder beside it holding three
// folders: one generation named by eight digits, a dated name with hyphens
// and three letters.
class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.BACKUP_PATH = backup() + "/";
    settings_.BACKUP_USER = "clerk";
    settings_.BACKUP_PASSWORD = "s3cret-pw";
    ASSERT_TRUE(writeFile(root_.path("ItemMaster.csv"), "live master"));
    ASSERT_TRUE(writeFile(root_.path("ItemImages/Item_9.jpg"), "stale"));
    ASSERT_TRUE(writeFile(generation() + "/ItemMaster.csv", "restored master"));
    ASSERT_TRUE(writeFile(generation() + "/ItemImages/Item_1.jpg", "p1"));
    ASSERT_TRUE(writeFile(generation() + "/RecogData/RecogImages/20240301/Recog_1.jpg", "r1"));
    QDir().mkpath(backup() + "/2024-03-01");
    QDir().mkpath(backup() + "/abc");
  }

  QString backup() const { return root_.outside("backup"); }
  QString generation() const { return backup() + "/20240302"; }

  // An environment that records what the command did.
  KRRestoreEnv Env() {
    KRRestoreEnv env;
    env.settings = &settings_;
    env.chooseFolder = [this](KRBackupFolderChoice& c) {
      seenFolder_ = c.folder;
      c.user.clear();  // a local folder: no share connection
      return !cancelFolder_;
    };
    env.chooseGeneration = [this](const QStringList& labels) {
      labels_ = labels;
      return choice_;
    };
    env.stopWorkers = [this] {
      journal_ << "stop";
      return workersStop_;
    };
    env.restartWorkers = [this] { journal_ << "restart"; };
    env.message = [this](const QString& text, unsigned) { journal_ << "message:" + text; };
    env.closeProgram = [this] { journal_ << "close"; };
    env.connect = [this](QString&, const QString&, const QString&, const QString&) {
      journal_ << "connect";
      return true;
    };
    env.disconnect = [this](QString&, const QString&) {
      journal_ << "disconnect";
      return true;
    };
    return env;
  }

  mvtest::DataRoot root_;
  CKRSettings settings_{0};
  QString seenFolder_;
  QStringList labels_;
  QStringList journal_;
  int choice_ = 0;
  bool cancelFolder_ = false;
  bool workersStop_ = true;
};

TEST_F(RestoreTest, OffersOnlyEightDigitGenerationsAndRestoresAfterStoppingTheWorkers) {
  const KRRestoreReport r = KRRunRestore(Env());
  EXPECT_EQ(seenFolder_, backup()) << "trailing separator dropped";
  EXPECT_EQ(labels_, QStringList{"2024/03/02"});
  EXPECT_EQ(r.outcome, KRRestoreOutcome::Restored);
  EXPECT_EQ(r.failedCopies, 0);
  EXPECT_EQ(readFile(root_.path("ItemMaster.csv")), "restored master");
  EXPECT_EQ(readFile(root_.path("ItemImages/Item_1.jpg")), "p1");
  EXPECT_FALSE(QFileInfo::exists(root_.path("ItemImages/Item_9.jpg"))) << "the picture folder is mirrored";
  ASSERT_EQ(journal_.size(), 3);
  EXPECT_EQ(journal_[0], "stop") << "workers stop before anything is copied";
  EXPECT_TRUE(journal_[1].startsWith("message:"));
  EXPECT_EQ(journal_[2], "close");
}

TEST_F(RestoreTest, CancelAndBusyWorkersChangeNothing) {
  choice_ = -1;
  EXPECT_EQ(KRRunRestore(Env()).outcome, KRRestoreOutcome::Cancelled);
  EXPECT_EQ(readFile(root_.path("ItemMaster.csv")), "live master");
  EXPECT_TRUE(journal_.isEmpty());

  choice_ = 0;
  workersStop_ = false;
  EXPECT_EQ(KRRunRestore(Env()).outcome, KRRestoreOutcome::WorkersBusy);
  EXPECT_EQ(readFile(root_.path("ItemMaster.csv")), "live master");
  EXPECT_EQ(journal_, (QStringList{"stop", "restart"}));

  journal_.clear();
  cancelFolder_ = true;
  EXPECT_EQ(KRRunRestore(Env()).outcome, KRRestoreOutcome::Cancelled);
  EXPECT_TRUE(journal_.isEmpty());
}

TEST_F(RestoreTest, AShareIsConnectedAndDisconnectedAndThePasswordIsNeverLogged) {
  KRRestoreEnv env = Env();
  env.chooseFolder = [](KRBackupFolderChoice& c) { return true; };  // keeps user and password
  choice_ = -1;                                                     // cancel the generation
  EXPECT_EQ(KRRunRestore(env).outcome, KRRestoreOutcome::Cancelled);
  EXPECT_EQ(journal_, (QStringList{"connect", "disconnect"}));

  journal_.clear();
  env.connect = [](QString& e, const QString&, const QString&, const QString&) {
    e = "refused";
    return false;
  };
  EXPECT_EQ(KRRunRestore(env).outcome, KRRestoreOutcome::ConnectFailed);
  ASSERT_EQ(journal_.size(), 1);
  EXPECT_FALSE(journal_[0].contains("s3cret-pw"));
  QString logs;
  QDirIterator it(root_.root(), {"*.log", "*.txt"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) logs += QString::fromUtf8(readFile(it.next()));
  EXPECT_FALSE(logs.contains("s3cret-pw"));
}

TEST_F(RestoreTest, AFailedCopyIsCountedAndReported) {
  // A regular file where the picture folder must go: its mirror fails.
  QDir(root_.path("ItemImages")).removeRecursively();
  ASSERT_TRUE(writeFile(root_.path("ItemImages"), "in the way"));
  const KRRestoreReport r = KRRunRestore(Env());
  EXPECT_EQ(r.outcome, KRRestoreOutcome::RestoredWithErrors);
  EXPECT_GT(r.failedCopies, 0);
  EXPECT_EQ(readFile(root_.path("ItemMaster.csv")), "restored master") << "the rest is still restored";
  EXPECT_TRUE(journal_.contains("close"));
}

}  // namespace
