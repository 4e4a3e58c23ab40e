/*
 * Checks how CKRUtility turns the start-up settings in KRData.ini into folders, file names, start
 * switches and language tables. The fixture gives each test its own program folder and HOME, and
 * drops the cached start-up values before and after it. A typical test writes an ini text, calls
 * the static getters and compares the resulting strings exactly. AllGetters pairs each listed
 * getter with a label, and ExpectGolden walks that list in step with a table of expected paths, so
 * both must keep the same order. Module folder, HOME, share root, clock and cache belong to the
 * whole process, so a test that replaces one has to put it back.
 */
#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Points the program's folder and $HOME at a temporary folder; KRData.ini is
// written there by the tests that need one.
class BootstrapTest : public ::testing::Test {
 protected:
  // The cache is reset last, once both folders point at the temporary tree, so a value kept from
  // an earlier test, such as the language, cannot leak into this one.
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works with paths built
    // on a folder that was not created.
    ASSERT_TRUE(tmp_.isValid());
    programDir_ = tmp_.path() + "/bin";
    home_ = tmp_.path() + "/home";
    ASSERT_TRUE(QDir().mkpath(programDir_));
    ASSERT_TRUE(QDir().mkpath(home_));
    // Has to be read before the qputenv below overwrites it, as TearDown restores HOME from this
    // copy.
    oldHome_ = qgetenv("HOME");
    // The environment holds bytes, so the path is converted to the encoding used for file names.
    qputenv("HOME", QFile::encodeName(home_));
    CKRUtility::SetModuleDir(programDir_);
    CKRUtility::ResetBootstrapCacheForTest();
  }
  // Undoes the process-wide changes of SetUp. The share root and the clock are not covered here;
  // the tests that set them must reset them on their own.
  void TearDown() override {
    CKRUtility::SetModuleDir(QString());
    CKRUtility::ResetBootstrapCacheForTest();
    qputenv("HOME", oldHome_);
  }
  // Replaces the whole ini, so a second call in one test drops every setting of the first. The
  // text is on disk when this returns, because the QFile closes as it goes out of scope. A failed
  // ASSERT leaves only this helper; the calling test goes on.
  void WriteIni(const QByteArray& text) {
    QFile f(programDir_ + "/KRData.ini");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }

  // Deletes the folder with all its content when the fixture is destroyed. GoogleTest builds a new
  // fixture object for each test, so no ini file is carried over to the next one.
  QTemporaryDir tmp_;
  QString programDir_;
  QString home_;
  // HOME as raw bytes, so that it goes back without a conversion.
  QByteArray oldHome_;
};

using Getter = std::pair<const char*, std::function<QString()>>;

// Every folder and file getter that takes no argument or fixed ones.
std::vector<Getter> AllGetters() {
  using U = CKRUtility;
  // The labels tie an entry to its line in the golden tables. A new getter needs a line at the
  // same position in both tables, and its path must also satisfy the share test, which walks this
  // list and expects each path below its share folder. Getters with parameters are wrapped in
  // lambdas with fixed arguments so that they fit the common signature.
  return {
      {"GetRootDir", U::GetRootDir},
      {"GetItemImagesDir", U::GetItemImagesDir},
      {"GetShapeMatchDir", U::GetShapeMatchDir},
      {"GetRecogDataDir", U::GetRecogDataDir},
      {"GetRecogImagesDir", U::GetRecogImagesDir},
      {"GetRecogImagesTmpDir", U::GetRecogImagesTmpDir},
      {"GetRecogItemImagesDir", U::GetRecogItemImagesDir},
      {"GetRecogCheckOutDir", U::GetRecogCheckOutDir},
      {"GetRecogCandidateDir", U::GetRecogCandidateDir},
      {"GetLogDir", U::GetLogDir},
      {"GetLogBackupDir", U::GetLogBackupDir},
      {"GetLogSyncParentDir", U::GetLogSyncParentDir},
      {"GetLogImportDir", U::GetLogImportDir},
      {"GetLinkParentDir", U::GetLinkParentDir},
      {"GetTmpDir", U::GetTmpDir},
      {"GetGroupDir", U::GetGroupDir},
      {"GetBackupDir", U::GetBackupDir},
      {"GetProvideServiceDir", U::GetProvideServiceDir},
      {"GetProvideServiceDownloadDir", U::GetProvideServiceDownloadDir},
      {"GetProvideServiceBackupDir", U::GetProvideServiceBackupDir},
      {"GetProvideServiceUploadDir", U::GetProvideServiceUploadDir},
      {"GetLinkParentStartFile", U::GetLinkParentStartFile},
      {"GetItemImageTmpFile", U::GetItemImageTmpFile},
      {"GetShapeMatchFile", U::GetShapeMatchFile},
      {"GetItemMasterFile", U::GetItemMasterFile},
      {"GetCalibrationFile", U::GetCalibrationFile},
      {"GetWallPaperFile", U::GetWallPaperFile},
      {"GetWallPaperTmpFile", U::GetWallPaperTmpFile},
      {"GetSplashImageFile", U::GetSplashImageFile},
      {"GetItemImageFile(4901)", [] { return U::GetItemImageFile("4901"); }},
      {"GetItemImageFile()", [] { return U::GetItemImageFile(""); }},
      {"GetLearningResultFile(0)", [] { return U::GetLearningResultFile(0); }},
      {"GetLearningResultFile(2)", [] { return U::GetLearningResultFile(2); }},
      {"GetLearningResultSubFile(3)", [] { return U::GetLearningResultSubFile(3); }},
      {"GetRecogItemFile", [] { return U::GetRecogItemFile("T01", "20240305"); }},
      {"GetRecogCandidateFile", [] { return U::GetRecogCandidateFile("T01", "20240305"); }},
      {"GetRecogItemImageFile",
       [] { return U::GetRecogItemImageFile("T01", "20240305", "20240305-101112", 7, 3, 12, "png"); }},
      {"GetRecogImageFile",
       [] { return U::GetRecogImageFile("T01", "20240305", "20240305-101112", "jpg", false, 42); }},
      {"GetRecogImageFile(tmp)",
       [] { return U::GetRecogImageFile("T01", "20240305", "20240305-101112", "bmp", true, 42); }},
      {"GetRecogCheckOutTextFile",
       [] { return U::GetRecogCheckOutTextFile("T01", "20240305", "101112", 5); }},
      {"GetRecogCheckOutImageFile",
       [] { return U::GetRecogCheckOutImageFile("T01", "20240305", "101112", 5); }},
      {"GetRecogTimeFile", [] { return U::GetRecogTimeFile("T01", "20240305"); }},
  };
}

// Calls the getters in list order, so the ini file and the cache must be set up before this is
// called.
void ExpectGolden(const std::vector<std::pair<const char*, QString>>& golden) {
  const std::vector<Getter> getters = AllGetters();
  // Fatal, because the loop indexes both lists with the same i and would read past the end of a
  // shorter golden table.
  ASSERT_EQ(getters.size(), golden.size());
  for (size_t i = 0; i < getters.size(); ++i) {
    // Compares the label texts, not the pointers. It stops at the first mismatch, since from there
    // on each path would be held against the wrong expectation.
    ASSERT_STREQ(getters[i].first, golden[i].first);
    // Not fatal, so one run reports all wrong paths, each with its getter's label.
    EXPECT_EQ(getters[i].second(), golden[i].second) << getters[i].first;
  }
}

// Covers the rules for overrides. A folder loses one trailing slash: "/srv/kr/" becomes "/srv/kr",
// while "/var/log/kr//" keeps one and so yields "/var/log/kr//Backup". A file path is taken as
// written, so "master/items.csv/" keeps its slash. An empty value counts as no override, which
// puts RecogCandidate back under the root. A relative folder stays relative.
TEST_F(BootstrapTest, GoldenPathsWithOverrides) {
  // LANGUAGE=1 is set as well, yet none of the paths expected below carries a language suffix.
  WriteIni(
      "[SYSTEM]\r\n"
      "LANGUAGE=1\r\n"
      "[DIRECTORY]\r\n"
      "ROOT_DIR=/srv/kr/\r\n"
      "ITEM_IMAGES_DIR=/pictures/items\r\n"
      "RECOG_DATA_DIR=/data/recog/\r\n"
      "RECOG_CANDIDATE_DIR=\r\n"
      "LOG_DIR=/var/log/kr//\r\n"
      "LINK_PARENT_DIR=relative/link\r\n"
      "ITEM_MASTER_FILE=master/items.csv/\r\n"
      "LEARNING_RESULT_FILE=/models/current.model\r\n"
      "WALL_PAPER_FILE=/pictures/wall.png\r\n");
  // Folders without a line of their own follow their parent: RecogImages moves with
  // RECOG_DATA_DIR, Tmp with ROOT_DIR. Numbers are padded with zeros, so 7, 3, 12 become
  // 0007_03_12 and 42 becomes 0042. The temporary flag changes the folder to RecogImagesTmp and
  // puts "#" before the name. The learning result override answers for kinds 0 and 2 alike but
  // leaves the sub file under the root. An empty item code gives the temporary item image.
  ExpectGolden({
      {"GetRootDir", "/srv/kr"},
      {"GetItemImagesDir", "/pictures/items"},
      {"GetShapeMatchDir", "/srv/kr/ShapeMatch"},
      {"GetRecogDataDir", "/data/recog"},
      {"GetRecogImagesDir", "/data/recog/RecogImages"},
      {"GetRecogImagesTmpDir", "/data/recog/RecogImagesTmp"},
      {"GetRecogItemImagesDir", "/data/recog/RecogItemImages"},
      {"GetRecogCheckOutDir", "/data/recog/RecogCheckOut"},
      {"GetRecogCandidateDir", "/srv/kr/RecogCandidate"},
      {"GetLogDir", "/var/log/kr/"},
      {"GetLogBackupDir", "/var/log/kr//Backup"},
      {"GetLogSyncParentDir", "/var/log/kr//SyncParent"},
      {"GetLogImportDir", "/var/log/kr//Import"},
      {"GetLinkParentDir", "relative/link"},
      {"GetTmpDir", "/srv/kr/Tmp"},
      {"GetGroupDir", "/srv/kr/Group"},
      {"GetBackupDir", "/srv/kr/Backup"},
      {"GetProvideServiceDir", "/srv/kr/ProvideService"},
      {"GetProvideServiceDownloadDir", "/srv/kr/ProvideService/Download"},
      {"GetProvideServiceBackupDir", "/srv/kr/ProvideService/Backup"},
      {"GetProvideServiceUploadDir", "/srv/kr/ProvideService/Upload"},
      {"GetLinkParentStartFile", "relative/link/start.txt"},
      {"GetItemImageTmpFile", "/pictures/items/#Item_tmp.jpg"},
      {"GetShapeMatchFile", "/srv/kr/ShapeMatch/ShapeMatch.csv"},
      {"GetItemMasterFile", "master/items.csv/"},
      {"GetCalibrationFile", "/srv/kr/Calibration.xml"},
      {"GetWallPaperFile", "/pictures/wall.png"},
      {"GetWallPaperTmpFile", "/srv/kr/Tmp/WallPaper.jpg"},
      {"GetSplashImageFile", "/srv/kr/Splash.jpg"},
      {"GetItemImageFile(4901)", "/pictures/items/Item_4901.jpg"},
      {"GetItemImageFile()", "/pictures/items/#Item_tmp.jpg"},
      {"GetLearningResultFile(0)", "/models/current.model"},
      {"GetLearningResultFile(2)", "/models/current.model"},
      {"GetLearningResultSubFile(3)", "/srv/kr/LearningResult-NNSub.xml"},
      {"GetRecogItemFile", "/data/recog/RecogItem_T01_20240305.csv"},
      {"GetRecogCandidateFile", "/srv/kr/RecogCandidate/RecogCandidate_T01_20240305.csv"},
      {"GetRecogItemImageFile",
       "/data/recog/RecogItemImages/20240305/RecogItem_T01_20240305-101112_0007_03_12.png"},
      {"GetRecogImageFile", "/data/recog/RecogImages/20240305/Recog_T01_20240305-101112_0042.jpg"},
      {"GetRecogImageFile(tmp)",
       "/data/recog/RecogImagesTmp/20240305/#Recog_T01_20240305-101112_0042.bmp"},
      {"GetRecogCheckOutTextFile", "/data/recog/RecogCheckOut/20240305/Recog_T01_101112_0005.txt"},
      {"GetRecogCheckOutImageFile", "/data/recog/RecogCheckOut/20240305/Recog_T01_101112_0005.jpg"},
      {"GetRecogTimeFile", "/data/recog/RecogCheckOut/20240305/RecogTime_T01_20240305.csv"},
  });
}

// No ini is written, so each path is built from the HOME that the fixture set. With no override
// for the learning result, kinds 0 and 2 part again into LearningResult.xml and
// LearningResult-RT.YAML.
TEST_F(BootstrapTest, WithoutIniEveryPathHangsOffTheHomeDataRoot) {
  const QString r = home_ + "/KRClientData";
  ExpectGolden({
      {"GetRootDir", r},
      {"GetItemImagesDir", r + "/ItemImages"},
      {"GetShapeMatchDir", r + "/ShapeMatch"},
      {"GetRecogDataDir", r + "/RecogData"},
      {"GetRecogImagesDir", r + "/RecogData/RecogImages"},
      {"GetRecogImagesTmpDir", r + "/RecogData/RecogImagesTmp"},
      {"GetRecogItemImagesDir", r + "/RecogData/RecogItemImages"},
      {"GetRecogCheckOutDir", r + "/RecogData/RecogCheckOut"},
      {"GetRecogCandidateDir", r + "/RecogCandidate"},
      {"GetLogDir", r + "/Log"},
      {"GetLogBackupDir", r + "/Log/Backup"},
      {"GetLogSyncParentDir", r + "/Log/SyncParent"},
      {"GetLogImportDir", r + "/Log/Import"},
      {"GetLinkParentDir", r + "/Link"},
      {"GetTmpDir", r + "/Tmp"},
      {"GetGroupDir", r + "/Group"},
      {"GetBackupDir", r + "/Backup"},
      {"GetProvideServiceDir", r + "/ProvideService"},
      {"GetProvideServiceDownloadDir", r + "/ProvideService/Download"},
      {"GetProvideServiceBackupDir", r + "/ProvideService/Backup"},
      {"GetProvideServiceUploadDir", r + "/ProvideService/Upload"},
      {"GetLinkParentStartFile", r + "/Link/start.txt"},
      {"GetItemImageTmpFile", r + "/ItemImages/#Item_tmp.jpg"},
      {"GetShapeMatchFile", r + "/ShapeMatch/ShapeMatch.csv"},
      {"GetItemMasterFile", r + "/ItemMaster.csv"},
      {"GetCalibrationFile", r + "/Calibration.xml"},
      {"GetWallPaperFile", r + "/WallPaper.jpg"},
      {"GetWallPaperTmpFile", r + "/Tmp/WallPaper.jpg"},
      {"GetSplashImageFile", r + "/Splash.jpg"},
      {"GetItemImageFile(4901)", r + "/ItemImages/Item_4901.jpg"},
      {"GetItemImageFile()", r + "/ItemImages/#Item_tmp.jpg"},
      {"GetLearningResultFile(0)", r + "/LearningResult.xml"},
      {"GetLearningResultFile(2)", r + "/LearningResult-RT.YAML"},
      {"GetLearningResultSubFile(3)", r + "/LearningResult-NNSub.xml"},
      {"GetRecogItemFile", r + "/RecogData/RecogItem_T01_20240305.csv"},
      {"GetRecogCandidateFile", r + "/RecogCandidate/RecogCandidate_T01_20240305.csv"},
      {"GetRecogItemImageFile",
       r + "/RecogData/RecogItemImages/20240305/RecogItem_T01_20240305-101112_0007_03_12.png"},
      {"GetRecogImageFile", r + "/RecogData/RecogImages/20240305/Recog_T01_20240305-101112_0042.jpg"},
      {"GetRecogImageFile(tmp)",
       r + "/RecogData/RecogImagesTmp/20240305/#Recog_T01_20240305-101112_0042.bmp"},
      {"GetRecogCheckOutTextFile", r + "/RecogData/RecogCheckOut/20240305/Recog_T01_101112_0005.txt"},
      {"GetRecogCheckOutImageFile", r + "/RecogData/RecogCheckOut/20240305/Recog_T01_101112_0005.jpg"},
      {"GetRecogTimeFile", r + "/RecogData/RecogCheckOut/20240305/RecogTime_T01_20240305.csv"},
  });
  // The ini path stays in the program folder and does not follow the data root, since the root
  // itself can be named in that ini.
  EXPECT_EQ(CKRUtility::GetSystemIniPath(), programDir_ + "/KRData.ini");
}

// Covers the start type and the two test flags, including a missing file, missing keys and a value
// that is no number.
TEST_F(BootstrapTest, StartSwitches) {
  struct Case {
    const char* ini;  // nullptr: no KRData.ini at all
    bool single, closeOthers, shutdownTest, captureTest;
  };
  // The start type acts like two bits: 1 for single instance and 2 for closing others. So 0 gives
  // neither, 2 only the second, and 3 both. A missing key or file behaves like 1, whereas "abc"
  // behaves like 0 and does not fall back to that default. For the test flags any number other
  // than zero counts as set, which is why -1 turns the capture test on.
  const Case cases[] = {
      {nullptr, true, false, false, false},
      {"[SYSTEM]\r\n", true, false, false, false},
      {"[SYSTEM]\r\nSYSTEM_START_TYPE=0\r\n", false, false, false, false},
      {"[SYSTEM]\r\nSYSTEM_START_TYPE=2\r\nIS_SHUTDOWN_TEST=1\r\n", false, true, true, false},
      {"[SYSTEM]\r\nSYSTEM_START_TYPE=3\r\nIS_CAPTURE_TEST=-1\r\n", true, true, false, true},
      {"[SYSTEM]\r\nSYSTEM_START_TYPE=abc\r\nIS_SHUTDOWN_TEST=0\r\n", false, false, false, false},
  };
  // The cache is not reset between the rounds, so these getters must follow the ini as it stands
  // at each call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini ? c.ini : "no ini");
    // Clears what the previous round wrote, so that a case with nullptr really runs without a
    // file. The result is ignored because in the first round there is nothing to remove.
    QFile::remove(programDir_ + "/KRData.ini");
    if (c.ini) WriteIni(c.ini);
    EXPECT_EQ(CKRUtility::IsSingleInstance(), c.single);
    EXPECT_EQ(CKRUtility::IsCloseOtherInstance(), c.closeOthers);
    EXPECT_EQ(CKRUtility::IsShutdownTest(), c.shutdownTest);
    EXPECT_EQ(CKRUtility::IsCaptureTest(), c.captureTest);
  }
}

// A folder in place of the ini exists but cannot be opened for reading as a file, even by root,
// whom missing read permission would not stop. The getters must then answer as if there were no
// ini.
TEST_F(BootstrapTest, UnreadableIniGivesTheDefaults) {
  ASSERT_TRUE(QDir().mkpath(programDir_ + "/KRData.ini"));  // a folder, not a file
  EXPECT_TRUE(CKRUtility::IsSingleInstance());
  EXPECT_EQ(CKRUtility::GetLanguage(), 0);
  EXPECT_EQ(CKRUtility::GetRootDir(), home_ + "/KRClientData");
}

// Only one slash is cut and nothing else is normalised, so "/data/kr//" still ends in a slash
// afterwards.
TEST_F(BootstrapTest, RootOverrideLosesExactlyOneTrailingSlash) {
  const std::pair<const char*, const char*> cases[] = {
      {"/data/kr", "/data/kr"},
      {"/data/kr/", "/data/kr"},
      {"/data/kr//", "/data/kr/"},
      {"relative/root", "relative/root"},
  };
  for (const auto& [value, root] : cases) {
    SCOPED_TRACE(value);
    // The root is read from the file at each call, so writing a new ini is enough here and no
    // cache reset is needed.
    WriteIni(QByteArray("[DIRECTORY]\r\nROOT_DIR=") + value + "\r\n");
    EXPECT_EQ(CKRUtility::GetRootDir(), QString(root));
    // Paths below the root are joined with a slash of their own. For "/data/kr//" the root is
    // "/data/kr/" and the file therefore "/data/kr//ItemMaster.csv".
    EXPECT_EQ(CKRUtility::GetItemMasterFile(), QString(root) + "/ItemMaster.csv");
  }
}

TEST_F(BootstrapTest, ShareOverridesAreMappedOnceAtTheSource) {
  const QString shares = tmp_.path() + "/shares";
  // TearDown does not undo this, so the last line of the test does. Keep fatal assertions out of
  // the body in between, as they would return before the reset and leave the share root set for
  // later tests.
  CKRUtility::SetShareRoot(shares);
  WriteIni(
      "[DIRECTORY]\r\n"
      "ROOT_DIR=\\\\nas\\data\\KRClientData\\\r\n"
      "SHAPE_MATCH_DIR=//nas/shapes\r\n"
      "ITEM_MASTER_FILE=\\\\nas\\data\\master.csv\r\n"
      "RECOG_DATA_DIR=\\\\nas\\..\\escape\r\n");
  // The rejected RECOG_DATA_DIR is expected to fall back to its default below this mapped root.
  const QString root = shares + "/nas/data/KRClientData";
  EXPECT_EQ(CKRUtility::GetRootDir(), root);
  EXPECT_EQ(CKRUtility::GetShapeMatchDir(), shares + "/nas/shapes");
  EXPECT_EQ(CKRUtility::GetShapeMatchFile(), shares + "/nas/shapes/ShapeMatch.csv");
  EXPECT_EQ(CKRUtility::GetItemMasterFile(), shares + "/nas/data/master.csv");
  // A share path that would climb out of the share root is no override.
  EXPECT_EQ(CKRUtility::GetRecogDataDir(), root + "/RecogData");
  // So is a folder a caller hands over (another terminal's data).
  EXPECT_EQ(CKRUtility::MakeRecogItemFile("\\\\pos2\\d", "T1", "20240305"), shares + "/pos2/d/RecogItem_T1_20240305.csv");
  EXPECT_EQ(CKRUtility::MakeLearningResultFile("//pos2/d", 3), shares + "/pos2/d/LearningResult-NN.xml");
  // For a folder passed in by the caller there is no default to fall back on, so a path that
  // climbs out gives an empty string.
  EXPECT_EQ(CKRUtility::MakeRecogItemFile("//pos2/../..", "T1", "20240305"), QString());
  // Every path below them can be opened as it is.
  for (const Getter& g : AllGetters()) {
    // Takes in the getters that have no override here as well; they pass because the root they
    // hang off is itself mapped.
    const QString path = g.second();
    EXPECT_TRUE(path.startsWith(shares + "/nas/")) << g.first << ": " << path.toStdString();
    EXPECT_FALSE(path.contains(u'\\')) << g.first;
  }
  CKRUtility::SetShareRoot(QString());
}

// First shows that the language sticks after its first use, then goes through the tables for each
// number, with a cache reset in every round.
TEST_F(BootstrapTest, LanguageIsReadOnceAndChoosesTheTables) {
  WriteIni("[SYSTEM]\r\nLANGUAGE=2\r\n");
  EXPECT_EQ(CKRUtility::GetLanguage(), 2);
  WriteIni("[SYSTEM]\r\nLANGUAGE=1\r\n");
  EXPECT_EQ(CKRUtility::GetLanguage(), 2);  // kept until the next start
  EXPECT_EQ(CKRUtility::GetLanguageSuffix(), QString("Kor"));
  EXPECT_EQ(CKRUtility::GetIndexKeys(), KR_INDEX_KEYS_KO);
  EXPECT_EQ(CKRUtility::GetIndexLabels(), KR_INDEX_LABELS_KO);

  // The lists are held by reference to the global tables, so the cases copy nothing and compare
  // against the tables themselves.
  struct Case {
    int language;
    const char* suffix;
    const QStringList& keys;
    const QStringList& labels;
  };
  // An unknown number such as 3 is still returned by GetLanguage as it is, but suffix, keys and
  // labels are those of language 0.
  const Case cases[] = {
      {0, "", KR_INDEX_KEYS_JP, KR_INDEX_LABELS_JP},
      {1, "Eng", KR_INDEX_KEYS_EN, KR_INDEX_LABELS_EN},
      {2, "Kor", KR_INDEX_KEYS_KO, KR_INDEX_LABELS_KO},
      {3, "", KR_INDEX_KEYS_JP, KR_INDEX_LABELS_JP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    WriteIni(QByteArray("[SYSTEM]\r\nLANGUAGE=") + QByteArray::number(c.language) + "\r\n");
    // Without this the language of the previous round would still be cached and the new ini would
    // have no effect.
    CKRUtility::ResetBootstrapCacheForTest();
    EXPECT_EQ(CKRUtility::GetLanguage(), c.language);
    EXPECT_EQ(CKRUtility::GetLanguageSuffix(), QString(c.suffix));
    EXPECT_EQ(CKRUtility::GetIndexKeys(), c.keys);
    EXPECT_EQ(CKRUtility::GetIndexLabels(), c.labels);
  }
}

// Nothing in the test asks for the language or the tables before the threads start, and SetUp has
// emptied the cache, so the first use happens inside the threads and may happen in several at
// once.
TEST_F(BootstrapTest, FirstUseOfTheCachedTablesFromManyThreads) {
  WriteIni("[SYSTEM]\r\nLANGUAGE=1\r\n");
  std::vector<std::thread> threads;
  // Sized before the threads start and not resized afterwards. Each thread writes only its own
  // element, so the vector needs no lock.
  std::vector<QStringList> seen(8);
  for (size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value, because the loop changes i while the threads run. Even
    // indexes ask for the keys and odd ones for the labels, four threads each.
    threads.emplace_back([&seen, i] {
      seen[i] = (i % 2 == 0) ? CKRUtility::GetIndexKeys() : CKRUtility::GetIndexLabels();
    });
  }
  // All threads must be joined before seen is read; that also makes their writes visible to this
  // thread.
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], (i % 2 == 0) ? KR_INDEX_KEYS_EN : KR_INDEX_LABELS_EN);
  }
}

// The path is put together from the language folder, the name for the id and an ending for the
// state.
TEST_F(BootstrapTest, ButtonImageFiles) {
  struct Case {
    int language, id, state;
    const char* file;
  };
  // State 0 adds nothing, 1 "_click", 2 "_disable" and 3 "_icon". Ids 55 to 85 are numbered names,
  // id minus 55: 85 gives sort30, and 86 is a name of its own again. Ids without a name, here -1
  // and 110, leave out the slash and the name, so 110 with state 1 gives "/image_click.png".
  // Language 3 has no suffix and uses the plain image folder.
  const Case cases[] = {
      {1, 0, 1, "/image_Eng/recognize_camera_click.png"},
      {0, 0, 0, "/image/recognize_camera.png"},
      {2, 36, 2, "/image_Kor/back2_disable.png"},
      {0, 54, 3, "/image/upload_icon.png"},
      {0, 55, 0, "/image/sort0.png"},
      {0, 85, 0, "/image/sort30.png"},
      {0, 86, 0, "/image/keyboard.png"},
      {0, 109, 1, "/image/all_provide_service_click.png"},
      {0, 110, 1, "/image_click.png"},
      {0, -1, 0, "/image.png"},
      {3, 22, 0, "/image/exclude.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteIni(QByteArray("[SYSTEM]\r\nLANGUAGE=") + QByteArray::number(c.language) + "\r\n");
    // The folder depends on the cached language, so each round has to read it anew.
    CKRUtility::ResetBootstrapCacheForTest();
    EXPECT_EQ(CKRUtility::GetButtonImageFile(c.id, c.state), QString(c.file));
  }
}

// Holds the name, extension, full path and file dialog filter of each kind against one table.
TEST_F(BootstrapTest, LearningResultsByLearnerKind) {
  struct Case {
    int kind;
    const char* name;
    const char* ext;
    const char* file;     // in the folder "/m"
    const char* subFile;  // in the folder "/m"
  };
  // Kinds 1 and 2 share one file. "Sub" goes between name and extension, as in
  // LearningResult-RTSub.YAML. A kind outside 0 to 4 has no name, and its paths are empty too, not
  // just a folder with a bare dot.
  const Case cases[] = {
      {0, "LearningResult", "xml", "/m/LearningResult.xml", "/m/LearningResultSub.xml"},
      {1, "LearningResult-RT", "YAML", "/m/LearningResult-RT.YAML", "/m/LearningResult-RTSub.YAML"},
      {2, "LearningResult-RT", "YAML", "/m/LearningResult-RT.YAML", "/m/LearningResult-RTSub.YAML"},
      {3, "LearningResult-NN", "xml", "/m/LearningResult-NN.xml", "/m/LearningResult-NNSub.xml"},
      {4, "LearningResult-BST", "xml", "/m/LearningResult-BST.xml", "/m/LearningResult-BSTSub.xml"},
      {5, "", "", "", ""},
      {-1, "", "", "", ""},
  };
  // With the root at "/m" the Get functions and the Make functions called with "/m" must agree, so
  // one column serves both.
  WriteIni("[DIRECTORY]\r\nROOT_DIR=/m\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(CKRUtility::GetLearningResultName(c.kind), QString(c.name));
    EXPECT_EQ(CKRUtility::GetLearningResultExt(c.kind), QString(c.ext));
    EXPECT_EQ(CKRUtility::MakeLearningResultFile("/m", c.kind), QString(c.file));
    EXPECT_EQ(CKRUtility::GetLearningResultFile(c.kind), QString(c.file));
    EXPECT_EQ(CKRUtility::MakeLearningResultSubFile("/m", c.kind), QString(c.subFile));
    EXPECT_EQ(CKRUtility::GetLearningResultSubFile(c.kind), QString(c.subFile));
    // arg replaces both %1 marks with the extension. For an unknown kind the extension is empty,
    // and the filter is still built, with "*." as its pattern.
    EXPECT_EQ(CKRUtility::GetLearningResultFilter(c.kind),
              QString("learning result file (*.%1)|*.%1|all files (*.*)|*.*||").arg(c.ext));
  }
  // An override names the model of every known kind, never of an unknown one.
  WriteIni("[DIRECTORY]\r\nLEARNING_RESULT_FILE=/x/model.bin\r\n");
  // Seen without a cache reset, so the override is looked up at each call.
  EXPECT_EQ(CKRUtility::GetLearningResultFile(4), QString("/x/model.bin"));
  EXPECT_EQ(CKRUtility::GetLearningResultFile(5), QString());
}

// A name part that contains a slash, or a sub-folder that is "." or "..", must make the whole
// result empty instead of being stripped or replaced.
TEST_F(BootstrapTest, NamePartsThatLeaveTheirFolderGiveNoPath) {
  using U = CKRUtility;
  // The paths are computed while this table is built, so each entry holds a finished result. The
  // fixture has written no ini, so the Get functions work from the default folders.
  const std::pair<const char*, QString> cases[] = {
      {"item code with a slash", U::GetItemImageFile("../../etc/passwd")},
      {"sample file name part", U::GetRecogItemFile("T01", "a/b")},
      {"sample file in a folder", U::MakeRecogItemFile("/f", "../x", "1")},
      {"candidate file name part", U::MakeRecogCandidateFile("/f", "1", "/x")},
      {"region image sub-folder", U::GetRecogItemImageFile("T", "..", "d", 1, 2, 3, "png")},
      {"region image pattern sub-folder", U::MakeRecogItemImagePattern("T", ".", "d", 1, 2, 3, "*", "/f")},
      {"region image extension", U::MakeRecogItemImageFile("T", "s", "d", 1, 2, 3, "/png", "/f")},
      {"tray image sub-folder", U::GetRecogImageFile("T", "../..", "d", "jpg", false, 1)},
      {"checkout text sub-folder", U::GetRecogCheckOutTextFile("T", "..", "d", 1)},
      {"checkout picture name", U::GetRecogCheckOutImageFile("T/..", "s", "d", 1)},
      {"timing file sub-folder", U::GetRecogTimeFile("T", "..")},
  };
  // QString compares a null and an empty string as equal, so this accepts either.
  for (const auto& [what, path] : cases) EXPECT_EQ(path, QString()) << what;
  // Ordinary parts with dots stay usable.
  EXPECT_EQ(U::MakeRecogItemFile("/f", "T.01", "2024..03"), QString("/f/RecogItem_T.01_2024..03.csv"));
}

// The search takes a terminal part and a date part, and an empty part matches any text in its
// place.
TEST_F(BootstrapTest, FindRecogFilesMatchesNamePartsAndAppends) {
  const QString data = tmp_.path() + "/recog";
  const QString cand = tmp_.path() + "/cand";
  ASSERT_TRUE(QDir().mkpath(data));
  ASSERT_TRUE(QDir().mkpath(cand));
  // The files are empty, as only their names matter. They differ in prefix, terminal or date, so a
  // pattern that is too wide would pick up one too many.
  for (const char* name : {"RecogItem_T1_20240101.csv", "RecogItem_T1_20240102.csv",
                           "RecogItem_T2_20240101.csv", "RecogCandidate_T1_20240101.csv",
                           "Other_T1_20240101.csv"}) {
    QFile f(data + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // The same candidate name now exists in both folders, so the results further down show by their
  // path which folder was searched.
  QFile::copy(data + "/RecogCandidate_T1_20240101.csv", cand + "/RecogCandidate_T1_20240101.csv");
  WriteIni(("[DIRECTORY]\r\nRECOG_DATA_DIR=" + data + "\r\nRECOG_CANDIDATE_DIR=" + cand + "\r\n")
               .toUtf8());

  QStringList list;
  EXPECT_TRUE(CKRUtility::FindRecogItemFiles(list, "T1", ""));
  EXPECT_EQ(list, QStringList({data + "/RecogItem_T1_20240101.csv", data + "/RecogItem_T1_20240102.csv"}));
  // The list already holds two T1 files. The date matches one T1 and one T2 file, so it grows to
  // four and RecogItem_T1_20240101.csv is in it twice: results are not checked for duplicates.
  EXPECT_TRUE(CKRUtility::FindRecogItemFiles(list, "", "20240101"));  // appends
  EXPECT_EQ(list.size(), 4);
  EXPECT_EQ(list[3], data + "/RecogItem_T2_20240101.csv");

  QStringList none;
  // False means that this call found nothing, and the list stays as it was.
  EXPECT_FALSE(CKRUtility::FindRecogItemFiles(none, "T3", ""));
  // A part with a slash finds nothing, although the path it spells leads back into the same
  // folder.
  EXPECT_FALSE(CKRUtility::FindRecogItemFiles(none, "../recog/RecogItem_T1", ""));
  EXPECT_TRUE(none.isEmpty());

  QStringList cands;
  EXPECT_TRUE(CKRUtility::FindRecogCandidateFiles(cands, "", ""));
  EXPECT_EQ(cands, QStringList({cand + "/RecogCandidate_T1_20240101.csv"}));
  // Needed because the next search would otherwise append to the earlier result.
  cands.clear();
  // The variant with a folder argument searches that folder and not the one set in the ini.
  EXPECT_TRUE(CKRUtility::FindRecogCandidateFilesIn(cands, "T1", "", data));
  EXPECT_EQ(cands, QStringList({data + "/RecogCandidate_T1_20240101.csv"}));
}

TEST_F(BootstrapTest, CaptureFileIsNamedAfterTheClock) {
  // Single digits are padded, so 7:08:09 on 5 March 2024 becomes 20240305-070809.
  mv::ManualClock clock(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
  // The clock is a local object passed by address, so it has to be unset again before the test
  // returns.
  mv::setClock(&clock);
  WriteIni("[DIRECTORY]\r\nROOT_DIR=/r\r\n");
  EXPECT_EQ(CKRUtility::GetCaptureTmpFile(), QString("/r/Tmp/20240305-070809.jpg"));
  mv::setClock(nullptr);
}

}  // namespace
