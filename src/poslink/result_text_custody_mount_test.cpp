// The own link's result.txt through real mounts of a share at the link
// folder's path, as a shop has it: the share unmounted a moment (the empty
// mount point shows), mounted again with another device number, another share
// mounted there. A result goes only into the folder its customer's start.txt
// came from, is judged taken only where it was put, and a sale whose folder
// cannot be looked into is told, never taken or voided.
//
// The POS sits on another machine: it sees its share whether or not the
// terminal has it mounted (through the mount while it is, else in the
// share's own folder).

#include "poslink/export_recog_item.h"
#include "poslink/owed_sale_recovery.h"

#include "poslink/poslink_test_support.h"

#include "foundation/log_manager.h"
#include "model/utf16_file.h"
#include "testsupport/share_mount.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <map>

namespace {

using namespace poslink_test;
using Kind = mv::ShareMount::Kind;

// The POS of the own link on the machine that serves the share: it takes
// result.txt (reads it and removes it) when told to.
class SharePos {
 public:
  SharePos(const mv::ShareMount& share, bool& mounted) : share_(share), mounted_(mounted) {}
  QString Folder() const { return mounted_ ? share_.Path() : share_.Backing(); }
  bool Has() const { return QFile::exists(Folder() + "/result.txt"); }
  // Takes it; false when there is none.
  bool Take() {
    const QString result = Folder() + "/result.txt";
    QFile file(result);
    if (!file.open(QIODevice::ReadOnly)) return false;
    taken.append(file.readAll());
    file.close();
    return QFile::remove(result);
  }
  void WritesCommand(const QString& name) { ASSERT_TRUE(writeBytes(Folder() + "/" + name, "x")); }
  QList<QByteArray> taken;

 private:
  const mv::ShareMount& share_;
  bool& mounted_;
};

// The program's pauses, with what happens in the shop at the nth one.
class ShopPaced : public mv::Sleeper {
 public:
  explicit ShopPaced(mv::Sleeper& next) : next_(next) { mv::setSleeper(this); }
  ~ShopPaced() override { mv::setSleeper(&next_); }
  void sleepMs(int ms) override {
    next_.sleepMs(ms);
    ++pauses;
    const auto at = events.find(pauses);
    if (at != events.end()) at->second();
  }
  std::map<int, std::function<void()>> events;
  int pauses = 0;

 private:
  mv::Sleeper& next_;
};

QStringList StatisticsNumbers(const SaleTerminal& t) {
  QStringList numbers;
  for (const QString& name : QDir(t.DayDir()).entryList({"Recog_*.txt"}, QDir::Files, QDir::Name)) {
    numbers.append(name.section(u'_', -1).section(u'.', 0, 0));
  }
  return numbers;
}

class ShareAtTheLinkPath : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CKRLogManager::Init(KR_LOG_INFO, logs.path(), 0));
    t.settings.LINK_TYPE = "MVPOS";
    t.settings.LINK_POS = 0x21;
    ASSERT_TRUE(t.settings.Save());
    // Nothing of the terminal's own POS stand-in: the POS here is the
    // share's.
    t.ownPos.takeAfterMs = -1;
    ASSERT_TRUE(Mount()) << share.Error().toStdString();
  }
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "%s\n", Log().toUtf8().constData());
    CKRLogManager::ResetForTest();
  }

  bool Mount() { return mounted = share.Mount(); }
  bool MountAnother() { return mounted = share.MountAnother(); }
  bool Unmount(bool leaveMountPoint = true) {
    mounted = false;
    return share.Unmount(leaveMountPoint);
  }
  // The customer the POS's start.txt asked for, served from the share, with
  // a tray on the screen.
  void CustomerServed() {
    pos.WritesCommand("start.txt");
    t.served = mv::LinkCommandSnapshot::Take(t.link);
    ASSERT_TRUE(t.served->Seen(KR_LINK_FILE_START)) << "served from the share";
    t.SetTrays({pictureTray({"4901", "4902"})});
  }
  // What the terminal left in the folder at the path while the share was
  // not mounted there.
  QStringList InTheMountPoint() {
    EXPECT_FALSE(mounted);
    return QDir(t.link).entryList(QDir::Files | QDir::Hidden);
  }
  QString Log() const { return logText(logs.path()); }

  QTemporaryDir logs;
  SaleTerminal t;
  mv::ShareMount share{GetParam(), t.link};
  bool mounted = false;
  SharePos pos{share, mounted};
};

// 登録 while the share is not mounted: the sale waits for its customer's
// folder, the screen saying so, and puts its result there once it is back;
// nothing lands in the empty mount point.
TEST_P(ShareAtTheLinkPath, AResultWaitsForItsCustomersFolderAndGoesOnlyThere) {
  CustomerServed();
  ASSERT_TRUE(Unmount());
  ShopPaced shop(t.posPaced);
  shop.events[3] = [&] {
    EXPECT_EQ(InTheMountPoint(), QStringList{}) << "nothing written while the share was away";
    ASSERT_TRUE(Mount());
  };
  shop.events[6] = [&] { pos.Take(); };
  t.Sell();
  EXPECT_EQ(t.error, QString());
  EXPECT_TRUE(t.sink.Calls().contains("message:" + PosLinkText(KR_MSG_AWAITING_LINK_FOLDER) + ":0"))
      << t.sink.Calls().join("\n").toStdString();
  ASSERT_EQ(pos.taken.size(), 1) << "the POS got the sale in its own folder";
  EXPECT_EQ(StatisticsNumbers(t), QStringList{"0042"});
  EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{});
  ASSERT_TRUE(Unmount());
  EXPECT_EQ(InTheMountPoint(), QStringList{});
}

// The share stays away, or another share is mounted at the path, past the
// wait: nothing goes anywhere, the clerk is told, the trays and the numbers
// stay, and the next press puts the result into the customer's folder.
TEST_P(ShareAtTheLinkPath, AnotherFolderAtThePathGetsNothingAndTheNextPressRetries) {
  for (const bool another : {false, true}) {
    SCOPED_TRACE(another ? "another share mounted there" : "the empty mount point");
    const QString number = another ? QStringLiteral("0043") : QStringLiteral("0042");
    CustomerServed();
    ASSERT_TRUE(Unmount());
    if (another) {
      ASSERT_TRUE(MountAnother());
    }
    t.Sell();
    EXPECT_TRUE(t.error.contains(PosLinkText(KR_MSG_LINK_FOLDER_AWAY))) << t.error.toStdString();
    EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{}) << "nothing the POS could have";
    EXPECT_EQ(StatisticsNumbers(t), QStringList{});
    if (another) {
      EXPECT_EQ(QDir(t.link).entryList(QDir::Files | QDir::Hidden), QStringList{}) << "nothing in the other share";
      ASSERT_TRUE(Unmount());
    }
    EXPECT_EQ(InTheMountPoint(), QStringList{});

    ASSERT_TRUE(Mount());
    t.Sell();
    EXPECT_EQ(t.error, QString());
    ASSERT_TRUE(pos.Has()) << "the retry put it into the customer's folder";
    ASSERT_TRUE(pos.Take());
    EXPECT_EQ(t.FinishHeldAtEnd(&t.writers), 0);
    EXPECT_EQ(StatisticsNumbers(t), QStringList{number});
    // The next round starts afresh.
    ASSERT_TRUE(QDir(t.DayDir()).removeRecursively());
    pos.taken.clear();
  }
}

// A remount gives the share another device number: the result put in place
// before it is still known there, and taken only once the POS took it; the
// customer's own start.txt, which the hand-over could not remove while the
// share was away, is no command of the POS's either.
TEST_P(ShareAtTheLinkPath, ARemountKeepsTheResultAndTheCustomersStartItsOwn) {
  for (const bool posTakes : {true, false}) {
    SCOPED_TRACE(posTakes ? "the POS takes it after the remount" : "the POS never takes it");
    const int first = posTakes ? 42 : 43;
    const QStringList sold{QStringLiteral("%1").arg(first, 4, 10, QLatin1Char('0'))};
    CustomerServed();
    // The share goes the moment the result is in place, before the
    // customer's start.txt is removed; it is back a moment later, the POS
    // takes the result a moment after that (or never).
    struct AwayAfterTheCommit : ScriptedSaleWriters {
      std::function<void()> away;
      bool CommitRecord(PreparedRecord& prepared, PosFailure* failure) override {
        const bool committed = ScriptedSaleWriters::CommitRecord(prepared, failure);
        if (committed && away) std::exchange(away, nullptr)();
        return committed;
      }
    } writers;
    unsigned long long before = share.Device();
    writers.away = [&] { ASSERT_TRUE(Unmount()); };
    ShopPaced shop(t.posPaced);
    shop.events[2] = [&] { ASSERT_TRUE(Mount()); };
    if (posTakes) shop.events[4] = [&] { pos.Take(); };
    t.Sell({}, &writers);
    EXPECT_EQ(t.error, QString());
    EXPECT_NE(share.Device(), before) << "a remount with another device number";
    EXPECT_FALSE(Log().contains("it has handled the result")) << "the customer's own start.txt is no next command";
    if (posTakes) {
      EXPECT_EQ(StatisticsNumbers(t), sold) << "taken where it was put";
      EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{});
    } else {
      EXPECT_EQ(StatisticsNumbers(t), QStringList{});
      EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{first}) << "owed until the POS's next act";
      // Its next act decides: the next customer's start.txt, written over
      // the one the hand-over could not remove.
      pos.WritesCommand("start.txt");
      KeepHeldResultsThePosHandled(t.link, mv::LinkCommandSnapshot::Take(t.link), t.journal);
      EXPECT_EQ(t.FinishHeldAtEnd(&t.writers), 0);
      EXPECT_EQ(StatisticsNumbers(t), sold);
      EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{});
      ASSERT_TRUE(pos.Take());
    }
    ASSERT_TRUE(QDir(t.DayDir()).removeRecursively());
    t.journal.Clear();
    QFile::remove(pos.Folder() + "/start.txt");
  }
}

// A link folder the terminal cannot look into says nothing of the result:
// at a start the sale stays owed, the technician is told which sale and why,
// and nothing of it is recorded or voided; once the folder is back the
// session decides it as the POS has it.
TEST_P(ShareAtTheLinkPath, AtTheStartAFolderOutOfSightIsToldAndNoTake) {
  const struct {
    const char* what;
    bool posTakes;
    bool mountPointLeft;  // unmounted, the path shows the empty mount point (else nothing)
  } cases[] = {{"the POS takes the result meanwhile, the empty mount point", true, true},
               {"the POS never takes it, the empty mount point", false, true},
               {"the POS takes the result meanwhile, no folder", true, false},
               {"the POS never takes it, no folder", false, false}};
  int first = 42;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool posTakes = c.posTakes;
    CustomerServed();
    const QString numbers = QStringLiteral("%1-%1").arg(first);
    // The program ends while the result waits for the POS.
    t.Sell();
    ASSERT_TRUE(pos.Has());
    t.FinishHeldAtEnd(&t.writers);
    ASSERT_TRUE(Unmount(c.mountPointLeft));
    if (posTakes) {
      ASSERT_TRUE(pos.Take());
    }

    QStringList notices;
    EXPECT_EQ(t.NextStart(&notices), 1);
    EXPECT_EQ(notices, QStringList{PosLinkText(KR_MSG_OWED_FOLDER_UNKNOWN).replace("%s", numbers)});
    EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{first}) << "neither recorded nor voided";
    EXPECT_EQ(StatisticsNumbers(t), QStringList{});
    EXPECT_EQ(InTheMountPoint(), QStringList{});

    // The share is back: the session sees what the POS did.
    ASSERT_TRUE(Mount());
    t.FinishHeldAtEnd(&t.writers);
    if (posTakes) {
      EXPECT_EQ(StatisticsNumbers(t), QStringList{QStringLiteral("%1").arg(first, 4, 10, QLatin1Char('0'))});
      EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{});
    } else {
      EXPECT_EQ(StatisticsNumbers(t), QStringList{});
      EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{first}) << "owed until the POS's next act";
      EXPECT_TRUE(pos.Has()) << "a start takes nothing back";
      ASSERT_TRUE(pos.Take());
      t.FinishHeldAtEnd(&t.writers);
      t.NextStart(nullptr);
    }
    ASSERT_TRUE(QDir(t.DayDir()).removeRecursively());
    t.journal.Clear();
    ++first;
  }
}

// The share away while the sale waits for the POS: the screen says that the
// link folder cannot be reached, and a wait that ends so holds the sale,
// which the clerk is told; a share back within the wait is no take either.
TEST_P(ShareAtTheLinkPath, WhileTheSaleWaitsAFolderOutOfSightIsToldAndNoTake) {
  const struct {
    const char* what;
    int backAt;    // the pause the share is back at (0: not within the wait)
    int takenAt;   // the pause the POS takes the result at (0: never)
  } cases[] = {{"away one poll, taken after", 2, 4}, {"away one poll, never taken", 2, 0}, {"away past the wait", 0, 0}};
  int first = 42;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CustomerServed();
    const QString numbers = QStringLiteral("%1-%1").arg(first);
    ShopPaced shop(t.posPaced);
    shop.events[1] = [&] { ASSERT_TRUE(Unmount()); };
    if (c.backAt > 0) shop.events[c.backAt] = [&] { ASSERT_TRUE(Mount()); };
    if (c.takenAt > 0) shop.events[c.takenAt] = [&] { pos.Take(); };
    t.Sell();
    EXPECT_EQ(t.error, QString());
    EXPECT_TRUE(t.sink.Calls().contains("message:" + PosLinkText(KR_MSG_AWAITING_LINK_FOLDER) + ":0"));
    const bool toldHeld = t.sink.Calls().contains(
        QStringLiteral("message-for:%1:%2:%3")
            .arg(PosLinkText(KR_MSG_HELD_FOLDER_UNKNOWN).replace("%s", numbers))
            .arg(KR_LABEL_PICTURE_ERROR)
            .arg(t.settings.ERROR_MESSAGE_TIME));
    EXPECT_EQ(toldHeld, c.backAt == 0) << t.sink.Calls().join("\n").toStdString();
    if (!mounted) {
      ASSERT_TRUE(Mount());
    }
    t.FinishHeldAtEnd(&t.writers);
    const QString number = QStringLiteral("%1").arg(first, 4, 10, QLatin1Char('0'));
    EXPECT_EQ(StatisticsNumbers(t), c.takenAt > 0 ? QStringList{number} : QStringList{});
    EXPECT_EQ(OwedFirstNumbers(), c.takenAt > 0 ? std::vector<int>{} : std::vector<int>{first});
    // The next round: this result taken, its sale done with.
    if (pos.Take()) t.FinishHeldAtEnd(&t.writers);
    t.NextStart(nullptr);
    t.FinishHeldAtEnd(&t.writers);
    ASSERT_TRUE(QDir(t.DayDir()).removeRecursively());
    t.journal.Clear();
    t.sink.Clear();
    ++first;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ShareAtTheLinkPath, ::testing::Values(Kind::Overlay, Kind::Fuse),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(info.param == Kind::Overlay ? "Overlay" : "Fuse");
                         });

}  // namespace
