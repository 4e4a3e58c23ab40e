#include "poslink/pos_import.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"

#include <QFile>

namespace mv::pos {

ImportEnv ImportEnv::FromSettings(const CKRSettings& settings, TextLookup text) {
  ImportEnv env;
  env.tmpDir = CKRUtility::GetTmpDir();
  env.importArchiveDir = CKRUtility::GetLogImportDir();
  env.store = ItemMasterStore::FromSettings(settings);
  env.itemImageFile = &CKRUtility::GetItemImageFile;
  env.text = std::move(text);
  env.importMode = settings.IMPORT_ITEM_MASTER_MODE;
  env.classCodes = settings.IMPORT_ITEM_MASTER_CLASS_CODE;
  return env;
}

QString XmlWorkFolder(const QString& tmpDir) { return tmpDir + QStringLiteral("/Comp"); }

void ReportFailure(QString& messages, const QString& context, const QString& text) {
  CKRLogManager::Write(KR_LOG_ERROR, context, text);
  messages.append(text).append(u'\n');
}

QString LinkFile(const QString& folder, const QString& name) {
  QString dir = folder;
  while (dir.size() > 1 && (dir.endsWith(u'/') || dir.endsWith(u'\\'))) dir.chop(1);
  return dir + u'/' + name;
}

void DeleteItemPictures(const ImportEnv& env, const QStringList& codes) {
  if (!env.itemImageFile) return;
  for (const QString& code : codes) {
    // An empty code would name the temporary picture, not an item's.
    if (code.isEmpty()) continue;
    const QString path = env.itemImageFile(code);
    if (!path.isEmpty() && QFile::exists(path)) QFile::remove(path);
  }
}

}  // namespace mv::pos
