/*
 * Checks the decoder on byte arrays built in memory, and the retry loop with an opener that fails
 * a set number of times. The decoder tests touch no file. The retry test writes one file, then
 * compares attempts, recorded pauses and new log lines for each number of failures. Its opener is
 * installed globally, so each round has to take it out again.
 */
#include "shell/link_command_file.h"

#include "shell/shell_test_support.h"

#include <gtest/gtest.h>

namespace {

using mv::LinkFileEncoding;

// Writes the low byte first, whatever the byte order of the machine: U+3000 becomes 00 30.
QByteArray Utf16(const QString& text, bool bom) {
  QByteArray bytes = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
  for (const QChar c : text) {
    bytes.append(static_cast<char>(c.unicode() & 0xFF));
    bytes.append(static_cast<char>(c.unicode() >> 8));
  }
  return bytes;
}

QByteArray Utf8Bom(const QString& text) { return QByteArray("\xEF\xBB\xBF") + text.toUtf8(); }

// In the ANSI row the ten bytes pair up into five units, 43 3A giving U+3A43. The final 0D 0A
// becomes the single character U+0A0D, which is no line end, so one line comes out.
TEST(LinkCommandFile, DecoderTable) {
  const QString path = QStringLiteral("/srv/link/売上.txt");
  const struct {
    const char* name;
    QByteArray bytes;
    LinkFileEncoding encoding;
    QStringList lines;
    int replaced;
  } cases[] = {
      {"UTF-16LE with BOM, CR LF", Utf16(path + "\r\n 1 \r\n", true), LinkFileEncoding::Utf16LeBom, {path, "1"}, 0},
      {"UTF-8 with BOM, LF", Utf8Bom(path + "\n1\n"), LinkFileEncoding::Utf8Bom, {path, "1"}, 0},
      {"no BOM is UTF-16LE", Utf16(path + "\r\n0", false), LinkFileEncoding::Utf16LeNoBom, {path, "0"}, 0},
      {"lone CR", Utf16("a\rb\r\rc", true), LinkFileEncoding::Utf16LeBom, {"a", "b", "", "c"}, 0},
      {"mixed ends", Utf16("a\r\nb\nc\r", true), LinkFileEncoding::Utf16LeBom, {"a", "b", "c"}, 0},
      {"trimmed, full-width space too", Utf16(QStringLiteral("\t x \u3000\r\n"), true), LinkFileEncoding::Utf16LeBom,
       {"x"}, 0},
      {"odd byte count", Utf16("ab", true) + QByteArray("c", 1), LinkFileEncoding::Utf16LeBom,
       {QStringLiteral("ab\uFFFD")}, 1},
      {"lone surrogate", Utf16(QString(QChar(0xD800)) + "x", true), LinkFileEncoding::Utf16LeBom,
       {QStringLiteral("\uFFFDx")}, 1},
      {"invalid UTF-8", QByteArray("\xEF\xBB\xBF" "a\xFF" "b\n"), LinkFileEncoding::Utf8Bom, {QStringLiteral("a\uFFFDb")},
       1},
      {"empty file", QByteArray(), LinkFileEncoding::Utf16LeNoBom, {}, 0},
      {"BOM only", QByteArray("\xFF\xFE", 2), LinkFileEncoding::Utf16LeBom, {}, 0},
      {"an ANSI path without BOM reads as UTF-16LE", QByteArray("C:\\a.txt\r\n"), LinkFileEncoding::Utf16LeNoBom,
       {QStringLiteral("\u3A43\u615C\u742E\u7478\u0A0D")}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const mv::LinkCommandText text = mv::DecodeLinkCommandFile(c.bytes);
    EXPECT_EQ(text.encoding, c.encoding);
    EXPECT_EQ(text.lines, c.lines);
    EXPECT_EQ(text.replaced, c.replaced);
    EXPECT_FALSE(text.truncated);
  }
}

TEST(LinkCommandFile, OnlyTheFirst64KiBCount) {
  QByteArray bytes = Utf16(QStringLiteral("first\r\n"), true);
  // The mark and "first" with its CR LF take 2 + 14 = 16 bytes, so the cap cuts the run of A after
  // 65520 bytes. Each pair of them reads as U+4141, which makes 32760 characters. The even offset
  // leaves no odd last byte to be replaced.
  bytes.append(QByteArray(mv::kLinkCommandFileCap, 'A'));
  const mv::LinkCommandText text = mv::DecodeLinkCommandFile(bytes);
  EXPECT_TRUE(text.truncated);
  ASSERT_EQ(text.lines.size(), 2);
  EXPECT_EQ(text.lines[0], QStringLiteral("first"));
  EXPECT_EQ(text.lines[1].size(), (mv::kLinkCommandFileCap - bytes.indexOf('A')) / 2);
}

TEST(LinkCommandFile, OpensAreRetriedTwelveTimesOnTheSleeper) {
  shelltest::Terminal terminal;
  const QString path = terminal.InLink(QStringLiteral("start.txt"));
  ASSERT_TRUE(shelltest::WriteBytes(path, shelltest::PosFile({"x"})));
  const struct {
    int failures;
    bool read;
    int attempts;
    int retries;
  } cases[] = {{0, true, 1, 0}, {11, true, 12, 11}, {12, false, 12, 11}, {50, false, 12, 11}};
  // Up to 11 failures still leave an attempt that succeeds; from 12 on the result is the same
  // however many more would follow.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failures);
    // The terminal serves all rows, so the pauses are cleared here and the log lines are counted
    // as a difference from before the call.
    terminal.sleeper.clear();
    mv::FailingLinkFileOpener opener(c.failures);
    mv::setLinkFileOpener(&opener);
    const int logged = terminal.LogCount(QStringLiteral("was not opened. Retry."));
    mv::LinkCommandText text;
    EXPECT_EQ(mv::ReadLinkCommandFile(path, QStringLiteral("test"), &text), c.read);
    // Must come before the end of the round, where the local opener is destroyed and the global
    // pointer would dangle.
    mv::setLinkFileOpener(nullptr);
    EXPECT_EQ(opener.Attempts(), c.attempts);
    // Parentheses give a vector of c.retries elements, each 100; for no retries it is empty.
    EXPECT_EQ(terminal.sleeper.pauses(), std::vector<int>(static_cast<size_t>(c.retries), 100));
    EXPECT_EQ(terminal.LogCount(QStringLiteral("was not opened. Retry.")) - logged, c.retries);
    // The lines are compared only after a successful read, since a failed one does not fill text.
    if (c.read) {
      EXPECT_EQ(text.lines, QStringList{"x"});
    }
  }
  // A file that does not exist fails the same way with the real opener.
  mv::LinkCommandText text;
  EXPECT_FALSE(mv::ReadLinkCommandFile(terminal.InLink(QStringLiteral("none.txt")), QStringLiteral("test"), &text));
}

}  // namespace
