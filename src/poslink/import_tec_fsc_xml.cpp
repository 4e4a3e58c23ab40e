// The TEC FSC XML import: "posprog.lzh" is copied into the working folder
// "<tmp>/Comp", unpacked, and its menu master replaces the item master,
// narrowed to the chosen classes and to the items on preset keys when the
// import mode asks for it.

#include "poslink/item_master_apply.h"
#include "poslink/plu_tec_fsc_xml.h"
#include "poslink/pos_file.h"
#include "poslink/pos_import.h"
#include "poslink/un_lha.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"

#include <QDir>
#include <QFile>

#include <exception>

namespace mv::pos {

namespace {

const QString kContext = QStringLiteral("CKRClientDoc::ImportItemMasterTecFSC_XML");
const QString kXmlError = QStringLiteral("Error on xml.");

// Reads one XML master of the working folder; false (logged) when it cannot
// be read or is no well-formed document in an accepted encoding.
bool ReadXmlFile(const QString& path, QByteArray& bytes) {
  QString systemError;
  const PosReadStatus read = ReadPosFile(path, bytes, &systemError);
  if (read == PosReadStatus::Ok) return true;
  CKRLogManager::Write(KR_LOG_ERROR, kContext,
                       QStringLiteral("%1 %2 %3").arg(kXmlError, path,
                                                      read == PosReadStatus::TooLarge ? QStringLiteral("too large")
                                                                                      : systemError));
  return false;
}

void LogXmlError(const QString& path, const QString& error) {
  CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("%1 %2 %3").arg(kXmlError, path, error));
}

int ImportFromWorkFolder(const ImportEnv& env, ItemMasterSlot& master, const QString& work, QString& messages,
                         QString& itemsDebug, QString& presetDebug) {
  const QString menuPath = XmlArchiveMember(work, KR_POS_FILE_TEC_FSC_XML_MENU);
  const QString presetPath = XmlArchiveMember(work, KR_POS_FILE_TEC_FSC_XML_PRESET);
  const bool presetMode = (env.importMode & kImportModePresetKeys) != 0;
  if (!QFile::exists(menuPath)) {
    ReportFailure(messages, kContext, env.text(KR_MSG_NO_MASTER_FILE));
    return 0;
  }
  if (presetMode && !QFile::exists(presetPath)) {
    ReportFailure(messages, kContext, env.text(KR_MSG_NO_MASTER_FILE) + QStringLiteral("(PRETBTN)"));
    return 0;
  }
  QByteArray bytes;
  if (!ReadXmlFile(menuPath, bytes)) return 0;
  TecFscXmlItems menu = ReadTecFscXmlItems(bytes);
  itemsDebug = menu.debugText;
  if (!menu.ok) {
    LogXmlError(menuPath, menu.error);
    return 0;
  }
  CKRItemList& items = menu.items;
  if (items.empty()) return 0;
  if (env.importMode & kImportModeClasses) {
    FilterByClasses(items, SplitClassCodes(env.classCodes));
    if (items.empty()) return 0;
  }
  if (presetMode) {
    if (!ReadXmlFile(presetPath, bytes)) return 0;
    const TecFscXmlPresetCodes preset = ReadTecFscXmlPresetCodes(bytes);
    presetDebug = preset.debugText;
    if (!preset.ok) {
      LogXmlError(presetPath, preset.error);
      return 0;
    }
    FilterByCodes(items, preset.codes);
    if (items.empty()) return 0;
  }
  KeepEnableFlags(items, master.Current());
  return SaveAndInstall(env, master, items, true, kContext, messages) ? 1 : 0;
}

}  // namespace

int ImportItemMasterTecFSC_XML(const ImportEnv& env, ItemMasterSlot& master, const QString& linkFolder,
                               QString& messages) {
  KRLogScope scope(KR_LOG_DEBUG, kContext);
  const QString archive = LinkFile(linkFolder, KR_POS_FILE_TEC_FSC_XML_ARCHIVE);
  if (!PosFileFound(env, archive, kContext, messages)) return 0;
  const QString work = XmlWorkFolder(env.tmpDir);
  // Files an earlier run or the class dialog left behind must not be taken
  // for this archive's.
  CKRUtility::DeleteDir(work, true, true);
  QDir().mkpath(work);
  const QString copy = work + u'/' + KR_POS_FILE_TEC_FSC_XML_ARCHIVE;
  int result = 0;
  QString itemsDebug;
  QString presetDebug;
  try {
    if (CKRUtility::CopyFileRetry(archive, copy)) {
      const int unpacked = CUnLha().Extract(copy);
      if (unpacked != CUnLha::LHA_OK) {
        CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("unpacking %1 gave %2").arg(copy).arg(unpacked));
      }
    } else {
      CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("cannot copy %1").arg(archive));
    }
    result = ImportFromWorkFolder(env, master, work, messages, itemsDebug, presetDebug);
  } catch (const std::exception& e) {
    // Nothing may escape while the caller holds both item-list locks.
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("%1 %2").arg(kXmlError, QString::fromLocal8Bit(e.what())));
    result = 0;
  }
  const QString menuPath = XmlArchiveMember(work, KR_POS_FILE_TEC_FSC_XML_MENU);
  CKRLogManager::Write(KR_LOG_DEBUG, kContext,
                       QStringLiteral("Import Master for TEC-FSC-XML : %1\n%2").arg(menuPath, itemsDebug));
  CKRLogManager::Write(KR_LOG_DEBUG, kContext,
                       QStringLiteral("Import PRETBTN Master for TEC-FSC-XML : %1\n%2").arg(menuPath, presetDebug));
  CKRUtility::DeleteDir(work, true, true);
  return result;
}

}  // namespace mv::pos
