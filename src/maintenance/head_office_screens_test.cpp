// The per-item exchange of the item form and the upload icon of the item
// list against the head-office stand-in: questions, messages, flags and the
// picture the form shows afterwards.

#include "maintenance/item_list_view.h"
#include "maintenance/item_master_view.h"

#include "maintenance/maintenance_test_support.h"

#include "housekeeping/test_support.h"
#include "testsupport/head_office_stub.h"

#include "foundation/kr_utility.h"
#include "platform/clock.h"
#include "shell/string_table.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace mv::maint::test {
namespace {

// Gives each test a terminal T1 with item X and one sample of the day, and a head office that the
// stub answers for from a directory of files. The settings point the terminal at the stub, so the
// screens under test run their real exchange against it.
class HeadOfficeScreensTest : public ScreensFixture {
 protected:
  void SetUp() override {
    setClock(&clock);
    S().TERMINAL_CODE = QStringLiteral("T1");
    S().IS_PARENT = 1;
    S().CHILD_COUNT = 0;
    S().DB_USED = 0;
    S().PROVIDE_SERVICE_TYPE = 0x21;
    // Next to the terminal's root, not inside it, so the head office's files do not mix with the
    // terminal's own.
    ho = terminal->root + QStringLiteral("/../ho");
    ASSERT_TRUE(mvtest::writeFile(ho + "/features/X.json", QJsonDocument(QJsonArray{mvtest::headOfficeRecord("X", 1), mvtest::headOfficeRecord("X", 2)}).toJson()));
    ASSERT_TRUE(mvtest::writeFile(ho + "/images/Item_X.jpg", mvtest::jpegBytes(90)));
    // The two lines match CORP_CODE and PROVIDE_SERVICE_PASSWORD set below; change them together.
    ASSERT_TRUE(mvtest::writeFile(ho + "/company.txt", "C001\nsecret\n"));
    stub.SetHandler([this](const StubRequest& r) { return DirectoryAnswer(ho, r); });
    QString error;
    ASSERT_TRUE(stub.Start(0, {}, {}, &error)) << error.toStdString();
    // The address is taken from the stub, so this has to follow Start.
    S().URL = stub.BaseUrl() + "/webapi/";
    S().CORP_CODE = "C001";
    S().PROVIDE_SERVICE_PASSWORD = "secret";
    QDir().mkpath(CKRUtility::GetRecogDataDir());
    ASSERT_TRUE(mvtest::makeSample("T1", "20240302-090000", 1, "X", 111).SaveRecogItemFile(TodayFile()));
    Item(QStringLiteral("X"), QStringLiteral("bread X"), QStringLiteral("x"));
    form = Make<CKRItemMasterView>(KR_VIEW_ITEM_MASTER);
    list = Make<CKRItemListView>(KR_VIEW_ITEM_LIST);
  }
  // The clock is a member of the fixture, so it must be unhooked before the fixture is destroyed.
  void TearDown() override { setClock(nullptr); }
  // The date in the name is the day of the manual clock, 2 March 2024.
  QString TodayFile() const { return CKRUtility::GetRecogDataDir() + "/RecogItem_T1_20240302.csv"; }

  ManualClock clock{QDateTime(QDate(2024, 3, 2), QTime(12, 30, 0))};
  HeadOfficeStub stub;
  QString ho;
  CKRItemMasterView* form = nullptr;
  CKRItemListView* list = nullptr;
};

TEST_F(HeadOfficeScreensTest, TheFormsExchangeSavesAsksTakesOverAndShowsTheNewPicture) {
  form->SetItemMasterMode(1);
  form->m_item = doc->m_ItemMaster[0];
  nav.Switch(KR_VIEW_ITEM_MASTER);
  // Declined: the item stays saved, nobody is contacted.
  terminal->messages.QueueAnswer(IDNO);
  form->OnBnClickBtnEachProvideService();
  EXPECT_EQ(Boxes(), QStringList{LoadKRString(40451)});
  EXPECT_TRUE(stub.Requests().empty());
  EXPECT_TRUE(QFile::exists(CKRUtility::GetItemMasterFile()));

  terminal->messages.QueueAnswer(IDYES);
  // Boxes() still holds the question from the declined pass, so this pass adds entries 1 and 2,
  // and the closing message is at index 2.
  form->OnBnClickBtnEachProvideService();
  ASSERT_EQ(Boxes().size(), 3);
  EXPECT_EQ(Boxes()[2], LoadKRString(40453));
  EXPECT_EQ(app.m_bLearningPending.load(), 1);
  EXPECT_FALSE(form->m_item.m_imgItem.empty());
  EXPECT_TRUE(QFile::exists(CKRUtility::GetItemImageFile("X")));
  // The two records served for X arrive under terminal T9, apart from T1's own file of the same
  // day.
  EXPECT_EQ(mvtest::itemsIn(CKRUtility::GetRecogDataDir() + "/RecogItem_T9_20240302.csv"), (QStringList{"X", "X"}));
  EXPECT_FALSE(terminal->progress.shown);
  // The password goes to the head office only: no box or log line shows it.
  EXPECT_FALSE(terminal->LogHas(QStringLiteral("secret")));
  for (const QString& box : Boxes()) EXPECT_FALSE(box.contains(QStringLiteral("secret")));
}

TEST_F(HeadOfficeScreensTest, TheUploadAsksBeforeOverwritingBetweenCheckAndSend) {
  list->SetOpenMode(4, -1, true, false, true);
  nav.Switch(KR_VIEW_ITEM_LIST);
  list->Grid()->SetSelect(0);
  // The head office already holds samples of X: the overwrite question comes
  // after the check and No sends nothing more.
  terminal->messages.QueueAnswer(IDYES);
  terminal->messages.QueueAnswer(IDNO);
  list->OnUploadIconButtonClicked();
  ASSERT_EQ(Boxes().size(), 2);
  EXPECT_EQ(Boxes()[0], LoadKRString(40446));
  EXPECT_EQ(Boxes()[1], LoadKRString(40449));
  // Only PUT is ruled out, because the check before the overwrite question may already have sent
  // requests of its own.
  for (const StubRequest& r : stub.Requests()) EXPECT_NE(r.method, QByteArray("PUT"));

  // Emptied so that the second pass counts its boxes from 0: the two questions, both answered yes,
  // then the closing message at index 2.
  terminal->messages.shown.clear();
  terminal->messages.QueueAnswer(IDYES);
  terminal->messages.QueueAnswer(IDYES);
  list->OnUploadIconButtonClicked();
  ASSERT_EQ(Boxes().size(), 3);
  EXPECT_EQ(Boxes()[2], LoadKRString(40447));
  EXPECT_FALSE(terminal->progress.shown);
}

}  // namespace
}  // namespace mv::maint::test
