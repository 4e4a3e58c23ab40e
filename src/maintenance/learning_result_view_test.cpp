// The learning result screen with the real workers on small sample files:
// the automatic reflection, the pending flag, the return, link mode and the
// hover texts.

#include "maintenance/learning_result_view.h"

#include "maintenance/maintenance_test_support.h"

#include "engine/learning_test_support.h"
#include "foundation/kr_utility.h"
#include "model/result_list_map.h"
#include "shell/link_files.h"
#include "shell/string_table.h"

#include <QFile>

#include <gtest/gtest.h>

#include <random>

namespace mv::maint::test {
namespace {

// Runs the screen with its real workers. Settings are changed before the learning data is loaded
// and the screen is made, and TearDown ends any run so that no worker outlives the test that
// started it.
class LearningResultViewTest : public ScreensFixture {
 protected:
  void SetUp() override {
    // With 0 the reflection collects its samples from files, which is where WriteSamples puts
    // them.
    S().DB_USED = 0;
    S().m_learnParam.INIT_EXCLUDE_SCORE = 0.0;
    doc->LoadLearning(0);
    screen = Make<CKRLearningResultView>(KR_VIEW_LEARNING_RESULT);
  }
  void TearDown() override {
    screen->StopThread(KR_THREAD_ALL, false);
    screen->WaitThreadsStopped(10000);
  }
  // Writes six samples per item, numbered on across the items: 1 to 6 for the first, 7 to 12 for
  // the second. The fixed seeds make each run draw the same samples.
  void WriteSamples() {
    const auto items = mv::test::MakeSyntheticItems(3, S().m_learnParam.GetFeatureLength(), 7, 6.0);
    std::mt19937 rng(8);
    CKRResultListMap archive;
    int number = 0;
    for (const auto& item : items) {
      for (int k = 0; k < 6; ++k) {
        CKRResult r = mv::test::MakeSample(item.code, mv::test::DrawSample(item, rng), ++number);
        r.m_strTerminalCode = QStringLiteral("T1");
        r.m_strRecogDateTime = QStringLiteral("20240301-120000");
        r.m_nItemNumber = number;
        archive[r.GetItemCode()].push_back(r);
      }
    }
    // A fatal assertion leaves only this helper; the test that called it goes on after a failed
    // save.
    ASSERT_TRUE(archive.SaveCsv(CKRUtility::GetRecogDataDir()));
  }
  // Both fields must be set before the switch, because the screen reads the flag while it is being
  // activated.
  void Reflect(int returnView) {
    screen->m_nReturnView = returnView;
    screen->m_bAutoReflect = 1;
    nav.Switch(KR_VIEW_LEARNING_RESULT);
  }
  bool Returned(int view) {
    // Worker reports are posted to this thread, so it has to keep handling messages while it
    // waits; a plain sleep would never see the return.
    return shelltest::PumpUntil([&] { return nav.active == view; }, 20000);
  }
  CKRLearningResultView* screen = nullptr;
};

TEST_F(LearningResultViewTest, AutomaticReflectionHidesReflectClearsTheFlagOnSuccessAndReturns) {
  WriteSamples();
  app.m_bLearningPending = 1;
  Reflect(KR_VIEW_MAINTENANCE);
  // isVisibleTo asks whether the button would show if the screen did, so the check holds even when
  // the screen itself is not on display.
  EXPECT_FALSE(screen->Button(IDC_BTN_REFLECT)->isVisibleTo(screen));
  // Checked before any waiting: the flag is used up within the switch itself, not at the end of
  // the run.
  EXPECT_EQ(screen->m_bAutoReflect, 0);
  ASSERT_TRUE(Returned(KR_VIEW_MAINTENANCE));
  EXPECT_EQ(screen->MessageText(), LoadKRString(40045));
  EXPECT_EQ(app.m_bLearningPending.load(), 0);
  EXPECT_TRUE(doc->GetLearner(0) != nullptr);
}

// No samples are written here, so the reflection has nothing to learn from and cannot end well.
TEST_F(LearningResultViewTest, AFailedReflectionKeepsTheFlagAndOffersReflectAgain) {
  app.m_bLearningPending = 1;
  Reflect(KR_VIEW_MAINTENANCE);
  ASSERT_TRUE(shelltest::PumpUntil([&] { return !screen->IsBusy(); }, 20000));
  // The run may count as ended while its last posted reports are still queued; they must be
  // handled before the buttons are checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(app.m_bLearningPending.load(), 1);
  EXPECT_TRUE(screen->Button(IDC_BTN_REFLECT)->isVisibleTo(screen));
  // Presses while nothing runs start again; the hover texts follow the buttons.
  const mv::Rect reflect = screen->Button(IDC_BTN_REFLECT)->GetParentRect();
  screen->MouseMove(0, reflect.left + 5, reflect.top + 5);
  EXPECT_EQ(screen->MessageText(), LoadKRString(40144));
}

// The delete button is offered beside reflect while nothing runs, between
// back and reflect; on Yes every sample file and the learning result go and
// the learner is emptied.
TEST_F(LearningResultViewTest, DeleteRemovesEverySampleFileAndTheLearningResult) {
  WriteSamples();
  const QString result = CKRUtility::GetLearningResultFile(S().m_learnParam.LEARNING_RECOGNIZE_MODE);
  // Only the file's existence matters here, since the test checks that it is removed and never
  // loads it.
  shelltest::WriteBytes(result, "model");
  nav.Switch(KR_VIEW_LEARNING_RESULT);
  CKRButton* del = screen->Button(1058);
  EXPECT_TRUE(del->isVisibleTo(screen));
  const QRect deleteRect = del->geometry();
  EXPECT_TRUE(screen->rect().contains(deleteRect));
  for (int id : {IDC_BTN_BACK, IDC_BTN_REFLECT}) {
    EXPECT_FALSE(deleteRect.intersects(screen->Button(id)->geometry())) << id;
  }
  const QDir data(CKRUtility::GetRecogDataDir());
  // Without this check the later test for an empty folder would also pass if no sample had ever
  // been written.
  ASSERT_FALSE(data.entryList({"RecogItem_*.csv"}).isEmpty());
  // Queued before the press, as the question is asked inside OnBnClickBtnDelete.
  terminal->messages.QueueAnswer(IDYES);
  screen->OnBnClickBtnDelete();
  ASSERT_TRUE(shelltest::PumpUntil([&] { return !screen->IsBusy(); }, 20000));
  QCoreApplication::processEvents();
  EXPECT_EQ(screen->MessageText(), LoadKRString(40047));
  EXPECT_TRUE(data.entryList({"RecogItem_*.csv"}).isEmpty());
  EXPECT_FALSE(QFile::exists(result));
  EXPECT_FALSE(del->isVisibleTo(screen));  // nothing left to delete
  EXPECT_TRUE(screen->Button(IDC_BTN_BACK)->isVisibleTo(screen));
}

TEST_F(LearningResultViewTest, LinkModeBackClearsTheCommandFileOfTheRequestBeingServed) {
  terminal->LinkMode(QStringLiteral("STANDARD"));
  struct Case {
    int state;
    const char* cleared;
    const char* kept;
  };
  for (const Case& c : {Case{KR_LINK_STATE_MAINTENANCE, "maintenance.txt", "master.txt"},
                        Case{KR_LINK_STATE_MASTER, "master.txt", "maintenance.txt"}}) {
    // Both files are written anew in each round, so the file cleared in the first round is there
    // again to be the kept one in the second.
    for (const char* name : {"maintenance.txt", "master.txt"}) shelltest::WriteBytes(terminal->InLink(name), "x");
    app.m_nLinkState = c.state;
    screen->m_nReturnView = KR_VIEW_LINK_WAIT;
    screen->OnBnClickBtnBack();
    EXPECT_FALSE(QFile::exists(terminal->InLink(c.cleared))) << c.cleared;
    EXPECT_TRUE(QFile::exists(terminal->InLink(c.kept))) << c.kept;
    EXPECT_EQ(nav.switches.back(), KR_VIEW_LINK_WAIT);
  }
}

TEST_F(LearningResultViewTest, PressesAreIgnoredWhileAWorkerRuns) {
  WriteSamples();
  Reflect(KR_VIEW_MAINTENANCE);
  // The run may already be over on a fast machine, so the presses are tried only while it lasts;
  // the return is checked either way.
  if (screen->IsBusy()) {
    screen->OnBnClickBtnCorrect();
    screen->MouseMove(0, 0, 0);
    EXPECT_NE(nav.active, KR_VIEW_ITEM_LIST);
  }
  ASSERT_TRUE(Returned(KR_VIEW_MAINTENANCE));
}

}  // namespace
}  // namespace mv::maint::test
