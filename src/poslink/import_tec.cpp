// The TEC SW ("Plu.txt") and TEC FSC ("Fumenu.csv") imports: the whole POS
// table replaces the item master, keeping what staff set on known items.

#include "poslink/item_master_apply.h"
#include "poslink/plu_fumenu.h"
#include "poslink/plu_tec_sw.h"
#include "poslink/pos_file.h"
#include "poslink/pos_import.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"

#include <QDir>
#include <QFile>

namespace mv::pos {

namespace {

// Reads a POS file, reporting 40263 (or 40265 for a file too large) with
// shownPath; false when it could not be read.
bool ReadOrReport(const ImportEnv& env, const QString& context, const QString& path, const QString& shownPath,
                  QByteArray& bytes, QString& messages) {
  QString systemError;
  const PosReadStatus read = ReadPosFile(path, bytes, &systemError);
  if (read == PosReadStatus::Ok) return true;
  if (!systemError.isEmpty()) CKRLogManager::Write(KR_LOG_ERROR, context, systemError);
  const int id = read == PosReadStatus::TooLarge ? KR_MSG_FILE_READ_FAILED : KR_MSG_FILE_OPEN_FAILED;
  ReportFailure(messages, context, env.text(id) + QStringLiteral("\nPath : ") + shownPath);
  return false;
}

// Keep-attributes replacement and commit; 1 when saved and installed.
int ReplaceKeepingAttributes(const ImportEnv& env, ItemMasterSlot& master, CKRItemList& items,
                             const QString& context, QString& messages) {
  KeepAttributes(items, master.Current());
  return SaveAndInstall(env, master, items, true, context, messages) ? 1 : 0;
}

}  // namespace

int ImportItemMasterTecSW(const ImportEnv& env, ItemMasterSlot& master, const QString& linkFolder,
                          QString& messages) {
  const QString context = QStringLiteral("CKRClientDoc::ImportItemMasterTecSW");
  KRLogScope scope(KR_LOG_DEBUG, context);
  const QString file = LinkFile(linkFolder, KR_POS_FILE_TEC_PLU);
  if (!PosFileFound(env, file, context, messages)) return 0;
  QByteArray bytes;
  if (!ReadOrReport(env, context, file, file, bytes, messages)) return 0;
  TecSwPluFile plu = ParseTecSwPlu(bytes);
  // Too short, or no usable line: nothing said, nothing touched.
  if (!plu.hasHeading || plu.items.empty()) return 0;
  return ReplaceKeepingAttributes(env, master, plu.items, context, messages);
}

int ImportItemMasterTecFSC(const ImportEnv& env, ItemMasterSlot& master, const QString& linkFolder,
                           QString& messages) {
  const QString context = QStringLiteral("CKRClientDoc::ImportItemMasterTecFSC");
  KRLogScope scope(KR_LOG_DEBUG, context);
  const QString source = LinkFile(linkFolder, KR_POS_FILE_TEC_FSC_MENU);
  if (!PosFileFound(env, source, context, messages)) return 0;
  const QString work = env.tmpDir + u'/' + KR_POS_FILE_TEC_FSC_MENU;
  QDir().mkpath(env.tmpDir);
  QFile::remove(work);
  CKRUtility::CopyFileRetry(source, work);
  QByteArray bytes;
  if (!ReadOrReport(env, context, work, source, bytes, messages)) return 0;
  TecFscMenuFile menu = ParseTecFscMenu(bytes);
  if (!menu.hasHeading) return 0;
  int result = 0;
  if (!menu.items.empty()) result = ReplaceKeepingAttributes(env, master, menu.items, context, messages);
  CKRLogManager::Write(KR_LOG_INFO, context,
                       QStringLiteral("Import Master for TEC-FSC : %1\n%2").arg(source, menu.logText));
  QFile::remove(work);
  return result;
}

}  // namespace mv::pos
