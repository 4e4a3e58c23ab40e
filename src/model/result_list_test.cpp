/*
 * Checks the result list of a single tray: its totals, its copies, its pictures and its loading
 * from a CSV file of keys. Totals come from looking up each result's code in a separate item list,
 * so the tests vary the tax type and rate over one fixed tray. The picture tests compare the data
 * pointers of the cv::Mat members, because equal pixels would not tell a shared buffer from a
 * cloned one.
 */
#include "model/item.h"
#include "model/result_list.h"
#include "model/tray_price.h"
#include "model/test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Sets just the code and the data type word; the price is found later through the item list. The
// default word 0 lets the result count towards the total.
CKRResult priced(const QString& code, int word = 0) {
  CKRResult r;
  r.m_resultData.m_strItemCode = code;
  r.m_nDataType = word;
  return r;
}

// Of the three results A alone adds to the amount: B is excluded by its data type and UNKNOWN has
// no price. The amount is therefore 100 in each case.
TEST(ResultListTest, CalcAmountTaxTable) {
  CKRItemList items;
  for (auto [code, price] : {std::pair{"A", 100.0}, std::pair{"B", 200.0}}) {
    CKRItem item;
    item.m_strItemCode = code;
    item.m_dUnitPrice = price;
    items.push_back(item);
  }
  CKRResultList tray;
  tray.push_back(priced("A"));
  tray.push_back(priced("B", DATA_TYPE_EXCLUDED));
  tray.push_back(priced("UNKNOWN"));

  struct Case {
    int type;
    double rate;
    double tax;
  };
  // Types 0 and 1 take the tax as contained in the price: 100 * 8 / 108, about 7.41. Types 2 and 3
  // add it on top: 100 * 8 / 100 = 8. A rate of zero or less, or a type outside 0 to 3, gives no
  // tax.
  const std::vector<Case> cases = {
      {0, 8, 100.0 * 8 / 108}, {1, 8, 100.0 * 8 / 108}, {2, 8, 8.0}, {3, 8, 8.0}, {0, 0, 0.0}, {1, -5, 0.0},
      {2, 0, 0.0},             {3, -1, 0.0},            {5, 8, 0.0}, {-1, 8, 0.0},
  };
  for (const Case& c : cases) {
    // The same tray is calculated again for each case, so CalcAmount must replace the old totals
    // and not add to them.
    tray.CalcAmount(&items, c.type, c.rate);
    EXPECT_DOUBLE_EQ(tray.m_dAmount, 100.0) << c.type << " " << c.rate;
    EXPECT_DOUBLE_EQ(tray.m_dTax, c.tax) << c.type << " " << c.rate;
  }
  tray.m_dAmount = 5;
  tray.m_dTax = 6;
  // Without an item list the totals stay as they were; the marks 5 and 6 would reveal a reset.
  tray.CalcAmount(nullptr, 2, 8);
  EXPECT_EQ(tray.m_dAmount, 5);
  EXPECT_EQ(tray.m_dTax, 6);

  CKRResultList empty;
  empty.CalcAmount(&items, 2, 8);
  EXPECT_EQ(empty.m_dAmount, 0);
  EXPECT_EQ(empty.m_dTax, 0);
  // A and UNKNOWN count as valid, since this count knows no prices; just the excluded result is
  // left out.
  EXPECT_EQ(tray.GetValidResultCount(), 2);
  // What the tray sells: the item the prices lack is no sale, not a free one,
  // and is counted apart.
  EXPECT_EQ(PriceTray(tray, items, 2, 8), (KRTrayPrice{1, 100.0, 8.0, 1}));
}

TEST(ResultListTest, CopyClearAndImages) {
  CKRResultList a;
  EXPECT_EQ(a.m_nSource, 1);
  EXPECT_EQ(a.m_nSelected, -1);
  cv::Mat tray(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  // The missing work picture makes the call return false, but the tray picture is stored all the
  // same.
  EXPECT_FALSE(a.SetImage(cv::Mat(), tray));  // only a tray image
  EXPECT_FALSE(a.m_imgTray.empty());
  EXPECT_TRUE(a.SetImageCapture(tray, tray, cv::Mat()));
  a.push_back(priced("A"));
  a.m_dAmount = 3;
  a.m_strImageName = "n";
  a.m_strImageFile = "/trays/t1.jpg";
  EXPECT_EQ(a.GetTrayPictureFile(), "/trays/t1.jpg");
  a.m_strCheckoutImageFile = "/tmp/checkout.jpg";
  EXPECT_EQ(a.GetTrayPictureFile(), "/tmp/checkout.jpg") << "the checkout picture stands for the tray";
  CKRResultList b(a);
  // setTo writes into the existing buffer, so a copy that shared it would turn black as well.
  a.m_imgTray.setTo(cv::Scalar(0, 0, 0));
  EXPECT_EQ(b.m_imgTray.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
  EXPECT_EQ(b.size(), 1u);
  EXPECT_EQ(b.m_dAmount, 3);
  EXPECT_EQ(b.GetImageName(), "n");
  EXPECT_EQ(b.m_strCheckoutImageFile, "/tmp/checkout.jpg");
  // Copying a list onto itself must not empty it, as clearing the target before reading the source
  // would do.
  b.Copy(b);
  EXPECT_EQ(b.size(), 1u);
  b.Clear(true);
  EXPECT_TRUE(b.empty());
  EXPECT_TRUE(b.m_imgTray.empty());
  EXPECT_EQ(b.m_dAmount, 0);
  EXPECT_EQ(b.m_nSource, 1);
  // An empty result means that both the checkout file and the image file were reset.
  EXPECT_TRUE(b.GetTrayPictureFile().isEmpty());
}

TEST(ResultListTest, SharedCopyKeepsTheBuffersAndClonesNothing) {
  CKRResultList a;
  cv::Mat tray(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  ASSERT_TRUE(a.SetImageCapture(tray, tray, cv::Mat()));
  a.push_back(priced("A"));
  a.back().SetImage(cv::Mat(2, 2, CV_8UC3, cv::Scalar(5, 5, 5)));
  a.back().m_imgMask = cv::Mat(2, 2, CV_8UC1, cv::Scalar(255));
  a.m_nStage = RESULT_STAGE_RECOGNIZED;
  CKRResultList shared;
  // The list it is called on is the source and the argument the target. Afterwards both use the
  // same pixels, so drawing into one changes the other.
  a.CopyShared(shared);
  EXPECT_EQ(shared.m_imgTray.data, a.m_imgTray.data);
  EXPECT_EQ(shared.m_imgWork.data, a.m_imgWork.data);
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].m_imgRegion.data, a[0].m_imgRegion.data);
  EXPECT_EQ(shared[0].m_imgMask.data, a[0].m_imgMask.data);
  EXPECT_EQ(shared[0].GetItemCode(), "A");
  EXPECT_EQ(shared.m_nStage, RESULT_STAGE_RECOGNIZED);
  // An ordinary copy of the shared copy is still independent.
  CKRResultList deep(shared);
  // The copy constructor clones the tray and region pictures even when its source merely shares
  // them.
  EXPECT_NE(deep.m_imgTray.data, a.m_imgTray.data);
  EXPECT_NE(deep[0].m_imgRegion.data, a[0].m_imgRegion.data);
}

// The capture hands its own clones over: the list keeps those buffers;
// pictures it is only lent are copied.
TEST(ResultListTest, CapturedPicturesHandedOverAreKeptWithoutACopy) {
  const cv::Mat work(4, 4, CV_8UC3, cv::Scalar(1, 2, 3)), tray(4, 4, CV_8UC3, cv::Scalar(4, 5, 6)),
      third(4, 4, CV_8UC3, cv::Scalar(7, 8, 9));
  CKRResultList lent;
  lent.m_strImageFile = "/trays/old.jpg";
  // Named pictures are lent: the list clones them, so the caller may go on changing its own.
  ASSERT_TRUE(lent.SetImageCapture(work, tray, third));
  EXPECT_NE(lent.m_imgWork.data, work.data);
  EXPECT_NE(lent.m_imgThird.data, third.data);

  CKRResultList taken;
  taken.m_strImageFile = "/trays/old.jpg";
  // cv::Mat(work) is a temporary header over the same pixels. Passing temporaries selects the form
  // that takes the buffers over, which is why the addresses stay equal.
  ASSERT_TRUE(taken.SetImageCapture(cv::Mat(work), cv::Mat(tray), cv::Mat(third)));
  EXPECT_EQ(taken.m_imgWork.data, work.data);
  EXPECT_EQ(taken.m_imgTray.data, tray.data);
  EXPECT_EQ(taken.m_imgThird.data, third.data);
  for (const CKRResultList* list : {&lent, &taken}) {
    // A new capture clears the old file name, which would otherwise point to the picture of
    // another tray.
    EXPECT_TRUE(list->m_strImageFile.isEmpty());
    EXPECT_EQ(list->m_nSource, 1);
    EXPECT_EQ(list->m_imgTray.at<cv::Vec3b>(0, 0), cv::Vec3b(4, 5, 6));
  }
  // Without the tray picture the list refuses, whichever form.
  EXPECT_FALSE(taken.SetImageCapture(cv::Mat(work), cv::Mat(), cv::Mat()));
  EXPECT_FALSE(lent.SetImageCapture(work, cv::Mat(), cv::Mat()));
}

// Takes rows with exactly the nine key fields. A line with fewer or more is passed over without
// failing the load.
TEST(ResultListTest, LoadRecogItemCsvTakesKeyRowsOnly) {
  QTemporaryDir dir;
  const QString header =
      "\"端末コード\",\"登録日付時刻\",\"識別番号\",\"枝番\",\"データ区分\",\"改番\",\"商品コード\",\"候補順位\",\"類似度\"\r\n";
  const QString keysOnly = dir.filePath("keys.csv");
  mvtest::writeBytes(keysOnly, mvtest::utf16le(header + "\"T\",\"20240101-101010\",\"5\",\"1\",\"0\",\"0\",\"A\",\"1\",\"2\"\r\n"
                                                        "garbage\r\n"
                                                        "\"T\",\"20240101-101010\",\"5\",\"2\",\"0\",\"0\",\"B\",\"1\",\"2\"\r\n"));
  CKRResultList list;
  ASSERT_TRUE(list.LoadRecogItemCsv(keysOnly));
  ASSERT_EQ(list.size(), 2u);
  // The code from the file is stored as the label of the result.
  EXPECT_EQ(list[1].m_strLabelItemCode, "B");
  EXPECT_EQ(list[1].m_nItemNumber, 2);

  const QString withFeatures = dir.filePath("features.csv");
  mvtest::writeBytes(withFeatures, mvtest::utf16le(header + "\"T\",\"D\",\"5\",\"1\",\"0\",\"0\",\"A\",\"1\",\"2\",\"0.5\"\r\n"));
  CKRResultList none;
  // The tenth field makes this a row with features, so it is ignored. The file itself was
  // readable, hence success with an empty list.
  EXPECT_TRUE(none.LoadRecogItemCsv(withFeatures));
  EXPECT_TRUE(none.empty());

  const QString missing = dir.filePath("missing.csv");
  EXPECT_FALSE(none.LoadRecogItemCsv(missing));
  EXPECT_TRUE(QFile::exists(missing));  // created empty on the way
}

}  // namespace
