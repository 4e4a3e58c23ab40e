// The maintenance menu on the screen: what it shows, where, and what its
// back, close and shutdown buttons do.

#include "maintenance/maintenance_view.h"

#include "maintenance/learning_result_view.h"
#include "maintenance/maintenance_test_support.h"

#include "shell/link_files.h"
#include "shell/string_table.h"

#include <QFile>

#include <gtest/gtest.h>

namespace mv::maint::test {
namespace {

class MaintenanceViewTest : public ScreensFixture {
 protected:
  void SetUp() override {
    menu = Make<CKRMaintenanceView>(KR_VIEW_MAINTENANCE);
    result = Make<CKRLearningResultView>(KR_VIEW_LEARNING_RESULT);
    // No learning data: a reflection started here fails at once.
    S().DB_USED = 0;
  }
  bool Shown(int id) { return menu->Button(id)->isVisibleTo(menu); }
  CKRMaintenanceView* menu = nullptr;
  CKRLearningResultView* result = nullptr;
};

TEST_F(MaintenanceViewTest, ControlsCarryTheirIdsAndTheSyncButtonFollowsLinkMode) {
  for (int id : {IDC_BTN_REGIST, IDC_BTN_ITEM_MASTER, IDC_BTN_SHOOT, IDC_BTN_SALES, IDC_BTN_LINK_POS,
                 IDC_BTN_PROVIDE_SERVICE, IDC_BTN_SYNC_PARENT_CHILD, IDC_BTN_BACK, IDC_BTN_LEARNING_RESULT,
                 IDC_BTN_CAMERA_SETTING, IDC_BTN_ENVIRONMENT_SETTING, IDC_BTN_CLOSE, IDC_BTN_SHUTDOWN}) {
    ASSERT_NE(menu->findChild<CKRButton*>(QString::number(id)), nullptr) << id;
  }
  S().IS_PARENT = 1;
  S().CHILD_COUNT = 1;
  nav.Switch(KR_VIEW_MAINTENANCE);
  EXPECT_TRUE(Shown(IDC_BTN_SYNC_PARENT_CHILD));
  EXPECT_EQ(menu->Button(IDC_BTN_SYNC_PARENT_CHILD)->GetWindowText(), LoadKRString(40179));
  terminal->LinkMode(QStringLiteral("STANDARD"));
  nav.Switch(KR_VIEW_MAINTENANCE);
  EXPECT_EQ(menu->Button(IDC_BTN_SYNC_PARENT_CHILD)->GetWindowText(), LoadKRString(40432));
  EXPECT_FALSE(Shown(IDC_BTN_CLOSE) || Shown(IDC_BTN_SHUTDOWN) || Shown(IDC_BTN_ENVIRONMENT_SETTING));
}

TEST_F(MaintenanceViewTest, ChildShowsShootAndLearningResultSideBySideInRowOne) {
  S().IS_PARENT = 0;
  nav.Switch(KR_VIEW_MAINTENANCE);
  EXPECT_TRUE(Shown(IDC_BTN_SHOOT));
  EXPECT_FALSE(Shown(IDC_BTN_ITEM_MASTER));
  const mv::Rect shoot = menu->Button(IDC_BTN_SHOOT)->GetParentRect();
  const mv::Rect learning = menu->Button(IDC_BTN_LEARNING_RESULT)->GetParentRect();
  EXPECT_EQ(shoot.top, learning.top);
  EXPECT_LT(shoot.left, learning.left);
  EXPECT_GT(shoot.top, menu->Length(KR_LEN_TITLE_HEIGHT) - 1);
}

TEST_F(MaintenanceViewTest, BackWithNothingPendingOrOnlySyncWithoutChildrenGoesStraightToCheckout) {
  S().IS_PARENT = 1;
  S().CHILD_COUNT = 0;
  app.m_bChildSyncPending = 1;
  menu->OnBnClickBtnBack();
  EXPECT_TRUE(terminal->messages.shown.empty());
  EXPECT_EQ(nav.switches.back(), KR_VIEW_MAIN);
  EXPECT_EQ(mainPort.captureModes.back().captureMode, 0);
}

TEST_F(MaintenanceViewTest, BackAnsweredNoKeepsBothFlags) {
  S().IS_PARENT = 1;
  S().CHILD_COUNT = 1;
  app.m_bChildSyncPending = 1;
  app.m_bLearningPending = 1;
  terminal->messages.QueueAnswer(IDNO);
  menu->OnBnClickBtnBack();
  ASSERT_EQ(Boxes(), QStringList{LoadKRString(40441)});
  EXPECT_EQ(app.m_bChildSyncPending.load(), 1);
  EXPECT_EQ(app.m_bLearningPending.load(), 1);
  EXPECT_EQ(nav.switches.back(), KR_VIEW_MAIN);
}

TEST_F(MaintenanceViewTest, BackWithBothFlagsDistributesThenReflectsAndAFailedDistributionKeepsTheSyncFlag) {
  S().IS_PARENT = 1;
  S().CHILD_COUNT = 1;
  app.m_bChildSyncPending = 1;
  app.m_bLearningPending = 1;
  int checks = 0;
  // A reachable child whose folder check fails stops the distribution.
  doc->m_steps.CheckChildTerminals = [&](CKRClientDoc&, std::vector<int>& path, std::vector<int>& host) {
    ++checks;
    path = {0};
    host = {1};
    return false;
  };
  terminal->messages.QueueAnswer(IDYES);
  menu->OnBnClickBtnBack();
  EXPECT_GE(checks, 1);
  ASSERT_GE(Boxes().size(), 2);
  EXPECT_EQ(Boxes()[1], LoadKRString(40293));
  EXPECT_EQ(app.m_bChildSyncPending.load(), 1) << "a failed distribution must leave the flag";
  EXPECT_EQ(nav.switches.back(), KR_VIEW_LEARNING_RESULT);
  EXPECT_EQ(result->m_nReturnView, KR_VIEW_MAIN);
  // Without learning data the reflection fails: the flag stays for the next back.
  ASSERT_TRUE(shelltest::PumpUntil([&] { return !result->IsBusy(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(app.m_bLearningPending.load(), 1);
}

// The clerk opens the menu from the main screen with a customer's trays
// gathered (次のトレイ): they wait aside for the clerk's return, untouched by
// what the menu's screens capture; without gathering the trays are cleared.
TEST_F(MaintenanceViewTest, TheCustomersGatheredTraysWaitAsideWhileTheMenuIsOpen) {
  Item(QStringLiteral("100"), QStringLiteral("bun"), QStringLiteral("ばん"));
  for (const bool gather : {true, false}) {
    SCOPED_TRACE(gather ? "gathered" : "not gathered");
    S().IS_GATHER_ACCOUNT = gather ? 1 : 0;
    doc->ClearResultList();
    CKRResultList& first = doc->GetCurrentResultList();
    first.push_back(CKRResult());
    first[0].m_resultData.m_strItemCode = QStringLiteral("100");
    first.m_nStage = RESULT_STAGE_RECOGNIZED;
    ASSERT_TRUE(doc->AddResultList());
    nav.Switch(KR_VIEW_MAINTENANCE);
    EXPECT_FALSE(doc->IsResultExist()) << "the menu's screens start from empty trays";
    EXPECT_EQ(doc->m_nResultListCount.load(), 1);
    EXPECT_EQ(doc->HasTraysAside(), gather);
    ASSERT_EQ(doc->TakeTraysBack(), gather);
    if (!gather) continue;
    EXPECT_EQ(doc->m_nResultListCount.load(), 2);
    EXPECT_TRUE(doc->HasRecognizedResult(0));
  }
  doc->ClearResultList();
}

// In link mode the menu leads back to the link-wait screen, removing the
// maintenance.txt it served; but when the clerk came from the main screen in
// the middle of a customer whose start.txt the POS still waits on, it leads
// back to that customer's main screen (directly, or after the reflection),
// the start left for the sale or the main screen's 戻る to answer.
TEST_F(MaintenanceViewTest, BackInLinkModeLeadsBackToTheCustomerThePosStillWaitsFor) {
  const struct {
    const char* name;
    int linkState;
    bool startWaiting;
    bool reflect;
    int screen;        // the screen the back leads to (through the learning result)
    int mainReturn;    // where the main screen's back then leads, -1: not set
  } cases[] = {
      {"a customer waits", KR_LINK_STATE_RECOGNIZE, true, false, KR_VIEW_MAIN, KR_VIEW_LINK_WAIT},
      {"a customer waits, the learning reflected first", KR_LINK_STATE_RECOGNIZE, true, true, KR_VIEW_MAIN,
       KR_VIEW_LINK_WAIT},
      {"the last customer was served", KR_LINK_STATE_RECOGNIZE, false, false, KR_VIEW_LINK_WAIT, -1},
      {"opened by maintenance.txt", KR_LINK_STATE_MAINTENANCE, false, false, KR_VIEW_LINK_WAIT, -1},
      {"opened by maintenance.txt, reflected first", KR_LINK_STATE_MAINTENANCE, false, true, KR_VIEW_LINK_WAIT, -1},
  };
  terminal->LinkMode(QStringLiteral("MVPOS"));
  S().IS_PARENT = 1;
  S().CHILD_COUNT = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.m_nLinkState = c.linkState;
    app.m_bLearningPending = c.reflect ? 1 : 0;
    const QString start = terminal->InLink(QStringLiteral("start.txt"));
    const QString maintenance = terminal->InLink(QStringLiteral("maintenance.txt"));
    QFile::remove(start);
    if (c.startWaiting) {
      ASSERT_TRUE(shelltest::WriteBytes(start, "\xff\xfe"));
    }
    if (c.linkState == KR_LINK_STATE_MAINTENANCE) {
      ASSERT_TRUE(shelltest::WriteBytes(maintenance, "\xff\xfe"));
    }
    mainPort.captureModes.clear();
    nav.switches.clear();
    result->m_nReturnView = -1;
    if (c.reflect) terminal->messages.QueueAnswer(IDYES);
    nav.Switch(KR_VIEW_MAINTENANCE);
    menu->OnBnClickBtnBack();
    const int leadsTo = c.reflect ? result->m_nReturnView : nav.switches.back();
    EXPECT_EQ(leadsTo, c.screen);
    if (c.reflect) {
      EXPECT_EQ(nav.switches.back(), KR_VIEW_LEARNING_RESULT);
    }
    if (c.mainReturn >= 0) {
      EXPECT_FALSE(mainPort.captureModes.empty());
    }
    if (c.mainReturn >= 0 && !mainPort.captureModes.empty()) {
      EXPECT_EQ(mainPort.captureModes.back().captureMode, 0);
      EXPECT_EQ(mainPort.captureModes.back().backScreen, c.mainReturn);
      EXPECT_EQ(mainPort.captureModes.back().exitScreen, c.mainReturn);
    }
    EXPECT_EQ(QFile::exists(start), c.startWaiting) << "the POS's start is left for the sale";
    // The learning result screen removes it when it is left.
    EXPECT_EQ(QFile::exists(maintenance), c.linkState == KR_LINK_STATE_MAINTENANCE && c.reflect);
    QFile::remove(maintenance);
    // A reflection started here fails at once (no learning data): let it end.
    ASSERT_TRUE(shelltest::PumpUntil([&] { return !result->IsBusy(); }));
    QCoreApplication::processEvents();
  }
}

TEST_F(MaintenanceViewTest, CloseAndShutdownStopTheMainWorkersThenRunTheHousekeepingThenLeave) {
  S().IS_BACKUP = 0;
  terminal->messages.QueueAnswer(IDYES);
  menu->OnBnClickBtnClose();
  EXPECT_EQ(doc->m_bExiting.load(), 1);
  ASSERT_FALSE(mainPort.calls.isEmpty());
  EXPECT_EQ(mainPort.calls.front(), QStringLiteral("StopThread 0x%1 1").arg(0x103, 0, 16));
  EXPECT_TRUE(frame.calls.contains(QStringLiteral("Close")));
  EXPECT_TRUE(terminal->LogHas(QStringLiteral("CKRClientDoc::ExitDoc")));

  frame.calls.clear();
  terminal->messages.QueueAnswer(IDYES);
  S().SHUTDOWN_TYPE = 1;
  menu->OnBnClickBtnShutdown();
  EXPECT_EQ(terminal->power.calls().size(), 1u);
  EXPECT_FALSE(frame.calls.contains(QStringLiteral("Close")));

  // No: nothing happens.
  terminal->messages.QueueAnswer(IDNO);
  mainPort.calls.clear();
  menu->OnBnClickBtnClose();
  EXPECT_TRUE(mainPort.calls.isEmpty());
}

TEST_F(MaintenanceViewTest, ARefusedPowerOffIsReportedAndTheProgramCloses) {
  S().IS_BACKUP = 0;
  terminal->power.setResult(false);
  terminal->messages.QueueAnswer(IDYES);
  menu->OnBnClickBtnShutdown();
  EXPECT_EQ(terminal->power.calls().size(), 1u);
  ASSERT_EQ(Boxes().size(), 2);
  EXPECT_EQ(Boxes()[0], LoadKRString(40295));
  EXPECT_EQ(Boxes()[1], QStringLiteral("電源を切ることができませんでした。\nMiravelを終了します。"));
  EXPECT_EQ(terminal->messages.shown[1].type & 0xF0, MB_ICONERROR);
  EXPECT_FALSE(terminal->progress.shown) << "no progress left over the box";
  EXPECT_TRUE(frame.calls.contains(QStringLiteral("Close")));
  EXPECT_TRUE(terminal->LogHas(QStringLiteral("電源を切ることができませんでした。")));
}

TEST_F(MaintenanceViewTest, EmptyClientSizeLaysOutWithoutFaults) {
  menu->LayoutControls(0, 0);
  menu->LayoutControls(1, 1);
  SUCCEED();
}

}  // namespace
}  // namespace mv::maint::test
