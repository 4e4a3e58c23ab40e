#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace mv {
namespace {

QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void putBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray utf16le(const QString& s) {
  QByteArray out;
  for (QChar c : s) {
    out.append(static_cast<char>(c.unicode() & 0xFF));
    out.append(static_cast<char>(c.unicode() >> 8));
  }
  return out;
}

QStringList readAll(const QString& path, TextEncoding enc, TextEncoding* detected = nullptr) {
  TextFile f;
  QStringList lines;
  if (!f.open(path, TextMode::Read, enc)) return {QStringLiteral("<open failed>")};
  QString line;
  while (f.readLine(line)) lines << line;
  if (detected) *detected = f.encoding();
  EXPECT_TRUE(f.close());
  return lines;
}

const QByteArray kBom16("\xFF\xFE", 2);
const QByteArray kBom8("\xEF\xBB\xBF", 3);

class TextFileTest : public ::testing::Test {
 protected:
  QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
  QTemporaryDir dir_;
};

// What "w" writes, per encoding: BOM rules, CR LF for every "\n", nothing
// else changed.
TEST_F(TextFileTest, WriteModeBomAndLineEnds) {
  struct Case {
    TextEncoding enc;
    bool utf8Bom;
    QByteArray expected;
  };
  const QString text = QStringLiteral("a\u3042\nb\rc");  // a lone CR is written as is
  const Case cases[] = {
      {TextEncoding::Utf16LE, false, kBom16 + utf16le(QStringLiteral("a\u3042\r\nb\rc\r\nz\r\n"))},
      {TextEncoding::Utf8, false, QByteArray("a\xE3\x81\x82\r\nb\rc\r\nz\r\n")},
      {TextEncoding::Utf8, true, kBom8 + QByteArray("a\xE3\x81\x82\r\nb\rc\r\nz\r\n")},
      {TextEncoding::Ansi, false, QByteArray("a\x82\xA0\r\nb\rc\r\nz\r\n")},
  };
  for (const Case& c : cases) {
    const QString p = path("w.txt");
    putBytes(p, "old content that must go");
    TextFile f;
    ASSERT_TRUE(f.open(p, TextMode::Write, c.enc, c.utf8Bom));
    EXPECT_TRUE(f.writeLine(text));
    EXPECT_TRUE(f.writeLine(QStringLiteral("z")));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(bytesOf(p).toHex(' '), c.expected.toHex(' ')) << int(c.enc) << c.utf8Bom;
  }
  // An empty "w" file still carries its BOM.
  TextFile f;
  ASSERT_TRUE(f.open(path("empty.txt"), TextMode::Write, TextEncoding::Utf16LE));
  EXPECT_TRUE(f.close());
  EXPECT_EQ(bytesOf(path("empty.txt")), kBom16);
}

// "a+": created with a BOM when missing or empty; an existing file gets no
// second BOM and keeps the encoding its BOM declares.
TEST_F(TextFileTest, AppendModeBomRules) {
  const QString p = path("a.txt");
  for (int round = 0; round < 2; ++round) {
    TextFile f;
    ASSERT_TRUE(f.open(p, TextMode::Append, TextEncoding::Utf16LE));
    EXPECT_TRUE(f.writeLine(QStringLiteral("line%1").arg(round)));
    EXPECT_TRUE(f.close());
  }
  EXPECT_EQ(bytesOf(p), kBom16 + utf16le(QStringLiteral("line0\r\nline1\r\n")));

  putBytes(path("empty.txt"), {});
  {
    TextFile f;
    ASSERT_TRUE(f.open(path("empty.txt"), TextMode::Append, TextEncoding::Utf16LE));
    EXPECT_TRUE(f.write(QStringLiteral("x")));
    EXPECT_TRUE(f.close());
  }
  EXPECT_EQ(bytesOf(path("empty.txt")), kBom16 + utf16le(QStringLiteral("x")));

  putBytes(path("u8.txt"), kBom8 + "first\r\n");
  {
    TextFile f;
    ASSERT_TRUE(f.open(path("u8.txt"), TextMode::Append, TextEncoding::Utf16LE));
    EXPECT_EQ(f.encoding(), TextEncoding::Utf8);
    EXPECT_TRUE(f.writeLine(QStringLiteral("\u00E9")));
    EXPECT_TRUE(f.close());
  }
  EXPECT_EQ(bytesOf(path("u8.txt")), kBom8 + "first\r\n\xC3\xA9\r\n");
}

// "r": the BOM decides over the given encoding; CR LF, LF and a lone CR all
// end a line; a last line without an end still counts.
TEST_F(TextFileTest, ReadModeBomDetectionAndLineEnds) {
  struct Case {
    const char* what;
    QByteArray bytes;
    TextEncoding given;
    TextEncoding detected;
    QStringList lines;
  };
  const QStringList mixed{QStringLiteral("a"), QStringLiteral("b"), QString(), QStringLiteral("c"),
                          QStringLiteral("\u3042")};
  const Case cases[] = {
      {"utf16 bom", kBom16 + utf16le(QStringLiteral("a\r\nb\n\rc\r\u3042")), TextEncoding::Ansi,
       TextEncoding::Utf16LE, mixed},
      {"utf8 bom", kBom8 + QByteArray("a\r\nb\n\rc\r\xE3\x81\x82"), TextEncoding::Utf16LE,
       TextEncoding::Utf8, mixed},
      {"utf16 no bom", utf16le(QStringLiteral("a\r\nb\n\rc\r\u3042\r\n")), TextEncoding::Utf16LE,
       TextEncoding::Utf16LE, mixed},
      {"ansi", QByteArray("a\r\nb\n\rc\r\x82\xA0\n"), TextEncoding::Ansi, TextEncoding::Ansi, mixed},
      {"empty", QByteArray(), TextEncoding::Utf16LE, TextEncoding::Utf16LE, {}},
      {"bom only", kBom16, TextEncoding::Utf8, TextEncoding::Utf16LE, {}},
      {"one line end", kBom16 + utf16le(QStringLiteral("\r\n")), TextEncoding::Utf16LE,
       TextEncoding::Utf16LE, {QString()}},
      // A truncated UTF-16 file loses only its odd last byte.
      {"odd bytes", kBom16 + utf16le(QStringLiteral("a\nbc")) + "d", TextEncoding::Utf16LE,
       TextEncoding::Utf16LE, {QStringLiteral("a"), QStringLiteral("bc")}},
      {"bad utf8", QByteArray("ok\n\xFF\xC3"), TextEncoding::Utf8, TextEncoding::Utf8,
       {QStringLiteral("ok"), QStringLiteral("\uFFFD\uFFFD")}},
  };
  for (const Case& c : cases) {
    const QString p = path("r.txt");
    putBytes(p, c.bytes);
    TextEncoding detected{};
    EXPECT_EQ(readAll(p, c.given, &detected), c.lines) << c.what;
    EXPECT_EQ(detected, c.detected) << c.what;
  }
}

// Lines and characters that straddle the read chunks come out whole.
TEST_F(TextFileTest, LongFilesReadBackAcrossChunkBoundaries) {
  QStringList lines;
  const QString alphabet = QStringLiteral("a\u3042\u6F22\uFF71x\u30FC");
  for (int i = 0; i < 4000; ++i) {
    QString l;
    for (int j = 0; j < i % 131; ++j) l += alphabet[(i + j) % alphabet.size()];
    lines << l;
  }
  for (TextEncoding enc : {TextEncoding::Utf16LE, TextEncoding::Utf8, TextEncoding::Ansi}) {
    const QString p = path("long.txt");
    TextFile f;
    ASSERT_TRUE(f.open(p, TextMode::Write, enc));
    for (const QString& l : lines) ASSERT_TRUE(f.writeLine(l));
    ASSERT_TRUE(f.close());
    EXPECT_EQ(f.unmappableCount(), 0);
    EXPECT_TRUE(readAll(p, enc) == lines) << "encoding " << int(enc);
  }
  // A CR as the last byte of the first chunk and its LF in the next one are
  // one line end, not two.
  const QString p = path("crlf.txt");
  putBytes(p, QByteArray(65538, 'x') + "\r\ny");
  const QStringList got = readAll(p, TextEncoding::Utf8);
  ASSERT_EQ(got.size(), 2);
  EXPECT_EQ(got[0].size(), 65538);
  EXPECT_EQ(got[1], QStringLiteral("y"));
}

TEST_F(TextFileTest, OpenAndWriteFailuresAreReported) {
  TextFile f;
  EXPECT_FALSE(f.open(path("missing.txt"), TextMode::Read, TextEncoding::Utf16LE));
  EXPECT_FALSE(f.isOpen());
  EXPECT_FALSE(f.errorText().isEmpty());
  EXPECT_FALSE(QFile::exists(path("missing.txt"))) << "read never creates";
  QString line;
  EXPECT_FALSE(f.readLine(line));
  EXPECT_FALSE(f.write(QStringLiteral("x")));

  EXPECT_FALSE(f.open(dir_.path(), TextMode::Read, TextEncoding::Utf16LE)) << "a folder";
  EXPECT_FALSE(f.open(path("no/such/folder/x.txt"), TextMode::Write, TextEncoding::Utf16LE));
  EXPECT_FALSE(f.open(path("no/such/folder/x.txt"), TextMode::Append, TextEncoding::Utf16LE));

  // A full disk: the failure shows in write() or at the latest in close().
  if (QFile::exists(QStringLiteral("/dev/full"))) {
    TextFile full;
    if (full.open(QStringLiteral("/dev/full"), TextMode::Write, TextEncoding::Utf8)) {
      bool ok = true;
      for (int i = 0; i < 10 && ok; ++i) ok = full.writeLine(QString(10000, u'x'));
      ok = full.close() && ok;
      EXPECT_FALSE(ok);
      EXPECT_FALSE(full.errorText().isEmpty());
    } else {
      EXPECT_FALSE(full.errorText().isEmpty()) << "the BOM-less open may only fail with a reason";
    }
  }
}

// CP932 through iconv: the code page's own mappings both ways; what it
// cannot encode becomes "?" and is counted.
TEST(AnsiCodePage, RoundTripAndUnmappableCharacters) {
  struct Case {
    QString text;
    QByteArray bytes;
  };
  const Case cases[] = {
      {QStringLiteral("abc\\~"), QByteArray("abc\\~")},
      {QStringLiteral("\u3042\u30A2"), QByteArray("\x82\xA0\x83\x41")},  // hiragana, katakana
      {QStringLiteral("\uFF71\uFF9E"), QByteArray("\xB1\xDE")},          // half-width kana
      {QStringLiteral("\u6F22\u5B57"), QByteArray("\x8A\xBF\x8E\x9A")},  // kanji
      {QStringLiteral("\u2460\u2252"), QByteArray("\x87\x40\x81\xE0")},  // NEC special row
      {QStringLiteral("\uFF5E\uFF0D\u2225\uFFE0"), QByteArray("\x81\x60\x81\x7C\x81\x61\x81\x91")},
      {QString(), QByteArray()},
  };
  for (const Case& c : cases) {
    int bad = -1;
    EXPECT_EQ(toAnsi(c.text, &bad).toHex(' '), c.bytes.toHex(' ')) << c.text.toStdString();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(fromAnsi(c.bytes), c.text);
  }

  int bad = 0;
  EXPECT_EQ(toAnsi(QStringLiteral("a\u00E4\U0001F600b\u20AC"), &bad), QByteArray("a??b?"));
  EXPECT_EQ(bad, 3) << "a surrogate pair is one character";
  QString lone;
  lone.append(QChar(0xD800));
  lone.append(u'z');
  EXPECT_EQ(toAnsi(lone, &bad), QByteArray("?z"));
  EXPECT_EQ(bad, 1);

  // Bytes that are no CP932 character decode to U+FFFD, never vanish.
  EXPECT_EQ(fromAnsi(QByteArray("a\x82")), QStringLiteral("a\uFFFD"));
  EXPECT_EQ(fromAnsi(QByteArray("\xA0z")), QStringLiteral("\uFFFDz"));

  // TextFile counts what its writes could not encode.
  QTemporaryDir dir;
  TextFile f;
  ASSERT_TRUE(f.open(dir.filePath(QStringLiteral("a.txt")), TextMode::Write, TextEncoding::Ansi));
  EXPECT_TRUE(f.write(QStringLiteral("\u00E4\u00F6")));
  EXPECT_TRUE(f.write(QStringLiteral("x\u00FC")));
  EXPECT_EQ(f.unmappableCount(), 3);
  EXPECT_TRUE(f.close());
  EXPECT_EQ(bytesOf(dir.filePath(QStringLiteral("a.txt"))), QByteArray("??x?"));
}

}  // namespace
}  // namespace mv
