/*
 * Checks how the bytes of a POS file become lines, fields and numbers. Most tests feed small
 * literal inputs to one function and compare against fixed results. The file test works on a real
 * file in a temporary folder, and the field splitter is compared with CKRUtility::SplitCsvLine on
 * fixed and generated lines.
 */
#include "poslink/pos_file.h"

#include "poslink/pos_test_support.h"

#include "foundation/kr_utility.h"

#include <gtest/gtest.h>

#include <random>

namespace mv::pos {
namespace {

TEST(DecodePosText, EncodingAndByteOrderMarks) {
  const QString text = QStringLiteral("00001,パン");
  struct Case {
    const char* what;
    QByteArray bytes;
    int encoding;
  };
  const Case cases[] = {
      {"ANSI is CP932", mvtest::Cp932(text), kPosAnsi},
      {"UTF-8 without BOM", text.toUtf8(), kPosUtf8},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + text.toUtf8(), kPosUtf8},
      {"UTF-8 setting, UTF-16 BOM decides", mvtest::Utf16Bytes(text, true), kPosUtf8},
      {"UTF-16 with BOM", mvtest::Utf16Bytes(text, true), kPosUtf16},
      {"UTF-16 without BOM", mvtest::Utf16Bytes(text, false), kPosUtf16},
      {"UTF-16 setting, UTF-8 BOM decides", "\xEF\xBB\xBF" + text.toUtf8(), kPosUtf16},
      {"UTF-16 odd last byte dropped", mvtest::Utf16Bytes(text, true) + "x", kPosUtf16},
  };
  // The expected text has no byte-order mark, so a mark left in the result fails the case too.
  for (const Case& c : cases) EXPECT_EQ(DecodePosText(c.bytes, c.encoding), text) << c.what;
}

TEST(SplitTrimmedLines, LineEndsAndTrimming) {
  // CR LF must count as one end: "\r\nb" adds no empty line, while "\n\n" after b gives the one
  // empty entry.
  const QString text = QStringLiteral("  a \r\nb\n\n c\rd\r\n");
  std::vector<QString> got;
  for (QStringView l : SplitTrimmedLines(text)) got.push_back(l.toString());
  EXPECT_EQ(got, (std::vector<QString>{"a", "b", "", "c", "d"}));
  EXPECT_TRUE(SplitTrimmedLines(QString()).empty());
}

TEST(PosNumbers, WholeTextMustRead) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // The value of a refused text is not compared. "nan" and "inf" are here for the rule that prices
  // are finite.
  const Case cases[] = {{"150", true, 150},  {" 100.5 ", true, 100.5}, {"150abc", false, 0},
                        {"", false, 0},      {"1,500", false, 0},      {"nan", false, 0},
                        {"inf", false, 0},   {"-3", true, -3}};
  for (const Case& c : cases) {
    double v = 0;
    EXPECT_EQ(ReadPrice(QString::fromLatin1(c.text), v), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(v, c.value) << c.text;
  }
  int n = 0;
  EXPECT_TRUE(ReadWholeInt(u"00003", n));
  EXPECT_EQ(n, 3);
  EXPECT_FALSE(ReadWholeInt(u"3a", n));
  // Digits only, but beyond the range of a 32-bit int.
  EXPECT_FALSE(ReadWholeInt(u"99999999999", n));
}

TEST(ReadPosFile, RefusesFilesAboveTheLimit) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("big.csv"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // One byte over is the smallest size that must be refused.
  ASSERT_TRUE(f.resize(kPosFileMaxBytes + 1));  // sparse: no real disk use
  f.close();
  QByteArray bytes;
  EXPECT_EQ(ReadPosFile(path, bytes), PosReadStatus::TooLarge);
  EXPECT_TRUE(bytes.isEmpty());
  EXPECT_EQ(ReadPosFile(dir.filePath(QStringLiteral("none")), bytes), PosReadStatus::Missing);
  ASSERT_TRUE(mvtest::PutBytes(path, "abc"));
  EXPECT_EQ(ReadPosFile(path, bytes), PosReadStatus::Ok);
  EXPECT_EQ(bytes, "abc");
}

}  // namespace
}  // namespace mv::pos

namespace mv::pos {
namespace {

TEST(PosCsvFields, SplitsAsSplitCsvLine) {
  // The fixed seed gives the same lines on every run, so a failure can be repeated.
  std::mt19937 rng(11);
  // Comma and quote stand twice among the nine characters, so about four draws in nine hit one of
  // them.
  const QString alphabet = QStringLiteral("a,\" \t1,パ\"");
  QStringList lines = {"", ",", "a, b ,c", " a ", "\"x,y\",z", "a,\"b\"\"c\",d", "\"open,end", "a\"b,c", "1,2,",
                       "\"q\" ,r", "\"\"", "\u3000a\u3000,b"};
  for (int i = 0; i < 2000; ++i) {
    QString line;
    const int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) line += alphabet[static_cast<qsizetype>(rng() % alphabet.size())];
    lines << line;
  }
  // One object serves every line, so fields left over from an earlier Split would show as a
  // mismatch.
  PosCsvFields fields;
  for (const QString& line : lines) {
    QStringList expected;
    CKRUtility::SplitCsvLine(line, expected);
    fields.Split(line);
    QStringList got;
    for (qsizetype i = 0; i < fields.size(); ++i) got << fields[i].toString();
    EXPECT_EQ(got, expected) << line.toStdString();
  }
}

}  // namespace
}  // namespace mv::pos
