// The keys of "Miravel.ini" that CKRSettings holds itself. Each group lists
// its keys once, in file order, with type, built-in default and reading rule;
// three visitors walk the lists to set the defaults, to read and to write.

#include "foundation/settings.h"
#include "foundation/settings_keys.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings_values.h"
#include "platform/ini_file.h"

#include <algorithm>

namespace {

// What loading does to an integer read.
struct Rule {
  // The kind decides which of the other fields count: None uses no field, LowBits only
  // replacement, Below lo and replacement, Outside and Capped all three. The factory functions
  // below fill the unused ones with 0.
  enum Kind { None, Below, Outside, LowBits, Capped } kind = None;
  int lo = 0;
  int hi = 0;
  int replacement = 0;
};
// The default argument of the visitors' integer(), so a key listed without a rule keeps whatever
// integer the file gives. SYNC_TYPE is such a key: a -1 in the file stays -1.
Rule none() { return {}; }
// A value below lo gives the replacement.
Rule below(int lo, int replacement) { return {Rule::Below, lo, 0, replacement}; }
// A value outside lo..hi gives the replacement.
Rule outside(int lo, int hi, int replacement) { return {Rule::Outside, lo, hi, replacement}; }
// A value whose two low bits are both 0 gives the replacement.
Rule lowBits(int replacement) { return {Rule::LowBits, 0, 0, replacement}; }
// Below lo gives the replacement; above hi is cut to hi (logged).
Rule capped(int lo, int replacement, int hi) { return {Rule::Capped, lo, hi, replacement}; }

// Text rules applied after reading.
enum TextRule { Plain = 0, TrimBackslash = 1, TrimSlash = 2, Upper = 4 };

// The limit passed to readString for ordinary texts, for the child table and for the number lists
// of pair() and color(). The DATABASE texts pass the smaller limit below.
constexpr int kTextChars = 2048;
constexpr int kDatabaseTextChars = 1024;

// Cuts the whole run of trailing characters, not just one: a path ending in two backslashes loses
// both. A text made of nothing but c becomes empty.
QString trimTrailing(QString text, QChar c) {
  while (text.endsWith(c)) text.chop(1);
  return text;
}

// Moves only a to z, by 32 code points, and leaves other letters alone, so the result does not
// depend on a locale and keeps its length. The parameter is a copy, so the caller's text is not
// changed.
QString asciiUpper(QString text) {
  for (QChar& c : text) {
    if (c.unicode() >= u'a' && c.unicode() <= u'z') c = QChar(c.unicode() - (u'a' - u'A'));
  }
  return text;
}

// Used in both directions: WriteVisitor stores this text, and ReadVisitor passes it as the
// fallback for a missing key. Both sides must therefore agree with what scanInts can split, for
// example "640, 480".
QString formatPair(const QSize& s) { return krini::formatInt(s.width()) + QStringLiteral(", ") + krini::formatInt(s.height()); }

// The colour counterpart of formatPair, with the same double use in reading and writing. The
// channels stand in the order red, green, blue, which color() relies on when it hands n[0], n[1]
// and n[2] to KRRgb.
QString formatColor(KRColor c) {
  return krini::formatInt(KRRed(c)) + QStringLiteral(", ") + krini::formatInt(KRGreen(c)) + QStringLiteral(", ") + krini::formatInt(KRBlue(c));
}

// ---------------------------------------------------------------------------
// Visitors

struct DefaultsVisitor {
  // Not read by this visitor. It has to exist because the group templates assign v.section
  // whatever visitor they are given.
  QString section;
  // The default is stored without passing through the rule. It must therefore satisfy its own
  // rule, or a store with defaults would differ from one read from an empty file, where the rule
  // does run on the default.
  void integer(const char*, int& v, int def, Rule = none()) { v = def; }
  void flag(const char*, int& v, int def) { v = def; }
  // Trimming and upper-casing are skipped as well, so a default has to be given in its finished
  // form, without the trailing character its rule would cut.
  void text(const char*, QString& v, const QString& def, int = Plain, int = kTextChars) { v = def; }
  void real(const char*, double& v, double def) { v = def; }
  void pair(const char*, QSize& v, QSize def) { v = def; }
  void color(const char*, KRColor& v, KRColor def) { v = def; }
};

struct ReadVisitor {
  // Borrowed, not owned. The visitor lives inside one Read function and must not outlast the
  // IniFile passed to it.
  const mv::IniFile& ini;
  QString section;

  // Reads first and corrects afterwards, so the rule sees the default too when the key is missing.
  // With outside(1, 50, 13), a 0 gives 13, 50 stays 50 and 51 gives 13.
  void integer(const char* key, int& v, int def, Rule rule = none()) {
    v = ini.readInt(section, QLatin1String(key), def);
    switch (rule.kind) {
      case Rule::None:
        break;
      case Rule::Below:
        // The replacement need not be the default. ITEM_LIST_COUNT has default 100 but below(0,
        // 0): a missing key gives 100, while -7 gives 0.
        if (v < rule.lo) v = rule.replacement;
        break;
      case Rule::Outside:
        if (v < rule.lo || v > rule.hi) v = rule.replacement;
        break;
      case Rule::LowBits:
        // Only bits 0 and 1 are looked at. With replacement 1, a 4 (binary 100) becomes 1, while 2
        // and 3 stay, and 6 (binary 110) stays with its higher bit still set.
        if ((v & 3) == 0) v = rule.replacement;
        break;
      case Rule::Capped:
        // The two ends are treated differently. Too small a value silently takes the replacement,
        // too large a one is cut to the limit and logged, so a CHILD_COUNT of -3 becomes 0 but
        // 100000 becomes kMaxChildCount.
        if (v < rule.lo) {
          v = rule.replacement;
        } else if (v > rule.hi) {
          // Logged before v is overwritten, because the message names the value that was read as
          // well as the limit put in its place.
          CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRSettings::Load"),
                               QStringLiteral("%1 %2 limited to %3").arg(QLatin1String(key)).arg(v).arg(rule.hi));
          v = rule.hi;
        }
        break;
    }
  }
  // A switch is not reduced to 0 or 1 here: SHOW_NAME=5 is held as 5 in memory and becomes 1 when
  // WriteVisitor saves it. Code that uses a flag should test for non-zero rather than compare with
  // 1.
  void flag(const char* key, int& v, int def) { v = ini.readInt(section, QLatin1String(key), def); }
  void text(const char* key, QString& v, const QString& def, int rules = Plain, int chars = kTextChars) {
    v = ini.readString(section, QLatin1String(key), def, chars);
    // The rules are bits and can be combined with |. Plain is 0 and passes all three tests by,
    // leaving the text as read.
    if (rules & TrimBackslash) v = trimTrailing(v, u'\\');
    if (rules & TrimSlash) v = trimTrailing(v, u'/');
    if (rules & Upper) v = asciiUpper(v);
  }
  // Below 0, empty or unparsable gives the default.
  void real(const char* key, double& v, double def) {
    // The optional is tested before it is dereferenced. A 0 is kept, since only values below 0 are
    // refused, so a TAX_RATE of 0 is a valid setting while "abc" and -1 both give the default.
    const std::optional<double> r = krini::readReal(ini, section, QLatin1String(key), def, 2);
    v = (r.has_value() && *r >= 0.0) ? *r : def;
  }
  // Taken only when both numbers are there and 0 or more.
  void pair(const char* key, QSize& v, QSize def) {
    // Set first, so that a text which fails the checks below needs no further handling. The member
    // never keeps the value of an earlier read.
    v = def;
    const QString t = ini.readString(section, QLatin1String(key), formatPair(def), kTextChars);
    // The -1 marks a number that was not found. "800" fills only n[0], n[1] stays -1 and fails the
    // test, just as a negative number written in the file does.
    int n[2] = {-1, -1};
    if (!t.isEmpty()) krini::scanInts(t, n, 2);
    // Both numbers are taken or neither, so a width from the file is not mixed with a height from
    // the default. Zero passes.
    if (n[0] >= 0 && n[1] >= 0) v = QSize(n[0], n[1]);
  }
  // Taken only when all three numbers are there and each lies in 0..255.
  void color(const char* key, KRColor& v, KRColor def) {
    // The default stands until all three channels have passed, which is what makes the early
    // return in the loop below correct.
    v = def;
    const QString t = ini.readString(section, QLatin1String(key), formatColor(def), kTextChars);
    int n[3] = {-1, -1, -1};
    if (!t.isEmpty()) krini::scanInts(t, n, 3);
    for (int c : n) {
      // One bad channel rejects the whole colour: "256, 0, 0" leaves the default, and so does "1,
      // 2", whose third number is still at its start value of -1.
      if (c < 0 || c > 255) return;
    }
    v = KRRgb(n[0], n[1], n[2]);
  }
};

struct WriteVisitor {
  // Values go into this IniFile object. None of the Write functions below saves it, so putting the
  // result on disk is up to the caller.
  mv::IniFile& ini;
  QString section;
  void put(const char* key, const QString& value) { ini.writeString(section, QLatin1String(key), value); }
  // The value is taken by const reference because the writers visit a const CKRSettings. Default
  // and rule are ignored, so a member set out of range by other code is written as it is and
  // corrected at the next read.
  void integer(const char* key, const int& v, int, Rule = none()) { put(key, krini::formatInt(v)); }
  // Uses formatSwitch instead of formatInt. This is the one difference between a flag and an
  // integer without a rule: a 5 held in memory is written as 1.
  void flag(const char* key, const int& v, int) { put(key, krini::formatSwitch(v)); }
  void text(const char* key, const QString& v, const QString&, int = Plain, int = kTextChars) { put(key, v); }
  // Two decimals, whatever form the file had before: 7.5 comes back as 7.50.
  void real(const char* key, const double& v, double) { put(key, krini::formatReal(v, 2)); }
  void pair(const char* key, const QSize& v, QSize) { put(key, formatPair(v)); }
  void color(const char* key, const KRColor& v, KRColor) { put(key, formatColor(v)); }
};

// ---------------------------------------------------------------------------
// The key groups. S is CKRSettings or const CKRSettings.

// The backup location of a terminal that was never configured: a folder
// beside the data root, whose parent exists wherever the root does, so that
// the first start backs up without a share being set up first. Never inside
// the root: a backup of the root would hold itself. A shop that keeps its
// backups on a share sets the share path.
QString DefaultBackupPath() { return CKRUtility::GetRootDir() + QStringLiteral("-Backup"); }

// Built-in hosts of the default addresses: names under the reserved ".invalid"
// domain, so that a terminal that was never configured contacts nobody.
const QString kDefaultTecFscXmlLinkPath =
    QStringLiteral("\\\\pos-server.invalid\\fspos\\posapl\\satelite\\data\\prog\\now");
const QString kDefaultTecFscXmlAccountPath =
    QStringLiteral("\\\\pos-server.invalid\\fspos\\posapl\\satelite\\data\\tmdata");
// Has no slash at the end, because the defaults are stored without the TrimSlash rule that the URL
// key applies when it is read.
const QString kDefaultProvideServiceUrl = QStringLiteral("https://head-office.invalid/webapi");

template <class S, class V>
void visitTerminal(S& s, V& v) {
  // Each group sets its section before its first key, since one visitor runs through several
  // groups in a row. Without this line the keys would go to the section of the group visited
  // before.
  v.section = QStringLiteral("DATA");
  v.text("TERMINAL_CODE", s.TERMINAL_CODE, QStringLiteral("1"));
}

template <class S, class V>
void visitLastRecog(S& s, V& v) {
  // Used for defaults and reading, not for writing. The pair is written by WriteLastRecogNumber,
  // which puts in today's date instead of the member.
  v.section = QStringLiteral("DATA");
  v.text("LAST_RECOG_DATE", s.LAST_RECOG_DATE, QStringLiteral("2011-01-01"));
  v.integer("LAST_RECOG_NO", s.LAST_RECOG_NO, 0, below(0, 0));
}

template <class S, class V>
void visitSyncHead(S& s, V& v) {
  // The sync keys are split in two because the child table lies between them in the file.
  // ReadKeysBeforePos and WriteSync both run this half, then the table, then visitSyncTail.
  // CHILD_COUNT has to be read in this half, since it sets the length of the table.
  v.section = QStringLiteral("DATA");
  v.flag("IS_PARENT", s.IS_PARENT, 1);
  v.integer("SYNC_TYPE", s.SYNC_TYPE, 31);
  v.text("LAST_RECOG_SYNC_DATE", s.LAST_RECOG_SYNC_DATE, QString());
  // A negative count is read as no child.
  v.integer("CHILD_COUNT", s.CHILD_COUNT, 0, capped(0, 0, CKRSettings::kMaxChildCount));
}

template <class S, class V>
void visitSyncTail(S& s, V& v) {
  v.section = QStringLiteral("DATA");
  v.integer("WAIT_SYNC_PARENT_TIME", s.WAIT_SYNC_PARENT_TIME, 60);
  v.integer("RETRY_SYNC_CHILD_TIME", s.RETRY_SYNC_CHILD_TIME, 10);
}

template <class S, class V>
void visitBackup(S& s, V& v) {
  v.section = QStringLiteral("DATA");
  v.integer("IS_BACKUP", s.IS_BACKUP, 1);
  // Zero passes this rule and is kept; only a negative number of days falls back to 7. The other
  // day and count limits of this group follow the same pattern, each with its own default as the
  // replacement.
  v.integer("BACKUP_DAYS", s.BACKUP_DAYS, 7, below(0, 7));
  v.integer("BACKUP_TYPE", s.BACKUP_TYPE, 31);
  // The default is worked out at each visit instead of being a constant like the default addresses
  // above, because the data root comes from CKRUtility at run time. A root named "data" gives
  // "data-Backup" beside it.
  v.text("BACKUP_PATH", s.BACKUP_PATH, DefaultBackupPath());
  v.text("BACKUP_USER", s.BACKUP_USER, QString());
  v.text("BACKUP_PASSWORD", s.BACKUP_PASSWORD, QString());
  v.integer("RECOG_IMAGES_BACKUP_DAYS", s.RECOG_IMAGES_BACKUP_DAYS, 3, below(0, 3));
  v.integer("RECOG_ITEM_BACKUP_DAYS", s.RECOG_ITEM_BACKUP_DAYS, 90, below(0, 90));
  v.integer("RECOG_ITEM_BACKUP_DATA_COUNT", s.RECOG_ITEM_BACKUP_DATA_COUNT, 300, below(0, 300));
  v.integer("RECOG_CHECKOUT_BACKUP_DAYS", s.RECOG_CHECKOUT_BACKUP_DAYS, 3, below(0, 3));
  v.integer("RECOG_CANDIDATE_BACKUP_DAYS", s.RECOG_CANDIDATE_BACKUP_DAYS, 100, below(0, 100));
  v.integer("RECOG_CANDIDATE_TYPE", s.RECOG_CANDIDATE_TYPE, 1, below(0, 1));
}

template <class S, class V>
void visitDatabase(S& s, V& v) {
  v.section = QStringLiteral("DATABASE");
  v.integer("DB_USED", s.DB_USED, 0);
  // The limit is the last parameter, so Plain has to be spelled out to reach it, although it is
  // the default rule.
  v.text("MASTER_DB_NAME", s.MASTER_DB_NAME, QStringLiteral("Miravel"), Plain, kDatabaseTextChars);
  v.text("BKUP_DB_NAME", s.BKUP_DB_NAME, QStringLiteral("Miravel"), Plain, kDatabaseTextChars);
  v.text("SERVER_NAME", s.SERVER_NAME, QStringLiteral("localhost"), Plain, kDatabaseTextChars);
  v.text("USER_NAME", s.USER_NAME, QStringLiteral("SYSDBA"), Plain, kDatabaseTextChars);
  v.text("PASSWORD", s.PASSWORD, QStringLiteral("cobaltfin"), Plain, kDatabaseTextChars);
  v.text("ROLE_NAME", s.ROLE_NAME, QString(), Plain, kDatabaseTextChars);
  v.text("CHARSET", s.CHARSET, QStringLiteral("UTF8"), Plain, kDatabaseTextChars);
  v.text("CREATE_PARAMS", s.CREATE_PARAMS, QStringLiteral("PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8"), Plain,
         kDatabaseTextChars);
}

template <class S, class V>
void visitPos(S& s, V& v) {
  v.section = QStringLiteral("POS");
  v.flag("IS_CHECK_PREV_ACCOUNT", s.IS_CHECK_PREV_ACCOUNT, 0);
  v.flag("IS_GATHER_ACCOUNT", s.IS_GATHER_ACCOUNT, 0);
  // Trailing backslashes are cut here and for LINK_PATH, so code that joins a file name to the
  // folder can put in its own separator without doubling it.
  v.text("ACCOUNT_PATH", s.ACCOUNT_PATH, QString(), TrimBackslash);
  v.text("ACCOUNT_USER", s.ACCOUNT_USER, QString());
  v.text("ACCOUNT_PASSWORD", s.ACCOUNT_PASSWORD, QString());
  v.integer("LINK_POS", s.LINK_POS, 0);
  // Upper-cased so that a hand-written "mvpos" reads as MVPOS, the spelling in which the link
  // types are named.
  v.text("LINK_TYPE", s.LINK_TYPE, QString(), Upper);
  v.text("LINK_PATH", s.LINK_PATH, QString(), TrimBackslash);
  v.text("LINK_USER", s.LINK_USER, QString());
  v.text("LINK_PASSWORD", s.LINK_PASSWORD, QString());
  v.integer("IMPORT_ITEM_MASTER_MODE", s.IMPORT_ITEM_MASTER_MODE, 0);
  v.text("IMPORT_ITEM_MASTER_CLASS_CODE", s.IMPORT_ITEM_MASTER_CLASS_CODE, QString());
  v.integer("COM_NO", s.COM_NO, 1);
  v.text("COM_DEVICE", s.COM_DEVICE, QString());
  v.text("COM_PREFIX", s.COM_PREFIX, QStringLiteral("F"));
  v.integer("COM_CODE_DIGIT", s.COM_CODE_DIGIT, 13, outside(1, 50, 13));
  v.integer("COM_NEW_LINE_TYPE", s.COM_NEW_LINE_TYPE, 2);
  v.integer("COM_BAUD_RATE", s.COM_BAUD_RATE, 2400);
  v.integer("COM_BYTE_SIZE", s.COM_BYTE_SIZE, 7);
  v.integer("COM_PARITY_TYPE", s.COM_PARITY_TYPE, 2);
  v.integer("COM_STOP_BIT_TYPE", s.COM_STOP_BIT_TYPE, 0);
  v.flag("COM_OUTX_CTS_FLOW", s.COM_OUTX_CTS_FLOW, 0);
  v.integer("COM_RTS_CONTROL_TYPE", s.COM_RTS_CONTROL_TYPE, 3);
  v.integer("COM_CODE_SEND_UNIT", s.COM_CODE_SEND_UNIT, 5);
  v.text("LINK_FILE_DIRS", s.LINK_FILE_DIRS, QString());
  // The default folders per link type: the link folders, then the account
  // folders, each in the order of the link-type names.
  for (int kind = 0; kind < 2; ++kind) {
    // The index t ties four lists together: the key names, the type names and the two member
    // arrays. Changing the order in one of them alone would load a folder for the wrong link type.
    for (int t = 0; t < CKRSettings::kLinkTypeCount; ++t) {
      const bool tecFscXml = KR_LINK_TYPE_NAMES.at(t) == KR_LINK_TYPE_TEC_FSC_XML;
      // Held in a local variable because the visitor takes a plain character pointer, which must
      // stay valid through the call below. The key reads "LINK_TYPE_", then the type's key, then
      // the ending for the kind.
      const QByteArray key = "LINK_TYPE_" + KR_LINK_TYPE_KEYS.at(t).toLatin1() +
                             (kind == 0 ? "_DEF_LINK_PATH" : "_DEF_ACCOUNT_PATH");
      // One link type has built-in folders, a different one for each kind. The others start empty.
      const QString def = !tecFscXml ? QString() : kind == 0 ? kDefaultTecFscXmlLinkPath : kDefaultTecFscXmlAccountPath;
      // The reference matters twice: a copy would throw away what the visitor reads, and auto&
      // takes on the constness of s, so the same line serves the writer.
      auto& member = kind == 0 ? s.m_strDefLinkPath[t] : s.m_strDefAccountPath[t];
      // No trim rule is given, so unlike LINK_PATH these folders keep a trailing backslash if the
      // file has one.
      v.text(key.constData(), member, def);
    }
  }
}

template <class S, class V>
void visitLog(S& s, V& v) {
  v.section = QStringLiteral("LOG");
  v.integer("LOG_LEVEL", s.LOG_LEVEL, 3);
  v.integer("MAX_LOG_SIZE", s.MAX_LOG_SIZE, 30, below(0, 30));
}

template <class S, class V>
void visitMaster(S& s, V& v) {
  v.section = QStringLiteral("MASTER");
  // This default and the 0 decimal places belong to language 0. A first start in language 1 ends
  // up with a dollar sign and 2 decimals, which do not come from this list.
  v.text("MONETARY_UNIT", s.MONETARY_UNIT, QStringLiteral("￥"));
  v.integer("DECIMAL_PLACES", s.DECIMAL_PLACES, 0, outside(0, 2, 0));
  v.integer("TAX_TYPE", s.TAX_TYPE, 1, outside(0, 3, 1));
  v.real("TAX_RATE", s.TAX_RATE, 8.0);
  v.integer("TAX_ROUND_TYPE", s.TAX_ROUND_TYPE, 0, outside(0, 2, 0));
  v.integer("TAX_ITEM_ROUND_TYPE", s.TAX_ITEM_ROUND_TYPE, 0, outside(0, 2, 0));
  v.flag("CODE_ZERO_PADDING", s.CODE_ZERO_PADDING, 0);
  v.integer("MAX_CODE_DIGIT", s.MAX_CODE_DIGIT, 13, outside(1, 50, 13));
  v.integer("MIN_ITEM_IMAGE_SIZE", s.MIN_ITEM_IMAGE_SIZE, 400, below(0, 400));
}

template <class S, class V>
void visitDisp(S& s, V& v) {
  v.section = QStringLiteral("DISP");
  v.pair("MIN_DISPLAY_SIZE", s.MIN_DISPLAY_SIZE, QSize(640, 480));
  v.pair("BASE_DISPLAY_SIZE", s.BASE_DISPLAY_SIZE, QSize(1024, 768));
  v.color("BACK_GROUND_COLOR", s.BACK_GROUND_COLOR, KRRgb(255, 255, 255));
  v.integer("UPDATE_RATE", s.UPDATE_RATE, 3, below(1, 3));
  v.integer("CAMERA_INDEX", s.CAMERA_INDEX, 0, below(0, 0));
  v.text("FONT_NAME", s.FONT_NAME, QStringLiteral("ＭＳ ゴシック"));
  v.integer("FONT_SIZE_MIN", s.FONT_SIZE_MIN, 8);
  v.integer("FONT_SIZE", s.FONT_SIZE, 18);
  v.integer("FONT_SIZE_LABEL_EDIT", s.FONT_SIZE_LABEL_EDIT, 20);
  v.integer("FONT_SIZE_TITLE", s.FONT_SIZE_TITLE, 24);
  v.integer("FONT_SIZE_MESSAGE", s.FONT_SIZE_MESSAGE, 28);
  v.integer("FONT_SIZE_CORRECT_LIST", s.FONT_SIZE_CORRECT_LIST, 16);
  v.integer("FONT_SIZE_ITEM_LIST", s.FONT_SIZE_ITEM_LIST, 16);
  v.integer("FONT_SIZE_SUM_PRICE", s.FONT_SIZE_SUM_PRICE, 18);
  v.integer("REAL_TIME_RECOG_TYPE", s.REAL_TIME_RECOG_TYPE, 0);
  v.integer("EXTRACT_FEATURE_THREAD_NUM", s.EXTRACT_FEATURE_THREAD_NUM, 4,
            capped(0, 0, CKRSettings::kMaxThreadCount));
  v.color("EXCLUDED_COLOR", s.EXCLUDED_COLOR, KRRgb(255, 0, 0));
  v.color("CORRECTED_COLOR", s.CORRECTED_COLOR, KRRgb(0, 255, 0));
  v.color("HIGH_RELIABILITY_COLOR", s.HIGH_RELIABILITY_COLOR, KRRgb(0, 255, 0));
  v.color("LOW_RELIABILITY_COLOR", s.LOW_RELIABILITY_COLOR, KRRgb(255, 255, 0));
  v.color("EXTRACT_REGION_COLOR", s.EXTRACT_REGION_COLOR, KRRgb(0, 255, 0));
  v.color("CORRECTED_FONT_COLOR", s.CORRECTED_FONT_COLOR, KRRgb(0, 0, 0));
  v.color("HIGH_RELIABILITY_FONT_COLOR", s.HIGH_RELIABILITY_FONT_COLOR, KRRgb(0, 0, 0));
  v.color("LOW_RELIABILITY_FONT_COLOR", s.LOW_RELIABILITY_FONT_COLOR, KRRgb(255, 0, 0));
  v.color("SPLIT_COLOR", s.SPLIT_COLOR, KRRgb(255, 255, 255));
  v.color("COMBINE_COLOR", s.COMBINE_COLOR, KRRgb(255, 255, 255));
  // The two display indexes default to -1 and have no rule, so a negative value survives reading,
  // unlike the camera index above.
  v.integer("MAIN_DISPLAY_INDEX", s.MAIN_DISPLAY_INDEX, -1);
  v.integer("CUSTOMER_DISPLAY_INDEX", s.CUSTOMER_DISPLAY_INDEX, -1);
  v.integer("CUSTOMER_DISPLAY_TYPE", s.CUSTOMER_DISPLAY_TYPE, 2);
}

template <class S, class V>
void visitControl(S& s, V& v) {
  v.section = QStringLiteral("CONTROL");
  v.integer("IMAGE_FILTER_INDEX", s.IMAGE_FILTER_INDEX, 1);
  v.flag("SHOW_RECOGNIZE_CAMERA_BUTTON", s.SHOW_RECOGNIZE_CAMERA_BUTTON, 1);
  v.flag("SHOW_RECOGNIZE_FILE_BUTTON", s.SHOW_RECOGNIZE_FILE_BUTTON, 0);
  v.flag("SHOW_MAINTENANCE_BUTTON", s.SHOW_MAINTENANCE_BUTTON, 0);
  v.flag("SHOW_GUIDANCE_LABEL", s.SHOW_GUIDANCE_LABEL, 0);
  v.flag("SHOW_NAME", s.SHOW_NAME, 1);
  v.integer("AUTO_RETURN_BYTE", s.AUTO_RETURN_BYTE, 20);
  v.flag("SHOW_PRICE", s.SHOW_PRICE, 1);
  v.integer("NAME_PRICE_ALIGN", s.NAME_PRICE_ALIGN, 17);
  v.flag("SHOW_COUNT", s.SHOW_COUNT, 1);
  v.flag("SHOW_SUM_PRICE", s.SHOW_SUM_PRICE, 1);
  v.flag("SHOW_CODE_ITEM_LIST", s.SHOW_CODE_ITEM_LIST, 1);
  v.flag("SHOW_CODE_RESULT", s.SHOW_CODE_RESULT, 0);
  v.flag("SHOW_SCORE", s.SHOW_SCORE, 0);
  v.flag("SHOW_CORRECT_SEARCH_BUTTON", s.SHOW_CORRECT_SEARCH_BUTTON, 1);
  v.flag("SHOW_CORRECT_NEXT_PREV_BUTTON", s.SHOW_CORRECT_NEXT_PREV_BUTTON, 1);
  v.flag("SHOW_CLOSE_BUTTON", s.SHOW_CLOSE_BUTTON, 0);
  v.integer("SPLIT_COMBINE_MODE", s.SPLIT_COMBINE_MODE, 1);
  // From here to the white balance time, a negative value becomes 0, not the default:
  // FINISH_MESSAGE_TIME is 1000 when the key is missing but 0 when the file says -1.
  v.integer("ITEM_LIST_COUNT", s.ITEM_LIST_COUNT, 100, below(0, 0));
  v.integer("FINISH_MESSAGE_TIME", s.FINISH_MESSAGE_TIME, 1000, below(0, 0));
  v.integer("ERROR_MESSAGE_TIME", s.ERROR_MESSAGE_TIME, 3000, below(0, 0));
  v.integer("SUB_WINDOW_DISP_TIME", s.SUB_WINDOW_DISP_TIME, 30000, below(0, 0));
  v.integer("SUB_WINDOW_WAIT_WALLPAPER_TIME", s.SUB_WINDOW_WAIT_WALLPAPER_TIME, 300000, below(0, 0));
  v.integer("CAMERA_ERROR_WAIT_TIME", s.CAMERA_ERROR_WAIT_TIME, 1000, below(0, 0));
  v.integer("AUTO_BRIGHTNESS_WATT_TIME", s.AUTO_BRIGHTNESS_WATT_TIME, 200, below(0, 0));
  v.integer("AUTO_WHITEBALANCE_WATT_TIME", s.AUTO_WHITEBALANCE_WATT_TIME, 200, below(0, 0));
  v.integer("CORRECT_LIST_WIDTH_RATE", s.CORRECT_LIST_WIDTH_RATE, 60);
  v.integer("CORRECT_LIST_COL", s.CORRECT_LIST_COL, 2);
  v.integer("CORRECT_LIST_ROW", s.CORRECT_LIST_ROW, 2);
  v.integer("ITEM_LIST_COL", s.ITEM_LIST_COL, 4);
  v.integer("ITEM_LIST_ROW", s.ITEM_LIST_ROW, 2);
  v.integer("RECOG_LIST_COL", s.RECOG_LIST_COL, 4);
  v.integer("RECOG_LIST_ROW", s.RECOG_LIST_ROW, 3);
  v.integer("LIST_LABEL_HEIGHT_RATE", s.LIST_LABEL_HEIGHT_RATE, 18);
  v.integer("CREATE_LEARNING_ITEM_HEIGHT", s.CREATE_LEARNING_ITEM_HEIGHT, 100);
  v.integer("REGION_WIDTH", s.REGION_WIDTH, 10);
  v.flag("SAVE_AT_RECOG_CAMERA", s.SAVE_AT_RECOG_CAMERA, 0);
  // At least one of the two low bits has to be set: 2 and 3 are kept, while 0 and 4 become 1.
  v.integer("PLU_EXPORT_TYPE", s.PLU_EXPORT_TYPE, 1, lowBits(1));
  v.flag("SHOW_INIT_PROGRESS", s.SHOW_INIT_PROGRESS, 1);
  v.flag("SHOW_REALTIME_PROGRESS", s.SHOW_REALTIME_PROGRESS, 0);
  v.integer("LEARNING_LEVEL_COUNT_1", s.LEARNING_LEVEL_COUNT_1, 10);
  v.integer("LEARNING_LEVEL_COUNT_2", s.LEARNING_LEVEL_COUNT_2, 50);
  v.integer("SPLIT_PEN_WIDTH", s.SPLIT_PEN_WIDTH, 5);
  v.integer("SPLIT_COMBINE_VALID_LENGTH", s.SPLIT_COMBINE_VALID_LENGTH, 10);
  v.integer("COMBINE_CLOSING_COUNT", s.COMBINE_CLOSING_COUNT, 3);
  v.flag("ADJUST_NAME_AND_PRICE", s.ADJUST_NAME_AND_PRICE, 0);
  v.flag("SWITCH_RECOG_BUTTON_DISP", s.SWITCH_RECOG_BUTTON_DISP, 1);
  v.flag("SHOW_PRICE_AT_ITEM_LIST", s.SHOW_PRICE_AT_ITEM_LIST, 1);
  v.flag("SHOW_PRICE_AT_CORRECT", s.SHOW_PRICE_AT_CORRECT, 1);
  v.integer("SHUTDOWN_TYPE", s.SHUTDOWN_TYPE, 0);
}

template <class S, class V>
void visitRecognition(S& s, V& v) {
  v.section = QStringLiteral("RECOGNITION");
  v.integer("RECOG_IMAGE_EXT", s.RECOG_IMAGE_EXT, 1, outside(0, 2, 1));
  v.integer("RECOG_CHECKOUT_IMAGE_QUALITY", s.RECOG_CHECKOUT_IMAGE_QUALITY, 20);
  v.flag("MAKE_MASTER_DATA", s.MAKE_MASTER_DATA, 0);
  // Zero is a valid choice for these four counts and is kept. A negative number is read as 0 even
  // where the default is 1.
  v.integer("MAKE_RESIZE_MASTER_DATA", s.MAKE_RESIZE_MASTER_DATA, 1, below(0, 0));
  v.integer("MAKE_ROT_MASTER_DATA", s.MAKE_ROT_MASTER_DATA, 1, below(0, 0));
  v.integer("MAKE_S_DIS_MASTER_DATA", s.MAKE_S_DIS_MASTER_DATA, 0, below(0, 0));
  v.integer("MAKE_V_DIS_MASTER_DATA", s.MAKE_V_DIS_MASTER_DATA, 1, below(0, 0));
  v.real("RESIZE_RATE", s.RESIZE_RATE, 0.02);
  v.real("S_DIS_RATE", s.S_DIS_RATE, 0.05);
  v.real("V_DIS_RATE", s.V_DIS_RATE, 0.05);
}

template <class S, class V>
void visitDeleteLearning(S& s, V& v) {
  // A group of its own for a single key, so that DELETE_LEARNING can be read and saved without
  // touching the other keys of the LEARNING section.
  v.section = QStringLiteral("LEARNING");
  v.flag("DELETE_LEARNING", s.DELETE_LEARNING, 0);
}

template <class S, class V>
void visitImage(S& s, V& v) {
  v.section = QStringLiteral("IMAGE");
  v.integer("IMAGE_ROTATE_TYPE", s.IMAGE_ROTATE_TYPE, 0, outside(0, 3, 0));
  v.integer("TARGET_BRIGHTNESS", s.TARGET_BRIGHTNESS, 250);
  v.integer("TARGET_CHESSBOARD_COLOR", s.TARGET_CHESSBOARD_COLOR, 70);
  v.integer("GAIN_DEF", s.GAIN_DEF, 128);
  v.real("DIS_MAX_BRIGHTNESS", s.DIS_MAX_BRIGHTNESS, 1.0);
  v.real("DIS_MAX_WHITEBALANCE", s.DIS_MAX_WHITEBALANCE, 1.0);
  v.flag("APPLY_DISTORTION_CORRECTION", s.APPLY_DISTORTION_CORRECTION, 1);
  v.flag("APPLY_BIRDS_EYES_VIEW", s.APPLY_BIRDS_EYES_VIEW, 1);
  v.integer("CHESSBOARD_IMAGE_COUNT", s.CHESSBOARD_IMAGE_COUNT, 5);
  v.integer("CHESSBOARD_ROW_COUNT", s.CHESSBOARD_ROW_COUNT, 6);
  v.integer("CHESSBOARD_COLUMN_COUNT", s.CHESSBOARD_COLUMN_COUNT, 10);
  v.integer("CHESSBOARD_IMG_HEIGHT", s.CHESSBOARD_IMG_HEIGHT, 350);
  v.integer("CHESSBOARD_IMG_WIDTH", s.CHESSBOARD_IMG_WIDTH, 630);
  v.integer("CHESSBOARD_IMG_OFFSET_Y", s.CHESSBOARD_IMG_OFFSET_Y, 0);
  v.integer("CHESSBOARD_IMG_OFFSET_X", s.CHESSBOARD_IMG_OFFSET_X, 0);
  v.integer("AUTO_CAMERA_PARAM_DELTA", s.AUTO_CAMERA_PARAM_DELTA, 100);
  v.integer("AUTO_CAMERA_PARAM_KP", s.AUTO_CAMERA_PARAM_KP, 100);
  v.integer("AUTO_CAMERA_PARAM_KI", s.AUTO_CAMERA_PARAM_KI, 100);
  v.integer("IMAGING_DEVICE_TYPE", s.IMAGING_DEVICE_TYPE, 0);
  v.real("DEVICE_CENTER_FROM_CAMERA_MM", s.DEVICE_CENTER_FROM_CAMERA_MM, 190.0);
  v.real("DEVICE_CENTER_OFFSET_Y_MM", s.DEVICE_CENTER_OFFSET_Y_MM, 5.0);
  v.real("DEVICE_WIDTH_MM", s.DEVICE_WIDTH_MM, 380.0);
  v.real("DEVICE_HEIGHT_MM", s.DEVICE_HEIGHT_MM, 475.0);
  v.real("CHESS_WIDTH_MM", s.CHESS_WIDTH_MM, 25.0);
  v.real("CHESS_HEIGHT_MM", s.CHESS_HEIGHT_MM, 25.0);
  v.real("CHESS_MARGIN_TOP_MM", s.CHESS_MARGIN_TOP_MM, 17.5);
  v.real("CHESS_MARGIN_LEFT_MM", s.CHESS_MARGIN_LEFT_MM, 11.0);
  v.integer("CAMERA_TYPE", s.CAMERA_TYPE, 1);
  v.flag("IS_DUAL_SHOT", s.IS_DUAL_SHOT, 1);
  v.flag("IS_NORMALIZE_IMAGE_COLOR", s.IS_NORMALIZE_IMAGE_COLOR, 1);
}

template <class S, class V>
void visitProvideService(S& s, V& v) {
  v.section = QStringLiteral("PROVIDE_SERVICE");
  v.integer("PROVIDE_SERVICE_TYPE", s.PROVIDE_SERVICE_TYPE, 0);
  v.text("CORP_CODE", s.CORP_CODE, QString());
  // The member is named differently from the key because CKRSettings::PASSWORD already holds the
  // database password. In the file the two PASSWORD keys are told apart by their section alone.
  v.text("PASSWORD", s.PROVIDE_SERVICE_PASSWORD, QString());
  v.text("URL", s.URL, kDefaultProvideServiceUrl, TrimSlash);
  // Zero is refused for both transfer limits: a rate of 0 gives 32768 and a timeout of 0 gives
  // 300, while a small positive value such as 20 stays.
  v.integer("MIN_TRANSFER_RATE", s.MIN_TRANSFER_RATE, 32768, below(1, 32768));
  v.integer("OPERATION_TIMEOUT", s.OPERATION_TIMEOUT, 300, below(1, 300));
}

template <class S, class V>
void visitProvideServiceLastDateTime(S& s, V& v) {
  // Kept apart from the other keys of the section because it has its own writer. Reading takes
  // both groups together.
  v.section = QStringLiteral("PROVIDE_SERVICE");
  v.text("LAST_DATE_TIME", s.LAST_DATE_TIME, QString());
}

// Every group with a plain key list, for the defaults.
template <class S, class V>
void visitAllGroups(S& s, V& v) {
  // Only ApplyKeyDefaults comes through here. A new group must be added to this list and also to a
  // Read and a Write function below, or its members would lack a default or would not be stored.
  // The child lists are not part of any group and are left as they are.
  visitTerminal(s, v);
  visitLastRecog(s, v);
  visitSyncHead(s, v);
  visitSyncTail(s, v);
  visitBackup(s, v);
  visitDatabase(s, v);
  visitPos(s, v);
  visitLog(s, v);
  visitMaster(s, v);
  visitDisp(s, v);
  visitControl(s, v);
  visitRecognition(s, v);
  visitDeleteLearning(s, v);
  visitImage(s, v);
  visitProvideService(s, v);
  visitProvideServiceLastDateTime(s, v);
}

// List positions count from 0, key names from 1: position 0 of "CHILD_PATH" is the key
// CHILD_PATH_1. Reading and writing both go through here, so the numbering cannot drift apart.
QString childKey(const char* family, int position) {
  return QLatin1String(family) + u'_' + krini::formatInt(position + 1);
}

// Given to a child whose entry has no local path key. An entry that is missing altogether still
// gets this path and the sync type below.
const QString kChildLocalPathDefault = QStringLiteral("C:\\KRClientData");
constexpr int kChildSyncTypeDefault = 15;

}  // namespace

// ---------------------------------------------------------------------------

namespace settings_keys {

void ApplyKeyDefaults(CKRSettings& s) {
  DefaultsVisitor v;
  visitAllGroups(s, v);
}

void ReadKeysBeforePos(CKRSettings& s, const mv::IniFile& ini) {
  ReadVisitor v{ini, {}};
  visitTerminal(s, v);
  visitLastRecog(s, v);
  visitSyncHead(s, v);

  // The child table: CHILD_COUNT entries in each of the seven lists.
  const int count = s.CHILD_COUNT;
  // The lists are emptied first because a store can be loaded more than once; appending to the old
  // entries would shift the new ones out of place.
  s.CHILD_TERMINAL_CODE.clear();
  s.CHILD_PATH.clear();
  s.CHILD_USER.clear();
  s.CHILD_PASSWORD.clear();
  s.CHILD_LAST_RECOG_SYNC_DATE.clear();
  s.CHILD_SYNC_TYPE.clear();
  s.CHILD_LOCAL_PATH.clear();
  const QString data = QStringLiteral("DATA");
  for (int i = 0; i < count; ++i) {
    // A missing key appends an empty text instead of being passed over, so all seven lists end up
    // with exactly count entries and one index means the same child in each. The count was already
    // limited to 0..kMaxChildCount by visitSyncHead.
    s.CHILD_TERMINAL_CODE.append(ini.readString(data, childKey("CHILD_TERMINAL_CODE", i), QString(), kTextChars));
    s.CHILD_PATH.append(trimTrailing(ini.readString(data, childKey("CHILD_PATH", i), QString(), kTextChars), u'\\'));
    s.CHILD_USER.append(ini.readString(data, childKey("CHILD_USER", i), QString(), kTextChars));
    s.CHILD_PASSWORD.append(ini.readString(data, childKey("CHILD_PASSWORD", i), QString(), kTextChars));
    s.CHILD_LAST_RECOG_SYNC_DATE.append(
        ini.readString(data, childKey("CHILD_LAST_RECOG_SYNC_DATE", i), QString(), kTextChars));
    // Read without a rule, so any integer is kept, negative ones included.
    s.CHILD_SYNC_TYPE.append(ini.readInt(data, childKey("CHILD_SYNC_TYPE", i), kChildSyncTypeDefault));
    s.CHILD_LOCAL_PATH.append(trimTrailing(
        ini.readString(data, childKey("CHILD_LOCAL_PATH", i), kChildLocalPathDefault, kTextChars), u'\\'));
  }

  visitSyncTail(s, v);
  visitBackup(s, v);
  visitDatabase(s, v);
}

void ReadKeysFromPos(CKRSettings& s, const mv::IniFile& ini) {
  ReadVisitor v{ini, {}};
  visitPos(s, v);
  visitLog(s, v);
  visitMaster(s, v);
  visitDisp(s, v);
  visitControl(s, v);
  visitRecognition(s, v);
}

void ReadDeleteLearning(CKRSettings& s, const mv::IniFile& ini) {
  ReadVisitor v{ini, {}};
  visitDeleteLearning(s, v);
}

void ReadImageKeys(CKRSettings& s, const mv::IniFile& ini) {
  ReadVisitor v{ini, {}};
  visitImage(s, v);
}

void ReadProvideServiceKeys(CKRSettings& s, const mv::IniFile& ini) {
  ReadVisitor v{ini, {}};
  visitProvideService(s, v);
  // Reading covers the last date as well, although it is saved separately by
  // WriteProvideServiceLastDateTime.
  visitProvideServiceLastDateTime(s, v);
}

void WriteTerminal(const CKRSettings& s, mv::IniFile& ini) {
  WriteVisitor v{ini, {}};
  visitTerminal(s, v);
}

// The ini passed in must hold the current contents of the file, because its stored number is
// compared with the one given. With a stale copy, a higher number saved by another store would be
// lost.
int WriteLastRecogNumber(int number, mv::IniFile& ini) {
  // The date written is today's, not the member's.
  const QString data = QStringLiteral("DATA");
  const QString today = CKRUtility::FormatToday(QStringLiteral("%04d-%02d-%02d"));
  // The stored number counts only on the day it was written. If the file holds 45 for today and 43
  // is passed, 45 stays; if it holds 42 from yesterday and 1 is passed, 1 is written.
  if (ini.readString(data, QStringLiteral("LAST_RECOG_DATE")) == today) {
    number = std::max(number, ini.readInt(data, QStringLiteral("LAST_RECOG_NO"), 0));
  }
  // Date and number are written together, so that the number in the file belongs to the date
  // beside it. Writing the number alone on a new day would leave it under the old date.
  ini.writeString(data, QStringLiteral("LAST_RECOG_DATE"), today);
  ini.writeString(data, QStringLiteral("LAST_RECOG_NO"), krini::formatInt(number));
  return number;
}

// The number actually written may be higher than the member. It is dropped here because s is
// const; a caller that needs it uses WriteLastRecogNumber directly.
void WriteLastRecog(const CKRSettings& s, mv::IniFile& ini) { WriteLastRecogNumber(s.LAST_RECOG_NO, ini); }

void WriteSync(const CKRSettings& s, mv::IniFile& ini) {
  WriteVisitor v{ini, {}};
  visitSyncHead(s, v);
  const QString data = QStringLiteral("DATA");
  // Writes as many entries as the list holds, not CHILD_COUNT of them. Keys of a longer table
  // saved earlier stay in the file, but reading stops at CHILD_COUNT.
  auto texts = [&](const char* family, const QStringList& list) {
    for (int i = 0; i < list.size(); ++i) ini.writeString(data, childKey(family, i), list.at(i));
  };
  texts("CHILD_TERMINAL_CODE", s.CHILD_TERMINAL_CODE);
  texts("CHILD_PATH", s.CHILD_PATH);
  texts("CHILD_USER", s.CHILD_USER);
  texts("CHILD_PASSWORD", s.CHILD_PASSWORD);
  texts("CHILD_LAST_RECOG_SYNC_DATE", s.CHILD_LAST_RECOG_SYNC_DATE);
  for (int i = 0; i < s.CHILD_SYNC_TYPE.size(); ++i) {
    // The sync types are a list of integers, so they cannot go through the text helper above. They
    // are written at this point to keep the order in which the table is read.
    ini.writeString(data, childKey("CHILD_SYNC_TYPE", i), krini::formatInt(s.CHILD_SYNC_TYPE.at(i)));
  }
  texts("CHILD_LOCAL_PATH", s.CHILD_LOCAL_PATH);
  visitSyncTail(s, v);
}

void WriteBackupAndDatabase(const CKRSettings& s, mv::IniFile& ini) {
  WriteVisitor v{ini, {}};
  visitBackup(s, v);
  visitDatabase(s, v);
}

void WritePos(const CKRSettings& s, mv::IniFile& ini) {
  WriteVisitor v{ini, {}};
  visitPos(s, v);
}

void WriteLogToRecognition(const CKRSettings& s, mv::IniFile& ini) {
  WriteVisitor v{ini, {}};
  visitLog(s, v);
  visitMaster(s, v);
  visitDisp(s, v);
  visitControl(s, v);
  visitRecognition(s, v);
}

void WriteDeleteLearning(const CKRSettings& s, mv::IniFile& ini) {
  WriteVisitor v{ini, {}};
  visitDeleteLearning(s, v);
}

void WriteImageKeys(const CKRSettings& s, mv::IniFile& ini) {
  WriteVisitor v{ini, {}};
  visitImage(s, v);
}

void WriteProvideServiceKeys(const CKRSettings& s, mv::IniFile& ini) {
  WriteVisitor v{ini, {}};
  // LAST_DATE_TIME is left out on purpose of this group's split: saving the service settings
  // leaves the time stored in the file alone.
  visitProvideService(s, v);
}

void WriteProvideServiceLastDateTime(const CKRSettings& s, mv::IniFile& ini) {
  WriteVisitor v{ini, {}};
  visitProvideServiceLastDateTime(s, v);
}

}  // namespace settings_keys
