// CKRUtility: the bootstrap ini "KRData.ini" beside the program and the
// folders and files of the program's data, all below one data root.

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "platform/clock.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>
#include <optional>

namespace {

const QString kSectionSystem = QStringLiteral("SYSTEM");
const QString kSectionDirectory = QStringLiteral("DIRECTORY");
// Text values are read into a buffer of this many characters.
constexpr int kIniTextChars = 2048;

// What is kept from the first use until the end of the process.
struct BootstrapCache {
  // Guards the fields below. It is not recursive, so a getter holding it must not call another
  // getter that locks it.
  std::mutex mutex;
  std::optional<int> language;
  // An empty list means not loaded yet; the optional fields use nullopt for that.
  QStringList indexKeys;
  QStringList indexLabels;
  std::optional<QString> moduleDrive;
};

BootstrapCache& Cache() {
  static BootstrapCache cache;
  return cache;
}

// Keeps nothing itself: the file is looked up on each call, and a value stays fixed for the
// process only where a caller puts it in BootstrapCache.
int ReadSystemInt(const QString& key, int def) {
  const QString path = CKRUtility::GetSystemIniPath();
  if (!QFileInfo::exists(path)) return def;
  return mv::IniFile::getInt(path, kSectionSystem, key, def);
}

QString ReadSystemText(const QString& key) {
  const QString path = CKRUtility::GetSystemIniPath();
  if (!QFileInfo::exists(path)) return {};
  return mv::IniFile::getString(path, kSectionSystem, key, {}, kIniTextChars);
}

// A folder or file override as the path to open: a share path is mapped to
// where its share is mounted here and now, so every folder and file below it
// (and every direct open of one) is on the share's mount point.
QString ReadDirectoryText(const QString& key) {
  const QString path = CKRUtility::GetSystemIniPath();
  // An empty result, be it from a missing file, an unset key or a failed mapping, reads as not
  // set, and the callers fall back to their defaults.
  if (!QFileInfo::exists(path)) return {};
  return CKRUtility::MapSharePath(mv::IniFile::getString(path, kSectionDirectory, key, {}, kIniTextChars));
}

// A folder override without one trailing "/", or empty when not set.
QString FolderOverride(const QString& key) {
  QString value = ReadDirectoryText(key);
  // The parts added later bring their own "/", so "/data/" must become "/data" or the path would
  // get two. A value of just "/" becomes empty and counts as not set.
  if (value.endsWith(QLatin1Char('/'))) value.chop(1);
  return value;
}

// The constant is appended without a separator, so it has to begin with "/". An override replaces
// the whole path, root included, while a folder without one moves with the root.
QString FolderOr(const QString& key, const QString& constant) {
  const QString value = FolderOverride(key);
  return value.isEmpty() ? CKRUtility::GetRootDir() + constant : value;
}

// A file override exactly as written, or the file in the data root.
QString FileOr(const QString& key, const QString& fileName) {
  const QString value = ReadDirectoryText(key);
  // Unlike the folder constants, fileName comes without a leading "/".
  return value.isEmpty() ? CKRUtility::GetRootDir() + QLatin1Char('/') + fileName : value;
}

// Name parts and sub-folders come from item codes, terminal codes and
// lists; none may reach outside the folder it is put in.
bool IsSafeNamePart(const QString& part) {
  // A "/" would add a path step; a NUL would cut the name short, since the parts are handed to
  // asprintf as C strings. An empty part passes.
  return !part.contains(QLatin1Char('/')) && !part.contains(QChar(0));
}

// A sub-folder is a path step of its own, where "." and ".." would name the folder itself or its
// parent.
bool IsSafeSubDir(const QString& part) {
  return IsSafeNamePart(part) && part != QLatin1String(".") && part != QLatin1String("..");
}

// The array lives until the end of the full expression, so its constData() may be passed straight
// to a call but not stored.
QByteArray U(const QString& s) { return s.toUtf8(); }

// Folders handed in by callers may be share paths too (another terminal's
// data): mapped like the overrides, so that the file can be opened as named.
// A share path that would climb out of the share root names no file.
QString Join(const QString& folder, const QString& name) {
  const QString mapped = CKRUtility::MapSharePath(folder);
  // Without this test a failed mapping would give "/" and the name, a file in the file system's
  // root.
  if (mapped.isEmpty() && !folder.isEmpty()) return {};
  return mapped + QLatin1Char('/') + name;
}

// Adds the sub-folder on the name's side, so the mapping sees the folder alone. The caller checks
// subDir with IsSafeSubDir first.
QString Join(const QString& folder, const QString& subDir, const QString& name) {
  return Join(folder, subDir + QLatin1Char('/') + name);
}

// The pattern must hold two %s, filled in the order a, b. The texts are arguments and not part of
// the pattern, so a percent sign in a code stays as it is. QString::asprintf expects UTF-8 for %s,
// which U() supplies.
QString NameOf2(const QString& pattern, const QString& a, const QString& b) {
  return QString::asprintf(U(pattern).constData(), U(a).constData(), U(b).constData());
}

QString NameOf2N(const QString& pattern, const QString& a, const QString& b, int n) {
  return QString::asprintf(U(pattern).constData(), U(a).constData(), U(b).constData(), n);
}

QString NameOf2NExt(const QString& pattern, const QString& a, const QString& b, int n,
                    const QString& ext) {
  return QString::asprintf(U(pattern).constData(), U(a).constData(), U(b).constData(), n,
                           U(ext).constData());
}

// The pattern's placeholders must run text, text, three integers, text; swapping the kinds would
// make asprintf read an integer as a pointer.
QString NameOf2NNNExt(const QString& pattern, const QString& a, const QString& b, int n1, int n2,
                      int n3, const QString& ext) {
  return QString::asprintf(U(pattern).constData(), U(a).constData(), U(b).constData(), n1, n2, n3,
                           U(ext).constData());
}

bool FindByNameParts(QStringList& list, const QString& pattern, const QString& name1,
                     const QString& name2, const QString& folder) {
  // A refused name adds nothing to list, and the result then tells whether list had entries before
  // the call.
  if (!IsSafeNamePart(name1) || !IsSafeNamePart(name2)) return !list.isEmpty();
  const QString any = QStringLiteral("*");
  // An empty name means no restriction: it becomes "*" in the place where the file name carries
  // that part, so the search uses the same pattern the files are named by.
  const QString name = NameOf2(pattern, name1.isEmpty() ? any : name1, name2.isEmpty() ? any : name2);
  return CKRUtility::FindFilesByPattern(list, Join(folder, name));
}

struct LearnerFiles {
  const char* name;
  const char* ext;
};

// Model file name and extension by learner kind (LEARNING_RECOGNIZE_MODE).
LearnerFiles LearnerFilesOf(int kind) {
  switch (kind) {
    case 0: return {"LearningResult", "xml"};
    // Kinds 1 and 2 share name and extension, so in one folder they use the same file.
    case 1:
    case 2: return {"LearningResult-RT", "YAML"};
    case 3: return {"LearningResult-NN", "xml"};
    case 4: return {"LearningResult-BST", "xml"};
    default: return {"", ""};
  }
}

// Has to cover the same kinds as the switch in LearnerFilesOf: a kind added there but not here
// would still be refused by the path methods.
bool IsKnownLearner(int kind) { return kind >= 0 && kind <= 4; }

// Button picture names by picture id.
const QStringList& ButtonNames() {
  static const QStringList names = [] {
    // The position in the list is the picture id, from 0 for "recognize_camera" to 54 for
    // "upload_icon", so an entry put in or taken out shifts the ids after it.
    QStringList n = {
        QStringLiteral("recognize_camera"), QStringLiteral("recognize_file"),
        QStringLiteral("learning_camera"), QStringLiteral("learning_file"),
        QStringLiteral("capture"), QStringLiteral("maintenance"),
        QStringLiteral("exit_learning"), QStringLiteral("tray1"), QStringLiteral("tray2"),
        QStringLiteral("tray3"), QStringLiteral("tray4"), QStringLiteral("tray5"),
        QStringLiteral("retry_camera"), QStringLiteral("retry_file"), QStringLiteral("account1"),
        QStringLiteral("account2"), QStringLiteral("learning"), QStringLiteral("split"),
        QStringLiteral("combine"), QStringLiteral("undo"), QStringLiteral("new_tray"),
        QStringLiteral("reconnect_camera"), QStringLiteral("exclude"), QStringLiteral("next"),
        QStringLiteral("prev"), QStringLiteral("cancel"), QStringLiteral("menu_regist"),
        QStringLiteral("menu_shoot"), QStringLiteral("menu_sales"),
        QStringLiteral("menu_link_pos"), QStringLiteral("menu_sync_parent_child"),
        QStringLiteral("menu_item_master"), QStringLiteral("learning_result"),
        QStringLiteral("camera_setting"), QStringLiteral("env_setting"), QStringLiteral("back"),
        QStringLiteral("back2"), QStringLiteral("close"), QStringLiteral("shutdown"),
        QStringLiteral("menu_provide_service"), QStringLiteral("menu_sync_child"),
        QStringLiteral("search"), QStringLiteral("next_search"), QStringLiteral("capture_image"),
        QStringLiteral("open_image"), QStringLiteral("delete"), QStringLiteral("edit_learn_data"),
        QStringLiteral("save"), QStringLiteral("item_list"), QStringLiteral("delete_icon"),
        QStringLiteral("each_provide_service"), QStringLiteral("thumbnail_icon"),
        QStringLiteral("learn_icon"), QStringLiteral("edit_icon"), QStringLiteral("upload_icon")};
    // These take ids 55 to 85, so "sort7" has id 62. The names below follow with "keyboard" as 86
    // and end at 109.
    for (int i = 0; i <= 30; ++i) n.append(QStringLiteral("sort%1").arg(i));
    n << QStringLiteral("keyboard") << QStringLiteral("reflect") << QStringLiteral("correct")
      << QStringLiteral("change") << QStringLiteral("env_rotation")
      << QStringLiteral("env_distortion_param") << QStringLiteral("env_bird_view_param")
      << QStringLiteral("env_input_image_area") << QStringLiteral("env_camera_property")
      << QStringLiteral("env_background_param") << QStringLiteral("shot")
      << QStringLiteral("detail") << QStringLiteral("group_tm") << QStringLiteral("group_pos")
      << QStringLiteral("group_tax") << QStringLiteral("group_disp")
      << QStringLiteral("group_camera") << QStringLiteral("group_provide")
      << QStringLiteral("reference") << QStringLiteral("connect_test")
      << QStringLiteral("child_setting") << QStringLiteral("full_screen")
      << QStringLiteral("not_full_screen") << QStringLiteral("all_provide_service");
    return n;
  }();
  return names;
}

}  // namespace

// ----- bootstrap ini -----

QString CKRUtility::GetSystemIniPath() {
  // MIRAVEL_SYSTEM_INI names another bootstrap file (a demonstration root),
  // so the one beside the program stays untouched.
  const QString override = qEnvironmentVariable("MIRAVEL_SYSTEM_INI");
  if (!override.isEmpty()) return override;
  return Join(GetModuleDir(), KR_SYSTEM_INI_NAME);
}

bool CKRUtility::IsSingleInstance() {
  // SYSTEM_START_TYPE is a set of bits: bit 0 is asked here, bit 1 in IsCloseOtherInstance. The
  // default of 1 means single instance without closing others; 3 switches on both.
  return (ReadSystemInt(QStringLiteral("SYSTEM_START_TYPE"), 1) & 1) != 0;
}

bool CKRUtility::IsCloseOtherInstance() {
  return (ReadSystemInt(QStringLiteral("SYSTEM_START_TYPE"), 1) & 2) != 0;
}

int CKRUtility::GetLanguage() {
  BootstrapCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  // The first answer stays until the cache is reset, so a LANGUAGE changed in the ini takes effect
  // at the next start. The lock is held during the read, so two threads cannot both load it.
  if (!c.language) c.language = ReadSystemInt(QStringLiteral("LANGUAGE"), 0);
  return *c.language;
}

QString CKRUtility::GetLanguageSuffix() {
  switch (GetLanguage()) {
    case 1: return QStringLiteral("Eng");
    case 2: return QStringLiteral("Kor");
    default: return {};
  }
}

bool CKRUtility::IsShutdownTest() { return ReadSystemInt(QStringLiteral("IS_SHUTDOWN_TEST"), 0) != 0; }

void CKRUtility::LoadProgramSettings() {
  SetScreenKeyboardProgram(ReadSystemText(QStringLiteral("SCREEN_KEYBOARD")));
  SetSettingsEditorProgram(ReadSystemText(QStringLiteral("SETTINGS_EDITOR")));
}

bool CKRUtility::IsCaptureTest() { return ReadSystemInt(QStringLiteral("IS_CAPTURE_TEST"), 0) != 0; }

QString CKRUtility::GetButtonImageFile(int id, int state) {
  QString folder = KR_DIR_IMAGE;
  const QString suffix = GetLanguageSuffix();
  // A language suffix selects a sister folder, such as KR_DIR_IMAGE with "_Eng" added. For
  // language 1, id 4 in state 1 ends in "/capture_click" plus the extension.
  if (GetLanguage() != 0 && !suffix.isEmpty()) folder += QLatin1Char('_') + suffix;
  const QStringList& names = ButtonNames();
  const QString name =
      id >= 0 && id < names.size() ? QLatin1Char('/') + names[id] : QString();
  const QString stateSuffix = state == 1   ? QStringLiteral("_click")
                              : state == 2 ? QStringLiteral("_disable")
                                           : QString();
  return folder + name + stateSuffix + QLatin1Char('.') + KR_EXT_BUTTON_IMAGE;
}

QStringList CKRUtility::GetIndexKeys() {
  // GetLanguage locks the cache mutex itself, so it has to run before the lock below; called under
  // it, the thread would block on itself.
  const int language = GetLanguage();
  BootstrapCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.indexKeys.isEmpty()) {
    c.indexKeys = language == 1   ? KR_INDEX_KEYS_EN
                  : language == 2 ? KR_INDEX_KEYS_KO
                                  : KR_INDEX_KEYS_JP;
  }
  return c.indexKeys;
}

QStringList CKRUtility::GetIndexLabels() {
  const int language = GetLanguage();
  BootstrapCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.indexLabels.isEmpty()) {
    c.indexLabels = language == 1   ? KR_INDEX_LABELS_EN
                    : language == 2 ? KR_INDEX_LABELS_KO
                                    : KR_INDEX_LABELS_JP;
  }
  return c.indexLabels;
}

QString CKRUtility::GetCachedModuleDrive() {
  BootstrapCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  // The optional tells an empty drive from one not asked for yet, so an empty answer is kept too.
  if (!c.moduleDrive) c.moduleDrive = GetModuleDrive();
  return *c.moduleDrive;
}

void CKRUtility::ResetBootstrapCacheForTest() {
  BootstrapCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Puts each field back to its not-loaded state, so the next getters determine their values anew.
  c.language.reset();
  c.indexKeys.clear();
  c.indexLabels.clear();
  c.moduleDrive.reset();
}

// ----- folders -----

QString CKRUtility::GetRootDir() {
  const QString value = FolderOverride(QStringLiteral("ROOT_DIR"));
  if (!value.isEmpty()) return value;
  // The trailing slashes go because the default folder is added without a separator. A home of "/"
  // becomes empty, which puts the default folder directly below the file system's root.
  QString home = QDir::homePath();
  while (home.endsWith(QLatin1Char('/'))) home.chop(1);
  return home + KR_DEFAULT_ROOT_FOLDER;
}

QString CKRUtility::GetItemImagesDir() {
  return FolderOr(QStringLiteral("ITEM_IMAGES_DIR"), KR_DIR_ITEM_IMAGES);
}
QString CKRUtility::GetShapeMatchDir() {
  return FolderOr(QStringLiteral("SHAPE_MATCH_DIR"), KR_DIR_SHAPE_MATCH);
}
QString CKRUtility::GetRecogDataDir() {
  return FolderOr(QStringLiteral("RECOG_DATA_DIR"), KR_DIR_RECOG_DATA);
}
// This and the next three have no key of their own: they move with RECOG_DATA_DIR, or with the
// root when that is not set.
QString CKRUtility::GetRecogImagesDir() { return GetRecogDataDir() + KR_DIR_RECOG_IMAGES; }
QString CKRUtility::GetRecogImagesTmpDir() { return GetRecogDataDir() + KR_DIR_RECOG_IMAGES_TMP; }
QString CKRUtility::GetRecogItemImagesDir() { return GetRecogDataDir() + KR_DIR_RECOG_ITEM_IMAGES; }
QString CKRUtility::GetRecogCheckOutDir() { return GetRecogDataDir() + KR_DIR_RECOG_CHECKOUT; }
QString CKRUtility::GetRecogCandidateDir() {
  // The candidates have a separate key and by default depend on the root, so RECOG_DATA_DIR does
  // not move them.
  return FolderOr(QStringLiteral("RECOG_CANDIDATE_DIR"), KR_DIR_RECOG_CANDIDATE);
}
QString CKRUtility::GetLogDir() { return FolderOr(QStringLiteral("LOG_DIR"), KR_DIR_LOG); }
QString CKRUtility::GetLogBackupDir() { return GetLogDir() + KR_DIR_LOG_BACKUP; }
QString CKRUtility::GetLogSyncParentDir() { return GetLogDir() + KR_DIR_SYNC_PARENT; }
QString CKRUtility::GetLogImportDir() { return GetLogDir() + KR_DIR_IMPORT; }
QString CKRUtility::GetLinkParentDir() {
  return FolderOr(QStringLiteral("LINK_PARENT_DIR"), KR_DIR_LINK);
}
// Has no override of its own; like the next three it follows the root.
QString CKRUtility::GetTmpDir() { return GetRootDir() + KR_DIR_TMP; }
QString CKRUtility::GetGroupDir() { return GetRootDir() + KR_DIR_GROUP; }
QString CKRUtility::GetBackupDir() { return GetRootDir() + KR_DIR_BACKUP; }
QString CKRUtility::GetProvideServiceDir() { return GetRootDir() + KR_DIR_PROVIDE_SERVICE; }
QString CKRUtility::GetProvideServiceDownloadDir() {
  return GetProvideServiceDir() + KR_DIR_DOWNLOAD;
}
// Uses the same constant as GetBackupDir under another parent, so the two backup folders stay
// apart.
QString CKRUtility::GetProvideServiceBackupDir() { return GetProvideServiceDir() + KR_DIR_BACKUP; }
QString CKRUtility::GetProvideServiceUploadDir() { return GetProvideServiceDir() + KR_DIR_UPLOAD; }

// ----- files -----

QString CKRUtility::GetLinkParentStartFile() { return Join(GetLinkParentDir(), KR_FILE_LINK_START); }
QString CKRUtility::GetItemImageTmpFile() { return Join(GetItemImagesDir(), KR_FILE_ITEM_IMAGE_TMP); }
QString CKRUtility::GetShapeMatchFile() { return Join(GetShapeMatchDir(), KR_FILE_SHAPE_MATCH); }
QString CKRUtility::GetItemMasterFile() {
  return FileOr(QStringLiteral("ITEM_MASTER_FILE"), KR_FILE_ITEM_MASTER);
}
QString CKRUtility::GetCalibrationFile() { return Join(GetRootDir(), KR_FILE_CALIBRATION); }
QString CKRUtility::GetWallPaperFile() {
  return FileOr(QStringLiteral("WALL_PAPER_FILE"), KR_FILE_WALL_PAPER);
}
// Shares its name with the default wall paper but lies in the temporary folder; a WALL_PAPER_FILE
// override has no effect on it.
QString CKRUtility::GetWallPaperTmpFile() { return Join(GetTmpDir(), KR_FILE_WALL_PAPER); }
QString CKRUtility::GetSplashImageFile() {
  return FileOr(QStringLiteral("SPLASH_IMAGE_FILE"), KR_FILE_SPLASH);
}

QString CKRUtility::GetItemImageFile(const QString& code) {
  // An empty code is not an error but stands for the temporary picture; a refused code gives an
  // empty path.
  if (code.isEmpty()) return GetItemImageTmpFile();
  if (!IsSafeNamePart(code)) return {};
  return Join(GetItemImagesDir(),
              QString::asprintf(U(KR_FILE_ITEM_IMAGE).constData(), U(code).constData()));
}

QString CKRUtility::GetLearningResultName(int kind) {
  return QString::fromLatin1(LearnerFilesOf(kind).name);
}

QString CKRUtility::GetLearningResultExt(int kind) {
  return QString::fromLatin1(LearnerFilesOf(kind).ext);
}

QString CKRUtility::GetLearningResultFile(int kind) {
  // Checked before the override, so an unknown kind gives an empty path even when
  // LEARNING_RESULT_FILE is set. The override is one file for all known kinds.
  if (!IsKnownLearner(kind)) return {};
  const QString value = ReadDirectoryText(QStringLiteral("LEARNING_RESULT_FILE"));
  return value.isEmpty() ? MakeLearningResultFile(GetRootDir(), kind) : value;
}

QString CKRUtility::MakeLearningResultFile(const QString& folder, int kind) {
  if (!IsKnownLearner(kind)) return {};
  // Kind 2 in "/data" gives "/data/LearningResult-RT.YAML".
  return Join(folder, GetLearningResultName(kind) + QLatin1Char('.') + GetLearningResultExt(kind));
}

QString CKRUtility::GetLearningResultSubFile(int kind) {
  // Built from the root alone: LEARNING_RESULT_FILE does not reach the sub file.
  return MakeLearningResultSubFile(GetRootDir(), kind);
}

QString CKRUtility::MakeLearningResultSubFile(const QString& folder, int kind) {
  if (!IsKnownLearner(kind)) return {};
  return Join(folder, GetLearningResultName(kind) + KR_NAME_LEARNING_RESULT_SUB + QLatin1Char('.') +
                          GetLearningResultExt(kind));
}

QString CKRUtility::GetLearningResultFilter(int kind) {
  // The extension fills two places of the filter, so its bytes are kept in a variable. An unknown
  // kind is not refused here and leaves both places empty.
  const QByteArray ext = U(GetLearningResultExt(kind));
  return QString::asprintf(U(KR_FILTER_LEARNING_RESULT).constData(), ext.constData(),
                           ext.constData());
}

QString CKRUtility::GetRecogItemFile(const QString& name1, const QString& name2) {
  return MakeRecogItemFile(GetRecogDataDir(), name1, name2);
}

QString CKRUtility::MakeRecogItemFile(const QString& folder, const QString& name1,
                                      const QString& name2) {
  // Callers must take an empty path as a refusal. The parts are checked before the pattern is
  // filled, as a "/" could not be told from a real path step afterwards.
  if (!IsSafeNamePart(name1) || !IsSafeNamePart(name2)) return {};
  return Join(folder, NameOf2(KR_FILE_RECOG_ITEM, name1, name2));
}

QString CKRUtility::GetRecogCandidateFile(const QString& name1, const QString& name2) {
  return MakeRecogCandidateFile(GetRecogCandidateDir(), name1, name2);
}

QString CKRUtility::MakeRecogCandidateFile(const QString& folder, const QString& name1,
                                           const QString& name2) {
  if (!IsSafeNamePart(name1) || !IsSafeNamePart(name2)) return {};
  return Join(folder, NameOf2(KR_FILE_RECOG_CANDIDATE, name1, name2));
}

QString CKRUtility::GetRecogItemImageFile(const QString& name1, const QString& subDir,
                                          const QString& name2, int n1, int n2, int n3,
                                          const QString& ext) {
  return MakeRecogItemImageFile(name1, subDir, name2, n1, n2, n3, ext, GetRecogItemImagesDir());
}

QString CKRUtility::MakeRecogItemImageFile(const QString& name1, const QString& subDir,
                                           const QString& name2, int n1, int n2, int n3,
                                           const QString& ext, const QString& folder) {
  if (!IsSafeNamePart(name1) || !IsSafeSubDir(subDir) || !IsSafeNamePart(name2) ||
      !IsSafeNamePart(ext)) {
    return {};
  }
  return Join(folder, subDir, NameOf2NNNExt(KR_FILE_RECOG_ITEM_IMAGE, name1, name2, n1, n2, n3, ext));
}

QString CKRUtility::MakeRecogItemImagePattern(const QString& name1, const QString& subDir,
                                              const QString& name2, int n1, int n2, int n3,
                                              const QString& ext, const QString& folder) {
  // Has the checks, sub-folder and argument order of MakeRecogItemImageFile and differs in the
  // pattern constant, so both constants must take their placeholders in the same order.
  if (!IsSafeNamePart(name1) || !IsSafeSubDir(subDir) || !IsSafeNamePart(name2) ||
      !IsSafeNamePart(ext)) {
    return {};
  }
  return Join(folder, subDir,
              NameOf2NNNExt(KR_FILE_RECOG_ITEM_IMAGE_PATTERN, name1, name2, n1, n2, n3, ext));
}

QString CKRUtility::GetRecogImageFile(const QString& name1, const QString& subDir,
                                      const QString& name2, const QString& ext, bool bTmp,
                                      int number) {
  if (!IsSafeNamePart(name1) || !IsSafeSubDir(subDir) || !IsSafeNamePart(name2) ||
      !IsSafeNamePart(ext)) {
    return {};
  }
  // Temporary and kept pictures differ in folder and in name pattern; checks and arguments are the
  // same.
  if (bTmp) {
    return Join(GetRecogImagesTmpDir(), subDir,
                NameOf2NExt(KR_FILE_RECOG_IMAGE_TMP, name1, name2, number, ext));
  }
  return Join(GetRecogImagesDir(), subDir, NameOf2NExt(KR_FILE_RECOG_IMAGE, name1, name2, number, ext));
}

QString CKRUtility::GetRecogCheckOutTextFile(const QString& name1, const QString& subDir,
                                             const QString& name2, int number) {
  if (!IsSafeNamePart(name1) || !IsSafeSubDir(subDir) || !IsSafeNamePart(name2)) return {};
  return Join(GetRecogCheckOutDir(), subDir,
              NameOf2N(KR_FILE_RECOG_CHECKOUT_TEXT, name1, name2, number));
}

QString CKRUtility::GetRecogCheckOutImageFile(const QString& name1, const QString& subDir,
                                              const QString& name2, int number) {
  if (!IsSafeNamePart(name1) || !IsSafeSubDir(subDir) || !IsSafeNamePart(name2)) return {};
  return Join(GetRecogCheckOutDir(), subDir,
              NameOf2N(KR_FILE_RECOG_CHECKOUT_IMAGE, name1, name2, number));
}

QString CKRUtility::GetRecogTimeFile(const QString& name1, const QString& name2) {
  // name2 serves as sub-folder and as part of the file name, so it has to pass the stricter check.
  if (!IsSafeNamePart(name1) || !IsSafeSubDir(name2)) return {};
  return Join(GetRecogCheckOutDir(), name2, NameOf2(KR_FILE_RECOG_TIME, name1, name2));
}

// Reads the clock once, so date and time in the name belong to the same moment.
QString CKRUtility::GetCaptureTmpFile() { return GetCaptureTmpFile(mv::clock().now()); }

QString CKRUtility::GetCaptureTmpFile(const QDateTime& at) {
  const QDate d = at.date();
  const QTime t = at.time();
  // Fixed widths make the names sort by time: five past nine and 7 seconds gives "-090507" after
  // the date. The name is exact to the second, so two captures within one second get the same
  // path.
  const QString name = QString::asprintf("%04d%02d%02d-%02d%02d%02d", d.year(), d.month(), d.day(),
                                         t.hour(), t.minute(), t.second());
  return Join(GetTmpDir(), name + QLatin1Char('.') + KR_EXT_CAPTURE_IMAGE);
}

bool CKRUtility::FindRecogItemFiles(QStringList& list, const QString& name1, const QString& name2) {
  return FindRecogItemFilesIn(list, name1, name2, GetRecogDataDir());
}

bool CKRUtility::FindRecogItemFilesIn(QStringList& list, const QString& name1,
                                      const QString& name2, const QString& folder) {
  // Same pattern as in MakeRecogItemFile, so the search looks for what that method names.
  return FindByNameParts(list, KR_FILE_RECOG_ITEM, name1, name2, folder);
}

bool CKRUtility::FindRecogCandidateFiles(QStringList& list, const QString& name1,
                                         const QString& name2) {
  return FindRecogCandidateFilesIn(list, name1, name2, GetRecogCandidateDir());
}

bool CKRUtility::FindRecogCandidateFilesIn(QStringList& list, const QString& name1,
                                           const QString& name2, const QString& folder) {
  // As with the item files, the pattern is shared with the method that builds the name, so a
  // change to it moves both together.
  return FindByNameParts(list, KR_FILE_RECOG_CANDIDATE, name1, name2, folder);
}
