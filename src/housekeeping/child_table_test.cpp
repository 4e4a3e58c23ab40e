/*
 * Checks the child table in memory, without a dialog or a settings file. Most cases build a table
 * from a list of codes, change it and compare codes, dates and the current index. The last one
 * goes through the settings lists in both directions, with a deletion and an addition in between.
 */
#include "housekeeping/child_table.h"

#include "foundation/settings.h"

#include <gtest/gtest.h>

namespace {

KRChildTable Table(const QStringList& codes) {
  KRChildTable t;
  for (const QString& code : codes) {
    KRChildEntry e;
    e.terminalCode = code;
    e.path = "//child" + code + "/data";
    // The last character of the code ends the date, so code "3" gets "20240303" and a date can be
    // matched to its child after deletions.
    e.lastRecogSyncDate = "2024030" + code.right(1);
    t.children.push_back(e);
  }
  return t;
}

QStringList Dates(const KRChildTable& t) {
  QStringList dates;
  for (const KRChildEntry& e : t.children) dates << e.lastRecogSyncDate;
  return dates;
}

TEST(ChildTable, NextCodeFollowsTheLargestLeadingNumber) {
  const struct {
    QStringList codes;
    QString next;
  } cases[] = {
      {{"3", "7"}, "8"},
      {{}, "2"},
      {{"A1", "x"}, "2"},   // no leading digits count as 0
      {{"12ab", "4"}, "13"},
      {{"99999999999999"}, "1000000001"},  // no overflow
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codes.join(',').toStdString());
    KRChildTable t = Table(c.codes);
    const int added = t.Add("/home/u/KRClientData");
    EXPECT_EQ(added, c.codes.size());
    EXPECT_EQ(t.current, added);
    const KRChildEntry& e = t.children.back();
    EXPECT_EQ(e.terminalCode, c.next);
    EXPECT_EQ(e.syncType, 15);
    EXPECT_TRUE(e.path.isEmpty() && e.user.isEmpty() && e.password.isEmpty() && e.lastRecogSyncDate.isEmpty());
    EXPECT_EQ(e.localPath, "/home/u/KRClientData");
  }
}

TEST(ChildTable, DatesTravelWithTheirChildren) {
  KRChildTable t = Table({"1", "2", "3"});
  // Child "3" moves into the freed position 1, so the current index stays 1.
  EXPECT_EQ(t.Delete(1), 1);
  EXPECT_EQ(t.children[1].terminalCode, "3");
  EXPECT_EQ(Dates(t), QStringList({"20240301", "20240303"}));
  EXPECT_EQ(t.Delete(1), 0);  // the last one: the new last is current
  EXPECT_EQ(t.Delete(0), -1);
  EXPECT_EQ(t.Count(), 0);
}

TEST(ChildTable, DuplicatesAndCount) {
  EXPECT_EQ(Table({"3", "5", "3"}).FindDuplicate(), 2);
  // The three codes differ as texts, although "3" and "03" have the same leading number.
  EXPECT_EQ(Table({"3", "03", " 3"}).FindDuplicate(), -1);  // exact texts
  KRChildTable t = Table({"1", "2"});
  t.SetCount(4);
  ASSERT_EQ(t.Count(), 4);
  EXPECT_EQ(t.children[1].terminalCode, "2");
  EXPECT_TRUE(t.children[3].terminalCode.isEmpty() && t.children[3].localPath.isEmpty());
  EXPECT_EQ(t.children[3].syncType, 15);
  t.SetCount(0);
  EXPECT_EQ(t.Count(), 0);
}

TEST(ChildTable, SettingsRoundTripKeepsEachChildsDate) {
  CKRSettings s(0);
  s.CHILD_COUNT = 3;
  s.CHILD_TERMINAL_CODE = {"1", "2", "3"};
  s.CHILD_PATH = {"a", "b", "c"};
  // The third child has no entry here and reads as 15. The 7 belongs to the first child and must
  // vanish with it.
  s.CHILD_SYNC_TYPE = {7, 15};  // a short list reads as the default
  // Only the first child has a date. Once it is deleted, no remaining child may have inherited
  // that date.
  s.CHILD_LAST_RECOG_SYNC_DATE = {"20240101"};
  KRChildTable t = KRChildTable::FromSettings(s);
  ASSERT_EQ(t.Count(), 3);
  EXPECT_EQ(t.children[2].syncType, 15);
  t.Delete(0);
  // The codes left are "2" and "3", so the new child gets "4".
  t.Add("/r");
  t.ToSettings(s);
  EXPECT_EQ(s.CHILD_COUNT, 3);
  EXPECT_EQ(s.CHILD_TERMINAL_CODE, QStringList({"2", "3", "4"}));
  EXPECT_EQ(s.CHILD_SYNC_TYPE, QList<int>({15, 15, 15}));
  EXPECT_EQ(s.CHILD_LAST_RECOG_SYNC_DATE, QStringList({"", "", ""}));
  EXPECT_EQ(s.CHILD_LOCAL_PATH, QStringList({"", "", "/r"}));
}

}  // namespace
