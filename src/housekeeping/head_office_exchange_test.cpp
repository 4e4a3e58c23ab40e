#include "housekeeping/head_office_exchange.h"
#include "housekeeping/sample_rewrite.h"
#include "housekeeping/test_support.h"

#include "foundation/settings.h"
#include "model/db_test_support.h"
#include "model/progress.h"
#include "model/result_list_map.h"
#include "shell/string_table.h"
#include "testsupport/head_office_stub.h"


#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <chrono>

namespace {

using mvtest::headOfficeRecord;
using mvtest::jpegBytes;
using mvtest::readFile;
using mvtest::writeFile;

CKRResult sample(const QString& terminal, const QString& when, int number, const QString& item) {
  return mvtest::makeSample(terminal, when, number, item, 111);
}

// The items of every sample file of a folder, as "file: items".
std::map<QString, QStringList> samplesIn(const QString& folder) {
  std::map<QString, QStringList> out;
  for (const QString& name : QDir(folder).entryList({"RecogItem_*.csv"}, QDir::Files)) {
    mv::SampleFileLines lines;
    mv::ReadSampleFileLines(folder + "/" + name, lines, nullptr);
    QStringList items;
    for (const QString& row : lines.rows) {
      mv::SampleRowKey key;
      if (mv::ParseSampleRowKey(row, key)) items << key.itemCode;
    }
    out[name] = items;
  }
  return out;
}

// A terminal with samples of X and Y, pictures of X, Y and Z, and a head
// office (a data folder served by the stub) that holds X and M.
class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ho_ = root_.outside("ho");
    putFeatures("X", {headOfficeRecord("X", 1), headOfficeRecord("X", 2)});
    putFeatures("M", {headOfficeRecord("M", 3)});
    ASSERT_TRUE(writeFile(ho_ + "/images/Item_X.jpg", jpegBytes(200)));
    ASSERT_TRUE(writeFile(ho_ + "/company.txt", "C001\nsecret\n"));
    stub_.SetHandler([this](const mv::StubRequest& r) { return mv::DirectoryAnswer(ho_, r); });
    QString error;
    ASSERT_TRUE(stub_.Start(0, {}, {}, &error)) << error.toStdString();

    QDir().mkpath(root_.path("RecogData"));
    ASSERT_TRUE(sample("T1", "20240301-090000", 1, "X").SaveRecogItemFile(own1()));
    ASSERT_TRUE(sample("T1", "20240301-090000", 2, "Y").SaveRecogItemFile(own1()));
    ASSERT_TRUE(sample("T1", "20240302-090000", 3, "X").SaveRecogItemFile(own2()));
    for (const char* item : {"X", "Y", "Z"}) ASSERT_TRUE(writeFile(picture(item), QByteArray("old ") + item));

    settings_.TERMINAL_CODE = "T1";
    settings_.DB_USED = 0;
    settings_.IS_PARENT = 0;
    settings_.URL = stub_.BaseUrl() + "/webapi/";
    settings_.CORP_CODE = "C001";
    settings_.PROVIDE_SERVICE_PASSWORD = "secret";
    context_.settings = &settings_;
    context_.access = mv::HeadOfficeAccess::FromSettings(settings_);
    context_.progress = &progress_;
  }
  void putFeatures(const QString& item, const QJsonArray& records) {
    ASSERT_TRUE(writeFile(ho_ + "/features/" + item + ".json", QJsonDocument(records).toJson()));
  }
  QString own1() const { return root_.path("RecogData/RecogItem_T1_20240301.csv"); }
  QString own2() const { return root_.path("RecogData/RecogItem_T1_20240302.csv"); }
  QString picture(const QString& item) const { return root_.path("ItemImages/Item_" + item + ".jpg"); }
  // Samples and pictures of the terminal (what an exchange may change).
  std::map<QString, QByteArray> live() const {
    auto t = mvtest::tree(root_.root());
    for (auto it = t.begin(); it != t.end();) {
      const bool data = it->first.startsWith("RecogData/") || it->first.startsWith("ItemImages/");
      it = data ? std::next(it) : t.erase(it);
    }
    return t;
  }
  QStringList runFolders(const char* kind) const {
    return QDir(root_.path(QString("ProvideService/") + kind)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  }

  mvtest::DataRoot root_;
  mvtest::ClockGuard clock_{QDateTime(QDate(2024, 3, 2), QTime(12, 30, 0))};
  QString ho_;
  mv::HeadOfficeStub stub_;
  CKRSettings settings_{0};
  mv::RecordingProgress progress_{0, 20, 0};
  mv::ExchangeContext context_;
};

TEST_F(ExchangeTest, PerItemReplacesTheItemsSamplesAndPictureWhole) {
  for (int i = 0; i < 12; ++i) QDir().mkpath(root_.path(QString("ProvideService/Download/202402%1-000000").arg(10 + i)));
  const mv::ExchangeResult r = mv::ExchangeItemWithHeadOffice(context_, "X");
  ASSERT_TRUE(r.ok) << r.errorText.toStdString();
  EXPECT_EQ(r.stamp, "20240302-123000");
  EXPECT_EQ(r.samples, 2);
  const auto files = samplesIn(root_.path("RecogData"));
  EXPECT_EQ(files.at("RecogItem_T1_20240301.csv"), QStringList{"Y"});
  EXPECT_EQ(files.at("RecogItem_T1_20240302.csv"), QStringList{});
  EXPECT_EQ(files.at("RecogItem_T9_20240302.csv"), (QStringList{"X", "X"}));  // the stamp's day
  EXPECT_EQ(readFile(picture("X")), jpegBytes(200));
  EXPECT_EQ(readFile(picture("Y")), "old Y");
  EXPECT_EQ(runFolders("Download").size(), 11);
  EXPECT_TRUE(runFolders("Download").contains("20240302-123000"));
  EXPECT_TRUE(runFolders("Backup").isEmpty());
  EXPECT_EQ(progress_.positions().back(), 12);
}

TEST_F(ExchangeTest, PerItemWithoutHeadOfficeDataChangesNothing) {
  const auto before = live();
  // Unknown to the head office: a negative count.
  mv::ExchangeResult r = mv::ExchangeItemWithHeadOffice(context_, "Y");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.noData);
  EXPECT_EQ(r.errorText, "本部サーバに対象の学習データがありません。");
  // Known with a count of 0 and no samples: nothing is deleted either.
  putFeatures("Y", {});
  r = mv::ExchangeItemWithHeadOffice(context_, "Y");
  EXPECT_TRUE(r.noData);
  EXPECT_EQ(live(), before);
  // A hostile answer is refused whole.
  putFeatures("X", {headOfficeRecord("X", 1), headOfficeRecord("X", 2, 126)});
  r = mv::ExchangeItemWithHeadOffice(context_, "X");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.errorText.startsWith("Jsonの解析に失敗しました。")) << r.errorText.toStdString();
  EXPECT_EQ(live(), before);
}

TEST_F(ExchangeTest, PerItemKeepsThePictureTheHeadOfficeLacks) {
  QFile::remove(ho_ + "/images/Item_X.jpg");
  ASSERT_TRUE(mv::ExchangeItemWithHeadOffice(context_, "X").ok);
  EXPECT_EQ(readFile(picture("X")), "old X");
}

TEST_F(ExchangeTest, DownloadWithoutForcedItemsAndNothingMissingOnlyMovesTheDate) {
  const auto before = live();
  const mv::ExchangeResult r =
      mv::DownloadFromHeadOffice(context_, {"X", "Y"}, [](const QString&) { return 5; });
  ASSERT_TRUE(r.ok) << r.errorText.toStdString();
  EXPECT_EQ(settings_.LAST_DATE_TIME, "20240302-123000");
  EXPECT_EQ(live(), before);
  EXPECT_TRUE(runFolders("Download").isEmpty());
  const auto requests = stub_.Requests();
  ASSERT_EQ(requests.size(), 1u);  // the forced check; no connection in the second phase
  EXPECT_EQ(requests[0].query.value("lastdatetime"), "");
  EXPECT_EQ(progress_.positions().back(), 14);
  CKRSettings reread(0);
  reread.Load();
  EXPECT_EQ(reread.LAST_DATE_TIME, "20240302-123000");
}

TEST_F(ExchangeTest, DownloadReplacesForcedItemsAndCompletesMissingOnes) {
  ASSERT_TRUE(writeFile(ho_ + "/forced.txt", "X\nZ\n"));  // the head office has no samples of Z
  ASSERT_TRUE(sample("T1", "20240301-090000", 4, "Z").SaveRecogItemFile(own1()));
  const mv::ExchangeResult r = mv::DownloadFromHeadOffice(context_, {"X", "Y", "M"}, [](const QString& code) {
    return code == "Y" ? 3 : 0;  // X and M are unknown to the learner; X has today's samples
  });
  ASSERT_TRUE(r.ok) << r.errorText.toStdString();
  const auto files = samplesIn(root_.path("RecogData"));
  EXPECT_EQ(files.at("RecogItem_T1_20240301.csv"), QStringList{"Y"});
  EXPECT_EQ(files.at("RecogItem_T9_20240302.csv"), (QStringList{"X", "X", "M"}));
  EXPECT_EQ(readFile(picture("X")), jpegBytes(200));
  // Forced without samples from the head office: its samples are deleted and
  // its picture moved away (into the run's Backup folder, gone with it).
  EXPECT_FALSE(QFileInfo::exists(picture("Z")));
  EXPECT_EQ(readFile(picture("Y")), "old Y");
  EXPECT_EQ(r.items, 3);
  EXPECT_TRUE(runFolders("Backup").isEmpty());
  EXPECT_EQ(progress_.positions().back(), 14);

  // A forced list with a bad code is refused: nothing changes, the date stays.
  settings_.LAST_DATE_TIME = "20240301-000000";
  ASSERT_TRUE(writeFile(ho_ + "/forced.txt", "../x\n"));
  const auto before = live();
  const mv::ExchangeResult bad = mv::DownloadFromHeadOffice(context_, {"X"}, {});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(settings_.LAST_DATE_TIME, "20240301-000000");
  EXPECT_EQ(live(), before);
}

// A progress bar whose cancel is pressed a while after the run starts.
class CancelledAfter : public mv::RecordingProgress {
 public:
  explicit CancelledAfter(int ms)
      : RecordingProgress(0, 20, 0), at_(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
  bool cancelled() const override { return std::chrono::steady_clock::now() >= at_; }

 private:
  std::chrono::steady_clock::time_point at_;
};

// The start-up download against a head office that answers 2 KiB/s without
// a length: each answer alone would take half a minute. The operation's
// deadline from the settings, or the progress dialog's cancel, ends it
// within seconds; nothing is replaced and the date stays.
TEST_F(ExchangeTest, DownloadFromASlowHeadOfficeEndsAtTheSettingsDeadlineOrTheCancel) {
  ASSERT_TRUE(writeFile(ho_ + "/forced.txt", "X\n"));
  stub_.SetHandler([this](const mv::StubRequest& r) {
    mv::StubAnswer a = mv::DirectoryAnswer(ho_, r);
    a.body += QByteArray(64 * 1024, ' ');  // JSON allows the blanks
    a.trickleBytesPerSec = 2048;
    a.noLength = true;
    return a;
  });
  const struct {
    const char* name;
    int operationSeconds;
    int cancelMs;  // 0: never
    int text;
  } cases[] = {{"deadline", 2, 0, 40530}, {"cancel", 300, 700, 40531}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.LAST_DATE_TIME = "20240301-000000";
    settings_.OPERATION_TIMEOUT = c.operationSeconds;
    CancelledAfter progress(c.cancelMs > 0 ? c.cancelMs : 3'600'000);
    context_.access = mv::HeadOfficeAccess::FromSettings(settings_);
    context_.progress = &progress;
    const auto before = live();
    const mv::ExchangeResult r = mv::DownloadFromHeadOffice(context_, {"X", "M"}, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorText, LoadKRString(c.text)) << "ended by the " << c.name << ", not by the answers";
    EXPECT_EQ(live(), before);
    EXPECT_EQ(settings_.LAST_DATE_TIME, "20240301-000000");
  }
}

TEST_F(ExchangeTest, AllItemsReplacesEverySampleFileAndPicture) {
  putFeatures("Y", {headOfficeRecord("Y", 7)});
  const mv::ExchangeResult r = mv::ReplaceAllFromHeadOffice(context_, {"X", "Y", "Z"});
  ASSERT_TRUE(r.ok) << r.errorText.toStdString();
  const auto files = samplesIn(root_.path("RecogData"));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.at("RecogItem_T9_20240302.csv"), (QStringList{"X", "X", "Y"}));
  EXPECT_EQ(readFile(picture("X")), jpegBytes(200));
  EXPECT_FALSE(QFileInfo::exists(picture("Y")));  // the head office has none
  EXPECT_FALSE(QFileInfo::exists(picture("Z")));
  EXPECT_EQ(settings_.LAST_DATE_TIME, "20240302-123000");
  EXPECT_TRUE(runFolders("Backup").isEmpty());
  EXPECT_EQ(progress_.positions().back(), 10);
}

TEST_F(ExchangeTest, AllItemsWithAnEmptyDownloadOrAFailedPictureChangesNothing) {
  const auto before = live();
  mv::ExchangeResult r = mv::ReplaceAllFromHeadOffice(context_, {"Y", "Z"});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.noData);
  EXPECT_EQ(live(), before);

  stub_.Script("/api/ItemImagesSimple", mv::StubAnswer::Json("", 500));
  r = mv::ReplaceAllFromHeadOffice(context_, {"X", "M"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.errorText, "[500] HTTP STATUS ERROR\ninternal server error\n");
  EXPECT_EQ(live(), before);
}

// The all-items exchange under failing file calls keeps the previous data.
TEST_F(ExchangeTest, AllItemsKeepsThePreviousDataWhenAFileCallFails) {
  const auto before = live();
  int failures = 0;
  for (int k = 1; k <= 14; ++k) {
    for (auto op : {mvtest::FaultOps::Rename, mvtest::FaultOps::Write}) {
      mvtest::FaultOps ops(op, k, op == mvtest::FaultOps::Write ? ENOSPC : EIO, op == mvtest::FaultOps::Write);
      mv::ExchangeResult r;
      {
        mvtest::OpsGuard guard(&ops);
        r = mv::ReplaceAllFromHeadOffice(context_, {"X", "M"});
      }
      const std::string what = std::string(mvtest::opName(op)) + " #" + std::to_string(k);
      if (r.ok) {
        // Either the run no longer reaches the k-th call, or the call was the
        // save of the download stamp, made once the new data is in place (the
        // next run then asks again from the older stamp).
        if (ops.fired()) EXPECT_FALSE(live() == before) << what;
        return;
      }
      ++failures;
      const auto after = live();
      EXPECT_TRUE(after == before) << what << ":" << mvtest::treeDiff(before, after) << " " << r.errorText.toStdString();
      QDir(root_.path("ProvideService/Backup")).removeRecursively();
    }
  }
  EXPECT_GT(failures, 10);
}

TEST_F(ExchangeTest, AddressCheckAndUpload) {
  EXPECT_TRUE(mv::CheckHeadOfficeUrl(context_.access).ok);
  mv::HeadOfficeAccess wrong = context_.access;
  wrong.url = "webapi-without-scheme";
  EXPECT_EQ(mv::CheckHeadOfficeUrl(wrong).errorText, "InternetSession.GetHttpConnection 処理に失敗しました。");

  EXPECT_FALSE(mv::HasLearningDataToUpload(settings_, "Y", 0));  // Y's file is not today's
  EXPECT_TRUE(mv::HasLearningDataToUpload(settings_, "X", 0));
  EXPECT_TRUE(mv::HasLearningDataToUpload(settings_, "Y", 2));
  settings_.m_learnParam.LEARNING_DATA_TYPE = 255;
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(sample("T1", "20240302-100000", 100 + i, "X").SaveRecogItemFile(own2()));
  mv::ItemUpload upload(context_, "X", "bread");
  int count = -9;
  ASSERT_TRUE(upload.Begin(&count)) << upload.ErrorText().toStdString();
  EXPECT_EQ(count, 2);
  ASSERT_TRUE(upload.Send()) << upload.ErrorText().toStdString();
  // The upload file: a header and 50 rows (in the narrow code page).
  EXPECT_EQ(readFile(ho_ + "/uploads/X/RecogItem_T1_20240302.csv").count("\r\n"), 51);
  EXPECT_EQ(readFile(ho_ + "/uploads/X/Item_X.jpg"), "old X");

  mv::ItemUpload none(context_, "Q", "nothing");
  ASSERT_TRUE(none.Begin(&count));
  EXPECT_FALSE(none.Send());
  EXPECT_TRUE(none.NothingToSend());
}

// With the database the item's rows and the downloaded ones change in one
// transaction; no sample file is written.
TEST_F(ExchangeTest, PerItemInTheDatabase) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  CKRResultListMap rows;
  rows["X"].push_back(sample("T1", "20240301-090000", 1, "X"));
  rows["Y"].push_back(sample("T1", "20240301-090000", 2, "Y"));
  int inserted = 0, updated = 0;
  ASSERT_TRUE(rows.SaveToDB(&inserted, fresh.database(), &updated, false));
  settings_.DB_USED = 1;
  context_.database = fresh.database();
  const auto files = samplesIn(root_.path("RecogData"));
  const mv::ExchangeResult r = mv::ExchangeItemWithHeadOffice(context_, "X");
  ASSERT_TRUE(r.ok) << r.errorText.toStdString();
  const auto x = mvtest::Query(fresh.database(),
                               "SELECT TERMINAL_CODE, RECOG_NUMBER FROM MV_RECOG_ITEM_FEATURE WHERE ITEM_CODE = 'X' "
                               "ORDER BY RECOG_NUMBER");
  ASSERT_EQ(x.size(), 2u);
  EXPECT_EQ(x[0][0].toString(), "T9");
  EXPECT_EQ(mvtest::Query(fresh.database(), "SELECT COUNT(*) FROM MV_RECOG_ITEM_FEATURE WHERE ITEM_CODE = 'Y'")[0][0].toInt(), 1);
  EXPECT_EQ(samplesIn(root_.path("RecogData")), files);
  EXPECT_EQ(readFile(picture("X")), jpegBytes(200));
}

// The head office's samples of one terminal from different days share their
// numbers (they restart daily) and take the run's stamp: every one is kept,
// under a key of its own, and no stored row of another item is replaced.
TEST_F(ExchangeTest, DownloadedSamplesOfDifferentDaysKeepDistinctKeysInTheDatabase) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  CKRResultListMap rows;
  rows["Y"].push_back(sample("T9", "20240302-123000", 1, "Y"));  // a row at the run's second
  int inserted = 0, updated = 0;
  ASSERT_TRUE(rows.SaveToDB(&inserted, fresh.database(), &updated, false));
  QJsonArray records;
  for (const char* day : {"20230101-101010", "20230102-101010", "20230103-101010"}) {
    QJsonObject o = headOfficeRecord("X", 1);
    o.insert("RecogdateTime", day);
    records.append(o);
  }
  records.append(headOfficeRecord("X", 1));  // the first record once more
  putFeatures("X", records);
  settings_.DB_USED = 1;
  context_.database = fresh.database();
  const mv::ExchangeResult r = mv::ExchangeItemWithHeadOffice(context_, "X");
  ASSERT_TRUE(r.ok) << r.errorText.toStdString();
  EXPECT_EQ(r.samples, 4);
  const auto all = mvtest::Query(fresh.database(),
                                 "SELECT ITEM_CODE, RECOG_NUMBER FROM MV_RECOG_ITEM_FEATURE ORDER BY ITEM_CODE, "
                                 "RECOG_NUMBER");
  QStringList stored;
  for (const auto& row : all) stored << row[0].toString() + row[1].toString();
  EXPECT_EQ(stored, (QStringList{"X2", "X3", "X4", "X5", "Y1"}));
}

// The head office names a forced item but sends no sample of it: its rows
// and its picture go all the same, and the request is used up.
TEST_F(ExchangeTest, AForcedItemWithoutSamplesLosesItsRowsAndPictureInTheDatabase) {
  mvtest::FreshDatabase fresh;
  MV_REQUIRE_DB(fresh);
  CKRResultListMap rows;
  rows["Z"].push_back(sample("T1", "20240301-090000", 1, "Z"));
  rows["Z"].push_back(sample("T1", "20240301-090000", 2, "Z"));
  rows["Y"].push_back(sample("T1", "20240301-090000", 3, "Y"));
  int inserted = 0, updated = 0;
  ASSERT_TRUE(rows.SaveToDB(&inserted, fresh.database(), &updated, false));
  ASSERT_TRUE(writeFile(ho_ + "/forced.txt", "Z\n"));
  settings_.DB_USED = 1;
  context_.database = fresh.database();
  const mv::ExchangeResult r = mv::DownloadFromHeadOffice(context_, {"Y", "Z"}, [](const QString&) { return 1; });
  ASSERT_TRUE(r.ok) << r.errorText.toStdString();
  const auto left = mvtest::Query(fresh.database(), "SELECT ITEM_CODE FROM MV_RECOG_ITEM_FEATURE");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0][0].toString(), "Y");
  EXPECT_FALSE(QFileInfo::exists(picture("Z")));
  EXPECT_EQ(readFile(picture("Y")), "old Y");
  EXPECT_TRUE(runFolders("Backup").isEmpty());
  EXPECT_EQ(settings_.LAST_DATE_TIME, "20240302-123000");
}

}  // namespace
