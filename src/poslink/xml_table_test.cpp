/*
 * Feeds small documents to ReadXmlTable and compares the result as text, with Rows turning each
 * row into one "code|name" string. The cases cover which text counts as a value, nested tables,
 * the accepted and refused encodings, and the rule that a malformed document yields no rows.
 */
#include "poslink/xml_table.h"

#include "poslink/pos_test_support.h"

#include <gtest/gtest.h>

namespace mv::pos {
namespace {

const QStringList kNames = {QStringLiteral("Code"), QStringLiteral("Name")};

// The rows as "code|name" with "-" for a missing value.
QStringList Rows(const XmlTable& t) {
  QStringList out;
  for (const XmlTableRow& r : t.rows) {
    QStringList v;
    for (const auto& value : r.values) v << (value ? *value : QStringLiteral("-"));
    out << v.join(u'|');
  }
  return out;
}

TEST(XmlTable, RowsAndValues) {
  const QByteArray xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Root><Data>\n"
      " <Table><Code>1</Code><Name>A</Name></Table>\n"
      " <Table><Name>B</Name></Table>\n"                                   // no Code
      " <Table><Code></Code><Code>3</Code><Name>C</Name></Table>\n"         // the first Code is empty
      " <Table><Code>  </Code><Name><![CDATA[D&E]]></Name></Table>\n"       // blanks count as none
      " <Table><Code>5<b>x</b>6</Code><Name>F &amp; G</Name></Table>\n"     // nested text is not the value
      " <Other><Code>7</Code></Other>\n"                                    // not a row
      " <Table><Wrap><Code>8</Code></Wrap><Name>H</Name></Table>\n"         // deeper elements count
      "</Data></Root>\n";
  const XmlTable t = ReadXmlTable(xml, kNames);
  ASSERT_TRUE(t.ok) << t.error.toStdString();
  // Six rows for seven children of Data, since Other opens no row. The third keeps "-" because its
  // first, empty Code already took the slot, so the 3 is not used.
  EXPECT_EQ(Rows(t), (QStringList{"1|A", "-|B", "-|C", "-|D&E", "56|F & G", "8|H"}));
}

TEST(XmlTable, NestedTablesAreRowsToo) {
  // The inner Name serves both open rows, while the inner Code goes only to the inner row, as the
  // outer one already has its own.
  const XmlTable t = ReadXmlTable("<R><Table><Code>1</Code><Table><Code>2</Code><Name>x</Name></Table></Table></R>",
                                  kNames);
  ASSERT_TRUE(t.ok);
  // Document order of the start tags; the outer row's first Name is the inner one's.
  EXPECT_EQ(Rows(t), (QStringList{"1|x", "2|x"}));
}

TEST(XmlTable, Encodings) {
  // 0x81 0x60 is U+FF5E in CP932 (U+301C in plain Shift_JIS).
  const QByteArray sjisBody = "<R><Table><Code>1</Code><Name>\x83\x70\x83\x93\x81\x60</Name></Table></R>";
  // The body bytes stay the same and only the declared name changes, so each spelling must lead to
  // the same CP932 decoding.
  for (const char* decl : {"Shift_JIS", "shift_jis", "CP932", "Windows-31J"}) {
    const XmlTable t = ReadXmlTable(QByteArray("<?xml version=\"1.0\" encoding=\"") + decl + "\"?>" + sjisBody, kNames);
    ASSERT_TRUE(t.ok) << decl << " " << t.error.toStdString();
    EXPECT_EQ(Rows(t), QStringList{QStringLiteral("1|パン\uFF5E")}) << decl;
  }
  const QString doc = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><R><Table><Code>1</Code><Name>パン</Name></Table></R>");
  const XmlTable utf16 = ReadXmlTable(mvtest::Utf16Bytes(doc, true), kNames);
  ASSERT_TRUE(utf16.ok) << utf16.error.toStdString();
  EXPECT_EQ(Rows(utf16), QStringList{QStringLiteral("1|パン")});
  const XmlTable utf8 = ReadXmlTable("\xEF\xBB\xBF<R><Table><Code>1</Code><Name>\xE3\x83\x91</Name></Table></R>", kNames);
  EXPECT_EQ(Rows(utf8), QStringList{QStringLiteral("1|パ")});

  // The document is well formed, so the encoding alone makes it fail, and the error must name it.
  const XmlTable euc = ReadXmlTable("<?xml version=\"1.0\" encoding=\"EUC-JP\"?><R/>", kNames);
  EXPECT_FALSE(euc.ok);
  EXPECT_TRUE(euc.error.contains(QStringLiteral("EUC-JP")));
}

TEST(XmlTable, MalformedDocumentFailsWhole) {
  const XmlTable t = ReadXmlTable("<R>\n<Table><Code>1</Code></Table>\n<Table><Code>2</Table></R>", kNames);
  EXPECT_FALSE(t.ok);
  EXPECT_TRUE(t.rows.empty());
  EXPECT_TRUE(t.error.startsWith(QStringLiteral("line 3"))) << t.error.toStdString();
  // Empty input has no root element, which the reader reports as an error.
  EXPECT_FALSE(ReadXmlTable(QByteArray(), kNames).ok);
}

TEST(XmlTable, NoTableGivesNoRow) {
  // A Code outside a "Table" has no row to go to; that is a success without rows, not an error.
  const XmlTable t = ReadXmlTable("<R><Code>1</Code></R>", kNames);
  EXPECT_TRUE(t.ok);
  EXPECT_TRUE(t.rows.empty());
}

}  // namespace
}  // namespace mv::pos
