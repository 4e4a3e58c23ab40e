// The document's steps as the program wires them: File > import runs the
// maintenance screen's POS import (its question, the import, its message).

#include "app/doc_steps.h"

#include "maintenance/maintenance_test_support.h"
#include "maintenance/maintenance_view.h"

#include "foundation/kr_utility.h"
#include "model/db_test_support.h"
#include "shell/string_table.h"
#include "testsupport/head_office_stub.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace mv::maint::test {
namespace {

class WiredDocument : public ScreensFixture {
 protected:
  void SetUp() override {
    WireDocumentSteps(*doc);
    Make<CKRMaintenanceView>(KR_VIEW_MAINTENANCE);
    S().IS_PARENT = 1;
    S().DB_USED = 0;
    S().LINK_POS = 0x01;
    S().LINK_TYPE = QStringLiteral("STANDARD");
    S().LINK_PATH = terminal->link;
    Item(QStringLiteral("1"), QStringLiteral("Old"), QStringLiteral("おーるど"));
    ASSERT_TRUE(doc->StoreItemMaster());
    ASSERT_TRUE(shelltest::WriteBytes(terminal->InLink(QStringLiteral("PLUFUPDT20240102090000.csv")),
                                      "00002 0000\r\n1,1001,Bun,,150\r\n1,1002,Loaf,,300\r\n"));
  }
  QStringList Codes() const {
    QStringList codes;
    for (const CKRItem& item : doc->m_ItemMaster) codes << item.m_strItemCode;
    return codes;
  }
};

TEST_F(WiredDocument, FileImportRunsTheMaintenanceScreensPosImport) {
  // Declined: the screen's question was asked, nothing imported.
  terminal->messages.QueueAnswer(IDNO);
  EXPECT_TRUE(doc->OnCommand(ID_IMPORT_ITEM_MASTER));
  ASSERT_EQ(Boxes().size(), 1);
  EXPECT_EQ(Boxes()[0], LoadKRString(40288));
  EXPECT_EQ(Codes(), QStringList{"1"});

  // Accepted: the POS's master replaces the item master and is stored.
  terminal->messages.shown.clear();
  terminal->messages.QueueAnswer(IDYES);
  terminal->messages.QueueAnswer(IDOK);
  doc->OnCommand(ID_IMPORT_ITEM_MASTER);
  EXPECT_EQ(Codes(), (QStringList{"1001", "1002"}));
  CKRItemList stored;
  ASSERT_TRUE(stored.LoadCsv(CKRUtility::GetItemMasterFile()));
  EXPECT_EQ(stored.size(), 2u);
  ASSERT_EQ(Boxes().size(), 2);
  EXPECT_EQ(Boxes()[0], LoadKRString(40288));
}

// An English MVPOS terminal: the POS's rows carry hundredths. The screen's
// import and File > import divide those rows once; the item-master file
// keeps the terminal's unit and the item table the POS's, and a restart
// reads the prices the import showed.
TEST_F(WiredDocument, EnglishMvposImportsFromTheScreensKeepOnePriceUnit) {
  ASSERT_TRUE(shelltest::WriteBytes(terminal->program + QStringLiteral("/KRData.ini"),
                                    "[SYSTEM]\r\nLANGUAGE=1\r\n[DIRECTORY]\r\nROOT_DIR=" +
                                        terminal->root.toUtf8() + "\r\n"));
  CKRUtility::ResetBootstrapCacheForTest();
  S().LINK_TYPE = QStringLiteral("MVPOS");
  QFile::remove(terminal->InLink(QStringLiteral("PLUFUPDT20240102090000.csv")));
  const struct {
    const char* name;
    bool database;
    bool fromMenu;
  } cases[] = {{"screen, file", false, false},
               {"menu, file", false, true},
               {"screen, database", true, false},
               {"menu, database", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mvtest::FreshDatabase fresh;
    MV_REQUIRE_DB(fresh);
    S().DB_USED = c.database ? 1 : 0;
    if (c.database) {
      S().SERVER_NAME.clear();
      S().PASSWORD = QStringLiteral("test-password");
      QFile::remove(S().GetDatabasePath());
      ASSERT_TRUE(QFile::copy(fresh.path(), S().GetDatabasePath()));
    }
    {
      // Item 1 at 1.50 before the import: the table keeps 150.
      auto lock = LockBothItemLists(*doc);
      doc->m_ItemMaster.Clear();
      Item(QStringLiteral("1"), QStringLiteral("Old"), QStringLiteral("おーるど"));
      doc->m_ItemMaster[0].m_dUnitPrice = 1.5;
      ASSERT_TRUE(doc->StoreItemMaster());
    }
    // A change list: item 1 is not named and keeps its price.
    ASSERT_TRUE(shelltest::WriteBytes(terminal->InLink(QStringLiteral("PLUDELTA20240102090000.csv")),
                                      "00002 0000\r\n1,1001,Bun,,150\r\n1,1002,Loaf,,30000\r\n"));
    terminal->messages.QueueAnswer(IDYES);
    terminal->messages.QueueAnswer(IDOK);
    if (c.fromMenu) {
      doc->OnCommand(ID_IMPORT_ITEM_MASTER);
    } else {
      static_cast<CKRMaintenanceView*>(nav.views[KR_VIEW_MAINTENANCE])->OnBnClickBtnLinkPos();
    }
    const QStringList expected{"1=1.5", "1001=1.5", "1002=300"};
    const auto prices = [](const CKRItemList& list) {
      QStringList out;
      for (const CKRItem& item : list) out << QStringLiteral("%1=%2").arg(item.m_strItemCode).arg(item.m_dUnitPrice);
      return out;
    };
    EXPECT_EQ(prices(doc->m_ItemMaster), expected);
    if (c.database) {
      QStringList table;
      for (const QVariantList& row : mvtest::Query(KRDatabase::FromSettings(S()),
                                                   "SELECT ITEM_CODE, UNIT_PRICE FROM MV_ITEM ORDER BY ITEM_CODE")) {
        table << QStringLiteral("%1=%2").arg(row[0].toString()).arg(row[1].toDouble());
      }
      EXPECT_EQ(table, (QStringList{"1=150", "1001=150", "1002=30000"}));
    } else {
      CKRItemList stored;
      ASSERT_TRUE(stored.LoadCsv(CKRUtility::GetItemMasterFile()));
      EXPECT_EQ(prices(stored), expected);
    }
    CKRClientDoc restarted(terminal->settings.get());
    ASSERT_TRUE(CKRClientDoc::InitDoc(&restarted));
    EXPECT_EQ(prices(restarted.m_ItemMaster), expected);
    terminal->messages.shown.clear();
  }
}

// The start-up's head-office download against a head office that trickles
// its answers without a length: it runs on a worker, so the user-interface
// thread keeps serving its timers (and the end request) meanwhile, and the
// progress dialog's cancel ends it at once as a failed download.
TEST_F(WiredDocument, TheStartUpDownloadRunsOffTheUiThreadAndItsCancelEndsIt) {
  HeadOfficeStub stub;
  stub.SetHandler([](const StubRequest&) {
    StubAnswer a = StubAnswer::Json(R"({"error":0,"message":"","itemcodes":[]})" + QByteArray(64 * 1024, ' '));
    a.trickleBytesPerSec = 2048;
    a.noLength = true;
    return a;
  });
  ASSERT_TRUE(stub.Start());
  S().URL = stub.BaseUrl();
  S().CORP_CODE = QStringLiteral("C001");
  S().PROVIDE_SERVICE_TYPE = 0x11;
  int ticks = 0;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (++ticks == 30) terminal->progress.PressCancel();
  });
  timer.start();
  EXPECT_FALSE(doc->m_steps.InitDocProvideService(*doc));
  timer.stop();
  EXPECT_GE(ticks, 30);  // the user-interface thread served its timer meanwhile
  EXPECT_EQ(doc->m_strLastError, LoadKRString(40531));
  EXPECT_FALSE(terminal->progress.onCancel) << "the cancel is still offered after the download";
  EXPECT_EQ(stub.Requests().size(), 1u);
}

}  // namespace
}  // namespace mv::maint::test
