/*
 * Checks the in-memory rules by which POS rows change an item list. The indexed ApplyChangeList is
 * tested with a table worked out by hand and against NaiveChangeList, a plain linear version, on
 * random input. The other tests cover the full update and the two ways of keeping staff
 * attributes. Lists are compared through Describe, which turns items into short strings, so order
 * matters as well as content.
 */
#include "poslink/item_master_apply.h"

#include "poslink/pos_test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace mv::pos {
namespace {

PluRow Reg(const QString& code, const QString& name, double price = 1) {
  return {mvtest::MakeItem(code, name, price), false};
}
// The name and price are junk on purpose: a delete row counts by its code alone.
PluRow Del(const QString& code) { return {mvtest::MakeItem(code, "x", 0), true}; }

// The change list as the rule reads, with linear searches.
CKRItemList NaiveChangeList(CKRItemList list, const std::vector<PluRow>& rows, ChangeCounts& c) {
  c = {};
  for (const PluRow& row : rows) {
    // Agrees with ApplyChangeList for non-empty codes only. There an empty code is never looked
    // up, so such a register row is always appended, while this search would find an earlier item
    // without a code.
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const CKRItem& i) { return i.m_strItemCode == row.item.m_strItemCode; });
    if (!row.remove) {
      if (it != list.end()) {
        *it = row.item;
        ++c.updated;
      } else {
        list.push_back(row.item);
        ++c.inserted;
      }
    } else if (it != list.end()) {
      // Erasing the first match brings the next item of that code to the front for later rows;
      // ApplyChangeList gets the same effect from its chain of positions.
      list.erase(it);
      ++c.deleted;
    }
  }
  return list;
}

QStringList Describe(const CKRItemList& list) {
  QStringList out;
  for (const CKRItem& i : list) {
    out << QStringLiteral("%1:%2:%3:%4").arg(i.m_strItemCode, i.m_strItemName, i.m_strGroupCode).arg(i.m_nEnableFlag);
  }
  return out;
}

TEST(ChangeList, RowTable) {
  CKRItemList master;
  master.push_back(mvtest::MakeItem("1", "One", 1, "G", 0));
  master.push_back(mvtest::MakeItem("2", "Two", 2, "G", 0));
  master.push_back(mvtest::MakeItem("2", "Two bis", 2, "H", 0));  // a duplicate code
  std::vector<PluRow> rows = {Reg("1", "One new"),     // found: every field from the row
                              Reg("9", "Nine"),        // not found: appended
                              Reg("9", "Nine again"),  // the inserted item is updated
                              Del("2"),                // the first "2" goes
                              Del("2"),                // then the second
                              Del("2"),                // none left: nothing
                              Del("8")};
  ChangeCounts c;
  const CKRItemList out = ApplyChangeList(master, rows, c);
  // The empty group and flag 1 come from the row, not from the master's "G" and 0: a change list
  // keeps no staff attributes. The two updates are "1" and the second "9".
  EXPECT_EQ(Describe(out), (QStringList{"1:One new::1", "9:Nine again::1"}));
  EXPECT_EQ(c.updated, 2);
  EXPECT_EQ(c.inserted, 1);
  EXPECT_EQ(c.deleted, 2);
}

TEST(ChangeList, AgreesWithTheLinearRule) {
  // The fixed seed makes every run use the same rounds. Up to 29 items share 20 codes, so
  // duplicates are common, and row codes run up to 24, so 20 to 24 are never in the starting
  // master. Empty lists can occur on either side.
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    CKRItemList master;
    const int n = static_cast<int>(rng() % 30);
    // The name is the item's position, which tells duplicates of a code apart in the comparison.
    for (int i = 0; i < n; ++i) master.push_back(mvtest::MakeItem(QString::number(rng() % 20), QString::number(i), i));
    std::vector<PluRow> rows;
    const int m = static_cast<int>(rng() % 40);
    for (int i = 0; i < m; ++i) {
      const QString code = QString::number(rng() % 25);
      rows.push_back(rng() % 3 == 0 ? Del(code) : Reg(code, QStringLiteral("r%1").arg(i)));
    }
    ChangeCounts fast;
    ChangeCounts slow;
    // The naive version must run first: it copies from rows, while ApplyChangeList moves the items
    // out of them.
    const CKRItemList expected = NaiveChangeList(master, rows, slow);
    EXPECT_EQ(Describe(ApplyChangeList(master, rows, fast)), Describe(expected));
    EXPECT_EQ(fast.updated, slow.updated);
    EXPECT_EQ(fast.inserted, slow.inserted);
    EXPECT_EQ(fast.deleted, slow.deleted);
  }
}

TEST(FullUpdate, RegisterRowsInFileOrder) {
  std::vector<PluRow> rows = {Reg("5", "Five"), Del("1"), Reg("3", "Three"), Del("7")};
  EXPECT_EQ(mvtest::CodesOf(ApplyFullUpdate(rows)), (QStringList{"5", "3"}));
  // Still works after the update has emptied the register rows, because delete rows are never
  // moved from.
  EXPECT_EQ(DeletedCodes(rows), (QStringList{"1", "7"}));
}

TEST(KeepAttributes, KnownItemsKeepWhatStaffSet) {
  CKRItemList current;
  CKRItem known = mvtest::MakeItem("1", "Old name", 100, "G1", 0);
  known.m_strSortString = QStringLiteral("よみ");
  known.m_nLearningLevel = 2;
  current.push_back(known);
  current.push_back(mvtest::MakeItem("1", "Second", 1, "G2", 1));  // only the first counts
  // Not in the POS list: keeping attributes never brings a dropped item back.
  current.push_back(mvtest::MakeItem("2", "Gone", 1, "G3", 0));
  CKRItemList fromPos;
  fromPos.push_back(mvtest::MakeItem("1", "New name", 120));
  fromPos.push_back(mvtest::MakeItem("3", "New item", 50));

  // Each variant gets its own copy, since both functions change the list in place.
  CKRItemList keep = fromPos;
  KeepAttributes(keep, current);
  EXPECT_EQ(keep[0].m_strItemName, QStringLiteral("New name"));
  EXPECT_EQ(keep[0].m_dUnitPrice, 120);
  EXPECT_EQ(keep[0].m_strSortString, QStringLiteral("よみ"));
  EXPECT_EQ(keep[0].m_strGroupCode, QStringLiteral("G1"));
  EXPECT_EQ(keep[0].m_nEnableFlag, 0);
  EXPECT_EQ(keep[0].m_nLearningLevel, 2);
  // Code 3 is unknown to current, so its own flag stays.
  EXPECT_EQ(keep[1].m_nEnableFlag, 1);

  CKRItemList narrow = fromPos;
  KeepEnableFlags(narrow, current);
  EXPECT_EQ(narrow[0].m_strSortString, QStringLiteral("New name"));  // the reading is the POS's
  EXPECT_TRUE(narrow[0].m_strGroupCode.isEmpty());
  EXPECT_EQ(narrow[0].m_nEnableFlag, 0);
  EXPECT_EQ(narrow[0].m_nLearningLevel, 2);
}

}  // namespace
}  // namespace mv::pos
