#include "shell/client_doc.h"

#include "engine/learning.h"
#include "engine/learning_minor.h"
#include "engine/learning_test_support.h"
#include "foundation/kr_constants.h"
#include "foundation/kr_messages.h"
#include "foundation/system_services.h"
#include "model/db_test_support.h"
#include "platform/ini_file.h"
#include "shell/shell_test_support.h"
#include "shell/string_table.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// An enabled item at price 100 unless told otherwise. Passing 0 for enable gives an item that
// belongs in the master but not in the sale list.
CKRItem Item(const QString& code, double price = 100, int enable = 1) {
  CKRItem item;
  item.m_strItemCode = code;
  item.m_strItemName = QStringLiteral("bread ") + code;
  item.m_strSortString = QStringLiteral("ぱん");
  item.m_dUnitPrice = price;
  item.m_nEnableFlag = enable;
  return item;
}

// Goes through the program's own CSV writer, so the files have the form that LoadCsv expects.
bool WriteMaster(const QString& path, const std::vector<CKRItem>& items) {
  CKRItemList list;
  for (const CKRItem& i : items) list.push_back(i);
  return list.SaveCsv(path);
}

// Codes in list order, so a comparison checks the order as well as the contents.
QStringList Codes(const CKRItemList& list) {
  QStringList codes;
  for (const CKRItem& i : list) codes.append(i.m_strItemCode);
  return codes;
}

// Trains a small learner on two synthetic items and saves it. Tests recognise this model by an
// item count of 2, against 0 for a learner without a model.
bool WriteModel(const CKRSettings& settings, int mode, const QString& path) {
  CKRLearningMinor learner;
  learner.m_learnParam = settings.m_learnParam;
  const auto items = mv::test::MakeSyntheticItems(2, settings.m_learnParam.GetFeatureLength(), 3);
  return learner.Train(mv::test::MakeSyntheticArchive(items, 10, 5), nullptr) != 0 && learner.Save(path) != 0;
}

// Every hook of the steps, recording its calls and moving the bar as the
// real steps do.
struct RecordingSteps {
  QStringList calls;
  // Read when a hook is called and not when it is wired, so a test can change it between two
  // commands. Both backup hooks share it.
  bool backupResult = true;
  bool exportResult = true;
  bool provideResult = true;
  // Copied into the error argument on each call of the import hook, also when the import succeeds.
  QString importError;
  bool importResult = true;

  // Can be called for several documents in one test: the hooks of all of them write into the same
  // calls list. The captured bar must outlive the documents.
  void WireInto(CKRClientDoc& doc, mv::RecordingProgressDialog& bar) {
    // Makes a hook that records its name and moves the bar by its span. The result is captured by
    // value here, unlike the flags of this struct, which are looked up at the time of the call.
    const auto moving = [this, &bar](const char* name, int span, bool result) {
      return [this, &bar, name, span, result](CKRClientDoc&) {
        calls.append(QString::fromLatin1(name));
        bar.SetPos(bar.GetPos() + span);
        return result;
      };
    };
    doc.m_steps.InitDocLinkPos = moving("InitDocLinkPos", 1, true);
    // Written out because it has to leave a reason in m_strLastError, which InitDoc adds to its
    // log text when the download fails.
    doc.m_steps.InitDocProvideService = [this, &bar](CKRClientDoc& d) {
      calls.append(QStringLiteral("InitDocProvideService"));
      bar.SetPos(bar.GetPos() + 14);
      if (!provideResult) d.m_strLastError = QStringLiteral("server said no");
      return provideResult;
    };
    doc.m_steps.InitDocSyncParent = moving("InitDocSyncParent", 5, true);
    doc.m_steps.InitDocBackup = moving("InitDocBackup", 6, true);
    doc.m_steps.InitDocDeleteRecogImage = moving("InitDocDeleteRecogImage", 1, true);
    doc.m_steps.InitDocDeleteRecogData = moving("InitDocDeleteRecogData", 1, true);
    doc.m_steps.InitDocDeleteCheckoutData = moving("InitDocDeleteCheckoutData", 1, true);
    doc.m_steps.BackupItemMaster = [this](CKRClientDoc&) {
      calls.append(QStringLiteral("BackupItemMaster"));
      return backupResult;
    };
    // The mode is part of the recorded entry, so a test can see that the backup was made for the
    // mode being opened.
    doc.m_steps.BackupLearningResult = [this](CKRClientDoc&, int mode) {
      calls.append(QStringLiteral("BackupLearningResult %1").arg(mode));
      return backupResult;
    };
    doc.m_steps.ExportItemMasterTecSW = [this](CKRClientDoc&, const QString& folder, QString& error) {
      calls.append(QStringLiteral("ExportItemMasterTecSW ") + folder);
      if (!exportResult) error = QStringLiteral("disk full");
      return exportResult;
    };
    doc.m_steps.ImportItemMaster = [this](CKRClientDoc&, QString& error) {
      calls.append(QStringLiteral("ImportItemMaster"));
      error = importError;
      return importResult;
    };
    doc.m_steps.ImportItemMasterFromMaintenance = [this] { calls.append(QStringLiteral("MaintenanceImport")); };
  }
};

// The document is connected to the recording ports, and the bar starts at 3 in a range up to 31,
// as if something before InitDoc had already moved it. The steps are left unwired; a test that
// needs a hook, such as the backups, calls WireInto first.
class DocTest : public ::testing::Test {
 protected:
  DocTest() {
    doc.m_pFrame = &frame;
    doc.m_pMainScreen = &mainScreen;
    terminal.progress.SetRange(0, 31);
    terminal.progress.SetPos(3);
  }
  CKRSettings& S() { return *terminal.settings; }
  // Includes the 3 set by the fixture, because the bar keeps each position it was given.
  std::vector<int> PositionsSinceStart() const { return terminal.progress.Positions(); }
  // Reads the file and not the settings object, so it proves that the flag was saved. The default
  // of -1 tells an absent key from a stored 0 or 1.
  int ReadDeleteLearningFromFile() {
    return mv::IniFile::getInt(S().GetIniPath(), QStringLiteral("LEARNING"), QStringLiteral("DELETE_LEARNING"), -1);
  }

  // Declared first, so the settings and seams exist before the document is built and are still
  // there when it is destroyed.
  shelltest::Terminal terminal;
  CKRClientDoc doc{nullptr};
  mv::RecordingFramePort frame;
  mv::RecordingMainScreenPort mainScreen;
  RecordingSteps steps;
};

// ----- start-up -----

TEST_F(DocTest, FirstStartWritesAHeaderOnlyMasterAndEndsAt27) {
  // Makes sure that the file found afterwards was written by InitDoc and was not part of the
  // prepared folder.
  ASSERT_FALSE(QFile::exists(CKRUtility::GetItemMasterFile()));
  EXPECT_TRUE(CKRClientDoc::InitDoc(&doc));
  EXPECT_TRUE(QFile::exists(CKRUtility::GetItemMasterFile()));
  CKRItemList reread;
  EXPECT_TRUE(reread.LoadCsv(CKRUtility::GetItemMasterFile()));
  EXPECT_TRUE(reread.empty());
  EXPECT_TRUE(doc.m_ItemMaster.empty());
  EXPECT_TRUE(doc.m_ItemListForSale.empty());
  EXPECT_EQ(doc.m_bDataReady.load(), 1);
  EXPECT_EQ(doc.m_strLearningResultName, QStringLiteral("LearningResult_Init"));
  EXPECT_EQ(doc.m_strItemMasterDir, CKRUtility::GetRootDir());
  EXPECT_EQ(doc.m_strRecogImageDir, CKRUtility::GetRecogImagesDir());
  EXPECT_GT(doc.m_tHousekeepingDate.load(), 0);
  EXPECT_TRUE(terminal.sleeper.pauses().empty());  // no fixed pause delays the live picture
  // Compares the whole path and not just the end: 3 from the fixture, then each position from 4 to
  // 27 once. A step that jumped or went back would show here.
  std::vector<int> expected = {3};
  for (int p = 4; p <= 27; ++p) expected.push_back(p);
  EXPECT_EQ(PositionsSinceStart(), expected);
  EXPECT_EQ(terminal.progress.Messages(), (QStringList{LoadKRString(40244), LoadKRString(40246)}));
  EXPECT_TRUE(terminal.messages.shown.empty());
}

TEST_F(DocTest, StepsThatMoveTheBarThemselvesStillEndAt27) {
  steps.WireInto(doc, terminal.progress);
  S().IS_PARENT = 1;
  // Both exchange bits in one value. The same pattern in PROVIDE_SERVICE_TYPE switches on the
  // download, and 0x10 in SYNC_TYPE the synchronisation.
  S().LINK_POS = 0x11;
  S().PROVIDE_SERVICE_TYPE = 0x11;
  S().SYNC_TYPE = 0x10;
  S().CHILD_COUNT = 1;
  S().CHILD_TERMINAL_CODE = QStringList{"2"};
  S().CHILD_PATH = QStringList{terminal.root};  // a usable folder: the check passes
  doc.m_steps.CheckChildTerminals = [](CKRClientDoc&, std::vector<int>& p, std::vector<int>& h) {
    p = {1};
    h = {1};
    return true;
  };
  // Takes effect although the hook is already wired, because the hook reads the flag when it runs.
  steps.provideResult = false;
  EXPECT_TRUE(CKRClientDoc::InitDoc(&doc));
  EXPECT_EQ(steps.calls, (QStringList{"InitDocLinkPos", "InitDocProvideService", "InitDocSyncParent"}));
  // The hooks move the bar by 1, 14 and 5, the same amounts InitDoc adds for skipped steps, so
  // rereading the bar after each of them must lead to the same end.
  EXPECT_EQ(terminal.progress.GetPos(), 27);
  EXPECT_TRUE(terminal.LogHas(LoadKRString(40444)));  // the download failed: logged, no box
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("server said no")));
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("＜child 1＞connect success: valid")));
  EXPECT_TRUE(terminal.messages.shown.empty());
  EXPECT_TRUE(terminal.progress.Messages().contains(LoadKRString(40455)));
  EXPECT_TRUE(terminal.progress.Messages().contains(LoadKRString(40245)));
}

// The settings ask for three steps but no hook is wired. Each must leave its name in the log, the
// bar must still move by the full amount, and the document must become ready.
TEST_F(DocTest, UnwiredStepsAskedForAreLoggedAndTheBarStillEndsAt27) {
  S().IS_PARENT = 1;
  S().LINK_POS = 0x11;
  S().PROVIDE_SERVICE_TYPE = 0x11;
  S().SYNC_TYPE = 0x10;
  S().CHILD_COUNT = 1;
  EXPECT_TRUE(CKRClientDoc::InitDoc(&doc));
  EXPECT_EQ(terminal.progress.GetPos(), 27);
  for (const char* name : {"InitDocLinkPos", "InitDocProvideService", "InitDocSyncParent"}) {
    EXPECT_TRUE(terminal.LogHas(QString::fromLatin1(name) + QStringLiteral(" is not available"))) << name;
  }
  EXPECT_EQ(doc.m_bDataReady.load(), 1);
}

// Follows one bad model over three starts: the first fails and sets the flag, the second moves the
// file away and clears the flag, the third loads a good file put in its place.
TEST_F(DocTest, AFailedModelIsSetAsideAtTheNextStartNotDeleted) {
  const int mode = S().m_learnParam.LEARNING_RECOGNIZE_MODE;
  const QString model = CKRUtility::GetLearningResultFile(mode);
  ASSERT_TRUE(shelltest::WriteBytes(model, "<?xml version=\"1.0\"?>\n<opencv_storage><broken"));

  EXPECT_TRUE(CKRClientDoc::InitDoc(&doc));
  EXPECT_EQ(doc.m_bDataReady.load(), 1);  // as specified: ready all the same
  EXPECT_EQ(doc.m_strLastError, LoadKRString(40018));
  EXPECT_EQ(S().DELETE_LEARNING, 1);
  EXPECT_EQ(ReadDeleteLearningFromFile(), 1);
  EXPECT_TRUE(terminal.LogHas(LoadKRString(40018)));
  EXPECT_EQ(doc.GetLearner(0)->GetItemCount(), 0);
  // The start that fails leaves the file where it is; moving it is the next start's work.
  EXPECT_TRUE(QFile::exists(model));

  // The next start.
  CKRClientDoc next(nullptr);
  EXPECT_TRUE(CKRClientDoc::InitDoc(&next));
  EXPECT_FALSE(QFile::exists(model));
  const QStringList aside =
      QDir(QFileInfo(model).absolutePath()).entryList({QFileInfo(model).fileName() + ".failed-*"}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(aside[0].size(), QFileInfo(model).fileName().size() + 8 + 15);  // ".failed-" + "YYYYMMDD-hhmmss"
  // Checked in memory and in the file: a flag left in the file would set aside the next good
  // model.
  EXPECT_EQ(S().DELETE_LEARNING, 0);
  EXPECT_EQ(ReadDeleteLearningFromFile(), 0);
  EXPECT_EQ(next.m_strLearningResultName, QStringLiteral("LearningResult_Init"));
  EXPECT_EQ(next.GetLearner(0)->GetItemCount(), 0);

  // A good model loads and gets the settings' parameters.
  ASSERT_TRUE(WriteModel(S(), mode, model));
  CKRClientDoc third(nullptr);
  EXPECT_TRUE(CKRClientDoc::InitDoc(&third));
  EXPECT_EQ(third.GetLearner(0)->GetItemCount(), 2);
  EXPECT_EQ(third.m_strLearningResultName, QFileInfo(model).fileName());
}

TEST_F(DocTest, AModelThatFailsToLoadIsShownAtStartUpAndKeepsItsReason) {
  const QString model = CKRUtility::GetLearningResultFile(S().m_learnParam.LEARNING_RECOGNIZE_MODE);
  // Both bits of LINK_POS are needed to suppress the box, so 0x11 stands for a configured exchange
  // and 0 for none.
  const struct {
    int linkPos;
    bool box;
  } cases[] = {{0, true}, {0x11, false}};  // no box when the POS exchange comes at start-up
  for (const auto& c : cases) {
    SCOPED_TRACE(c.linkPos);
    ASSERT_TRUE(shelltest::WriteBytes(model, "<?xml version=\"1.0\"?>\n<opencv_storage><broken"));
    S().LINK_POS = c.linkPos;
    // The first round leaves the flag at 1. Without this reset the second start would move the
    // damaged file away before loading it, and there would be no failure to observe.
    S().DELETE_LEARNING = 0;
    terminal.messages.shown.clear();
    CKRClientDoc d(nullptr);
    EXPECT_TRUE(CKRClientDoc::InitDoc(&d));
    QStringList boxes;
    for (const auto& shown : terminal.messages.shown) boxes << shown.text;
    EXPECT_EQ(boxes, c.box ? QStringList{LoadKRString(40018)} : QStringList{});
    ASSERT_NE(d.GetLearner(0), nullptr);
    EXPECT_EQ(d.GetLearner(0)->GetItemCount(), 0);
    // A learner whose model was refused still exists and is empty, but it keeps the reason.
    EXPECT_FALSE(d.GetLearner(0)->GetRefusedReason().isEmpty());
  }
}

// A good model written while the program runs (File > open learning
// result) ends what a failed load started: the next start keeps it.
TEST_F(DocTest, AGoodModelOpenedClearsTheFailedModelFlag) {
  // Opening a learning result is refused without a backup hook, so the hooks are wired although
  // the start-up itself does not need them.
  steps.WireInto(doc, terminal.progress);
  const int mode = S().m_learnParam.LEARNING_RECOGNIZE_MODE;
  const QString model = CKRUtility::GetLearningResultFile(mode);
  ASSERT_TRUE(shelltest::WriteBytes(model, "<?xml version=\"1.0\"?>\n<opencv_storage><broken"));
  EXPECT_TRUE(CKRClientDoc::InitDoc(&doc));
  ASSERT_EQ(ReadDeleteLearningFromFile(), 1);

  // Lies in another folder than the terminal's model, so the file found at the end must have been
  // written by the command.
  const QString chosen = terminal.root + QStringLiteral("/picked/") + QFileInfo(model).fileName();
  ASSERT_TRUE(QDir().mkpath(terminal.root + "/picked"));
  ASSERT_TRUE(WriteModel(S(), mode, chosen));
  terminal.files.QueueSelection({chosen});
  doc.OnLoadLearningResult();
  ASSERT_EQ(terminal.messages.shown.back().text, LoadKRString(40019));
  EXPECT_EQ(S().DELETE_LEARNING, 0);
  EXPECT_EQ(ReadDeleteLearningFromFile(), 0);

  CKRClientDoc next(nullptr);
  EXPECT_TRUE(CKRClientDoc::InitDoc(&next));
  EXPECT_TRUE(QFile::exists(model));
  // Two items show that the restart loaded the opened model; if the flag had survived, the file
  // would have been set aside and the count would be 0.
  EXPECT_EQ(next.GetLearner(0)->GetItemCount(), 2);
}

// Database mode: an item table that could not be read at start-up leaves a
// list in memory that is not the item master. No save may replace the table
// with it (it deletes every row first): the commands say so on screen, and
// once the table has been read the saves go through again.
TEST_F(DocTest, AnUnreadItemTableIsNeverSavedOver) {
  steps.WireInto(doc, terminal.progress);
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  S().DB_USED = 1;
  S().SERVER_NAME.clear();
  S().PASSWORD = QStringLiteral("test-password");
  EXPECT_TRUE(CKRClientDoc::InitDoc(&doc));  // no database file yet: the read fails
  EXPECT_EQ(doc.m_bItemMasterUnread.load(), 1);
  EXPECT_EQ(terminal.messages.shown.back().text, LoadKRString(40015));

  // The table is back (a share mounted late, a server up again), with rows.
  ASSERT_TRUE(QFile::copy(fresh.path(), S().GetDatabasePath()));
  const KRDatabase db = KRDatabase::FromSettings(S());
  {
    CKRItemList rows;
    rows.push_back(Item("1"));
    rows.push_back(Item("2"));
    // Written through a list of its own, which bypasses the document and its refusal, so the table
    // has rows that could be lost.
    ASSERT_TRUE(rows.SaveToDB(db));
  }
  const auto tableCodes = [&db] {
    QStringList codes;
    for (const auto& row : mvtest::Query(db, QStringLiteral("SELECT ITEM_CODE FROM MV_ITEM ORDER BY ITEM_CODE"))) {
      codes << row[0].toString();
    }
    return codes;
  };

  // File > open and add: refused before a file is asked for.
  const QString file = terminal.root + QStringLiteral("/new.csv");
  ASSERT_TRUE(WriteMaster(file, {Item("9")}));
  // Open and add share one path up to the merge, so the same expectations hold for both.
  for (void (CKRClientDoc::*command)() : {&CKRClientDoc::OnLoadItemMaster, &CKRClientDoc::OnAddItemMaster}) {
    // Emptied each time, so an empty list afterwards proves that this command refused before
    // opening a dialog.
    terminal.files.requests.clear();
    (doc.*command)();
    EXPECT_TRUE(terminal.files.requests.empty());
    EXPECT_EQ(terminal.messages.shown.back().text, doc.ItemMasterSaveRefusal());
    EXPECT_EQ(terminal.messages.shown.back().type, MB_ICONERROR);
  }
  EXPECT_FALSE(steps.calls.contains(QStringLiteral("BackupItemMaster")));

  // Every other save through the document is refused with its reason.
  {
    auto lock = LockBothItemLists(doc);
    doc.m_ItemMaster.push_back(Item("7"));
    // Refused although the list in memory has been changed. The reason is put into the list's
    // m_strError, where a caller that knows only the list can find it.
    EXPECT_FALSE(doc.StoreItemMaster());
    EXPECT_EQ(doc.m_ItemMaster.m_strError, doc.ItemMasterSaveRefusal());
  }
  // The real check: the rows 1 and 2 are still in the table and 7 has not arrived.
  EXPECT_EQ(tableCodes(), (QStringList{"1", "2"}));

  // Read again (a restart): saves go through.
  CKRClientDoc next(nullptr);
  EXPECT_TRUE(CKRClientDoc::InitDoc(&next));
  // The mark belongs to the document and not to the settings, so a new document that reads the
  // table can save again.
  EXPECT_EQ(next.m_bItemMasterUnread.load(), 0);
  EXPECT_TRUE(next.ItemMasterSaveRefusal().isEmpty());
  EXPECT_EQ(Codes(next.m_ItemMaster), (QStringList{"1", "2"}));
  {
    auto lock = LockBothItemLists(next);
    next.m_ItemMaster.push_back(Item("3"));
    EXPECT_TRUE(next.StoreItemMaster());
  }
  // The old rows are still present beside the new one because the list in memory was read from the
  // table before 3 was added.
  EXPECT_EQ(tableCodes(), (QStringList{"1", "2", "3"}));
}

TEST_F(DocTest, AnUnreadableMasterIsCopiedAsideAndReported) {
  const QString master = CKRUtility::GetItemMasterFile();
  const struct {
    int linkPos;
    bool box;
  } cases[] = {{0, true}, {0x11, false}};  // no box when the POS exchange comes at start-up
  for (const auto& c : cases) {
    SCOPED_TRACE(c.linkPos);
    // A file of zero bytes counts as unreadable, unlike one with just the header line, which loads
    // as an empty master.
    ASSERT_TRUE(shelltest::WriteBytes(master, QByteArray()));
    S().LINK_POS = c.linkPos;
    terminal.messages.shown.clear();
    CKRClientDoc d(nullptr);
    EXPECT_TRUE(CKRClientDoc::InitDoc(&d));
    EXPECT_EQ(d.m_strLastError, LoadKRString(40015));
    EXPECT_EQ(terminal.messages.shown.size(), c.box ? 1u : 0u);
    const QStringList aside = QDir(terminal.root).entryList({"ItemMaster.csv.unreadable-*"}, QDir::Files);
    EXPECT_FALSE(aside.isEmpty());
    QDir dir(terminal.root);
    // Removes the copies after each round, so that the next round cannot pass on a copy left by
    // this one.
    for (const QString& a : aside) dir.remove(a);
  }
}

// The parent's file may be deleted only after its items are in the child's own master. Each case
// checks three things: the list in memory, the child's stored file, and whether the parent's file
// is still there.
TEST_F(DocTest, ChildTakesTheParentsMasterOnlyWhenItCanKeepItSafe) {
  steps.WireInto(doc, terminal.progress);
  S().IS_PARENT = 0;
  S().SYNC_TYPE = 0x10;
  ASSERT_TRUE(WriteMaster(CKRUtility::GetItemMasterFile(), {Item("old")}));
  const QString parentMaster = terminal.InParent(KR_FILE_ITEM_MASTER);
  // Without this file the child does not look at the parent's master at all, and the cases below
  // would show nothing.
  ASSERT_TRUE(shelltest::WriteBytes(terminal.InParent(QStringLiteral("start.txt")), "x"));

  // The last two fields are the expected result: the codes in the child's master and whether the
  // parent's file remains. The order of the cases matters, since the child's stored master carries
  // over: the one that takes the new items has to come last.
  struct Case {
    const char* name;
    QByteArray parentFile;  // empty: a master with two items
    bool mvpos;
    bool backupWired;
    QStringList master;
    bool fileLeft;
  };
  const Case cases[] = {
      {"MVPOS: neither read nor deleted", {}, true, true, {"old"}, true},
      {"unreadable: kept", QByteArray("\xFF\xFE", 2), false, true, {"old"}, true},
      {"no backup: kept", {}, false, false, {"old"}, true},
      {"taken", {}, false, true, {"1", "2"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.parentFile.isEmpty()) {
      // Written again in each round, because the previous case may have left other contents. The
      // second item is not enabled, which shows that such items are taken over too.
      ASSERT_TRUE(WriteMaster(parentMaster, {Item("1"), Item("2", 50, 0)}));
    } else {
      ASSERT_TRUE(shelltest::WriteBytes(parentMaster, c.parentFile));
    }
    if (c.mvpos) {
      terminal.LinkMode(QStringLiteral("MVPOS"));
    } else {
      S().m_nCmdLinkFlags = 0;
      S().LINK_TYPE.clear();
    }
    CKRClientDoc d(nullptr);
    steps.WireInto(d, terminal.progress);
    // Only the backup is removed; the other hooks stay, so the refusal can come from nothing else.
    if (!c.backupWired) d.m_steps.BackupItemMaster = nullptr;
    EXPECT_TRUE(CKRClientDoc::InitDoc(&d));
    EXPECT_EQ(Codes(d.m_ItemMaster), c.master);
    EXPECT_EQ(QFile::exists(parentMaster), c.fileLeft);
    CKRItemList stored;
    EXPECT_TRUE(stored.LoadCsv(CKRUtility::GetItemMasterFile()));
    EXPECT_EQ(Codes(stored), c.master);
  }
  EXPECT_TRUE(terminal.LogHas(LoadKRString(40015)));
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("BackupItemMaster is not available")));
}

// Counts checks and waits for each way out of the dialog. No case passes the check, so the limit
// of five or the Start button has to end the loop.
TEST_F(DocTest, ChildCheckExaminesTheChildrenAtMostFiveTimes) {
  mv::ManualClock clock(QDateTime(QDate(2024, 6, 1), QTime(10, 0)));
  mv::setClock(&clock);
  // Given the manual clock so that waiting moves the time on; the countdown runs without real
  // pauses.
  mv::ScriptedChildWaitDialog dialog(&clock);
  mv::setChildWaitDialog(&dialog);
  S().IS_PARENT = 1;
  S().SYNC_TYPE = 0x10;
  S().CHILD_COUNT = 2;
  int checks = 0;
  int usable = 0;

  // waits counts the calls of WaitForButton over all rounds. With a retry time of 3 and no button,
  // each round takes three waits, and five rounds make 15.
  struct Case {
    const char* name;
    int retrySeconds;
    std::vector<mv::ChildWaitButton> buttons;
    int checks;
    int waits;
    bool loggedNoChild;
  };
  using B = mv::ChildWaitButton;
  const Case cases[] = {
      {"retry button each time", 0, {B::Retry, B::Retry, B::Retry, B::Retry, B::Retry}, 5, 5, false},
      {"waits for a button without a retry time", 0, {B::None, B::None, B::Start}, 1, 3, true},
      {"retries by itself after the retry time", 3, {}, 5, 15, false},
      {"start button ends the wait", 10, {B::None, B::Start}, 1, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    checks = 0;
    dialog.waits = 0;
    dialog.texts.clear();
    S().RETRY_SYNC_CHILD_TIME = c.retrySeconds;
    // Queued before the start; None stands for a wait that ended without a button.
    for (B b : c.buttons) dialog.QueueButton(b);
    CKRClientDoc d(nullptr);
    steps.WireInto(d, terminal.progress);
    d.m_steps.CheckChildTerminals = [&](CKRClientDoc&, std::vector<int>& p, std::vector<int>& h) {
      ++checks;
      p = {usable, 0};
      h = {1, 0};
      return false;
    };
    // The log grows over all cases, so each one compares the count before and after.
    const int noChildLogs = terminal.LogCount(LoadKRString(40293));
    EXPECT_TRUE(CKRClientDoc::InitDoc(&d));
    EXPECT_EQ(checks, c.checks);
    EXPECT_EQ(dialog.waits, c.waits);
    EXPECT_TRUE(steps.calls.endsWith(QStringLiteral("InitDocSyncParent")));  // the sync runs regardless
    EXPECT_EQ(terminal.LogCount(LoadKRString(40293)) - noChildLogs, c.loggedNoChild ? 1 : 0);
    if (c.retrySeconds > 0) {
      EXPECT_TRUE(dialog.texts.first().endsWith(QStringLiteral("%1 秒後に再試行します。").arg(c.retrySeconds)));
      // The second text of the countdown, one second below the first, shows that the dialog is
      // updated while it waits.
      EXPECT_TRUE(dialog.texts.contains(LoadKRString(40293) + "\n" + LoadKRString(40312) + "\n\n" +
                                        QStringLiteral("%1 秒後に再試行します。").arg(c.retrySeconds - 1)));
    } else {
      EXPECT_EQ(dialog.texts.first(), LoadKRString(40293) + "\n" + LoadKRString(40312));
    }
  }
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("＜child 1＞connect success: invalid")));
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("＜child 2＞connect error: invalid")));
  // The clock and the dialog are locals of this test, so the seams must not keep pointing at them.
  mv::setChildWaitDialog(&terminal.childWait);
  mv::setClock(nullptr);
}

// The session ends while the start-up waits for a person (one of its boxes,
// the children's wait) or while a step runs: that step ends as it would, the
// steps after it are not begun, and the document is not ready.
TEST_F(DocTest, AnEndOfTheSessionDuringTheStartUpSkipsTheStepsAfterIt) {
  // One journal of what waits for a person and which step runs; the end of
  // the session comes at one of its entries.
  QStringList journal;
  // Position in the journal, counted from 1, at which the session ends. The values -1 and 0 never
  // match, because the size is compared after the entry has been added.
  int endAt = -1;
  CKRClientDoc* running = nullptr;
  // Sets the flag while the box, wait or hook that made the entry is still running, which is the
  // moment InitDoc has to cope with.
  const auto note = [&](const QString& entry) {
    journal.append(entry);
    if (journal.size() == endAt) running->m_bExiting.store(1);
  };
  // Notes the text before passing the call on, so the end of the session falls while the box is up
  // and the box is still recorded.
  class Box : public mv::RecordingMessageBox {
   public:
    explicit Box(std::function<void(const QString&)> note) : note_(std::move(note)) {}
    int ShowMessageWith(const QString& text, int type, const mv::MessageBoxCaptions& captions) override {
      note_(QStringLiteral("box ") + text);
      return RecordingMessageBox::ShowMessageWith(text, type, captions);
    }

   private:
    std::function<void(const QString&)> note_;
  } box(note);
  class ChildWait : public mv::ScriptedChildWaitDialog {
   public:
    ChildWait(std::function<void(const QString&)> note, CKRClientDoc** doc) : note_(std::move(note)), doc_(doc) {}
    // Answers Start normally. Once the session is ending it answers None, so the wait has to be
    // left because of the flag and not because of a button.
    mv::ChildWaitButton WaitForButton(int) override {
      note_(QStringLiteral("child wait"));
      // Nobody presses a button while the session ends (a bound keeps a
      // wait that never stops from hanging the test).
      ++waits;
      if ((*doc_)->m_bExiting.load() != 0 && waits < 3) return mv::ChildWaitButton::None;
      return mv::ChildWaitButton::Start;
    }

   private:
    std::function<void(const QString&)> note_;
    CKRClientDoc** doc_;
  } childWait(note, &running);
  mv::setMessageBox(&box);
  mv::setChildWaitDialog(&childWait);

  // Every step that can stop for a person: an unreadable item master, a
  // damaged model, the head-office download, the children not all there.
  S().LINK_POS = 0;
  S().IS_PARENT = 1;
  S().PROVIDE_SERVICE_TYPE = 0x11;
  S().SYNC_TYPE = 0x10;
  S().CHILD_COUNT = 1;
  const QString model = CKRUtility::GetLearningResultFile(S().m_learnParam.LEARNING_RECOGNIZE_MODE);
  const QStringList whole = {QStringLiteral("box ") + LoadKRString(40015), QStringLiteral("box ") + LoadKRString(40018),
                             QStringLiteral("InitDocProvideService"), QStringLiteral("child wait"),
                             QStringLiteral("InitDocSyncParent")};
  // Wraps a hook so that it is noted before it runs. The old hook is taken by value, which allows
  // the result to be assigned back to the same member.
  const auto noted = [&note](const char* name, std::function<bool(CKRClientDoc&)> run) {
    return [&note, name, run](CKRClientDoc& doc) {
      note(QString::fromLatin1(name));
      return run(doc);
    };
  };
  // Positions 1 and 2 are boxes, 3 is a running hook, 4 the wait for the children; 0 is the full
  // run for comparison.
  for (const int at : {1, 2, 3, 4, 0}) {
    const bool ends = at > 0;
    SCOPED_TRACE(ends ? whole[at - 1].toStdString() : "no end");
    // Planted again for each round, since an earlier round may have changed the files. The flag
    // below is reset for the same reason: left at 1, it would have the damaged model set aside and
    // its box would not come.
    ASSERT_TRUE(shelltest::WriteBytes(CKRUtility::GetItemMasterFile(), QByteArray()));
    ASSERT_TRUE(shelltest::WriteBytes(model, "<?xml version=\"1.0\"?>\n<opencv_storage><broken"));
    S().DELETE_LEARNING = 0;
    endAt = at;
    journal.clear();
    childWait.waits = 0;
    CKRClientDoc d(nullptr);
    // Has to point at the new document before InitDoc runs, because the first box may already end
    // the session.
    running = &d;
    steps.WireInto(d, terminal.progress);
    d.m_steps.InitDocProvideService = noted("InitDocProvideService", d.m_steps.InitDocProvideService);
    d.m_steps.InitDocSyncParent = noted("InitDocSyncParent", d.m_steps.InitDocSyncParent);
    d.m_steps.CheckChildTerminals = [](CKRClientDoc&, std::vector<int>& p, std::vector<int>& h) {
      p = {0};
      h = {0};
      return false;
    };
    EXPECT_EQ(CKRClientDoc::InitDoc(&d), !ends);
    // An end at entry 3 must give exactly the first three: the hook that was running is in the
    // journal, the wait after it is not.
    EXPECT_EQ(journal, ends ? whole.mid(0, at) : whole);
    EXPECT_EQ(d.m_bDataReady.load(), ends ? 0 : 1);
  }
  mv::setChildWaitDialog(&terminal.childWait);
  mv::setMessageBox(&terminal.messages);
}

// ----- shut-down -----

TEST_F(DocTest, ExitDocRunsTheConfiguredStepsInOrder) {
  steps.WireInto(doc, terminal.progress);
  const struct {
    const char* name;
    bool linkMode;
    int isBackup;
    int imageDays;
    int itemCount;
    int checkoutDays;
    QStringList calls;
  } cases[] = {
      {"all", false, 2, 7, 100, 30,
       {"InitDocBackup", "InitDocDeleteRecogImage", "InitDocDeleteRecogData", "InitDocDeleteCheckoutData"}},
      {"link mode: no backup", true, 2, 7, 0, 0, {"InitDocDeleteRecogImage"}},
      {"backup bit 1 only", false, 1, 0, 0, 30, {"InitDocDeleteCheckoutData"}},
      {"nothing", false, 0, 0, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    steps.calls.clear();
    // Starts from 10, so the end must be 19 in each row: 6 for the backup and 1 for each of the
    // three deletions, whether they run or not.
    terminal.progress.SetPos(10);
    if (c.linkMode) {
      terminal.LinkMode();
    } else {
      S().m_nCmdLinkFlags = 0;
    }
    S().IS_BACKUP = c.isBackup;
    S().RECOG_IMAGES_BACKUP_DAYS = c.imageDays;
    S().RECOG_ITEM_BACKUP_DAYS = 0;
    S().RECOG_CANDIDATE_BACKUP_DAYS = 0;
    // The two day limits above are 0, so the count alone has to be enough to ask for the
    // recognition data to be deleted.
    S().RECOG_ITEM_BACKUP_DATA_COUNT = c.itemCount;
    S().RECOG_CHECKOUT_BACKUP_DAYS = c.checkoutDays;
    EXPECT_TRUE(CKRClientDoc::ExitDoc(&doc));
    EXPECT_EQ(steps.calls, c.calls);
    EXPECT_EQ(terminal.progress.GetPos(), 19);
  }
}

// ----- File menu -----

TEST_F(DocTest, MenuCommandsOnlyOnTheMainScreen) {
  frame.activeView = KR_VIEW_MAIN;
  EXPECT_TRUE(doc.OnUpdateDocCommand());
  frame.activeView = KR_VIEW_RECOGNIZE;
  EXPECT_FALSE(doc.OnUpdateDocCommand());
  doc.m_pFrame = nullptr;
  EXPECT_FALSE(doc.OnUpdateDocCommand());
  EXPECT_FALSE(doc.OnCommand(12345));
}

// Saving a copy goes through three outcomes: cancelled, written and failed. The remembered folder
// may change only with the second.
TEST_F(DocTest, SaveItemMaster) {
  {
    auto lock = LockBothItemLists(doc);
    doc.m_ItemMaster.push_back(Item("1"));
  }
  doc.m_strItemMasterDir = QStringLiteral("/before");
  // Cancel: nothing, no box.
  doc.OnSaveItemMaster();
  EXPECT_TRUE(terminal.messages.shown.empty());
  ASSERT_EQ(terminal.files.requests.size(), 1u);
  EXPECT_TRUE(terminal.files.requests[0].save);
  EXPECT_EQ(terminal.files.requests[0].defaultName, QStringLiteral("ItemMaster"));
  EXPECT_EQ(terminal.files.requests[0].defaultExt, QStringLiteral("csv"));
  EXPECT_EQ(terminal.files.requests[0].initialDir, QStringLiteral("/before"));

  // Over an existing file: replaced without a question.
  const QString target = terminal.root + QStringLiteral("/out/master.csv");
  ASSERT_TRUE(QDir().mkpath(terminal.root + "/out"));
  ASSERT_TRUE(shelltest::WriteBytes(target, "old"));
  terminal.files.QueueSelection({target});
  doc.OnSaveItemMaster();
  CKRItemList saved;
  EXPECT_TRUE(saved.LoadCsv(target));
  EXPECT_EQ(Codes(saved), QStringList{"1"});
  EXPECT_EQ(doc.m_strItemMasterDir, terminal.root + "/out");
  EXPECT_EQ(terminal.messages.shown.back().text, LoadKRString(40021));

  // A folder that does not exist: 40020, the remembered folder unchanged.
  terminal.files.QueueSelection({terminal.root + QStringLiteral("/none/master.csv")});
  doc.OnSaveItemMaster();
  EXPECT_EQ(terminal.messages.shown.back().text, LoadKRString(40020));
  EXPECT_EQ(terminal.messages.shown.back().type, MB_ICONERROR);
  EXPECT_EQ(doc.m_strItemMasterDir, terminal.root + "/out");
}

// Takes the open command through its failures in the order in which it can meet them, and checks
// after each that the old list is still whole. The successful open comes between the backup
// failure and the store failure.
TEST_F(DocTest, OpenItemMaster) {
  steps.WireInto(doc, terminal.progress);
  {
    auto lock = LockBothItemLists(doc);
    doc.m_ItemMaster.push_back(Item("old"));
    doc.RecalcItemListForSale();
  }
  doc.m_strItemMasterDir = QStringLiteral("/before");
  const QString good = terminal.root + QStringLiteral("/new.csv");
  ASSERT_TRUE(WriteMaster(good, {Item("1"), Item("2", 10, 0), Item("3")}));
  const QString bad = terminal.root + QStringLiteral("/bad.csv");
  ASSERT_TRUE(shelltest::WriteBytes(bad, QByteArray()));

  // Unreadable, or without one valid row (it would empty the master): 40015,
  // nothing changes, no backup.
  const QString invalidRows = terminal.root + QStringLiteral("/invalid.csv");
  // Readable as a file, but none of its rows makes an item: one is empty, one is too short and one
  // has a price that is not a number.
  ASSERT_TRUE(shelltest::WriteBytes(invalidRows, shelltest::PosFile({"code,name,reading,price,group,flag", ",,,,,",
                                                                      "x,y", "1,bun,,abc,,1"})));
  for (const QString& file : {bad, invalidRows}) {
    SCOPED_TRACE(file.toStdString());
    for (void (CKRClientDoc::*command)() : {&CKRClientDoc::OnLoadItemMaster, &CKRClientDoc::OnAddItemMaster}) {
      terminal.files.QueueSelection({file});
      (doc.*command)();
      EXPECT_EQ(terminal.messages.shown.back().text, LoadKRString(40015));
      EXPECT_EQ(Codes(doc.m_ItemMaster), QStringList{"old"});
      EXPECT_EQ(Codes(doc.m_ItemListForSale), QStringList{"old"});
      EXPECT_EQ(doc.m_strItemMasterDir, QStringLiteral("/before"));
      // No backup was made, so the file was judged before anything else was touched.
      EXPECT_TRUE(steps.calls.isEmpty());
    }
  }

  // The backup failing: nothing is replaced, and the box says the backup
  // failed (not that a save did).
  steps.backupResult = false;
  terminal.files.QueueSelection({good});
  doc.OnLoadItemMaster();
  EXPECT_EQ(Codes(doc.m_ItemMaster), QStringList{"old"});
  EXPECT_EQ(terminal.messages.shown.back().text,
            QStringLiteral("商品マスタのバックアップに失敗しました。\n商品マスタは変更していません。"));

  // Good: backed up, replaced, stored, items on sale rebuilt, 40022.
  steps.backupResult = true;
  steps.calls.clear();
  terminal.files.QueueSelection({good});
  doc.OnLoadItemMaster();
  EXPECT_EQ(steps.calls, QStringList{"BackupItemMaster"});
  EXPECT_EQ(Codes(doc.m_ItemMaster), (QStringList{"1", "2", "3"}));
  // Item 2 is in the master but was written with its enable flag at 0, so the rebuilt sale list
  // leaves it out.
  EXPECT_EQ(Codes(doc.m_ItemListForSale), (QStringList{"1", "3"}));
  EXPECT_EQ(doc.m_strItemMasterDir, terminal.root);
  EXPECT_EQ(terminal.messages.shown.back().text, LoadKRString(40022));
  EXPECT_EQ(terminal.messages.shown.back().type, MB_ICONINFORMATION);
  CKRItemList stored;
  EXPECT_TRUE(stored.LoadCsv(CKRUtility::GetItemMasterFile()));
  EXPECT_EQ(Codes(stored), (QStringList{"1", "2", "3"}));

  // The store failing is reported as such, not as success.
  ASSERT_TRUE(shelltest::WriteBytes(terminal.program + "/KRData.ini",
                                    "[DIRECTORY]\r\nROOT_DIR=" + terminal.root.toUtf8() +
                                        "\r\nITEM_MASTER_FILE=" + terminal.root.toUtf8() + "/none/ItemMaster.csv\r\n"));
  terminal.files.QueueSelection({good});
  doc.OnLoadItemMaster();
  EXPECT_EQ(terminal.messages.shown.back().text, LoadKRString(40020));
}

// Checks the merge by code, including a code that appears twice in the file, and that the result
// reaches the sale list and the stored file as well.
TEST_F(DocTest, AddToItemMaster) {
  steps.WireInto(doc, terminal.progress);
  {
    auto lock = LockBothItemLists(doc);
    doc.m_ItemMaster.push_back(Item("001", 100));
    doc.m_ItemMaster.push_back(Item("5", 500));
    // Gives an item that the file does not mention a picture, so the check below shows that all
    // pictures are released and not just those of changed items.
    doc.m_ItemMaster[0].m_imgItem = cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  }
  const QString file = terminal.root + QStringLiteral("/add.csv");
  // "1" is not "001"; "5" updates in place; "9" twice: appended, then overwritten.
  ASSERT_TRUE(WriteMaster(file, {Item("1", 10), Item("5", 55, 0), Item("9", 90), Item("9", 99)}));
  terminal.files.QueueSelection({file});
  doc.OnAddItemMaster();
  ASSERT_EQ(Codes(doc.m_ItemMaster), (QStringList{"001", "5", "1", "9"}));
  EXPECT_EQ(doc.m_ItemMaster[1].m_dUnitPrice, 55);
  EXPECT_EQ(doc.m_ItemMaster[1].m_nEnableFlag, 0);
  EXPECT_EQ(doc.m_ItemMaster[3].m_dUnitPrice, 99);
  for (const CKRItem& item : doc.m_ItemMaster) EXPECT_TRUE(item.m_imgItem.empty()) << item.m_strItemCode.toStdString();
  // 5 has dropped out because the file switched it off; the items that came from the file and the
  // untouched 001 remain on sale.
  EXPECT_EQ(Codes(doc.m_ItemListForSale), (QStringList{"001", "1", "9"}));
  CKRItemList stored;
  EXPECT_TRUE(stored.LoadCsv(CKRUtility::GetItemMasterFile()));
  EXPECT_EQ(Codes(stored), (QStringList{"001", "5", "1", "9"}));
  EXPECT_EQ(steps.calls, QStringList{"BackupItemMaster"});
  EXPECT_EQ(terminal.messages.shown.back().text, LoadKRString(40022));
}

// Keeps the learner's pointer from before each failure and compares it afterwards: the same
// pointer means that the swap was not reached.
TEST_F(DocTest, OpenLearningResult) {
  steps.WireInto(doc, terminal.progress);
  const int mode = S().m_learnParam.LEARNING_RECOGNIZE_MODE;
  const QString terminalFile = CKRUtility::GetLearningResultFile(mode);
  const QString chosen = terminal.root + QStringLiteral("/picked/") + QFileInfo(terminalFile).fileName();
  ASSERT_TRUE(QDir().mkpath(terminal.root + "/picked"));
  ASSERT_TRUE(WriteModel(S(), mode, chosen));
  const std::shared_ptr<CKRLearning> before = doc.Learning(mode);

  // A file that does not load: 40018, the learner and the terminal's file untouched.
  const QString broken = terminal.root + QStringLiteral("/picked/broken.xml");
  ASSERT_TRUE(shelltest::WriteBytes(broken, "<opencv_storage>"));
  ASSERT_TRUE(shelltest::WriteBytes(terminalFile, "previous"));
  terminal.files.QueueSelection({broken});
  doc.OnLoadLearningResult();
  EXPECT_EQ(terminal.messages.shown.back().text, LoadKRString(40018));
  EXPECT_EQ(doc.GetLearner(0), before);
  EXPECT_EQ(shelltest::ReadBytes(terminalFile), QByteArray("previous"));
  // The backup comes before the load, so it is recorded even though the chosen file turned out to
  // be broken.
  EXPECT_EQ(steps.calls, QStringList{QStringLiteral("BackupLearningResult %1").arg(mode)});

  // The terminal's file cannot be replaced: the save failure is shown and the
  // learner in use stays.
  ASSERT_TRUE(QFile::remove(terminalFile));
  // A folder with something in it now stands at the path of the terminal's file, so Save cannot
  // put a file there.
  ASSERT_TRUE(QDir().mkpath(terminalFile + "/blocked"));
  terminal.files.QueueSelection({chosen});
  doc.OnLoadLearningResult();
  EXPECT_EQ(terminal.messages.shown.back().text, QStringLiteral("学習結果ファイルの保存に失敗しました。"));
  EXPECT_EQ(doc.GetLearner(0), before);
  ASSERT_TRUE(QDir(terminalFile).removeRecursively());

  // Good: backed up, saved as the terminal's file, swapped in with the
  // learning workers stopped, name, title and folder updated, 40019.
  steps.calls.clear();
  mainScreen.calls.clear();
  terminal.files.QueueSelection({chosen});
  doc.OnLoadLearningResult();
  EXPECT_EQ(steps.calls, QStringList{QStringLiteral("BackupLearningResult %1").arg(mode)});
  // 0x60 is the two learning workers' flags combined, and 1 is the true passed as the second
  // argument. One entry means that the workers were stopped once and nothing else was asked of the
  // main screen.
  EXPECT_EQ(mainScreen.calls, QStringList{QStringLiteral("StopThread 0x60 1")});
  EXPECT_NE(doc.GetLearner(0), before);
  EXPECT_EQ(doc.GetLearner(0)->GetItemCount(), 2);
  EXPECT_TRUE(QFile::exists(terminalFile));
  EXPECT_EQ(doc.m_strLearningResultName, QFileInfo(chosen).fileName());
  EXPECT_EQ(doc.m_strLearningResultDir, terminal.root + "/picked");
  EXPECT_TRUE(frame.calls.contains(QStringLiteral("UpdateWindowTitle")));
  EXPECT_EQ(terminal.messages.shown.back().text, LoadKRString(40019));
  EXPECT_EQ(terminal.files.requests.back().defaultName, CKRUtility::GetLearningResultName(mode));

  // A backup that fails: nothing is loaded, and the box says the backup failed.
  steps.backupResult = false;
  const std::shared_ptr<CKRLearning> kept = doc.GetLearner(0);
  terminal.files.QueueSelection({chosen});
  doc.OnLoadLearningResult();
  EXPECT_EQ(doc.GetLearner(0), kept);
  EXPECT_EQ(terminal.messages.shown.back().text,
            QStringLiteral("学習結果ファイルのバックアップに失敗しました。\n学習結果は変更していません。"));
  steps.backupResult = true;

  // Without its backup hook nothing is loaded.
  doc.m_steps.BackupLearningResult = nullptr;
  const std::shared_ptr<CKRLearning> current = doc.GetLearner(0);
  terminal.files.QueueSelection({chosen});
  doc.OnLoadLearningResult();
  EXPECT_EQ(doc.GetLearner(0), current);
  EXPECT_TRUE(terminal.LogHas(QStringLiteral("BackupLearningResult is not available")));
}

// Goes through the branches of the export with a share access that only records. Each row names
// the box it expects, and the number of connections must equal the number of cancellations.
TEST_F(DocTest, ExportItemMaster) {
  steps.WireInto(doc, terminal.progress);
  mv::FakeShareAccess shares;
  mv::setShareAccess(&shares);
  // connected tells whether the row should open a connection. That takes both a user and a
  // password, so the row with a user alone expects none.
  struct Case {
    const char* name;
    QString folder;
    const char* type;
    QString user;
    QString password;
    bool exportOk;
    QString box;
    int icon;
    bool connected;
  };
  const Case cases[] = {
      {"no folder", "", "TEC-SW", "", "", true, LoadKRErrorText(40275), MB_ICONERROR, false},
      {"user without password: no connection", terminal.link, "TEC-SW", "u", "", true, LoadKRString(40026),
       MB_ICONINFORMATION, false},
      {"connected and disconnected", terminal.link, "TEC-SW", "u", "p", true, LoadKRString(40026), MB_ICONINFORMATION,
       true},
      {"export fails", terminal.link, "TEC-SW", "", "", false, LoadKRString(40259) + "\n\ndisk full", MB_ICONERROR,
       false},
      {"another link type", terminal.link, "MVPOS", "", "", true, LoadKRErrorText(40290), MB_ICONINFORMATION, false},
      {"missing folder", terminal.link + "/none", "TEC-SW", "", "", true, LoadKRErrorText(40277), MB_ICONERROR, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    steps.exportResult = c.exportOk;
    S().m_nCmdLinkFlags = 0;
    S().LINK_PATH = c.folder;
    S().LINK_TYPE = QString::fromLatin1(c.type);
    S().LINK_USER = c.user;
    S().LINK_PASSWORD = c.password;
    // The fake keeps its lists over all rows, so each row compares the difference.
    const qsizetype connects = shares.connected().size();
    const qsizetype cancels = shares.cancelled().size();
    doc.OnExportItemMaster();
    ASSERT_FALSE(terminal.messages.shown.empty());
    EXPECT_EQ(terminal.messages.shown.back().text, c.box);
    EXPECT_EQ(terminal.messages.shown.back().type, c.icon);
    EXPECT_EQ(shares.connected().size() - connects, c.connected ? 1 : 0);
    EXPECT_EQ(shares.cancelled().size() - cancels, c.connected ? 1 : 0);
  }
  // The fake lives in this test only, so the seam is reset before it goes out of scope.
  mv::setShareAccess(nullptr);
  // The File menu's import runs the maintenance screen's import.
  doc.OnCommand(ID_IMPORT_ITEM_MASTER);
  EXPECT_TRUE(steps.calls.contains(QStringLiteral("MaintenanceImport")));
}

// The first call finds no queued answer and the list is empty, so it gives false; the second adds
// two paths and takes the folder from the first of them.
TEST_F(DocTest, RecognitionSampleFilesDialog) {
  doc.m_strRecogResultDir = QStringLiteral("/samples");
  QStringList paths;
  EXPECT_FALSE(doc.GetRecogResultPathArrAsk(paths));
  EXPECT_TRUE(terminal.files.requests.back().multiSelect);
  EXPECT_EQ(terminal.files.requests.back().initialDir, QStringLiteral("/samples"));
  terminal.files.QueueSelection({"/data/a/RecogItem_1_20240101.csv", "/data/a/RecogItem_1_20240102.csv"});
  EXPECT_TRUE(doc.GetRecogResultPathArrAsk(paths));
  EXPECT_EQ(paths.size(), 2);
  EXPECT_EQ(doc.m_strRecogResultDir, QStringLiteral("/data/a"));
}

}  // namespace
