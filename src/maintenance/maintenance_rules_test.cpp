// The decisions of the maintenance screens over tables of cases.

#include "maintenance/maintenance_rules.h"

#include "shell/shell_test_support.h"
#include "shell/string_table.h"
#include "shell/text_format.h"

#include <gtest/gtest.h>

namespace mv::maint {
namespace {

// ----- Menu -----

enum Role { kChild, kParent, kParentWithChildren };
// The three link setups the menu cases use; Context() turns each one into the link flags of a
// MenuContext.
enum Link { kVinx, kStandard, kNoLink };

// Builds a MenuContext from one table row. Only kParentWithChildren gives a child count above
// zero, so HasChildren() is true for that role alone. kVinx and kStandard both set linkMode and
// posLinkUsable and differ only in fixedLinkType; a table row can't set linkMode and posLinkUsable
// apart.
MenuContext Context(Role role, Link link, bool maintenance, bool closeButton = false, bool headOffice = false) {
  MenuContext c;
  c.parent = role != kChild;
  c.childCount = role == kParentWithChildren ? 2 : 0;
  c.linkMode = link != kNoLink;
  c.fixedLinkType = link == kVinx;
  c.posLinkUsable = link != kNoLink;
  c.maintenanceMode = maintenance;
  c.showCloseButton = closeButton;
  c.headOfficeDownload = headOffice;
  return c;
}

TEST(MenuPlanTest, VisibilityAndCellsByRoleLinkAndMode) {
  struct Case {
    Role role;
    Link link;
    bool maintenance;
    bool headOffice;
    // Back and learning result are added to the expected set in the loop, so a row lists only the
    // other buttons.
    std::vector<MenuButton> shown;                       // besides back and learning result
    // Cells are checked only for the buttons listed here. A cell of {-1, -1} demands that the
    // button has no place in the grid.
    std::vector<std::pair<MenuButton, MenuCell>> cells;  // cells to check
  };
  // The place of a button depends on the role: learning result sits at column 1, row 0 for a child
  // but at column 0, row 1 for a parent. The head-office row with kNoLink fills the right column
  // in order: regist, provide service, sync.
  const std::vector<Case> cases = {
      {kChild, kNoLink, false, false, {kMenuShoot, kMenuCameraSetting, kMenuEnvironmentSetting, kMenuShutdown},
       {{kMenuShoot, {0, 0}}, {kMenuLearningResult, {1, 0}}}},
      {kChild, kNoLink, true, false, {kMenuShoot, kMenuEnvironmentSetting, kMenuClose}, {{kMenuShoot, {0, 0}}}},
      {kChild, kStandard, false, false, {kMenuShoot}, {{kMenuShoot, {0, 0}}}},
      {kParent, kNoLink, false, false,
       {kMenuRegist, kMenuItemMaster, kMenuSales, kMenuCameraSetting, kMenuEnvironmentSetting, kMenuShutdown},
       {{kMenuItemMaster, {0, 0}}, {kMenuLearningResult, {0, 1}}, {kMenuSales, {0, 2}}, {kMenuRegist, {1, 0}}}},
      {kParent, kStandard, false, false, {kMenuLinkPos, kMenuItemMaster},
       {{kMenuLinkPos, {1, 0}}, {kMenuSales, {-1, -1}}}},
      {kParentWithChildren, kVinx, false, true, {kMenuItemMaster, kMenuProvideService, kMenuSync},
       {{kMenuProvideService, {1, 0}}, {kMenuSync, {1, 1}}, {kMenuRegist, {-1, -1}}, {kMenuLinkPos, {-1, -1}}}},
      {kParentWithChildren, kStandard, true, false, {kMenuLinkPos, kMenuItemMaster, kMenuSync},
       {{kMenuLinkPos, {1, 0}}, {kMenuSync, {1, 1}}}},
      {kParentWithChildren, kNoLink, true, true,
       {kMenuRegist, kMenuItemMaster, kMenuSales, kMenuProvideService, kMenuSync, kMenuEnvironmentSetting, kMenuClose},
       {{kMenuRegist, {1, 0}}, {kMenuProvideService, {1, 1}}, {kMenuSync, {1, 2}}}},
  };
  for (const Case& c : cases) {
    // The close-button setting stays false here, so a row shows Close only through maintenance
    // mode; the next test covers the setting itself.
    const MenuPlan plan = PlanMenu(Context(c.role, c.link, c.maintenance, false, c.headOffice));
    // Starts with every button hidden, so a button that a row doesn't name must be hidden, not
    // merely unchecked.
    std::array<bool, kMenuButtonCount> expected{};
    expected[kMenuBack] = expected[kMenuLearningResult] = true;
    for (MenuButton b : c.shown) expected[b] = true;
    for (int b = 0; b < kMenuButtonCount; ++b) {
      EXPECT_EQ(plan.shown[b], expected[b]) << "role " << c.role << " link " << c.link << " mode " << c.maintenance
                                            << " button " << b;
    }
    for (const auto& [button, cell] : c.cells) {
      EXPECT_EQ(plan.cell[button].column, cell.column) << "role " << c.role << " link " << c.link << " button " << button;
      EXPECT_EQ(plan.cell[button].row, cell.row) << "role " << c.role << " link " << c.link << " button " << button;
    }
  }
}

// Without a link the setting shows Close and hides Shutdown even outside maintenance mode. In link
// mode both stay hidden, although maintenance mode and the setting are both on.
TEST(MenuPlanTest, CloseButtonSettingSwapsShutdownForCloseOutsideLinkMode) {
  EXPECT_TRUE(PlanMenu(Context(kParent, kNoLink, false, true)).shown[kMenuClose]);
  EXPECT_FALSE(PlanMenu(Context(kParent, kNoLink, false, true)).shown[kMenuShutdown]);
  EXPECT_FALSE(PlanMenu(Context(kParent, kStandard, true, true)).shown[kMenuClose]);
  EXPECT_FALSE(PlanMenu(Context(kParent, kStandard, true, true)).shown[kMenuShutdown]);
}

TEST(MenuPlanTest, BackAsksOnlyWhenSomethingIsPending) {
  struct Case {
    bool reflect, sync, children;
    MenuBackPlan expected;
  };
  // The expected values are ask, distribute, reflect. A pending sync counts only with children to
  // send to: {false, true, false} asks nothing, while {false, true, true} asks and distributes. A
  // pending reflect asks by itself.
  const Case cases[] = {
      {false, false, true, {false, false, false}}, {false, true, false, {false, false, false}},
      {false, true, true, {true, true, false}},    {true, false, false, {true, false, true}},
      {true, true, true, {true, true, true}},
  };
  for (const Case& c : cases) {
    const MenuBackPlan p = PlanMenuBack(c.reflect, c.sync, c.children);
    EXPECT_EQ(p.ask, c.expected.ask);
    EXPECT_EQ(p.distribute, c.expected.distribute);
    EXPECT_EQ(p.reflect, c.expected.reflect);
  }
}

TEST(MenuPlanTest, ImportMessageListsTheFirstTenNewItems) {
  CKRItemList items;
  // Twelve items, two more than the message may list, named from 1 so that the last one listed is
  // number 10.
  for (int i = 1; i <= 12; ++i) {
    CKRItem item;
    item.m_strItemName = QStringLiteral("パン%1").arg(i);
    items.push_back(item);
  }
  const QString text = ImportMessage(1, items);
  EXPECT_TRUE(text.startsWith(LoadKRString(40353)));
  // Each listed item starts with a line break and a bullet, so counting that pair counts the
  // items.
  EXPECT_EQ(text.count(QStringLiteral("\n・")), 10);
  // Ending at item 10 shows that the list keeps its order and that nothing follows the last name.
  EXPECT_TRUE(text.endsWith(QStringLiteral("\n・パン10")));
  // The flag decides, not the list: with 0 the plain message comes back although twelve items are
  // passed.
  EXPECT_EQ(ImportMessage(0, items), LoadKRString(40257));
}

// ----- Item form -----

TEST(ItemValidationTest, PaddingMessagesAndFocus) {
  struct Case {
    ItemTexts texts;
    bool newItem;
    bool ok;
    ItemField focus;
    QString message;
    // The price expected in the item afterwards; -2 means that ValidateItem didn't write one.
    double price;
  };
  // The message quotes the code as padded to 13 digits, not the "123" that was typed.
  const QString dup = QStringLiteral("商品コード 0000000000123 はすでに使用されています。");
  // Each failing row has one fault, so its focus and message belong to that check alone. Price
  // accepts a leading space and an exponent (" 1.5e2" gives 150) and stops at the first unreadable
  // character ("12xx" gives 12). An empty price and an unreadable one have different messages.
  // Code "123" is a duplicate only for a new item; the rows that edit an item pass with it.
  const std::vector<Case> cases = {
      {{"123", "Bun", "ぶん", "0"}, false, true, ItemField::None, {}, 0.0},
      {{"123", "Bun", "ぶん", "999999.99"}, false, true, ItemField::None, {}, 999999.99},
      {{"123", "Bun", "ぶん", "12xx"}, false, true, ItemField::None, {}, 12.0},
      {{"123", "Bun", "ぶん", " 1.5e2"}, false, true, ItemField::None, {}, 150.0},
      {{"123", "Bun", "ぶん", "1000000"}, false, false, ItemField::Price, "単価は 999999.99 以下で入力してください。", -2},
      {{"123", "Bun", "ぶん", "-1"}, false, false, ItemField::Price, "単価は 0 以上で入力してください。", -2},
      {{"123", "Bun", "ぶん", "abc"}, false, false, ItemField::Price, "単価を正しく入力してください。", -2},
      {{"123", "Bun", "ぶん", "nan"}, false, false, ItemField::Price, "単価を正しく入力してください。", -2},
      {{"123", "Bun", "ぶん", ""}, false, false, ItemField::Price, "単価を入力してください。", -2},
      {{"123", "Bun", "", "1"}, false, false, ItemField::Reading, "ふりがなを入力してください。", -2},
      {{"123", "", "ぶん", "1"}, false, false, ItemField::Name, "商品名を入力してください。", -2},
      {{"", "Bun", "ぶん", "1"}, true, false, ItemField::Code, "商品コードを入力してください。", -2},
      {{"123", "Bun", "ぶん", "1"}, true, false, ItemField::Code, dup, -2},
      {{"124", "Bun", "ぶん", "1"}, true, true, ItemField::None, {}, 1.0},
  };
  // Knows only the padded form, so the duplicate is found only if the code is padded before the
  // lookup.
  const auto exists = [](const QString& code) { return code == QStringLiteral("0000000000123"); };
  for (const Case& c : cases) {
    CKRItem item;
    // A start value that differs from each accepted price and from the -1 of an unreadable price,
    // so an unwanted write shows up.
    item.m_dUnitPrice = -2;
    const ItemCheck check = ValidateItem(c.texts, true, c.newItem, 1, 13, exists, item);
    EXPECT_EQ(check.ok, c.ok) << c.texts.price.toStdString();
    EXPECT_EQ(check.focus, c.focus) << c.texts.price.toStdString();
    EXPECT_EQ(check.message, c.message);
    EXPECT_DOUBLE_EQ(item.m_dUnitPrice, c.price) << c.texts.price.toStdString();
    // The padded code is returned even when a later check fails. An empty code stays empty and is
    // left out here.
    if (!c.texts.code.isEmpty()) EXPECT_EQ(check.code.size(), 13);
  }
}

TEST(ItemValidationTest, CodePaddingKeepsEmptyAndFullCodesAndEachValueIsCopiedAsItPasses) {
  EXPECT_EQ(PadItemCode(QStringLiteral("123"), 1, 13), QStringLiteral("0000000000123"));
  EXPECT_EQ(PadItemCode(QString(), 1, 13), QString());
  EXPECT_EQ(PadItemCode(QStringLiteral("1234567890123"), 1, 13), QStringLiteral("1234567890123"));
  EXPECT_EQ(PadItemCode(QStringLiteral("123"), 0, 13), QStringLiteral("123"));

  CKRItem item;
  // The empty reading fails after code and name have passed, so those two are already in the item.
  // The empty codeExists function does no harm because an existing item isn't looked up; calling
  // it would throw std::bad_function_call.
  const ItemCheck c = ValidateItem({"5", "Name", "", "1"}, true, false, 0, 13, {}, item);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(item.m_strItemCode, QStringLiteral("5"));
  EXPECT_EQ(item.m_strItemName, QStringLiteral("Name"));
  EXPECT_TRUE(item.m_strSortString.isEmpty());

  // Without report nothing is checked; an unreadable price gives -1.
  CKRItem quiet;
  // Here newItem is true and codeExists is empty, so this also shows that no lookup happens
  // without report.
  EXPECT_TRUE(ValidateItem({"", "", "", "x"}, false, true, 0, 13, {}, quiet).ok);
  EXPECT_DOUBLE_EQ(quiet.m_dUnitPrice, -1.0);
}

// Mode 0 leaves to view 4 and mode 1 to view 6. Link mode makes all the fields read-only, so no
// edit gets the focus, and it hides Delete in mode 1. The head-office part needs both mode 1 and
// bit 0 of the provide value: mode 0 with 1 doesn't show it.
TEST(ItemFormTest, ModeTable) {
  struct Case {
    int mode;
    bool link;
    int provide;
    bool codeRO, otherRO;
    ItemField focus;
    bool del, editLearn, headOffice, mark;
    int leave;
  };
  const Case cases[] = {
      {0, false, 1, false, false, ItemField::Code, false, false, false, false, 4},
      {0, true, 1, true, true, ItemField::None, false, false, false, false, 4},
      {1, false, 0, true, false, ItemField::Name, true, true, false, true, 6},
      {1, false, 1, true, false, ItemField::Name, true, true, true, true, 6},
      {1, true, 1, true, true, ItemField::None, false, true, true, true, 6},
  };
  for (const Case& c : cases) {
    const ItemFormPlan p = PlanItemForm(c.mode, c.link, c.provide, true, true);
    EXPECT_EQ(p.codeReadOnly, c.codeRO) << c.mode << c.link;
    EXPECT_EQ(p.otherReadOnly, c.otherRO) << c.mode << c.link;
    EXPECT_EQ(p.focus, c.focus) << c.mode << c.link;
    EXPECT_EQ(p.showDelete, c.del) << c.mode << c.link;
    EXPECT_EQ(p.showEditLearnData, c.editLearn);
    EXPECT_EQ(p.showHeadOffice, c.headOffice);
    EXPECT_EQ(p.levelMark, c.mark);
    EXPECT_EQ(p.leaveView, c.leave);
  }
  // Capture needs both the camera and the button setting; these two lines take away one at a time.
  EXPECT_FALSE(PlanItemForm(1, false, 0, true, false).showCapture);
  EXPECT_FALSE(PlanItemForm(1, false, 0, false, true).showCapture);
  // A mode outside the table must leave the form's states as they are.
  EXPECT_FALSE(PlanItemForm(7, false, 0, true, true).changeStates);
}

// ----- Levels, filters, pages -----

TEST(LevelTest, UnknownItemIsBadAndTheErrorRateScalesTheCount) {
  shelltest::Terminal terminal;
  CKRSettings& s = *terminal.settings;
  // With an error rate of 0 these limits apply to the plain count: 0 lies below 10 and gives level
  // 1, 48 lies between 10 and 50 and gives level 2.
  s.LEARNING_LEVEL_COUNT_1 = 10;
  s.LEARNING_LEVEL_COUNT_2 = 50;
  s.m_learnParam.RESULT_ERROR_RATE = 0;
  EXPECT_EQ(s.GetLearningLevel(0), 1);
  EXPECT_EQ(s.GetLearningLevel(48), 2);
  // Only the rate changes. The same count of 48 now reaches the upper limit of 50 and gives level
  // 3.
  s.m_learnParam.RESULT_ERROR_RATE = 5;
  EXPECT_EQ(s.GetLearningLevel(48), 3);
}

TEST(FilterTest, LevelBoxesAndThePictureBox) {
  CKRItemList source;
  // The codes become 0 to 4 in this order, so code "3" is the item with level 0, which belongs to
  // none of the three level boxes.
  for (int level : {1, 2, 3, 0, 3}) {
    CKRItem item;
    item.m_strItemCode = QString::number(source.size());
    item.m_nLearningLevel = level;
    source.push_back(item);
  }
  struct Case {
    LevelFilter filter;
    std::vector<QString> codes;
  };
  // No box ticked passes everything, but all three level boxes together still drop code "3" with
  // its level 0. The picture box narrows the level choice instead of adding to it: bad and good
  // leave 0, 2 and 4, which all have pictures, so the last row is empty.
  const std::vector<Case> cases = {
      {{}, {"0", "1", "2", "3", "4"}},
      {{false, false, true, false}, {"2", "4"}},
      {{true, true, true, false}, {"0", "1", "2", "4"}},
      {{false, false, false, true}, {"1", "3"}},
      {{true, false, true, true}, {}},
  };
  // Even codes have a picture, so the picture box alone leaves 1 and 3.
  const auto hasPicture = [](const QString& code) { return code.toInt() % 2 == 0; };
  for (const Case& c : cases) {
    CKRItemList shown;
    FilterItems(source, c.filter, hasPicture, shown);
    std::vector<QString> codes;
    for (const CKRItem& item : shown) codes.push_back(item.m_strItemCode);
    EXPECT_EQ(codes, c.codes);
  }
}

// Compares the data pointers, not the pixels: a deep copy would have equal pixels and still fail.
// Both ways of filling a screen list are covered, the plain copy and the filter.
TEST(FilterTest, ScreenCopiesSharePictureBuffers) {
  CKRItemList source;
  source.emplace_back();
  source[0].m_imgItem = cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3));
  CKRItemList copy;
  ShareCopy(source, copy);
  EXPECT_EQ(copy[0].m_imgItem.data, source[0].m_imgItem.data);
  CKRItemList shown;
  // The empty function is allowed because the picture box is clear and pictureExists is then not
  // asked.
  FilterItems(copy, {}, {}, shown);
  EXPECT_EQ(shown[0].m_imgItem.data, source[0].m_imgItem.data);
}

TEST(PagesTest, CountAndPageTextsAndWrapping) {
  EXPECT_EQ(PageText(0, 0, 8), FormatInteger(0) + "/" + FormatInteger(0) + LoadKRString(40079));
  // Pages count from 0 inside and from 1 in the text: 17 cells at 8 per page make 3 pages, and
  // page 2 is shown as 3.
  EXPECT_EQ(PageText(2, 17, 8), FormatInteger(3) + "/" + FormatInteger(3) + LoadKRString(40079));
  // Zero cells per page must give no pages instead of a division by zero.
  EXPECT_EQ(PageText(0, 5, 0), FormatInteger(0) + "/" + FormatInteger(0) + LoadKRString(40079));
  EXPECT_EQ(CountText(1024), FormatInteger(1024) + QStringLiteral("点"));
  EXPECT_EQ(WrapPage(0, 3, -1), 2);
  EXPECT_EQ(WrapPage(2, 3, +1), 0);
  EXPECT_EQ(WrapPage(1, 3, +1), 2);
  // With no pages the page comes back unchanged; a modulo by the page count would divide by zero.
  EXPECT_EQ(WrapPage(0, 0, +1), 0);
  EXPECT_EQ(PageCount(13, 12), 2);
}

TEST(ItemListPlanTest, IconsByModeRoleAndHeadOffice) {
  EXPECT_TRUE(PlanItemList(3, true, 0x21).selection);
  // View 8 is a selection mode too, so upload stays hidden even for a parent with the same service
  // value that shows it in view 4.
  EXPECT_FALSE(PlanItemList(8, true, 0x21).icons[3]);
  const ItemListPlan parent = PlanItemList(4, true, 0x21);
  EXPECT_TRUE(parent.icons[0] && parent.icons[1] && parent.icons[2] && parent.icons[3]);
  // 0x01 lacks the 0x20 bit that 0x21 has, and upload disappears with it.
  EXPECT_FALSE(PlanItemList(4, true, 0x01).icons[3]);
  // A child keeps only the learn icon, whatever the service value offers.
  const ItemListPlan child = PlanItemList(4, false, 0x21);
  EXPECT_TRUE(child.icons[1]);
  EXPECT_FALSE(child.icons[0] || child.icons[2] || child.icons[3]);
}

// ----- Search -----

TEST(SearchTest, KanaWidthAndRepeatedSearchesWrap) {
  // Filled completely before Prepare and kept alive below, since ItemSearch holds a pointer to a
  // list and works from texts prepared in advance.
  CKRItemList items;
  auto add = [&](const char* code, const QString& name, const QString& reading) {
    CKRItem item;
    item.m_strItemCode = QString::fromUtf8(code);
    item.m_strItemName = name;
    item.m_strSortString = reading;
    items.push_back(item);
  };
  add("1", QStringLiteral("メロンパン"), QStringLiteral("めろんぱん"));
  add("2", QStringLiteral("ａｂｃロール"), QStringLiteral("えーびーしー"));
  add("3", QStringLiteral("あんぱん"), QStringLiteral("あんぱん"));
  add("4", QStringLiteral("クロワッサン"), QStringLiteral("くろわっさん"));
  ItemSearch search;
  search.Prepare(items);
  // Cell n shows item n, as in an unsorted grid.
  const auto identity = [](int cell) { return cell; };

  // Without a selection the start is cell 3, the last one. FindNext begins one cell further, at (3
  // + 1) % 4 = 0, so the whole grid is searched from its top.
  EXPECT_EQ(search.FindNext(4, SearchStart(4, -1, identity), identity, PrepareSearch(QStringLiteral("クロワ"))), 3);
  // Half-width "abc" finds the full-width letters in the name of item 1.
  EXPECT_EQ(search.FindNext(4, 3, identity, PrepareSearch(QStringLiteral("abc"))), 1);
  // The start cell is tested last, at k = 4, so a match that is already selected and the only one
  // is found again.
  EXPECT_EQ(search.FindNext(4, 3, identity, PrepareSearch(QStringLiteral("4"))), 3);
  // "パン" is in the name of 0 and the reading (as hiragana) of 0 and 2.
  const SearchText pan = PrepareSearch(QStringLiteral("パン"));
  int cell = search.FindNext(4, SearchStart(4, -1, identity), identity, pan);
  EXPECT_EQ(cell, 0);
  // Starts from the cell just found, as a repeated search does: cell 1 doesn't match, and cell 2
  // matches by its hiragana reading.
  cell = search.FindNext(4, SearchStart(4, cell, identity), identity, pan);
  EXPECT_EQ(cell, 2);
  cell = search.FindNext(4, SearchStart(4, cell, identity), identity, pan);
  EXPECT_EQ(cell, 0);  // wrapped
  // All four cells are tested once, then the search gives up.
  EXPECT_EQ(search.FindNext(4, 0, identity, PrepareSearch(QStringLiteral("xyz"))), -1);
  // A rotated grid: the search follows the cells' order.
  const auto rotated = [](int c) { return (c + 2) % 4; };
  EXPECT_EQ(search.FindNext(4, SearchStart(4, -1, rotated), rotated, pan), 0);  // cell 0 shows item 2
}

// ----- Sales marks -----

TEST(SalesMarksTest, WriteBackByCodeOrPosition) {
  CKRItemList source;
  for (int i = 0; i < 4; ++i) {
    CKRItem item;
    item.m_strItemCode = QString::number(i);
    item.m_nEnableFlag = i % 2 == 0 ? 1 : 0;  // 0 and 2 flagged
    source.push_back(item);
  }
  CKRItemList shown;
  FlaggedItems(source, shown);
  ASSERT_EQ(shown.size(), 2u);
  // The indices are positions in the list passed in: 0 and 1 here stand for codes "0" and "2".
  EXPECT_EQ(MarkedIndices(shown), (std::set<int>{0, 1}));
  // Unmark item 2 (position 1 of the shown list).
  WriteMarks(source, shown, true, {0});
  // Position 1 of the shown list is code "2", which is item 2 of source, so the flag is cleared
  // through the code and not at source position 1.
  EXPECT_EQ(source[2].m_nEnableFlag, 0);
  EXPECT_EQ(source[0].m_nEnableFlag, 1);
  // With the box clear, by position over the whole copy.
  WriteMarks(source, shown, false, {1, 3});
  // Now the marks are positions in source itself, so 1 and 3 are set and item 0 loses its flag.
  EXPECT_EQ(MarkedIndices(source), (std::set<int>{1, 3}));
  CKRItemList master;
  ShareCopy(source, master);
  // Sets every flag first, so that the cleared flags of items 0 and 2 must be copied as well as
  // the set ones.
  for (CKRItem& item : master) item.m_nEnableFlag = 1;
  // Has no partner in source and is added after the loop, so it carries CKRItem's default flag.
  // Index 4 in the expected set relies on that default being set.
  CKRItem extra;
  extra.m_strItemCode = QStringLiteral("x");
  master.push_back(extra);
  CopyFlagsToMaster(source, master);
  EXPECT_EQ(MarkedIndices(master), (std::set<int>{1, 3, 4}));  // "x" keeps its flag
}

// ----- Day files -----

TEST(DayFileTest, OnlyFilesWithADayInRange) {
  // The first and third files lie exactly on the two limits, which both count as inside. "x" is no
  // number, "RecogItem" has no "_", and 20240228 is before the range. The terminal part T1 or T2
  // plays no role, as only the text after the last "_" is read.
  const QStringList files = {
      "/d/RecogItem_T1_20240301.csv", "/d/RecogItem_T1_20240305.csv", "/d/RecogItem_T2_20240310.csv",
      "/d/RecogItem_T1_x.csv",        "/d/RecogItem.csv",             "/d/RecogItem_T1_20240228.csv",
  };
  EXPECT_EQ(SampleFilesInRange(files, 20240301, 20240310),
            (QStringList{"/d/RecogItem_T1_20240301.csv", "/d/RecogItem_T1_20240305.csv", "/d/RecogItem_T2_20240310.csv"}));
}

// ----- Learning result -----

TEST(LearningButtonsTest, BusyHidesReflectAndDelete) {
  struct Case {
    bool autoReflect, running, reflect;
  };
  // Either kind of work alone is enough to hide the buttons; only the idle case shows them.
  for (const Case& c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
    const LearningButtons b = LearningButtonsOnShow(c.autoReflect, c.running);
    EXPECT_EQ(b.reflect, c.reflect);
    // Delete follows the same expected value as reflect, so the two can't come apart.
    EXPECT_EQ(b.del, c.reflect);
    EXPECT_TRUE(b.back);
    EXPECT_FALSE(b.correct);
  }
}

}  // namespace
}  // namespace mv::maint
