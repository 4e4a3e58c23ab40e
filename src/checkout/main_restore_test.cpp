/*
 * Runs the whole restore command on temporary folders, with lambdas in place of the dialogs, the
 * worker control, the share connection and the program's close. The fixture puts one complete
 * generation beside a live data root, and Env() records each step in journal_, so a test can check
 * the order of steps as well as the files. Tests steer a run through choice_, cancelFolder_ and
 * workersStop_, or replace single callbacks. Live and restored files hold different text, which
 * shows whether anything was copied.
 */
#include "checkout/main_restore.h"

#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "housekeeping/test_support.h"
#include "shell/string_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using mvtest::readFile;
using mvtest::writeFile;

// A temporary data root with a backup folder beside it holding three
// folders: one generation named by eight digits, a dated name with hyphens
// and three letters.
class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash is there on purpose: the dialog must be offered the folder without it.
    settings_.BACKUP_PATH = backup() + "/";
    settings_.BACKUP_USER = "clerk";
    settings_.BACKUP_PASSWORD = "s3cret-pw";
    ASSERT_TRUE(writeFile(root_.path("ItemMaster.csv"), "live master"));
    // Exists only in the live folder, so it is gone after a restore that mirrors the folder and
    // would survive one that merely adds files.
    ASSERT_TRUE(writeFile(root_.path("ItemImages/Item_9.jpg"), "stale"));
    ASSERT_TRUE(writeFile(generation() + "/ItemMaster.csv", "restored master"));
    ASSERT_TRUE(writeFile(generation() + "/ItemImages/Item_1.jpg", "p1"));
    ASSERT_TRUE(writeFile(generation() + "/RecogData/RecogImages/20240301/Recog_1.jpg", "r1"));
    // The completion mark makes this day eligible. Without it the day would be refused and asked
    // for again, and as choice_ is fixed the command would never leave that loop.
    ASSERT_TRUE(writeFile(generation() + "/.backup-complete", "2024-03-02 09:30:00\r\n"));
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
      // A share is connected only when both user and password are set, so clearing one is enough
      // to keep connect and disconnect out of the journal.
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
    // The icon is not recorded; tests tell messages apart by their text.
    env.message = [this](const QString& text, unsigned) { journal_ << "message:" + text; };
    env.closeProgram = [this] { journal_ << "close"; };
    env.progress = [this](bool show, int position) { bar_ << QStringLiteral("%1:%2").arg(show).arg(position); };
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
  QStringList bar_;  // "shown:position" of each progress call
  // Index into the offered labels; -1 cancels.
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
  // Exactly three entries also prove that the workers are not restarted after a successful
  // restore, as the program closes instead.
  ASSERT_EQ(journal_.size(), 3);
  EXPECT_EQ(journal_[0], "stop") << "workers stop before anything is copied";
  EXPECT_TRUE(journal_[1].startsWith("message:"));
  EXPECT_EQ(journal_[2], "close");
}

TEST_F(RestoreTest, TheBarMovesOnWithEachStepOfTheRestore) {
  ASSERT_EQ(KRRunRestore(Env()).outcome, KRRestoreOutcome::Restored);
  // The bar is shown at 0 before the first step, moves through 1 to 6, and is hidden at the last
  // position it reached, which gives the closing "0:6".
  EXPECT_EQ(bar_, (QStringList{"1:0", "1:1", "1:2", "1:3", "1:4", "1:5", "1:6", "0:6"}));
}

// A day whose backup failed, or that a backup is writing now, is listed as
// such and refused, before the workers stop or when it lost its mark since.
TEST_F(RestoreTest, ADayThatIsNotCompleteIsLabelledAndRefused) {
  const QString partial = backup() + "/20240303";
  ASSERT_TRUE(writeFile(partial + "/ItemMaster.csv", "partial master"));
  const QString incomplete = "2024/03/03" + LoadKRString(40511);
  const QString refusal = "message:" + LoadKRString(40510);
  KRRestoreEnv env = Env();
  std::vector<int> answers;
  env.chooseGeneration = [&](const QStringList& labels) {
    labels_ = labels;
    // Each call uses up one scripted answer: 2 picks the complete day, another positive number the
    // partial one, and a negative number cancels. The script must end with a complete day or a
    // cancel, since a refused pick asks again and would find the list empty.
    const int answer = answers.front();
    answers.erase(answers.begin());
    // The label is looked up by its text, so the test does not depend on the order in which the
    // days are offered.
    return answer < 0 ? -1 : static_cast<int>(labels.indexOf(answer == 2 ? "2024/03/02" : incomplete));
  };

  answers = {3, -1};  // the partial day, then cancel
  EXPECT_EQ(KRRunRestore(env).outcome, KRRestoreOutcome::Cancelled);
  EXPECT_TRUE(labels_.contains("2024/03/02"));
  EXPECT_TRUE(labels_.contains(incomplete));
  // The refusal stands alone: the choice is settled before stopWorkers is called.
  EXPECT_EQ(journal_, QStringList{refusal}) << "no worker stopped";
  EXPECT_EQ(readFile(root_.path("ItemMaster.csv")), "live master");

  journal_.clear();
  answers = {3, 2};  // the partial day, then the complete one
  KRRestoreReport r = KRRunRestore(env);
  EXPECT_EQ(r.outcome, KRRestoreOutcome::Restored);
  EXPECT_EQ(r.generation, generation());
  // The refusal comes first, and the second answer then lets the same run carry on to a full
  // restore.
  EXPECT_EQ(journal_.value(0), refusal);
  EXPECT_EQ(readFile(root_.path("ItemMaster.csv")), "restored master");

  // The complete day loses its mark while the workers stop (a backup into it began).
  ASSERT_TRUE(writeFile(root_.path("ItemMaster.csv"), "live master"));
  journal_.clear();
  answers = {2};
  // Removing the mark here places the change after the choice was accepted but before the copy, so
  // the refusal has to come from the restore itself.
  env.stopWorkers = [&] {
    journal_ << "stop";
    QFile::remove(generation() + "/.backup-complete");
    return true;
  };
  r = KRRunRestore(env);
  EXPECT_EQ(r.outcome, KRRestoreOutcome::Refused);
  // Nothing was copied, so the workers start again and no "close" follows.
  EXPECT_EQ(journal_, (QStringList{"stop", refusal, "restart"}));
  EXPECT_EQ(readFile(root_.path("ItemMaster.csv")), "live master");
}

TEST_F(RestoreTest, CancelAndBusyWorkersChangeNothing) {
  // The folder is accepted and only the generation is cancelled, so the empty journal shows that
  // the workers were not touched.
  choice_ = -1;
  EXPECT_EQ(KRRunRestore(Env()).outcome, KRRestoreOutcome::Cancelled);
  EXPECT_EQ(readFile(root_.path("ItemMaster.csv")), "live master");
  EXPECT_TRUE(journal_.isEmpty());

  choice_ = 0;
  workersStop_ = false;
  EXPECT_EQ(KRRunRestore(Env()).outcome, KRRestoreOutcome::WorkersBusy);
  EXPECT_EQ(readFile(root_.path("ItemMaster.csv")), "live master");
  // Restart follows even a failed stop, because some workers may have stopped before the busy one
  // held out.
  EXPECT_EQ(journal_, (QStringList{"stop", "restart"}));

  journal_.clear();
  cancelFolder_ = true;
  EXPECT_EQ(KRRunRestore(Env()).outcome, KRRestoreOutcome::Cancelled);
  EXPECT_TRUE(journal_.isEmpty());
}

TEST_F(RestoreTest, AShareIsConnectedAndDisconnectedAndThePasswordIsNeverLogged) {
  KRRestoreEnv env = Env();
  // The choice arrives filled from the settings, so leaving it alone gives the command both a user
  // and a password and makes it connect.
  env.chooseFolder = [](KRBackupFolderChoice& c) { return true; };  // keeps user and password
  choice_ = -1;                                                     // cancel the generation
  EXPECT_EQ(KRRunRestore(env).outcome, KRRestoreOutcome::Cancelled);
  // Cancelling after the connection still has to release the share.
  EXPECT_EQ(journal_, (QStringList{"connect", "disconnect"}));

  journal_.clear();
  // This replacement writes nothing to the journal, so the single entry expected below is the
  // error message. No "disconnect" may appear, since no connection was made.
  env.connect = [](QString& e, const QString&, const QString&, const QString&) {
    e = "refused";
    return false;
  };
  EXPECT_EQ(KRRunRestore(env).outcome, KRRestoreOutcome::ConnectFailed);
  ASSERT_EQ(journal_.size(), 1);
  EXPECT_FALSE(journal_[0].contains("s3cret-pw"));
  // The log gets more than the message box does, namely the error text and the path, so the files
  // are searched for the password as well.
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
  // The test asks only for more than zero and leaves the exact count open.
  EXPECT_GT(r.failedCopies, 0);
  EXPECT_EQ(readFile(root_.path("ItemMaster.csv")), "restored master") << "the rest is still restored";
  // The program closes after a partial restore too, as the live files have already been replaced.
  EXPECT_TRUE(journal_.contains("close"));
}

}  // namespace
