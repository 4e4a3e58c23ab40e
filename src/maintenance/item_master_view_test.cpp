// The item master form: validation through its edits, saving to the item
// master file with the picture, deleting, a failed write, and the modes.

#include "maintenance/item_master_view.h"

#include "maintenance/maintenance_test_support.h"

#include "shell/ui/kr_edit.h"

#include "foundation/kr_utility.h"
#include "shell/string_table.h"

#include <QFile>
#include <QTest>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

namespace mv::maint::test {
namespace {

// Runs the real form against a document and files of the fixture and checks the results in three
// places: the controls, the lists in memory and the bytes on disk. Message boxes, screen switches
// and the main screen are recorded by the fixture instead of shown.
class ItemMasterViewTest : public ScreensFixture {
 protected:
  // The settings come before the form because OnCreate reads MAX_CODE_DIGIT for the length of the
  // code edit. Padding to 13 digits is why the tests expect 0000000000123 for 123.
  void SetUp() override {
    S().DB_USED = 0;
    S().CODE_ZERO_PADDING = 1;
    S().MAX_CODE_DIGIT = 13;
    S().DECIMAL_PLACES = 0;
    form = Make<CKRItemMasterView>(KR_VIEW_ITEM_MASTER);
  }
  // The mode has to be set before the switch, since activation plans the form by it. A test that
  // edits a stored item also fills m_item before this call, as activation copies it to the edits.
  void Open(int mode) {
    form->SetItemMasterMode(mode);
    nav.Switch(KR_VIEW_ITEM_MASTER);
  }
  // Call it after Open, which would overwrite these texts with those of m_item.
  void Type(const QString& code, const QString& name, const QString& reading, const QString& price) {
    form->Edit(ItemField::Code)->setText(code);
    form->Edit(ItemField::Name)->setText(name);
    form->Edit(ItemField::Reading)->setText(reading);
    form->Edit(ItemField::Price)->setText(price);
  }
  // cv::Mat takes rows before columns, so the picture is 60 wide and 40 high.
  static void WritePicture(const QString& path) {
    cv::imwrite(path.toStdString(), cv::Mat(40, 60, CV_8UC3, cv::Scalar(20, 120, 200)));
  }
  QByteArray MasterFile() const { return shelltest::ReadBytes(CKRUtility::GetItemMasterFile()); }
  CKRItemMasterView* form = nullptr;
};

// Compares the whole master file byte by byte with a stored one, so a change of the file format or
// of a default value shows here too.
TEST_F(ItemMasterViewTest, NewItemIsPaddedSavedToTheFileAndPutOnSale) {
  Open(0);
  Type("123", "メロンパン", "めろんぱん", "180");
  ASSERT_TRUE(form->SaveItem(true));
  EXPECT_EQ(form->Edit(ItemField::Code)->text(), QStringLiteral("0000000000123"));
  EXPECT_EQ(Boxes().back(), LoadKRString(40132));
  ASSERT_EQ(doc->m_ItemListForSale.size(), 1u);
  EXPECT_EQ(doc->m_ItemListForSale[0].m_strItemCode, QStringLiteral("0000000000123"));
  const QByteArray golden = shelltest::ReadBytes(QStringLiteral(MV_TESTDATA_DIR "/item_master_save.golden"));
  ASSERT_FALSE(golden.isEmpty());
  EXPECT_EQ(MasterFile(), golden);

  // The same code again as a new item: refused with 40133 made of 40120.
  Type("123", "Other", "other", "1");
  // Emptied so that the count below covers just the boxes of the second save.
  terminal->messages.shown.clear();
  EXPECT_FALSE(form->SaveItem(true));
  ASSERT_EQ(Boxes().size(), 1);
  EXPECT_EQ(Boxes()[0], LoadKRString(40120) + QStringLiteral(" 0000000000123 はすでに使用されています。"));
  EXPECT_EQ(MasterFile(), golden);
}

// A code names its picture file: typed or pasted characters other than
// digits do not enter the code edit.
TEST_F(ItemMasterViewTest, TheCodeEditTakesDigitsOnly) {
  Open(0);
  QLineEdit* code = form->Edit(ItemField::Code);
  code->clear();
  // Keys arrive one at a time, so each refused character is dropped alone and the digits around it
  // stay.
  QTest::keyClicks(code, QStringLiteral("12/3a.4"));
  EXPECT_EQ(code->text(), QStringLiteral("1234"));
  // Inserted text is judged as a whole: the dots and the slash make the edit refuse all of it,
  // including the digit 5.
  code->insert(QStringLiteral("../5"));
  EXPECT_EQ(code->text(), QStringLiteral("1234"));
  code->insert(QStringLiteral("56"));
  EXPECT_EQ(code->text(), QStringLiteral("123456"));
}

// Saves twice with one set of input, first with a write that fails and then with one that works.
// The first save must change nothing, and the second must succeed without typing or choosing the
// picture again.
TEST_F(ItemMasterViewTest, AFailedWriteLeavesFileMasterAndItemsOnSaleAsTheyWere) {
  Item(QStringLiteral("0000000000001"), QStringLiteral("Bun"), QStringLiteral("ぶん"));
  ASSERT_TRUE(doc->StoreItemMaster());
  const QByteArray before = MasterFile();
  S().IS_PARENT = 1;
  S().CHILD_COUNT = 2;
  form->m_item = doc->m_ItemMaster[0];
  Open(1);
  Type("0000000000001", "Renamed", "ぶん", "250");
  const QString tmp = CKRUtility::GetItemImageTmpFile();
  WritePicture(tmp);
  // Set by hand because the picture was written straight to the temporary file; without the flag
  // SaveItem would ignore that file.
  form->m_bImageChanged = 1;
  form->m_fnWriteMaster = [](CKRItemList&) { return false; };
  form->OnBnClickBtnSave();
  EXPECT_EQ(Boxes().back(), LoadKRString(40020));
  EXPECT_EQ(MasterFile(), before);
  EXPECT_EQ(doc->m_ItemMaster[0].m_strItemName, QStringLiteral("Bun"));
  EXPECT_DOUBLE_EQ(doc->m_ItemListForSale[0].m_dUnitPrice, 100.0);
  EXPECT_FALSE(QFile::exists(CKRUtility::GetItemImageFile(QStringLiteral("0000000000001"))));
  EXPECT_EQ(app.m_bChildSyncPending.load(), 0);
  // No switch after the form's own opening: a failed save keeps the user where the input is.
  EXPECT_TRUE(nav.switches.empty() || nav.switches.back() == KR_VIEW_ITEM_MASTER);

  // With a working write the picture lands and a parent with children marks the distribution.
  form->m_fnWriteMaster = nullptr;
  // The picture lands although nothing set the flag again, which shows that the failed save left
  // it standing.
  form->OnBnClickBtnSave();
  EXPECT_TRUE(QFile::exists(CKRUtility::GetItemImageFile(QStringLiteral("0000000000001"))));
  EXPECT_FALSE(doc->m_ItemMaster[0].m_imgItem.empty());
  EXPECT_EQ(doc->m_ItemMaster[0].m_strItemName, QStringLiteral("Renamed"));
  EXPECT_EQ(app.m_bChildSyncPending.load(), 1);
  EXPECT_EQ(nav.switches.back(), KR_VIEW_ITEM_LIST);
}

// Deleting the picture on the form is a pending change: leaving with back keeps the file, and
// saving removes it.
TEST_F(ItemMasterViewTest, DeletedPictureGoesOnSaveAndStaysOnBack) {
  const QString code = QStringLiteral("0000000000007");
  Item(code, QStringLiteral("Roll"), QStringLiteral("ろーる"));
  const QString picture = CKRUtility::GetItemImageFile(code);
  WritePicture(picture);
  S().IS_PARENT = 1;
  S().CHILD_COUNT = 0;
  // The round with back has to be first, as the round with save deletes the file that the other
  // expects to find.
  for (bool save : {false, true}) {
    form->m_item = doc->m_ItemMaster[0];
    form->m_item.LoadImage(picture);
    Open(1);
    form->OnBnClickedThumbnailDelete();
    if (save) {
      form->OnBnClickBtnSave();
      EXPECT_FALSE(QFile::exists(picture));
    } else {
      form->OnBnClickBtnBack();
      EXPECT_TRUE(QFile::exists(picture));
      EXPECT_EQ(form->m_bImageChanged, 0);
    }
  }
  EXPECT_EQ(app.m_bChildSyncPending.load(), 0);  // a parent without children
}

// Deletes the second of two items, so that the check on index 1 shows the item returning to its
// own place and not just to the list.
TEST_F(ItemMasterViewTest, DeleteWithAFailedWritePutsTheItemBack) {
  Item(QStringLiteral("0000000000001"), QStringLiteral("A"), QStringLiteral("a"));
  Item(QStringLiteral("0000000000002"), QStringLiteral("B"), QStringLiteral("b"));
  form->m_item = doc->m_ItemMaster[1];
  Open(1);
  form->m_fnWriteMaster = [](CKRItemList&) { return false; };
  // Answers the question in advance; without a yes the method returns before it touches the list.
  terminal->messages.QueueAnswer(IDYES);
  form->OnBnClickBtnDelete();
  EXPECT_EQ(Boxes().back(), LoadKRString(40020));
  ASSERT_EQ(doc->m_ItemMaster.size(), 2u);
  EXPECT_EQ(doc->m_ItemMaster[1].m_strItemCode, QStringLiteral("0000000000002"));

  // The failed attempt did not reset m_item, so pressing delete again concerns the same item.
  form->m_fnWriteMaster = nullptr;
  terminal->messages.QueueAnswer(IDYES);
  form->OnBnClickBtnDelete();
  ASSERT_EQ(doc->m_ItemMaster.size(), 1u);
  EXPECT_EQ(doc->m_ItemListForSale.size(), 1u);
  EXPECT_EQ(nav.switches.back(), KR_VIEW_ITEM_LIST);
}

// Each row gives a mode and link setting with the states expected from them. In link mode the
// edits are read-only and the delete button is hidden, whichever mode is open.
TEST_F(ItemMasterViewTest, ModesSetReadOnlyEditsButtonsAndFocus) {
  struct Case {
    int mode;
    bool link;
    bool codeRO, nameRO;
    bool del, editLearn;
  };
  S().PROVIDE_SERVICE_TYPE = 1;
  // The rows without link come first because the loop switches link mode on and does not switch it
  // off again.
  for (const Case& c : {Case{0, false, false, false, false, false}, Case{1, false, true, false, true, true},
                        Case{1, true, true, true, false, true}, Case{0, true, true, true, false, false}}) {
    if (c.link) terminal->LinkMode(QStringLiteral("STANDARD"));
    Open(c.mode);
    EXPECT_EQ(form->Edit(ItemField::Code)->isReadOnly(), c.codeRO) << c.mode << c.link;
    EXPECT_EQ(form->Edit(ItemField::Name)->isReadOnly(), c.nameRO) << c.mode << c.link;
    EXPECT_EQ(form->Button(IDC_BTN_DELETE)->isVisibleTo(form), c.del) << c.mode << c.link;
    EXPECT_EQ(form->Button(IDC_BTN_EDIT_LEARN_DATA)->isVisibleTo(form), c.editLearn);
    EXPECT_EQ(form->Button(IDC_BTN_EACH_PROVIDE_SERVICE)->isVisibleTo(form), c.mode == 1);
  }
}

// The code 55 must arrive as 0000000000055, which proves that the item was validated and saved
// before it was handed over. The pointer check makes sure that the request does not refer to an
// element of the master list, whose address can change when the list does.
TEST_F(ItemMasterViewTest, TheLearningCaptureGetsACopyOfTheSavedItem) {
  Open(0);
  Type("55", "Bagel", "べーぐる", "300");
  form->OnBnClickBtnLearning();
  ASSERT_EQ(mainPort.captureModes.size(), 1u);
  EXPECT_EQ(mainPort.captureModes[0].captureMode, 1);
  EXPECT_EQ(mainPort.captureModes[0].exitScreen, KR_VIEW_MAINTENANCE);
  EXPECT_EQ(mainPort.lastItemCode, QStringLiteral("0000000000055"));
  EXPECT_NE(mainPort.captureModes[0].item, &doc->m_ItemMaster[0]);
  EXPECT_EQ(nav.switches.back(), KR_VIEW_MAIN);
}

}  // namespace
}  // namespace mv::maint::test
