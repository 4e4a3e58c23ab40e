// The document's steps as the program wires them: File > import runs the
// maintenance screen's POS import (its question, the import, its message).

#include "app/doc_steps.h"

#include "maintenance/maintenance_test_support.h"
#include "maintenance/maintenance_view.h"

#include "foundation/kr_utility.h"
#include "shell/string_table.h"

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

}  // namespace
}  // namespace mv::maint::test
