/*
 * Checks the items and lists of the item master without a database: sort order, lookup, copying,
 * thumbnails and the CSV file. Most list tests build their items with makeItem and compare the
 * outcome with literal values. The file tests work in temporary folders and come in two kinds:
 * some compare the written bytes or read a saved list back, others write a file by hand and look
 * at what LoadCsv makes of it. Several put an old item or error text into the list first, to show
 * whether a call replaces it or leaves it alone.
 */
#include "model/item.h"
#include "model/test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

namespace {

// The defaults make a code alone enough for the sorting and lookup tests.
CKRItem makeItem(const QString& code, const QString& name = QString(), double price = 0, int flag = 1) {
  CKRItem item;
  item.m_strItemCode = code;
  item.m_strItemName = name;
  item.m_dUnitPrice = price;
  item.m_nEnableFlag = flag;
  return item;
}

// Returns only the codes in their sorted order, so a case can be written as two lists of strings.
QStringList sortedCodes(const QStringList& codes) {
  CKRItemList list;
  for (const QString& c : codes) list.push_back(makeItem(c));
  list.Sort();
  QStringList out;
  for (const CKRItem& i : list) out << i.m_strItemCode;
  return out;
}

TEST(ItemTest, SortOrderTable) {
  struct Case {
    QStringList in, out;
  };
  // In the first case "002", "9" and "10" count as 2, 9 and 10 and come before the texts "A1" and
  // "B". In the second "12abc" counts as 12 and so precedes "13".
  const std::vector<Case> cases = {
      {{"10", "9", "A1", "002", "B"}, {"002", "9", "10", "A1", "B"}},
      {{"13", "B", "12abc", "A"}, {"12abc", "13", "A", "B"}},
      {{"b", "B", "a"}, {"B", "a", "b"}},                           // code units, case-sensitive
      {{"A", "", "5"}, {"5", "", "A"}},                              // empty code is a text
      {{" 7", "-3", "+4", "x"}, {"-3", "+4", " 7", "x"}},           // blanks, signs
      {{"99999999999999999999", "1"}, {"1", "99999999999999999999"}},  // saturates
  };
  for (const Case& c : cases) EXPECT_EQ(sortedCodes(c.in), c.out) << c.in.join(u' ').toStdString();
  // Equal numbers are equivalent: a stable sort keeps their order.
  EXPECT_EQ(sortedCodes({"7", "007", "07"}), QStringList({"7", "007", "07"}));
  // The same numbers in the other order: the text of the code must not serve as a tie-break.
  EXPECT_EQ(sortedCodes({"007", "7"}), QStringList({"007", "7"}));
}

TEST(ItemTest, FindAndCopy) {
  CKRItemList list;
  // An item with an empty code is really in the list, so the null and the -1 below come from the
  // rule for empty codes and not from a failed search.
  list.push_back(makeItem(""));
  list.push_back(makeItem("A", "first"));
  list.push_back(makeItem("A", "second"));
  EXPECT_EQ(list.FindItem(""), nullptr);
  EXPECT_EQ(list.FindIndex(""), -1);
  ASSERT_NE(list.FindItem("A"), nullptr);
  EXPECT_EQ(list.FindItem("A")->m_strItemName, "first");
  // The comparison is case-sensitive: "a" does not find "A".
  EXPECT_EQ(list.FindIndex("a"), -1);

  list[1].m_imgItem = cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  list.m_strError = "boom";
  CKRItemList copy(list);
  EXPECT_EQ(copy.m_strError, "boom");
  ASSERT_EQ(copy.size(), 3u);
  // setTo() writes into the existing pixels. A plain cv::Mat copy shares them, so without a clone
  // this would change the picture in the first list too.
  copy[1].m_imgItem.setTo(cv::Scalar(9, 9, 9));
  EXPECT_EQ(list[1].m_imgItem.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));  // independent clone

  // Copying a list onto itself must do nothing; clearing the target first would lose the items.
  copy.Copy(copy);
  EXPECT_EQ(copy.size(), 3u);
  CKRItemList empty;
  empty.m_strError = "e";
  // An empty source still counts: it removes the three items and hands over its error text.
  copy.Copy(empty);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(copy.m_strError, "e");

  // Copy without the image flag keeps the destination's picture; with the
  // flag and a source without picture the destination ends without one.
  CKRItem dst = makeItem("D");
  dst.m_imgItem = cv::Mat(2, 2, CV_8UC3, cv::Scalar(5, 5, 5));
  dst.Copy(makeItem("S"), false);
  EXPECT_EQ(dst.m_strItemCode, "S");
  EXPECT_FALSE(dst.m_imgItem.empty());
  dst.Copy(makeItem("S"), true);
  EXPECT_TRUE(dst.m_imgItem.empty());

  CKRItem amp = makeItem("1", "A&B&&C");
  // Each of the three "&" is doubled on its own, so the pair in the middle becomes four.
  EXPECT_EQ(amp.GetItemNameForDisp(), "A&&B&&&&C");
}

TEST(ItemTest, LoadImageShrinksToFit) {
  QTemporaryDir dir;
  const QString big = dir.filePath("big.png");
  const QString small = dir.filePath("small.png");
  // cv::Mat takes rows before columns while cv::Size takes width before height: this picture is
  // 640 wide and 480 high, and halving it gives the 320 x 240 expected below.
  cv::imwrite(big.toStdString(), cv::Mat(480, 640, CV_8UC3, cv::Scalar(10, 20, 30)));
  cv::imwrite(small.toStdString(), cv::Mat(200, 300, CV_8UC3, cv::Scalar(10, 20, 30)));
  CKRItem item;
  ASSERT_TRUE(item.LoadImage(big));
  EXPECT_EQ(item.m_imgItem.size(), cv::Size(320, 240));
  // The fitted edges are rounded each, as the fitting helper does: 1000 x 333
  // fits into 320 x 106.67 centred, whose edges land at 107 and 213.
  const QString wide = dir.filePath("wide.png");
  cv::imwrite(wide.toStdString(), cv::Mat(333, 1000, CV_8UC3, cv::Scalar(10, 20, 30)));
  ASSERT_TRUE(item.LoadImage(wide));
  // The height is the distance between the rounded edges, 213 - 107 = 106. Rounding the scaled
  // height of 333 * 0.32 = 106.56 by itself would give 107.
  EXPECT_EQ(item.m_imgItem.size(), cv::Size(320, 106));
  ASSERT_TRUE(item.LoadImage(small));
  // A picture that already fits is not enlarged.
  EXPECT_EQ(item.m_imgItem.size(), cv::Size(300, 200));
  EXPECT_FALSE(item.LoadImage(dir.filePath("missing.png")));
  EXPECT_FALSE(item.m_imgItem.empty());  // unchanged
  const QString broken = dir.filePath("broken.png");
  mvtest::writeBytes(broken, "not a picture");
  // This file exists, so loading gets as far as decoding, and that failure drops the former
  // picture, unlike the missing file above.
  EXPECT_FALSE(item.LoadImage(broken));
  EXPECT_TRUE(item.m_imgItem.empty());
}

// ----- item master file -----

const QString kHeader = QStringLiteral("\"商品コード\",\"商品名\",\"ふりがな\",\"単価\",\"グループ\",\"識別対象フラグ\"\r\n");

TEST(ItemMasterFileTest, ByteExactOutput) {
  QTemporaryDir dir;
  CKRItemList list;
  CKRItem a = makeItem("1001", "メロンパン", 150, 1);
  a.m_strSortString = "めろんぱん";
  a.m_strGroupCode = "1";
  // The second item covers what the first does not: quotes and a comma in the name, a price that
  // needs a zero added, an empty group and a flag of 0.
  CKRItem b = makeItem("1002", "say \"hi\", ok", 1234.5, 0);
  b.m_strSortString = "せい";
  list.push_back(a);
  list.push_back(b);
  const QString path = dir.filePath("ItemMaster.csv");
  ASSERT_TRUE(list.SaveCsv(path));
  const QString expected = kHeader +
                           "\"1001\",\"メロンパン\",\"めろんぱん\",\"150.00\",\"1\",\"1\"\r\n"
                           "\"1002\",\"say \"\"hi\"\", ok\",\"せい\",\"1234.50\",\"\",\"0\"\r\n";
  // Compares the whole file, so the byte order mark, the line ends and the quoting all count.
  EXPECT_EQ(mvtest::readBytes(path), mvtest::utf16le(expected));

  // Saved over the file with two items: nothing of it may remain behind the header.
  CKRItemList empty;
  ASSERT_TRUE(empty.SaveCsv(path));
  EXPECT_EQ(mvtest::readBytes(path), mvtest::utf16le(kHeader));
}

TEST(ItemMasterFileTest, RoundTripKeepsQuotesAndCommas) {
  QTemporaryDir dir;
  CKRItemList list;
  // The last two are the hard ones: a name that looks like the border between two fields, and one
  // made of nothing but quotes.
  const QStringList names = {"plain", "a \"quoted\" name", "comma, inside", "ends with \"", "\",\"", "\"\""};
  int n = 0;
  for (const QString& name : names) {
    ++n;
    // The flags alternate between 1 and 0. The price is written as "100.00", so it cannot come
    // back as 99.999.
    CKRItem item = makeItem(QString::number(n), name, 99.999, n % 2);
    item.m_strSortString = "よみ";
    item.m_strGroupCode = "g\"" + QString::number(n);
    list.push_back(item);
  }
  const QString path = dir.filePath("m.csv");
  ASSERT_TRUE(list.SaveCsv(path));
  CKRItemList back;
  ASSERT_TRUE(back.LoadCsv(path));
  ASSERT_EQ(back.size(), list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(back[i].m_strItemCode, list[i].m_strItemCode);
    EXPECT_EQ(back[i].m_strItemName, list[i].m_strItemName);
    EXPECT_EQ(back[i].m_strSortString, list[i].m_strSortString);
    EXPECT_EQ(back[i].m_strGroupCode, list[i].m_strGroupCode);
    EXPECT_EQ(back[i].m_nEnableFlag, list[i].m_nEnableFlag);
    EXPECT_DOUBLE_EQ(back[i].m_dUnitPrice, 100.0);  // rounded to two decimals
  }
}

TEST(ItemMasterFileTest, ReaderTable) {
  struct Case {
    const char* name;
    QString line;
    // Whether the line becomes an item; when it does not, the values after it are not looked at.
    bool taken;
    double price = 0;
    int flag = 0;
    QString itemName = {};
    QString reading = {};
  };
  const std::vector<Case> cases = {
      {"plain", R"("1","Bread","ぱん","120","G","1")", true, 120.0, 1, "Bread", "ぱん"},
      {"flag 2 enables", R"("1","Bread","ぱん","120","G","2")", true, 120.0, 1},
      {"flag 0", R"("1","Bread","ぱん","120","G","0")", true, 120.0, 0},
      {"grouped price", R"("1","Bread","ぱん","1,200.00","G","1")", true, 1200.0, 1},
      {"doubled quote in name", R"("1","a""b","x","1","G","1")", true, 1.0, 1, "a\"b"},
      {"reading from name", R"("1","メロンパン","","1","G","1")", true, 1.0, 1, "メロンパン", "めろんぱん"},
      {"line and fields trimmed", "  \"1\",\" n \",\"r\", 5 ,\"\",\"1\"  ", true, 5.0, 1, "n"},
      {"unquoted fields", "1,Bread,ぱん,7.5,G,1", true, 7.5, 1},
      {"seven fields", R"("1","Bread","ぱん","120","G","1","x")", false},
      {"five fields", R"("1","Bread","ぱん","120","G")", false},
      {"empty code", R"("","Bread","ぱん","120","G","1")", false},
      {"empty name", R"("1","","ぱん","120","G","1")", false},
      {"empty price", R"("1","Bread","ぱん","","G","1")", false},
      {"letter price", R"("1","Bread","ぱん","abc","G","1")", false},
      {"negative flag", R"("1","Bread","ぱん","120","G","-1")", false},
      {"letter flag", R"("1","Bread","ぱん","120","G","x")", false},
      {"empty flag", R"("1","Bread","ぱん","120","G","")", false},
  };
  QTemporaryDir dir;
  const QString path = dir.filePath("m.csv");
  for (const Case& c : cases) {
    ASSERT_TRUE(mvtest::writeBytes(path, mvtest::utf16le(kHeader + c.line + "\r\n")));
    CKRItemList list;
    // Must be gone after loading, also when the only line of the file is refused.
    list.push_back(makeItem("old"));
    // A refused line does not make the load fail; it only leaves the list empty.
    ASSERT_TRUE(list.LoadCsv(path)) << c.name;
    ASSERT_EQ(list.size(), c.taken ? 1u : 0u) << c.name;
    if (!c.taken) continue;
    EXPECT_DOUBLE_EQ(list[0].m_dUnitPrice, c.price) << c.name;
    EXPECT_EQ(list[0].m_nEnableFlag, c.flag) << c.name;
    // An empty expectation means that the case does not check this text.
    if (!c.itemName.isEmpty()) {
      EXPECT_EQ(list[0].m_strItemName, c.itemName) << c.name;
    }
    if (!c.reading.isEmpty()) {
      EXPECT_EQ(list[0].m_strSortString, c.reading) << c.name;
    }
    // The file has no column for the learning level, so a loaded item starts as not computed.
    EXPECT_EQ(list[0].m_nLearningLevel, 0);
  }
}

TEST(ItemMasterFileTest, FileLevelResults) {
  QTemporaryDir dir;
  CKRItemList list;
  list.push_back(makeItem("keep"));
  list.m_strError = "err";
  // The path is checked before the list is cleared, which is why the item survives here but not in
  // the next case.
  EXPECT_FALSE(list.LoadCsv(dir.filePath("missing.csv")));
  EXPECT_EQ(list.size(), 1u);  // unchanged

  const QString bomOnly = dir.filePath("bom.csv");
  // The file opens but holds no header line, so the load fails after the list was cleared.
  mvtest::writeBytes(bomOnly, QByteArray("\xFF\xFE", 2));
  EXPECT_FALSE(list.LoadCsv(bomOnly));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.m_strError, "err");  // error text stays

  const QString headerOnly = dir.filePath("h.csv");
  mvtest::writeBytes(headerOnly, mvtest::utf16le(kHeader));
  // Filled again, because the list is empty by now and the check below would otherwise show
  // nothing.
  list.push_back(makeItem("x"));
  EXPECT_TRUE(list.LoadCsv(headerOnly));
  EXPECT_TRUE(list.empty());

  // A failed save leaves the old file as it was.
  CKRItemList one;
  one.push_back(makeItem("1", "n"));
  // The folder "ro" is not created, so the file cannot even be opened for writing.
  const QString target = dir.filePath("ro/ItemMaster.csv");
  EXPECT_FALSE(one.SaveCsv(target));  // folder missing
  EXPECT_FALSE(QFile::exists(target));
}

}  // namespace
