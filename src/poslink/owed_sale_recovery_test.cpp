// What the start makes of the sales a killed program still owed its own
// files: the evidence that names each sale, the numbers they hold, records
// that are damaged, notices that must reach the technician, what a kill
// leaves in the record folder; and that a record is on disk, durably, only
// while its sale is not finished.

#include "poslink/export_recog_item.h"
#include "poslink/owed_sale_recovery.h"

#include "poslink/poslink_test_support.h"

#include "foundation/log_manager.h"
#include "model/utf16_file.h"
#include "platform/durable_file.h"
#include "shell/seam_doubles.h"
#include "shell/shell_seams.h"

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <set>
#include <utility>

namespace {

using namespace poslink_test;

QStringList StatisticsNumbers(const SaleTerminal& t) {
  QStringList numbers;
  for (const QString& name : QDir(t.DayDir()).entryList({"Recog_*.txt"}, QDir::Files, QDir::Name)) {
    numbers.append(name.section(u'_', -1).section(u'.', 0, 0));
  }
  return numbers;
}

QStringList TimingNumbers(const SaleTerminal& t) {
  QStringList numbers;
  const QString text = mv::decodeUtf16File(readBytes(t.DayDir() + "/RecogTime_7_20260314.csv"));
  for (const QString& line : text.split("\r\n", Qt::SkipEmptyParts)) {
    bool ok = false;
    line.section(u',', 0, 0).toInt(&ok);
    if (ok) numbers.append(line.section(u',', 0, 0));
  }
  return numbers;
}

// A held sale the POS has (its statistics failed) and the next customer's
// sale of the same bread, whose result.txt the POS has not taken when the
// program ends: the start finishes the held sale and leaves the other's
// result where it is, owed, until the POS takes it. The evidence is the file
// each sale put in place, not its bytes.
TEST(OwedSaleRecovery, TheResultStillInPlaceIsTheSaleThatPutItThere) {
  SaleTerminal t;
  QTemporaryDir logs;
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_INFO, logs.path(), 0));
  t.settings.LINK_TYPE = "MVPOS";
  t.settings.LINK_POS = 0x21;
  ScriptedSaleWriters writers;
  writers.FailNth("statistics", 1);
  ASSERT_TRUE(writeBytes(t.link + "/start.txt", "x"));
  t.SetTrays({pictureTray({"4901"})});
  t.Sell({}, &writers);
  ASSERT_TRUE(t.error.contains(PosLinkText(KR_MSG_SALE_AT_POS)));
  ASSERT_EQ(t.ownPos.Taken().size(), 1) << "the POS took the first sale";

  // The next customer: the held sale's statistics fail again, and the POS
  // is busy when the second result appears.
  writers.FailNth("statistics", 1);
  t.ownPos.takeAfterMs = -1;
  ASSERT_TRUE(writeBytes(t.link + "/start.txt", "x"));
  t.SetTrays({pictureTray({"4901"})});
  t.Sell({}, &writers);
  ASSERT_TRUE(QFile::exists(t.link + "/result.txt"));
  ASSERT_EQ(readBytes(t.link + "/result.txt"), t.ownPos.TakenBytes().value(0)) << "the same bytes";
  ASSERT_EQ(OwedFirstNumbers(), (std::vector<int>{42, 43}));

  EXPECT_EQ(t.NextStart(), 1);
  EXPECT_TRUE(QFile::exists(t.link + "/result.txt")) << "the POS may still take it";
  EXPECT_EQ(StatisticsNumbers(t), QStringList{"0042"}) << "the sale the POS has, and only it";
  EXPECT_EQ(TimingNumbers(t), QStringList{"42"});
  EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{43});
  EXPECT_TRUE(logText(logs.path()).contains("the result of the sale with recognition numbers 43-43 yet; it stays in place"))
      << logText(logs.path()).toStdString();

  // The POS takes it after the start: the session finishes it, once.
  t.ownPos.takeAfterMs = 0;
  t.ownPos.Look();
  EXPECT_EQ(t.FinishHeldAtEnd(), 0);
  EXPECT_EQ(StatisticsNumbers(t), (QStringList{"0042", "0043"}));
  EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{});
  CKRLogManager::ResetForTest();
}

// A sale whose result.txt the POS has not taken when the program ends, and
// the start that carries it into the session.
void SellWithTheResultLeft(SaleTerminal& t) {
  t.settings.LINK_TYPE = "MVPOS";
  t.settings.LINK_POS = 0x21;
  t.ownPos.takeAfterMs = -1;
  ASSERT_TRUE(writeBytes(t.link + "/start.txt", "x"));
  t.SetTrays({pictureTray({"4901"})});
  t.Sell();
  ASSERT_TRUE(QFile::exists(t.link + "/result.txt"));
  ASSERT_EQ(OwedFirstNumbers(), std::vector<int>{42});
  ASSERT_EQ(t.NextStart(), 1);
  ASSERT_TRUE(QFile::exists(t.link + "/result.txt")) << "a start takes nothing back";
}

// The next sale's result, with nothing of the POS in between: the one still
// waiting would be replaced unseen, so it is taken back and its sale made
// void.
void SellTheNextWithoutACommand(SaleTerminal& t) {
  t.ownPos.takeAfterMs = 0;
  t.SetTrays({pictureTray({"4902"})});
  t.Sell();
}

// The store, with something happening as the first record is removed.
class StoreRemovingAfter : public OwedSaleStore {
 public:
  explicit StoreRemovingAfter(std::function<void()> first) : first_(std::move(first)) {}
  void Remove(const OwedSaleId& id, bool sync) override {
    if (first_) std::exchange(first_, nullptr)();
    OwedSaleStore::Remove(id, sync);
  }

 private:
  std::function<void()> first_;
};

// A take-back puts the result out of the POS's reach before it decides
// whose it is: when the sale is dropped the POS can no longer take the
// file, and a kill at that moment leaves what the next start finishes the
// same way. Either way the terminal ends up with what the POS has.
TEST(OwedSaleRecovery, AResultIsOutOfThePosReachBeforeItsSaleIsDropped) {
  enum class Meanwhile { PosReachesForTheResult, ProgramKilled };
  const struct {
    const char* what;
    Meanwhile meanwhile;
  } cases[] = {{"the POS reaches for the result", Meanwhile::PosReachesForTheResult},
               {"the program is killed", Meanwhile::ProgramKilled}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SaleTerminal t;
    SellWithTheResultLeft(t);
    QByteArray next;
    if (c.meanwhile == Meanwhile::PosReachesForTheResult) {
      int looked = 0;
      StoreRemovingAfter store([&t, &looked] {
        looked = t.ownPos.Taken().size();
        t.ownPos.Look();
        looked = t.ownPos.Taken().size() - looked;
      });
      SetOwedSaleStore(&store);
      SellTheNextWithoutACommand(t);
      SetOwedSaleStore(nullptr);
      EXPECT_EQ(looked, 0) << "the POS found no result to take";
      ASSERT_EQ(t.ownPos.Taken().size(), 1) << "the POS took the next sale's";
      next = t.ownPos.TakenBytes().value(0);
      EXPECT_EQ(StatisticsNumbers(t), QStringList{"0043"}) << "the next sale, and not the one taken back";
    } else {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        StoreRemovingAfter store([] { _exit(0); });
        SetOwedSaleStore(&store);
        SellTheNextWithoutACommand(t);
        _exit(1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "killed as the sale was dropped";
      EXPECT_EQ(t.NextStart(), 0);
      EXPECT_EQ(t.ownPos.Taken(), QStringList{}) << "the terminal had taken it back, and the next never went";
      EXPECT_EQ(StatisticsNumbers(t), QStringList{}) << "nothing of a sale the POS never got";
    }
    EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{});
    EXPECT_EQ(t.LinkFiles(), QStringList{}) << "neither a result nor what was taken back";
  }
}

// Once a result is taken back, the drop of its sale is durable before the
// taken-back file goes: after a power cut the record must not be back
// without the file that says the POS never got it.
TEST(OwedSaleRecovery, TheDropOfATakenBackSaleIsDurableBeforeTheTakenBackResultGoes) {
  SaleTerminal t;
  SellWithTheResultLeft(t);
  // Notes, at every sync of the record folder, whether the record and the
  // taken-back result are there.
  class FolderSyncs : public mv::FileOps {
   public:
    FolderSyncs(QString folder, QString record, QString takenBack)
        : folder_(std::move(folder)), record_(std::move(record)), takenBack_(std::move(takenBack)) {}
    int open(const char* path, int flags, mode_t mode) override {
      const int fd = mv::FileOps::open(path, flags, mode);
      if (fd >= 0 && QFile::decodeName(path) == folder_) folderFds_.insert(fd);
      return fd;
    }
    int fsync(int fd) override {
      if (folderFds_.count(fd) != 0) {
        syncs.append(QStringLiteral("record %1, taken-back result %2")
                         .arg(QFileInfo::exists(record_) ? "there" : "gone", QFileInfo::exists(takenBack_) ? "there" : "gone"));
      }
      return mv::FileOps::fsync(fd);
    }
    int close(int fd) override {
      folderFds_.erase(fd);
      return mv::FileOps::close(fd);
    }
    QStringList syncs;

   private:
    QString folder_, record_, takenBack_;
    std::set<int> folderFds_;
  };
  OwedSaleStore store;
  const OwedSaleId id = store.List().at(0);
  FolderSyncs syncs(store.Folder(), store.SaleFolder(id) + ".dat", t.link + "/result.takenback");
  mv::setFileOps(&syncs);
  SellTheNextWithoutACommand(t);
  mv::setFileOps(nullptr);
  EXPECT_TRUE(syncs.syncs.contains("record gone, taken-back result there")) << syncs.syncs.join("\n").toStdString();
  EXPECT_FALSE(QFileInfo::exists(t.link + "/result.takenback"));
  EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{});
}

// Something in result.txt's way that is no file is no result: the next
// sale's hand-over fails and leaves it, and no sale is voided for it.
TEST(OwedSaleRecovery, WhatIsInTheWayOfTheResultIsNoResultToTakeBack) {
  SaleTerminal t;
  t.settings.LINK_TYPE = "MVPOS";
  t.settings.LINK_POS = 0x21;
  ASSERT_TRUE(writeBytes(t.link + "/start.txt", "x"));
  ASSERT_TRUE(QDir().mkpath(t.link + "/result.txt/inside"));
  t.SetTrays({pictureTray({"4901"})});
  t.Sell({});
  EXPECT_FALSE(t.error.isEmpty()) << "the hand-over cannot have succeeded";
  EXPECT_TRUE(QFileInfo(t.link + "/result.txt/inside").isDir()) << "the obstacle stays where it was";
  EXPECT_FALSE(QFileInfo::exists(t.link + "/result.takenback"));
  EXPECT_EQ(StatisticsNumbers(t), QStringList{});
  EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{});
}

// A sale that hands nothing over, killed while its numbers were saved (its
// record durable, the numbers not): the start takes its numbers durably
// before it finishes it, so that the next sale never gets them again.
TEST(OwedSaleRecovery, TheNumbersOfASaleFinishedAtTheStartAreNeverGivenAgain) {
  struct Case {
    const char* name;
    QString linkType;
    int captureMode;
  } const cases[] = {{"stand-alone", "", 0}, {"learning capture", "STANDARD", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaleTerminal t;
    t.settings.LINK_TYPE = c.linkType;
    ASSERT_TRUE(t.settings.Save());
    t.SetTrays({pictureTray({"4901"}), pictureTray({"4903"})});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The record is written while the numbers are saved; the kill comes
      // before the save.
      struct KilledInTheSave : ScriptedSaleWriters {
        bool TakeNumbers(CKRSettings& settings, int, int*, const std::function<void(int)>& alongside) override {
          alongside(settings.LAST_RECOG_NO + 1);
          _exit(0);
        }
      } writers;
      writers.realResults = true;
      ExportRunRequest request;
      request.captureMode = c.captureMode;
      t.Sell(request, &writers);
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(t.FileNumber(), 41) << "the kill came before the numbers were saved";

    EXPECT_EQ(t.NextStart(), 0);
    EXPECT_EQ(t.FileNumber(), 43) << "the numbers the start finished under are taken";
    EXPECT_EQ(t.settings.LAST_RECOG_NO, 43) << "and the screens' store knows them";
    t.SetTrays({tray({"4904"})});
    ScriptedSaleWriters writers;
    t.Sell({}, &writers);
    EXPECT_EQ(writers.log.filter("results:"), QStringList{"results:44:0:4904"});
  }
}

// A sale of terminal 7 from firstNumber, by the run stamped runStamp.
OwedSaleInfo SaleOfTerminal7(int firstNumber, const QString& runStamp) {
  OwedSaleInfo info;
  info.firstNumber = firstNumber;
  info.terminalCode = "7";
  info.runStamp = runStamp;
  info.samplesDateTime = runStamp;
  info.handsOver = true;
  return info;
}

// Flips a byte near the end of a record (the last item's flags), so that it
// still reads as a record.
void Damage(const QString& path) {
  QByteArray bytes = readBytes(path);
  ASSERT_GT(bytes.size(), 8);
  bytes[bytes.size() - 5] = static_cast<char>(bytes[bytes.size() - 5] ^ 0x01);
  ASSERT_TRUE(writeBytes(path, bytes));
}

// A record that is damaged is set aside for the technician, who is told
// once; nothing is recorded from it and no number is taken for it.
TEST(OwedSaleRecovery, ADamagedRecordIsSetAsideAndToldOnce) {
  SaleTerminal t;
  t.settings.LINK_TYPE = "";
  OwedSaleStore store;
  const OwedSaleInfo info = SaleOfTerminal7(42, "20260314-100003");
  const std::vector<CKRResultList> trays{tray({"4901", "4902"})};
  ASSERT_TRUE(store.Write(info, trays, goldenMaster()));
  const OwedSaleId id = OwedSaleId::Of(info.runStamp, 42);
  const QString record = store.SaleFolder(id) + ".dat";
  Damage(record);
  QString error;
  OwedSale read;
  ASSERT_FALSE(store.Read(id, read, &error));
  EXPECT_TRUE(error.contains("damaged")) << error.toStdString();

  QStringList notices;
  EXPECT_EQ(t.NextStart(&notices), 0);
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices[0].contains(store.SaleFolder(id) + ".damaged")) << notices[0].toStdString();
  EXPECT_TRUE(QFile::exists(store.SaleFolder(id) + ".damaged")) << "kept for the technician";
  EXPECT_EQ(StatisticsNumbers(t), QStringList{});
  EXPECT_EQ(t.FileNumber(), 41) << "no number is taken for it";

  notices.clear();
  EXPECT_EQ(t.NextStart(&notices), 0);
  EXPECT_EQ(notices, QStringList{}) << "told once";
  EXPECT_EQ(t.FileNumber(), 41);
}

// The start's box that tells the technician: its notices are kept on disk
// until it was shown, so a start killed while the box waits for OK shows
// them again the next time; once shown they are gone.
TEST(OwedSaleRecovery, ANoticeOutlivesAStartKilledBeforeItWasAnswered) {
  SaleTerminal t;
  t.doc.m_pApp = &t.app;
  InstallSaleJournal(t.doc);
  OwedSaleStore store;
  OwedSaleInfo info;
  info.firstNumber = 42;
  info.runStamp = "20260314-100003";
  ASSERT_TRUE(store.Write(info, std::vector<CKRResultList>{tray({"4901"})}, goldenMaster()));
  const OwedSaleId id = OwedSaleId::Of(info.runStamp, 42);
  Damage(store.SaleFolder(id) + ".dat");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct KilledWhileShown : mv::MessageBoxSeam {
      int ShowMessage(const QString&, int) override { _exit(0); }
    } box;
    mv::setMessageBox(&box);
    t.doc.m_steps.FinishOwedSales(t.doc);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the start showed no box";

  mv::RecordingMessageBox box;
  mv::setMessageBox(&box);
  t.doc.m_steps.FinishOwedSales(t.doc);
  ASSERT_EQ(box.shown.size(), 1u);
  EXPECT_TRUE(box.shown[0].text.contains(store.SaleFolder(id) + ".damaged")) << box.shown[0].text.toStdString();
  t.doc.m_steps.FinishOwedSales(t.doc);
  EXPECT_EQ(box.shown.size(), 1u) << "shown once it was answered";
  mv::setMessageBox(nullptr);
}

// What a kill leaves in the record folder goes at the next start: a record
// cut short under its temporary name and the pictures kept for it, and the
// pictures of a record whose removal was cut short. A record whose kept
// checkout picture is gone is finished without it, and that is said once.
TEST(OwedSaleRecovery, TheRecordFolderKeepsNothingForever) {
  SaleTerminal t;
  QTemporaryDir logs;
  ASSERT_TRUE(CKRLogManager::Init(KR_LOG_WARNING, logs.path(), 0));
  t.settings.LINK_TYPE = "";
  OwedSaleStore store;
  const QString folder = store.Folder();
  ASSERT_TRUE(QDir().mkpath(folder + "/Sale_0000000040_1"));
  // Of the earlier naming, and of yesterday's sale with the first number of
  // today's below.
  for (const char* name : {"Sale_0000000040.dat.tmp", "Sale_0000000040_1.jpg", "Sale_0000000040_1/tray.png",
                           "Sale_0000000039_2.jpg", "Sale_0000000039.serial", "Sale_20260313_0000000042_1.jpg",
                           "Sale_20260313_0000000042.serial"}) {
    ASSERT_TRUE(writeBytes(folder + "/" + QString::fromUtf8(name), "left over"));
  }
  // A sale with a kept checkout picture that is gone, whose results fail
  // at the first start.
  CKRResultList sold = pictureTray({"4901"});
  sold.m_strCheckoutImageFile = t.data.scratch() + "/checkout.jpg";
  ASSERT_TRUE(writeBytes(sold.m_strCheckoutImageFile, "jpeg"));
  ASSERT_TRUE(store.Write(SaleOfTerminal7(42, "20260314-100003"), std::vector<CKRResultList>{sold}, goldenMaster()));
  ASSERT_TRUE(QFile::remove(folder + "/Sale_20260314_0000000042_1.jpg"));

  struct ResultsFailOnce : SaleWriters {
    bool failed = false;
    bool SaveMissingTrayResults(CKRResultList& tray, CKRSettings& settings, int number, int kind,
                                const QString& stamp) override {
      if (!failed) return !(failed = true);
      return SaleWriters::SaveMissingTrayResults(tray, settings, number, kind, stamp);
    }
  } failing;
  SetSaleWriters(&failing);
  EXPECT_EQ(t.NextStart(), 1) << "its results failed: kept for the next start";
  SetSaleWriters(nullptr);
  EXPECT_EQ(QDir(folder).entryList({"Sale_*"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"Sale_20260314_0000000042.dat"})
      << "nothing of a record that is not there";
  EXPECT_EQ(StatisticsNumbers(t), QStringList{"0042"}) << "finished without its picture";

  EXPECT_EQ(t.NextStart(), 0);
  EXPECT_EQ(QDir(folder).entryList({"Sale_*"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{});
  EXPECT_EQ(logText(logs.path()).count("which are gone"), 1) << "said once";
  CKRLogManager::ResetForTest();
}

// A sale whose record file never reached the POS folder is dropped at the
// start: its record first, then the file. A start killed between the two
// leaves a record without its file, which the next start would take for a
// sale the POS got.
TEST(OwedSaleRecovery, AStartKilledWhileItDropsASaleDropsItForGood) {
  SaleTerminal t;
  t.SetTrays({pictureTray({"4901"})});
  const auto killedIn = [](const std::function<void()>& f) {
    const pid_t child = fork();
    if (child == 0) {
      f();
      _exit(1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  ASSERT_TRUE(killedIn([&] {
    struct KilledBeforeTheCommit : ScriptedSaleWriters {
      bool CommitRecord(PreparedRecord&, PosFailure*) override { _exit(0); }
    } writers;
    t.Sell({}, &writers);
  }));
  ASSERT_EQ(QDir(t.pos).entryList({"*.tmp"}, QDir::Files), QStringList{"TM010042.tmp"});
  ASSERT_TRUE(killedIn([&] {
    struct KilledAfterTheFileWent : mv::FileOps {
      int unlink(const char* path) override {
        const int done = mv::FileOps::unlink(path);
        if (QByteArray(path).endsWith("TM010042.tmp")) _exit(0);
        return done;
      }
    } ops;
    mv::setFileOps(&ops);
    t.NextStart();
  }));
  EXPECT_EQ(t.NextStart(), 0);
  EXPECT_EQ(StatisticsNumbers(t), QStringList{}) << "the POS never got it";
  EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{});
}

// The day's statistics of a recognition number: what its tray sold ("" when
// none were written).
QString StatisticsOf(const QString& day, int number) {
  const QString folder = CKRUtility::GetRecogCheckOutDir() + "/" + day;
  const QStringList names = QDir(folder).entryList({QStringLiteral("Recog_*_%1.txt").arg(number, 4, 10, QLatin1Char('0'))});
  return names.isEmpty() ? QString() : mv::decodeUtf16File(readBytes(folder + "/" + names[0]));
}

// The numbers start again every day. A sale still owed after midnight and
// today's sale with the same first number are two records, both finished,
// each under its own day; and so is a record of the earlier naming (by its
// number alone) that a terminal updated with a sale owed finds.
TEST(OwedSaleRecovery, ASaleOwedOverMidnightIsNotReplacedByTodaysWithTheSameNumbers) {
  SaleTerminal t;
  t.settings.LINK_TYPE = "MVPOS";
  t.settings.LINK_POS = 0x21;
  ASSERT_TRUE(t.settings.Save());
  OwedSaleStore store;
  // The day before yesterday's, of the earlier naming.
  const OwedSaleInfo older = SaleOfTerminal7(42, "20260313-180000");
  ASSERT_TRUE(store.Write(older, std::vector<CKRResultList>{pictureTray({"4902"})}, goldenMaster()));
  const QString written = store.SaleFolder(OwedSaleId::Of(older.runStamp, 42)) + ".dat";
  ASSERT_EQ(std::rename(QFile::encodeName(written).constData(),
                        QFile::encodeName(store.Folder() + "/Sale_0000000042.dat").constData()),
            0);

  // Yesterday's sale from 42, which the POS took: its statistics fail, and
  // again at this morning's start.
  const auto sellFailingStatistics = [&t](const char* code) {
    ScriptedSaleWriters writers;
    writers.FailNth("statistics", 1);
    ASSERT_TRUE(writeBytes(t.link + "/start.txt", "x"));
    t.SetTrays({pictureTray({code})});
    t.Sell({}, &writers);
    ASSERT_TRUE(t.error.contains(PosLinkText(KR_MSG_SALE_AT_POS))) << t.error.toStdString();
    t.journal.Clear();  // the program ends
  };
  sellFailingStatistics("4901");
  t.clock.set(QDateTime(QDate(2026, 3, 15), QTime(9, 0, 0)));
  t.settings.LAST_RECOG_NO = 0;  // as a start on a new day reads it
  ScriptedSaleWriters failing;
  failing.FailNth("statistics", 2);  // the older sale's go through
  SetSaleWriters(&failing);
  EXPECT_EQ(t.NextStart(), 1);
  SetSaleWriters(nullptr);

  // Today's sale from 42 does the same.
  t.settings.LAST_RECOG_NO = 41;
  ASSERT_TRUE(t.settings.SaveLastRecog());
  sellFailingStatistics("4903");
  EXPECT_EQ(store.List(), (std::vector<OwedSaleId>{OwedSaleId::Of("20260314", 42), OwedSaleId::Of("20260315", 42)}));

  EXPECT_EQ(t.NextStart(), 0);
  EXPECT_TRUE(StatisticsOf("20260313", 42).contains("4902")) << StatisticsOf("20260313", 42).toStdString();
  EXPECT_TRUE(StatisticsOf("20260314", 42).contains("4901")) << StatisticsOf("20260314", 42).toStdString();
  EXPECT_TRUE(StatisticsOf("20260315", 42).contains("4903")) << StatisticsOf("20260315", 42).toStdString();
  EXPECT_EQ(store.List(), std::vector<OwedSaleId>{});
  EXPECT_EQ(t.ownPos.Taken().size(), 2);
  EXPECT_EQ(t.FileNumber(), 42) << "today's numbers only";
}

// ----- the record, on disk only while the sale owes something -----

// Records the order of the writes that make files durable: which file was
// synced, which renamed where.
class SyncOrder : public mv::FileOps {
 public:
  int open(const char* path, int flags, mode_t mode) override {
    const int fd = mv::FileOps::open(path, flags, mode);
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd >= 0) paths_[fd] = QFile::decodeName(path);
    return fd;
  }
  int fsync(int fd) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events.append("fsync " + QFileInfo(paths_[fd]).fileName());
    return mv::FileOps::fsync(fd);
  }
  int rename(const char* from, const char* to) override {
    Renamed(from, to);
    return mv::FileOps::rename(from, to);
  }
  int renameNoReplace(const char* from, const char* to) override {
    Renamed(from, to);
    return mv::FileOps::renameNoReplace(from, to);
  }
  QStringList events;

 private:
  void Renamed(const char* from, const char* to) {
    std::lock_guard<std::mutex> lock(mutex_);
    events.append("rename " + QFileInfo(QFile::decodeName(from)).fileName() + " " +
                  QFileInfo(QFile::decodeName(to)).fileName());
  }
  std::mutex mutex_;
  std::map<int, QString> paths_;
};

// Before the POS can get a sale its record is synced and in place (with the
// own link's commands before the result); a run stopped before the hand-over
// leaves no record; a settled sale leaves none.
TEST(OwedSaleRecovery, TheRecordIsDurableBeforeThePosHasTheSaleAndGoneOnceItIsSettled) {
  const struct {
    const char* linkType;
    QString record;
  } families[] = {{"STANDARD", "TM010042.TXT"}, {"MVPOS", "result.txt"}, {"TERAOKA", "RCVPLU20260314100003.csv"}};
  for (const auto& f : families) {
    SCOPED_TRACE(f.linkType);
    SaleTerminal t;
    t.settings.LINK_TYPE = f.linkType;
    t.settings.LINK_POS = 0x21;
    t.SetTrays({tray({"4901"})});
    SyncOrder order;
    mv::setFileOps(&order);
    t.Sell();
    mv::setFileOps(nullptr);
    EXPECT_EQ(t.error, QString());
    const qsizetype synced = order.events.indexOf("fsync Sale_20260314_0000000042.dat.tmp");
    const qsizetype placed = order.events.indexOf("rename Sale_20260314_0000000042.dat.tmp Sale_20260314_0000000042.dat");
    const auto handedOver = std::find_if(order.events.begin(), order.events.end(),
                                         [&](const QString& e) { return e.startsWith("rename") && e.endsWith(" " + f.record); });
    ASSERT_GE(synced, 0) << order.events.join("\n").toStdString();
    ASSERT_NE(handedOver, order.events.end()) << order.events.join("\n").toStdString();
    EXPECT_LT(synced, placed);
    EXPECT_LT(placed, handedOver - order.events.begin()) << "the record before the POS's file";
    if (f.record == "result.txt") {
      // And the POS's commands the moment before: after a power cut the start
      // must still tell which came after the result.
      const qsizetype commandsSynced = order.events.indexOf("fsync Sale_20260314_0000000042.commands.tmp");
      const qsizetype commandsPlaced =
          order.events.indexOf("rename Sale_20260314_0000000042.commands.tmp Sale_20260314_0000000042.commands");
      ASSERT_GE(commandsSynced, 0) << order.events.join("\n").toStdString();
      EXPECT_LT(commandsSynced, commandsPlaced);
      EXPECT_LT(commandsPlaced, handedOver - order.events.begin()) << "the commands before the result";
    }
    EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{}) << "a settled sale owes nothing";
  }

  // Stopped once the numbers are taken, before the hand-over.
  SaleTerminal t;
  t.SetTrays({tray({"4901"})});
  struct StopAfterTheNumbers : ScriptedSaleWriters {
    mv::Event* stop = nullptr;
    bool TakeNumbers(CKRSettings& settings, int count, int* first, const std::function<void(int)>& alongside) override {
      const bool taken = ScriptedSaleWriters::TakeNumbers(settings, count, first, alongside);
      EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{42}) << "written alongside the numbers";
      stop->set();
      return taken;
    }
  } writers;
  writers.stop = &t.stopEvent;
  EXPECT_EQ(t.Sell({}, &writers), 0);
  EXPECT_EQ(t.PosFiles(), QStringList{});
  EXPECT_EQ(OwedFirstNumbers(), std::vector<int>{}) << "a sale nobody got leaves no record";
}

}  // namespace
