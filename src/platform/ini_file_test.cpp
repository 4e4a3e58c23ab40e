#include "platform/ini_file.h"

#include "platform/durable_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace mv {
namespace {

const QString kTestData = QStringLiteral(MV_TESTDATA_DIR);

void putBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QByteArray utf16File(const QString& text) {
  QByteArray out("\xFF\xFE", 2);
  for (QChar c : text) {
    out.append(static_cast<char>(c.unicode() & 0xFF));
    out.append(static_cast<char>(c.unicode() >> 8));
  }
  return out;
}

unsigned modeOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Only the edited lines change: BOM, CR LF, comments, unknown keys, a line
// without "=" and a hex value all come out as they were; new keys land at the
// end of their section, a new section at the end of the file.
TEST(IniFile, EditOfUtf16FileMatchesExpectedBytes) {
  QTemporaryDir dir;
  const QString p = dir.filePath(QStringLiteral("settings.ini"));
  ASSERT_TRUE(QFile::copy(kTestData + QStringLiteral("/settings_utf16.ini"), p));
  ASSERT_TRUE(QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
  const unsigned modeBefore = modeOf(p);

  IniFile ini(p);
  ASSERT_TRUE(ini.load());
  EXPECT_EQ(ini.encoding(), IniFile::Encoding::Utf16LE);
  EXPECT_EQ(ini.readInt(QStringLiteral("System"), QStringLiteral("COLOR"), 0), 0x11c);
  ini.writeString(QStringLiteral("system"), QStringLiteral("language"), QStringLiteral("1"));
  ini.writeString(QStringLiteral("SYSTEM"), QStringLiteral("NEW_KEY"), QStringLiteral("added"));
  ini.writeString(QStringLiteral("camera"), QStringLiteral("HEIGHT"), QStringLiteral("960"));
  ini.writeString(QStringLiteral("EMPTY"), QStringLiteral("K"), QStringLiteral("v"));
  ini.writeString(QStringLiteral("Shop"), QStringLiteral("title"), QStringLiteral("\u30D1\u30F3\u5C4B\u2460"));
  ini.writeString(QStringLiteral("Link"), QStringLiteral("PORT"), QString());
  ASSERT_TRUE(ini.save()) << ini.errorText().toStdString();

  const QByteArray expected = bytesOf(kTestData + QStringLiteral("/settings_utf16_expected.ini"));
  EXPECT_EQ(bytesOf(p).toHex(' '), expected.toHex(' '));
  EXPECT_EQ(modeOf(p), modeBefore) << "the file keeps its mode";
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.ini")})
      << "no temporary file left behind";

  IniFile again(p);
  ASSERT_TRUE(again.load());
  EXPECT_EQ(again.readString(QStringLiteral("Camera"), QStringLiteral("NAME")), QStringLiteral("  Basler acA "));
  EXPECT_EQ(again.readString(QStringLiteral("system"), QStringLiteral("VENDOR_EXTRA")), QStringLiteral("kept as it is"));
  EXPECT_EQ(again.readInt(QStringLiteral("System"), QStringLiteral("LANGUAGE"), -1), 1);
  EXPECT_EQ(again.sections(), (QStringList{QStringLiteral("System"), QStringLiteral("Camera"), QStringLiteral("Empty"),
                                           QStringLiteral("Shop"), QStringLiteral("Link")}));
  EXPECT_EQ(again.keys(QStringLiteral("system")),
            (QStringList{QStringLiteral("ROOT_DIR"), QStringLiteral("LANGUAGE"), QStringLiteral("COLOR"),
                         QStringLiteral("VENDOR_EXTRA"), QStringLiteral("NEW_KEY")}));
  EXPECT_FALSE(again.hasKey(QStringLiteral("System"), QStringLiteral("a line without equals")));
  EXPECT_TRUE(again.hasKey(QStringLiteral("Link"), QStringLiteral("port")));
  EXPECT_TRUE(again.hasSection(QStringLiteral("EMPTY")));
}

const char kRules[] =
    "top=before any section\r\n"
    "[Values]\r\n"
    "plain=abc\r\n"
    "  spaced  =   two words  \t\r\n"
    "dq=\"  quoted  \"\r\n"
    "sq='single'\r\n"
    "mixed=\"abc'\r\n"
    "lone=\"\r\n"
    "emptyquotes=\"\"\r\n"
    "empty=\r\n"
    "eq=a=b\r\n"
    "dup=first\r\n"
    "dup=second\r\n"
    ";commented=1\r\n"
    "no equals here\r\n"
    "[Numbers]\r\n"
    "dec=42\r\n"
    "neg=-17\r\n"
    "plus=+5\r\n"
    "hex=0x11c\r\n"
    "hexUpper=0X1F\r\n"
    "hexNoDigits=0xzz\r\n"
    "negHex=-0x10\r\n"
    "lead=12abc\r\n"
    "none=abc\r\n"
    "blank=\r\n"
    "quoted=\"7\"\r\n"
    "spaced=   8   \r\n"
    "wrap=4294967295\r\n"
    "huge=99999999999\r\n"
    "long=0000000000000000000000000000012\r\n";  // 31 characters

// GetPrivateProfileString and GetPrivateProfileInt rules, as a table.
TEST(IniFile, ReadingRules) {
  QTemporaryDir dir;
  const QString p = dir.filePath(QStringLiteral("rules.ini"));
  putBytes(p, utf16File(QString::fromLatin1(kRules)));
  IniFile ini(p);
  ASSERT_TRUE(ini.load());

  struct StringCase {
    const char* section;
    const char* key;
    const char* def;
    int maxChars;
    const char* expected;
  };
  const StringCase strings[] = {
      {"Values", "plain", "d", 0, "abc"},
      {"VALUES", "PLAIN", "d", 0, "abc"},               // case-insensitive
      {" Values ", " plain ", "d", 0, "abc"},           // names are trimmed
      {"Values", "spaced", "d", 0, "two words"},        // blanks around key and value
      {"Values", "dq", "d", 0, "  quoted  "},           // quotes stripped, inside kept
      {"Values", "sq", "d", 0, "single"},
      {"Values", "mixed", "d", 0, "\"abc'"},            // unmatched quotes stay
      {"Values", "lone", "d", 0, "\""},
      {"Values", "emptyquotes", "d", 0, ""},
      {"Values", "empty", "d", 0, ""},                  // present but empty: not the default
      {"Values", "eq", "d", 0, "a=b"},                  // split at the first "="
      {"Values", "dup", "d", 0, "first"},               // the first of duplicates
      {"Values", "missing", "def", 0, "def"},
      {"Values", "missing", "def  \t", 0, "def"},       // the default loses trailing blanks
      {"Nowhere", "plain", "def", 0, "def"},
      {"Values", "", "def", 0, "def"},
      {"", "top", "def", 0, "def"},                     // lines before any section are no keys
      {"Values", ";commented", "def", 0, "def"},        // comments are no keys
      {"Values", "no equals here", "def", 0, "def"},    // nor is a line without "="
      {"Values", "plain", "d", 3, "ab"},                // buffer of 3: two characters
      {"Values", "plain", "d", 1, ""},
      {"Values", "plain", "d", 4, "abc"},
      {"Values", "dq", "d", 5, "  qu"},                 // the limit applies after quote removal
      {"Values", "missing", "default", 4, "def"},       // and to the default too
  };
  for (const StringCase& c : strings) {
    EXPECT_EQ(ini.readString(QString::fromLatin1(c.section), QString::fromLatin1(c.key),
                             QString::fromLatin1(c.def), c.maxChars)
                  .toStdString(),
              c.expected)
        << "[" << c.section << "] " << c.key << " max " << c.maxChars;
  }

  struct IntCase {
    const char* key;
    int expected;
  };
  const IntCase ints[] = {
      {"dec", 42},         {"neg", -17},         {"plus", 5},    {"hex", 284},
      {"hexUpper", 0},     {"hexNoDigits", 0},   {"negHex", -16}, {"lead", 12},
      {"none", 0},         {"blank", -99},       {"missing", -99}, {"quoted", 7},
      {"spaced", 8},       {"wrap", -1},         {"huge", 1215752191},
      {"long", 0},  // only the first 29 characters count, all zeros
  };
  for (const IntCase& c : ints) {
    EXPECT_EQ(ini.readInt(QStringLiteral("numbers"), QString::fromLatin1(c.key), -99), c.expected) << c.key;
  }
  EXPECT_EQ(IniFile::getInt(p, QStringLiteral("Numbers"), QStringLiteral("hex"), 0), 284);
  EXPECT_EQ(IniFile::getString(p, QStringLiteral("Values"), QStringLiteral("sq")), QStringLiteral("single"));
}

TEST(IniFile, RemoveKeyAndSection) {
  QTemporaryDir dir;
  const QString p = dir.filePath(QStringLiteral("r.ini"));
  putBytes(p, utf16File(QStringLiteral("[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n[C]\r\nw=4\r\n")));
  IniFile ini(p);
  ASSERT_TRUE(ini.load());
  ini.removeKey(QStringLiteral("a"), QStringLiteral("X"));
  ini.removeSection(QStringLiteral("b"));
  ini.removeKey(QStringLiteral("nowhere"), QStringLiteral("x"));
  ASSERT_TRUE(ini.save());
  EXPECT_EQ(bytesOf(p), utf16File(QStringLiteral("[A]\r\ny=2\r\n\r\n[C]\r\nw=4\r\n")));
}

// An ANSI file is CP932 and stays so; the lines the edit did not touch keep
// their bytes, even bytes that are no CP932 character. LF-only line ends
// become CR LF.
TEST(IniFile, AnsiFileIsReadAsCp932AndStaysAnsi) {
  QTemporaryDir dir;
  const QString p = dir.filePath(QStringLiteral("ansi.ini"));
  putBytes(p, "[A]\nname=\x82\xA0\nodd=\x82\n");
  IniFile ini(p);
  ASSERT_TRUE(ini.load());
  EXPECT_EQ(ini.encoding(), IniFile::Encoding::Ansi);
  EXPECT_EQ(ini.readString(QStringLiteral("A"), QStringLiteral("name")), QStringLiteral("\u3042"));
  ini.writeString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("\u30A2\u00E4"));
  ASSERT_TRUE(ini.save());
  EXPECT_EQ(bytesOf(p), QByteArray("[A]\r\nname=\x82\xA0\r\nodd=\x82\r\nx=\x83\x41?\r\n"));

  // An existing empty file has no BOM and so is ANSI, as the profile API has it.
  putBytes(p, {});
  ASSERT_TRUE(IniFile::writeStringTo(p, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")));
  EXPECT_EQ(bytesOf(p), QByteArray("[S]\r\nk=v\r\n"));
}

// Files without a BOM that are UTF-8 (as Linux editors write them) are read
// and written back as UTF-8; a UTF-8 BOM is no part of the first line; what
// is not UTF-8, or plain ASCII, stays the ANSI code page.
TEST(IniFile, NarrowFilesKeepTheirEncoding) {
  struct Case {
    const char* name;
    QByteArray bytes;
    IniFile::Encoding encoding;
    QByteArray saved;  // after writing x=ア (U+30A2)
  };
  const Case cases[] = {
      {"UTF-8 without BOM", "[A]\nname=\xE3\x81\x82\n", IniFile::Encoding::Utf8,
       "[A]\r\nname=\xE3\x81\x82\r\nx=\xE3\x82\xA2\r\n"},
      {"UTF-8 with BOM", "\xEF\xBB\xBF[A]\r\nname=\xE3\x81\x82\r\n", IniFile::Encoding::Utf8Bom,
       "\xEF\xBB\xBF[A]\r\nname=\xE3\x81\x82\r\nx=\xE3\x82\xA2\r\n"},
      {"CP932", "[A]\nname=\x82\xA0\n", IniFile::Encoding::Ansi, "[A]\r\nname=\x82\xA0\r\nx=\x83\x41\r\n"},
  };
  QTemporaryDir dir;
  const QString p = dir.filePath(QStringLiteral("narrow.ini"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    putBytes(p, c.bytes);
    IniFile ini(p);
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.encoding(), c.encoding);
    EXPECT_EQ(ini.sections(), QStringList{QStringLiteral("A")});
    EXPECT_EQ(ini.readString(QStringLiteral("A"), QStringLiteral("name")), QStringLiteral("\u3042"));
    ini.writeString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("\u30A2"));
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(bytesOf(p), c.saved);
  }
  // Plain ASCII has nothing to tell the encodings apart: the ANSI code page.
  putBytes(p, "[A]\nk=v\n");
  IniFile ascii(p);
  ASSERT_TRUE(ascii.load());
  EXPECT_EQ(ascii.encoding(), IniFile::Encoding::Ansi);
}

// A value with a line break would end its line and add keys of its own (a
// password, a link path): each CR and LF is written as a blank, and the
// caller gets a warning that does not repeat the value.
TEST(IniFile, LineBreaksInWrittenTextsAddNoKeys) {
  QTemporaryDir dir;
  const QString p = dir.filePath(QStringLiteral("db.ini"));
  IniFile ini(p);
  ASSERT_TRUE(ini.load());
  ini.writeString(QStringLiteral("DATABASE"), QStringLiteral("USER_NAME"), QStringLiteral("kr\r\nPASSWORD=open\n[X]"));
  ini.writeString(QStringLiteral("DATABASE"), QStringLiteral("SERVER\nNAME"), QStringLiteral("host\rX=1"));
  ini.writeString(QStringLiteral("DATABASE"), QStringLiteral("PLAIN"), QStringLiteral("v"));
  const QStringList warnings = ini.takeWarnings();
  ASSERT_EQ(warnings.size(), 2);
  EXPECT_FALSE(warnings.join(u' ').contains(QStringLiteral("open")));
  EXPECT_TRUE(ini.takeWarnings().isEmpty());
  ASSERT_TRUE(ini.save());

  IniFile back(p);
  ASSERT_TRUE(back.load());
  EXPECT_EQ(back.sections(), QStringList{QStringLiteral("DATABASE")});
  EXPECT_EQ(back.keys(QStringLiteral("DATABASE")),
            (QStringList{QStringLiteral("USER_NAME"), QStringLiteral("SERVER NAME"), QStringLiteral("PLAIN")}));
  EXPECT_EQ(back.readString(QStringLiteral("DATABASE"), QStringLiteral("USER_NAME")),
            QStringLiteral("kr  PASSWORD=open [X]"));
  EXPECT_EQ(back.readString(QStringLiteral("DATABASE"), QStringLiteral("SERVER NAME")), QStringLiteral("host X=1"));
}

TEST(IniFile, BadInputHasDefinedResults) {
  QTemporaryDir dir;
  // Missing file: an empty ini; reads give the defaults.
  const QString missing = dir.filePath(QStringLiteral("missing.ini"));
  IniFile ini(missing);
  EXPECT_TRUE(ini.load());
  EXPECT_TRUE(ini.sections().isEmpty());
  EXPECT_EQ(IniFile::getInt(missing, QStringLiteral("S"), QStringLiteral("k"), 7), 7);
  EXPECT_FALSE(QFile::exists(missing)) << "reading never creates the file";

  // Truncated UTF-16 (odd byte count): only the odd byte is lost.
  const QString odd = dir.filePath(QStringLiteral("odd.ini"));
  putBytes(odd, utf16File(QStringLiteral("[S]\r\nk=12\r\nj=34")) + "5");
  EXPECT_EQ(IniFile::getInt(odd, QStringLiteral("S"), QStringLiteral("k"), 0), 12);
  EXPECT_EQ(IniFile::getInt(odd, QStringLiteral("S"), QStringLiteral("j"), 0), 34);

  // A folder where the file should be: load fails, save fails, nothing crashes.
  IniFile folder(dir.path());
  EXPECT_FALSE(folder.load());
  EXPECT_FALSE(folder.save());
  EXPECT_FALSE(folder.errorText().isEmpty());

  // Section header without "]", lines of blanks only, a key with an empty name.
  const QString odd2 = dir.filePath(QStringLiteral("broken.ini"));
  putBytes(odd2, utf16File(QStringLiteral("[S\r\n =x\r\n   \r\nk=1\r\n")));
  IniFile broken(odd2);
  ASSERT_TRUE(broken.load());
  EXPECT_EQ(broken.readInt(QStringLiteral("S"), QStringLiteral("k"), 0), 1);
  EXPECT_EQ(broken.keys(QStringLiteral("S")), QStringList{QStringLiteral("k")});

  // Saving into a folder that does not exist fails and says why.
  IniFile nowhere(dir.filePath(QStringLiteral("no/such/dir/x.ini")));
  nowhere.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
  EXPECT_FALSE(nowhere.save());
  EXPECT_FALSE(nowhere.errorText().isEmpty());
}

// A save that cannot complete leaves the old file as it was and no temporary
// file behind (the write is made to fail with a file-size limit, which holds
// even for root).
TEST(IniFile, FailedSaveKeepsTheOldFile) {
  QTemporaryDir dir;
  const QString p = dir.filePath(QStringLiteral("keep.ini"));
  const QByteArray old = utf16File(QStringLiteral("[S]\r\nk=old\r\n"));
  putBytes(p, old);

  IniFile ini(p);
  ASSERT_TRUE(ini.load());
  ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QString(4096, u'n'));

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = ini.save();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(ok);
  EXPECT_FALSE(ini.errorText().isEmpty());
  EXPECT_EQ(bytesOf(p), old);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keep.ini")});

  // Once the limit is gone the same save succeeds.
  ASSERT_TRUE(ini.save());
  EXPECT_EQ(IniFile::getString(p, QStringLiteral("S"), QStringLiteral("k")).size(), 4096);
}

// Every step of a save goes through the file seam: a failure at any of them
// leaves the old file and no temporary file, and the next save goes through.
TEST(IniFile, SaveFailingAtAnyStepOfTheFileSeamKeepsTheOldFile) {
  QTemporaryDir dir;
  const QString p = dir.filePath(QStringLiteral("seam.ini"));
  const QByteArray old = utf16File(QStringLiteral("[S]\r\nk=old\r\n"));
  for (const FaultyFileOps::Op op : {FaultyFileOps::Open, FaultyFileOps::Write, FaultyFileOps::Fsync,
                                     FaultyFileOps::Close, FaultyFileOps::Rename}) {
    SCOPED_TRACE(static_cast<int>(op));
    putBytes(p, old);
    IniFile ini(p);
    ASSERT_TRUE(ini.load());
    ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("new"));
    FaultyFileOps faulty;
    faulty.failNth(op, 1, EIO, QStringLiteral("seam.ini"));
    setFileOps(&faulty);
    const bool ok = ini.save();
    setFileOps(nullptr);
    EXPECT_TRUE(faulty.struck());
    EXPECT_FALSE(ok);
    EXPECT_FALSE(ini.errorText().isEmpty());
    EXPECT_EQ(bytesOf(p), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("seam.ini")});
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(IniFile::getString(p, QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("new"));
  }
}

TEST(IniFile, NewFileIsUtf16WithBomAndGetsTheCreateMode) {
  QTemporaryDir dir;
  const QString p = dir.filePath(QStringLiteral("new.ini"));
  IniFile ini(p);
  EXPECT_TRUE(ini.load());
  EXPECT_FALSE(ini.exists());
  ini.setCreateMode(0600);
  ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
  ASSERT_TRUE(ini.save()) << ini.errorText().toStdString();
  EXPECT_TRUE(ini.exists());
  EXPECT_EQ(bytesOf(p), utf16File(QStringLiteral("[S]\r\nK=v\r\n")));
  EXPECT_EQ(modeOf(p), 0600u);

  // A save through a symbolic link replaces the target, not the link.
  const QString link = dir.filePath(QStringLiteral("link.ini"));
  ASSERT_TRUE(QFile::link(p, link));
  ASSERT_TRUE(IniFile::writeStringTo(link, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("w")));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(IniFile::getString(p, QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("w"));
  EXPECT_EQ(modeOf(p), 0600u);
}

}  // namespace
}  // namespace mv
