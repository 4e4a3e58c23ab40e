/*
 * Tests image grids by painting them into a QImage and clicking them, then checking pixels, cell
 * rectangles, selection and the messages the parent receives. The tests share a fixture with a
 * recording parent widget, and those that need icons or item pictures first build a temporary
 * program folder. A grid is usually set up in a fixed order: cell size, SetGrid for columns and
 * rows, then CalcCellRects for the cells of the current page. Later tests compare the kept shrunk
 * pictures pixel by pixel with a direct shrink-and-paint.
 */
#include "shell/ui/img_list.h"
#include "shell/ui/item_img_list.h"
#include "shell/ui/result_img_list.h"

#include "shell/ui/ui_test_support.h"

#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Records what the lists report, so a test can check both that a tap was announced and how often.
// Only ids and message numbers are stored; the other arguments are dropped.
class Parent : public QWidget, public KRCommandTarget {
 public:
  // Larger than each list the tests create, so no cell or button lies outside the parent when it
  // is clicked.
  Parent() { resize(800, 600); }
  void OnCommand(int id, int code) override { commands.push_back(id); }
  void OnControlMessage(int msg, qintptr w, qintptr l) override { messages.push_back(msg); }
  std::vector<int> commands;
  std::vector<int> messages;
};

// Paints the list into a w x h image. The image is first filled with the odd colour (1, 2, 3), so
// a pixel the list left alone cannot pass for white, grey or a mark.
QImage Render(CKRWnd& wnd, const mv::Rect& rect, int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(1, 2, 3));
  {
    // The inner block ends the painter before the image is handed back; a QImage must not be
    // returned or copied while a painter is still active on it.
    QPainter p(&img);
    wnd.DrawWnd(p, rect);
  }
  return img;
}

// Program folder (with the icon pictures) and $HOME (with the data root)
// in a temporary folder.
class ProgramFolder {
 public:
  // Must be constructed before a CKRItemImgList, because that constructor reads its icon pictures
  // from the module folder at once. The cache reset comes last, so that values found under the
  // previous HOME and module folder are not used again.
  ProgramFolder() {
    oldHome_ = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(tmp_.path()));
    QDir().mkpath(tmp_.path() + "/bin/image");
    for (const QString& f : QDir(MV_RESOURCES_DIR "/image").entryList(QDir::Files))
      QFile::copy(MV_RESOURCES_DIR "/image/" + f, tmp_.path() + "/bin/image/" + f);
    CKRUtility::SetModuleDir(tmp_.path() + "/bin");
    CKRUtility::ResetBootstrapCacheForTest();
  }
  // Undoes the redirection for the tests that follow. The folder itself is removed only
  // afterwards, when tmp_ is destroyed, so nothing is pointed at it by then.
  ~ProgramFolder() {
    CKRUtility::SetModuleDir(QString());
    CKRUtility::ResetBootstrapCacheForTest();
    qputenv("HOME", oldHome_);
  }
  QString path() const { return tmp_.path(); }

 private:
  QTemporaryDir tmp_;
  QByteArray oldHome_;
};

// The application base is constructed before the parent member and destroyed after it, which
// matters because a QWidget needs a running QApplication for its whole life.
struct ImgListFixture : mv::WithTestApp, ::testing::Test {
  Parent parent;
};

// With 3 x 2 cells a page holds 6, so 25 entries fill pages 0 to 4 and page 9 is pulled back to 4.
// That page holds only entry 24, in its first position; the other five are empty and grey.
TEST_F(ImgListFixture, PagesClampToTheLastAndTheLastPageShowsEmptyCells) {
  CKRImgList list;
  list.Create(QString(), &parent, mv::Rect{0, 0, 300, 200}, 9);
  list.m_nCellWidth = 100;
  list.m_nCellHeight = 100;
  list.m_nCount = 5;
  list.m_nPage = 0;
  list.ClampPage();
  // Without a grid there are no cells per page to divide by, and -1 marks that no page is shown.
  // SetGrid below clamps again and gives a real page.
  EXPECT_EQ(list.m_nPage, -1);  // no grid yet: no cells painted

  list.m_nCount = 25;
  list.m_nPage = 9;
  list.SetGrid(300, 200);
  EXPECT_EQ(list.m_nCols, 3);
  EXPECT_EQ(list.m_nRows, 2);
  EXPECT_EQ(list.m_nPage, 4);
  list.m_bFrame = 0;
  list.CalcCellRects(0, 0, 300, 200);
  const QImage img = Render(list, mv::Rect{0, 0, 300, 200}, 300, 200);
  EXPECT_EQ(img.pixel(50, 60), qRgb(255, 255, 255));  // cell 24: valid
  for (const QPoint& p : {QPoint(150, 60), QPoint(250, 60), QPoint(50, 160), QPoint(150, 160), QPoint(250, 160)})
    EXPECT_EQ(img.pixel(p), qRgb(204, 204, 204)) << p.x() << "," << p.y();

  // No data still means page 0 once a grid exists, unlike the -1 above.
  list.m_nCount = 0;
  list.ClampPage();
  EXPECT_EQ(list.m_nPage, 0);
  list.m_nMode = KR_IMGLIST_COLUMN;
  // A height of 0 would give no rows at all; the grid keeps at least one column and one row.
  list.SetGrid(300, 0);
  EXPECT_EQ(list.m_nCols, 1);
  EXPECT_EQ(list.m_nRows, 1);
}

// Three 30-pixel cells fit into 100, and the cells are then stretched to share it: edges at 0, 33,
// 66 and 100. The last cell is 34 wide, so no strip is left unpainted at the right or bottom.
TEST_F(ImgListFixture, CellsShareTheRectangleAndTheLastTakesTheRest) {
  CKRImgList list;
  list.m_nCellWidth = 30;
  list.m_nCellHeight = 30;
  list.SetGrid(100, 100);
  ASSERT_EQ(list.GetPerPage(), 9);
  list.CalcCellRects(0, 0, 100, 100);
  const auto& cells = list.GetCellRects();
  ASSERT_EQ(cells.size(), 9u);
  EXPECT_EQ(cells[0], (mv::Rect{0, 0, 33, 33}));
  EXPECT_EQ(cells[1], (mv::Rect{33, 0, 66, 33}));
  EXPECT_EQ(cells[2], (mv::Rect{66, 0, 100, 33}));
  EXPECT_EQ(cells[8], (mv::Rect{66, 66, 100, 100}));

  list.m_nMode = KR_IMGLIST_ROW;
  list.SetGrid(100, 100);
  // The left edge is added to the shares: the third cell starts at 10 + 66 = 76 and ends at 110.
  // Row mode has a single row, which takes the full height of 50.
  list.CalcCellRects(10, 0, 110, 50);
  ASSERT_EQ(list.GetCellRects().size(), 3u);
  EXPECT_EQ(list.GetCellRects()[2], (mv::Rect{76, 0, 110, 50}));
  // Column mode is the same division turned round: one column, and the second cell lies between 33
  // and 66 vertically.
  list.m_nMode = KR_IMGLIST_COLUMN;
  list.SetGrid(100, 100);
  list.CalcCellRects(0, 0, 50, 100);
  EXPECT_EQ(list.GetCellRects()[1], (mv::Rect{0, 33, 50, 66}));
}

// Single selection replaces the previous choice, while multiple selection toggles the tapped
// entry. A tap on an empty cell neither changes the selection nor sends a command.
TEST_F(ImgListFixture, TapsSelectOneOrToggleAndEmptyCellsDoNothing) {
  CKRImgList list;
  list.Create(QString(), &parent, mv::Rect{10, 20, 310, 220}, 9);
  list.m_nCellWidth = 100;
  list.m_nCellHeight = 100;
  list.m_nCount = 5;
  list.SetGrid(300, 200);
  list.CalcCellRects(10, 20, 310, 220);
  // Cell rectangles are in the parent's coordinates, but mouseClick wants the list's own, so the
  // list's origin (10, 20) is subtracted. The extra 5 pixels put the click inside the cell.
  auto tapCell = [&](int pos) {
    const mv::Rect& r = list.GetCellRects()[pos];
    QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint(r.left - 10 + 5, r.top - 20 + 5));
  };
  tapCell(2);
  tapCell(4);
  EXPECT_EQ(list.m_setSelect, (std::set<int>{4}));
  EXPECT_EQ(parent.commands, (std::vector<int>{9, 9}));
  tapCell(5);  // beyond the data
  EXPECT_EQ(list.m_setSelect, (std::set<int>{4}));
  EXPECT_EQ(parent.commands.size(), 2u);

  // Starting from {4}: 2 goes in, 2 comes out again, 1 goes in, which leaves {1, 4}.
  list.m_bMultiSelect = 1;
  tapCell(2);
  tapCell(2);
  tapCell(1);
  EXPECT_EQ(list.m_setSelect, (std::set<int>{1, 4}));

  // With 5 entries the valid indexes are 0 to 4, so 7 is refused and the selection stays as it
  // was.
  EXPECT_FALSE(list.SetSelect(7));
  EXPECT_EQ(list.m_setSelect, (std::set<int>{1, 4}));
  EXPECT_TRUE(list.SetSelect(4));  // toggled off
  EXPECT_EQ(list.m_setSelect, (std::set<int>{1}));
  // -1 is the accepted way to clear the whole selection, also in multiple selection.
  EXPECT_TRUE(list.SetSelect(-1));
  EXPECT_TRUE(list.m_setSelect.empty());
}

// The unit comes through as text and is not used as a format: %s and %n survive unchanged, and
// only the doubled %% becomes a single %.
TEST(ImgListTest, TheMoneyUnitIsLiteralText) {
  EXPECT_EQ(KRMonetaryUnitText(QStringLiteral("￥")), QStringLiteral("￥"));
  EXPECT_EQ(KRMonetaryUnitText(QStringLiteral("%s%n円%%")), QStringLiteral("%s%n円%"));
}

// Builds an item whose name is derived from its code; the reading is the text by which the list
// sorts.
CKRItem Item(const QString& code, const QString& reading, double price = 100) {
  CKRItem item;
  item.SetItemCode(code);
  item.SetItemName(code + "name");
  item.SetSortString(reading);
  item.m_dUnitPrice = price;
  return item;
}

// Full-width letters have lower-case forms and are changed like plain ones; kana have no case and
// stay, so hiragana and katakana remain distinct when compared.
TEST(ItemImgListTest, ReadingsAreLowerCasedUnitByUnitAndComparedByCodeUnit) {
  EXPECT_EQ(KRLowerReading(QStringLiteral("ＡＢC")), QStringLiteral("ａｂc"));
  EXPECT_EQ(KRLowerReading(QStringLiteral("あア")), QStringLiteral("あア"));
}

// Checks the chain from cell to item: the order sorted by reading, the start offset of an index
// key, and the wrap at the end. The items are entered out of order so that a cell position and an
// item index cannot be confused.
TEST_F(ImgListFixture, ItemsInReadingOrderAndIndexKeysStartTheGridThere) {
  ProgramFolder folder;
  CKRItemList items;
  items.push_back(Item("1", QStringLiteral("か")));
  items.push_back(Item("2", QStringLiteral("あ")));
  items.push_back(Item("3", QStringLiteral("さ")));
  items.push_back(Item("4", QStringLiteral("Ｂ")));  // full-width: after the kana? no, U+FF22 sorts after
  items.push_back(Item("5", QStringLiteral("ａ")));
  CKRItemImgList list;
  list.SetItemList(&items);
  EXPECT_EQ(list.m_nCount, 5);
  // あ か さ ａ ｂ (the full-width letters lower-cased, after the kana)
  EXPECT_EQ(list.m_arrOrder, (std::vector<int>{1, 0, 2, 4, 3}));
  const QStringList keys = CKRUtility::GetIndexKeys();
  const int ka = static_cast<int>(keys.indexOf(QStringLiteral("か")));
  const int sharp = static_cast<int>(keys.indexOf(QStringLiteral("＃")));
  ASSERT_GE(ka, 0);
  ASSERT_GE(sharp, 0);
  // Only あ sorts before か, so the grid starts one place into the order.
  EXPECT_EQ(list.m_arrIndexOffset[ka], 1);
  EXPECT_EQ(list.m_arrIndexOffset[sharp], 3);  // everything before katakana
  // With offset 1, cell 0 reads order[1] = 0 and cell 4 reads order[5 % 5] = 1.
  list.m_nIndexKey = ka;
  EXPECT_EQ(list.GetDataIndex(0), 0);  // か first
  EXPECT_EQ(list.GetDataIndex(4), 1);  // あ wraps to the end
  EXPECT_EQ(list.GetDataIndex(7), 7);  // outside the data: itself

  list.m_nCellWidth = 100;
  list.m_nCellHeight = 100;
  list.SetGrid(200, 100);
  // Cell 1 with offset 1 is order[2], which is item index 2 and code "3". The selection stores
  // that item index, and IsSelected(1) maps the cell the same way to find it.
  list.SetSelect(list.GetDataIndex(1));
  EXPECT_TRUE(list.IsSelected(1));
  EXPECT_EQ(list.GetSelectItem()->GetItemCode(), QStringLiteral("3"));
  list.m_bMultiSelect = 1;
  // In multiple selection there is no single selected item to return, even though one is still in
  // the set.
  EXPECT_EQ(list.GetSelectItem(), nullptr);
}

// The 2 x 2 grid shows cells 4 to 7 on page 1. The readings run downwards from U+304B to U+3042,
// so cell c belongs to item 9 - c, and a mix-up of cell and item index would show.
TEST_F(ImgListFixture, AnIconTapSelectsTheCellsItemAndTellsTheParent) {
  ProgramFolder folder;
  CKRItemList items;
  for (int i = 0; i < 10; ++i) items.push_back(Item(QString::number(i), QString(QChar(0x3042 + 9 - i))));
  CKRItemImgList list;
  list.Create(QString(), &parent, mv::Rect{0, 0, 200, 200}, 40);
  list.m_nCellWidth = 100;
  list.m_nCellHeight = 100;
  list.m_bIconButton[KR_ICON_EDIT] = 1;
  list.m_bIconButton[KR_ICON_THUMBNAIL] = 1;
  list.SetItemList(&items);
  list.SetGrid(200, 200);
  // The page has to be set before CalcCellRects, since the buttons are created for the cells of
  // the current page.
  list.m_nPage = 1;
  list.CalcCellRects(0, 0, 200, 200);

  // Edit button of the page's third position: id 103, cell 4 + 2 = 6.
  CKRButton* edit = nullptr;
  // Buttons are found by command id: the base of their kind plus the position on the page, not the
  // cell number.
  for (CKRButton* b : list.findChildren<CKRButton*>())
    if (b->GetDlgCtrlID() == 103) edit = b;
  ASSERT_NE(edit, nullptr);
  // Bottom-right corner of the cell, 32 x 30; the thumbnail left of it.
  EXPECT_EQ(edit->GetParentRect(), (mv::Rect{68, 170, 100, 200}));
  // The middle of the 32 x 30 button, in the button's own coordinates.
  QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(16, 15));
  EXPECT_EQ(parent.messages, (std::vector<int>{WM_KR_ITEM_EDIT_ICON}));
  EXPECT_EQ(list.m_setSelect, (std::set<int>{list.GetDataIndex(6)}));
  EXPECT_EQ(list.GetSelectItem()->GetItemCode(), QStringLiteral("3"));  // reading order reversed
  for (CKRButton* b : list.findChildren<CKRButton*>()) {
    // Id 3 is the thumbnail button of the same position, 1 + 2. The learn icon is off and leaves
    // no gap, so it ends at 68, where the edit button begins.
    if (b->GetDlgCtrlID() == 3) {
      EXPECT_EQ(b->GetParentRect(), (mv::Rect{36, 170, 68, 200}));
    }
  }

  // Page 2 holds two items: two cells get buttons.
  list.m_nPage = 2;
  list.CalcCellRects(0, 0, 200, 200);
  // The buttons of the former page were handed to deleteLater and stay children until those events
  // run; without this they would be counted too. Left are two cells with two icon kinds each, 4
  // buttons.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(list.findChildren<CKRButton*>().size(), 4);
}

// Painting loads a missing item picture into the shared item. Another thread holds the list's lock
// for 150 ms, and the paint has to wait for it before it may load.
TEST_F(ImgListFixture, ItemPicturesLoadUnderTheListsLock) {
  ProgramFolder folder;
  CKRItemList items;
  items.push_back(Item("77", QStringLiteral("あ")));
  const QString file = CKRUtility::GetItemImageFile(QStringLiteral("77"));
  ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
  // OpenCV stores blue first, so this scalar is pure blue.
  ASSERT_TRUE(cv::imwrite(file.toStdString(), cv::Mat(40, 40, CV_8UC3, cv::Scalar(255, 0, 0))));

  CKRItemImgList list;
  list.Create(QString(), &parent, mv::Rect{0, 0, 100, 100}, 1);
  list.m_nCellWidth = 100;
  list.m_nCellHeight = 100;
  // Caption, code and frame are switched off so that the middle pixel shows nothing but the
  // picture.
  list.m_nCaptionHeight = 0;
  list.m_bShowCode = 0;
  list.m_bFrame = 0;
  list.SetGrid(100, 100);  // before binding: a list without a grid shows no page
  list.SetItemList(&items);
  list.CalcCellRects(0, 0, 100, 100);

  std::atomic<bool> locked{false};
  std::thread holder([&] {
    std::lock_guard<std::recursive_mutex> lock(items.m_lock);
    locked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // Checked while the lock is still held: the waiting paint must not have touched the item yet.
    EXPECT_TRUE(items[0].m_imgItem.empty());  // nobody loaded it meanwhile
  });
  while (!locked) std::this_thread::yield();
  // The clock starts only once the other thread holds the lock. The bound is 100 ms and not 150,
  // because part of the sleep may be over by then.
  const auto start = std::chrono::steady_clock::now();
  const QImage img = Render(list, mv::Rect{0, 0, 100, 100}, 100, 100);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  holder.join();
  EXPECT_FALSE(items[0].m_imgItem.empty());
  // JPEG is lossy, so the colour is compared with a margin instead of exactly.
  EXPECT_GT(qBlue(img.pixel(50, 50)), 240);  // the item's picture (a JPEG file)
  EXPECT_LT(qRed(img.pixel(50, 50)), 16);
}

// Counts the searches for sample files; one sample has its file.
class CountingResultList : public CKRResultImgList {
 public:
  // Mutable because FindSampleFile is const and still has to count.
  mutable int searches = 0;
  QString found;

 protected:
  QString FindSampleFile(const CKRResult& result) const override {
    ++searches;
    return result.m_nItemNumber == 1 ? found : QString();
  }
};

// The grid shows three of six results per page. A search that finds nothing is remembered, so
// repainting does not go back to the disk for it each time; a page change or a new binding forgets
// that memory.
TEST_F(ImgListFixture, MissingSamplesAreSearchedAgainOnlyAfterARebindOrPageChange) {
  QTemporaryDir tmp;
  const QString sample = tmp.filePath("s.png");
  // 40 wide and 20 high; at this 2:1 shape it becomes 100 x 50 in a cell 100 wide.
  ASSERT_TRUE(cv::imwrite(sample.toStdString(), cv::Mat(20, 40, CV_8UC3, cv::Scalar(0, 255, 0))));
  CKRResultList results;
  for (int i = 0; i < 6; ++i) {
    CKRResult r;
    r.m_nItemNumber = i;
    r.m_nDataType = i == 1 ? DATA_TYPE_CORRECTED : 0;
    results.push_back(r);
  }
  CountingResultList list;
  list.found = sample;
  list.Create(QString(), &parent, mv::Rect{0, 0, 300, 100}, 1);
  list.m_nCellWidth = 100;
  list.m_nCellHeight = 100;
  list.m_bFrame = 0;
  list.m_bCorrectedMark = 1;
  list.SetGrid(300, 100);
  list.SetResultList(&results);
  list.CalcCellRects(0, 0, 300, 100);

  QImage img = Render(list, mv::Rect{0, 0, 300, 100}, 300, 100);
  // One search for each of the results 0, 1 and 2 on the first page.
  EXPECT_EQ(list.searches, 3);
  // The found picture was shrunk to its cell (100 x 50) and kept.
  EXPECT_EQ(results[1].m_imgRegion.size(), cv::Size(100, 50));
  EXPECT_EQ(img.pixel(150, 40), qRgb(0, 255, 0));
  EXPECT_NE(img.pixel(150 + 50 - 8, 8), qRgb(0, 255, 0));  // the corrected mark's corner
  Render(list, mv::Rect{0, 0, 300, 100}, 300, 100);
  EXPECT_EQ(list.searches, 3);  // the two missing ones are not searched again

  list.m_nPage = 1;
  Render(list, mv::Rect{0, 0, 300, 100}, 300, 100);
  // Page 1 shows results 3 to 5, none of them searched for before: 3 + 3.
  EXPECT_EQ(list.searches, 6);
  list.m_nPage = 0;
  Render(list, mv::Rect{0, 0, 300, 100}, 300, 100);
  // Result 1 already has its picture, so only 0 and 2 are searched for: 6 + 2.
  EXPECT_EQ(list.searches, 8);  // page change: the two missing ones again
  // Binding the same list again counts as a new binding, so 0 and 2 are searched for once more: 8
  // + 2.
  list.SetResultList(&results);
  Render(list, mv::Rect{0, 0, 300, 100}, 300, 100);
  EXPECT_EQ(list.searches, 10);
}

// Candidates name items by code. One whose code is not in the item list still has its cell, but no
// picture, caption or distance is painted there.
TEST_F(ImgListFixture, CandidatesWithoutAnItemPaintNothing) {
  ProgramFolder folder;
  CKRItemList items;
  items.push_back(Item("A", QStringLiteral("あ")));
  CKRResultDataList candidates;
  CKRResultData known;
  known.m_strItemCode = "A";
  known.m_dDistance = 1.5;
  CKRResultData unknown;
  unknown.m_strItemCode = "Z";
  unknown.m_dDistance = 2.5;
  candidates.insert(known);
  candidates.insert(unknown);

  CKRResultDataImgList list;
  list.Create(QString(), &parent, mv::Rect{0, 0, 200, 100}, 1);
  list.m_nCellWidth = 100;
  list.m_nCellHeight = 100;
  list.m_bFrame = 0;
  list.m_bShowDistance = 1;
  list.m_pItemList = &items;
  list.m_pCandidateList = &candidates;
  // Set by hand: the test fills in the list pointers directly, so nothing else supplies the number
  // of candidates.
  list.m_nCount = 2;
  list.SetGrid(200, 100);
  list.CalcCellRects(0, 0, 200, 100);
  const QImage img = Render(list, mv::Rect{0, 0, 200, 100}, 200, 100);
  // Counts pure blue pixels in the columns x0 to x1 - 1; with this setup such pixels come from the
  // distance text.
  auto countBlue = [&](int x0, int x1) {
    int n = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = x0; x < x1; ++x) n += img.pixel(x, y) == qRgb(0, 0, 255);
    return n;
  };
  EXPECT_GT(countBlue(0, 100), 0);     // the known candidate's distance
  EXPECT_EQ(countBlue(100, 200), 0);   // the unknown one: nothing
  // White and not the fill colour: the cell's background was painted, just nothing on it.
  EXPECT_EQ(img.pixel(150, 50), qRgb(255, 255, 255));
}

// ----- Fitted pictures kept per list -----

// A list that paints one picture into its whole rectangle.
class PictureList : public CKRImgList {
 public:
  // Ignores the cell number, so the tests need no grid, page or data to reach DrawFitted.
  void DrawCell(QPainter& painter, const mv::Rect& area, int cell) override { DrawFitted(painter, picture, area); }
  cv::Mat picture;
};

// What a cell showed when every draw shrank and converted its picture: the
// painter's own conversion of the shrunk picture (or its stretch of one that
// is not shrunk).
QImage FormerlyPainted(const cv::Mat& picture, const mv::Rect& area, int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(1, 2, 3));
  // The same fit the list uses, so a difference in the images comes from shrinking or converting
  // and not from the position.
  const mv::Rect fitted = KRFitRect(area, picture.cols, picture.rows);
  cv::Mat shown = picture;
  // Both sides must get smaller. A picture at its own size or enlarged is left as it is and
  // stretched by the painter.
  if (fitted.Width() < picture.cols && fitted.Height() < picture.rows)
    cv::resize(picture, shown, cv::Size(fitted.Width(), fitted.Height()), 0, 0, cv::INTER_LINEAR);
  CvvImage cell;
  cell.Share(shown);
  QPainter p(&img);
  cell.StretchToDC(p, fitted);
  return img;
}

// Uses the same fill colour as FormerlyPainted, so the area around the picture compares equal as
// well and a wrong position shows up.
QImage PaintPicture(CKRImgList& list, const mv::Rect& area, int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(1, 2, 3));
  QPainter p(&img);
  list.DrawCell(p, area, 0);
  return img;
}

// Noise makes any change in resampling or channel order visible, which a flat colour would hide.
// Setting the generator's state makes each seed repeatable; the upper bound 256 is exclusive, so
// values reach 255.
cv::Mat Noise(int rows, int cols, int type, int seed) {
  cv::Mat m(rows, cols, type);
  cv::theRNG().state = static_cast<uint64_t>(seed);
  cv::randu(m, 0, 256);
  return m;
}

// Each case is painted twice, once making the copy and once using it, and both must equal the
// direct paint. Copies are kept for shrunk pictures and those at their own size; an enlarged one
// is painted without a copy.
TEST_F(ImgListFixture, KeptFittedPicturesPaintWhatEveryDrawUsedToPaint) {
  struct Case {
    const char* name;
    int rows, cols, type;
    mv::Rect area;
    bool kept;
  };
  const Case cases[] = {
      {"colour shrunk", 320, 320, CV_8UC3, {5, 7, 205, 157}, true},
      {"colour wide shrunk", 120, 300, CV_8UC3, {0, 0, 150, 150}, true},
      {"grey shrunk", 200, 160, CV_8UC1, {3, 3, 103, 203}, true},
      {"four channels shrunk", 90, 90, CV_8UC4, {0, 0, 60, 60}, true},
      {"colour at its size", 50, 80, CV_8UC3, {10, 10, 90, 60}, true},
      {"colour enlarged", 40, 40, CV_8UC3, {0, 0, 120, 100}, false},
  };
  int seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new list per case, so the number of kept pictures is 1 or 0 for that case alone.
    PictureList list;
    list.picture = Noise(c.rows, c.cols, c.type, seed++);
    const QImage expected = FormerlyPainted(list.picture, c.area, 220, 220);
    EXPECT_EQ(PaintPicture(list, c.area, 220, 220), expected);
    EXPECT_EQ(list.FittedPictures().size(), c.kept ? 1u : 0u);
    EXPECT_EQ(PaintPicture(list, c.area, 220, 220), expected);  // from the kept copy
    EXPECT_EQ(list.FittedPictures().size(), c.kept ? 1u : 0u);
  }
}

// A kept copy is valid for one picture at one size. Going from small to large and back must redo
// it each time, never stretch the copy of the other size.
TEST_F(ImgListFixture, AFittedPictureIsRedoneForANewCellSizeOrANewPicture) {
  PictureList list;
  list.picture = Noise(300, 240, CV_8UC3, 7);
  const mv::Rect small{0, 0, 100, 100};
  const mv::Rect large{0, 0, 180, 200};
  EXPECT_EQ(PaintPicture(list, small, 200, 200), FormerlyPainted(list.picture, small, 200, 200));
  EXPECT_EQ(PaintPicture(list, large, 200, 200), FormerlyPainted(list.picture, large, 200, 200));
  EXPECT_EQ(PaintPicture(list, small, 200, 200), FormerlyPainted(list.picture, small, 200, 200));
  EXPECT_EQ(list.FittedPictures().size(), 1u);  // one copy per picture, at the last size

  // The owner puts another picture in its place: that one is shown.
  list.picture = Noise(300, 240, CV_8UC3, 8);
  EXPECT_EQ(PaintPicture(list, small, 200, 200), FormerlyPainted(list.picture, small, 200, 200));
  list.ForgetReleasedPictures();
  EXPECT_EQ(list.FittedPictures().size(), 1u);  // the former picture's copy went with it
}

// Checks reuse, the order in which copies are dropped at the limit, and clean-up after the owner
// releases its pictures.
TEST(FittedPicturesTest, CopiesFollowTheOwnersPicturesAndStayWithinTheLimit) {
  KRFittedPictures kept;
  kept.SetLimit(3);
  std::vector<cv::Mat> pictures;
  for (int i = 0; i < 4; ++i) pictures.push_back(Noise(64, 64, CV_8UC3, 20 + i));
  const cv::Size cell(32, 32);
  std::vector<qint64> keys;
  // cacheKey differs between separately made images, so an equal key shows that the kept copy came
  // back and a different one that it was made anew.
  for (int i = 0; i < 3; ++i) keys.push_back(kept.Get(pictures[i], cell)->cacheKey());
  EXPECT_EQ(kept.Get(pictures[0], cell)->cacheKey(), keys[0]);  // drawn again: not redone
  // Picture 0 was just used again, so picture 1 is the oldest and makes room for picture 3.
  kept.Get(pictures[3], cell);                                  // over the limit
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept.Get(pictures[0], cell)->cacheKey(), keys[0]);  // recently drawn: kept
  // Making picture 1 again pushes out picture 2, now the oldest, which leaves 3, 0 and 1.
  EXPECT_NE(kept.Get(pictures[1], cell)->cacheKey(), keys[1]);  // least recently drawn: redone
  EXPECT_EQ(kept.size(), 3u);

  // The owner lets pictures go: their copies go, and their memory with them.
  pictures[0].release();
  pictures[1].release();
  // After 0 and 1 are released, only the copy of picture 3 still has an owner.
  kept.ForgetReleased();
  EXPECT_EQ(kept.size(), 1u);
  // A picture the painter shows without a kept copy.
  EXPECT_EQ(kept.Get(cv::Mat(64, 64, CV_32FC3, cv::Scalar::all(0.5)), cell), nullptr);
  // A Mat laid over a plain array has no reference count, so there would be no way to notice when
  // its owner lets it go.
  unsigned char outside[16 * 16 * 3] = {};
  EXPECT_EQ(kept.Get(cv::Mat(16, 16, CV_8UC3, outside), cv::Size(8, 8)), nullptr);  // not shared
}

// The whole path at once: pictures loaded from files, kept in shrunk form, painted again, and one
// replaced. The readings rise with the index, so cell and item index agree here.
TEST_F(ImgListFixture, AnItemPageRepaintsIdenticallyFromItsKeptPictures) {
  ProgramFolder folder;
  CKRItemList items;
  for (int i = 0; i < 6; ++i) {
    const QString code = QStringLiteral("%1").arg(i + 1);
    items.push_back(Item(code, QString(QChar(0x3042 + i))));
    const QString file = CKRUtility::GetItemImageFile(code);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    ASSERT_TRUE(cv::imwrite(file.toStdString(), Noise(120, 90 + 10 * i, CV_8UC3, 40 + i)));
  }
  // Both grids get exactly the same settings and the same items, so their images may differ only
  // through what a grid has kept. SetGrid comes before SetItemList so that the page is valid when
  // it is clamped.
  auto makeGrid = [&](CKRItemImgList& grid) {
    grid.Create(QString(), &parent, mv::Rect{0, 0, 240, 200}, 1);
    grid.m_bFrame = 0;
    grid.m_nCellWidth = 80;
    grid.m_nCellHeight = 100;
    grid.SetGrid(240, 200);
    grid.SetItemList(&items);
    grid.CalcCellRects(0, 0, 240, 200);
  };
  CKRItemImgList grid;
  makeGrid(grid);
  ASSERT_EQ(grid.GetPerPage(), 6);
  grid.SetSelect(2);
  const QImage first = Render(grid, mv::Rect{0, 0, 240, 200}, 240, 200);
  EXPECT_EQ(grid.FittedPictures().size(), 6u);
  EXPECT_EQ(Render(grid, mv::Rect{0, 0, 240, 200}, 240, 200), first);

  // A new picture for an item: the page shows it as a list that never kept
  // any would.
  items[4].m_imgItem = Noise(120, 120, CV_8UC3, 99);
  grid.ForgetReleasedPictures();
  EXPECT_EQ(grid.FittedPictures().size(), 5u);
  CKRItemImgList fresh;
  makeGrid(fresh);
  fresh.SetSelect(2);
  const QImage changed = Render(grid, mv::Rect{0, 0, 240, 200}, 240, 200);
  // Makes sure the new picture is really visible; otherwise the comparison with the fresh grid
  // could pass on an outdated page.
  EXPECT_NE(changed, first);
  EXPECT_EQ(changed, Render(fresh, mv::Rect{0, 0, 240, 200}, 240, 200));

  // Drawn over more than its cells, the list's own background shows around
  // them.
  grid.m_crBack = KRRgb(10, 20, 30);
  // The cells end at 200, so the pixel at y = 210 lies in the strip below them. The part above
  // must stay the same although the background colour has changed.
  const QImage wider = Render(grid, mv::Rect{0, 0, 240, 220}, 240, 220);
  EXPECT_EQ(wider.pixel(120, 210), qRgb(10, 20, 30));
  EXPECT_EQ(wider.copy(0, 0, 240, 200), changed);
}

}  // namespace
