/*
 * Checks the settings store against real files in a temporary folder: what a first start creates,
 * how values are read and written back, and which keys a full or partial save may change. The main
 * fixture points the data root at that folder through a small KRData.ini, holds the clock at a set
 * moment and clears the cached paths. A typical test writes a settings file, loads a store made
 * with flag 0 and compares its members or the file read afresh. A second fixture adds fakes for
 * ping and share access, while the link and learning-level tests work on members alone.
 */
#include "foundation/settings.h"

#include "platform/durable_file.h"

#include "foundation/kr_ping.h"
#include "foundation/kr_utility.h"
#include "foundation/settings_test_support.h"
#include "foundation/system_services.h"
#include "platform/clock.h"
#include "platform/durable_file.h"
#include "platform/ini_file.h"
#include "platform/number_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>
#include <sys/stat.h>

using settings_test::CommaLocale;
using settings_test::decodeUtf16;
using settings_test::readBytes;
using settings_test::utf16File;
using settings_test::writeBytes;

namespace {

// The moment at which the clock of each fixture starts. kToday is its date as the settings file
// spells it, so the two have to be changed together.
const QDateTime kNow(QDate(2026, 3, 14), QTime(10, 30, 0));
const QString kToday = QStringLiteral("2026-03-14");

// A program folder whose "KRData.ini" points the data root into a temporary
// folder, a fixed clock, and the bootstrap caches reset around each test.
class SettingsTest : public ::testing::Test {
 protected:
  // The root folder is named here but not created, so that a test can begin from a first start.
  // Tests that need an existing file create the root through WriteIni.
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    programDir = tmp.path() + QStringLiteral("/program");
    root = tmp.path() + QStringLiteral("/root");
    ASSERT_TRUE(QDir().mkpath(programDir));
    mv::setClock(&clock);
    SetLanguage(0);
  }
  // The clock is a member of the fixture and is about to be destroyed, so the global pointer to it
  // is cleared first. Module folder and cache are reset so that the next test does not inherit
  // this root.
  void TearDown() override {
    mv::setClock(nullptr);
    CKRUtility::SetModuleDir(QString());
    CKRUtility::ResetBootstrapCacheForTest();
  }

  // The cache is reset after the file has been written and the folder set; otherwise the language
  // and root read earlier could still be in use. Tests call this again to switch language within a
  // run.
  void SetLanguage(int language) {
    const QString ini = programDir + QStringLiteral("/KRData.ini");
    writeBytes(ini, utf16File(QStringLiteral("[SYSTEM]\nLANGUAGE=%1\n[DIRECTORY]\nROOT_DIR=%2\n")
                                  .arg(language)
                                  .arg(root)));
    CKRUtility::SetModuleDir(programDir);
    CKRUtility::ResetBootstrapCacheForTest();
  }

  QString iniPath() const { return root + QStringLiteral("/Miravel.ini"); }

  // Writes the settings file (creating the root) from text.
  void WriteIni(const QString& text) {
    // A failed ASSERT in a helper ends the helper only. The calling test goes on, with the failure
    // recorded.
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(writeBytes(iniPath(), utf16File(text)));
  }

  // Opens the file afresh, so a test sees what was saved and not what the store holds in memory.
  // The fallback "<missing>" tells an absent key from one with an empty value.
  QString FileValue(const QString& section, const QString& key) const {
    return mv::IniFile::getString(iniPath(), section, key, QStringLiteral("<missing>"));
  }

  QTemporaryDir tmp;
  QString programDir;
  QString root;
  // Stands still until a test calls set(), which makes dates in the saved file predictable and
  // lets a test step over midnight.
  mv::ManualClock clock{kNow};
};

// ---------------------------------------------------------------------------
// A fresh data root

// The default file of a data root; "@ROOT@" in it stands for the root.
QByteArray expectedDefaultFile(int language, const QString& root) {
  // The text is decoded, its root placeholder filled in and then encoded again, so the result can
  // be compared with the written file byte by byte, byte order mark included.
  const QByteArray bytes = readBytes(QStringLiteral(MV_TESTDATA_DIR "/Miravel_default_language%1.ini").arg(language));
  return utf16File(decodeUtf16(bytes).replace(QStringLiteral("@ROOT@"), root));
}

void expectSameFile(const QByteArray& actual, const QByteArray& expected) {
  // An empty expectation would mean that the test data was not found. This stops the comparison
  // with a clear failure.
  ASSERT_FALSE(expected.isEmpty());
  // The bytes decide. The texts are split into lines further down only to say where two files
  // differ.
  if (actual == expected) return;
  const QStringList a = decodeUtf16(actual).split(QStringLiteral("\r\n"));
  const QStringList e = decodeUtf16(expected).split(QStringLiteral("\r\n"));
  // Runs to the end of the longer file, with "<end>" standing in for lines the shorter one lacks,
  // so missing or surplus lines at the end are reported too.
  for (qsizetype i = 0; i < std::max(a.size(), e.size()); ++i) {
    const QString al = i < a.size() ? a[i] : QStringLiteral("<end>");
    const QString el = i < e.size() ? e[i] : QStringLiteral("<end>");
    if (al != el) {
      ADD_FAILURE() << "first difference at line " << i + 1 << ": got \"" << al.toStdString() << "\", expected \""
                    << el.toStdString() << "\"";
      // Stops at the first difference, because one inserted line would make all later lines differ
      // as well.
      return;
    }
  }
  // Reached when the bytes differ although every decoded line is the same.
  ADD_FAILURE() << "files differ in bytes outside their text (BOM or line ends)";
}

TEST_F(SettingsTest, FirstStartWritesTheDefaultFileForEachLanguage) {
  for (int language : {0, 1}) {
    for (bool comma : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "language " << language << (comma ? ", comma locale" : ""));
      // Each round has to be a real first start, so the root written in the round before is
      // removed.
      QDir(root).removeRecursively();
      SetLanguage(language);
      // Declared outside the if so that the locale object lives to the end of the round, covering
      // both the creation of the store and the comparison.
      std::unique_ptr<CommaLocale> locale;
      if (comma) {
        locale = std::make_unique<CommaLocale>();
        if (!locale->ok()) GTEST_SKIP() << "de_DE.UTF-8 not installed";
      }
      // The flag 1 makes the constructor create folders and file. Most of what follows needs no
      // explicit Save, since the default file is already there when it returns.
      CKRSettings settings(1);
      expectSameFile(readBytes(iniPath()), expectedDefaultFile(language, root));
      // Currency sign and decimal places follow the language of KRData.ini: a yen sign with 0
      // places for language 0, a dollar sign with 2 for language 1.
      EXPECT_EQ(settings.MONETARY_UNIT, language == 1 ? u"＄" : u"￥");
      EXPECT_EQ(settings.DECIMAL_PLACES, language == 1 ? 2 : 0);
    }
  }
}

TEST_F(SettingsTest, FirstStartPreparesTheDataFolders) {
  // Leftovers in the temporary folder: its files go, its sub-folders stay.
  ASSERT_TRUE(QDir().mkpath(root + "/Tmp/keep"));
  // Both files are made before the store, so the checks below see what its constructor did to an
  // existing temporary folder.
  ASSERT_TRUE(writeBytes(root + "/Tmp/old.jpg", "x"));
  ASSERT_TRUE(writeBytes(root + "/Tmp/keep/inner.txt", "x"));

  CKRSettings settings(1);

  for (const char* dir : {"ItemImages", "ShapeMatch", "RecogData", "RecogData/RecogImages",
                          "RecogData/RecogItemImages", "RecogData/RecogCheckOut", "RecogCandidate", "Log",
                          "Log/Backup", "Log/SyncParent", "Log/Import", "Link", "Tmp", "Group", "Backup",
                          "ProvideService", "ProvideService/Download", "ProvideService/Backup",
                          "ProvideService/Upload"}) {
    EXPECT_TRUE(QFileInfo(root + u'/' + QLatin1String(dir)).isDir()) << dir;
  }
  // Only made when tray images are saved at capture.
  EXPECT_FALSE(QFileInfo::exists(root + "/RecogData/RecogImagesTmp"));
  EXPECT_FALSE(QFileInfo::exists(root + "/Tmp/old.jpg"));
  EXPECT_TRUE(QFileInfo::exists(root + "/Tmp/keep/inner.txt"));

  // The file holds passwords: only its owner may read it.
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(iniPath()).constData(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also carries. 0600 is
  // read and write for the owner and nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The shape-match list is written with its header only, then loaded.
  const QByteArray list = readBytes(root + "/ShapeMatch/ShapeMatch.csv");
  EXPECT_EQ(decodeUtf16(list), u"商品コード,画像ファイル名,閾値,データ種別\r\n");
  // A list with a header and no rows has to load as an empty list, not as one empty entry.
  EXPECT_TRUE(settings.m_shapeMatchParamArr.m_params.empty());
}

TEST_F(SettingsTest, ADataRootAndShapeMatchFolderOnASharePathAreUsedWhereTheShareIsMounted) {
  // Stands in for the place where shares are mounted. With this as share root, the share path of
  // host nas and share data maps to the folder nas/data below it.
  const QString shares = tmp.path() + QStringLiteral("/shares");
  ASSERT_TRUE(QDir().mkpath(shares + "/nas/data"));
  ASSERT_TRUE(QDir().mkpath(shares + "/nas/shapes"));
  CKRUtility::SetShareRoot(shares);
  // Written directly instead of through SetLanguage because it needs the extra SHAPE_MATCH_DIR
  // key. One path uses backslashes and a trailing one, the other forward slashes, so both
  // spellings are covered.
  writeBytes(programDir + QStringLiteral("/KRData.ini"),
             utf16File(QStringLiteral("[DIRECTORY]\nROOT_DIR=\\\\nas\\data\\KRClientData\\\n"
                                      "SHAPE_MATCH_DIR=//nas/shapes\n")));
  // SetUp has already filled in another root, so the cached values must be dropped for the new
  // file to take effect.
  CKRUtility::ResetBootstrapCacheForTest();
  {
    // The inner block ends this store before the share root is taken away again.
    CKRSettings settings(1);
    settings.TERMINAL_CODE = QStringLiteral("T9");
    EXPECT_TRUE(settings.Save());
  }
  CKRUtility::SetShareRoot(QString());
  // The settings file and the shape-match list are opened on the mount point.
  EXPECT_EQ(mv::IniFile::getString(shares + "/nas/data/KRClientData/Miravel.ini", "DATA", "TERMINAL_CODE"), "T9");
  EXPECT_TRUE(QFileInfo(shares + "/nas/data/KRClientData/RecogData").isDir());
  EXPECT_TRUE(QFileInfo::exists(shares + "/nas/shapes/ShapeMatch.csv"));
  // Nothing was made under a name that still holds the share path.
  const QStringList strays = QDir::current().entryList({QStringLiteral("*nas*")}, QDir::AllEntries);
  EXPECT_TRUE(strays.isEmpty()) << strays.join(u' ').toStdString();
}

TEST_F(SettingsTest, CaptureTimeFoldersWhenImagesAreSavedAtCapture) {
  WriteIni(QStringLiteral("[CONTROL]\nSAVE_AT_RECOG_CAMERA=1\n"));
  CKRSettings settings(1);
  // The counterpart of the first-start test, where RecogImagesTmp must not exist: both
  // capture-time folders depend on SAVE_AT_RECOG_CAMERA.
  EXPECT_TRUE(QFileInfo(root + "/RecogData/RecogImagesTmp").isDir());
  EXPECT_TRUE(QFileInfo(root + "/RecogData/RecogImagesPreCvt").isDir());
}

TEST_F(SettingsTest, BareCopyTouchesNothing) {
  CKRSettings settings(0);
  // Flag 0 gives a store with built-in defaults and no access to the disk. Later tests depend on
  // this: they make such a store and call Load themselves.
  EXPECT_FALSE(QFileInfo::exists(root));
  EXPECT_EQ(settings.m_bCreate, 0);
  EXPECT_EQ(settings.TERMINAL_CODE, u"1");
  EXPECT_EQ(settings.LAST_RECOG_DATE, u"2011-01-01");
  EXPECT_EQ(settings.CHILD_COUNT, 0);
  EXPECT_TRUE(settings.CHILD_PATH.isEmpty());
  EXPECT_DOUBLE_EQ(settings.TAX_RATE, 8.0);
  EXPECT_EQ(settings.BACK_GROUND_COLOR, KRRgb(255, 255, 255));
  EXPECT_EQ(settings.m_learnParam, CLearnParam());
}

// ---------------------------------------------------------------------------
// Reading rules

struct ReadCase {
  // One row stands for a settings file that contains a single key. get turns the member it fills
  // into text, so integers, reals, sizes and colours can share one table and one comparison.
  const char* section;
  const char* key;
  const char* text;
  std::function<QString(const CKRSettings&)> get;
  const char* expected;
};

QString num(int v) { return QString::number(v); }
// Prints without trailing zeros, so the default tax rate compares as "8" and not in the
// two-decimal form used for saving.
QString real(double v) { return mv::formatGeneral(v, 10); }
QString rgb(KRColor c) { return QStringLiteral("%1 %2 %3").arg(KRRed(c)).arg(KRGreen(c)).arg(KRBlue(c)); }
QString size(QSize s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); }

TEST_F(SettingsTest, ReadingRules) {
  using S = const CKRSettings&;
  // The integer rows sit at the edges of their rules: COM_CODE_DIGIT 0 falls back while 50 stays,
  // and MAX_CODE_DIGIT 51 falls back while 1 stays. The CHILD_COUNT rows also show a list size, to
  // prove that the table was read with the corrected count.
  const ReadCase cases[] = {
      {"POS", "COM_CODE_DIGIT", "0", [](S s) { return num(s.COM_CODE_DIGIT); }, "13"},
      {"POS", "COM_CODE_DIGIT", "50", [](S s) { return num(s.COM_CODE_DIGIT); }, "50"},
      {"MASTER", "MAX_CODE_DIGIT", "51", [](S s) { return num(s.MAX_CODE_DIGIT); }, "13"},
      {"MASTER", "MAX_CODE_DIGIT", "1", [](S s) { return num(s.MAX_CODE_DIGIT); }, "1"},
      {"MASTER", "DECIMAL_PLACES", "3", [](S s) { return num(s.DECIMAL_PLACES); }, "0"},
      {"MASTER", "TAX_TYPE", "4", [](S s) { return num(s.TAX_TYPE); }, "1"},
      {"MASTER", "TAX_ROUND_TYPE", "3", [](S s) { return num(s.TAX_ROUND_TYPE); }, "0"},
      {"MASTER", "TAX_RATE", "", [](S s) { return real(s.TAX_RATE); }, "8"},
      {"MASTER", "TAX_RATE", "abc", [](S s) { return real(s.TAX_RATE); }, "8"},
      {"MASTER", "TAX_RATE", "-1", [](S s) { return real(s.TAX_RATE); }, "8"},
      {"MASTER", "TAX_RATE", "7.5", [](S s) { return real(s.TAX_RATE); }, "7.5"},
      {"MASTER", "MONETARY_UNIT", "EUR", [](S s) { return s.MONETARY_UNIT; }, "EUR"},
      {"DISP", "UPDATE_RATE", "0", [](S s) { return num(s.UPDATE_RATE); }, "3"},
      {"DISP", "CAMERA_INDEX", "-5", [](S s) { return num(s.CAMERA_INDEX); }, "0"},
      {"DISP", "EXTRACT_FEATURE_THREAD_NUM", "-1", [](S s) { return num(s.EXTRACT_FEATURE_THREAD_NUM); }, "0"},
      {"DISP", "EXTRACT_FEATURE_THREAD_NUM", "100000", [](S s) { return num(s.EXTRACT_FEATURE_THREAD_NUM); },
       "64"},
      {"DISP", "BACK_GROUND_COLOR", "256, 0, 0", [](S s) { return rgb(s.BACK_GROUND_COLOR); }, "255 255 255"},
      {"DISP", "BACK_GROUND_COLOR", "1, 2", [](S s) { return rgb(s.BACK_GROUND_COLOR); }, "255 255 255"},
      {"DISP", "BACK_GROUND_COLOR", "0, 128, 255", [](S s) { return rgb(s.BACK_GROUND_COLOR); }, "0 128 255"},
      {"DISP", "BACK_GROUND_COLOR", "0,128,255", [](S s) { return rgb(s.BACK_GROUND_COLOR); }, "0 128 255"},
      {"DISP", "MIN_DISPLAY_SIZE", "-1, 480", [](S s) { return size(s.MIN_DISPLAY_SIZE); }, "640x480"},
      {"DISP", "MIN_DISPLAY_SIZE", "800", [](S s) { return size(s.MIN_DISPLAY_SIZE); }, "640x480"},
      {"DISP", "MIN_DISPLAY_SIZE", "800, 600", [](S s) { return size(s.MIN_DISPLAY_SIZE); }, "800x600"},
      {"CONTROL", "PLU_EXPORT_TYPE", "4", [](S s) { return num(s.PLU_EXPORT_TYPE); }, "1"},
      {"CONTROL", "PLU_EXPORT_TYPE", "2", [](S s) { return num(s.PLU_EXPORT_TYPE); }, "2"},
      {"CONTROL", "PLU_EXPORT_TYPE", "3", [](S s) { return num(s.PLU_EXPORT_TYPE); }, "3"},
      {"CONTROL", "ITEM_LIST_COUNT", "-7", [](S s) { return num(s.ITEM_LIST_COUNT); }, "0"},
      {"CONTROL", "SHOW_NAME", "5", [](S s) { return num(s.SHOW_NAME); }, "5"},
      {"IMAGE", "IMAGE_ROTATE_TYPE", "4", [](S s) { return num(s.IMAGE_ROTATE_TYPE); }, "0"},
      {"IMAGE", "IMAGE_ROTATE_TYPE", "3", [](S s) { return num(s.IMAGE_ROTATE_TYPE); }, "3"},
      {"IMAGE", "DIS_MAX_BRIGHTNESS", "-0.5", [](S s) { return real(s.DIS_MAX_BRIGHTNESS); }, "1"},
      {"RECOGNITION", "MAKE_ROT_MASTER_DATA", "-1", [](S s) { return num(s.MAKE_ROT_MASTER_DATA); }, "0"},
      {"RECOGNITION", "RECOG_IMAGE_EXT", "7", [](S s) { return num(s.RECOG_IMAGE_EXT); }, "1"},
      {"RECOGNITION", "RECOG_IMAGE_EXT", "2", [](S s) { return num(s.RECOG_IMAGE_EXT); }, "2"},
      {"RECOGNITION", "S_DIS_RATE", "x", [](S s) { return real(s.S_DIS_RATE); }, "0.05"},
      {"POS", "LINK_TYPE", "mvpos", [](S s) { return s.LINK_TYPE; }, "MVPOS"},
      {"POS", "LINK_PATH", "C:\\pos\\\\", [](S s) { return s.LINK_PATH; }, "C:\\pos"},
      {"POS", "LINK_FILE_DIRS", " /srv/a ;;/srv/b", [](S s) { return s.GetLinkFileDirs().join('|'); }, "/srv/a|/srv/b"},
      {"POS", "ACCOUNT_PATH", "\\\\srv\\acc\\", [](S s) { return s.ACCOUNT_PATH; }, "\\\\srv\\acc"},
      {"PROVIDE_SERVICE", "URL", "https://hq.example/api//", [](S s) { return s.URL; }, "https://hq.example/api"},
      {"PROVIDE_SERVICE", "PASSWORD", "pw", [](S s) { return s.PROVIDE_SERVICE_PASSWORD; }, "pw"},
      {"PROVIDE_SERVICE", "MIN_TRANSFER_RATE", "0", [](S s) { return num(s.MIN_TRANSFER_RATE); }, "32768"},
      {"PROVIDE_SERVICE", "MIN_TRANSFER_RATE", "4096", [](S s) { return num(s.MIN_TRANSFER_RATE); }, "4096"},
      {"PROVIDE_SERVICE", "OPERATION_TIMEOUT", "0", [](S s) { return num(s.OPERATION_TIMEOUT); }, "300"},
      {"PROVIDE_SERVICE", "OPERATION_TIMEOUT", "20", [](S s) { return num(s.OPERATION_TIMEOUT); }, "20"},
      {"DATABASE", "PASSWORD", "dbpw", [](S s) { return s.PASSWORD; }, "dbpw"},
      {"DATA", "BACKUP_DAYS", "-2", [](S s) { return num(s.BACKUP_DAYS); }, "7"},
      {"DATA", "CHILD_COUNT", "-3", [](S s) { return num(s.CHILD_COUNT) + "/" + num(s.CHILD_PATH.size()); }, "0/0"},
      {"DATA", "CHILD_COUNT", "100000",
       [](S s) { return num(s.CHILD_COUNT) + "/" + num(s.CHILD_LOCAL_PATH.size()); }, "100/100"},
      {"LOG", "MAX_LOG_SIZE", "-1", [](S s) { return num(s.MAX_LOG_SIZE); }, "30"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.section << "/" << c.key << "=" << c.text);
    // Rewrites the whole file for each row, so a value left by the row before cannot influence the
    // result.
    WriteIni(QStringLiteral("[%1]\n%2=%3\n").arg(QLatin1String(c.section), QLatin1String(c.key),
                                                  QString::fromUtf8(c.text)));
    // A new store for each row, again so that nothing carries over. Flag 0 does not read the file,
    // hence the explicit Load.
    CKRSettings settings(0);
    settings.Load();
    EXPECT_EQ(c.get(settings), QString::fromUtf8(c.expected));
  }
}

TEST_F(SettingsTest, ValuesAreWrittenBackInTheirFormats) {
  // The three inputs are valid but not in the form the writer uses, so loading and saving has to
  // change their text.
  WriteIni(QStringLiteral("[MASTER]\nTAX_RATE=7.5\n[CONTROL]\nSHOW_NAME=5\n[DISP]\nBACK_GROUND_COLOR=0,128,255\n"));
  CKRSettings settings(0);
  settings.Load();
  ASSERT_TRUE(settings.Save());
  // The value is the same but gains a second decimal. The 5 of the switch is reduced to 1, and the
  // colour gets a blank after each comma.
  EXPECT_EQ(FileValue("MASTER", "TAX_RATE"), u"7.50");
  EXPECT_EQ(FileValue("CONTROL", "SHOW_NAME"), u"1");
  EXPECT_EQ(FileValue("DISP", "BACK_GROUND_COLOR"), u"0, 128, 255");
}

TEST_F(SettingsTest, ChildTableReadsPerPosition) {
  // Two children are announced but only the first has keys, and not all of them. Its two paths end
  // in backslashes, which have to be cut.
  WriteIni(QStringLiteral("[DATA]\nCHILD_COUNT=2\nCHILD_TERMINAL_CODE_1=11\nCHILD_PATH_1=\\\\10.0.0.5\\share\\\\\n"
                          "CHILD_SYNC_TYPE_1=48\nCHILD_LOCAL_PATH_1=D:\\data\\\n"));
  CKRSettings settings(0);
  settings.Load();
  ASSERT_EQ(settings.CHILD_COUNT, 2);
  EXPECT_EQ(settings.CHILD_TERMINAL_CODE, QStringList({"11", ""}));
  EXPECT_EQ(settings.CHILD_PATH, QStringList({"\\\\10.0.0.5\\share", ""}));
  EXPECT_EQ(settings.CHILD_USER, QStringList({"", ""}));
  EXPECT_EQ(settings.CHILD_PASSWORD, QStringList({"", ""}));
  EXPECT_EQ(settings.CHILD_LAST_RECOG_SYNC_DATE, QStringList({"", ""}));
  // The second child has no key at all and still takes its place in all seven lists: empty texts,
  // sync type 15 and the default local path. Without that the lists would differ in length.
  EXPECT_EQ(settings.CHILD_SYNC_TYPE, QList<int>({48, 15}));
  EXPECT_EQ(settings.CHILD_LOCAL_PATH, QStringList({"D:\\data", "C:\\KRClientData"}));
}

TEST_F(SettingsTest, LastRecognitionOfAnotherDayStartsAgain) {
  WriteIni(QStringLiteral("[DATA]\nLAST_RECOG_DATE=2026-03-13\nLAST_RECOG_NO=42\n"));
  CKRSettings settings(0);
  settings.Load();
  // Loading a pair from the day before gives today's date and number 0 in memory, so that
  // numbering starts again.
  EXPECT_EQ(settings.LAST_RECOG_DATE, kToday);
  EXPECT_EQ(settings.LAST_RECOG_NO, 0);
  // The file keeps the old pair until the next write of the pair.
  EXPECT_EQ(FileValue("DATA", "LAST_RECOG_DATE"), u"2026-03-13");
  EXPECT_EQ(FileValue("DATA", "LAST_RECOG_NO"), u"42");

  // The same number with today's date, loaded into the same store: this time 42 has to be kept.
  WriteIni(QStringLiteral("[DATA]\nLAST_RECOG_DATE=2026-03-14\nLAST_RECOG_NO=42\n"));
  settings.Load();
  EXPECT_EQ(settings.LAST_RECOG_NO, 42);

  // The saver writes the date of the moment, not the member.
  settings.LAST_RECOG_DATE = QStringLiteral("1999-01-01");
  settings.LAST_RECOG_NO = 43;
  // Five seconds into the next day. The file's date is now yesterday's, so its 42 is not compared
  // and the member's 43 is written as it is.
  clock.set(QDateTime(QDate(2026, 3, 15), QTime(0, 0, 5)));
  ASSERT_TRUE(settings.SaveLastRecog());
  EXPECT_EQ(FileValue("DATA", "LAST_RECOG_DATE"), u"2026-03-15");
  EXPECT_EQ(FileValue("DATA", "LAST_RECOG_NO"), u"43");
}

// Numbers first: stores that were copied at different moments (the screens'
// store and the sale workers' copies) take numbers on threads of their own;
// no number is given out twice and no later save lowers the stored one.
TEST_F(SettingsTest, RecognitionNumbersAreTakenOnceAcrossStoresAndThreads) {
  WriteIni(QStringLiteral("[DATA]\nLAST_RECOG_DATE=2026-03-14\nLAST_RECOG_NO=41\n"));
  CKRSettings screens(0);
  screens.Load();
  ASSERT_EQ(screens.LAST_RECOG_NO, 41);

  constexpr int kRuns = 40;
  // One vector per worker, so the threads need no lock to record their numbers. The main thread
  // reads them after both joins.
  std::vector<int> firsts[2];
  auto sell = [&](int worker) {
    CKRSettings copy(0);
    // Assignment copies the number 41 into both workers. Each copy soon falls behind what the
    // other one writes, which is the situation under test.
    copy = screens;  // each worker's copy is as old as the screens' store
    for (int run = 0; run < kRuns; ++run) {
      int first = 0;
      // Gives blocks of 1, 2 and 3 numbers in turn. The second worker is one step ahead of the
      // first, so in the same run the two ask for different amounts.
      const int trays = 1 + (run + worker) % 3;
      ASSERT_TRUE(copy.AdvanceLastRecog(trays, &first));
      // A call returns only the first number of a block. The rest follow it directly, so first 42
      // with 3 trays stands for 42, 43 and 44.
      for (int t = 0; t < trays; ++t) firsts[worker].push_back(first + t);
      EXPECT_EQ(copy.LAST_RECOG_NO, first + trays - 1);
    }
  };
  // Both workers run at the same time as the saves of the main thread below, whose store still
  // holds 41. Such a save must not pull the stored number back.
  std::thread a(sell, 0);
  std::thread b(sell, 1);
  // The screens save their stale store meanwhile.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(screens.Save());
  // Both threads have to end before the vectors are read and before this function, whose locals
  // they use, goes on to change the store.
  a.join();
  b.join();

  // A set drops duplicates, so putting both lists into one and comparing its size with the number
  // of entries shows whether a number was given out twice.
  std::set<int> all(firsts[0].begin(), firsts[0].end());
  all.insert(firsts[1].begin(), firsts[1].end());
  // Worker 0 takes 79 numbers in its 40 runs (13 rounds of 6, plus 1) and worker 1 takes 80 (13
  // rounds of 6, plus 2). That makes 159, so the numbers run from 42 to 200.
  const size_t taken = firsts[0].size() + firsts[1].size();
  EXPECT_EQ(all.size(), taken) << "a number was given out twice";
  EXPECT_EQ(*all.begin(), 42);
  EXPECT_EQ(*all.rbegin(), 41 + static_cast<int>(taken)) << "numbers are contiguous when nothing failed";
  EXPECT_EQ(FileValue("DATA", "LAST_RECOG_NO"), QString::number(41 + taken));

  // The stale store saves once more and takes its own numbers above them.
  ASSERT_TRUE(screens.SaveLastRecog());
  // The saving store still holds 41, but the file has a higher number for the same day, and the
  // higher one stays.
  EXPECT_EQ(FileValue("DATA", "LAST_RECOG_NO"), QString::number(41 + taken));
  int first = 0;
  ASSERT_TRUE(screens.AdvanceLastRecog(2, &first));
  // Taking numbers with the stale store continues after the highest number in the file, not after
  // its own 41.
  EXPECT_EQ(first, 42 + static_cast<int>(taken));

  // On a new day the file's old number no longer counts; the member's does.
  clock.set(QDateTime(QDate(2026, 3, 15), QTime(0, 0, 1)));
  CKRSettings nextDay(0);
  nextDay.Load();
  // The file still carries the number of the day before. Loading it on the new day gives 0, and
  // the first number taken is therefore 1.
  ASSERT_EQ(nextDay.LAST_RECOG_NO, 0);
  ASSERT_TRUE(nextDay.AdvanceLastRecog(1, &first));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(FileValue("DATA", "LAST_RECOG_DATE"), u"2026-03-15");

  // A store that cannot write takes nothing.
  ASSERT_TRUE(QFile::remove(iniPath()));
  ASSERT_TRUE(QDir().mkpath(iniPath()));
  EXPECT_FALSE(nextDay.AdvanceLastRecog(3, &first));
  EXPECT_EQ(nextDay.LAST_RECOG_NO, 1);
}

// Work that needs the numbers runs on the caller's thread while they are
// saved; a save that fails takes nothing, even though that work has run.
TEST_F(SettingsTest, WorkAlongsideTheSaveOfTheNumbersGetsTheFirstNumber) {
  WriteIni(QStringLiteral("[DATA]\nLAST_RECOG_DATE=2026-03-14\nLAST_RECOG_NO=7\n"));
  CKRSettings store(0);
  store.Load();
  // Kept for the check inside the callback that the work is run by the thread that asked for the
  // numbers.
  const auto caller = std::this_thread::get_id();
  std::vector<int> seen;
  int first = 0;
  // The callback receives the first number of the block. With 7 stored and 3 requested, that is 8,
  // the block is 8 to 10, and 10 ends up in the file.
  ASSERT_TRUE(store.AdvanceLastRecog(3, &first, [&](int n) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    seen.push_back(n);
  }));
  EXPECT_EQ(first, 8);
  // One entry shows that the callback ran exactly once for the block, not once for each number in
  // it.
  EXPECT_EQ(seen, std::vector<int>{8});
  EXPECT_EQ(FileValue("DATA", "LAST_RECOG_NO"), u"10");

  mv::FaultyFileOps faulty;
  // Makes the first rename that involves the settings file fail with an I/O error, so the save
  // breaks at the point where the new file would take the old one's place.
  faulty.failNth(mv::FaultyFileOps::Rename, 1, EIO, QStringLiteral("Miravel.ini"));
  mv::setFileOps(&faulty);
  const bool taken = store.AdvanceLastRecog(2, &first, [&](int n) { seen.push_back(n); });
  // The real file operations are put back before anything is checked, as the checks below read the
  // file and the fake object is a local variable.
  mv::setFileOps(nullptr);
  EXPECT_TRUE(faulty.struck());
  EXPECT_FALSE(taken);
  // The callback ran with 11 although the save then failed. Work done there must therefore be
  // discarded when the call returns false; member and file both stay at 10.
  EXPECT_EQ(seen, (std::vector<int>{8, 11}));
  EXPECT_EQ(store.LAST_RECOG_NO, 10);
  EXPECT_EQ(FileValue("DATA", "LAST_RECOG_NO"), u"10");
}

TEST_F(SettingsTest, WebCameraSectionsUpToTheFirstWithoutName) {
  // CAMERA_3 is left out, so reading stops there and CAMERA_4 is not reached in spite of its name.
  // The two sections without a number in this sense are read on their own.
  WriteIni(QStringLiteral("[CAMERA_1]\nNAME=cam one\nFPS=15\n[CAMERA_2]\nNAME=cam two\n[CAMERA_4]\nNAME=cam four\n"
                          "[CAMERA_MCM4302]\nDEVICE_NO=2\n[BASLER]\nSERIAL_NUMBER=4711\n"));
  CKRSettings settings(0);
  settings.Load();
  ASSERT_EQ(settings.m_webCameraParams.size(), 2u);
  EXPECT_EQ(settings.m_webCameraParams[0].m_strCameraName, u"cam one");
  EXPECT_EQ(settings.m_webCameraParams[1].m_strCameraName, u"cam two");
  EXPECT_EQ(settings.m_mcm4302Param.m_nDeviceNo, 2);
  EXPECT_EQ(settings.m_baslerParam.m_strSerialNumber, u"4711");
}

TEST_F(SettingsTest, DamagedFilesLoadWithFallbacksAndStayUntouched) {
  // The byte arrays are given with a length because one of them contains zero bytes, at which a
  // plain C string would end. The first breaks off in the middle of a UTF-16 character.
  const QByteArray cases[] = {
      QByteArray("\xFF\xFE[DA", 5),
      QByteArray("\x00\x01\x02\xFF\xFE\x80garbage\r\n[DATA\r\nCHILD_COUNT=", 35),
      utf16File(QStringLiteral("[DATA]\nCHILD_COUNT=\nTERMINAL_CODE=\n[MASTER]\nTAX_RATE=\n[DISP]\n"
                               "BACK_GROUND_COLOR=\nMIN_DISPLAY_SIZE=\n[LEARNING]\nREGION_COUNT=\n")),
      utf16File(QStringLiteral("[CAMERA_1]\nNAME=x\nWIDTH=99999999999999999999\nINPUT_IMAGE_RECT=,,,\n")),
  };
  for (const QByteArray& bytes : cases) {
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(writeBytes(iniPath(), bytes));
    CKRSettings settings(0);
    settings.Load();
    // Loading must not repair the file. The exact bytes are compared, so even a rewrite with the
    // same meaning would fail.
    EXPECT_EQ(readBytes(iniPath()), bytes);
    EXPECT_EQ(settings.CHILD_COUNT, 0);
    EXPECT_DOUBLE_EQ(settings.TAX_RATE, 8.0);
    EXPECT_EQ(settings.BACK_GROUND_COLOR, KRRgb(255, 255, 255));
    // The feature length of the default learning parameters. It has to be the same whether the
    // LEARNING section is absent or holds an empty REGION_COUNT.
    EXPECT_EQ(settings.m_learnParam.GetFeatureLength(), 111);
  }
}

// ---------------------------------------------------------------------------
// Saving

TEST_F(SettingsTest, SaveKeepsUnknownKeysAndStaleCameraSections) {
  WriteIni(QStringLiteral("; comment\n[DATA]\nMY_OWN_KEY=keep me\n[CAMERA_1]\nNAME=a\n[CAMERA_2]\nNAME=b\n"
                          "[CAMERA_3]\nNAME=c\nFPS=5\n[EXTRA]\nX=1\n"));
  CKRSettings settings(0);
  settings.Load();
  ASSERT_EQ(settings.m_webCameraParams.size(), 3u);
  // The store drops two of three cameras. Saving writes the one that is left and does not remove
  // the sections of the others.
  settings.m_webCameraParams.resize(1);
  settings.m_webCameraParams[0].m_nFps = 12;
  ASSERT_TRUE(settings.Save());
  EXPECT_EQ(FileValue("DATA", "MY_OWN_KEY"), u"keep me");
  EXPECT_EQ(FileValue("EXTRA", "X"), u"1");
  EXPECT_EQ(FileValue("CAMERA_1", "FPS"), u"12");
  // Number and value of the dropped camera are still as they were in the file.
  EXPECT_EQ(FileValue("CAMERA_3", "NAME"), u"c");
  EXPECT_EQ(FileValue("CAMERA_3", "FPS"), u"5");
  EXPECT_TRUE(decodeUtf16(readBytes(iniPath())).startsWith(u"; comment\r\n"));
}

TEST_F(SettingsTest, FindWebCameraParamAppendsOnceAndSaveImageWritesItsSection) {
  WriteIni(QStringLiteral("[CAMERA_1]\nNAME=a\n[CAMERA_2]\nNAME=b\n"));
  CKRSettings settings(0);
  settings.Load();
  // The pointer leads into m_webCameraParams and does not own anything. Since the list may move
  // when an entry is appended, it should not be used after a later call that adds a camera.
  CCapParamWeb* found = settings.FindWebCameraParam(QStringLiteral("b"));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, &settings.m_webCameraParams[1]);

  // An unknown name is not an error: the search appends an entry with that name and default values
  // and returns it. Asking again returns the same entry, so the size stays at 3.
  CCapParamWeb* added = settings.FindWebCameraParam(QStringLiteral("new cam"));
  ASSERT_EQ(settings.m_webCameraParams.size(), 3u);
  EXPECT_EQ(added->m_strCameraName, u"new cam");
  EXPECT_EQ(added->m_nFps, 30);
  added->m_nFps = 25;
  EXPECT_EQ(settings.FindWebCameraParam(QStringLiteral("new cam")), &settings.m_webCameraParams[2]);
  EXPECT_EQ(settings.m_webCameraParams.size(), 3u);
  EXPECT_NE(settings.FindWebCameraParam(QStringLiteral("NEW CAM")), nullptr);  // names compare exactly
  EXPECT_EQ(settings.m_webCameraParams.size(), 4u);

  // An entry without a name is skipped, its section untouched.
  settings.m_webCameraParams[3].m_strCameraName.clear();
  // The saver numbers sections by position in the list, so the third entry goes to CAMERA_3. The
  // fourth has lost its name and leaves no section behind.
  ASSERT_TRUE(settings.SaveImage());
  EXPECT_EQ(FileValue("CAMERA_3", "NAME"), u"new cam");
  EXPECT_EQ(FileValue("CAMERA_3", "FPS"), u"25");
  EXPECT_EQ(FileValue("CAMERA_4", "NAME"), u"<missing>");
}

// Mutates every value of a default file so that loading it changes every
// member the file holds.
QString mutateValue(const QString& key, const QString& v) {
  // PLU_EXPORT_TYPE shows why exceptions are needed: its default 1 would be swapped to 0, which
  // the reading rule turns back into 1, and the key would seem unchanged.
  static const std::map<QString, QString> fixed = {
      // where the generic change would break a reading rule
      {QStringLiteral("PLU_EXPORT_TYPE"), QStringLiteral("2")},
      {QStringLiteral("EXTRACT_REGION_TYPE"), QStringLiteral("3")},
      {QStringLiteral("TRAY_SATURATION_MAX"), QStringLiteral("250")},
      {QStringLiteral("CANNY_IMAGE_TYPE"), QStringLiteral("0x11d")},
      {QStringLiteral("CO_OC_MATRIX_DIST_1"), QStringLiteral("3")},
  };
  if (auto it = fixed.find(key); it != fixed.end()) return it->second;
  // An empty value has no type to go by, so it is given a text.
  if (v.isEmpty()) return QStringLiteral("x");
  // The patterns cover the whole value, so a text that merely contains digits, such as a date, is
  // handled as text. The real-number pattern also captures the decimals, whose count is used
  // below.
  static const QRegularExpression integer(QStringLiteral("^-?\\d+$"));
  static const QRegularExpression realNumber(QStringLiteral("^-?\\d+\\.(\\d+)$"));
  auto one = [&](const QString& part) -> QString {
    if (integer.match(part).hasMatch()) {
      const int n = part.toInt();
      // 0 and 1 swap (switches); others move by 2 (odd sizes stay odd).
      if (n == 0) return QStringLiteral("1");
      if (n == 1) return QStringLiteral("0");
      // Keeps a full colour channel within 0..255, where adding 2 would make the reader reject the
      // value.
      if (n == 255) return QStringLiteral("254");
      return QString::number(n + 2);
    }
    if (const auto m = realNumber.match(part); m.hasMatch()) {
      const double d = part.toDouble();
      // Moves a real by 0.25 and away from negative results: 8.00 becomes 7.750 and 0.02 becomes
      // 0.270. The extra decimal place is there so that the shift is not rounded away.
      return mv::formatFixed(d >= 0.5 ? d - 0.25 : d + 0.25, static_cast<int>(m.captured(1).size()) + 1);
    }
    return part + QStringLiteral("x");
  };
  // Sizes, colours and other lists are changed part by part, so that the number of parts stays
  // right and the reader accepts the value.
  if (v.contains(QStringLiteral(", "))) {
    QStringList parts = v.split(QStringLiteral(", "));
    for (QString& p : parts) {
      if (integer.match(p).hasMatch()) {
        const int n = p.toInt();
        // Parts move by 1 without the swap of 0 and 1 used for single values: "640, 480" becomes
        // "641, 481" and "0, 255, 0" becomes "1, 254, 1".
        p = QString::number(n == 255 ? 254 : n + 1);
      } else {
        p = one(p);
      }
    }
    return parts.join(QStringLiteral(", "));
  }
  return one(v);
}

using KeyMap = std::map<std::pair<QString, QString>, QString>;

// Flattens a file into one map keyed by section and key, because key names such as PASSWORD occur
// in more than one section.
KeyMap fileKeys(const QString& path) {
  mv::IniFile ini(path);
  ini.load();
  KeyMap map;
  for (const QString& section : ini.sections()) {
    for (const QString& key : ini.keys(section)) map[{section, key}] = ini.readString(section, key);
  }
  return map;
}

// Compares in both directions. The first loop finds new and altered keys, the second finds keys
// that have disappeared, which the first cannot see.
std::set<std::pair<QString, QString>> changedKeys(const KeyMap& before, const KeyMap& after) {
  std::set<std::pair<QString, QString>> changed;
  for (const auto& [k, v] : after) {
    auto it = before.find(k);
    if (it == before.end() || it->second != v) changed.insert(k);
  }
  for (const auto& [k, v] : before) {
    if (after.find(k) == after.end()) changed.insert(k);
  }
  return changed;
}

TEST_F(SettingsTest, EachPartialSaverChangesExactlyItsKeys) {
  CKRSettings defaults(1);
  // The bytes are kept to put the default file back before each saver runs, and the map serves as
  // the state that changes are measured against.
  const QByteArray defaultBytes = readBytes(iniPath());
  const KeyMap defaultMap = fileKeys(iniPath());

  // A file in which every value differs, plus one web camera.
  mv::IniFile changed(iniPath());
  ASSERT_TRUE(changed.load());
  for (const auto& [k, v] : defaultMap) {
    // The date is left alone because saving writes today's date whatever the member says, so it
    // could not show up as a change.
    if (k.second == u"LAST_RECOG_DATE") continue;  // today's in both
    changed.writeString(k.first, k.second, mutateValue(k.second, v));
  }
  // The default file has no web camera. Adding one gives SaveImage a numbered section to write.
  changed.writeString(QStringLiteral("CAMERA_1"), QStringLiteral("NAME"), QStringLiteral("cam"));
  ASSERT_TRUE(changed.save());

  CKRSettings settings(0);
  settings.Load();
  // The mutated store writes a different value for every key but the date.
  ASSERT_TRUE(settings.Save());
  // Holds the text a full save gives each mutated value. The partial savers are later expected to
  // write exactly the same texts.
  const KeyMap fullMap = fileKeys(iniPath());
  const auto allChanged = changedKeys(defaultMap, fullMap);
  for (const auto& [k, v] : defaultMap) {
    if (k.second == u"LAST_RECOG_DATE") continue;
    // Guards the test itself: a key that the mutation leaves unchanged could be missed by a saver
    // without anyone noticing.
    EXPECT_TRUE(allChanged.count(k)) << "not changed by the test's mutation: " << k.first.toStdString() << "/"
                                     << k.second.toStdString();
  }

  auto inSection = [](const char* section) {
    return [section](const std::pair<QString, QString>& k) { return k.first == QLatin1String(section); };
  };
  auto keyIs = [](const char* section, const char* key) {
    return [section, key](const std::pair<QString, QString>& k) {
      return k.first == QLatin1String(section) && k.second == QLatin1String(key);
    };
  };
  // Pairs a partial save with a test for the keys it is responsible for. The main loop treats all
  // savers alike through these two functions.
  struct Saver {
    const char* name;
    std::function<bool(CKRSettings&)> save;
    std::function<bool(const std::pair<QString, QString>&)> owns;
  };
  const auto syncKey = [](const std::pair<QString, QString>& k) {
    // The suffix _1 is enough, since the mutation swaps the default CHILD_COUNT of 0 to 1 and the
    // table therefore has one child.
    static const QRegularExpression child(QStringLiteral("^CHILD_[A-Z_]+_1$"));
    return k.first == u"DATA" &&
           (child.match(k.second).hasMatch() ||
            QStringList({"IS_PARENT", "SYNC_TYPE", "LAST_RECOG_SYNC_DATE", "CHILD_COUNT", "WAIT_SYNC_PARENT_TIME",
                         "RETRY_SYNC_CHILD_TIME"})
                .contains(k.second));
  };
  // SaveLastRecog also writes the date, but today's date is in the default file already, so only
  // the number counts as changed. SaveImage is responsible for the camera sections as well as for
  // IMAGE.
  const Saver savers[] = {
      {"SaveLastRecog", [](CKRSettings& s) { return s.SaveLastRecog(); }, keyIs("DATA", "LAST_RECOG_NO")},
      {"SaveSync", [](CKRSettings& s) { return s.SaveSync(); }, syncKey},
      {"SavePos", [](CKRSettings& s) { return s.SavePos(); }, inSection("POS")},
      {"SaveImage", [](CKRSettings& s) { return s.SaveImage(); },
       [](const std::pair<QString, QString>& k) {
         return k.first == u"IMAGE" || k.first == u"CAMERA_1" || k.first == u"CAMERA_MCM4302" ||
                k.first == u"BASLER";
       }},
      {"SaveDeleteLearning", [](CKRSettings& s) { return s.SaveDeleteLearning(); },
       keyIs("LEARNING", "DELETE_LEARNING")},
      {"SaveProvideServiceLastDateTime", [](CKRSettings& s) { return s.SaveProvideServiceLastDateTime(); },
       keyIs("PROVIDE_SERVICE", "LAST_DATE_TIME")},
  };
  for (const Saver& saver : savers) {
    SCOPED_TRACE(saver.name);
    // Every saver starts from the default file, so its changes are not mixed with those of the
    // saver before.
    ASSERT_TRUE(writeBytes(iniPath(), defaultBytes));
    ASSERT_TRUE(saver.save(settings));
    const KeyMap after = fileKeys(iniPath());
    std::set<std::pair<QString, QString>> expected;
    for (const auto& k : allChanged) {
      if (saver.owns(k)) expected.insert(k);
    }
    // Catches a responsibility test that matches no key, which would make the next comparison pass
    // for a saver that writes nothing.
    EXPECT_FALSE(expected.empty());
    // The sets must be equal: a key too few means something was not saved, a key too many means
    // the saver wrote over values another part of the program may have changed.
    EXPECT_EQ(changedKeys(defaultMap, after), expected);
    for (const auto& k : expected) EXPECT_EQ(after.at(k), fullMap.at(k)) << k.second.toStdString();
  }
}

TEST_F(SettingsTest, FailedSaveIsReported) {
  ASSERT_TRUE(QDir().mkpath(iniPath()));  // a folder where the file should be
  CKRSettings settings(0);
  EXPECT_FALSE(settings.Save());
  EXPECT_FALSE(settings.SaveLastRecog());
  EXPECT_FALSE(settings.SaveImage());
  EXPECT_FALSE(settings.Load());
  // After failed saves and a failed load the store still has its built-in values and can be used.
  EXPECT_EQ(settings.TERMINAL_CODE, u"1");
}

TEST_F(SettingsTest, AssignmentCopiesEverythingButTheCreateFlag) {
  WriteIni(QStringLiteral("[DATA]\nCHILD_COUNT=2\nCHILD_PATH_1=p1\nTERMINAL_CODE=7\n[CAMERA_1]\nNAME=a\n"
                          "[LEARNING]\nREGION_COUNT=4\n[REGION]\nMIN_SCORE=3\n"));
  // Built with flag 1 on an existing file, so the store loads that file. The values set below are
  // not in it, which shows that assignment copies members that exist in memory alone.
  CKRSettings source(1);
  source.m_nCmdLinkFlags = 0x31;
  source.m_strCmdLinkType = QStringLiteral("MVPOS");
  CShapeMatchParam t;
  t.m_strItemCode = QStringLiteral("4901");
  source.m_shapeMatchParamArr.m_params.push_back(t);

  CKRSettings copy(0);
  copy = source;
  // The create flag describes how an object was made, not what it is set to, so each side keeps
  // its own.
  EXPECT_EQ(copy.m_bCreate, 0);
  EXPECT_EQ(source.m_bCreate, 1);
  EXPECT_EQ(copy.TERMINAL_CODE, u"7");
  EXPECT_EQ(copy.CHILD_COUNT, 2);
  EXPECT_EQ(copy.CHILD_PATH, source.CHILD_PATH);
  EXPECT_EQ(copy.CHILD_LOCAL_PATH, source.CHILD_LOCAL_PATH);
  ASSERT_EQ(copy.m_webCameraParams.size(), 1u);
  EXPECT_TRUE(copy.m_webCameraParams[0] == source.m_webCameraParams[0]);
  EXPECT_EQ(copy.m_learnParam, source.m_learnParam);
  // REGION_COUNT=4 gives 126 instead of the default 111, so the equality above is not just two
  // sets of defaults being compared.
  EXPECT_EQ(copy.m_learnParam.GetFeatureLength(), 126);
  EXPECT_EQ(copy.m_splitRegionParam, source.m_splitRegionParam);
  EXPECT_TRUE(copy.m_baslerParam == source.m_baslerParam);
  EXPECT_EQ(copy.m_shapeMatchParamArr.m_params.size(), 1u);
  EXPECT_EQ(copy.m_nCmdLinkFlags, 0x31);
  EXPECT_EQ(copy.m_strCmdLinkType, u"MVPOS");

  CKRSettings& alias = copy;
  // Self-assignment must leave the lists and texts intact. An assignment that emptied its target
  // before copying would lose them here.
  copy = alias;
  EXPECT_EQ(copy.TERMINAL_CODE, u"7");
}

// A file that lacks a key (written by hand, by an older version, or holding
// a single section for a tool) reads that key as the value a fresh data
// root's file holds for it: every key of the default file, the parameter
// sets' included, is taken out in turn, and the store read from what is left
// writes the default file again.
TEST_F(SettingsTest, EveryMissingKeyReadsAsTheDefaultFileHoldsIt) {
  { CKRSettings fresh(1); }
  // Loaded once from the file that the store above has written. It is the reference for all
  // comparisons and the list of keys to take out.
  mv::IniFile defaults(iniPath());
  ASSERT_TRUE(defaults.load());
  QStringList wrong;
  auto expectDefaults = [&](const mv::IniFile& lacking, const QString& what) {
    CKRSettings settings(0);
    settings.ReadAll(lacking);
    // An IniFile with no path and nothing in it, so the store writes into memory and the file on
    // disk stays as it was.
    mv::IniFile written{QString()};
    settings.WriteAll(written);
    for (const QString& s : defaults.sections()) {
      for (const QString& k : defaults.keys(s)) {
        const QString want = defaults.readString(s, k, {}, 2048);
        const QString got = written.readString(s, k, QStringLiteral("<missing>"), 2048);
        // Collects differences instead of failing at once, as one wrong default would otherwise be
        // reported without the others. The text names the case, the key and both values.
        if (got != want) wrong << QStringLiteral("%1: %2/%3 = %4, not %5").arg(what, s, k, got, want);
      }
    }
  };
  // The extreme case first, with every key missing together. The loop below then removes them
  // singly, which shows up defaults that depend on another key being present.
  expectDefaults(mv::IniFile(QString()), QStringLiteral("empty file"));
  int keys = 0;
  for (const QString& section : defaults.sections()) {
    for (const QString& key : defaults.keys(section)) {
      ++keys;
      // Loaded again for each key, so exactly one is missing at a time.
      mv::IniFile lacking(iniPath());
      ASSERT_TRUE(lacking.load());
      lacking.removeKey(section, key);
      expectDefaults(lacking, QStringLiteral("without %1/%2").arg(section, key));
    }
  }
  // Makes sure that the loop had something to do. With a short or empty default file, the check
  // below would pass without testing anything.
  EXPECT_GT(keys, 400);
  EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
}

// ---------------------------------------------------------------------------
// Derived settings

TEST(SettingsLinks, CommandLineOverride) {
  struct Case {
    int linkPos;
    int cmdFlags;
    bool linkMode;
    bool linkPos_;
    const char* type;
    const char* path;
  };
  // In these rows 0x20 goes with link mode and 0x01 with a linked register, from the file or the
  // command line alike. Type and path of the command line win only when its flags contain 0x20:
  // with 0x01 alone the values of the file stay.
  const Case cases[] = {
      {0, 0x31, true, true, "ANNIE", "/cmd/link"},
      {0, 0x01, false, true, "MVPOS", "/file/link"},
      {0x20, 0, true, false, "MVPOS", "/file/link"},
      {0x01, 0, false, true, "MVPOS", "/file/link"},
      {0, 0x20, true, false, "ANNIE", "/cmd/link"},
      {0, 0, false, false, "MVPOS", "/file/link"},
  };
  for (const Case& c : cases) {
    CKRSettings s(0);
    s.LINK_POS = c.linkPos;
    s.LINK_TYPE = QStringLiteral("MVPOS");
    s.LINK_PATH = QStringLiteral("/file/link");
    s.m_nCmdLinkFlags = c.cmdFlags;
    // Set in every row, including those where the command line has no say, so the test also shows
    // that these values are ignored there.
    s.SetCmdLinkType(QStringLiteral("ANNIE"));
    s.SetCmdLinkPath(QStringLiteral("/cmd/link"));
    SCOPED_TRACE(::testing::Message() << "LINK_POS " << c.linkPos << " flags " << c.cmdFlags);
    EXPECT_EQ(s.IsLinkMode(), c.linkMode);
    EXPECT_EQ(s.IsLinkPos(), c.linkPos_);
    EXPECT_EQ(s.GetLinkType(), QLatin1String(c.type));
    EXPECT_EQ(s.GetLinkPath(), QLatin1String(c.path));
    EXPECT_EQ(s.IsLinkTypeAnnie(), QLatin1String(c.type) == u"ANNIE");
    EXPECT_EQ(s.IsLinkTypeMVPOS(), QLatin1String(c.type) == u"MVPOS");
  }
}

TEST(SettingsLinks, PredicatesAndDefaultFolders) {
  CKRSettings s(0);
  s.LINK_TYPE.clear();
  // An empty type counts as standard, and so does the word STANDARD further down.
  EXPECT_TRUE(s.IsLinkTypeStandard());
  using P = bool (CKRSettings::*)() const;
  const std::pair<const char*, P> predicates[] = {
      {"MVPOS", &CKRSettings::IsLinkTypeMVPOS},     {"TEC-SW", &CKRSettings::IsLinkTypeTecSw},
      {"TEC-FSC", &CKRSettings::IsLinkTypeTecFsc},  {"TEC-FSC-XML", &CKRSettings::IsLinkTypeTecFscXml},
      {"TERAOKA", &CKRSettings::IsLinkTypeTeraoka}, {"ZIN", &CKRSettings::IsLinkTypeZin},
      {"CASIO", &CKRSettings::IsLinkTypeCasio},     {"ANNIE", &CKRSettings::IsLinkTypeAnnie},
      {"NRI", &CKRSettings::IsLinkTypeNri},         {"VINX", &CKRSettings::IsLinkTypeVinx},
      {"COINMASTERS", &CKRSettings::IsLinkTypeCoinmasters},
  };
  for (const auto& [name, predicate] : predicates) EXPECT_FALSE((s.*predicate)()) << name;
  for (const auto& [name, predicate] : predicates) {
    s.LINK_TYPE = QLatin1String(name);
    // Tries every predicate on every name, so that overlapping names are told apart: TEC-FSC-XML
    // must not satisfy the predicate for TEC-FSC, whose name it begins with.
    for (const auto& [other, otherPredicate] : predicates) {
      EXPECT_EQ((s.*otherPredicate)(), QLatin1String(other) == QLatin1String(name)) << name << " / " << other;
    }
    EXPECT_FALSE(s.IsLinkTypeStandard());
    // The group predicate covers the three names that begin with TEC. TERAOKA shares only the
    // first two letters and does not belong.
    EXPECT_EQ(s.IsLinkTypeTec(), QLatin1String(name).startsWith(u"TEC"));
  }
  s.LINK_TYPE = QStringLiteral("STANDARD");
  EXPECT_TRUE(s.IsLinkTypeStandard());

  EXPECT_EQ(s.GetDefLinkPath(QStringLiteral("tec-sw")), QString());
  EXPECT_EQ(s.GetDefLinkPath(QStringLiteral("TEC-FSC-XML")),
            u"\\\\pos-server.invalid\\fspos\\posapl\\satelite\\data\\prog\\now");
  EXPECT_EQ(s.GetDefAccountPath(QStringLiteral("TEC-FSC-XML")), s.GetLinkTypeTecFscXmlDefAccountPath());
  // The folders are stored by position in the list of link types, where COINMASTERS has index 14.
  // The getter has to find that position from the name.
  s.m_strDefAccountPath[14] = QStringLiteral("/coin");
  EXPECT_EQ(s.GetDefAccountPath(QStringLiteral("COINMASTERS")), u"/coin");
  EXPECT_EQ(s.GetDefAccountPath(QStringLiteral("連携しない")), QString());

  // Types 1 to 3 each have a line end. Type 0 and the unknown type 4 both give an empty one.
  const std::pair<int, const char*> lineEnds[] = {{0, ""}, {1, "\r\n"}, {2, "\r"}, {3, "\n"}, {4, ""}};
  for (const auto& [type, end] : lineEnds) {
    s.COM_NEW_LINE_TYPE = type;
    EXPECT_EQ(s.GetComNewLine(), QLatin1String(end)) << type;
  }

  // The getter only reads: the sale worker and the screens may ask at once.
  s.RECOG_IMAGE_EXT = 7;
  const CKRSettings& reader = s;
  EXPECT_EQ(reader.GetRecogImageExt(), u"png");
  EXPECT_EQ(s.RECOG_IMAGE_EXT, 7);
  s.RECOG_IMAGE_EXT = 0;
  EXPECT_EQ(s.GetRecogImageExt(), u"jpg");
}

TEST(SettingsLearningLevel, CountsCorrectedByTheOutlierRate) {
  struct Case {
    int rate;
    int count;
    int level;
  };
  // The rows fit a count scaled by 100 / (100 - rate) and compared with the default limits 10 and
  // 50. At rate 5, 47 scales to 49.5 and stays at level 2, while 48 scales to 50.5 and reaches
  // level 3. At rate 100 the count is used unscaled, as the divisor would be 0.
  const Case cases[] = {{5, 9, 1},   {5, 10, 2},  {5, 47, 2},  {5, 48, 3}, {0, 49, 2},
                        {0, 50, 3},  {100, 49, 2}, {100, 9, 1}, {99, 1, 3}, {50, 0, 1}};
  CKRSettings s(0);
  for (const Case& c : cases) {
    s.m_learnParam.RESULT_ERROR_RATE = c.rate;
    EXPECT_EQ(s.GetLearningLevel(c.count), c.level) << "rate " << c.rate << " count " << c.count;
  }
}

// ---------------------------------------------------------------------------
// Child terminals, with a fake share layer: shares map below a temporary
// share root, pings and share connections are answered by test doubles.

class ChildTerminalsTest : public SettingsTest {
 protected:
  void SetUp() override {
    // Runs first, because the share root below is placed in the temporary folder that the base
    // fixture sets up.
    SettingsTest::SetUp();
    shareRoot = tmp.path() + QStringLiteral("/shares");
    ASSERT_TRUE(QDir().mkpath(shareRoot));
    CKRUtility::SetShareRoot(shareRoot);
    mv::setPinger(&pinger);
    mv::setShareAccess(&shares);
  }
  void TearDown() override {
    // The fakes are members of this fixture, so the global pointers to them are cleared before
    // they are destroyed. The base fixture is taken down last, in the reverse order of SetUp.
    mv::setShareAccess(nullptr);
    mv::setPinger(nullptr);
    CKRUtility::SetShareRoot(QString());
    SettingsTest::TearDown();
  }
  void AddChild(CKRSettings& s, const QString& code, const QString& path, int syncType,
                const QString& user = {}, const QString& password = {}) {
    // Appends to all seven lists, even where a child has no value, because the store finds the
    // parts of a child by one common index.
    s.CHILD_TERMINAL_CODE.append(code);
    s.CHILD_PATH.append(path);
    s.CHILD_USER.append(user);
    s.CHILD_PASSWORD.append(password);
    s.CHILD_LAST_RECOG_SYNC_DATE.append(QString());
    s.CHILD_SYNC_TYPE.append(syncType);
    s.CHILD_LOCAL_PATH.append(QString());
    // Derived from the list instead of counted separately, so the count and the lists cannot
    // disagree.
    s.CHILD_COUNT = static_cast<int>(s.CHILD_PATH.size());
  }
  void MakeShareFolder(const QString& relative) { ASSERT_TRUE(QDir().mkpath(shareRoot + u'/' + relative)); }

  QString shareRoot;
  mv::FakePinger pinger;
  mv::FakeShareAccess shares;
};

TEST_F(ChildTerminalsTest, ChecksPerChild) {
  // Three hosts answer. The one of the first child is not named here and stays silent, and two of
  // the three get the folder that a successful path check needs.
  pinger.setReachable(QStringLiteral("192.0.2.2"), true);
  pinger.setReachable(QStringLiteral("192.0.2.3"), true);
  pinger.setReachable(QStringLiteral("192.0.2.4"), true);
  MakeShareFolder(QStringLiteral("192.0.2.2/data/KRClientData"));
  MakeShareFolder(QStringLiteral("192.0.2.4/data/KRClientData"));
  // A non-zero result stands for a refused connection. The folder of this child exists, so the
  // refusal is the only reason for its check to fail.
  shares.setConnectResult(QStringLiteral("\\\\192.0.2.4\\data\\KRClientData"), 13);

  CKRSettings s(0);
  AddChild(s, "1", "\\\\192.0.2.1\\data\\KRClientData", 15);           // host silent
  AddChild(s, "2", "\\\\192.0.2.2\\data\\KRClientData", 15);           // fine
  AddChild(s, "3", "\\\\192.0.2.3\\data\\KRClientData", 15);           // answers, folder missing
  AddChild(s, "4", "\\\\192.0.2.4\\data\\KRClientData", 15, "u", "p");  // connection refused
  AddChild(s, "", "\\\\192.0.2.2\\data\\KRClientData", 15);            // no code
  AddChild(s, "6", "\\\\192.0.2.2\\data\\KRClientData", -1);           // sync type negative

  // The two answers differ where a host responds but its folder cannot be used, as for the third
  // and fourth child. A child without a code fails both, even though its host and folder are fine.
  const bool expectedPath[] = {false, true, false, false, false, false};
  const bool expectedHost[] = {false, true, true, true, false, true};
  for (int i = 0; i < s.CHILD_COUNT; ++i) {
    EXPECT_EQ(s.CheckChildPath(i), expectedPath[i]) << "child " << i;
    EXPECT_EQ(s.IsChildHostAlive(i), expectedHost[i]) << "child " << i;
  }
  // Positions outside the table, below it and just past its end, give false instead of reading
  // beyond the lists.
  EXPECT_FALSE(s.CheckChildPath(-1));
  EXPECT_FALSE(s.IsChildHostAlive(s.CHILD_COUNT));
  // Only the fourth child has a user name, and only for that one is a connection attempted. The
  // refused attempt is listed too.
  EXPECT_EQ(shares.connected(), QStringList({"\\\\192.0.2.4\\data\\KRClientData"}));

  std::vector<int> paths;
  std::vector<int> hosts;
  // Fails as a whole because children three and four answer but have no usable path. The vectors
  // report the details, one 0 or 1 for each child.
  EXPECT_FALSE(s.CheckChildTerminals(paths, hosts));
  EXPECT_EQ(paths, std::vector<int>({0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(hosts, std::vector<int>({0, 1, 1, 1, 0, 1}));

  // Bit 0x20 exempts a failing child (the negative sync type of the last
  // one carries it); a silent host never fails the check.
  s.CHILD_SYNC_TYPE[2] |= 0x20;
  // Exempting the third child is not enough while the fourth still fails. Once both carry the bit
  // the result is true, although the entries in the vectors need not change for that.
  EXPECT_FALSE(s.CheckChildTerminals(paths, hosts));
  s.CHILD_SYNC_TYPE[3] |= 0x20;
  EXPECT_TRUE(s.CheckChildTerminals(paths, hosts));
}

TEST_F(ChildTerminalsTest, ConnectedShareIsReleasedAgain) {
  pinger.setReachable(QStringLiteral("192.0.2.7"), true);
  MakeShareFolder(QStringLiteral("192.0.2.7/d"));
  CKRSettings s(0);
  AddChild(s, "7", "\\\\192.0.2.7\\d", 0, "user", "secret");
  EXPECT_TRUE(s.CheckChildPath(0));
  EXPECT_EQ(shares.connected(), QStringList({"\\\\192.0.2.7\\d"}));
  // The share connected for the check is listed as released as well, so a check leaves no
  // connection open.
  EXPECT_EQ(shares.cancelled(), QStringList({"\\\\192.0.2.7\\d"}));
}

TEST_F(ChildTerminalsTest, NoChildren) {
  CKRSettings s(0);
  // Both vectors start with old contents, to show what happens to them when there is nothing to
  // check: the paths are emptied, the hosts are not touched.
  std::vector<int> paths = {1, 1};
  std::vector<int> hosts = {1, 1, 1};
  EXPECT_TRUE(s.CheckChildTerminals(paths, hosts));
  EXPECT_TRUE(paths.empty());
  EXPECT_EQ(hosts.size(), 3u);  // left as it was
}

TEST_F(ChildTerminalsTest, FindChildIndex) {
  pinger.setReachable(QStringLiteral("192.0.2.2"), true);
  MakeShareFolder(QStringLiteral("192.0.2.2/data"));
  CKRSettings s(0);
  AddChild(s, "1", "\\\\192.0.2.1\\data", 15);
  AddChild(s, "2", "\\\\192.0.2.2\\data", 15);
  // Starts at a value that is no valid answer here, so the -1 for an unknown code must have been
  // set by the call.
  int index = 5;
  EXPECT_FALSE(s.FindChildIndex(QStringLiteral("9"), index));
  EXPECT_EQ(index, -1);
  EXPECT_TRUE(s.FindChildIndex(QStringLiteral("2"), index));
  EXPECT_EQ(index, 1);
  // Found but not reachable: the position stays set.
  EXPECT_FALSE(s.FindChildIndex(QStringLiteral("1"), index));
  EXPECT_EQ(index, 0);
}

}  // namespace
