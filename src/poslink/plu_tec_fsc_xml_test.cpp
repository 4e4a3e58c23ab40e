/*
 * Checks the XML readers and the two filters on small documents built in memory. Item makes one
 * menu row, Row wraps its content in a Table element, and Doc adds the root and encodes the whole
 * as UTF-8. The filter test needs no XML: it switches the filters on by the mode bits over a list
 * of three items.
 */
#include "poslink/plu_tec_fsc_xml.h"

#include "poslink/pos_test_support.h"

#include <gtest/gtest.h>

namespace mv::pos {
namespace {

QByteArray Doc(const QString& rows) {
  return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NewDataSet>") + rows +
          QStringLiteral("</NewDataSet>"))
      .toUtf8();
}

QString Row(const QString& inner) { return QStringLiteral("<Table>") + inner + QStringLiteral("</Table>"); }

// Leaves the Name1 element out when name1 is "-", which is not the same as passing an empty text.
// Values go into the XML unescaped, so they must not hold "&" or "<".
QString Item(const QString& code, const QString& name2, const QString& price, const QString& cls,
             const QString& name1 = QStringLiteral("-")) {
  QString s = QStringLiteral("<Code>%1</Code><Name2>%2</Name2><Tanka_TaxIn>%3</Tanka_TaxIn><LinkDpCode>%4</LinkDpCode>")
                  .arg(code, name2, price, cls);
  if (name1 != u"-") s += QStringLiteral("<Name1>%1</Name1>").arg(name1);
  return Row(s);
}

TEST(TecFscXmlItems, RowRules) {
  const TecFscXmlItems r = ReadTecFscXmlItems(Doc(
      Item("123", " メロンパン ", "15000", " 10 ", "ﾒﾛﾝﾊﾟﾝ") +        // padded code, price / 100
      Item("123456789012345", "Long", "100", "10", "ロング") +         // the rightmost 13
      Item("3", "NoReading", "250", "20") +                            // no Name1: hiragana of the name
      Item("4", "Bad", "abc", "20") + Item("5", "Empty", "", "20") +   // prices that do not read
      Item("6", "Prefix", "150abc", "20") +
      Row("<Code>7</Code><Tanka_TaxIn>1</Tanka_TaxIn><LinkDpCode>1</LinkDpCode>") +  // no Name2
      Row("<Name2>x</Name2><Tanka_TaxIn>1</Tanka_TaxIn><LinkDpCode>1</LinkDpCode>")  // no Code
      ));
  ASSERT_TRUE(r.ok);
  // Of the eight rows, the three with all needed values and a readable price stay, in document
  // order, so items[2] is code 3.
  ASSERT_EQ(r.items.size(), 3u);
  EXPECT_EQ(r.items[0].m_strItemCode, QStringLiteral("0000000000123"));
  EXPECT_EQ(r.items[0].m_strItemName, QStringLiteral("メロンパン"));
  EXPECT_EQ(r.items[0].m_strSortString, QStringLiteral("めろんぱん"));
  EXPECT_EQ(r.items[0].m_dUnitPrice, 150);
  EXPECT_EQ(r.items[0].m_strGroupCode, QStringLiteral("10"));
  // The reader does not set this flag; 1 is what a new CKRItem starts with.
  EXPECT_EQ(r.items[0].m_nEnableFlag, 1);
  // Fifteen characters lose the first two.
  EXPECT_EQ(r.items[1].m_strItemCode, QStringLiteral("3456789012345"));
  // A name without katakana comes back from HiraganaOf unchanged.
  EXPECT_EQ(r.items[2].m_strSortString, QStringLiteral("NoReading"));
  // One debug line per row whose five values were all read.
  EXPECT_EQ(r.debugText.count(u'\n'), 2);
}

TEST(TecFscXmlPreset, KeyRules) {
  auto key = [](const char* display, const char* area, const char* code) {
    return Row(QStringLiteral("<DisplayNo>%1</DisplayNo><AreaNo>%2</AreaNo><Code>%3</Code>")
                   .arg(QString::fromLatin1(display), QString::fromLatin1(area), QString::fromLatin1(code)));
  };
  // The first and last keys count. The others fail one rule each: "01" is not the text "1", the
  // area is 12, and the code has only 12 characters. The last code has 15 characters and loses its
  // leading "99".
  const TecFscXmlPresetCodes r = ReadTecFscXmlPresetCodes(
      Doc(key("1", "11", "0000000000123") + key("01", "11", "0000000000124") + key("1", "12", "0000000000125") +
          key("1", "11", "000000000126") + key("1", "11", "990000000000127")));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.codes, (QStringList{"0000000000123", "0000000000127"}));
}

TEST(TecFscXmlFilters, ModesAndClasses) {
  CKRItemList items;
  items.push_back(mvtest::MakeItem("0000000000001", "A", 1, "10"));
  items.push_back(mvtest::MakeItem("0000000000002", "B", 1, "20"));
  items.push_back(mvtest::MakeItem("0000000000003", "C", 1, "30"));
  // Out of item order and with one code that no item has: the results must follow the item list
  // and ignore the extra code.
  const QStringList preset = {"0000000000003", "0000000000001", "0000000000009"};
  struct Case {
    int mode;
    QString classes;
    QStringList codes;
  };
  // The class setting counts only while its mode bit is on, so mode 0 ignores "10" and the preset
  // mode ignores "20". With both bits, classes 20 and 30 leave the second and third items, and the
  // preset codes then leave only the third.
  const Case cases[] = {
      {0, "10", {"0000000000001", "0000000000002", "0000000000003"}},
      {kImportModeClasses, "\"10\", 30", {"0000000000001", "0000000000003"}},
      {kImportModeClasses, "", {"0000000000001", "0000000000002", "0000000000003"}},  // no class: all
      {kImportModeClasses, "99", {}},
      {kImportModePresetKeys, "20", {"0000000000001", "0000000000003"}},
      {kImportModePresetKeys | kImportModeClasses, "20,30", {"0000000000003"}},
  };
  for (const Case& c : cases) {
    // The filters change the list they are given, so each case starts from a copy.
    CKRItemList list = items;
    // The order of the two filters does not affect the result, since each only removes items.
    if (c.mode & kImportModeClasses) FilterByClasses(list, SplitClassCodes(c.classes));
    if (c.mode & kImportModePresetKeys) FilterByCodes(list, preset);
    EXPECT_EQ(mvtest::CodesOf(list), c.codes) << c.mode << " " << c.classes.toStdString();
  }
}

}  // namespace
}  // namespace mv::pos
