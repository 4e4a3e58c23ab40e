// Derived settings of CKRSettings: default folders per link type, the link
// accessors with the command-line override, the child-terminal checks, the
// learning level and the web-camera lookup.

#include "foundation/settings.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"

namespace {

// The comparison is exact, case included. The loop stops at the shorter of kLinkTypeCount and the
// name list, so a result other than -1 is a valid position in both the names and the two folder
// arrays.
int linkTypeIndex(const QString& name) {
  for (int t = 0; t < CKRSettings::kLinkTypeCount && t < KR_LINK_TYPE_NAMES.size(); ++t) {
    if (KR_LINK_TYPE_NAMES.at(t) == name) return t;
  }
  return -1;
}

}  // namespace

QString CKRSettings::GetDefLinkPath(const QString& linkTypeName) const {
  const int t = linkTypeIndex(linkTypeName);
  return t < 0 ? QString() : m_strDefLinkPath[t];
}

QString CKRSettings::GetDefAccountPath(const QString& linkTypeName) const {
  const int t = linkTypeIndex(linkTypeName);
  return t < 0 ? QString() : m_strDefAccountPath[t];
}

// The stored and command-line flags are ORed, so the command line can switch link mode on but
// can't switch off what LINK_POS sets.
bool CKRSettings::IsLinkMode() const { return ((LINK_POS | m_nCmdLinkFlags) & kCmdLinkMode) != 0; }

bool CKRSettings::IsLinkPos() const { return ((LINK_POS | m_nCmdLinkFlags) & kCmdLinkPos) != 0; }

// Only bit 0x20 selects the override. With command-line flags 0x01 the stored type still applies;
// with 0x21 the command-line type is returned even if it is empty, which IsLinkTypeStandard then
// accepts.
QString CKRSettings::GetLinkType() const {
  return (m_nCmdLinkFlags & kCmdLinkMode) != 0 ? m_strCmdLinkType : LINK_TYPE;
}

QString CKRSettings::GetLinkPath() const {
  return (m_nCmdLinkFlags & kCmdLinkMode) != 0 ? m_strCmdLinkPath : LINK_PATH;
}

// For example, " /a ; ;/b" gives "/a" and "/b". A folder whose name contains ";" can't be
// expressed.
QStringList CKRSettings::GetLinkFileDirs() const {
  QStringList dirs;
  for (const QString& part : LINK_FILE_DIRS.split(QLatin1Char(';'))) {
    const QString dir = part.trimmed();
    if (!dir.isEmpty()) dirs.append(dir);
  }
  return dirs;
}

QString CKRSettings::GetRecogImageExt() const {
  const int ext = RECOG_IMAGE_EXT;  // read once
  return KR_RECOG_IMAGE_EXTS.at(ext >= 0 && ext < KR_RECOG_IMAGE_EXTS.size() ? ext : 1);
}

QString CKRSettings::GetDatabasePath() const {
  return CKRUtility::GetRootDir() + u'/' + MASTER_DB_NAME + QStringLiteral(".fdb");
}

bool CKRSettings::IsLinkTypeStandard() const {
  const QString type = GetLinkType();
  return type.isEmpty() || type == KR_LINK_TYPE_STANDARD;
}
bool CKRSettings::IsLinkTypeMVPOS() const { return GetLinkType() == KR_LINK_TYPE_MVPOS; }
bool CKRSettings::IsLinkTypeTecSw() const { return GetLinkType() == KR_LINK_TYPE_TEC_SW; }
bool CKRSettings::IsLinkTypeTecFsc() const { return GetLinkType() == KR_LINK_TYPE_TEC_FSC; }
bool CKRSettings::IsLinkTypeTecFscXml() const { return GetLinkType() == KR_LINK_TYPE_TEC_FSC_XML; }
bool CKRSettings::IsLinkTypeTeraoka() const { return GetLinkType() == KR_LINK_TYPE_TERAOKA; }
bool CKRSettings::IsLinkTypeZin() const { return GetLinkType() == KR_LINK_TYPE_ZIN; }
bool CKRSettings::IsLinkTypeCasio() const { return GetLinkType() == KR_LINK_TYPE_CASIO; }
bool CKRSettings::IsLinkTypeAnnie() const { return GetLinkType() == KR_LINK_TYPE_ANNIE; }
bool CKRSettings::IsLinkTypeNri() const { return GetLinkType() == KR_LINK_TYPE_NRI; }
bool CKRSettings::IsLinkTypeVinx() const { return GetLinkType() == KR_LINK_TYPE_VINX; }
bool CKRSettings::IsLinkTypeCoinmasters() const { return GetLinkType() == KR_LINK_TYPE_COINMASTERS; }
bool CKRSettings::IsLinkTypeTec() const { return GetLinkType().startsWith(QStringLiteral("TEC")); }

QString CKRSettings::GetComNewLine() const {
  switch (COM_NEW_LINE_TYPE) {
    case 1: return QStringLiteral("\r\n");
    case 2: return QStringLiteral("\r");
    case 3: return QStringLiteral("\n");
    default: return QString();
  }
}

bool CKRSettings::IsChildHostAlive(int index) const {
  // The lists are public and can be shorter than CHILD_COUNT, so the index is checked against the
  // count and against each list read below.
  if (index < 0 || index >= CHILD_COUNT || index >= CHILD_TERMINAL_CODE.size() || index >= CHILD_PATH.size()) {
    return false;
  }
  if (CHILD_TERMINAL_CODE.at(index).isEmpty() || CHILD_PATH.at(index).isEmpty()) return false;
  QString host = CHILD_PATH.at(index);
  if (CKRUtility::GetUncIpHost(host)) return CKRUtility::Ping(host);
  // A path without a numeric host is reported alive without any contact; only CheckChildPath finds
  // out whether its folder exists.
  return true;
}

bool CKRSettings::CheckChildPath(int index) const {
  if (index < 0 || index >= CHILD_COUNT || index >= CHILD_TERMINAL_CODE.size() || index >= CHILD_PATH.size() ||
      index >= CHILD_USER.size() || index >= CHILD_PASSWORD.size() || index >= CHILD_SYNC_TYPE.size()) {
    return false;
  }
  const QString& path = CHILD_PATH.at(index);
  if (CHILD_TERMINAL_CODE.at(index).isEmpty() || path.isEmpty()) return false;
  QString host = path;
  // A silent host ends the check here, before any connection or folder access is tried on it.
  if (CKRUtility::GetUncIpHost(host) && !CKRUtility::Ping(host)) return false;
  const QString& user = CHILD_USER.at(index);
  const QString& password = CHILD_PASSWORD.at(index);
  // Both user and password must be set for the connect step; with either one empty the folder is
  // tested directly.
  if (!user.isEmpty() && !password.isEmpty()) {
    QString error;
    if (!CKRUtility::ConnectNetworkPath(error, path, user, password)) return false;
    CKRUtility::CancelNetworkPath(error, path);
  }
  if (!CKRUtility::IsDirExist(path)) return false;
  // A negative sync type makes the child unusable even when its folder was found.
  return CHILD_SYNC_TYPE.at(index) >= 0;
}

bool CKRSettings::CheckChildTerminals(std::vector<int>& pathResults, std::vector<int>& hostResults) const {
  if (CHILD_COUNT <= 0) {
    pathResults.clear();
    return true;
  }
  const size_t count = static_cast<size_t>(CHILD_COUNT);
  pathResults.assign(count, 0);
  hostResults.assign(count, 0);
  bool allGood = true;
  for (int i = 0; i < CHILD_COUNT; ++i) {
    const bool pathOk = CheckChildPath(i);
    const bool hostOk = IsChildHostAlive(i);
    pathResults[static_cast<size_t>(i)] = pathOk ? 1 : 0;
    hostResults[static_cast<size_t>(i)] = hostOk ? 1 : 0;
    // A child that does not answer, or whose sync type carries 0x20, never
    // makes the check fail.
    const int syncType = i < CHILD_SYNC_TYPE.size() ? CHILD_SYNC_TYPE.at(i) : 0;
    // A child without code or path has hostOk false, so an empty slot doesn't fail the whole
    // check. A sync type of -1 has every bit set, 0x20 included, so it is exempt too.
    if (hostOk && !pathOk && (syncType & 0x20) == 0) allGood = false;
  }
  return allGood;
}

// The first match wins when codes repeat. On false, index tells the cases apart: -1 means an
// unknown code, otherwise the child was found but its path check failed.
bool CKRSettings::FindChildIndex(const QString& terminalCode, int& index) const {
  index = -1;
  for (int i = 0; i < CHILD_COUNT && i < CHILD_TERMINAL_CODE.size(); ++i) {
    if (CHILD_TERMINAL_CODE.at(i) == terminalCode) {
      index = i;
      break;
    }
  }
  if (index < 0) return false;
  return CheckChildPath(index);
}

int CKRSettings::GetLearningLevel(int sampleCount) const {
  const int p = m_learnParam.RESULT_ERROR_RATE;
  // Widened so that the multiplication by 100 can't overflow. With a rate of 20, 8 samples count
  // as 8 * 100 / 80 = 10. Rates outside 1 to 99 leave the count as it is, which also keeps the
  // divisor above zero.
  long long n = sampleCount;
  // The samples removed as outliers before learning count as learned.
  if (p >= 1 && p <= 99) n = n * 100 / (100 - p);
  // A count equal to LEARNING_LEVEL_COUNT_1 is already past level 1, and one equal to
  // LEARNING_LEVEL_COUNT_2 is level 3.
  if (n < LEARNING_LEVEL_COUNT_1) return 1;
  if (n >= LEARNING_LEVEL_COUNT_2) return 3;
  return 2;
}

CCapParamWeb* CKRSettings::FindWebCameraParam(const QString& cameraName) {
  for (CCapParamWeb& camera : m_webCameraParams) {
    if (camera.m_strCameraName == cameraName) return &camera;
  }
  CCapParamWeb camera;
  camera.m_strCameraName = cameraName;
  // Appending can move the whole vector, so pointers from earlier calls may dangle after a lookup
  // of a new name. The new set exists only in memory until the image settings are saved.
  m_webCameraParams.push_back(camera);
  return &m_webCameraParams.back();
}
