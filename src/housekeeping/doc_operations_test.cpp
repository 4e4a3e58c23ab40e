/*
 * Runs the housekeeping operations of a client document against real folders and a stub head
 * office, and checks the returned result, the files left on disk and the flags raised in the
 * application data. The fixture seeds the folder the stub answers from and a terminal with known
 * samples and pictures, so a test changes a setting, runs an operation and compares. The steps of
 * a test share one document and its settings, so later steps build on what earlier ones left. The
 * clock stands still, which fixes the dates in the file names.
 */
#include "housekeeping/doc_operations.h"
#include "housekeeping/doc_steps.h"
#include "housekeeping/test_support.h"

#include "model/progress.h"
#include "model/result_list.h"
#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/shell_test_support.h"
#include "testsupport/head_office_stub.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

namespace {

using mvtest::itemsIn;

// Terminal T1 and the last argument are the same for every sample here, so a test varies just the
// time, the number and the item.
CKRResult Sample(const QString& when, int number, const QString& item) {
  return mvtest::makeSample("T1", when, number, item, 111);
}

using shelltest::ReadBytes;

// Makes the parent folders first, because nothing has created folders such as ho/features before
// the first write. The result is that of the write alone.
bool Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  return shelltest::WriteBytes(path, bytes);
}

// A terminal T1 with samples of X and Y today, items X and Y with cached
// pictures, the housekeeping hooks installed, and a head office (the stub
// over a folder) that holds samples and a picture of X.
class DocOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before anything else, so that what is dated through mv::clock() falls on 2024-03-02, the
    // day in todayFile()'s name.
    mv::setClock(&clock_);
    CKRSettings& s = *t_.settings;
    s.TERMINAL_CODE = "T1";
    s.IS_PARENT = 0;
    s.DB_USED = 0;
    ho_ = t_.root + "/../ho";
    ASSERT_TRUE(Write(ho_ + "/features/X.json", QJsonDocument(QJsonArray{mvtest::headOfficeRecord("X", 1), mvtest::headOfficeRecord("X", 2)}).toJson()));
    ASSERT_TRUE(Write(ho_ + "/images/Item_X.jpg", mvtest::jpegBytes(90)));
    // Must match CORP_CODE and PROVIDE_SERVICE_PASSWORD below; the tests of a refusal change the
    // password on the terminal's side only.
    ASSERT_TRUE(Write(ho_ + "/company.txt", "C001\nsecret\n"));
    stub_.SetHandler([this](const mv::StubRequest& r) { return mv::DirectoryAnswer(ho_, r); });
    QString error;
    ASSERT_TRUE(stub_.Start(0, {}, {}, &error)) << error.toStdString();
    s.URL = stub_.BaseUrl() + "/webapi/";
    s.CORP_CODE = "C001";
    s.PROVIDE_SERVICE_PASSWORD = "secret";

    QDir().mkpath(CKRUtility::GetRecogDataDir());
    // Both samples go into one file, X first, and the tests expect itemsIn() to give them back in
    // that order.
    ASSERT_TRUE(Sample("20240302-090000", 1, "X").SaveRecogItemFile(todayFile()));
    ASSERT_TRUE(Sample("20240302-090000", 2, "Y").SaveRecogItemFile(todayFile()));
    for (const char* code : {"X", "Y"}) {
      ASSERT_TRUE(Write(CKRUtility::GetItemImagesDir() + "/Item_" + code + ".jpg", mvtest::jpegBytes(90)));
      CKRItem item;
      item.m_strItemCode = code;
      // The picture's content does not matter: hasPicture() looks just at whether m_imgItem is
      // empty.
      item.m_imgItem = cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
      doc_.m_ItemMaster.push_back(item);
      doc_.m_ItemListForSale.push_back(item);
    }
    doc_.m_pApp = &app_;
    // Without a runner the download hook works on the test's own thread with the progress dialog,
    // so the bar can be checked as soon as the hook returns.
    mv::InstallHousekeepingDocSteps(doc_.m_steps);
  }
  // The clock is a member of the fixture, so the global pointer to it must be cleared before the
  // fixture is destroyed.
  void TearDown() override { mv::setClock(nullptr); }

  QString todayFile() const { return CKRUtility::GetRecogDataDir() + "/RecogItem_T1_20240302.csv"; }
  // True only while both lists hold the picture. The item must be in both, since FindItem's result
  // is dereferenced at once.
  bool hasPicture(const QString& code) const {
    for (const CKRItemList* list : {&doc_.m_ItemMaster, &doc_.m_ItemListForSale}) {
      if (list->FindItem(code)->m_imgItem.empty()) return false;
    }
    return true;
  }
  // Apart from the password these match the head office, so a wrong password is the sole reason
  // for a refusal.
  mv::HeadOfficeEdits edits(const QString& password = "secret") const {
    return {"C001", password, stub_.BaseUrl() + "/webapi/", {}};
  }

  // The samples are stamped 09:00, so at 12:30 they lie in the past of the same day.
  mv::ManualClock clock_{QDateTime(QDate(2024, 3, 2), QTime(12, 30, 0))};
  shelltest::Terminal t_;
  CKRClientAppData app_;
  // Declared after t_ and app_: it is built from the settings t_ holds, and it is destroyed before
  // the application data it points to.
  CKRClientDoc doc_{t_.settings.get()};
  mv::HeadOfficeStub stub_;
  QString ho_;
  mv::RecordingProgress progress_{0, 20, 0};
};

// Goes from a warning over a refusal to a success on one document. The pending flag is still 0
// after the refusal, so the 1 at the end comes from the take-over.
TEST_F(DocOperationsTest, PerItemExchangeReportsEachOutcomeForTheScreen) {
  // No data at the head office: a warning, nothing changed.
  mv::DocOpResult r = mv::ProvideServiceEachItem(doc_, "Y", &progress_);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "本部サーバに対象の学習データがありません。");
  EXPECT_EQ(r.icon, MB_ICONWARNING);
  // An empty answer must not clear the local samples of Y.
  EXPECT_EQ(itemsIn(todayFile()), (QStringList{"X", "Y"}));

  // Refused by the head office: the heading, two line breaks and why; the
  // document keeps the reason.
  t_.settings->PROVIDE_SERVICE_PASSWORD = "wrong";
  r = mv::ProvideServiceEachItem(doc_, "X", &progress_);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.icon, MB_ICONERROR);
  ASSERT_FALSE(doc_.m_strLastError.isEmpty());
  EXPECT_EQ(r.message, "本部の学習データの取り込みに失敗しました。\n\n" + doc_.m_strLastError);
  EXPECT_EQ(app_.m_bLearningPending.load(), 0);

  // Taken over: the item's samples replaced, the learning data pending and
  // the item's cached picture dropped (the other item keeps its own).
  t_.settings->PROVIDE_SERVICE_PASSWORD = "secret";
  r = mv::ProvideServiceEachItem(doc_, "X", &progress_);
  ASSERT_TRUE(r.ok) << doc_.m_strLastError.toStdString();
  EXPECT_EQ(r.message, "本部の学習データを取り込みました。");
  EXPECT_EQ(r.icon, MB_ICONINFORMATION);
  EXPECT_EQ(itemsIn(todayFile()), QStringList{"Y"});
  // The head office's samples, stamped with the exchange's time, in the file
  // of their terminal and of today.
  EXPECT_EQ(itemsIn(CKRUtility::GetRecogDataDir() + "/RecogItem_T9_20240302.csv"), (QStringList{"X", "X"}));
  EXPECT_EQ(app_.m_bLearningPending.load(), 1);
  EXPECT_EQ(app_.m_bChildSyncPending.load(), 0);  // no children
  EXPECT_FALSE(hasPicture("X"));
  EXPECT_TRUE(hasPicture("Y"));
}

TEST_F(DocOperationsTest, UploadAsksBeforeOverwritingAndSendsNothingWithoutData) {
  // This is the only sample file the fixture made, so without it there is nothing to upload.
  QFile::remove(todayFile());
  mv::DocOpResult r = mv::ProvideServiceUploadItem(doc_, "X", "bread X", &progress_, [] { return true; });
  EXPECT_EQ(r.message, "本部サーバに登録する学習データがありません。");
  EXPECT_EQ(r.icon, MB_ICONWARNING);
  EXPECT_TRUE(stub_.Requests().empty());  // nobody contacted

  ASSERT_TRUE(Sample("20240302-090000", 1, "X").SaveRecogItemFile(todayFile()));
  int asked = 0;
  // The comma counts the call and then yields false, so one lambda both records the question and
  // declines it.
  r = mv::ProvideServiceUploadItem(doc_, "X", "bread X", &progress_, [&] { return ++asked, false; });
  EXPECT_EQ(asked, 1);  // the head office already holds samples of X
  EXPECT_FALSE(r.ok);
  // Declining gives ok = false with an empty message, so a caller that shows non-empty messages
  // stays silent.
  EXPECT_TRUE(r.message.isEmpty());
  EXPECT_FALSE(QDir(ho_ + "/uploads/X").exists());

  r = mv::ProvideServiceUploadItem(doc_, "X", "bread X", &progress_, [] { return true; });
  ASSERT_TRUE(r.ok) << r.message.toStdString();
  EXPECT_EQ(r.message, "学習データを本部サーバに登録しました。");
  EXPECT_TRUE(QDir(ho_ + "/uploads/X").exists());
}

TEST_F(DocOperationsTest, AddressCheckShowsTheTrimmedAddress) {
  // The settings and the edits carry a closing slash; the message must show the address without
  // it.
  const QString url = stub_.BaseUrl() + "/webapi";
  mv::DocOpResult r = mv::CheckProvideServiceUrl(*t_.settings, edits());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, "接続に成功しました。\n\nURL : " + url);
  r = mv::CheckProvideServiceUrl(*t_.settings, edits("wrong"));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.message.startsWith("接続に失敗しました。\nURL : " + url + "\n\n")) << r.message.toStdString();
  // Longer than the fixed part, so a reason follows the heading; its wording is left open.
  EXPECT_GT(r.message.size(), QString("接続に失敗しました。\nURL : " + url + "\n\n").size());
}

TEST_F(DocOperationsTest, AllItemsExchangeUsesTheEditsAndDropsEveryPicture) {
  // The stub would refuse this password, so the success below proves that the edits are used in
  // its place.
  t_.settings->PROVIDE_SERVICE_PASSWORD = "stored, not used";
  mv::DocOpResult r = mv::ProvideServiceAllItems(doc_, edits(), &progress_);
  ASSERT_TRUE(r.ok) << r.message.toStdString();
  EXPECT_EQ(r.message, "本部の学習データを全て取り込みました。");
  EXPECT_FALSE(hasPicture("X"));
  EXPECT_FALSE(hasPicture("Y"));
  EXPECT_FALSE(t_.settings->LAST_DATE_TIME.isEmpty());
  EXPECT_EQ(app_.m_bLearningPending.load(), 1);

  r = mv::ProvideServiceAllItems(doc_, edits("wrong"), &progress_);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.message.startsWith("本部の学習データの取り込みに失敗しました。\nURL : ")) << r.message.toStdString();
}

TEST_F(DocOperationsTest, StartUpDownloadThroughItsHookDropsThePictures) {
  // Bits 0x1 and 0x10 on a parent: the start-up runs the hook, which moves
  // the progress dialog by its 14 steps.
  CKRSettings& s = *t_.settings;
  s.IS_PARENT = 1;
  s.PROVIDE_SERVICE_TYPE = 0x11;
  s.SYNC_TYPE = 0;
  // The range is wider than the 14 steps, so a bar at 14 shows the count itself and not a stop at
  // the end of the range.
  t_.progress.SetRange(0, 24);
  t_.progress.SetPos(0);
  ASSERT_TRUE(doc_.m_steps.InitDocProvideService(doc_));
  EXPECT_EQ(t_.progress.GetPos(), 14);
  EXPECT_FALSE(hasPicture("X"));
  // The hook puts up a box for a result that has a message, so no box means that this success
  // carries none.
  EXPECT_TRUE(t_.messages.shown.empty());
}

TEST_F(DocOperationsTest, SampleDeletionKeepsItsTextInTheDocumentUnlessStopped) {
  mv::DocOpResult r = mv::DeleteRecogDataItem(doc_, QStringList{});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(doc_.m_strLastError, "商品コードを指定してください。");

  // A marker text: a stopped deletion must leave it as it is, unlike the refusal above, which
  // writes its own.
  doc_.m_strLastError = "earlier";
  mv::Event stopEvent;
  // Set before the call, so the deletion meets the stop from the start and both samples must
  // survive.
  stopEvent.set();
  mv::EventStopSet stop({&stopEvent});
  r = mv::DeleteRecogDataItemOne(doc_, "X", nullptr, 100, &stop);
  EXPECT_TRUE(r.stopped());
  EXPECT_EQ(doc_.m_strLastError, "earlier");
  EXPECT_EQ(itemsIn(todayFile()), (QStringList{"X", "Y"}));

  CKRItemList items;
  // Index 0 is X, the first item the fixture pushed.
  items.push_back(doc_.m_ItemMaster[0]);
  r = mv::DeleteRecogDataItem(doc_, items);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(itemsIn(todayFile()), QStringList{"Y"});

  CKRResultList list;
  // Equal to the fixture's second sample in time, number and item, so the file ends up without
  // samples.
  list.push_back(Sample("20240302-090000", 2, "Y"));
  ASSERT_TRUE(mv::DeleteRecogDataResultList(doc_, list).ok);
  EXPECT_EQ(itemsIn(todayFile()), QStringList{});
}

TEST_F(DocOperationsTest, SynchronisationReportsAFailedCheckAndTheChildrenNotHandedOver) {
  // Two children answer; child 2's folder lacks its Miravel.ini, so nothing
  // may be mirrored into it: it is not handed over, child 1 is.
  CKRSettings& s = *t_.settings;
  s.IS_PARENT = 1;
  s.SYNC_TYPE = 1;
  s.CHILD_COUNT = 2;
  s.CHILD_TERMINAL_CODE = QStringList{"C1", "C2"};
  s.CHILD_PATH = QStringList{t_.root + "/../child1", t_.root + "/../child2"};
  s.CHILD_SYNC_TYPE = QList<int>{15, 15};
  s.CHILD_LAST_RECOG_SYNC_DATE = QStringList{"", ""};
  ASSERT_TRUE(doc_.m_ItemMaster.SaveCsv(CKRUtility::GetItemMasterFile()));
  ASSERT_TRUE(Write(s.CHILD_PATH[0] + "/Miravel.ini", "child"));
  // Child 2 has its Link folder but no Miravel.ini, so the missing start.txt below is not due to a
  // missing folder.
  QDir().mkpath(s.CHILD_PATH[1] + "/Link");
  bool verdict = true;
  // Reads verdict by reference, so flipping the flag later changes the answer without a new hook.
  // Each vector has one entry per child.
  doc_.m_steps.CheckChildTerminals = [&](CKRClientDoc&, std::vector<int>& paths, std::vector<int>& hosts) {
    paths = {1, verdict ? 1 : 0};
    hosts = {1, 1};
    return verdict;
  };
  mv::DocOpResult r = mv::InitDocSyncParent(doc_, &progress_);
  EXPECT_TRUE(r.ok);
  // Children are numbered from 1 here but indexed from 0 in the settings: 2 stands for
  // CHILD_PATH[1]. A child left out does not make the whole run fail.
  EXPECT_EQ(r.failedChildren, std::vector<int>{2});
  EXPECT_TRUE(QFileInfo::exists(s.CHILD_PATH[0] + "/Link/start.txt"));
  EXPECT_FALSE(QFileInfo::exists(s.CHILD_PATH[1] + "/Link/start.txt"));
  EXPECT_EQ(s.CHILD_LAST_RECOG_SYNC_DATE[1], "");

  verdict = false;
  // Through the hook this time, which covers the error text in the document and the absence of a
  // box.
  EXPECT_FALSE(doc_.m_steps.InitDocSyncParent(doc_));
  EXPECT_EQ(doc_.m_strLastError, "子機の接続を確認できませんでした。");
  EXPECT_TRUE(t_.messages.shown.empty());
  // The gathering of the edit screen asks the same check.
  EXPECT_FALSE(mv::SyncGetChildData(doc_, QDate(2024, 3, 1), QDate(2024, 3, 2), &progress_).ok);
}

TEST_F(DocOperationsTest, ShutDownShowsTheBackupFailureAndRunsTheCleanUps) {
  CKRSettings& s = *t_.settings;
  s.IS_BACKUP = 2;
  // Makes the backup fail, while ExitDoc must still return true and run the clean-ups.
  s.BACKUP_PATH = "";
  s.RECOG_IMAGES_BACKUP_DAYS = 3;
  s.RECOG_ITEM_BACKUP_DAYS = 0;
  s.RECOG_ITEM_BACKUP_DATA_COUNT = 0;
  s.RECOG_CANDIDATE_BACKUP_DAYS = 0;
  s.RECOG_CHECKOUT_BACKUP_DAYS = 3;
  // With 3 days kept on 2024-03-02, the folders of 20240220 are 11 days old and go; 20240301 is
  // one day old and stays.
  const QString oldImages = CKRUtility::GetRecogImagesDir() + "/20240220";
  const QString oldCheckout = CKRUtility::GetRecogCheckOutDir() + "/20240220";
  const QString kept = CKRUtility::GetRecogCheckOutDir() + "/20240301";
  for (const QString& folder : {oldImages, oldCheckout, kept}) ASSERT_TRUE(Write(folder + "/a.txt", "a"));
  t_.progress.SetRange(0, 9);
  t_.progress.SetPos(0);

  ASSERT_TRUE(CKRClientDoc::ExitDoc(&doc_));
  ASSERT_EQ(t_.messages.shown.size(), 1u);
  EXPECT_TRUE(t_.messages.shown[0].text.startsWith("バックアップフォルダが設定されていません。"));
  // The mask keeps the icon bits of the box type, so the choice of buttons does not matter.
  EXPECT_EQ(t_.messages.shown[0].type & 0xF0, MB_ICONERROR);
  EXPECT_FALSE(QDir(oldImages).exists());
  EXPECT_FALSE(QDir(oldCheckout).exists());
  EXPECT_TRUE(QDir(kept).exists());

  // With a location the backup runs through and shows nothing.
  t_.messages.shown.clear();
  s.BACKUP_PATH = t_.root + "/../backup/";
  s.BACKUP_TYPE = 1;
  ASSERT_TRUE(CKRClientDoc::ExitDoc(&doc_));
  EXPECT_TRUE(t_.messages.shown.empty());
  EXPECT_TRUE(QFileInfo::exists(t_.root + "/../backup/20240302/Miravel.ini"));
}

}  // namespace
