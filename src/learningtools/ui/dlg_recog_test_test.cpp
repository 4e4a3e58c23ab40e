/*
 * Drives the recognition-test dialog headlessly through its public handlers and checks list
 * contents, message texts, written files and posted notifications. The tests work on a profile
 * file and a settings object held by the fixture, so a second dialog in the same test can read
 * what the first one left. A dialog gets its settings pointer, where the test uses one, before
 * OnInitDialog, and is operated only after it.
 */
#include "learningtools/ui/dlg_recog_test.h"
#include "learningtools/recog_test_sets.h"
#include "learningtools/ui/lt_ui_test_support.h"

#include "engine/learning_test_support.h"
#include "model/item.h"
#include "model/result_list_map.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>

namespace {

class RecogTestDialog : public lttest::DialogFixture {
 protected:
  // The profile is an ini file under the fixture's root directory, so dialogs of one test share it
  // and the user's own settings stay out of play.
  RecogTestDialog() : profile(root.filePath("profile.ini"), QSettings::IniFormat) {}
  QSettings profile;
  CKRSettings settings{0};
};

TEST_F(RecogTestDialog, FoldersAndProfileRoundTrip) {
  {
    // The inner block destroys this dialog before the second one opens. OnOK is not called in
    // between, so the folder list has to reach the profile without it.
    CDlgRecogTest dlg(nullptr, &profile);
    dlg.m_pSettings = &settings;
    dlg.OnInitDialog();
    ASSERT_EQ(dlg.Folders()->count(), 1);  // the default folder
    const QString first = dlg.Folders()->item(0)->text();
    dlg.AddImageDir("/data/a;b");
    dlg.AddImageDir("/data/A;B");  // other case: another folder
    dlg.AddImageDir("/data/a;b");
    // Comparing the whole message list also proves that the first two additions raised no message.
    EXPECT_EQ(Texts(), std::vector<QString>{"識別画像フォルダが重複しています。\n\n/data/a;b"});
    // One default folder plus two accepted ones makes 3; the repeated "/data/a;b" adds nothing.
    EXPECT_EQ(dlg.Folders()->count(), 3);
    dlg.Folders()->setCurrentRow(0);
    dlg.OnBnClickedBtnDeleteImageDir();
    EXPECT_EQ(dlg.Folders()->currentRow(), 0);
    (void)first;
  }
  CDlgRecogTest again(nullptr, &profile);
  again.m_pSettings = &settings;
  again.OnInitDialog();
  ASSERT_EQ(again.Folders()->count(), 2);
  // The semicolon must survive storage: a list joined and split on ";" would come back with more
  // than two entries.
  EXPECT_EQ(again.Folders()->item(0)->text(), "/data/a;b");
  EXPECT_EQ(again.Folders()->item(1)->text(), "/data/A;B");
}

TEST_F(RecogTestDialog, GeneratorsAndStartChecks) {
  CDlgRecogTest dlg(nullptr, &profile);
  dlg.m_pSettings = &settings;
  dlg.OnInitDialog();
  ASSERT_EQ(dlg.m_arrParam.size(), 1u);
  dlg.OnBnClickedBtnParamAllType();
  // One set was there at the start and 27 are added, which gives 28.
  EXPECT_EQ(dlg.m_arrParam.size(), 28u);
  EXPECT_EQ(dlg.Params()->count(), 28);
  dlg.OnBnClickedBtnParamSort();
  EXPECT_EQ(dlg.m_arrParam.size(), 27u);  // the store's set was among the 27
  for (int i = 0; i < dlg.Params()->count(); ++i) EXPECT_EQ(dlg.Params()->item(i)->checkState(), Qt::Checked);
  dlg.OnBnClickedBtnParamInvert();  // no selection after SORT
  EXPECT_EQ(Texts().back(), "学習パラメータを選択してください。");

  // A marked set with every switch off is refused.
  dlg.OnBnClickedBtnParamClear();
  CLearnParam off;
  KRSetFeatureSwitches(off, std::vector<bool>(FEATURE_KIND_COUNT, false));
  dlg.m_arrParam = {off};
  // The array was replaced directly, so the list widget has to be rebuilt from it before OnOK.
  dlg.UpdateParamList();
  const QString file = root.filePath("x.csv");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // Both path fields name an existing file, so that the refusal comes from the parameter set and
  // not from a missing path.
  dlg.ItemMasterEdit()->setText(file);
  dlg.LearningResultEdit()->setText(file);
  dlg.OnOK();
  EXPECT_EQ(Texts().back(), "学習パラメータを設定してください。");
  EXPECT_FALSE(dlg.IsRunning());
}

// "識別結果出力" decides whether the candidate rows of the tested samples
// are written; the summaries are written either way.
TEST_F(RecogTestDialog, TheRecognitionResultOptionWritesTheCandidateFiles) {
  settings.m_learnParam.INIT_EXCLUDE_SCORE = 0.0;
  const auto items = mv::test::MakeSyntheticItems(2, settings.m_learnParam.GetFeatureLength(), 5, 8.0);
  CKRResultListMap archive = mv::test::MakeSyntheticArchive(items, 3, 6);
  CKRItemList master;
  int number = 0;
  for (auto& [code, list] : archive) {
    CKRItem item;
    item.m_strItemCode = code;
    master.push_back(item);
    for (CKRResult& r : list) {
      r.m_strTerminalCode = "T1";
      // The suffix is read before the increment: the first result gets 20240110-101510 and number
      // 1, the second 20240110-101511 and number 2.
      r.m_strRecogDateTime = "20240110-1015" + QString::number(10 + number);
      r.m_nRecogNumber = ++number;
      r.m_nItemNumber = 1;
    }
  }
  const QDir data(CKRUtility::GetRecogDataDir());
  ASSERT_TRUE(QDir().mkpath(data.path()));
  ASSERT_TRUE(archive.SaveCsv(data.path()));
  const QString masterFile = root.filePath("master.csv");
  ASSERT_TRUE(master.SaveCsv(masterFile));

  CDlgRecogTest dlg(nullptr, &profile);
  dlg.m_pSettings = &settings;
  dlg.OnInitDialog();
  dlg.ItemMasterEdit()->setText(masterFile);
  dlg.LearningResultEdit()->setText(masterFile);
  auto* option = dlg.findChild<QCheckBox*>("1158");
  ASSERT_NE(option, nullptr);
  for (const bool on : {false, true}) {
    // Output of the previous pass must go first, or an old summary would satisfy the check below.
    for (const QString& name : data.entryList({"RecogCandidate_*", "RecogSummary*"})) QFile::remove(data.filePath(name));
    option->setChecked(on);
    dlg.OnOK();
    ASSERT_TRUE(dlg.IsRunning());
    // The run continues after OnOK returns, so its files can only be checked once it has ended.
    dlg.WaitForEnd();
    EXPECT_EQ(data.entryList({"RecogCandidate_*.csv"}).size(), on ? 2 : 0) << on;
    EXPECT_TRUE(data.exists("RecogSummary.csv")) << on;
    // The count is still 1 after the second pass, so a new run does not add to the old rows.
    EXPECT_EQ(dlg.Results()->count(), 1) << on;
  }
}

TEST_F(RecogTestDialog, CancelClosesAndPosts) {
  CDlgRecogTest dlg(nullptr, &profile);
  dlg.m_nNotifyTarget = receiver;
  dlg.m_nNotifyFlags = 3;
  dlg.OnInitDialog();
  dlg.OnCancel();
  // The notification is posted, not called directly, so it arrives only when events are pumped.
  Pump();
  EXPECT_EQ(posted, std::vector<int>{3});
}

}  // namespace
