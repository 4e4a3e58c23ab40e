#include "foundation/settings.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings_keys.h"
#include "foundation/settings_values.h"
#include "platform/ini_file.h"

#include <mutex>
#include <thread>

namespace {

const QString kLearning = QStringLiteral("LEARNING");
const QString kRegion = QStringLiteral("REGION");
const QString kMcm4302 = QStringLiteral("CAMERA_MCM4302");
const QString kBasler = QStringLiteral("BASLER");

QString webCameraSection(int position) { return QStringLiteral("CAMERA_") + krini::formatInt(position + 1); }

// Saves load the file, change their keys and write it back; one lock for the
// process keeps a saver on one thread from losing the keys that a saver on
// another thread wrote in between (the sale export saves the recognition
// number while the screens save theirs).
std::mutex& fileMutex() {
  static std::mutex m;
  return m;
}

// The file holds passwords.
constexpr unsigned kIniFileMode = 0600;

}  // namespace

CKRSettings::CKRSettings(int bCreate) : m_bCreate(bCreate) {
  SetDefaults();
  if (bCreate == 0) return;
  PrepareDataFolders();
  Load();
  if (SAVE_AT_RECOG_CAMERA != 0) {
    CKRUtility::CreateDir(CKRUtility::GetRecogImagesTmpDir());
    CKRUtility::CreateDir(CKRUtility::GetRecogDataDir() + QStringLiteral("/RecogImagesPreCvt"));
  }
}

CKRSettings::~CKRSettings() = default;

void CKRSettings::PrepareDataFolders() {
  // The results are not looked at: the store is built and loaded in any case,
  // and whoever writes into a folder reports its own failure.
  for (const QString& dir : {CKRUtility::GetRootDir(), CKRUtility::GetItemImagesDir(),
                             CKRUtility::GetShapeMatchDir(), CKRUtility::GetRecogDataDir(),
                             CKRUtility::GetRecogImagesDir(), CKRUtility::GetRecogItemImagesDir(),
                             CKRUtility::GetRecogCheckOutDir(), CKRUtility::GetRecogCandidateDir(),
                             CKRUtility::GetLogDir(), CKRUtility::GetLogBackupDir(),
                             CKRUtility::GetLogSyncParentDir(), CKRUtility::GetLogImportDir(),
                             CKRUtility::GetLinkParentDir(), CKRUtility::GetTmpDir()}) {
    if (!CKRUtility::IsDirExist(dir)) CKRUtility::CreateDir(dir);
  }
  // Only the files lying directly in the temporary folder go.
  CKRUtility::DeleteDir(CKRUtility::GetTmpDir(), false, false);
  for (const QString& dir : {CKRUtility::GetGroupDir(), CKRUtility::GetBackupDir(),
                             CKRUtility::GetProvideServiceDir(), CKRUtility::GetProvideServiceDownloadDir(),
                             CKRUtility::GetProvideServiceBackupDir(), CKRUtility::GetProvideServiceUploadDir()}) {
    if (!CKRUtility::IsDirExist(dir)) CKRUtility::CreateDir(dir);
  }
}

void CKRSettings::SetDefaults() {
  settings_keys::ApplyKeyDefaults(*this);
  // The money unit and its decimals follow the user-interface language.
  if (CKRUtility::GetLanguage() == 1) {
    MONETARY_UNIT = QStringLiteral("＄");
    DECIMAL_PLACES = 2;
  }
  m_nCmdLinkFlags = 0;
  m_strCmdLinkType.clear();
  m_strCmdLinkPath.clear();
  CHILD_COUNT = 0;
  CHILD_TERMINAL_CODE.clear();
  CHILD_PATH.clear();
  CHILD_USER.clear();
  CHILD_PASSWORD.clear();
  CHILD_LAST_RECOG_SYNC_DATE.clear();
  CHILD_SYNC_TYPE.clear();
  CHILD_LOCAL_PATH.clear();
  m_learnParam.Init();
  m_extractRegionParam.Init();
  m_splitRegionParam.Init();
  m_shapeMatchParamArr = CShapeMatchParamArr();
  m_webCameraParams.clear();
  m_mcm4302Param.Init();
  m_baslerParam.Init();
}

QString CKRSettings::GetIniPath() const { return CKRUtility::GetRootDir() + u'/' + KR_SETTINGS_INI_NAME; }

bool CKRSettings::Load() {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CKRSettings::Load"));
  const QString path = GetIniPath();
  // A first start writes a complete file of the current values.
  if (!CKRUtility::IsFileExist(path)) Save();
  mv::IniFile ini(path);
  const bool ok = ini.load();
  if (!ok) {
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRSettings::Load"),
                         QStringLiteral("cannot read the settings file: ") + ini.errorText());
    ini = mv::IniFile(QString());
  }
  ReadAll(ini);
  return ok;
}

void CKRSettings::ReadAll(const mv::IniFile& ini) {
  settings_keys::ReadKeysBeforePos(*this, ini);
  // A new day starts the recognition numbers again (written by SaveLastRecog).
  const QString today = CKRUtility::FormatToday(QStringLiteral("%04d-%02d-%02d"));
  if (LAST_RECOG_DATE != today) {
    LAST_RECOG_DATE = today;
    LAST_RECOG_NO = 0;
  }
  settings_keys::ReadKeysFromPos(*this, ini);

  m_learnParam.ReadIni(ini, kLearning);
  settings_keys::ReadDeleteLearning(*this, ini);

  m_extractRegionParam.ReadIni(ini, kRegion);
  m_splitRegionParam.ReadIni(ini, kRegion);
  m_shapeMatchParamArr.ReadIni(ini, kRegion);
  const QString list = CKRUtility::GetShapeMatchFile();
  if (!CKRUtility::IsFileExist(list)) m_shapeMatchParamArr.SaveList(list);
  if (CKRUtility::IsFileExist(list)) m_shapeMatchParamArr.LoadList(list);

  settings_keys::ReadImageKeys(*this, ini);
  m_webCameraParams.clear();
  for (int i = 0;; ++i) {
    CCapParamWeb camera;
    camera.ReadIni(ini, webCameraSection(i));
    if (camera.m_strCameraName.isEmpty()) break;
    if (i >= kMaxWebCameraCount) {
      CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CKRSettings::Load"),
                           QStringLiteral("web cameras limited to %1").arg(kMaxWebCameraCount));
      break;
    }
    m_webCameraParams.push_back(camera);
  }
  m_mcm4302Param.ReadIni(ini, kMcm4302);
  m_baslerParam.ReadIni(ini, kBasler);

  settings_keys::ReadProvideServiceKeys(*this, ini);
}

void CKRSettings::WriteAll(mv::IniFile& ini) const {
  settings_keys::WriteTerminal(*this, ini);
  settings_keys::WriteLastRecog(*this, ini);
  settings_keys::WriteSync(*this, ini);
  settings_keys::WriteBackupAndDatabase(*this, ini);
  settings_keys::WritePos(*this, ini);
  settings_keys::WriteLogToRecognition(*this, ini);
  m_learnParam.WriteIni(ini, kLearning);
  settings_keys::WriteDeleteLearning(*this, ini);
  // The shape-match list file is not written here.
  m_extractRegionParam.WriteIni(ini, kRegion);
  m_splitRegionParam.WriteIni(ini, kRegion);
  m_shapeMatchParamArr.WriteIni(ini, kRegion);
  WriteImageSections(ini);
  settings_keys::WriteProvideServiceKeys(*this, ini);
  settings_keys::WriteProvideServiceLastDateTime(*this, ini);
}

void CKRSettings::WriteImageSections(mv::IniFile& ini) const {
  settings_keys::WriteImageKeys(*this, ini);
  // A camera without a name keeps its section untouched; sections of cameras
  // the list no longer holds stay as they are.
  for (size_t i = 0; i < m_webCameraParams.size(); ++i) {
    const CCapParamWeb& camera = m_webCameraParams[i];
    if (camera.m_strCameraName.isEmpty()) continue;
    camera.WriteIni(ini, webCameraSection(static_cast<int>(i)));
  }
  m_mcm4302Param.WriteIni(ini, kMcm4302);
  m_baslerParam.WriteIni(ini, kBasler);
}

bool CKRSettings::Modify(const QString& context, const std::function<void(mv::IniFile&)>& write,
                         const std::function<void()>& alongsideSave) const {
  std::lock_guard<std::mutex> lock(fileMutex());
  mv::IniFile ini(GetIniPath());
  ini.setCreateMode(kIniFileMode);
  // A file that exists but cannot be read is not replaced: its keys would be
  // lost.
  if (!ini.load()) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("cannot read the settings file: ") + ini.errorText());
    return false;
  }
  write(ini);
  for (const QString& warning : ini.takeWarnings()) CKRLogManager::Write(KR_LOG_WARNING, context, warning);
  bool saved = false;
  if (alongsideSave) {
    // The lock stays with this thread; the helper only writes the file.
    std::thread saver([&] { saved = ini.save(); });
    try {
      alongsideSave();
    } catch (...) {
      saver.join();
      throw;
    }
    saver.join();
  } else {
    saved = ini.save();
  }
  if (!saved) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("cannot save the settings file: ") + ini.errorText());
    return false;
  }
  return true;
}

bool CKRSettings::Save() {
  return Modify(QStringLiteral("CKRSettings::Save"), [this](mv::IniFile& ini) { WriteAll(ini); });
}

bool CKRSettings::SaveLastRecog() {
  return Modify(QStringLiteral("CKRSettings::SaveLastRecog"),
                [this](mv::IniFile& ini) { settings_keys::WriteLastRecog(*this, ini); });
}

bool CKRSettings::AdvanceLastRecog(int count, int* firstNumber, const std::function<void(int)>& alongsideSave) {
  int last = 0;
  std::function<void()> alongside;
  if (alongsideSave) alongside = [&] { alongsideSave(last - count + 1); };
  const bool ok = Modify(
      QStringLiteral("CKRSettings::AdvanceLastRecog"),
      [&](mv::IniFile& ini) {
        // Taken on top of whatever another store saved today, never below it.
        const int before = settings_keys::WriteLastRecogNumber(LAST_RECOG_NO, ini);
        last = before + count;
        ini.writeString(QStringLiteral("DATA"), QStringLiteral("LAST_RECOG_NO"), krini::formatInt(last));
      },
      alongside);
  if (!ok) return false;
  if (firstNumber) *firstNumber = last - count + 1;
  LAST_RECOG_NO = last;
  LAST_RECOG_DATE = CKRUtility::FormatToday(QStringLiteral("%04d-%02d-%02d"));
  return true;
}

bool CKRSettings::SaveSync() {
  return Modify(QStringLiteral("CKRSettings::SaveSync"),
                [this](mv::IniFile& ini) { settings_keys::WriteSync(*this, ini); });
}

bool CKRSettings::SavePos() {
  return Modify(QStringLiteral("CKRSettings::SavePos"),
                [this](mv::IniFile& ini) { settings_keys::WritePos(*this, ini); });
}

bool CKRSettings::SaveImage() {
  return Modify(QStringLiteral("CKRSettings::SaveImage"), [this](mv::IniFile& ini) { WriteImageSections(ini); });
}

bool CKRSettings::SaveDeleteLearning() {
  return Modify(QStringLiteral("CKRSettings::SaveDeleteLearning"),
                [this](mv::IniFile& ini) { settings_keys::WriteDeleteLearning(*this, ini); });
}

bool CKRSettings::ClearDeleteLearning() {
  if (DELETE_LEARNING == 0) return true;
  DELETE_LEARNING = 0;
  return SaveDeleteLearning();
}

bool CKRSettings::SaveProvideServiceLastDateTime() {
  return Modify(QStringLiteral("CKRSettings::SaveProvideServiceLastDateTime"),
                [this](mv::IniFile& ini) { settings_keys::WriteProvideServiceLastDateTime(*this, ini); });
}
