/*
 * Checks the TERAOKA reader through its status, rows and log text. One table varies the whole file
 * to show how the first line decides between a full update, a change list and a refusal. The other
 * varies a single row under a fixed first line. Log text and file names follow at the end.
 */
#include "poslink/plu_teraoka.h"

#include "poslink/pos_test_support.h"

#include <gtest/gtest.h>

namespace mv::pos {
namespace {

// Encodes in CP932, because ParseTeraokaPlu decodes its input as ANSI text.
TeraokaPluFile Parse(const QString& text) { return ParseTeraokaPlu(mvtest::Cp932(text)); }

// A refused file reports full as false even when it starts with "FUPDT", since the flag is set
// only after the count has been read. With 14 characters the line is no header at all, and as data
// it fails for not starting with 0 or 1. A wrong count still returns both rows.
TEST(TeraokaPlu, FirstLineDecidesTheKind) {
  struct Case {
    const char* text;
    PosFileStatus status;
    bool full;
    size_t rows;
  };
  const Case cases[] = {
      {"FUPDT00002xABCD\n1,1,A,,10\n1,2,B,,20", PosFileStatus::Ok, true, 2},
      {"FUPDT00003xABCD\n1,1,A,,10\n1,2,B,,20", PosFileStatus::CountMismatch, true, 2},
      {"FUPDT0000xABCD\n1,1,A,,10", PosFileStatus::BadFormat, false, 0},   // 14 characters
      {"FUPDTabcdexABCD\n1,1,A,,10", PosFileStatus::BadFormat, false, 0},  // count unreadable
      {"1,1,A,,10\n1,2,B,,20", PosFileStatus::Ok, false, 2},                 // a change list
      {"0,1,A,,10", PosFileStatus::Ok, false, 1},
      {"2,1,A,,10", PosFileStatus::BadFormat, false, 0},
      {"X", PosFileStatus::BadFormat, false, 0},
      {"", PosFileStatus::Empty, false, 0},
  };
  for (const Case& c : cases) {
    const TeraokaPluFile f = Parse(QString::fromUtf8(c.text));
    EXPECT_EQ(f.status, c.status) << c.text;
    EXPECT_EQ(f.fullUpdate, c.full) << c.text;
    EXPECT_EQ(f.rows.size(), c.rows) << c.text;
  }
}

TEST(TeraokaPlu, RowRules) {
  struct Case {
    const char* row;
    bool accepted;
    const char* name;
    const char* reading;
    double price;
  };
  const Case cases[] = {
      {"1,10,Bread,,", true, "Bread", "Bread", 0},            // empty price is 0
      {"1,11,メロン,,150", true, "メロン", "めろん", 150},      // empty reading: hiragana of the name
      {"1,12,Bread,カタカナ,150", true, "Bread", "カタカナ", 150},  // a given reading is kept
      {"1,13,,,5", true, "", "", 5},                          // empty name allowed
      {"1,14,Bread,,abc", false},
      {"1,15,Bread,,150abc", false},
      {"1,,Bread,,1", false},
      {"1,16,Bread,1", false},                                // four fields
      {"3,17,Bread,,1", false},
  };
  for (const Case& c : cases) {
    // The fixed first line is a valid deletion, so the tested row is not judged by the first-line
    // rule. Without it, "3,17,Bread,,1" would make the whole file BadFormat instead of being
    // skipped.
    const TeraokaPluFile f = Parse(QStringLiteral("0,0,x,,0\n") + QString::fromUtf8(c.row));
    // The fixed row accounts for one, so an accepted case gives two and is found at rows[1].
    ASSERT_EQ(f.rows.size(), c.accepted ? 2u : 1u) << c.row;
    if (!c.accepted) continue;
    const CKRItem& item = f.rows[1].item;
    EXPECT_EQ(item.m_strItemName, QString::fromUtf8(c.name)) << c.row;
    EXPECT_EQ(item.m_strSortString, QString::fromUtf8(c.reading)) << c.row;
    EXPECT_EQ(item.m_dUnitPrice, c.price) << c.row;
  }
}

TEST(TeraokaPlu, LogTextAndNames) {
  // Lines are trimmed before they are joined, and the last line end adds no empty line.
  EXPECT_EQ(Parse(QStringLiteral(" 1,1,A,,1 \r\n0,2,B,,2\r\n")).logText, QStringLiteral("1,1,A,,1\n0,2,B,,2"));
  // "TMPLU" and 14 digits make the 19 characters needed; "TMPLU1" has only 6.
  EXPECT_TRUE(IsTeraokaPluName(QStringLiteral("TMPLU20240102030405.csv")));
  EXPECT_FALSE(IsTeraokaPluName(QStringLiteral("TMPLU1.csv")));
}

}  // namespace
}  // namespace mv::pos
