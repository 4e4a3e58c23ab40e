/*
 * Checks the static text helpers of CKRUtility: CSV splitting and quoting, kana and width
 * conversion, CP932 byte counting, zero padding, SQL quoting, UTF-8 conversion and opening text
 * files. The table-driven tests stream the failing input, so a mismatch names its row. Two small
 * helpers serve the rest: one returns a file's raw bytes, the other runs the splitter on a list
 * that already holds a marker. The file test depends on its order, because each block works on
 * what the previous one left on disk.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "platform/text_file.h"

namespace {

// Reads the raw bytes, so byte order marks and line ends stay visible. A file that cannot be
// opened gives a marker text, which keeps it apart from an empty file.
QByteArray BytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QStringList Split(const QString& line, const QString& sep = QStringLiteral(","),
                  const QString& quote = QStringLiteral("\"")) {
  // The list starts with a marker entry, so a splitter call that returns without writing its
  // result can be told from one that yields an empty list or an empty field.
  QStringList list{QStringLiteral("<untouched>")};
  CKRUtility::SplitCsvLine(line, list, sep, quote);
  return list;
}

TEST(SplitCsvLine, Table) {
  struct Case {
    QString line;
    QStringList fields;
  };
  const QString untouched = QStringLiteral("<untouched>");
  // An empty line leaves the caller's list as it was, while a trailing separator does add an empty
  // last field: "a,b," gives three fields. Blanks around a field are trimmed, even inside the
  // quotes.
  const Case cases[] = {
      // The program's own line form: quoted, doubled quote, unquoted.
      {QStringLiteral(R"("a","b""c",3)"), {"a", "b\"c", "3"}},
      {QString(), {untouched}},
      {QStringLiteral("  one field  "), {"one field"}},
      {QStringLiteral("a,b,"), {"a", "b", ""}},
      {QStringLiteral(" a , b "), {"a", "b"}},
      {QStringLiteral(R"("x, y",z)"), {"x, y", "z"}},
      {QStringLiteral(R"("  padded  ",z)"), {"padded", "z"}},
      {QStringLiteral(R"("",z)"), {"", "z"}},
      // Unclosed quote: the field runs to the end and ends the line.
      {QStringLiteral(R"(a,"open field, still)"), {"a", "open field, still"}},
      // No closing mark, but a later single quote ends the field and the line.
      {QStringLiteral(R"("ab"cd,e)"), {"ab"}},
      // A single quote inside a quoted field does not end it while a closing
      // mark follows later.
      {QStringLiteral(R"("ab"c",d)"), {"ab\"c", "d"}},
      // A doubled quote right before the separator is content, not the end.
      {QStringLiteral(R"("a"",b",c)"), {"a\",b", "c"}},
      {QStringLiteral(R"("say ""hi""")"), {"say \"hi\""}},
      {QStringLiteral(R"("a""",b)"), {"a\"", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Split(c.line), c.fields) << c.line.toStdString();
  }
}

TEST(SplitCsvLine, OtherSeparatorsAndNoQuote) {
  // With ';' as separator a quoted ';' is content. The separator may be longer than one character,
  // as "::" shows.
  EXPECT_EQ(Split(QStringLiteral(R"(a;"b;c";d)"), QStringLiteral(";")),
            (QStringList{"a", "b;c", "d"}));
  EXPECT_EQ(Split(QStringLiteral("a::b::c"), QStringLiteral("::")), (QStringList{"a", "b", "c"}));
  // With an empty quote string, quote marks are ordinary characters and stay in the field.
  EXPECT_EQ(Split(QStringLiteral(R"("a",b)"), QStringLiteral(","), QString()),
            (QStringList{"\"a\"", "b"}));
  // An empty separator makes the call leave the list alone, like an empty line.
  EXPECT_EQ(Split(QStringLiteral("a,b"), QString()), QStringList{"<untouched>"});
}

// What the program's writers put in a line reads back field for field.
TEST(SplitCsvLine, RoundTripsQuotedFields) {
  // The values aim at the places where a quote meets a separator. For example, trap",after is
  // written as "trap"",after", and the doubled quote before the comma must not end the field.
  const QStringList values = {
      QStringLiteral("plain"),         QStringLiteral("with, comma"),  QStringLiteral("quote\" inside"),
      QStringLiteral("trap\",after"),  QStringLiteral("\""),           QStringLiteral("\",\",\""),
      QStringLiteral("ends with \""),  QString(),                      QStringLiteral("メロンパン,\"特製\""),
  };
  QStringList quoted;
  for (const QString& v : values) quoted << CKRUtility::QuoteCsvField(v);
  const QString line = quoted.join(QLatin1Char(','));
  QStringList read;
  CKRUtility::SplitCsvLine(line, read, QStringLiteral(","), QStringLiteral("\""));
  // The null QString among the values reads back as an empty field; QString compares null and
  // empty as equal.
  EXPECT_EQ(read, values) << line.toStdString();

  EXPECT_EQ(CKRUtility::QuoteCsvField(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
}

TEST(KanaConversion, ToHiragana) {
  // A voicing mark joins the kana before it, so two half-width characters become one. After a kana
  // with no voiced form in the result (ｳﾞ) the mark is dropped, and a leading mark is kept as it
  // is. ヴ, ヵ and ヶ pass through unchanged.
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("ｶﾞｯｺｳ"), QStringLiteral("がっこう")},
      {QStringLiteral("パン"), QStringLiteral("ぱん")},
      {QStringLiteral("ABC"), QStringLiteral("ABC")},
      {QStringLiteral("ｳﾞ"), QStringLiteral("う")},
      {QStringLiteral("ﾊﾟﾝ"), QStringLiteral("ぱん")},
      {QStringLiteral("メロンパン"), QStringLiteral("めろんぱん")},
      {QStringLiteral("ヴヵヶ"), QStringLiteral("ヴヵヶ")},
      {QStringLiteral("ｰー"), QStringLiteral("ーー")},
      {QStringLiteral("ﾞｶ"), QStringLiteral("ﾞか")},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CKRUtility::ToHiragana(in), out) << in.toStdString();
}

TEST(KanaConversion, ToFullWidth) {
  // ASCII letters, digits, blanks and punctuation widen too, and '.' becomes the Japanese full
  // stop. The mark after ｱ, which has no voiced form, disappears.
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("ｶﾞ-1,2."), QStringLiteral("ガ‐１、２。")},
      {QStringLiteral("a b"), QStringLiteral("ａ ｂ")},
      {QStringLiteral("ﾎﾟｯﾌﾟ!"), QStringLiteral("ポップ!")},
      {QStringLiteral("ｱﾞ"), QStringLiteral("ア")},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CKRUtility::ToFullWidth(in), out) << in.toStdString();
}

TEST(KanaConversion, TablesLineUp) {
  // The tables are parallel: a character's position in one is its position in the others.
  // Inserting or removing an entry in a single table shifts the pairs behind it, which the sizes
  // and the two conversions below reveal.
  EXPECT_EQ(KR_KANA_HIRAGANA.size(), 81);
  EXPECT_EQ(KR_KANA_KATAKANA.size(), 81);
  for (const QString* t : {&KR_KANA_HALF_KATAKANA, &KR_KANA_HIRAGANA_VOICED, &KR_KANA_HIRAGANA_SEMIVOICED,
                           &KR_KANA_KATAKANA_VOICED, &KR_KANA_KATAKANA_SEMIVOICED}) {
    EXPECT_EQ(t->size(), 56) << t->toStdString();
  }
  EXPECT_EQ(KR_ALNUM_HALF.size(), 65);
  EXPECT_EQ(KR_ALNUM_FULL.size(), 65);
  // Every full-width katakana converts to the hiragana at the same position.
  EXPECT_EQ(CKRUtility::ToHiragana(KR_KANA_KATAKANA), KR_KANA_HIRAGANA);
  // The half-width table pairs with just the first 56 of the 81 full-width katakana.
  EXPECT_EQ(CKRUtility::ToFullWidth(KR_KANA_HALF_KATAKANA), KR_KANA_KATAKANA.left(56));
}

TEST(GetCharCountInBytes, CountsCp932Bytes) {
  struct Case {
    QString text;
    int bytes;
    int count;
  };
  // The count is of whole characters that fit into the byte budget. "aパン" needs 1 + 2 bytes for
  // its first two characters, so 2 bytes hold one character and 3 bytes hold two.
  const Case cases[] = {
      {QStringLiteral("ｱｲ"), 1, 1},      // half-width katakana: one byte each
      {QStringLiteral("ｱｲ"), 2, 2},
      {QStringLiteral("aパン"), 2, 1},   // the double-byte letter does not fit
      {QStringLiteral("aパン"), 3, 2},
      {QStringLiteral("パa"), 1, 0},
      {QStringLiteral("abc"), 10, 3},
      {QString(), 5, 0},
      {QStringLiteral("abc"), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CKRUtility::GetCharCountInBytes(c.text, c.bytes), c.count)
        << c.text.toStdString() << " in " << c.bytes;
  }
}

TEST(PadZero, Table) {
  // The width is exact: short text is filled with zeros on the left, and long text keeps its
  // rightmost characters, so width 2 turns "123" into "23". Widths 0 and 51 give an empty string;
  // at 50 an empty text yields the whole of KR_ZERO_PAD.
  EXPECT_EQ(CKRUtility::PadZero(5, QStringLiteral("123")), QStringLiteral("00123"));
  EXPECT_EQ(CKRUtility::PadZero(2, QStringLiteral("123")), QStringLiteral("23"));
  EXPECT_EQ(CKRUtility::PadZero(0, QStringLiteral("123")), QString());
  EXPECT_EQ(CKRUtility::PadZero(51, QStringLiteral("123")), QString());
  EXPECT_EQ(CKRUtility::PadZero(50, QString()), KR_ZERO_PAD);
  EXPECT_EQ(CKRUtility::PadZero(1, QString()), QStringLiteral("0"));
}

TEST(SqlAndUtf8, Conversions) {
  EXPECT_EQ(CKRUtility::QuoteSql(QStringLiteral("O'Neil's")), QStringLiteral("'O''Neil''s'"));
  EXPECT_EQ(CKRUtility::QuoteSql(QString()), QStringLiteral("''"));
  const QString text = QStringLiteral("メロンパン ü");
  const QByteArray utf8 = CKRUtility::StringToUtf8(text);
  EXPECT_EQ(utf8, QByteArray("\xE3\x83\xA1\xE3\x83\xAD\xE3\x83\xB3\xE3\x83\x91\xE3\x83\xB3 \xC3\xBC"));
  // The byte after the last one must be a terminator, so that constData() can be handed on as a C
  // string.
  EXPECT_EQ(utf8.constData()[utf8.size()], '\0');
  EXPECT_EQ(CKRUtility::Utf8ToString(utf8), text);
}

TEST(OpenTextFile, ModesAndEncodings) {
  EXPECT_EQ(CKRUtility::GetFileModeText(0), QStringLiteral("r"));
  EXPECT_EQ(CKRUtility::GetFileModeText(1), QStringLiteral("w"));
  EXPECT_EQ(CKRUtility::GetFileModeText(2), QStringLiteral("a+"));
  // Unknown mode numbers fall back to read, and an encoding number other than UTF-8's falls back
  // to UNICODE.
  EXPECT_EQ(CKRUtility::GetFileModeText(7), QStringLiteral("r"));
  EXPECT_EQ(CKRUtility::GetEncodingText(1), QStringLiteral("UTF-8"));
  EXPECT_EQ(CKRUtility::GetEncodingText(2), QStringLiteral("UNICODE"));
  EXPECT_EQ(CKRUtility::GetEncodingText(0), QStringLiteral("UNICODE"));

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString u16 = dir.filePath(QStringLiteral("u16.txt"));
  const QString u8 = dir.filePath(QStringLiteral("u8.txt"));
  {
    mv::TextFile f;
    EXPECT_FALSE(CKRUtility::OpenTextFile(f, u16, CKRUtility::FILE_MODE_READ, CKRUtility::ENCODING_UNICODE));
    EXPECT_FALSE(f.isOpen());
    // The file does not exist yet, so failing here shows that mode 9 did not open it for writing,
    // which would have created it.
    EXPECT_FALSE(CKRUtility::OpenTextFile(f, u16, 9, CKRUtility::ENCODING_UNICODE));  // unknown: read
  }
  {
    mv::TextFile f;
    ASSERT_TRUE(CKRUtility::OpenTextFile(f, u16, CKRUtility::FILE_MODE_WRITE, CKRUtility::ENCODING_UNICODE));
    EXPECT_TRUE(f.writeLine(QStringLiteral("A")));
    EXPECT_TRUE(f.close());
  }
  {
    mv::TextFile f;
    ASSERT_TRUE(CKRUtility::OpenTextFile(f, u16, CKRUtility::FILE_MODE_APPEND, CKRUtility::ENCODING_UNICODE));
    EXPECT_TRUE(f.writeLine(QStringLiteral("B")));
    EXPECT_TRUE(f.close());
  }
  // The mark FF FE appears once, so appending did not add a second one: 2 bytes, then 6 for each
  // line, make 14. The length is passed because the data holds zero bytes, at which a plain C
  // string would end. The literal is split because 'A' is a hex digit and would be taken into the
  // \xFE escape.
  EXPECT_EQ(BytesOf(u16), QByteArray("\xFF\xFE" "A\0\r\0\n\0B\0\r\0\n\0", 14));
  {
    mv::TextFile f;
    ASSERT_TRUE(CKRUtility::OpenTextFile(f, u8, CKRUtility::FILE_MODE_WRITE, CKRUtility::ENCODING_UTF8));
    EXPECT_TRUE(f.writeLine(QStringLiteral("ü")));
    EXPECT_TRUE(f.close());
  }
  EXPECT_EQ(BytesOf(u8), QByteArray("\xEF\xBB\xBF\xC3\xBC\r\n"));
  {
    mv::TextFile f;
    ASSERT_TRUE(CKRUtility::OpenTextFile(f, u8, CKRUtility::FILE_MODE_READ, CKRUtility::ENCODING_UTF8));
    QString line;
    ASSERT_TRUE(f.readLine(line));
    // The line comes back without the byte order mark and without its line end.
    EXPECT_EQ(line, QStringLiteral("ü"));
  }
}

}  // namespace
