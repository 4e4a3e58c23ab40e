/*
 * Pins down the standard PLU reader by its results: text goes in, and the status and rows that
 * come back are compared with tables of cases. The header cases vary the first line above one
 * fixed row, the row cases vary the row below one fixed header, and the encoding cases keep the
 * text and vary its bytes. File names and their stamps are checked last.
 */
#include "poslink/plu_standard.h"

#include "poslink/pos_test_support.h"

#include <gtest/gtest.h>

namespace mv::pos {
namespace {

// Encodes as UTF-8, so kana in a case reach the parser unchanged.
StandardPluFile Parse(const QString& text) { return ParseStandardPlu(text.toUtf8(), kPosUtf8); }

TEST(StandardPlu, HeaderRules) {
  struct Case {
    const char* header;
    PosFileStatus status;
  };
  const Case cases[] = {
      {"00001 ABCD", PosFileStatus::Ok},            // count 1, the rest unread
      {"   1xABCD ", PosFileStatus::BadFormat},     // the line is trimmed to 6 characters
      {"1    xABCD", PosFileStatus::Ok},            // blanks after the count
      {"0",         PosFileStatus::BadFormat},      // one character
      {"0000100000000", PosFileStatus::BadFormat},  // too long
      {"0x001ABCDE", PosFileStatus::BadFormat},     // count does not read whole
      {"-0001ABCDE", PosFileStatus::BadFormat},     // negative count
      {"00002 ABCD", PosFileStatus::CountMismatch}, // one row only
  };
  for (const Case& c : cases) {
    // The same good row follows each header, so only the header decides the status: a count of 1
    // matches, a count of 2 does not.
    const StandardPluFile f = Parse(QString::fromLatin1(c.header) + QStringLiteral("\r\n1,100,Bread,100.5\r\n"));
    EXPECT_EQ(f.status, c.status) << c.header;
  }
  // Empty means that there is no line at all; a lone line end already counts as a line and fails
  // as a header.
  EXPECT_EQ(Parse(QString()).status, PosFileStatus::Empty);
  EXPECT_EQ(Parse(QStringLiteral("\r\n")).status, PosFileStatus::BadFormat);  // one empty line
}

// Four fields are kind, code, name and price; a fifth puts the reading before the price. In
// "1,102,メロン,,150" the fourth field is empty, so the reading comes from the name. Kind 1
// registers, 0 and -1 remove, 2 and text are skipped.
TEST(StandardPlu, RowRules) {
  struct Case {
    const char* row;
    bool accepted;
    bool remove;
    const char* code;
    const char* name;
    const char* reading;
    double price;
  };
  const Case cases[] = {
      {"1,100,Bread,100.5", true, false, "100", "Bread", "Bread", 100.5},
      {"1,101,ﾒﾛﾝﾊﾟﾝ,ﾒﾛﾝﾊﾟﾝ,150", true, false, "101", "ﾒﾛﾝﾊﾟﾝ", "めろんぱん", 150},
      {"1,102,メロン,,150", true, false, "102", "メロン", "めろん", 150},  // empty reading: the name
      {"0,103,Old,1", true, true, "103", "Old", "Old", 1},
      {"-1,104,Old,1", true, true, "104", "Old", "Old", 1},
      {"1,\"1,05\",\"A \"\"B\"\"\",2", true, false, "1,05", "A \"B\"", "A \"B\"", 2},
      {"2,105,Skip,1", false},
      {"1,106,Bread,", false},        // empty price
      {"1,107,Bread,150abc", false},  // price must read whole
      {"1,,Bread,1", false},          // empty code
      {"1,108,,1", false},            // empty name
      {",109,Bread,1", false},        // empty kind
      {"x,110,Bread,1", false},
      {"1,111,Bread", false},         // three fields
      {"1,112,a,b,c,1", false},       // six fields
  };
  for (const Case& c : cases) {
    // The status is not checked here, because a rejected row leaves the header's count of 1 unmet.
    const StandardPluFile f = Parse(QStringLiteral("00001 ABCD\n") + QString::fromUtf8(c.row));
    // Ends the test on a wrong size, since rows[0] is read below.
    ASSERT_EQ(f.rows.size(), c.accepted ? 1u : 0u) << c.row;
    // Rejected cases leave the members after accepted null or zero, so they must not reach the
    // comparisons.
    if (!c.accepted) continue;
    const PluRow& r = f.rows[0];
    EXPECT_EQ(r.remove, c.remove) << c.row;
    EXPECT_EQ(r.item.m_strItemCode, QString::fromUtf8(c.code)) << c.row;
    EXPECT_EQ(r.item.m_strItemName, QString::fromUtf8(c.name)) << c.row;
    EXPECT_EQ(r.item.m_strSortString, QString::fromUtf8(c.reading)) << c.row;
    // An exact comparison works because whole numbers and 100.5 have exact binary forms.
    EXPECT_EQ(r.item.m_dUnitPrice, c.price) << c.row;
    EXPECT_TRUE(r.item.m_strGroupCode.isEmpty());
    EXPECT_EQ(r.item.m_nEnableFlag, 1);
  }
}

TEST(StandardPlu, SameContentInEveryEncoding) {
  const QString text = QStringLiteral("00002 ABCD\r\n1,100,メロンパン,150\r\n0,200,あんぱん,120\r\n");
  struct Case {
    const char* what;
    QByteArray bytes;
    int encoding;
  };
  const Case cases[] = {
      {"CP932", mvtest::Cp932(text), kPosAnsi},
      {"UTF-8", text.toUtf8(), kPosUtf8},
      {"UTF-8 BOM", "\xEF\xBB\xBF" + text.toUtf8(), kPosUtf8},
      {"UTF-16 BOM", mvtest::Utf16Bytes(text, true), kPosUtf16},
  };
  for (const Case& c : cases) {
    // Calls the parser directly, as Parse would fix the encoding to UTF-8. A byte order mark left
    // in the text would stand in front of the header's count.
    const StandardPluFile f = ParseStandardPlu(c.bytes, c.encoding);
    ASSERT_EQ(f.status, PosFileStatus::Ok) << c.what;
    ASSERT_EQ(f.rows.size(), 2u) << c.what;
    EXPECT_EQ(f.rows[0].item.m_strItemName, QStringLiteral("メロンパン")) << c.what;
    EXPECT_EQ(f.rows[0].item.m_strSortString, QStringLiteral("めろんぱん")) << c.what;
    // The second row has kind 0, so the deletion must come through in each encoding too.
    EXPECT_TRUE(f.rows[1].remove) << c.what;
  }
}

TEST(StandardPlu, NamesAndStamps) {
  // The stamp is 14 digits after an 8-character prefix; a date of 8 digits alone is refused.
  EXPECT_TRUE(IsStandardPluName(QStringLiteral("PLUFUPDT20240102030405.csv")));
  EXPECT_FALSE(IsStandardPluName(QStringLiteral("PLUFUPDT20240102.csv")));
  EXPECT_EQ(StandardPluStamp(QStringLiteral("PLUDELTA20240102030405.csv")), QStringLiteral("20240102030405"));
}

}  // namespace
}  // namespace mv::pos
