#include "learningtools/ui/dlg_create_learning.h"
#include "engine/learning.h"
#include "learningtools/file_fault_test_support.h"
#include "learningtools/learning_result_ops.h"
#include "learningtools/ui/dlg_item_list.h"
#include "learningtools/ui/lt_ui_test_support.h"
#include "model/db_test_support.h"
#include "shell/client_data.h"
#include "shell/ui/kr_list_box.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <functional>
#include <map>

namespace {

CKRResult sampleOf(const QString& terminal, const QString& when, int number, const QString& code, int dim) {
  CKRResult r;
  r.m_strTerminalCode = terminal;
  r.m_strRecogDateTime = when;
  r.m_nRecogNumber = number;
  r.m_nItemNumber = 1;
  r.m_nDataType = 1;
  r.m_nRank = 1;
  r.m_resultData.m_strItemCode = code;
  r.m_arrFeature.assign(dim, 1.0 * number);
  return r;
}

class CreateLearningDialog : public lttest::DialogFixture {
 protected:
  void SetUp() override {
    settings.TERMINAL_CODE = "T1";
    settings.DB_USED = 0;
    for (const char* code : {"A", "B", "C"}) {
      CKRItem item;
      item.m_strItemCode = code;
      item.m_strItemName = QStringLiteral("item ") + code;
      data.m_ItemMaster.push_back(item);
    }
    // Samples of this month in the own sample folder.
    const int dim = settings.m_learnParam.GetFeatureLength();
    const QString month = QDate::currentDate().toString("yyyyMM");
    CKRResultListMap map;
    for (int i = 0; i < 4; ++i) map["A"].push_back(sampleOf("T1", month + "01-10000" + QString::number(i), i, "A", dim));
    map["B"].push_back(sampleOf("T1", month + "02-100000", 9, "B", dim));
    QDir().mkpath(CKRUtility::GetRecogDataDir());
    ASSERT_TRUE(map.SaveCsv(CKRUtility::GetRecogDataDir()));
  }
  void open(CDlgCreateLearning& dlg) {
    KRPrepareCreateLearning(dlg, &data, &settings, receiver);
    dlg.OnInitDialog();
  }
  CKRSettings settings{0};
  CKRClientData data;
};

TEST_F(CreateLearningDialog, OpensOnTheOwnTerminalAndCloses) {
  CDlgCreateLearning dlg;
  open(dlg);
  ASSERT_EQ(dlg.TerminalBox()->count(), 1);
  EXPECT_EQ(dlg.TerminalBox()->itemText(0), "T1 *");
  EXPECT_FALSE(dlg.ImportButton()->isEnabled());  // DB_USED 0
  ASSERT_EQ(dlg.m_results.size(), 2u);
  EXPECT_EQ(dlg.ItemList()->count(), 2);
  EXPECT_EQ(dlg.ItemList()->item(0)->text(), "A          item A");
  EXPECT_EQ(dlg.m_strItemCode, "A");
  EXPECT_EQ(dlg.ResultList()->model()->rowCount(), 4);
  dlg.show();
  QTest::keyClick(&dlg, Qt::Key_Return);
  EXPECT_TRUE(dlg.isVisible());  // Enter does not close
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_FALSE(dlg.isVisible());
  Pump();
  EXPECT_EQ(posted, std::vector<int>{3});
}

TEST_F(CreateLearningDialog, RefusesAnUnknownChild) {
  CDlgCreateLearning dlg;
  open(dlg);
  dlg.SetTerminalCode("GONE");
  EXPECT_FALSE(dlg.LoadResultList());
  EXPECT_EQ(Texts().back(), "有効な端末コードではありません。端末コード：GONE");
  EXPECT_EQ(dlg.m_results.size(), 2u);  // the loaded samples stay
  dlg.OnBnClickedBtnReset();
  EXPECT_EQ(Texts().back(), "自身の端末コードを選択してください。");
}

TEST_F(CreateLearningDialog, AfterAFailedLoadNothingIsSavedOverTheChosenRange) {
  CDlgCreateLearning dlg;
  open(dlg);
  const auto sampleFiles = [] {
    std::map<QString, QByteArray> files;
    const QDir dir(CKRUtility::GetRecogDataDir());
    for (const QString& name : dir.entryList({"RecogItem_*.csv"}, QDir::Files)) {
      QFile file(dir.filePath(name));
      if (file.open(QIODevice::ReadOnly)) files[name] = file.readAll();
    }
    return files;
  };
  const auto kept = sampleFiles();
  ASSERT_FALSE(kept.empty());

  // A month that cannot be read: the lists still hold this month's samples.
  dlg.m_pickMonth = [](QString& picked, const QString&) {
    picked = QStringLiteral("202013");
    return true;
  };
  dlg.OnBnClickedButtonMonth();
  dlg.m_pickMonth = nullptr;
  dlg.m_strStartMonth = dlg.m_strEndMonth = "190001";  // a range whose load did not run
  dlg.OnBnClickedBtnSaveResult();
  EXPECT_EQ(Texts().back(), "識別結果の保存に失敗しました。");

  // The same, for a dialog whose first load failed: an empty month.
  CDlgCreateLearning empty;
  KRPrepareCreateLearning(empty, &data, &settings, receiver);
  empty.SetTerminalCode("GONE");
  empty.OnInitDialog();
  empty.SetTerminalCode("T1");
  empty.OnBnClickedBtnSaveResult();
  EXPECT_EQ(Texts().back(), "識別結果の保存に失敗しました。");

  EXPECT_EQ(sampleFiles(), kept);
}

// The wait display as a reload sees it: what the lists show each time the
// bar moves.
class ProbedProgress : public mv::RecordingProgressDialog {
 public:
  void SetPos(int position) override {
    mv::RecordingProgressDialog::SetPos(position);
    if (dlg == nullptr) return;
    shownWhileLoading.push_back(dlg->ItemList()->count() + dlg->ResultList()->model()->rowCount() +
                                static_cast<int>(dlg->m_results.size()));
  }
  CDlgCreateLearning* dlg = nullptr;
  std::vector<int> shownWhileLoading;
};

TEST_F(CreateLearningDialog, AReloadFreesTheOldSamplesFirstAndMovesTheBar) {
  ProbedProgress bar;
  mv::setProgressDialog(&bar);
  CDlgCreateLearning dlg;
  open(dlg);
  dlg.ItemList()->setCurrentRow(1);
  dlg.OnLbnSelchangeListItems();
  ASSERT_EQ(dlg.m_strItemCode, "B");

  bar.dlg = &dlg;
  const size_t before = bar.Positions().size();
  dlg.OnBnClickedBtnOpen();
  mv::setProgressDialog(nullptr);
  // Nothing of the old samples was on show while the new ones loaded.
  ASSERT_FALSE(bar.shownWhileLoading.empty());
  EXPECT_EQ(bar.shownWhileLoading, std::vector<int>(bar.shownWhileLoading.size(), 0));
  // The bar went from 0 to its end by the two day files.
  const std::vector<int> all = bar.Positions();
  const std::vector<int> positions(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  ASSERT_GE(positions.size(), 2u);
  EXPECT_EQ(positions.front(), 0);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(positions.back(), 100);
  int lower = -1, upper = -1;
  bar.GetRange(&lower, &upper);
  EXPECT_EQ(upper, 100);
  EXPECT_FALSE(bar.shown);
  // The new samples are on show, on the item chosen before.
  EXPECT_EQ(dlg.ItemList()->count(), 2);
  EXPECT_EQ(dlg.ItemList()->currentRow(), 1);
  EXPECT_EQ(dlg.m_strItemCode, "B");
  EXPECT_EQ(dlg.ResultList()->model()->rowCount(), 1);
}

TEST_F(CreateLearningDialog, AFailedReloadShowsNothingAndSavesNothing) {
  CDlgCreateLearning dlg;
  open(dlg);
  ASSERT_EQ(dlg.m_results.GetResultCount(), 5);
  const QDir folder(CKRUtility::GetRecogDataDir());
  const QStringList files = folder.entryList({"RecogItem_*.csv"}, QDir::Files);
  std::vector<QByteArray> kept;
  for (const QString& name : files) kept.push_back(lttest::ReadAll(folder.filePath(name)));

  settings.DB_USED = 1;  // a database without connection settings: the load fails
  dlg.OnBnClickedBtnOpen();
  settings.DB_USED = 0;
  EXPECT_FALSE(dlg.m_bLoaded);
  EXPECT_TRUE(dlg.m_results.empty());
  EXPECT_EQ(dlg.ItemList()->count(), 0);
  EXPECT_EQ(dlg.ResultList()->model()->rowCount(), 0);
  EXPECT_TRUE(dlg.m_strItemCode.isEmpty());
  dlg.OnBnClickedBtnSaveResult();
  EXPECT_EQ(Texts().back(), "識別結果の保存に失敗しました。");
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(lttest::ReadAll(folder.filePath(files[i])), kept[i]);
  // A later reload that succeeds shows the samples again.
  dlg.OnBnClickedBtnOpen();
  EXPECT_TRUE(dlg.m_bLoaded);
  EXPECT_EQ(dlg.m_results.GetResultCount(), 5);
  EXPECT_EQ(dlg.ResultList()->model()->rowCount(), 4);
}

TEST_F(CreateLearningDialog, EditSaveAndReload) {
  CDlgCreateLearning dlg;
  open(dlg);
  dlg.m_pickItem = [](const CKRItemList&) { return QStringLiteral("C"); };
  dlg.ResultList()->selectRow(1);
  dlg.OnBnClickedBtnMoveResult();
  EXPECT_EQ(dlg.m_results["C"].size(), 1u);
  EXPECT_EQ(dlg.ItemList()->count(), 3);  // the new item is listed
  EXPECT_EQ(dlg.ResultList()->model()->rowCount(), 3);
  dlg.ResultList()->selectRow(2);
  dlg.OnBnClickedBtnDeleteResult();
  EXPECT_EQ(dlg.ResultList()->model()->rowCount(), 2);
  EXPECT_EQ(dlg.ResultList()->SelectedRows(), std::vector<int>{1});  // the new last row
  dlg.OnBnClickedBtnSaveResult();
  EXPECT_EQ(Texts().back(), "識別結果を保存しました。");
  dlg.OnBnClickedBtnOpen();
  EXPECT_EQ(dlg.m_results["A"].size(), 2u);
  EXPECT_EQ(dlg.m_results["C"].size(), 1u);
  EXPECT_EQ(dlg.m_results["C"][0].GetItemCode(), "C");
}

// A sale that stores samples while the dialog is open keeps them: the save
// deletes only the row the user deleted.
TEST_F(CreateLearningDialog, ASaveKeepsSamplesStoredSinceTheLoad) {
  CDlgCreateLearning dlg;
  open(dlg);
  const int dim = settings.m_learnParam.GetFeatureLength();
  CKRResultListMap sold;
  sold["B"].push_back(sampleOf("T1", QDate::currentDate().toString("yyyyMM") + "02-110000", 20, "B", dim));
  ASSERT_TRUE(sold.SaveCsv(CKRUtility::GetRecogDataDir()));
  dlg.ResultList()->selectRow(0);
  dlg.OnBnClickedBtnDeleteResult();
  dlg.OnBnClickedBtnSaveResult();
  EXPECT_EQ(Texts().back(), "識別結果を保存しました。");
  dlg.OnBnClickedBtnOpen();
  EXPECT_EQ(dlg.m_results["A"].size(), 3u);
  ASSERT_EQ(dlg.m_results["B"].size(), 2u);
  EXPECT_EQ(dlg.m_results["B"][0].m_nRecogNumber, 20);
}

// A save refused because another program (a child terminal selling) keeps
// writing to a day file says so, names the file and asks for a later save;
// once it stops, that save goes through.
TEST_F(CreateLearningDialog, ASaveRefusedForAFileAnotherProgramWritesAsksForALaterSave) {
  CDlgCreateLearning dlg;
  open(dlg);
  const int dim = settings.m_learnParam.GetFeatureLength();
  const QString day = QFileInfo(QDir(CKRUtility::GetRecogDataDir())
                                    .filePath(QStringLiteral("RecogItem_T1_%1.csv")
                                                  .arg(QDate::currentDate().toString("yyyyMM") + "02")))
                          .absoluteFilePath();
  ASSERT_TRUE(QFileInfo::exists(day));
  int sold = 0;
  dlg.m_saveHooks.afterRead = [&](const QString& read) {
    if (read != day) return;
    QString row;
    sampleOf("T1", QDate::currentDate().toString("yyyyMM") + "02-12000" + QString::number(sold % 10), 30 + sold, "B",
             dim)
        .AppendRecogItemRow(row);
    row += "\r\n";
    QFile f(day);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(reinterpret_cast<const char*>(row.utf16()), row.size() * 2);
    ++sold;
  };
  dlg.ResultList()->selectRow(0);
  dlg.OnBnClickedBtnDeleteResult();
  dlg.OnBnClickedBtnSaveResult();
  EXPECT_EQ(Texts().back().toStdString(),
            (QStringLiteral("識別結果の保存に失敗しました。\n\n"
                            "次の識別結果ファイルには他のプログラムが書き込み中のため、保存しませんでした。\n"
                            "しばらくしてから、もう一度保存ボタンを押してください。\n") +
             day)
                .toStdString());
  dlg.m_saveHooks = {};
  dlg.OnBnClickedBtnSaveResult();
  EXPECT_EQ(Texts().back(), "識別結果を保存しました。");
  dlg.OnBnClickedBtnOpen();
  EXPECT_EQ(dlg.m_results["A"].size(), 3u);
  EXPECT_EQ(dlg.m_results["B"].size(), 1u + sold);
}

// A save that cannot remove the day file the edit empties says it saved
// nothing and names that file (what it had placed is put back); a day file
// it then cannot put back is named too, as holding what the save wrote.
TEST_F(CreateLearningDialog, AFailedSaveNamesTheFilesItCouldNotWriteOrPutBack) {
  const int dim = settings.m_learnParam.GetFeatureLength();
  const QDir folder(CKRUtility::GetRecogDataDir());
  const auto day = [&](const char* dd) {
    return QFileInfo(folder.filePath(QStringLiteral("RecogItem_T1_%1%2.csv")
                                         .arg(QDate::currentDate().toString("yyyyMM"), QLatin1String(dd))))
        .absoluteFilePath();
  };
  const QString notWritten = QStringLiteral("次の識別結果ファイルに書き込めなかったため、保存しませんでした。\n") + day("02");
  const QString notPutBack =
      QStringLiteral("次の識別結果ファイルは保存前の内容に戻せませんでした（保存した内容のままです）。\n") + day("01");
  struct Case {
    const char* name;
    bool putBackFails;  // the file rewritten first cannot be put back either
  };
  for (const Case c : {Case{"the emptied file cannot be removed", false},
                       Case{"nor the rewritten one put back", true}}) {
    SCOPED_TRACE(c.name);
    CDlgCreateLearning dlg;
    open(dlg);
    // Day 01 loses one of its samples, day 02 its only one.
    dlg.ResultList()->selectRow(0);
    dlg.OnBnClickedBtnDeleteResult();
    dlg.ItemList()->setCurrentRow(1);
    dlg.OnLbnSelchangeListItems();
    ASSERT_EQ(dlg.m_strItemCode, "B");
    dlg.ResultList()->selectRow(0);
    dlg.OnBnClickedBtnDeleteResult();
    lttest::FailingFileOps ops;
    ops.unlinkFails = {day("02")};
    if (c.putBackFails) ops.renameFailsFrom[day("01")] = 2;
    mv::setFileOps(&ops);
    dlg.OnBnClickedBtnSaveResult();
    mv::setFileOps(nullptr);
    EXPECT_EQ(Texts().back().toStdString(),
              (QStringLiteral("識別結果の保存に失敗しました。\n\n") + notWritten +
               (c.putBackFails ? QStringLiteral("\n\n") + notPutBack : QString()))
                  .toStdString());
    CKRResultListMap stored;
    ASSERT_TRUE(stored.LoadCsv({day("01"), day("02")}, dim, -1));
    EXPECT_EQ(stored["B"].size(), 1u);
    EXPECT_EQ(stored["A"].size(), c.putBackFails ? 3u : 4u);
  }
}

// A failed import says so in the program's language, the database's own
// reason below it.
TEST_F(CreateLearningDialog, AFailedImportSaysSoInTheProgramsLanguage) {
  CDlgCreateLearning dlg;
  open(dlg);
  settings.DB_USED = 1;
  settings.MASTER_DB_NAME = "missing";
  mv::ScriptedFileDialog files;
  mv::setFileDialog(&files);
  files.QueueSelection(QDir(CKRUtility::GetRecogDataDir()).entryList({"RecogItem_*.csv"}, QDir::Files).replaceInStrings(
      QRegularExpression("^"), CKRUtility::GetRecogDataDir() + "/"));
  EXPECT_FALSE(dlg.ImportResultList());
  mv::setFileDialog(nullptr);
  ASSERT_FALSE(Texts().empty());
  EXPECT_TRUE(Texts().back().startsWith("インポートに失敗しました。\n\n")) << Texts().back().toStdString();
}

// A chosen file that cannot be read is named, never counted as imported:
// alone it fails the import; beside a readable file, that file's samples
// are imported and the box warns about the other.
TEST_F(CreateLearningDialog, ImportNamesTheFilesItCouldNotRead) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  settings.DB_USED = 1;
  settings.SERVER_NAME.clear();
  settings.MASTER_DB_NAME = "MIRAVEL";
  ASSERT_TRUE(QFile::copy(fresh.path(), settings.GetDatabasePath()));
  const QString folder = CKRUtility::GetRecogDataDir();
  const QString readable = folder + "/RecogItem_T1_" + QDate::currentDate().toString("yyyyMM") + "01.csv";
  const QString blocked = root.filePath("chosen/RecogItem_T1_20240101.csv");
  ASSERT_TRUE(QDir().mkpath(blocked));  // a folder under a sample file's name: it cannot be read
  const QString gone = root.filePath("chosen/RecogItem_T1_20240102.csv");
  const QString notRead = QStringLiteral("次のファイルを読み込めませんでした。\n");
  struct Case {
    const char* name;
    QStringList chosen;
    bool imported;
    QString text;
    int icon;
  };
  const Case cases[] = {
      {"only an unreadable file", {blocked}, false, "インポートに失敗しました。\n\n" + notRead + blocked, MB_ICONERROR},
      {"a file gone since it was chosen", {gone}, false, "インポートに失敗しました。\n\n" + notRead + gone,
       MB_ICONERROR},
      {"a readable and an unreadable file",
       {readable, blocked},
       true,
       "4 件をインポートしました。\n\n更新 : 0 件\n新規 : 4 件\n\n" + notRead + blocked,
       MB_ICONWARNING},
  };
  CDlgCreateLearning dlg;
  open(dlg);
  mv::ScriptedFileDialog files;
  mv::setFileDialog(&files);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.QueueSelection(c.chosen);
    EXPECT_EQ(dlg.ImportResultList(), c.imported);
    ASSERT_FALSE(box.shown.empty());
    EXPECT_EQ(box.shown.back().text, c.text);
    EXPECT_EQ(box.shown.back().type & 0xF0, c.icon);
  }
  mv::setFileDialog(nullptr);
  EXPECT_EQ(dlg.m_results.GetResultCount(), 4);  // reloaded from the database
}

// "除外" and "対象" of an item change the item master only when it is
// stored: a failed write is told and the flag stays as it was.
TEST_F(CreateLearningDialog, AnItemMasterThatCannotBeStoredKeepsTheItemsFlag) {
  for (const bool database : {false, true}) {
    SCOPED_TRACE(database ? "database" : "file");
    CDlgCreateLearning dlg;
    open(dlg);
    settings.DB_USED = database ? 1 : 0;
    settings.MASTER_DB_NAME = "missing";
    // A folder where the item master file belongs: the file cannot be written.
    ASSERT_TRUE(QDir().mkpath(CKRUtility::GetItemMasterFile()));
    dlg.ItemList()->setCurrentRow(0);
    ASSERT_EQ(dlg.m_strItemCode, "A");
    dlg.OnExcludeItems();
    ASSERT_FALSE(Texts().empty());
    EXPECT_TRUE(Texts().back().startsWith("商品マスタファイルの保存に失敗しました。")) << Texts().back().toStdString();
    EXPECT_EQ(data.m_ItemMaster.FindItem("A")->m_nEnableFlag, 1);
    settings.DB_USED = 0;
    QDir().rmdir(CKRUtility::GetItemMasterFile());
  }
  // Once it can be stored, the change is made and kept.
  CDlgCreateLearning dlg;
  open(dlg);
  dlg.ItemList()->setCurrentRow(0);
  const size_t boxes = Texts().size();
  dlg.OnExcludeItems();
  EXPECT_EQ(Texts().size(), boxes);
  EXPECT_EQ(data.m_ItemMaster.FindItem("A")->m_nEnableFlag, 0);
  CKRItemList stored;
  ASSERT_TRUE(stored.LoadCsv(CKRUtility::GetItemMasterFile()));
  EXPECT_EQ(stored.FindItem("A")->m_nEnableFlag, 0);
}

// An English terminal linked to MVPOS holds prices in its own unit and the
// item table in the POS's hundredths: "除外" and "対象" store the master in
// the table's unit, so that a restart reads the same prices.
TEST_F(CreateLearningDialog, TheItemsFlagIsStoredInTheUnitOfTheTable) {
  const QString ini = CKRUtility::GetSystemIniPath();
  const QByteArray rootLine = "[DIRECTORY]\r\nROOT_DIR=" + CKRUtility::GetRootDir().toUtf8() + "\r\n";
  const auto setLanguage = [&](const char* language) {
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[SYSTEM]\r\nLANGUAGE=" + QByteArray(language) + "\r\n" + rootLine);
    file.close();
    CKRUtility::ResetBootstrapCacheForTest();
  };
  struct JapaneseAfterwards {
    std::function<void()> restore;
    ~JapaneseAfterwards() { restore(); }
  } japaneseAfterwards{[&] { setLanguage("0"); }};
  settings.LINK_TYPE = QStringLiteral("MVPOS");
  data.m_ItemMaster.FindItem("A")->m_dUnitPrice = 1.2;
  data.m_ItemMaster.FindItem("B")->m_dUnitPrice = 150;
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  CDlgCreateLearning dlg;
  open(dlg);
  dlg.ItemList()->setCurrentRow(0);
  ASSERT_EQ(dlg.m_strItemCode, "A");
  // In database mode and English from here: the dialog's samples were found
  // in the sample files.
  settings.DB_USED = 1;
  settings.SERVER_NAME.clear();
  settings.PASSWORD = QStringLiteral("test-password");
  ASSERT_TRUE(QFile::copy(fresh.path(), settings.GetDatabasePath()));
  setLanguage("1");
  dlg.OnExcludeItems();
  dlg.OnIncludeItems();
  dlg.OnExcludeItems();
  EXPECT_EQ(data.m_ItemMaster.FindItem("A")->m_dUnitPrice, 1.2);

  const KRDatabase database = KRDatabase::FromSettings(settings);
  const auto rows =
      mvtest::Query(database, QStringLiteral("SELECT ITEM_CODE, UNIT_PRICE, ENABLE_FLAG FROM MV_ITEM ORDER BY ITEM_CODE"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1].toDouble(), 120);
  EXPECT_EQ(rows[0][2].toInt(), 0);
  EXPECT_EQ(rows[1][1].toDouble(), 15000);
  // What a restart reads.
  CKRItemList stored;
  ASSERT_TRUE(CKRClientData::LoadItemTable(stored, database, true));
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored.FindItem("A")->m_dUnitPrice, 1.2);
  EXPECT_EQ(stored.FindItem("A")->m_nEnableFlag, 0);
  EXPECT_EQ(stored.FindItem("B")->m_dUnitPrice, 150);
}

// A file of the chosen name is replaced only when staff say so, and then as
// a whole.
TEST_F(CreateLearningDialog, ExportAsksBeforeReplacingAFile) {
  CDlgCreateLearning dlg;
  open(dlg);
  mv::ScriptedFileDialog files;
  mv::setFileDialog(&files);
  const QString path = CKRUtility::GetRecogDataDir() + "/" + KRExportFileName("T1", QDate::currentDate());
  ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
  QFile(path).write("today");
  for (const int answer : {IDNO, IDYES}) {
    box.QueueAnswer(answer);
    files.QueueSelection({path});
    const size_t before = Texts().size();
    EXPECT_EQ(dlg.ExportResultList(), answer == IDYES);
    ASSERT_GT(Texts().size(), before);
    EXPECT_EQ(Texts()[before], QStringLiteral("%1 は既に存在します。\n置き換えますか？").arg(path));
  }
  mv::setFileDialog(nullptr);
  EXPECT_EQ(files.requests.front().defaultName, QFileInfo(path).fileName());
  CKRResultListMap back;
  ASSERT_TRUE(back.LoadCsv({path}, settings.m_learnParam.GetFeatureLength(), -1));
  EXPECT_EQ(back.GetResultCount(), dlg.m_results.GetResultCount());
  EXPECT_EQ(QDir(CKRUtility::GetRecogDataDir()).entryList(QDir::Files | QDir::Hidden).filter(".tmp"), QStringList());
}

TEST_F(CreateLearningDialog, TrainsAndInstalls) {
  CDlgCreateLearning dlg;
  open(dlg);
  dlg.OnBnClickedBtnLearningResultFile();  // the file dialog is cancelled: the model stays in use
  ASSERT_NE(data.GetLearner(0), nullptr);
  EXPECT_GE(data.GetLearner(0)->GetItemCount(), 2);
}

TEST_F(CreateLearningDialog, ItemPickerNeedsASelection) {
  CDlgItemList picker;
  picker.m_itemList.Copy(data.m_ItemMaster);
  picker.m_itemList[0].SetSortString("さくら");
  picker.m_itemList[1].SetSortString("あんぱん");
  picker.m_itemList[2].SetSortString("アップル");
  picker.OnInitDialog();
  EXPECT_EQ(picker.m_itemList[0].m_strItemCode, "B");
  picker.ListBox()->setCurrentRow(-1);
  picker.OnOK();
  EXPECT_EQ(Texts().back(), "商品を選択してください。");
  EXPECT_EQ(picker.result(), 0);
  picker.ListBox()->setCurrentRow(2);
  picker.OnOK();
  EXPECT_EQ(picker.result(), QDialog::Accepted);
  EXPECT_EQ(picker.m_item.m_strItemCode, "C");
}

}  // namespace
