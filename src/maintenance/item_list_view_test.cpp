// The item list on the screen: pages, search, the picks for the
// recognition screens, the icons and the sales screen's marks.

#include "maintenance/item_list_view.h"

#include "maintenance/item_master_view.h"
#include "maintenance/maintenance_test_support.h"
#include "maintenance/recog_edit_view.h"
#include "maintenance/sales_item_view.h"

#include "shell/ui/kr_button.h"
#include "shell/ui/kr_edit.h"

#include "foundation/kr_utility.h"
#include "shell/string_table.h"
#include "shell/text_format.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <functional>
#include <future>
#include <mutex>
#include <opencv2/imgcodecs.hpp>

namespace mv::maint::test {
namespace {

// Builds the expected label from the same formatter and string resource, for example "1/3" and the
// text of 40079, so the tests do not repeat that text.
QString Pages(int current, int pages) {
  return FormatInteger(current) + QLatin1Char('/') + FormatInteger(pages) + LoadKRString(40079);
}

// Makes the list view for a parent terminal. The view copies its source list on activation, so
// items added while it is open appear only after another switch to it.
class ItemListViewTest : public ScreensFixture {
 protected:
  void SetUp() override {
    S().IS_PARENT = 1;
    list = Make<CKRItemListView>(KR_VIEW_ITEM_LIST);
  }
  void OpenAsMaintenance() {
    // Target -1 matches neither recognition view, which makes taps select and nothing more. Search
    // and level marks are on, the picture filter is off.
    list->SetOpenMode(4, -1, true, false, true);
    nav.Switch(KR_VIEW_ITEM_LIST);
  }
  // Five pages of items, each with its picture on disk (picture(i) for item i).
  void FivePagesWithPictures(const std::function<cv::Mat(int)>& picture) {
    const int perPage = list->Grid()->GetPerPage();
    ASSERT_GT(perPage, 0);
    for (int i = 0; i < 5 * perPage; ++i) {
      const QString code = QString::number(i + 1);
      // The reading is padded to three digits so that text order equals creation order: r002 comes
      // before r010, where r2 would come after r10.
      Item(code, QStringLiteral("n%1").arg(i), QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0')));
      const QString path = CKRUtility::GetItemImageFile(code);
      // imwrite does not create folders, so the picture's folder has to exist first.
      QDir().mkpath(QFileInfo(path).path());
      // A failed ASSERT leaves this helper but not the calling test, so callers wrap the call in
      // ASSERT_NO_FATAL_FAILURE.
      ASSERT_TRUE(cv::imwrite(path.toStdString(), picture(i)));
    }
  }
  CKRItemListView* list = nullptr;
};

TEST_F(ItemListViewTest, EmptyListShowsNoPagesAndThreePagesWrap) {
  OpenAsMaintenance();
  EXPECT_EQ(list->PageLabel(), Pages(0, 0));
  // Paging an empty list must leave the label at 0/0 and not wrap to some page.
  list->OnBnClickBtnNext();
  EXPECT_EQ(list->PageLabel(), Pages(0, 0));

  const int perPage = list->Grid()->GetPerPage();
  ASSERT_GT(perPage, 0);
  // One item more than two full pages: with 20 cells a page these are 41 items, the last alone on
  // page 3.
  for (int i = 0; i < 2 * perPage + 1; ++i) Item(QString::number(i + 1), QStringLiteral("n%1").arg(i), QStringLiteral("r"));
  nav.Switch(KR_VIEW_ITEM_LIST);
  EXPECT_EQ(list->PageLabel(), Pages(1, 3));
  EXPECT_EQ(list->CountLabel(), FormatInteger(2 * perPage + 1) + QStringLiteral("点"));
  // Going back from the first page lands on the last, and going on from there returns to the
  // first.
  list->OnBnClickBtnPrev();
  EXPECT_EQ(list->PageLabel(), Pages(3, 3));
  list->OnBnClickBtnNext();
  EXPECT_EQ(list->PageLabel(), Pages(1, 3));
}

TEST_F(ItemListViewTest, SearchFindsKanaAndFullWidthAndMovesOnAndWraps) {
  Item("1", QStringLiteral("ａｂｃロール"), QStringLiteral("あ"));
  Item("2", QStringLiteral("メロンパン"), QStringLiteral("めろんぱん"));
  Item("3", QStringLiteral("あんぱん"), QStringLiteral("あんぱん"));
  OpenAsMaintenance();
  // The half-width text has to find the full-width letters in the name of item 1.
  list->SearchBox()->setText(QStringLiteral("abc"));
  list->OnBnClickBtnSearch();
  ASSERT_NE(list->Grid()->GetSelectItem(), nullptr);
  EXPECT_EQ(list->Grid()->GetSelectItem()->m_strItemCode, QStringLiteral("1"));
  // The katakana text matches item 2 as written and item 3 through its hiragana. Which of them
  // comes first is left open; the test asks for two different hits and a third search that returns
  // to the first.
  list->SearchBox()->setText(QStringLiteral("パン"));
  list->OnBnClickBtnSearch();
  const QString first = list->Grid()->GetSelectItem()->m_strItemCode;
  list->OnBnClickBtnSearch();
  const QString second = list->Grid()->GetSelectItem()->m_strItemCode;
  list->OnBnClickBtnSearch();
  EXPECT_NE(first, second);
  EXPECT_EQ(list->Grid()->GetSelectItem()->m_strItemCode, first);  // wrapped
  EXPECT_TRUE(QStringList({"2", "3"}).contains(first));
  list->SearchBox()->setText(QStringLiteral("xyz"));
  list->OnBnClickBtnSearch();
  EXPECT_EQ(Boxes().back(), QStringLiteral("一致する商品がありません。"));
}

TEST_F(ItemListViewTest, APickForTheRecognitionScreenCorrectsTheResultWithOneUndoStep) {
  Item("10", QStringLiteral("Bun"), QStringLiteral("ぶん"));
  CKRResultList& tray = doc->GetCurrentResultList();
  CKRResult result;
  // The bits add up to 0x513. The pick has to turn them into 0x123: 0x10 and 0x400 go, 0x1, 0x2
  // and 0x100 stay, and 0x20 is added.
  result.m_nDataType = 0x1 | 0x2 | 0x10 | 0x100 | 0x400;
  // The old code differs from the picked one and no candidate is added here, so the pick has to
  // write the code itself.
  result.m_resultData.m_strItemCode = QStringLiteral("99");
  tray.push_back(result);
  tray.m_nSelected = 0;
  // With a first state already recorded, the pick must raise the undo count by exactly one.
  doc->m_EditHistMan.AddHist(CUpdateHint(1));  // the recognition's own first state
  const int undoBefore = doc->m_EditHistMan.GetUndoCount();
  // Back view 3 makes the list show the items on sale instead of the whole master.
  list->SetOpenMode(3, KR_VIEW_RECOGNIZE, true, false, true);
  nav.Switch(KR_VIEW_ITEM_LIST);
  list->Grid()->SetSelect(0);
  list->OnStnClickItemList();
  EXPECT_EQ(tray[0].m_resultData.m_strItemCode, QStringLiteral("10"));
  EXPECT_EQ(tray[0].m_nDataType, ((0x1 | 0x2 | 0x10 | 0x100 | 0x400) & 0x303) | 0x20);
  EXPECT_EQ(doc->m_EditHistMan.GetUndoCount(), undoBefore + 1);
  EXPECT_EQ(nav.switches.back(), KR_VIEW_RECOGNIZE);
}

TEST_F(ItemListViewTest, APickForTheEditorHandsOverTheItemAndItsRange) {
  auto* editor = Make<CKRRecogEditView>(KR_VIEW_RECOG_EDIT);
  // The editor's date range has to span this many days, which shows that the setting is passed
  // along with the item.
  S().RECOG_IMAGES_BACKUP_DAYS = 30;
  Item("10", QStringLiteral("Bun"), QStringLiteral("ぶん"));
  list->SetOpenMode(8, KR_VIEW_RECOG_EDIT, true, false, true);
  nav.Switch(KR_VIEW_ITEM_LIST);
  list->Grid()->SetSelect(0);
  list->OnStnClickItemList();
  EXPECT_EQ(editor->m_item.m_strItemCode, QStringLiteral("10"));
  EXPECT_EQ(editor->m_from.daysTo(editor->m_to), 30);
  EXPECT_EQ(nav.switches.back(), KR_VIEW_RECOG_EDIT);
}

TEST_F(ItemListViewTest, InMaintenanceModeATapOnlySelects) {
  Item("10", QStringLiteral("Bun"), QStringLiteral("ぶん"));
  OpenAsMaintenance();
  // The switch that opened the list is already counted, so the size has to stay the same after the
  // tap.
  const size_t switches = nav.switches.size();
  list->Grid()->SetSelect(0);
  list->OnStnClickItemList();
  EXPECT_EQ(nav.switches.size(), switches);
}

TEST_F(ItemListViewTest, UploadWithoutLearningDataSaysSoAndContactsNobody) {
  S().PROVIDE_SERVICE_TYPE = 0x21;
  S().URL = QStringLiteral("http://127.0.0.1:9/webapi");
  Item("10", QStringLiteral("Bun"), QStringLiteral("ぶん"));
  OpenAsMaintenance();
  EXPECT_EQ(list->Grid()->m_bIconButton[KR_ICON_UPLOAD], 1);
  list->Grid()->SetSelect(0);
  list->OnUploadIconButtonClicked();
  // A single box proves that the upload question was not asked, and an empty position list that
  // the handler returned before it reset the progress dialog.
  ASSERT_EQ(Boxes().size(), 1);
  EXPECT_EQ(Boxes()[0], LoadKRString(40450));
  EXPECT_TRUE(terminal->progress.Positions().empty());
}

TEST_F(ItemListViewTest, TheLearnIconHandsTheCaptureACopyThatOutlivesTheList) {
  Item("10", QStringLiteral("Bun"), QStringLiteral("ぶん"));
  OpenAsMaintenance();
  list->Grid()->SetSelect(0);
  list->OnLearnIconButtonClicked();
  ASSERT_EQ(mainPort.captureModes.size(), 1u);
  // The capture has to receive the address of the view's own copy, not a pointer into m_shown,
  // which the next activation rebuilds.
  EXPECT_EQ(mainPort.captureModes[0].item, &list->m_learningItem);
  EXPECT_EQ(mainPort.captureModes[0].exitScreen, KR_VIEW_ITEM_LIST);
  EXPECT_EQ(mainPort.lastItemCode, QStringLiteral("10"));
}

TEST_F(ItemListViewTest, PagingKeepsPicturesOnlyNearTheCurrentPageAndLeavesTheMasterAlone) {
  const int perPage = list->Grid()->GetPerPage();
  ASSERT_GT(perPage, 0);
  for (int i = 0; i < 5 * perPage; ++i)
    Item(QString::number(i + 1), QStringLiteral("n%1").arg(i), QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0')));
  // The master's pictures are set in memory, so no files are needed. The shown items begin with
  // shared copies of them, and the last check proves that releasing those does not empty the
  // master's.
  for (CKRItem& item : doc->m_ItemMaster) item.m_imgItem = cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  OpenAsMaintenance();
  CKRItemImgList& grid = *list->Grid();
  // Maps each item index to the page it is displayed on, because cell order and item order may
  // differ; an item without a cell keeps -1.
  auto pageOf = [&] {
    std::vector<int> page(list->m_shown.size(), -1);
    for (int cell = 0; cell < grid.m_nCount; ++cell) page[static_cast<size_t>(grid.GetDataIndex(cell))] = cell / perPage;
    return page;
  };
  // Pages 5, 1 and 2 (wrapping), then 1-3 and 2-4 of 5 keep theirs; page 2
  // is near all along.
  for (int turn = 0; turn < 3; ++turn) {
    const std::vector<int> page = pageOf();
    for (size_t i = 0; i < page.size(); ++i) {
      // Distance around the ring of five pages, the shorter way counting. From page 0 to page 4 it
      // is min(4, 1) = 1, a neighbour; to page 3 it is min(3, 2) = 2, far enough to be released.
      const int distance = std::min((page[i] - grid.m_nPage + 5) % 5, (grid.m_nPage - page[i] + 5) % 5);
      if (distance > 1) EXPECT_TRUE(list->m_shown[i].m_imgItem.empty()) << "turn " << turn << " item " << i;
      if (page[i] == 1) EXPECT_FALSE(list->m_shown[i].m_imgItem.empty()) << "turn " << turn << " item " << i;
    }
    list->OnBnClickBtnNext();
  }
  for (const CKRItem& item : doc->m_ItemMaster) EXPECT_FALSE(item.m_imgItem.empty());
}

// The new page's pictures are read at the turn, before anything paints; the
// pages the turn moved away from keep only their neighbours'.
TEST_F(ItemListViewTest, APageTurnReadsTheNewPagesPicturesBeforeItIsPainted) {
  const int perPage = list->Grid()->GetPerPage();
  // The pictures are 6 rows by 8 columns, so a width of 8 below proves that the file was read; an
  // empty picture has 0 columns.
  ASSERT_NO_FATAL_FAILURE(FivePagesWithPictures([](int) { return cv::Mat(6, 8, CV_8UC3, cv::Scalar(20, 120, 200)); }));
  OpenAsMaintenance();
  CKRItemImgList& grid = *list->Grid();
  for (int turn = 0; turn < 3; ++turn) {
    list->OnBnClickBtnNext();
    // Nothing is painted between the turn and this check, so the pictures can come only from the
    // turn itself.
    for (int cell = grid.m_nPage * perPage; cell < (grid.m_nPage + 1) * perPage; ++cell) {
      const CKRItem& item = list->m_shown[static_cast<size_t>(grid.GetDataIndex(cell))];
      EXPECT_EQ(item.m_imgItem.cols, 8) << "turn " << turn << " cell " << cell;
    }
  }
}

// The grid's fitted copies of a page's pictures go when the turn lets those
// pictures go, before the new page's are read.
TEST_F(ItemListViewTest, FittedCopiesGoWithThePicturesATurnLetsGo) {
  const int perPage = list->Grid()->GetPerPage();
  ASSERT_NO_FATAL_FAILURE(
      FivePagesWithPictures([](int i) { return cv::Mat(320, 320, CV_8UC3, cv::Scalar(20, 120, 200 - i)); }));
  OpenAsMaintenance();
  const KRFittedPictures& kept = list->Grid()->FittedPictures();
  for (int turn = 0; turn < 4; ++turn) {
    // grab renders the widget, and this paint is what creates the fitted copies of the current
    // page. With 20 cells a page the count is 20 on the first turn and 40 on later ones, and falls
    // back to 20 after each page turn.
    list->grab();
    // The painted page and, from the second turn, the one before it.
    EXPECT_EQ(kept.size(), static_cast<size_t>(std::min(turn + 1, 2) * perPage)) << "turn " << turn;
    list->OnBnClickBtnNext();
    // Two pages back is far now: only the page just left keeps its copies.
    EXPECT_EQ(kept.size(), static_cast<size_t>(perPage)) << "turn " << turn;
  }
}

// ----- Sales marks -----

class SalesItemViewTest : public ScreensFixture {
 protected:
  void SetUp() override {
    // Without the database the master is stored in the file that the tests read back.
    S().DB_USED = 0;
    sales = Make<CKRSalesItemView>(KR_VIEW_SALES_ITEM);
  }
  CKRSalesItemView* sales = nullptr;
};

TEST_F(SalesItemViewTest, UnmarkThenBackRewritesTheFlagColumnAndShrinksTheItemsOnSale) {
  Item("1", QStringLiteral("A"), QStringLiteral("a"));
  Item("2", QStringLiteral("B"), QStringLiteral("b"));
  Item("3", QStringLiteral("C"), QStringLiteral("c"), 0);
  nav.Switch(KR_VIEW_SALES_ITEM);
  // The screen opens with the items on sale only, so "C", added with flag 0, is missing from the
  // grid.
  EXPECT_EQ(sales->Grid()->m_nCount, 2);
  EXPECT_EQ(sales->Grid()->m_setSelect, (std::set<int>{0, 1}));
  // A tab keeps the marks.
  sales->OnBnClickBtnSort(IDC_BTN_SORT_FIRST + 1);
  EXPECT_EQ(sales->Grid()->m_setSelect, (std::set<int>{0, 1}));
  // In this screen SetSelect flips a mark: index 1 is in the set, so the call takes it out.
  sales->Grid()->SetSelect(1);  // unmark "B"
  // Clearing the box shows every item with its current mark.
  sales->OnBnClickCheckSalesItemOnly();
  EXPECT_EQ(sales->Grid()->m_nCount, 3);
  // The marks are item indexes in the full list now, so "A" stays 0 and "C" is 2.
  EXPECT_EQ(sales->Grid()->m_setSelect, (std::set<int>{0}));
  sales->Grid()->SetSelect(2);  // mark "C"
  sales->OnBnClickBtnBack();
  EXPECT_EQ(nav.switches.back(), 4);
  // The list in memory holds "A" and "C", while the stored file keeps all three rows and differs
  // only in the flags.
  ASSERT_EQ(doc->m_ItemListForSale.size(), 2u);
  EXPECT_EQ(doc->m_ItemListForSale[1].m_strItemCode, QStringLiteral("3"));
  CKRItemList stored;
  ASSERT_TRUE(stored.LoadCsv(CKRUtility::GetItemMasterFile()));
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].m_nEnableFlag, 1);
  EXPECT_EQ(stored[1].m_nEnableFlag, 0);
  EXPECT_EQ(stored[2].m_nEnableFlag, 1);
}

// A box that notes whether another thread could take the item master
// while it was up.
class ListsFreeBox : public mv::RecordingMessageBox {
 public:
  explicit ListsFreeBox(CKRItemList& master) : master_(master) {}
  int ShowMessageWith(const QString& text, int type, const mv::MessageBoxCaptions& captions) override {
    // The mutex is recursive, so a try on this thread would succeed even while it holds the lock;
    // only another thread can tell. get waits for the answer, so masterFree is settled before the
    // box is recorded.
    masterFree = std::async(std::launch::async, [this] {
                   std::unique_lock<std::recursive_mutex> lock(master_.m_lock, std::try_to_lock);
                   return lock.owns_lock();
                 }).get();
    return RecordingMessageBox::ShowMessageWith(text, type, captions);
  }
  bool masterFree = false;

 private:
  CKRItemList& master_;
};

// A master that cannot be written: the failure is said, nothing looks
// saved, and the screen is left all the same.
TEST_F(SalesItemViewTest, AMasterThatCannotBeWrittenIsReportedKeptAsItWasAndTheScreenLeft) {
  const struct Case {
    const char* name;
    bool tableUnread;  // else the write itself fails (a full disk)
  } cases[] = {{"the database table was not read at start-up", true}, {"the write fails", false}};
  Item("1", QStringLiteral("A"), QStringLiteral("a"));
  Item("2", QStringLiteral("B"), QStringLiteral("b"));
  // Stores the master first, so there is a file whose bytes can be compared after each failed
  // save.
  ASSERT_TRUE(doc->StoreItemMaster());
  const QByteArray file = shelltest::ReadBytes(CKRUtility::GetItemMasterFile());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S().DB_USED = c.tableUnread ? 1 : 0;
    doc->m_bItemMasterUnread.store(c.tableUnread ? 1 : 0);
    // Clears the writer a previous round may have left; just the second case puts in one that
    // fails.
    sales->m_fnWriteMaster = nullptr;
    if (!c.tableUnread) sales->m_fnWriteMaster = [](CKRItemList&) { return false; };
    ListsFreeBox box(doc->m_ItemMaster);
    // The box lives for one round only, so the fixture's box is put back before the checks: a
    // failing ASSERT would otherwise leave a pointer to a dead object.
    mv::setMessageBox(&box);
    // Leaving and entering again activates the sales view anew, so each round starts from the
    // document's marks, not from the last round's.
    nav.Switch(KR_VIEW_MAINTENANCE);
    nav.Switch(KR_VIEW_SALES_ITEM);
    sales->Grid()->SetSelect(0);  // unmark "A"
    sales->OnBnClickBtnBack();
    mv::setMessageBox(&terminal->messages);

    ASSERT_EQ(box.shown.size(), 1u);
    const QString why = QStringLiteral("\n\n") + doc->ItemMasterSaveRefusal();
    // The reason is appended only when the table was not read; a failed write shows the plain
    // message.
    EXPECT_EQ(box.shown[0].text, LoadKRString(40020) + (c.tableUnread ? why : QString()));
    EXPECT_TRUE(box.masterFree) << "the box waited with the item master locked";
    // The flag, the items on sale and the file all have to be as before, although "A" was unmarked
    // on the screen.
    EXPECT_EQ(doc->m_ItemMaster[0].m_nEnableFlag, 1);
    EXPECT_EQ(doc->m_ItemListForSale.size(), 2u);
    EXPECT_EQ(shelltest::ReadBytes(CKRUtility::GetItemMasterFile()), file);
    EXPECT_EQ(nav.active, KR_VIEW_MAINTENANCE);
  }
}

TEST_F(SalesItemViewTest, AnEmptyMasterShowsNoPages) {
  nav.Switch(KR_VIEW_SALES_ITEM);
  EXPECT_EQ(sales->PageLabel(), Pages(0, 0));
}

}  // namespace
}  // namespace mv::maint::test
