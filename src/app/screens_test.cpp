// The checkout screens with the item list they open, as the program makes
// and wires them (RegisterScreens): the item search of the correction
// screen. The item list is driven as the frame drives it, by its commands
// (each screen's control ids are its own).

#include "app/screens.h"

#include "checkout/correct_view.h"
#include "checkout/recognize_view.h"

#include "foundation/kr_messages.h"
#include "shell/client_doc.h"
#include "shell/shell_test_support.h"
#include "shell/ui/checkout_dialogs.h"
#include "shell/ui/item_img_list.h"
#include "shell/ui/screen_nav_test_support.h"
#include "shell/ui/screen_registry.h"
#include "shell/ui/ui_test_support.h"

#include <gtest/gtest.h>

namespace {

// The item list's grid and back button.
constexpr int kItemGrid = 1109;
constexpr int kItemListBack = 1032;

class ProgramScreens : public mv::WithTestApp, public ::testing::Test {
 protected:
  ProgramScreens() {
    RegisterScreens();
    mv::setNav(&nav);
    doc.m_EditHistMan.Bind(&doc);
    for (const char* code : {"4901", "4902", "4903"}) {
      CKRItem item;
      item.m_strItemCode = QString::fromLatin1(code);
      item.m_strItemName = QStringLiteral("パン") + item.m_strItemCode;
      item.m_strSortString = item.m_strItemCode;
      item.m_dUnitPrice = 100;
      doc.m_ItemMaster.push_back(item);
    }
    doc.RecalcItemListForSale();
  }
  ~ProgramScreens() override {
    for (auto& [index, view] : nav.views) delete view;
    mv::setNav(nullptr);
    KRClearScreenFactories();
    KRCheckoutDialogsOf() = kept;
  }

  // The screen of index as the frame makes it, in the test's view table.
  template <class Screen>
  Screen* Make(int index) {
    auto* screen = dynamic_cast<Screen*>(KRScreenFactoryOf(index)(doc));
    EXPECT_NE(screen, nullptr);
    screen->resize(1024, 768);
    screen->OnInitialUpdate();
    nav.views[index] = screen;
    return screen;
  }

  // A recognised tray of three breads (4901 each, 4902 its second
  // candidate); the second bread tapped.
  CKRResultList& TrayWithTappedBread() {
    CKRResultList& list = doc.GetCurrentResultList();
    std::lock_guard<std::recursive_mutex> lock(list.m_csImage);
    list.m_imgTray = cv::Mat(300, 400, CV_8UC3, cv::Scalar(40, 40, 40));
    for (int i = 0; i < 3; ++i) {
      CKRResult r;
      const int x = 25 + 60 * i;
      r.m_ptArr.m_points = {{x, 100}, {x + 50, 100}, {x + 50, 150}, {x, 150}};
      r.m_listCandidate.insert(CKRResultData(QStringLiteral("4901"), 1.0));
      r.m_listCandidate.insert(CKRResultData(QStringLiteral("4902"), 2.0));
      r.m_resultData = *r.m_listCandidate.GetAt(0);
      list.push_back(r);
    }
    list.m_nStage = RESULT_STAGE_RECOGNIZED;
    list.m_nSelected = 1;
    doc.m_EditHistMan.AddHistOf(list, CUpdateHint(KR_HINT_SNAPSHOT));  // the recognition's own state
    return list;
  }

  const KRCheckoutDialogs kept = KRCheckoutDialogsOf();
  shelltest::Terminal terminal;
  CKRClientDoc doc{terminal.settings.get()};
  mv::test::FakeScreenNav nav;
};

// Search on the correction screen opens the item list as a picker for the
// tapped bread: the items on sale, with prices as SHOW_PRICE_AT_ITEM_LIST
// says. A pick corrects that bread (one undo step) and goes on to the
// recognition screen; back returns to the correction screen with the tray
// as it was.
TEST_F(ProgramScreens, SearchOnTheCorrectionScreenPicksAnItemForTheTappedBread) {
  terminal.settings->SHOW_PRICE_AT_ITEM_LIST = 1;
  terminal.settings->SHOW_CORRECT_SEARCH_BUTTON = 1;
  doc.m_ItemMaster[2].m_nEnableFlag = 0;  // not on sale
  doc.RecalcItemListForSale();
  auto* recognize = Make<CKRRecognizeView>(KR_VIEW_RECOGNIZE);
  auto* correct = Make<CKRCorrectView>(KR_VIEW_CORRECT);
  CKRClientView* itemList = Make<CKRClientView>(KR_VIEW_ITEM_LIST);
  ASSERT_TRUE(recognize != nullptr && correct != nullptr && itemList != nullptr);
  CKRItemImgList* grid = nullptr;
  for (QObject* child : itemList->children()) {
    if (grid == nullptr) grid = dynamic_cast<CKRItemImgList*>(child);
  }
  ASSERT_NE(grid, nullptr);
  CKRResultList& tray = TrayWithTappedBread();
  nav.Switch(KR_VIEW_CORRECT);

  // Back from the list: the correction screen again, nothing changed.
  correct->OnBnClickBtnSearch();
  ASSERT_EQ(nav.active, KR_VIEW_ITEM_LIST);
  ASSERT_NE(grid->m_pItemList, nullptr);
  EXPECT_EQ(grid->m_pItemList->size(), 2u) << "the items on sale";
  EXPECT_EQ(grid->m_bShowPrice, 1);
  itemList->OnCommand(kItemListBack, 0);
  ASSERT_EQ(nav.active, KR_VIEW_CORRECT);
  EXPECT_EQ(tray.m_nSelected, 1);
  EXPECT_EQ(correct->m_lstCandidate->m_nCount, 2) << "the tapped bread's candidates";
  EXPECT_EQ(tray[1].GetItemCode(), QStringLiteral("4901"));
  EXPECT_EQ(doc.m_EditHistMan.GetUndoCount(), 0);

  // A pick: the tapped bread becomes that item, the tray total follows.
  correct->OnBnClickBtnSearch();
  ASSERT_EQ(nav.active, KR_VIEW_ITEM_LIST);
  int picked = -1;
  for (size_t i = 0; i < grid->m_pItemList->size(); ++i) {
    if ((*grid->m_pItemList)[i].m_strItemCode == QStringLiteral("4902")) picked = static_cast<int>(i);
  }
  ASSERT_GE(picked, 0);
  grid->SetSelect(picked);
  itemList->OnCommand(kItemGrid, 0);
  EXPECT_EQ(nav.active, KR_VIEW_RECOGNIZE);
  EXPECT_EQ(tray[1].GetItemCode(), QStringLiteral("4902"));
  EXPECT_TRUE(tray[1].IsCorrected());
  EXPECT_EQ(tray[0].GetItemCode(), QStringLiteral("4901")) << "only the tapped bread";
  EXPECT_EQ(doc.m_EditHistMan.GetUndoCount(), 1);
  EXPECT_DOUBLE_EQ(tray.m_dAmount, 300);
}

}  // namespace
