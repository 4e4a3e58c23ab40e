// The maintenance menu in the middle of a customer with gathered trays, on
// the program's real frame and screens (RegisterScreens) and its real sale
// workers over a record-file POS: the menu is not opened while a sale is
// handed over; the tray the recognition screen showed stays the customer's;
// a sale the POS already holds stays that held sale while its trays wait
// aside, whatever the menu's screens capture and learn meanwhile.

#include "app/screens.h"

#include "checkout/main_view.h"
#include "checkout/recognize_view.h"

#include "foundation/kr_messages.h"
#include "foundation/settings.h"
#include "model/utf16_file.h"
#include "platform/clock.h"
#include "poslink/export_recog_item.h"
#include "poslink/sale_writers.h"
#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/frame_logic.h"
#include "shell/seam_doubles.h"
#include "shell/shell_test_support.h"
#include "shell/string_table.h"
#include "shell/ui/checkout_dialogs.h"
#include "shell/ui/kr_button.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/screen_registry.h"
#include "shell/ui/ui_test_support.h"
#include "shell/ui_dispatcher.h"

#include <QDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

constexpr int kMaintenanceDuringSaleText = 41502;

using shelltest::Gate;

// The real writers over a POS folder on a slow share (the record's commit
// waits at a gate the test may close), whose statistics fail once when told.
class SaleWritersOfTheTest : public SaleWriters {
 public:
  bool CommitRecord(PreparedRecord& prepared, PosFailure* failure) override {
    commit.Pass();
    return SaleWriters::CommitRecord(prepared, failure);
  }
  bool WriteCheckoutData(SaleTrays trays, const CKRItemList& master, const CheckoutDataParams& params,
                         PosFailure* failure, std::vector<bool>* written) override {
    if (failStatistics.exchange(false)) {
      if (failure != nullptr) *failure = PosFailure{KR_MSG_CHECKOUT_FILE_FAILED, QStringLiteral("\ninjected")};
      return false;
    }
    return SaleWriters::WriteCheckoutData(trays, master, params, failure, written);
  }
  Gate commit;
  std::atomic<bool> failStatistics{false};
};

class MenuDuringCheckout : public mv::WithTestApp, public ::testing::Test {
 protected:
  MenuDuringCheckout() {
    mv::UiDispatcher::Install();
    mv::setClock(&clock);
    mv::setMonitorSource(&monitors);
    pos = terminal.root + QStringLiteral("/../pos");
    QDir().mkpath(pos);
    CKRSettings& s = S();
    s.IS_GATHER_ACCOUNT = 1;
    s.PLU_EXPORT_TYPE = 1;
    s.LINK_TYPE = QStringLiteral("STANDARD");
    s.ACCOUNT_PATH = pos;
    s.TERMINAL_CODE = QStringLiteral("7");
    s.LAST_RECOG_NO = 41;
    s.ERROR_MESSAGE_TIME = 1;
    s.FINISH_MESSAGE_TIME = 1;
    s.MAKE_MASTER_DATA = 0;
    s.m_learnParam.IS_REALTIME_LEARNING = 0;
    EXPECT_TRUE(s.Save());
    EXPECT_TRUE(s.SaveLastRecog());
    for (const auto& [code, price] : {std::pair{"100", 120.0}, std::pair{"200", 180.0}, std::pair{"300", 240.0}}) {
      CKRItem item;
      item.m_strItemCode = QString::fromLatin1(code);
      item.m_strItemName = QStringLiteral("パン") + item.m_strItemCode;
      item.m_dUnitPrice = price;
      doc.m_ItemMaster.push_back(item);
    }
    doc.RecalcItemListForSale();
    doc.m_bDataReady = 1;
    doc.m_tHousekeepingDate.store(clock.now().toSecsSinceEpoch());
    app.m_pSettings = terminal.settings.get();
    doc.m_pApp = &app;
    SetKRAppData(&app);
    InstallSaleJournal(doc);
    SetSaleWriters(&writers);
    RegisterScreens();
    frame = std::make_unique<CMainFrame>(&doc);
    EXPECT_TRUE(frame->Create());
    doc.m_pFrame = frame.get();
    doc.m_pMainScreen = &frame->MainScreen();
    EXPECT_TRUE(frame->CreateAllView());
  }
  ~MenuDuringCheckout() override {
    writers.commit.Open();
    Settled();
    frame.reset();
    doc.m_pFrame = nullptr;
    doc.m_pMainScreen = nullptr;
    KRClearScreenFactories();
    KRCheckoutDialogsOf() = kept;
    SetSaleWriters(nullptr);
    SharedSaleJournal().Clear();
    SetKRAppData(nullptr);
    mv::setMonitorSource(nullptr);
    mv::setClock(nullptr);
  }

  CKRSettings& S() { return *terminal.settings; }
  CKRMainView* Main() const { return dynamic_cast<CKRMainView*>(frame->GetView(KR_VIEW_MAIN)); }
  CKRRecognizeView* Recognition() const { return dynamic_cast<CKRRecognizeView*>(frame->GetView(KR_VIEW_RECOGNIZE)); }
  // The menu's 戻る, as its button's tap commands it.
  void LeaveMenu() { frame->GetView(KR_VIEW_MAINTENANCE)->OnCommand(IDC_BTN_BACK, 0); }
  void Show(int index) { frame->SwitchView(frame->GetView(index)); }

  // Recognised trays of the codes given, the last one current, as the
  // screens leave them: the last one on the recognition screen, or, none
  // given for it, the empty tray the main screen takes the next one into.
  void PutTrays(const std::vector<QStringList>& trays) {
    doc.ClearResultList();
    for (size_t i = 0; i < trays.size(); ++i) {
      if (i > 0) {
        ASSERT_TRUE(doc.AddResultList());
      }
      if (trays[i].isEmpty()) continue;
      CKRResultList& tray = doc.GetCurrentResultList();
      {
        std::lock_guard<std::recursive_mutex> lock(tray.m_csImage);
        for (const QString& code : trays[i]) {
          CKRResult region;
          region.m_resultData.m_strItemCode = code;
          const int x = 20 + 60 * static_cast<int>(tray.size());
          region.m_ptArr.m_points = {{x, 40}, {x + 50, 40}, {x + 50, 90}, {x, 90}};
          region.m_imgRegion = cv::Mat(50, 50, CV_8UC3, cv::Scalar(0, 120, 200));
          region.m_imgMask = cv::Mat(50, 50, CV_8UC1, cv::Scalar(255));
          tray.push_back(region);
        }
        tray.m_imgWork = cv::Mat(120, 400, CV_8UC3, cv::Scalar(40, 40, 40));
        tray.m_imgTray = tray.m_imgWork.clone();
        tray.m_pLearnParam = &S().m_learnParam;
        tray.m_tmRecog = clock.now();
        tray.m_nStage = RESULT_STAGE_RECOGNIZED;
      }
      doc.RepriceTray(tray);
      clock.advanceMs(1000);
    }
  }

  // Whether both sale workers have let go.
  bool SaleWorkersFree() const {
    return !frame->IsSaleBeingFinished() && !frame->MainScreen().IsSaleBeingFinished();
  }
  // Until the sale under way has settled, with the calls it posted.
  void Settled() {
    EXPECT_TRUE(shelltest::PumpUntil([&] { return SaleWorkersFree(); }));
    shelltest::PumpUntil([] { return false; }, 50);
  }

  KRTrayPrice Total() const {
    KRTrayPrice sum;
    EXPECT_TRUE(doc.PriceOfTrays(sum));
    return sum;
  }
  // The sale records the POS got.
  QStringList Records() const { return QDir(pos).entryList(QDir::Files, QDir::Name); }
  // The recognition numbers of today's statistics, in order.
  std::vector<int> Counted() const {
    std::vector<int> numbers;
    const QString file = CKRUtility::GetRecogCheckOutDir() + QStringLiteral("/20260314/RecogTime_7_20260314.csv");
    const QString text = mv::decodeUtf16File(shelltest::ReadBytes(file));
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
      bool ok = false;
      const int n = line.section(u',', 0, 0).toInt(&ok);
      if (ok) numbers.push_back(n);
    }
    return numbers;
  }
  QStringList Boxes() const {
    QStringList texts;
    for (const auto& shown : terminal.messages.shown) texts << shown.text;
    return texts;
  }

  const KRCheckoutDialogs kept = KRCheckoutDialogsOf();
  mv::ManualClock clock{QDateTime(QDate(2026, 3, 14), QTime(10, 0, 3))};
  mv::FakeMonitorSource monitors{{{0, QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 768), mv::kMonitorPrimary}}};
  shelltest::Terminal terminal;
  CKRClientDoc doc{terminal.settings.get()};
  CKRClientAppData app;
  SaleWritersOfTheTest writers;
  QString pos;
  std::unique_ptr<CMainFrame> frame;
};

// While 登録 hands a sale over (its record on its way to a slow POS share),
// the maintenance menu is not opened, from the menu bar on either screen nor
// by the main screen's corner gesture: the clerk is told why, the trays
// stay where the sale settles them, and the sale is the only one. Once it
// has gone the menu opens and brings nothing back.
TEST_F(MenuDuringCheckout, TheMenuIsRefusedWhileASaleIsHandedOver) {
  const struct {
    const char* name;
    int screen;
    bool gesture;
  } cases[] = {
      {"the menu bar during the recognition screen's 登録", KR_VIEW_RECOGNIZE, false},
      {"the menu bar during the main screen's 登録", KR_VIEW_MAIN, false},
      {"the corner gesture during the main screen's 登録", KR_VIEW_MAIN, true},
  };
  int records = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PutTrays({{"100", "200"}, {"300"}, c.screen == KR_VIEW_MAIN ? QStringList{} : QStringList{"100", "100"}});
    Show(c.screen);
    terminal.messages.shown.clear();
    writers.commit.Close();
    if (c.screen == KR_VIEW_MAIN) {
      Main()->OnBnClickBtnAccount(1);
    } else {
      Recognition()->OnBnClickBtnAccount1();
    }
    ASSERT_TRUE(shelltest::PumpUntil([&] { return writers.commit.Waiting() == 1; })) << "the record on its way";

    if (c.gesture) {
      // The clerk taps the screen once it has been on the display a moment.
      frame->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
      ASSERT_TRUE(shelltest::PumpUntil([&] { return frame->IsShownViewPainted(); }));
      QThread::msleep(mv::ShownScreenInput::kSeenAfterPaintMs);
      for (int i = 0; i < 5; ++i) QTest::mouseClick(Main(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
      ASSERT_TRUE(shelltest::PumpUntil([&] { return !terminal.messages.shown.empty(); }));
    } else {
      EXPECT_TRUE(frame->ExecuteCommand(ID_VIEW_MAINTENANCE));
    }
    EXPECT_EQ(Boxes(), QStringList{LoadKRString(kMaintenanceDuringSaleText)});
    EXPECT_EQ(frame->ActiveViewIndex(), c.screen);
    EXPECT_FALSE(doc.HasTraysAside());

    writers.commit.Open();
    Settled();
    ++records;
    EXPECT_EQ(Records().size(), records) << "the sale reached the POS once";
    EXPECT_EQ(frame->ActiveViewIndex(), KR_VIEW_MAIN);
    EXPECT_FALSE(doc.IsResultExist()) << "settled";

    EXPECT_TRUE(frame->ExecuteCommand(ID_VIEW_MAINTENANCE));
    EXPECT_EQ(frame->ActiveViewIndex(), KR_VIEW_MAINTENANCE);
    LeaveMenu();
    EXPECT_EQ(frame->ActiveViewIndex(), KR_VIEW_MAIN);
    EXPECT_FALSE(doc.IsResultExist()) << "nothing of the sale comes back";
    EXPECT_FALSE(Main()->m_btnAccount1->isVisibleTo(Main()));
  }
  EXPECT_EQ(Counted(), (std::vector<int>{42, 43, 44, 45, 46, 47, 48})) << "every tray counted once";
}

// The menu opened on the recognition screen (the menu bar) keeps the tray
// that screen showed: back from the menu, it is one of the customer's trays
// at its price. With room for another tray the main screen takes the next
// one beside them; with five trays there is none, and the recognition
// screen shows the last one again, for 登録 or 取消.
TEST_F(MenuDuringCheckout, TheTrayOfTheRecognitionScreenStaysTheCustomersAcrossTheMenu) {
  const struct {
    const char* name;
    std::vector<QStringList> trays;
    int screen;  // back from the menu
    int count;
    int current;
  } cases[] = {
      {"two trays", {{"100", "200"}, {"300", "300"}}, KR_VIEW_MAIN, 3, 2},
      {"five trays", {{"100"}, {"200"}, {"100"}, {"200"}, {"300", "300"}}, KR_VIEW_RECOGNIZE, 5, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PutTrays(c.trays);
    Show(KR_VIEW_RECOGNIZE);
    const KRTrayPrice before = Total();
    ASSERT_GT(before.amount, 0.0);

    EXPECT_TRUE(frame->ExecuteCommand(ID_VIEW_MAINTENANCE));
    ASSERT_EQ(frame->ActiveViewIndex(), KR_VIEW_MAINTENANCE);
    EXPECT_FALSE(doc.IsResultExist()) << "the menu's screens start from empty trays";
    LeaveMenu();
    shelltest::PumpUntil([] { return false; }, 50);

    EXPECT_EQ(frame->ActiveViewIndex(), c.screen);
    EXPECT_EQ(doc.m_nResultListCount.load(), c.count);
    EXPECT_EQ(doc.m_nResultListIndex.load(), c.current);
    const KRTrayPrice after = Total();
    EXPECT_EQ(after.count, before.count);
    EXPECT_DOUBLE_EQ(after.amount, before.amount);
    EXPECT_TRUE(Main()->m_btnAccount1->isVisibleTo(Main()) || c.screen != KR_VIEW_MAIN) << "offered for 登録";
    Show(KR_VIEW_MAIN);
    doc.DropTrays();
  }
}

// A sale the POS got whose statistics failed waits aside with its trays while
// the clerk is in the menu, and a learning capture there (its own run)
// leaves it alone: back at the checkout it is still that held sale, and 登録
// finishes it once, without a second record for the POS.
TEST_F(MenuDuringCheckout, AHeldSaleStaysThatSaleAcrossTheMenu) {
  PutTrays({{"100", "200"}, {"300"}});
  Show(KR_VIEW_RECOGNIZE);
  writers.failStatistics = true;
  Recognition()->OnBnClickBtnAccount1();
  Settled();
  ASSERT_EQ(Records().size(), 1) << "the POS has the sale";
  ASSERT_TRUE(doc.IsResultExist()) << "its trays stay for the retry";
  const QString held = HeldTrayAdditionRefusal(doc);
  ASSERT_FALSE(held.isEmpty());

  // The menu, and a learning capture of bread 100 there.
  EXPECT_TRUE(frame->ExecuteCommand(ID_VIEW_MAINTENANCE));
  ASSERT_EQ(frame->ActiveViewIndex(), KR_VIEW_MAINTENANCE);
  mv::CaptureModeRequest learning;
  learning.captureMode = 1;
  learning.masterMode = 1;
  learning.exitScreen = KR_VIEW_MAINTENANCE;
  learning.backScreen = KR_VIEW_MAINTENANCE;
  learning.item = doc.m_ItemMaster.FindItem(QStringLiteral("100"));
  frame->MainScreen().SetCaptureMode(learning);
  Show(KR_VIEW_MAIN);
  PutTrays({{"100", "100", "100"}});
  Recognition()->m_nCaptureMode = 1;
  Recognition()->m_pItem = Main()->m_pItem;
  Show(KR_VIEW_RECOGNIZE);
  Recognition()->OnBnClickBtnLearning();
  Settled();
  EXPECT_FALSE(doc.IsResultExist()) << "learnt";
  EXPECT_EQ(Records().size(), 1);

  // Back at the checkout: the customer's trays, still that sale.
  EXPECT_TRUE(frame->ExecuteCommand(ID_VIEW_MAINTENANCE));
  LeaveMenu();
  ASSERT_EQ(frame->ActiveViewIndex(), KR_VIEW_MAIN);
  ASSERT_TRUE(doc.IsResultExist());
  EXPECT_EQ(HeldTrayAdditionRefusal(doc), held) << "a held sale's trays";
  EXPECT_EQ(Counted(), std::vector<int>{}) << "nothing counted yet";

  Main()->OnBnClickBtnAccount(1);
  Settled();
  EXPECT_FALSE(doc.IsResultExist()) << "settled";
  EXPECT_EQ(Records().size(), 1) << "no second record for the POS";
  EXPECT_EQ(Counted(), (std::vector<int>{42, 43})) << "each tray counted once";
  EXPECT_TRUE(SharedSaleJournal().HeldSales().empty());
}

}  // namespace
