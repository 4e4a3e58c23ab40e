/*
 * Runs both synchronisation entry points against a temporary parent data root and two child
 * folders, under a clock that moves only when a test sets it. The fixture replaces the children
 * check with a lambda that returns its own members, so a test decides by plain assignment which
 * children answer. The first tests work on files and compare folder contents, sync dates, progress
 * and the result's child lists. The last two switch to DB_USED with fresh databases and follow
 * single rows, by recognition number, from one terminal to another.
 */
#include "housekeeping/parent_sync.h"
#include "housekeeping/test_support.h"

#include "foundation/settings.h"
#include "model/db_test_support.h"
#include "model/progress.h"
#include "model/result_list_map.h"

#include <gtest/gtest.h>

namespace {

using mvtest::readFile;
using mvtest::writeFile;

// The synced argument decides whether a row counts as new in a child: 0 makes it go up to the
// parent, 1 keeps it back.
CKRResult sample(const QString& terminal, const QDateTime& when, int number, const QString& item, int synced = 0) {
  CKRResult r = mvtest::makeSample(terminal, KRFormatRecogDateTime(when), number, item, 111);
  r.m_nSynced = synced;
  return r;
}

// A parent data root and two child folders (each with its Miravel.ini).
class SyncTest : public ::testing::Test {
 protected:
  // Each child begins with a picture the parent lacks, to show that the mirror deletes, and a
  // sample file under its own code, to show the way up. Parent and children hold different
  // contents, so a test can tell from the text where a file came from.
  void SetUp() override {
    for (int n = 1; n <= 2; ++n) {
      const QString c = child(n);
      ASSERT_TRUE(writeFile(c + "/Miravel.ini", "child"));
      ASSERT_TRUE(writeFile(c + "/ItemImages/Item_stale.jpg", "stale"));
      ASSERT_TRUE(writeFile(c + QString("/RecogData/RecogItem_C%1_20240301.csv").arg(n), "child samples"));
      QDir().mkpath(c + "/Link");
    }
    ASSERT_TRUE(writeFile(root_.path("ItemMaster.csv"), "master"));
    ASSERT_TRUE(writeFile(root_.path("ItemImages/Item_1.jpg"), "p1"));
    ASSERT_TRUE(writeFile(root_.path("ShapeMatch/t.bmp"), "template"));
    ASSERT_TRUE(writeFile(root_.path("RecogData/RecogItem_T1_20240302.csv"), "parent samples"));
    s_.IS_PARENT = 1;
    // 31 and 15 both contain the bits 1, 2 and 4, so by default every kind of data is sent to both
    // children.
    s_.SYNC_TYPE = 31;
    s_.DB_USED = 0;
    s_.CHILD_COUNT = 2;
    s_.CHILD_TERMINAL_CODE = QStringList{"C1", "C2"};
    s_.CHILD_PATH = QStringList{child(1), child(2)};
    s_.CHILD_SYNC_TYPE = QList<int>{15, 15};
    // A day before the fixture's clock, so a moved date is easy to tell from a kept one.
    s_.CHILD_LAST_RECOG_SYNC_DATE = QStringList{"2024-03-01 00:00:00", "2024-03-01 00:00:00"};
    in_.settings = &s_;
    in_.progress = &progress_;
    // Captures this and reads the members at call time, so changing pathOk_ or verdict_ after
    // SetUp still takes effect.
    in_.checkChildren = [this](std::vector<int>& pathOk, std::vector<int>& hostOk) {
      pathOk = pathOk_;
      hostOk = hostOk_;
      return verdict_;
    };
  }
  QString child(int n) const { return root_.outside(QString("child%1").arg(n)); }
  bool handedOver(int n) const { return QFileInfo::exists(child(n) + "/Link/start.txt"); }

  mvtest::DataRoot root_;
  // With the clock standing still, the time taken before the samples and the one at the end of the
  // run are equal, and the expected dates are exact.
  mvtest::ClockGuard clock_{QDateTime(QDate(2024, 3, 2), QTime(18, 0))};
  CKRSettings s_{0};
  mv::SyncInputs in_;
  mv::RecordingProgress progress_{0, 20, 0};
  std::vector<int> pathOk_{1, 1}, hostOk_{1, 1};
  bool verdict_ = true;
};

// The plain full run on files, with all bits set and both children answering.
TEST_F(SyncTest, ChildrenGetMasterPicturesSamplesAndTheirHandOver) {
  const mv::SyncResult r = mv::SyncChildren(in_);
  ASSERT_TRUE(r.ok) << r.errorText.toStdString();
  for (int n = 1; n <= 2; ++n) {
    EXPECT_EQ(readFile(child(n) + "/Link/ItemMaster.csv"), "master") << n;
    EXPECT_EQ(readFile(child(n) + "/ItemImages/Item_1.jpg"), "p1") << n;
    EXPECT_FALSE(QFileInfo::exists(child(n) + "/ItemImages/Item_stale.jpg")) << n;  // mirrored
    EXPECT_EQ(readFile(child(n) + "/ShapeMatch/t.bmp"), "template") << n;
    EXPECT_EQ(readFile(child(n) + "/RecogData/RecogItem_T1_20240302.csv"), "parent samples") << n;
    EXPECT_TRUE(handedOver(n)) << n;
  }
  // Each child's own samples come to the parent, and go back to the other.
  EXPECT_EQ(readFile(root_.path("RecogData/RecogItem_C1_20240301.csv")), "child samples");
  // Holds only because all children deliver before the parent sends: child 1's file reaches the
  // parent in the first loop and child 2 in the second.
  EXPECT_EQ(readFile(child(2) + "/RecogData/RecogItem_C1_20240301.csv"), "child samples");
  EXPECT_EQ(s_.CHILD_LAST_RECOG_SYNC_DATE, (QStringList{"2024-03-02 18:00:00", "2024-03-02 18:00:00"}));
  EXPECT_EQ(s_.LAST_RECOG_SYNC_DATE, "2024-03-02 18:00:00");
  EXPECT_EQ(r.handedOver, (std::vector<int>{1, 2}));
  // One position for each of the five steps.
  EXPECT_EQ(progress_.positions(), (std::vector<int>{1, 2, 3, 4, 5}));
  // The copy log is named after the day of the test clock.
  EXPECT_TRUE(readFile(root_.path("Log/SyncParent/20240302.log")).contains("mirror"));
}

// A child whose picture mirror is refused (its folder lost its Miravel.ini)
// is not handed over and keeps its date; the other child is handed over.
TEST_F(SyncTest, AFailedStepKeepsThatChildsDateAndHandOver) {
  QFile::remove(child(2) + "/Miravel.ini");
  const mv::SyncResult r = mv::SyncChildren(in_);
  // The run as a whole is still ok; the failed child shows only in its own date, its missing start
  // file and failedChildren.
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(handedOver(1));
  EXPECT_FALSE(handedOver(2));
  // The refused mirror must not have deleted anything either.
  EXPECT_EQ(readFile(child(2) + "/ItemImages/Item_stale.jpg"), "stale");
  EXPECT_EQ(s_.CHILD_LAST_RECOG_SYNC_DATE, (QStringList{"2024-03-02 18:00:00", "2024-03-01 00:00:00"}));
  // Child 2 is listed once, although its shape match mirror needs the same marker; that step is
  // only logged.
  EXPECT_EQ(r.failedChildren, std::vector<int>{2});
}

// Each row changes the settings, runs once and looks at child 1's master, child 1's samples and
// both start files. With child type 1 against parent 31, child 1 gets the master but no samples
// and is still handed over, as no step failed. With a silent host only child 1 is left out. With a
// failed verdict nothing reaches child 2 either, though its path is marked as good.
TEST_F(SyncTest, BitsLinkTypeSilentHostsAndAFailedCheckDecideWhatHappens) {
  struct Case {
    const char* name;
    int syncType;
    int child1Type;
    QString linkType;
    std::vector<int> pathOk;
    bool verdict;
    bool ok;
    bool master1, samples1, handed1, handed2;
  } cases[] = {
      {"samples only", 2, 15, "", {1, 1}, true, true, false, true, true, true},
      {"child takes the master only", 31, 1, "", {1, 1}, true, true, true, false, true, true},
      {"MVPOS", 31, 15, "MVPOS", {1, 1}, true, true, false, true, true, true},
      {"host of child 1 silent", 31, 15, "", {0, 1}, true, true, false, false, false, true},
      {"reachable child fails its check", 31, 15, "", {0, 1}, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    for (int n = 1; n <= 2; ++n) {
      // Targets of the previous row are removed, so a file found afterwards must come from this
      // run.
      QFile::remove(child(n) + "/Link/ItemMaster.csv");
      QFile::remove(child(n) + "/Link/start.txt");
      QFile::remove(child(n) + "/RecogData/RecogItem_T1_20240302.csv");
    }
    s_.SYNC_TYPE = c.syncType;
    s_.CHILD_SYNC_TYPE = QList<int>{c.child1Type, 15};
    s_.LINK_TYPE = c.linkType;
    pathOk_ = c.pathOk;
    verdict_ = c.verdict;
    const mv::SyncResult r = mv::SyncChildren(in_);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(r.checkFailed, !c.verdict) << c.name;
    EXPECT_EQ(QFileInfo::exists(child(1) + "/Link/ItemMaster.csv"), c.master1) << c.name;
    EXPECT_EQ(QFileInfo::exists(child(1) + "/RecogData/RecogItem_T1_20240302.csv"), c.samples1) << c.name;
    EXPECT_EQ(handedOver(1), c.handed1) << c.name;
    EXPECT_EQ(handedOver(2), c.handed2) << c.name;
  }
  // The sink collects over both runs below: the non-parent run adds nothing, and the run without
  // children goes straight to 5, which leaves the single entry 5.
  mv::RecordingProgress fresh(0, 20, 0);
  in_.progress = &fresh;
  s_.IS_PARENT = 0;
  EXPECT_TRUE(mv::SyncChildren(in_).ok);
  EXPECT_TRUE(fresh.positions().empty());
  s_.IS_PARENT = 1;
  s_.CHILD_COUNT = 0;
  EXPECT_TRUE(mv::SyncChildren(in_).ok);
  EXPECT_EQ(fresh.positions(), std::vector<int>{5});
}

TEST_F(SyncTest, GatheringBringsTheChildrensSamplesAndRegionImages) {
  ASSERT_TRUE(writeFile(child(1) + "/RecogData/RecogItemImages/20240301/r.jpg", "region"));
  ASSERT_TRUE(writeFile(child(1) + "/RecogData/RecogItem_C2_20240301.csv", "not child 1's own"));
  // Child 2 lacks bit 2 and is passed over altogether.
  s_.CHILD_SYNC_TYPE = QList<int>{15, 1};
  const mv::SyncResult r = mv::GatherChildData(in_, QDate(2024, 3, 1), QDate(2024, 3, 2));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(readFile(root_.path("RecogData/RecogItem_C1_20240301.csv")), "child samples");
  EXPECT_EQ(readFile(root_.path("RecogData/RecogItemImages/20240301/r.jpg")), "region");
  // Covers two ways in: the copy in child 1's folder is kept out by the file pattern, and child
  // 2's own file by its sync type.
  EXPECT_FALSE(QFileInfo::exists(root_.path("RecogData/RecogItem_C2_20240301.csv")));
  // Gathering makes no hand-over, so no start file appears.
  EXPECT_TRUE(mvtest::tree(child(2)).count("Link/start.txt") == 0);
}

// Databases: the child's unsynced rows go to the parent and are marked
// synced; the parent's rows changed since the child's date go to the child;
// a row written during the run goes with the next one.
TEST_F(SyncTest, RowsGoBothWaysBetweenTheDatabases) {
  mvtest::FreshDatabase parent, child1;
  MV_REQUIRE_DB(parent);
  MV_REQUIRE_DB(child1);
  const QDateTime t0(QDate(2024, 3, 2), QTime(17, 0));
  CKRResultListMap childRows, parentRows;
  childRows["A"].push_back(sample("C1", t0, 1, "A"));
  childRows["A"].push_back(sample("C1", t0, 2, "A", 1));  // synced before
  parentRows["B"].push_back(sample("T1", t0, 3, "B"));
  int ins = 0, upd = 0;
  ASSERT_TRUE(childRows.SaveToDB(&ins, child1.database(), &upd, false));
  ASSERT_TRUE(parentRows.SaveToDB(&ins, parent.database(), &upd, false));
  s_.DB_USED = 1;
  s_.SYNC_TYPE = 2;
  s_.CHILD_COUNT = 1;
  // An empty date does not parse, so the first run sends every row of the parent.
  s_.CHILD_LAST_RECOG_SYNC_DATE = QStringList{""};
  in_.database = parent.database();
  in_.childDatabase = [&](int) { return child1.database(); };
  pathOk_ = {1};
  hostOk_ = {1};
  ASSERT_TRUE(mv::SyncChildren(in_).ok);
  auto numbers = [](const KRDatabase& db) {
    std::set<int> out;
    for (const auto& row : mvtest::Query(db, "SELECT RECOG_NUMBER FROM MV_RECOG_ITEM_FEATURE")) out.insert(row[0].toInt());
    return out;
  };
  // Row 1 came up from the child; row 2 was already marked synced and stays out of the parent.
  EXPECT_EQ(numbers(parent.database()), (std::set<int>{1, 3}));
  // Row 3 came down; row 1 came back as well, but is still there once, as the set is compared with
  // the child's own rows.
  EXPECT_EQ(numbers(child1.database()), (std::set<int>{1, 2, 3}));
  EXPECT_EQ(mvtest::Query(child1.database(), "SELECT IS_SYNCED FROM MV_RECOG_ITEM_FEATURE WHERE RECOG_NUMBER = 1")[0][0].toInt(), 1);
  EXPECT_EQ(s_.CHILD_LAST_RECOG_SYNC_DATE[0], "2024-03-02 18:00:00");

  // Written at the moment the rows were read: it goes next time.
  CKRResultListMap late;
  CKRResult row = sample("T1", t0, 4, "B");
  // The row's time is 18:00:00, exactly the date just stored for the child. It must arrive in the
  // 19:00 run, so the lower limit has to include its own second.
  row.m_tUpdate = clock_.clock().now().toSecsSinceEpoch();
  late["B"].push_back(row);
  ASSERT_TRUE(late.SaveToDB(&ins, parent.database(), &upd, false));
  clock_.clock().set(QDateTime(QDate(2024, 3, 2), QTime(19, 0)));
  ASSERT_TRUE(mv::SyncChildren(in_).ok);
  EXPECT_EQ(numbers(child1.database()), (std::set<int>{1, 2, 3, 4}));
}

// A child that misses a run: its rows reach the parent later, stamped with
// the time the parent took them, so a child synchronised in between still
// gets them.
TEST_F(SyncTest, RowsOfAChildThatMissedARunStillReachTheOthers) {
  mvtest::FreshDatabase parent, child1, child2;
  MV_REQUIRE_DB(parent);
  MV_REQUIRE_DB(child1);
  MV_REQUIRE_DB(child2);
  const QDateTime nine(QDate(2024, 3, 2), QTime(9, 0));
  clock_.clock().set(nine);
  CKRResultListMap sold;
  sold["A"].push_back(sample("C1", nine, 1, "A"));
  int ins = 0, upd = 0;
  ASSERT_TRUE(sold.SaveToDB(&ins, child1.database(), &upd, false));
  s_.DB_USED = 1;
  s_.SYNC_TYPE = 2;
  s_.CHILD_LAST_RECOG_SYNC_DATE = QStringList{"", ""};
  in_.database = parent.database();
  // The index counts from 0, while the result lists count children from 1.
  in_.childDatabase = [&](int index) { return index == 0 ? child1.database() : child2.database(); };
  auto numbersIn = [](const KRDatabase& db) {
    std::set<int> out;
    for (const auto& row : mvtest::Query(db, "SELECT RECOG_NUMBER FROM MV_RECOG_ITEM_FEATURE")) out.insert(row[0].toInt());
    return out;
  };

  // 10:00: child 1's host does not answer; child 2 is synchronised.
  clock_.clock().set(QDateTime(QDate(2024, 3, 2), QTime(10, 0)));
  pathOk_ = {0, 1};
  hostOk_ = {0, 1};
  ASSERT_TRUE(mv::SyncChildren(in_).ok);
  // Child 1 keeps its empty date, while child 2's moves to 10:00, an hour later than the waiting
  // row of 9:00.
  EXPECT_EQ(s_.CHILD_LAST_RECOG_SYNC_DATE, (QStringList{"", "2024-03-02 10:00:00"}));
  EXPECT_TRUE(numbersIn(child2.database()).empty());

  // 11:00: both answer; child 1's row reaches the parent and child 2.
  clock_.clock().set(QDateTime(QDate(2024, 3, 2), QTime(11, 0)));
  pathOk_ = {1, 1};
  hostOk_ = {1, 1};
  ASSERT_TRUE(mv::SyncChildren(in_).ok);
  EXPECT_EQ(numbersIn(parent.database()), std::set<int>{1});
  // Child 2 is sent rows changed since 10:00. With its own time of 9:00 the row would be left out;
  // stamped 11:00 by the parent, it is included.
  EXPECT_EQ(numbersIn(child2.database()), std::set<int>{1});
  const auto stamped = mvtest::Query(parent.database(), "SELECT " + KRDbSql::Seconds("UPDATE_DATETIME") +
                                                            " FROM MV_RECOG_ITEM_FEATURE");
  ASSERT_EQ(stamped.size(), 1u);
  // The stored value is wall-clock seconds and has to be converted before it can be compared with
  // epoch seconds; the expected time is that of the second run.
  EXPECT_EQ(KREpochFromWall(stamped[0][0].toLongLong()),
            QDateTime(QDate(2024, 3, 2), QTime(11, 0)).toSecsSinceEpoch());
}

}  // namespace
