/*
 * Checks the import, the export and the name cut of the TEC SW price table. Import cases are data
 * lines that PluFile puts under the export's own headings and encodes in CP932. The export is
 * compared byte by byte with a stored file, while lambdas stand in for the user's answer to a name
 * that must be cut.
 */
#include "poslink/plu_tec_sw.h"

#include "poslink/pos_test_support.h"

#include <gtest/gtest.h>

namespace mv::pos {
namespace {

// Takes the headings from the export functions, so the import is tested on the two lines the
// program itself writes.
QByteArray PluFile(const QStringList& dataLines) {
  QString text = TecSwPluTitleLine() + QStringLiteral("\r\n") + TecSwPluColumnLine() + QStringLiteral("\r\n");
  for (const QString& l : dataLines) text += l + QStringLiteral("\r\n");
  return mvtest::Cp932(text);
}

TEST(TecSwPlu, ImportReadsCodeNameAndPrice) {
  const TecSwPluFile f = ParseTecSwPlu(PluFile({
      QStringLiteral("0000000000123,1,0,0,メロンパン,x,x,\"1,500\",0,2"),  // ten fields, grouped price
      QStringLiteral("124,1,0,0,Bread,x,x,150.5,0"),                      // nine fields
      QStringLiteral(",1,0,0,Bread,x,x,150,0,2"),                          // no code
      QStringLiteral("125,1,0,0,,x,x,150,0,2"),                            // no name
      QStringLiteral("126,1,0,0,Bread,x,x,,0,2"),                          // no price
      QStringLiteral("127,1,0,0,Bread,x,x,15x,0,2"),                       // price does not read
  }));
  ASSERT_TRUE(f.hasHeading);
  // Five of the six lines break one rule each; only the first has ten fields, a code, a name and a
  // price that reads.
  ASSERT_EQ(f.items.size(), 1u);
  const CKRItem& item = f.items[0];
  EXPECT_EQ(item.m_strItemCode, QStringLiteral("0000000000123"));  // not padded or cut
  EXPECT_EQ(item.m_strItemName, QStringLiteral("メロンパン"));
  EXPECT_EQ(item.m_strSortString, QStringLiteral("めろんぱん"));
  EXPECT_EQ(item.m_dUnitPrice, 1500);
}

TEST(TecSwPlu, HeadingOnly) {
  EXPECT_TRUE(ParseTecSwPlu(PluFile({})).hasHeading);
  EXPECT_TRUE(ParseTecSwPlu(PluFile({})).items.empty());
  // One line is not enough: its line end closes it without opening a second.
  EXPECT_FALSE(ParseTecSwPlu("PLU,C:\\\r\n").hasHeading);
}

TEST(TecSwPluExport, GoldenBytes) {
  // Each item covers another rule: 150.9 becomes 150 and "123" is padded; the 20-digit code keeps
  // "8901234567890"; the comma forces quotes and -5.7 becomes -5; nine kana take 18 bytes and must
  // be cut.
  CKRItemList items;
  items.push_back(mvtest::MakeItem(QStringLiteral("123"), QStringLiteral("Bread"), 150.9));
  items.push_back(mvtest::MakeItem(QStringLiteral("12345678901234567890"), QStringLiteral("メロンパン"), 180));
  items.push_back(mvtest::MakeItem(QStringLiteral("7"), QStringLiteral("Cake, large"), -5.7));
  items.push_back(mvtest::MakeItem(QStringLiteral("8"), QStringLiteral("あいうえおかきくけ"), 99.99));
  QStringList asked;
  // Accepts each cut and notes both names, to show that only the one long name is asked about.
  const auto bytes = BuildTecSwPluExport(items, [&](const QString& full, const QString& cut) {
    asked << full + u'>' + cut;
    return true;
  });
  ASSERT_TRUE(bytes.has_value());
  // Comparing bytes also covers the fixed fields, the line ends and the encoding.
  EXPECT_EQ(*bytes, mvtest::BytesOf(QStringLiteral(MV_TESTDATA_DIR "/plu_export_golden.txt")));
  EXPECT_EQ(asked, QStringList{QStringLiteral("あいうえおかきくけ>あいうえおかきく")});
}

// The bread emoji counts one byte as "?", so 16 letters after it make 17 bytes and the "p" goes.
// Its literal is split in two because the letters "abcdef" would otherwise be read as part of the
// last hex escape.
TEST(TecSwPluExport, NameCutTable) {
  struct Case {
    QString name;
    QString cut;
  };
  const Case cases[] = {
      {QStringLiteral("あいうえおかきくけ"), QStringLiteral("あいうえおかきく")},  // 18 bytes -> 16
      {QStringLiteral("abcdefghijklmnop"), QStringLiteral("abcdefghijklmnop")},    // 16 bytes: kept
      {QStringLiteral("あいうえおかきabc"), QStringLiteral("あいうえおかきab")},    // 17 bytes
      {QStringLiteral("ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁ"), QStringLiteral("ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀ")},  // half-width kana: 1 byte each
      {QStringLiteral("€€€€€€€€€€€€€€€€€"), QStringLiteral("€€€€€€€€€€€€€€€€")},  // unmappable: "?", one byte
      {QString::fromUtf8("\xF0\x9F\x8D\x9E" "abcdefghijklmnop"),
       QString::fromUtf8("\xF0\x9F\x8D\x9E" "abcdefghijklmno")},  // a surrogate pair is one character
      {QStringLiteral("あいうえおかきく"), QStringLiteral("あいうえおかきく")},
  };
  for (const Case& c : cases) EXPECT_EQ(CutNameToAnsiBytes(c.name, kTecSwNameMaxBytes), c.cut) << c.name.toStdString();
}

TEST(TecSwPluExport, RefusingTheSecondLongNameGivesNothing) {
  CKRItemList items;
  items.push_back(mvtest::MakeItem(QStringLiteral("1"), QStringLiteral("あいうえおかきくけ"), 1));
  items.push_back(mvtest::MakeItem(QStringLiteral("2"), QStringLiteral("かきくけこさしすせ"), 2));
  int asked = 0;
  // Says yes to the first name and no to the second, since ++asked is 1 and then 2. The first
  // item's finished line must be discarded too.
  const auto bytes = BuildTecSwPluExport(items, [&](const QString&, const QString&) { return ++asked < 2; });
  EXPECT_FALSE(bytes.has_value());
  EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace mv::pos
